#pragma once
// TfmMain: the main form of QrvRapidImport without a window. FormShow is one whole unattended
// run: the command line, the local properties, the connection, the application and global
// variables, then the scheduled import pass over the pending jobs of the project.
//
//   TfmMain fm({"demo", "admin", "true"});
//   fm.FormCreate();
//   fm.FormShow();   // closes the form when it is done
//
// The pass claims the jobs, stages each job's file in a staging table and hands the staged
// rows to worker threads through `StartWorker`; the job's statuses, its file and the staging
// table are settled after the last worker ended. Worker threads read the job-parameter fields
// while they run and report through AddCounts and SetThreadError (under the unit's lock).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "actions/uImportFactory.h"
#include "platform/uDataFiles.h"
#include "platform/uOwnedOrLent.h"
#include "platform/uThreadSafety.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TConnection;
class TDBManager;
class TDBEvalProvider;
class TEVAL;
class TFennicEVAL;
class TGeneralFunctions;
class TXDS;
class TZnProvider;

// At most this many worker threads post one job.
inline constexpr int kMaxImportThreads = 21;

// Where a run keeps its jobs and results, and which of the scheduler's own steps it takes. The
// defaults are the scheduled pass's; an import a script calls runs one job on its caller's
// connection with twin tables, and its caller waits for the outcome as it is.
struct TImportRoute {
  std::string JobsTable = "ZnImportJobs";
  std::string JobsTransidColumn = "Ttransid";
  std::string UploadJobsTable = "ZnDataUploadJobs";
  std::string FailedRecordsTable = "ZnFailedRecords";
  std::string AppPingTable = "znappping";
  // Run ownership, share marks, earlier failed records cleared and jobs handed back as
  // pending: for jobs that outlive the run that took them.
  bool Recovery = true;
  // The pause between two workers' starts; below 0 the local property's.
  int ThreadStartDelayMs = -1;
  // A worker's error log: <folder>RapidImportLog/<prefix><job>_<n><suffix>.
  std::string WorkerLogPrefix = "RapidImport_";
  std::string WorkerLogSuffix = "_log.txt";
  // The folder of the workers' traces and logs; empty: the program's folder.
  std::string WorkerFolder;
  // The workers' runner reads and writes the twin tables.
  bool ForZnImportFunc = false;
  // The workers' progress lines also go to the run's own trace (under the workers' lock).
  bool CallerTrace = false;
};

class TfmMain {
 public:
  // Starts worker `threadNo` of the current job and returns its thread (joined by the pass).
  // Unassigned, no worker exists and the job fails instead of claiming a post it never made.
  using TStartWorker = std::function<std::thread(TfmMain& form, int threadNo)>;

  // params: the command-line parameters after the program name.
  explicit TfmMain(std::vector<std::string> params);
  ~TfmMain();
  TfmMain(const TfmMain&) = delete;
  TfmMain& operator=(const TfmMain&) = delete;

  // ---- The run ------------------------------------------------------------------------
  // The database manager and its trace object.
  void FormCreate();
  // The whole run; every error ends in the error log, an input/output failure halts.
  void FormShow();
  // Releases the run's objects once; later calls do nothing. A lent connection and its
  // session's variables stay as they are.
  void FormClose();
  // Runs on the provider's database manager and connection, which stay the caller's.
  void Lend(TZnProvider* callers);
  // One job whose settings readParams puts into the fields (it may raise): staged, posted by
  // the workers and settled as the pass settles a job. Its failure goes to errorstr and the log.
  void RunOneJob(const std::function<void()>& readParams);
  // Raises the connection's error; creates the provider when there is none.
  void ConnectToProject(const std::string& name);
  // znprops.xml of the current folder (none: no local settings) and its formats.
  void LoadLocalProps();
  // Application variables, the user's global variables and the user-variable names.
  void LoadAppVars();
  // Logs its errors and returns.
  void AddZnGloVariables();
  // The pass: its failure goes to errorstr and the log. It raises only when the error log
  // itself could not be written, after the current job's outcome was written and the jobs
  // not started yet were handed back as pending; the run then halts.
  void DoScheduledAction();

  // ---- Job tables ---------------------------------------------------------------------
  // Each of these logs its own errors and returns, except where said.
  void checkForUploadZneJobsTables();
  // Raises: a missing column, a folder that cannot be made, a job file that is no regular
  // file, a workbook that does not convert.
  void ReadJobParams(TXDS& xds);
  // Raises after logging: a job without its row would be reported for rows never posted.
  void UpdateIntoZNEJobs(const std::string& tablename, const std::string& selectscript);
  void UpdateZNEJobsStatus(const std::string& jobid, const std::string& status,
                           const std::string& remarks);
  void UpdateZnImpJobsStatus(const std::string& jobid, const std::string& status);
  void UpdateZnDataLoadJobTaskTime(const std::string& jobid, const std::string& ttransid,
                                   const std::string& actname, const std::string& column);
  // The DDL of the three result tables for a database type ("" for the others), under their
  // own names or those of a twin table with the same columns.
  static std::string UploadJobsDDL(const std::string& dbtype, const std::string& table = "ZnDataUploadJobs");
  static std::string FailedRecordsDDL(const std::string& dbtype, const std::string& table = "ZnFailedRecords");
  static std::string AppPingDDL(const std::string& dbtype, const std::string& table = "znappping");

  // ---- The pass -----------------------------------------------------------------------
  // The claimed job ids, quoted and joined by ","; one transaction with the row-lock clause.
  std::string GetJobsTobeProcessed();
  // Removes the csv marks (RapidImportLog/csvmark_*.txt) whose job row is gone or was made
  // after the mark: a job id used again never takes an earlier job's csv for its own. Only the
  // rows whose ids the marks' names may stand for are read, on every engine.
  void RemoveStaleCsvMarks();
  // The job ids and their rows' ages in seconds by the database's clock ("jobid", "age") of
  // the rows of znimportjobs whose id is like one of `patterns`, in the form of `engine`
  // ("postgre", "mysql", "mariadb", "oracle", "ms sql"); "" for another engine. A pattern holds
  // only letters, digits and "%" (CsvMarkIdPattern).
  static std::string CsvMarkAgesSql(const std::string& engine, const std::vector<std::string>& patterns);
  // The LIKE pattern matching every job id whose mark may be named `markName`: the id's letters
  // and digits as they stand, "%" for each run of other characters and for an id cut short; ""
  // for a name that is no mark's.
  static std::string CsvMarkIdPattern(const std::string& markName);
  // "" when the job is staged, else "Error-" + message.
  std::string DoImportData(TXDS& xds);
  // The same after readParams instead of the job row.
  std::string StageJob(const std::function<void()>& readParams);
  // The job's file opened and checked (TDataFile), a workbook converted to csv beside it, and
  // ImportFile made; the staging reads the opened file, never the name again. A csv already
  // beside a workbook is replaced only when this job's own earlier conversion made it (its
  // mark in the log folder); otherwise the job fails naming it.
  void PrepareJobFile();
  // The opened file the staging reads ImportFile's bytes from. A job file that was missing at
  // the check is opened and checked now; raises as TDataFile::Open.
  const TDataFile& ImportOpenFile();
  // Moves the job's file (and the csv its own conversion made from a workbook) into Success/
  // ("s") or Fail/ through MoveDataFile; a file that cannot be moved is logged and named in
  // the returned note ("" when moved).
  std::string MoveImportFile(const std::string& kind);
  // The job's file folder and name, with its Success/ and Fail/ folders made once the place
  // passed CheckImportPlace; before that (and when it fails) the job has no folders and
  // MoveImportFile leaves the file where it is.
  void SetJobFile(const std::string& filepath, const std::string& filename);
  // Raises unless `file`, in `folder`, may be read and moved as an import file: the folder and
  // the file, links and ".." resolved, lie under the start folder or a folder of the local
  // property importfolders (";" between folders), and the file is neither one of the
  // program's own files nor a file of procfs or sysfs (CheckFileForData).
  static void CheckImportPlace(TGeneralFunctions& g, const std::string& folder, const std::string& file);
  // The places of import files: the start folder and the folders of importfolders.
  static TDataPlaces ImportPlaces(TGeneralFunctions& g);
  // Makes Success/ and Fail/ in `folder` as real folders of ImportPlaces; raises naming a link.
  static void MakeJobFolders(TGeneralFunctions& g, const std::string& folder);
  // Opens the job's file (TDataFile::Open over ImportPlaces); raises when the job names no
  // file, or names a link, or something that is not a regular file or may not be read. A
  // missing file passes here: its reader reports it.
  void CheckJobFile();
  // A job run again starts without the failed records of its earlier run; raises.
  void ClearFailedRecords();
  // Claimed jobs that no import definition matches end "Error-..." with their file in Fail/.
  void FailJobsWithoutDefinition(const std::string& ids);
  std::string MakeImportSummary() const;
  void DropTempTable();
  // Worker threads of the current job: 1 without a group field or with a count below 1,
  // never more than kMaxImportThreads.
  int WorkerCount();

  // ---- Staging ------------------------------------------------------------------------
  // Columns, staging table, load, thread order and the job's row; raises on failure. Names
  // from the file, the definition and the job row must be identifiers. The load skips
  // max(HeaderRows, 1) lines in header mode and HeaderRows in map mode, and numbers each row
  // by its file line (qrv_lineno), which orders the select script.
  void UpdateBackgroundAction();
  std::string CreateTempTableAndUploadDataFromCSV(const std::string& columndefs,
                                                  const std::string& loaderfields);
  std::string StagingColumnDef(const std::string& name, const std::string& typeletter, int width,
                               int decimals) const;
  std::string LoaderFieldSpec(const std::string& name, const std::string& typeletter,
                              int width) const;
  // The unique end of a staging table's name (15 characters): the time in milliseconds, the
  // database session and the count, each in fixed-width base 36.
  std::string MakeStagingSuffix(long long sessionKey, int count) const;
  // transid + the user part (shortened when needed) + "_" + suffix, at most 30 characters (28
  // with a job procedure); raises when the form and suffix alone do not fit.
  static std::string StagingTableName(const std::string& transid, const std::string& userPart,
                                      const std::string& suffix, bool withProcedure);
  void CallStoredProc();
  std::string StagingColumnList(const std::string& table);
  void AddStatusColumns();
  // The Oracle loader's control file and batch file of the current staging table.
  std::string ControlFileText(const std::string& loaderfields) const;
  std::string BatchFileText(const std::string& controlFile) const;
  // Runs the program with the arguments (no shell) and waits for it; the exit code is not
  // examined. A program that cannot be started raises the system's error.
  static void RunAndWait(const std::vector<std::string>& argv);
  // Writes the loader's control file and batch file under <StartPath>temp/ (owner-only), runs
  // the loader and deletes the batch file, which holds the password.
  void WriteOracleLoaderFiles(const std::string& loaderfields);
  // The run user's name as it stands in staging table names.
  static std::string StagingUserPart(const std::string& username);
  // The select script over `table` with its staging columns.
  std::string SelectScriptFor(const std::string& table, const std::string& columns) const;

  // ---- Shared with the worker threads (under the form's lock) -------------------------
  // A worker's counters added to the current job's.
  void AddCounts(const TImportCounters& c) QRV_EXCLUDES(cs_);
  // The current job's counters so far.
  TImportCounters Counts() const QRV_EXCLUDES(cs_);
  // Zero counters, as each job starts.
  void ResetCounts() QRV_EXCLUDES(cs_);
  void SetThreadError(const std::string& message) QRV_EXCLUDES(cs_);
  std::string ThreadError() QRV_EXCLUDES(cs_);

  // ---- Ownership, recovery and shares (PostgreSQL; other engines do none of it) --------
  // Every claimed job names the run that holds it (ZnImportJobRuns). The run holds a
  // session-level advisory lock on its main connection, so the claim ends with the run's
  // database session: a job "inprogress" whose run's lock is free was abandoned, and the next
  // run takes it back up. A worker's share is posted in one transaction together with its
  // row in ZnImportJobShares (the share's counts), so after any stop a share is wholly posted
  // and marked, or not posted at all; a job taken back posts only its unmarked shares. The
  // marks go when the job ends with a final status.
  void OwnRun();
  const std::string& RunId() const { return runId_; }
  void CreateRecoveryTables();
  // Claimed and taken-back jobs get this run as their owner (inside the claim transaction).
  void RecordJobOwners(const std::string& quotedIds);
  // Quoted ids of the abandoned jobs this run took over, each with a trace and an error-log
  // line naming the job and the run that left it (inside the claim transaction).
  std::string RescueAbandonedJobs();
  // Drops the staging table an abandoned run left for the job.
  void DropAbandonedStaging(const std::string& jobid);
  // Pending again (status empty) with their share marks kept: the next run takes them up.
  void ReturnJobsToPending(const std::vector<std::string>& jobids);
  // Whether shares of the job were posted by an earlier, unfinished run of it.
  bool HasShareMarks(const std::string& jobid);
  // The claim ends: the job keeps its status, no run holds it any more.
  void ReleaseJobOwners(const std::vector<std::string>& jobids);
  // Both statuses of the current job and the end of its share marks, in one transaction
  // (without the route's recovery: the two statuses).
  void FinishJob(const std::string& importStatus, const std::string& uploadStatus,
                 const std::string& remarks);
  // A worker's failure: the job's error text, the thread's cause for its ping row, and
  // whether every failure so far was a lost connection (the job is then tried again).
  void ReportThreadFailure(int threadNo, const std::string& message, bool lostConnection);
  // The same for the failure as the worker caught it: it is a lost connection when its type
  // says so (IsLostConnection), whatever its text.
  void ReportThreadFailure(int threadNo, const std::string& message, const std::exception_ptr& failure);
  // A share that is posted and marked (now, or by an earlier run of the job).
  void AddCommittedShare(const TImportCounters& c) QRV_EXCLUDES(cs_);
  // The error text with what the committed shares posted before it, when any did.
  std::string PartialPostRemarks(const std::string& error);
  // Ping rows of failed threads still "running" say "stopped" with the thread's cause.
  void StopDeadThreadPings();
  // The run's database session (its backend process on the server): with the time and the
  // count it makes a staging name unique across runs, processes and hosts; 0 when unknown.
  long long StagingSessionKey();

  // Error-log entry: date-time\app\user + tag + message. A log that cannot be written is
  // remembered (LogFailure) and never raises: the failure being logged stays the one reported.
  void LogError(const std::string& tag, const std::string& message);
  const std::string& LogFailure() const { return logFailure_; }
  void Trace(const std::string& line);

  TGeneralFunctions& gf() const;

  // ---- Fields ---------------------------------------------------------------------------
  std::vector<std::string> Params;
  TOwnedOrLent<TDBManager> dbm;
  TConnection* connection = nullptr;
  TOwnedOrLent<TZnProvider> provider;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::string pName;
  std::string ActName;
  std::unique_ptr<TFennicEVAL> parser;
  std::unique_ptr<TEVAL> eparser;
  std::string trace;
  std::string errorstr;
  std::string errstr;
  std::string ImpJobId, Transid, PrimaryFld, GroupFld, MapFields, ImpUserName, FldSeperator, ProcName;
  bool TextQulifier = false, MapInFile = false;
  int HeaderRows = 0, ThreadCount = 0;
  std::string RapidImportPath, ImportFilePath, ImportFile, TempTableName;
  bool BindToTstruct = true, IgnoreFldException = false, OnlyAppend = true;
  int StdColWidth = 500;
  std::string Select_Script;
  std::string ImpSuccPath, ImpFailPath, ImpFileExtn, ImpFileNameWOExtn;
  std::string ImpFileName;  // the job's file name as the job row writes it
  std::optional<TDataFile> jobFile_;     // the job's file as opened and checked
  std::optional<TDataFile> stagedFile_;  // the file the staging reads (the csv of a workbook)
  bool csvMade_ = false;                 // the job's own conversion made <stem>.csv
  bool bMyJobs = false;
  TImpProcessMode ImpProcessMode = pmProcessWithError;
  std::string StartPath;

  TImportRoute Route;
  TStartWorker StartWorker;
  // The names of the program's empty run-time slots (CheckWiring, uImportWiring.h): when it
  // names any, the pass ends before a job is claimed, the names in the error log. Unassigned,
  // nothing is checked.
  std::function<std::vector<std::string>()> WiringCheck;
  // Halts the process after an input/output failure; replaceable for tests.
  std::function<void()> Halt;

 private:
  void RunPass();
  void RunJob(TXDS& xds);
  // The staged job's workers and outcome; r is StageJob's result.
  void RunStagedJob(std::string r, const std::string& ttransid, const std::string& actname);
  void RunWorkers();
  // PostgreSQL: creates TempTableName and loads the file into it in one transaction.
  void CreateAndLoadStagingTable(const std::string& columndefs, const std::string& copyColumns);
  void LoadStagingFile(const std::string& copyColumns);
  // The staged column of the group field, or the column count when it is none of them.
  size_t GroupColumnIndex() const;
  void CheckJobIdentifiers() const;
  std::string Quoted(const std::string& value) const;
  std::string Engine() const;
  // Whether a job whose connection (main or worker) was lost is left in progress for the next
  // run, which takes it up again: with recovery, on PostgreSQL. Elsewhere such a job fails.
  bool LeavesLostJobs() const { return Route.Recovery && Engine() == "postgre"; }
  int StagingSkipLines() const;
  // The job's file kept for the job: opened from `path` (TDataFile::Open over ImportPlaces,
  // "The job file") when none is open yet; raises as that does.
  const TDataFile& OpenJobFile(const std::string& path);

  static std::string SummaryText(TImpProcessMode mode, const TImportCounters& c);
  void ResetJobReports() QRV_EXCLUDES(cs_);
  void ReturnUnfinishedJobs(const std::vector<std::string>& defined);

  mutable TMutex cs_;
  std::string threadError_ QRV_GUARDED_BY(cs_);
  TImportCounters counts_ QRV_GUARDED_BY(cs_);
  // The current job's failed threads and committed shares.
  std::vector<std::pair<int, std::string>> threadFailures_ QRV_GUARDED_BY(cs_);
  bool onlyLostConnections_ QRV_GUARDED_BY(cs_) = true;
  int committedShares_ QRV_GUARDED_BY(cs_) = 0;
  TImportCounters committed_ QRV_GUARDED_BY(cs_);
  // The run's identity and lock key (the main connection's backend process id).
  std::string runId_;
  long long runKey_ = 0;
  int stagingCount_ = 0;
  std::string logFailure_;
  bool uploadRowWritten_ = false;
  std::vector<std::string> claimed_, rescued_;
  std::vector<std::string> finished_;
  bool closed_ = false;
  bool hasOrdinal_ = false;
  // The load refused records (their refusal column holds why) and the table the workers read
  // still has that column: only then does the select script read it.
  bool refusalsStaged_ = false;
  std::string firstRefusal_;  // the load's first refusal text, named when no table can carry it
  std::vector<std::string> stagingNames_;
};

}  // namespace qrv
