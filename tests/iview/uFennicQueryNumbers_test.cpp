// A view's numbers on every engine, in the grid and the HTML outputs: a cell in fixed point with
// the digits the driver gives it, a total in fixed point ("2E15.00" and "1.23" were shown), and
// a total that overflows refused naming its column, never shown.
#include <gtest/gtest.h>

#include <filesystem>

#include "HtmlTestEnv.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {
namespace {

class ViewNumbers : public ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    s_->gf().IsService = true;
    // The overflow needs values near the largest double, which MariaDB holds only as double.
    Exec(std::string("create table big (code varchar(5), amount ") + (Pg() ? "numeric(400,2)" : "decimal(30,2)") +
         ", huge " + (Pg() ? "numeric" : "double") + ")");
  }
  static std::string ViewOf(const std::string& column) {
    return View("select code, " + column + " as amount from big order by code",
                Col("code", "Code", "c", 50) + Col("amount", "Amount", "n", 80, "<a8>true</a8>"), "<a11>true</a11>");
  }
  std::unique_ptr<TestQuery> Open(const std::string& text) {
    auto q = std::make_unique<TestQuery>(s_->qrv.get());
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->xml.LoadXml(text);
    return q;
  }
  // The amount cells of the grid, the grand total line last.
  std::vector<std::string> GridAmounts(const std::string& column) {
    TStringGrid grid;
    auto q = Open(ViewOf(column));
    q->SetStringGrid(&grid);
    q->Open("v", "");
    q->ExecuteQuery();
    std::vector<std::string> out;
    for (int r = grid.FixedRows; r < grid.RowCount(); ++r) out.push_back(grid.Cells(2, r));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  std::string Html(const std::string& column) {
    const auto dir = std::filesystem::temp_directory_path() / ("viewnumbers" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TFixedAdvanceMeasurer measure;
    auto q = Open(ViewOf(column));
    q->Measurer = &measure;
    q->ShowAsHtml = true;
    q->htmlFilePath = (dir / "out.htm").string();
    q->SetStringGrid(nullptr);
    q->Open("v", "");
    q->ExecuteQuery();
    const std::string html = ReadFileToString(q->htmlFilePath);
    std::filesystem::remove_all(dir);
    return html;
  }
};

TEST_P(ViewNumbers, CellsAndTotalsAreWrittenInFixedPointWithTheirOwnDigits) {
  if (!Ready()) return;
  Exec("insert into big values ('a', 123456789012345678, 0)");
  EXPECT_EQ(GridAmounts("amount").front(), "123456789012345678.00");
  EXPECT_NE(Html("amount").find(">123456789012345678.00<"), std::string::npos);
  Exec("delete from big");
  Exec("insert into big values ('b', 1000000000000000, 0), ('c', 1000000000000000, 0)");
  EXPECT_EQ(GridAmounts("amount"),
            (std::vector<std::string>{"1000000000000000.00", "1000000000000000.00", "2000000000000000.00"}));
  const std::string html = Html("amount");
  EXPECT_NE(html.find(">2000000000000000.00<"), std::string::npos) << html;
  EXPECT_EQ(html.find("E15"), std::string::npos);
}

TEST_P(ViewNumbers, ATotalThatOverflowsIsRefusedNamingItsColumn) {
  if (!Ready()) return;
  Exec("insert into big values ('a', 0, 1e308), ('b', 0, 1e308)");
  for (bool grid : {true, false}) {
    try {
      grid ? (void)GridAmounts("huge") : (void)Html("huge");
      ADD_FAILURE() << "the overflowing total was shown";
    } catch (const ENotFinite& e) {
      EXPECT_EQ(std::string(e.what()), "The total of amount holds Infinity, not a finite number");
    }
  }
}

QRV_ON_EVERY_ENGINE(ViewNumbers);

}  // namespace
}  // namespace qrv::test
