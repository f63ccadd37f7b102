// The last update steps, and then a whole update run from empty, for real on MariaDB for both
// connection types that reach it.
#include <gtest/gtest.h>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uXmlDoc.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/uWorkflow.h"
#include "workflow/uWorkflowRuntime.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

class LastStepsMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    server_ = server;
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // connecting reads the application properties
    db_->Exec("create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))");
    u_ = Open();
    // The counter of the test database makes way for the one the update makes.
    if (Mysql())
      for (const char* sql : {"drop function nextval", "drop table connectnocounter"}) db_->Exec(sql);
  }
  bool Mysql() const { return GetParam() == "mysql"; }
  std::unique_ptr<test::UpdateSession> Open() {
    auto u = std::make_unique<test::UpdateSession>();
    u->s = test::OpenSession(GetParam(), server_.host + ":" + server_.port + "/" + db_->name(), nullptr, server_.user, "");
    u->s->dbm->Connection->ProjectName = db_->name();
    return u;
  }
  int Run(const std::vector<std::string>& steps, const std::string& appverno = "3.0") {
    auto m = u_->Manager(appverno, "3.2");
    if (!steps.empty()) test::KeepRows(*m, steps);
    u_->ClearTrace();
    const int failures = m->execUpdate();
    failedSteps_ = m->FailedSteps();
    return failures;
  }
  // The error lines of the last run that are not an existing table, column, key or index.
  std::vector<std::string> OtherErrors() const {
    std::vector<std::string> out;
    for (const auto& line : u_->s->trace) {
      if (line.find("rror") == std::string::npos || line.rfind("Update run ended", 0) == 0 ||
          line.rfind("SQL Error - ", 0) == 0)
        continue;
      if (line.find("already exists") != std::string::npos || line.find("Duplicate column") != std::string::npos ||
          line.find("Duplicate key name") != std::string::npos || line.find("Multiple primary key") != std::string::npos ||
          line.find("Duplicate entry") != std::string::npos || line.find("Duplicate key on write") != std::string::npos)
        continue;
      out.push_back(line);
    }
    return out;
  }
  std::string Scalar(const std::string& sql) const { return db_->Scalar(sql); }
  test::MyServer server_;
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
  std::vector<std::string> failedSteps_;
};

TEST_P(LastStepsMariaDb, TheStepsMakeTheirTablesAndASecondRunFailsOnlyOnWhatIsThere) {
  for (const char* sql :
       {"create table publishprops (servername varchar(50))", "insert into publishprops values ('a'), ('b')",
        "create table searchdef (transid varchar(50), username varchar(30), props longtext)",
        "create table ZNPAGES (name varchar(15))", "create table znworkflow (name varchar(10))"})
    db_->Exec(sql);
  EXPECT_EQ(Run(test::LastSteps()), 0);
  EXPECT_EQ(OtherErrors(), std::vector<std::string>{});
  EXPECT_EQ(Scalar("select group_concat(uploadtype order by servername) from publishprops"), "FTP,FTP");
  // the signing requests' status columns have no default on MySQL
  EXPECT_EQ(Scalar("select column_default from information_schema.columns where table_schema = "
                   "database() and table_name = 'ZnDSignTrans' and column_name = 'MAILSTATUS'"),
            "NULL");  // MariaDB's text for a column without a default
  EXPECT_EQ(test::MyColumnType(*db_, "ZnDSignMail", "QRVMAILID"), "bigint(20)");
  // MariaDB takes the MySQL forms: the home-page, cloud and mobile tables are there
  for (const char* table : {"qrvclouddevsettings", "ZNMAUDIT", "ZNMCONNECTIONS", "ZNMWSLOG", "ZNMTRANSCONTROL",
                            "ZN_HOMEBUILD_MASTER", "ZN_HOMEBUILD_RESPONSIBILITY", "ZN_WIDGET_RESPONSIBILITY", "qrvexchange",
                            "inbound", "outbound", "Znsms", "ZnAppConfig"})
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_schema = database() and table_name = '" +
                     std::string(table) + "'"),
              "1")
        << table;
  // a home page's responsibilities go with it; a signing request refers to its mail
  db_->Exec("insert into ZN_HOMEBUILD_MASTER (TITLE) values ('home'), ('other')");
  db_->Exec("insert into ZN_HOMEBUILD_RESPONSIBILITY select HOMEBUILD_ID, 'r', 1 from ZN_HOMEBUILD_MASTER");
  db_->Exec("delete from ZN_HOMEBUILD_MASTER where TITLE = 'home'");
  EXPECT_EQ(Scalar("select count(*) from ZN_HOMEBUILD_RESPONSIBILITY"), "1");
  db_->Exec("insert into ZnDSignMail (SUBJECT) values ('s')");
  db_->Exec("insert into ZnDSignTrans (STRANSID, QRVMAILID) select 't', QRVMAILID from ZnDSignMail");
  EXPECT_EQ(Scalar("select count(*) from information_schema.referential_constraints where constraint_schema = "
                   "database() and constraint_name like 'FK_ZnDSign%'"),
            "2");
  // the procedures are MS SQL's and Oracle's only
  EXPECT_EQ(Scalar("select count(*) from information_schema.routines where routine_schema = database() and "
                   "routine_type = 'PROCEDURE'"),
            "0");
  if (Mysql()) {
    // the counter function, named with the database in front (MariaDB has a nextval of its own)
    const std::string next = "`" + db_->name() + "`.nextval('connectno')";
    db_->Exec("create table d (n int)");
    db_->Exec("insert into d values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    db_->Exec("create table calls as select " + next + " v from d a, d b, d c, d e");
    // 10000 calls: 1 to 9999 once each, then 1 again
    EXPECT_EQ(Scalar("select concat(count(*), ' ', count(distinct v), ' ', min(v), ' ', max(v), ' ', sum(v)) from calls"),
              "10000 9999 1 9999 " + std::to_string(9999LL * 10000 / 2 + 1));
    EXPECT_EQ(Scalar("select " + next), "2");
  } else {
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_schema = database() and table_name = "
                     "'ConnectNoSeq'"),
              "0");
  }

  // again: the statements that make what is there already fail on it, traced, and count
  // nothing; every other statement succeeds
  const int again = Run(test::LastSteps());
  std::string errors;
  for (const auto& line : u_->s->trace)
    if (line.find("<error>") != std::string::npos) errors += line + "\n";
  EXPECT_EQ(OtherErrors(), std::vector<std::string>{});
  EXPECT_EQ(again, 0) << errors;
  EXPECT_EQ(failedSteps_, std::vector<std::string>{});
  EXPECT_EQ(u_->TraceFrom("Firing SQL Create table " + db_->name() + ".ZnAppConfig").size(), 1u);
  size_t searchErrors = 0;
  for (const auto& line : u_->s->trace)
    if (line.find("<error>") != std::string::npos &&
        (line.find("ZnAppConfig") != std::string::npos || line.find("ZnTsUserConfig") != std::string::npos ||
         line.find("ZnIvUserConfig") != std::string::npos || line.find("SearchDef") != std::string::npos))
      ++searchErrors;
  EXPECT_EQ(searchErrors, 8u);
  if (Mysql()) {
    // the counter there already is left as it was, without an error-log line
    EXPECT_EQ(u_->s->ErrorLog().find("\\uAppTables\\CreateMySqlSequence - "), std::string::npos);
    EXPECT_EQ(Scalar("select `" + db_->name() + "`.nextval('connectno')"), "3");
  }
}

TEST_P(LastStepsMariaDb, AFullRunFromEmptyFailsNowhereAndAConnectionThenClaimsItsNumber) {
  u_->gf().userroles = "default";  // as the host: every stored definition
  const int failures = Run({}, "");
  std::string errors;
  for (const auto& line : u_->s->trace)
    if (line.find("rror") != std::string::npos) errors += line + "\n";
  EXPECT_EQ(failures, 0) << errors;
  EXPECT_EQ(failedSteps_, std::vector<std::string>{});
  // again from 9.7.0.0: nothing fails and the catalogue stays
  const std::string catalogue =
      "select concat(count(*), ' ', sum(crc32(concat(table_name, '.', column_name, ' ', column_type)))) from "
      "information_schema.columns where table_schema = database()";
  const std::string before = Scalar(catalogue);
  EXPECT_EQ(Run({}, "9.7.0.0"), 0);
  EXPECT_EQ(failedSteps_, std::vector<std::string>{});
  EXPECT_EQ(Scalar(catalogue), before);
  // a form definition is stored compressed and read back whole
  u_->gf().AppName = "proj";
  std::string payload;
  for (int i = 0; i < 3000; ++i) payload += "\xc3\xbc\xe2\x82\xac" + std::to_string(i * 7919 % 1000);
  XmlDoc form;
  form.LoadXml("<root><field cat=\"field\"><a0>" + payload + "</a0></field></root>");
  u_->s->qrv->SetStructure("tstructs", "sord", "Sales", form, false);
  auto back = u_->s->qrv->GetStructure("tstructs", "sord", "", "");
  EXPECT_EQ(NodeText(ChildNode(ChildNode(back->Root(), "field"), "a0")), payload);
  // a record of a form with a workflow attached walks its levels on the update's tables alone
  for (const char* sql : {
           "insert into znattachworkflow (wkid, transid) values ('WK1', 'sord')",
           "insert into znusers (username, actflag) values ('alice', 't'), ('carl', 'T')",
           "insert into znuserlevelgroups (username, usergroup) values ('alice', 'L1'), ('carl', 'L3')",
           // the form's own table, as the form designer makes it
           "create table sordh (sordhid numeric(16), wkid varchar(15), app_level numeric(3), app_desc numeric(1), "
           "app_slevel numeric(3), wfroles varchar(250))",
           "insert into sordh (sordhid) values (1)",
       })
    db_->Exec(sql);
  TWorkflow wf(u_->s->qrv.get());
  ASSERT_TRUE(wf.createWorkTables("", "sordWorkflow", ""));
  XmlDoc def;
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\" review=\"y\"/></Level1><Level2 "
              "role=\"L2\"><actions review=\"y\"/></Level2><Level3 role=\"L3\"><actions approve=\"y\"/></Level3></root>");
  wf.SaveWorkflow("WK1", "Three", def, {});
  TDBEvalProvider evalProvider(u_->s->dbm.get());
  TFennicEVAL parser(&evalProvider, u_->s->dbm.get());
  TWorkflowRuntime rt(u_->s->qrv.get());
  rt.SetParser(&parser);
  rt.FUsername = "alice";
  rt.FUsergroup = "L1";
  rt.SetTransid("sord");
  ASSERT_TRUE(rt.UpdatePrimaryTable("sord", "sordh", "1"));
  EXPECT_EQ(Scalar("select concat(wkid, ':', app_level, ':', app_desc, ':', app_slevel) from sordh"), "WK1:2:2:1");
  EXPECT_EQ(Scalar("select group_concat(concat(fromwhom, '>', towhom, '@', app_level)) from zntasks where status = 1"),
            "Auto>carl@2");
  // a new connection of the type draws its number from the counter the update made
  auto next = Open();
  EXPECT_GT(next->s->dbm->Connection->ConnectNo, 0);
  if (Mysql()) EXPECT_EQ(Scalar("select cur_value from ConnectNoSeq where name = 'connectno'"), "3");
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, LastStepsMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
