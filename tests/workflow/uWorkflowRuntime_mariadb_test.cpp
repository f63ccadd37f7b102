// The designer's tables, the task inbox, the history and the display names on a real MariaDB
// server, for both connection types that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/uFormatSettings.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "session/uLocalProps.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {
namespace {

// Each test gets its own database, with the connection type as the parameter. The session is
// declared after the database object, so it is destroyed first.
class WorkflowMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The macro supplies server, whose host, port and user the session below connects with.
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    // The tables exist before the session opens. There is no pordworkflow table, and pordh has
    // just its key, so tests can watch the designer calls add the rest. The one attachment row
    // ties form pord to WK1, a workflow that tests must save themselves if they need its levels.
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
             "create table znworkflow (name varchar(10) primary key, caption varchar(25), props longtext, blobno "
             "numeric(3), wno numeric(4), appemail varchar(1), mailcontent text, chkms varchar(1), url varchar(200), "
             "mailsub text, attach varchar(75), auth varchar(1), cc varchar(100), bcc varchar(100), chkrem "
             "varchar(1))",
             "create table zndelegateusers (fromuser varchar(50), touser varchar(50), fromdate datetime, todate "
             "datetime)",
             "insert into tstructs values ('pord', 'Purchase', null, 1)",
             "insert into znattachworkflow (wkid, transid) values ('WK1', 'pord')",
         })
      db->Exec(ddl);
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
  }
  TGeneralFunctions& gf() { return s->gf(); }
  // Adds one level-2 entry, stamped the given seconds after 9 March 2026 23:59:50. TDateTime
  // counts in days, hence the division by 86400. The values follow the column order recordid,
  // comments, updusername, app_datetime, app_level, app_desc, and the comment repeats the offset,
  // as in 'c12'.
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
  // Besides the history table, the call adds wkid, app_level and app_desc to the primary table
  // named last.
  ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", "pordh"));
  EXPECT_EQ(db->Scalar("select group_concat(column_name order by ordinal_position) from information_schema.columns "
                       "where table_schema = database() and table_name = 'pordworkflow'"),
            "recordid,comments,updusername,app_datetime,app_level,app_desc");
  EXPECT_TRUE(s->qrv->FieldFound("wkid,app_level,app_desc", "pordh"));
  // The rows go in out of time order, so the list below can be right only if it is sorted by
  // stamp. Newest first, the codes are 7, 5, 2, 3, 4, 0, 0: code 7 has no label and reads empty,
  // and of the two zeros the earlier is Created.
  for (auto [second, code] : std::vector<std::pair<int, int>>{{12, 7}, {1, 0}, {3, 3}, {0, 0}, {5, 5}, {2, 4}, {4, 2}})
    History(5, second, code, "alice");
  // This entry is older than each of record 5's. If the earliest stamp were taken over the whole
  // table, record 5 would have no Created row.
  History(6, -5, 0, "zed");
  History(7, 0, 1, "zed");

  TWorkflowRuntime rt(s->qrv.get());
  auto ds = rt.GetViewHistoryCDS("pord", "5");
  std::vector<std::string> status;
  for (ds->first(); !ds->eof(); ds->next()) status.push_back(ds->fieldbyname("status").AsString());
  EXPECT_EQ(status,
            (std::vector<std::string>{"", "Rejected", "Forwarded", "Return", "Approved", "Modified", "Created"}));
  // Twelve seconds after 23:59:50 is 00:00:02 on the next day, so the date part has to move on as
  // well.
  ds->first();
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn:ss", ds->fieldbyname("datetime").AsDateTime(), FormatSettings{}),
            "10-03-2026 00:00:02");

  // The runtime finds the form's workflow through the attachment row, and Active() reports that
  // one was found. The XML history shows stamps to the minute, so 23:59:45 reads 23:59.
  rt.SetTransid("pord");
  ASSERT_TRUE(rt.Active());
  auto doc = rt.SendHistory("pord", "6");
  EXPECT_EQ(NodeXml(doc->Root()),
            "<root><row><LevelNo>2</LevelNo><DateTime>09/03/2026 23:59</DateTime><Username>zed</Username>"
            "<Status>Created</Status><Comments>c-5</Comments></row></root>");

  // Record 7, whose one entry has code 1, is refused and keeps its row. Record 5 loses all seven,
  // which leaves the single rows of records 6 and 7.
  EXPECT_FALSE(rt.DeleteTransaction("pord", "7"));
  EXPECT_TRUE(rt.DeleteTransaction("pord", "5"));
  EXPECT_EQ(db->Scalar("select count(*) from pordworkflow"), "2");
}

TEST_P(WorkflowMariaDb, InboxAndDisplayNames) {
  db->Exec("insert into zntasks values ('Auto', 'O''Brien', 'pord', 10, 1, 'm10'), ('Auto', 'O''Brien', 'pord', 11, "
           "1, 'm11'), ('Auto', 'bob', 'pord', 12, 1, 'm12')");
  // Record 10 is handed to two users, so that one task must come out as two inbox rows, each
  // naming its delegate. The row from bob concerns record 11 too, but must leave O'Brien's own
  // task on it alone.
  db->Exec("insert into zndelegatedtasks values ('O''Brien', 'pord', 10, 'T', 'carl'), ('O''Brien', 'pord', 10, 'T', "
           "'dave'), ('bob', 'pord', 11, 'T', 'erin')");
  // After C++ and SQL unescaping the stored name is a\b, with one backslash.
  db->Exec("insert into znusers values ('O''Brien', 'Pat O''Brien'), ('a\\\\b', 'Back Slash'), ('a', 'Just A')");
  {
    TWorkflowRuntime rt(s->qrv.get());
    std::vector<std::string> lines;
    auto doc = rt.GetUserPendingTasks("O'Brien");
    for (XmlNode r = FirstElement(doc->Root()); r; r = NextElement(r))
      lines.push_back(ChildText(r, "rid") + ":" + ChildText(r, "towhom") + ":" + ChildText(r, "delg"));
    // Sorted because the test makes no demand on the order of the inbox.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"10:carl:T", "10:dave:T", "11:O'Brien:F"}));
  }
  ParseLocalProps("<root><unamesql>select fullname from znusers where username in (:name) order by "
                  "fullname</unamesql></root>",
                  gf().ZnProps);
  // LocalProps refers to the root of ZnProps, so the document is parsed first and has to stay
  // loaded while names are looked up.
  gf().LocalProps = gf().ZnProps.Root();
  TWorkflowRuntime rt(s->qrv.get());
  // The names arrive in the order of the query's fullname sort, not in that of the arguments. Both
  // the quote and the backslash must reach the server intact for the rows to match.
  EXPECT_EQ(rt.GetUsersName({"O'Brien", "a\\b"}), "Back Slash,Pat O'Brien");
  // With no matching user the given name comes back, so a caller has something to show.
  EXPECT_EQ(rt.GetUsersName({"nobody"}), "nobody");
}

TEST_P(WorkflowMariaDb, MultiConditionDocument) {
  TWorkflow wf(s->qrv.get());
  // A form without an attachment row still yields a document with an empty root.
  EXPECT_EQ(NodeXml(wf.GetMultiCondAttachDetails("sord")->Root()), "<root/>");
  XmlDoc doc;
  doc.LoadXml("<root><s><l1>qrvworkflow := 'One'</l1></s></root>");
  EXPECT_TRUE(wf.SaveMultiCondAttach("sord", doc));
  // Form sord has no row yet and gets one with an empty wkid. Form pord already has one, which is
  // reused, so the two saves leave two rows and not three.
  EXPECT_TRUE(wf.SaveMultiCondAttach("pord", doc));
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow where transid = 'sord' and wkid = ''"), "1");
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow"), "2");
  EXPECT_EQ(NodeXml(wf.GetMultiCondAttachDetails("pord")->Root()), doc.Xml());
}

TEST_P(WorkflowMariaDb, DesignerOperations) {
  TWorkflow wf(s->qrv.get());
  XmlDoc props;
  props.LoadXml("<root maxlevel=\"1\"><Level1 role=\"a\"/></root>");
  TWorkflowMail mail;
  mail.mailcont = "Dear O'Brien \\ team";
  // With no workflow stored the first id is WK1. After WK9 comes WK10, so the digits are counted
  // as a number.
  EXPECT_EQ(wf.GetId(), "WK1");
  EXPECT_EQ(wf.SaveWorkflow("WK9", "Nine", props, mail), "");
  EXPECT_EQ(wf.GetId(), "WK10");
  EXPECT_EQ(NodeXml(wf.GetWorkflowprops("WK9")->Root()), props.Xml());
  // A mail object with just its text filled in stores T for appemail and F for chkrem. The quote
  // and the backslash in the text must survive the save.
  EXPECT_EQ(db->Scalar("select concat(appemail, chkrem, mailcontent) from znworkflow"), "TFDear O'Brien \\ team");

  // The form's tables come from its definition.
  db->Exec("update tstructs set props = X'" +
           test::Hex(test::CompressBlob("<root><pord cat=\"tstruct\"><a1>pord</a1></pord><dc1 cat=\"dc\"><a1>dc1</a1>"
                                        "<a5>pordh</a5></dc1></root>")) +
           "' where name = 'pord'");
  // Reads the form's stored definition, here one compressed into a blob, and takes the primary
  // table from the a5 entry of its dc.
  wf.GetSchemaAndTables("pord");
  EXPECT_EQ(wf.WPtable, "pordh");
  // The text before iif( is dropped when the condition is stored. Attaching also creates the
  // history table and adds the workflow columns to pordh, which the checks below rely on.
  wf.SaveAttachInfo("big", "WK9", "pord", "x iif(amount>10,'T','F')", "T", "F", "F");
  EXPECT_EQ(db->Scalar("select wf_condition from znattachworkflow where wkid = 'WK9'"), "iif(amount>10,'T','F')");
  EXPECT_TRUE(s->qrv->TableFound("pordworkflow"));
  EXPECT_TRUE(s->qrv->FieldFound("wkid,app_level,app_desc", "pordh"));
  // The attachment just saved blocks the removal, and the refusal comes back as text.
  EXPECT_EQ(wf.Remove("Nine", "WK9"), "Workflow has been attached to a transaction. Cannot Remove.");
  // The form name is matched regardless of case. WK1 is attached to pord as well, but no such
  // workflow is stored, so it is not listed.
  EXPECT_EQ(wf.GetWorkflowNames("PORD"), "WK9~Nine");

  // Delegations, open-ended and bounded.
  EXPECT_EQ(wf.SaveDelegation("alice", "bob", "01/03/2026", ""), "");
  // Dates are given day first. The same pair and start date with another end makes a second
  // delegation, and an empty end is stored as null.
  EXPECT_EQ(wf.SaveDelegation("alice", "bob", "01/03/2026", "31/03/2026"), "");
  EXPECT_EQ(wf.SaveDelegation("carl", "bob", "05/03/2026", ""), "");
  // Carl's delegation, which starts last and was saved last, leads the list.
  auto list = wf.LoadDelegations();
  EXPECT_EQ(Attr(FirstElement(list->Root()), "fromuser"), "carl");
  // An empty end date matches the open-ended row alone. Alice's bounded delegation stays and, with
  // carl's, makes two.
  EXPECT_EQ(wf.RemoveDelegation("alice", "bob", "01/03/2026", ""), "");
  EXPECT_EQ(db->Scalar("select count(*) from zndelegateusers where fromuser = 'alice' and todate is not null"), "1");
  EXPECT_EQ(db->Scalar("select count(*) from zndelegateusers"), "2");

  // User-identity fields on users and tasks, numbered from 0.
  wf.AddUserFields({"dept", "branch"}, {"c", "c"}, {"20", "10"});
  EXPECT_TRUE(s->qrv->FieldFound("dept,branch", "znusers"));
  EXPECT_TRUE(s->qrv->FieldFound("dept,branch", "zntasks"));
  EXPECT_EQ(db->Scalar("select group_concat(concat(fldname, fldordno) order by fldordno) from zntempuserfields"),
            "dept0,branch1");
  wf.DeleteUserFields({"branch"});
  EXPECT_FALSE(s->qrv->FieldFound("branch", "znusers"));
  EXPECT_EQ(db->Scalar("select group_concat(fldname) from zntempuserfields"), "dept");
}

// The columns and tables a record's approval writes.
void ApprovalTables(test::MyTestDatabase& db) {
  for (const char* ddl : {
           "alter table znusers add actflag varchar(1), add reportingto varchar(30), add roletype varchar(30)",
           "alter table zntasks add upddatetime varchar(30), add dueby datetime, add app_level numeric(3), add dueact "
           "numeric(1)",
           "alter table pordh add wkid varchar(15), add app_level numeric(3), add app_desc numeric(1), add app_slevel "
           "numeric(3), add wfroles varchar(250)",
           "alter table zndelegatedtasks add finalapprove varchar(1), add uroles varchar(100)",
           "create table znuserlevelgroups (username varchar(30), usergroup varchar(30), startdate date, enddate date)",
       })
    db.Exec(ddl);
}

TEST_P(WorkflowMariaDb, SaveWalksTheLevelsAndWritesTasks) {
  ApprovalTables(*db);
  // The users probe who counts as an approver. An upper-case T and a missing flag are active and
  // 'x' is not, and a membership ending today still holds. O'Brien has no group and can come in
  // only through carl's open-ended delegation.
  for (const char* ddl : {
           "insert into znusers (username, actflag) values ('alice', 't'), ('carl', 'T'), ('dave', null), ('erin', 'x')",
           "insert into znuserlevelgroups values ('alice', 'L1', null, null), ('carl', 'L3', null, null), ('dave', "
           "'L3', null, current_date), ('erin', 'L3', null, null)",
           "insert into zndelegateusers values ('carl', 'O''Brien', current_date, null)",
           "insert into pordh (pordhid) values (1)",
       })
    db->Exec(ddl);
  TWorkflow wf(s->qrv.get());
  // The primary table is left empty because ApprovalTables has already given pordh its workflow
  // columns.
  ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
  XmlDoc def;
  // Nobody holds L2, so level 2 cannot be waited for.
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\" review=\"y\"/></Level1><Level2 "
              "role=\"L2\"><actions review=\"y\"/></Level2><Level3 role=\"L3\"><actions approve=\"y\"/></Level3></root>");
  wf.SaveWorkflow("WK1", "Three", def, {});
  TDBEvalProvider evalProvider(s->dbm.get());
  TFennicEVAL parser(&evalProvider, s->dbm.get());
  TWorkflowRuntime rt(s->qrv.get());
  rt.SetParser(&parser);
  rt.FUsername = "alice";
  rt.FUsergroup = "L1";
  rt.SetTransid("pord");
  // Alice's save completes level 1 and the empty level 2 is forwarded. The record therefore stands
  // at level 2 with code 2, Forwarded, while app_slevel keeps 1.
  ASSERT_TRUE(rt.UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(db->Scalar("select concat(wkid, ':', app_level, ':', app_desc, ':', app_slevel) from pordh"), "WK1:2:2:1");
  // The tasks go to the holders of L3 and to carl's delegate, and carry level 2, the one last
  // passed. Erin gets none because her flag is not active.
  EXPECT_EQ(db->Scalar("select group_concat(concat(fromwhom, '>', towhom, '@', app_level) order by towhom) from "
                       "zntasks where status = 1"),
            "Auto>carl@2,Auto>dave@2,Auto>O'Brien@2");
  auto ds = rt.GetViewHistoryCDS("pord", "1");
  std::vector<std::string> status;
  for (ds->first(); !ds->eof(); ds->next()) status.push_back(ds->fieldbyname("status").AsString());
  EXPECT_EQ(status, (std::vector<std::string>{"Forwarded", "Created"}));
  // Cancelling turns the open tasks from status 1 to 2 and deletes none, so all three can still be
  // counted.
  rt.UpdateCancelInZnTasks("pord", "1");
  EXPECT_EQ(db->Scalar("select count(*) from zntasks where status = 2"), "3");
}

TEST_P(WorkflowMariaDb, DecisionsReturnAndStatusText) {
  ApprovalTables(*db);
  for (const char* ddl : {
           "insert into znusers (username, actflag) values ('alice', 't'), ('bob', 't'), ('carl', 't')",
           "insert into znuserlevelgroups values ('alice', 'L1', null, null), ('bob', 'L2', null, null), ('carl', "
           "'L3', null, null)",
           "insert into pordh (pordhid) values (1)",
       })
    db->Exec(ddl);
  TWorkflow wf(s->qrv.get());
  ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
  XmlDoc def;
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\">"
              "<actions approve=\"y\" return=\"y\"/></Level2><Level3 role=\"L3\"><actions approve=\"y\" "
              "return=\"y\"/></Level3></root>");
  wf.SaveWorkflow("WK1", "Three", def, {});
  TDBEvalProvider evalProvider(s->dbm.get());
  TFennicEVAL parser(&evalProvider, s->dbm.get());
  // Each step's stamps go an hour back, so the next step's rows come after them.
  auto age = [&] {
    // The stored format holds whole seconds, so two steps run within the same second would
    // otherwise tie when the newest entry is sought.
    db->Exec("update pordworkflow set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s') - "
             "interval 1 hour, '%Y-%m-%d %H:%i:%s')");
  };
  // Plays one user's turn on a fresh runtime, so nothing carries over in memory and the next user
  // sees what the tables hold. An empty act is a save, other values a decision.
  auto step = [&](const std::string& user, const std::string& group, const std::string& act) {
    TWorkflowRuntime rt(s->qrv.get());
    rt.SetParser(&parser);
    rt.FUsername = user;
    rt.FUsergroup = group;
    rt.SetTransid("pord");
    if (act.empty()) {
      // A failed ASSERT inside a lambda leaves the lambda alone: the ageing is skipped and the
      // test goes on with the next step.
      ASSERT_TRUE(rt.UpdatePrimaryTable("pord", "pordh", "1"));
    } else {
      // The toolbar call has to come before the decision, because SetAction is given the Wapplevel
      // and EnblAppLevel of this same runtime.
      ASSERT_TRUE(rt.EnableToolbar("pord", "1", "pordh"));
      rt.SetAction(act, "pordh", "pord", "1", "", rt.Wapplevel, rt.EnblAppLevel, false);
      ASSERT_EQ(rt.ErrString, "");
    }
    age();
  };
  step("alice", "L1", "");
  step("bob", "L2", "approve");
  step("carl", "L3", "return");
  // app_level names the last level that is complete. Carl's return from level 3 undoes bob's level
  // 2, so the record falls back to 1 with code 3, and the open task goes to bob.
  EXPECT_EQ(db->Scalar("select concat(app_level, ':', app_desc) from pordh"), "1:3");
  EXPECT_EQ(db->Scalar("select group_concat(concat(fromwhom, '>', towhom) order by towhom) from zntasks where status "
                       "= 1"),
            "carl>bob");
  gf().username = "carl";
  TWorkflowRuntime rt(s->qrv.get());
  rt.SetTransid("pord");
  // The text ends in a stamp that changes from run to run, so just its beginning is compared:
  // rfind with position 0 gives 0 when the text starts with the prefix.
  EXPECT_EQ(rt.GetStatus("pord", "1").rfind("Returned by carl on ", 0), 0u);
  std::vector<std::string> creators;
  // The creator is sought on StAppLevel, so it is set to 1, the level alice saved on.
  rt.StAppLevel = 1;
  rt.GetCreatedUsers("pord", "1", creators);
  EXPECT_EQ(creators, (std::vector<std::string>{"alice"}));
  // Bob's approval can still be read for level 2 although the record was returned afterwards.
  EXPECT_EQ(rt.GetLevelStatus("pord", "1", 2).rfind("This transaction has been Approved by bob on ", 0), 0u);
}

// A three-level workflow whose last two levels are mandatory: a task handed over by an
// administrator on either level, with a final flag or without, is decided by the delegate; a
// runtime that served one record reads the next one's own workflow state.
TEST_P(WorkflowMariaDb, HandedOverTasksOnMandatoryLevelsAndRecordsOfTwoWorkflows) {
  ApprovalTables(*db);
  // The form's definition, which a hand-over reads for its tables.
  std::string hex;
  // The compressed definition is binary, so it travels as hex text. The loop variable is unsigned
  // because a byte above 127 in a signed char would give a negative index after the shift.
  for (unsigned char c : TCompress::CompressString(
           "<root><pord cat=\"tstruct\"><a1>pord</a1><a2>Purchase</a2></pord><dc1 cat=\"dc\"><a1>dc1</a1><a2>Header"
           "</a2><a3>1</a3><a5>pordh</a5><a6>False</a6></dc1></root>")) {
    // The high half comes first, as unhex expects: the byte 60 becomes "3c".
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  db->Exec("update tstructs set props = unhex('" + hex + "') where name = 'pord'");
  for (const char* ddl : {
           "insert into znusers (username, actflag) values ('alice', 't'), ('bob', 't'), ('carl', 't'), ('dave', 't')",
           "insert into znuserlevelgroups values ('alice', 'L1', null, null), ('bob', 'L2', null, null), ('carl', "
           "'L3', null, null), ('dave', 'L3', null, null)",
       })
    db->Exec(ddl);
  TWorkflow wf(s->qrv.get());
  ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
  // In WK1 levels 2 and 3 are mandatory, so their roles are tracked in wfroles. WK2 has two
  // levels, none mandatory, and no attachment row; a record reaches it through its own wkid.
  XmlDoc def, two;
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\"><actions "
              "approve=\"y\"/><mndtry>y</mndtry></Level2><Level3 role=\"L3\"><actions approve=\"y\"/><mndtry>y</mndtry>"
              "</Level3></root>");
  wf.SaveWorkflow("WK1", "Mandatory", def, {});
  two.LoadXml("<root maxlevel=\"2\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\"><actions "
              "approve=\"y\"/></Level2></root>");
  wf.SaveWorkflow("WK2", "Two", two, {});
  TDBEvalProvider evalProvider(s->dbm.get());
  TFennicEVAL parser(&evalProvider, s->dbm.get());
  auto age = [&] {
    db->Exec("update pordworkflow set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s') - "
             "interval 1 hour, '%Y-%m-%d %H:%i:%s')");
  };
  // All runtimes share one parser, so variables set for one record are still there when the next
  // is read. The last loop depends on this.
  auto runtime = [&](const std::string& user, const std::string& group) {
    auto rt = std::make_unique<TWorkflowRuntime>(s->qrv.get());
    rt->SetParser(&parser);
    rt->FUsername = user;
    rt->FUsergroup = group;
    rt->SetTransid("pord");
    return rt;
  };
  auto step = [&](int id, const std::string& user, const std::string& group, const std::string& act) {
    auto rt = runtime(user, group);
    const std::string rid = std::to_string(id);
    // The session's user follows the step and is cleared afterwards, so that the next runtime does
    // not start out with the previous user.
    gf().username = user;
    if (act.empty()) {
      EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", rid));
    } else {
      EXPECT_TRUE(rt->EnableToolbar("pord", rid, "pordh")) << user;
      rt->SetAction(act, "pordh", "pord", rid, "", rt->Wapplevel, rt->EnblAppLevel, false);
      EXPECT_EQ(rt->ErrString, "") << user << " " << act << " " << id;
    }
    gf().username.clear();
    age();
  };
  auto record = [&](int id) {
    // concat gives null as soon as one part is null, so a missing wfroles is read as an empty
    // string.
    return db->Scalar("select concat(app_level, ':', app_desc, ':', coalesce(wfroles, '')) from pordh where pordhid = " +
                      std::to_string(id));
  };
  auto tasks = [&](int id) {
    // group_concat over no rows is null; coalesce turns that into the empty string that the checks
    // for no open tasks expect.
    return db->Scalar("select coalesce(group_concat(concat(fromwhom, '>', towhom) order by towhom), '') from zntasks "
                      "where status = 1 and recordid = " + std::to_string(id));
  };
  auto delegations = [&](int id) {
    return db->Scalar("select count(*) from zndelegatedtasks where recordid = " + std::to_string(id));
  };
  int id = 0;
  // The flag is the last argument of the hand-over. Both values must lead to the same results, and
  // each pass uses two new records, 1 and 2, then 3 and 4.
  for (const char* flag : {"T", "F"}) {
    // The middle level: bob's task goes to erin, whose approval moves the record on.
    db->Exec("insert into pordh (pordhid) values (" + std::to_string(++id) + ")");
    step(id, "alice", "L1", "");
    // Level 1 is done, and L2 is left outstanding because level 2 is mandatory.
    ASSERT_EQ(record(id), "1:4:L2") << flag;
    // An administrator without groups moves bob's open task to erin. An empty result means that
    // the hand-over succeeded.
    ASSERT_EQ(runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "bob", "erin", std::to_string(id), false, flag), "");
    // Erin has no user row and no group, so the handed-over task is her sole way onto the level.
    // Her approval must settle bob's role L2 and open level 3 for both holders of L3.
    step(id, "erin", "", "approve");
    EXPECT_EQ(record(id), "2:4:L3") << flag;
    EXPECT_EQ(tasks(id), "erin>carl,erin>dave") << flag;
    // One holder of L3 is enough. Carl's approval ends the workflow with code 1, empties wfroles
    // and removes the record's delegation rows, without dave having acted.
    step(id, "carl", "L3", "approve");
    EXPECT_EQ(record(id), "3:1:") << flag;
    EXPECT_EQ(delegations(id), "0") << flag;
    // The last level: carl's task goes to erin, whose approval is the final one.
    db->Exec("insert into pordh (pordhid) values (" + std::to_string(++id) + ")");
    step(id, "alice", "L1", "");
    step(id, "bob", "L2", "approve");
    // Dave holds a task on this level too. Erin's approval in carl's place must close it as well,
    // which the empty task list below shows.
    ASSERT_EQ(runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "carl", "erin", std::to_string(id), false, flag), "");
    step(id, "erin", "", "approve");
    EXPECT_EQ(record(id), "3:1:") << flag;
    EXPECT_EQ(tasks(id), "") << flag;
    EXPECT_EQ(delegations(id), "0") << flag;
  }
  // Records of two workflows, one after the other on one runtime.
  db->Exec("insert into pordh (pordhid, wkid, app_level, app_desc, app_slevel, wfroles) values (20, 'WK1', 3, 1, 3, ''), "
           "(21, 'WK2', 1, 4, 1, '')");
  // One runtime reads a finished record of WK1, then one of WK2 that is still under way, then the
  // first again, so state left over from either would show up in the next.
  auto rt = runtime("alice", "L1");
  for (const auto& [rid, wkid, status, maxlevel] : std::vector<std::tuple<int, std::string, std::string, int>>{
           {20, "WK1", "Approved", 3}, {21, "WK2", "Approve", 2}, {20, "WK1", "Approved", 3}}) {
    rt->DoWorkflowProcess("pord", "pordh", std::to_string(rid));
    EXPECT_EQ(rt->RecordWorkflowId(), wkid) << rid;
    EXPECT_EQ(rt->ApprovalStatus(), status) << rid;
    EXPECT_EQ(rt->maxlevel, maxlevel) << rid;
    // The shared parser has to be refreshed along with the runtime: WF_MaxLevel goes 3, 2, 3 with
    // the records.
    EXPECT_EQ(parser.GetVarValue("WF_MaxLevel"), std::to_string(maxlevel)) << rid;
  }
}

// Both connection types run the same tests on the same server, and their names can serve as test
// names unchanged.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, WorkflowMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
