// The XML output over whole runs on PostgreSQL: the heading row, data rows, group headings,
// subtotal, advanced and grand-total rows, checked as whole documents and read back by
// python3's XML parser.
#include <gtest/gtest.h>

#include "DocTestEnv.h"

namespace qrv::test {
namespace {

using XmlDocument = DocRun;

// The rows of the document as "rowno:znrowtype:cell|cell..." read by python3.
const char* kRowsReader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for r in root.findall('row'):
    t = r.find('znrowtype')
    kind = 'empty' if t is None else (t.text or '')
    cells = [(c.text or '') for c in r if c.tag not in ('rowno', 'znrowtype', 'qrv__font')]
    print(r.find('rowno').text + ':' + kind + ':' + '|'.join(cells))
)";

// Each row is there for a rule: 1234.5 for the number format, the second North for the no-repeat
// column, amount 0 for zero-off, and the app_desc values for the status texts. The rows come from
// a values list, so the result does not depend on any table.
const char* kCitySql =
    "select city, amount, app_desc from (values ('North', 1234.5, 0), ('North', 0, 1), ('South', 12, 0)) "
    "t(city, amount, app_desc) order by city, amount desc";

// The first check needs no run: an engine nobody has configured writes XML. The document is then
// compared as a whole, and its rows are read once more by a separate parser, which would fail on
// text that is not well formed.
TEST_F(XmlDocument, ANewEngineWritesTheWholeReportAsXml) {
  TFennicQuery fresh(s->qrv.get());
  EXPECT_EQ(fresh.Output(), TIviewOutput::Xml);
  // The flags come in mixed letter case and one link has no parameters while the other has two, so
  // the golden file also fixes how such differences are written.
  const std::string links =
      "<h cat=\"hyperlinks\"><l source=\"city\" sname=\"cities\" pop=\"true\" load=\"False\" refresh=\"TRUE\"/>"
      "<l source=\"amount\" sname=\"amounts\" load=\"True\"><p n=\"a\" v=\"1\"/><p n=\"b\" v=\"2\"/></l></h>"
      "<actions><show desc=\"Show it\"/></actions>";
  Run(View(kCitySql,
           Col("city", "City", "c", 100, "<a13>true</a13><a55>show</a55><a9>~[Tahoma,8,clNavy,,False,False,False,False]</a9>") +
               Col("amount", "Amount {factor}", "n", 80, "<a16>true</a16><a10>true</a10><a14>Right</a14>"
                   "<a9>~[Tahoma,9,clRed,,True,False,False,False]</a9>") +
               Col("app_desc", "Status", "n", 60, "<a5>0</a5>"),
           "", links));
  const std::string doc = Doc();
  ExpectGolden(doc, "xml_plain.xml");
  // Zero-off 0 is empty, the repeated city is empty, status 0 is "Created", 1 "Approved".
  EXPECT_EQ(Python(kRowsReader, q->Data.Xml()),
            "1::North|1,234.50|Created\n2::||Approved\n3::South|12.00|Created\n");
}


// The statement is valid but returns nothing. The heading row must still be complete, with a count
// of 0 and without the group-heading element.
TEST_F(XmlDocument, NoRowsGiveTheHeadingRowAloneWithCountZero) {
  Run(View("select city from sales where 1 = 2", Col("city", "City", "c", 100)));
  ExpectGolden(Doc(), "xml_empty.xml");
  // The reader prints one line per row, so an empty text means that there is no row element at
  // all.
  EXPECT_EQ(Python(kRowsReader, q->Data.Xml()), "");
  XmlNode head = ChildNode(q->Data.Root(), "headrow");
  EXPECT_EQ(Attr(head, "reccount"), "0");
  EXPECT_FALSE(ChildNode(head, "pivotghead"));
}

// The group headings as "sn,snno,ghead,en,enno[,hide]" per head.
std::string Heads(const XmlDoc& doc) {
  // When the document has no pivotghead the loop finds nothing and the result is empty, which is
  // what the cases without group headings expect. The hide attribute is added only when it is
  // present.
  std::string out;
  XmlNode heads = ChildNode(ChildNode(doc.Root(), "headrow"), "pivotghead");
  for (XmlNode h = FirstElement(heads); h; h = NextElement(h)) {
    out += "(" + ChildText(h, "sn") + "," + Attr(h, "snno") + "," + ChildText(h, "ghead") + "," + ChildText(h, "en") +
           "," + Attr(h, "enno") + (HasAttr(h, "hide") ? "," + Attr(h, "hide") : "") + ")";
  }
  return out;
}

// Runs the same three columns with different group names, hidden columns and SmartView settings,
// and compares the resulting heads as short text.
TEST_F(XmlDocument, GroupHeadingsCoverTheVisibleColumnsOfEachGroup) {
  const std::string abc = "select 1 as a, 2 as b, 3 as c";
  struct Case {
    std::string cols;
    bool smart;
    std::string heads;
  };
  // sn and en count all columns, with en one past the last; snno and enno count the columns that
  // are covered by heads, with enno the last itself. With b hidden, column c gives (3,2,H,4,2):
  // third of all, second of the visible. In SmartView b keeps a head of its own, so c becomes
  // (3,3,H,4,3).
  const Case cases[] = {
      {Col("a", "A", "c", 10, "<a62>H</a62>") + Col("b", "B", "c", 10, "<a62>H</a62>") + Col("c", "C", "c", 10), false,
       "(1,1,H,3,2)(3,3,,4,3)"},
      // A hidden column between two visible ones: skipped, or its own head in SmartView.
      {Col("a", "A", "c", 10) + Col("b", "B", "c", 10, "<a21>true</a21>") + Col("c", "C", "c", 10, "<a62>H</a62>"), false,
       "(1,1,,2,1)(3,2,H,4,2)"},
      {Col("a", "A", "c", 10) + Col("b", "B", "c", 10, "<a21>true</a21>") + Col("c", "C", "c", 10, "<a62>H</a62>"), true,
       "(1,1,,2,1)(2,2,,3,2)(3,3,H,4,3)"},
      // No column has a group heading: none are kept.
      {Col("a", "A", "c", 10) + Col("b", "B", "c", 10), false, ""},
      {Col("a", "A", "c", 10, "<a62>H</a62>") + Col("b", "B", "c", 10, "<a21>true</a21>") + Col("c", "C", "c", 10), true,
       "(1,1,H,2,1)(2,2,,3,2)(3,3,,4,3)"},
      {Col("a", "A", "c", 10, "<a62>H</a62>") + Col("b", "B", "c", 10, "<a21>true</a21>") + Col("c", "C", "c", 10), false,
       "(1,1,H,2,1)(3,2,,4,2)"},
  };
  for (const Case& c : cases) {
    // Two heading lines (a60): the group headings are made without a pivot.
    Run(View(abc, c.cols, "<a60>2</a60>"), [&](TestQuery& v) { v.SmartView = c.smart; });
    EXPECT_EQ(Heads(q->Data), c.heads) << c.cols;
    // No group heading at all: the element is gone.
    EXPECT_EQ(static_cast<bool>(ChildNode(ChildNode(q->Data.Root(), "headrow"), "pivotghead")), !c.heads.empty());
  }
}

// The outer level has a heading, an advanced header line and a footer; the inner one has just a
// footer. The line also names a column nosuch, which the view does not have: it must leave no cell
// and do no harm.
const char* kLevels =
    "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a4>Region {region}</a4><a5>Region total</a5><a12>city</a12>"
    "<adv><header><line><city>Lines</city><amount>:advamount</amount><nosuch>x</nosuch></line></header></adv></l0>"
    "<l1 cat=\"subtotals\"><a1>city</a1><a13>1</a13><a5>City total</a5><a12>city</a12></l1>";
// East has two cities and A has two rows, so there is a break of the inner level alone (A to B)
// and one of both levels together (B to C).
const char* kRegionSql =
    "select region, city, amount from (values ('East', 'A', 1.5), ('East', 'A', 2), ('East', 'B', 3), "
    "('West', 'C', 4)) t(region, city, amount) order by 1, 2";

// Sums to follow: city A 1.5 + 2 = 3.50, B 3.00, region East 6.50, West 4.00, all 10.50. At a
// break the inner footer comes before the outer one, and the advanced line follows its heading.
// The value of advamount is registered as 7 and takes the format of the amount column, 7.00.
TEST_F(XmlDocument, SubtotalsAdvancedLinesAndTheGrandTotal) {
  Run(View(kRegionSql,
           Col("region", "Region", "c", 60) + Col("city", "City", "c", 60, "<a13>true</a13>") +
               Col("amount", "Amount", "n", 60, "<a8>true</a8>"),
           "<a11>true</a11>", kLevels),
      {}, [](TestQuery& v) { v.parser->RegisterVar("advamount", 'n', "7"); });
  ExpectGolden(Doc(), "xml_subtotals.xml");
  // The no-repeat city is written again in the first row after a break.
  EXPECT_EQ(Python(kRowsReader, q->Data.Xml()),
            "1:subhead:|Region  East |\n2:stot:|Lines|7.00\n3::East|A|1.50\n4::East||2.00\n5:stot:|City total|3.50\n"
            "6::East|B|3.00\n7:stot:|City total|3.00\n8:stot:|Region total|6.50\n9:subhead:|Region  West |\n"
            "10:stot:|Lines|7.00\n11::West|C|4.00\n12:stot:|City total|4.00\n13:stot:|Region total|4.00\n"
            "14:gtot:Grand Total||10.50\n");
}

// Each case changes one setting of a single level and lists the rows that remain. The first four
// must give the bare data rows.
TEST_F(XmlDocument, LevelSettingsSuppressOrMoveTheirRows) {
  const std::string cols = Col("region", "Region", "c", 60) + Col("city", "City", "c", 60) +
                           Col("amount", "Amount", "n", 60, "<a8>true</a8>");
  struct Case {
    const char* name;
    std::string level;
    std::string master;
    std::function<void(TestQuery&)> after;
    const char* rows;
  };
  // A footer caption of "0" counts as no caption. The variable displaytotal set to f removes the
  // footer and also the grand total, although a11 asks for one. The empty line is a row of its own
  // and takes number 5. With totals on top, the heading in row 1 carries 6.50, the sum of rows 2
  // to 4, and no footer follows.
  const Case cases[] = {
      {"empty footer caption", "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a5></a5><a12>city</a12></l0>", "", {},
       "1::East|A|1.50\n2::East|A|2.00\n3::East|B|3.00\n4::West|C|4.00\n"},
      {"footer caption 0", "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a5>0</a5><a12>city</a12></l0>", "", {},
       "1::East|A|1.50\n2::East|A|2.00\n3::East|B|3.00\n4::West|C|4.00\n"},
      {"displaytotal f", "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a5>T</a5><a12>city</a12></l0>",
       "<a11>true</a11>", [](TestQuery& v) { v.parser->RegisterVar("displaytotal", 'c', "f"); },
       "1::East|A|1.50\n2::East|A|2.00\n3::East|B|3.00\n4::West|C|4.00\n"},
      {"inactive level", "<l0 cat=\"subtotals\" active=\"F\"><a1>region</a1><a13>0</a13><a4>R</a4><a5>T</a5><a12>city</a12></l0>",
       "", {}, "1::East|A|1.50\n2::East|A|2.00\n3::East|B|3.00\n4::West|C|4.00\n"},
      // a12 "true": the empty line before the heading at a break; "true" names no caption column.
      {"empty line", "<l0 cat=\"subtotals\"><a1>region</a1><a13>0</a13><a4>R</a4><a12>true</a12></l0>", "", {},
       "1:subhead:||\n2::East|A|1.50\n3::East|A|2.00\n4::East|B|3.00\n5:empty:\n6:subhead:||\n7::West|C|4.00\n"},
      {"totals on top",
       "<l0 cat=\"subtotals\" totalontop=\"True\"><a1>region</a1><a13>0</a13><a4>R {region}</a4><a5>T</a5>"
       "<a12>city</a12></l0>",
       "", {}, "1:subhead:|R  East |6.50\n2::East|A|1.50\n3::East|A|2.00\n4::East|B|3.00\n5:subhead:|R  West |4.00\n6::West|C|4.00\n"},
  };
  for (const Case& c : cases) {
    // The hook is handed to the run together with the view, so the variable of the displaytotal
    // case is known before any total is written.
    Run(View(kRegionSql, cols, c.master, c.level), {}, c.after);
    EXPECT_EQ(Python(kRowsReader, q->Data.Xml()), c.rows) << c.name;
  }
}

// Two runs over the same data show where the label goes: it belongs in the first visible column,
// unless that column has a total of its own.
TEST_F(XmlDocument, TheGrandTotalLabelAndItsZeroRule) {
  // The amounts add up to 1000 + 234.5 = 1234.5, a total with decimals, while n adds up to 0. The
  // zero-off rule meets both kinds in one row.
  const std::string sql = "select k, amount, n from (values ('a', 1000, 0), ('b', 234.5, 0)) t(k, amount, n)";
  Run(View(sql,
           Col("k", "K", "c", 10, "<a21>true</a21>") + Col("amount", "Amount", "n", 10, "<a8>true</a8><a16>true</a16>") +
               Col("n", "N", "n", 10, "<a5>0</a5><a8>true</a8><a16>true</a16>"),
           "<a11>true</a11>"));
  // The first visible column is a total column: its total replaces the label; the zero-off
  // total 1234.50 is no integer: written and logged; the zero total is empty.
  EXPECT_EQ(Python(kRowsReader, q->Data.Xml()), "1::a|1000.00|\n2::b|234.50|\n3:gtot:|1234.50|\n");
  EXPECT_NE(s->ErrorLog().find("\\uFennicQuery\\DisplayGrandTotalXML - '1234.50' is not a valid integer value"),
            std::string::npos);
  // n is now a plain text column and the first visible one, so it takes the label, and its 0 is
  // printed because zero-off is not set. The hidden k still has its empty cell in the row, hence
  // the bar in front.
  Run(View(sql, Col("k", "K", "c", 10, "<a21>true</a21>") + Col("n", "N", "c", 10) + Col("amount", "Amount", "n", 10, "<a8>true</a8>"),
           "<a11>true</a11>"));
  EXPECT_EQ(Python(kRowsReader, q->Data.Xml()), "1::a|0|1000.00\n2::b|0|234.50\n3:gtot:|Grand Total|1234.50\n");
}

// Three statement rows with two keys become two output rows. The part of the pivot value before
// the ^ and the part after it together tell the pivot columns apart.
TEST_F(XmlDocument, APivotRowTakesItsCellsInOneRow) {
  // The view is written out here because its text differs from what View() builds, with a title
  // and a further setting on the iview element. The sort by id keeps the rows of K1 together,
  // which lets them share a row.
  const std::string view =
      "<root><v cat=\"iview\"><a0>v</a0><a2>Quarters</a2><a51>-1</a51><a32>1</a32></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select k, m as pivot, amount from (values (1, 'K1', '2023^Q1', 1), "
      "(2, 'K1', '2023^Q2', 2), (3, 'K2', '2024^Q1', 3)) t(id, k, m, amount) order by id</a2>"
      "<a4>reportsql</a4></q1>" +
      Col("k", "Key", "c", 100) + Col("pivot", "Quarter", "c", 100) + Col("amount", "Amount", "n", 100, "<a5>0</a5>") +
      "</root>";
  Run(view);
  // The golden file covers the headings of the pivot columns as well; the reader below looks at
  // the order of the cells.
  ExpectGolden(Doc(), "xml_pivot.xml");
  // amount is the sum over the row's pivot cells, 1 + 2 = 3 for K1, and pivot holds the last value
  // seen for the key. The K1 row has no cell for the third pivot column, whose value first comes
  // with K2; the K2 row has zeros for the two quarters it lacks.
  EXPECT_EQ(Python(R"(
import sys, xml.etree.ElementTree as ET
d = ET.parse(sys.argv[1]).getroot()
print([c.tag for c in d.find('headrow')][4:])
for r in d.findall('row'):
    print([(c.tag, c.text or '') for c in r][3:])
)",
                   q->Data.Xml()),
            // Two keys, two rows: the first holds both of its pivot values.
            "['k', 'pivot', 'amount', 'p_v_3_amount', 'p_v_4_amount', 'p_v_5_amount']\n"
            "[('k', 'K1'), ('pivot', '2023^Q2'), ('amount', '3'), ('p_v_3_amount', '1'), ('p_v_4_amount', '2')]\n"
            "[('k', 'K2'), ('pivot', '2024^Q1'), ('amount', '3'), ('p_v_3_amount', '0'), ('p_v_4_amount', '0'), "
            "('p_v_5_amount', '3')]\n");
}

}  // namespace
}  // namespace qrv::test
