// The database manager on the capture driver: dialect strings per engine, connection
// errors, transactions by name, server time, error texts and the error table.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "DbTestUtil.h"
#include "database/uSqlLiteral.h"
#include "platform/uText.h"

namespace qrv {
namespace {

using test::CaptureManager;

// Drives the database manager mainly through CaptureManager, whose catalogue stands in for a
// server: it records the statements sent and returns answers or failures chosen by a fragment of
// the statement text. Connecting itself sends statements, so an answer needed while connecting is
// set before Connect, and tests that count statements take their starting size after it. Results
// are then compared with the return value, the recorded text and parameters, or the error log. The
// connection failure tests build a TDBManager on a scratch folder instead, and the dialect and
// pagination tests run one table of cases over the engines.
TEST(Dialect, StringsOfEveryEngine) {
  struct Case {
    const char* db;
    const char* lower;
    const char* null;
    const char* forupdate;
    const char* date;
    const char* unicode;
  } cases[] = {
      {"oracle", "lower", "nvl", " for update ", "to_date(':value','dd/mm/yyyy hh24:mi:ss')", ""},
      {"ms sql", "lower", "isnull", " with(holdlock,rowlock) ", "CONVERT(VARCHAR(23), ':value', 101)", "N"},
      {"mysql", "lower", "ifnull", " for update ", "date_format(':value', '%Y-%m-%d %T')", ""},
      {"mariadb", "lower", "ifnull", " for update ", "date_format(':value', '%Y-%m-%d %T')", ""},
      {"postgre", "lower", "coalesce", " for update ", "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", ""},
      {"access", "lcase", "isnull", "", "format(':value', 'dd/mm/yyyy hh:nn:ss')", ""},
  };
  for (const auto& c : cases) {
    CaptureManager m(c.db);
    m.Connect();
    const auto& gf = *m.dbm->gf;
    EXPECT_EQ(gf.dbase, c.db);
    EXPECT_EQ(gf.SQLLower, c.lower) << c.db;
    EXPECT_EQ(gf.SqlNull, c.null) << c.db;
    EXPECT_EQ(gf.forupdate, c.forupdate) << c.db;
    EXPECT_EQ(gf.DbDateString, c.date) << c.db;
    EXPECT_EQ(gf.MsSql_Unicode_Char, c.unicode) << c.db;
    EXPECT_FALSE(gf.nullcds.empty()) << c.db;
    // The equality tests bind first, then the or, then the conditional, so both ms sql and access
    // expect ado and the other four expect dbx. The std::string conversion makes this a comparison
    // of text; two char pointers would compare addresses.
    EXPECT_EQ(m.dbm->Connection->Driver, std::string(c.db) == "ms sql" || std::string(c.db) == "access" ? "ado" : "dbx");
  }
}

// DialectFor needs no connection. A configured date format is placed inside a quoted SQL literal,
// so a quote in it is doubled: it's becomes it''s. An unknown engine gets Oracle's date text, and
// the engine name is matched without regard to case.
TEST(Dialect, OracleDateSettingAndUnknownTypes) {
  EXPECT_EQ(DialectFor("oracle", "dd-mon-yyyy").DbDateString, "to_date(':value','dd-mon-yyyy')");
  EXPECT_EQ(DialectFor("oracle", "it's").DbDateString, "to_date(':value','it''s')");
  EXPECT_EQ(DialectFor("sybase").DbDateString, DialectFor("oracle").DbDateString);
  EXPECT_EQ(DialectFor("PostGre").SqlNull, "coalesce");
}

TEST(Connect, DbTypeKeptAsReadAndLowerCasedInSession) {
  CaptureManager m("PostGre");
  m.Connect();
  // The connection keeps the spelling of the connection file, while the session and DbType() hold
  // the lower-case form that engine comparisons use.
  EXPECT_EQ(m.dbm->Connection->DbType, "PostGre");
  EXPECT_EQ(m.dbm->gf->dbase, "postgre");
  EXPECT_EQ(m.dbm->DbType(), "postgre");
  EXPECT_EQ(m.dbm->ServerDateTime, EncodeDateTime({2024, 4, 3, 10, 11, 12, 0}));
  EXPECT_GT(m.dbm->Connection->ConnectNo, 0);
  // The number must fit in four digits, because a record id reserves four decimal places for it.
  EXPECT_LE(m.dbm->Connection->ConnectNo, 9999);
  EXPECT_EQ(m.dbm->gf->SesCount, m.dbm->Connection->ConnectNo);
}

TEST(Connect, LoadsApplicationPropertiesAndPasswordRules) {
  CaptureManager m("postgre");
  // The answer has to be in place before Connect, since the properties are read while connecting.
  // The app element below the root becomes GlobalProps, and its pwdsetting children fill the
  // password fields, with t read as true.
  m.catalogue->Answer("from znprops",
                      TCaptureCatalogue::Row({"props"},
                                             {std::string("<root><app><pwdsetting><ispwdalphanum>t</ispwdalphanum>"
                                                          "<pwdminchars>8</pwdminchars><pwdprevnos>3</pwdprevnos>"
                                                          "</pwdsetting></app></root>")},
                                             FieldKind::Memo));
  m.Connect();
  const auto& gf = *m.dbm->gf;
  EXPECT_EQ(std::string(gf.GlobalProps.name()), "app");
  EXPECT_TRUE(gf.pwdalphanum);
  EXPECT_EQ(gf.pwdminchars, 8);
  EXPECT_EQ(gf.pwdprevnos, 3);
  // the properties are read by name through a bound parameter
  bool seen = false;
  for (const auto& s : m.catalogue->Statements)
    if (s.sql == "select props from znprops where lower(name) = $1 order by blobno") {
      seen = true;
      // This stops the test before the next line would index an empty parameter list.
      ASSERT_EQ(s.params.size(), 1u);
      EXPECT_EQ(s.params[0], TDbParam::Text("app"));
    }
  EXPECT_TRUE(seen);
}

// An unknown name and a missing file both surface in ConnectToDatabase. Constructing a manager on
// a file that does not exist does not throw; it just leaves the list of connections empty. After a
// failed connect ErrorStr holds the reason and Connection stays null.
TEST(Connect, UnknownNameAndMissingFileFailWithText) {
  CaptureManager m("postgre");
  EXPECT_THROW(m.dbm->ConnectToDatabase("nosuch"), EDatabaseError);
  EXPECT_NE(m.dbm->ErrorStr.find("\"nosuch\" is not defined"), std::string::npos) << m.dbm->ErrorStr;
  EXPECT_EQ(m.dbm->Connection, nullptr);

  test::ScratchDir dir;
  TDBManager none(dir.File("znapps.xml"), dir.path());
  EXPECT_TRUE(none.Connect->Connections.empty());
  EXPECT_THROW(none.ConnectToDatabase("x"), EDatabaseError);
  EXPECT_NE(none.ErrorStr.find("was not found"), std::string::npos) << none.ErrorStr;
}

// No capture driver is set here, so the manager goes through its own choice of driver for each
// engine. Whatever the driver reports, the raised text must contain the engine name, and ErrorStr
// must be the same text.
TEST(Connect, EnginesThatCannotConnectFailNamingTheEngine) {
  for (const char* db : {"oracle", "ms sql", "access", "mysql", "mariadb"}) {
    test::ScratchDir dir;
    // nothing listens on port 1; no ODBC driver for MS SQL or Access is installed here
    TDBManager dbm(test::WriteZnapps(dir, test::ZnappsEntry("p", db, "127.0.0.1:1/d")), dir.path());
    dbm.gf->DoDebug->Qrv_logfname = dir.File("e.txt");
    try {
      dbm.ConnectToDatabase("p");
      ADD_FAILURE() << db;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(db), std::string::npos) << e.what();
      EXPECT_EQ(dbm.ErrorStr, e.what());
    }
  }
}

TEST(Connect, PasswordNeverInErrorText) {
  test::ScratchDir dir;
  TDBManager dbm(test::WriteZnapps(dir, test::ZnappsEntry("p", "postgre", "h/d", "u", "S3cretPw")), dir.path());
  dbm.gf->DoDebug->Qrv_logfname = dir.File("e.txt");
  // The factory replaces the real driver, so the login fails without a server and with the
  // password inside the message. The manager has to mask it with *** before the text reaches
  // either ErrorStr or the log file.
  dbm.DriverFactory = [](const TConnectParams& p) -> std::unique_ptr<IDbConnection> {
    throw EDatabaseError("login failed for password " + p.password);
  };
  EXPECT_THROW(dbm.ConnectToDatabase("p"), EDatabaseError);
  EXPECT_EQ(dbm.ErrorStr.find("S3cretPw"), std::string::npos) << dbm.ErrorStr;
  EXPECT_NE(dbm.ErrorStr.find("***"), std::string::npos);
  EXPECT_EQ(ReadFileToString(dir.File("e.txt")).find("S3cretPw"), std::string::npos);
}

TEST(Connect, NoConnectionDatasetText) {
  TGeneralFunctions gf;
  try {
    // A dataset built without a connection fails in its constructor, before any SQL is set. GetXDS
    // on a manager that never connected is refused in the same way further down.
    TXDS x("x", nullptr, nullptr, &gf);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Database connection not established. Please varify connection parameters and DB connectivity");
  }
  test::ScratchDir dir;
  TDBManager dbm(dir.File("znapps.xml"), dir.path());
  EXPECT_THROW(dbm.GetXDS(), EDatabaseError);
}

TEST(Transactions, ByNameWithExactTexts) {
  CaptureManager m("postgre");
  m.Connect();
  // Passes only if fn throws EDatabaseError with exactly this text. ADD_FAILURE records a missing
  // exception without throwing, so it does not end up in the catch block.
  auto expectText = [](auto fn, const char* text) {
    try {
      fn();
      ADD_FAILURE() << text;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectText([&] { m.dbm->StartTransaction("other"); }, "Invalid project name in StartTransaction.");
  expectText([&] { m.dbm->Commit("other"); }, "Invalid project name in DbAccess.SetProjectName.");
  expectText([&] { m.dbm->RollBack("other"); }, "Invalid project name in DbAccess.SetProjectName.");

  EXPECT_FALSE(m.dbm->InTransaction());
  // The name is trimmed before it is compared, so the spaces around cap do not matter. Commit has
  // to close the transaction for InTransaction to become false again.
  m.dbm->StartTransaction(" cap ");
  EXPECT_TRUE(m.dbm->InTransaction());
  m.dbm->Commit("cap");
  EXPECT_FALSE(m.dbm->InTransaction());
  // The size is taken after the first commit, so an equal size later proves that neither call sent
  // a statement.
  const size_t before = m.catalogue->Statements.size();
  m.dbm->RollBack("cap");  // nothing open: nothing sent
  m.dbm->Commit("cap");
  EXPECT_EQ(m.catalogue->Statements.size(), before);
}

// Oracle differs from the test above: commit is sent even though StartTransaction was never
// called, and exactly one statement is added.
TEST(Transactions, OracleCommitsWithoutOpenTransaction) {
  CaptureManager m("oracle");
  m.Connect();
  const size_t before = m.catalogue->Statements.size();
  m.dbm->Commit("cap");
  ASSERT_EQ(m.catalogue->Statements.size(), before + 1);
  EXPECT_EQ(m.catalogue->Statements.back().sql, "commit");
}

TEST(Transactions, StartFailureIsLoggedAndRaised) {
  CaptureManager m("postgre");
  m.Connect();
  // The failure is set after connecting and meets the begin that opens the transaction. The error
  // is written to the log with the method's path in front and then still reaches the caller.
  m.catalogue->Fail("begin", "cannot begin");
  EXPECT_THROW(m.dbm->StartTransaction("cap"), EDatabaseError);
  EXPECT_NE(m.ErrorLog().find("\\uDBManager\\StartTransaction - cannot begin"), std::string::npos);
}

TEST(ServerTime, TenAttempts) {
  struct Case {
    int failures;
    bool raiseFlag;
    bool raises;
    // Nine failures leave the tenth attempt to succeed; ten use up all the attempts and raise.
    // With RaiseErrOnDBReconnect set, the first failure raises at once. Each failed attempt writes
    // one log line, so the expected lines are 9, 10 and 1.
    int logLines;
  } cases[] = {{9, false, false, 9}, {10, false, true, 10}, {1, true, true, 1}};
  for (const auto& c : cases) {
    CaptureManager m("postgre");
    m.Connect();
    m.dbm->gf->RaiseErrOnDBReconnect = c.raiseFlag;
    *m.catalogue = TCaptureCatalogue();
    // The catalogue was just replaced, which drops the statements and answers left from
    // connecting. The failure applies to the first c.failures reads only, after which the answer
    // set below is used.
    m.catalogue->Fail("localtimestamp", "timeout", false, c.failures);
    test::AnswerServerTime(*m.catalogue);
    if (c.raises)
      EXPECT_THROW(m.dbm->GetServerDateTime(), EDatabaseError) << c.failures;
    else
      EXPECT_EQ(m.dbm->GetServerDateTime(), EncodeDateTime({2024, 4, 3, 10, 11, 12, 0}));
    const std::string log = m.ErrorLog();
    int lines = 0;
    // The search resumes one character after the last hit, so the loop counts every occurrence and
    // ends at npos.
    for (size_t p = log.find("\\uDBManager\\GetServerDateTime - timeout"); p != std::string::npos;
         p = log.find("\\uDBManager\\GetServerDateTime - timeout", p + 1))
      ++lines;
    EXPECT_EQ(lines, c.logLines) << c.failures;
  }
}

TEST(ServerTime, ReconnectsItsOwnDatasetAfterALostConnection) {
  CaptureManager m("postgre");
  m.Connect();
  // Both flags are set so that the manager may reconnect by itself after a lost connection, as a
  // service does.
  m.dbm->gf->IsService = true;
  m.dbm->gf->IsUtil = true;
  *m.catalogue = TCaptureCatalogue();
  // Replacing the catalogue erased the record of the first connection, so it is put back by hand.
  // A size of 2 at the end then means exactly one reconnect.
  m.catalogue->Connects = {"postgre"};
  // The true marks the error as a lost connection, unlike the plain timeout of the test above, and
  // the 1 limits it to a single read, so the retry succeeds.
  m.catalogue->Fail("localtimestamp", "server closed the connection unexpectedly", true, 1);
  test::AnswerServerTime(*m.catalogue);
  EXPECT_EQ(m.dbm->GetServerDateTime(), EncodeDateTime({2024, 4, 3, 10, 11, 12, 0}));
  EXPECT_EQ(m.catalogue->Connects.size(), 2u);
  EXPECT_TRUE(m.dbm->gf->ServiceReconnected);
}

TEST(ServerTime, StampsReadTheServerAtMostOnceASecond) {
  CaptureManager m("postgre");
  m.Connect();
  const auto reads = [&] {
    int n = 0;
    // Each comparison adds 0 or 1, so only statements with exactly this text are counted.
    for (const auto& s : m.catalogue->Statements) n += s.sql == "select localtimestamp";
    return n;
  };
  const int atConnect = reads();
  ASSERT_EQ(atConnect, 1);
  const TDateTime server = EncodeDateTime({2024, 4, 3, 10, 11, 12, 0});
  TDateTime last = server;
  for (int i = 0; i < 200; ++i) {
    const TDateTime t = m.dbm->Connection->OnServerTime();
    EXPECT_GE(t, last);
    // A TDateTime counts days, so 1.0 / 86400 is one second. The stamps may repeat but must not go
    // backwards or drift a second away from the time read at connect.
    EXPECT_LT(t - server, 1.0 / 86400);
    last = t;
  }
  EXPECT_EQ(reads(), atConnect);
  // A new connection reads the server again before its first stamp.
  m.Connect();
  EXPECT_EQ(reads(), atConnect + 1);
  // The read made while connecting also serves the first stamp of the new connection, so the count
  // does not rise again.
  m.dbm->Connection->OnServerTime();
  EXPECT_EQ(reads(), atConnect + 1);
}

TEST(Errors, ZantorMessageFromConstraintTable) {
  CaptureManager m("postgre");
  m.Connect();
  TDbResult r;
  // The rows map constraint names to messages. The name has to be found as a whole word in the
  // error: cust_pk must not match inside cust_pkey, in which case the server's text comes back
  // unchanged.
  r.columns = {{"constraint_name", FieldKind::String, 30}, {"msg", FieldKind::String, 250}};
  r.rows = {{std::string("cust_pk"), std::string("Customer exists")},
            {std::string("uq_inv_no"), std::string("Invoice number used")}};
  m.catalogue->Answer("from znconstraints", r);
  EXPECT_EQ(m.dbm->GetZantorMsg("ERROR:  duplicate key value violates unique constraint \"uq_inv_no\""),
            "Invoice number used");
  EXPECT_EQ(m.dbm->GetZantorMsg("violates unique constraint \"cust_pkey\""),
            "violates unique constraint \"cust_pkey\"");  // whole names only
  EXPECT_EQ(m.dbm->GetZantorMsg("some other error"), "some other error");
  // An Oracle user error needs no row in the table: the text between the ORA-20001 code and the
  // next ORA code is the message.
  EXPECT_EQ(m.dbm->GetZantorMsg("ORA-20001: Stock is negative\nORA-06512: at line 3"), "Stock is negative");
}

// The user message of an Oracle error is found by plain scans: the same as the pattern
// ORA-20nnn:\s*([^\r\n]*?)\s*(?:ORA-nnnnn|$) (any case) finds in short texts, and a text of
// 60 KB that the server echoes, marker and all, returns on a worker's stack.
TEST(Errors, OracleUserMessagesAreFoundInTextsOfAnyLength) {
  // The manager is not connected in this test, so the scan for Oracle messages must work without a
  // session and without the constraint table.
  CaptureManager m("postgre");
  const std::regex pattern(R"(ORA-20\d{3}:\s*([^\r\n]*?)\s*(?:ORA-\d{5}|$))", std::regex::icase);
  const std::string texts[] = {
      "ORA-20001: Stock is negative\nORA-06512: at line 3",
      "ORA-20001: Stock is negative",
      "ora-20999:lower case  ORA-06512 trailing",
      "ORA-20001: first line\nsecond line",
      "ORA-20001: first line\nsecond line\nORA-20002: second code",
      "ORA-20001:\n  on the next line\nORA-06512: at line 3",
      "ORA-20001:   \nORA-06512",
      "ORA-20001:",
      "ORA-2000: too short a code",
      "ORA-20001x: no colon",
      "before ORA-20001: text ORA-0651 ORA-06512",
      "ORA-20001: a ORA-20002: b\r\nmore",
      "ORA-20001: one\r\n\r\n  ORA-06512: two",
      "no marker at all",
      "ORA-20001: \t tabbed \t ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::smatch match;
    std::string expected = text;
    // The pattern gives the expected value only if its group is not blank; otherwise the whole
    // text is expected back. So "ORA-20001: a ORA-20002: b" followed by more lines yields a, while
    // a bare "ORA-20001:" yields itself.
    if (std::regex_search(text, match, pattern) && !Trim(match[1].str()).empty()) expected = Trim(match[1].str());
    EXPECT_EQ(m.dbm->GetZantorMsg(text), expected);
  }
  const std::string value(60000, 'a');
  // The pattern is not run on this text, so the result is spelled out. No second code follows the
  // marker, and the message therefore runs to the end and includes the closing quote.
  const std::string echoed = "ERROR:  invalid input syntax for type numeric: \"ORA-20001: " + value + "\"";
  std::string found;
  std::thread worker([&] { found = m.dbm->GetZantorMsg(echoed); });  // the default stack, as workers have
  worker.join();
  EXPECT_EQ(found, value + "\"");
}

TEST(Errors, ErrorLogRowCutToColumnWidths) {
  CaptureManager m("postgre");
  m.Connect();
  // Each value is longer than its limit: 20 characters are cut to 14 for the user, 40 and 30 to 15
  // for the structure and action names, and 300 to 249 for the message.
  m.dbm->gf->username = std::string(20, 'u');
  m.dbm->gf->execActName = std::string(30, 'a');
  m.dbm->update_errorlog(std::string(40, 's'), std::string(300, 'm'));
  const auto& s = m.catalogue->Statements.back();
  EXPECT_EQ(s.sql, "insert into znerrorlog (username,eventdate,sname,actname,errormsg) values ($1,$2,$3,$4,$5)");
  ASSERT_EQ(s.params.size(), 5u);
  EXPECT_EQ(s.params[0].text, std::string(14, 'u'));
  // The event date is bound as day-first text taken from the server time: 3 April 2024, not 4
  // March.
  EXPECT_EQ(s.params[1].text, "03/04/2024 10:11:12");
  EXPECT_EQ(s.params[2].text, std::string(15, 's'));
  EXPECT_EQ(s.params[3].text, std::string(15, 'a'));
  EXPECT_EQ(s.params[4].text, std::string(249, 'm'));
}

TEST(Errors, ErrorLogFailureIsLoggedNotRaised) {
  CaptureManager m("postgre");
  m.Connect();
  m.dbm->gf->username = "u";
  // The failure meets the insert into the error table itself. It goes to the log file only and the
  // caller carries on, whereas StartTransaction logs its failure and also raises.
  m.catalogue->Fail("znerrorlog", "relation znerrorlog does not exist");
  EXPECT_NO_THROW(m.dbm->update_errorlog("s", "m"));
  EXPECT_NE(m.ErrorLog().find("\\uDBManager\\update_errorlog - relation znerrorlog"), std::string::npos);
}

TEST(ReadMemo, BindsByPositionAndLetter) {
  CaptureManager m("postgre");
  m.Connect();
  TDbResult r;
  r.columns = {{"props", FieldKind::Memo, 0}};
  // The memo is stored in pieces, one per row. They are joined in blobno order and appended to
  // what stm already holds, so old: stays in front.
  r.rows = {{std::string("part1-")}, {std::string("part2")}};
  m.catalogue->Answer("select props from tstructs", r);
  std::string stm = "old:";
  // Values and letters are matched to the markers by position, not by name: :n comes first and
  // takes x with the letter c, so it is bound as text. The letter n binds 1 as a number, and d
  // binds a date, to which midnight is added.
  m.dbm->ReadMemo("props", "tstructs", "name = :n and blobno > :b and d = :d", "x,1,03/04/2024", "cnd", stm);
  EXPECT_EQ(stm, "old:part1-part2");
  const auto& s = m.catalogue->Statements.back();
  EXPECT_EQ(s.sql, "select props from tstructs where name = $1 and blobno > $2 and d = $3 order by blobno");
  ASSERT_EQ(s.params.size(), 3u);
  EXPECT_EQ(s.params[0], TDbParam::Text("x"));
  EXPECT_EQ(s.params[1], TDbParam::Number(1));
  EXPECT_EQ(s.params[2], TDbParam::Text("03/04/2024 00:00:00"));
  // The field name becomes part of the SQL text and cannot be bound, so a name with a semicolon is
  // refused.
  EXPECT_THROW(m.dbm->ReadMemo("props;", "t", "", "", "", stm), EDatabaseError);
}

TEST(Pagination, GoldenTextPerEngine) {
  // The literal also contains the words order by, which must not be taken for the real clause that
  // MS SQL moves into its row_number window.
  const std::string sql = "select a.id, a.name from acc a where a.x = 'order by' order by a.name";
  struct Case {
    const char* db;
    const char* page;
    const char* count;
  } cases[] = {
      {"postgre", "select a.id, a.name from acc a where a.x = 'order by' order by a.name limit 10 offset 10",
       "select count(*) as recno from (select a.id, a.name from acc a where a.x = 'order by' order by a.name) qrvcount"},
      {"mysql", "select a.id, a.name from acc a where a.x = 'order by' order by a.name limit 10 offset 10", nullptr},
      {"mariadb", "select a.id, a.name from acc a where a.x = 'order by' order by a.name limit 10 offset 10", nullptr},
      {"oracle",
       "select * from (select qrvpage.*, rownum qrvrownum from (select a.id, a.name from acc a where a.x = 'order by' "
       "order by a.name) qrvpage where rownum <= 20) where qrvrownum > 10",
       nullptr},
      {"ms sql",
       "select * from (select row_number() over (order by a.name) as qrvrownum, a.id, a.name from acc a where a.x = "
       "'order by') qrvpage where qrvrownum > 10 and qrvrownum <= 20 order by qrvrownum",
       "select count(*) as recno from (select a.id, a.name from acc a where a.x = 'order by') qrvcount"},
      {"access", "select a.id, a.name from acc a where a.x = 'order by' order by a.name", nullptr},
  };
  for (const auto& c : cases) {
    CaptureManager m(c.db);
    m.Connect();
    // Page 2 with 10 rows a page means rows 11 to 20: the offset is (2 - 1) * 10 = 10 and the
    // upper bound is 2 * 10 = 20.
    m.dbm->gf->pagination_pageno = 2;
    m.dbm->gf->pagination_pagesize = 10;
    EXPECT_EQ(m.dbm->ChangeSqlForPagination(sql, false), c.page) << c.db;
    // A null count means the count form is not checked for that engine. The MS SQL count drops the
    // order clause, because SQL Server rejects one in a plain derived table.
    if (c.count) {
      EXPECT_EQ(m.dbm->ChangeSqlForPagination(sql, true), c.count) << c.db;
    }
    // A page size of 0 turns paging off, and the statement must come back untouched.
    m.dbm->gf->pagination_pagesize = 0;
    EXPECT_EQ(m.dbm->ChangeSqlForPagination(sql, false), sql) << c.db;
  }
  CaptureManager m("ms sql");
  m.Connect();
  m.dbm->gf->pagination_pageno = 1;
  m.dbm->gf->pagination_pagesize = 5;
  try {
    // The only order by stands inside a literal. MS SQL needs a real one for row_number, so the
    // call must raise instead of using the quoted words.
    m.dbm->ChangeSqlForPagination("select * from acc where x = '(order by y)'", false);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Order by clause is must for SQL pagination. Please check the defined SQL");
  }
}

// The page and count forms wrap the statement without the comments and semicolons that end it,
// so that nothing they append falls into a line comment or follows a ";"; a comment right
// before the order clause of MS SQL stays out of the row numbers' window too.
TEST(Pagination, AppendedTextNeverFallsIntoACommentOrAfterASemicolon) {
  // Two MS SQL cases with comments in different places share these texts, because both must reduce
  // to the same statement, without even the comment that opens one of them.
  const std::string msPage =
      "select * from (select row_number() over (order by a.id) as qrvrownum, a.id from acc a) qrvpage "
      "where qrvrownum > 10 and qrvrownum <= 20 order by qrvrownum";
  const std::string msCount = "select count(*) as recno from (select a.id from acc a) qrvcount";
  // The cases mix trailing line and block comments, semicolons and the # comments of MariaDB. In
  // ';--' the marks are inside quotes and must be kept.
  const struct Case {
    const char* db;
    std::string sql;
    std::string page;
    std::string count;
  } cases[] = {
      {"postgre", "select a.id from acc a order by a.id -- newest first", "select a.id from acc a order by a.id limit 10 offset 10",
       "select count(*) as recno from (select a.id from acc a order by a.id) qrvcount"},
      {"postgre", "select a.id from acc a order by a.id;\n  -- done\n", "select a.id from acc a order by a.id limit 10 offset 10",
       "select count(*) as recno from (select a.id from acc a order by a.id) qrvcount"},
      {"postgre", "select ';--' as a order by 1 /* last */ ;", "select ';--' as a order by 1 limit 10 offset 10",
       "select count(*) as recno from (select ';--' as a order by 1) qrvcount"},
      {"mariadb", "select id from t order by id # note", "select id from t order by id limit 10 offset 10",
       "select count(*) as recno from (select id from t order by id) qrvcount"},
      {"mysql", "select id from t order by id; -- note", "select id from t order by id limit 10 offset 10",
       "select count(*) as recno from (select id from t order by id) qrvcount"},
      {"ms sql", "-- the accounts\nselect a.id from acc a -- all of them\norder by a.id; -- done", msPage, msCount},
      {"ms sql", "select a.id from acc a /* all */ order by a.id /* by id */;", msPage, msCount},
      {"oracle", "select a.id from acc a order by a.id -- newest first\n;",
       "select * from (select qrvpage.*, rownum qrvrownum from (select a.id from acc a order by a.id) qrvpage where "
       "rownum <= 20) where qrvrownum > 10",
       "select count(*) as recno from (select a.id from acc a order by a.id) qrvcount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.db) + ": " + c.sql);
    CaptureManager m(c.db);
    m.Connect();
    m.dbm->gf->pagination_pageno = 2;
    m.dbm->gf->pagination_pagesize = 10;
    // Both forms are built from the same settings, but the count covers the whole result, so the
    // page number and size leave no trace in it.
    EXPECT_EQ(m.dbm->ChangeSqlForPagination(c.sql, false), c.page);
    EXPECT_EQ(m.dbm->ChangeSqlForPagination(c.sql, true), c.count);
  }
}

}  // namespace
}  // namespace qrv
