// Pivot views: rows folded by key, one column block per pivot value.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using Pivot = IviewTest;

// Folds rows with the same key into one report line and adds a block column for each new pivot
// value, then checks the lines, names, headings and totals. Two tests call PrepareSQL, OpenQueries
// and CopyToGrid and watch through a Recorder, which gets the growing line again after each data
// row. The other two run ExecuteQuery and read the finished grid, where a key has a single row.
// Blocks are appended to Cols behind the defined columns, and RemovePivotColumns takes them off
// again.
TEST_F(Pivot, RowsFoldByKeyIntoBlocksPerPivotValue) {
  db->Exec("create table pv (id int, k varchar(5), m varchar(5), amount numeric(8))");
  db->Exec("insert into pv values (1, 'K1', 'Jan', 10), (2, 'K1', 'Feb', 5), (3, 'K1', null, 99), "
           "(4, 'K1', 'Jan', 2), (5, 'K2', 'Feb', 7)");
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, m as pivot, amount from pv order by k, id</a2><a4>reportsql</a4></q1>"
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a4>c</a4><a17>1</a17><a5>0</a5></k>"
      "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a4>c</a4><a17>1</a17><a5>0</a5></pivot>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>1</a17><a5>0</a5>"
      "<a8>true</a8></amount></root>";
  auto q = Query(text, "v");
  Recorder rec;
  TStringGrid grid;
  rec.Install(*q, grid);
  q->PrepareSQL();
  q->OpenQueries();
  q->CopyToGrid();
  using V = std::vector<std::string>;
  ASSERT_EQ(rec.rows.size(), 5u);
  // A recorded row ends with the last block known at that time, hence four items here and five in
  // the next.
  EXPECT_EQ(rec.rows[0], (V{"K1", "Jan", "10", "10"}));
  EXPECT_EQ(rec.rows[1], (V{"K1", "Feb", "15", "10", "5"}));
  EXPECT_EQ(rec.rows[2], rec.rows[1]);  // an empty pivot value changes nothing
  // Jan gets 10 + 2 = 12 in its existing block, and the line total is 12 + 5 = 17.
  EXPECT_EQ(rec.rows[3], (V{"K1", "Jan", "17", "12", "5"}));
  // A new key starts the sums again; Jan has no K2 row and stays empty.
  EXPECT_EQ(rec.rows[4], (V{"K2", "Feb", "7", "", "7"}));
  ASSERT_EQ(q->Cols.size(), 5u);
  // The name holds the column's index, 3, and the source column.
  EXPECT_EQ(q->Cols[3]->columnname, "p_v_3_amount");
  EXPECT_EQ(q->Cols[3]->ColumnHeading, "Jan");
  EXPECT_EQ(q->Cols[4]->ColumnHeading, "Feb");
  EXPECT_EQ(q->Cols[4]->pvcolno, 2);
  // The totals count finished lines, 17 + 7 = 24, not the five recorded steps, which would give
  // 64. The 99 with no pivot value is left out too.
  EXPECT_EQ(q->parser->GetVarValue("Totamount"), "24");
  EXPECT_EQ(q->parser->GetVarValue("Totp_v_3_amount"), "12");

  q->RemovePivotColumns();
  EXPECT_EQ(q->Cols.size(), 3u);
  EXPECT_EQ(q->ColNames.size(), 3u);
  EXPECT_EQ(q->GetPivotVals()->size(), 0u);

  auto plain = Query(IviewFixture("sales.xml"));
  plain->RemovePivotColumns();  // never pivoted: nothing changes
  EXPECT_EQ(plain->Cols.size(), 3u);
}

TEST_F(Pivot, BlocksBecomeGridColumnsAndAreRemovedAgain) {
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
  TStringGrid grid;
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->SetStringGrid(&grid);
  q->ParamsGiven = true;
  q->bPerfData = false;
  q->xml.LoadXml(text);
  q->Open("v", "");
  q->ExecuteQuery();
  ASSERT_EQ(grid.ColCount(), 7);  // indicator, 3 columns, 2 blocks, code cell
  EXPECT_EQ(grid.ColWidths[6], -1);
  EXPECT_EQ(grid.FixedRows, 2);
  EXPECT_EQ(grid.Cells(4, 1), "Jan");
  EXPECT_EQ(grid.Cells(5, 1), "Feb");
  // Data starts at row 2, below the two heading rows. Column 2, the pivot value, is left out of
  // the comparison.
  const std::vector<std::string> k1{grid.Cells(1, 2), grid.Cells(3, 2), grid.Cells(4, 2), grid.Cells(5, 2)};
  const std::vector<std::string> k2{grid.Cells(1, 3), grid.Cells(3, 3), grid.Cells(4, 3), grid.Cells(5, 3)};
  EXPECT_EQ(k1, (std::vector<std::string>{"K1", "17", "12", "5"}));
  // The emptied Jan block of K2 is written as a number, 0.
  EXPECT_EQ(k2, (std::vector<std::string>{"K2", "7", "0", "7"}));
  q->RemovePivotColumns();
  // Indicator, three columns and the code cell remain.
  EXPECT_EQ(grid.ColCount(), 5);
  // The code cell has moved from column 6 to 4, where the Jan heading stood, so its heading marks
  // must have replaced that text.
  EXPECT_EQ(grid.Cells(4, 0), "[b][l]");
  EXPECT_EQ(grid.Cells(4, 1), "[b][l]");
}

TEST_F(Pivot, CaretValuesMakeGroupHeadingsAndLatePositionsAZero) {
  db->Exec("create table pq (id int, k varchar(5), m varchar(10), amount numeric(8))");
  db->Exec("insert into pq values (1, 'K', '2023^Q1', 1), (2, 'K', '2023^Q2', 2), (3, 'K', '2024^Q1', 3)");
  std::string cols;
  // Nine filler columns plus k, pivot and amount make twelve, so the first block lands at index
  // 12.
  for (int i = 0; i < 9; ++i)
    cols += "<c" + std::to_string(i) + " cat=\"querycol\"><a1>q1</a1><a2>c" + std::to_string(i) +
            "</a2><a4>c</a4><a17>1</a17><a5>0</a5></c" + std::to_string(i) + ">";
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select '' as c0, '' as c1, '' as c2, '' as c3, '' as c4, '' as c5, '' as c6, "
      "'' as c7, '' as c8, k, m as pivot, amount from pq order by id</a2><a4>reportsql</a4></q1>" + cols +
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a4>c</a4><a17>1</a17><a5>0</a5></k>"
      "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a4>c</a4><a17>1</a17><a5>0</a5></pivot>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a4>n</a4><a17>1</a17><a5>0</a5><a61>4</a61></amount></root>";
  auto q = Query(text, "v");
  Recorder rec;
  TStringGrid grid;
  rec.Install(*q, grid);
  q->PrepareSQL();
  q->OpenQueries();
  q->CopyToGrid();
  ASSERT_EQ(q->Cols.size(), 15u);
  // A two-digit index gets a leading zero, 012, where the first test had a plain 3.
  EXPECT_EQ(q->Cols[12]->columnname, "p_v_012_amount");
  EXPECT_EQ(q->Cols[13]->columnname, "p_v_013_amount");
  std::vector<std::string> groups, headings;
  std::vector<int> numbers;
  for (int i = 12; i < 15; ++i) {
    groups.push_back(q->Cols[i]->groupheading);
    headings.push_back(q->Cols[i]->ColumnHeading);
    numbers.push_back(q->Cols[i]->groupno);
  }
  // The caret splits a value: 2023 becomes the group heading, Q1 the column heading. Blocks go by
  // the whole value, so the two Q1 stay apart.
  EXPECT_EQ(groups, (std::vector<std::string>{"2023", "2023", "2024"}));
  EXPECT_EQ(headings, (std::vector<std::string>{"Q1", "Q2", "Q1"}));
  // Numbers go on from the 4 in the amount column's a61: both 2023 blocks get 5, 2024 gets 6.
  // Without a61, the next test starts at 1.
  EXPECT_EQ(numbers, (std::vector<int>{5, 5, 6}));
}

TEST_F(Pivot, CaretHeadingsInTheGridWithTheirGroupNumbers) {
  db->Exec("create table pq (id int, k varchar(5), m varchar(10), amount numeric(8))");
  db->Exec("insert into pq values (1, 'K', '2023^Q1', 1), (2, 'K', '2023^Q2', 2), (3, 'K', '2024^Q1', 3)");
  const std::string text =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a32>1</a32></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, m as pivot, amount from pq order by id</a2><a4>reportsql</a4></q1>"
      "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a3>Key</a3><a4>c</a4><a17>100</a17><a5>0</a5></k>"
      "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a3>Quarter</a3><a4>c</a4><a17>100</a17><a5>0</a5></pivot>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>100</a17><a5>0</a5></amount>"
      "</root>";
  gf().IsService = true;
  TStringGrid grid;
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->SetStringGrid(&grid);
  q->ParamsGiven = true;
  q->bPerfData = false;
  q->xml.LoadXml(text);
  q->Open("v", "");
  q->ExecuteQuery();
  // Indicator, three columns, three blocks and the code cell.
  ASSERT_EQ(grid.ColCount(), 8);
  EXPECT_EQ(grid.FixedRows, 2);
  std::vector<std::string> headings, data, groups;
  std::vector<int> numbers;
  for (int c = 4; c <= 6; ++c) {
    headings.push_back(grid.Cells(c, 1));
    data.push_back(grid.Cells(c, 2));
    // Grid column 0 is the indicator, so grid column c shows Cols[c - 1].
    groups.push_back(q->Cols[c - 1]->groupheading);
    numbers.push_back(q->Cols[c - 1]->groupno);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Q1", "Q2", "Q1"}));
  EXPECT_EQ(groups, (std::vector<std::string>{"2023", "2023", "2024"}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2}));  // the column before the blocks has none
  EXPECT_EQ(data, (std::vector<std::string>{"1", "2", "3"}));
  // The three rows share key K and fold into one line: 1 + 2 + 3 = 6.
  EXPECT_EQ(grid.Cells(3, 2), "6");
  // The one report line was rewritten for each of its three data rows.
  EXPECT_EQ(grid.Cells(7, 2), "0o[v][RC1RC][v][RC2RC][v][RC3RC]");
}

}  // namespace
}  // namespace qrv::test
