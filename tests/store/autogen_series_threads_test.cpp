// Sessions meeting one new dynamic prefix at the same moment, on each engine, with and without
// a unique index on the sequence table: distinct numbers and one row, when they are of one form
// or of two forms sharing the series; a session waiting for the series' lock holds no row that
// the holder needs; the lock of one database's series never holds up another database's.

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "StoreTestSupport.h"
#include "platform/uText.h"

namespace qrv {
namespace {

constexpr const char* kSharedSpec = ":branch,100,4,shared,docno";

// Session s draws its docno by `spec` for branch BLR in a transaction of its own and commits;
// a failure rolls back (so that its locks never outlast it) and comes back as "error: " and its
// text.
std::string DrawAndCommit(test::StoreSession& s, const std::string& spec) {
  s.store->SetFieldValue("docspec", "c", "", spec, "", 1, 0, 0, 1, 0, false);
  s.store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  try {
    std::string n = s.store->GetLastNo("docno", false);
    s.Commit();
    return n;
  } catch (const std::exception& e) {
    s.RollBack();
    return std::string("error: ") + e.what();
  }
}

void ReadCommitted(test::StoreSession& s) {
  if (s.dbm->DbType() != "postgre")
    s.dbm->GetXDS()->ExecuteDirect("set session transaction isolation level read committed");
}

struct NewPrefixRace : ::testing::TestWithParam<std::tuple<std::string, bool>> {
  void SetUp() override {
    const std::string engine = std::get<0>(GetParam());
    if (!db.Open(engine)) {
      if (test::ServersRequired()) FAIL() << engine << " test server not set";
      GTEST_SKIP() << "no " << engine << " test server (run scripts/test.sh)";
    }
    test::CreateSequenceTables(db);
    if (std::get<1>(GetParam()))
      db.Exec(engine == "postgre" ? "create unique index sequence_prefix on sequence (transtype, fieldname, prefix)"
                                  : "alter table sequence add unique key sequence_prefix (transtype, fieldname, prefix)");
  }
  test::EngineDb db;
};

TEST_P(NewPrefixRace, EightSessionsGetEightNumbers) {
  constexpr int kSessions = 8;
  db.Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6)");
  std::vector<std::unique_ptr<test::StoreSession>> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(db.Session());
  std::barrier start(kSessions);
  std::vector<std::future<std::string>> workers;
  for (auto& s : sessions) {
    workers.push_back(std::async(std::launch::async, [&start, &s] {
      s->Begin();
      start.arrive_and_wait();
      return DrawAndCommit(*s, ":branch,100,4");
    }));
  }
  std::set<std::string> all;
  for (auto& w : workers) all.insert(w.get());
  EXPECT_EQ(all, (std::set<std::string>{"BLR0100", "BLR0101", "BLR0102", "BLR0103", "BLR0104", "BLR0105",
                                        "BLR0106", "BLR0107"}));
  EXPECT_EQ(db.Scalar("select count(*) from sequence where prefix = 'BLR'"), "1");
  EXPECT_EQ(db.Scalar("select lastno from sequence where prefix = 'BLR'"), "108");
}

// Sessions of two forms whose dynamic prefixes share one new series: no row lock of a form's own
// sequence row orders them, and on MariaDB under READ COMMITTED no gap lock of the read of the
// missing row does either, so only the prefix lock keeps each session from making a row of its
// own (each row's insert is slowed so that every session has read before the first one stands).
TEST_P(NewPrefixRace, SessionsOfTwoFormsSharingANewSeriesGetDistinctNumbers) {
  constexpr int kSessions = 8;
  const bool my = db.engine != "postgre";
  db.Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6), "
          "(2, 'Y', 'order', 'docno', 'T', 'test', 'docspec', 1, 6)");
  if (my) db.Exec("create trigger slow_insert before insert on sequence for each row set @slept = sleep(0.3)");
  std::vector<std::unique_ptr<test::StoreSession>> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(i % 2 ? db.Session("order", test::kStoreOrderXml) : db.Session());
    ReadCommitted(*sessions.back());
  }
  std::barrier start(kSessions);
  std::vector<std::future<std::string>> workers;
  for (auto& s : sessions) {
    workers.push_back(std::async(std::launch::async, [&start, &s] {
      s->Begin();
      start.arrive_and_wait();
      return DrawAndCommit(*s, kSharedSpec);
    }));
  }
  std::set<std::string> all;
  for (auto& w : workers) all.insert(w.get());
  EXPECT_EQ(all, (std::set<std::string>{"BLR0100", "BLR0101", "BLR0102", "BLR0103", "BLR0104", "BLR0105",
                                        "BLR0106", "BLR0107"}));
  EXPECT_EQ(db.Scalar("select count(*) from sequence where prefix = 'BLR'"), "1");
  EXPECT_EQ(db.Scalar("select lastno from sequence where prefix = 'BLR'"), "108");
}

// Whether another session of db's database waits for a lock (on MariaDB: for a name, or in a
// statement running for a second, as a row wait is not always listed as one).
bool AnotherSessionWaits(const test::EngineDb& db) {
  return db.Scalar(db.engine == "postgre"
                       ? "select count(*) from pg_stat_activity where datname = current_database() and "
                         "wait_event_type = 'Lock'"
                       : "select count(*) from information_schema.processlist where db = database() and "
                         "id <> connection_id() and (state = 'User lock' or (info is not null and time >= 1))") !=
         "0";
}

// An order draws the new series' first number and keeps its transaction open; an invoice
// meeting the same series waits for it; the order then draws again in the same transaction.
// The waiting invoice must hold no row that the order's second draw reads: on MySQL/MariaDB
// under READ COMMITTED a form's own sequence row locked before the series' lock is such a row,
// and the server, seeing no cycle through the named lock, ends one of them as a deadlock.
TEST_P(NewPrefixRace, ASessionWaitingForTheSeriesHoldsNoRowTheHolderReads) {
  db.Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6), "
          "(2, 'Y', 'order', 'docno', 'T', 'test', 'docspec', 1, 6)");
  auto order = db.Session("order", test::kStoreOrderXml);
  auto invoice = db.Session();
  ReadCommitted(*order);
  ReadCommitted(*invoice);
  order->Begin();
  order->store->SetFieldValue("docspec", "c", "", kSharedSpec, "", 1, 0, 0, 1, 0, false);
  order->store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  ASSERT_EQ(order->store->GetLastNo("docno", false), "BLR0100");
  auto waiting = std::async(std::launch::async, [&invoice] {
    invoice->Begin();
    return DrawAndCommit(*invoice, kSharedSpec);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AnotherSessionWaits(db) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DrawAndCommit(*order, kSharedSpec), "BLR0101");
  EXPECT_EQ(waiting.get(), "BLR0102");
  EXPECT_EQ(db.Scalar("select count(*) from sequence where prefix = 'BLR'"), "1");
}

// A transaction that already holds a row and then meets a new series whose lock is held by a
// session waiting for that row: the server sees no cycle through a named lock, so the draw finds
// it, within seconds, and gives way naming the deadlock; the holder then goes on. (PostgreSQL's
// server finds such a cycle itself and ends one of the two.)
TEST_P(NewPrefixRace, ADrawWaitingForTheHolderOfItsOwnRowGivesWayAsADeadlock) {
  db.Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6)");
  db.Exec("create table guard (id int primary key)");
  db.Exec("insert into guard values (1)");
  auto holder = db.Session();
  auto drawer = db.Session();
  drawer->Begin();
  drawer->dbm->Connection->Db->Execute("select id from guard where id = 1 for update", {});
  holder->Begin();
  holder->store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
  holder->store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  ASSERT_EQ(holder->store->GetLastNo("docno", false), "BLR0100");
  auto holderGoesOn = std::async(std::launch::async, [&holder] {
    try {
      holder->dbm->Connection->Db->Execute("select id from guard where id = 1 for update", {});
      holder->Commit();
      return std::string("committed");
    } catch (const std::exception& e) {
      holder->RollBack();
      return std::string("error: ") + e.what();
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AnotherSessionWaits(db) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto started = std::chrono::steady_clock::now();
  const std::string drawn = DrawAndCommit(*drawer, ":branch,100,4");
  const std::string held = holderGoesOn.get();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  if (db.engine == "postgre") {
    EXPECT_NE(LowerCase(drawn + held).find("deadlock"), std::string::npos) << drawn << " / " << held;
  } else {
    EXPECT_NE(drawn.find("a deadlock, and this transaction gives way"), std::string::npos) << drawn;
    EXPECT_EQ(held, "committed");
    EXPECT_EQ(db.Scalar("select lastno from sequence where prefix = 'BLR'"), "101");
  }
}

// Two projects' databases on one server, each meeting the same new series: a session holding
// the series' lock in one database leaves the other database's session to draw at once.
TEST_P(NewPrefixRace, TheSeriesLockOfOneDatabaseLeavesAnotherDatabaseFree) {
  test::EngineDb other;
  ASSERT_TRUE(other.Open(db.engine));
  test::CreateSequenceTables(other);
  for (const test::EngineDb* d : {&db, &other})
    d->Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6)");
  auto holder = db.Session();
  holder->Begin();
  holder->store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
  holder->store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
  ASSERT_EQ(holder->store->GetLastNo("docno", false), "BLR0100");
  auto free = std::async(std::launch::async, [s = other.Session()] {
    s->Begin();
    return DrawAndCommit(*s, ":branch,100,4");
  });
  const bool drewAtOnce = free.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  holder->Commit();
  EXPECT_TRUE(drewAtOnce) << "the other database's draw waited for this database's series";
  EXPECT_EQ(free.get(), "BLR0100");
}

// A transaction the server ended itself (here a statement that commits implicitly; a deadlock
// rolls back the same way) takes the series' named lock with it when the program ends it: the
// next session draws at once.
TEST_P(NewPrefixRace, TheSeriesLockGoesWithATransactionTheServerEnded) {
  if (db.engine == "postgre") GTEST_SKIP() << "the advisory lock ends with the transaction";
  db.Exec("insert into sequence values (1, 'X', 'invoice', 'docno', 'T', 'test', 'docspec', 1, 6)");
  const struct {
    bool rollBack;
    const char* drawn;
  } cases[] = {{false, "BLR0101"}, {true, "BLR0103"}};  // the implicit commit kept each holder's number
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rollBack ? "rolled back" : "committed");
    auto holder = db.Session();
    holder->Begin();
    holder->store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
    holder->store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
    ASSERT_NE(holder->store->GetLastNo("docno", false), "");
    holder->dbm->GetXDS()->ExecuteDirect("create table if not exists implicit_end (a int)");
    if (c.rollBack)
      holder->RollBack();
    else
      holder->Commit();
    auto drawn = std::async(std::launch::async, [s = db.Session()] {
      s->Begin();
      return DrawAndCommit(*s, ":branch,100,4");
    });
    EXPECT_EQ(drawn.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the draw waited for the series of a transaction that had ended";
    EXPECT_EQ(drawn.get(), c.drawn);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, NewPrefixRace,
                         ::testing::Combine(::testing::Values("postgre", "mariadb", "mysql"), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_unique" : "_plain");
                         });

}  // namespace
}  // namespace qrv
