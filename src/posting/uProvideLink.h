#pragma once
// TProvideLink: the generation-map poster of one source form. Its constructor loads the form's
// generation maps and the maps of their target forms, level by level; SaveLinkTrans then posts
// one target per source document or per source grid row, and the targets of the maps chained
// below them.
//
// The loop, the gates, the field links, the expression sections and the event tasks are written
// once here. Where the transaction's values live (the record store of a form session, or the
// definition buffer of the import path) is a backend: the protected virtual operations below.
// TRapidProvideLink (uRapidProvidelink.h) is the buffer backend, TStoreProvideLink
// (uStoreProvideLink.h) the record store. One poster belongs to one thread.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "definitions/uStructTypes.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TFillStruct;
class TGeneralFunctions;
class TMDMap;
class TStoreData;
class TStructDef;
class TStructDefAccess;
class TValidate;
class TZnProvider;

// One loaded map. Members are declared so that the validator goes before the store, the
// buffer access and the target definition it works on.
struct TStoreDataRec {
  std::unique_ptr<TStructDef> Struct;      // the target form's definition
  std::unique_ptr<TStoreData> StoreData;   // the target's record store
  std::unique_ptr<TStructDefAccess> TargetAccess;  // the evaluator's view of Struct (import path)
  int SourceFrame = 0;                     // source frame number minus 1
  std::string MapName;
  std::string SourceTransId;
  std::string TargetTransId;
  std::string ControlFieldName;
  std::string CompanyFieldName;
  TStrings MaxRowList;  // per target frame, the highest row written in this posting
  std::string SubTypeField;
  bool Posted = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
  char UpdatePosted = ' ';
  XmlNode node;  // the field links (a8); null when the map has none
  TStrings Expr;
  std::string SourceMapName;
  int SourcePopIndex = -1;
  int PopParentFrameNo = -1;
  int SourceIndex = -1;
  int MapIndex = 0;
  // The posting-map object that the owner shares among the targets of one form (borrowed).
  TMDMap* MDMap = nullptr;
  std::unique_ptr<TValidate> Validate;
};

struct TEventRec {
  std::string Event;
  std::string Element;
  std::string Action;
};

using TOnSqlPost = std::function<std::string(const std::string& SQLText, const std::string& Target,
                                             const std::string& GroupField,
                                             const std::string& PrimaryField,
                                             const std::string& SQLName)>;
using TBeforeEventProc = std::function<void(TValidate* RecValidate)>;
using TAfterEventProc = std::function<void()>;
using TOnCallLinkAction = std::function<void(const std::string& aname, XmlNode anode)>;

// Which twin a poster is; the loader's few differences follow it.
enum class TLinkPath { Store, Import };

class TProvideLink {
 public:
  virtual ~TProvideLink();
  TProvideLink(const TProvideLink&) = delete;
  TProvideLink& operator=(const TProvideLink&) = delete;

  // Posts every top-level map and its chain for the saved source record ParentTableId.
  // Failures of a target are raised with their message.
  bool SaveLinkTrans(double ParentTableId);
  // Deletes (or, with CancelTrans, cancels) the targets of the deleted or cancelled source.
  bool DeleteLinkTrans(double ParentTableId);
  // The same pair for a re-post: only the maps named in GenMapsForRepost (all when it is
  // empty), and their chained maps only with PostChildGenMaps.
  bool SaveLinkTransForRepost(double ParentTableId);
  bool DeleteLinkTransForRepost(double ParentTableId);
  // Resets the per-posting state of every map.
  void EndSave();

  // ---- Set by the owner ---------------------------------------------------------------------
  TStoreData* ParentStoreData = nullptr;  // borrowed: the source transaction's store
  TStrings* SelectedList = nullptr;       // borrowed; see the loader
  std::string ExcludeMapIds;
  std::string ShowSubForm;  // "," + lower-case form names + ","
  std::string WorkFlow;     // "approve", "reject" or empty
  bool Modify = false;
  bool CancelTrans = false;
  std::string CancelRemarks;
  TOnSqlPost SqlPost;
  TBeforeEventProc BeforeEventProc;
  TAfterEventProc AfterEventProc;
  TOnCallLinkAction CallLinkAction;  // declared for owners; the poster never calls it
  TStrings GenMapsForRepost;
  bool PostChildGenMaps = true;

  // The most targets (maps along every chain) one poster loads; past it the poster fails
  // naming the limit and the map that would pass it.
  static constexpr size_t kMaxTargets = 256;

  // ---- Read by the owner ----------------------------------------------------------------------
  std::vector<std::unique_ptr<TStoreDataRec>> StoreDataList;
  const std::string& TransId() const { return fTransId; }

 protected:
  // Loads every map of pstruct (borrowed) and of the forms they post to. mode is handed to every
  // map's validator before it loads anything.
  TProvideLink(TStructDef* pstruct, TZnProvider* provider, TLinkPath path,
               TImpProcessMode mode);

  // ---- Backend: where source values and target cells live ---------------------------------------
  // A source value (value, id, pre-edit value and id) of the current map's source at a row;
  // false when the source holds none there.
  struct TLinkCell {
    std::string Value;
    double IdValue = 0;
    std::string OldValue;
    double OldIdValue = 0;
  };
  virtual bool ReadSourceCell(pFld field, int row, TLinkCell& cell) = 0;
  virtual double SourceFrameRecordId(int frame, int row) = 0;
  virtual int SourceRowCount(int frame) = 0;
  // The record id of the source document (first frame) of the current map.
  virtual double SourceDocumentId() = 0;
  // The parent-grid row that a popup-grid source row belongs to; the row itself where the
  // backend does not follow popup grids.
  virtual int PopupParentRow(int row) { return row; }
  // A grid row with no control value: read row 1 instead (true) or count it as empty (false).
  virtual bool ControlFallsBackToRowOne() const = 0;
  // Whether a copied deferred number queues entries for the session's post-save numbering
  // ("dep" for the copy, "refresh" for the fields calculated from it). The import draws its
  // numbers for real before its maps run, so its copies already hold them.
  virtual bool QueuesAutoGenEntries() const { return false; }
  // placeholder: the value is a record-id placeholder this map wrote (to be marked as one).
  virtual void WriteTargetCell(pFld field, int row, const std::string& value, double idValue, bool placeholder) = 0;
  virtual std::string TargetValue(pFld field, int row) = 0;
  // The pre-edit value of a target cell; empty when there is no cell.
  virtual std::string TargetOldValue(pFld field, int row) = 0;
  virtual int TargetRowCount(int frame) = 0;
  virtual void DeleteTargetRow(int frame, int row) = 0;
  // The target's schema prefix (the company with its dot, checked as an identifier).
  virtual void SetTargetCompany(const std::string& prefix) = 0;
  virtual void SetTargetParentRowRecordId(int frame, int row) = 0;
  virtual bool TargetDeleted() = 0;
  virtual void ClearTarget(TStoreDataRec& rec) = 0;
  // Targets of source grid rows deleted in this edit; false stops the posting.
  virtual bool DeleteRemovedRowTargets() = 0;
  // Creates or updates the current map's target for the source row (SaveTarget); false when a
  // gate decides against it.
  virtual bool SaveTrans(int row) { return SaveTarget(row); }
  // ---- Backend steps of saving one target, in the order SaveTarget takes them -----------------
  // Empties the target before it is filled.
  virtual void ClearTargetForSave() = 0;
  // Before and after the target's validation (step "(1)", "(2)"): the poster needs the owner's
  // database transaction where the backend writes inside it.
  virtual void CheckPostingTransaction(const std::string&) {}
  // Loads the target this map posted earlier from ParentDocId; ChildDoc and recordid registered.
  virtual void LoadPostedTarget() = 0;
  // An approval gate of the map: true with its answer when it decides against saving.
  virtual bool ApprovalGate(bool&) { return false; }
  virtual void SetTargetSourceId(double id) = 0;
  // Validates the filled target; false when it failed and the backend's policy goes on.
  virtual bool ValidateTarget() = 0;
  virtual void BeforeTargetStored() {}
  virtual void StoreTarget() = 0;
  virtual void RegisterTargetAfterSave() = 0;
  virtual void TargetSaved(bool) {}
  virtual bool DeleteTrans() = 0;
  virtual bool DeleteChildMaps(int row) = 0;
  // Runs one fill document on the current target.
  virtual void RunFill(XmlNode actionNode) = 0;
  virtual void BeginPosting() {}

  // ---- The shared steps ------------------------------------------------------------------------
  bool PostTarget(int row);
  bool SaveTarget(int row);
  // Runs the fill document with `fill`, the backend's fill, on the current target.
  void RunFillWith(TFillStruct& fill, XmlNode actionNode);
  bool PostChildMaps(int row);
  void LoadTargetActions();
  void EvalExprSection(const std::string& name);
  std::string RunEventTask(const std::string& event, const std::string& element = "");
  void OnFill(const std::string& xmlstring);
  void InitTargetGrid(int FrameNo);
  void CloseTargetQueries(TStoreDataRec& rec);
  void ResetMaxRows(TStoreDataRec& rec);
  void MakeCurrent(int index);
  // The schema prefix of a company value (checked as an identifier), with its dot.
  static std::string CompanyPrefix(const std::string& company);
  // CompanyPrefix of the company a target is posted to, once the project is known to have that
  // schema with every table of the target form; raises naming the company otherwise, so the
  // record fails before anything of it is written.
  std::string CheckedCompany(const std::string& company);

  // Field links.
  void MapFields();
  void MapFixedRow();
  void MapRows();
  void MapGroupedRows();
  void GetLinkValue(pFld field, int row);
  std::string GetSourceValue(const std::string& name, int row);
  bool SourceValueExists(const std::string& name, int row);
  bool CheckRowControl(int row);
  int GetLinkSourceFrame();
  void TrimTargetRows(int frame, int keep, int last);
  void AdjustLinkValue();
  void WriteLinkCell(int row);
  int FieldsAddedIndex();
  // The fixed target rows of frame whose row control failed, before row: the rows a later fixed
  // row of that frame moves up by.
  int InvalidRowsBefore(int frame, int row) const;
  void AddInvalidRow(int frame, int row);
  // Deferred numbers: whether the session's list holds an entry of transid and field (field
  // becomes the entry's spelling), the "refresh" entries of field's calculated dependants, and
  // one entry of the current target.
  bool IsAutoGenSource(const std::string& transid, std::string& field) const;
  void AddRefreshEntries(pFld field);
  void AddAutoGenEntry(const std::string& kind, const std::string& field, const std::string& parentTransid,
                       const std::string& parentField, const std::string& table, const std::string& expression);
  // The entries queued from index `from` on belong to target row `row`: the store gives each
  // entry the record id of its own row, so every row of a grid gets the drawn number.
  void SetQueuedEntriesRow(size_t from, int row);
  // The transid of the current map's source form.
  std::string SourceTransId() const;

  // The source definition of the current map: the poster's form for a top-level map, the
  // parent map's target for a chained one; null for a chained map without a parent.
  TStructDef* SourceDef() const;
  TFennicEVAL& MapParser() const;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  void LogError(const std::string& text) const;
  std::string Num(double v) const;

  // ---- State ----------------------------------------------------------------------------------
  TZnProvider* qrv = nullptr;
  TStructDef* Struct = nullptr;  // the source form (borrowed)
  std::string fTransId;
  // Each target form's stored definition, read once and shared by its maps' definitions, by
  // lower-case name.
  struct TLoadedTarget {
    std::shared_ptr<XmlDoc> Doc;
    bool QuickData = false;
  };
  std::map<std::string, TLoadedTarget> LoadedTargets;
  TLinkPath Path;
  TImpProcessMode LoadMode;

  std::string FieldValue, OldFieldValue;
  double IdValue = 0, OldIdValue = 0;
  bool PlaceholderValue = false;  // FieldValue is a record-id placeholder (GetLinkValue)
  std::set<std::string> checkedCompanies_;  // "<schema>|<target form>" found whole (CheckedCompany)
  std::string ParentTransid, ParentFldName;
  std::string MapName;
  int ParentRowNo = 0;
  TStrings FieldValueList, GroupFieldValues, IdValueList;
  double ParentRecordId = 0;
  double ParentDocId = 0;
  double ParentPrimaryId = 0;
  TStrings FieldsAdded, RowsAdded;
  std::map<int, std::vector<int>> InvalidRows;  // frame -> its failed fixed rows, ascending
  pFld fld = nullptr;
  XmlNode map;
  bool rowexists = false;
  std::string SourceMapName;
  int SourceIndex = -1;
  std::vector<int> mlist;
  std::vector<TEventRec> EventList;
  XmlNode ActNode;
  TStoreDataRec* StoreDataRec = nullptr;
  TStoreData* StoreData = nullptr;

 private:
  void LoadGenMap(XmlNode root);
  void AddGenMap(const std::string& transid, XmlNode node);
  void LoadMapExpressions(TStoreDataRec& rec, XmlNode node);
  void PrepareTargetExpressions(TStoreDataRec& rec);
  void PrepareTargetFields(TStoreDataRec& rec);
  void RegisterMapVariables(TStoreDataRec& rec);
  // Whether the target form of the map at index is already the top form or the target of one
  // of the maps above it: its maps are then not loaded again, so a cycle of forms ends.
  bool TargetRepeatsChain(int index) const;
  bool PostMaps(double ParentTableId, bool repost);
  bool DeleteMaps(double ParentTableId, bool repost);
  // A top-level map the posting passes over: a chained one, or one a re-post does not name.
  bool SkipsMap(const TStoreDataRec& rec, bool repost) const;
};

}  // namespace qrv
