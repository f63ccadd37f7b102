// The overdue and bulk-approval jobs run by a small job host (an action object with its job
// settings) on a real PostgreSQL database, through the program's transaction sessions and the
// real workflow runtime: each record's decision in its own transaction, failures recorded and
// the loop going on.
#include <algorithm>
#include <thread>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "transaction/uDbCallSession.h"
#include "workflow/WorkflowRecordFixture.h"

namespace qrv::test {
namespace {

struct WorkflowJobTest : WorkflowRecordTest {
  void SetUp() override {
    WorkflowRecordTest::SetUp();
    if (!ctx) return;
    ctx->dbm->RollBack("pg");  // each row of a job owns its transaction
    db->Exec("delete from tstructs where name = 'pord'");
    StoreForm(*db, "pord", FormWithWorkflow(kPurchaseForm, "pord"));
    // A second form without a workflow: its decisions do nothing and its requests succeed.
    StoreForm(*db, "qord", FormWithWorkflow(kPurchaseForm, "qord"));
    db->Exec("create table qordh (qordhid numeric(16), pamt numeric(10))");
    db->Exec("insert into qordh values (5, 10)");
    for (const char* t : {"pordh", "qordh"})
      db->Exec(std::string("alter table ") + t + " add sourceid numeric(16), add cancel varchar(1), add cancelremarks "
               "varchar(100)");
    db->Exec(kBulkApprovalTable);
    Attach("WK1");
    AddUser("bob", "L2");
    RegisterWorkflowRuntime();
    RegisterDbCallSessions();
    ctx->gf().DoDebug->Msg = [this](const std::string& line) { trace.push_back(line); };
    act = std::make_unique<TDoCoreAction>(ctx->provider.get());
    act->SchJobid = "J7";
  }
  void TearDown() override {
    act.reset();
    RegisterTransSessionFactory({});
    RegisterJsonSave({});
    RegisterWorkflowFactory({});
    WorkflowRecordTest::TearDown();
  }
  // A record saved by alice: it waits at level 1 for bob.
  void Saved(int id) {
    NewRecord(id);
    ASSERT_TRUE(Runtime("alice", "L1")->UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
    Age();
  }
  void Request(const std::string& form, int id, int actno, const std::string& user, int level, int status = 0) {
    db->Exec("insert into qrv_bulkapproval (sname, recordid, actno, pendingwith, app_level, status) values ('" + form +
             "', " + std::to_string(id) + ", " + std::to_string(actno) + ", '" + user + "', " + std::to_string(level) +
             ", " + std::to_string(status) + ")");
  }
  // status:remarks:schjobid of the request.
  std::string RequestState(int id) {
    return Q("select status || ':' || coalesce(remarks, '') || ':' || coalesce(schjobid, '') from qrv_bulkapproval "
             "where recordid = " + std::to_string(id));
  }
  int Count(const std::string& line) const { return static_cast<int>(std::count(trace.begin(), trace.end(), line)); }

  std::unique_ptr<TDoCoreAction> act;
  std::vector<std::string> trace;
};

TEST_F(WorkflowJobTest, NothingSelectedWritesOnlyTheBeginTrace) {
  Saved(1);  // its task is not due yet, and nothing is queued
  trace.clear();
  act->BulkApprove();
  EXPECT_EQ(trace, std::vector<std::string>{"BulkApprove begins"});
  trace.clear();
  act->ActOnOverDue("");
  EXPECT_EQ(trace, std::vector<std::string>{"ActOnOverDue begins"});
  EXPECT_EQ(Record(1), "WK1:1:4:1:");
}

TEST_F(WorkflowJobTest, BulkApprovalApprovesRecordsFailureAndGoesOn) {
  Saved(1);
  Saved(3);
  // Record 2 moved past level 1 already: a decision from level 1 is refused.
  X("insert into pordh (pordhid, wkid, app_level, app_desc, app_slevel) values (2, 'WK1', 2, 4, 1)");
  Request("pord", 1, 0, "bob", 1);  // code 0 approves
  Request("pord", 2, 4, "bob", 1);
  Request("pord", 3, 7, "bob", 1);  // a code without a word approves
  Request("qord", 5, 1, "bob", 1);  // "approved" approves; this form has no workflow
  Request("pord", 9, 5, "bob", 1, 1);  // done before: not read
  trace.clear();
  act->BulkApprove();

  const std::string refusal = "This transaction is at level 2, not at level 1 where the action was taken.";
  EXPECT_EQ(RequestState(1), "1::J7");
  EXPECT_EQ(RequestState(2), "2:" + refusal + ":");
  EXPECT_EQ(RequestState(3), "1::J7");
  EXPECT_EQ(RequestState(5), "1::J7");
  EXPECT_EQ(RequestState(9), "1::");
  EXPECT_EQ(Record(1), "WK1:2:4:1:");
  EXPECT_EQ(Record(2), "WK1:2:4:1:");
  EXPECT_EQ(Record(3), "WK1:2:4:1:");
  EXPECT_EQ(Tasks(1), "bob>carl@2,bob>dave@2,bob>lisa@2");
  EXPECT_EQ(Tasks(3), "bob>carl@2,bob>dave@2,bob>lisa@2");
  EXPECT_EQ(Q("select count(*) from pordworkflow where recordid = 2"), "0");
  EXPECT_EQ(Count("Error in workflow process. " + refusal), 1);
  // One session for the rows of pord, a new one for qord.
  EXPECT_EQ(Count("Creating dbcall."), 2);
  EXPECT_EQ(Count("Completed SetAction."), 3);
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

// A request naming a form whose definition is not stored fails alone at status 2, naming the
// form; the sound request after it is decided.
TEST_F(WorkflowJobTest, ARequestThatRaisesFailsAloneAndThePassGoesOn) {
  Saved(3);
  Request("nosuch", 1, 0, "bob", 1);
  Request("pord", 3, 0, "bob", 1);
  EXPECT_NO_THROW(act->BulkApprove());
  EXPECT_EQ(RequestState(1), "2:The form \"nosuch\" has no stored definition naming its table:");
  EXPECT_EQ(RequestState(3), "1::J7");
  EXPECT_EQ(Record(3), "WK1:2:4:1:");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(WorkflowJobTest, AFailureThatCannotBeRecordedStopsNoOtherRow) {
  Saved(1);
  Saved(3);
  X("insert into pordh (pordhid, wkid, app_level, app_desc, app_slevel) values (2, 'WK1', 2, 4, 1)");
  // The refusal does not fit the remarks column, so recording it fails too.
  db->Exec("alter table qrv_bulkapproval alter column remarks type varchar(5)");
  Request("pord", 1, 0, "bob", 1);
  Request("pord", 2, 4, "bob", 1);
  Request("pord", 3, 0, "bob", 1);
  act->BulkApprove();
  EXPECT_EQ(RequestState(1), "1::J7");
  EXPECT_EQ(RequestState(2), "0::");
  EXPECT_EQ(RequestState(3), "1::J7");
  EXPECT_EQ(Record(3), "WK1:2:4:1:");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(WorkflowJobTest, OverdueTasksGetTheirDueActionAndCloseTheQueuedRequest) {
  Saved(1);
  Saved(2);
  X("update zntasks set dueby = now() - interval '1 hour', dueact = 4 where recordid = 1");
  X("update zntasks set dueact = 4 where recordid = 2");  // not due
  Request("pord", 1, 4, "bob", 1);
  // Another form's name, or one that tries to widen the filter, selects nothing.
  for (const std::string form : {"qord", "pord' or 'x'='x"}) {
    act->ActOnOverDue(form);
    EXPECT_EQ(Record(1), "WK1:1:4:1:") << form;
  }
  EXPECT_EQ(Count("Creating dbcall."), 0);
  act->ActOnOverDue(" pord ");
  EXPECT_EQ(Record(1), "WK1:2:4:1:");
  EXPECT_EQ(Tasks(1), "bob>carl@2,bob>dave@2,bob>lisa@2");
  EXPECT_EQ(RequestState(1), "1::");
  EXPECT_EQ(Record(2), "WK1:1:4:1:");
  EXPECT_EQ(Count("Creating dbcall."), 1);
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(WorkflowJobTest, AFailingOverdueRowIsRolledBackAndTheNextRuns) {
  Saved(1);
  Saved(2);
  X("update zntasks set dueby = now() - interval '1 hour', dueact = 4");
  const std::string history = History(1), tasks = Tasks(1);
  // Record 1's decision is written, then its last statement fails: the whole row goes back.
  Request("pord", 1, 4, "bob", 1);
  db->Exec("create function held() returns trigger language plpgsql as $$ begin if new.recordid = 1 then raise "
           "exception 'held, for now'; end if; return new; end $$");
  db->Exec("create trigger held before update on qrv_bulkapproval for each row execute function held()");
  act->ActOnOverDue("");
  EXPECT_EQ(Record(1), "WK1:1:4:1:");
  EXPECT_EQ(Tasks(1), tasks);
  EXPECT_NE(tasks, "");
  EXPECT_EQ(History(1), history);
  EXPECT_EQ(RequestState(1), "0::");
  EXPECT_EQ(Record(2), "WK1:2:4:1:");
  EXPECT_EQ(Count("Completed SetAction."), 1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& l) {
                            return l.rfind("Error in workflow process. ", 0) == 0 &&
                                   l.find("held, for now") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(WorkflowJobTest, ARowJoinsATransactionTheCallerHoldsOpen) {
  Saved(1);
  Request("pord", 1, 4, "bob", 1);
  ctx->dbm->StartTransaction("pg");
  act->BulkApprove();
  EXPECT_TRUE(ctx->dbm->InTransaction());
  EXPECT_EQ(RequestState(1), "1::J7");
  ctx->dbm->RollBack("pg");
  EXPECT_EQ(RequestState(1), "0::");
  EXPECT_EQ(Record(1), "WK1:1:4:1:");
}

// Inside a caller's transaction a failing row goes back to where it began: none of its writes
// stay, the caller's transaction stays usable, and the next row's decision is kept in it.
TEST_F(WorkflowJobTest, AFailingRowInsideACallersTransactionLeavesNoneOfItsWrites) {
  Saved(1);
  Saved(2);
  X("update zntasks set dueby = now() - interval '1 hour', dueact = 4");
  const std::string history = History(1), tasks = Tasks(1);
  Request("pord", 1, 4, "bob", 1);
  db->Exec("create function held() returns trigger language plpgsql as $$ begin if new.recordid = 1 then raise "
           "exception 'held, for now'; end if; return new; end $$");
  db->Exec("create trigger held before update on qrv_bulkapproval for each row execute function held()");
  ctx->dbm->StartTransaction("pg");
  act->ActOnOverDue("");
  EXPECT_TRUE(ctx->dbm->InTransaction());
  ctx->dbm->Commit("pg");
  EXPECT_EQ(Record(1), "WK1:1:4:1:");
  EXPECT_EQ(Tasks(1), tasks);
  EXPECT_EQ(History(1), history);
  EXPECT_EQ(RequestState(1), "0::");
  EXPECT_EQ(Record(2), "WK1:2:4:1:");
  EXPECT_EQ(Count("Completed SetAction."), 1);
}

TEST_F(WorkflowJobTest, TwoPassesAtOnceDecideEachRequestOnce) {
  for (int id = 1; id <= 8; ++id) {
    Saved(id);
    Request("pord", id, 0, "bob", 1);
  }
  SessionContext other(*db);
  std::vector<std::string> otherTrace;
  other.gf().DoDebug->Msg = [&](const std::string& line) { otherTrace.push_back(line); };
  TDoCoreAction second(other.provider.get());
  second.SchJobid = "J8";
  trace.clear();
  std::thread t([&] { second.BulkApprove(); });
  act->BulkApprove();
  t.join();
  EXPECT_EQ(Count("Completed SetAction.") +
                std::count(otherTrace.begin(), otherTrace.end(), std::string("Completed SetAction.")),
            8);
  for (int id = 1; id <= 8; ++id) {
    EXPECT_EQ(RequestState(id).substr(0, 4), "1::J") << id;
    EXPECT_EQ(Record(id), "WK1:2:4:1:") << id;
  }
}

}  // namespace
}  // namespace qrv::test
