// The HTML output over whole runs on PostgreSQL: the documents of a plain, a subtotalled and a
// pivot report byte for byte, their rows, cells, number classes, headings and footers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "HtmlTestEnv.h"
#include "support/Browser.h"

namespace qrv::test {
namespace {

const char* kPlainSql =
    "select city, amount, secret from (values ('North', 1234.5, 'x'), ('North', 0, 'y'), ('South', 12, 'z')) "
    "t(city, amount, secret) order by city, amount desc";

TEST_F(HtmlRun, PlainReportDocument) {
  const std::string doc =
      Run(View(kPlainSql,
               Col("city", "City~Name", "c", 100, "<a13>true</a13><a9>~[Tahoma,8,clNavy,,False,False,False,False]</a9>") +
                   Col("amount", "Amount", "n", 0, "<a16>true</a16><a10>true</a10><a9>~[Tahoma,9,#FF0000,,True,False,False,False]</a9>") +
                   Col("secret", "Secret", "c", 80, "<a21>true</a21>"),
               "<b36>Right</b36><b9>Sales by city</b9><b15>First footer</b15><b16>Second footer</b16>"));
  ExpectGolden(doc, "html_plain.htm");
  EXPECT_EQ(q->rfixedrow, 2);
  EXPECT_NE(doc.find(" width =330 align=center class=myborder>"), std::string::npos);
  EXPECT_NE(doc.find("<table align=\"center\" border=\"0\" width=\"330\" height=\"0\" >"), std::string::npos);
  EXPECT_NE(doc.find("<right><h4><font color=\"Orange\">Sales by city</font>"), std::string::npos);
  EXPECT_NE(doc.find("<b>City<br>Name<br></b></td>"), std::string::npos);
  EXPECT_EQ(doc.find("Secret"), std::string::npos);
  EXPECT_EQ(doc.find(">x<"), std::string::npos);
  const std::vector<std::string> colours = RowColours(doc);
  ASSERT_GE(colours.size(), 3u);
  EXPECT_EQ(colours[0], "#D9E3FC");
  EXPECT_EQ(colours[1], "#F1F1FF");
  EXPECT_EQ(colours[2], "#D9E3FC");
  // Row 1 North 1,234.50; row 2 the repeated North and the zero, both blank; row 3 South 12.00.
  EXPECT_NE(doc.find(" id=xc2dec  width=\"0\" height=\"\"   style = \"font-family :Tahoma;color:#FF0000;"
                     "font-size:9pt;text-align:right\"><b>1,234.50</b></td>"),
            std::string::npos);
  EXPECT_NE(doc.find(" <td  id=x0dec  width=\"100\" height=\"\"   style = \"font-family :Tahoma;color:Navy;"
                     "font-size:8pt;text-align:left\" >&nbsp;</td>"),
            std::string::npos);
  EXPECT_NE(doc.find(" id=x0dec  width=\"0\" height=\"\"   style = \"font-family :Tahoma;color:#FF0000;"
                     "font-size:9pt;text-align:right\"><b>&nbsp;</b></td>"),
            std::string::npos);
  EXPECT_NE(doc.find(">12.00<"), std::string::npos);
}

TEST_F(HtmlRun, SubtotalLevelsAndAdvancedLines) {
  const std::string levels =
      "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a4>Region {region}</a4><a5>Region total</a5><a12>city</a12>"
      "<adv><header><line><city>Region lines</city><amount>:advamount</amount></line></header>"
      "<footer><line><city>end &lt;b&gt;</city></line></footer></adv></l0>"
      "<l1 cat=\"subtotals\"><a1>city</a1><a13>1</a13><a5>City total</a5><a12>city</a12></l1>";
  const std::string doc = Run(View("select region, city, amount from (values ('East', 'A', 1.5), ('East', 'A', 2), "
                                   "('East', 'B', 3), ('West', 'C', 4)) t(region, city, amount) order by 1, 2",
                                   Col("region", "Region", "c", 60) + Col("city", "City", "c", 60) +
                                       Col("amount", "Amount", "n", 60, "<a8>true</a8>"),
                                   "<a11>true</a11>", levels));
  ExpectGolden(doc, "html_subtotals.htm");
  // Advanced header lines end with the empty green row; a cell value is shown as text.
  EXPECT_EQ(Count(doc, "<font color = \"Green\"><b></b> </font> </td>"), 2u);
  EXPECT_NE(doc.find(">end &lt;b&gt;</td>"), std::string::npos);
  EXPECT_EQ(Count(doc, "<b>City total</b>"), 3u);
  EXPECT_EQ(Count(doc, "<b>Region total</b>"), 2u);
  EXPECT_NE(doc.find("<b>10.50</b>"), std::string::npos);  // the grand total
  // Colours alternate over every row written, of any kind.
  const std::vector<std::string> colours = RowColours(doc);
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colours[i], i % 2 ? "#F1F1FF" : "#D9E3FC") << i;
}

const char* kPivotView =
    "<root><v cat=\"iview\"><a0>v</a0><a2>Quarters</a2><a51>-1</a51><a32>1</a32></v>"
    "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, m as pivot, amount from (values (1, '&lt;b&gt;x', '2023^Q1', 1), "
    "(2, '&lt;b&gt;x', '2023^Q2', 2), (3, 'K2', '2024^Q1', 3)) t(id, k, m, amount) order by id</a2>"
    "<a4>reportsql</a4></q1>"
    "<k cat=\"querycol\"><a1>q1</a1><a2>k</a2><a3>Key</a3><a4>c</a4><a17>100</a17><a5>0</a5></k>"
    "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2><a3>Quarter</a3><a4>c</a4><a17>100</a17><a5>0</a5></pivot>"
    "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>100</a17><a5>0</a5></amount>"
    "</root>";

TEST_F(HtmlRun, PivotReportWithGroups) {
  const std::string doc = Run(kPivotView);
  ExpectGolden(doc, "html_pivot.htm");
  EXPECT_NE(doc.find("<body onload=\"InsertTableCellsForPivot()\">"), std::string::npos);
  EXPECT_NE(doc.find("width = auto align=center class=myborder>"), std::string::npos);
  EXPECT_EQ(Count(doc, "<table id=\"viewtable\""), 1u);
  EXPECT_NE(doc.find("<b>2023</b>"), std::string::npos);
  EXPECT_NE(doc.find("<b>2024</b>"), std::string::npos);  // the group at the last column has its caption
  // The first key's two pivot values rewrite one table row: it is written once.
  EXPECT_EQ(Count(doc, ">&lt;b&gt;x</td>"), 1u);
  EXPECT_NE(doc.find(">2</td>\r\n</tr>"), std::string::npos);
}

TEST_F(HtmlRun, PivotDocumentInABrowser) {
  // The first key's row is written while the view has one pivot column: four cells, where the
  // group heading row above it has five (the leading span and four groups).
  std::string view = kPivotView;
  const std::string values = "(1, '&lt;b&gt;x', '2023^Q1', 1), (2, '&lt;b&gt;x', '2023^Q2', 2), (3, 'K2', '2024^Q1', 3)";
  view.replace(view.find(values), values.size(),
               "(1, '&lt;b&gt;x', '2021^Q1', 1), (2, 'K2', '2022^Q1', 2), (3, 'K2', '2023^Q1', 3), "
               "(4, 'K2', '2024^Q1', 4)");
  const std::string source = Run(view);
  const size_t k1 = source.find(">&lt;b&gt;x</td>");
  ASSERT_NE(k1, std::string::npos);
  EXPECT_EQ(Count(source.substr(k1, source.find("</tr>", k1) - k1), "<td"), 3u);  // the cells after the first
  const std::string out = (dir / "dom.htm").string();
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + q->htmlFilePath +
                          "' > '" + out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  const std::string dom = ReadFileToString(out);
  const size_t table = dom.find("<table id=\"viewtable\"");
  ASSERT_NE(table, std::string::npos) << dom;
  const std::string body = dom.substr(table, dom.find("</table>", table) - table);
  // Row by row: the cell count and the colour.
  std::vector<size_t> cells;
  std::vector<std::string> colours;
  for (size_t at = body.find("<tr"); at != std::string::npos;) {
    const size_t next = body.find("<tr", at + 3);
    const std::string row = body.substr(at, next == std::string::npos ? std::string::npos : next - at);
    cells.push_back(Count(row, "<td"));
    const size_t bg = row.find("bgcolor=\"");
    colours.push_back(bg == std::string::npos ? "" : row.substr(bg + 9, 7));
    at = next;
  }
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], 5u);
  for (size_t i = 1; i < cells.size(); ++i) EXPECT_GE(cells[i], cells[0]) << i;
  EXPECT_EQ(cells[2], 5u);  // padded by the page's script
  // The two data rows after the two heading rows, in alternating colours.
  EXPECT_EQ(colours[0], "#55519A");
  EXPECT_NE(colours[2], colours[3]);
  for (size_t i = 2; i < 4; ++i) EXPECT_TRUE(colours[i] == "#D9E3FC" || colours[i] == "#F1F1FF") << colours[i];
  EXPECT_NE(body.find("&lt;b&gt;x"), std::string::npos);  // shown as text, not made bold
  EXPECT_EQ(body.find("<b>x"), std::string::npos);
}

TEST_F(HtmlRun, DetailsFooterNamesTheUserAndTheServerTime) {
  gf().username = "clerk";
  for (const char* b35 : {"True", "False", ""}) {
    const std::string doc = Run(View("select 'a' as city", Col("city", "City", "c", 50),
                                     std::string("<b35>") + b35 + "</b35><b37>Left</b37>"));
    const std::regex details("<h5 align = \"Left\"><font color=\"Blue\">clerk [0-9]+/[0-9]+/[0-9]+ [0-9:]+</font>");
    EXPECT_EQ(std::regex_search(doc, details), std::string(b35) == "True") << b35 << doc;
    EXPECT_NE(doc.find("<tr><td align=\"left\" width=\"50\" height=\"24\"><h4>"), std::string::npos);
  }
}

TEST_F(HtmlRun, NumberClassesAndTheirRules) {
  auto v = Query(View("select 1 as a", Col("a", "A", "n", 10)), "v");
  struct Case {
    const char* value;
    const char* id;
  } cases[] = {{"(1,234.50)", " id=xcb2dec "}, {"1234.5", " id=x1dec "}, {"12", " id=x0dec "}, {"  ", ""},
               {"&nbsp;", " id=x0dec "},      {"1,234", " id=xc0dec "},  {"(12.5)", " id=xb1dec "},
               {"(12)", " id=xb0dec "},       {"Approved", " id=x0dec "}, {"0.1234567", " id=x7dec "}};
  for (const Case& c : cases) EXPECT_EQ(v->GetNumberClassHtml(c.value), c.id) << c.value;
  const std::string rules = v->NumberFormatRulesHtml();
  EXPECT_EQ(Count(rules, " #x"), 23u);
  EXPECT_NE(rules.find(" #xb0dec {mso-number-format:\"0\\;\\(0\\)\";}"), std::string::npos) << rules;
  EXPECT_NE(rules.find(" #xcb2dec {mso-number-format:\"\\#\\,\\#\\#0\\.00;\\(\\#\\,\\#\\#0\\.00\\)\";}"),
            std::string::npos);
  EXPECT_EQ(rules.find(" #x0dec"), std::string::npos);  // a plain integer's id has no rule
  gf().LocDecimalSeparator = ',';
  gf().LocThousandSeparator = '.';
  EXPECT_EQ(v->GetNumberClassHtml("1.234,5"), " id=xc1dec ");
  EXPECT_NE(v->NumberFormatRulesHtml().find(" #xc1dec {mso-number-format:\"\\#\\.\\#\\#0\\,0\";}"),
            std::string::npos);
}

TEST_F(HtmlRun, CellColoursWorkflowWordsAndCellFonts) {
  const std::string rule =
      "<a22><r1 textstyle=\"Courier,t,f,t,clRed,f,12\">hot</r1></a22>";
  const std::string doc = Run(View(
      "select wkid, app_desc, note, amount, hot from (values (1, 'w1', 1, '&lt;b&gt;x', 10, 'T'), "
      "(2, '', 1, 'plain', 2, 'F'), (3, 'w3', 2, 'z', 7, 't')) t(id, wkid, app_desc, note, amount, hot) order by id",
      Col("wkid", "W", "c", 20, "<a9>~[Tahoma,8,clNavy,,False,False,False,False]</a9>") +
          Col("app_desc", "Status", "n", 20, "<a5>0</a5>") + Col("note", "Note", "c", 40) +
          Col("amount", "Amount", "n", 30, rule) + Col("hot", "Hot", "c", 5, "<a21>true</a21>")));
  EXPECT_FALSE(q->WordWrap);  // a data row with a character column switches wrapping off
  const std::string rows = doc.substr(doc.find("<tr bgcolor"));
  EXPECT_NE(rows.find("color:Navy;font-size:8pt;text-align:left\" >w1</td>"), std::string::npos) << rows;
  EXPECT_NE(rows.find("text-align:right\">Approved</td>"), std::string::npos);
  EXPECT_NE(rows.find("text-align:right\">Review</td>"), std::string::npos);
  // The second row's wkid is empty: its status is blank.
  const size_t second = rows.find(">plain</td>");
  ASSERT_NE(second, std::string::npos);
  const std::string row2 = rows.substr(rows.rfind("<tr", second), second - rows.rfind("<tr", second));
  EXPECT_NE(row2.find("text-align:right\">&nbsp;</td>"), std::string::npos) << row2;
  EXPECT_NE(rows.find(">&lt;b&gt;x</td>"), std::string::npos);  // a value is text, never markup
  EXPECT_EQ(rows.find("<b>x"), std::string::npos);
  // The true rule gives the amounts of 10 and 7 its font; 2, whose rule is false, keeps the
  // column's own.
  EXPECT_NE(rows.find("color:Red;font-size:8pt;text-align:right\"><b><u>10.00</u></b></td>"), std::string::npos) << rows;
  EXPECT_NE(rows.find("<b><u>7.00</u></b>"), std::string::npos);
  EXPECT_EQ(rows.find("<b><u>2.00</u></b>"), std::string::npos);
  EXPECT_NE(rows.find(">2.00</td>"), std::string::npos);
  TColData& amount = *q->Cols[3];
  q->parser->RegisterVar("hot", 'c', "T");
  EXPECT_EQ(q->GetCellFontString(amount), "amount,Courier,12,t,f,t,f,clRed");
  q->parser->RegisterVar("hot", 'c', "F");
  gf().IsService = false;
  EXPECT_EQ(q->GetCellFontString(amount), "amount,,8,f,f,f,f,clBlack");
  EXPECT_EQ(amount.fontsize, 8);
  EXPECT_FALSE(amount.fontbold);
  EXPECT_EQ(q->GetCellFontString(*q->Cols[0]), "wkid,Tahoma,8,f,f,f,f,clNavy");
  EXPECT_EQ(q->GetCellFontString(*q->Cols[2]), "");
}

// A rule written as a comparison colours exactly the rows where it holds, as a browser shows them.
TEST_F(HtmlRun, ComparisonFontRuleInABrowser) {
  const std::string rule = "<a22><r1 textstyle=\"Arial,t,f,f,clRed\">amount &gt; 5</r1></a22>";
  Run(View("select id, amount from (values (1, 10), (2, 2), (3, 7), (4, 5), (5, 30)) t(id, amount) order by id",
           Col("id", "Id", "n", 20, "<a5>0</a5>") +
               Col("amount", "Amount", "n", 30, "<a9>~[Tahoma,8,clNavy,,False,False,False,False]</a9>" + rule)));
  const std::string out = (dir / "fonts.htm").string();
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + q->htmlFilePath +
                          "' > '" + out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  const std::string dom = ReadFileToString(out);
  // Each data row: its amount and whether the browser got it red and bold.
  std::vector<std::string> seen;
  const std::regex cell("<td[^>]*style=\"([^\"]*)\"[^>]*>(?:<b>)?([0-9.]+\\.00)(?:</b>)?</td>");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::string style = (*it)[1];
    const bool red = style.find("color: red") != std::string::npos || style.find("color:Red") != std::string::npos;
    seen.push_back(std::string((*it)[2]) + (red ? " red" : "") + ((*it)[0].str().find("<b>") != std::string::npos ? " bold" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"10.00 red bold", "2.00", "7.00 red bold", "5.00", "30.00 red bold"})) << dom;
}

}  // namespace
}  // namespace qrv::test
