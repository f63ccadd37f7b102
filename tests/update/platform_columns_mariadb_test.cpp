// The steps of versions 8.9 to 10.2 that add columns to platform tables and make the report,
// publishing, import-log, lock, version and print tables, run for real on MariaDB for both
// connection types that reach it: what fails is an existing table, column or key only.
#include <gtest/gtest.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Each parameter value gets a MariaDB database seeded with cut-down tables, and a session opened
// with that value as its connection type. Run sends the step list through a new update manager and
// judges the trace the session collected, while the test reads the resulting types, defaults and
// keys straight from information_schema. Database and session are shared by both runs of a test,
// so the second run meets what the first one made.
class PlatformColumnsMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // These stubs give the altering steps something to work on. znlanguage.compcaption starts at
    // varchar(50) so that its widening shows, znattachworkflow already has a primary key, and
    // znusers holds a row before the flag column is looked at.
    for (const char* sql :
         {"create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))",
          "create table zntasks (fromwhom varchar(30), towhom varchar(30))",
          "create table zndelegatedtasks (fromuser varchar(30), sname varchar(5))",
          "create table znusers (username varchar(30), build varchar(1))", "insert into znusers values ('old', 'T')",
          "create table lviews (name varchar(20), username varchar(30))",
          "create table sendpkts (pktid varchar(50))", "create table recvpkts (pktid varchar(50))",
          "create table znlanguage (compcaption varchar(50))", "create table qrvexchange (transid varchar(5))",
          "create table znworkflow (name varchar(10))",
          "create table znattachworkflow (wkid varchar(15), transid varchar(5), primary key (wkid, transid))",
          "create table connections (connectno numeric(4))", "create table zantorlog (sessionid varchar(30))"})
      db_->Exec(sql);
    u_ = std::make_unique<test::UpdateSession>();
    // The database must exist by now, as its name is part of the address. Both parameter values
    // reach the same server and differ only in the connection type.
    u_->s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
    u_->s->dbm->Connection->ProjectName = db_->name();
  }
  int Run() {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, test::PlatformColumnSteps());
    // Drops what opening the session or an earlier Run left in the trace, so only this run is
    // judged.
    u_->ClearTrace();
    const int failures = m->execUpdate();
    for (const auto& line : u_->s->trace) {
      // "rror" matches both "Error" and "error". The closing "Update run ended" line is passed
      // over even if it contains those letters.
      if (line.find("rror") == std::string::npos || line.rfind("Update run ended", 0) == 0) continue;
      EXPECT_TRUE(line.find("already exists") != std::string::npos ||
                  line.find("Duplicate column") != std::string::npos ||
                  line.find("Multiple primary key") != std::string::npos)
          << line;
    }
    return failures;
  }
  std::string ColumnType(const std::string& table, const std::string& column) {
    return test::MyColumnType(*db_, table, column);
  }
  // Declared before u_, so the session is destroyed first, while the database object still exists.
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(PlatformColumnsMariaDb, OnlyExistingTablesColumnsAndKeysFail) {
  // The count is not used here; the trace check inside Run decides whether the failures of this
  // first run are acceptable.
  Run();
  EXPECT_EQ(ColumnType("importdatadetails", "Inptfile"), "decimal(1,0)");
  EXPECT_EQ(ColumnType("importdatadetails", "ID"), "decimal(30,0)");
  EXPECT_EQ(ColumnType("importdataexceptions", "Calledon"), "date");
  EXPECT_EQ(ColumnType("znuserspwdpolicy", "prevpwds"), "text");
  EXPECT_EQ(ColumnType("sendpkts", "mstatus"), "varchar(7)");
  EXPECT_EQ(ColumnType("recvpkts", "mstatus"), "varchar(1000)");
  EXPECT_EQ(ColumnType("znlanguage", "compcaption"), "varchar(300)");
  EXPECT_EQ(ColumnType("znlanguage", "comphint"), "varchar(300)");
  EXPECT_EQ(ColumnType("publishprops", "descr"), "text");
  EXPECT_EQ(ColumnType("znworkflow", "mailcontent"), "text");
  EXPECT_EQ(ColumnType("zndelegatedtasks", "uroles"), "varchar(100)");
  // MariaDB reports a string default as an SQL literal, so the quotes belong to the expected
  // value.
  EXPECT_EQ(db_->Scalar("select column_default from information_schema.columns where table_schema = database() and "
                        "table_name = 'publishprops' and column_name = 'cloudflag'"),
            "'O'");
  EXPECT_EQ(db_->Scalar("select debug from znusers"), "T");
  EXPECT_EQ(db_->Scalar("select group_concat(column_name order by ordinal_position) from "
                        "information_schema.key_column_usage where table_schema = database() and table_name = "
                        "'znattachworkflow' and constraint_name = 'PRIMARY'"),
            "wkid,transid");
  // again: the statements that meet what they made fail on it but count nothing, the rest does
  // nothing
  EXPECT_EQ(Run(), 0);
}

// The parameter itself becomes the test name suffix, so a new value may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, PlatformColumnsMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
