#pragma once
// TImport: the import engine. A caller creates one with the engine provider, sets the fields
// that describe the import, runs one kind of import and frees it. The transaction session of
// the imported form (DbCall) is made by InitDbCall. One object belongs to one thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "actions/uImportFactory.h"
#include "definitions/uStructTypes.h"
#include "import/uScriptJoin.h"
#include "import/uWorksheetQuery.h"
#include "platform/uDataFiles.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class IRecordAccess;
class IUserFeedback;
class TDbCall;
class TFennicEVAL;
class TMDMap;
class TRapidProvideLink;
class TScriptPipe;
class TTransactionScope;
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
  // A TZnImport and a TZnExecAPI on the provider with the script's context.
  void ZnImport(const TScriptCall& c, const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                const std::string& ZnImpUserName) override;
  std::string ZnExecuteAPI(const TScriptCall& c, const std::string& ExecAPIDefName) override;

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

  // ---- Classic import: settings, counters and work fields --------------------------------
  // Callers set these before one classic read; the readers, Save and Validate keep the rest.
  std::string OneLine;   // the current delimited line; the report's "Error Data"
  std::string FileType;  // "excel": plain column splitting
  std::string pTable;
  std::string nowstrID;  // the read's id in importdatadetails and importdataexceptions
  std::optional<TFdOutStream> Rep;  // the open report file
  int32_t curLine = 0;   // classic counters
  int32_t sucLine = 0;
  int32_t errLine = 0;
  int32_t updLine = 0;
  int32_t curind = 0;  // pktslist index of the current transaction's first line
  int32_t Infile = 0;
  std::string grpField;
  std::string taskname;
  bool FromCsv = false;
  bool CancelledTrans = false;
  std::string CancelRemarks;
  std::string FieldValueA, WarningMsg, ErrorStr;
  double IdValue = 0;
  bool ZeroValue = false;
  int32_t FieldIndex = 0;
  bool remoteUse = false;
  TStrings CSFList;    // the map list, "target=source" per entry
  std::string ReportFile;  // the start folder's Results.txt unless a caller sets another
  std::string seperator = ",";
  std::string ImpFname;
  std::string errorrows;  // ",<n>" per refused transaction
  bool texttype = true;
  std::string schActName;
  bool AsUserDefinedTask = false;  // runs inside the caller's database transaction
  double PrimaryId = 0;
  bool fromADX = false;  // packet-status mode: outcomes only into pktslist
  bool InitTable = false;
  bool ErrinRec = false;
  TStrings pktslist;  // one status line per source line
  std::string reportstr;
  std::string SQLName;
  std::function<void(const std::string&)> showmsg;
  std::string DateFormat;  // the session's short date format
  std::string StartLine;
  std::string timeformat;  // the session's short time format
  std::string Qcsv = "no";
  // Column names of the source, each followed by ","; rows of an iview source (1-based row).
  std::function<std::string()> GetColNames;
  std::function<void(int row, TStrings& collist, TStrings& vallist)> GetIViewRow;
  std::string ColNames;
  bool MapInFile = false;
  bool ValidateBeforeImpFlag = true;
  bool IsCSVDataUpload = false;  // no report lines at all
  bool DOSQLMapFields = true;
  int32_t SkipLines = 0;
  bool chkhdrrow = false;
  std::string status;  // "Error - <message>", or "Inserted"/"Updated" in packet-status mode
  std::string sqlpostkeyfld;
  bool statupd = false;  // the last transaction found a stored record
  bool actSqlpost = false;
  TFennicEVAL* MainParser = nullptr;  // the caller's
  bool breakonerror = false;

  // ---- One classic transaction (uImportSave.cpp) ----------------------------------------------
  // Stores the transaction collected in DbCall; False when it was refused (counted, reported
  // and logged). Raises only inside a borrowed transaction (AsUserDefinedTask with one open)
  // when not an SQL post or with breakonerror, and after an exception with AsUserDefinedTask.
  bool Save();
  // Checks the collected transaction without storing it; never raises.
  bool Validate();
  // Both log tables exist afterwards and the read's importdatadetails row is written.
  void LogImportDetails(const std::string& StructName, double RecordId, TXDS* ParamSource);
  void WriteImportDetails(const std::string& StructName, double RecordId, const std::string& ParamDetails);
  void LogImportException(int RecordNo, const std::string& ErrorMsg);
  // The create statement of "importdatadetails" or "importdataexceptions" for a database type
  // (oracle, mysql, postgre, ms sql); empty for any other type.
  static std::string ImportLogDDL(const std::string& Table, const std::string& dbtype);

  // ---- Classic report (uImportReport.cpp) -------------------------------------------------------
  // One line to Rep unless IsCSVDataUpload; a failed write raises.
  void WriteReportLine(const std::string& Line);
  // The lines of a refused transaction or value after its "Error at ..." line.
  void WriteErrorBlock(const std::string& RowNo, const std::string& FieldName, const std::string& Value,
                       const std::string& Message);
  // Opens ReportFile: emptied (deleted first), or appended to and created when missing; with
  // makeFolder its folder is created when missing. Raises when it cannot be opened.
  void OpenReportFile(bool append = false, bool makeFolder = false);
  // Closes the report; errors are ignored.
  void CloseReportFile();
  enum class TSummaryKind { CsvFile, Transactions, Validation, SqlResult, IView };
  TStrings SummaryBlock(TSummaryKind kind) const;
  // Ends a read's report: the lines written so far become the details under "Details" after
  // `before` and the summary block; with appendOnly the summary follows them without heading.
  void FinishReport(TSummaryKind kind, const TStrings& before = {}, bool appendOnly = false);
  // The one-line summary of a packet-status read into reportstr.
  void MakeReportStr();
  // A value the session refused: log row, report lines and the pktslist status.
  void WriteFieldErrorReport(const std::string& Target, const std::string& Value, const std::string& Message,
                             int RowNo, int Index);
  // The read's counts into its importdatadetails row; never raises.
  void UpdateImportDataDetails();
  // RepFile's setter: a new path empties and opens that file; never raises.
  void SetReportFile(const std::string& Path);
  // Rewrites the report with the one-row post's summary; never raises.
  void UpdateReportFile();

  // ---- Map list and source values (uImportMapList.cpp) -----------------------------------------
  // Fills CSFList from a comma list of entries, or with "<name>=<name>" per name of GetColNames
  // when mpString is empty.
  void GetMapList(const std::string& mpString);
  // Splits an entry at its first "=", both sides trimmed; False without "=".
  static bool SplitMapEntry(const std::string& Entry, std::string& Left, std::string& Right);
  // n of a "col_<n>" source; a text that is not a number raises.
  static int MapColumnNo(const std::string& Right);
  // Column n of OneLine, plain or quoted as FileType and Qcsv say.
  std::string LineColumn(int n) const;
  // Column n of OneLine split at seperator, or its n-th quoted column unquoted.
  std::string LineColumn(int n, bool quoted) const;
  std::string GetFieldValueFromLine(const std::string& Target) const;
  // The value of the first entry for Target in the current row; Column reads a column by name.
  std::string GetFieldValueFromDataSet(const std::string& Target,
                                       const std::function<std::string(const std::string&)>& Column) const;
  std::string GetFieldValueFromDataSet(const std::string& Target, TXDS& ds) const;
  std::string GetCsvField(const std::string& Line, int n) const;
  // Column n still framed: its quotes, and for n > 1 the separator before it.
  std::string GetQuotedCsvField(const std::string& Line, int n) const;
  static std::string UnquoteCsvValue(const std::string& Text);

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

  // ---- Classic readers (uImportReaders.cpp, uImportSqlPost.cpp) ----------------------------
  // Each reader sets up a fresh session for transname, maps every source row through CSFList,
  // collects consecutive rows of one GroupField value into one transaction, looks a stored
  // record up by primaryfield and saves (or validates) the transaction when the group ends.
  // hline "hline": the first non-blank line is a heading and is skipped.
  // The file is read from its checked descriptor; by name it is opened as the expression
  // functions open a file they are named.
  void ReadFromCSV(const TDataFile& file, const std::string& transname, const std::string& GroupField,
                   const std::string& primaryfield, const std::string& hline);
  void ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                   const std::string& primaryfield, const std::string& hline);
  // The rows of a worksheet (Filename is not read); columns are found by heading.
  void ReadFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                     const std::string& primaryfield, const std::string& hline, TWorksheetQuery& adoqry);
  // The rows of sqltext (hline is not used). As an SQL post (AsUserDefinedTask) it runs in the
  // caller's transaction, links the posted records to PrimaryId and SQLName and first removes
  // those of an earlier post whose rows are gone; a failure is raised again only there.
  void ReadFromSqlResult(const std::string& sqltext, const std::string& transname, const std::string& GroupField,
                         const std::string& primaryfield, const std::string& hline);
  // The transaction session's SQL post: r's settings, an empty map list, then the reader above.
  void ReadFromSqlResult(const TSqlResultPost& r, TValidate* mainValidate) override;
  // An action's import task: its settings, then its reader (a worksheet opened here).
  void ClassicRead(const TClassicRead& r, TValidate* mainValidate) override;
  // The rows GetIViewRow gives for 1, 2, ... until one brings no columns; mapstring is a comma
  // list of entries, empty for one "<name>=<name>" per column of GetColNames. Never raises.
  void ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                         const std::string& primaryfield, const std::string& mapstring);
  // One transaction from MainParser's variables in the session TransType set up; the session's
  // error text, or the exception's message, and '' when it was saved.
  std::string PostRowDataFromIview(const std::string& primaryfield);
  const std::string& TransType() const { return fTransType; }
  // A new, non-empty form name different from the current one sets up a session for it.
  void SetTransType(const std::string& Value);

  // ---- XML import and delimited file into a table (uImportXML.cpp, uImportCSVTable.cpp) --------
  // Both write rows straight into tables, one committed row per record or line, and report
  // through showmsg (nothing when it is unassigned). Every table and column they write must be
  // an identifier the catalogue has; values are bound.
  enum TXMLNodeType { ntRecord, ntField, ntNone };
  struct TXMap {
    TXMLNodeType nodetype = ntNone;
    std::string nodename;  // not filled by the map reader
    std::string table;
    std::string column;  // ntField only
    std::string IdField;  // not filled by the map reader
    std::string IdValue;
    std::string fieldtype;  // "n", "d" or "c" (GetColumnType)
  };
  TStrings NodeNames;         // node paths of the map, "\root\child..."
  std::vector<TXMap> XMaps;   // parallel to NodeNames
  std::vector<XmlNode> Parents;  // ancestors of the node a walk stands on
  XmlDoc XMLMap;              // the document last read: the map, then the data
  std::string CSVPrimaryField;
  std::string CSVTableName;
  // ReadXMLMap, then XMLDataIn when the map was read; the last step's answer.
  bool XMLImport(const std::string& DataFile, const std::string& MapFile);
  // Reads the map into NodeNames and XMaps and finds the column types; False (reported) when
  // the file is missing or not well-formed or an entry names no or an unknown table or column.
  bool ReadXMLMap(const std::string& MapFile);
  // Inserts one row per mapped record element; a record that fails gets an "error" child, the
  // later ones are still written, and the annotated document is saved to the start folder.
  bool XMLDataIn(const std::string& DataFile);
  // One row of CSVTableName per line of the file from StartLine on, columns by CSFList
  // ("<column>=col_<n>"); True when every line was written. A failing line is marked in
  // pktslist, which is then saved to the start folder. A map entry without "=" or naming a
  // column the table lacks, or a StartLine that is no whole number of an int (a sign allowed;
  // 1 and below mean the first line), refuses the whole file before anything is written.
  bool CSVToTable(const std::string& DataFile);
  // The next node in document order; Parents keeps the way back up.
  XmlNode NextXMLNode(XmlNode node);
  // The entry of a text element of the map; other nodes give none. Always True.
  bool MapXMLNode(XmlNode node, const std::string& path);
  bool ResolveMapTypes();
  // "n", "d" or "c" for the column's type, read from a one-row query; raises for a name that
  // is not an identifier and for a query the database refuses.
  std::string GetColumnType(const std::string& table, const std::string& column);
  // A new row of table filled by `fill`, posted and committed in a transaction of its own;
  // '' when written, else the failure's message, logged with `tag` and rolled back.
  std::string WriteRowAlone(TXDS& ds, const std::string& table, const std::function<void()>& fill,
                            const std::string& tag);
  // showmsg(message) when it is assigned.
  void ShowMsg(const std::string& message) const;
  // '' when table (and column, when given) are identifiers the catalogue has; else the refusal.
  std::string TableColumnRefusal(const std::string& table, const std::string& column);

  IUserFeedback* Feedback = nullptr;  // an interactive caller's progress, status and dialogs
  std::string TempTableName;

 private:
  // The validation passes run first by ReadFromCSV and ReadFromExcel.
  void ValidateFromCSV(const TStrings& lines, const std::string& transname, const std::string& GroupField,
                       const std::string& primaryfield, const std::string& hline);
  void ValidateFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                         const std::string& primaryfield, const std::string& hline, TWorksheetQuery& adoqry);
  // Ends one transaction: FindAndLoad (with pField), beforeStore, then Save or Validate; a found
  // record's success counts in updLine instead of sucLine. True when stored (or valid).
  bool StoreTransaction(bool validate, const std::function<void()>& beforeStore = {});
  // Loads the stored record whose pField value the transaction carries and submits the
  // collected values again over it (statupd then set).
  void FindAndLoad();
  // Deletes (or, for a cancelled source, cancels) the records this post made from PrimaryId
  // whose key is no longer in TempXDS; never raises.
  void RemoveDeletedRows();
  // The lower-case values of TempXDS's pField column (none when it is closed or lacks it).
  std::unordered_set<std::string> ResultKeys();

  // How one map entry of one source row reaches the session.
  struct TEntryRules {
    std::string itemSeparator = ",";  // between the target field and its row item
    bool strictTarget = false;        // an unknown target raises even outside service mode
    bool ownName = false;             // submit under the form field's own name
    bool plainTrace = false;          // "<target>=<value>" instead of "<target>[row <n>]=<value>"
  };
  // The value of a non-expression source and the evaluator variable it is kept in ('' none).
  using TEntryValue = std::function<std::string(const std::string& target, const std::string& source,
                                                std::string& varName)>;
  // Submits one entry. With `refusal` the session's refusal of the value is caught into it
  // (False); without, it propagates like every other failure. Out: target, value and row.
  bool SubmitEntry(const std::string& entry, const TEntryRules& rules, int lineInGroup, bool grouped,
                   const TEntryValue& value, std::string& target, std::string& valueOut, int& rowNo,
                   std::string* refusal);
  // After a validation pass with errors: raises in service mode, else asks the user.
  bool ImportOtherRecords();
  // The trace line of the session context.
  void TraceLine(const std::string& line) const;
  void LogLine(const std::string& line) const;
  bool ServiceOrRemote() const;
  void Progress();

 private:
  // Save's parts: the variables it leaves, the report of a refused transaction, the rollback of its own transaction.
  void RegisterSaveVars();
  void ReportRefusedSave(const std::string& Message);
  void RollBackOwn(std::optional<TTransactionScope>& own);

  // One RapidSQLPost_C run: its job row's names, the collected script and its report.
  struct TRapidRun {
    TRapidRun();
    ~TRapidRun();  // an unfinished pipe rolls its statements back
    std::string transname, groupfield, primaryfield, startThread;
    TStrings scripts;  // the statements not yet sent
    TFieldIndexCache cache;
    // The result's columns (lower case) and their fields in the form, read at the first row:
    // an index into the form's fields, -1 for a column the form does not have, or one of the
    // staging's own columns below.
    static constexpr int kRowNumber = -2, kRefusals = -3;
    std::vector<std::pair<std::string, int>> columns;
    std::string timing;
    bool stopped = false;   // a transaction failed in the stop-on-error mode
    bool reported = false;  // the failure is in the log and the ping row already
    // PostgreSQL: the script stored while the rows are still read, and what the catalogue
    // told of the tables it inserts into (names it did not know in `notTables`).
    bool pipes = false;
    // Without a pipe on PostgreSQL (a caller's transaction is open) and on MySQL/MariaDB: the
    // program runs the script itself, each kept transaction (`kept`, its statements in
    // `scripts` from `begin`) under a savepoint (RapidRunKept).
    bool direct = false;
    std::unique_ptr<TScriptPipe> pipe;
    std::string scriptName;
    std::map<std::string, TInsertTarget> targets;
    std::set<std::string> notTables;
    bool batches = false;  // the pipe's session may make temporary tables for its batches
    // With run.pipes: each transaction's statements as they were written, unjoined, so that a
    // share whose script fails can be run again transaction by transaction. Past
    // kReplayKeptBytes nothing more is kept (`replayable` false) and a failure fails the share.
    struct TKeptTransaction {
      std::string key;
      bool updated = false;
      std::string status;  // the failed record it already has, empty when none
      size_t begin = 0;    // its first statement in keptLines (with `direct`, in scripts)
    };
    std::vector<TKeptTransaction> kept;
    std::vector<std::string> keptLines;
    size_t keptBytes = 0;
    bool replayable = true;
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
  // After the share's script failed and was rolled back: every kept transaction again on a
  // connection of its own, each under a savepoint, with no joins; one whose statement fails is
  // rolled back to its savepoint and becomes a failed record with the statement's message, and
  // the counters say so. The rest and the share's mark (`mark`, made from the counters then)
  // commit together. Raises when the replay itself cannot run or commit.
  void RapidReplayShare(TRapidRun& run, const std::function<std::string()>& mark);
  // With run.direct: the share's statements on the session's connection in one transaction (the
  // caller's under a savepoint when one is open), each transaction under a savepoint of its
  // own; one whose statement fails goes back to its savepoint and becomes a failed record with
  // the statement's message, as in a replay; the share's mark commits with the rest.
  void RapidRunKept(TRapidRun& run, const std::function<std::string()>& mark);
  // The counters and the failed records of kept transactions whose statement failed.
  void CountFailedKept(const TRapidRun& run, const std::vector<std::pair<size_t, std::string>>& failed);
  void RecordFailedKept(const TRapidRun& run, const std::vector<std::pair<size_t, std::string>>& failed);
  // With run.pipes: the statements scripts[begin..] of the transaction just saved, kept for a replay.
  void KeepTransaction(TRapidRun& run, const TStrings& scripts, size_t begin, const std::string& key,
                       const TStrings& errors);
  // The ping row's "completed" status with the counters and the timing.
  void RapidReport(const TRapidRun& run);
  // Inside a handler: the log line and the ping row's "stopped" status with remarks, then the
  // failure raised again as it is.
  [[noreturn]] void RapidReportAndRethrow(TRapidRun& run, const std::string& logLine,
                                          const std::string& remarks);
};

// Registers TImport as the action engine's import engine; the program calls it at start.
void RegisterImportEngine();

// Writes the script file "<folder><scriptName>.txt" of a script import on Oracle, the folder the
// job names (QrvDbDirPath; "" for Temp/ of the start folder). The folder is a folder of the
// import's places (TfmMain::ImportPlaces: the start folder and those of importfolders), reached
// from its place without following a link, and the file is written as a data file (a link,
// FIFO, device or own file at the name refused); otherwise EPathError naming it, nothing
// written. Returns the file's path.
std::string WriteOracleScriptFile(TGeneralFunctions& g, const std::string& folder, const std::string& scriptName,
                                  const std::string& text);

}  // namespace qrv
