// The definition upgrade on MS SQL, through the capturing driver: a changed definition is saved
// in a scope of the open transaction.
#include <gtest/gtest.h>

#include <algorithm>

#include "update/UpdateTestEnv.h"
#include "update/uStructUpgrade.h"

namespace qrv {
namespace {

// A report view whose one object lacks every template property, so that the upgrade saves it
// while a caller's transaction is open: the save runs under a savepoint of that transaction,
// which stays open, and nothing commits it.
TEST(StructUpgradeGolden, ASaveInsideACallersTransactionLeavesItOpen) {
  auto u = test::CaptureUpdateSession("ms sql");
  u->capture->Answer("select name,caption from iviews",
                     TCaptureCatalogue::Row({"name", "caption"}, {std::string("v1"), std::string("View one")}));
  u->capture->Answer("select props from iviews",
                     TCaptureCatalogue::Row({"props"}, {std::string("<v1><a1 cat=\"iview\"/></v1>")}));
  TDBManager& dbm = *u->s->dbm;
  const std::string cn = u->gf().connectionname;
  dbm.StartTransaction(cn);
  u->Sent();
  TStructUpgrade up;
  up.qrv = u->s->qrv.get();
  up.Execute();
  EXPECT_TRUE(up.FailedDefinitions.empty());
  const std::vector<std::string> sent = u->Sent();
  EXPECT_TRUE(dbm.InTransaction());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "commit"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "begin"), 0);
  const auto save = std::find_if(sent.begin(), sent.end(),
                                 [](const std::string& s) { return s.rfind("save transaction qrv_sp_", 0) == 0; });
  ASSERT_NE(save, sent.end());
  EXPECT_TRUE(std::any_of(save, sent.end(), [](const std::string& s) { return s.find("iviews") != std::string::npos; }));
}

}  // namespace
}  // namespace qrv
