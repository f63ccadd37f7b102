// The conversion steps run for real on MariaDB, for both connection types that reach it.
#include <gtest/gtest.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Runs once per connection type. The session u_ is opened with that type, while db_ reaches the
// same database directly, so results are read without going through the session being tested.
class DefinitionStepsMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // The tables have the old layout that the steps start from. The tree refers to logo and
    // nothing refers to orphan, so one image must survive the count and the other must go. The
    // backslash is doubled once for C++ and once for SQL, so a single one is stored, and each
    // doubled quote is stored as one.
    for (const char* sql : {
             "create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))",
             "create table znpages (name varchar(30), caption varchar(50), props longtext, blobno numeric(3), "
             "visible varchar(5))",
             // the stamps the definition writer keeps (no step of these versions makes them)
             "create table iviews (name varchar(30), caption varchar(50), props longtext, blobno numeric(3), "
             "createdon varchar(40), createdby varchar(30), updatedon varchar(40), updatedby varchar(30), "
             "importedon varchar(40), importedby varchar(30))",
             "create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))",
             "create table qrvtree (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))",
             "create table images (name varchar(50), img longtext, blobno numeric(3))",
             "create table znusers (username varchar(30), usergroup varchar(30), groupno numeric(5))",
             "create table znusergroups (groupname varchar(30))",
             "create table connections (usergroup varchar(30))",
             "insert into znusers values ('admin', 'default', 1), ('ann', 'sales', 2)",
             "insert into qrvtree values ('t1', 'Tree', '<root gimage=\"logo\"/>', 1)",
             "insert into images values ('logo', 'caf\xC3\xA9 \\\\ ''q''', 1), ('orphan', 'x', 1)"})
      db_->Exec(sql);
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
    u_->s->dbm->Connection->ProjectName = db_->name();
    u_->gf().userroles = "default";
  }
  std::string Scalar(const std::string& sql) { return db_->Scalar(sql); }
  // Members are destroyed in reverse order, so the session goes before the database it is
  // connected to.
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(DefinitionStepsMariaDb, TheConversionsRunWithoutASyntaxError) {
  auto m = u_->Manager("3.0", "3.0");
  test::KeepRows(*m, {"update733", "updateimgtable", "CreatelViewTable", "UpdateInbox", "Createznpagedetail",
                      "Workflowrelated", "UpdPageType"});
  u_->ClearTrace();
  m->execUpdate();
  // Steps can trace an engine error and still not count as failed, so the trace is searched as
  // well. "rror" matches Error and error alike; the closing summary line is passed over.
  for (const auto& line : u_->s->trace)
    if (line.find("rror") != std::string::npos && line.rfind("Update run ended", 0) != 0 &&
        line.find(".sequence' doesn't exist") == std::string::npos)
      ADD_FAILURE() << line;
  // the last statement of CreatelViewTable alters the sequence table, which is not there: it is
  // left out
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{});
  // update733 and UpdateInbox both write this page. One row shows that the second replaced the
  // first, and F is the visibility that UpdateInbox leaves.
  EXPECT_EQ(Scalar("select concat(count(*), '/', max(visible)) from znpages where name = 'inbox'"), "1/F");
  EXPECT_EQ(Scalar("select count(*) from iviews where name = 'inbox'"), "1");
  // The type is the letter i for a report view followed by the name of the view, here inbox.
  EXPECT_EQ(Scalar("select pagetype from znpages where name = 'inbox'"), "iinbox");
  EXPECT_EQ(Scalar("select concat(name, ':', sname, ':', stype) from znpagedetail"), "inbox:inbox:i");
  EXPECT_EQ(Scalar("select group_concat(username order by username) from znuserlevelgroups where enddate is null"),
            "admin,ann");
  EXPECT_EQ(Scalar("select column_type from information_schema.columns where table_schema = database() and "
                   "table_name = 'images' and column_name = 'img'"),
            "longblob");
  EXPECT_EQ(Scalar("select group_concat(name) from images"), "logo");
  // café \ 'q', byte for byte
  EXPECT_EQ(Scalar("select hex(img) from images"), "636166C3A9205C20277127");
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, DefinitionStepsMariaDb, ::testing::Values("mariadb", "mysql"));

}  // namespace
}  // namespace qrv
