// Parameters of a view: binding, dynamic column placeholders, values from the definition and
// the selection tables of multi-select parameters.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"
#include "database/uXDS.h"
#include "platform/uPaths.h"

namespace qrv::test {
namespace {

using ViewParams = IviewTest;

// Checks how parameter values reach a view: bound to :name, put in place of {name} as a column, or
// taken from defaults, SQL in the definition, a host event or a saved file. The binding tests call
// PrepareSQL, AssignParamValues and OpenQueries in that order; others drive ProcessParams or
// RegisterParamVars. ParentParser links a query to its caller's evaluator, and values pass both
// ways. View wraps a SQL text in a definition with the columns city and col, with extra adding
// parameter nodes. Its texts go into the XML unescaped, so a > is passed as an entity.
std::string View(const std::string& sql, const std::string& extra = "") {
  return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>1</a17><a5>0</a5></city>"
         "<col cat=\"querycol\"><a1>q1</a1><a2>col</a2><a3>col</a3><a4>c</a4><a17>1</a17><a5>0</a5></col>" + extra +
         "</root>";
}

TEST_F(ViewParams, GivenParametersAreOnlyBoundWithTheirTypes) {
  auto q = Query(IviewFixture("sales.xml"));
  q->ParamsGiven = true;
  q->parser->RegisterVar("fromdate", 'd', "01/03/2024");
  q->RegisterParamVars();  // nothing: the caller gave the values
  EXPECT_EQ(q->parser->GetVarValue("fromdate"), "01/03/2024");
  q->PrepareSQL();
  q->AssignParamValues();
  q->OpenQueries();
  EXPECT_EQ(q->QueryList[0]->RecordCount(), 2);
  EXPECT_EQ(s->TraceCount("fromdate(d)=01/03/2024"), 1);

  // A parameter that nobody registered is bound with no type and an empty value: no error, and no
  // row matches.
  auto m = Query(View("select city from sales where city = :nosuch"), "v");
  m->PrepareSQL();
  m->AssignParamValues();
  m->OpenQueries();
  EXPECT_EQ(m->QueryList[0]->RecordCount(), 0);
  EXPECT_EQ(s->TraceCount("nosuch()="), 1);
}

TEST_F(ViewParams, DynamicColumnTakesAnIdentifierAndRenamesTheColumn) {
  auto q = Query(View("select {col} from sales t order by 1"), "v");
  q->parser->RegisterVar("col", 'c', "t.amount");
  q->PrepareSQL();
  q->AssignParamValues();
  EXPECT_EQ(q->QueryList[0]->CDS()->CommandText(), "select t.amount from sales t order by 1");
  // The definition's column col is looked up under its new name. The SQL keeps the alias t., while
  // the column, its heading and the variable take the part after the dot.
  const TColData* c = q->GetColData("amount");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ColumnHeading, "amount");
  EXPECT_EQ(q->ColNames[1], "amount");
  EXPECT_EQ(q->parser->GetVarValue("col"), "amount");
  q->OpenQueries();
  EXPECT_EQ(q->QueryList[0]->RecordCount(), 4);

  // From the caller's evaluator first; a value only the query knows is handed to the caller.
  TFennicEVAL& parent = Parent();
  // Here col is known to the caller alone and other to the query alone; the SQL gets both, and the
  // caller receives other with its alias.
  auto p = Query(View("select {col}, {other} from sales t"), "v");
  p->ParentParser = &parent;
  parent.RegisterVar("col", 'c', "city");
  p->parser->RegisterVar("other", 'c', "t.saledate");
  p->PrepareSQL();
  p->AssignParamValues();
  EXPECT_EQ(p->QueryList[0]->CDS()->CommandText(), "select city, t.saledate from sales t");
  EXPECT_EQ(parent.GetVarValue("other"), "t.saledate");

  auto e = Query(View("select city{col} from sales"), "v");
  e->PrepareSQL();
  e->AssignParamValues();  // an empty value removes the placeholder
  EXPECT_EQ(e->QueryList[0]->CDS()->CommandText(), "select city from sales");
}

TEST_F(ViewParams, DynamicValuesThatAreNoColumnReferenceAreRefused) {
  // Accepted is a name, or alias and name with one dot. a.b.c has a part too many and t. lacks its
  // second one; the rest bring blanks, quotes or more SQL.
  for (const char* value : {"amount desc", "x'y", "a.b.c", "1;drop table sales", "(select 1)", "t."}) {
    auto q = Query(View("select {col} from sales"), "v");
    q->parser->RegisterVar("col", 'c', value);
    q->PrepareSQL();
    try {
      q->AssignParamValues();
      ADD_FAILURE() << value << " accepted";
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), "Invalid SQL") << value;
    }
    EXPECT_EQ(q->QueryList[0]->CDS()->CommandText(), "select {col} from sales") << value;
  }
  auto open = Query(View("select {col from sales"), "v");
  open->PrepareSQL();
  EXPECT_THROW(open->AssignParamValues(), EDatabaseError);
}

TEST_F(ViewParams, ValuesFromTheDefinitionAcceptSqlNullAndTheDocument) {
  const std::string params =
      "<p1 cat=\"params\"><a0>top</a0><a4>c</a4><a11>select max(city) from sales where amount &gt; :minamt</a11>"
      "<a13>accept</a13><a12>true</a12></p1>"
      "<p2 cat=\"params\"><a0>pick</a0><a4>c</a4><a11>select max(city) from sales</a11><a13>select</a13></p2>"
      "<p3 cat=\"params\"><a0>gone</a0><a4></a4></p3>"
      "<p4 cat=\"params\"><a0>twice</a0><a4>n</a4><a6>3 * 2</a6></p4>"
      "<p5 cat=\"params\"><a0>flt</a0><a4>c</a4><a11>select city from sales where city = 'South' {dynamicfilter1}</a11>"
      "<a13>Accept</a13></p5>";
  TFennicEVAL& parent = Parent();
  parent.RegisterVar("gone", 'c', "null");
  parent.RegisterVar("minamt", 'n', "8");
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->ParentParser = &parent;
  q->ParamsGiven = true;
  q->xml.LoadXml(View("select city from sales", params));
  q->Open("v", "");
  // Two values for minamt: 6 here, 8 at the caller. West's largest amount is 7, so top becomes
  // West with 6 bound and would miss it with 8.
  q->parser->RegisterVar("minamt", 'n', "6");
  q->ProcessParams();
  EXPECT_EQ(q->parser->GetVarValue("top"), "West");  // bound from the query's own variable
  EXPECT_EQ(q->parser->GetVarValue("pick"), "");
  EXPECT_EQ(q->parser->GetVarValue("gone"), "");
  EXPECT_EQ(q->parser->GetVarValue("twice"), "6");
  // The mode Accept counts in spite of its capital, and {dynamicfilter1} is taken out before the
  // SQL runs.
  EXPECT_EQ(q->parser->GetVarValue("flt"), "South");
  EXPECT_EQ(ChildText(ChildNode(q->xml.Root(), "v"), "top"), "West");
  EXPECT_EQ(s->TraceCount("top[c]=West"), 1);
}

TEST_F(ViewParams, HostEventsAndDefaultsOfUnsetParameters) {
  const std::string params =
      "<fromdate cat=\"params\"><a0>fromdate</a0><a4>Date</a4><a56>01/01/2024</a56></fromdate>"
      "<username cat=\"params\"><a0>username</a0><a4>c</a4><a56>someone</a56></username>"
      "<region cat=\"params\"><a0>region</a0><a56>r1</a56></region>";
  auto q = Query(View("select city from sales", params), "v");
  // username already has a value, so its default someone is not used; the event returns nothing
  // for fromdate, which falls back to its default.
  q->parser->RegisterVar("username", 'c', "me");
  q->GetParamValue = [](const std::string& name, const std::string& type) {
    return name == "region" ? "r9 " + type : "";
  };
  q->RegisterParamVars();
  EXPECT_EQ(q->parser->GetVarValue("fromdate"), "01/01/2024");
  // LastVarType belongs to the latest GetVarValue, so this check has to follow the fromdate lookup
  // directly. The type word Date is reduced to d.
  EXPECT_EQ(q->parser->LastVarType, "d");
  EXPECT_EQ(q->parser->GetVarValue("username"), "me");
  EXPECT_EQ(q->parser->GetVarValue("region"), "r9 C");
  // The name is matched whatever its case, and the answer is the default in the definition, not
  // the event's r9 C.
  EXPECT_EQ(q->GetParamValues("REGION"), "r1");
  EXPECT_EQ(q->GetParamValues("none"), "");

  int entered = 0;
  bool hidden = false;
  q->EnterParams = [&] {
    ++entered;
    // The flag is copied during the call because it is cleared again by the time ProcessParams
    // returns.
    hidden = q->ProcessParamForHiddenWin;
  };
  q->displayParamWin = true;
  q->ProcessParams();
  EXPECT_EQ(entered, 1);
  EXPECT_FALSE(hidden);
  q->displayParamWin = false;
  q->ProcessParams();
  EXPECT_EQ(entered, 2);
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(q->ProcessParamForHiddenWin);

  q->PList = {"City=North", "x=1"};
  EXPECT_EQ(q->GetQryParamValue("city"), "North");
  EXPECT_EQ(q->GetQryParamValue("y"), "");
}

TEST_F(ViewParams, MultiSelectTablesAreFoundByConnectionNumber) {
  // The table name is the parameter name, then selection, then SesCount 7. zone is a multi-select
  // too but has no such table, and city is of another kind, so region alone is reported.
  db->Exec("create table regionselection7 (selection varchar(20) primary key)");
  const std::string params =
      "<region cat=\"params\"><a0>region</a0><a13>Multi Select</a13></region>"
      "<zone cat=\"params\"><a0>zone</a0><a13>multi select</a13></zone>"
      "<city cat=\"params\"><a0>city</a0><a13>accept</a13></city>";
  gf().SesCount = 7;
  auto q = Query(View("select city from sales", params), "v");
  q->GetMultiSelectParamTableForDrillDownIviews();
  EXPECT_EQ(gf().selectTable, "regionselection7");
  EXPECT_EQ(s->TraceCount("Multi Select Table Names : regionselection7"), 1);
  gf().selectTable.clear();
  q->displayParamWin = true;
  q->GetMultiSelectParamTableForDrillDownIviews();
  EXPECT_EQ(gf().selectTable, "");
}

TEST_F(ViewParams, SavedValuesFileKeepsTheLastSelectionList) {
  gf().AppName = "demo";
  gf().username = "ann";
  ForceDirectories(s->folder.Path() + "Params/demo/ann");
  // Two seltable entries: the later b1,b2, replaces a1, instead of being added to it.
  WriteStringToFile(s->folder.Path() + "Params/demo/ann/v.xml",
                    "<root><e seltable=\"a1,\"/><p param=\"cityname\" value=\"North\" datatype=\"Character\"/>"
                    "<e seltable=\"b1,b2,\"/><x other=\"1\"/></root>");
  TFennicEVAL& parent = Parent();
  auto q = Query(View("select city from sales"), "v");
  q->ParentParser = &parent;
  q->ParamsGiven = true;
  q->PaginationParamsGiven = true;
  q->ProcessParams();
  EXPECT_EQ(gf().selectTable, "b1,b2,");
  EXPECT_EQ(q->parser->GetVarValue("cityname"), "North");
  EXPECT_EQ(q->parser->LastVarType, "c");
  EXPECT_EQ(parent.GetVarValue("cityname"), "North");
  EXPECT_EQ(s->TraceCount("Processing Params"), 0);

  // The user's part of the path is a bare name: no file outside the folder is read.
  gf().username = "../ann";
  // Params/demo/../ann is this folder, so a file really lies where ../ann would lead, and the
  // false below cannot be put down to a missing file.
  ForceDirectories(s->folder.Path() + "Params/ann");
  WriteStringToFile(s->folder.Path() + "Params/ann/v.xml", "<root><e seltable=\"z,\"/></root>");
  EXPECT_FALSE(q->LoadSavedParamValues());
  gf().username = "bob";
  EXPECT_FALSE(q->LoadSavedParamValues());
}

TEST(DynamicFilters, PlaceholdersAreRemovedAndAnOpenOneIsRefused) {
  EXPECT_EQ(TFennicQuery::RemoveDynamicFilters("select a from t where 1=1 {dynamicfilter1} and {DynamicFilter_b}"),
            "select a from t where 1=1  and ");
  EXPECT_EQ(TFennicQuery::RemoveDynamicFilters("x } {dynamicfilterA} y"), "x }  y");
  EXPECT_EQ(TFennicQuery::RemoveDynamicFilters(""), "");
  // The one closing brace comes too early to end this placeholder, so it counts as open.
  EXPECT_THROW(TFennicQuery::RemoveDynamicFilters("a } b {dynamicfilter1 c"), EDatabaseError);
}

}  // namespace
}  // namespace qrv::test
