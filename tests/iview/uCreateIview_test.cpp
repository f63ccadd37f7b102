// Report views generated from SQL: the definition document and the designer tables, on real
// PostgreSQL and MariaDB servers.
#include "iview/uCreateIview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "iview/KvdTestEnv.h"
#include "iview/uiViewXML.h"
#include "provider/uZnProvider.h"

namespace qrv {
namespace {

// Runs TCreateIview on the test engines through two entry points: CreateIviewXML builds and stores
// a definition document, while CreateIview fills the kvd_ designer tables. Generate wraps the
// first and reloads doc with the resulting definition, which Obj and Prop then read, so doc
// mirrors the latest Generate. Design wraps the second and leaves doc alone; its tests read the
// tables back with SQL. Both return the error text, where an empty string means success, and a
// repeated call builds on the rows or definition the earlier one left in the database. Tests
// return early when Ready() is false.
class CreateIviewTest : public test::KvdEngineTest {
 protected:
  // A new TCreateIview per call carries no state over, so a rerun sees only what was stored. The
  // document is reloaded on failure too, so check the returned text before trusting doc.
  std::string Generate(const std::string& name, const std::string& sql, const std::string& params,
                       const std::string& defPage = "") {
    TCreateIview c(&qrv());
    const std::string r = c.CreateIviewXML(name, name + " caption", sql, params, defPage);
    doc.LoadXml(c.Definition().Xml());
    return r;
  }
  std::string Design(const std::string& name, const std::string& sql, const std::string& params,
                     const std::string& caption = "Cap") {
    TCreateIview c(&qrv());
    return c.CreateIview(name, caption, sql, params);
  }
  // Yields a node that tests as false when the definition has no such object, which is how absence
  // is asserted. The lookup is by XML name, so case matters.
  XmlNode Obj(const std::string& name) const { return ChildNode(doc.Root(), name); }
  std::string Prop(const std::string& obj, const std::string& code) const { return ChildText(Obj(obj), code); }
  // A column of the designer row of table found by where.
  std::string Kvd(const std::string& table, const std::string& col, const std::string& where) const {
    return Scalar("select " + col + " from " + table + " where " + where);
  }
  // Adds up the six designer tables without filtering by view, so 0 means that no view left a row
  // behind.
  int KvdRows() const {
    int n = 0;
    for (const char* t : {"kvd_iviewmain", "kvd_iviewcomps", "kvd_iviewbuttons", "kvd_iviewsql", "kvd_iviewparams",
                          "kvd_iviewcols"})
      n += std::stoi(Count(t));
    return n;
  }

  XmlDoc doc;
};
QRV_ON_EVERY_ENGINE(CreateIviewTest);

// ---- The definition document ------------------------------------------------------------------

TEST_P(CreateIviewTest, ParametersColumnsAndSqlOfANewView) {
  if (!Ready()) return;
  // Mixes both kinds of line break and ends with one, which must not open a fourth line element.
  // The placeholder :other is deliberately left out of the parameter text.
  const std::string sql = "select a, d, s from t\r\nwhere d >= :pfrom and a < :PTO\nand s <> :pcity or s = :other\n";
  ASSERT_EQ(Generate("sales", sql, "pfrom=d,PTO=N,pcity=x"), "");
  // The ord values follow the order of the parameter text. Type letters are read without regard to
  // case, so N gives Numeric, and x, which is neither d nor n, ends up as Character.
  const std::vector<std::tuple<std::string, std::string, std::string>> params = {
      {"pfrom", "1", "Date/Time"}, {"PTO", "2", "Numeric"}, {"pcity", "3", "Character"}};
  for (const auto& [name, ord, type] : params) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Obj(name));
    EXPECT_EQ(Attr(Obj(name), "cat"), "params");
    EXPECT_EQ(Attr(Obj(name), "ord"), ord);
    EXPECT_EQ(Prop(name, "a4"), type);
    EXPECT_EQ(Prop(name, "a13"), "Accept");
    EXPECT_EQ(Prop(name, "a1"), "Task1");
    EXPECT_EQ(Prop(name, "a0"), name);
  }
  EXPECT_FALSE(Obj("other")) << "a parameter the text does not name runs as character and gets no object";
  // The SQL keeps its text and placeholders, one line element per line, none after the last break.
  const XmlNode a2 = ChildNode(Obj("row1"), "a2");
  // The first line ended in CR LF; the expected text shows that the CR goes with the break instead
  // of staying in the element.
  EXPECT_EQ(ChildText(a2, "l0"), "select a, d, s from t");
  EXPECT_EQ(ChildText(a2, "l2"), "and s <> :pcity or s = :other");
  EXPECT_FALSE(ChildNode(a2, "l3"));
  EXPECT_EQ(Prop("row1", "a4"), "reportsql");
  EXPECT_EQ(Prop("iview", "b9"), "sales");
  EXPECT_EQ(Prop("iview", "a55"), "select row");
  EXPECT_EQ(Attr(ChildNode(Obj("comps"), "x__head"), "caption"), "sales caption");
  EXPECT_EQ(Attr(ChildNode(Obj("comps"), "btn2"), "img"), "preveiw.bmp");
  // Stored, and copied to the relational tables.
  EXPECT_EQ(Count("iviews", "name = 'sales'"), "1");
  // Three rows for four placeholders: :other has no object and so no row either.
  EXPECT_EQ(Count("IVIEWPARAMS", "INAME = 'sales'"), "3");
  EXPECT_EQ(Count("IVIEWCOLS", "INAME = 'sales'"), "3");
}

TEST_P(CreateIviewTest, ColumnTypesAndNames) {
  if (!Ready()) return;
  // MariaDB's cast accepts datetime but not timestamp as a target type, hence a spelling per
  // engine.
  const std::string ts = Pg() ? "cast(d as timestamp)" : "cast(d as datetime)";
  // PostgreSQL folds the unquoted alias Amount to lower case itself while MariaDB reports it as
  // written, so finding it as amount below depends on the generator lower-casing names. The last
  // alias collides on purpose with the definition's own iview object.
  ASSERT_EQ(Generate("types", "select a as Amount, " + ts + " as stamp, s, 1 + a as iview from t", ""), "");
  EXPECT_EQ(Prop("amount", "a4"), "Numeric");
  EXPECT_EQ(Prop("amount", "a14"), "Right");
  EXPECT_EQ(Prop("amount", "a3"), "amount");
  EXPECT_EQ(Prop("stamp", "a4"), "Date/Time");
  EXPECT_EQ(Prop("stamp", "a14"), "Left");
  EXPECT_EQ(Prop("s", "a4"), "Character");
  // A column named like an existing object gets no column object.
  EXPECT_EQ(Attr(Obj("iview"), "cat"), "iview");
  // Only PostgreSQL returns a real boolean here; MariaDB gives a number for the comparison, so the
  // Character result would not hold there.
  if (Pg()) {
    ASSERT_EQ(Generate("flags", "select a > 0 as flag from t", ""), "");
    EXPECT_EQ(Prop("flag", "a4"), "Character");
  }
}

TEST_P(CreateIviewTest, DynamicFilterPlaceholders) {
  if (!Ready()) return;
  struct Case {
    std::string sql;
    std::string result;
  };
  // The keyword matches in any case and a placeholder ends at its own closing brace, so the quoted
  // '}' in the second text stays part of the SQL. Without a closing brace the text is refused
  // before anything is stored.
  const std::vector<Case> cases = {
      {"select a from t where 1=1 {DynamicFilter a}", ""},
      {"select a from t where {dynamicFILTER x} 1=1 and s <> '}' {dynamicfilter y}", ""},
      {"select a from t {DYNAMICFILTER unclosed", "Invalid SQL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A number per case makes every text a new view; the refused third one is df3, looked up at
    // the end.
    const std::string name = "df" + std::to_string(++n);
    EXPECT_EQ(Generate(name, c.sql, ""), c.result);
    if (c.result.empty()) {
      EXPECT_EQ(ChildText(ChildNode(Obj("row1"), "a2"), "l0"), c.sql) << "the stored SQL keeps them";
    }
  }
  // The failure is logged by the SQL step, then by the generation, which stored nothing.
  const std::string log = s_->ErrorLog();
  const size_t sqlStep = log.find("\\uCreateIView\\ExecuteIviewSQL - Invalid SQL");
  ASSERT_NE(sqlStep, std::string::npos) << log;
  const size_t generation = log.find("\\uCreateIView\\CreateIviewXML - Invalid SQL");
  ASSERT_NE(generation, std::string::npos) << log;
  EXPECT_GT(generation, sqlStep);
  EXPECT_EQ(Count("iviews", "name = 'df3'"), "0");
}

TEST_P(CreateIviewTest, PageAndAccessRowsForANewViewOnly) {
  if (!Ready()) return;
  struct Case {
    std::string roles, defPage;
    std::string access, pages;
  };
  // A lower-case default gets no access row, while Default does, so that comparison respects case.
  // The list ends at an empty entry: a,,b gives only a. TRUE and t ask for a page, yes does not.
  const std::vector<Case> cases = {
      {"default,x", "TRUE", "x", "1"},
      {"a,,b", "t", "a", "1"},
      {"Default,x", "yes", "Default|x", "0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles);
    const std::string name = "acc" + std::to_string(++n);
    gf().userroles = c.roles;
    ASSERT_EQ(Generate(name, "select a from t", "", c.defPage), "");
    const std::string where = "sname = " + Lit(name) + " and stype = 'i'";
    // Both engines join the role names in sorted order, so one expected string serves for either.
    EXPECT_EQ(Scalar("select " + std::string(Pg() ? "string_agg(rname, '|' order by rname)"
                                                      : "group_concat(rname order by rname separator '|')") +
                     " from znuseraccess where " + where),
              c.access);
    EXPECT_EQ(Count("znpages", "name = " + Lit("PageIv" + name)), c.pages);
    // Generated again: the view is stored, so neither access rows nor a page are added.
    ASSERT_EQ(Generate(name, "select a, s from t", "", "true"), "");
    // For acc3 this still expects 0 although the second call passed true: a page can only come
    // with the first generation.
    EXPECT_EQ(Count("znpages", "name = " + Lit("PageIv" + name)), c.pages);
    // One row more than there are separators: Default|x holds one bar, so two rows are expected.
    EXPECT_EQ(Count("znuseraccess", where), std::to_string(c.access.empty() ? 0 : 1 + std::count(c.access.begin(), c.access.end(), '|')));
    EXPECT_TRUE(Obj("s")) << "a rerun adds the new column to the stored definition";
  }
}

TEST_P(CreateIviewTest, DependenciesStayTheSameOverReruns) {
  if (!Ready()) return;
  ASSERT_EQ(Generate("deps", "select a from t where d >= :pfrom and s = :pcity", "pfrom=d,pcity=c"), "");
  // The designer gives pcity its own SQL, using pfrom and a name that is no parameter.
  XmlDocPtr stored = qrv().GetStructure("iviews", "deps", "", "");
  // Of the two placeholders only pfrom is a parameter, so pcount must be 1, and pfrom in turn
  // lists pcity in its a15. The edit reaches the database through the SetStructure call below.
  SetNodeText(ChildNode(ChildNode(stored->Root(), "pcity"), "a11"), "select s from t where d >= :pfrom and a = :nosuch");
  // A column named like pfrom in another case must not take its dependency list.
  XmlNode col = AddChild(stored->Root(), "PFROM");
  SetAttr(col, "cat", "querycol");
  AddChild(col, "a15", "True");
  qrv().SetStructure("iviews", "deps", "deps caption", *stored, false);
  // Several runs are needed because each starts from the stored result of the one before: links
  // that were appended instead of rebuilt would show as a growing pcount or list.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Generate("deps", "select a from t where d >= :pfrom and s = :pcity", "pfrom=d,pcity=c"), "");
    EXPECT_EQ(Attr(ChildNode(Obj("pcity"), "a11"), "pcount"), "1");
    EXPECT_EQ(ChildText(ChildNode(Obj("pfrom"), "a15"), "s"), "pcity");
    // Comparing the whole element also catches an added attribute or child, which a text
    // comparison could miss.
    EXPECT_EQ(NodeXml(ChildNode(Obj("PFROM"), "a15")), "<a15>True</a15>");
    EXPECT_FALSE(HasAttr(ChildNode(Obj("pfrom"), "a11"), "pcount")) << "pfrom has no SQL of its own";
  }
}

TEST_P(CreateIviewTest, ANameThatIsNoXmlNameFailsNamingIt) {
  if (!Ready()) return;
  // PostgreSQL names the column ?column?, MariaDB 1 + a.
  const std::string col = Pg() ? "?column?" : "1 + a";
  // The expression has no alias, so the engine's own name for it reaches the XML as an element
  // name. Both entry points must report it with the same text.
  EXPECT_EQ(Generate("bad", "select 1 + a from t", ""), "Invalid XML name: \"" + col + "\"");
  EXPECT_EQ(Design("bad", "select 1 + a from t", ""), "Invalid XML name: \"" + col + "\"");
  EXPECT_EQ(KvdRows(), 0);
}

// ---- The designer tables ----------------------------------------------------------------------

TEST_P(CreateIviewTest, ANewViewsDesignerRows) {
  if (!Ready()) return;
  ASSERT_EQ(Design("v1", "select a from t", ""), "");
  const std::string w = "INAME = 'v1'";
  // Pairs of a query and its expected value; a null reads as <null>. The stored SQL text ends in a
  // line break that the caller did not pass, which holds for a new row only.
  const std::vector<std::pair<std::string, std::string>> expect = {
      {"select HEADER1 from kvd_iviewmain", "v1"},
      {"select CAPTION from kvd_iviewmain", "Cap"},
      {"select DBLCLICK from kvd_iviewmain", "select row"},
      {"select parrange from kvd_iviewmain", "1"},
      {"select ViewType from kvd_iviewmain", "Classic"},
      {"select HEADING_COLOR from kvd_iviewmain", "clskyblue"},
      {"select PRINTPAGE_TOTAL from kvd_iviewmain", "T"},
      {"select ROW_HEIGHT from kvd_iviewmain", "18"},
      {"select Page_Size from kvd_iviewmain", "0"},
      {"select SH_GRAPH from kvd_iviewmain", "<null>"},
      {"select LocalNum from kvd_IVIEWCOMPS", "9"},
      {"select ABTN from kvd_IVIEWCOMPS", "6"},
      {"select count(*) from kvd_iviewbuttons", "7"},
      {"select ordno from kvd_iviewbuttons where BUTTON_NAME = 'btn1'", "1"},
      {"select ordno from kvd_iviewbuttons where BUTTON_NAME = 'x__head'", "7"},
      {"select CAPTION from kvd_iviewbuttons where BUTTON_NAME = 'x__head'", "Cap"},
      {"select HINT from kvd_iviewbuttons where BUTTON_NAME = 'btn3'", "Page Setup / Printer Setting"},
      {"select SNAME from kvd_iviewsql", "row1"},
      {"select ORDNO from kvd_iviewsql", "1"},
      {"select SCRIPTTEXT from kvd_iviewsql", "select a from t\r\n"},
      {"select CAT from kvd_iviewsql", "sql"},
      {"select TYPE from kvd_iviewsql", "reportsql"},
      {"select TASK from kvd_iviewsql", "Task1"},
      {"select BLOBNO from kvd_iviewsql", "1"},
      {"select count(*) from kvd_iviewparams", "0"},
      {"select count(*) from kvd_iviewcols", "1"},
      {"select ordno from kvd_iviewcols where F_NAME = 'a'", "1"},
      {"select DATATYPE from kvd_iviewcols where F_NAME = 'a'", "N"},
      {"select ALIGNMENT from kvd_iviewcols where F_NAME = 'a'", "Right"},
      {"select QUERY_NAME from kvd_iviewcols where F_NAME = 'a'", "Task1"},
      {"select ICAPTION from kvd_iviewcols where F_NAME = 'a'", "Cap"},
      {"select username from kvd_iviewcols", "maker"},
      {"select createdby from kvd_iviewmain", "maker"},
      {"select Cancel from kvd_iviewsql", "F"},
      {"select count(distinct kvd_iviewbuttonsid) from kvd_iviewbuttons", "7"},
  };
  for (const auto& [q, v] : expect) {
    SCOPED_TRACE(q);
    // Queries that already have a condition are extended with and, the others with where, so a new
    // entry must spell where in lower case with blanks around it.
    EXPECT_EQ(Scalar(q + (q.find(" where ") == std::string::npos ? " where " : " and ") + w), v);
  }
  EXPECT_NE(Scalar("select createdon from kvd_iviewmain"), "<null>");
  // The time itself cannot be predicted, but a new row must carry the same stamp in both columns.
  EXPECT_EQ(Scalar("select count(*) from kvd_iviewmain where createdon = modifiedon"), "1");
  EXPECT_EQ(Count("iviews"), "0") << "no definition is stored";
  EXPECT_EQ(Count("IVIEWMAIN"), "0") << "nor copied";
}

TEST_P(CreateIviewTest, ASecondCallChangesOnlyTheSqlRow) {
  if (!Ready()) return;
  ASSERT_EQ(Design("v1", "select a from t", "p=n"), "");
  // The snapshots include the row id and modifiedon, so deleting and reinserting a row, or
  // updating it with equal values, would show as a difference.
  const auto before = Rows("kvd_iviewmain", "kvd_iviewmainid,CAPTION,HEADER1,modifiedon", "kvd_iviewmainid");
  const auto buttonsBefore = Rows("kvd_iviewbuttons", "kvd_iviewbuttonsid,CAPTION,modifiedon", "ordno");
  const auto paramsBefore = Rows("kvd_iviewparams", "kvd_iviewparamsid,PNAME,DTYPE,modifiedon", "ordno");
  const auto colsBefore = Rows("kvd_iviewcols", "kvd_iviewcolsid,F_NAME,ICAPTION,modifiedon", "ordno");
  const std::string sqlId = Scalar("select kvd_iviewsqlid from kvd_iviewsql");
  // Two calls can fall within the same clock tick, so a marker replaces the stamp; otherwise a
  // rewritten row could look untouched.
  Exec("update kvd_iviewsql set modifiedon = 'old'");
  ASSERT_EQ(Design("v1", "select a from t", "p=d", "Other caption"), "");
  EXPECT_EQ(Rows("kvd_iviewmain", "kvd_iviewmainid,CAPTION,HEADER1,modifiedon", "kvd_iviewmainid"), before);
  EXPECT_EQ(Rows("kvd_iviewbuttons", "kvd_iviewbuttonsid,CAPTION,modifiedon", "ordno"), buttonsBefore);
  EXPECT_EQ(Rows("kvd_iviewparams", "kvd_iviewparamsid,PNAME,DTYPE,modifiedon", "ordno"), paramsBefore)
      << "an existing parameter keeps its row, its old type included";
  EXPECT_EQ(Rows("kvd_iviewcols", "kvd_iviewcolsid,F_NAME,ICAPTION,modifiedon", "ordno"), colsBefore);
  EXPECT_EQ(Count("kvd_iviewsql"), "1");
  EXPECT_EQ(Scalar("select kvd_iviewsqlid from kvd_iviewsql"), sqlId);
  EXPECT_EQ(Scalar("select SCRIPTTEXT from kvd_iviewsql"), "select a from t") << "the text exactly as passed";
  EXPECT_NE(Scalar("select modifiedon from kvd_iviewsql"), "old");
  // A new column of the same call carries the new caption.
  ASSERT_EQ(Design("v1", "select a, s from t", "p=d", "Third"), "");
  EXPECT_EQ(Scalar("select ICAPTION from kvd_iviewcols where F_NAME = 's'"), "Third");
  EXPECT_EQ(Scalar("select ordno from kvd_iviewcols where F_NAME = 's'"), "2");
}

TEST_P(CreateIviewTest, ParameterTexts) {
  if (!Ready()) return;
  struct Case {
    std::string first, second;  // parameter texts of two calls
    std::string rows;           // PNAME|DTYPE|PORD|ordno per row after the second, "" none
    std::string result;         // of the second call
  };
  // New names are numbered after the existing ones, as a, b and x get 4 to 6. An existing name
  // matches in any case and keeps its spelling and type. A blank separates entries like a comma,
  // so "a = n" yields an empty name, and the failed call leaves the earlier k row. A new name
  // given twice makes one row with the last type and position 2. Dropping p1 removes its row, but
  // p2 stays at 2 because nothing is renumbered.
  const std::vector<Case> cases = {
      {"p1=n,p2=n,p3=n", "p1=n,p2=n,p3=n,a=n,b=c,x=D",
       "p1|N|1|1#p2|N|2|2#p3|N|3|3#a|N|4|4#b|C|5|5#x|D|6|6", ""},
      {"fromdate=n", "FromDate=d", "fromdate|N|1|1", ""},
      {"", "a=n b=d", "a|N|1|1#b|D|2|2", ""},
      {"", "a=n,a=d", "a|D|2|2", ""},
      {"k=n", "a = n", "k|N|1|1", "Invalid XML name: \"\""},
      {"p1=n,p2=c", "p2=c", "p2|C|2|2", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "pt" + std::to_string(++n);
    SCOPED_TRACE(c.second);
    ASSERT_EQ(Design(name, "select a from t", c.first), "");
    EXPECT_EQ(Design(name, "select a from t", c.second), c.result);
    std::string rows;
    // The condition travels inside the table argument, since the fixture's Rows is given only a
    // table, columns and an order.
    for (const auto& r : Rows("kvd_iviewparams where INAME = " + Lit(name), "PNAME,DTYPE,PORD,ordno", "ordno"))
      rows += (rows.empty() ? "" : "#") + r;
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_P(CreateIviewTest, EmptyParameterTextDeletesOnlyTheQuerysRows) {
  if (!Ready()) return;
  ASSERT_EQ(Design("v1", "select a from t", "p=n,q=d"), "");
  // A row of another query in the same view; deletion must go by view and query together, or this
  // row would vanish with p and q.
  Exec("insert into kvd_iviewparams (kvd_iviewparamsid, INAME, PNAME, QUERY_NAME, ordno) values (1, 'v1', 'o', 'Task2', 9)");
  ASSERT_EQ(Design("v1", "select a from t", ""), "");
  EXPECT_EQ(Rows("kvd_iviewparams", "PNAME,QUERY_NAME", "ordno"), (std::vector<std::string>{"o|Task2"}));
}

TEST_P(CreateIviewTest, ColumnsFollowTheResult) {
  if (!Ready()) return;
  ASSERT_EQ(Design("v1", "select a, d, s from t", ""), "");
  EXPECT_EQ(Rows("kvd_iviewcols", "F_NAME,DATATYPE,ALIGNMENT,ordno", "ordno"),
            (std::vector<std::string>{"a|N|Right|1", "d|D|Left|2", "s|C|Left|3"}));
  // The foreign row also moves the numbering: the next new column gets 10, one above the highest
  // ordno in the view, not one above the query's own rows.
  Exec("insert into kvd_iviewcols (kvd_iviewcolsid, INAME, F_NAME, QUERY_NAME, ordno) values (1, 'v1', 'o', 'Task2', 9)");
  // d leaves the result; a stays (as text now, keeping its row); Amount comes in lower case.
  ASSERT_EQ(Design("v1", "select s as a, s, a as Amount from t", ""), "");
  // Removing d leaves a gap at 2, and s keeps its 3. Row a still says N and Right although the
  // result now delivers text.
  EXPECT_EQ(Rows("kvd_iviewcols", "F_NAME,F_CAPTION,DATATYPE,ALIGNMENT,ordno", "ordno"),
            (std::vector<std::string>{"a|a|N|Right|1", "s|s|C|Left|3", "o|<null>|<null>|<null>|9", "amount|amount|N|Right|10"}));
}

TEST_P(CreateIviewTest, SqlTheDatabaseRefusesLeavesNoRow) {
  if (!Ready()) return;
  const std::string r = Design("v1", "select nosuch from t", "p=n");
  EXPECT_NE(r, "");
  // The engines word the error differently, so only the name of the unknown column is looked for.
  EXPECT_NE(r.find("nosuch"), std::string::npos) << r;
  EXPECT_EQ(KvdRows(), 0);
  EXPECT_EQ(s_->TraceCount("Error in CreateIview - "), 1);
  EXPECT_NE(s_->ErrorLog().find("\\uCreateIView\\ExecuteIviewSQL - "), std::string::npos);
  // The connection is usable afterwards: the next call commits.
  ASSERT_EQ(Design("v1", "select a from t", "p=n"), "");
  // One main row, one comps row, seven buttons, one SQL row, one parameter and one column make 12.
  EXPECT_EQ(KvdRows(), 12);
}

TEST_P(CreateIviewTest, AFailingRowIsReportedByEachStepItEndsAndRolledBack) {
  if (!Ready()) return;
  // Breaks the parameter insert only, so the failure comes after other designer rows have been
  // written and the rollback has something to undo.
  Exec("alter table kvd_iviewparams drop column MOE");
  const std::string r = Design("v1", "select a from t", "p=n");
  ASSERT_NE(r, "");
  // From the innermost step outwards: each one traces the same text as the error passes through
  // it, and the loop checks that the positions in the trace do not go backwards.
  const std::vector<std::string> steps = {"StoreParamDetails", "StoreParams", "CreateIview"};
  size_t last = 0;
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    const auto& trace = s_->trace;
    const auto at = std::find(trace.begin(), trace.end(), "Error in " + step + " - " + r);
    ASSERT_NE(at, trace.end());
    EXPECT_GE(static_cast<size_t>(at - trace.begin()), last);
    last = static_cast<size_t>(at - trace.begin());
    // The log keeps a message on one line.
    EXPECT_NE(s_->ErrorLog().find("\\uCreateIView\\" + step + " - " + r.substr(0, r.find('\n'))), std::string::npos);
  }
  // The closing trace line must appear on the failing path as well.
  EXPECT_EQ(s_->TraceCount("CreateIview module ends"), 1);
  EXPECT_EQ(KvdRows(), 0) << "the main, toolbar and SQL rows are rolled back too";
}

TEST_P(CreateIviewTest, NamesWithAQuoteAndABackslash) {
  if (!Ready()) return;
  // The value is O'Br\ien. The quote would end an SQL literal, and the backslash is an escape
  // character in MariaDB's default mode but an ordinary one in PostgreSQL's standard strings.
  const std::string name = "O'Br\\ien";
  ASSERT_EQ(Design(name, "select a from t", "p=n"), "");
  // The second call has to find the rows by that name; a lookup that missed them would leave two
  // main rows and fourteen buttons. Its empty parameter text also removes p.
  ASSERT_EQ(Design(name, "select a, s from t", ""), "");
  const std::string w = "INAME = " + Lit(name);
  EXPECT_EQ(Count("kvd_iviewmain", w), "1");
  EXPECT_EQ(Count("kvd_iviewbuttons", w), "7");
  EXPECT_EQ(Count("kvd_iviewsql", w), "1");
  EXPECT_EQ(Count("kvd_iviewparams", w), "0");
  EXPECT_EQ(Count("kvd_iviewcols", w), "2");
  EXPECT_EQ(Scalar("select HEADER1 from kvd_iviewmain"), name);
}

}  // namespace
}  // namespace qrv
