// Sequence numbering on a real MariaDB server, for both connection types that reach it: mysql
// locks the sequence row by name, mariadb reads it for update.

#include <gtest/gtest.h>

#include <set>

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

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, AutoGenMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
