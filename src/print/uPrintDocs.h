#pragma once
// TPrintDocs: the one entry to document output. The caller creates it, sets the provider, the
// record store (or CallFromIview), the evaluator, the form's transaction id and any selected
// record ids, calls one operation and frees it. It carries the print settings read from a
// print-form definition's props, the working objects it makes, and the services every print
// shares: attaching a transaction session, moving to another record, name references.
//
// One object serves one task on one thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/uPrintFactory.h"
#include "platform/uDataFiles.h"
#include "print/uWordApp.h"

namespace qrv {

class IProcessLauncher;
class TDbCall;
class TDosObject;
struct TSqlMarkerFill;
class TFennicQuery;
class TGeneralFunctions;
class TMSWord;
class TPrinterSettings;
class TProvidePrintdata;
class TStructDef;
class TValidate;
class TXDS;
class TZnfastRun;
class Tprintdocument;
class XmlDoc;

// The event of the PDF builder and the report-designer runner that moves the print to
// another record.
using TSetStoreData = std::function<void(double recid)>;

// The objects that serve one form met in a print definition. The action engine's jobs have a
// TDbObj of their own (borrowed objects), so this one lives in a namespace of its own.
namespace printdocs {
struct TDbObj {
  std::string name;  // the form's transaction id
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TValidate> val;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TFennicEVAL> parser;
};
using pDbObj = TDbObj*;

// One output of Word bulk printing over record ids, keyed by the lower-cased file name. The
// entry owns its session, into which each record is loaded, and releases it.
struct TBulkPrint {
  std::string Name;
  std::unique_ptr<Tprintdocument> PrintDoc;
  std::unique_ptr<TProvidePrintdata> ProvidePrintData;
  std::unique_ptr<TDbCall> DbCall;
  std::unique_ptr<TMSWord> MSWord;
  ~TBulkPrint();
};

// One print form of one print job: its documents are collected into one file.
struct TPJBulkPrint {
  std::string Name;
  std::unique_ptr<TMSWord> MSWord;
  ~TPJBulkPrint();
};
}  // namespace printdocs

// The print settings of a print-form definition's props (texts lower-cased).
struct TPrintSettings {
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName;
  std::string CustomPaperWidth, CustomPaperHeight, NoOfCopy, LinesPerPage;
  std::string LeftMargin, RightMargin, TopMargin, BottomMargin;
  std::string GridTables, DefaultDecimals, PageHeadTable;
  bool AutoSize = false, AutoGrow = false, ShowPrintDialog = false;
};

// Reads a props text ("key=value," pairs; text after the last "," is not read) into s; keys
// the text lacks keep their values.
void ReadPrintProps(const std::string& props, TPrintSettings& s);

// The evaluator variable doprint: empty or "t" (any case) lets a Word print go on.
bool DoPrintAllows(const std::string& doprint);

class TPrintDocs : public IPrintDocs, public TPrintSettings {
 public:
  TPrintDocs();            // create
  ~TPrintDocs() override;  // Destroy
  TPrintDocs(const TPrintDocs&) = delete;
  TPrintDocs& operator=(const TPrintDocs&) = delete;

  // ---- Records and sessions --------------------------------------------------------------
  // Moves storedata to record recid through dbCall; without a session only trace lines.
  void SetStoreData(double recid);
  // A new session on Transid in dbCall (owned); storedata becomes its store. Raises
  // "Transaction is not attached." when Transid is empty.
  void AttachTransaction();

  // ---- Name references ----------------------------------------------------------------------
  // The value of name N: the evaluator variable when CallFromIview, else field N in row 1.
  std::string NameValue(const std::string& N);
  // A text beginning with ":" becomes the value of the rest (form and file names of a
  // print-form print). The value of a file name must be a bare name.
  std::string DocFormName(const std::string& FormName);
  std::string DocFileName(const std::string& FileName);
  // The form name of a PDF or report-designer print: ":" + up to 25 characters of a name.
  std::string ReportFormName(const std::string& FormName);
  // The file name of a PDF or report-designer print: ":" + name, or an 8-character prefix,
  // ":" and a name; the value must be a bare name.
  std::string ReportFileName(const std::string& FileName);

  // ---- Print-form definitions ---------------------------------------------------------------
  void ReadProps(const std::string& props) { ReadPrintProps(props, *this); }

  // ---- Print forms ------------------------------------------------------------------------
  // Prints (PrintMode) or previews the print form FormName: a Word form for the record, for
  // each of RecidList with FromRemoteDoAction, or a text form. FileName names the Word document
  // to save. Logs its errors and returns; PrintType is not used.
  void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                    const std::string& FileName) override;
  // The entry of the print-form tasks: checks its arguments, loads the record through an
  // attached session when CallFromIview, then PrintDocForm. Raises on bad arguments.
  void PrintDocument(double recordid, const std::string& formname, const std::string& filename,
                     bool printmode) override;
  // The stored settings into ps, then applied to ps's system printer; a text that is no
  // number is logged and gives 1 copy or 0 for that size or margin.
  void LoadPrintSettings(TPrinterSettings& ps);

  // ---- Word bulk printing of the print-job queue ------------------------------------------------
  // The entry of the print form FormName (a print file name) for PrintJobId, made and started
  // on first use; pjmsword becomes its Word filler, ready for DoBulkPrint.
  printdocs::TPJBulkPrint* GetBulkPrint(const std::string& FormName);
  // Reads the definition and starts the entry's Word bulk print; reports through
  // PrintJobException, never raises.
  void PrintDocForm(const std::string& FormName, const std::string& FileName);

  // ---- PDF and report-designer output (uPrintDocsReports.cpp) ---------------------------------
  // A PDF of the record from the pdfprops layout FormName (result empty), else from the
  // report-designer forms FormName names ("," between them): their output files joined by "|".
  // A failing report run ends the list and its files are the result; other faults raise.
  std::string PDFPrint(double Recordid, const std::string& FormName, const std::string& FileName) override;
  // The output files of the report-designer forms FormName names, joined by "|"; spath, when
  // given, is the session's start path during the call. Every fault raises with its message.
  std::string FastReportPrint(double Recordid, const std::string& FormName, const std::string& FileName,
                              const std::string& spath) override;
  // A name cut before its first "." when it has an extension; else unchanged.
  static std::string RemoveFileExt(const std::string& name);

  // ---- Print-job queue (uPrintDocsQueue.cpp) ---------------------------------------------------
  // BulkPrint (declared with the operations below) prints the pending rows of ZnPrinting once
  // each and writes every row's outcome back; its errors outside the printing steps raise.
  //
  // A value handed in for one ":name" parameter of a print SQL, bound with its type letter.
  struct TSqlValue {
    std::string Name, Value, Type;
  };
  // Registers each "~"-separated item name=value in the current evaluator: a date when the value
  // reads as one, else a number when it reads as one, else character (each miss is logged).
  void LoadParamsfromNameValue(const std::string& text);
  // Writes status into the current named job's queue row (jobname, Jobid); errors are logged.
  void UpdateStatusForPrintJob(const std::string& jobname, const std::string& status);
  // Writes a row's final status and end time: on a form-record row by transid name, rid and
  // the row's file key, else by jobname name and Jobid. Errors go to PrintJobException and the log.
  void UpdateStatusForPrintJob(const std::string& name, const std::string& status, double endtime);
  // Writes status into the form-record row (transid, rid, PrintJobId); errors are traced.
  void SetPrintJobStatus(const std::string& transid, const std::string& status);
  // Runs BulkPrinting for each print SQL of the report view iviewname, in document order.
  void BulkPrintDoc(const std::string& iviewname, const std::string& printfilename);
  // Runs one print SQL and prints its rows by their source ("a" Word, "f" report designer);
  // parameters take the handed-in values, else evaluator variables. The outcome is left in
  // PrintJobException (empty: success); never raises.
  void BulkPrinting(const std::string& sql, const std::string& printfilename,
                    const std::vector<TSqlValue>& values = {});
  // The (:name) list markers of sql and its {name} markers filled from the evaluator as SQL
  // literals (lists item by item, see SqlListLiteral); an unclosed marker raises "Invalid SQL".
  std::string ReplaceSQLVars(const std::string& sql);
  std::string ReplaceListParams(const std::string& sql);  // the list markers alone
  // Loads the record of a form-record queue row into its form's bundle, which becomes current.
  void LoadQueueRecord(TXDS& queue);
  // The run's bundle of the form, made on first use and kept until FreeDbObjs.
  printdocs::TDbObj* GetDbObj(const std::string& formname);
  // Prints one "f" row through the report designer and fills the queue row's empty file
  // columns; a failure is left in PrintJobException and fires OnAddExportJobsException.
  void PrintFastReportRow(TXDS& row, const std::string& printfilename);
  // Sets the empty filepath (to savepath) and filename (to files) of the queue rows meeting
  // condition; nothing when both are set. Errors raise.
  void UpdatePrintJobFile(const std::string& savepath, const std::string& files, const std::string& condition,
                          const std::vector<TSqlValue>& conditionValues, const std::string& filepath,
                          const std::string& filename);

 private:
  void PrintQueueRow(TXDS& queue);
  void PrintNamedJobRow(TXDS& queue, TXDS& jobs);
  void EndQueueRow(const std::string& name, bool fireEvent);
  void SetSaveToFolder(TXDS& queue);
  // The folder a queue row's filepath names ("" for none), nothing created; raises unless it
  // lies under the start folder or a folder of the local property printfolders.
  std::string AllowedPrintFolder(const std::string& filepath);
  // The places prints may write in: the start folder and the folders of printfolders.
  TDataPlaces PrintPlaces();
  // Ends the claimed row being printed (queueRowWhere_) failed with "Error-" and the reason's
  // start, before anything of it was printed.
  void FailQueueRow(const std::string& reason, bool fireEvent);
  // The row's output name (when given) is a bare name and its folder an allowed one (the save-to
  // folder is set); otherwise the row is failed naming them and false comes back.
  bool PlacesFit(TXDS& queue, const std::string& name, bool fireEvent);
  void RunStatusWrite(TXDS& ds);
  TSqlMarkerFill ListMarkerFill();
  // The evaluator provider and record accesses of the bundles (shared: the destructor is
  // defined where the type is not known).
  struct TBundleServices;
  std::shared_ptr<TBundleServices> bundleServices_;
  std::string queueRowKey_;  // the filename that identifies the form-record row being printed
  bool queueRowNullName_ = false;  // that row's filename is null
  // The claimed queue row by all its key columns, and the values bound to it.
  std::string queueRowWhere_;
  std::vector<std::string> queueRowValues_;

 public:
  // ---- Entry points of the print-job queue and the print definitions (below) -----------------
  bool BulkPrint() override;
  std::string ZnPrint(const std::string& ZnPrintDefName) override;

  // ---- Print definitions and their run log ---------------------------------------------------
  // ZnPrint (declared above) runs the definition ZnPrintDefName (a ZnPrintDef row, evaluator
  // variables named like its columns, or both; a variable wins) and answers the produced files
  // as comma text. Each run is one ZnPrintDetails row, each failing line one
  // ZnPrintExceptionDetails row; a failure raises "Error in ZnPrint-" + its message.
  // (uPrintDocsZnPrint.cpp)
  void OpenPrintDataCDS(const std::string& name);  // raises when no row has that name
  void LoadScriptVars();
  void GetPrintDetails();  // dispatches by ZnPrintWhat
  // The script value of key, else the definition row's column; only the kind, form and view
  // names are lower-cased.
  std::string GetPrintValue(const std::string& key);
  void PrintFormData();
  double GetRecordIdForFilter(const std::string& filter);  // 0 when nothing matches
  void BindParamsFromVars(TXDS& ds);
  void LoadPrintRecord(double recordid);
  void PrintFromSQL(const std::string& view);  // view empty: the definition's own SQL
  void PrintSQLRow(TXDS& row);
  std::string GetIviewSQL(const std::string& view);
  void PrintIview(const std::string& view);
  void RegisterDefVars(TFennicEVAL& p);
  void RegisterScriptVars(TFennicEVAL& p);
  void RegisterRowVars(TFennicEVAL& p, TXDS& row);
  void RegisterPrintParams();
  // The run log and the report-view output (uPrintDocsZnLog.cpp). The log writes trace their
  // failures and never stop a run.
  void checkForZnPrintTables();
  // The CREATE TABLE statement of ZnPrintDetails and of ZnPrintExceptionDetails for an engine
  // ("oracle", "ms sql", "mysql" or "mariadb", "postgre"); "" for any other engine.
  static std::string ZnPrintDetailsDDL(const std::string& dbtype);
  static std::string ZnPrintExceptionDDL(const std::string& dbtype);
  void InsertPrintDetails();
  void UpdatePrintDetails();
  void InsertPrintException(const std::string& message);
  void UpdatePrintStatus(const std::string& error);
  // Runs report view `view` into the HTML file fileName (made from the view's caption when
  // empty), the view reading p's variables; the file is added to FileNames.
  void PrintIviewAsHtml(const std::string& view, TFennicEVAL* p, const std::string& fileName);
  void SetIviewParams();  // iviewparams into the running view
  std::vector<std::string> SplitIviewParams() const;
  void CreateSelectionTable(const std::string& name, const std::string& type, const std::string& value);
  // The running view's getcell: "" when the view has no grid or nothing matches.
  std::string GetIviewCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);

  // ---- Public fields beyond the caller's (IPrintDocs) ------------------------------------------
  TDbCall* dbCall = nullptr;        // owned only when bCreateDBCall
  TDbCall* BlkDBCall = nullptr;     // the session of the bulk entry used last (the entry's)
  IProcessLauncher* Launcher = nullptr;  // borrowed; text prints run their batch file through it
  // The word processor of every Word engine made here (TMSWord::WordApp).
  TWordAppFactory WordApp;
  bool bCreateDBCall = false;
  bool ShowPrintDialogForPrint = true;
  bool exportfp3 = false;
  bool IsDirectPrint = false;

  // Working objects of text prints and of Word bulk printing.
  // PrintDoc and provideprintdata are the dispatcher's own (made by the first text print) or,
  // while BulkPrinting runs, the current entry's; msword and pjmsword are the current entries'.
  Tprintdocument* PrintDoc = nullptr;
  TProvidePrintdata* provideprintdata = nullptr;
  std::unique_ptr<TDosObject> DosObj;  // only while a text print runs
  std::vector<std::unique_ptr<printdocs::TBulkPrint>> BulkPrintList;
  bool blkPrinting = false;
  TMSWord* msword = nullptr;
  std::vector<std::unique_ptr<printdocs::TPJBulkPrint>> PJBulkPrintList;
  std::string pjName;
  TMSWord* pjmsword = nullptr;
  bool PJBlkPrinting = false;
  std::string rid, PrintJobId, Jobid, PrintJobException, savetofile;

  // The report-designer runner: made on the first report-designer run and kept.
  std::unique_ptr<TZnfastRun> znfast;

  // Print definitions and the other operations.
  std::vector<std::unique_ptr<printdocs::TDbObj>> DbObjs;
  printdocs::pDbObj Dbobj = nullptr;
  bool printstructs = false;
  std::string BkStartpath, oldTransid;
  std::unique_ptr<TXDS> mxds, sxds, dxds;
  bool FromDef = false;
  std::vector<std::string> ScriptVars;
  std::string NowStringId, DefName;
  int SuccLine = 0, CurLine = 0;
  bool b_Failed = false;
  std::string v_Transid, v_FileName, v_FilePath, v_FormName, v_iviewName;
  double v_Recordid = 0;
  bool FromZnPrint = false;
  std::string iviewparams;
  std::unique_ptr<TFennicQuery> iview;
  std::unique_ptr<std::vector<std::string>> FileNames;

 private:
  TGeneralFunctions* gf() const;
  void Trace(const std::string& line) const;
  // Qrv_logstr + "\\uPrintDocs\\" + tag + message, when Qrv is set.
  void LogError(const std::string& tag, const std::string& message) const;
  // The settings and the engines of each document type (uPrintDocsForms.cpp).
  void PrintFormToMSWord(bool PrintMode, const std::string& name, const std::string& FileName, XmlDoc& definition);
  void PrintText(bool PrintMode, const std::string& FormName, const std::string& FileName, XmlDoc& definition);
  // Rewrites path from the template stored in prints under name.
  void WriteStoredTemplate(const std::string& name, const std::string& path);
  IProcessLauncher& launcher();
  // "znfast" when one of the named forms is a stored report-designer template, else "".
  std::string GetPrintSourceFormat(const std::string& names);
  // One report-designer run of form name into file; the produced file's name.
  std::string CreateFastReport(const std::string& name, const std::string& file);
  // Runs the items of names until an empty one; a failing run is traced and ends the list,
  // its message into error. The results joined by "|".
  std::string RunReportList(const std::string& names, const std::string& folder, std::string file,
                            std::string& error);
  // The output file of FastReportPrint for the resolved names; folder becomes its folder.
  std::string ReportOutputFile(const std::string& form, const std::string& fileName, const std::string& spath,
                               std::string& folder);
  // A save file given as a bare name lies in the start folder.
  static std::string SaveFileIn(const std::string& start, const std::string& FileName);
  // Word bulk printing (uPrintDocsBulk.cpp).
  void BulkPrinting(bool PrintMode, const std::string& PrintName, const std::string& FileName, XmlDoc& definition);
  printdocs::TBulkPrint* GetBulkPrintEntry(bool PrintMode, const std::string& PrintName,
                                           const std::string& FileName, XmlDoc& definition);
  void StartBulkPrintForm(bool PrintMode, const std::string& PrintName, const std::string& FileName,
                          XmlDoc& definition);
  std::unique_ptr<TMSWord> NewBulkWord(TDbCall& session) const;
  std::unique_ptr<TMSWord> NewPrintJobWord() const;
  void PrintDocToMSWord(const std::string& FormName, XmlDoc& definition, const std::string& FileName);
  void EndBulkPrints();
  void EndPJBulkPrints();
  std::string Stamp() const;

  std::unique_ptr<Tprintdocument> ownPrintDoc_;
  std::unique_ptr<TProvidePrintdata> ownProvidePrintdata_;
  std::unique_ptr<TMSWord> ownPjMsWord_;  // a print-job filler made outside an entry
  std::unique_ptr<IProcessLauncher> ownLauncher_;
  void FreeDbObjs();
  // The value of a name reference used as a file name: refused unless a bare name.
  std::string FileNameValue(const std::string& N);
  std::string NameValueCut(const std::string& rest, bool asFileName);
};

// Registers TPrintDocs as the action engine's print dispatcher (at program start).
void RegisterPrintDocs();

}  // namespace qrv
