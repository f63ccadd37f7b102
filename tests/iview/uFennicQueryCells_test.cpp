// Report cells for expressions: getrcell, hidecolumn and activatetotal reach the report from the
// query's evaluator; GetCell and RegisterRow.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using Cells = IviewTest;

// city, amount (two decimals, digit grouping, with a total) and a wrapping note; subtotals by
// city with order number 1.
std::string CellsView(const std::string& sql) {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32></v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
         "<note cat=\"querycol\"><a1>q1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a17>60</a17><a5>0</a5></note>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
         "<a8>true</a8><a10>true</a10></amount>"
         "<l0 cat=\"subtotals\"><a1>city</a1><a13>1</a13><a5>Total</a5></l0></root>";
}

const char* kSalesSql =
    "select city, case when city = 'South' then 'a long text that wraps' else '' end as note, amount "
    "from sales order by city, amount";

struct GridRun {
  TStringGrid grid;
  TFixedAdvanceMeasurer measure;
  std::unique_ptr<TestQuery> q;
  void Run(ProviderSession& s, const std::string& text) {
    q = std::make_unique<TestQuery>(s.qrv.get());
    q->Measurer = &measure;
    q->SetStringGrid(&grid);
    q->ParamsGiven = true;
    q->bPerfData = false;
    q->xml.LoadXml(text);
    q->Open("v", "");
    q->ExecuteQuery();
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(q->parser->Evaluate(expr)) << expr << ": " << q->parser->ErrorMsg;
    return q->parser->Value;
  }
  std::vector<std::string> Column(int col) const {
    std::vector<std::string> out;
    for (int r = 0; r < grid.RowCount(); ++r) out.push_back(grid.Cells(col, r));
    return out;
  }
};

TEST_F(Cells, RowCellsCountOnlyDataLinesAndLoseTheirSeparators) {
  gf().IsService = true;
  db->Exec("insert into sales values ('East', 1234.5, '2024-06-01')");
  GridRun run;
  run.Run(*s, CellsView(kSalesSql));
  // Data lines East, North, North, South, West, each group followed by its footer line.
  ASSERT_EQ(run.grid.Cells(3, 1), "1,234.50");
  ASSERT_EQ(run.grid.Cells(4, 2), "[b][T][ST]e");
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"GetRCell({amount}, 0)", ""},
      {"GetRCell({amount}, 1)", "1234.50"},
      {"GetRCell({amount}, 3)", "20.00"},  // grid row 3 is the first North line: footers are skipped
      {"GetRCell({city}, 4)", "South"},
      {"GetRCell({amount}, 5)", "7.00"},
      {"GetRCell({amount}, 6)", ""},
      {"GetRCell({nosuch}, 1)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run.Eval(c.expr), c.want) << c.expr;
  EXPECT_EQ(run.q->GetRCell("amount", -1), "");
  // The grid output has no XML rows.
  EXPECT_EQ(run.q->GetCell("amount", "city", "North"), "");
}

TEST_F(Cells, XmlAndJsonRowsSkipTypedRowsAndCompareCaseByOutput) {
  auto q = Query(IviewFixture("sales.xml"));
  q->Data.LoadXml(
      "<data><row><rowno>0</rowno><znrowtype>head</znrowtype><city>Head</city><amount>1</amount></row>"
      "<row><rowno>1</rowno><znrowtype></znrowtype><city> North </city><amount>1,234.50</amount></row>"
      "<row><rowno>2</rowno><znrowtype>subtotal</znrowtype><city>South</city><amount>9</amount></row>"
      "<row><rowno>3</rowno><city>South</city><amount>5</amount></row></data>");
  struct Case {
    const char* col;
    int row;
    const char* want;
  } xmlRows[] = {{"amount", 1, "1234.50"}, {"amount", 2, "5"}, {"city", 2, "South"}, {"amount", 3, ""},
                 {"Amount", 1, ""}};  // the XML child is named as given
  for (const Case& c : xmlRows) EXPECT_EQ(q->GetRCell(c.col, c.row), c.want) << c.col << " " << c.row;
  EXPECT_EQ(q->GetCell("AMOUNT", "CITY", "North"), "1234.50");  // names lower-cased, values trimmed
  EXPECT_EQ(q->GetCell("amount", "city", "north"), "");         // values compared with case
  EXPECT_EQ(q->GetCell("amount", "city", "East"), "");

  q->ShowAsJsonForWeb = true;
  q->InitJsonVars();
  auto object = [](std::vector<std::pair<std::string, std::string>> pairs) {
    auto o = std::make_shared<TJSONObject>();
    for (auto& [n, v] : pairs) o->AddPair(n, v);
    return o;
  };
  auto numbered = object({{"city", "South"}});
  numbered->AddPair("amount", std::make_shared<TJSONNumber>(5.25));
  q->GetJsonArray()->Add(object({{"znrowtype", "subtotal"}, {"city", "North"}, {"amount", "99"}}));
  q->GetJsonArray()->Add(object({{"city", "North"}, {"amount", "2,000.00"}}));
  q->GetJsonArray()->Add(numbered);
  Case jsonRows[] = {{"amount", 1, "2000.00"}, {"amount", 2, "5.25"}, {"city", 1, "North"}, {"amount", 3, ""},
                     {"nosuch", 1, ""}};
  for (const Case& c : jsonRows) EXPECT_EQ(q->GetRCell(c.col, c.row), c.want) << c.col << " " << c.row;
  EXPECT_EQ(q->GetCell("amount", "city", " SOUTH "), "5.25");  // without regard to case
  EXPECT_EQ(q->GetCell("amount", "city", "west"), "");
}

TEST_F(Cells, HideColumnAndActivateTotalFromExpressions) {
  gf().IsService = true;
  GridRun run;
  run.Run(*s, CellsView(kSalesSql));
  const std::vector<int> widths = run.grid.ColWidths;
  run.Eval("hidecolumn({nosuch})");
  run.Eval("hidecolumn({})");
  EXPECT_EQ(run.grid.ColWidths, widths);
  run.Eval("hidecolumn({AMOUNT})");  // the last column of the view
  EXPECT_TRUE(run.q->Cols[2]->hidden);
  EXPECT_EQ(run.grid.ColWidths[3], -1);
  EXPECT_FALSE(run.q->Cols[1]->hidden);

  XmlNode level = run.q->XTotals.at(0).TNode;
  run.Eval("activatetotal({7}, {F})");
  EXPECT_FALSE(HasAttr(level, "active"));
  run.Eval("activatetotal({1}, {F})");
  EXPECT_EQ(Attr(level, "active"), "F");
  // The switched-off level writes no footers when the view runs again.
  run.q->ExecuteQuery();
  for (int r = 0; r < run.grid.RowCount(); ++r)
    EXPECT_EQ(run.grid.Cells(4, r).find("[ST]"), std::string::npos) << r;
  EXPECT_EQ(run.grid.Cells(1, run.q->ActiveRow), "Grand Total");
}

TEST_F(Cells, RegisterRowLoadsDataLinesAndJoinsWrappedRows) {
  gf().IsService = true;
  GridRun run;
  run.Run(*s, CellsView(kSalesSql));
  // Rows: heading, North, North, footer, South (its note over rows 4 to 8), footer, West, footer,
  // grand total.
  ASSERT_EQ(run.grid.Cells(1, 4), "South");
  ASSERT_EQ(run.grid.Cells(4, 5).substr(0, 1), "1");
  auto vars = [&] {
    return std::vector<std::string>{run.q->parser->GetVarValue("city"), run.q->parser->GetVarValue("note"),
                                    run.q->parser->GetVarValue("amount")};
  };
  using V = std::vector<std::string>;
  run.q->parser->RegisterVar("city", 'c', "before");
  const V before = vars();
  run.q->RegisterRow(0);  // the heading: "[b][l]"
  EXPECT_EQ(vars(), before);
  int footer = -1;
  for (int r = 0; r < run.grid.RowCount() && footer < 0; ++r)
    if (run.grid.Cells(4, r) == "[b][T][ST]o" || run.grid.Cells(4, r) == "[b][T][ST]e") footer = r;
  ASSERT_GT(footer, 0);
  run.q->RegisterRow(footer);
  EXPECT_EQ(vars(), before);

  run.q->RegisterRow(1);
  EXPECT_EQ(vars(), (V{"North", "", "10.00"}));
  run.q->RegisterRow(4);  // the first row of the wrapped line
  EXPECT_EQ(vars(), (V{"South", "a long text that wraps", "5.00"}));
  run.q->RegisterRow(1);
  run.grid.Row = 6;  // a further row of the same line, taken as the current row
  run.q->RegisterRow(-1);
  EXPECT_EQ(vars(), (V{"South", "a long text that wraps", "5.00"}));
}

TEST_F(Cells, CopytoReportDeliversOneRowPerCallThenTheTotals) {
  gf().IsService = true;
  std::string text = CellsView("select city, '' as note, amount from sales order by city, amount");
  text.replace(text.find("<a13>1</a13>"), 12, "<a13>0</a13>");
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  Recorder rec;
  TStringGrid grid;
  rec.Install(*q, grid);
  q->DirectPrint = true;
  q->ParamsGiven = true;
  q->bPerfData = false;
  q->xml.LoadXml(text);
  q->Open("v", "");
  q->ExecuteQuery();
  EXPECT_TRUE(rec.calls.empty());
  std::vector<std::string> delivered, values;
  int calls = 0;
  while (!q->Endoffile && calls < 10) {
    q->CopytoReport();
    ++calls;
    delivered.push_back(q->parser->GetVarValue("city") + "=" + q->parser->GetVarValue("amount"));
    ASSERT_EQ(q->NewValues.size(), 3u);
    values.push_back(q->NewValues[0] + "=" + q->NewValues[2]);
  }
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(delivered, (std::vector<std::string>{"North=10.00", "North=20.00", "South=5.00", "West=7.00"}));
  // The row list holds the delivered row too, the last one included.
  EXPECT_EQ(values, delivered);
  EXPECT_TRUE(rec.rows.empty());  // the driver reads the row itself
  // Footers after each city, the last one and the grand total of the three cities in the call
  // that ends the data.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"first", "F0=30", "H0", "F0=5", "H0", "F0=7", "GT=42"}));
  EXPECT_EQ(q->parser->GetVarValue("Totamount"), "42");

  // Every row rejected: the first call reaches the end and writes only the grand total.
  auto none = std::make_unique<TestQuery>(s->qrv.get());
  Recorder rec2;
  TStringGrid grid2;
  rec2.Install(*none, grid2);
  none->DirectPrint = true;
  none->ParamsGiven = true;
  none->bPerfData = false;
  none->xml.LoadXml(text);
  none->Open("v", "");
  none->ExecuteQuery();
  none->FilterExprn = none->parser->Prepare("{F}");
  none->CopytoReport();
  EXPECT_TRUE(none->Endoffile);
  EXPECT_EQ(none->RecordNo, 4);
  EXPECT_EQ(rec2.calls, (std::vector<std::string>{"GT=0"}));
  EXPECT_EQ(none->parser->GetVarValue("LastTotal"), "f");
}

}  // namespace
}  // namespace qrv::test
