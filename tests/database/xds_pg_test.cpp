// The dataset and the manager on a real PostgreSQL database: what is particular to this engine
// (what runs on every engine is in engines_live_test.cpp).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DbTestUtil.h"
#include "database/uPgDriver.h"
#include "platform/uErrors.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// A manager connected to the test database as connection "pg".
struct PgManager {
  // Connecting reads the application properties from znprops, so the table is created first and
  // stays empty here. A test that creates znprops itself can't use this struct, since the second
  // create table would fail; it builds its own TDBManager instead.
  explicit PgManager(const test::PgTestDatabase& db) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    file = test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    // Set before connecting, so that whatever is logged from then on goes to the file that
    // ErrorLog reads.
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->ConnectToDatabase("pg");
  }
  // A missing file reads as an empty log, so a test in which nothing was logged gets empty text to
  // compare instead of a read error.
  std::string ErrorLog() const {
    return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : "";
  }
  // Declared before dbm and so destroyed after it: the manager is gone before the directory object
  // that its configuration and log paths come from.
  test::ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
};

TEST(PgXds, FailingStatementsRaiseServerTextAndLog) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select nosuchcolumn from znprops");
  try {
    x->open();
    // FAIL returns from the test, so a statement that wrongly succeeds doesn't go on to the checks
    // below.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("column \"nosuchcolumn\" does not exist"), std::string::npos) << e.what();
  }
  x->SetSqlText("update nosuchtable set a = 1");
  EXPECT_THROW(x->execsql(), EDatabaseError);
  const std::string log = m.ErrorLog();
  // The log line puts the failing method in front of the server's text, which keeps its own
  // "ERROR:" prefix with two spaces after it.
  EXPECT_NE(log.find("\\uXDS\\open - ERROR:  column \"nosuchcolumn\" does not exist"), std::string::npos) << log;
  EXPECT_NE(log.find("\\uXDS\\execsql - ERROR:  relation \"nosuchtable\" does not exist"), std::string::npos) << log;
}

TEST(PgXds, NumbersKeepTheirDigitsAndTheKeyIndex) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id numeric(16) primary key, amount numeric(22,2), qty int, code varchar(10))");
  PgManager m(db);
  auto x = m.dbm->GetXDS();
  x->Append("t");
  x->Submit("id", "123456789012345", "n");
  // This amount has 19 significant digits, more than a double can hold, so a value that passed
  // through floating point on its way to the server would come back changed.
  x->Submit("amount", "12345678901234567.89", "n");
  x->Submit("qty", "7", "n");
  // The column is varchar while the value is bound as a number; the server must still accept it
  // and store the text 42.
  x->Submit("code", "42", "n");
  x->Post();
  EXPECT_EQ(db.Scalar("select id || ' ' || amount || ' ' || qty || ' ' || code from t"),
            "123456789012345 12345678901234567.89 7 42");
  // With a single row the planner would choose a sequential scan anyway. Switching that off for
  // the session makes the plan show whether the index can be used at all, which depends on :id
  // arriving with a type that compares with numeric directly; compared as a float, the key index
  // would be of no use.
  x->ExecuteDirect("set enable_seqscan = off");
  x->SetSqlText("explain select * from t where id = :id");
  x->AssignParam(0, "123456789012345", "n");
  x->open();
  std::string plan;
  // EXPLAIN returns its plan as ordinary rows, one line of text in each, so they are joined before
  // the search.
  for (; !x->eof(); x->next()) plan += x->Fields()[0].AsString() + "\n";
  EXPECT_NE(plan.find("Index"), std::string::npos) << plan;
  // PostgreSQL has round(value, digits) for numeric but not for double precision, so the statement
  // works only if :a is bound as numeric. Numeric also rounds halves away from zero, which takes
  // 2.25 to 2.3.
  x->SetSqlText("select round(:a, 1) as v, :b + 1 as w");
  x->AssignParam(0, "2.25", "n");
  // An empty number is bound as zero, not null: 0 + 1 gives 1, whereas null + 1 would give null
  // and so an empty text.
  x->AssignParam(1, "", "n");
  x->open();
  EXPECT_EQ(x->fieldbyname("v").AsString(), "2.3");
  EXPECT_EQ(x->fieldbyname("w").AsString(), "1");
  x->SetSqlText("select amount as a, -0.50::numeric(5,2) as b, date 'infinity' as d from t");
  x->open();
  EXPECT_EQ(x->fieldbyname("a").AsString(), "12345678901234567.89");
  // The trailing zero of the scale is dropped in the text form, so -0.50 reads as -0.5.
  EXPECT_EQ(x->fieldbyname("b").AsString(), "-0.5");
  EXPECT_EQ(x->fieldbyname("d").AsString(), "infinity");
  FormatSettings comma;
  comma.DecimalSeparator = ',';
  // The row was fetched before the settings change, so the comma in the next check shows that text
  // is formed when AsString is called, not when the row is read.
  m.dbm->gf->SetFormatSettings(comma);
  EXPECT_EQ(x->fieldbyname("a").AsString(), "12345678901234567,89");
}

TEST(PgXds, ColumnKindsSizesAndTextForms) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto x = m.dbm->GetXDS();
  // One column for each type, named a to p in order. The kinds array below is matched by position,
  // so a column added here needs its entry at the same place there, and the count of 16 changed in
  // both the assertion and the loop.
  x->SetSqlText(
      "select 1::int2 a, 2::int4 b, 3::int8 c, 1.5::float4 d, 1.5::float8 e, 1.5::numeric(10,2) f, "
      "date '2024-04-03' g, time '10:11:12' h, timestamp '2024-04-03 10:11:12' i, 'x'::varchar(20) j, "
      "'y'::char(5) k, 'z'::text l, '\\x00ff'::bytea m, true n, gen_random_uuid() o, null::int p");
  x->open();
  const FieldKind kinds[] = {FieldKind::SmallInt, FieldKind::Integer,   FieldKind::LargeInt, FieldKind::Float,
                             FieldKind::Float,    FieldKind::BCD,       FieldKind::Date,     FieldKind::Time,
                             FieldKind::DateTime, FieldKind::String,    FieldKind::FixedChar, FieldKind::Memo,
                             FieldKind::Blob,     FieldKind::Boolean,   FieldKind::Unknown,  FieldKind::Integer};
  ASSERT_EQ(x->FieldCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(x->Fields()[i].DataType(), kinds[i]) << x->Fields()[i].FieldName();
  EXPECT_EQ(x->fieldbyname("j").Size(), 20);
  EXPECT_EQ(x->fieldbyname("k").Size(), 5);
  // For a numeric column Size is the precision, 10 of (10,2), not the scale.
  EXPECT_EQ(x->fieldbyname("f").Size(), 10);
  EXPECT_EQ(x->fieldbyname("f").AsString(), "1.5");
  EXPECT_EQ(x->fieldbyname("g").AsString(), "03/04/2024");
  EXPECT_EQ(x->fieldbyname("h").AsString(), "10:11:12");
  EXPECT_EQ(x->fieldbyname("i").AsString(), "03/04/2024 10:11:12");
  // A char(5) value keeps its padding: "y" and four blanks.
  EXPECT_EQ(x->fieldbyname("k").AsString(), "y    ");
  // The length is passed explicitly because the first byte is zero; built from the literal alone,
  // the expected string would be empty.
  EXPECT_EQ(x->fieldbyname("m").AsString(), std::string("\0\xff", 2));
  EXPECT_EQ(x->fieldbyname("n").AsString(), "True");
  EXPECT_EQ(x->fieldbyname("p").AsString(), "");
  // A null reads as 0 here and as empty text above, without raising.
  EXPECT_EQ(x->fieldbyname("p").AsInteger(), 0);
  EXPECT_EQ(x->fieldbyname("c").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(x->fieldbyname("e").AsFloat(), 1.5);
  // The two lookups differ on an unknown name: findfield returns null, fieldbyname raises.
  EXPECT_EQ(x->findfield("nosuch"), nullptr);
  EXPECT_THROW(x->fieldbyname("NOSUCH"), EDatabaseError);
  FormatSettings comma;
  comma.DecimalSeparator = ',';
  m.dbm->gf->SetFormatSettings(comma);
  EXPECT_EQ(x->fieldbyname("e").AsString(), "1,5");
  // The result has one row, so this step moves past its end. The dataset is still open there and
  // its fields read as empty; only after close does next raise.
  x->next();
  EXPECT_TRUE(x->eof());
  EXPECT_EQ(x->fieldbyname("a").AsString(), "");  // past the last row
  x->close();
  EXPECT_THROW(x->next(), EDatabaseError);
}

TEST(PgXds, EmptyResultStillDescribesColumns) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto x = m.dbm->GetXDS();
  // The condition matches no row, so the column descriptions must come from the result itself and
  // not from a first row.
  x->SetSqlText("select name, blobno from znprops where 1=2");
  x->open();
  EXPECT_TRUE(x->isempty());
  EXPECT_TRUE(x->eof());
  ASSERT_EQ(x->FieldCount(), 2);
  EXPECT_EQ(x->Fields()[1].DataType(), FieldKind::Integer);
}

// The server's notices go to the trace, and never to standard error, which is looked at while
// they are sent.
TEST(PgManagerTest, ServerNoticesGoToTheTraceNotToStandardError) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  std::vector<std::string> trace;
  m.dbm->gf->DoDebug->Msg = [&](const std::string& line) { trace.push_back(line); };
  const std::string errFile = m.dir.File("stderr.txt");
  // Flushed before descriptor 2 is redirected, so that text buffered earlier doesn't end up in the
  // file that must stay empty.
  std::fflush(stderr);
  // Keeps a copy of the real standard error, to be put back after the statements have run.
  const int saved = dup(2);
  const int file = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  // Descriptor 2 now refers to the file by itself, so the first descriptor is no longer needed.
  close(file);
  // The first pass creates the table without a notice; the second finds it there and draws the
  // "already exists, skipping" notice, which is why just one is expected.
  for (int i = 0; i < 2; ++i) {
    auto ds = m.dbm->GetXDS();
    ds->SetSqlText("create table if not exists noticed (x int)");
    ds->execsql();
  }
  m.dbm->GetXDS()->ExecuteDirect("do $$ begin raise warning 'careful'; end $$");
  // Flushed again before the restore, so that anything still buffered lands in the file and is
  // caught by the check.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(ReadFileToString(errFile), "");
  const std::vector<std::string> want = {"NOTICE:  relation \"noticed\" already exists, skipping", "WARNING:  careful"};
  std::vector<std::string> got;
  // Keeps the lines that begin with a server severity, so other trace output doesn't disturb the
  // comparison of texts and order.
  for (const auto& line : trace)
    if (line.rfind("NOTICE:", 0) == 0 || line.rfind("WARNING:", 0) == 0) got.push_back(line);
  EXPECT_EQ(got, want);
}

TEST(PgManagerTest, ServerTimeErrorLogAndConstraintMessages) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table znerrorlog (username varchar(15), eventdate timestamp, sname varchar(15), "
          "actname varchar(15), errormsg varchar(250))");
  db.Exec("create table znconstraints (constraint_name varchar(60), msg varchar(250))");
  // t_code_key is the name PostgreSQL itself gives to the unnamed unique constraint on column code
  // of table t; the lookup finds the message by that name.
  db.Exec("insert into znconstraints values ('t_code_key', 'This code is already used')");
  db.Exec("create table t (code varchar(10) unique)");
  PgManager m(db);
  const TDateTime now = m.dbm->GetServerDateTime();
  EXPECT_GT(now, EncodeDate(2024, 1, 1));
  EXPECT_EQ(m.dbm->ServerDateTime, now);

  m.dbm->gf->username = "a-rather-long-user-name";
  // Both texts are too long for their columns and are cut to one character less than the width:
  // the user name to 14 of varchar(15), the 300 letters to 249 of varchar(250). Uncut, the insert
  // would be refused by the server.
  m.dbm->update_errorlog("form", std::string(300, 'e'));
  EXPECT_EQ(db.Scalar("select username || ' ' || length(errormsg) || ' ' || (eventdate is not null) from znerrorlog"),
            "a-rather-long- 249 true");

  auto x = m.dbm->GetXDS();
  x->SetSqlText("insert into t values ('A')");
  x->execsql();
  m.dbm->StartTransaction("pg");
  try {
    x->execsql();
    FAIL();
  } catch (const EDatabaseError& e) {
    // After the failed insert PostgreSQL refuses further queries in this transaction, so it is
    // rolled back before the message is looked up in znconstraints.
    m.dbm->RollBack("pg");
    EXPECT_EQ(m.dbm->GetZantorMsg(e.what()), "This code is already used");
  }
  // a missing table inside a healthy transaction leaves it usable
  db.Exec("drop table znconstraints");
  m.dbm->StartTransaction("pg");
  // With no table to look in, the text comes back unchanged. The insert that follows would fail if
  // the lookup had left the transaction aborted.
  EXPECT_EQ(m.dbm->GetZantorMsg("violates unique constraint \"t_code_key\""),
            "violates unique constraint \"t_code_key\"");
  x->SetSqlText("insert into t values ('B')");
  EXPECT_NO_THROW(x->execsql());
  m.dbm->Commit("pg");
  // The rows are A and B; the duplicate A was rolled back.
  EXPECT_EQ(db.Scalar("select count(*) from t"), "2");
}

TEST(PgManagerTest, ApplicationPropertiesReadInChunks) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
  // The second chunk is inserted first on purpose: neither piece is well-formed XML alone, and
  // they make a document only when joined in the order of blobno, 1 and then 2.
  db.Exec("insert into znprops values ('App', 'app', '<pwdminchars>6</pwdminchars></pwdsetting></app></root>', 2)");
  db.Exec("insert into znprops values ('App', 'app', '<root><app><pwdsetting>', 1)");
  const auto& s = db.server();
  test::ScratchDir dir;
  TDBManager dbm(test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(),
                                                          s.user)),
                 dir.path());
  dbm.gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
  dbm.ConnectToDatabase("pg");
  EXPECT_EQ(dbm.gf->pwdminchars, 6);
  EXPECT_EQ(std::string(dbm.gf->GlobalProps.name()), "app");
}

TEST(PgDriver, RefusesServerWithoutStandardStrings) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // A database setting applies to sessions opened after the change, so it takes effect for the
  // connection made below.
  db.Exec("alter database " + db.name() + " set standard_conforming_strings = off");
  const auto& s = db.server();
  try {
    ConnectPostgres({"postgre", s.host, s.port, db.name(), s.user, "", "", 0});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("standard_conforming_strings"), std::string::npos) << e.what();
  }
}

TEST(PgDriver, LostConnectionIsDetectedAndReconnected) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto& gf = *m.dbm->gf;
  gf.IsService = true;
  gf.IsUtil = true;
  // Ends the other sessions on this test database, the manager's among them. It runs on the
  // connection of db, which excludes itself by its own process id and so stays usable.
  auto kill = [&] {
    db.Exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() and "
            "pid <> pg_backend_pid()");
  };
  kill();
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select 7 as v");
  x->open();
  EXPECT_EQ(x->fieldbyname("v").AsString(), "7");
  EXPECT_TRUE(gf.ServiceReconnected);
  // DateStyle is set again on the new connection
  x->close();
  x->SetSqlText("select to_char(cast(:d as date), 'MM') as v");
  // The date tells the two readings apart: day first it is 3 April and gives month 04, month first
  // it would be 4 March and give 03.
  x->AssignParam(0, "03/04/2024", "d");
  x->open();
  EXPECT_EQ(x->fieldbyname("v").AsString(), "04");

  // with RaiseErrOnDBReconnect the loss is raised at once
  gf.ServiceReconnected = false;
  gf.RaiseErrOnDBReconnect = true;
  kill();
  x->close();
  x->SetSqlText("select 9 as v");
  try {
    x->open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.LostConnection);
  }
  EXPECT_FALSE(gf.ServiceReconnected);
  // The statement text is still set from the failed attempt, so open can simply be repeated.
  gf.RaiseErrOnDBReconnect = false;
  x->open();  // the next statement reconnects
  EXPECT_EQ(x->fieldbyname("v").AsString(), "9");

  // inside a transaction the loss is raised: the transaction is gone
  m.dbm->StartTransaction("pg");
  kill();
  x->close();
  x->SetSqlText("select 8 as v");
  try {
    x->open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.LostConnection);
    // The raised text must also be recognised by IsDBErrMessage, for callers that have only the
    // message and not the exception.
    EXPECT_TRUE(gf.IsDBErrMessage(e.what())) << e.what();
  }
  // nothing of the statement ran on a new connection
  EXPECT_FALSE(m.dbm->InTransaction());
}

// Cleanup paths close datasets whose connection may be gone; nothing they do raises.
TEST(PgXds, ClosingQuietlyADatasetWhoseConnectionIsGone) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  m.dbm->gf->IsService = true;
  // With this flag a lost connection is raised instead of being repaired, so a close that let the
  // error through would show up here.
  m.dbm->gf->RaiseErrOnDBReconnect = true;
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select 1 as v");
  x->open();
  ASSERT_TRUE(x->Active());
  // Given a timeout, pg_terminate_backend waits up to 10 seconds for the session to end, so the
  // connection is really gone, not just signalled, when the dataset is closed.
  db.Exec("select pg_terminate_backend(pid, 10000) from pg_stat_activity where datname = current_database() and "
          "pid <> pg_backend_pid()");
  EXPECT_NO_THROW(CloseQuietly(x.get()));
  EXPECT_FALSE(x->Active());
  EXPECT_NO_THROW(ReleaseQuietly(x));
  EXPECT_EQ(x, nullptr);
  EXPECT_NO_THROW(CloseQuietly(nullptr));
  // x is already null after the first release, so this checks that releasing twice does no harm.
  EXPECT_NO_THROW(ReleaseQuietly(x));
}

// A failed error-log write never takes the place of the database error being reported.
TEST(PgXds, AnUnwritableErrorLogLeavesTheDatabaseErrorAndItsType) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto& gf = *m.dbm->gf;
  // The folders in this path don't exist, so the log file can't be opened. It is set after
  // connecting, which leaves the connection itself unaffected.
  gf.DoDebug->Qrv_logfname = m.dir.File("no/such/folder/errors.txt");
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select nosuchcolumn from znprops");
  EXPECT_THROW(x->open(), EDatabaseError);
  gf.IsService = true;
  gf.RaiseErrOnDBReconnect = true;
  db.Exec("select pg_terminate_backend(pid, 10000) from pg_stat_activity where datname = current_database() and "
          "pid <> pg_backend_pid()");
  x->SetSqlText("select 9 as v");
  try {
    x->open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.LostConnection) << e.what();
  }
  // Confirms that the log really could not be written, without which the checks above would prove
  // nothing.
  EXPECT_FALSE(FileExists(gf.DoDebug->Qrv_logfname));
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// A number that is not finite is never taken as one: read from a row it raises naming the
// field, bound as a parameter it raises naming the parameter.
TEST(PgXds, NumbersThatAreNotFiniteAreRefusedNamingTheField) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgManager m(db);
  auto x = m.dbm->GetXDS();
  // Columns d and e are valid numerics outside the range of a double: 1e400 is too large and
  // counts as not finite, while 1e-400 is too small and reads as 0 without an error.
  x->SetSqlText("select 'NaN'::numeric a, 'Infinity'::float8 b, '-Infinity'::float8 c, 1e400::numeric d, "
                "1e-400::numeric e, 2.5::numeric f");
  x->open();
  const std::pair<const char*, const char*> bad[] = {
      {"a", "The field a holds NaN, not a finite number"},
      {"b", "The field b holds Infinity, not a finite number"},
      {"c", "The field c holds -Infinity, not a finite number"},
      {"d", "The field d holds 1000000000000000000000000000000000000000..., not a finite number"},
  };
  for (const auto& [name, message] : bad) {
    SCOPED_TRACE(name);
    // The unary plus turns each lambda into a plain function pointer; their closure types differ,
    // and the list needs elements of one type.
    for (const auto& read : {+[](const TXField& f) { (void)f.AsFloat(); }, +[](const TXField& f) { (void)f.AsInteger(); }}) {
      try {
        read(x->fieldbyname(name));
        ADD_FAILURE() << "no error";
      } catch (const ENotFinite& e) {
        EXPECT_STREQ(e.what(), message);
      }
    }
  }
  EXPECT_EQ(x->fieldbyname("e").AsFloat(), 0);
  EXPECT_DOUBLE_EQ(x->fieldbyname("f").AsFloat(), 2.5);
  auto q = m.dbm->GetXDS();
  q->SetSqlText("select :v::float8 + 0 as r");
  // The value is refused when it is set, before any statement is sent.
  EXPECT_THROW(q->parambyname("v").SetAsFloat(std::nan("")), ENotFinite);
  for (const char* text : {"NAN", "INF", "-INF", "1e400"}) {
    SCOPED_TRACE(text);
    try {
      q->AssignParam(0, text, "n");
      ADD_FAILURE() << "no error";
    } catch (const ENotFinite& e) {
      // Only the start of the message is compared, since the rest depends on the value that was
      // refused.
      EXPECT_EQ(std::string(e.what()).rfind("The number parameter v holds ", 0), 0u) << e.what();
    }
  }
  // The refused values leave the dataset usable: the same parameter now takes 2.5 and the query
  // runs.
  q->AssignParam(0, "2.5", "n");
  q->open();
  EXPECT_DOUBLE_EQ(q->fieldbyname("r").AsFloat(), 2.5);
}

}  // namespace
}  // namespace qrv
