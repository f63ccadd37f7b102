// The HTML output's heading, footer, grand-total and advanced rows over whole runs.
#include <gtest/gtest.h>

#include "HtmlTestEnv.h"

namespace qrv::test {
namespace {

using HtmlTotals = HtmlRun;

// The order by city keeps each group together, since a level breaks where the value changes. The
// totals are 30 for North, 5 for South and 35 overall.
const char* kSql =
    "select city, amount from (values ('North', 10), ('North', 20), ('South', 5)) t(city, amount) order by 1, 2";

// The level goes in as a whole subtotals node, and the default master switches on the grand total
// through a11.
std::string Cities(const std::string& level, const std::string& master = "<a11>true</a11>") {
  return View(kSql, Col("city", "City", "c", 50) + Col("amount", "Amount", "n", 50, "<a8>true</a8>"), master, level);
}

// The body of the document: its table rows, without the head and the heading row.
std::string Body(const std::string& doc) {
  const size_t from = doc.find("<tr bgcolor");
  // Without a row the result is empty, as substr from npos would throw. If the closing tag is
  // missing, the length becomes so large that substr simply takes the rest of the document.
  return from == std::string::npos ? "" : doc.substr(from, doc.find(" </table>") - from);
}

// Each case changes one setting of the level or the view and counts what remains of the four kinds
// of rows. An empty caption or '0' removes the footer together with its advanced lines, so those
// cases expect 0 for both, while the grand total does not depend on the caption.
TEST_F(HtmlTotals, HeadingsFootersAndTheGrandTotalByCase) {
  const std::string adv = "<adv><footer><line><city>after</city></line></footer></adv>";
  struct Case {
    const char* name;
    std::string view;
    size_t footers;     // rows with a Maroon total
    bool grandTotal;
    size_t headings;    // caption cells of level headings
    size_t advanced;    // advanced footer lines
  } cases[] = {
      {"footer caption", Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Sum</a5>" + adv + "</l0>"), 2, true,
       0, 2},
      {"empty caption", Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5></a5>" + adv + "</l0>"), 0, true, 0,
       0},
      {"caption 0", Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>0</a5>" + adv + "</l0>"), 0, true, 0, 0},
      {"no grand total", Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Sum</a5></l0>", "<a11>false</a11>"),
       2, false, 0, 0},
      {"headings", Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a4>In {city}</a4></l0>"), 0, true, 2, 0},
      {"inactive level", Cities("<l0 cat=\"subtotals\" active=\"F\"><a1>city</a1><a13>0</a13><a4>In {city}</a4></l0>"),
       0, true, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string body = Body(Run(c.view));
    // Only the totals of footer rows are Maroon, bold and right-aligned. With amount as the one
    // totalled column, that is one match for each footer row, so two groups give 2.
    EXPECT_EQ(Count(body, "color:Maroon;font-size:8pt;text-align:right\" ><b>"), c.footers) << c.name << body;
    EXPECT_EQ(body.find("<b>Grand Total</b>") != std::string::npos, c.grandTotal) << c.name;
    EXPECT_EQ(Count(body, " <b><u> In "), c.headings) << c.name << body;
    EXPECT_EQ(Count(body, ">after</td>"), c.advanced) << c.name;
  }
}

// The expression sets displaytotal to false, which wins over both the footer caption of the level
// and the a11 of the view.
TEST_F(HtmlTotals, DisplayTotalOffWritesNoFootersNorGrandTotal) {
  const std::string doc = Run(Cities(
      "<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Sum</a5><adv><expr>displaytotal := {F}</expr></adv></l0>"));
  const std::string body = Body(doc);
  EXPECT_EQ(Count(body, "<b>Sum</b>"), 0u) << body;
  EXPECT_EQ(body.find("Grand Total"), std::string::npos);
  EXPECT_EQ(Count(body, "<tr bgcolor"), 3u);  // the data rows only
}

// a12 names the column that takes the caption, here the one that would otherwise show the group's
// total.
TEST_F(HtmlTotals, FooterCaptionInATotalledCaptionColumn) {
  const std::string body = Body(Run(Cities("<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Sum</a5>"
                                           "<a12>amount</a12></l0>")));
  // The caption takes the place of the total, left-aligned; the city column stays empty.
  EXPECT_EQ(Count(body, "<td></td>\r\n <td  id=x2dec  height=\"\"   style = \"font-family :Tahoma;color:Maroon;"
                        "font-size:8pt;text-align:left\" ><b>Sum</b></td>"),
            2u)
      << body;
  EXPECT_EQ(body.find("<b>30.00</b>"), std::string::npos);
  EXPECT_NE(body.find("<b>35.00</b>"), std::string::npos);  // the grand total
}

// The grand-total row runs only as far as the last totalled column: c2 and c4 get empty cells, but
// c6, after n5, gets none. With a single data row the totals are its own values, 1.5 as 1.50 and 2
// as 2.00.
TEST_F(HtmlTotals, GrandTotalCellsUpToTheLastTotal) {
  const std::string cols = Col("c1", "C1", "c", 10) + Col("c2", "C2", "c", 10) +
                           Col("n3", "N3", "n", 10, "<a8>true</a8>") + Col("c4", "C4", "c", 10) +
                           Col("n5", "N5", "n", 10, "<a8>true</a8>") + Col("c6", "C6", "c", 10);
  const std::string body = Body(Run(View(
      "select 'a' as c1, 'b' as c2, 1.5 as n3, 'd' as c4, 2 as n5, 'f' as c6", cols, "<a11>true</a11>")));
  // The grand total is the last row of the body, so the text from here to the end must match
  // exactly, which also shows that nothing follows it.
  const size_t gt = body.rfind("<tr bgcolor");
  const std::string row = body.substr(gt);
  const std::vector<std::string> expected = {
      "<tr bgcolor = \"#F1F1FF\">",
      " <td  height=\"\"   style = \"font-family :Tahoma;color:Green;font-size:8pt\" ><b>Grand Total</b></td>",
      "<td></td>",
      " <td  id=x2dec  height=\"\"   style = \"font-family :Tahoma;color:Green;font-size:8pt;text-align:right;\" "
      "><b>1.50</b></td>",
      "<td></td>",
      " <td  id=x2dec  height=\"\"   style = \"font-family :Tahoma;color:Green;font-size:8pt;text-align:right;\" "
      "><b>2.00</b></td>",
      "</tr>",
  };
  std::string want;
  for (const std::string& line : expected) want += line + "\r\n";
  EXPECT_EQ(row, want);
}

// Both columns add up to zero and have a16 set. The whole-number total gives way to the label. For
// n2 the text '0.00' fails the conversion to an integer, so the zero is not recognised, the cell
// keeps it and the failure is logged.
TEST_F(HtmlTotals, ZeroOffGrandTotalShowsTheLabelAndKeepsADecimalZero) {
  // The test reads the logged error back from a file, so both settings have to be in place before
  // the run.
  gf().DoDebug->isservice = false;
  const std::string log = (dir / "errors.txt").string();
  gf().DoDebug->Qrv_logfname = log;
  const std::string cols = Col("n1", "N1", "n", 10, "<a5>0</a5><a8>true</a8><a16>true</a16>") +
                           Col("n2", "N2", "n", 10, "<a8>true</a8><a16>true</a16>");
  const std::string body = Body(Run(View(
      "select n1, n2 from (values (1, 1.5), (-1, -1.5)) t(n1, n2)", cols, "<a11>true</a11>")));
  const std::string row = body.substr(body.rfind("<tr bgcolor"));
  // The cell of n2 must follow the label directly: n1 has no cell of its own, as the label stands
  // in its place.
  EXPECT_NE(row.find("><b>Grand Total</b></td>\r\n <td  id=x2dec  height"), std::string::npos) << row;
  EXPECT_NE(row.find("><b>0.00</b></td>"), std::string::npos) << row;
  EXPECT_NE(ReadFileToString(log).find("\\uFennicQuery\\DisplayGrandTotal - '0.00' is not a valid integer value"),
            std::string::npos);
}

// The name advsum is never assigned, so the footer line shows 0.00, and the 1 of the header line
// gets the two decimals of its column. The element nosuch adds no cell.
TEST_F(HtmlTotals, AdvancedLinesFollowThePendingRowAndHeadersEndInAGreenRow) {
  const std::string doc = Run(Cities(
      "<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a5>Sum</a5>"
      "<adv><header><line><city>head</city><amount>1</amount><nosuch>x</nosuch></line></header>"
      "<footer><line><amount>:advsum</amount></line></footer></adv></l0>"));
  const std::string body = Body(doc);
  // Advanced header lines at both group starts, each followed by the empty green row.
  EXPECT_EQ(Count(body, ">head</td>\r\n <td  id=x2dec  height=\"\"  >1.00</td>\r\n</tr>\r\n<tr bgcolor = "), 2u) << body;
  EXPECT_EQ(Count(body, "<font color = \"Green\"><b></b> </font> </td>"), 2u);
  // South's header lines come after North's last data row, which was still pending then.
  const size_t row20 = body.find(">20.00</td>");
  // The search starts just past North's header line, so it finds the one of South.
  const size_t southHead = body.find(">head</td>", body.find(">head</td>") + 1);
  ASSERT_NE(row20, std::string::npos);
  EXPECT_LT(row20, southHead);
  // This makes sure that South is there at all: a failed find gives npos, the largest position,
  // and the comparison below would pass with it.
  EXPECT_LT(body.find(">South</td>"), std::string::npos);
  EXPECT_LT(southHead, body.find(">South</td>"));
  // The footer lines follow each footer row.
  EXPECT_EQ(Count(body, "<b>Sum</b></td>\r\n <td  id=x2dec"), 0u);
  // The background colour of a row alternates, so a footer line can have either of the two; the
  // sum counts the lines whichever colour they got.
  EXPECT_EQ(Count(body, "</tr>\r\n<tr bgcolor = \"#D9E3FC\">\r\n <td  id=x2dec  height=\"\"  >0.00</td>") +
                Count(body, "</tr>\r\n<tr bgcolor = \"#F1F1FF\">\r\n <td  id=x2dec  height=\"\"  >0.00</td>"),
            2u)
      << body;
  EXPECT_EQ(Count(body, ">20.00</td>"), 1u);  // written once
}

}  // namespace
}  // namespace qrv::test
