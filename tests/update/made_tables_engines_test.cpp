// On PostgreSQL and MariaDB (both connection types): a table a step makes that stands as a view
// or without the step's columns is a failure naming it, the MySQL counter table included; the
// custom-view conversion goes on from its copy until every custom view is stored again.
#include <gtest/gtest.h>

#include "database/LiveDb.h"
#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

class MadeTables : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const bool pg = GetParam() == "postgre";
    db().Exec(std::string("create table znprops (name varchar(15), caption varchar(50), props ") + db().memo +
              ", blobno numeric(3))");
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, pg ? "unused" : "");
    u_->s->dbm->Connection->ProjectName = db().dbcon.substr(db().dbcon.rfind('/') + 1);
  }
  bool Pg() const { return GetParam() == "postgre"; }
  std::string Schema() const { return Pg() ? "current_schema()" : "database()"; }
  // The table or view `name`, dropped as what it is.
  void Drop(const std::string& name) {
    const std::string type = db().Scalar("select table_type from information_schema.tables where table_schema = " +
                                         Schema() + " and lower(table_name) = '" + name + "'");
    if (!type.empty()) db().Exec((type == "VIEW" ? "drop view " : "drop table ") + name);
  }
  // The failures of a run of the steps; `failed` the steps named.
  int Run(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    u_->ClearTrace();
    const int failures = m->execUpdate();
    failed_ = m->FailedSteps();
    return failures;
  }
  std::string Traced(const std::string& start) const {
    std::string out;
    for (const auto& line : u_->s->trace)
      if (line.rfind(start, 0) == 0) out += line + "\n";
    return out;
  }
  std::unique_ptr<test::UpdateSession> u_;
  std::vector<std::string> failed_;
};

TEST_P(MadeTables, ATableThatIsNoBaseTableWithTheStepsColumnsFailsNamingIt) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    const char* traced;  // "" when nothing fails
  } cases[] = {
      {"made by the step", {}, ""},
      {"a view", {"create view znerrorlog as select 'x' as username"},
       "The platform table znerrorlog of the step CreateErrorLogtable stands as a view, not a base table"},
      {"a column missing",
       {"create table znerrorlog (username varchar(15), eventdate " + db().timestamp + ", sname varchar(15))"},
       "The platform table znerrorlog of the step CreateErrorLogtable lacks the column(s) actname, errormsg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop("znerrorlog");
    for (const std::string& sql : c.setup) db().Exec(sql);
    const int failures = Run({"CreateErrorLogtable"});
    if (*c.traced == '\0') {
      EXPECT_EQ(failures, 0) << Traced("");
      EXPECT_EQ(Traced("The platform table"), "");
      continue;
    }
    EXPECT_EQ(failures, 1) << Traced("");
    EXPECT_EQ(failed_, std::vector<std::string>{"CreateErrorLogtable"});
    EXPECT_EQ(Traced("The platform table"), std::string(c.traced) + "\n");
    EXPECT_NE(u_->s->ErrorLog().find(c.traced), std::string::npos) << u_->s->ErrorLog();
  }
}

// The MySQL counter: a table of that name there already keeps its number only when it is one.
TEST_P(MadeTables, TheMySqlCounterStandingAsAViewFails) {
  if (GetParam() != "mysql") GTEST_SKIP() << "only a mysql connection makes the counter table";
  db().Exec("create view ConnectNoSeq as select 'connectno' as name");
  EXPECT_EQ(Run({"CreateMySqlSequence"}), 1) << Traced("");
  EXPECT_EQ(Traced("The platform table"),
            "The platform table connectnoseq of the step CreateMySqlSequence stands as a view, not a base table\n");
}

// One stored custom view without cond: the sound ones are stored under their list views, the
// bad one is reported and kept in the copy, and the step fails (so the run reaches no version)
// on every run until the copy's views are all stored; then the copy goes.
TEST_P(MadeTables, TheCustomViewConversionGoesOnUntilEveryViewIsStored) {
  // the layout of 8.9.0.6, stamp columns included
  db().Exec("create table zncustomviews (name varchar(25) not null, caption varchar(25), props " + db().memo +
            ", blobno numeric(3) not null, updatedon varchar(25), readonly varchar(1), updusername varchar(25), "
            "createdon varchar(25), importedon varchar(25), createdby varchar(25), updatedby varchar(25), importedby "
            "varchar(25), primary key (name, blobno))");
  const std::string old = "<root><cv1><cond name=\"lv1\"/></cv1><cvbad><title>no cond</title></cvbad><cv2><cond "
                          "name=\"lv2\"/></cv2></root>";
  db().Exec("insert into zncustomviews (name, caption, props, blobno) values ('lsord', 'lsord', '" + old + "', 1)");
  db().Exec("create table lviews (name varchar(20), username varchar(30), transid varchar(5))");
  db().Exec("insert into lviews values ('lv1', 'u1', 'sord'), ('lv2', 'u2', 'sord')");
  auto doc = [&](const std::string& view) {
    return db().Scalar("select props from zncustomviews where name = '" + view + "'");
  };
  auto copy = [&] {
    return db().Scalar("select count(*) from information_schema.tables where lower(table_name) = 'tmp_zncustomviews' "
                       "and table_schema = " + Schema());
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Run({"AlterZnCustomviewsTable"}), 1) << Traced("");
    EXPECT_EQ(failed_, std::vector<std::string>{"AlterZnCustomviewsTable"});
    EXPECT_EQ(Traced("The custom view "),
              "The custom view cvbad of lsord has no cond: it is kept in tmp_zncustomviews, stored under no list "
              "view\n");
    EXPECT_NE(doc("lv1").find("<cv1>"), std::string::npos) << doc("lv1");
    EXPECT_EQ(doc("lv1").find("<cv2>"), std::string::npos) << doc("lv1");
    EXPECT_NE(doc("lv2").find("<cv2>"), std::string::npos) << doc("lv2");
    for (const char* view : {"lv1", "lv2"}) EXPECT_EQ(doc(view).find("cvbad"), std::string::npos) << doc(view);
    EXPECT_EQ(db().Scalar("select count(*) from zncustomviews"), "2");
    EXPECT_EQ(copy(), "1");
  }
  // Its list view named in the copy: the conversion ends and the copy goes.
  db().Exec("update tmp_zncustomviews set props = '<root><cv1><cond name=\"lv1\"/></cv1><cvbad><cond name=\"lv2\"/>"
            "</cvbad><cv2><cond name=\"lv2\"/></cv2></root>'");
  EXPECT_EQ(Run({"AlterZnCustomviewsTable"}), 0) << Traced("");
  EXPECT_NE(doc("lv2").find("<cvbad>"), std::string::npos) << doc("lv2");
  EXPECT_EQ(copy(), "0");
  EXPECT_EQ(Run({"AlterZnCustomviewsTable"}), 0) << Traced("");
  EXPECT_EQ(db().Scalar("select count(*) from zncustomviews"), "2");
}

INSTANTIATE_TEST_SUITE_P(Engines, MadeTables, ::testing::Values("postgre", "mariadb", "mysql"),
                         ::qrv::test::EngineName);

}  // namespace
}  // namespace qrv
