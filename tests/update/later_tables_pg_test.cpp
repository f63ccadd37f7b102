// The steps of versions 7.5 to 8.9 run for real on PostgreSQL.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Runs the first and the later table steps against a real PostgreSQL test database and reads the
// resulting column layout back from information_schema. Each test starts with its own database;
// the tables a test needs are made before Open, which adds the packet table and opens the update
// session. Manager builds a run limited to the given steps, and RunAll performs both step lists
// and gathers the error lines of the trace. Layouts are compared as text, for one column or for a
// whole set of tables before and after a run.
class LaterTablesPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
  }
  void LoadFixture() { test::LoadPlatformTables(*db_); }
  void Open() {
    // the packet table comes from a step of its own
    db_->Exec("create table if not exists znpkt (pktno numeric(10))");
    u_ = test::PgUpdateSession(*db_);
  }
  std::unique_ptr<TupdateMgr> Manager(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    // The three other upgrades are replaced by empty bodies, so a run does no more than the table
    // steps kept above.
    m->InboxUpgrade = [] {};
    m->ImageUpgrade = [] {};
    m->DefinitionUpgrade = [] {};
    return m;
  }
  // The first tables and then the later steps; the error lines of the run.
  std::vector<std::string> RunAll(int* failures = nullptr) {
    // The order matters: the later steps alter tables that the first ones make.
    std::vector<std::string> steps = test::FirstTableSteps();
    for (const auto& s : test::LaterTableSteps()) steps.push_back(s);
    auto m = Manager(steps);
    // Cleared after the manager is built, so the error lines collected below belong to this
    // execUpdate alone.
    u_->ClearTrace();
    const int n = m->execUpdate();
    if (failures) *failures = n;
    std::vector<std::string> errors;
    for (const auto& line : u_->s->trace)
      if (line.find("<error>") != std::string::npos) errors.push_back(line);
    return errors;
  }
  // Expects a quoted list ready for the in clause, such as 'znprops','znusers'. A column reads
  // like "zantorlog.dbtimetaken numeric(10,0)". Joining text with null gives null in SQL, so the
  // coalesce calls keep columns without length or precision from vanishing; the fixed ordering
  // makes two snapshots comparable as plain strings.
  std::string Columns(const std::string& tables) {
    return db_->Scalar(
        "select string_agg(table_name || '.' || column_name || ' ' || data_type || coalesce('(' || "
        "character_maximum_length || ')', '') || coalesce('(' || numeric_precision || ',' || numeric_scale || ')', ''), "
        "'; ' order by table_name, ordinal_position) from information_schema.columns where table_schema = 'public' "
        "and table_name in (" + tables + ")");
  }
  // Builds the type text as Columns does. A numeric column declared without precision has nulls
  // there and reads just "numeric", as expected for znlangsource.fontsize.
  std::string Type(const std::string& table, const std::string& column) {
    return db_->Scalar("select data_type || coalesce('(' || character_maximum_length || ')', '') || coalesce('(' || "
                       "numeric_precision || ',' || numeric_scale || ')', '') from information_schema.columns where "
                       "table_name = '" + table + "' and column_name = '" + column + "'");
  }
  // Declared before u_ because members are destroyed in reverse order: the session goes first,
  // then the database it is connected to.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_F(LaterTablesPg, TheFixtureTakesEveryStepTwiceWithoutAnErrorOrAChange) {
  LoadFixture();
  Open();
  // Starts at -1 so that the 0 checked below can only come from the run.
  int failures = -1;
  EXPECT_EQ(RunAll(&failures), std::vector<std::string>{});
  EXPECT_EQ(failures, 0);
  struct Want {
    const char* table;
    const char* column;
    const char* type;
  } wants[] = {
      {"znmessage", "message", "character varying(4000)"},
      {"zncustomviews", "props", "text"},
      {"pdfimage", "img", "bytea"},
      {"znscheduler", "time", "character varying(15)"},
      {"lviews", "username", "character varying(30)"},
      {"qrvcal", "stdate", "timestamp without time zone"},
      {"znerrorlog", "eventdate", "timestamp without time zone"},
      {"zndelegateusers", "fromuser", "character varying(50)"},
      {"qrvselectiond", "selection", "timestamp without time zone"},
      {"znconstraints", "constraint_name", "character varying(63)"},
      {"znlangsource", "fontsize", "numeric"},
      {"znlanguage", "dispname", "character varying(75)"},
      {"zantorlog", "serviceresult", "character varying(200)"},
      {"zantorlog", "structname", "character varying(16)"},  // the first layout has none: made, then widened
      {"zantorlog", "dbtimetaken", "numeric(10,0)"},
      {"znaudit", "nologout", "character varying(1)"},
      {"qrv_reportjobs", "jobid", "numeric(10,0)"},
      {"znsql_perf", "query_details", "text"},
      {"znusers", "importstruct", "character varying(1)"},
  };
  for (const auto& w : wants) EXPECT_EQ(Type(w.table, w.column), w.type) << w.table << "." << w.column;
  // the error log keeps two errors of one user in one second
  db_->Exec("insert into znerrorlog values ('u', '2026-01-01 10:00:00', 's', 'a', 'one'), ('u', '2026-01-01 "
            "10:00:00', 's', 'a', 'two')");

  // Listed after the first run, so the tables made by the steps are compared too; quote_literal
  // gives the form that Columns puts into its in clause.
  const std::string all = db_->Scalar(
      "select string_agg(quote_literal(table_name), ',') from information_schema.tables where table_schema = 'public'");
  const std::string before = Columns(all);
  EXPECT_EQ(RunAll(&failures), std::vector<std::string>{});
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Columns(all), before);
}

TEST_F(LaterTablesPg, TheFixturesTablesHoldEveryColumnTheLaterStepsMake) {
  LoadFixture();
  const std::string shared =
      "'tstructs','znprops','znusers','znusergroups','connectinfo','sequence','usersequence','znschema',"
      "'znerrorlog','znconstraints','znattachworkflow','zntasks','zndelegateusers','zndelegatedtasks'";
  // Taken before Open and before any step, so a column missing from the fixture shows up as a
  // difference after the run.
  const std::string before = Columns(shared);
  Open();
  RunAll();
  EXPECT_EQ(Columns(shared), before);
}

TEST_F(LaterTablesPg, TheConnectionCounterRunsFrom1To9999AndStartsAgain) {
  db_->Exec("create table znprops (name varchar(15), caption varchar(50), props text, blobno numeric(3))");
  Open();
  // The drop has no "if exists", so the sequence must be there once the session is open. Removing
  // it leaves the step to make it again with its own limits.
  db_->Exec("drop sequence connectnoseq");
  auto m = Manager({"CreateSequence"});
  EXPECT_EQ(m->execUpdate(), 0);
  // Draw g must return (g - 1) % 9999 + 1: draw 1 gives 1, draw 9999 gives 9998 + 1 = 9999, and
  // draw 10000 gives 0 + 1 = 1. A count of 10000 means no draw was off.
  EXPECT_EQ(db_->Scalar("select count(*) from (select g, nextval('connectnoseq') n from generate_series(1, 10000) g) x "
                        "where n = (g - 1) % 9999 + 1"),
            "10000");
  EXPECT_EQ(m->execUpdate(), 0);  // there already: nothing happens
}

}  // namespace
}  // namespace qrv
