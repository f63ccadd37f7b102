#pragma once
// TImport: the import engine. A caller creates one with the engine provider, sets the fields
// that describe the import, runs one kind of import and frees it. The transaction session of
// the imported form (DbCall) is made by InitDbCall. One object belongs to one thread.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/uImportFactory.h"
#include "definitions/uStructTypes.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class IStructDefAccess;
class TDbCall;
class TFennicEVAL;
class TMDMap;
class TRapidProvideLink;
class TValidate;
class TXDS;
class TZnProvider;

// One form field's values kept while a stored record is loaded under them.
struct TRapidFld {
  std::string FieldName;
  std::string FieldValue;
  TStrings FieldValList;
  double IdValue = 0;
  TStrings IDValList;
};

// One field map of the XML import.
struct TXMap {
  std::string nodetype, nodename, table, column, IdField, IdValue, fieldtype;
};

using TOnShowMsg = std::function<void(const std::string& s)>;
using TOnImportProgress = std::function<void(const std::string& s)>;
using TGetColNames = std::function<std::string()>;
using TGetIViewRow = std::function<void(int row, TStrings& collist, TStrings& vallist)>;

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
  std::string OneLine;
  std::string fTransType;
  std::string pField;
  std::string FileType;
  std::string pTable;
  std::string nowstrID;
  std::ofstream Rep;
  std::unique_ptr<TXDS> QTemp;
  std::unique_ptr<TXDS> x1;
  std::unique_ptr<TDbCall> DbCall;
  std::vector<std::unique_ptr<TRapidFld>> TempList;
  int32_t updLine = 0;
  std::string grpField;
  TZnProvider* qrv = nullptr;
  int32_t curind = 0;
  TStrings NodeNames;
  std::vector<std::unique_ptr<TXMap>> XMaps;
  std::vector<XmlNode> Parents;
  std::unique_ptr<XmlDoc> XMLData, XMLMap;
  std::string taskname;
  bool FromCsv = false;
  bool CancelledTrans = false;
  std::string CancelRemarks;
  std::string FieldValueA, WarningMsg, ErrorStr;
  double IdValue = 0;
  bool ZeroValue = false;
  int32_t FieldIndex = 0;
  double TempXdsCall_And_RegParser_StartTime = 0, PrepareData_StartTime = 0,
         RapidPrepareField_StartTime = 0, Accept_Query_StartTime = 0, EvalExpr_StartTime = 0,
         ValExpr_StartTime = 0, SaveData_StartTime = 0, RapidSQLPost_StartTime = 0,
         RapidStoreProc_StartTime = 0;
  int32_t TempXdsCall_And_RegParser_TotalTime = 0, PrepareData_TotalTime = 0,
          RapidPrepareField_TotalTime = 0, Accept_Query_TotalTime = 0, EvalExpr_TotalTime = 0,
          ValExpr_TotalTime = 0, SaveData_TotalTime = 0, RapidSQLPost_TotalTime = 0,
          RapidStoreProc_TotalTime = 0;
  bool bUpdatedRec = false;
  std::unique_ptr<TRapidProvideLink> RapidProvideLink;
  std::unique_ptr<TMDMap> MdMap;  // made by the rapid post; freed last
  std::unique_ptr<TStrings> UploadDataErr;
  int32_t curLine = 0;
  int32_t errLine = 0;
  int32_t sucLine = 0;
  int32_t Infile = 0;
  int32_t InsCnt = 0;
  int32_t UpdCnt = 0;
  int32_t InsCntWithErr = 0;
  int32_t UpdCntWithErr = 0;
  int32_t TotCnt = 0;
  int32_t FailedCount = 0;
  bool remoteUse = false;
  bool isScheduled = false;
  TOnImportProgress SetProgress;
  TStrings CSFList;
  void* pb = nullptr;    // an interactive caller's progress bar; none here
  void* sbar = nullptr;  // an interactive caller's status bar; none here
  std::string ReportFile;
  std::string seperator = ",";
  std::string ImpFname;
  std::string errorrows;
  std::unique_ptr<TXDS> TempXDS;  // made and released by the operation that uses it
  bool texttype = true;
  std::string schActName;
  bool AsUserDefinedTask = false;
  TValidate* MainValidate = nullptr;  // the caller's
  double PrimaryId = 0;
  bool fromADX = false;
  bool InitTable = false;
  bool ErrinRec = false;
  TStrings pktslist;
  std::string reportstr;
  TOnShowMsg showmsg;
  std::string CSVPrimaryField, CSVTableName;
  std::string DateFormat;
  std::string StartLine;
  std::string timeformat;
  std::string Qcsv = "no";
  TGetColNames GetColNames;
  TGetIViewRow GetIViewRow;
  std::shared_ptr<void> updMgr;  // a schema update manager set by a caller
  std::string ColNames;
  bool MapInFile = false;
  bool ValidateBeforeImpFlag = true;
  bool IsCSVDataUpload = false;
  bool DOSQLMapFields = true;
  int32_t SkipLines = 0;
  bool chkhdrrow = false;
  std::string status;
  std::string sqlpostkeyfld;
  bool statupd = false;
  bool actSqlpost = false;
  TFennicEVAL* MainParser = nullptr;  // the caller's
  void* lblProgress = nullptr;        // an interactive caller's label; none here
  bool breakonerror = false;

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
  // The script's lines into a new script table, from memory; raises on failure.
  void LoadScriptsIntoTable(const std::string& ScriptName, const TStrings& lines);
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
  std::shared_ptr<IStructDefAccess> RapidStructAccess;  // the evaluator's view of the buffer

 private:
  // One RapidSQLPost_C run: its job row's names, the collected script and its report.
  struct TRapidRun {
    std::string transname, groupfield, primaryfield, startThread;
    TStrings scripts;
    TFieldIndexCache cache;
    std::string timing;
    bool stopped = false;   // a transaction failed in the stop-on-error mode
    bool reported = false;  // the failure is in the log and the ping row already
  };
  // The form's session, its posters and the evaluator's view of the buffer.
  void RapidOpenSession(const std::string& transname);
  // Opens the thread's staging rows in TempXDS; false when the post is to end at once.
  bool RapidSelect(TRapidRun& run, const std::string& sqltext, const std::string& EndThread);
  // The rows into transactions and their statements into run.scripts.
  void RapidPostRows(TRapidRun& run);
  void RapidSubmitRow(TRapidRun& run, std::string& key, int gridRow);
  // The collected script into the database, which executes it.
  void RapidRunScript(TRapidRun& run);
  // The ping row's "completed" status with the counters and the timing.
  void RapidReport(const TRapidRun& run);
  // Inside a handler: the log line and the ping row's "stopped" status with remarks, then the
  // failure raised again as it is.
  [[noreturn]] void RapidReportAndRethrow(TRapidRun& run, const std::string& logLine,
                                          const std::string& remarks);
  void ClearXMaps();
};

// Registers TImport as the action engine's import engine; the program calls it at start.
void RegisterImportEngine();

}  // namespace qrv
