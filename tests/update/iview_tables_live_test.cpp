// The report-view table steps and the refill of the copy on real PostgreSQL and MariaDB: the
// tables they make hold every column the writer fills, with the types the writer's tests use.
#include <gtest/gtest.h>

#include "iview/IviewTablesTestEnv.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// The names are in lower case because Layout compares them with lower(table_name). A table missing
// from this list is neither dropped nor compared.
const std::vector<std::string> kTables = {"iviewmain", "iviewcols",    "iviewsubtotals", "iviewbuttons", "iviewcomps",
                                          "iviewparams", "iviewsql", "iviewhyplink",   "iviewhypparval"};

// None of these steps is named for iviewcomps. CreateIViewTables, called after the run, makes that
// table when it is missing.
const std::vector<std::string> kSteps = {"AddFieldsInIviewSubtotals", "AddFieldsInIviewSQL",
                                         "AddFieldsInIviewParams",    "AddFieldsInIviewButtons",
                                         "AddFieldsInIviewMain",      "CreateTableIviewHyperlink",
                                         "CreateTableIviewHypParamValues", "AddFieldsInIviewColumns"};

// The tests share the fixture's connection and trace. Run empties the trace before it executes, so
// Errors afterwards covers that run and whatever was called since, for example CreateIViewTables.
class IViewUpdateTest : public test::IviewEngineTest {
 protected:
  std::unique_ptr<TupdateMgr> Manager() {
    // Both version numbers are set before create, so that each new manager starts from the same
    // pair.
    gf().appverno = "3.0";
    gf().fileverno = "3.0";
    return TupdateMgr::create(&qrv());
  }
  int Run(const std::vector<std::string>& steps) {
    auto m = Manager();
    test::KeepRows(*m, steps);
    s_->trace.clear();
    return m->execUpdate();
  }
  // Per table its columns, lower-cased, each with its type family (c text, n number).
  std::string Layout() {
    const std::string schema = Pg() ? "current_schema()" : "database()";
    std::string tables;
    for (const auto& t : kTables) tables += (tables.empty() ? "'" : ",'") + t + "'";
    // Engines name the same type differently, so types are reduced to a family: PostgreSQL's
    // "character varying" and MariaDB's "varchar" both become c. Lengths and precisions are not
    // compared, and a type outside the two lists stands under its own name.
    const std::string family =
        "case when data_type in ('character varying','varchar','text','longtext','character','char') then 'c' "
        "when data_type in ('numeric','decimal','integer','int','bigint','smallint') then 'n' else data_type end";
    // One item reads like "iviewmain.iname:c". MariaDB gets concat() because || is a logical OR
    // there by default.
    const std::string item = Pg() ? "lower(table_name) || '.' || lower(column_name) || ':' || " + family
                                  : "concat(lower(table_name), '.', lower(column_name), ':', " + family + ")";
    // Sorting the items makes the text independent of the order of columns in a table, so a column
    // added later by ALTER compares equal to one that was in the create.
    return Scalar(Pg() ? "select string_agg(" + item + ", ' ' order by " + item + ") from information_schema.columns "
                         "where table_schema = " + schema + " and lower(table_name) in (" + tables + ")"
                       : "select group_concat(" + item + " order by " + item + " separator ' ') from "
                         "information_schema.columns where table_schema = " + schema + " and lower(table_name) in (" +
                         tables + ")");
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& line : s_->trace)
      if (line.find("<error>") != std::string::npos || line.find("TablesCreated") != std::string::npos) out.push_back(line);
    return out;
  }
};
QRV_ON_EVERY_ENGINE(IViewUpdateTest);

TEST_P(IViewUpdateTest, TheStepsMakeTheLayoutTheWriterFills) {
  if (!Ready()) return;
  // The layout is read before the drops, as the fixture set the tables up. It is the measure for
  // what the steps build from nothing.
  const std::string reference = Layout();
  for (const auto& t : kTables) Exec("drop table " + t);
  EXPECT_EQ(Run(kSteps), 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  Manager()->CreateIViewTables();
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Layout(), reference);
  // again: the main table's ALTER fails on MariaDB on the columns there already, which counts
  // nothing; PostgreSQL adds what is missing only
  EXPECT_EQ(Run({"AddFieldsInIviewMain"}), 0);
  EXPECT_EQ(Layout(), reference);
}

TEST_P(IViewUpdateTest, AMainTableOfTheTenBaseColumnsGetsTheOthersInOneStatement) {
  if (!Ready()) return;
  Exec("drop table IVIEWMAIN");
  Exec("create table IVIEWMAIN (INAME varchar(8), CAPTION varchar(250), HEADER1 varchar(250), HEADER2 varchar(250), "
       "HEADER3 varchar(250), GRAND_TOTAL varchar(1), DISPLAY_PARAMS varchar(1), LOAD_TSTRUCT varchar(5), FOOTER1 "
       "varchar(250), FOOTER2 varchar(250))");
  EXPECT_EQ(Run({"AddFieldsInIviewMain"}), 0);
  int alters = 0;
  // Each comparison yields true or false and adds 1 or 0, so a line in either spelling counts
  // once. Seven or more single-column ALTERs would show here as a higher number.
  for (const auto& line : s_->trace) alters += line.rfind("Firing SQL ALTER TABLE IVIEWMAIN add", 0) == 0 ||
                                               line.rfind("Firing SQL alter table IVIEWMAIN add", 0) == 0;
  EXPECT_EQ(alters, 1);
  const std::string schema = Pg() ? "current_schema()" : "database()";
  // the 65 and the seven the writer fills beyond them
  EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_schema = " + schema +
                   " and lower(table_name) = 'iviewmain'"),
            "72");
}

TEST_P(IViewUpdateTest, PresentTablesAreRefilledWithoutAStatementOfDefinition) {
  if (!Ready()) return;
  // Two stored views with one column each give the figures checked at the end: two rows in
  // IVIEWMAIN and two rows named qc in IVIEWCOLS.
  for (const char* name : {"va", "vb"}) {
    test::ViewBuilder v(name, std::string("View ") + name);
    v.Column("qc", "querycol");
    qrv().SetStructure("iviews", name, std::string("View ") + name, v.doc, false);
  }
  // Equal layouts before and after, together with no error lines, show that the refill left the
  // present tables' definitions as they were.
  const std::string layout = Layout();
  Manager()->CreateIViewTables();
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Layout(), layout);
  EXPECT_EQ(Scalar("select count(*) from IVIEWMAIN"), "2");
  EXPECT_EQ(Scalar("select count(*) from IVIEWCOLS where F_NAME = 'qc'"), "2");
}

}  // namespace
}  // namespace qrv
