// The designer's tables, the task inbox, the history and the display names on a real MariaDB
// server, for both connection types that reach it.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/uFormatSettings.h"
#include "provider/ProviderTestEnv.h"
#include "session/uLocalProps.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {
namespace {

class WorkflowMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    for (const char* ddl : {
             "create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))",
             "create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))",
             "create table znattachworkflow (wkid varchar(15), transid varchar(5), condtext longtext, blobno numeric(3), subtype "
             "varchar(50), wf_cancel varchar(1), wf_edit varchar(1), wf_condition longtext, wf_reapproval varchar(1), "
             "primary key (wkid, transid))",
             "create table zntasks (fromwhom varchar(30), towhom varchar(30), sname varchar(10), recordid "
             "numeric(16), status numeric(2), message longtext)",
             "create table zndelegatedtasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), delegated "
             "varchar(1), del_user varchar(30))",
             "create table znusers (username varchar(30), fullname varchar(50))",
             "create table pordh (pordhid numeric(16))",
             "insert into tstructs values ('pord', 'Purchase', null, 1)",
             "insert into znattachworkflow (wkid, transid) values ('WK1', 'pord')",
         })
      db->Exec(ddl);
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
  }
  TGeneralFunctions& gf() { return s->gf(); }
  void History(int rid, int second, int code, const std::string& user) {
    const TDateTime t = EncodeDateTime(DateTimeParts{2026, 3, 9, 23, 59, 50, 0}) + second / 86400.0;
    db->Exec("insert into pordworkflow values (" + std::to_string(rid) + ", 'c" + std::to_string(second) + "', '" +
             user + "', '" + gf().ConvertToDBDateTime(GetParam(), t) + "', 2, " + std::to_string(code) + ")");
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
};

TEST_P(WorkflowMariaDb, HistoryTablesStatusesAndRemoval) {
  TWorkflow wf(s->qrv.get());
  ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", "pordh"));
  EXPECT_EQ(db->Scalar("select group_concat(column_name order by ordinal_position) from information_schema.columns "
                       "where table_schema = database() and table_name = 'pordworkflow'"),
            "recordid,comments,updusername,app_datetime,app_level,app_desc");
  EXPECT_TRUE(s->qrv->FieldFound("wkid,app_level,app_desc", "pordh"));
  for (auto [second, code] : std::vector<std::pair<int, int>>{{12, 7}, {1, 0}, {3, 3}, {0, 0}, {5, 5}, {2, 4}, {4, 2}})
    History(5, second, code, "alice");
  History(6, -5, 0, "zed");
  History(7, 0, 1, "zed");

  TWorkflowRuntime rt(s->qrv.get());
  auto ds = rt.GetViewHistoryCDS("pord", "5");
  std::vector<std::string> status;
  for (ds->first(); !ds->eof(); ds->next()) status.push_back(ds->fieldbyname("status").AsString());
  EXPECT_EQ(status,
            (std::vector<std::string>{"", "Rejected", "Forwarded", "Return", "Approved", "Modified", "Created"}));
  ds->first();
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn:ss", ds->fieldbyname("datetime").AsDateTime(), FormatSettings{}),
            "10-03-2026 00:00:02");

  EXPECT_FALSE(rt.DeleteTransaction("pord", "7"));
  EXPECT_TRUE(rt.DeleteTransaction("pord", "5"));
  EXPECT_EQ(db->Scalar("select count(*) from pordworkflow"), "2");
}

TEST_P(WorkflowMariaDb, InboxAndDisplayNames) {
  db->Exec("insert into zntasks values ('Auto', 'O''Brien', 'pord', 10, 1, 'm10'), ('Auto', 'O''Brien', 'pord', 11, "
           "1, 'm11'), ('Auto', 'bob', 'pord', 12, 1, 'm12')");
  db->Exec("insert into zndelegatedtasks values ('O''Brien', 'pord', 10, 'T', 'carl'), ('O''Brien', 'pord', 10, 'T', "
           "'dave'), ('bob', 'pord', 11, 'T', 'erin')");
  db->Exec("insert into znusers values ('O''Brien', 'Pat O''Brien'), ('a\\\\b', 'Back Slash'), ('a', 'Just A')");
  {
    TWorkflowRuntime rt(s->qrv.get());
    std::vector<std::string> lines;
    auto doc = rt.GetUserPendingTasks("O'Brien");
    for (XmlNode r = FirstElement(doc->Root()); r; r = NextElement(r))
      lines.push_back(ChildText(r, "rid") + ":" + ChildText(r, "towhom") + ":" + ChildText(r, "delg"));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"10:carl:T", "10:dave:T", "11:O'Brien:F"}));
  }
  ParseLocalProps("<root><unamesql>select fullname from znusers where username in (:name) order by "
                  "fullname</unamesql></root>",
                  gf().ZnProps);
  gf().LocalProps = gf().ZnProps.Root();
  TWorkflowRuntime rt(s->qrv.get());
  EXPECT_EQ(rt.GetUsersName({"O'Brien", "a\\b"}), "Back Slash,Pat O'Brien");
  EXPECT_EQ(rt.GetUsersName({"nobody"}), "nobody");
}

TEST_P(WorkflowMariaDb, MultiConditionDocument) {
  TWorkflow wf(s->qrv.get());
  EXPECT_EQ(NodeXml(wf.GetMultiCondAttachDetails("sord")->Root()), "<root/>");
  XmlDoc doc;
  doc.LoadXml("<root><s><l1>qrvworkflow := 'One'</l1></s></root>");
  EXPECT_TRUE(wf.SaveMultiCondAttach("sord", doc));
  EXPECT_TRUE(wf.SaveMultiCondAttach("pord", doc));
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow where transid = 'sord' and wkid = ''"), "1");
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow"), "2");
  EXPECT_EQ(NodeXml(wf.GetMultiCondAttachDetails("pord")->Root()), doc.Xml());
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, WorkflowMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
