// Work of the engines run inside a caller's open transaction that already holds a write of its
// own, on each real engine: the caller's write stays uncommitted, the work is there (or rolled
// back to its own savepoint) inside that transaction, and the caller's rollback removes it all.
// Without an open transaction the same work commits by itself.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "iview/uFennicQuery.h"
#include "mail/uDefinitionParams.h"
#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "transaction/DbCallSaveSupport.h"
#include "transaction/uDbCallSession.h"

namespace qrv {
namespace {

// Holds the tables the engines touch and two ways of looking at them. Seen reads on the session's
// connection and so includes its uncommitted rows; the test expects Scalar to show committed rows
// alone. Comparing the two tells whether work has been committed.
class CallerTransaction : public test::ProviderEngineTest {
 public:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // Without a usable engine nothing is set up; the test body and TearDown make the same check
    // before they touch the session.
    if (!Ready()) return;
    Exec("create table early (v varchar(10))");
    Exec("create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
         "fieldname varchar(30), activesequence varchar(1), description varchar(100), prefixfield varchar(30), "
         "lastno numeric(15), noofdigits numeric(3))");
    Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
         "prefix varchar(30))");
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() + ", blobno numeric(3))");
    Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
         "amount numeric(10), note varchar(20), treeparentid numeric(16), sourceid numeric(16), cancel varchar(1), "
         "cancelremarks varchar(100), username varchar(50), modifiedon " + Timestamp() + " null)");
    Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
         "price numeric(10))");
    Exec("create table sinvattach (recordid varchar(20), recid varchar(200), filename varchar(100), template " +
         Blob() + ", blobno numeric(3))");
    Exec("create table znerrorlog (username varchar(15), eventdate " + Timestamp() +
         " null, sname varchar(15), actname varchar(15), errormsg varchar(250))");
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props " + Memo() +
         ", blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
    Exec("create table iviews (name varchar(50), caption varchar(250), props " + Memo() + ", blobno numeric(3))");
    Exec("create table sales (city varchar(20), amount numeric(12,2))");
    Exec("insert into sales values ('North', 10), ('South', 5), ('West', 7)");
    Exec("insert into tstructs values ('sinv', 'sinv', " + Bytes(TCompress::CompressString(test::kInvoice)) + ", 1)");
    // Every round deletes from qrv_files, which none of the statements above creates, so this call
    // has to come before the cases.
    Action()->CheckQrvFilesTable();
    RegisterDbCallSessions();
    s_->gf().userroles = "default";
    s_->gf().username = "alice";
    // The session number ends the name of the selection table: parameter city and session 7 give
    // cityselection7, the name used throughout the test.
    s_->gf().SesCount = 7;
  }
  // The log pointer refers to a vector local to the test and the factory may hold a reference to a
  // local variable, so both are cleared here. A transaction left open by a failed round is rolled
  // back.
  void TearDown() override {
    test::gLog = nullptr;
    RegisterWorkflowFactory({});
    if (Ready() && s_->dbm->InTransaction()) s_->dbm->RollBack("proj");
  }
  TDBManager& dbm() { return *s_->dbm; }
  test::ProviderSession& S() { return *s_; }
  // What the session's own connection sees, inside its transaction.
  std::string Seen(const std::string& sql) {
    auto x = dbm().GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->isempty() ? "" : x->Fields()[0].AsString();
  }
  std::unique_ptr<TDoCoreAction> Action() {
    auto a = std::make_unique<TDoCoreAction>(s_->qrv.get());
    a->transid = "sinv";
    a->stype = "tstructs";
    return a;
  }
  // Folds the selection table into one string, so a single comparison checks all its rows.
  std::string SelectionRows() {
    return Seen("select " + Agg("selection", ",", "selection") + " from cityselection7");
  }
  // A mail definition's multi-value parameter fills its selection table, which the report
  // view reads and drops when it is freed; the session then writes a row of its own.
  void ViewWithSelection() {
    auto q = std::make_unique<TFennicQuery>(s_->qrv.get());
    q->xml.LoadXml(View());
    q->Open("v", "");
    TDBEvalProvider eval(&dbm());
    TFennicEVAL parser(&eval, &dbm());
    RegisterViewParams("city(c)=North|West", parser, *s_->qrv);
    EXPECT_EQ(SelectionRows(), "North,West");
    q->PrepareSQL();
    q->OpenQueries();
    // The sales table starts with North, South and West; the two selected cities give two rows and
    // South stays out.
    EXPECT_EQ(q->QueryList.at(0)->RecordCount(), 2);
    // Freed here and not at the end of the scope, because the check and the insert below must run
    // after the selection table has been dropped.
    q.reset();
    EXPECT_EQ(s_->gf().selectTable, "");
    dbm().GetXDS()->ExecuteDirect("insert into sales values ('East', 1)");
  }
  static const char* View() {
    return "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51></v>"
           "<q1 cat=\"sql\"><a1>q1</a1><a2>select city from sales where city in (select selection from "
           "qrvselectionc) order by city</a2><a4>reportsql</a4></q1>"
           "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4><a17>1</a17><a5>0</a5></city></root>";
  }
};

// The test fails both when a case marked as raising does not raise and when another one does. The
// counting statement also runs before the work and after the rollback, so it must be valid at
// those times too.
struct Case {
  const char* name;
  // The case's own work; it may raise when `raises`.
  std::function<void(CallerTransaction&)> run;
  bool raises;
  // A statement that counts the case's own work: "1" when it is there, seen on the session's
  // connection (inside the caller's transaction) and committed when none was open.
  std::function<std::string(CallerTransaction&)> done;
};

// Runs the seven cases twice, first inside an open transaction and then without one. Each round
// resets the tables, takes the count beforehand, opens the transaction with a write to early, runs
// the work, and then compares what the session sees with what has been committed.
TEST_P(CallerTransaction, TheCallersWriteStaysUncommittedAndTheWorkJoinsIt) {
  if (!Ready()) return;
  std::vector<std::string> log;
  test::gLog = &log;
  const Case cases[] = {
      {"the save task",
       [](CallerTransaction& t) { t.Action()->DoSave("sinv"); }, false,
       [](CallerTransaction& t) { return t.Seen("select count(*) from sinvh where sinvhid <> 12"); }},
      {"the cancel task",
       [](CallerTransaction& t) { t.Action()->DoCancelTransaction("sinv", "12", "why"); }, false,
       [](CallerTransaction& t) { return t.Seen("select count(*) from sinvh where cancel = 'T'"); }},
      {"the delete task",
       [](CallerTransaction& t) { t.Action()->DoDeleteTransaction("sinv", "12"); }, false,
       [](CallerTransaction& t) { return t.Seen("select 1 - count(*) from sinvh"); }},
      {"files into the database, one of them refused",
       [](CallerTransaction& t) {
         // The file with the overlong name is meant to be refused while ok.txt is still stored. On
         // PostgreSQL a failed statement blocks the rest of its transaction until a rollback, so
         // this holds only if the refusal is undone to a savepoint.
         const std::string inbox = t.S().gf().StartPath + "Qrv_FilesToDB/";
         ForceDirectories(inbox);
         WriteStringToFile(inbox + std::string(210, 'n') + ".txt", "too long a name for the column");
         WriteStringToFile(inbox + "ok.txt", "fine");
         t.Action()->FilesToDB();
       },
       false,
       [](CallerTransaction& t) { return t.Seen("select count(*) from qrv_files where filename = 'ok.txt'"); }},
      {"a view with a multi-value parameter, created and freed",
       [](CallerTransaction& t) { t.ViewWithSelection(); }, false,
       [](CallerTransaction& t) { return t.Seen("select count(*) from sales where city = 'East'"); }},
      {"a mail definition's selection table whose create fails",
       [](CallerTransaction& t) { t.ViewWithSelection(); }, false,
       [](CallerTransaction& t) { return t.Seen("select count(*) from sales where city = 'East'"); }},
      {"a session save whose workflow step raises, then a script's SaveTrans",
       [](CallerTransaction& t) {
         // A plain pointer for looking at the workflow after the failed save; the factory hands
         // ownership away when it returns the object.
         test::RecordingWorkflow* wf = nullptr;
         RegisterWorkflowFactory([&wf](TZnProvider*) {
           auto w = std::make_unique<test::RecordingWorkflow>();
           w->raiseInUpdate = true;
           wf = w.get();
           return w;
         });
         TDbCall call;
         call.Dbm = t.S().dbm.get();
         call.znprovider = t.S().qrv.get();
         call.sxml = test::DocFromText(test::kInvoice);
         call.SetTransid("sinv");
         // The factory captures a local variable by reference, so it is unregistered as soon as
         // SetTransid has had its workflow made.
         RegisterWorkflowFactory({});
         call.SaveTrans = [] {
           test::Note("the session's save");
           return std::string();
         };
         call.SubmitValue("invno", "A1", "", 0, 0, 0);
         EXPECT_THROW(call.ValidateAndSave(), std::exception);
         // This leaves only the lambda on failure; the case is then also reported for not raising.
         ASSERT_NE(wf, nullptr);
         // Drops what the failed save logged, so the comparison below sees the script's call
         // alone.
         test::gLog->clear();
         // After the failed save the script's savetrans() must reach the session's own SaveTrans
         // again, and the workflow must not be marked for saving.
         call.Parser->Evaluate("savetrans()");
         EXPECT_EQ(*test::gLog, std::vector<std::string>{"the session's save"});
         EXPECT_FALSE(wf->toBeSaved) << "the workflow's hook is gone";
         // EXPECT_THROW has swallowed the save's exception, so one is raised here to match the
         // case's raises flag.
         throw std::runtime_error("the save raised");
       },
       true,
       [](CallerTransaction&) { return std::string("0"); }},
  };
  for (const bool open : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (open ? ", inside an open transaction" : ", without one"));
      // The reset runs before the session opens its transaction, so the rollback at the end of a
      // round returns to these rows and not to an earlier round's.
      Exec("delete from early");
      Exec("delete from sinvh");
      Exec("delete from qrv_files");
      Exec("delete from sales where city = 'East'");
      Exec("drop table if exists cityselection7");
      Exec("insert into sinvh (sinvhid, invno, custname, amount) values (12, 'A1', 'Acme', 5)");
      // A table of this name already standing in the way makes the engine's own create fail; the
      // case still expects North and West to be in it afterwards.
      if (std::string(c.name).find("create fails") != std::string::npos)
        Exec("create table cityselection7 (selection varchar(200) primary key)");
      // Taken before the transaction opens. For the delete task it is 1 - 1 = 0, becomes 1 once
      // row 12 is gone, and must be 0 again after the rollback.
      const std::string before = c.done(*this);
      const bool createFails = std::string(c.name).find("create fails") != std::string::npos;
      if (open) {
        dbm().StartTransaction("proj");
        dbm().GetXDS()->ExecuteDirect("insert into early values ('early')");
        // Inside a transaction MariaDB makes the table temporary, which a permanent one of the
        // same name does not stop: a temporary one of the session's does.
        if (createFails && !Pg())
          dbm().GetXDS()->ExecuteDirect("create temporary table cityselection7 (selection varchar(200) primary key)");
      }
      // Emptied so that the search for the refusal below finds only lines of this run.
      S().trace.clear();
      try {
        c.run(*this);
        EXPECT_FALSE(c.raises) << "did not raise";
      } catch (const std::exception& e) {
        EXPECT_TRUE(c.raises) << e.what();
      }
      if (createFails) {
        bool refused = false;
        // Matches lines that begin with this text. Without the check the case would also pass
        // where the create had succeeded, and would prove nothing about the failure.
        for (const std::string& line : S().trace) refused |= line.rfind("Selection table cityselection7: ", 0) == 0;
        EXPECT_TRUE(refused) << "the create of the selection table was not refused";
      }
      if (!open) {
        // With no transaction open, what the session reads next is committed data, so the count of
        // "1" shows that the work committed by itself.
        EXPECT_FALSE(dbm().InTransaction());
        if (!c.raises) EXPECT_EQ(c.done(*this), "1") << "the work is committed";
        continue;
      }
      // The pair of counts is the core of the test: 0 from outside and 1 from inside mean that the
      // caller's write is still pending and has been neither committed nor lost.
      EXPECT_EQ(Scalar("select count(*) from early"), "0") << "the caller's write is not committed";
      if (!dbm().InTransaction()) {
        ADD_FAILURE() << "the caller's transaction was ended";
        // Goes on to the next case, because the statements below need the caller's transaction and
        // could not tell anything without it.
        continue;
      }
      EXPECT_EQ(Seen("select count(*) from early"), "1") << "the caller's write is still there";
      if (!c.raises) EXPECT_EQ(c.done(*this), "1") << "the work is inside the caller's transaction";
      dbm().GetXDS()->ExecuteDirect("insert into early values ('late')");  // still usable
      dbm().RollBack("proj");
      EXPECT_EQ(Scalar("select count(*) from early"), "0");
      // Work that had committed on its own would survive the rollback and differ from the count
      // taken beforehand.
      EXPECT_EQ(c.done(*this), before) << "the caller's rollback removes the work";
    }
  }
}

QRV_ON_EVERY_ENGINE(CallerTransaction);

}  // namespace
}  // namespace qrv
