// The store-path backend of the generation-map poster: what it writes into a target's record
// store.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "posting/uStoreProvideLink.h"
#include "definitions/uStructDefAccess.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

using test::ImportSession;

// Opens the backend's target operations to the test.
class StoreLinkProbe : public TStoreProvideLink {
 public:
  using TStoreProvideLink::TStoreProvideLink;
  // Points the inherited StoreData at the test's own store, which the company test then sets and
  // reads back. The probe keeps only the pointer, so the store must stay alive while the probe
  // uses it.
  void Target(TStoreData* store) { StoreData = store; }
  using TStoreProvideLink::SetTargetCompany;
  // A map whose source is the popup grid of the source form.
  std::string PopupSourceValue(const std::string& name, int row) {
    // GetSourceValue takes no map argument, so the map is put in place through StoreDataRec before
    // the call. The source form is the form itself, and index 0 names its first popup grid.
    rec.SourceTransId = fTransId;
    rec.SourcePopIndex = 0;
    // Reads popgrids[0] unchecked, so the form must have at least one popup grid. For kPopupForm
    // the parent is frame 2, the lines.
    rec.PopParentFrameNo = Struct->popgrids[0]->ParentFrameNo;
    StoreDataRec = &rec;
    return GetSourceValue(name, row);
  }
  // A member rather than a local of PopupSourceValue, because StoreDataRec still points at it
  // after that method returns.
  TStoreDataRec rec;
};

// Lines (frame 2) keyed by a numeric line number and a code; frame 3 is their popup grid.
const char* const kPopupForm = R"(<root>
  <pf cat="tstruct"><a1>pf</a1><a2>Pop</a2></pf>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pfh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pfl</a5><a6>True</a6></dc2>
  <lineno cat="field"><a1>lineno</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></lineno>
  <code cat="field"><a1>code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>
  <rate cat="field"><a1>rate</a1><a2>Rate</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></rate>
  <dc3 cat="dc"><a1>dc3</a1><a2>Breakup</a2><a3>3</a3><a5>pfp</a5><a6>True</a6><a9 pop="t"><a19>dc2</a19><a20>LineNo, code</a20></a9></dc3>
  <sub3_lineno cat="field"><a1>sub3_lineno</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_lineno>
  <sub3_code cat="field"><a1>sub3_code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_code>
  <part cat="field"><a1>part</a1><a2>Part</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></part>
</root>)";

// The popup grid names its parent keys as "LineNo, code", and the popup rows carry them as
// sub3_lineno and sub3_code. A parent field asked for on a popup row must come from the line whose
// two keys match, not from the line with the same row number.
TEST(StoreProvideLinkTest, APopupRowReadsTheParentFieldsOfItsOwnParentRow) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreatePostingTables(db);
  db.Exec("create table pfh (pfhid numeric(16), docno varchar(20))");
  db.Exec("create table pfl (pflid numeric(16), pfhid numeric(16), pflrow integer, lineno numeric(10), "
          "code varchar(20), rate numeric(10))");
  db.Exec("create table pfp (pfpid numeric(16), pfhid numeric(16), pfprow integer, sub3_lineno numeric(10), "
          "sub3_code varchar(20), part varchar(20))");
  ImportSession s(db);
  auto pf = s.FormFromText("pf", kPopupForm);
  // Stops the test here if the form text gave no popup grid, since PopupSourceValue indexes
  // popgrids[0].
  ASSERT_EQ(pf->popgrids.size(), 1u);
  TStoreData source(pf.get(), "pf", nullptr);
  auto put = [&](const std::string& f, int row, const std::string& v) { source.SubmitValue(f, row, v, "", 0, 0, 0); };
  const char* const lines[][3] = {{"1", "A", "100"}, {"2", "B", "200"}, {"3", "B", "300"}};
  for (int r = 1; r <= 3; ++r) {
    put("lineno", r, lines[r - 1][0]);
    put("code", r, lines[r - 1][1]);
    put("rate", r, lines[r - 1][2]);
  }
  // Popup rows 1 and 2 belong to line 2, row 3 to line 3 (its key written as "3.0"), row 4 to none.
  const char* const subs[][3] = {{"2", "B", "x"}, {"2", "B", "y"}, {"3.0", "B", "z"}, {"1", "B", "w"}};
  for (int r = 1; r <= 4; ++r) {
    put("sub3_lineno", r, subs[r - 1][0]);
    put("sub3_code", r, subs[r - 1][1]);
    put("part", r, subs[r - 1][2]);
  }
  StoreLinkProbe link(pf.get(), s.qrv.get());
  // The popup and the parent values are both read from this one store, so it must be filled before
  // the lookups below.
  link.ParentStoreData = &source;
  struct Case {
    int row;
    const char* rate;
  } const cases[] = {{1, "200"}, {2, "200"}, {3, "300"}, {4, ""}};  // no parent row: the row itself, which line 4 lacks
  for (const Case& c : cases) EXPECT_EQ(link.PopupSourceValue("rate", c.row), c.rate) << c.row;
  EXPECT_EQ(link.PopupSourceValue("part", 3), "z");  // a popup field keeps its own row
}

// The backend is built on form so, while the store that receives the company belongs to form tk.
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
  // The name already ends in a dot, so the stored prefix must stay "acme." and not become
  // "acme..".
  link.SetTargetCompany("acme.");
  EXPECT_EQ(target.CompanyName(), "acme.");
  // An empty company must replace the earlier prefix and leave no lone dot behind.
  link.SetTargetCompany("");
  EXPECT_EQ(target.CompanyName(), "");
}

}  // namespace
}  // namespace qrv
