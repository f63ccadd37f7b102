// The string-grid output over whole runs: cells and code cells.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using GridOutput = IviewTest;

std::string GridView(const std::string& sql, const std::string& extra, const std::string& master = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32>" + master + "</v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
         "<a8>true</a8></amount>" + extra + "</root>";
}

std::unique_ptr<TestQuery> RunInto(ProviderSession& s, TStringGrid& grid, const std::string& text) {
  auto q = std::make_unique<TestQuery>(s.qrv.get());
  q->SetStringGrid(&grid);
  q->ParamsGiven = true;
  q->bPerfData = false;
  q->xml.LoadXml(text);
  q->Open("v", "");
  q->ExecuteQuery();
  return q;
}

TEST_F(GridOutput, DataFooterAndGrandTotalLinesWithTheirCodes) {
  gf().IsService = true;
  TStringGrid grid;
  auto q = RunInto(*s, grid,
                   GridView("select city, amount from sales order by city, amount",
                            "<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Total for {city}</a5></l0>"));
  struct Line {
    const char* city;
    const char* amount;
    const char* code;
  } lines[] = {
      {"City", "Amount", "[b][l]"},
      {"North", "10.00", "0o[v][RC1RC]"},
      {"North", "20.00", "0e[v][RC2RC]"},
      {"Total for  North ", "30.00", "[b][T][ST]o"},
      {"South", "5.00", "0e[v][RC3RC]"},
      {"Total for  South ", "5.00", "[b][T][ST]o"},
      {"West", "7.00", "0e[v][RC4RC]"},
      {"Total for  West ", "7.00", "[b][T][ST]o"},
      {"Grand Total", "42.00", "[b][GT]e"},
  };
  ASSERT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.ColWidths[3], -1);
  EXPECT_EQ(grid.FixedRows, 1);
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(grid.Cells(1, r), lines[r].city) << r;
    EXPECT_EQ(grid.Cells(2, r), lines[r].amount) << r;
    EXPECT_EQ(grid.Cells(3, r), lines[r].code) << r;
  }
  EXPECT_EQ(q->ActiveRow, 8);
}

TEST_F(GridOutput, TildeHeadingTakesTwoRowsAndEmptyLinesAreDropped) {
  gf().IsService = true;
  TStringGrid grid;
  std::string text = GridView("select city, amount from (values ('', 0), ('X', 1)) t(city, amount) order by city",
                              "", "<a60>1</a60>");
  text.replace(text.find("<a3>Amount</a3>"), 15, "<a3>Qty~Ordered</a3>");
  auto q = RunInto(*s, grid, text);
  EXPECT_EQ(q->rfixedrow, 2);
  EXPECT_EQ(grid.FixedRows, 2);
  EXPECT_EQ(ChildText(ChildNode(q->xml.Root(), "v"), "a60"), "2");
  EXPECT_EQ(grid.Cells(2, 0), "Qty");
  EXPECT_EQ(grid.Cells(2, 1), "Ordered");
  EXPECT_EQ(grid.Cells(3, 0), "[b][l]");
  EXPECT_EQ(grid.Cells(3, 1), "1o");
  // The line of '' and 0 is dropped: X is the first data line.
  EXPECT_EQ(grid.Cells(1, 2), "X");
  EXPECT_EQ(grid.Cells(2, 2), "1.00");
  EXPECT_EQ(grid.Cells(1, 3), "Grand Total");
}

TEST_F(GridOutput, EmptyOrZeroFooterCaptionWritesNothing) {
  gf().IsService = true;
  for (const char* caption : {"", "0"}) {
    TStringGrid grid;
    RunInto(*s, grid,
            GridView("select city, amount from sales order by city, amount",
                     std::string("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>") + caption + "</a5></l0>"));
    // Four data lines and the grand total, no footer line.
    EXPECT_EQ(grid.Cells(1, 5), "Grand Total") << caption;
    EXPECT_EQ(grid.Cells(3, 5), "[b][GT]o") << caption;  // four lines: o, e, o, e
  }
}

}  // namespace
}  // namespace qrv::test
