// Eight sessions meeting one new dynamic prefix at the same moment, on each engine, with and
// without a unique index on the sequence table: eight distinct numbers and one row.

#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <set>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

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
      s->store->SetFieldValue("docspec", "c", "", ":branch,100,4", "", 1, 0, 0, 1, 0, false);
      s->store->SubmitValue("branch", 1, "BLR", "", 0, 0, 0);
      s->Begin();
      start.arrive_and_wait();
      std::string n = s->store->GetLastNo("docno", false);
      s->Commit();
      return n;
    }));
  }
  std::set<std::string> all;
  for (auto& w : workers) all.insert(w.get());
  EXPECT_EQ(all, (std::set<std::string>{"BLR0100", "BLR0101", "BLR0102", "BLR0103", "BLR0104", "BLR0105",
                                        "BLR0106", "BLR0107"}));
  EXPECT_EQ(db.Scalar("select count(*) from sequence where prefix = 'BLR'"), "1");
  EXPECT_EQ(db.Scalar("select lastno from sequence where prefix = 'BLR'"), "108");
}

INSTANTIATE_TEST_SUITE_P(Engines, NewPrefixRace,
                         ::testing::Combine(::testing::Values("postgre", "mariadb", "mysql"), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_unique" : "_plain");
                         });

}  // namespace
}  // namespace qrv
