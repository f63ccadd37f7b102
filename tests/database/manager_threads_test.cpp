// One database manager per thread, as the import's worker threads use them.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "DbTestUtil.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Six threads each build a manager from one connection file, connect to the same PostgreSQL
// database and insert 40 rows in a transaction of their own. Connection numbers and error texts go
// into slots by thread index, which the main thread reads after the joins and compares with the
// table.
TEST(ManagerThreads, EachThreadWritesThroughItsOwnConnection) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props text, blobno int)");
  db.Exec("create table t (thread int, n int, c text)");
  test::ScratchDir dir;
  const std::string file = test::WriteZnapps(
      dir, test::ZnappsEntry("pg", "postgre", server.host + ":" + server.port + "/" + db.name(), server.user));
  constexpr int kThreads = 6;
  constexpr int kRows = 40;
  std::vector<int> numbers(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        TDBManager dbm(file, dir.path());
        dbm.gf->DoDebug->Qrv_logfname = dir.File("errors" + std::to_string(t) + ".txt");
        dbm.ConnectToDatabase("pg");
        numbers[t] = dbm.Connection->ConnectNo;
        auto x = dbm.GetXDS();
        dbm.StartTransaction("pg");
        for (int i = 0; i < kRows; ++i) {
          x->Append("t");
          x->Submit("thread", std::to_string(t), "n");
          x->Submit("n", std::to_string(i), "n");
          // The quotes inside the value check that Submit and Post carry text to the server
          // unharmed.
          x->Submit("c", "row 'x' " + std::to_string(i), "c");
          x->Post();
        }
        dbm.Commit("pg");
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(db.Scalar("select count(*) from t"), std::to_string(kThreads * kRows));
  // Both counts must be 6 * 40 = 240: a lost row lowers both, and a row stored under another
  // thread's number lowers this one.
  EXPECT_EQ(db.Scalar("select count(distinct (thread, n)) from t"), std::to_string(kThreads * kRows));
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace qrv
