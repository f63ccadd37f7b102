// The blank template of a report-view definition, the copy of its defaults and the reading
// rules of stored definitions.
#include "iview/uiViewXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv {
namespace {

// Element names in document order, so a comparison checks the sequence and not just the set.
std::vector<std::string> Names(XmlNode parent) {
  std::vector<std::string> out;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n)) out.push_back(n.name());
  return out;
}

// "cap|type|desc|hide|text" of a template element.
std::string Row(XmlNode n) {
  return Attr(n, "cap") + "|" + Attr(n, "type") + "|" + Attr(n, "desc") + "|" + Attr(n, "hide") + "|" +
         NodeText(n);
}

TEST(TemplateTest, SevenSectionsInOrderWithTheirSizes) {
  TiViewXML t;
  XmlDoc& doc = t.ConstructXML();
  EXPECT_EQ(Names(doc.Root()),
            (std::vector<std::string>{"iview", "sql", "querycol", "column", "params", "subtotals", "buttons"}));
  const std::pair<const char*, size_t> sizes[] = {{"iview", 67}, {"sql", 4},       {"querycol", 27}, {"column", 26},
                                                  {"params", 15}, {"subtotals", 9}, {"buttons", 5}};
  for (const auto& [section, count] : sizes) {
    EXPECT_EQ(Names(ChildNode(doc.Root(), section)).size(), count) << section;
  }
  for (XmlNode s = FirstElement(doc.Root()); s; s = NextElement(s)) {
    // A section is a bare container, while its properties carry exactly these four attributes in
    // this order, empty ones included.
    EXPECT_FALSE(s.first_attribute()) << s.name();
    for (XmlNode p = FirstElement(s); p; p = NextElement(p)) {
      std::vector<std::string> attrs;
      for (auto a = p.first_attribute(); a; a = a.next_attribute()) attrs.push_back(a.name());
      EXPECT_EQ(attrs, (std::vector<std::string>{"cap", "type", "desc", "hide"})) << s.name() << "/" << p.name();
    }
  }
}

TEST(TemplateTest, DoubleAddsKeepTheFirstPlaceAndTakeTheLaterValues) {
  TiViewXML t;
  XmlDoc& doc = t.ConstructXML();
  const auto iview = Names(ChildNode(doc.Root(), "iview"));
  // Guards the indexing up to 20 below.
  ASSERT_GE(iview.size(), 20u);
  EXPECT_EQ(iview[18], "a19");
  // a51 stands straight after a19, out of code order, because that is where it was first added;
  // its values come from the later add. In the subtotals section a12 sits second for the same
  // reason.
  EXPECT_EQ(iview[19], "a51");
  EXPECT_EQ(iview[20], "a52");
  EXPECT_EQ(Row(ChildNode(ChildNode(doc.Root(), "iview"), "a51")), "pagesize|accept||t|");
  const XmlNode sub = ChildNode(doc.Root(), "subtotals");
  EXPECT_EQ(Names(sub)[1], "a12");
  EXPECT_EQ(Row(ChildNode(sub, "a12")), "LineSeperator|select|!True,False|t|False");
  EXPECT_EQ(Names(sub).back(), "a13");
}

TEST(TemplateTest, SelectedRows) {
  TiViewXML t;
  XmlDoc& doc = t.ConstructXML();
  const struct {
    const char* section;
    const char* code;
    const char* row;
  } cases[] = {
      {"iview", "a0", "Name|accept|iview|f|iView1"},
      {"iview", "b18", "|||f|"},
      {"iview", "b21", "|||f|"},
      {"iview", "b22", "|||f|"},
      {"iview", "b23", "|||f|"},
      {"iview", "b36", "headeralign|select|Center,Right,Left|f|Center"},
      {"iview", "a15", "OptionType|select|!,Query,TreeQuery,RefQuery,Report,FormReport|f|"},
      {"iview", "a43", "Heading1Font|accept||t|[Tahoma,9,clBlack,,True,False,False,False]"},
      {"iview", "b39", "CachingType|select|!None,InMemory,Session|f|None"},
      {"sql", "a4", "SqlType|Select|!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL|f|ReportSQL"},
      {"querycol", "a2", "ColumnName|accept|sqlcolumn|f|"},
      {"querycol", "a4", "DataType|select|!Numeric,Character,Date/Time|f|Numeric"},
      {"column", "a2", "ColumnName|accept|column|f|"},
      {"column", "a4", "DataType|select|!Numeric,Character,Date/Time|f|Character"},
      {"column", "a6", "Expression|others|exprdialog|f|0"},
      {"params", "a13", "ModeOfEntry|others|mof|t|accept"},
      {"buttons", "a0", "Caption|accept||f|button1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Row(ChildNode(ChildNode(doc.Root(), c.section), c.code)), c.row) << c.section << "/" << c.code;
  }
  // The column section goes without an a1, so code reading that property must expect it to be
  // missing there.
  EXPECT_FALSE(ChildNode(ChildNode(doc.Root(), "column"), "a1"));
  EXPECT_EQ(Names(ChildNode(doc.Root(), "iview")).back(), "b39");
}

TEST(TemplateTest, EachCallBuildsAFreshDocument) {
  TiViewXML t;
  // Changes the first document and then asks for another: the untouched sqlid shows that the
  // template is rebuilt, so a caller's edits do not leak into later definitions.
  SetNodeText(ChildNode(ChildNode(t.ConstructXML().Root(), "sql"), "a1"), "changed");
  EXPECT_EQ(ChildText(ChildNode(t.ConstructXML().Root(), "sql"), "a1"), "sqlid");
}

TEST(AddDefPropsTest, CopiesTextsWithoutAttributes) {
  TiViewXML t;
  XmlDoc& tmpl = t.ConstructXML();
  XmlDoc doc;
  doc.LoadXml("<root><row1 cat=\"sql\"/><h cat=\"hyperlinks\"/></root>");
  XmlNode sql = ChildNode(doc.Root(), "row1");
  // The four template texts become child elements, an empty default turning into an empty element.
  // The cap, type, desc and hide attributes stay behind, and the cat of the target node is left as
  // it was.
  AddDefProps(tmpl, "sql", sql);
  EXPECT_EQ(NodeXml(sql), "<row1 cat=\"sql\"><a1>sqlid</a1><a2/><a3/><a4>ReportSQL</a4></row1>");
  XmlNode h = ChildNode(doc.Root(), "h");
  // The template has no hyperlinks section; the call then adds nothing and does not fail.
  AddDefProps(tmpl, "hyperlinks", h);
  EXPECT_FALSE(FirstElement(h));
}

TEST(ReadingRulesTest, SqlAsLinesOrText) {
  XmlDoc doc;
  // Lines l0, l1 and l2 are joined with a line feed, without one at the end, and the empty l1
  // survives as a blank line. An a2 whose child is not such a line, like x, yields no lines.
  doc.LoadXml("<root><a><a2><l0>select 1</l0><l1/><l2>from t</l2></a2></a>"
              "<b><a2>select 2</a2></b><c><a2><x>y</x></a2></c></root>");
  EXPECT_EQ(SqlPropText(ChildNode(ChildNode(doc.Root(), "a"), "a2")), "select 1\n\nfrom t");
  EXPECT_EQ(SqlPropText(ChildNode(ChildNode(doc.Root(), "b"), "a2")), "select 2");
  EXPECT_FALSE(SqlLines(ChildNode(ChildNode(doc.Root(), "c"), "a2")));
}

TEST(ReadingRulesTest, PropertyTextFailsWhenMissingOrStructured) {
  XmlDoc doc;
  // An empty element is a valid empty value, but a missing one, or one with child elements where
  // text is expected, raises EIviewError.
  doc.LoadXml("<o><a1>x</a1><a2/><a3><s>t</s></a3></o>");
  EXPECT_EQ(PropText(doc.Root(), "a1"), "x");
  EXPECT_EQ(PropText(doc.Root(), "a2"), "");
  EXPECT_THROW(PropText(doc.Root(), "a3"), EIviewError);
  EXPECT_THROW(PropText(doc.Root(), "a4"), EIviewError);
}

TEST(ReadingRulesTest, FlagsAndDataTypes) {
  // Letter case does not matter for true, but other ways of saying yes give F.
  const std::pair<const char*, const char*> flags[] = {
      {"TRUE", "T"}, {"True", "T"}, {"true", "T"}, {"yes", "F"}, {"1", "F"}, {"False", "F"}, {"", "F"}};
  for (const auto& [in, out] : flags) EXPECT_EQ(FlagText(in), out) << in;
  // Here letter case matters: character in lower case falls to N, as do date/time in lower case
  // and an empty text.
  const std::pair<const char*, const char*> types[] = {
      {"Character", "C"}, {"Date/Time", "D"}, {"character", "N"}, {"date/time", "N"}, {"Numeric", "N"}, {"", "N"}};
  for (const auto& [in, out] : types) EXPECT_EQ(DataTypeLetter(in), out) << in;
}

}  // namespace
}  // namespace qrv
