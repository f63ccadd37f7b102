// The store-path backend of the generation-map poster: what it writes into a target's record
// store.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "posting/uStoreProvideLink.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

using test::ImportSession;

// Opens the backend's target operations to the test.
class StoreLinkProbe : public TStoreProvideLink {
 public:
  using TStoreProvideLink::TStoreProvideLink;
  void Target(TStoreData* store) { StoreData = store; }
  using TStoreProvideLink::SetTargetCompany;
};

TEST(StoreProvideLinkTest, TargetTakesTheCompanyPrefixWithOneDot) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreatePostingTables(db);
  test::StoreFixtureForms(db);
  ImportSession s(db);
  auto so = s.Form("so");
  auto tk = s.Form("tk");
  StoreLinkProbe link(so.get(), s.qrv.get());
  TStoreData target(tk.get(), "tk", nullptr);
  link.Target(&target);
  link.SetTargetCompany("acme.");
  EXPECT_EQ(target.CompanyName(), "acme.");
  link.SetTargetCompany("");
  EXPECT_EQ(target.CompanyName(), "");
}

}  // namespace
}  // namespace qrv
