// The overdue and bulk-approval jobs on a real MariaDB server, for both connection types that
// reach it, run inside a caller's transaction that already holds a write: a row that fails
// leaves none of its writes, the good row's decision joins the caller's transaction, and that
// transaction stays open with nothing of it committed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "transaction/uDbCallHooks.h"
#include "transaction/uDbCallSession.h"
#include "workflow/WorkflowForms.h"
#include "workflow/uWorkflow.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {
namespace {

// Where a test reads: on the session's connection (inside the caller's transaction), or on a
// second connection, which sees only what is committed.
enum Seen { kInside, kOutside };

// The purchase form with its workflow (three optional levels: alice, then bob, then carl,
// dave or lisa), its record table and the tables the jobs read and write.
class WorkflowJobMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server, true);
    for (const char* ddl : {
             "create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))",
             "create table znworkflow (name varchar(10) primary key, caption varchar(25), props longtext, blobno "
             "numeric(3), wno numeric(4), appemail varchar(1), mailcontent text, chkms varchar(1), url varchar(200), "
             "mailsub text, attach varchar(75), auth varchar(1), cc varchar(100), bcc varchar(100), chkrem "
             "varchar(1))",
             "create table znattachworkflow (wkid varchar(15), transid varchar(5), condtext longtext, blobno "
             "numeric(3), subtype varchar(50), wf_cancel varchar(1), wf_edit varchar(1), wf_condition longtext, "
             "wf_reapproval varchar(1), primary key (wkid, transid))",
             "create table zntasks (fromwhom varchar(30), towhom varchar(30), sname varchar(10), recordid "
             "numeric(16), status numeric(2), upddatetime varchar(30), message longtext, dueby datetime, reportingto "
             "varchar(30), app_level numeric(3), dueact numeric(1), active varchar(1))",
             "create table zndelegateusers (fromuser varchar(50), touser varchar(50), fromdate datetime, todate "
             "datetime)",
             "create table zndelegatedtasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), delegated "
             "varchar(1), del_user varchar(30), finalapprove varchar(1), uroles varchar(100))",
             "create table znusers (username varchar(30), fullname varchar(50), actflag varchar(1), reportingto "
             "varchar(30), roletype varchar(30), email varchar(100))",
             "create table znuserlevelgroups (username varchar(30), usergroup varchar(30), startdate date, enddate "
             "date)",
             "create table pordh (pordhid numeric(16), pamt numeric(10), wkid varchar(15), app_level numeric(3), "
             "app_desc numeric(1), app_slevel numeric(3), wfroles varchar(250), sourceid numeric(16), cancel "
             "varchar(1), cancelremarks varchar(100))",
             test::kBulkApprovalTable,
             "create table held (id int)",
             "insert into znattachworkflow (wkid, transid, wf_condition, wf_reapproval) values ('WK1', 'pord', '', "
             "'T')",
             "insert into znusers (username, actflag) values ('alice', 't'), ('bob', 't'), ('carl', 't'), ('dave', "
             "'t'), ('lisa', 't')",
             "insert into znuserlevelgroups values ('alice', 'L1', null, null), ('bob', 'L2', null, null), ('carl', "
             "'L3', null, null), ('dave', 'L3', null, null), ('lisa', 'L3', null, null)",
         })
      db->Exec(ddl);
    db->Exec("insert into tstructs values ('pord', 'Purchase', unhex('" +
             test::Hex(TCompress::CompressString(test::FormWithWorkflow(test::kPurchaseForm, "pord"))) + "'), 1)");
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
    s->gf().IsService = true;
    s->gf().username = "alice";
    TWorkflow wf(s->qrv.get());
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
    XmlDoc three;
    three.LoadXml(test::Fixture("three_levels.xml"));
    wf.SaveWorkflow("WK1", "Three", three, {});
    evalProvider = std::make_unique<TDBEvalProvider>(s->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), s->dbm.get());
    RegisterWorkflowRuntime();
    RegisterDbCallSessions();
    act = std::make_unique<TDoCoreAction>(s->qrv.get());
    act->SchJobid = "J7";
  }
  void TearDown() override {
    act.reset();
    if (s && s->dbm->InTransaction()) s->dbm->RollBack(s->gf().connectionname);
    RegisterTransSessionFactory({});
    RegisterJsonSave({});
    RegisterWorkflowFactory({});
  }
  // A record saved by alice: it waits at level 1 for bob. Its history stamps go an hour back,
  // so the rows of the next step come after them.
  void Saved(int id) {
    db->Exec("insert into pordh (pordhid, pamt) values (" + std::to_string(id) + ", 20)");
    TWorkflowRuntime rt(s->qrv.get());
    rt.SetParser(parser.get());
    rt.FUsername = "alice";
    rt.FUsergroup = "L1";
    rt.SetTransid("pord");
    ASSERT_TRUE(rt.UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
    db->Exec("update pordworkflow set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s') - "
             "interval 1 hour, '%Y-%m-%d %H:%i:%s')");
  }
  void Request(int id, int actno) {
    db->Exec("insert into qrv_bulkapproval (sname, recordid, actno, pendingwith, app_level, status) values ('pord', " +
             std::to_string(id) + ", " + std::to_string(actno) + ", 'bob', 1, 0)");
  }
  // Record 1's request cannot be written with `status`: the server refuses the statement.
  void HeldAt(int status) {
    db->Exec("create trigger held before update on qrv_bulkapproval for each row begin if new.recordid = 1 and "
             "new.status = " + std::to_string(status) + " then signal sqlstate '45000' set message_text = 'held, for "
             "now'; end if; end");
  }
  // The caller's transaction, holding a write of its own.
  void CallersTransaction() {
    s->dbm->StartTransaction(s->gf().connectionname);
    s->qrv->ExecSQL("insert into held values (1)", "", "", false);
  }

  std::string Read(Seen seen, const std::string& sql) {
    if (seen == kOutside) return db->Scalar(sql);
    auto x = s->dbm->GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->isempty() ? "" : x->Fields()[0].AsString();
  }
  // A record's workflow state, its open tasks, its history and its request.
  std::string State(Seen seen, int id) {
    const std::string rid = std::to_string(id);
    return Read(seen, "select concat(coalesce(wkid, ''), ':', app_level, ':', app_desc, ':', coalesce(app_slevel, "
                      "'')) from pordh where pordhid = " + rid) +
           " tasks " +
           Read(seen, "select group_concat(concat(fromwhom, '>', towhom, '@', app_level) order by towhom) from "
                      "zntasks where status = 1 and recordid = " + rid) +
           " history " +
           Read(seen, "select group_concat(concat(app_level, ':', app_desc, ':', app_datetime) order by "
                      "app_datetime, app_level) from pordworkflow where recordid = " + rid) +
           " request " +
           Read(seen, "select concat(status, ':', coalesce(remarks, ''), ':', coalesce(schjobid, '')) from "
                      "qrv_bulkapproval where recordid = " + rid);
  }
  // The start of the state of a record in `waiting` once bob approved it: at level 2 with the
  // tasks of carl, dave and lisa, and its history so far followed by bob's row.
  static std::string Decided(const std::string& waiting) {
    const size_t from = waiting.find(" history "), to = waiting.find(" request ");
    return "WK1:2:4:1 tasks bob>carl@2,bob>dave@2,bob>lisa@2" + waiting.substr(from, to - from) + ",2:4:";
  }
  std::string Held(Seen seen) { return Read(seen, "select count(*) from held"); }
  int Completed() const {
    int n = 0;
    for (const auto& line : s->trace) n += line == "Completed SetAction." ? 1 : 0;
    return n;
  }

  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
  std::unique_ptr<TDoCoreAction> act;
};

// Record 1's decision is written, then its request's update is refused: the row goes back to
// where it began, while record 2's decision is kept in the caller's transaction.
TEST_P(WorkflowJobMariaDb, AFailingOverdueRowInsideACallersTransactionLeavesNoneOfItsWrites) {
  Saved(1);
  Saved(2);
  db->Exec("update zntasks set dueby = now() - interval 1 hour, dueact = 4");
  Request(1, 4);
  Request(2, 4);
  HeldAt(1);
  const std::string one = State(kOutside, 1), two = State(kOutside, 2);
  ASSERT_EQ(one.rfind("WK1:1:4:1 tasks alice>bob@1 history 0:0:", 0), 0u) << one;
  ASSERT_EQ(one.substr(one.size() - 12), " request 0::");
  CallersTransaction();
  act->ActOnOverDue("");
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(Completed(), 1);
  // Inside: record 1 as it was, record 2 decided, the caller's write there.
  EXPECT_EQ(State(kInside, 1), one);
  const std::string decided = State(kInside, 2);
  EXPECT_EQ(decided.rfind(Decided(two), 0), 0u) << decided;
  EXPECT_EQ(decided.substr(decided.size() - 12), " request 1::");
  EXPECT_EQ(Held(kInside), "1");
  // Outside: nothing of the transaction committed.
  EXPECT_EQ(Held(kOutside), "0");
  EXPECT_EQ(State(kOutside, 2), two);
  // The caller's commit keeps its write and record 2's decision, and none of record 1's writes.
  s->dbm->Commit(s->gf().connectionname);
  EXPECT_EQ(Held(kOutside), "1");
  EXPECT_EQ(State(kOutside, 1), one);
  EXPECT_EQ(State(kOutside, 2), decided);
}

// A refused approval goes back to where its row began and is recorded on its request in the
// caller's transaction; the next request is approved in it; nothing is committed.
TEST_P(WorkflowJobMariaDb, AFailingBulkApprovalInsideACallersTransactionLeavesNoneOfItsWrites) {
  Saved(1);
  Saved(2);
  Request(1, 0);
  Request(2, 0);
  HeldAt(1);
  const std::string one = State(kOutside, 1), two = State(kOutside, 2);
  ASSERT_EQ(one.substr(one.size() - 12), " request 0::");
  CallersTransaction();
  act->BulkApprove();
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(Completed(), 1);
  const std::string failed = State(kInside, 1);
  EXPECT_EQ(failed, one.substr(0, one.size() - 3) + "2:held, for now:");
  const std::string decided = State(kInside, 2);
  EXPECT_EQ(decided.rfind(Decided(two), 0), 0u) << decided;
  EXPECT_EQ(decided.substr(decided.size() - 14), " request 1::J7");
  EXPECT_EQ(Held(kOutside), "0");
  EXPECT_EQ(State(kOutside, 1), one);
  EXPECT_EQ(State(kOutside, 2), two);
  // The caller's commit keeps record 1's failure note and record 2's decision, nothing else.
  s->dbm->Commit(s->gf().connectionname);
  EXPECT_EQ(Held(kOutside), "1");
  EXPECT_EQ(State(kOutside, 1), failed);
  EXPECT_EQ(State(kOutside, 2), decided);
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, WorkflowJobMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
