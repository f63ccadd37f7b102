// The statements of the report-view table steps per engine, as golden text.
#include <gtest/gtest.h>

#include <filesystem>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// What the step sent of its own: probes and the writer columns' additions left out.
Lines SentBy(test::UpdateSession& u, const std::string& step) {
  // The manager is made before the first Sent(), whose result is dropped. The second Sent() is
  // then read as what execUpdate sent, which relies on Sent handing out only what came since the
  // last call.
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, {step});
  u.Sent();
  m->execUpdate();
  Lines out;
  // A find at position 0 is a prefix test, and letter case decides here. "Alter table " with one
  // capital is dropped as a writer column's addition, while the steps' own "ALTER TABLE " and
  // "alter table " pass and are compared.
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.find(" where 1=2") == std::string::npos && s.rfind("Alter table ", 0) != 0)
      out.push_back(s);
  return out;
}

// The column names of a create or add list, in order.
Lines Names(std::string list) {
  // Each round skips commas and blanks, takes the word up to the next blank as a column name, then
  // runs over the type to the comma that ends the entry. An entry without a blank ends the
  // reading, so an empty list gives no names.
  Lines names;
  for (size_t at = 0; at < list.size();) {
    while (at < list.size() && (list[at] == ',' || list[at] == ' ')) ++at;
    const size_t blank = list.find(' ', at);
    if (blank == std::string::npos) break;
    names.push_back(list.substr(at, blank - at));
    // A comma inside a type's parentheses must not end the entry. In "A NUMERIC(10,2),B
    // VARCHAR(1)" the comma after 10 is met at depth 1 and passed, the one after the closing
    // parenthesis at depth 0 stops the loop, and the names are A and B.
    int depth = 0;
    for (at = blank; at < list.size() && (depth > 0 || list[at] != ','); ++at)
      depth += list[at] == '(' ? 1 : list[at] == ')' ? -1 : 0;
  }
  return names;
}

// No probe is made to fail, so the steps find their tables present. The alter steps then send just
// their column additions, and the two create steps at the end of the list send nothing. Lists are
// compared whole, so the number, order and spelling of statements all count.
TEST(IViewTablesGolden, ColumnsAddedPerEngine) {
  struct Case {
    const char* dbtype;
    const char* step;
    Lines sent;
  } cases[] = {
      {"ms sql", "AddFieldsInIviewSubtotals",
       {"alter table IVIEWSUBTOTALS add LINE_SPACE VARCHAR(1)", "alter table IVIEWSUBTOTALS add PAGESKIP VARCHAR(1)"}},
      {"oracle", "AddFieldsInIviewSubtotals", {"ALTER TABLE IVIEWSUBTOTALS add (LINE_SPACE VARCHAR2(1),PAGESKIP VARCHAR2(1))"}},
      {"mysql", "AddFieldsInIviewSQL", {"ALTER TABLE IVIEWSQL add RELATION_FIELD VARCHAR(20)"}},
      {"oracle", "AddFieldsInIviewSQL", {"ALTER TABLE IVIEWSQL add RELATION_FIELD VARCHAR2(20)"}},
      {"mysql", "AddFieldsInIviewParams",
       {"ALTER TABLE IVIEWPARAMS add (QUERY_NAME VARCHAR(50),MULTISELECT VARCHAR(1),DYNAMIC_PARAM VARCHAR(1),SAVE_VALUE "
        "VARCHAR(1),DEPS VARCHAR(20))"}},
      {"ms sql", "AddFieldsInIviewParams",
       {"ALTER TABLE IVIEWPARAMS add QUERY_NAME VARCHAR(50),MULTISELECT VARCHAR(1),DYNAMIC_PARAM VARCHAR(1),SAVE_VALUE "
        "VARCHAR(1),DEPS VARCHAR(20)"}},
      {"oracle", "AddFieldsInIviewParams",
       {"ALTER TABLE IVIEWPARAMS add (QUERY_NAME VARCHAR2(50),MULTISELECT VARCHAR2(1),DYNAMIC_PARAM "
        "VARCHAR2(1),SAVE_VALUE VARCHAR2(1),DEPS VARCHAR2(20))"}},
      {"ms sql", "AddFieldsInIviewButtons",
       {"ALTER TABLE IVIEWBUTTONS add IMG VARCHAR(20),POSITION VARCHAR(10),FLAT VARCHAR(10),SNAME VARCHAR(20),BCONTAINER "
        "VARCHAR(50),ACTION VARCHAR(20),BTASK VARCHAR(20),BDEF VARCHAR(10),CAT VARCHAR(10),BPARENT VARCHAR(20),TLHW "
        "VARCHAR(30),FONT VARCHAR(150)"}},
      {"oracle", "AddFieldsInIviewButtons",
       {"ALTER TABLE IVIEWBUTTONS add (IMG VARCHAR2(20),POSITION VARCHAR2(10),FLAT VARCHAR2(10),SNAME "
        "VARCHAR2(20),BCONTAINER VARCHAR2(50),ACTION VARCHAR2(20),BTASK VARCHAR2(20),BDEF VARCHAR2(10),CAT "
        "VARCHAR2(10),BPARENT VARCHAR2(20),TLHW VARCHAR2(30),FONT VARCHAR2(150))"}},
      {"oracle", "CreateTableIviewHyperlink", {}},
      {"ms sql", "CreateTableIviewHypParamValues", {}},
  };
  for (const auto& c : cases) {
    // A session of its own per case keeps one engine's statements out of the next comparison.
    auto u = CaptureUpdateSession(c.dbtype);
    EXPECT_EQ(SentBy(*u, c.step), c.sent) << c.dbtype << " " << c.step;
  }
}

TEST(IViewTablesGolden, TheMainAndColumnTablesInOneStatement) {
  // present: the 55 columns in one ALTER, the list bare on MS SQL and in parentheses elsewhere
  for (const char* dbtype : {"ms sql", "oracle", "mysql"}) {
    auto u = CaptureUpdateSession(dbtype);
    const Lines sent = SentBy(*u, "AddFieldsInIviewMain");
    // The checks below read sent[0], so a wrong count has to end the test here.
    ASSERT_EQ(sent.size(), 1u) << dbtype;
    // The three engines differ in how the list opens: bare on MS SQL, "add(" without a blank on
    // Oracle, "add (" on MySQL. The length of this text is also where the column list starts.
    const std::string head = std::string(dbtype) == "ms sql" ? "ALTER TABLE IVIEWMAIN add "
                             : std::string(dbtype) == "oracle" ? "ALTER TABLE IVIEWMAIN add("
                                                               : "ALTER TABLE IVIEWMAIN add (";
    ASSERT_EQ(sent[0].rfind(head, 0), 0u) << sent[0];
    std::string list = sent[0].substr(head.size());
    // A final parenthesis belongs to the list only where the head opened one. On MS SQL it closes
    // the last column's type and stays.
    if (list.back() == ')' && head.back() == '(') list.pop_back();
    const Lines names = Names(list);
    EXPECT_EQ(names.size(), 55u) << dbtype;
    EXPECT_EQ(names.front(), "TRAILING_PAGE");
    EXPECT_EQ(names.back(), "FITTOPAGE");
    const std::string recordid = std::string(dbtype) == "oracle" ? "RECORDID_COLUMN NUMERIC(15)," : "RECORDID_COLUMN NUMERIC(17),";
    EXPECT_NE(sent[0].find(recordid), std::string::npos) << dbtype;
  }
  // missing: one create of the 65 columns
  for (const char* dbtype : {"oracle", "ms sql"}) {
    auto u = CaptureUpdateSession(dbtype);
    // The 1 limits the failure to a single probe, so the step sees the table missing once and
    // takes its create path.
    u->capture->Fail("Select * from ", "no such table", false, 1);
    const Lines sent = SentBy(*u, "AddFieldsInIviewMain");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].rfind("CREATE TABLE IVIEWMAIN (", 0), 0u);
    // "CREATE TABLE IVIEWMAIN (" is 24 characters long. Starting there and taking size - 25
    // characters leaves out the head and the closing parenthesis, so Names sees the bare list.
    EXPECT_EQ(Names(sent[0].substr(24, sent[0].size() - 25)).size(), 65u);
    EXPECT_NE(sent[0].find(std::string(dbtype) == "oracle" ? "RECORDID_COLUMN NUMERIC(15)" : "RECORDID_COLUMN NUMERIC(17)"),
              std::string::npos);
  }
  // the column table: GROUP_NO numeric(5) on MS SQL only
  struct Case {
    const char* dbtype;
    bool present;
    const char* group;
    // A missing table is created with 28 columns, ten more than the 18 that the ALTER adds to a
    // present one. The main table above keeps the same distance, 65 against 55.
    size_t count;
  } cases[] = {{"ms sql", true, "GROUP_NO NUMERIC(5)", 18},
               {"mysql", true, "GROUP_NO NUMERIC(10)", 18},
               {"ms sql", false, "GROUP_NO NUMERIC(5)", 28},
               {"oracle", false, "GROUP_NO NUMERIC(10)", 28},
               {"mysql", false, "GROUP_NO NUMERIC(10)", 28}};
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    if (!c.present) u->capture->Fail("Select * from ", "no such table", false, 1);
    const Lines sent = SentBy(*u, "AddFieldsInIviewColumns");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(c.group), std::string::npos) << sent[0];
    // The list starts after " add " (5 characters) in the MS SQL ALTER, which has no parenthesis
    // around it, and after the first "(" (1 character) in the other statements. Searching for "("
    // in the MS SQL ALTER would hit the first type's length instead.
    const size_t open = sent[0].find(c.present && std::string(c.dbtype) == "ms sql" ? " add " : "(");
    std::string list = sent[0].substr(open + (sent[0][open] == '(' ? 1 : 5));
    // On MS SQL this can take the last type's own parenthesis. The count does not suffer, because
    // Names has taken the column's name before it reads the type.
    if (list.back() == ')') list.pop_back();
    EXPECT_EQ(Names(list).size(), c.count) << c.dbtype << c.present;
  }
}

TEST(IViewTablesGolden, TheTablesOfTheCopyAreMadeWhenMissingOnly) {
  auto u = CaptureUpdateSession("oracle");
  // the writer keeps its error log in the current folder
  const auto old = std::filesystem::current_path();
  // The folder must be changed before the manager runs, and the old one is kept for the end of the
  // test.
  std::filesystem::current_path(u->s->folder.Path());
  u->ClearTrace();
  auto m = u->Manager("3.0", "3.0");
  u->Sent();
  m->CreateIViewTables();
  Lines ddl;
  for (const auto& s : u->Sent())
    if (s.rfind("create", 0) == 0) ddl.push_back(s);
  EXPECT_EQ(ddl, Lines{});
  // The heading is traced once even though no table had to be made.
  EXPECT_EQ(u->TraceFrom("Creating Iview tables").size(), 1u);
  // all missing: the six and the component table, Oracle's SCRIPTTEXT an NCLOB
  auto v = CaptureUpdateSession("ms sql");
  // The closing bracket ties each failure to the end of one table name. Each is used once, so the
  // table counts as missing at its first probe.
  for (const char* t : {"IVIEWMAIN]", "IVIEWCOLS]", "IVIEWSUBTOTALS]", "IVIEWBUTTONS]", "IVIEWPARAMS]", "IVIEWSQL]", "IVIEWCOMPS]"})
    v->capture->Fail(std::string("from [") + t, "Invalid object name", false, 1);
  auto n = v->Manager("3.0", "3.0");
  v->Sent();
  n->CreateIViewTables();
  Lines creates;
  // Cutting at the first parenthesis leaves the table name alone for the comparison. The blank
  // kept in "create table IVIEWCOMPS " is there because that statement has one before its
  // parenthesis.
  for (const auto& s : v->Sent())
    if (s.rfind("create", 0) == 0) creates.push_back(s.substr(0, s.find('(')));
  EXPECT_EQ(creates, (Lines{"create table IVIEWMAIN", "create table IVIEWCOLS", "create table IVIEWSUBTOTALS",
                            "create table IVIEWBUTTONS", "create table IVIEWPARAMS", "create table IVIEWSQL",
                            "create table IVIEWCOMPS "}));
  // The current folder belongs to the whole process, so later tests would inherit it. The checks
  // above are EXPECTs, which let the test run on to this line after a mismatch; an ASSERT would
  // return before it.
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace qrv
