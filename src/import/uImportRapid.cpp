// The rapid post of the scheduled import: one thread's share of the staging rows becomes one
// SQL script, which the database executes after the reading has finished.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uJobRows.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructDefAccess.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "import/uInsertTargets.h"
#include "import/uMain.h"
#include "import/uRunStop.h"
#include "import/uScriptJoin.h"
#include "import/uScriptPipe.h"
#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "posting/uRapidProvidelink.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;

// Statements a thread collects before it sends them to be stored: the database runs one part
// while the thread builds the next.
constexpr size_t kScriptChunkStatements = 10000;
// What one worker keeps of its share's statements for a replay (some 200,000 statements of the
// usual size); a larger share fails whole when a statement fails.
constexpr size_t kReplayKeptBytes = size_t{64} << 20;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TGeneralFunctions& Session(TZnProvider* p) { return *p->dbm->gf; }

void Trace(TZnProvider* p, const std::string& line) {
  TGeneralFunctions& g = Session(p);
  if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
}

// Whether a trace line would be written: per-row trace texts are built only then.
bool Tracing(TZnProvider* p) {
  TGeneralFunctions& g = Session(p);
  return g.DoDebug && g.DoDebug->Tracing();
}

// date-time\application\user + tag + message, as every entry of the import's error log.
void LogEntry(TZnProvider* p, const std::string& tagAndMessage) {
  TGeneralFunctions& g = Session(p);
  if (g.DoDebug) g.DoDebug->LogQuietly(g.LogHead() + tagAndMessage);
}

// The search keeps messages in the order they were first found. Header fields are checked with the
// first row and again when the transaction is completed, so the same fault can come up twice and
// must be listed once.
void AddUnique(TStrings& list, const std::string& s) {
  for (const std::string& x : list)
    if (x == s) return;
  list.push_back(s);
}

std::string JoinLines(const TStrings& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += "\n";
    out += list[i];
  }
  return out;
}

// A name that is not in the structure is remembered too, with its negative index, so the structure
// is asked once per name for as long as the cache lives.
int CachedIndex(TStructDef& sd, TImport::TFieldIndexCache& cache, const std::string& name) {
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const int index = sd.GetFieldIndex(name);
  cache.emplace(name, index);
  return index;
}

// A share of a scheduled job is marked in ZnImportJobShares in the transaction that posts it
// (PostgreSQL, and only where the table exists).
bool ShareMarksKept(TDBManager& dbm, const std::string& dbtype, const std::string& jobid,
                    const std::string& threadNo) {
  // The thread number must be numeric here because MarkShareSql puts it into its statement without
  // quotes.
  if (dbtype != "postgre" || jobid.empty() || !IsNumericLiteral(threadNo)) return false;
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  // to_regclass gives null for a table that does not exist, so the count is 0 where a direct query
  // of the table would raise an error.
  q->SetSqlText("select count(*) as n from pg_class where oid = to_regclass('znimportjobshares')");
  q->open();
  const bool found = q->fieldbyname("n").AsString() == "1";
  q->close();
  return found;
}

// The counts follow the column list by position: inserted, updated, inserted with error, updated
// with error, total, failed. A caller that passes them in another order stores them in the wrong
// columns without an error.
std::string MarkShareSql(const std::string& jobid, const std::string& threadNo, const std::vector<int>& counts) {
  std::string sql =
      "insert into ZnImportJobShares(jobid, threadno, inscnt, updcnt, inserrcnt, upderrcnt, totcnt, failedcnt, "
      "completedon) values (" + QuoteLiteral("postgre", jobid) + ", " + threadNo;
  for (int n : counts) sql += ", " + std::to_string(n);
  return sql + ", now())";
}

// Fewer, longer statements: each one costs the procedure a parse and a plan. A record's header
// and item inserts alternate; where the tables cannot tell, each table's rows go together first.
TInsertTargetLookup LookupIn(const std::map<std::string, TInsertTarget>& targets) {
  // The lookup keeps a reference to the map and hands out pointers into it, so the map must
  // outlive the lookup and whatever uses its results.
  return [&targets](const std::string& table) {
    const auto it = targets.find(table);
    return it == targets.end() ? nullptr : &it->second;
  };
}

TStrings JoinedScript(const TStrings& script, const std::map<std::string, TInsertTarget>& targets) {
  return JoinConsecutiveInserts(GroupInsertRuns(script, LookupIn(targets)));
}

// The pipe's form of a part: long runs of one table's rows go in as a batch, the rest joined.
TScriptPart StoredPart(TStrings script, const std::map<std::string, TInsertTarget>& targets, bool batches) {
  const TInsertTargetLookup lookup = LookupIn(targets);
  if (!batches) return JoinConsecutiveInserts(GroupInsertRuns(std::move(script), lookup));
  // Batches are taken out after the grouping has brought a table's rows together, and what is left
  // in lines is joined afterwards. Joining first would leave the batching with statements that
  // already hold several rows.
  TScriptPart part = BatchInserts(GroupInsertRuns(std::move(script), lookup), lookup, "qrv_script_rows_");
  part.lines = JoinConsecutiveInserts(std::move(part.lines));
  return part;
}

pfrm FrameOf(TStructDef& sd, int frameNo) {
  for (auto& f : sd.frames)
    if (f && f->FrameNo == frameNo) return f.get();
  return nullptr;
}

}  // namespace

// ---- The post --------------------------------------------------------------------------------

TImport::TRapidRun::TRapidRun() = default;
TImport::TRapidRun::~TRapidRun() = default;

// Opens the form, selects the share's staging rows, turns them into statements transaction by
// transaction, and then has those statements stored. The counters and the error list start afresh
// on each call. A failure is logged, written to the status row and thrown on to the caller.
void TImport::RapidSQLPost_C(const std::string& sqltext, const std::string& transname,
                             const std::string& groupfield, const std::string& primaryfield,
                             const std::string& StartThread, const std::string& EndThread,
                             const std::string& /*hline*/) {
  TGeneralFunctions& g = Session(qrv);
  Clock::time_point clock = Clock::now();
  if (g.DoDebug) g.DoDebug->isservice = true;
  Trace(qrv, "Rapid post");
  RapidOpenSession(transname);
  // RapidValidateRow and RapidPostRows use this list without a null check, so it must exist from
  // here until FreeRapidObjects drops it.
  UploadDataErr = std::make_unique<TStrings>();
  InsCnt = UpdCnt = InsCntWithErr = UpdCntWithErr = TotCnt = FailedCount = 0;
  pField = primaryfield;
  TRapidRun run;
  run.transname = transname;
  run.groupfield = groupfield;
  run.primaryfield = primaryfield;
  run.startThread = StartThread;
  // A caller's open transaction keeps the script: it is then stored on that connection at the end.
  const std::string dbtype = LowerCase(qrv->dbm->DbType());
  // Three ways to store follow from here. PostgreSQL without an open transaction uses the pipe;
  // PostgreSQL inside one, MySQL and MariaDB run the statements directly; other engines go through
  // a stored procedure.
  run.pipes = dbtype == "postgre" && !qrv->dbm->InTransaction();
  // Elsewhere on the engines that keep savepoints the program runs the script itself, each
  // transaction under a savepoint of the share's (or the caller's) transaction.
  run.direct = !run.pipes && (dbtype == "postgre" || dbtype == "mysql" || dbtype == "mariadb");

  try {
    if (!RapidSelect(run, sqltext, EndThread)) {
      FreeRapidObjects();
      return;
    }
    run.timing = "Obj creation and Qry open=" + std::to_string(MsSince(clock));
    // A share without rows skips the row loop, which needs at least one row to complete. It still
    // reaches RapidRunScript, so its mark is written and its status becomes completed.
    if (!TempXDS->eof()) {
      clock = Clock::now();
      RapidPostRows(run);
      run.timing += ". To process data=" + std::to_string(MsSince(clock));
    }
  } catch (const std::exception& e) {
    // The row loop and the script step log their own failures with their own texts. The flag keeps
    // such a failure from being logged a second time here.
    if (run.reported) throw;
    const std::string m = e.what();
    RapidReportAndRethrow(run, g.Qrv_logstr + "\\uImport\\RapidSQLPost_C - Start_ThreadID:" + StartThread + "-" + m, m);
  }

  // Stopping at the first error leaves before RapidRunScript, so a pipe that already received
  // parts is never finished and no share mark is written.
  if (run.stopped) {
    UpdateZnAppPing(transname, g.AppName, StartThread, "stopped", pField, "", "Validation Error");
    FreeRapidObjects();
    return;
  }
  clock = Clock::now();
  RapidRunScript(run);
  run.timing += "Data storing in table=" + std::to_string(MsSince(clock));
  RapidReport(run);
  FreeRapidObjects();
}

void TImport::RapidOpenSession(const std::string& transname) {
  fTransType = transname;
  // CreateRapidPosters returns at once while MdMap exists, so without this reset the posters of
  // the previous form would be used for this one. The provide link goes with it, since its records
  // point at that MdMap.
  MdMap.reset();
  RapidProvideLink.reset();
  InitDbCall();
  if (!DbCall || !DbCall->Struct)
    throw std::runtime_error("Form " + transname + " could not be loaded for the import");
  TStructDef& sd = *DbCall->Struct;
  CreateRapidPosters();
  TValidate* validate = DbCall->Validate.get();
  if (DbCall->StoreData) {
    DbCall->StoreData->ForRapidImport = true;
    // The callback holds a plain pointer to the validator, which DbCall owns. Without a validator
    // the refresh gives an empty text.
    DbCall->StoreData->RefreshAutoGen = [validate](TXDS* m, const std::string& f, const std::string& v) {
      return validate ? validate->RapidRefreshAutoGen(m, f, v) : std::string();
    };
  }
  // The parser is handed a plain pointer, so the member has to keep this object alive as long as
  // the parser may use it.
  RapidStructAccess = std::make_shared<TStructDefAccess>(&sd);
  DbCall->Parser->SetStructDef(RapidStructAccess.get());
  sd.QueryStrList.clear();
  DbCall->Parser->RegisterVar("qrv_jobid", 'c', Job.ActJobId);
}

bool TImport::RapidSelect(TRapidRun& run, const std::string& sqltext, const std::string& EndThread) {
  const std::string& StartThread = run.startThread;
  // Field names cannot be bound as parameters. They are checked here because they are joined into
  // the order clause below.
  if (!run.primaryfield.empty()) CheckSqlIdentifier(run.primaryfield, "primary field");
  if (!run.groupfield.empty()) CheckSqlIdentifier(run.groupfield, "group field");
  std::string sql = sqltext;
  // Both bounds select a range and are joined in as bare numbers, hence the numeric test: 3 and 5
  // give "between 3 and 5". A start alone selects one thread as a quoted literal, and no start
  // leaves the whole select in place.
  if (!StartThread.empty() && !EndThread.empty()) {
    if (!IsNumericLiteral(StartThread) || !IsNumericLiteral(EndThread))
      throw std::runtime_error("Thread numbers must be numbers: " + StartThread + ", " + EndThread);
    sql += " Where ThreadOrder between " + StartThread + " and " + EndThread;
  } else if (!StartThread.empty()) {
    sql += " Where ThreadOrder = " + QuoteLiteral(LowerCase(qrv->dbm->DbType()), StartThread);
  }
  // RapidPostRows closes a transaction when the group value differs from the previous row's, so
  // the order decides which rows go together. qrv_impsno then fixes the order of the rows within
  // equal values.
  if (!run.primaryfield.empty())
    sql += " order by " + run.primaryfield + ", qrv_impsno";
  else if (!run.groupfield.empty())
    sql += " order by " + run.groupfield + ", qrv_impsno";
  else
    sql += " order by qrv_impsno";

  TempXDS = qrv->dbm->GetXDS();
  TempXDS->Setbuffered(true);
  TempXDS->SetSqlText(sql);
  MainValidate->DynamicSQL = sql;
  MainValidate->QueryOpen(TempXDS.get(), 1);
  // False means the store data was flagged as deleted while the query was opened; the caller then
  // ends without posting anything. Without store data the run goes on.
  return !(MainValidate->StoreData() && MainValidate->StoreData()->Deleted);
}

// Collects rows in the form's structure until the group value changes, then completes them as one
// transaction. Without a group field the value stays empty, so all rows of the share form a single
// transaction.
void TImport::RapidPostRows(TRapidRun& run) {
  TGeneralFunctions& g = Session(qrv);
  TStructDef& sd = *DbCall->Struct;
  TStrings& errors = *UploadDataErr;
  const bool byKey = !run.primaryfield.empty();
  int gridRow = 1;
  std::string prevGroup;
  bool firstRow = true;
  std::string key, prevKey;
  UpdateZnAppPing(run.transname, g.AppName, run.startThread, "running", pField, "", "");

  // Completes the collected transaction; `last` for the one after the final row.
  auto completeTransaction = [&](bool last) {
    // The row that caused the change is submitted after this call and must start the next
    // transaction as grid row 1.
    gridRow = 1;
    std::string status;
    // With both checks on and row 1, the grid fields are passed over, as they were checked row by
    // row. Header fields are checked again, and those behind the first grid are added.
    RapidValidateRow(status, true, true, 1);
    if (!errors.empty()) SetUploadStatus(errors, run.cache);
    ++TotCnt;
    // When the group changes, key may already hold the primary value of the new row, so the
    // finished transaction is named by prevKey. After the last row there is no such row and key
    // itself is right.
    std::string txKey = last ? key : prevKey;
    if (!last && !byKey && !txKey.empty()) txKey.pop_back();
    // Taken before RapidSaveTransaction appends, this marks where the transaction's statements
    // begin. In direct mode run.scripts is not emptied along the way, so the index stays valid
    // until RapidRunKept uses it.
    const size_t firstStatement = run.scripts.size();
    RapidSaveTransaction(errors, run.cache, run.scripts, txKey);
    if (run.pipes)
      KeepTransaction(run, run.scripts, firstStatement, txKey, errors);
    else if (run.direct)
      run.kept.push_back({txKey, bUpdatedRec, errors.empty() ? std::string() : Trim(JoinLines(errors)), firstStatement});
    if (!errors.empty() && Job.ImpProcessMode == pmStopOnError) {
      run.stopped = true;
      return;
    }
    // Parts are cut only between transactions, so one never splits a record. A part may therefore
    // exceed the limit: 9,990 statements followed by a transaction of 40 are sent as 10,030.
    if (run.pipes && run.scripts.size() >= kScriptChunkStatements) SendScriptChunk(run);
    // Errors, accumulated key, field values and variables belong to the finished transaction. Any
    // of them left over would be taken into the next one.
    errors.clear();
    if (!byKey) key.clear();
    sd.ClearList();
    DbCall->Validate->ClearFieldVars();
  };
  // A failure of a row or of its transaction is reported here, with the row loop's own tag.
  auto reportAndRethrow = [&](const std::exception& e) {
    const std::string m = e.what();
    RapidReportAndRethrow(run, "\\uImport\\RapidSQLPost_C - Start_ThreadID:" + run.startThread + "-" + m, m);
  };

  DbCall->Validate->ClearFieldVars();
  while (!TempXDS->eof()) {
    try {
      // Thrown inside the row's try block, a stop request is logged and shown in the status row
      // like any other failure of the row.
      if (RunStopRequested()) throw std::runtime_error(kRunStoppedText);
      std::string group;
      if (byKey) key = TempXDS->fieldbyname(run.primaryfield).AsString();
      if (!run.groupfield.empty()) group = TempXDS->fieldbyname(run.groupfield).AsString();
      // prevGroup starts empty, so without this a first group of "A" would look like a change and
      // complete a transaction that has no rows.
      if (firstRow) {
        prevGroup = group;
        firstRow = false;
      }
      // The old transaction is completed before the new row is submitted; the other way round, the
      // row would be stored with the group it does not belong to.
      if (group != prevGroup) {
        prevGroup = group;
        completeTransaction(false);
        if (run.stopped) break;
      }
      RapidSubmitRow(run, key, gridRow);
    } catch (const std::exception& e) {
      reportAndRethrow(e);
    }
    prevKey = key;
    TempXDS->next();
    std::string status;
    // Checks the row submitted above, still under its own gridRow, which is raised only
    // afterwards. An exception from here is outside the row's try block and is reported by
    // RapidSQLPost_C.
    RapidValidateRow(status, true, false, gridRow);
    ++gridRow;
  }
  if (run.stopped) return;
  try {
    // No change of group follows the last row, so the final transaction has to be completed
    // explicitly.
    completeTransaction(true);
  } catch (const std::exception& e) {
    reportAndRethrow(e);
  }
}

void TImport::RapidSubmitRow(TRapidRun& run, std::string& key, int gridRow) {
  TStructDef& sd = *DbCall->Struct;
  const bool tracing = Tracing(qrv);
  if (tracing) Trace(qrv, "Submitting value from sql resultset");
  const auto& fields = TempXDS->Fields();
  // The columns are matched to the form's fields on the first row and reused for the rest of the
  // run, which saves a lookup by name for each value.
  if (run.columns.size() != fields.size()) {
    run.columns.clear();
    for (const auto& f : fields) {
      std::string name = LowerCase(f.FieldName());
      const int index = name == "qrv_impsno"              ? TRapidRun::kRowNumber
                        : name == kStagingRefusalColumn ? TRapidRun::kRefusals
                                                        : CachedIndex(sd, run.cache, name);
      run.columns.emplace_back(std::move(name), index);
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, index] = run.columns[i];
    if (tracing) Trace(qrv, std::to_string(i) + " = " + name);
    // The two marker indexes are tested before the test for a negative index, so these columns are
    // not taken for unknown fields and stay out of the key.
    if (index == TRapidRun::kRowNumber) continue;
    const std::string value = fields[i].AsString();
    if (index == TRapidRun::kRefusals) {
      // values the staging could not hold fail the record's transaction, as a value that does not convert
      if (!value.empty()) AddUnique(*UploadDataErr, "(" + value + ") ");
      continue;
    }
    // Without a primary field the transaction is named by its values. A row of A and 5 gives
    // "A~5~", and a second row of A and 6 extends it to "A~5~A~6~" until completeTransaction
    // clears it.
    if (run.primaryfield.empty()) {
      key += value;
      key += '~';
    }
    // A column the form does not have ends the share, unless the job asks for such columns to be
    // ignored.
    if (index < 0) {
      if (!Job.IgnoreFldException) throw std::runtime_error(name + " not found in structure");
      continue;
    }
    pFld fld = sd.flds[index].get();
    // Header fields go to row 1 whichever staging row they come from, so the last row of a
    // transaction decides their value. Grid fields get a row each.
    SetFieldValueAndVar(fld, fld->AsGrid ? gridRow : 1, value, "", 0, 0, 0);
  }
}

// Hands the collected statements to the pipe, which is created with the first part. A share that
// yields no statements therefore opens no second connection.
void TImport::SendScriptChunk(TRapidRun& run) {
  if (run.scripts.empty()) return;
  TDBManager& dbm = *qrv->dbm;
  if (!run.pipe) {
    if (!dbm.Connection) throw EDatabaseError(kNoConnection, true);
    run.scriptName = LowerCase(run.transname + Session(qrv).NowString());
    // The pipe gets a connection of its own from the same parameters, so storing does not share
    // the connection on which the staging rows are being read.
    run.pipe = std::make_unique<TScriptPipe>(dbm.DriverFactory(dbm.Connection->Params()), run.scriptName);
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText("select has_database_privilege(current_database(), 'TEMPORARY')::text as t");
    q->open();
    // Batches are used only where the current user may create temporary tables in this database;
    // otherwise the rows go in as joined inserts.
    run.batches = q->fieldbyname("t").AsString() == "true";
    q->close();
  }
  // The catalogue is asked once per table.
  std::vector<std::string> unknown;
  for (const std::string& t : InsertTables(run.scripts))
    if (!run.targets.count(t) && !run.notTables.count(t)) unknown.push_back(t);
  if (!unknown.empty()) {
    std::map<std::string, TInsertTarget> found = ReadInsertTargets(dbm, unknown);
    // Names the catalogue does not know are remembered as well, or each later part would ask for
    // them again.
    for (const std::string& t : unknown)
      if (!found.count(t)) run.notTables.insert(t);
    run.targets.merge(found);
  }
  TStrings lines;
  // The swap empties run.scripts, so the next transaction of the pipe mode starts at index 0
  // again.
  lines.swap(run.scripts);
  // The part owns its lines and a copy of the targets, because run.targets may grow with the next
  // part while this one has still to be built.
  run.pipe->Send([lines = std::move(lines), targets = run.targets, batches = run.batches]() mutable {
    return StoredPart(std::move(lines), targets, batches);
  });
}

// Stores what the row loop built, by the way chosen at the start, and writes the share's mark with
// it. Whatever fails here is logged and reported as a failed execution, then thrown on.
void TImport::RapidRunScript(TRapidRun& run) {
  TGeneralFunctions& g = Session(qrv);
  TDBManager& dbm = *qrv->dbm;
  const std::string dbtype = LowerCase(dbm.DbType());
  const bool markShare = !Job.ForZnImportFunc && ShareMarksKept(dbm, dbtype, Job.ActJobId, run.startThread);
  // Kept as a function because a replay or a direct run may lower the counters. They call it after
  // counting their failures, so the mark shows what was really stored.
  auto markSql = [&] {
    return markShare ? MarkShareSql(Job.ActJobId, run.startThread,
                                    {InsCnt, UpdCnt, InsCntWithErr, UpdCntWithErr, TotCnt, FailedCount})
                     : std::string();
  };
  const std::string mark = markSql();
  auto writeMark = [&] {
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText(mark);
    q->execsql();
  };
  try {
    if (RunStopRequested()) throw std::runtime_error(kRunStoppedText);
    // The script and the share's mark commit together: a share is posted once or not at all.
    if (run.pipes) {
      // The rows are read; their memory goes before the last part is stored.
      if (TempXDS) TempXDS->close();
      // Sends the remainder that never reached the size of a full part. It does nothing if the
      // last transaction happened to complete one.
      SendScriptChunk(run);
      if (run.pipe) {
        try {
          run.pipe->Finish([&mark](IDbConnection& db) {
            if (!mark.empty()) db.ExecuteDirect(mark);
          });
        } catch (const std::exception& e) {
          // One failing statement fails its own transaction only: the share is run again,
          // transaction by transaction, to find it. A lost connection is no statement's failure:
          // the job is tried again whole.
          const bool statement = dynamic_cast<const EDatabaseError*>(&e) != nullptr && !IsLostConnection(e);
          // A replay needs a statement's failure on a live connection, the complete list of kept
          // statements, and a job that neither stops at errors nor has been asked to stop.
          // Otherwise the exception goes to the outer handler and the share fails whole.
          if (!statement || !run.replayable || run.kept.empty() || Job.ImpProcessMode == pmStopOnError ||
              RunStopRequested())
            throw;
          // The pipe and its connection go before the replay opens another, so that two
          // connections do not work on the same records at once.
          run.pipe.reset();
          LogEntry(qrv, g.Qrv_logstr + "\\uImport\\RapidSQLPost_C - " + e.what() +
                            " (the share is run again transaction by transaction)");
          RapidReplayShare(run, markSql);
        }
      } else if (markShare)
        writeMark();
      return;
    }
    if (run.direct) {
      RapidRunKept(run, markSql);
      return;
    }
    std::optional<TTransactionScope> share;
    // The scope is opened before the procedures run, so that their work and the mark are committed
    // by the same Commit below.
    if (markShare) share.emplace(dbm, g.connectionname);
    if (!run.scripts.empty()) {
      const std::string scriptName = LowerCase(run.transname + g.NowString());
      if (dbtype == "postgre") {
        LoadScriptsIntoTable(scriptName, run.scripts);
      } else if (dbtype == "oracle") {
        // The file carries the script to the database: pr_insertsql_new is called with the
        // script's name first, and pr_executescript_new with the same name afterwards.
        WriteOracleScriptFile(g, Job.RapidImportPath, scriptName, JoinLines(run.scripts) + "\n");
        if (TempXDS) TempXDS->close();
        std::unique_ptr<TXDS> proc = dbm.GetXDS();
        proc->StoredProcExec("pr_insertsql_new", scriptName, "");
      }
      if (TempXDS) TempXDS->close();
      std::unique_ptr<TXDS> proc = dbm.GetXDS();
      proc->StoredProcExec("pr_executescript_new", scriptName, "");
    }
    if (share) {
      writeMark();
      share->Commit();
    }
  } catch (const std::exception& e) {
    // (the share's scope, left without Commit, has rolled back)
    const std::string m = e.what();
    run.pipe.reset();
    RapidReportAndRethrow(run, g.Qrv_logstr + "\\uImport\\RapidSQLPost_C - " + m,
                          "Error while executing procedure : " + m);
  }
}

// Copies one transaction's statements for a possible replay, since run.scripts is emptied with
// each part sent. A refused transaction added no statements, so begin equals the size and nothing
// is kept.
void TImport::KeepTransaction(TRapidRun& run, const TStrings& scripts, size_t begin, const std::string& key,
                              const TStrings& errors) {
  if (!run.replayable || begin >= scripts.size()) return;
  size_t bytes = key.size();
  for (size_t i = begin; i < scripts.size(); ++i) bytes += scripts[i].size();
  if (run.keptBytes + bytes > kReplayKeptBytes) {
    // A replay from part of the share would lose the remaining records, so going over the limit
    // gives up replaying altogether for this run.
    run.replayable = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity, which
    // is what the limit is meant to bound.
    std::vector<TRapidRun::TKeptTransaction>().swap(run.kept);
    std::vector<std::string>().swap(run.keptLines);
    return;
  }
  run.keptBytes += bytes;
  // Here the start refers to keptLines, not to run.scripts, and is read before the lines are
  // appended. Swapping these two statements would make it point behind the transaction.
  run.kept.push_back({key, bUpdatedRec, errors.empty() ? std::string() : Trim(JoinLines(errors)), run.keptLines.size()});
  run.keptLines.insert(run.keptLines.end(), scripts.begin() + static_cast<std::ptrdiff_t>(begin), scripts.end());
}

// Runs the kept transactions in one database transaction on a new connection, each under a
// savepoint. A failing one is undone alone, while the others and the mark are committed together
// at the end.
void TImport::RapidReplayShare(TRapidRun& run, const std::function<std::string()>& mark) {
  TDBManager& dbm = *qrv->dbm;
  if (!dbm.Connection) throw EDatabaseError(kNoConnection, true);
  std::unique_ptr<IDbConnection> db = dbm.DriverFactory(dbm.Connection->Params());
  std::vector<std::pair<size_t, std::string>> failed;  // a transaction and its statement's message
  db->StartTransaction();
  try {
    for (size_t t = 0; t < run.kept.size(); ++t) {
      if (RunStopRequested()) throw std::runtime_error(kRunStoppedText);
      // A transaction ends where the next begins: with starts at 0, 4 and 9 and 12 lines, the
      // ranges are 0 to 3, 4 to 8 and 9 to 11.
      const size_t end = t + 1 < run.kept.size() ? run.kept[t + 1].begin : run.keptLines.size();
      db->ExecuteDirect("savepoint qrv_transaction");
      try {
        for (size_t i = run.kept[t].begin; i < end; ++i)
          if (!Trim(run.keptLines[i]).empty()) db->ExecuteDirect(run.keptLines[i]);
      } catch (const std::exception& e) {
        if (IsLostConnection(e) || db->IsLost()) throw;
        // After a failed statement PostgreSQL refuses further ones until the transaction is rolled
        // back to a savepoint, so this must come before the next transaction is tried.
        db->ExecuteDirect("rollback to savepoint qrv_transaction");
        failed.emplace_back(t, e.what());
        continue;
      }
      // Released on success, so savepoints of the same name do not pile up over a long share.
      db->ExecuteDirect("release savepoint qrv_transaction");
    }
    // The counters are corrected before mark() reads them; otherwise the stored mark would count
    // records that were rolled back.
    CountFailedKept(run, failed);
    const std::string m = mark();
    if (!m.empty()) db->ExecuteDirect(m);
    db->Commit();
  } catch (...) {
    try {
      if (!db->IsLost() && db->InTransaction()) db->Rollback();
    } catch (...) {
      // the failure being reported is the one that counts
    }
    throw;
  }
  // Written only after the commit, so a replay that fails as a whole leaves no entries for single
  // transactions.
  RecordFailedKept(run, failed);
}

void TImport::CountFailedKept(const TRapidRun& run, const std::vector<std::pair<size_t, std::string>>& failed) {
  // A failed transaction is counted as the refused ones are: not stored, and failed.
  for (const auto& [t, message] : failed) {
    const TRapidRun::TKeptTransaction& tx = run.kept[t];
    // A transaction with statements was counted as inserted or updated when it was built, and that
    // is taken back here. TotCnt stays, since the record was still processed.
    --(tx.updated ? UpdCnt : InsCnt);
    // One that was stored despite errors is already in the failed counts. For a clean insert, 10
    // inserted and 0 failed become 9 inserted, 1 failed and 1 inserted with error.
    if (tx.status.empty()) {
      ++FailedCount;
      ++(tx.updated ? UpdCntWithErr : InsCntWithErr);
    }
  }
}

void TImport::RecordFailedKept(const TRapidRun& run, const std::vector<std::pair<size_t, std::string>>& failed) {
  for (const auto& [t, message] : failed) {
    const TRapidRun::TKeptTransaction& tx = run.kept[t];
    // The record id is 0 because nothing was stored. Errors found earlier stay in front of the
    // database's message.
    UpdateIntoZnFailedRecords(fTransType, tx.key, tx.status.empty() ? message : tx.status + " " + message, 0, "",
                              "", 0);
  }
}

// Does on the program's own connection what the replay does on a separate one, but straight from
// run.scripts. Leaving the block without share.Commit() undoes the whole share.
void TImport::RapidRunKept(TRapidRun& run, const std::function<std::string()>& mark) {
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = Session(qrv).connectionname;
  if (TempXDS) TempXDS->close();
  std::vector<std::pair<size_t, std::string>> failed;  // a transaction and its statement's message
  {
    TTransactionScope share(dbm, connection);
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    auto execute = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i)
        if (!Trim(run.scripts[i]).empty()) q->ExecuteDirect(run.scripts[i]);
    };
    // Statements before the first transaction's belong to none: the share stands or falls with them.
    execute(0, run.kept.empty() ? run.scripts.size() : run.kept.front().begin);
    for (size_t t = 0; t < run.kept.size(); ++t) {
      if (RunStopRequested()) throw std::runtime_error(kRunStoppedText);
      const size_t end = t + 1 < run.kept.size() ? run.kept[t + 1].begin : run.scripts.size();
      // Refused transactions are listed here too, but with no statements. Passing over them keeps
      // them out of the failed list, where CountFailedKept would take them off counters they were
      // never added to.
      if (end == run.kept[t].begin) continue;
      try {
        TTransactionScope tx(dbm, connection);
        execute(run.kept[t].begin, end);
        tx.Commit();
      } catch (const std::exception& e) {
        // Back at its savepoint: a lost connection, a deadlock that ended the whole transaction
        // (the records before this one are gone too), or stopping at the first error, is no
        // failure of this transaction alone.
        if (IsLostConnection(e) || EndedTheTransaction(e) || Job.ImpProcessMode == pmStopOnError) throw;
        failed.emplace_back(t, e.what());
      }
    }
    // As in the replay, counting comes before the mark and recording comes after the commit.
    CountFailedKept(run, failed);
    const std::string m = mark();
    if (!m.empty()) q->ExecuteDirect(m);
    share.Commit();
  }
  RecordFailedKept(run, failed);
}

void TImport::RapidReport(const TRapidRun& run) {
  TGeneralFunctions& g = Session(qrv);
  std::string summary = "Total Records:" + std::to_string(TotCnt) + ", Inserted:" + std::to_string(InsCnt) +
                        ", Updated:" + std::to_string(UpdCnt);
  // When only valid data is stored, a record with errors is simply a failed one. In the other
  // modes the summary tells how many inserts and updates carried errors.
  if (Job.ImpProcessMode == pmOnlyValidData)
    summary += ", Failed:" + std::to_string(FailedCount);
  else
    summary += ", Inserted with error:" + std::to_string(InsCntWithErr) +
               ", Updated with error:" + std::to_string(UpdCntWithErr);
  UpdateZnAppPing(run.transname, g.AppName, run.startThread, "completed", pField, "", summary + " " + run.timing);
}

// Must be called from inside a catch block: the bare throw at the end passes on the exception
// being handled, and with none the program would terminate.
void TImport::RapidReportAndRethrow(TRapidRun& run, const std::string& logLine, const std::string& remarks) {
  TGeneralFunctions& g = Session(qrv);
  // Set before the logging, so the outer handler in RapidSQLPost_C knows this failure has been
  // dealt with.
  run.reported = true;
  LogEntry(qrv, logLine);
  UpdateZnAppPing(run.transname, g.AppName, run.startThread, "stopped", pField, "", remarks);
  throw;
}

// CheckRows covers the header with row 1 and the first grid with each of its rows; CheckEnd covers
// the frames behind that grid. The row loop calls it per row without CheckEnd, and
// completeTransaction calls it once with both for row 1. Faults go to UploadDataErr instead of
// being thrown.
void TImport::RapidValidateRow(std::string& StatusText, bool CheckRows, bool CheckEnd, int RowNo) {
  StatusText.clear();
  TStructDef& sd = *DbCall->Struct;
  TValidate& v = *DbCall->Validate;
  TStrings& errors = *UploadDataErr;
  std::string current;
  auto check = [&](pFld f, int row) {
    // Remembered so that an exception from the validator can be given the name of the field it
    // came from.
    current = f->FieldName;
    if (v.RapidPrepareField(f, row)) return;
    const int n = f->AsGrid ? row : 1;
    if (!v.WarningMsg.empty()) {
      // A warning counts only where records are stored together with their errors. In the other
      // modes it is dropped and does not refuse the transaction.
      if (Job.ImpProcessMode != pmProcessWithError) return;
      AddUnique(errors, "(Warning in Rowno." + std::to_string(n) + " " + f->FieldName + ": " + v.WarningMsg + ") ");
      StatusText = JoinLines(errors);
    } else if (!v.ErrorStr.empty()) {
      AddUnique(errors, "(Rowno." + std::to_string(n) + " " + f->FieldName + ": " + v.ErrorStr + ") ");
      StatusText = JoinLines(errors);
    }
  };
  try {
    if (CheckRows) {
      int gridFrame = -1;
      for (auto& up : sd.flds) {
        pFld f = up.get();
        // Header fields exist once, so from the second row on only grid fields are looked at.
        if (!f->AsGrid && RowNo > 1) continue;
        if (f->AsGrid && RowNo == 1 && CheckEnd) continue;
        // Numbers are drawn later, in RapidSaveTransaction, once it is known whether the record is
        // new; checking here could use one up for an update.
        if (IEquals(f->ModeofEntry, "autogenerate")) continue;
        if (IEquals(f->DataType, "i")) continue;
        if (f->AsGrid && gridFrame < 0) gridFrame = f->FrameNo;
        // Relies on the fields being listed frame by frame. What follows the first grid waits for
        // CheckEnd, when all rows of the transaction are in.
        if (gridFrame >= 0 && f->FrameNo != gridFrame) break;
        check(f, RowNo);
      }
    }
    if (CheckEnd) {
      int gridFrame = -1;
      for (auto& up : sd.flds) {
        pFld f = up.get();
        // Fields up to the first grid are passed over, and the grid's other fields fail the frame
        // comparison below, so only later frames are checked.
        if (f->AsGrid && gridFrame < 0) {
          gridFrame = f->FrameNo;
          continue;
        }
        if (gridFrame >= 0 && f->FrameNo != gridFrame) check(f, RowNo);
      }
    }
  } catch (const std::exception& e) {
    RethrowWithMessage(std::string(e.what()) + " fieldname " + current + " rowno " +
                       std::to_string(RowNo) + " Thread id = " + Job.Start_ThreadID);
  }
}

// Puts the joined errors into the form's znuploadstatus field, if it has one. It has to run before
// RapidSaveTransaction builds the statements, or the text would miss the stored record.
void TImport::SetUploadStatus(TStrings& errors, TFieldIndexCache& cache) {
  if (errors.empty()) return;
  TStructDef& sd = *DbCall->Struct;
  const int index = CachedIndex(sd, cache, "znuploadstatus");
  if (index < 0) return;
  SetFieldValueAndVar(sd.flds[index].get(), 1, Trim(JoinLines(errors)), "", 0, 0, 0);
}

// Keeps one status row per thread, form, job and user, which each call overwrites. A failure to
// write it is only traced, so reporting progress cannot stop an import.
void TImport::UpdateZnAppPing(const std::string& Transid, const std::string& /*AppName*/,
                              const std::string& ThreadNo, const std::string& Status,
                              const std::string& /*PField*/, const std::string& /*PValue*/,
                              const std::string& Remarks) {
  TGeneralFunctions& g = Session(qrv);
  try {
    const std::string table = Job.ForZnImportFunc ? "ZnImpAppPing" : "znappping";
    if (!x1) x1 = qrv->dbm->GetXDS();
    const std::string dbtype = qrv->dbm->DbType();
    if (LowerCase(dbtype) == "oracle") x1->Setbuffered(true);
    const std::string user =
        RunUserInColumn(*x1, table, g.username, [this](const std::string& line) { Trace(qrv, line); });
    x1->ClearEdit();
    x1->Submit("Ttransid", Transid, "c");
    x1->Submit("jobid", Job.ActJobId, "c");
    x1->Submit("threadno", ThreadNo, "c");
    x1->Submit("username", user, "c");
    x1->Submit("pingedon", g.ConvertToDBDateTime(LowerCase(dbtype), g.Now()), "c");
    x1->Submit("status", Status, "c");
    x1->Submit("remarks", Utf8Prefix(Remarks, 4000), "c");
    x1->AddOrEdit(table, "  threadno = :t and Ttransid = :f and jobid = :j and username = :u",
                  {{ThreadNo, "c"}, {Transid, "c"}, {Job.ActJobId, "c"}, {user, "c"}});
    x1->Post();
  } catch (const std::exception& e) {
    Trace(qrv, std::string("Error while executing UpdateZnAppPing - ") + e.what());
  }
}

std::string WriteOracleScriptFile(TGeneralFunctions& g, const std::string& folderIn, const std::string& scriptName,
                                  const std::string& text) {
  const std::string folder = IncludeTrailingPathDelimiter(folderIn.empty() ? JoinPath(g.StartPath, "Temp") : folderIn);
  const std::string path = folder + scriptName + ".txt";
  try {
    TFd out = OpenDataFileToWriteIn(path, TfmMain::ImportPlaces(g), TWriteMode::kTruncate);
    WriteAllToFd(out.get(), text, path);
    // The descriptor is released and closed by hand because some write errors show up only at
    // close, and a destructor could not report them.
    if (::close(out.Release()) != 0) throw EDataFileError(errno, "close");
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;  // a refusal names what stopped it
    throw std::runtime_error("The script file " + path + " could not be written: " + e.what());
  }
  return path;
}

void TImport::LoadScriptsIntoTable(const std::string& ScriptName, const TStrings& script) {
  TGeneralFunctions& g = Session(qrv);
  try {
    CheckSqlIdentifier(ScriptName, "script table");
    const TStrings lines = JoinedScript(script, ReadInsertTargets(*qrv->dbm, InsertTables(script)));
    std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
    q->SetSqlText(ScriptTableSql(ScriptName));
    q->execsql();
    q->CopyFrom(ScriptTableCopySql(ScriptName), ScriptTableRows(lines));
  } catch (const std::exception& e) {
    LogEntry(qrv, g.Qrv_logstr + "\\uImport\\LoadScriptsIntoTable - " + e.what());
    throw;
  }
}

// Ends the use of the rows and the error list only. The form, MdMap and the provide link stay
// until the next RapidOpenSession replaces them.
void TImport::FreeRapidObjects() {
  ReleaseQuietly(TempXDS);
  UploadDataErr.reset();
}

// ---- One transaction -----------------------------------------------------------------------

void TImport::RapidSaveTransaction(TStrings& errors, TFieldIndexCache& cache, TStrings& scripts,
                                   const std::string& Key) {
  TStructDef& sd = *DbCall->Struct;
  // Reset for each transaction, since only RapidFindAndLoad sets it. Left true, it would make the
  // next new record count as an update.
  bUpdatedRec = false;
  std::string mapError;
  // With errors already found, statements are built only in the mode that stores records with
  // their errors. Otherwise the lookup and the drawing of numbers are skipped too.
  const bool generate = Job.ImpProcessMode == pmProcessWithError || errors.empty();
  if (generate) {
    if (!pField.empty())
      RapidFindAndLoad(cache, errors);
    else
      ProcessAutogenFields(errors);
  }
  // An auto number that could not be drawn refuses the transaction like a validation error.
  const bool stillGenerate = generate && (Job.ImpProcessMode == pmProcessWithError || errors.empty());
  bool saved = stillGenerate;
  if (saved) {
    // A value the statements cannot hold fails this transaction, never the thread.
    try {
      // Fills QueryStrList and must come before the links, which need LastSavedRecordid. Only a
      // conversion error is kept to this transaction; any other exception goes up to the row loop
      // and ends the share.
      sd.RapidSaveRow();
    } catch (const EConvertError& e) {
      AddUnique(errors, e.what());
      saved = false;
    }
  }
  if (saved) {
    try {
      if (RapidProvideLink) {
        RapidProvideLink->Modify = bUpdatedRec;
        RapidProvideLink->pFieldValue = Key;
        RapidProvideLink->SaveLinkTrans(sd.LastSavedRecordid);
        if (RapidProvideLink->ValidationFailed) mapError = "Validation error in genMap";
      }
    } catch (const std::exception& e) {
      mapError = e.what();
    }
    // After a link error the postings are still worked out in the mode that stores with errors, so
    // that their faults are reported along with it.
    if (MdMap && (Job.ImpProcessMode == pmProcessWithError || mapError.empty())) {
      try {
        MdMap->DoUpdate();
      } catch (const std::exception& e) {
        mapError += " " + std::string(e.what());
      }
    }
    // The record's statements join the script only when links and postings both worked. A mapping
    // error holds back the whole transaction, even in the mode that stores records with errors.
    if (mapError.empty()) {
      if (bUpdatedRec)
        ++UpdCnt;
      else
        ++InsCnt;
      // The form's own statements go first and the postings' after them, and later steps run them
      // in this order.
      scripts.insert(scripts.end(), sd.QueryStrList.begin(), sd.QueryStrList.end());
      if (MdMap) scripts.insert(scripts.end(), MdMap->DataQryStr.begin(), MdMap->DataQryStr.end());
    } else {
      AddUnique(errors, mapError);
    }
  }
  // A refused transaction's queued postings must not reach the next transaction's statements.
  if (MdMap) {
    MdMap->ClearDataList();
    MdMap->DataQryStr.clear();
  }
  // This is separate from the counts above: a record inserted despite errors adds 1 to InsCnt,
  // FailedCount and InsCntWithErr alike.
  if (!errors.empty()) {
    ++FailedCount;
    if (bUpdatedRec)
      ++UpdCntWithErr;
    else
      ++InsCntWithErr;
    const double recId = Job.ImpProcessMode == pmProcessWithError ? sd.LastSavedRecordid : 0;
    UpdateIntoZnFailedRecords(fTransType, Key, Trim(JoinLines(errors)), recId, "", "", 0);
  }
  // The statements were copied above or refused. Left here, they would be added again with the
  // next transaction.
  sd.QueryStrList.clear();
}

// Decides between update and insert by looking up the primary field's value. A hit loads the
// stored record and lays the imported values over it; without one the record is new and gets its
// automatic numbers.
void TImport::RapidFindAndLoad(TFieldIndexCache& cache, TStrings& errors) {
  Trace(qrv, "RapidFindAndLoad starts");
  // A job that only appends does no lookup, so each transaction is treated as new.
  if (Job.OnlyAppend) {
    ProcessAutogenFields(errors);
    Trace(qrv, "RapidFindAndLoad ends");
    return;
  }
  TStructDef& sd = *DbCall->Struct;
  const int index = CachedIndex(sd, cache, LowerCase(pField));
  if (index < 0) return;
  pFld pf = sd.flds[index].get();
  const std::string v = sd.GetFieldValue(pf, 1);
  const std::string t = pf->Tablename;
  const bool isDate = LowerCase(pf->DataType) == "d";
  if (v.empty() && isDate) return;
  CheckSqlIdentifier(t, "table");
  CheckSqlIdentifier(pField, "primary field");
  QTemp = qrv->dbm->GetXDS();
  // The value is bound as a parameter. Table and field names can't be, which is why both are
  // checked just before.
  QTemp->SetSqlText("Select " + t + "id from " + sd.companyname + t + " where " + pField + "=:v");
  TGeneralFunctions& g = Session(qrv);
  if (isDate) {
    TDateTime dt = 0;
    if (!TryStrToDateTime(v, g.ShortDateFormat, dt))
      throw std::runtime_error("'" + v + "' is not a valid date for " + pField);
    QTemp->parambyname("v").SetAsDateTime(dt);
  } else {
    QTemp->parambyname("v").SetAsString(v);
  }
  QTemp->open();
  if (!QTemp->eof()) {
    --sucLine;
    ++updLine;
    bUpdatedRec = true;
    struct Kept {
      std::string name;
      std::string value;
      TRowTextList rows;
      double id;
      TRowNumList rowIds;
    };
    std::vector<Kept> kept;
    // The imported values are set aside because ClearList and RapidLoadTrans replace them with the
    // stored record's. They are written back over it afterwards, including the empty ones.
    kept.reserve(sd.flds.size());
    for (auto& f : sd.flds)
      kept.push_back({f->FieldName, f->FieldValue, f->FieldValList, f->IDValue, f->IDValList});
    const double recordId = QTemp->Fields()[0].AsFloat();
    sd.ClearList();
    sd.RapidLoadTrans(recordId);
    for (size_t i = 0; i < kept.size() && i < sd.flds.size(); ++i) {
      pFld f = sd.flds[i].get();
      // Copies are matched by position, and the name is compared so that a value is not put into a
      // different field.
      if (kept[i].name != f->FieldName) continue;
      if (!f->AsGrid) {
        // An empty automatic number in the import must not wipe out the number the stored record
        // already has.
        if (LowerCase(f->ModeofEntry) == "autogenerate" && Trim(kept[i].value).empty()) continue;
        f->FieldValue = kept[i].value;
        f->IDValue = kept[i].id;
      } else {
        f->FieldValList = kept[i].rows;
        f->IDValList = kept[i].rowIds;
        // The row count is only raised here: 3 stored rows and 5 imported ones give 5, while 5
        // stored and 3 imported stay at 5. DeleteExtraRows is called once all counts are settled.
        if (pfrm fr = FrameOf(sd, f->FrameNo); fr && fr->Rowcount < kept[i].rows.Count())
          fr->Rowcount = kept[i].rows.Count();
      }
    }
    sd.DeleteExtraRows();
    statupd = true;
  } else {
    // Numbers are drawn only when no record was found, so an update does not use one up.
    ProcessAutogenFields(errors);
  }
  QTemp->close();
  QTemp.reset();
  Trace(qrv, "RapidFindAndLoad ends");
}

// Draws the automatic numbers still empty in row 1; a value that came with the import is kept.
// Failures go to errors and not to the caller, so they refuse one transaction and not the share.
void TImport::ProcessAutogenFields(TStrings& errors) {
  Trace(qrv, "ProcessAutogenFields starts");
  TStructDef& sd = *DbCall->Struct;
  TValidate& v = *DbCall->Validate;
  for (const std::string& entry : sd.AutogenFields) {
    const size_t eq = entry.find('=');
    // Without an "=" the position is npos, and substr then takes the whole entry as the name.
    const std::string name = entry.substr(0, eq);
    pFld f = sd.GetField(name);
    if (f == nullptr || !sd.GetFieldValue(f, 1).empty()) continue;
    bool ok = false;
    try {
      ok = v.RapidPrepareField(f, 1);
    } catch (const std::exception& e) {
      v.ErrorStr = e.what();
    }
    if (!ok && !v.ErrorStr.empty())
      AddUnique(errors, "(Rowno.1 " + f->FieldName + ": " + v.ErrorStr + ") ");
  }
  Trace(qrv, "ProcessAutogenFields ends");
}

// Builds the posting map and the provide link for the form just opened. Both hold plain pointers
// to objects of DbCall, so they must not be used after DbCall's structure is replaced.
void TImport::CreateRapidPosters() {
  if (MdMap) return;
  TStructDef* sd = DbCall->Struct.get();
  MdMap = std::make_unique<TMDMap>();
  MdMap->LoadDef(sd);
  MdMap->WorkFlow.clear();
  MdMap->SetInitOld = true;
  sd->SubmitMDMap = [this] { DoSubmitMDMap(); };

  RapidProvideLink = std::make_unique<TRapidProvideLink>(sd, qrv, Job.ImpProcessMode);
  RapidProvideLink->ParentStoreData = DbCall->StoreData.get();
  RapidProvideLink->SelectedList = DbCall->GenMapIds;
  RapidProvideLink->ExcludeMapIds = DbCall->ExcludeMapIds;
  RapidProvideLink->WorkFlow = "approve";
  RapidProvideLink->UpdateIntoZnFailedRecords =
      [this](const std::string& transname, const std::string& pfieldVal, const std::string& Status,
             double RecID, const std::string& MapName, const std::string& ParentTransid,
             double ParentRecid) {
        UpdateIntoZnFailedRecords(transname, pfieldVal, Status, RecID, MapName, ParentTransid, ParentRecid);
      };
  auto& list = RapidProvideLink->StoreDataList;
  for (size_t i = 0; i < list.size(); ++i) {
    TStoreDataRec& rec = *list[i];
    TMDMap* shared = nullptr;
    // Each link record ends up with the same MdMap; the search only avoids loading a target's
    // definition twice. For targets A, B and A, the definitions of A and B are loaded once and the
    // third record reuses the pointer. One DoUpdate per transaction therefore covers them all.
    for (size_t j = 0; j < i; ++j)
      if (list[j]->TargetTransId == rec.TargetTransId) shared = list[j]->MDMap;
    if (shared == nullptr) {
      MdMap->LoadDef(rec.Struct.get());
      shared = MdMap.get();
    }
    rec.MDMap = shared;
  }
}

void TImport::DoSubmitMDMap() {
  if (!MdMap) return;
  TStructDef* sd = DbCall->Struct.get();
  // The map reads values and row counts through these callbacks from the form's structure, so they
  // must be in place before Submit.
  MdMap->GetFieldData = [sd](const std::string& name, int row, pFieldData data) {
    sd->GetFieldData(name, row, data);
  };
  MdMap->GetRowCount = [sd](int frame) { return sd->GetRowCount(frame); };
  MdMap->NewTrans = sd->NewTrans;
  MdMap->ForRapidImport = true;
  MdMap->Submit(sd->Transid, false);
}

// Adds or updates the entry of one failed record. Like the status row, a failure to write it is
// traced and not thrown, so it does not turn one refused record into a failed share.
void TImport::UpdateIntoZnFailedRecords(const std::string& transname, const std::string& pfieldVal,
                                        const std::string& Status, double RecID,
                                        const std::string& MapName, const std::string& ParentTransid,
                                        double ParentRecid) {
  TGeneralFunctions& g = Session(qrv);
  try {
    const std::string table = Job.ForZnImportFunc ? "ZnImpFailedRecords" : "ZnFailedRecords";
    // Cut by characters to the widths of the projects' own table: a letter split at a byte count
    // makes the server refuse the row, and the failed transaction would have no record.
    const std::string key = Utf8Prefix(pfieldVal, 500);
    const std::string mapName = Utf8Prefix(MapName, 10);
    const std::string parentTransid = Utf8Prefix(ParentTransid, 5);
    std::unique_ptr<TXDS> q = TXDS::create("Qxds", nullptr, qrv->dbm->Connection, &g);
    if (LowerCase(qrv->dbm->DbType()) == "oracle") q->Setbuffered(true);
    q->ClearEdit();
    q->Submit("jobid", Job.ActJobId, "c");
    q->Submit("Ttransid", transname, "c");
    q->Submit("recordid", FloatToStrPlain(RecID, g.ShortDateFormat, 0), "n");
    q->Submit("primaryfield", key, "c");
    q->Submit("status", Utf8Prefix(Status, 4000), "c");
    q->Submit("createdon", DateTimeToStr(g.Now(), g.ShortDateFormat), "d");
    q->Submit("MapName", mapName, "c");
    q->Submit("ParentTransid", parentTransid, "c");
    q->Submit("ParentRecordid", FloatToStrPlain(ParentRecid, g.ShortDateFormat, 0), "n");
    // Keyed by job and form too, so one job's failure never overwrites another's.
    std::string where =
        "jobid = :j and Ttransid = :t and primaryfield = :p and coalesce(MapName, '') = :m";
    TBindValues values{{Job.ActJobId, "c"}, {transname, "c"}, {key, "c"}, {mapName, "c"}};
    // An entry from a mapping is also told apart by its parent form and record id, since one
    // primary value can fail under several parents. The values are added in the order their names
    // appear in the condition.
    if (!mapName.empty()) {
      where += " and ParentTransid = :pt and recordid = :r";
      values.push_back({parentTransid, "c"});
      values.push_back({FloatToStrPlain(RecID, g.ShortDateFormat, 0), "n"});
    }
    q->AddOrEdit(table, where, values);
    q->close();
  } catch (const std::exception& e) {
    Trace(qrv, std::string(" Error while updating UpdateIntoZnFailedRecords : ") + e.what());
  }
}

// ---- The post the action engine calls -------------------------------------------------------

void TImport::RapidPost(const TImportRequest& r, TValidate* mainValidate) {
  // The request and the validator are stored first because the steps below read them as members;
  // RapidSelect opens its query through MainValidate.
  Job = r;
  MainValidate = mainValidate;
  RapidSQLPost_C(Job.SelectScript, Job.Transid, Job.GroupField, Job.PrimaryField, Job.Start_ThreadID,
                 Job.End_ThreadID, "");
}

}  // namespace qrv
