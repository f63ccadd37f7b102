// The engine object and definition loading, on the test database.
#include <gtest/gtest.h>

#include <filesystem>

#include "IviewTestEnv.h"
#include "platform/uColors.h"
#include "platform/uPaths.h"
#include "platform/uUserFeedback.h"

namespace qrv::test {
namespace {

// Outputs that record which of them was called.
struct Outputs {
  std::vector<std::string> calls;
  void Register(TFennicQuery& q, TIviewOutput kind, const std::string& name) {
    q.ReplacedOutputs[kind] = [this, name](TFennicQuery&) {
      TIviewOutputOps ops;
      ops.CopyNewValues = [this, name] { calls.push_back(name + ".row"); };
      ops.DisplayFooter = [this, name](int level) { calls.push_back(name + ".footer" + std::to_string(level)); };
      return ops;
    };
  }
};

using EngineObject = IviewTest;

TEST_F(EngineObject, OutputSwitchChoosesByFlagsAndIgnoresTheSameGrid) {
  Outputs out;
  TFennicQuery q(s->qrv.get());
  out.Register(q, TIviewOutput::Xml, "xml");
  out.Register(q, TIviewOutput::Html, "html");
  out.Register(q, TIviewOutput::Grid, "grid");
  q.SetStringGrid(nullptr);  // the switch again, now with the replaced outputs
  EXPECT_EQ(q.Output(), TIviewOutput::Xml);
  q.DoCopyNewValues();

  TStringGrid grid;
  q.SetStringGrid(&grid);
  EXPECT_EQ(q.Output(), TIviewOutput::Grid);
  EXPECT_EQ(q.parser->StringGrid, &grid);
  q.ShowAsHtml = true;
  q.SetStringGrid(&grid);  // the same grid: nothing changes
  EXPECT_EQ(q.Output(), TIviewOutput::Grid);
  q.DoDisplayFooter(2);
  q.SetStringGrid(nullptr);
  EXPECT_EQ(q.Output(), TIviewOutput::Html);
  q.DoCopyNewValues();
  EXPECT_EQ(out.calls, (std::vector<std::string>{"xml.row", "grid.footer2", "html.row"}));

  // An output nobody registered is this object's own: the JSON output writes its row.
  q.ShowAsHtml = false;
  q.ShowAsJson = true;
  q.SetStringGrid(nullptr);
  EXPECT_EQ(q.Output(), TIviewOutput::Json);
  q.InitJsonVars();
  q.DoCopyNewValues();
  q.DoDispAdvLine({});
  EXPECT_EQ(out.calls.size(), 3u);
  EXPECT_EQ(q.GetJsonArray()->Count(), 1);
}

TEST_F(EngineObject, OpenReadsTheStoredViewAndQueryNameReloadsOnlyAChange) {
  StoreView("iviews", "sales", IviewFixture("sales.xml"));
  StoreView("iviews", "lines", IviewFixture("lines.xml"));
  TestQuery q(s->qrv.get());
  q.Open("Sales", "");
  EXPECT_EQ(q.QueryMasterName, "sales");
  EXPECT_EQ(q.QueryCaption, "Sales by city");
  ASSERT_EQ(q.Cols.size(), 3u);
  EXPECT_EQ(s->TraceCount("Reading definition Sales-"), 1);

  q.SetQueryName("Sales");
  EXPECT_EQ(s->TraceCount(">>Reading defintion - "), 0);
  q.xml.Clear();  // a caller that opens another view empties the document first
  q.SetQueryName("lines");
  EXPECT_EQ(s->TraceCount(">>Reading defintion - lines"), 1);
  EXPECT_EQ(q.QueryMasterName, "lines");
  EXPECT_EQ(q.Cols.size(), 3u);
}

TEST_F(EngineObject, ClearStringGridEmptiesDataRowsAndTakesTheHeadColour) {
  auto q = Query(IviewFixture("sales.xml"));
  TStringGrid grid;
  grid.FixedRows = 1;
  grid.Cells(0, 0) = "head";
  grid.Cells(1, 2) = "data";
  q->SetStringGrid(&grid);
  gf().GridHead = "clMaroon";
  q->ClearStringGrid();
  EXPECT_EQ(grid.Cells(0, 0), "head");
  EXPECT_EQ(grid.Cells(1, 2), "");
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.FixedColor, clMaroon);
  gf().IsService = true;  // in service mode the view's own colour (a46)
  q->DirectPrint = true;
  q->ClearStringGrid();
  EXPECT_EQ(grid.FixedColor, StringToColor("clYellow"));
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST_F(EngineObject, InitJsonVarsMakesEmptyResults) {
  TFennicQuery q(s->qrv.get());
  q.InitJsonVars();
  ASSERT_TRUE(q.JsonData);
  EXPECT_EQ(q.JsonData->ToString(), "{}");
  EXPECT_EQ(q.GetJsonArray()->ToString(), "[]");
}

// ---- Definition loading ------------------------------------------------------------------

struct PageSizeCase {
  const char* name;
  const char* a51;       // nullptr: no a51 child
  bool service;
  const char* fileLine;  // nullptr: no page-size file
  const char* localPageSize;
  int pagesize;
  bool fetchFull;
};

class PageSize : public IviewTest, public ::testing::WithParamInterface<PageSizeCase> {};

TEST_P(PageSize, FromTheCodeTheFileAndTheFallbacks) {
  const PageSizeCase& c = GetParam();
  gf().IsService = c.service;
  gf().ZantorPath = s->folder.Path();
  gf().AppName = "demo";
  if (c.fileLine) {
    ForceDirectories(s->folder.Path() + "Params/demo");
    WriteStringToFile(s->folder.Path() + "Params/demo/salespagesize.txt", std::string(c.fileLine) + "\nother=9\n");
  }
  if (c.localPageSize) gf().ZnProps.LoadXml(std::string("<root><pagesize>") + c.localPageSize + "</pagesize></root>");
  else gf().ZnProps.LoadXml("<root/>");
  gf().LocalProps = gf().ZnProps.Root();
  std::string text = IviewFixture("sales.xml");
  const std::string code = "<a51>-1</a51>";
  text.replace(text.find(code), code.size(), c.a51 ? std::string("<a51>") + c.a51 + "</a51>" : "");
  auto q = Query(text);
  EXPECT_EQ(q->pagesize, c.pagesize);
  EXPECT_EQ(q->fetch_fullrec, c.fetchFull);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageSize,
    ::testing::Values(PageSizeCase{"minus1_file_unread", "-1", false, "x=200", nullptr, 0, true},
                      PageSizeCase{"service_empty_keeps", "", true, "x=200", nullptr, -1, false},
                      PageSizeCase{"service_value", "30", true, "x=200", nullptr, 30, false},
                      PageSizeCase{"all", "40", false, "x=All", nullptr, 0, false},
                      PageSizeCase{"file_200", "40", false, "x=200", nullptr, 200, false},
                      PageSizeCase{"no_equals_a51", "40", false, "x", "70", 40, false},
                      PageSizeCase{"no_equals_local", "", false, "x", "70", 70, false},
                      PageSizeCase{"no_file_500", "", false, nullptr, nullptr, 500, false},
                      PageSizeCase{"no_a51_whole", nullptr, false, "x=200", nullptr, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineObject, EmptyPerUserListViewIsRefusedWithItsName) {
  StoreView("lviews", "custlist", "<root/>", "postgres");
  gf().username = "postgres";
  TFennicQuery q(s->qrv.get());
  q.purpose = "list";
  try {
    q.Open("custlist", "");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Parent List View not found for the structure [custlist]. Please check structure definition");
  }
}

TEST_F(EngineObject, ColumnLookupsAndColumnRecords) {
  TFennicEVAL& parent = Parent();
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->ParentParser = &parent;
  q->xml.LoadXml(IviewFixture("sales.xml"));
  q->Open("sales", "");
  EXPECT_EQ(q->GetColNo("AMOUNT"), 2);
  EXPECT_EQ(q->GetColNo("note"), 3);
  EXPECT_EQ(q->GetColNo("place"), -1);
  parent.RegisterVar("place", 'c', "City");
  EXPECT_EQ(q->GetColNo("place"), 1);
  EXPECT_NE(q->GetColData("amount"), nullptr);
  EXPECT_EQ(q->GetColData("Amount"), nullptr);
  EXPECT_EQ(q->ColNames, (std::vector<std::string>{"city", "amount", "note"}));
  EXPECT_EQ(q->ColTypes, "CNC");  // a column without a type is a character column

  const TColData& city = *q->Cols[0];
  EXPECT_EQ(city.font, "~[Tahoma,8,clBlack,,True,False,False,False]");
  EXPECT_EQ(city.fontname, "Tahoma");
  EXPECT_EQ(city.fontsize, 8);
  EXPECT_EQ(city.fontcolor, "clBlack");
  EXPECT_TRUE(city.fontbold);
  EXPECT_FALSE(city.fontitalic);
  EXPECT_EQ(city.QuerySQLName, "q1");
  EXPECT_EQ(city.columnno, 1);
  EXPECT_EQ(city.exprid, -1);
  EXPECT_EQ(city.HlinkColNo, -1);
  const TColData& amount = *q->Cols[1];
  EXPECT_EQ(amount.font, "");
  EXPECT_EQ(amount.fontsize, 8);  // size "0"
  EXPECT_TRUE(amount.fontitalic);
  EXPECT_TRUE(amount.fontstrike);
  EXPECT_TRUE(amount.displaytotal);
  EXPECT_EQ(amount.decimals, 2);
  EXPECT_EQ(amount.datatype, "n");
  const TColData& note = *q->Cols[2];
  EXPECT_EQ(note.datatype, "c");
  EXPECT_TRUE(note.hidden);
  EXPECT_EQ(note.QuerySQLName, "");
  EXPECT_EQ(q->totColWidth, 180);  // the hidden column does not count
  // Each column's variables exist in the query's evaluator.
  for (const char* v : {"city", "groupcity", "totcity", "tot1city", "tot10city"})
    EXPECT_GE(q->parser->VarIndexOf(v), 0) << v;
  EXPECT_EQ(q->parser->VarIndexOf("city"), city.VIndex);
}

TEST_F(EngineObject, PivotColumnAndTheFirstDataRow) {
  gf().IViewSQLPagination = true;
  TStringGrid grid;
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->SetStringGrid(&grid);
  q->xml.LoadXml(IviewFixture("pivot.xml"));
  q->Open("piv", "");
  EXPECT_EQ(q->pivot, 1);
  EXPECT_EQ(q->rfixedrow, 2);  // a column follows the pivot column
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(q->GetLastDataCol(), 2);
  EXPECT_FALSE(gf().IViewSQLPagination);
  EXPECT_FALSE(q->bPerfData);

  std::string last = IviewFixture("pivot.xml");
  const size_t at = last.find("  <amount cat=");
  last.erase(at, last.find("</amount>") + 10 - at);
  auto p = Query(last, "piv");
  EXPECT_EQ(p->pivot, 1);
  EXPECT_EQ(p->rfixedrow, 3);  // a60 as given
}

TEST_F(EngineObject, ServerSideRowsPathNeedsOneSqlAndNoSubtotals) {
  gf().IsService = true;
  const std::string plain =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select city from sales</a2><a4>reportsql</a4></q1>"
      "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city>";
  EXPECT_TRUE(Query(plain + "</root>", "v")->bPerfData);
  EXPECT_FALSE(Query(plain + "<q2 cat=\"sql\"><a2>select 1</a2><a4>reportsql</a4></q2></root>", "v")->bPerfData);
  EXPECT_FALSE(Query(plain + "<t1 cat=\"subtotals\"><a1>city</a1></t1></root>", "v")->bPerfData);
  // The subtotal level's key column is filed by number.
  EXPECT_EQ(Query(plain + "<t1 cat=\"subtotals\"><a1>CITY</a1></t1></root>", "v")->TotCols,
            (std::vector<std::string>{"1"}));
}

TEST_F(EngineObject, ButtonAccessHidesAndDisablesComponents) {
  XmlDoc access;
  access.LoadXml("<access><btn1 a=\"h\"/><btn2 a=\"d\"/><btn3/></access>");
  TFennicQuery q(s->qrv.get());
  q.btnaccessnode = access.Root();
  q.xml.LoadXml("<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
                "<comps cat=\"comps\"><btn1/><btn2/><btn3/></comps></root>");
  q.Open("v", "");
  XmlNode comps = ChildNode(q.xml.Root(), "comps");
  EXPECT_FALSE(ChildNode(comps, "btn1"));
  EXPECT_EQ(Attr(ChildNode(comps, "btn2"), "dis"), "yes");
  EXPECT_FALSE(HasAttr(ChildNode(comps, "btn3"), "dis"));
  EXPECT_EQ(q.cnode, comps);

  // Without a comps node one is made.
  TFennicQuery bare(s->qrv.get());
  bare.xml.LoadXml("<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v></root>");
  bare.Open("v", "");
  EXPECT_EQ(Attr(bare.cnode, "cat"), "comps");
  EXPECT_EQ(Attr(bare.cnode, "localnum"), "0");
}

TEST_F(EngineObject, SubtotalLevelsAddedAndRemovedByNode) {
  auto q = Query(IviewFixture("sales.xml"));
  XmlDoc levels;
  levels.LoadXml("<x><t1 cat=\"subtotals\"><a1>amount</a1></t1><t2 cat=\"subtotals\"><a1>city</a1></t2></x>");
  XmlNode t1 = ChildNode(levels.Root(), "t1"), t2 = ChildNode(levels.Root(), "t2");
  q->DeleteFromXTotals(t1);  // an empty list: nothing to remove
  q->AddtoXTotals(t1);
  q->AddtoXTotals(t2);
  EXPECT_EQ(q->TotCols, (std::vector<std::string>{"2", "1"}));
  XmlDoc other;
  other.LoadXml("<t1 cat=\"subtotals\"><a1>amount</a1></t1>");
  q->DeleteFromXTotals(other.Root());  // an equal node that is not filed removes nothing
  EXPECT_EQ(q->XTotals.size(), 2u);
  q->DeleteFromXTotals(t1);
  EXPECT_EQ(q->TotCols, (std::vector<std::string>{"1"}));
}

TEST_F(EngineObject, AHostAddsTheDefaultPropertiesOfASectionThroughTheEngine) {
  auto q = Query(IviewFixture("sales.xml"));
  XmlDoc edited;
  edited.LoadXml("<root><s1 cat=\"sql\"><a9>kept</a9></s1><x/></root>");
  XmlNode s1 = ChildNode(edited.Root(), "s1");
  q->AddDefProps("sql", s1);
  std::vector<std::string> added;
  for (XmlNode n = FirstElement(s1); n; n = NextElement(n)) added.push_back(std::string(n.name()) + "=" + NodeText(n));
  EXPECT_EQ(added, (std::vector<std::string>{"a9=kept", "a1=sqlid", "a2=", "a3=", "a4=ReportSQL"}));
  XmlNode x = ChildNode(edited.Root(), "x");
  q->AddDefProps("nosuchsection", x);
  EXPECT_FALSE(FirstElement(x));
  q->AddDefProps("subtotals", x);
  EXPECT_EQ(ChildText(x, "a18"), "False");
}

TEST_F(EngineObject, SettingsHyperlinksAndTheNotInViewFile) {
  gf().AppName = "demo";
  ForceDirectories(s->folder.Path() + "Views");
  WriteStringToFile(s->folder.Path() + "Views/demov.niv", "amount\ncity\n");
  TFennicEVAL& parent = Parent();
  parent.RegisterVar("paramgiven", 'c', "yes");
  TFennicQuery q(s->qrv.get());
  q.ParentParser = &parent;
  q.xml.LoadXml(
      "<root><v cat=\"iview\" block=\"b1\"><a0>v</a0><a2></a2><a10>True</a10><a41>true</a41><a50>22</a50>"
      "<a51>-1</a51><a63>TRUE</a63><a6>x := 1\n  {Upper} \ny := 2</a6></v>"
      "<hyperlinks><h1 source=\"city\"/></hyperlinks>"
      "<city cat=\"querycol\"><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city>"
      "<city_hlink cat=\"querycol\"><a2>city_HLINK</a2><a4>c</a4><a17>1</a17><a5>0</a5></city_hlink>"
      "<wkid cat=\"column\"><a2>wkid</a2><a4>c</a4><a17>1</a17><a5>0</a5></wkid></root>");
  q.Open("v", "Given caption");
  EXPECT_EQ(q.QueryCaption, "Given caption");
  EXPECT_EQ(q.block, "b1");
  EXPECT_TRUE(q.rowseparator);
  EXPECT_TRUE(q.GetAbsCheck());
  EXPECT_TRUE(q.hideFirstCol);
  EXPECT_FALSE(q.hideColLines);
  EXPECT_EQ(q.rowheight, "22");
  EXPECT_EQ(q.rfixedrow, 1);
  EXPECT_TRUE(q.ParamsAccepted);
  EXPECT_EQ(q.ExprSetList, (std::vector<std::string>{"x := 1", "{upper}", "y := 2"}));
  EXPECT_EQ(q.Cols[0]->HlinkColNo, 1);
  EXPECT_TRUE(q.HasWorkIdColumn());
  EXPECT_EQ(Attr(q.GetHyperlinkNode("city"), "source"), "city");
  EXPECT_FALSE(q.GetHyperlinkNode("City"));
  EXPECT_EQ(q.NotInView, (std::vector<std::string>{"amount", "city"}));
}

TEST_F(EngineObject, TheExpressionSetAndTheNotInViewFileEndLinesWithCrLfLfOrCr) {
  gf().AppName = "demo";
  ForceDirectories(s->folder.Path() + "Views");
  WriteStringToFile(s->folder.Path() + "Views/demov.niv", "amount\rcity\r\nzip\r");
  TFennicQuery q(s->qrv.get());
  q.ParentParser = &Parent();
  q.xml.LoadXml(
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a6>x := 1&#13;  {Upper} &#13;&#10;y := 2</a6></v>"
      "<city cat=\"querycol\"><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city></root>");
  q.Open("v", "Given caption");
  EXPECT_EQ(q.ExprSetList, (std::vector<std::string>{"x := 1", "{upper}", "y := 2"}));
  EXPECT_EQ(q.NotInView, (std::vector<std::string>{"amount", "city", "zip"}));
}

TEST_F(EngineObject, IndexPageSettings) {
  TFennicQuery q(s->qrv.get());
  q.parser->RegisterVar("indexpage", 'c', "TRUE");
  q.parser->RegisterVar("startingpageno", 'c', "abc");
  q.SetIndexPageProperty();
  EXPECT_TRUE(q.printIndexPage);
  EXPECT_FALSE(q.IsAppendIndpage);
  EXPECT_EQ(q.startingpageno, 0);
  EXPECT_NE(s->ErrorLog().find("\\uFennicQuery\\SetIndexPageProperty - "), std::string::npos);
  q.parser->RegisterVar("startingpageno", 'c', "4");
  q.SetIndexPageProperty();
  EXPECT_EQ(q.startingpageno, 4);
}

}  // namespace
}  // namespace qrv::test
