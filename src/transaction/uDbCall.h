#pragma once
// TDbCall: the server-side session of one form's transaction. It owns the form's definition,
// its evaluator, the record store and the validator, and (on the first save, map, delete or
// cancel) the posting maps and the generation-map poster. One session serves one caller on one
// thread.
//
// Every creator follows one order: construct; set Dbm and znprovider; optionally sxml and
// OptionName; then SetTransid. Only then are the other operations valid.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "definitions/uStructTypes.h"
#include "posting/uProvideLink.h"  // TEventRec
#include "session/uXmlDoc.h"
#include "store/uValidatePopRows.h"
#include "transaction/uDbCallHooks.h"
#include "transaction/uSubmittedNames.h"

namespace qrv {

class IUserFeedback;
class TDBManager;
struct TFieldRec;
class TDBEvalProvider;
class TDoCoreAction;
class TFennicEVAL;
class TGeneralFunctions;
class TMDMap;
class TStoreData;
class TStoreDataAccess;
class TStructDef;
class TValidate;
class TXDS;
class TZnProvider;

// Events of the session's owner.
using TSaveImages = std::function<void()>;
using TSaveAttach = std::function<void()>;
using TLoadSDValue = std::function<void(XmlNode node, TStoreData* store)>;
using TSaveTrans = std::function<std::string()>;

// A row of a detail form saved with the transaction.
struct TDetailRow {
  int RowNo = 0;
  std::vector<std::unique_ptr<TFieldRec>> Cells;
  double RecordId = 0;
};

class TDbCall {
 public:
  // Lists only; no engine object is built.
  TDbCall();
  ~TDbCall();
  TDbCall(const TDbCall&) = delete;
  TDbCall& operator=(const TDbCall&) = delete;

  // ---- Properties ---------------------------------------------------------------------
  const std::string& transid() const { return fTransid; }
  // A new, non-empty value builds the session's objects for that form (CreateObjects); an
  // equal or empty value changes nothing.
  void SetTransid(const std::string& Value);
  const std::string& caption() const { return fCaption; }
  // A new, non-empty caption looks the form up by its description and, when found, sets
  // transid to it; an unknown caption leaves transid as it was.
  void SetCaption(const std::string& Value);

  // ---- Building ---------------------------------------------------------------------------
  // Builds the objects for fTransid; an earlier form's objects are released first.
  void CreateObjects();
  // The entry for callers that give the form id directly: an on-demand definition over sxml,
  // no field registration, no entry routines and no tree keeper. The definition's partial
  // load takes its kind from the action's keyword (act->act; none without an action) and the
  // four lists (TStructDef::CreateSelectedFlds).
  void CreateObjects(TDoCoreAction* act, const std::string& transid, const std::string& fldlist,
                     const std::string& visibleDCs, const std::string& fglist,
                     const std::string& fillgriddc);
  // Posting maps and the generation-map poster, once. Targets of one form share the
  // session's TMDMap, whose maps for that form are loaded once.
  void CreateMapObjects();

  // Empties the store and the row bookkeeping; the form stays loaded.
  void Clear();

  // ---- Lookups in the form's primary table ---------------------------------------------------
  bool IsFound(const std::string& SearchField);
  // SearchField: comma list of names; SearchValue: "~" list; FieldTypes: one letter per name
  // ("c" character, "d" date, "n" number).
  double GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                     const std::string& FieldTypes);
  double GetRecordId(const std::string& FieldName, const std::string& FieldValue);
  bool IsRecFound(double RecId);

  // The session's workflow is attached and active.
  bool WorkFlowActive() const;

  // ---- Event actions (uDbCallEvents.cpp) ------------------------------------------------------
  // Runs the script steps of every action bound to Event (and to Element when not ''); ''.
  std::string ExecuteEventAction(const std::string& Event, const std::string& Element);

  // ---- Session services (uDbCallServices.cpp) -------------------------------------------------
  // Evaluator hooks. CopyTrans replaces the transaction by the values of the saved record
  // pRecordId as a new one (errors are logged, never raised); NewTrans empties it for a new
  // record; RefreshFrame recomputes a frame (1-based) at every row; RefreshField recomputes a
  // field at a row, at every row of a grid for RowNo 0, and answers ''.
  void CopyTrans(double pRecordId);
  void NewTrans();
  void RefreshFrame(int FrmNo);
  std::string RefreshField(const std::string& FldName, int RowNo);
  // Fills the popup grid of frame FrameNo for parent row RowNo; True when rows were filled.
  bool DoPopup(int FrameNo, int RowNo);
  // True when the approval bar applies to the current user for the record; ApprovalNode then
  // describes it.
  bool EnableApprovalBar(double ModifyRecordId);
  // Registers the workflow's fields before the workflow updates the primary table.
  void RegWFFields();
  // After the posting maps, when the context posts auto numbers.
  void PostAutoGenFields();
  // After attachments and images, for a form with image fields.
  void SaveImageFields();
  // After a validation without error; raises on a missing image.
  void CheckImageFields();

  // ---- Submitting, validating and saving (uDbCallSubmit.cpp, uDbCallSave.cpp) --------------
  // Adds one value; the session numbers grid rows by arrival: the n-th value of a grid field
  // (or of a name the form lacks) goes to row n, a header field always to row 1.
  void SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                   double IdValue, double OldIdValue, double Recordid);
  // After a load: drops the grid rows the caller did not submit again.
  void TrimExtraRows();
  // Fills and checks the whole transaction; context "s" before a save, "l" after a load. The
  // first failure is left in ErrorStr; nothing raises for a failed check.
  void DataValidate(const std::string& context, bool DoValidation);
  // Runs the definition's expression set "{EventName CompName}" ("{EventName}" without a
  // component) when it has one.
  void DoEvalExprSet(const std::string& CompName, const std::string& EventName);
  // Validate for saving; '' or the error text. A failure describes the record in TransDetails
  // and clears the session.
  std::string ValidateData();
  // Validate and, when valid, save; the error text or the save's result.
  std::string ValidateAndSave();
  // Validate and, when valid, run the maps of the saved record again.
  void ValidateAndMap();
  // TransDetails from ErrorDisplay (or the visible header fields) and the store's dump in TLines.
  void MakeDetailStr();
  // Writes the validated transaction with everything a save entails, in the caller's database
  // transaction (nothing here commits or rolls back). '' or the text "aftersavestatus" or
  // "displayfieldname" chose. On failure it raises and the store keeps the transaction.
  std::string SaveData();
  // Posts the generation and posting maps of the saved record again.
  void MapData();

  // ---- Detail structures, history, attachments, frame checks (uDbCallDetails.cpp) -----------
  // Row arguments are positions in DetailData (0-based); outside the list they raise.
  void DetailAddRow();
  void StoreDataToFList(int RowNo);
  void FListToStoreData(int Rowno);
  void SetRecordid(int RowNo, double Recid);
  // Saves every detail row with cells (one "row" element each under mnode) and deletes the
  // cell-less or -1 rows that have a record id; stops at the first row that fails, leaving
  // its message in ErrorStr.
  void SaveDetailStructs(XmlNode mnode);
  // The change list of this save; a detail structure collects into its parent's list.
  void SaveHistory(bool DeletedTrans, bool DetailStruct, std::shared_ptr<std::vector<std::string>> ParentTrackList);
  // Writes the change history in the form's layout (one record per save, or one row per
  // changed tracked cell).
  void SaveHistoryTable(bool DeletedTrans);
  // Runs the enter and exit checks of every field of every row of a grid frame; always ''.
  std::string ValidateFrame(int fno);

  // ---- Fields ---------------------------------------------------------------------------------
  std::unique_ptr<TXDS> WorkQuery;
  std::string FrameNames;
  std::vector<std::string>* poststr = nullptr;  // never made here; freed when someone set it
  std::vector<std::string> maxrows;
  std::vector<TEventRec> EventList;
  XmlNode ActNode;
  std::string QrvAttPath;
  std::string QrvImgPath;
  TValidate* MainValidate = nullptr;  // the same object as Validate
  bool BreakOnError = false;
  std::string GridDependentFields;
  std::string DependentFgs = ",";
  std::string attachments;
  std::unique_ptr<TStructDef> Struct;  // the definition ("struct")
  TDBManager* Dbm = nullptr;           // borrowed
  std::unique_ptr<TStoreData> StoreData;
  std::unique_ptr<TMDMap> MDMap;
  std::unique_ptr<TProvideLink> ProvideLink;
  std::unique_ptr<TFennicEVAL> Parser;
  std::unique_ptr<TValidate> Validate;
  std::string ErrorStr;
  std::string TransDetails;
  std::string ErrorDisplay;
  TZnProvider* znprovider = nullptr;  // borrowed
  bool ClearFields = true;
  std::string OptionName;
  std::unique_ptr<IWorkflowRuntime> WorkFlow;  // null without a registered runtime
  std::vector<std::string>* GenMapIds = nullptr;  // borrowed; null runs every map
  std::vector<std::string> TLines;
  std::vector<std::string> NewMaxRows;
  std::string ExcludeMapIds;
  std::string TableNames;
  std::string AutoGenString;
  std::string AutoGenFldStr;
  double LastSavedId = 0;
  std::unique_ptr<ITreeKeeper> TreeObj;  // only for a tree form
  // Makes TreeObj when set before the form's objects are built; empty: the form's TTreeObj.
  TTreeKeeperFactory TreeKeeperFactory;
  XmlNode attNode;
  XmlNode imgNode;
  TSaveImages SaveImages;
  TSaveAttach SaveAttach;
  XmlNode ApprovalNode;
  std::vector<std::unique_ptr<TDetailRow>> DetailData;
  double MasterRecord = 0;
  double SecondaryRecord = 0;
  std::vector<std::string> SecRecList;
  TLoadSDValue LoadSDValue;
  int LastRowNo = 0;
  std::shared_ptr<XmlDoc> sxml;  // a definition to use instead of the stored one
  std::string fillgrid_targetdc;
  bool DoFillRefresh = false;
  bool RefreshInLoadDc = false;
  TSubmittedNames fnames;
  double starttime = 0;
  bool CallWorkFlowApproval = false;
  bool dataval = true;
  TSaveTrans SaveTrans;
  TDoCoreAction* act = nullptr;  // lent
  std::vector<std::string> ParentList;
  std::vector<std::string> ActualRows;
  bool FromSync = false;
  bool CallFromSaveDataInWFAction = false;
  std::string cmdnode = "{\"command\":[";
  std::string sqlpostkeyfld;
  XmlDoc* XMLData = nullptr;  // lent
  bool RecordLocked = false;
  int activerow = -1;
  int fg_record_count = -1;
  std::string act_fgname;
  std::string VisibleDCs;
  bool dc_image_fillgrid = false;
  bool imagesavetodb = false;
  bool WorkFlowProcessed = false;
  bool IsScheduled = false;

  // ---- Loading, deleting and cancelling (uDbCallLoad.cpp) ---------------------------------
  // Reads the saved record into the session and notes its edit lock (RecordLocked when another
  // session holds it; portal users take none), its approval bar and the loaded rows per frame
  // (maxrows, NewMaxRows).
  void LoadData(double ModifyRecordId);
  // The same through the store's web loader.
  void LoadDataForWeb(double ModifyRecordId);
  // Deletes the record with its tree node, generated documents, posting effects, workflow data
  // and history, in the caller's database transaction; raises on a refusal.
  void DeleteData(double ModifyRecordId);
  // Cancels the record with remark Rem and cancels what was generated from it with the same
  // remark; an already cancelled record is left alone.
  void CancelTransaction(double ModifyRecordId, const std::string& Rem);
  // Cancels the record the session already holds (no load, no workflow task update).
  void CancelData(double ModifyRecordId, const std::string& Rem);

  // ---- Fill grids (uDbCallFillGrid.cpp) ----------------------------------------------------
  // Runs the fill grid named aname (its name or element name, any letter case); an unknown
  // name is built on demand from the actions and only made visible.
  void DoFillgrid(const std::string& aname);
  // The validator's request for the fill grids of frame frmno that run on save.
  void ExecuteFrameFillGrids(int frmno);
  // Fills from SQLText's rows, or, without SQL, from frame sframe (grouped by groupfld when set).
  void FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                  int sframe);
  // Fills fg's target frame from row 1.
  void FillGrid(pfg fg);
  // Fills fg's target frame from the row elements under xnode (after the rows there in append
  // mode, else over them from row 1).
  void DoMultiSelectFillGrid(pfg fg, XmlNode xnode);
  // Empties grid frame FrameNo; anything else is left alone.
  void InitGrid(int FrameNo);

  // ---- Grid dependents and popups (uDbCallGridDeps.cpp) -----------------------------------
  // Recomputes frame fno at every row and the dependent fields of other frames, once each.
  void DoFillGridRefresh(int fno);
  // Lists in GridDependentFields the dependent fields of other frames of fm's fields, once
  // each, by frame (or popup position) and field order.
  void RefreshGridDependents(pfrm fm);
  // Lists the dependents of field fd in other frames (types "d" and "g" left out).
  void RefreshGridRowDependents(pfrm fm, pFld fd);
  // The frame of the popup grid opening at fd; -1 when none.
  int PopAtThisField(pFld fd);
  // sList := "sub<frame>_<field>=<value>" of the parent row rowno for the popup grid popindex.
  void GetParentValue(int popindex, int rowno, std::vector<std::string>& sList);
  // The popup-frame rows matching every pair of PList, comma-joined in ascending order.
  std::string GetActualRows(int popindex, const std::vector<std::string>& PList);

  // ---- Transaction packets (uDbCallPackets.cpp) ----------------------------------------------
  // Writes the packet of the outbound packet row on which q (buffered) stands into pktfile:
  // a deletion ("d") or cancellation ("c") is the root's attributes only; any other action
  // loads the record through this session's store, so the session must be on the row's form.
  // Nothing is caught.
  void Createpkt(TXDS& q, const std::string& pktfile);
  // Posts every transaction of the document (XML text when, trimmed, it begins with "<", else
  // the name of an XML file) into form wtransid, each in its own database transaction.
  // "Transactions commited", else the error text of the last transaction that failed; '' for
  // a missing file (after the message "XML Source file not found.....").
  std::string PostXML(const std::string& filename, const std::string& wtransid);
  IUserFeedback* Feedback = nullptr;  // lent; null: unattended (a message raises)

 private:
  // ---- Loading, deleting and cancelling (uDbCallLoad.cpp) ---------------------------------
  void LoadRecord(double id, bool forWeb);
  void RegisterRecordVars(double id);
  void NoteLoadedRows();
  void FillForRemoval(double id);
  void CheckRemovalAllowed();
  bool HasLinkTargets() const;
  void CountTransCheck();
  // The maps' workflow word for an "approved" or "rejected" record.
  void SetMapsWorkflowWord(const std::string& status);
  void CheckAfterStatus(const std::string& varName);
  void CancelLinkedDocs(double id, const std::string& Rem);

  // ---- Fill grids (uDbCallFillGrid.cpp) ----------------------------------------------------
  friend struct TDbCallFillProbe;  // the tests' access to the handlers below
  struct TMapEntry {
    std::string target, source;
  };
  // Where the mapped values of one target row come from: a value and an id per source name.
  struct TRowSource {
    std::function<std::string(const std::string&)> value;
    std::function<double(const std::string&)> id;
  };
  struct TRowFillMode {
    bool depcall = false;
    bool imageTest = false;            // notes a filled "dc<n>_image" field
    bool emptySourceUnmapped = false;  // an entry mapped to '' counts as unmapped
    bool idOnlyForSourceKey = false;
    bool refreshAutoselect = false;
  };
  using TValueReader = std::function<std::string(const std::string& name, int row)>;
  struct TDepCallOff;
  static std::vector<TMapEntry> ParseFillMap(const std::string& MapString);
  static std::string FillMapText(const TFg& fg);
  static std::string FillSql(const TFg& fg);
  static const TMapEntry* MapFor(const std::vector<TMapEntry>& map, const std::string& target);
  static TRowSource QuerySource(TXDS& q);
  static std::string GetRowNodeValue(XmlNode rownode, const std::string& name);
  pfrm FrameOfNo(int fno) const;
  std::vector<pFld> FrameFields(int fno) const;
  void FillSubmit(const std::string& target, const std::string& value);
  std::unique_ptr<TXDS> OpenFillQuery(const std::string& SQLText);
  void FillTargetRow(int tframe, int row, const std::vector<TMapEntry>& map, const TRowSource& src,
                     const TRowFillMode& mode);
  int FillRowsFromQuery(TXDS& q, int tframe, int startrow, const std::vector<TMapEntry>& map,
                        const TRowFillMode& mode);
  // The target values of each group's row, in order of the groups' first rows.
  std::vector<std::vector<std::pair<std::string, std::string>>> GroupedRows(const std::vector<TMapEntry>& map,
                                                                          const std::string& groupfld, int rowcount,
                                                                          const TValueReader& read);
  void SubmitGroupedRows(const std::vector<TMapEntry>& map, const std::string& groupfld, int rowcount,
                         const TValueReader& read, int refreshFrame);
  void FillFromFrame(const std::vector<TMapEntry>& map, const std::string& groupfld, int sframe);
  bool FirstRowValid(const TFg& fg);
  void FillGridFromSource(pfg fg, const std::string& SQLText, const std::string& MapString,
                          const std::string& groupfld, int sframe, int tframe, int startrow);
  void FillGroupedRows(pfg fg, int rowcount);
  void BindFillHooks();

  // ---- Grid dependents and popups (uDbCallGridDeps.cpp) -----------------------------------
  void RefreshFrameDependents(pfrm frm);
  void RefreshDependents(int fno, bool fromDeps, pfrm popFrame, bool nonGridDepcall);
  std::string FormatDecimals(pFld fld, const std::string& value);
  const TPopgrid* SubRowsOf(const std::string& fieldname, int parentrow);
  std::vector<TFieldRec*> SubRowCells(const TPopgrid& g, const std::string& fieldname) const;
  double DoGetSubTotal(const std::string& fieldname, int parentrow);
  std::string DoGetSubDelimitedStr(const std::string& fieldname, const std::string& delimiter,
                                   const std::string& quoteflag, int parentrow);
  std::string DoGetSubValue(const std::string& fieldname, int n, int parentrow);
  int DoGetSubRow(const std::string& fieldname, const std::string& value, int parentrow);
  void BindSubRowHooks();
  TPopRows subRows_;  // the pop frames' rows by their parent copies, kept through the store's writes

  // ---- Session services (uDbCallServices.cpp) -------------------------------------------------
  // Points the evaluator's and the workflow's hooks at the handlers below and above.
  void BindServiceHooks();
  void DoFillOnLoad(const std::string& SQLText);
  bool BuildApprovalBar(double ModifyRecordId, bool forLoad);
  void DoWorkFlowAction();
  // The request's data row ("data", else "varlist"/"row" under the root); null without one.
  XmlNode RequestDataRow() const;
  pfrm FrameAt(int FrmNo) const;
  std::unique_ptr<XmlDoc> approvalDoc_;  // holds ApprovalNode

  // The lists of a partial load of the on-demand definition.
  struct TPartialLoad {
    std::string act, fldlist, visibleDCs, fglist, fillgriddc;
  };
  void BuildObjects(const TPartialLoad* onDemand);
  void ReleaseObjects();
  void RegisterFieldVars();
  void LoadEventList();
  // Submitting and saving helpers: the store's dump, the attachment files of a save, a number
  // in the session's default format, the milliseconds since starttime.
  void MakeStoreLines();
  void SaveAttachments();
  std::string NumberText(double v) const;
  std::string Elapsed() const;
  TXDS& Query();
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  std::string PrimaryTable() const;
  std::string SchemaPrefix() const;
  std::string Literal(const std::string& value) const;

  // ---- Event actions (uDbCallEvents.cpp) ------------------------------------------------------
  friend struct TDbCallEventsProbe;  // the tests' access to the handlers below
  // Runs every action bound to Event (and to Element when not '') through the action engine
  // (act, or one made for the call), lent the session's evaluator; the last action's result.
  // An "@error*" result goes to ErrorStr and the next binding still runs.
  std::string RunEventActions(const std::string& Event, const std::string& Element);
  // Appends {"cmd":cmd,"cmdval":cmdval to cmdnode, values escaped; the caller closes it.
  void AddCmdNode(const std::string& cmd, const std::string& cmdval);
  // The evaluator's and the poster's SQL post: the rows of SQLText become transactions of form
  // Target through the import engine, in the caller's transaction. '' (no engine) for blank
  // SQL; every failure comes back as "@error*" + message + " in " + Target.
  std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                      const std::string& PrimaryField, const std::string& SQLName);
  // The evaluator's fill: runs the fill document on the session's store; raises its failure.
  void DoFillStruct(const std::string& xmlstring);
  // The poster lends the validator of a target transaction while it runs a script event of
  // that form, and takes it back afterwards; the handlers above work on the lent one.
  void SetEventValidate(TValidate* RecValidate);
  void ResetEventValidate();
  TValidate* EventValidate() const;
  TValidate* lentValidate_ = nullptr;

  std::string fTransid;
  std::string fCaption;
  std::unique_ptr<TDBEvalProvider> evalProvider_;
  std::unique_ptr<TStoreDataAccess> storeAccess_;
};

}  // namespace qrv
