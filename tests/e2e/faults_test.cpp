// Faults of real runs over the demo project, each followed by a plain new run: a run killed or
// stopped while it stages, validates or runs its scripts, a worker's backend ended under it, a
// working folder that cannot be written, and concurrent runs of one user. After the new run
// every order of the file is posted exactly once (the same rows as a clean run), no job is left
// "inprogress" and no staging table is left behind.
//
// The moment of each fault is made, not guessed: a trigger at that step waits for an advisory
// lock the test holds, and the test waits until the run's session is seen waiting for it in
// pg_stat_activity.
#include <libpq-fe.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoProject.h"

namespace qrv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOrders = 400;
constexpr const char* kGateOrder = "SO-0400";

// A connection of the test's own that holds the locks a run has to wait for.
class Holder {
 public:
  explicit Holder(const PgTestDatabase& db) : c_(PQconnectdb(db.ConnInfo().c_str())) {}
  ~Holder() { Close(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    const auto status = PQresultStatus(r);
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) ADD_FAILURE() << sql << ": " << error;
  }
  void Close() {
    if (c_) PQfinish(c_);
    c_ = nullptr;
  }

 private:
  PGconn* c_;
};

std::string OrdersFile() {
  std::string out = "ordno,custname,orddate,item,qty,rate\n";
  for (int i = 1; i <= kOrders; ++i) {
    char no[16];
    std::snprintf(no, sizeof no, "SO-%04d", i);
    out += std::string(no) + ",Cust " + std::to_string(i % 37) + ",05/01/2026,bolt," + std::to_string(i % 9 + 1) +
           ",1.50\n";
    out += std::string(no) + ",Cust " + std::to_string(i % 37) + ",05/01/2026,nut,2,0.25\n";
  }
  return out;
}

// What a run posted: count and digest of the orders' lines and their generated tasks.
std::string Posted(const DemoProject& p) {
  return p.Q("select count(*) || ' orders, ' || (select count(*) from dorderdt) || ' lines, ' || "
             "(select count(*) from dtask) || ' tasks' from dorder") +
         " " +
         p.Q("select md5(string_agg(h.ordno || ':' || h.custname || ':' || to_char(h.orddate, 'YYYYMMDD') || ':' || "
             "d.dorderdtrow || ':' || d.item || ':' || d.qty || ':' || d.amount, ',' order by h.ordno, d.dorderdtrow)) "
             "from dorder h join dorderdt d on d.dorderid = h.dorderid") +
         " " +
         p.Q("select md5(string_agg(item || ':' || qty || ':' || amount || ':' || coalesce(mapname, ''), ',' "
             "order by item, qty, amount)) from dtask");
}

// Polls the database (and the run's process) until `condition` holds.
bool WaitUntil(const DemoProject& p, const std::string& condition, pid_t run, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (p.Q("select (" + condition + ")::text") == "true") return true;
    // A run that ended first is left for DemoProject::Wait to collect.
    siginfo_t info{};
    if (run > 0 && waitid(P_PID, run, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run)
      return p.Q("select (" + condition + ")::text") == "true";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The run's exit code (-1: ended by a signal), or -2 when it had not ended within `seconds`; such
// a run is killed so that no test waits for ever.
int WaitWithin(pid_t run, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    siginfo_t info{};
    if (waitid(P_PID, run, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run)
      return DemoProject::Wait(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(run, SIGKILL);
  DemoProject::Wait(run);
  return -2;
}

// Sessions of the project database other than the test's own querying one.
std::string OtherSessions() {
  return "select count(*) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid() "
         "and backend_type = 'client backend'";
}

// No session of a run is left: the locks and transactions of a killed run have ended.
void WaitForRunSessionsToEnd(const DemoProject& p) {
  ASSERT_TRUE(WaitUntil(p, "(" + OtherSessions() + ") = 0", 0, 60)) << "the killed run's sessions did not end";
}

enum class Phase { Staging, Validating, Scripts };
enum class Fault { Kill, Stop, StopTwice, EndBackend };

struct Case {
  const char* name;
  Phase phase;
  Fault fault;
};

// The advisory lock that the gate of a phase waits for.
int GateKey(Phase phase) { return 4242 + static_cast<int>(phase); }

// Gates, each a trigger that waits for the test's advisory lock: the job's row written at the
// end of staging, a worker's first ping row (its rows are selected, none is validated yet), and
// the insert of one order inside a worker's script.
void InstallGates(const PgTestDatabase& db) {
  const struct {
    const char* table;
    std::string when;
    Phase phase;
  } gates[] = {{"ZnDataUploadJobs", "true", Phase::Staging},
               {"znappping", "new.status = 'running'", Phase::Validating},
               {"dorder", "new.ordno = " + Literal(kGateOrder), Phase::Scripts}};
  for (const auto& g : gates) {
    const std::string name = std::string("qrv_test_gate_") + g.table;
    db.Exec("create function " + name + "() returns trigger language plpgsql as $$ begin if " + g.when +
            " then perform pg_advisory_xact_lock(" + std::to_string(GateKey(g.phase)) +
            "); end if; return new; end $$");
    db.Exec("create trigger " + name + " before insert on " + g.table + " for each row execute function " + name +
            "()");
  }
}

// The run has reached the gate of the phase, as seen from the database.
std::string Waiting(Phase phase) {
  const std::string waiters =
      "(select count(*) from pg_stat_activity where datname = current_database() and wait_event = 'advisory')";
  switch (phase) {
    case Phase::Staging: return waiters + " = 1";
    case Phase::Validating: return waiters + " = 2";  // both workers
    case Phase::Scripts:
      // One share is posted and marked, the other's script waits inside the gate.
      return waiters + " = 1 and (select count(*) from ZnImportJobShares) = 1";
  }
  return "false";
}

void HoldFor(Phase phase, Holder& h) { h.Exec("select pg_advisory_lock(" + std::to_string(GateKey(phase)) + ")"); }

std::string CleanRunReference(const PgServer& server, const std::string& file) {
  PgTestDatabase db(server);
  DemoProject p(db);
  p.AddJob({}, file);
  EXPECT_EQ(p.Run(), 0);
  EXPECT_EQ(p.Status(), "Success") << p.Upload() << p.ErrorLog();
  return Posted(p);
}

TEST(RunFaults, EveryOrderPostedOnceAfterAFaultAndANewRun) {
  QRV_REQUIRE_PG(server);
  const std::string file = OrdersFile();
  const std::string clean = CleanRunReference(server, file);
  ASSERT_NE(clean.find(std::to_string(kOrders) + " orders"), std::string::npos) << clean;

  const Case cases[] = {
      {"kill -9 while staging", Phase::Staging, Fault::Kill},
      {"kill -9 while validating", Phase::Validating, Fault::Kill},
      {"kill -9 while the scripts run", Phase::Scripts, Fault::Kill},
      {"SIGTERM while staging", Phase::Staging, Fault::Stop},
      {"SIGTERM while validating", Phase::Validating, Fault::Stop},
      {"SIGTERM while the scripts run", Phase::Scripts, Fault::Stop},
      {"a second SIGTERM ends the run at once", Phase::Validating, Fault::StopTwice},
      {"a worker's backend terminated mid-script", Phase::Scripts, Fault::EndBackend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    DemoProject p(db);
    ASSERT_EQ(p.Run(), 0);  // the result tables exist before the gates are put in
    InstallGates(db);
    p.AddJob({}, file);

    Holder holder(db);
    HoldFor(c.phase, holder);
    const pid_t run = p.Start();
    ASSERT_TRUE(WaitUntil(p, Waiting(c.phase), run)) << p.Upload() << p.ErrorLog();

    switch (c.fault) {
      case Fault::Kill:
        kill(run, SIGKILL);
        DemoProject::Wait(run);
        holder.Close();
        WaitForRunSessionsToEnd(p);
        break;
      case Fault::Stop: {
        kill(run, SIGTERM);
        holder.Close();
        EXPECT_EQ(WaitWithin(run, 60), 0) << "a stopped run ends by itself";
        EXPECT_NE(p.Status(), "inprogress") << p.Upload();
        break;
      }
      case Fault::StopTwice: {
        kill(run, SIGTERM);
        // Apart, so that the two are not merged into one pending signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(run, SIGTERM);
        EXPECT_EQ(WaitWithin(run, 5), -1) << "the second signal ends the run at once";
        holder.Close();
        WaitForRunSessionsToEnd(p);
        break;
      }
      case Fault::EndBackend: {
        EXPECT_EQ(p.Q("select count(pg_terminate_backend(pid)) from pg_stat_activity where wait_event = 'advisory'"),
                  "1");
        holder.Close();
        EXPECT_EQ(WaitWithin(run, 60), 0);
        // The other share is posted and the remarks say so; the job waits for the next run.
        EXPECT_EQ(p.Status(), "");
        EXPECT_EQ(p.Upload().rfind("Failed|", 0), 0u) << p.Upload();
        EXPECT_NE(p.Upload().find(". Posted 1 of 2 shares (Total Records:"), std::string::npos) << p.Upload();
        EXPECT_EQ(p.Q("select count(*) from znappping where status = 'stopped' and remarks <> ''"), "1")
            << p.Q("select string_agg(threadno || ':' || status || ':' || remarks, ' | ') from znappping");
        EXPECT_EQ(p.Q("select count(*) from ZnImportJobShares"), "1");
        break;
      }
    }

    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Status(), "Success") << p.Upload() << p.ErrorLog();
    EXPECT_EQ(Posted(p), clean);
    EXPECT_EQ(p.Q("select count(*) from znimportjobs where status = 'inprogress'"), "0");
    EXPECT_EQ(p.Q("select count(*) from ZnDataUploadJobs where status = 'inprogress'"), "0");
    // Neither a staging table (form, user, ...) nor a script table (form, time key) is left.
    EXPECT_EQ(p.Q("select coalesce(string_agg(relname, ','), '') from pg_class where relkind = 'r' and "
                  "relname like 'dord%' and relname not in ('dorder', 'dorderdt')"),
              "");
    EXPECT_TRUE(p.Exists("Success/orders.csv"));
    if (c.fault == Fault::Kill || c.fault == Fault::StopTwice) {
      EXPECT_NE(p.ErrorLog().find("Job J1 was left in progress by run "), std::string::npos) << p.ErrorLog();
    }
  }
}

// Mounts a folder that the program cannot write into; skipped where mounting is impossible.
class UnwritableFolder {
 public:
  enum Kind { FullTmpfs, ReadOnlyBind };
  UnwritableFolder(const DemoProject& p, Kind kind) : dir_(p.Dir() + "work/") {
    std::filesystem::create_directories(dir_);
    const auto copy = [&] {
      for (const char* f : {"znapps.xml", "znprops.xml"}) std::filesystem::copy_file(p.Dir() + f, dir_ + f);
    };
    if (kind == FullTmpfs) {
      if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0) {
        error_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
      }
      mounted_ = true;
      copy();
      std::ofstream fill(dir_ + "fill", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), block.size());
    } else {
      copy();
      if (mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error_ = std::string("bind mount: ") + std::strerror(errno);
        return;
      }
      mounted_ = true;
      if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        error_ = std::string("read-only remount: ") + std::strerror(errno);
    }
  }
  ~UnwritableFolder() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  const std::string& Error() const { return error_; }
  const std::string& Dir() const { return dir_; }
  bool Writable() const {
    std::ofstream probe(dir_ + "probe.txt", std::ios::binary);
    probe << std::string(16384, 'x');
    probe.flush();
    return static_cast<bool>(probe);
  }

 private:
  std::string dir_, error_;
  bool mounted_ = false;
};

TEST(RunFaults, AWorkingFolderThatCannotBeWrittenLeavesNoJobStuck) {
  QRV_REQUIRE_PG(server);
  const char* good = "ordno,custname,orddate,item,qty,rate\nSO-%,Acme,05/01/2026,bolt,1,1\n";
  for (auto kind : {UnwritableFolder::FullTmpfs, UnwritableFolder::ReadOnlyBind}) {
    SCOPED_TRACE(kind == UnwritableFolder::FullTmpfs ? "a full tmpfs" : "a read-only bind mount");
    PgTestDatabase db(server);
    DemoProject p(db);
    // The job files stay in the project's folder, which the local properties list.
    WriteText(p.Dir() + "znprops.xml", "<root><threadstartdelay>0</threadstartdelay><importfolders>" + p.InFolder() +
                                           "</importfolders></root>");
    UnwritableFolder folder(p, kind);
    if (!folder.Error().empty()) GTEST_SKIP() << "cannot mount a working folder here: " << folder.Error();
    ASSERT_FALSE(folder.Writable());
    std::string one = good, three = good;
    one.replace(one.find('%'), 1, "1");
    three.replace(three.find('%'), 1, "3");
    p.AddJob({.jobid = "J1", .filename = "one.csv", .ordseq = 1}, one);
    // Its header names no field: the job fails, and its error cannot be logged.
    p.AddJob({.jobid = "J2", .filename = "two.csv", .ordseq = 2}, "ordno,nosuchfield\nSO-2,1\n");
    p.AddJob({.jobid = "J3", .filename = "three.csv", .ordseq = 3}, three);

    EXPECT_EQ(DemoProject::Wait(p.Start({"demo", "admin", "true"}, folder.Dir())), 0);
    EXPECT_EQ(p.Q("select count(*) from znimportjobs where status = 'inprogress'"), "0");
    EXPECT_EQ(p.Q("select count(*) from ZnDataUploadJobs where status = 'inprogress'"), "0");
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(p.Status("J2"), "Error-Field nosuchfield not found.");
    EXPECT_EQ(p.Status("J3"), "") << "the jobs after the one whose log failed wait for the next run";

    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Status("J3"), "Success") << p.ErrorLog();
    EXPECT_EQ(p.Q("select string_agg(ordno, ',' order by ordno) from dorder"), "SO-1,SO-3");
  }
}

TEST(RunFaults, FourConcurrentRunsOfOneUserPostEveryJob) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  DemoProject p(db);
  ASSERT_EQ(p.Run(), 0);
  constexpr int kRuns = 4, kJobs = 100;
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; ++r) {
    for (int j = 0; j < kJobs; ++j) {
      const std::string id = "R" + std::to_string(r) + "-" + std::to_string(j);
      p.AddJob({.jobid = id, .filename = id + ".csv", .threads = 1, .ordseq = j},
               "ordno,custname,orddate,item,qty,rate\n" + id + ",Acme,05/01/2026,bolt,1,1\n");
    }
    runs.push_back(p.Start());
    // The next batch is queued once this run has claimed its jobs.
    ASSERT_TRUE(WaitUntil(p, "not exists (select 1 from znimportjobs where coalesce(status, '') = '')", runs.back()))
        << p.ErrorLog();
  }
  for (pid_t run : runs) EXPECT_EQ(DemoProject::Wait(run), 0);
  EXPECT_EQ(p.Q("select coalesce(string_agg(distinct status, ','), '') from znimportjobs"), "Success")
      << p.Q("select string_agg(jobid || '=' || status, ' | ') from znimportjobs where status <> 'Success'");
  EXPECT_EQ(p.Q("select count(*) || '/' || count(distinct ordno) from dorder"),
            std::to_string(kRuns * kJobs) + "/" + std::to_string(kRuns * kJobs));
}

TEST(RunFaults, AFailedStagingEndsBothJobRowsAndLeavesNoTable) {
  QRV_REQUIRE_PG(server);
  struct Case {
    const char* name;
    std::string procname, file, status;
  } cases[] = {
      {"the job's procedure fails", "qrv_test_failing_prepare", "ordno,custname,orddate,item,qty,rate\nSO-1,A,05/01/2026,b,1,1\n",
       "Error-Error in creating tempory table :ERROR:  the preparation refuses the rows"},
      {"the load fails", "", "ordno,custname,orddate,item,qty,rate\nSO-1,A,05/01/2026,b,1,1,extra\n",
       "Error-Error in creating tempory table :File "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase db(server);
    DemoProject p(db);
    db.Exec("create procedure qrv_test_failing_prepare(p_source text, p_target text) language plpgsql as $$ "
            "begin raise exception 'the preparation refuses the rows'; end $$");
    db.Exec("update znimportdef set procname = " + Literal(c.procname));
    p.AddJob({}, c.file);
    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Status().rfind(c.status, 0), 0u) << p.Status();
    if (!c.procname.empty()) {
      EXPECT_EQ(p.Upload().rfind("Failed|Error-", 0), 0u) << p.Upload();
    }
    EXPECT_EQ(p.Q("select count(*) from ZnDataUploadJobs where status = 'inprogress'"), "0");
    EXPECT_EQ(p.Q("select coalesce(string_agg(relname, ','), '') from pg_class where relkind = 'r' and "
                  "relname like 'dord%' and relname not in ('dorder', 'dorderdt')"),
              "");
    EXPECT_TRUE(p.Exists("Fail/orders.csv"));
  }
}

}  // namespace
}  // namespace qrv::test
