// A host recomputing or rerunning a report in its grid: RefreshQuery and RefreshView.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"
#include "database/uXDS.h"

namespace qrv::test {
namespace {

using Refresh = IviewTest;

using Grid = std::vector<std::vector<std::string>>;

// The result is indexed [row][column], the reverse of Cells(column, row): want[1][2] in the first
// test stands for Cells(2, 1).
Grid AllCells(const TStringGrid& g) {
  Grid out(g.RowCount());
  for (int r = 0; r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c) out[r].push_back(g.Cells(c, r));
  return out;
}

// The query works on this grid through a pointer and its callback captures this, so a Host must
// stay where it was made. The grid is declared before q and so outlives it. headings counts the
// first run and later refreshes together.
struct Host {
  TStringGrid grid;
  int headings = 0;
  std::unique_ptr<TestQuery> q;
  void Run(ProviderSession& s, const std::string& text) {
    q = std::make_unique<TestQuery>(s.qrv.get());
    q->SetStringGrid(&grid);
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->OnRefreshHeading = [this] { ++headings; };
    q->xml.LoadXml(text);
    q->Open("v", "");
    q->ExecuteQuery();
  }
};

// city; amount with a total; dbl = amount * 2, computed, with a total; flag, a data column
// whose expression is its condition; subtotals by city.
const char* kComputedView =
    "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32></v>"
    "<q1 cat=\"sql\"><a1>q1</a1><a2>select city, amount, 'x' as flag from sales order by city, amount</a2>"
    "<a4>reportsql</a4></q1>"
    "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
    "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
    "<a8>true</a8></amount>"
    "<dbl cat=\"column\"><a2>dbl</a2><a3>Dbl</a3><a4>n</a4><a17>80</a17><a5>2</a5><a6>amount * 2</a6>"
    "<a8>true</a8></dbl>"
    "<flag cat=\"querycol\"><a1>q1</a1><a2>flag</a2><a3>Flag</a3><a4>c</a4><a17>80</a17><a5>0</a5>"
    "<a6>{T}</a6></flag>"
    "<l0 cat=\"subtotals\"><a1>city</a1><a13>1</a13><a5>Total</a5></l0></root>";

// RefreshQuery(true) computes from what the grid holds, not from the database: with 100.00 typed
// over the amount, dbl becomes 200.00, where the table's 10 would give 20.00 again.
TEST_F(Refresh, ComputeRewritesTheComputedCellsOfDataLinesOnly) {
  gf().IsService = true;
  Host h;
  h.Run(*s, kComputedView);
  // Rows: heading, North 10, North 20, footer, South, footer, West, footer, grand total.
  ASSERT_EQ(h.grid.Cells(3, 1), "20.00");
  // North's footer adds up its two lines: 20.00 + 40.00.
  ASSERT_EQ(h.grid.Cells(3, 3), "60.00");
  ASSERT_EQ(h.grid.Cells(4, 1), "x");
  // The copy is taken before the edit and then changed in two cells only, so one comparison covers
  // the whole grid. North's footer must stay 60.00 although its lines now add up to 240.00.
  Grid want = AllCells(h.grid);
  h.grid.Cells(2, 1) = "100.00";  // the host changed an amount
  want[1][2] = "100.00";
  want[1][3] = "200.00";
  // Row 6 is West's data line, neither the edited line nor the last row, so the check of city
  // shows that the values follow the cursor.
  h.grid.Row = 6;
  h.grid.Col = 2;
  h.q->RefreshQuery(true);
  EXPECT_EQ(AllCells(h.grid), want);  // headings, footers, the grand total and flag unchanged
  EXPECT_EQ(h.grid.Row, 6);
  EXPECT_EQ(h.grid.Col, 2);
  EXPECT_EQ(h.q->parser->GetVarValue("city"), "West");  // the current row's values
  EXPECT_TRUE(h.q->RefQuery);
}

// The counts start above zero so that the reset shows. HiddenRows points to the caller's own
// vector, which is emptied through that pointer.
TEST_F(Refresh, BeforeAnyRunOnlyTheCountsAreReset) {
  auto q = Query(IviewFixture("sales.xml"));
  TStringGrid grid;
  q->SetStringGrid(&grid);
  std::vector<std::string> hidden{"2"};
  q->HiddenRows = &hidden;
  q->RecordNo = 5;
  q->TotPivotRows = 3;
  q->RefreshQuery(false);
  EXPECT_EQ(q->RecordNo, 0);
  EXPECT_EQ(q->TotPivotRows, 0);
  EXPECT_TRUE(hidden.empty());
  EXPECT_EQ(grid.ColCount(), 0);
  EXPECT_EQ(grid.RowCount(), 0);
}

// RefreshQuery(false) reads the table again, so the pivot columns depend on the new records and
// must replace those of the first run.
TEST_F(Refresh, WholeRunAgainRemakesThePivotBlocksOnce) {
  db->Exec("create table pv (id int, k varchar(5), m varchar(5), amount numeric(8))");
  db->Exec("insert into pv values (1, 'K1', 'Jan', 10), (2, 'K1', 'Feb', 5), (3, 'K1', 'Jan', 2), (4, 'K2', 'Feb', 7)");
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a32>1</a32></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, m as pivot, amount from pv order by k, id</a2><a4>reportsql</a4></q1>"
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a3>Key</a3><a4>c</a4><a17>100</a17><a5>0</a5></k>"
      "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a3>Month</a3><a4>c</a4><a17>100</a17><a5>0</a5></pivot>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>100</a17><a5>0</a5></amount>"
      "</root>";
  gf().IsService = true;
  Host h;
  h.Run(*s, text);
  ASSERT_EQ(h.grid.ColCount(), 7);
  // K2 has no Jan record yet, so its cell under Jan is "0".
  ASSERT_EQ(h.grid.Cells(4, 3), "0");
  // The first record fills K2's empty Jan cell, the second brings both a new line and a new pivot
  // value.
  db->Exec("insert into pv values (5, 'K2', 'Jan', 4), (6, 'K3', 'Mar', 1)");
  h.grid.Row = 3;
  h.grid.Col = 1;
  h.q->RefreshQuery(false);
  // Jan and Feb again, then the new Mar block: no block twice.
  ASSERT_EQ(h.grid.ColCount(), 8);
  // Three defined columns plus Jan, Feb and Mar. Had the first run's Jan and Feb stayed, there
  // would be eight.
  EXPECT_EQ(h.q->Cols.size(), 6u);
  const std::vector<std::string> heads{h.grid.Cells(4, 1), h.grid.Cells(5, 1), h.grid.Cells(6, 1)};
  EXPECT_EQ(heads, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
  // Column 3 holds the line's total, 11 = 7 + 4, and the month blocks start at column 4.
  const std::vector<std::string> k2{h.grid.Cells(1, 3), h.grid.Cells(3, 3), h.grid.Cells(5, 3), h.grid.Cells(4, 3)};
  EXPECT_EQ(k2, (std::vector<std::string>{"K2", "11", "7", "4"}));
  EXPECT_EQ(h.grid.Cells(1, 4), "K3");
  EXPECT_EQ(h.grid.Row, 3);
  EXPECT_EQ(h.grid.Col, 1);
  EXPECT_EQ(h.q->parser->GetVarValue("k"), "K2");
  EXPECT_EQ(h.headings, 2);
  EXPECT_FALSE(h.q->RefQuery);
}

// With its dataset open, RefreshView runs the whole view again and drops the host's edits; with it
// closed, it raises no error and leaves an emptied grid.
TEST_F(Refresh, ViewRunsAgainFromTheFirstRecordsAndStopsOnAClosedDataset) {
  gf().IsService = true;
  Host h;
  h.Run(*s, kComputedView);
  const Grid before = AllCells(h.grid);
  h.grid.Cells(1, 1) = "changed";
  // This cell and the cursor at row 50 lie below the report's last row, so the refresh has to cut
  // the grid back and bring the cursor inside it.
  h.grid.Cells(2, 40) = "far below";
  h.grid.Row = 50;
  h.grid.Col = 1;
  h.q->RefreshView();
  EXPECT_EQ(AllCells(h.grid), before);
  EXPECT_EQ(h.grid.Row, h.grid.RowCount() - 1);  // the grid is shorter now
  EXPECT_EQ(h.headings, 2);
  EXPECT_FALSE(h.q->RefQuery);

  h.q->QueryList.at(0)->close();
  h.q->RefreshView();
  EXPECT_TRUE(h.q->RefQuery);
  // One blank row stays under the headings. The heading callback is not called this time, so the
  // count remains 2.
  EXPECT_EQ(h.grid.RowCount(), h.grid.FixedRows + 1);  // the headings only
  EXPECT_EQ(h.grid.Cells(0, 0), before[0][0]);
  EXPECT_EQ(h.grid.Cells(1, 1), "");
  EXPECT_EQ(h.headings, 2);
}

}  // namespace
}  // namespace qrv::test
