// The purchase form with its workflow WK1 (three optional levels: alice's L1, then bob's L2,
// then L3 of carl, dave and lisa) on a test database of either engine, with the tables the
// workflow runtime and the workflow jobs read and write, and an action object that runs the
// jobs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "database/LiveDb.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "transaction/uDbCallHooks.h"
#include "transaction/uDbCallSession.h"
#include "workflow/WorkflowForms.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflow.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {

// The workflow's platform tables on MariaDB, in the layout the PostgreSQL project file gives
// them (sql/postgres/platform_tables.sql).
inline const std::vector<std::string>& WorkflowTablesMariaDb() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The props column of tstructs is binary because the form is stored compressed, while the
  // other definitions are plain text.
  static const std::vector<std::string> ddl = {
      "create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))",
      "create table znworkflow (name varchar(10) primary key, caption varchar(25), props longtext, blobno "
      "numeric(3), wno numeric(4), appemail varchar(1), mailcontent text, chkms varchar(1), url varchar(200), "
      "mailsub text, attach varchar(75), auth varchar(1), cc varchar(100), bcc varchar(100), chkrem varchar(1))",
      "create table znattachworkflow (wkid varchar(15), transid varchar(5), condtext longtext, blobno numeric(3), "
      "subtype varchar(50), wf_cancel varchar(1), wf_edit varchar(1), wf_condition longtext, wf_reapproval "
      "varchar(1), primary key (wkid, transid))",
      "create table zntasks (fromwhom varchar(30), towhom varchar(30), sname varchar(10), recordid numeric(16), "
      "status numeric(2), upddatetime varchar(30), message longtext, dueby datetime, reportingto varchar(30), "
      "app_level numeric(3), dueact numeric(1), active varchar(1))",
      "create table zndelegateusers (fromuser varchar(50), touser varchar(50), fromdate datetime, todate datetime)",
      "create table zndelegatedtasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), delegated "
      "varchar(1), del_user varchar(30), finalapprove varchar(1), uroles varchar(100))",
      "create table znusers (username varchar(30), fullname varchar(50), actflag varchar(1), reportingto "
      "varchar(30), roletype varchar(30), email varchar(100))",
      "create table znuserlevelgroups (username varchar(30), usergroup varchar(30), startdate date, enddate date)",
  };
  return ddl;
}

// Each test runs once per engine, with GetParam naming it. The helpers return records, history,
// tasks and requests as short strings, so one expected value serves both engines despite their
// different SQL.
class WorkflowEngineTest : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    // A skip or a fatal failure in the base returns only from the base method. Without this check
    // the lines below would use a database that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    if (Pg()) {
      db().Exec(PlatformTablesSql());
    } else {
      db().Exec("create table znprops (name varchar(50), caption varchar(100), props longtext, blobno int)");
      for (const std::string& ddl : WorkflowTablesMariaDb()) db().Exec(ddl);
    }
    db().Exec("create table pordh (pordhid numeric(16), pamt numeric(10), wkid varchar(15), app_level numeric(3), "
              "app_desc numeric(1), app_slevel numeric(3), wfroles varchar(250), sourceid numeric(16), cancel "
              "varchar(1), cancelremarks varchar(100))");
    db().Exec(kBulkApprovalTable);
    // Ties WK1 to the form with an empty condition, before the workflow itself is saved below.
    db().Exec("insert into znattachworkflow (wkid, transid, wf_condition, wf_reapproval) values ('WK1', 'pord', '', "
              "'T')");
    // The group names are the level names, so level 3 has three users who can approve.
    for (const auto& [user, group] : std::vector<std::pair<std::string, std::string>>{
             {"alice", "L1"}, {"bob", "L2"}, {"carl", "L3"}, {"dave", "L3"}, {"lisa", "L3"}})
      AddUser(user, group);
    const std::string form = TCompress::CompressString(FormWithWorkflow(kPurchaseForm, "pord"));
    // The compressed form is arbitrary bytes, so it travels as hexadecimal digits, and each engine
    // has its own way of turning them back into binary.
    db().Exec("insert into tstructs (name, caption, props, blobno) values ('pord', 'Purchase', " +
              std::string(Pg() ? "decode('" + Hex(form) + "', 'hex')" : "x'" + Hex(form) + "'") + ", 1)");
    s = Open();
    TWorkflow wf(s->qrv.get());
    // Makes the history table that Age and Steps work on, so it must succeed before any record is
    // saved.
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
    XmlDoc three;
    three.LoadXml(Fixture("three_levels.xml"));
    wf.SaveWorkflow("WK1", "Three", three, {});
    // The evaluator works on this session's database manager, so the session has to be open first.
    parser = Parser(*s);
    RegisterWorkflowRuntime();
    RegisterDbCallSessions();
    act = std::make_unique<TDoCoreAction>(s->qrv.get());
    act->SchJobid = "J7";
  }
  void TearDown() override {
    // The action object goes first, while the session and the registrations it may use are still
    // there. The registrations outlive a test and are replaced by empty ones for the next.
    act.reset();
    RegisterTransSessionFactory({});
    RegisterJsonSave({});
    RegisterWorkflowFactory({});
  }
  bool Pg() const { return GetParam() == "postgre"; }
  // A session of its own on the test database.
  std::unique_ptr<ProviderSession> Open() const {
    // Each call opens a separate session, so a test can act or look from a second one.
    auto session = OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
    session->gf().IsService = true;
    session->gf().username = "alice";
    return session;
  }
  struct TParser {
    std::unique_ptr<TDBEvalProvider> provider;
    std::unique_ptr<TFennicEVAL> eval;
  };
  // The evaluator holds a plain pointer to the provider. Moving a TParser moves ownership, not the
  // objects, so that pointer stays valid. The session must outlive the result.
  static TParser Parser(ProviderSession& on) {
    TParser p;
    p.provider = std::make_unique<TDBEvalProvider>(on.dbm.get());
    p.eval = std::make_unique<TFennicEVAL>(p.provider.get(), on.dbm.get());
    return p;
  }
  void AddUser(const std::string& user, const std::string& group) const {
    db().Exec("insert into znusers (username, actflag) values ('" + user + "', 't')");
    db().Exec("insert into znuserlevelgroups (username, usergroup) values ('" + user + "', '" + group + "')");
  }
  // The runtime of `user` on a session and its evaluator.
  static std::unique_ptr<TWorkflowRuntime> Runtime(ProviderSession& on, TParser& p, const std::string& user,
                                                   const std::string& groups) {
    // The runtime is given the evaluator by plain pointer, so p must outlive it. The user is set
    // on the runtime alone; the session's own user does not change.
    auto rt = std::make_unique<TWorkflowRuntime>(on.qrv.get());
    rt->SetParser(p.eval.get());
    rt->FUsername = user;
    rt->FUsergroup = groups;
    rt->SetTransid("pord");
    return rt;
  }
  // A record saved by alice: it waits at level 1 for bob.
  void Saved(int id) {
    db().Exec("insert into pordh (pordhid, pamt) values (" + std::to_string(id) + ", 20)");
    // A failure here ends only this helper, and the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(Runtime(*s, parser, "alice", "L1")->UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
    Age();
  }
  // Every history stamp an hour back, so the rows of the next step come after them.
  void Age() const {
    // The stamps are text in whole seconds, so two quick steps could tie and lose their order.
    // Shifting every row by the same hour keeps the earlier order and puts the next step clearly
    // last. Each engine's format must match the one its stamps are stored in.
    db().Exec(Pg() ? "update pordworkflow set app_datetime = to_char(to_timestamp(app_datetime, 'dd-mm-yyyy "
                     "hh24:mi:ss') - interval '1 hour', 'dd-mm-yyyy hh24:mi:ss')"
                   : "update pordworkflow set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d "
                     "%H:%i:%s') - interval 1 hour, '%Y-%m-%d %H:%i:%s')");
  }
  // Status 0 marks the request as waiting. Give rising actno values within a record, since
  // Requests sorts by them.
  void Request(int id, int actno, const std::string& user, int level) const {
    db().Exec("insert into qrv_bulkapproval (sname, recordid, actno, pendingwith, app_level, status) values ('pord', " +
              std::to_string(id) + ", " + std::to_string(actno) + ", '" + user + "', " + std::to_string(level) +
              ", 0)");
  }
  // level:status of the record.
  std::string Record(int id) const {
    // Level 2 with status 1 reads as 2:1. Where a column is null the engines differ: PostgreSQL
    // leaves the part empty, while on MariaDB the whole result is null.
    return db().Scalar("select concat(app_level, ':', app_desc) from pordh where pordhid = " + std::to_string(id));
  }
  // The history rows, oldest first: level:status:user.
  std::string Steps(int id) const {
    const std::string row = "concat(app_level, ':', app_desc, ':', updusername)";
    const std::string order = "app_datetime, app_level";
    // PostgreSQL stamps begin with the day and must be turned into times to sort properly. The
    // MariaDB ones begin with the year and sort correctly as text. Rows with equal stamps follow
    // their level.
    return db().Scalar(
        (Pg() ? "select string_agg(" + row + ", ' | ' order by to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss'), "
                                             "app_level)"
              : "select group_concat(" + row + " order by " + order + " separator ' | ')") +
        " from pordworkflow where recordid = " + std::to_string(id));
  }
  // The open tasks, from>to@level.
  std::string Tasks(int id) const {
    const std::string task = "concat(fromwhom, '>', towhom, '@', app_level)";
    // Sorting by receiver makes the result repeatable when one step opens several tasks: three
    // tasks from bob at level 3 read bob>carl@3,bob>dave@3,bob>lisa@3.
    return db().Scalar((Pg() ? "select string_agg(" + task + ", ',' order by towhom)"
                             : "select group_concat(" + task + " order by towhom separator ',')") +
                       " from zntasks where status = 1 and recordid = " + std::to_string(id));
  }
  // status:remarks of the requests of a record, in the order they were queued.
  std::string Requests(int id) const {
    // Remarks can be null. On MariaDB that would make the whole text null and the request would
    // drop out of the list, so it is replaced by an empty string.
    const std::string request = "concat(status, ':', coalesce(remarks, ''))";
    return db().Scalar((Pg() ? "select string_agg(" + request + ", ' | ' order by actno)"
                             : "select group_concat(" + request + " order by actno separator ' | ')") +
                       " from qrv_bulkapproval where recordid = " + std::to_string(id));
  }

  // Declared before the evaluator and the action object, which both point into it, and therefore
  // destroyed after them.
  std::unique_ptr<ProviderSession> s;
  TParser parser;
  std::unique_ptr<TDoCoreAction> act;
};

}  // namespace qrv::test
