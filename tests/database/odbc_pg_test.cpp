// The "ado" family's driver through the ODBC driver manager, run for real against PostgreSQL
// through its ODBC driver, registered in an odbcinst.ini of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DbTestUtil.h"
#include "database/uOdbcDriver.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// The value mixes a quote, single and doubled backslashes, a tab, both line endings, characters of
// two to four UTF-8 bytes and text that looks like a marker (':name') or a placeholder ($1). A
// layer that escapes, re-encodes or substitutes it on the way changes the text and fails the
// comparison.
const std::string kAwkward = "O'Brien \\ back\\\\slash\ttab\nline\r\nüñï ẞ € 𝄞 ':name' $1 \"q\"";

// The folder of the test's odbcinst.ini, which registers only the PostgreSQL driver; empty
// when that driver is not installed.
const std::string& OdbcIni() {
  // The lambda runs once, on the first call, and later calls return the same folder. It changes
  // the environment of the whole process, so it has to run before the ODBC driver manager is first
  // used.
  static const std::string folder = [] {
    std::string driver;
    // The loop does not stop at a match, so the last folder that holds the library wins.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"})
      if (std::filesystem::exists(std::string(dir) + "/psqlodbcw.so")) driver = std::string(dir) + "/psqlodbcw.so";
    if (driver.empty()) return std::string();
    // Static, because the environment variables set below keep pointing into this folder after the
    // lambda has returned.
    static test::ScratchDir dir;
    WriteStringToFile(dir.File("odbcinst.ini"), "[PostgreSQL Unicode]\nDriver=" + driver + "\n");
    // The empty file stands in for the user's own list of data sources, so settings of the machine
    // do not reach the test.
    WriteStringToFile(dir.File("odbc.ini"), "");
    // ODBCSYSINI takes the folder and ODBCINSTINI the file name inside it, while ODBCINI takes a
    // full path. The last argument 1 replaces a value that is already set.
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
    return dir.path();
  }();
  return folder;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and the
// server variable must stay in scope for the test body. That is also why its lines are not wrapped
// in a block of their own.
#define QRV_REQUIRE_ODBC_PG(var)                                                              \
  QRV_REQUIRE_PG(var);                                                                        \
  if (OdbcIni().empty()) {                                                                    \
    if (::qrv::test::ServersRequired()) FAIL() << "the PostgreSQL ODBC driver is not installed"; \
    GTEST_SKIP() << "no PostgreSQL ODBC driver (odbc-postgresql)";                            \
  }

struct AdoManager {
  explicit AdoManager(const test::PgTestDatabase& db, int timeout = 0) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    // The first "ado" is the name that ConnectToDatabase is given below. Host, port and database
    // travel in one string, as in host:5432/name.
    file = test::WriteZnapps(
        dir, test::ZnappsEntry("ado", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user, "", "", "ado"));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    // Set before ConnectToDatabase, so that the limit is already in place when the connection
    // opens.
    dbm->gf->defaultdbtimeout = timeout;
    dbm->ConnectToDatabase("ado");
  }
  // Members are destroyed in reverse order, so the manager goes before the folder that holds its
  // configuration and error log.
  test::ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
};

TEST(OdbcPg, TextNumberDateAndNullRoundTripAndTheFamilyIsAdo) {
  QRV_REQUIRE_ODBC_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, c varchar(200), m text, amount numeric(20,4), d date, note varchar(10))");
  AdoManager m(db);
  EXPECT_EQ(m.dbm->Connection->Driver, "ado");
  EXPECT_EQ(m.dbm->Connection->Db->DriverName(), "ado");
  auto x = m.dbm->GetXDS();
  x->Append("t");
  x->Submit("id", "1", "n");
  x->Submit("c", kAwkward, "c");
  x->Submit("m", kAwkward, "t");
  // The sixteen digits before the point are the most that numeric(20,4) holds. Doubles of this
  // size lie 0.25 apart, so a value sent through a double would reach the server without its .125.
  x->Submit("amount", "1234567890123456.125", "n");
  x->Submit("d", "03/04/2024", "d");
  x->Submit("note", "", "c");
  x->Post();
  // Read on the test's own connection, this shows what was really stored: the day comes first in
  // 03/04/2024, which makes it 3 April, and the empty text of note was inserted as null.
  EXPECT_EQ(db.Scalar("select to_char(d, 'YYYY-MM-DD') || ' ' || amount || ' ' || (note is null) from t"),
            "2024-04-03 1234567890123456.1250 true");
  x->SetSqlText("select id, c, m, amount, d, note from t where c = :c and d = :d");
  x->AssignParam(0, kAwkward, "c");
  x->AssignParam(1, "03/04/2024", "d");
  x->open();
  ASSERT_EQ(x->RecordCount(), 1);
  EXPECT_EQ(x->fieldbyname("c").AsString(), kAwkward);
  EXPECT_EQ(x->fieldbyname("m").AsString(), kAwkward);
  // The literal is itself rounded to a double, so this compares two rounded values; the exact
  // digits are proven by the server's text above.
  EXPECT_EQ(x->fieldbyname("amount").AsFloat(), 1234567890123456.125);
  EXPECT_EQ(x->fieldbyname("d").AsDateTime(), EncodeDate(2024, 4, 3));
  EXPECT_TRUE(x->fieldbyname("note").IsNull());
  // a value is bound, never text of the statement
  x->SetSqlText("select id from t where c = :c");
  // Pasted between quotes, this value would turn the condition into c = 'x' or '1'='1' and find
  // the row. Bound, it is compared as one text and finds nothing.
  x->AssignParam(0, "x' or '1'='1", "c");
  x->open();
  EXPECT_TRUE(x->isempty());
}

TEST(OdbcPg, ADescribedResultHasColumnsButNoRows) {
  QRV_REQUIRE_ODBC_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, c varchar(20), d date)");
  db.Exec("insert into t values (1, 'x', '2024-01-02')");
  AdoManager m(db);
  auto x = m.dbm->GetXDS();
  // The row with id 1 matches, so an ordinary open would return it. The empty result below
  // therefore comes from describing the statement and not from the condition.
  x->SetSqlText("select id, c, d from t where id = :id");
  x->AssignParam(0, "1", "n");
  x->OpenDescribed();
  EXPECT_TRUE(x->isempty());
  ASSERT_EQ(x->FieldCount(), 3);
  EXPECT_EQ(x->Fields()[1].FieldName(), "c");
  EXPECT_EQ(x->Fields()[2].DataType(), FieldKind::Date);
}

TEST(OdbcPg, TransactionsAndBytes) {
  QRV_REQUIRE_ODBC_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id int, b bytea)");
  AdoManager m(db);
  auto& conn = *m.dbm->Connection->Db;
  conn.StartTransaction();
  EXPECT_TRUE(conn.InTransaction());
  conn.Execute("insert into t values ($1, null)", {TDbParam::Number(1)});
  conn.Rollback();
  EXPECT_FALSE(conn.InTransaction());
  // The length is given because the text starts with a NUL byte, where a plain C string would end.
  // The five bytes are 00 01 ff 27 5c, the hex that the server reports below.
  const std::string bytes("\0\x01\xff'\\", 5);
  conn.StartTransaction();
  conn.Execute("insert into t values ($1, $2)", {TDbParam::Number(2), TDbParam::Bytes(bytes)});
  conn.Commit();
  // Only row 2 is listed, so the insert of row 1 was really undone by the rollback.
  EXPECT_EQ(db.Scalar("select string_agg(id || ':' || encode(b, 'hex'), ',') from t"), "2:0001ff275c");
  const TDbResult r = conn.Execute("select b from t where id = $1", {TDbParam::Number(2)});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(*r.rows[0][0], bytes);
  EXPECT_EQ(r.columns[0].kind, FieldKind::Blob);
  EXPECT_EQ(conn.Execute("update t set id = 3 where id = $1", {TDbParam::Number(2)}).rowsAffected, 1);
}

TEST(OdbcPg, DbTimeoutEndsALongStatement) {
  QRV_REQUIRE_ODBC_PG(server);
  test::PgTestDatabase db(server);
  // A limit of 1 against a sleep of five seconds: if it did not reach the statement, open would
  // return normally and the test would fail.
  AdoManager m(db, 1);
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select pg_sleep(5) as v");
  EXPECT_THROW(x->open(), EDatabaseError);
}

TEST(OdbcPg, MsSqlWithoutItsDriverFailsNamingTheDriver) {
  // No PostgreSQL server is needed here, only the odbcinst.ini that leaves out the drivers of both
  // engines. The driver manager then refuses before a server is contacted.
  if (OdbcIni().empty()) GTEST_SKIP() << "no test odbcinst.ini";
  for (const char* engine : {"ms sql", "access"}) {
    try {
      ConnectOdbc({engine, "127.0.0.1", "1433", "d", "u", "p", "", 0});
      // Reached only when ConnectOdbc returns without throwing; the loop still goes on to the next
      // engine.
      ADD_FAILURE() << engine;
    } catch (const EDatabaseError& e) {
      const std::string want = "the ODBC driver \"" + OdbcDriverFor(engine) + "\" is not installed";
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(engine), std::string::npos) << e.what();
    }
  }
}

TEST(OdbcConnectionString, FieldsInBracesWithoutEmptyOnes) {
  // The password holds both characters that matter in a connection string. The semicolon would end
  // the field, so the value goes in braces, and the closing brace inside it is doubled: p}w;d
  // becomes {p}}w;d}.
  TConnectParams p{"ms sql", "db.local", "1433", "sales", "proj", "p}w;d", "", 0};
  EXPECT_EQ(OdbcConnectionString(p),
            "DRIVER={FreeTDS};SERVER=db.local;PORT=1433;DATABASE=sales;UID=proj;PWD={p}}w;d};");
  p.port.clear();
  p.password.clear();
  EXPECT_EQ(OdbcConnectionString(p), "DRIVER={FreeTDS};SERVER=db.local;DATABASE=sales;UID=proj;");
}

}  // namespace
}  // namespace qrv
