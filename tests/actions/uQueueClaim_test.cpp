// The claim of a job queue on each engine that runs here: two passes at once, a caller's
// rollback, and the rows of a pass killed with SIGKILL.

#include "actions/uQueueClaim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"

namespace qrv::test {
namespace {

class QueueClaim : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    main = std::make_unique<LiveManager>(db());
    db().Exec("create table jobq (jobid varchar(20), status int)");
  }
  bool Pg() const { return GetParam() == "postgre"; }
  // A manager of its own on the same database, as another process's pass has.
  std::unique_ptr<TDBManager> Other() const {
    auto m = std::make_unique<TDBManager>(main->file, main->dir.path());
    m->gf->DoDebug->Qrv_logfname = main->dir.File("errors.txt");
    m->ConnectToDatabase("live");
    return m;
  }
  void Rows(int count, int status = 0) const {
    for (int i = 1; i <= count; ++i)
      db().Exec("insert into jobq values ('j" + std::to_string(i) + "', " + std::to_string(status) + ")");
  }
  static TQueueSpec Spec(bool retake) {
    TQueueSpec s{"test", "jobq", {"jobid"}, "status = 0 or status = -1", {}, "jobid", "", retake};
    if (retake) {
      s.pending = "status = 0";
      s.claimSet = "status = -1";
      s.rescueSet = "status = 0";
      s.rescueWhere = "status = -1";
    }
    return s;
  }
  static std::set<std::string> Keys(const std::vector<TClaimedRow>& rows) {
    std::set<std::string> out;
    for (const TClaimedRow& r : rows) out.insert(r.text);
    return out;
  }
  // A pass in a child process of its own: `claim` runs there on a manager of its own and calls
  // `hold(ok)` while its claims still stand; the child then waits to be killed. Returns the
  // child once it held with ok true, else -1.
  using THold = std::function<void(bool ok)>;
  pid_t PassInAChild(const std::function<void(TDBManager&, const THold& hold)>& claim) const {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      auto m = Other();
      claim(*m, [&](bool ok) {
        (void)!write(ready[1], ok ? "y" : "n", 1);
        pause();
      });
      _exit(0);
    }
    char c = 0;
    const bool ok = child > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
    if (!ok && child > 0) KillPass(child);
    return ok ? child : -1;
  }
  static void KillPass(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Waits until no session of a killed pass holds its run's lock.
  void AwaitEndedRuns() const {
    for (int i = 0; i < 250; ++i) {
      const std::string n =
          Pg() ? db().Scalar("select count(*) from pg_stat_activity where pid in (select cast(runkey as integer) "
                             "from qrv_queueclaims)")
               : db().Scalar("select count(*) from information_schema.processlist where id in (select runkey from "
                             "qrv_queueclaims)");
      if (n == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::unique_ptr<LiveManager> main;
  std::vector<std::string> log;
};

TEST_P(QueueClaim, TwoPassesAtOnceTakeEachRowOnce) {
  if (!main) return;
  Rows(200);
  auto other = Other();
  TQueueClaim a(*main->dbm, Spec(false), nullptr), b(*other, Spec(false), nullptr);
  std::vector<TClaimedRow> ra, rb;
  std::thread t([&] { rb = b.Take(); });
  ra = a.Take();
  t.join();
  std::set<std::string> all = Keys(ra);
  for (const std::string& k : Keys(rb)) EXPECT_TRUE(all.insert(k).second) << k << " taken twice";
  EXPECT_EQ(all.size(), 200u);
  // Held rows are not taken again while their passes live; a row done stays out too.
  TQueueClaim c(*main->dbm, Spec(false), nullptr);
  EXPECT_TRUE(c.Take().empty());
}

TEST_P(QueueClaim, MarksSurviveTheCallersRollbackAndGoWithTheirPass) {
  if (!main) return;
  Rows(3);
  auto other = Other();
  {
    main->dbm->StartTransaction("live");
    TQueueClaim a(*main->dbm, Spec(false), nullptr);
    EXPECT_EQ(a.Take().size(), 3u);
    main->dbm->RollBack("live");
    TQueueClaim b(*other, Spec(false), nullptr);
    EXPECT_TRUE(b.Take().empty());
  }
  // The first pass ended without writing a status: its rows are pending again.
  TQueueClaim c(*other, Spec(false), nullptr);
  EXPECT_EQ(c.Take().size(), 3u);
}

TEST_P(QueueClaim, RowsOfAKilledPassAreTakenBackOrHandedBackToBeFailed) {
  if (!main) return;
  Rows(4);
  db().Exec("create table failq (jobid varchar(20), status int)");
  db().Exec("insert into failq values ('f1', 0), ('f2', 0), ('f3', 1)");
  const pid_t child = PassInAChild([](TDBManager& m, const THold& hold) {
    TQueueClaim take(m, Spec(true), nullptr);
    TQueueSpec fs = Spec(false);
    fs.table = "failq";
    fs.queue = "fail";
    fs.pending = "status = 0 or status = 1";
    TQueueClaim fail(m, fs, nullptr);
    hold(take.Take().size() == 4 && fail.Take().size() == 3);
  });
  ASSERT_NE(child, -1);
  db().Exec("update jobq set status = 1 where jobid = 'j4'");  // done before the kill
  KillPass(child);
  EXPECT_EQ(db().Scalar("select count(*) from jobq where status = -1"), "3");
  AwaitEndedRuns();

  auto logTo = [this](const std::string& line) { log.push_back(line); };
  TQueueClaim again(*main->dbm, Spec(true), logTo);
  const std::vector<TClaimedRow> back = again.Take();
  EXPECT_EQ(Keys(back), (std::set<std::string>{"j1", "j2", "j3"}));
  for (const TClaimedRow& r : back) EXPECT_FALSE(r.fromRun.empty()) << r.text;
  // Taken again: the batch marker is back on them, and j4 kept its status.
  EXPECT_EQ(db().Scalar("select count(*) from jobq where status = -1"), "3");
  EXPECT_EQ(db().Scalar("select status from jobq where jobid = 'j4'"), "1");

  TQueueSpec fs = Spec(false);
  fs.table = "failq";
  fs.queue = "fail";
  fs.pending = "status = 0";
  fs.unfinished = "status = 0";
  TQueueClaim failed(*main->dbm, fs, logTo);
  const std::vector<TClaimedRow> left = failed.Take();
  EXPECT_EQ(Keys(left), (std::set<std::string>{"f1", "f2"}));  // f3 was finished
  for (const TClaimedRow& r : left) {
    EXPECT_FALSE(r.fromRun.empty());
    EXPECT_NE(r.fromRun, failed.RunId());
  }
  ASSERT_EQ(log.size(), 5u);
  EXPECT_NE(log[0].find("of the queue jobq was left by run " + back[0].fromRun + ", which has ended; run " +
                        again.RunId() + " takes it up again"),
            std::string::npos);
  EXPECT_NE(log[4].find("ends it failed"), std::string::npos);
  EXPECT_EQ(TQueueClaim::LeftByText("r1"), "Left unfinished by run r1, which has ended");
}

// A runner's first step: the rows a killed pass left are ended failed, and one whose status
// write fails is logged and not worked on while the pass goes on; a pending row is opened.
TEST_P(QueueClaim, ARunnerEndsLeftRowsFailedAndGoesOnWhenAStatusWriteFails) {
  if (!main) return;
  db().Exec("create table failq (jobid varchar(20), status int)");
  db().Exec("insert into failq values ('f1', 0), ('f2', 0), ('f3', 0)");
  TQueueSpec fs = Spec(false);
  fs.table = "failq";
  fs.queue = "fail";
  fs.pending = "status = 0";
  fs.unfinished = "status = 0";
  const pid_t child = PassInAChild([&fs](TDBManager& m, const THold& hold) {
    TQueueClaim begun(m, fs, nullptr);
    hold(begun.Next() && begun.Next());  // f1 and f2 begun, f3 not
  });
  ASSERT_NE(child, -1);
  KillPass(child);
  AwaitEndedRuns();

  TQueueClaim claim(*main->dbm, fs, [this](const std::string& line) { log.push_back(line); });
  std::unique_ptr<TXDS> q = main->dbm->GetXDS();
  std::vector<std::string> failedLeft, worked;
  while (const std::optional<TClaimedRow> r = claim.Next()) {
    const bool open = claim.Begin(*q, "select * from failq where status = 0", *r, [&](const std::string& leftBy) {
      EXPECT_EQ(leftBy, TQueueClaim::LeftByText(r->fromRun));
      if (r->text == "f1") throw std::runtime_error("the status write was refused");
      db().Exec("update failq set status = 2 where jobid = '" + r->text + "'");
      failedLeft.push_back(r->text);
    });
    if (!open) continue;
    worked.push_back(q->fieldbyname("jobid").AsString());
    db().Exec("update failq set status = 1 where jobid = '" + r->text + "'");
    claim.Done(*r);
  }
  EXPECT_EQ(failedLeft, std::vector<std::string>{"f2"});
  EXPECT_EQ(worked, std::vector<std::string>{"f3"});
  // f1 keeps its mark (it is not worked on) until the claim ends.
  EXPECT_EQ(db().Scalar("select count(*) from qrv_queueclaims where queuename = 'fail'"), "1");
  bool logged = false;
  for (const std::string& line : log) logged = logged || line.find("the status write was refused") != std::string::npos;
  EXPECT_TRUE(logged);
}

// One bad row fails alone: whatever a row's work raises fails that row with its message, the
// rows after it are done, and a row whose failed status cannot be written keeps its mark.
TEST_P(QueueClaim, EveryRowRunsThroughOneStepAndABadRowFailsAlone) {
  if (!main) return;
  db().Exec("create table runq (jobid varchar(20), status int, msg varchar(100))");
  db().Exec("insert into runq values ('a', 0, null), ('b', 0, null), ('c', 0, null), ('d', 0, null), "
            "('e', 0, null)");
  TQueueSpec rs = Spec(false);
  rs.table = "runq";
  rs.queue = "run";
  rs.pending = "status = 0";
  rs.order = "jobid";
  TQueueClaim claim(*main->dbm, rs, [this](const std::string& line) { log.push_back(line); });
  std::vector<ERowOutcome> outcomes;
  while (const std::optional<TClaimedRow> r = claim.Next()) {
    outcomes.push_back(claim.Run(
        *r,
        [&] {
          if (r->text == "a") throw std::runtime_error("the definition is damaged");
          if (r->text == "b") throw std::bad_alloc();
          if (r->text == "c") throw 42;
          db().Exec("update runq set status = 1 where jobid = '" + r->text + "'");
        },
        [&](const std::string& message) {
          if (r->text == "c") throw std::runtime_error("the failed status was refused");
          db().Exec("update runq set status = 2, msg = '" + message + "' where jobid = '" + r->text + "'");
        }));
  }
  EXPECT_EQ(outcomes, (std::vector<ERowOutcome>{ERowOutcome::Failed, ERowOutcome::Failed, ERowOutcome::FailUnwritten,
                                                ERowOutcome::Done, ERowOutcome::Done}));
  EXPECT_EQ(db().Scalar("select " + std::string(Pg() ? "string_agg(concat(jobid, ':', status, ':', msg), ',' order by jobid)"
                                                    : "group_concat(concat(jobid, ':', status, ':', coalesce(msg, '')) "
                                                      "order by jobid separator ',')") +
                        " from runq"),
            "a:2:the definition is damaged,b:2:Not enough memory to do the row (std::bad_alloc),c:0:,d:1:,e:1:");
  // Only c, whose failed status was not written, keeps its mark while the claim lasts.
  EXPECT_EQ(db().Scalar("select count(*) from qrv_queueclaims where queuename = 'run'"), "1");
  bool named = false;
  for (const std::string& line : log)
    named = named || line == "The failed status of row c of the queue runq cannot be written: the failed status was refused";
  EXPECT_TRUE(named);
}

QRV_ON_EVERY_ENGINE(QueueClaim);

TEST(RunQueueRow, WhateverTheWorkRaisesGoesToTheFailedStatusAndNeverOutOfThePass) {
  struct Case {
    const char* name;
    std::function<void()> work;
    ERowOutcome outcome;
    std::string message;
  } cases[] = {
      {"sound", [] {}, ERowOutcome::Done, "-"},
      {"std::exception", [] { throw std::runtime_error("Specified form x is not found"); }, ERowOutcome::Failed,
       "Specified form x is not found"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, ERowOutcome::Failed, "Not enough memory to do the row (std::bad_alloc)"},
      {"no standard type", [] { throw 7; }, ERowOutcome::Failed, "An exception of no standard type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "-";
    std::vector<std::string> lines;
    EXPECT_EQ(RunQueueRow("q", "r1", c.work, [&](const std::string& m) { message = m; },
                          [&](const std::string& l) { lines.push_back(l); }),
              c.outcome);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(lines.size(), c.outcome == ERowOutcome::Done ? 0u : 1u);
  }
  // A failed status that raises, and a trace that raises, end nothing either.
  EXPECT_EQ(RunQueueRow("q", "r2", [] { throw std::runtime_error("x"); },
                        [](const std::string&) { throw std::bad_alloc(); },
                        [](const std::string&) { throw std::runtime_error("no log"); }),
            ERowOutcome::FailUnwritten);
}

}  // namespace
}  // namespace qrv::test
