// TFennicEVAL: the evaluator every engine object creates. It is TEVAL with the platform's
// function library: form data, formatting, fields and sequences, system variables, stock, and
// the host events through which everything that needs an owner (a form session, the action
// engine, a report view) is handed to that owner. The evaluator itself opens no window, saves
// no transaction and sends no mail. One evaluator per thread.
//
// Form values come from exactly one source: the definition buffer when one is attached
// (StructDef, the import path), else the record store (StoreData), else the owner through
// OnGetValue and the other host events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/UParse.h"
#include "evaluator/uRecordAccess.h"
#include "evaluator/uValueStock.h"
#include "session/uHttpTransport.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TXDS;
class TBOM;
class IProcessLauncher;
struct TStringGrid;

// ---- Host events (an unassigned one leaves its function without effect) -------------------
using TOnGetValue = std::function<void(const std::string& FieldName, int Rowno, std::string& Value,
                                       double& IdValue)>;
using TOnGetSubValue = std::function<std::string(const std::string& Fieldname, int RowNo, int ParentRowNo)>;
using TOnSetValue = std::function<void(const std::string& FieldName, int Rowno, const std::string& Value)>;
using TOnGetLedgerDetails = std::function<void(
    const std::string& Refno, double RefDt, const std::string& ChequeNo, double ChqDt,
    const std::string& BnkName, const std::string& t1narr, double trans1id, const std::string& Mname,
    std::string& ResultStr)>;
using TOnSetSequence = std::function<void(const std::string& sTransid, const std::string& FieldName,
                                          const std::string& Prefix)>;
using TOnReplaceTempTable = std::function<std::string(const std::string& s)>;
using TOnGetRCell = std::function<std::string(const std::string& ColName, int RowNo)>;
using TonHidecolumn = std::function<void(const std::string& columnname)>;
using TonActivateTotal = std::function<void(const std::string& ordno, const std::string& active)>;
using TOnGetCell = std::function<std::string(const std::string& ColName, const std::string& RColName,
                                             const std::string& Rvalue)>;
using TOnGetSubTotal = std::function<double(const std::string& DetFldName, int ParentRowNo)>;
using TOnGetSubDelimiterStr = std::function<std::string(const std::string& DetFldName,
                                                        const std::string& Delimiter,
                                                        const std::string& Quoted, int ParentRowNo)>;
using TOnFill = std::function<void(const std::string& xmlstring)>;
using TOnBulkPrinting = std::function<void(const std::string& sqlstring)>;
using TOnGetSubRow = std::function<int(const std::string& Fieldname, const std::string& FieldValue,
                                       int ParentRowNo)>;
using TOnSubSumTill = std::function<double(const std::string& ClassificationFld,
                                           const std::string& ClassificationValue,
                                           const std::string& CumulationFld, int Rowno, int ParentRowNo)>;
using TOnSubSum = std::function<double(const std::string& ClassificationFld,
                                       const std::string& ClassificationValue,
                                       const std::string& CumulationFld, int ParentRowNo)>;
using TOnInitGrid = std::function<void(int FrameNo)>;
using TOnDoFillGrid = std::function<void(const std::string& FgName)>;
using TOnRefreshFrame = std::function<void(int FrmNo)>;
using TOnCreatePkt = std::function<void(const std::string& sTransid, const std::string& recid)>;
using TOnLoadAndSave = std::function<std::string(const std::string& pTransid, const std::string& pRecordId,
                                                 const std::string& pRefreshPopGrid)>;
using TOnSaveTrans = std::function<std::string()>;
using TOnValidateTrans = std::function<std::string()>;
using TOnCopyTrans = std::function<void(double pRecordId)>;
using TOnCopyTransAndSave = std::function<void(const std::string& SrcTransid, double SrcRecid,
                                               const std::string& FldDets)>;
using TOnDupTrans = std::function<void(const std::string& sTransid, double sRecId,
                                       const std::string& tTransid, double tRecid)>;
using TOnLoadTrans = std::function<std::string(const std::string& Transid, double Recordid)>;
using TOnEndTrans = std::function<std::string()>;
using TOnWithTransSetValue = std::function<void(const std::string& FieldName, int Rowno,
                                                const std::string& Value)>;
using TOnSetValidValue = std::function<std::string(const std::string& FldName, int RowNo)>;
using TOnSetCaption = std::function<void(const std::string& FldName, const std::string& FldCaption)>;
using TOnRefreshField = std::function<std::string(const std::string& FldName, int RowNo)>;
using TOnNewTrans = std::function<void()>;
using TOnSetTabStop = std::function<void(const std::string& FldList)>;
using TOnSetFont = std::function<void(const std::string& Fieldname, const std::string& Condition,
                                      const std::string& TrueStr, const std::string& FalseStr)>;
using TOnSetFieldStatus = std::function<void(const std::string& FldDet)>;
using TOnSetFocus = std::function<void(const std::string& Ffld, int FRow)>;
using TOnSetBtnStatus = std::function<void(const std::string& BtnDet)>;
using TOnSetDcStatus = std::function<void(const std::string& DcDet)>;
using TOnSendMail = std::function<std::string(XmlNode XmlString)>;
using TFillOnLoad = std::function<void(const std::string& SQLText)>;
using TOnCallStoreDependency = std::function<std::string(XmlDoc& SXML, const std::string& Transid)>;
using TOnShowReport = std::function<void()>;
using TOnSendToSign = std::function<std::string(const std::string& Transid, const std::string& FormName,
                                                const std::string& FieldName)>;
using TOnDupRow = std::function<void(int nFrmNo, int SrcRow, int TgtRow)>;
using TOnSelectNext = std::function<void(const std::string& FldName, int RowNo)>;
using TOnSelectFirst = std::function<void(const std::string& FldName, int RowNo)>;
using TPostRowDataFromIview = std::function<void(const std::string& pTransid, const std::string& primaryfield,
                                                 const std::string& mapstring)>;
using TReSendWorkFlowMail = std::function<void(const std::string& sTransid, double sRecid, int sAppLevel)>;
using TOnSaveJSONData = std::function<std::string(const std::string& JSONStr)>;
using TOnGetJsonValue = std::function<std::string(const std::string& JsonInput, const std::string& Class1,
                                                  const std::string& Class2, const std::string& Class3,
                                                  const std::string& Class4, const std::string& Class5)>;
using TOnRapidImport = std::function<void(const std::string& ImpJobid, const std::string& ImpJobValue,
                                          const std::string& BackgroundProcess,
                                          const std::string& BackgroundProcessFromInMemory,
                                          const std::string& HostName, const std::string& pwd, int timeout)>;
using TOnCreateIview = std::function<std::string(const std::string& ivName, const std::string& ivCap,
                                                 const std::string& sqltext, const std::string& paramtext)>;
using TOnSaveIview = std::function<std::string(const std::string& ivname, const std::string& defaultPage)>;
using TOnDeleteIview = std::function<std::string(const std::string& ivName)>;
using TOnSendEMail = std::function<void(const std::string& EMailDefName)>;
using TOnZnPrint = std::function<std::string(const std::string& ZnPrintDefName)>;
using TOnZnImport = std::function<void(const std::string& ZnImpDefName,
                                       const std::string& SourceFilePathAndName,
                                       const std::string& ZnImpUserName)>;
using TOnZnExecuteAPI = std::function<std::string(const std::string& ExecAPIDefName)>;

// A file dialog of an interactive owner: true with the chosen name when the user confirms.
using TFileDialog = std::function<bool(std::string& FileName)>;

class TFennicEVAL : public TEVAL {
 public:
  // Both are borrowed. `dbm` is the provider's database manager: the SQL-driven functions and
  // the owners' datasets (znds, cxds) need it; without it they are unavailable.
  explicit TFennicEVAL(TEvalProvider* ZnPro, TDBManager* dbm = nullptr);
  ~TFennicEVAL() override;

  // ---- The object and the dispatch (UFennicEVAL.cpp; host-event rows: UFennicEVALHost.cpp) ---
  // Runs the base's built-in function first, then this class's own of the same name. A failure
  // is logged and gives the empty result, unless raiseonactionerr (or a pending action error)
  // makes it raise.
  void CallFunction(const std::string& FName, TParamArray& FParam, int ParamCount,
                    std::string& Result) override;

  // ---- Sources of the form-data functions (borrowed; inline here) ---------------------------
  IRecordAccess* StoreData() const { return fStoreData; }
  void SetStoreData(IRecordAccess* store) { fStoreData = store; }
  IRecordAccess* WithTransStoreData() const { return wStoreData; }
  void SetWithTransStoreData(IRecordAccess* store) { wStoreData = store; }
  IRecordAccess* StructDef() const { return fStructDef; }
  // Also selects the buffer as the source.
  void SetStructDef(IRecordAccess* sdef) {
    fStructDef = sdef;
    WorkOnStructDef = true;
  }

  // ---- Form data (UFennicEVALData.cpp) ------------------------------------------------------
  double Total(const std::string& PFieldName);
  double Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
             const std::string& CumulationFld);
  double Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
             const std::string& CumulationFld, int ParentRowNo);
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int Rowno);
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int Rowno, int ParentRowNo);
  int GetMax(const std::string& pFieldName);
  int GetMin(const std::string& pFieldName);
  std::string GetValue(const std::string& pFieldname, int RowNo);
  std::string GetValue(const std::string& pFieldname, int RowNo, int ParentRowNo);
  double GetId(const std::string& pFieldName, int RowNo);
  int GetRow(const std::string& pFieldName, const std::string& Fieldvalue);
  int GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int ParentRowNo);
  int GetRowCount(const std::string& pFieldName);
  std::string GetOld(const std::string& pFieldName, int RowNo);
  double GetOldId(const std::string& pFieldName, int RowNo);

  // The store view (the attached store whatever the source selection).
  double TotalFromSD(const std::string& name);
  double SumFromSD(const std::string& cls, const std::string& value, const std::string& cum,
                   int tillRow);
  int GetMaxFromSD(const std::string& name);
  int GetminFromSD(const std::string& name);
  std::string GetValueFromSD(const std::string& name, int RowNo);
  double GetIdFromSD(const std::string& name, int RowNo);
  int GetRowFromSD(const std::string& name, const std::string& value);
  int GetRowCountFromSD(const std::string& name);

  // ---- Stock (UFennicEVALStock.cpp) ---------------------------------------------------------
  // The stock object's valuations with the evaluator's settings (the variables
  // m_getcostrate_w_rebuild, m_w_costquery, ActiveFrame, ActiveRow, recordid). GetCostRate is
  // 0 unless a store is attached or the stock object is in query mode; GetStockValue and
  // GetClosingStock copy the movement totals into the stock variables.
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& plocid, double pCompid, double pBranchid, double pBatchid);
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                       const std::string& plocid, double pCompid, double pBranchid, double pBatchid);
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& plocid, double pCompid, double pBranchid, double pBatchid);

  // A bill-of-materials object on this evaluator's connection, session and temp-table handler,
  // for one operation.
  std::unique_ptr<TBOM> CreateBOMObject();

  // ---- Formatting, padding, rounding (UFennicEVALFormat.cpp) --------------------------------
  std::string FormatValue(const std::string& value, int Declen, const std::string& ApplyCommas,
                          const std::string& MillionRep);
  std::string FormatAmount(double Value, int DecLen, const std::string& withComma,
                           const std::string& MillionRep, const std::string& NegativeRep,
                           const std::string& PositiveRep);
  std::string FormatAccAmount(double Value, int DecLen, const std::string& withComma,
                              const std::string& MillionRep, const std::string& MALIE,
                              const std::string& Rep);
  static std::string LeftPad(const std::string& S, int MaxLength, char c);
  static std::string Pad(const std::string& S, int MaxLength, char c);
  double GetRoundOff(const std::string& ColumnName, const std::string& RowId, int SumTill, int RoundTo);
  static double Getinteger(double Value);
  static int GetLength(const std::string& value);  // UTF-16 code units
  static int GetMod(int Value, int Divisor);       // raises on a divisor of 0

  // ---- Fields, sequences, system ----------------------------------------------------------
  // (UFennicEVALField.cpp; DoMassUpdate in UFennicEVALMassUpdate.cpp)
  std::string FieldChanged(const std::string& FieldName, int RowNo);
  std::string SetValue(const std::string& FieldName, int Rowno, const std::string& Value);
  std::string SetSequence(const std::string& FieldName, const std::string& Prefix);
  std::string SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                             const std::string& Prefix);
  std::string SendToSign(const std::string& TransId, const std::string& FormName);
  void RegisterVarsFromSQL(const std::string& SQLText);
  std::string SetSystemVar(const std::string& name, const std::string& value);
  // Starts nothing: the session id becomes "~" + Cmd, as in an unattended run.
  void XRun(const std::string& Cmd);
  std::string RunOpenDialog();
  std::string RunSaveDialog();
  static std::string GetCommaItem(const std::string& s, int n);
  // Applies the change described by row 1 of the attached record store to the definition
  // nodes listed in Qrv_AppMgr: one transaction per form, ended on every path; summary in
  // <StartPath>Results.txt.
  void DoMassUpdate();
  struct TMassChange {
    std::string code;    // definition code of the node's setting; "" for none
    std::string column;  // qrvflds column; "" for none
    std::string search, replace, readonly, visible;
  };

  // ---- Files from templates (UFennicEVALFiles.cpp) ------------------------------------------
  // A placeholder is "{" name "}": a field of the attached store (its n-th use in the file
  // takes row n; a name that is no field is removed) or, without a store, a variable.
  // filewrite: a line whose first grid field belongs to a frame not repeated yet is written
  // once per row of that frame. Raises when the template or the target fails.
  void DoFileWrite(const std::string& Formatfile, const std::string& TargetFile);
  // The same without repetition; in service mode the template is read from the current folder
  // and the target written into StartPath (its name added to FilesGeneratedByFunctions).
  void WriteToFile(const std::string& FormatFile, const std::string& TargetFile);
  // Fills the template from each row of Sql (only the first placeholder of a line, a column
  // name): one file per row named by its column filename, or one file TargetFile for all, with
  // the template's extension (".txt" without one). Never raises: BulkFileOutput names the
  // last file, or holds "error" and the message.
  void BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile, const std::string& Sql);
  // An empty document through the registered word-document factory (raises without one) when
  // the file does not exist, then the file is opened, except in service mode.
  void CreateWordDoc(const std::string& FileName);
  std::string FilesGeneratedByFunctions;
  IProcessLauncher* Launcher = nullptr;  // borrowed; opens files; none opens nothing

  // ---- Records, images, SQL re-saves (UFennicEVALRecord.cpp) --------------------------------
  // The non-empty values of the field over the live rows of the attached store, comma-joined;
  // quoted ("true"/"t") in single quotes and marking UsedQuotedStr, unique skipping repeats.
  std::string GetAllValues(const std::string& FName, const std::string& Quoted,
                           const std::string& UniqueVal);
  // The variables the field's calculation expression uses (no system variables, not the
  // field itself), found by evaluating it; the caller's Varsused is kept.
  std::string GetDependency(const std::string& PFieldName);
  // Site number, yyyymmddhhnnss of the session clock, a 4-digit counter per second, SesCount.
  std::string RandomNo();
  // Writes the image of the record from the table <form><field> to FileName.<ftype>; never raises.
  void SaveImage(const std::string& Transid, const std::string& FieldName, double RecordId,
                 const std::string& FileName);
  std::string GetSourceImage(const std::string& Transid, const std::string& ImgFldName, double Recid);
  // OnLoadAndSave(transid, recordid, "f") for each row of the statement.
  void SqlReSave(const std::string& SQLText);
  void FetchData(const std::string& FldName);

  // ---- HTTP API calls (UFennicEVALAPI.cpp) --------------------------------------------------
  // One request (TLS 1.2, chain and host verified, up to 15 redirects): "get" with ParamStr
  // encoded as query, "put", "patch", anything else POST with ReqStr or the items of
  // BodyParamStr as body. Logged in ZnAPIJobDetails (credential headers and registered
  // secrets never stored). Returns the answer, or the failure text ("Invalid request" for a
  // 400); never raises for a failed request.
  std::string ExecuteAPI(const std::string& ReqId, const std::string& UrlStr, const std::string& ServiceName,
                         const std::string& ServiceMethod, const std::string& ParamStr,
                         const std::string& HeaderStr, const std::string& ReqStr,
                         const std::string& ScrptName = {}, const std::string& BodyParamStr = {});

  // ---- Variables from stored job definitions (UFennicEVALField.cpp) -------------------------
  // A value registered from a definition (an import or API definition) is remembered as such:
  // a later call with another definition does not take it for a value the script set.
  void RegisterDefinitionVar(const std::string& name, char type, const std::string& value);
  // The variable exists and its value is not the one a definition registered.
  bool IsScriptValue(const std::string& name);

  // ---- Number texts (UFennicEVAL.cpp) -------------------------------------------------------
  // The general text of a double (15 significant digits, the session's decimal separator).
  std::string numtext(double x) const;
  static std::string inttext(long long n) { return std::to_string(n); }

  // ---- Owners' datasets, made on first use from the database manager (UFennicEVAL.cpp) ------
  TXDS* znds();
  TXDS* cxds();
  TDBManager* dbm = nullptr;

  // ---- Fields ------------------------------------------------------------------------------
  int FieldWidth = 0;  // of the field a form-data read found last
  int FieldDec = 0;
  std::unique_ptr<TValueStock> valuestock;
  TStringGrid* StringGrid = nullptr;                  // a report view's; not used here
  std::vector<std::string>* GrandTotals = nullptr;    // a report view's; not used here
  std::vector<std::vector<std::string>>* TotalsList = nullptr;  // a report view's; not used here
  bool WorkOnStoreData = true;
  bool WorkOnStructDef = false;
  // Design time: the form-data functions record the field names they are given in Varsused,
  // and the functions that change data (ChangesData) give "" without running.
  bool FromDev = false;
  std::string BulkFileOutput;
  std::string SchJobid;
  bool ForZnScript = false;
  TFileDialog OpenDialog1;
  TFileDialog SaveDialog1;

  TOnGetValue OnGetValue;
  TOnGetSubValue OnGetSubValue;
  TOnSetValue OnSetValue;
  TOnGetLedgerDetails OnGetLedgerDetails;
  TOnSetSequence OnSetSequnce;
  TOnReplaceTempTable OnReplaceTempTable;
  TOnGetRCell OnGetRCell;
  TonHidecolumn OnHidecolumn;
  TonActivateTotal onActivateTotal;
  TOnGetCell OnGetCell;
  TOnGetSubTotal OnGetSubTotal;
  TOnGetSubDelimiterStr OnGetSubDelimitedStr;
  TOnFill OnFill;
  TOnBulkPrinting OnBulkPrinting;
  TOnGetSubRow OnGetSubRow;
  TOnSubSumTill OnSubSumTill;
  TOnSubSum OnSubSum;
  TOnInitGrid OnInitGrid;
  TOnDoFillGrid OnDoFillGrid;
  TOnRefreshFrame OnRefreshFrame;
  TOnCreatePkt OnCreatePkt;
  TOnLoadAndSave OnLoadAndSave;
  TOnSaveTrans OnSaveTrans;
  TOnValidateTrans OnValidateTrans;
  TOnCopyTrans OnCopyTrans;
  TOnCopyTransAndSave OnCopyTransAndSave;
  TOnDupTrans OnDupTrans;
  TOnLoadTrans OnLoadTrans;
  TOnEndTrans OnEndTrans;
  TOnWithTransSetValue OnWithTransSetValue;
  TOnSetValidValue OnSetValidValue;
  TOnSetCaption OnSetCaption;
  TOnRefreshField OnRefreshField;
  TOnNewTrans OnNewTrans;
  TOnSetTabStop OnSetTabStop;
  TOnSetFont OnSetFont;
  TOnSetFieldStatus OnSetFieldStatus;
  TOnSetFocus OnSetFocus;
  TOnSetBtnStatus OnSetBtnStatus;
  TOnSetDcStatus OnSetDcStatus;
  TOnSendMail OnSendMail;
  TFillOnLoad OnFillOnLoad;
  TOnCallStoreDependency OnCallStoreDependency;
  TOnShowReport OnShowReport;
  TOnSendToSign OnSendToSign;
  TOnDupRow OnDupRow;
  TOnSelectNext OnSelectNext;
  TOnSelectFirst OnSelectFirst;
  TPostRowDataFromIview PostRowDataFromIview;
  TReSendWorkFlowMail ReSendWorkFlowMail;
  TOnSaveJSONData OnSaveJSONData;
  TOnGetJsonValue OnGetJsonValue;
  TOnRapidImport OnRapidImport;
  TOnCreateIview OnCreateIview;
  TOnSaveIview OnSaveIview;
  TOnDeleteIview OnDeleteIview;
  TOnSendEMail OnSendEMail;
  TOnZnPrint OnZnPrint;
  TOnZnImport OnZnImport;
  TOnZnExecuteAPI OnZnExecuteAPI;

  // The registered names in registration order with their type letters.
  struct TLibraryName {
    const char* name;
    char type;
  };
  static const std::vector<TLibraryName>& LibraryNames();

 private:
  // ---- Helpers, each in the file of the section it serves -----------------------------------
  // (the dispatch, the conversions and the design-time recording: UFennicEVAL.cpp)
  // The rows of the dispatch tables; the host-event rows live in UFennicEVALHost.cpp.
  void Dispatch(int id, const std::string& name, TParamArray& p, std::string& Result);
  bool DispatchHost(int id, TParamArray& p, std::string& Result);
  void HandleFailure(const std::string& message);
  void UpdateMassNode(XmlNode node, const TMassChange& change, const std::string& form,
                      const std::string& fname, TXDS& fields);
  static bool ChangesData(const std::string& lowerName, const TParamArray& p);

  // Argument conversions of the dispatch tables; a text that does not convert raises.
  int ToInt(const std::string& p) const;
  double ToNum(std::string_view p) const;
  double ToDateTime(const std::string& p) const;
  void PrepareValueStock();
  int IntVarOr1(const std::string& name);
  double ToDate(const std::string& p) const;

  // Design-time recording of a field name.
  void Used(const std::string& name);
  void LogRoutine(std::string_view routine, std::string_view message);
  void TraceLine(const std::string& line);

  // The selected source of the form-data functions; nil when none is selected or attached
  // (the owner's host events answer then).
  IRecordAccess* Source() const;
  static bool IsNumber(const IRecordAccess& src, std::string_view type);
  // Each form-data function once, over either source.
  double TotalOf(IRecordAccess& src, const std::string& name);
  double SumOf(IRecordAccess& src, const std::string& cls, const std::string& value, const std::string& cum,
               int tillRow);
  int Extreme(IRecordAccess& src, const std::string& name, bool max);
  std::string ValueOf(IRecordAccess& src, const std::string& name, int RowNo);
  int RowOf(IRecordAccess& src, const std::string& name, const std::string& value);
  int RowCountOf(IRecordAccess& src, const std::string& name);
  // The store GetValue reads for a name: the with-transaction store unless "parent.".
  IRecordAccess* ValueStore(std::string& name) const;

  std::string GroupDigits(const std::string& s, const std::string& MillionRep);
  static std::string StripCommas(const std::string& s);

  using TOccurrences = std::map<std::string, int>;
  using TOnGridField = std::function<void(int frame, const std::string& partialLine)>;
  std::string ExpandTemplateLine(std::string line, TOccurrences& seen, const TOnGridField& onGrid);

  // The parts of an API call as its log row holds them.
  struct TApiCall {
    std::string ReqId, Url, ServiceName, Method, Params, BodyParams, HeaderForLog, Request, ScriptName;
  };
  THttpRequest ApiRequest(const std::string& UrlStr, const std::string& HeaderStr);
  void StoreAPIDetails(const TApiCall& call);
  void UpdateResponse(const std::string& ReqId, const std::string& Response, const std::string& Status);
  std::string ApiLogText(const std::string& text) const;
  // ApiLogText of text, or, when a text column cannot hold it whole (a NUL byte, bytes that
  // are not UTF-8), a note naming `what`, its size and why.
  std::string ApiLogColumn(const std::string& what, const std::string& text) const;

  IRecordAccess* fStoreData = nullptr;
  IRecordAccess* wStoreData = nullptr;
  IRecordAccess* fStructDef = nullptr;
  std::unique_ptr<TEvalQuery> work;
  std::map<std::string, std::string> definitionValues_;  // lower-cased name -> value
  std::string lastRandomNo;
  int nownum = 0;
  std::unique_ptr<TXDS> znds_;
  std::unique_ptr<TXDS> cxds_;
};

}  // namespace qrv
