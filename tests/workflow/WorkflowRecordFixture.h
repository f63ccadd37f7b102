// The purchase form of the workflow tests on a real PostgreSQL database: its record table,
// two stored workflows (three optional levels; a mandatory level with roles A and B), users
// in groups, an evaluator, and a session transaction that each case rolls back.
#pragma once

#include <functional>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/WorkflowForms.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {

// Lets a case insert rows, drive a workflow step and compare the outcome as one short string.
// Attach, AddUser and NewRecord write through db, while Q, X and the readers built on Q go through
// the session's manager and so see its uncommitted work. Runtimes from Runtime share one parser
// and report back through actions, jump and script, which a case sets before the step it wants to
// influence.
struct WorkflowRecordTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    // A skip or failure in the base SetUp returns only from that function, so a null ctx is the
    // sign to stop here too.
    if (!ctx) return;
    db->Exec("insert into tstructs values ('pord', 'Purchase', decode('" +
             HexBytes(TCompress::CompressString(kPurchaseForm)) + "', 'hex'), 1)");
    db->Exec("create table pordh (pordhid numeric(16), pamt numeric(10), wkid varchar(15), app_level numeric(3), "
             "app_desc numeric(1), app_slevel numeric(3), wfroles varchar(250))");
    TWorkflow wf(ctx->provider.get());
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
    XmlDoc three, mandatory;
    three.LoadXml(Fixture("three_levels.xml"));
    mandatory.LoadXml(Fixture("mandatory.xml"));
    wf.SaveWorkflow("WK1", "Three", three, {});
    wf.SaveWorkflow("WK2", "Mandatory", mandatory, {});
    // user, group
    for (const auto& [user, group] : std::vector<std::pair<std::string, std::string>>{
             {"alice", "L1"}, {"carl", "L3"}, {"dave", "L3"}, {"lisa", "L3"}, {"ann", "A"}, {"abe", "A"}, {"bea", "B"}})
      AddUser(user, group);
    evalProvider = std::make_unique<TDBEvalProvider>(ctx->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), ctx->dbm.get());
    // Opened last, so rolling it back undoes a case's session writes but keeps the tables,
    // workflows and users made above.
    ctx->dbm->StartTransaction("pg");
  }
  void TearDown() override {
    if (ctx && ctx->dbm->InTransaction()) ctx->dbm->RollBack("pg");
  }
  void AddUser(const std::string& user, const std::string& group) {
    db->Exec("insert into znusers (username, actflag) values ('" + user + "', 't')");
    db->Exec("insert into znuserlevelgroups values ('" + user + "', '" + group + "', null, null)");
  }
  void Attach(const std::string& wkid, std::string condition = "") {
    // Doubles each quote for the SQL literal: a='x' becomes a=''x''. The search resumes two
    // characters on, past the pair; one character on it would find the same quote again and never
    // end.
    for (size_t p = condition.find('\''); p != std::string::npos; p = condition.find('\'', p + 2)) condition.insert(p, "'");
    db->Exec("insert into znattachworkflow (wkid, transid, wf_condition, wf_reapproval) values ('" + wkid +
             "', 'pord', '" + condition + "', 'T')");
  }
  std::unique_ptr<TWorkflowRuntime> Runtime(const std::string& user, const std::string& groups) {
    auto rt = std::make_unique<TWorkflowRuntime>(ctx->provider.get());
    rt->SetParser(parser.get());
    rt->FUsername = user;
    rt->FUsergroup = groups;
    rt->SetTransid("pord");
    // Captures the raw pointer because ownership moves to the caller; the heap object stays where
    // it is. The runtime must not outlive the fixture, whose members the callback uses.
    rt->WorkFlowAction = [this, r = rt.get()] {
      ++actions;
      // With Wapplevel 1 and jump 1 this registers WF_AppLevel as 2. The reset below makes a jump
      // serve one call only, whereas script runs on every call.
      if (jump) parser->RegisterVar("WF_AppLevel", 'n', std::to_string(r->Wapplevel + jump));
      jump = 0;
      if (script) script();
    };
    return rt;
  }
  // Seen inside the session's transaction.
  std::string Q(const std::string& sql) {
    auto x = ctx->dbm->GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->isempty() ? "" : x->Fields()[0].AsString();
  }
  // Runs inside the session's transaction.
  void X(const std::string& sql) {
    auto x = ctx->dbm->GetXDS();
    x->SetSqlText(sql);
    x->execsql();
  }
  // Moves every history stamp an hour back, so the rows of the next step come after them.
  void Age() {
    // Stamps are text with whole seconds, so steps run in quick succession could tie; shifting all
    // rows equally keeps the gaps between them.
    X("update pordworkflow set app_datetime = to_char(to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss') - "
      "interval '1 hour', 'dd-mm-yyyy hh24:mi:ss')");
  }
  std::string Record(int id) {
    // A null app_level or app_desc turns the whole text null, as neither is coalesced.
    // "WK1:2:4:1:" ends in a colon because wfroles is empty.
    return Q("select coalesce(wkid, '') || ':' || app_level || ':' || app_desc || ':' || coalesce(app_slevel::text, "
             "'') || ':' || coalesce(wfroles, '') from pordh where pordhid = " + std::to_string(id));
  }
  std::string History(int id) {
    // The last part is seconds since the record's earliest row, so rows at 10:00:00 and 11:00:00
    // show 0 and 3600 whatever the clock says.
    return Q("select string_agg(app_level || ':' || app_desc || ':' || coalesce(comments, '') || ':' || extract(epoch "
             "from to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss') - (select min(to_timestamp(app_datetime, "
             "'dd-mm-yyyy hh24:mi:ss')) from pordworkflow where recordid = " + std::to_string(id) +
             "))::int, ' | ' order by to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss'), app_level) from "
             "pordworkflow where recordid = " + std::to_string(id));
  }
  std::string Tasks(int id, int status = 1) {
    // Sorting by recipient makes the result independent of insertion order, as in
    // "bob>carl@2,bob>dave@2".
    return Q("select string_agg(fromwhom || '>' || towhom || '@' || app_level, ',' order by towhom) from zntasks "
             "where recordid = " + std::to_string(id) + " and status = " + std::to_string(status));
  }
  void NewRecord(int id, int amount = 20) {
    db->Exec("insert into pordh (pordhid, pamt) values (" + std::to_string(id) + ", " + std::to_string(amount) + ")");
  }
  // Declared before parser, which holds a raw pointer to it, so it is destroyed after parser.
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
  int actions = 0, jump = 0;
  std::function<void()> script;  // the form's event actions of a step
};

}  // namespace qrv::test
