// The loader's rule that differs between the twins: in a re-post run the record-store poster
// loads top-level maps whatever their activity says; chained maps still need "True".

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "posting/uProvideLink.h"

namespace qrv {
namespace {

// The shared loader alone: no backend operation is reached while loading.
class LoaderOnly : public TProvideLink {
 public:
  LoaderOnly(TStructDef* s, TZnProvider* p) : TProvideLink(s, p, TLinkPath::Store, pmProcessWithError) {}

 protected:
  bool ReadSourceCell(pFld, int, TLinkCell&) override { return false; }
  double SourceFrameRecordId(int, int) override { return 0; }
  int SourceRowCount(int) override { return 0; }
  double SourceDocumentId() override { return 0; }
  bool ControlFallsBackToRowOne() const override { return true; }
  void WriteTargetCell(pFld, int, const std::string&, double, bool) override {}
  std::string TargetValue(pFld, int) override { return ""; }
  std::string TargetOldValue(pFld, int) override { return ""; }
  int TargetRowCount(int) override { return 0; }
  void DeleteTargetRow(int, int) override {}
  void SetTargetCompany(const std::string&) override {}
  void SetTargetParentRowRecordId(int, int) override {}
  bool TargetDeleted() override { return false; }
  void ClearTarget(TStoreDataRec&) override {}
  bool DeleteRemovedRowTargets() override { return true; }
  bool SaveTrans(int) override { return true; }
  void ClearTargetForSave() override {}
  void LoadPostedTarget() override {}
  void SetTargetSourceId(double) override {}
  bool ValidateTarget() override { return true; }
  void StoreTarget() override {}
  void RegisterTargetAfterSave() override {}
  bool DeleteTrans() override { return true; }
  bool DeleteChildMaps(int) override { return true; }
  void RunFill(XmlNode) override {}
};

TEST(ProvideLinkLoader, RepostRunLoadsEveryTopLevelMap) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreatePostingTables(db);
  test::StoreFixtureForms(db);
  test::ImportSession s(db);
  auto so = s.Form("so");
  std::vector<std::string> names;
  {
    LoaderOnly normal(so.get(), s.qrv.get());
    for (auto& r : normal.StoreDataList) names.push_back(r->MapName);
    EXPECT_EQ(names, (std::vector<std::string>{"m1", "m2"}));
  }
  s.gf().ForRepostGenMaps = true;
  LoaderOnly repost(so.get(), s.qrv.get());
  names.clear();
  for (auto& r : repost.StoreDataList) names.push_back(r->MapName + "<" + std::to_string(r->SourceIndex));
  EXPECT_EQ(names, (std::vector<std::string>{"m1<-1", "m9<-1", "m2<0", "m2<1"}));
}

}  // namespace
}  // namespace qrv
