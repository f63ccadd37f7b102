// The string-grid output over whole runs: cells and code cells.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"
#include "support/MemoryCap.h"

namespace qrv::test {
namespace {

using GridOutput = IviewTest;

// Builds a view with one SQL node and two columns, city and amount, where a8 makes amount a
// totalled column. Text in master lands inside the v node, and extra lands after the columns, so a
// level or a further column goes there. The SQL goes into the XML as it is, so a caller must
// escape its markup characters, as the test with '&lt;&gt;' does.
std::string GridView(const std::string& sql, const std::string& extra, const std::string& master = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32>" + master + "</v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
         "<a8>true</a8></amount>" + extra + "</root>";
}

// Runs the view to its end before it returns. The query keeps working on the caller's grid, which
// is why the tests declare the grid before the query and so destroy it after. The query is
// returned for its state after the run, such as ActiveRow or the changed XML.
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
  // The row index in this table is the grid row, with the column heading as row 0. The value put
  // in for {city} comes with a blank on either side, hence the double space in 'Total for  North
  // '.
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
  // Four columns are column 0, city, amount and a last one for the line codes, which has the width
  // -1. A view with one more column moves the codes to index 4.
  ASSERT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.ColWidths[3], -1);
  EXPECT_EQ(grid.FixedRows, 1);
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(grid.Cells(1, r), lines[r].city) << r;
    EXPECT_EQ(grid.Cells(2, r), lines[r].amount) << r;
    EXPECT_EQ(grid.Cells(3, r), lines[r].code) << r;
  }
  // ActiveRow is the index of the last written line, not a count: nine lines with the heading at 0
  // give 8.
  EXPECT_EQ(q->ActiveRow, 8);
}

TEST_F(GridOutput, TildeHeadingTakesTwoRowsAndEmptyLinesAreDropped) {
  gf().IsService = true;
  TStringGrid grid;
  std::string text = GridView("select city, amount from (values ('', 0), ('X', 1)) t(city, amount) order by city",
                              "", "<a60>1</a60>");
  // The length 15 is that of the replaced element, so a change of the Amount caption in GridView
  // must change it here too.
  text.replace(text.find("<a3>Amount</a3>"), 15, "<a3>Qty~Ordered</a3>");
  auto q = RunInto(*s, grid, text);
  EXPECT_EQ(q->rfixedrow, 2);
  EXPECT_EQ(grid.FixedRows, 2);
  // The view asked for one heading row in a60; the run raises it to 2 in the loaded XML as well as
  // in rfixedrow and FixedRows, so the three must agree.
  EXPECT_EQ(ChildText(ChildNode(q->xml.Root(), "v"), "a60"), "2");
  EXPECT_EQ(grid.Cells(2, 0), "Qty");
  EXPECT_EQ(grid.Cells(2, 1), "Ordered");
  EXPECT_EQ(grid.Cells(3, 0), "[b][l]");
  // The second heading row has a code that starts with 1, the mark of a row that continues the
  // line above.
  EXPECT_EQ(grid.Cells(3, 1), "1o");
  // The line of '' and 0 is dropped: X is the first data line.
  EXPECT_EQ(grid.Cells(1, 2), "X");
  EXPECT_EQ(grid.Cells(2, 2), "1.00");
  EXPECT_EQ(grid.Cells(1, 3), "Grand Total");
}

// Counts of a view's definition that size what the grid holds are refused past their limits,
// naming them, before the grid is made.
TEST_F(GridOutput, HeadingRowsAndDecimalsPastTheirLimitsAreRefused) {
  gf().IsService = true;
  const std::string sql = "select city, amount from sales order by city, amount";
  std::string decimals = GridView(sql, "");
  // The first '<a5>2</a5>' in the text belongs to amount, because city is declared with 0
  // decimals.
  decimals.replace(decimals.find("<a5>2</a5>"), 10, "<a5>1000000000</a5>");
  const std::pair<std::string, std::string> cases[] = {
      {GridView(sql, "", "<a60>1000000000</a60>"),
       "The query v a60 asks for 1000000000 heading rows, more than the limit 100"},
      {decimals, "The column amount a5 asks for 1000000000 decimals, more than the limit 1000"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    // The grid is made inside the callback so that whatever it allocates falls under the cap of 2
    // GiB. The text 'run' comes back only if nothing was thrown, so a limit that no longer holds
    // shows up as a wrong outcome and a wrong text.
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
      TStringGrid grid;
      RunInto(*s, grid, text);
      return "run";
    }, 60);
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_EQ(run.Text, error);
  }
}

// Both captions suppress the footer, though the level still groups by city. The heading and four
// data lines fill rows 0 to 4, so a footer that was written after all would push the grand total
// below row 5.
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

TEST_F(GridOutput, ZeroOffNoRepeatWrappedTextsAndTotalsOnTop) {
  gf().IsService = true;
  // The added row gives West a zero amount that sorts before its 7.00. It shows the empty cell for
  // zero in a data line while the group's total stays 7.00.
  db->Exec("insert into sales values ('West', 0, '2024-05-01')");
  TStringGrid grid;
  std::string text = GridView(
      "select city, amount, case when city = 'South' then 'a long text that wraps' else '' end as note "
      "from sales order by city, amount",
      "<note cat=\"querycol\"><a1>q1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a17>60</a17><a5>0</a5></note>"
      "<l0 cat=\"subtotals\" totalontop=\"True\"><a1>city</a1><a13>0</a13><a4>{city}</a4><a5>Sum</a5></l0>");
  // a16 on amount empties zero cells, and a13 on city suppresses repeated values. Both are spliced
  // in behind elements that GridView writes, and the number 13 is the length of each of those
  // elements.
  text.replace(text.find("<a8>true</a8>"), 13, "<a8>true</a8><a16>true</a16>");
  text.replace(text.find("<a3>City</a3>"), 13, "<a3>City</a3><a13>true</a13>");
  // The measurer and the grid are declared before the query that points to them, so they are still
  // there when the query is destroyed.
  TFixedAdvanceMeasurer measure;
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->Measurer = &measure;
  q->SetStringGrid(&grid);
  q->ParamsGiven = true;
  q->bPerfData = false;
  q->xml.LoadXml(text);
  q->Open("v", "");
  q->ExecuteQuery();
  std::vector<std::string> col1, col2, col3, codes;
  for (int r = 0; r < grid.RowCount(); ++r) {
    col1.push_back(grid.Cells(1, r));
    col2.push_back(grid.Cells(2, r));
    col3.push_back(grid.Cells(3, r));
    codes.push_back(grid.Cells(4, r));
  }
  // Headers carry their level's totals; a repeated city is written only after a break; a zero
  // amount is empty; the wrapped note fills three rows, the first row carrying the line codes.
  // Cells of 8 pixels a character leave 44 of the note's 60 for a line.
  EXPECT_EQ(col1, (std::vector<std::string>{"City", "North", "North", "", "South", "South", "", "", "", "", "West",
                                            "West", "", "Grand Total", ""}));
  EXPECT_EQ(col2, (std::vector<std::string>{"Amount", "30.00", "10.00", "20.00", "5.00", "5.00", "", "", "", "", "7.00",
                                            "", "7.00", "42.00", ""}));
  // At 8 pixels a character, 44 pixels hold five characters. 'long ' just fits, but 'a long' needs
  // six, so each of the five words gets a row of its own, rows 5 to 9.
  EXPECT_EQ(col3, (std::vector<std::string>{"Note", "", "", "", "", "a ", "long ", "text ", "that ", "wraps", "", "",
                                            "", "", ""}));
  EXPECT_EQ(codes[1], "[b][u][TP][ST]o");
  EXPECT_EQ(codes[2], "0e[v][RC1RC]");
  EXPECT_EQ(codes[5], "0e[v][RC3RC]");
  // Rows that continue a wrapped line start with 1 instead of 0, keep the letter of their first
  // row and have no row counter.
  EXPECT_EQ(codes[6], "1e");
  EXPECT_EQ(codes[9], "1e");
  EXPECT_EQ(codes[10], "[b][u][TP][ST]e");  // a footer on top changes the letter too
}

// Each group gets a caption line and an advanced line both above and below its data. In the
// advanced lines ':hv' and ':fv' are replaced by values from the expression, while 'note' is
// written as it stands. The footer value is the group's total times 10 plus n: 30 x 10 + 1 = 301
// for North and 5 x 10 + 1 = 51 for South. The element nosuch matches no column and leaves no
// trace in the line.
TEST_F(GridOutput, AdvancedHeaderAndFooterLinesCarryTheCaptionColours) {
  gf().IsService = true;
  TStringGrid grid;
  auto q = RunInto(*s, grid,
          GridView("select city, amount from sales where city &lt;&gt; 'West' order by city, amount",
                   "<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a4 fcolor=\" clBlue \">Head {city}</a4>"
                   "<a5 fcolor=\"clRed\">Total</a5><adv>"
                   "<header><line><city>:hv</city><nosuch>x</nosuch></line></header>"
                   "<footer><line><city>note</city><amount>:fv</amount></line></footer>"
                   "<expr>n := 1\n&lt;header&gt;\nhv := city\n&lt;/header&gt;\n&lt;footer&gt;\nfv := Tot1amount * 10 + n\n"
                   "&lt;/footer&gt;</expr>"
                   "</adv></l0>"));
  // Blanks around a colour name are trimmed: ' clBlue ' and 'clRed' give codes of the same form.
  // An advanced line takes the colour of its caption line but not the [u] of the heading.
  struct Line {
    const char* city;
    const char* amount;
    const char* code;
  } lines[] = {
      {"City", "Amount", "[b][l]"},
      {"Head  North ", "", "[b][u][TP][ST][TC clBlue TC]o"},
      {"North", "", "[b][TP][ST][TC clBlue TC]e"},
      {"North", "10.00", "0e[v][RC1RC]"},
      {"North", "20.00", "0o[v][RC2RC]"},
      {"Total", "30.00", "[b][T][ST][TC clRed TC]e"},
      {"note", "301.00", "[b][T][ST][TC clRed TC]e"},
      {"Head  South ", "", "[b][u][TP][ST][TC clBlue TC]o"},
      {"South", "", "[b][TP][ST][TC clBlue TC]e"},
      {"South", "5.00", "0e[v][RC3RC]"},
      {"Total", "5.00", "[b][T][ST][TC clRed TC]o"},
      {"note", "51.00", "[b][T][ST][TC clRed TC]o"},
      {"Grand Total", "35.00", "[b][GT]e"},
  };
  // The loop reads rows 0 to 12, so the test stops here if the run wrote another number of lines.
  ASSERT_EQ(q->ActiveRow, 12);
  for (int r = 0; r < 13; ++r) {
    EXPECT_EQ(grid.Cells(1, r), lines[r].city) << r;
    EXPECT_EQ(grid.Cells(2, r), lines[r].amount) << r;
    EXPECT_EQ(grid.Cells(3, r), lines[r].code) << r;
  }
}

}  // namespace
}  // namespace qrv::test
