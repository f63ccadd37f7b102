// The steps of versions 7.5 to 8.9 run for real on MariaDB, for both connection types that
// reach it: a table, column or key that exists fails and counts, nothing fails for its syntax.
#include <gtest/gtest.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

class LaterTablesMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    server_ = server;
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // Connecting reads the application properties; the tables of other steps the later ones alter.
    for (const char* sql :
         {"create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))",
          "create table znpkt (pktno numeric(10))",
          "create table zntasks (fromwhom varchar(30), towhom varchar(30))",
          "create table znattachworkflow (wkid varchar(15), transid varchar(5), `condition` longtext)",
          "create table sequence (prefix varchar(10), transtype varchar(5), fieldname varchar(30), prefixfield "
          "varchar(30))"})
      db_->Exec(sql);
    u_ = Open();
  }
  std::unique_ptr<test::UpdateSession> Open() {
    auto u = std::make_unique<test::UpdateSession>();
    u->s = test::OpenSession(GetParam(), server_.host + ":" + server_.port + "/" + db_->name(), nullptr, server_.user, "");
    u->s->dbm->Connection->ProjectName = db_->name();
    return u;
  }
  // Runs the steps; every error must be an existing table, column or key.
  int Run(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    m->InboxUpgrade = [] {};
    m->ImageUpgrade = [] {};
    m->DefinitionUpgrade = [] {};
    u_->ClearTrace();
    const int failures = m->execUpdate();
    failedSteps_.clear();
    for (const auto& s : m->FailedSteps()) failedSteps_ += s + " ";
    for (const auto& line : u_->s->trace) {
      if (line.find("rror") == std::string::npos || line.rfind("Update run ended", 0) == 0) continue;
      EXPECT_TRUE(line.find("already exists") != std::string::npos ||
                  line.find("Duplicate column") != std::string::npos ||
                  line.find("Duplicate key name") != std::string::npos ||
                  line.find("check that it exists") != std::string::npos ||
                  // the service log's first layout has no structname, which later steps widen
                  line.find("Unknown column 'structname' in 'zantorlog'") != std::string::npos)
          << line;
    }
    return failures;
  }
  std::string failedSteps_;  // of the last run
  std::vector<std::string> AllSteps() const {
    std::vector<std::string> steps = test::FirstTableSteps();
    for (const auto& s : test::LaterTableSteps()) steps.push_back(s);
    return steps;
  }
  std::string ColumnType(const std::string& table, const std::string& column) {
    return db_->Scalar("select column_type from information_schema.columns where table_schema = database() and "
                       "table_name = '" + table + "' and column_name = '" + column + "'");
  }
  test::MyServer server_;
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(LaterTablesMariaDb, OnlyExistingTablesColumnsAndKeysFail) {
  Run(AllSteps());
  EXPECT_EQ(ColumnType("znattachworkflow", "wf_condition"), "longtext");
  EXPECT_EQ(ColumnType("sequence", "prefix"), "varchar(30)");
  EXPECT_EQ(ColumnType("pdfimage", "IMG"), "longblob");
  EXPECT_EQ(ColumnType("zndelegateusers", "FROMUSER"), "varchar(50)");
  // the service log made in its first layout walks through the later ones without sessionid;
  // its structname is made where missing
  EXPECT_EQ(ColumnType("zantorlog", "structname"), "varchar(16)");
  EXPECT_EQ(ColumnType("zantorlog", "sessionid"), "");
  EXPECT_EQ(ColumnType("zantorlog", "servicename"), "varchar(100)");
  EXPECT_EQ(ColumnType("zantorlog", "serviceresult"), "varchar(200)");
  EXPECT_EQ(ColumnType("zantorlog", "dbtimetaken"), "decimal(10,0)");
  EXPECT_EQ(ColumnType("znaudit", "mac"), "varchar(20)");
  EXPECT_EQ(ColumnType("QRV_REPORTJOBS", "JOBID"), "decimal(10,0)");
  EXPECT_EQ(db_->Scalar("select count(*) from information_schema.columns where table_schema = database() and "
                        "table_name = 'znpages' and column_name = 'webpage'"),
            "0");
  // a second run: everything exists, which is no failure
  EXPECT_EQ(Run(AllSteps()), 0) << failedSteps_;
}

TEST_P(LaterTablesMariaDb, TheMessageTablesTwiceCountNoFailure) {
  EXPECT_EQ(Run({"createznmessagetable"}), 0);
  EXPECT_EQ(Run({"createznmessagetable"}), 0);
}

TEST_P(LaterTablesMariaDb, AProjectWithoutItsCounterConnectsAfterTheUpdate) {
  if (GetParam() != "mariadb") GTEST_SKIP() << "the mysql claim reads a function of its own step";
  db_->Exec("drop sequence connectno");
  EXPECT_EQ(Run({"CreateSequence"}), 0);
  auto again = Open();
  EXPECT_GT(again->s->dbm->Connection->ConnectNo, 0);
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, LaterTablesMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
