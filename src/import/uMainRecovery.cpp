// Who holds a claimed job, taking back the jobs of runs that are gone, and the share marks that
// keep a job's rows from being posted twice.

#include <functional>
#include <stdexcept>

#include "actions/uJobRows.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uRunLock.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "import/uImportText.h"
#include "import/uMain.h"
#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using imp::Trim;

namespace {

// The advisory-lock space of import runs; the key within it is the run's backend process id.
constexpr long long kRunLockSpace = 0x51525649;  // "QRVI"
// Limit handed to Utf8Prefix for the failure text that StopDeadThreadPings writes into the remarks
// of a ping row.
constexpr size_t kPingRemarksWidth = 4000;

// Each id passes through quote on its own and the results are joined with commas, so A1 and B2
// become 'A1','B2' when quote adds single quotes. An empty vector gives an empty string, which
// would make "in ()" a syntax error; both callers return before that can happen.
std::string JoinQuoted(const std::vector<std::string>& ids,
                       const std::function<std::string(const std::string&)>& quote) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + quote(id);
  return out;
}

}  // namespace

// Each statement runs in its own try, so a failure on the first table does not keep the second
// from being created. Errors are only traced and the caller is not told.
void TfmMain::CreateRecoveryTables() {
  if (Engine() != "postgre") return;
  // The primary key on jobid allows one owner per job, and the upsert in RecordJobOwners needs it
  // for its "on conflict (jobid)". The key on jobid and threadno allows one mark per thread of a
  // job.
  const char* ddl[] = {
      "create table if not exists ZnImportJobRuns(jobid text primary key, runid text, runkey bigint,"
      " claimedon timestamp)",
      "create table if not exists ZnImportJobShares(jobid text, threadno integer, inscnt integer,"
      " updcnt integer, inserrcnt integer, upderrcnt integer, totcnt integer, failedcnt integer,"
      " completedon timestamp, primary key (jobid, threadno))"};
  for (const char* sql : ddl) {
    try {
      provider->ExecSQL(sql, "", "", false);
    } catch (const std::exception& e) {
      // Two first runs may create it at the same moment: the one that lost finds it made.
      Trace(std::string(" Error while creating the job recovery tables : ") + e.what());
    }
  }
}

// Sets runKey_ and then runId_. An empty runId_ is the signal that the run holds no lock:
// RecordJobOwners, RescueAbandonedJobs and ReleaseJobOwners then do nothing. It stays empty on
// engines other than "postgre".
void TfmMain::OwnRun() {
  runId_.clear();
  runKey_ = 0;
  if (Engine() != "postgre") return;
  try {
    // The backend pid serves both as the second lock key and as the value read back, so what is
    // later stored as runkey is exactly the key that is locked. The two-key form of
    // pg_advisory_lock takes 32-bit integers, and kRunLockSpace fits one.
    auto xds = dbm->GetXDS();
    // The lock is held until the session ends: the claims of a killed run end with it.
    xds->SetSqlText("select pg_backend_pid() as pid from (select pg_advisory_lock(" +
                    std::to_string(kRunLockSpace) + ", pg_backend_pid())) l");
    xds->open();
    // std::stoll throws on text that is not a number, which ends in the same catch as a failed
    // lock.
    runKey_ = std::stoll(xds->fieldbyname("pid").AsString());
    xds->close();
  } catch (const std::exception& e) {
    // Without its lock the run claims its jobs without marks and takes nothing back.
    runKey_ = 0;
    LogError("\\uMain\\GetJobsTobeProcessed -", std::string("The run cannot hold its jobs: ") + e.what());
    return;
  }
  // This has its own try because the lock is already held here: a failure is traced and the run
  // still gets its id.
  try {
    // A killed run's session notices its lost client also while it waits for a lock.
    WatchForLostClient(*dbm->Connection->Db);
  } catch (const std::exception& e) {
    Trace(std::string("client_connection_check_interval is not set: ") + e.what());
  }
  // Set last, so that a filled runId_ means the advisory lock was obtained.
  runId_ = MakeRunId(std::to_string(runKey_));
  Trace("Run " + runId_);
}

// quotedIds goes into the array as it stands, so it must already be a comma-separated list of
// quoted ids, the form RescueAbandonedJobs returns. An id may appear only once, since PostgreSQL
// refuses to update the same row twice in one upsert. A job that already has an owner row is moved
// to this run. Errors are not caught here and reach the caller.
void TfmMain::RecordJobOwners(const std::string& quotedIds) {
  if (runId_.empty() || quotedIds.empty()) return;
  provider->ExecSQL("insert into ZnImportJobRuns(jobid, runid, runkey, claimedon) select j, " + Quoted(runId_) +
                        ", " + std::to_string(runKey_) + ", now() from unnest(array[" + quotedIds +
                        "]::text[]) j on conflict (jobid) do update set runid = excluded.runid, "
                        "runkey = excluded.runkey, claimedon = excluded.claimedon",
                    "", "", false);
}

// Returns the ids of the jobs taken back as a quoted, comma-separated list, empty if there are
// none, and adds them to claimed_ and rescued_. The owner rows are not changed here and still name
// the ended run.
std::string TfmMain::RescueAbandonedJobs() {
  if (runId_.empty()) return "";
  TGeneralFunctions& g = gf();
  auto xds = dbm->GetXDS();
  xds->Setbuffered(true);
  // The inner join limits this to jobs with an owner row: an "inprogress" job without one is never
  // picked up here.
  std::string sql =
      "select j.jobid, o.runid, o.runkey from znimportjobs j join ZnImportJobRuns o on o.jobid = j.jobid "
      "where j.status = 'inprogress' and o.runid <> " + Quoted(runId_);
  if (bMyJobs) sql += " and " + g.SQLLower + "(j.username)=" + Quoted(imp::Lower(g.username));
  // A job another live run is taking back right now is left to it.
  xds->SetSqlText(sql + " for update of j skip locked");
  xds->open();
  std::vector<std::pair<std::string, std::string>> abandoned;
  for (; !xds->eof(); xds->next()) {
    // A key that is null or not numeric cannot be tested against a lock, so that job is left
    // alone.
    const std::string key = Trim(xds->fieldbyname("runkey").AsString());
    if (!IsNumericLiteral(key)) continue;
    // Free only when the owning session has ended.
    if (!PgRunLockFree(*dbm->Connection->Db, kRunLockSpace, key)) continue;
    abandoned.emplace_back(xds->fieldbyname("jobid").AsString(), xds->fieldbyname("runid").AsString());
  }
  xds->close();
  std::string ids;
  for (const auto& [jobid, runid] : abandoned) {
    const std::string line = "Job " + jobid + " was left in progress by run " + runid +
                             ", which has ended; run " + runId_ + " takes it up again";
    Trace(line);
    LogError("\\uMain\\GetJobsTobeProcessed -", line);
    ids += (ids.empty() ? "" : ",") + Quoted(jobid);
    // ReturnUnfinishedJobs walks claimed_, so a job taken back here is also handed back if this
    // run does not finish it.
    claimed_.push_back(jobid);
    rescued_.push_back(jobid);
  }
  return ids;
}

// Failures are logged and not passed on, so a leftover table does not stop the caller.
void TfmMain::DropAbandonedStaging(const std::string& jobid) {
  try {
    auto xds = dbm->GetXDS();
    xds->SetSqlText("select temptablename from ZnDataUploadJobs where jobid = " + Quoted(jobid));
    xds->open();
    const std::string table = xds->eof() ? "" : Trim(xds->fieldbyname("temptablename").AsString());
    xds->close();
    // The name was read back from a table: it is used only as a plain name.
    if (table.empty() || !IsSqlIdentifier(table)) return;
    Trace("Droping the staging table " + table + " left by the run that abandoned job " + jobid);
    provider->ExecSQL("drop table if exists " + table, "", "", false);
    // A name starting with "p_" stands for two tables: for p_stage7 the code drops p_stage7 and
    // then stage7.
    if (table.rfind("p_", 0) == 0) provider->ExecSQL("drop table if exists " + table.substr(2), "", "", false);
  } catch (const std::exception& e) {
    LogError("\\uMain\\DropTempTable -", jobid + " " + e.what());
  }
}

// Works for "oracle" and "postgre"; other engines are left untouched.
void TfmMain::ReturnJobsToPending(const std::vector<std::string>& jobids) {
  if (jobids.empty()) return;
  const std::string db = Engine();
  if (db != "oracle" && db != "postgre") return;
  const std::string ids = JoinQuoted(jobids, [this](const std::string& v) { return Quoted(v); });
  try {
    // The status condition keeps a job that has already left "inprogress" from being reset. Oracle
    // stores '' as null, so a pending job has a null status there.
    provider->ExecSQL("update znimportjobs set status = '' where status = 'inprogress' and jobid in (" + ids + ")",
                      "", "", false);
    Trace("Jobs handed back as pending: " + ids);
  } catch (const std::exception& e) {
    Trace(std::string(" Error while updating UpdateZnImpJobsStatus : ") + e.what());
    LogError("\\uMain\\UpdateZnImpJobsStatus -", e.what());
  }
  // Released after the status update: a run killed between the two leaves a pending job with a
  // stale owner row, which RescueAbandonedJobs ignores. In the reverse order the job could stay
  // "inprogress" without an owner row, where that query cannot find it.
  ReleaseJobOwners(jobids);
}

// True if at least one thread's share of the job is marked. count(*) returns a row even for an
// unknown job, so no end-of-data check is needed.
bool TfmMain::HasShareMarks(const std::string& jobid) {
  if (Engine() != "postgre") return false;
  try {
    auto xds = dbm->GetXDS();
    xds->SetSqlText("select count(*) as n from ZnImportJobShares where jobid = " + Quoted(jobid));
    xds->open();
    const bool marked = Trim(xds->fieldbyname("n").AsString()) != "0";
    xds->close();
    return marked;
  } catch (const std::exception& e) {
    // Without the table no share was marked.
    Trace(std::string(" Error while reading the share marks : ") + e.what());
    return false;
  }
}

// The runid condition limits the delete to rows this run owns; if another run has since taken over
// a job, its owner row stays.
void TfmMain::ReleaseJobOwners(const std::vector<std::string>& jobids) {
  if (runId_.empty() || jobids.empty()) return;
  try {
    provider->ExecSQL("delete from ZnImportJobRuns where runid = " + Quoted(runId_) + " and jobid in (" +
                          JoinQuoted(jobids, [this](const std::string& v) { return Quoted(v); }) + ")",
                      "", "", false);
  } catch (const std::exception& e) {
    Trace(std::string(" Error while releasing jobs : ") + e.what());
  }
}

// With recovery on, both status updates and the removal of marks and owner row commit as one unit.
// Otherwise only the two statuses are written, with no transaction opened here. A failure in the
// transaction is logged and not rethrown, so the caller does not learn of it.
void TfmMain::FinishJob(const std::string& importStatus, const std::string& uploadStatus,
                        const std::string& remarks) {
  if (Engine() != "postgre" || !Route.Recovery) {
    UpdateZnImpJobsStatus(ImpJobId, importStatus);
    UpdateZNEJobsStatus(ImpJobId, uploadStatus, remarks);
    return;
  }
  TGeneralFunctions& g = gf();
  // Killed half way, the job stays "inprogress" with its marks and is taken back whole.
  try {
    // Left without Commit (a raise) the scope rolls back before the failure is reported.
    TTransactionScope scope(*dbm, g.connectionname);
    UpdateZnImpJobsStatus(ImpJobId, importStatus);
    UpdateZNEJobsStatus(ImpJobId, uploadStatus, remarks);
    // The marks must go in the same transaction as the status. If they vanished first and the run
    // died, the job would be taken back with no sign that its shares were already posted.
    provider->ExecSQL("delete from ZnImportJobShares where jobid = " + Quoted(ImpJobId), "", "", false);
    provider->ExecSQL("delete from ZnImportJobRuns where jobid = " + Quoted(ImpJobId), "", "", false);
    scope.Commit();
  } catch (const std::exception& e) {
    const std::string m = e.what();
    Trace(" Error while writing the outcome of job " + ImpJobId + " : " + m);
    LogError("\\uMain\\UpdateZnImpJobsStatus -", m);
  }
}

// Worker threads share these fields, hence the lock. threadError_ keeps the latest message, while
// threadFailures_ keeps each one with its thread number for StopDeadThreadPings. One failure of
// another kind clears onlyLostConnections_ until ResetJobReports sets it again.
void TfmMain::ReportThreadFailure(int threadNo, const std::string& message, bool lostConnection) {
  TLockGuard lock(cs_);
  threadError_ = message;
  threadFailures_.emplace_back(threadNo, message);
  if (!lostConnection) onlyLostConnections_ = false;
}

void TfmMain::ReportThreadFailure(int threadNo, const std::string& message, const std::exception_ptr& failure) {
  ReportThreadFailure(threadNo, message, IsLostConnection(failure));
}

// Adds one share's counters to the job's totals under the lock. Calling it twice for the same
// share would count that share twice in PartialPostRemarks.
void TfmMain::AddCommittedShare(const TImportCounters& c) {
  TLockGuard lock(cs_);
  ++committedShares_;
  committed_.InsCnt += c.InsCnt;
  committed_.UpdCnt += c.UpdCnt;
  committed_.InsCntWithErr += c.InsCntWithErr;
  committed_.UpdCntWithErr += c.UpdCntWithErr;
  committed_.TotCnt += c.TotCnt;
  committed_.FailedCount += c.FailedCount;
}

// Must run before the threads of the next job report, or its remarks would include shares and
// errors of the previous one. onlyLostConnections_ starts as true, so it is also true when nothing
// has failed.
void TfmMain::ResetJobReports() {
  TLockGuard lock(cs_);
  threadError_.clear();
  threadFailures_.clear();
  onlyLostConnections_ = true;
  committedShares_ = 0;
  committed_ = {};
  counts_ = {};
}

// With no committed share the error is returned unchanged. With 2 of 4 shares committed, "disk
// full" becomes "disk full. Posted 2 of 4 shares (...)", the brackets holding SummaryText of the
// committed totals. The lock is held throughout so that share count and totals belong together.
std::string TfmMain::PartialPostRemarks(const std::string& error) {
  TLockGuard lock(cs_);
  if (committedShares_ == 0) return error;
  // The error text stands first, as readers of the remarks expect it; the shares follow.
  return error + ". Posted " + std::to_string(committedShares_) + " of " + std::to_string(WorkerCount()) +
         " shares (" + SummaryText(ImpProcessMode, committed_) + ")";
}

// Marks the ping rows of failed threads as stopped, with the cause in the remarks. The list is
// copied under the lock so that no database call runs while cs_ is held.
void TfmMain::StopDeadThreadPings() {
  const std::string db = Engine();
  if (db != "oracle" && db != "postgre") return;
  std::vector<std::pair<int, std::string>> failures;
  {
    TLockGuard lock(cs_);
    failures = threadFailures_;
  }
  TGeneralFunctions& g = gf();
  // The session's user name remains in use if the lookup below fails.
  std::string user = g.username;
  try {
    if (!failures.empty())
      user = RunUserInColumn(*dbm->GetXDS(), Route.AppPingTable, g.username, [this](const std::string& line) {
        Trace(line);
      });
  } catch (const std::exception& e) {
    Trace(std::string("Error while executing UpdateZnAppPing - ") + e.what());
  }
  // The try sits inside the loop so that one failed update does not keep the other threads' rows
  // from being stopped. If a thread reported twice, the first cause stays: after that update the
  // row is no longer 'running' and the second matches nothing.
  for (const auto& [threadNo, cause] : failures) {
    try {
      provider->ExecSQL("update " + Route.AppPingTable + " set status = 'stopped', remarks = " +
                            Quoted(Utf8Prefix(cause, kPingRemarksWidth)) + ", pingedon = " +
                            Quoted(g.ConvertToDBDateTime(db, g.Now())) + " where jobid = " + Quoted(ImpJobId) +
                            " and Ttransid = " + Quoted(Transid) + " and threadno = " +
                            Quoted(std::to_string(threadNo)) + " and username = " + Quoted(user) +
                            " and status = 'running'",
                        "", "", false);
    } catch (const std::exception& e) {
      Trace(std::string("Error while executing UpdateZnAppPing - ") + e.what());
    }
  }
}

// Reuses the key from OwnRun if there is one, otherwise asks the database for its session number.
// 0 means no key: another engine, no row, a value that is not numeric, or a failed query.
long long TfmMain::StagingSessionKey() {
  if (runKey_ != 0) return runKey_;
  const std::string db = Engine();
  std::string sql;
  if (db == "postgre") sql = "select pg_backend_pid() as pid";
  if (db == "oracle") sql = "select sys_context('USERENV', 'SID') as pid from dual";
  if (sql.empty()) return 0;
  try {
    auto xds = dbm->GetXDS();
    xds->SetSqlText(sql);
    xds->open();
    const std::string key = xds->eof() ? "" : Trim(xds->fieldbyname("pid").AsString());
    xds->close();
    return IsNumericLiteral(key) ? std::stoll(key) : 0;
  } catch (const std::exception& e) {
    Trace(std::string(" Error while reading the database session : ") + e.what());
    return 0;
  }
}

// In pmStopOnError with a failure, the total is reported as the record number: TotCnt 7 and
// FailedCount 1 give "Error in record no:7". Without a failure that mode uses the general summary.
// pmProcessWithError shows the two "with error" counts in place of Failed.
std::string TfmMain::SummaryText(TImpProcessMode mode, const TImportCounters& c) {
  const auto n = [](int v) { return std::to_string(v); };
  if (mode == pmStopOnError && c.FailedCount > 0) return "Error in record no:" + n(c.TotCnt);
  if (mode != pmProcessWithError)
    return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
           ", Failed:" + n(c.FailedCount);
  return "Total Records:" + n(c.TotCnt) + ", Inserted:" + n(c.InsCnt) + ", Updated:" + n(c.UpdCnt) +
         ", Inserted with error:" + n(c.InsCntWithErr) + ", Updated with error:" + n(c.UpdCntWithErr);
}

// Sorts the claimed jobs by whether they are defined and finished. With A, B and C claimed, A and
// B defined and A finished, B goes back to pending, C only loses its owner row and A is left
// alone. The definition is checked first, so an undefined job is never set to pending. Empty lists
// are fine, as both calls below return at once on them.
void TfmMain::ReturnUnfinishedJobs(const std::vector<std::string>& defined) {
  std::vector<std::string> pending, undefined;
  for (const std::string& id : claimed_) {
    bool isDefined = false, isFinished = false;
    for (const std::string& d : defined) isDefined = isDefined || d == id;
    for (const std::string& f : finished_) isFinished = isFinished || f == id;
    if (!isDefined)
      undefined.push_back(id);
    else if (!isFinished)
      pending.push_back(id);
  }
  ReturnJobsToPending(pending);
  // A job without its definition keeps "inprogress", and no later run takes it back.
  ReleaseJobOwners(undefined);
}

}  // namespace qrv
