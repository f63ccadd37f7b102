// What only the MariaDB driver does: the marker translation, the connection-number claim of
// both connection types on one server, the sql_mode check and the lost-connection policy.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LiveDb.h"
#include "database/uMyDriver.h"
#include "database/uQuestionMarks.h"

namespace qrv {
namespace {

// Checks the marker translation on plain strings, then runs the driver against a live MariaDB
// server. MyProject writes one connection file with the entries maria and my for the same
// database, and its Connect opens a manager on either. The free function Scalar reads through such
// a manager, while db.Scalar uses the test's own connection and so sees what other sessions see.
// Tests that call ConnectMySql directly bypass the manager and with it the connection numbers.
TEST(QuestionMarks, MarkersOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* sql;
    bool backslashes;
    const char* want;
    // The zero-based parameter index for each question mark, left to right: $1, $2, $1 gives 0, 1,
    // 0, and $10 gives 9. A parameter used twice is listed twice.
    std::vector<int> order;
  } cases[] = {
      {"select $1, $2, $1", true, "select ?, ?, ?", {0, 1, 0}},
      {R"(select 'a\'$1', "$2", `$3`, $4)", true, R"(select 'a\'$1', "$2", `$3`, ?)", {3}},
      {"select 'it''s $1' # $2\n, $3 -- $4\n/* $5 */ , $6", true, "select 'it''s $1' # $2\n, ? -- $4\n/* $5 */ , ?",
       {2, 5}},
      {"select a$1, $10 from t", true, "select a$1, ? from t", {9}},
      // without backslash escapes a backslash ends nothing; [names] are quoted
      {R"(select 'a\', $1, [x$2])", false, R"(select 'a\', ?, [x$2])", {0}},
  };
  for (const auto& c : cases) {
    const TQuestionMarks m = ToQuestionMarks(c.sql, TSqlDialect::ForEngine(c.backslashes ? "mysql" : "ms sql"));
    EXPECT_EQ(m.sql, c.want) << c.sql;
    EXPECT_EQ(m.order, c.order) << c.sql;
  }
}

// Keeps a reference to the database and owns the scratch folder with the connection file, so the
// database must outlive it and it must outlive the managers it opens. The znprops table is created
// first because connecting reads the application properties from it.
struct MyProject {
  explicit MyProject(const test::MyTestDatabase& d) : db(d) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props longtext, blobno int)");
    const auto& s = db.server();
    const std::string dbcon = s.host + ":" + s.port + "/" + db.name();
    file = test::WriteZnapps(dir, test::ZnappsEntry("maria", "mariadb", dbcon, s.user) +
                                      test::ZnappsEntry("my", "mysql", dbcon, s.user));
  }
  std::unique_ptr<TDBManager> Connect(const std::string& name) const {
    auto m = std::make_unique<TDBManager>(file, dir.path());
    m->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    m->ConnectToDatabase(name);
    return m;
  }
  const test::MyTestDatabase& db;
  test::ScratchDir dir;
  std::string file;
};

// The query must name its column v, since the value is fetched by that name.
std::string Scalar(TDBManager& m, const std::string& sql) {
  auto x = m.GetXDS();
  x->SetSqlText(sql);
  x->open();
  return x->fieldbyname("v").AsString();
}

TEST(MariaDb, BothConnectionTypesClaimNumbersFromTheirOwnCounter) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  MyProject p(db);
  auto a = p.Connect("maria");  // the sequence connectno
  auto b = p.Connect("my");     // the project's function nextval('connectno')
  auto c = p.Connect("maria");
  // one lock per number whatever the counter: the function's 1 is held by the first session
  EXPECT_EQ(a->Connection->ConnectNo, 1);
  // The function's counter starts at 1 as well, finds that number locked by the first session and
  // moves on to 2. The sequence then offers 2 to the third session, which is taken by now, so it
  // gets 3.
  EXPECT_EQ(b->Connection->ConnectNo, 2);
  EXPECT_EQ(db.Scalar("select val from connectnocounter"), "2");
  EXPECT_EQ(c->Connection->ConnectNo, 3);
  EXPECT_EQ(a->Connection->Driver, "dbx");
  EXPECT_EQ(a->Connection->Db->DriverName(), "dbx");
  const double id = a->Gen_id();
  // The cast comes first, so this is whole-number arithmetic: eight digits are dropped and the
  // next four are the connection number.
  EXPECT_EQ(static_cast<int64_t>(id) / 100000000 % 10000, 1);
  EXPECT_EQ(db.Scalar("select count(*) from connectinfo where active = 'Y'"), "3");
  // Destroying the manager ends its session and marks its row in connectinfo as inactive.
  b.reset();
  EXPECT_EQ(db.Scalar("select active from connectinfo where connectno = 2"), "N");
}

TEST(MariaDb, RefusesServerWithNoBackslashEscapes) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  // init_connect runs for users without the administration right only: just this one.
  const std::string user = "nbe_" + db.name().substr(5, 20);
  db.Exec("create user '" + user + "'@'%'");
  db.Exec("grant all on " + db.name() + ".* to '" + user + "'@'%'");
  db.Exec("set global init_connect = "
          "'set sql_mode = if(current_user() like ''nbe\\\\_%'', concat(@@sql_mode, '',NO_BACKSLASH_ESCAPES''), "
          "@@sql_mode)'");
  try {
    ConnectMySql({"mariadb", server.host, server.port, db.name(), user, "", "", 0});
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("NO_BACKSLASH_ESCAPES"), std::string::npos) << e.what();
  }
  // The same server accepts the test's own user, for whom init_connect does not change the mode,
  // so the refusal above comes from the session's sql_mode and not from the server.
  EXPECT_NO_THROW(ConnectMySql({"mariadb", server.host, server.port, db.name(), server.user, "", "", 0}));
  // The setting is global and would outlast the test database, so it has to be cleared for later
  // tests.
  db.Exec("set global init_connect = ''");
  db.Exec("drop user '" + user + "'@'%'");
}

TEST(MariaDb, KilledConnectionReconnectsOutsideATransactionAndRaisesInsideOne) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  MyProject p(db);
  auto m = p.Connect("maria");
  auto& gf = *m->gf;
  gf.IsService = true;
  gf.IsUtil = true;
  // KILL only flags the session: wait until the server has ended it, so the next statement
  // meets a closed connection and not one still half alive.
  auto kill = [&] {
    // The id is read through the manager's own session, but the kill is sent over the test's
    // connection. The loop waits at most 250 * 20 ms = 5 seconds.
    const std::string id = Scalar(*m, "select connection_id() as v");
    db.Exec("kill " + id);
    for (int i = 0; i < 250 && db.Scalar("select count(*) from information_schema.processlist where id = " + id) != "0";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  kill();
  EXPECT_EQ(Scalar(*m, "select 7 as v"), "7");
  EXPECT_TRUE(gf.ServiceReconnected);
  // the number is held again by the new session
  EXPECT_EQ(db.Scalar("select is_used_lock(concat('qrvconnectno1_', left(md5(database()), 16))) = " + Scalar(*m, "select connection_id() as v")), "1");

  // Inside a transaction the earlier work is gone with the session, so the manager must not
  // reconnect and carry on. The error reaches the caller with LostConnection set, and the
  // transaction no longer counts as open.
  m->StartTransaction("maria");
  kill();
  auto x = m->GetXDS();
  x->SetSqlText("select 8 as v");
  try {
    x->open();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.LostConnection) << e.what();
  }
  EXPECT_FALSE(m->InTransaction());
}

TEST(MariaDb, SocketFolderConnects) {
  QRV_REQUIRE_MARIADB(server);
  const char* socket = std::getenv("QRV_MYSOCKET");
  if (!socket) GTEST_SKIP() << "no socket of the test server";
  test::MyTestDatabase db(server);
  std::string folder = socket;
  // Cutting at the last slash leaves the folder of the socket, which is passed in place of the
  // host with an empty port.
  folder.resize(folder.rfind('/'));
  auto conn = ConnectMySql({"mariadb", folder, "", db.name(), server.user, "", "", 0});
  EXPECT_EQ(*conn->Execute("select $1 as v", {TDbParam::Text("é")}).rows[0][0], "é");
}

TEST(MariaDb, EveryParameterKindBindsTyped) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server);
  const auto& s = server;
  auto conn = ConnectMySql({"mariadb", s.host, s.port, db.name(), s.user, "", "", 0});
  conn->Execute("create table t (n numeric(20,4), f double, c varchar(10), b blob, z int)", {});
  // The length is given because the bytes begin with a zero, at which a plain C string would end.
  std::string bytes("\0\x01\xff'\\", 5);
  // The first number carries its digits as text: 20 digits are more than a double can hold, and
  // they must come back exactly.
  conn->Execute("insert into t values ($1, $2, $3, $4, $5)",
                {TDbParam::Number(0, "1234567890123456.1234"), TDbParam::Number(1e20), TDbParam::Text("x'\\"),
                 TDbParam::Bytes(bytes), TDbParam::Null()});
  const TDbResult r = conn->Execute("select n, f, c, b, z from t where c = $1", {TDbParam::Text("x'\\")});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(*r.rows[0][0], "1234567890123456.1234");
  ASSERT_TRUE(r.rows[0][1]);
  EXPECT_EQ(*r.rows[0][1], "1e20");
  EXPECT_EQ(*r.rows[0][2], "x'\\");
  EXPECT_EQ(*r.rows[0][3], bytes);
  EXPECT_FALSE(r.rows[0][4]);
  EXPECT_EQ(conn->Execute("update t set z = 1 where c = $1", {TDbParam::Text("x'\\")}).rowsAffected, 1);
  // an update that changes nothing still reports the row it found
  EXPECT_EQ(conn->Execute("update t set z = 1", {}).rowsAffected, 1);
}

}  // namespace
}  // namespace qrv
