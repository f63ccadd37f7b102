// Connection numbers and record ids on a real PostgreSQL database: live holders keep their
// number when the counter wraps, dead ones give it up, and a re-claimed number goes on after
// every id its former holder could have made.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "DbTestUtil.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// One scratch project over a test database: it writes the connection entry and lets a test open
// several managers that compete for connection numbers. It keeps a reference to the database,
// which must therefore be declared before it and outlive it.
struct Project {
  explicit Project(const test::PgTestDatabase& d) : db(d) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    file = test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
  }
  // Every call makes a separate manager with its own connection, so two results act like two
  // processes. The log file is set before connecting so that a failed connect is logged in the
  // scratch directory as well.
  std::unique_ptr<TDBManager> Connect() const {
    auto m = std::make_unique<TDBManager>(file, dir.path());
    m->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    m->ConnectToDatabase("pg");
    return m;
  }
  // The counter's next draw gives n.
  void NextDraw(int n) const {
    // setval stores the number as already used, so the next draw is one higher. For 1 that would
    // mean storing 0, below the start of the counter, so it is put on its last value, 9999, and
    // wraps to 1.
    db.Exec(n == 1 ? "select setval('connectnoseq', 9999)" : "select setval('connectnoseq', " + std::to_string(n - 1) + ")");
  }
  std::string Info(int n, const char* column) const {
    return db.Scalar(std::string("select ") + column + " from connectinfo where connectno = " + std::to_string(n));
  }
  // Asks the manager's own session for its process id and ends it from the other connection. The
  // manager is not told and finds out at its next statement.
  void Kill(TDBManager& m) const {
    auto x = m.GetXDS();
    x->SetSqlText("select pg_backend_pid() as pid");
    x->open();
    db.Exec("select pg_terminate_backend(" + x->fieldbyname("pid").AsString() + ")");
  }
  const test::PgTestDatabase& db;
  test::ScratchDir dir;
  std::string file;
};

// An id is site * 1e12 + connection number * 1e8 + running number. For 999000199999999 this gives
// 99999999, and ConnectDigits gives 9990001 mod 10000 = 1. Such ids stay below 2^53, so a double
// holds them exactly.
int64_t Running(double id) { return static_cast<int64_t>(std::fmod(id, 1e8)); }
int ConnectDigits(double id) { return static_cast<int>(std::fmod(std::floor(id / 1e8), 1e4)); }

TEST(PgConnectNo, LiveHolderKeepsItsNumberAcrossTheWrapAndCleanReleaseIsResumed) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  auto a = p.Connect();
  ASSERT_EQ(a->Connection->ConnectNo, 1);
  EXPECT_EQ(a->gf->SesCount, 1);
  EXPECT_EQ(p.Info(1, "active"), "Y");
  double last = 0;
  for (int i = 0; i < 5; ++i) last = a->Gen_id();
  EXPECT_EQ(last, 1e8 + 5);

  p.NextDraw(1);  // the counter wrapped: 1 is drawn again while a still holds it
  auto b = p.Connect();
  // The draw of 1 meets a live holder and is passed over, so b takes the next number.
  EXPECT_EQ(b->Connection->ConnectNo, 2);
  EXPECT_EQ(ConnectDigits(b->Gen_id()), 2);

  a.reset();
  EXPECT_EQ(p.Info(1, "active"), "N");
  // A clean release writes back the last number really used, so the next holder goes on at 6 with
  // no gap.
  EXPECT_EQ(p.Info(1, "lastnumber"), "5");
  p.NextDraw(1);
  auto c = p.Connect();
  EXPECT_EQ(c->Connection->ConnectNo, 1);
  EXPECT_EQ(c->Gen_id(), 1e8 + 6);
  // The claim takes over the existing row for the number instead of adding a second one.
  EXPECT_EQ(db.Scalar("select count(*) from connectinfo where connectno = 1"), "1");
}

TEST(PgConnectNo, DeadHoldersNumberIsClaimedAgainAfterItsReservedBlock) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  auto a = p.Connect();
  const int n = a->Connection->ConnectNo;
  double lastOfA = 0;
  for (int i = 0; i < 3; ++i) lastOfA = a->Gen_id();
  p.Kill(*a);  // the process is gone: no release was written

  p.NextDraw(n);
  auto b = p.Connect();
  EXPECT_EQ(b->Connection->ConnectNo, n);
  const double first = b->Gen_id();
  EXPECT_GT(first, lastOfA);
  // The row still shows the end of the block a had reserved, 1000, not the 3 ids it used. Nobody
  // can know how many were used, so b starts after the whole block.
  EXPECT_EQ(Running(first), 1001);

  // a's connection comes back, finds its number taken and fails instead of sharing it
  a->gf->IsService = true;
  a->gf->IsUtil = true;
  auto x = a->GetXDS();
  x->SetSqlText("select 1 as v");
  EXPECT_THROW(x->open(), EDatabaseError);
  EXPECT_THROW(a->Gen_id(), EDatabaseError);
  a.reset();  // writes nothing over b's row
  // b's own block, 1001 to 2000, is still recorded. Had a's release written its count here, a
  // later holder would repeat ids.
  EXPECT_EQ(p.Info(n, "lastnumber"), "2000");
  EXPECT_EQ(p.Info(n, "active"), "Y");
}

TEST(PgConnectNo, ReconnectTakesTheNumberAgain) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Project p(db);
  auto a = p.Connect();
  a->gf->IsService = true;
  a->gf->IsUtil = true;
  const int n = a->Connection->ConnectNo;
  p.Kill(*a);
  auto x = a->GetXDS();
  x->SetSqlText("select 1 as v");
  x->open();
  EXPECT_TRUE(a->gf->ServiceReconnected);
  // Offers b the number a held before its session ended. b must be passed on to another, which
  // shows that a claimed its number again on reconnecting.
  p.NextDraw(n);
  auto b = p.Connect();
  EXPECT_NE(b->Connection->ConnectNo, n);
}

TEST(PgConnectNo, BlockReservedInsideARolledBackTransactionStays) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table t (id numeric(15))");
  Project p(db);
  auto a = p.Connect();
  const int n = a->Connection->ConnectNo;
  a->StartTransaction("pg");
  auto x = a->GetXDS();
  double id = 0;
  // 1500 ids need a second block of 1000, so the reservation falls inside the open transaction.
  for (int i = 0; i < 1500; ++i) id = a->Gen_id();
  x->Append("t");
  x->Submit("id", fmt::format("{:.0f}", id), "n");
  x->Post();
  a->RollBack("pg");
  // If the rollback undid the reservation, the row would say 1000 while ids up to 1500 were
  // already given out.
  EXPECT_EQ(p.Info(n, "lastnumber"), "2000");
  // the ids go on after the rollback without a repeat
  EXPECT_EQ(Running(a->Gen_id()), 1501);
  a.reset();
  EXPECT_EQ(p.Info(n, "lastnumber"), "1501");
}

TEST(PgConnectNo, ExhaustedRunningNumberRaises) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // A released number 1 with a single running number left, so the limit is reached on the second
  // id.
  db.Exec("insert into connectinfo values (1, localtimestamp, 99999998, 'N')");
  Project p(db);
  auto a = p.Connect();
  a->gf->SiteNo = 999;
  const double id = a->Gen_id();
  EXPECT_EQ(id, 999e12 + 1e8 + 99999999);
  EXPECT_EQ(fmt::format("{:.0f}", id), "999000199999999");
  // One more would carry into the connection digits and give an id belonging to connection 2, so
  // it raises instead.
  EXPECT_THROW(a->Gen_id(), EDatabaseError);
}

TEST(PgConnectNo, ProjectWithoutTheCounterFailsToConnect) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("drop sequence connectnoseq");
  Project p(db);
  // Built by hand rather than through Connect, because the manager has to survive the failure for
  // its ErrorStr and Connection to be checked.
  TDBManager m(p.file, p.dir.path());
  m.gf->DoDebug->Qrv_logfname = p.dir.File("errors.txt");
  EXPECT_THROW(m.ConnectToDatabase("pg"), EDatabaseError);
  EXPECT_NE(m.ErrorStr.find("connectnoseq"), std::string::npos) << m.ErrorStr;
  EXPECT_EQ(m.Connection, nullptr);
  EXPECT_THROW(m.Gen_id(), EDatabaseError);
}

TEST(PgConnectNo, ProjectTablesFileGivesTheCounter) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // Removes what the test database came with, so that the counter and tables used below come from
  // the project's own SQL file.
  db.Exec("drop table connectinfo; drop table connecttemp; drop sequence connectnoseq");
  db.Exec(ReadFileToString(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql"));
  test::ScratchDir dir;
  const auto& s = db.server();
  TDBManager m(test::WriteZnapps(dir, test::ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user)),
               dir.path());
  m.gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
  m.ConnectToDatabase("pg");
  EXPECT_EQ(m.Connection->ConnectNo, 1);
  EXPECT_EQ(m.Gen_id(), 1e8 + 1);
  // Checks that the counter made by that file wraps from 9999 to 1 instead of failing.
  db.Exec("select setval('connectnoseq', 9998)");
  EXPECT_EQ(db.Scalar("select nextval('connectnoseq')"), "9999");
  EXPECT_EQ(db.Scalar("select nextval('connectnoseq')"), "1");
}

}  // namespace
}  // namespace qrv
