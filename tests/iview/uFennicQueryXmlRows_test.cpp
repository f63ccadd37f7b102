// Server-side XML rows: the statements written for Microsoft SQL Server and Oracle (golden text
// through the capture driver), the copy of the returned rows into the XML document, and the
// engines and outputs that walk the rows instead.
#include <gtest/gtest.h>

#include "DocTestEnv.h"

namespace qrv::test {
namespace {

// A view session on the capture driver of one engine.
struct XmlRows : ::testing::Test {
  // The catalogue is handed over here, so a test that wants a fresh one must replace it before
  // calling Open.
  void Open(const std::string& engine) {
    s = OpenSession(engine, "cap", catalogue);
    s->gf().IsService = true;
  }
  // Any statement that holds `part` is answered with one row whose single column xmlcol carries
  // the text, the shape in which the server returns the rows.
  void Answer(const std::string& part, const std::string& xmlText) {
    catalogue->Answer(part, TCaptureCatalogue::Row({"xmlcol"}, {xmlText}));
  }
  // A whole run without a grid and with the parameters taken as given. `before` acts on the object
  // before the view is loaded. The reference returned is good until the next Run, which replaces
  // q.
  TestQuery& Run(const std::string& text, const std::function<void(TestQuery&)>& before = {}) {
    q = std::make_unique<TestQuery>(s->qrv.get());
    if (before) before(*q);
    q->SetStringGrid(nullptr);
    q->ParamsGiven = true;
    q->xml.LoadXml(text);
    q->Open("v", "");
    q->ExecuteQuery();
    return *q;
  }
  // The statements sent that hold `part`.
  std::vector<std::string> Sent(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& st : catalogue->Statements)
      if (st.sql.find(part) != std::string::npos) out.push_back(st.sql);
    return out;
  }
  // With QRV_WRITE_GOLDEN set the file is first rewritten from this run, so the comparison then
  // says nothing about the former text; look at the changed file itself.
  void ExpectGolden(const std::string& doc, const std::string& name) {
    const std::string path = std::string(QRV_FIXTURES) + "/iview/" + name;
    if (std::getenv("QRV_WRITE_GOLDEN")) WriteStringToFile(path, doc);
    EXPECT_EQ(doc, IviewFixture(name)) << doc;
  }
  // Members are destroyed from last to first. q holds a pointer taken from s, so it has to stay
  // declared after it.
  std::shared_ptr<TCaptureCatalogue> catalogue = std::make_shared<TCaptureCatalogue>();
  std::unique_ptr<ProviderSession> s;
  std::unique_ptr<TestQuery> q;
};

// Both columns and the sort key carry a table alias. Such an alias is unknown outside a derived
// table, which is what the rewriting has to deal with.
const char* kJoinSql = "select a.x, b.y from t a join u b on a.id = b.id order by a.x desc";

// The order by is taken off the inner statement, which SQL Server would refuse in a derived table,
// and set on the outer one. There a.x becomes x, since the alias a no longer exists.
TEST_F(XmlRows, MsSqlGetsTheRowsAsOneXmlText) {
  Open("ms sql");
  Answer("for xml raw", "<rowdata><row x=\"1\" y=\"a\"/><row x=\"2\"/></rowdata>");
  Run(View(kJoinSql, Col("x", "X", "n", 10) + Col("y", "Y", "c", 10)));
  const std::string expected =
      "select cast(( select * from ( select a.x, b.y from t a join u b on a.id = b.id  ) ZnXML order by x desc "
      "for xml raw, root('rowdata')) as text) as xmlcol ";
  EXPECT_EQ(Sent("xmlcol"), std::vector<std::string>{expected});
  // A re-run after a reconnection runs the rewritten statement.
  EXPECT_EQ(q->RerunSql(), expected);
  ExpectGolden(Indented(q->Data), "xml_rows_mssql.xml");
  // The first row is a template with all columns empty and is not part of reccount, hence three
  // rows and a count of 2. The last row has no y: for xml raw leaves out the attribute of a null
  // value, and the copy does not add it.
  EXPECT_EQ(Python(R"(
import sys, xml.etree.ElementTree as ET
d = ET.parse(sys.argv[1]).getroot()
print(d.get('perfxml'), d.find('headrow').get('reccount'), [r.attrib for r in d.find('rowdata')])
)",
                   q->Data.Xml()),
            "true 2 [{'x': '', 'y': ''}, {'x': '1', 'y': 'a'}, {'x': '2'}]\n");
}

// With SQL paging on there is no derived table: the statement goes into the cast as it is, so its
// order by may stay in place with the alias a.
TEST_F(XmlRows, WithSqlPagingTheWholeStatementIsWrapped) {
  Open("ms sql");
  Answer("for xml raw", "<rowdata/>");
  Run(View(kJoinSql, Col("x", "X", "n", 10) + Col("y", "Y", "c", 10)),
      [this](TestQuery&) { s->gf().IViewSQLPagination = true; });
  EXPECT_EQ(Sent("xmlcol"), std::vector<std::string>{"select cast(( " + std::string(kJoinSql) +
                                                       " for xml raw, root('rowdata')) as text) as xmlcol "});
}

// Oracle has no short form for whole rows, so each column is listed in XMLATTRIBUTES. The
// statement sent ends in getClobVal(), while the one kept for a re-run does not.
TEST_F(XmlRows, OracleListsTheColumnsAndCopiesTheServersLetterCase) {
  Open("oracle");
  Answer("XMLATTRIBUTES", "<rowdata><row NAME=\"n1\" CODE=\"c1\"/></rowdata>");
  Run(View("select code, name, amount from t", Col("code", "Code", "c", 10) + Col("name", "Name", "c", 10) +
                                                   Col("amount", "Amount", "n", 10)));
  const std::string head = "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(code,name,amount)) )))";
  EXPECT_EQ(Sent("xmlcol"),
            std::vector<std::string>{head + ".getClobVal() as xmlcol from ( select code, name, amount from t ) ZnXML "});
  EXPECT_EQ(q->RerunSql(), head + " as xmlcol from ( select code, name, amount from t ) ZnXML ");
  // The first row's NAME and CODE turn on upper case: the column the server left out is AMOUNT.
  XmlNode templ = FirstElement(ChildNode(q->Data.Root(), "rowdata"));
  // The server's row has NAME before CODE; the template follows the column order of the view
  // instead.
  std::string names;
  for (auto a = templ.first_attribute(); a; a = a.next_attribute()) names += std::string(a.name()) + "=" + a.value() + ";";
  EXPECT_EQ(names, "CODE=;NAME=;AMOUNT=;");
}

// The server may answer with an empty root element or with an empty text, and both must lead to
// the same document.
TEST_F(XmlRows, NoRowsGiveTheTemplateAndZeroCounters) {
  Open("ms sql");
  for (const char* text : {"<rowdata/>", ""}) {
    // Without this the count of 1 below would include the statement of the pass before.
    catalogue->Statements.clear();
    Answer("for xml raw", text);
    Run(View("select x from t", Col("x", "X", "n", 10)));
    EXPECT_EQ(Sent("xmlcol").size(), 1u);
    XmlNode head = ChildNode(q->Data.Root(), "headrow");
    EXPECT_EQ(Attr(head, "reccount"), "0") << text;
    EXPECT_EQ(Attr(head, "totalrows"), "0");
    EXPECT_EQ(Attr(head, "datarows"), "0");
    // The template row is there even without data, so a reader can still learn the column names.
    EXPECT_EQ(NodeXml(ChildNode(q->Data.Root(), "rowdata")), "<rowdata><row x=\"\"/></rowdata>");
  }
}

TEST_F(XmlRows, AReturnedTextThatIsNoXmlFailsTheRun) {
  Open("ms sql");
  Answer("for xml raw", "<rowdata><row");
  try {
    Run(View("select x from t", Col("x", "X", "n", 10)));
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    // rfind with position 0 asks whether the message begins with this text; what follows comes
    // from the error itself and is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Exception on populating the XML data :", 0), 0u) << e.what();
  }
}

// Each case lacks one condition for the server-side form: the engine name in lower case, no list
// purpose, bPerfData on, and no JSON output. The plain statement must then be sent once and the
// document must not carry the perfxml mark.
TEST_F(XmlRows, OtherEnginesOutputsAndViewsWalkTheRows) {
  struct Case {
    const char* engine;
    std::function<void(TestQuery&)> before;
  };
  const Case cases[] = {
      {"MS SQL", {}},
      {"ms sql", [](TestQuery& v) { v.purpose = "list"; }},
      {"ms sql", [](TestQuery& v) { v.bPerfData = false; }},
      {"ms sql", [](TestQuery& v) { v.ShowAsJsonForWeb = true; }},
  };
  for (const Case& c : cases) {
    // A new record for each case, so Sent() finds nothing from an earlier one. It has to be made
    // before Open, which passes it to the session.
    catalogue = std::make_shared<TCaptureCatalogue>();
    Open(c.engine);
    Run(View("select x from t", Col("x", "X", "n", 10)), c.before);
    EXPECT_TRUE(Sent("xmlcol").empty()) << c.engine;
    EXPECT_EQ(Sent("select x from t").size(), 1u) << c.engine;
    EXPECT_FALSE(HasAttr(q->Data.Root(), "perfxml"));
  }
}

// The result is a position counted from 1, with 0 for none. In the first case 16 characters stand
// before the clause, which gives 17. In the last case the inner clause is passed over and the
// outer one at 46 is found.
TEST(FindTopLevelOrderBy, OnlyAnOrderByOfTheOuterStatement) {
  struct Case {
    const char* sql;
    int at;
  };
  const Case cases[] = {
      {"select a from t order by a", 17},
      {"select a from (select a from t order by a) x where a > 1", 0},
      // Nothing after it names a table: taken as the outer one.
      {"select a from (select top 5 a from t order by a) x", 38},
      {"select a from t", 0},
      {"select a from (select a from t order by b) x order by a", 46},
  };
  for (const Case& c : cases) EXPECT_EQ(TFennicQuery::FindTopLevelOrderBy("order by", c.sql), c.at) << c.sql;
}

using PgXmlRows = DocRun;

TEST_F(PgXmlRows, PostgreSqlWalksTheRowsOfAPlainView) {
  // bPerfData is switched on and stays on, so it is the engine that keeps this run from using the
  // server-side form.
  Run(View("select city from sales order by 1", Col("city", "City", "c", 10)), {},
      [](TestQuery& v) { v.bPerfData = true; });
  EXPECT_TRUE(q->bPerfData);
  EXPECT_FALSE(HasAttr(q->Data.Root(), "perfxml"));
  EXPECT_EQ(Attr(ChildNode(q->Data.Root(), "headrow"), "reccount"), "4");
}

}  // namespace
}  // namespace qrv::test
