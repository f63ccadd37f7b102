// TDoCoreAction: the action engine. It runs a form's action definitions, hosts the evaluator
// events that scripts raise and collects the answer for its client as open JSON fragments that
// the reading host completes. One object serves one caller on one thread; the import workers
// each create their own and run their job on it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/uImportFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class IPrintDocs;
class TEvalProvider;
class TQueueClaim;
class TStoreData;
class TStructDef;
class TValidate;
class TXDS;
class TXSMTP;
class TZnProvider;
class ServiceSoap;
class TFtpClient;
class TDataFile;
struct TStringGrid;

// Op codes of action nodes (the `op` attribute).
enum TOpset : uint8_t { osIf = 0, osElse = 1, osElseif = 2, osAnd = 3, osOr = 4, osDo = 5, osCond = 6, osPrm = 7, osEnd = 8 };
enum TConditionSet { csAnyTrue, csAllTrue, csAnyNotTrue, csAllNotTrue };

// The objects that serve one form in a job; the job that fills a record manages them.
struct TDbObj {
  std::string name;
  TStoreData* sd = nullptr;
  TValidate* val = nullptr;
  TStructDef* sdef = nullptr;
  TFennicEVAL* parser = nullptr;
};
using pDbObj = TDbObj*;

// Host events (an unassigned one is empty).
using TOnDoAction = std::function<void(XmlNode n)>;
using TDoShowRealted = std::function<bool(void* sender, const std::string& name)>;
using TOnGetparser = std::function<TFennicEVAL*(const std::string& s)>;
using TOnGetStructure = std::function<void*(const std::string& s)>;
using TOnAssignparser = std::function<void(TFennicEVAL* hp)>;
using TSaveFromAction = std::function<std::string()>;
using TDeleteDataInAction = std::function<std::string()>;
using TCancelDataInAction = std::function<std::string()>;
using TLoadDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TOpenDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TPageDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TSetValueInAction = std::function<void(XmlNode n)>;
using TDoFillInAction = std::function<void(XmlNode n)>;
using TPostIviewFromAction = std::function<std::string(XmlNode n)>;
using TCopyCSVToDCInAction =
    std::function<void(const std::string& Filename, const std::string& transname, const std::string& hline,
                       const std::string& seperator, std::vector<std::string>& Csflist)>;
using TLoadIview = std::function<void(const std::string& iname, TFennicEVAL* Coreparser, TXDS* cxds,
                                      bool ShowAsHtml)>;
using TAssignIviewProps = std::function<TFennicEVAL*(TXSMTP* smtp)>;
using TOnUpdateDigiSign = std::function<std::string(const std::string& TransId, const std::string& PrintDocName,
                                                    const std::string& FileName)>;
using TOnUpdateExportJobDetails = std::function<void(const std::string& EStr)>;
using TOnAddExportJobsException = std::function<void(const std::string& srecid, const std::string& sErrMsg)>;
using TLoadAndSave = std::function<std::string(const std::string& pTransid, const std::string& pRecordId,
                                               const std::string& pRefreshPopGrid)>;

class TDoCoreAction {
 public:
  // Its own evaluator and three work datasets on the provider's connection; raises (freeing
  // what was made) when the provider has no connected database manager. ZnPro is borrowed.
  explicit TDoCoreAction(TZnProvider* ZnPro);
  ~TDoCoreAction();
  TDoCoreAction(const TDoCoreAction&) = delete;
  TDoCoreAction& operator=(const TDoCoreAction&) = delete;

  // Lends an evaluator (borrowed) until ReSetParser; calls are paired and never nested.
  void SetParser(TFennicEVAL* tp);
  void ReSetParser();
  TFennicEVAL* OwnParser() const { return ownParser_.get(); }

  // A ":form.variable" text names a variable of another form's evaluator; any other text a
  // variable of CoreParser. Missing variables and evaluators give the empty text.
  std::string GetParamValue(const std::string& paramstring);

  // ---- The interpreter (uDoCoreActionExecute.cpp) -----------------------------------------
  // Walks root's children: conditions, branches and do nodes; the result of the last task run.
  // Any error of the walk is logged and raised after it (failmessage instead of the text when
  // breakonerror is set and failmessage is not empty); an "@error*" result that the last task
  // left standing is logged and returned. Every walk starts with Moved_To_Other_Page cleared.
  std::string Execute();
  bool GetCResult(XmlNode n);
  // The exprset form "<variable>-<expression>" holds when the expression gives "T"; the text
  // form "<variable> <operator> <value>" compares texts ("Between" takes "lo,hi" and holds for
  // lo <= value <= hi). An empty text holds, a text without an operator does not.
  bool EvalCondition(XmlNode n);
  // Runs the do node i (the root itself unless the root carries localnum): the task keyword's
  // handler, its client commands and result. A handler's error becomes the task's result only
  // when its text begins with "@error*"; any other is raised (at once with breakonerror).
  std::string ExecTask(int i);

  // ---- User-defined tasks (uDoCoreActionScript.cpp) ------------------------------------------
  // Binds the evaluator events this object serves to CoreParser and runs the expression set of
  // n's first child: once, or for a report view with selected rows by its "@start", "@row" and
  // "@end" sections. The bindings stay until this object is freed; the destructor unbinds them
  // from every evaluator it bound, so a lent evaluator must outlive this object.
  void EvalUserDefinedTask(XmlNode n);

  // ---- Evaluator callbacks (uDoCoreActionCallbacks.cpp) --------------------------------------
  // Each creates the service of another layer for its call, hands on this object's context and
  // turns the service's failure into its own convention: SaveJSONData, GetJsonValue and
  // DeleteIview answer the error text; CreateIview, SaveIview and SendEMail raise; ZnImport and
  // ZnExecuteAPI only log (ZnExecuteAPI also into errmsg).
  // "" when the record was saved, else the save's answer (its error description or refusal).
  std::string SaveJSONData(const std::string& JSONStr);
  // The text value at the path N1..N5 (the first empty name ends it) of the JSON object text;
  // "" for a missing member, an array or object at the end, or text that is not JSON. A top
  // level that is no object answers "Invalid class typecast".
  std::string GetJsonValue(const std::string& JsonInput, const std::string& N1, const std::string& N2,
                           const std::string& N3, const std::string& N4, const std::string& N5);
  std::string CreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                          const std::string& paramtext);
  std::string SaveIview(const std::string& ivname, const std::string& defaultPage);
  std::string DeleteIview(const std::string& ivName);
  // Sends the mails of the mail definition through the registered runner, each mail by the
  // mail task (SendMail); raises "Erron in sending mail. " + the failure.
  void SendEMail(const std::string& EMailDefName);
  void ZnImport(const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                const std::string& ZnImpUserName);
  std::string ZnExecuteAPI(const std::string& ExecAPIDefName);
  // Registers each "name(T)=value" line of ScriptParamList in CoreParser.
  void RegisterScriptParams();
  // Registers every field of sd in ev (empty values) and compiles its expressions there.
  void RegisterStructFields(TStructDef& sd, TFennicEVAL& ev);

  // ---- Transaction tasks (uDoCoreActionTrans.cpp) --------------------------------------------
  // Each opens its own transaction session on the form and ends the database transaction it
  // started. Save, cancel and delete raise their refusals and failures; post only reports.
  // The record id directly followed by "Transaction commited".
  std::string DoSave(const std::string& tName);
  // FieldValue: "field=:variable|..." of CoreParser's variables. "done", or on a failure
  // "@error*" + the message (also sent as a client message and written to znerrorlog).
  std::string DoPost(const std::string& name, const std::string& groupcol, const std::string& FieldValue);
  // "refresh" after a cancellation, else "".
  std::string DoCancelTransaction(const std::string& tsanme, const std::string& pRecordid, const std::string& rem);
  // "refresh" after a deletion, the session's error text, or "".
  std::string DoDeleteTransaction(const std::string& pTStructName, const std::string& pRecordID);
  // The task keyword, form and container, each followed by ",", and "recordid=<id>" when the
  // form was opened.
  std::string DoLoadTransaction(const std::string& pName, const std::string& pCaption, const std::string& pShowin,
                                const std::string& pVisible, const std::string& pFieldValues);
  // Loads the record the field values find into a new session (registering "recordid" in
  // CoreParser); answers the form of the session open before ("": none is kept).
  std::string LoadFromAction(const std::string& form, const std::string& fieldvalues);
  // The record id of the form's primary-table row matching "name=value|..."; names must be
  // fields of the form (or "recordid"), ":variable" values are bound. "" when nothing matches.
  std::string FindRecordToLoad(const std::string& form, const std::string& fieldvalues);

  // ---- Open tasks (uDoCoreActionOpen.cpp) ----------------------------------------------------
  // mode "open" or "load". Raises "User does not have access to the structure..." when the
  // session's roles do not reach the form.
  std::string OpenTstructTask(XmlNode node, const std::string& mode);
  std::string OpenIviewTask(XmlNode node);
  // command "loadpage" or "openpage".
  std::string OpenPageTask(XmlNode node, const std::string& command);
  // The evaluator's open events; pFieldValues holds "<variable>=<parameter>" items.
  std::string OnOpenTstruct(const std::string& pName, const std::string& pShowing, const std::string& pVisible,
                            const std::string& pFieldValues);
  std::string OnOpenIview(const std::string& pName, const std::string& pShowIn, const std::string& pVisible,
                          const std::string& pFieldValues);
  // inuserroles := the roles of userroles up to the first empty item, as quoted literals.
  void BuildInUserRoles();

  // ---- Attachments and form control (uDoCoreActionAttach.cpp) --------------------------------
  // Writes the record's stored attachment into StartPath and asks the client to open it.
  std::string ViewAttachmentTask(XmlNode node);
  std::string OnViewAttachment(const std::string& AttachmentFormName);
  // Stores the files named by the variable __file as attachments of the record.
  std::string AttachTask(XmlNode node);
  void FieldAccessTask(XmlNode node);
  void OnSetCaption(const std::string& FldName, const std::string& FldCaption);
  // Writes attachments of a record into StartPath/Downloads; never raises (failures become
  // client messages). Names must be bare file names.
  void DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                          const std::string& AttachmentNames, const std::string& FilePath);
  // Registers the columns of report-view row `row` (1-based) of rnode that enode types.
  void RegisterIviewRowVars(int row);
  std::string GetIviewColType(const std::string& column);

  // ---- Images of the record for a mail (uDoCoreActionImages.cpp) ----------------------------
  // "i__<pattern>" selects the image fields' own images, "r__<pattern>" the referred ones; the
  // copies go into a folder made for this call under ZantorPath/temp. The one file collected,
  // else that folder; "" for an unsaved record or no selector.
  std::string GetImagesForAttachment(const std::string& AttachedImgs, const std::string& RefferedImgs);

  // ---- Files into the database (uDoCoreActionFiles.cpp) --------------------------------------
  // Stores each file of StartPath/Qrv_FilesToDB in qrv_files and moves it to Success or Fail.
  void FilesToDB();
  void CheckQrvFilesTable();
  void SaveFileIntoDB(const std::string& fileName);

  // ---- Transaction control (uDoCoreActionControl.cpp) ----------------------------------------
  // The access letter ("n", "v", "e", "d") of the session's roles for the form; "" for a
  // session with the role "default". Conditions run in CoreParser, which must hold the values of
  // the record the task acts on. Raises "User does not have access to this structure...".
  std::string GetTransAccess(const std::string& transid);
  // Kind "t": the access letter; any other kind: the SQL filter of the "n" conditions for the
  // fields of form `transid`.
  std::string GetTransControlString(const std::string& kind, const std::string& transid, const XmlDoc* doc);
  std::string ConvertToExprg(const std::string& field, const std::string& type, const std::string& op,
                             const std::string& lo, const std::string& hi);
  std::string ConvertToCondStr(const std::string& field, const std::string& type, const std::string& op,
                               const std::string& lo, const std::string& hi);
  std::string GetTransControl(const std::vector<std::string>& expressions, const std::string& letters);
  // The conditions with their fields qualified and variable bounds put in as engine literals,
  // joined by " and ". Opens a transaction session on the form (CreateTransSession).
  std::string FrameCondStr(const std::vector<std::string>& conditions, const std::vector<std::string>& items,
                           const std::string& transid);

  // ---- FTP and remote calls (uDoCoreActionFtp.cpp) -----------------------------------------
  // They never raise: an error is their result. Without a host client (ftp) the action makes
  // its own on first use; every call ends disconnected. The FTP password is a secret of the
  // session's trace and log.
  std::string doFtpJob(XmlNode n);
  // Upload of the local file spath to tpath; "" or the error text. fDel "True" removes the
  // local file after the transfer. A missing local file is the error "File <spath> not found".
  // The local file is a data file of the start folder (or "ftplocalfolder"), opened once and
  // checked (`local`, or opened here); the delete removes spath only while it still is that file.
  // A download's local file is checked so before anything is received (uDoCoreActionFtp.cpp).
  std::string FileOut(const std::string& urlname, const std::string& uname, const std::string& pword,
                      const std::string& spath, const std::string& tpath, const std::string& fDel,
                      const TDataFile* local = nullptr);
  // Download of the remote file spath to tpath; fDel "True" removes the remote file.
  std::string FileIn(const std::string& urlname, const std::string& uname, const std::string& pword,
                     const std::string& spath, const std::string& tpath, const std::string& fDel);
  std::string doftpfiledel(XmlNode n);
  std::string doftpfoldercreate(XmlNode n);
  // Sends the request lines of n's first child, ":name" children replaced by variables, to
  // XCallMain of the service described at `name`; the answer, or the error's text.
  std::string doXCall(XmlNode n, int npos, const std::string& rowid);

  // ---- Table copy (uDoCoreActionCopy.cpp) ----------------------------------------------------
  // Variables into table rows; every value and key is bound. Raise what the datasets raise.
  TXDS* GetCopyTable(const std::string& S);
  void InitCopyToTable(const std::string& CTableNames);
  void CopyToTable(const std::string& CTableNames);
  void PostToTable(XmlNode n);

  // ---- Import tasks (uDoCoreActionImportTasks.cpp) ----------------------------------------------
  // The file named by the variable __file (its name, in the start folder) read into the form
  // by the registered import engine, which writes Results.txt there. Each raises its failure
  // (logged), except the SQL post and the report-view post, which answer "@error*<message> in
  // <form>", and the grid imports, which answer the failure's text.
  std::string CSVImport(XmlNode n);
  std::string OnCSVImporting(const std::string& name, const std::string& primaryfield, const std::string& groupfield,
                             const std::string& fieldvalues, const std::string& mapinfile,
                             const std::string& separator);
  std::string ExcelImport(XmlNode n);
  std::string SQLResultImport(XmlNode n);
  std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                      const std::string& PrimaryField, const std::string& SQLName);
  std::string PostFromIview(const std::string& Target, const std::string& GroupField,
                            const std::string& PrimaryField, const std::string& Map);
  std::string CopyCSVToDC(XmlNode n);
  std::string OnImportIntoGrid(const std::string& ImpTsName, const std::string& FieldValues,
                               const std::string& Separator, const std::string& MapinFile);
  // The report-view rows of rnode: the first row's column names (each followed by ","), and
  // the names and texts of row `row` (from 1).
  std::string GetIviewColNames();
  void GetIviewRowValues(int row, std::vector<std::string>& collist, std::vector<std::string>& vallist);

  // ---- Mail and messages (uDoCoreActionMail.cpp) -----------------------------------------------
  // Sends one mail through the registered mail composer: its answer; mstatus 1. Raises the
  // failure's text (left in errmsg, mstatus 2). Mail settings are never traced.
  std::string SendMail(XmlNode n);
  // Internal messages to the users of groups and to users: "Done" or the error text.
  std::string SendMessage(XmlNode n);
  // The lines l0, l1, ... of the node's first child with their ":name" tokens replaced, each
  // followed by one blank; "<mtype>`" before them when mtype is set.
  std::string showUserMessage(XmlNode node);
  // The evaluator's ShowMessage: the text with its tokens replaced, also added as a message.
  std::string OnShowMessage(const std::string& msg, const std::string& conresult);
  // A variable as an SQL literal: "c" quoted, "d" in the connection's date template, a missing
  // variable '', any other type unchanged.
  std::string GetPValue(const std::string& pName);

  // ---- Print, PDF and preview tasks (uDoCoreActionPrint.cpp) ----------------------------------
  // The tasks "pdf", "print form" and "preview form" for the task node n (children source,
  // pdfformlist / printformlist / previewformlist, pdffilename, showpdf, printpdf, savetodb,
  // dsign, filename), each through a print dispatcher made by CreatePrintDocs.
  std::string PdfTask(XmlNode n);
  std::string PrintFormTask(XmlNode n);
  std::string PreviewFormTask(XmlNode n);
  // The evaluator's pdf, printform and previewform functions.
  std::string DoPdf(const std::string& Source, const std::string& formname, const std::string& pdffilename,
                    const std::string& showpdf, const std::string& dsign, const std::string& printpdf,
                    const std::string& savetodb);
  std::string DoPrintForm(const std::string& Source, const std::string& PrintFormName);
  std::string DoPreviewForm(const std::string& Source, const std::string& PreviewFormName,
                            const std::string& PFormFileName, const std::string& SavetoDB);
  // "fastreport" when the form named by the variable ":name" is a report-designer form, else "".
  std::string GetPrintFormKind(const std::string& formref);
  // s up to its first "." when it has an extension; else s.
  static std::string FileNameWithoutExt(const std::string& s);
  // The record ids of SelectedRowList's data rows: without repeats, or every row with the
  // rows' print forms (column f_printformname).
  void GetSelectedRecordIds(std::vector<std::string>& list) const;
  void GetSelectedRecordIdsAndForms(std::vector<std::string>& ids, std::vector<std::string>& forms) const;
  // Copies the produced file(s) into <Qrv_PrintFilePath>/<transid>/<prefix>_<name>; several:
  // the file's name part is a "|" list of names in its folder (".pdf" ones in its PDF folder).
  void CopyToPrintFilePath(const std::string& file, const std::string& prefix, bool several);
  // Runs the print-job queue; never raises (its error is left in errmsg). Answers "".
  std::string BulkPrinting();
  // The evaluator's znprint: runs the print definition ZnPrintDefName and answers its files as
  // comma text; a failure is traced, logged and raised again with its message.
  std::string ZnPrint(const std::string& ZnPrintDefName);

  // ---- Unattended jobs run by a job host or a scheduled script ----------------------------
  // Each handles every pending row of its queue; a failing row is recorded and the loop goes on.
  // Transid non-blank: only overdue tasks of that form.
  void ActOnOverDue(const std::string& Transid);
  void BulkApprove();
  // The pending rows of qrv_mailjobs (in service mode outside a script only the row of
  // jobid), one mail each; every row starts from the mail settings as they stood before the
  // pass, and they are given back at its end.
  void BulkEmail();
  // The pending requests of Qrv_ReportJob_Table (an identifier): a report view goes to the
  // host (LoadIview), a form record's report-designer form is exported as HTML and stored.
  void LoadHtmlReport();
  // The mail node of the work query's current row: sent, and the row's outcome written.
  void PrepareMailNode();
  // The user's trimmed Email ("" without a row). MailFrom becomes it; with a stored
  // EmailPassword (a secret) the address and that password become the mail login.
  std::string GetUserMailFrom(const std::string& user);
  // mstatus, errmsg and SchJobid into the current row (bound values); raises on an engine
  // without a statement for it.
  void UpdateMailJobStatus();
  // The objects that serve form `name` in this pass, made on first use; ClearDbObjs frees
  // them all (the evaluator and store the action borrowed from them included).
  pDbObj GetDbObj(const std::string& name);
  void ClearDbObjs();
  // Loads, fills and validates the record the current row names (transid, recordid); its
  // evaluator and store become the action's.
  void LoadJobRecord();
  void UpdateReportJobStatus();
  // A form request: the row's print form exported as HTML into its folder (inside the start
  // path's Printdocs), stored in the row's TableName when one is given. A refused name
  // raises; a print failure raises only in service mode.
  void PrintFastReportAsHTML(const std::string& pTransid);
  // The file into a new row of the report HTML table (created on first use); the file is
  // deleted afterwards, and kept only when the table step failed. Never raises but for a
  // missing file.
  void SaveFastReportHtmlInToDB(const std::string& table, const std::string& file);
  // Every row of Qrv_ReportJob_Table, whatever its status.
  void DeleteProcessedRecord();
  void RepostGenmap();
  // Marks every pending batch (status null or 0) of the job table claimed (-1) in a committed
  // transaction of its own; the claimed job ids as a list of quoted literals, "" when none is
  // pending. Raises the database's error text after rolling back. `held` is the pass's claim,
  // which holds the batches until it ends (without one they are held only during the call);
  // batches a run that ended left at -1 are pending again first.
  std::string ClaimPendingJobs(const std::string& table, TQueueClaim* held = nullptr);

 private:
  // The row loop of ActOnOverDue (bulk false) and BulkApprove (bulk true) over q's rows.
  // Rows that claim does not hold are left to the pass that does.
  void RunWorkflowRows(TXDS& q, bool bulk, const TQueueClaim* claim = nullptr);
  // One statement with every value bound ("c" character, "n" number).
  void ExecBound(const std::string& sql, std::initializer_list<std::pair<std::string, const char*>> values);

 public:

  // ---- Scheduled jobs of a job host (uDoCoreActionScriptJobs.cpp) ---------------------------
  // With ScriptDataFromTable: every pending row of the script-job queue, each row's outcome
  // written into it. Otherwise the active job definition named ScriptName (case ignored):
  // a schedule first publishes the next run as a key holding JobVal in the Redis store at
  // JobRedisHost, then a built-in job name runs that job and any other name the definition's
  // script. An unknown job or an empty script runs nothing. Any failure is raised after the
  // evaluator's script flag is cleared; a store that cannot be reached means nothing runs.
  void ExecuteScript(const std::string& ScriptName);
  // "host" or "host:port".
  std::string JobRedisHost = "127.0.0.1:6379";

  // ---- The scheduled import's data-upload job ----------------------------------------------
  // Posts this worker's share (Import.Start_ThreadID) of every "inprogress" job row of
  // Import.ImpJobId for the session's user; leaves the six counters in Counts and any error
  // text in errmsg. Raises only on a lost database connection (and on a failure to read the
  // job rows themselves).
  void DoCSVImportJob();
  // The user's groups, comma-separated; "" when there are none.
  std::string GetUserGroup(const std::string& uname);
  std::string GetValueFromTask(const std::string& paramString);

  // Appends a command entry, left open for further pairs and the closing "},".
  void createcmdnode(const std::string& cmd, const std::string& val);
  // Appends the application's text for the message (double quotes removed) and a comma.
  void createmsgnode(const std::string& msg);
  // A text as the content of a JSON string (without the quotes); handlers write their
  // further pairs with it.
  static std::string JsonText(const std::string& s);

  // ---- Fields ------------------------------------------------------------------------------
  std::unique_ptr<ServiceSoap> HTTPRIO1;  // the last remote call's client
  XmlNode tnode, pnode, cnode;
  TConditionSet cset = csAnyTrue;
  TOpset op = osIf;
  TFennicEVAL* tempParser = nullptr;  // the own evaluator while a lent one is in use
  TZnProvider* qrv = nullptr;
  TXDS* CopyTable = nullptr;  // one of CopyTables
  std::unique_ptr<TXDS> CopyPost;
  std::vector<std::pair<std::string, std::unique_ptr<TXDS>>> CopyTables;
  std::string CopyTablesAtLoad;
  std::string NoAppend;
  std::string pageaction, TransAccess;
  std::vector<std::string> CopyRecordIds;
  bool mexec = false, mclose = false, refreshData = false;
  std::vector<std::string>* fnames = nullptr;
  std::string act;
  std::string name;
  std::string failmessage;
  bool breakonerror = false;
  bool downloadfilepath = false;
  bool SavefrToDB = false;
  bool isCSVDataUpload = false;
  std::string tempdatatablename;
  std::unique_ptr<XmlDoc> xml;
  XmlNode mailnode;
  std::string mailfrom;
  std::unique_ptr<TXDS> cxds;
  std::unique_ptr<TXDS> jxds;
  std::unique_ptr<TXDS> sjxds;
  pDbObj Dbobj = nullptr;
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  int mstatus = 0;
  std::string Error_msg;
  std::unique_ptr<std::vector<std::string>> File_List;
  std::vector<std::string> WeekDaysList, DefJobsList;
  std::string Job_ScriptName;
  XmlNode root;
  TOnDoAction OnDoAction;
  TOnGetparser OnGetparser;
  TOnAssignparser OnAssignParser;
  TOnGetStructure OnGetStructure;
  std::string Container;
  TFtpClient* ftp = nullptr;  // the host's
  TDoShowRealted ShowRelated;
  std::vector<std::string> varComps;
  TFennicEVAL* CoreParser = nullptr;  // the own evaluator or a lent one
  std::string stype;
  std::string sName;
  std::string RecId;
  std::string AssTStruct, transid, iviewtable;
  TStoreData* StoreData = nullptr;  // lent
  TStructDef* SDef = nullptr;
  TSaveFromAction SaveFromAction;
  TLoadDataInAction LoadDataInAction;
  TDeleteDataInAction DeleteDataInAction;
  TCancelDataInAction CancelDataInAction;
  TOpenDataInAction OpenDataInAction;
  TPageDataInAction PageDataInAction;
  TSetValueInAction SetValueInAction;
  TDoFillInAction DoFillInAction;
  TPostIviewFromAction PostIviewFromAction;
  TCopyCSVToDCInAction CopyCSVToDCInAction;
  std::vector<std::string> flist;
  std::unique_ptr<XmlDoc> tmpxml, MainXML;
  std::string fldnode, cmdnode, msgnode, formControlNode;
  std::unique_ptr<TStringGrid> SelectedRowList;
  bool isScheduled = false;
  bool ValidateBeforeImpFlag = false, exportfp3 = false;
  std::string schActName;
  TValidate* MainValidate = nullptr;
  std::string actEvent;
  bool FromRemoteDoAction = false;
  bool Moved_To_Other_Page = false;
  bool SavedFromAction = false, errorinactionsave = false;
  XmlNode rnode;
  TLoadIview LoadIview;
  TAssignIviewProps AssignIviewProps;
  TOnUpdateDigiSign OnUpdateDigiSign;
  std::string DSignStatus, DSignResult, DSignMsg;
  std::string VisibleDCs;
  XmlNode enode;
  std::string Qrv_ReportJob_Table;
  std::string errmsg;
  bool ErrInImport = false;
  // The worker's data-upload job: set once by the worker, completed from each job row.
  TImportRequest Import;
  TImportCounters Counts;
  std::vector<std::string>* ScriptParamList = nullptr;  // "name(T)=value" lines; the job's
  bool ForZnService = false, ScriptDataFromTable = false;
  TOnUpdateExportJobDetails OnUpdateExportJobDetails;
  TOnAddExportJobsException OnAddExportJobsException;
  std::string jobid, JobVal;
  TLoadAndSave LoadAndSave;
  int dtopint = 0;
  bool ForZnScript = false;
  std::string SchJobid;
  int ZnImportCalls = 0;  // the ZnImport calls made so far by this job's scripts

 private:
  // The task keywords' handlers, in the dispatch table's order (uDoCoreActionExecute.cpp).
  struct TTaskRow;
  static const std::vector<TTaskRow>& TaskTable();
  std::string RunUserDefinedTask(XmlNode pnode);
  std::string AsMessage(const std::string& result);  // also added to the message list
  void Command(const std::string& cmd, const std::string& val);  // a whole command entry
  void AddPair(const std::string& key, const std::string& value);  // ,"key":"value"
  // One formcontrol object of the members in order.
  void AppendControl(const std::vector<std::pair<std::string, std::string>>& members);
  bool TextCondition(const std::string& s);
  void EvalExprSetForRows(const std::vector<std::string>& lines);
  void RunLines(const std::vector<std::string>& lines);
  void BindEvents(TFennicEVAL& p);
  void UnbindEvents(TFennicEVAL& p) const;
  std::vector<TFennicEVAL*> boundParsers_;
  // The items of a "|"-separated pair list (quoted items kept whole, blanks also separate).
  static std::vector<std::string> PairItems(const std::string& text);
  bool FormAccess(const std::string& form);  // false: no access
  // After a load of form: the "loadtstruct" command for CoreParser's "recordid", or the
  // message that none is available; answers "recordid=" + that id.
  std::string LoadTstructCommand(const std::string& form);
  // A message object of its own whose member errfld names the failing field and row; the
  // messages that follow go into a new one.
  void AddErrorField(const std::string& message, const std::string& field, const std::string& row);
  void SetContainer(const std::string& showin, const std::string& visible, bool lower);
  std::string VarValue(const std::string& name);  // CoreParser's; "" without one
  void WriteDownload(const std::string& table, const std::string& recordId, const std::string& file,
                     const std::string& folder);
  std::string RenderBound(const std::string& bound, const std::string& type) const;
  std::string SqlValue(const std::string& bound, const std::string& type) const;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // "" on success, else "@error*" + message + " in " + Transid.
  std::string DoRapidSQLPost(const TImportRequest& r);
  void LogEntry(const std::string& tagAndMessage) const;
  std::unique_ptr<TValidate> ownValidate_;  // the current job row's MainValidate
  TFtpClient& FtpClient();
  std::string FtpPath(const std::string& value);
  std::string ReplaceTokens(const std::string& line);
  std::unique_ptr<TFtpClient> ownFtp_;
  // Import tasks.
  std::string ImportFileName();
  void OpenResultsFile();
  std::string ImportDelimited(const std::string& form, const std::string& primaryField, const std::string& groupField,
                              bool header, const std::string& sep, const std::vector<std::string>& map);
  std::string CopyToGrid(const std::string& form, bool header, const std::string& sep, std::vector<std::string> map);
  TValidate* ImportValidate(const std::string& form, double& primaryId, bool& created);
  std::unique_ptr<TStructDef> ownSDef_;         // made by an SQL-result import without SDef
  std::unique_ptr<TValidate> ownTaskValidate_;  // made by an SQL-result import without MainValidate

  // Print tasks.
  struct TPrintInputs;
  std::string PDF(const TPrintInputs& in);
  std::string PrintOrPreview(const TPrintInputs& in, bool preview);
  std::string DoFastReportPrint(const TPrintInputs& in, const std::string& kind);
  std::string RunPrintKind(const TPrintInputs& in, const std::string& kind);
  void SignPdf(const std::string& form, const std::string& file);
  void ReportPrintFailure(const std::string& tag);
  // The id column of SelectedRowList (-1: none) and its f_printformname column (-1: none).
  void SelectedColumns(int& idCol, int& formCol) const;
  // A dispatcher with this action's provider, form, evaluator and record store (or CallFromIview).
  std::unique_ptr<IPrintDocs> NewPrintDocs();

  // Scheduled jobs. The definition row stays current on cxds while the next run is worked out.
  void LoadJobDef(const std::string& jobname, std::vector<std::string>& lines);
  void ComputeNextJobRun();
  void RunDefaultJob(const std::string& jobname);
  void FillWeekDays();
  void FillDefaultJobs();
  void RunScriptJobs();
  void LoadScriptDef(const std::string& scriptname, std::vector<std::string>& lines);
  void UpdateScriptJobStatus(const std::string& id, const std::string& status, bool IsStart);

  std::unique_ptr<TEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> ownParser_;
};

}  // namespace qrv
