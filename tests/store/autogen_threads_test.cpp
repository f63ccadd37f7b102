// Sessions racing for numbers on a real PostgreSQL database: the row lock makes reservations
// from one row take turns, and sessions meeting a new dynamic prefix at once all succeed with
// distinct numbers and one row.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <barrier>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

using namespace std::chrono_literals;
using test::AddSequenceRow;
using test::StoreSession;

// A wait that ends: long enough for a blocked session to show it is blocked.
constexpr auto kBlocked = 500ms;
constexpr auto kDone = 30s;

struct Racing : ::testing::Test {
  void SetUp() override {
    auto found = test::FindPgServer();
    if (!found) {
      if (test::ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    db = std::make_unique<test::PgTestDatabase>(*found);
    test::CreateSequenceTables(*db);
  }
  std::unique_ptr<test::PgTestDatabase> db;
};

// Draws one number in a transaction of its own on a new session, in another thread.
std::future<std::string> DrawInThread(const test::PgTestDatabase& db, const std::string& spec = "",
                                      const std::string& form = "invoice") {
  return std::async(std::launch::async, [&db, spec, form] {
    StoreSession s(db, "bob", form);
    if (!spec.empty()) {
      s.store->SetFieldValue("docspec", "c", "", spec, "", 1, 0, 0, 1, 0, false);
      s.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
    }
    s.Begin();
    std::string n = s.store->GetLastNo("docno", false);
    s.Commit();
    return n;
  });
}

TEST_F(Racing, SecondReservationWaitsForTheFirstCommit) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  StoreSession a(*db);
  a.Begin();
  EXPECT_EQ(a.store->GetLastNo("docno", false), "INV00042");
  auto b = DrawInThread(*db);
  EXPECT_EQ(b.wait_for(kBlocked), std::future_status::timeout) << "the second session did not wait";
  a.Commit();
  ASSERT_EQ(b.wait_for(kDone), std::future_status::ready);
  EXPECT_EQ(b.get(), "INV00043");
  EXPECT_EQ(db->Scalar("select lastno from sequence"), "44");
}

TEST_F(Racing, RolledBackReservationIsGivenToTheWaitingSession) {
  AddSequenceRow(*db, "INV", "T", 42, 5);
  StoreSession a(*db);
  a.Begin();
  EXPECT_EQ(a.store->GetLastNo("docno", false), "INV00042");
  auto b = DrawInThread(*db);
  EXPECT_EQ(b.wait_for(kBlocked), std::future_status::timeout);
  a.RollBack();
  ASSERT_EQ(b.wait_for(kDone), std::future_status::ready);
  EXPECT_EQ(b.get(), "INV00042");
}

TEST_F(Racing, ManySessionsDrawDistinctNumbers) {
  AddSequenceRow(*db, "INV", "T", 1, 4);
  constexpr int kThreads = 6, kEach = 5;
  std::vector<std::future<std::vector<std::string>>> workers;
  std::barrier start(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      StoreSession s(*db);
      start.arrive_and_wait();
      std::vector<std::string> got;
      for (int i = 0; i < kEach; ++i) {
        s.Begin();
        got.push_back(s.store->GetLastNo("docno", false));
        s.Commit();
      }
      return got;
    }));
  }
  std::set<std::string> all;
  for (auto& w : workers)
    for (auto& n : w.get()) all.insert(n);
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), "INV0001");
  EXPECT_EQ(*all.rbegin(), "INV0030");
  EXPECT_EQ(db->Scalar("select lastno from sequence"), "31");
}

// Two forms share one counter per prefix (items 4 and 5 of the prefix text), each reaching it through
// a prefix-field row of its own, so no row lock of theirs meets the other's.
constexpr const char* kSharedSpec = ":branch,100,4,shared,docno";

TEST_F(Racing, NewDynamicPrefixMetByTwoSessions) {
  AddSequenceRow(*db, "X", "T", 1, 6, "docspec", "invoice");
  AddSequenceRow(*db, "Y", "T", 1, 6, "docspec", "sales");
  StoreSession a(*db, "bob", "invoice");
  a.store->SetFieldValue("docspec", "c", "", kSharedSpec, "", 1, 0, 0, 1, 0, false);
  a.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  a.Begin();
  EXPECT_EQ(a.store->GetLastNo("docno", false), "BLR0100");
  auto b = DrawInThread(*db, kSharedSpec, "sales");
  EXPECT_EQ(b.wait_for(kBlocked), std::future_status::timeout) << "the second session did not wait";
  a.Commit();
  ASSERT_EQ(b.wait_for(kDone), std::future_status::ready);
  EXPECT_EQ(b.get(), "BLR0101");
  EXPECT_EQ(db->Scalar("select count(*) || '/' || max(lastno) from sequence where prefix = 'BLR'"), "1/102");
}

// Sessions of different forms that meet the same new prefix at the same moment.
void RaceForNewPrefix(const test::PgTestDatabase& db) {
  constexpr int kThreads = 5;
  for (int t = 0; t < kThreads; ++t) AddSequenceRow(db, "X", "T", 1, 6, "docspec", "form" + std::to_string(t));
  std::barrier start(kThreads);
  std::vector<std::future<std::string>> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.push_back(std::async(std::launch::async, [&, t] {
      StoreSession s(db, "bob", "form" + std::to_string(t));
      s.store->SetFieldValue("docspec", "c", "", kSharedSpec, "", 1, 0, 0, 1, 0, false);
      s.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
      s.Begin();
      start.arrive_and_wait();
      std::string n = s.store->GetLastNo("docno", false);
      s.Commit();
      return n;
    }));
  }
  std::set<std::string> all;
  for (auto& w : workers) all.insert(w.get());
  EXPECT_EQ(all, (std::set<std::string>{"BLR0100", "BLR0101", "BLR0102", "BLR0103", "BLR0104"}));
  EXPECT_EQ(db.Scalar("select count(*) || '/' || max(lastno) from sequence where prefix = 'BLR'"), "1/105");
}

TEST_F(Racing, NewDynamicPrefixMetBySessionsAtOnce) { RaceForNewPrefix(*db); }

TEST_F(Racing, NewDynamicPrefixMetBySessionsAtOnceWithAUniqueIndex) {
  db->Exec("create unique index sequence_prefix on sequence (lower(transtype), lower(fieldname), lower(prefix))");
  RaceForNewPrefix(*db);
}

// A session that inserts the prefix's row without the lock (another program, say) makes the
// store's insert fail on the unique index; the caller's transaction goes on.
TEST_F(Racing, UniqueViolationLeavesTheCallersTransactionUsable) {
  db->Exec("create unique index sequence_prefix on sequence (lower(transtype), lower(fieldname), lower(prefix))");
  AddSequenceRow(*db, "X", "T", 1, 6, "docspec");
  PGconn* other = PQconnectdb(db->ConnInfo().c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK);
  auto run = [other](const char* sql) {
    PGresult* r = PQexec(other, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  };
  ASSERT_TRUE(run("begin"));
  ASSERT_TRUE(run("insert into sequence values (9, 'BLR', 'invoice', 'docno', 'F', 'other', '', 501, 4)"));

  auto a = std::async(std::launch::async, [this] {
    StoreSession s(*db);
    s.store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
    s.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
    s.Begin();
    std::string first = s.store->GetLastNo("docno", false);
    std::string second = s.store->GetLastNo("docno", false);
    s.Commit();
    return first + "," + second;
  });
  EXPECT_EQ(a.wait_for(kBlocked), std::future_status::timeout) << "the insert did not wait for the other row";
  ASSERT_TRUE(run("commit"));
  PQfinish(other);
  ASSERT_EQ(a.wait_for(kDone), std::future_status::ready);
  EXPECT_EQ(a.get(), "BLR0501,BLR0502");
  EXPECT_EQ(db->Scalar("select count(*) || '/' || max(lastno) from sequence where prefix = 'BLR'"), "1/503");
}

}  // namespace
}  // namespace qrv
