// Sequence numbering on a real MariaDB server, for both connection types that reach it: mysql
// locks the sequence row by name, mariadb reads it for update.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

using test::AddSequenceRow;
using test::StoreSession;

struct AutoGenMariaDb : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    test::CreateSequenceTables(*db);
    dbcon = server.host + ":" + server.port + "/" + db->name();
    user = server.user;
  }
  std::unique_ptr<StoreSession> Session() const { return std::make_unique<StoreSession>(GetParam(), dbcon, user); }
  std::string Lastno(const std::string& prefix) const {
    return db->Scalar("select lastno from sequence where prefix = '" + prefix + "'");
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::string dbcon, user;
};

TEST_P(AutoGenMariaDb, ReservesPreviewsAndGivesARolledBackNumberAgain) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  auto s = Session();
  EXPECT_EQ(s->store->GetLastNo("docno", true), "INV00042");
  EXPECT_EQ(Lastno("INV"), "42");
  s->Begin();
  EXPECT_EQ(s->store->GetLastNo("docno", false), "INV00042");
  s->Commit();
  EXPECT_EQ(Lastno("INV"), "43");
  s->Begin();
  EXPECT_EQ(s->store->GetLastNo("docno", false), "INV00043");
  s->RollBack();
  EXPECT_EQ(Lastno("INV"), "43");
  EXPECT_EQ(s->store->GetLastNo("docno", false), "INV00043");
  EXPECT_EQ(Lastno("INV"), "44");
  EXPECT_EQ(s->store->GetLastNo("branch", false), "");
}

TEST_P(AutoGenMariaDb, TwoSessionsDrawDistinctNumbers) {
  AddSequenceRow(*db, "INV", "T", 1, 3);
  auto a = Session();
  auto b = Session();
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    seen.insert(a->store->GetLastNo("docno", false));
    seen.insert(b->store->GetLastNo("docno", false));
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(Lastno("INV"), "11");
}

// A draw that the server ends as a deadlock has lost its whole transaction: it fails, and is
// never tried again as though the transaction still stood. The draw's session holds a row the
// other transaction waits for, and waits for the sequence row the other one holds; the other one
// has written more rows, so the server ends the draw's transaction.
TEST_P(AutoGenMariaDb, ADrawEndedAsADeadlockFailsAndIsNotTriedAgain) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  db->Exec("create table guard (id int primary key)");
  db->Exec("create table written (id int)");
  db->Exec("insert into guard values (1)");
  auto s = Session();
  auto other = Session();
  IDbConnection& mine = *s->dbm->Connection->Db;
  IDbConnection& theirs = *other->dbm->Connection->Db;
  s->Begin();
  mine.Execute("select id from guard where id = 1 for update", {});
  other->Begin();
  theirs.Execute("insert into written select seq from seq_1_to_50", {});
  theirs.Execute("select lastno from sequence for update", {});
  auto waiting = std::async(std::launch::async, [&] {
    theirs.Execute("select id from guard where id = 1 for update", {});
    other->Commit();
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (db->Scalar("select count(*) from information_schema.processlist where db = database() and "
                    "info like 'select id from guard%' and time >= 1") == "0" &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string outcome;
  try {
    outcome = s->store->GetLastNo("docno", false);
  } catch (const EDatabaseError& e) {
    outcome = e.what();
  }
  s->RollBack();
  waiting.get();
  EXPECT_NE(outcome.find("Deadlock"), std::string::npos) << outcome;
  EXPECT_EQ(Lastno("INV"), "42");
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, AutoGenMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
