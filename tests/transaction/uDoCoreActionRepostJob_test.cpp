// The gen-map repost job run by a small job host (an action object with its job settings) on a
// real PostgreSQL database through the program's transaction sessions: queued records posted
// again by all or the named maps, cancellations, the child-map choice of the pass, failures
// recorded row by row, and the batch claim.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "DbCallTestSupport.h"
#include "FormBuilders.h"
#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "transaction/uDbCallSession.h"

namespace qrv::test {
namespace {

struct RepostJobTest : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    if (!ctx) return;
    const std::string std = "mapname varchar(30), sourceid numeric(16), cancel varchar(1), cancelremarks "
                            "varchar(100), username varchar(30), modifiedon timestamp, code varchar(20)";
    // src posts to tgh (which posts on to tgc) and to tgk; a negative amount fails validation.
    db->Exec("create table srch (srchid numeric(16), " + std + ", amt numeric(10))");
    for (const char* t : {"tghh", "tgch", "tgkh"})
      db->Exec(std::string("create table ") + t + " (" + t + "id numeric(16), " + std + ")");
    StoreForm(*db, "src",
              KeyedForm("src", Field("amt", "Numeric", "accept", "<a14>iif(amt &lt; 0, {F}, {T})</a14>") + CodeMap("mh", "tgh") +
                              CodeMap("mk", "tgk")));
    StoreForm(*db, "tgh", KeyedForm("tgh", CodeMap("mc", "tgc")));
    StoreForm(*db, "tgc", KeyedForm("tgc", ""));
    StoreForm(*db, "tgk", KeyedForm("tgk", ""));
    for (int id = 1; id <= 6; ++id)
      db->Exec("insert into srch (srchid, code, amt) values (" + std::to_string(id) + ", 'C" + std::to_string(id) +
               "', " + (id == 3 ? "-1" : "1") + ")");
    RegisterDbCallSessions();
    ctx->gf().DoDebug->Msg = [this](const std::string& line) { trace.push_back(line); };
    act = std::make_unique<TDoCoreAction>(ctx->provider.get());
    act->SchJobid = "J9";
  }
  void TearDown() override {
    act.reset();
    RegisterTransSessionFactory({});
    RegisterJsonSave({});
  }
  void Queue(bool withJobs) {
    db->Exec(std::string("create table repostgenmap (") + (withJobs ? "jobid varchar(20), action varchar(1), " : "") +
             "transid varchar(10), recordid numeric(16), jobdate timestamp, genmapname varchar(100), "
             "postchildgenmaps varchar(1), status numeric(2), errormsg varchar(250), schjobid varchar(30))");
  }
  void Job(const std::string& jobid, int id, const std::string& action, const std::string& maps,
           const std::string& child, const std::string& status = "null") {
    db->Exec("insert into repostgenmap (jobid, action, transid, recordid, jobdate, genmapname, postchildgenmaps, "
             "status) values ('" + jobid + "', '" + action + "', 'src', " + std::to_string(id) + ", now(), '" + maps +
             "', '" + child + "', " + status + ")");
  }
  std::string Q(const std::string& sql) { return db->Scalar(sql); }
  // Targets of the source record in each table: h (tgh), c (tgc), k (tgk); an upper-case
  // letter is a cancelled target.
  std::string Targets(int id) {
    std::string out;
    for (const auto& [table, letter] : std::vector<std::pair<std::string, char>>{{"tghh", 'h'}, {"tgch", 'c'}, {"tgkh", 'k'}}) {
      const std::string where = table == "tgch" ? "code = 'C" + std::to_string(id) + "'"
                                                : "sourceid = " + std::to_string(id);
      if (Q("select count(*) from " + table + " where " + where) == "0") continue;
      const bool cancelled = Q("select coalesce(max(cancel), '') from " + table + " where " + where) == "T";
      out += cancelled ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    return out;
  }
  std::string State(int id) {
    return Q("select string_agg(coalesce(status::text, '') || ':' || coalesce(errormsg, '') || ':' || "
             "coalesce(schjobid, ''), ' | ') from repostgenmap where recordid = " + std::to_string(id));
  }
  int Count(const std::string& line) const { return static_cast<int>(std::count(trace.begin(), trace.end(), line)); }

  std::unique_ptr<TDoCoreAction> act;
  std::vector<std::string> trace;
};

TEST_F(RepostJobTest, WithNoPendingBatchNothingIsRead) {
  Queue(true);
  Job("1", 1, "", "", "T", "1");
  Job("2", 2, "", "", "T", "-1");
  act->RepostGenmap();
  EXPECT_EQ(Count("No jobs to process"), 1);
  EXPECT_EQ(trace.back(), "RepostGenmap ends");
  EXPECT_EQ(Count("Creating dbcall."), 0);
  EXPECT_EQ(State(1) + State(2), "1::-1::");
  EXPECT_EQ(Targets(1) + Targets(2), "");
}

TEST_F(RepostJobTest, RecordsArePostedCancelledOrFailedRowByRow) {
  Queue(true);
  // The first row's "F" switches the child maps off for the pass, though a later row says "T".
  Job("1", 1, "", "", "F");
  Job("1", 2, "", "mk", "T");
  Job("1", 3, "", "", "T");
  Job("1", 4, "", " MH ", "T", "0");
  act->RepostGenmap();
  EXPECT_EQ(Targets(1), "hk");
  EXPECT_EQ(Targets(2), "k");
  EXPECT_EQ(Targets(3), "");
  EXPECT_EQ(Targets(4), "h");
  EXPECT_EQ(State(1) + "|" + State(2) + "|" + State(4), "1::J9|1::J9|1::J9");
  const std::string failure = Q("select errormsg from repostgenmap where recordid = 3");
  EXPECT_EQ(failure, "Invalid input in amt");
  EXPECT_EQ(State(3), "2:" + failure + ":J9");
  EXPECT_EQ(Count("Error in RepostGenmap. " + failure), 1);
  EXPECT_EQ(Count("Creating dbcall."), 1);
  EXPECT_FALSE(ctx->gf().ForRepostGenMaps);
  EXPECT_FALSE(ctx->dbm->InTransaction());

  // A later batch: "C" cancels the record's targets; the next row of the same form posts again
  // instead of cancelling; the child maps run.
  trace.clear();
  Job("2", 4, "C", "", "T");
  Job("2", 5, "", "", "T");
  act->RepostGenmap();
  EXPECT_EQ(Targets(4), "H");
  EXPECT_EQ(Targets(5), "hck");
  EXPECT_EQ(State(5), "1::J9");
  EXPECT_EQ(State(1), "1::J9");  // the first batch is not read again
  EXPECT_EQ(Count("Completed RepostGenmap for transid =src recordid =4"), 1);
}

// A row naming a form whose definition is not stored fails alone at status 2 with its message;
// the sound row after it posts and the pass returns.
TEST_F(RepostJobTest, ARowWhoseFormDoesNotLoadFailsAloneAndThePassGoesOn) {
  Queue(true);
  db->Exec("insert into repostgenmap (jobid, action, transid, recordid, jobdate, genmapname, postchildgenmaps, "
           "status) values ('1', '', 'nosuch', 7, now() - interval '1 minute', '', 'T', null)");
  Job("1", 1, "", "", "T");
  EXPECT_NO_THROW(act->RepostGenmap());
  const std::string failure = Q("select errormsg from repostgenmap where recordid = 7");
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(State(7), "2:" + failure + ":J9");
  EXPECT_EQ(State(1), "1::J9");
  EXPECT_EQ(Targets(1), "hck");
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(RepostJobTest, WithoutBatchesEveryPendingRowIsTaken) {
  Queue(false);
  db->Exec("insert into repostgenmap (transid, recordid, genmapname, status) values ('src', 1, 'mk', null), "
           "('src', 2, '', 0), ('src', 6, '', 1)");
  act->RepostGenmap();
  EXPECT_EQ(Targets(1) + "|" + Targets(2) + "|" + Targets(6), "k|hck|");
  EXPECT_EQ(State(1) + State(2) + State(6), "1::J91::J91::");
}

TEST_F(RepostJobTest, AClaimTakesEachPendingBatchOnce) {
  Queue(true);
  Job("7", 1, "", "", "T");
  Job("it''s", 2, "", "", "T", "0");  // the job id it's
  Job("8", 3, "", "", "T", "2");
  const std::string claimed = act->ClaimPendingJobs("repostgenmap");
  EXPECT_EQ(claimed, "'7','it''s'");
  EXPECT_EQ(Q("select string_agg(jobid || '=' || status, ',' order by jobid) from repostgenmap"), "7=-1,8=2,it's=-1");
  EXPECT_EQ(act->ClaimPendingJobs("repostgenmap"), "");
  EXPECT_THROW(act->ClaimPendingJobs("repostgenmap; drop table srch"), std::exception);
  EXPECT_THROW(act->ClaimPendingJobs("nosuchtable"), std::exception);
  EXPECT_FALSE(ctx->dbm->InTransaction());
}

TEST_F(RepostJobTest, AFailureTooLongForItsColumnEndsFailedWithTheMessageCut) {
  Queue(true);
  db->Exec("alter table repostgenmap alter column errormsg type varchar(10)");
  Job("1", 3, "", "", "T");  // fails with "Invalid input in amt"
  act->RepostGenmap();
  EXPECT_EQ(State(3), "2:Invalid in:J9");
}

TEST_F(RepostJobTest, ABatchLeftClaimedByAKilledRunIsPostedByTheNextRunOnce) {
  Queue(true);
  Job("5", 1, "", "", "T");
  Job("5", 2, "", "mk", "T");
  Job("6", 4, "", "", "T", "1");  // done before: it keeps its status
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    SessionContext other(*db);
    // Killed after its claim, before it posts anything.
    RegisterTransSessionFactory([](TZnProvider*, const std::string&) -> std::unique_ptr<ITransSession> {
      pause();
      return nullptr;
    });
    TDoCoreAction a(other.provider.get());
    a.RepostGenmap();
    _exit(0);
  }
  for (int i = 0; i < 500 && Q("select count(*) from repostgenmap where status = -1") != "2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(Q("select count(*) from repostgenmap where status = -1"), "2");
  for (int i = 0; i < 250 && Q("select count(*) from pg_stat_activity where pid in (select cast(runkey as integer) "
                               "from qrv_queueclaims)") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  act->RepostGenmap();
  EXPECT_EQ(State(1) + "|" + State(2) + "|" + State(4), "1::J9|1::J9|1::");
  EXPECT_EQ(Q("select count(*) from tghh where sourceid = 1") + Q("select count(*) from tgkh where sourceid = 1") +
                Q("select count(*) from tgkh where sourceid = 2") + Q("select count(*) from tghh where sourceid = 2"),
            "1110");
  EXPECT_NE(ReadFileToString(ctx->dir.File("errors.txt")).find("which has ended; run "), std::string::npos);
  // Posted once: a further run finds nothing.
  trace.clear();
  act->RepostGenmap();
  EXPECT_EQ(Count("No jobs to process"), 1);
}

}  // namespace
}  // namespace qrv::test
