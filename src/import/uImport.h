#pragma once
// TImport: the import engine. A caller creates one with the engine provider, sets the fields
// that describe the import, runs one kind of import and frees it. The transaction session of
// the imported form (DbCall) is made by InitDbCall. One object belongs to one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actions/uImportFactory.h"
#include "definitions/uStructTypes.h"
#include "import/uScriptJoin.h"
#include "session/uSessionTypes.h"

namespace qrv {

class IRecordAccess;
class TDbCall;
class TMDMap;
class TRapidProvideLink;
class TScriptPipe;
class TValidate;
class TXDS;
class TZnProvider;

class TImport : public IImportEngine {
 public:
  // ZnPro is borrowed and must have a database manager with its session context.
  explicit TImport(TZnProvider* ZnPro);
  ~TImport() override;
  TImport(const TImport&) = delete;
  TImport& operator=(const TImport&) = delete;

  TImportCounters Counters() const override;
  // Runs RapidSQLPost_C for the request, keeping it in Job.
  void RapidPost(const TImportRequest& r, TValidate* mainValidate) override;

  // Replaces DbCall with a new session for fTransType. Map objects are made only for an
  // interactive session or a scheduled import.
  void InitDbCall();

  // The field's value in the definition buffer and its evaluator variable.
  void SetFieldVar(pFld fld, const std::string& value);
  void SetFieldValueAndVar(pFld fld, int row, const std::string& value, const std::string& oldValue,
                           double idValue, double oldIdValue, double recordId);

  // ---- Fields ------------------------------------------------------------------------------
  TZnProvider* qrv = nullptr;
  std::string fTransType;
  std::string pField;
  bool isScheduled = false;
  std::unique_ptr<TDbCall> DbCall;
  std::unique_ptr<TXDS> QTemp;
  std::unique_ptr<TXDS> x1;
  std::unique_ptr<TXDS> TempXDS;  // made and released by the operation that uses it
  TValidate* MainValidate = nullptr;  // the caller's
  bool bUpdatedRec = false;
  std::unique_ptr<TRapidProvideLink> RapidProvideLink;
  std::unique_ptr<TMDMap> MdMap;  // made by the rapid post; freed last
  std::unique_ptr<TStrings> UploadDataErr;
  int32_t InsCnt = 0;
  int32_t UpdCnt = 0;
  int32_t InsCntWithErr = 0;
  int32_t UpdCntWithErr = 0;
  int32_t TotCnt = 0;
  int32_t FailedCount = 0;

  // ---- Rapid post (uImportRapid.cpp) ---------------------------------------------------------
  TImportRequest Job;  // the data-upload job being posted
  // Lower-cased staging column name -> position in the definition's field list.
  using TFieldIndexCache = std::map<std::string, int>;
  // Posts one thread's share of the staging rows as one script; raises on failure.
  void RapidSQLPost_C(const std::string& sqltext, const std::string& transname,
                      const std::string& groupfield, const std::string& primaryfield,
                      const std::string& Start_ThreadID, const std::string& End_ThreadID,
                      const std::string& hline);
  void RapidValidateRow(std::string& StatusText, bool CheckRows, bool CheckEnd, int RowNo);
  void SetUploadStatus(TStrings& errors, TFieldIndexCache& cache);
  void UpdateZnAppPing(const std::string& Transid, const std::string& AppName,
                       const std::string& ThreadNo, const std::string& Status,
                       const std::string& PField, const std::string& PValue,
                       const std::string& Remarks);
  void FreeRapidObjects();
  void RapidSaveTransaction(TStrings& errors, TFieldIndexCache& cache, TStrings& scripts,
                            const std::string& Key);
  void RapidFindAndLoad(TFieldIndexCache& cache, TStrings& errors);
  void ProcessAutogenFields(TStrings& errors);
  void CreateRapidPosters();
  void DoSubmitMDMap();
  void UpdateIntoZnFailedRecords(const std::string& transname, const std::string& pfieldVal,
                                 const std::string& Status, double RecID,
                                 const std::string& MapName, const std::string& ParentTransid,
                                 double ParentRecid);
  std::shared_ptr<IRecordAccess> RapidStructAccess;  // the evaluator's view of the buffer

 private:
  // One RapidSQLPost_C run: its job row's names, the collected script and its report.
  struct TRapidRun {
    TRapidRun();
    ~TRapidRun();  // an unfinished pipe rolls its statements back
    std::string transname, groupfield, primaryfield, startThread;
    TStrings scripts;  // the statements not yet sent
    TFieldIndexCache cache;
    // The result's columns (lower case) and their fields in the form, read at the first row.
    std::vector<std::pair<std::string, int>> columns;
    std::string timing;
    bool stopped = false;   // a transaction failed in the stop-on-error mode
    bool reported = false;  // the failure is in the log and the ping row already
    // PostgreSQL: the script stored while the rows are still read, and what the catalogue
    // told of the tables it inserts into (names it did not know in `notTables`).
    bool pipes = false;
    std::unique_ptr<TScriptPipe> pipe;
    std::string scriptName;
    std::map<std::string, TInsertTarget> targets;
    std::set<std::string> notTables;
    bool batches = false;  // the pipe's session may make temporary tables for its batches
  };
  // The form's session, its posters and the evaluator's view of the buffer.
  void RapidOpenSession(const std::string& transname);
  // Opens the thread's staging rows in TempXDS; false when the post is to end at once.
  bool RapidSelect(TRapidRun& run, const std::string& sqltext, const std::string& EndThread);
  // The rows into transactions and their statements into run.scripts.
  void RapidPostRows(TRapidRun& run);
  void RapidSubmitRow(TRapidRun& run, std::string& key, int gridRow);
  // The script's lines into a new script table on the run's connection; raises on failure.
  void LoadScriptsIntoTable(const std::string& ScriptName, const TStrings& lines);
  // With run.pipes: the statements collected so far to the run's pipe (opened by the first).
  void SendScriptChunk(TRapidRun& run);
  // The rest of the script into the database, which executes it, with the share's mark.
  void RapidRunScript(TRapidRun& run);
  // The ping row's "completed" status with the counters and the timing.
  void RapidReport(const TRapidRun& run);
  // Inside a handler: the log line and the ping row's "stopped" status with remarks, then the
  // failure raised again as it is.
  [[noreturn]] void RapidReportAndRethrow(TRapidRun& run, const std::string& logLine,
                                          const std::string& remarks);
};

// Registers TImport as the action engine's import engine; the program calls it at start.
void RegisterImportEngine();

}  // namespace qrv
