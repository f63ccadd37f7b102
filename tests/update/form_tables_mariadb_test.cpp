// The steps that read the stored forms and the user table, run for real on MariaDB for both
// connection types that reach it.
#include <gtest/gtest.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Runs four update steps against a real MariaDB database, once for each connection type that can
// reach it. SetUp creates the tables with one old history row, stores a compressed form definition
// and then opens the session on that database. Run executes the named steps and also checks the
// trace, so a test sees both the failure count and any unexpected error line. The same steps run
// twice in one test, which shows that a finished database can be updated again.
class FormTablesMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // The history row carries a quote and a backslash to prove that both survive the conversion:
    // four backslashes in the source are two in the SQL and one in the stored value.
    for (const char* sql :
         {"create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))",
          "create table tstructs (name varchar(30), caption varchar(250), props longblob, blobno numeric(3))",
          "create table znusers (username varchar(30), build varchar(1), email varchar(60))",
          "create table zntempuserfields (fldname varchar(50))", "insert into zntempuserfields values ('email')",
          "create table sordh (sordhid numeric(16), wkid varchar(15))",
          "create table sordhistory (recordid numeric(15), username varchar(30), modifieddate datetime, transdeleted "
          "varchar(1), fieldname varchar(30), rowno numeric(5), delflag varchar(1), oldvalue longtext, newvalue "
          "longtext)",
          "insert into sordhistory values (5, 'alice', '2024-04-01 10:00:00', 'f', 'qty', 2, 'f', 'O''Brien', "
          "'back\\\\slash')"})
      db_->Exec(sql);
    // The frame is a grid (a6 True), so the change to qty keeps its row number 2 in the converted
    // text.
    const std::string xml =
        "<root><sord cat=\"tstruct\"><a1>sord</a1><a6 track=\"t\" ausers=\"t\"/></sord><dc1 cat=\"dc\"><a1>dc1</a1>"
        "<a3>1</a3><a5>sordh</a5><a6>True</a6></dc1><qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3>"
        "<a4>10</a4><a5>0</a5><a6>accept</a6></qty></root>";
    // The compressed definition travels as a hex literal, so its bytes need no escaping.
    db_->Exec("insert into tstructs values ('sord', 'Sales', X'" + test::Hex(test::CompressBlob(xml)) + "', 1)");
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
    u_->s->dbm->Connection->ProjectName = db_->name();
  }
  int Run(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    u_->ClearTrace();
    const int failures = m->execUpdate();
    // Searching for "rror" finds both spellings of the word. The closing line of a run is exempt,
    // and the one error accepted is a duplicate column, which arises when a repeated run adds a
    // column again.
    for (const auto& line : u_->s->trace) {
      if (line.find("rror") != std::string::npos && line.rfind("Update run ended", 0) != 0) {
        EXPECT_NE(line.find("Duplicate column"), std::string::npos) << line;
      }
    }
    return failures;
  }
  std::string ColumnType(const std::string& table, const std::string& column) {
    return test::MyColumnType(*db_, table, column);
  }
  // Members are destroyed in reverse order, so the session goes before the database it is
  // connected to; keep this order.
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(FormTablesMariaDb, UserFieldsHistoryAndApprovalColumns) {
  const std::vector<std::string> steps = {"updateforaddfields", "updatehistorytable", "createappslevelcolumn",
                                          "createwfrolescolumn"};
  EXPECT_EQ(Run(steps), 0);
  // email is varchar(60) in znusers and the only name listed, hence C, 60 and number 1.
  EXPECT_EQ(db_->Scalar("select concat(fldtype, fldwidth, ':', fldordno) from zntempuserfields"), "C60:1");
  EXPECT_EQ(ColumnType("sordhistory", "changedvalue"), "longtext");
  // modno is one more than the number of user-and-date groups, here 1 + 1 = 2; blobno 1 is the
  // first and only part of the text.
  EXPECT_EQ(db_->Scalar("select concat(recordid, ':', modno, ':', transdeleted, ':', blobno) from sordhistory"),
            "5:2:f:1");
  EXPECT_EQ(db_->Scalar("select changedvalue from sordhistory"),
            "<d>\r\n01/04/2024 10:00:00,alice\r\n<f>\r\nqty,2,f\r\n<o>\r\nO'Brien\r\n<n>\r\nback\\slash\r\n");
  for (const char* c : {"App_level", "App_desc", "app_slevel", "cancelremarks", "wfroles"})
    EXPECT_NE(ColumnType("sordh", c), "") << c;
  EXPECT_EQ(ColumnType("znconstraints", "constraint_name"), "varchar(30)");
  // again: the added columns of the user-field steps exist, which is no failure; the rest has
  // nothing to do
  EXPECT_EQ(Run(steps), 0);
}

// The parameter becomes part of the test name, so a new value has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, FormTablesMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
