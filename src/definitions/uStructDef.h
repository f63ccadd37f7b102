#pragma once
// TStructDef: one form's definition parsed into frames, fields, fill grids and popup grids, and
// the buffer of the current record of that form (values, old values, ids and record ids per
// field and row). One object serves one form in one thread; it is never shared.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "definitions/uNameIndex.h"
#include "definitions/uStructDefRecordIds.h"
#include "definitions/uStructSource.h"
#include "definitions/uStructTypes.h"
#include "platform/uFormatSettings.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TEVAL;
class TGeneralFunctions;
class TZnProvider;

// "row=value" lines of a buffer list, in position order; numbers in the general text form.
TStrings RowListText(const TRowTextList& list);
TStrings RowListText(const TRowNumList& list, const FormatSettings& fs);

// The most entries the dependents lists of one definition's fields hold together.
inline constexpr std::uint64_t kMaxDefinitionDependents = 1'000'000;

class TStructDef {
 public:
  // Loads the form `pName` through the provider and parses it; a form without a stored
  // definition gives an empty object.
  TStructDef(IStructureSource* znprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose);
  // With `x` null as above; otherwise parses `x` as the definition of `pName`.
  TStructDef(IStructureSource* znprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose, std::shared_ptr<XmlDoc> x);
  // Parses `x` and prepares on-demand creation: keeps `x`, sets Transid and makes the lists of
  // created frames and fields. What the parse read counts as created, so it is never made twice.
  TStructDef(IStructureSource* znprovide, const std::string& pName, std::shared_ptr<XmlDoc> x);
  // The same three over the engine provider (read through a TZnStructureSource of its own).
  TStructDef(TZnProvider* znprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose);
  TStructDef(TZnProvider* znprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose, std::shared_ptr<XmlDoc> x);
  TStructDef(TZnProvider* znprovide, const std::string& pName, std::shared_ptr<XmlDoc> x);
  virtual ~TStructDef();
  TStructDef(const TStructDef&) = delete;
  TStructDef& operator=(const TStructDef&) = delete;

  // The definition document. Assigning parses it into this object.
  const std::shared_ptr<XmlDoc>& XML() const { return fXML; }
  void SetXML(std::shared_ptr<XmlDoc> doc);

  // Frees the field records and everything they own, guarded per item (a failure is logged),
  // and empties `flds`, so that no pointer to a freed record stays behind.
  void ClearFields();

  // Field-order comparators (negative, zero, positive) for sorting `flds`.
  static int CompareFrameOrder(const TFld* a, const TFld* b);
  static int CompareFrameTableOrder(const TFld* a, const TFld* b);
  static int CompareDepOrder(const TFld* a, const TFld* b);
  // Sorts `flds` (stable) and rebuilds the name index.
  void SortFlds(int (*compare)(const TFld*, const TFld*));

  // ---- Lookups ------------------------------------------------------------------------
  // Ignoring case; nil when none. After a partial load (quickload) a field the definition
  // does not hold yet is created from its node in the document.
  pFld GetField(std::string_view fieldname);
  int GetFieldIndex(std::string_view fieldname);
  pFld SearchDisplayName(std::string_view s);
  // The frame numbered by the text after "dc"; nil when none; a non-numeric rest raises
  // EConvertError.
  pfrm GetFrame(const std::string& framename);
  int GetFrameNo(std::string_view fldname);
  int GetFirstFieldIndex(int Frameno) const;
  int GetLastFieldIndex(int Frameno) const;
  std::string GetFirstEnabledFldName(int Frameno) const;
  void SetLastEnabledFieldNo();
  // Every frame after the first starts after the fields of the frames before it; the first
  // frame keeps its start. Called after frames are added.
  void MakeProperStartIndex();

  // ---- On-demand creation (uStructDefOnDemand.cpp) ----------------------------------------
  // Partial load of an on-demand definition: the header (node `sname`, else the first), every
  // frame with its first field, and by `act` ("fload", "dep", "dcload") the listed fields,
  // frames' fields and fill grids. fldlist: comma list of field names; fglist: comma list of
  // "dc<n>`<fill grid>"; visibleDCs: text holding each visible dc quoted ('dc3'); fillgriddc:
  // "dc<n>" or empty. Switches on quickload.
  void CreateSelectedFlds(const std::string& act, const std::string& sname,
                          const std::string& fldlist, const std::string& visibleDCs,
                          const std::string& fglist, const std::string& fillgriddc);
  // The fill grid of the document's node `fgname` with the fields of its map; nil when the
  // document has no such node or building it fails.
  pfg CreateFgsInActions(const std::string& fgname);

  // ---- Dependents -----------------------------------------------------------------------
  std::string GetParents(std::string_view fldname) const;
  std::string GetPopParents(int frmno) const;

  bool CheckForNoLDS(pFld tmpfld);
  void AddToDynamicLabel(const std::string& lblName);

  // ---- Key fields -----------------------------------------------------------------------
  std::string LDSGetUniqueField(const std::string& transid);
  std::string LDSGetField(const std::string& Transid, const std::string& SearchCustType);
  // The parent fields of one frame's rows, from a dependency analysis of this definition's
  // document; empty (and one error-log line) when the analysis fails or the frame is missing.
  std::string GetDcDeps(int FrameNo);

  // ---- Record buffer --------------------------------------------------------------------
  void SetFieldValue(pFld f, int RowNo, const std::string& FVal, const std::string& FOldVal,
                     double IdValue, double OldIdValue, double Recordid);
  // Marks the value at the row as a record-id placeholder of a generation map (see
  // PlaceholderRecordId); only a marked value is taken for one.
  void MarkIdPlaceholder(pFld f, int RowNo);
  bool IsIdPlaceholder(const TFld& f, int RowNo) const;
  void SetFieldValue(std::string_view FieldName, int RowNo, const std::string& FVal,
                     const std::string& FOldVal, double IdValue, double OldIdValue,
                     double Recordid);
  void SetFieldValue(int FieldIndex, int RowNo, const std::string& FVal,
                     const std::string& FOldVal, double IdValue, double OldIdValue,
                     double Recordid);
  std::string GetFieldValue(pFld f, int RowNo) const;
  std::string GetFieldValue(std::string_view FieldName, int RowNo);
  std::string GetFieldValue(int FieldIndex, int RowNo);
  double GetIDValue(pFld f, int RowNo) const;
  double GetIDValue(std::string_view FieldName, int RowNo);
  double GetIDValue(int FieldIndex, int RowNo);
  double GetRecordId(pFld f, int RowNo) const;
  double GetRecordId(std::string_view FieldName, int RowNo);
  double GetRecordId(int FieldIndex, int RowNo);
  double GetRecId(int FrameNo, int Rowno) const;
  bool IsFieldValExists(pFld f, int Rowno) const;
  bool IsFieldValExists(std::string_view FieldName, int Rowno);
  int GetRowCount(int frmno) const;
  void ClearList();
  void AddGridRow(int FrmNo);
  void InsertRow(int FrameNo, int Row);
  void DeleteRow(int FrameNo, int Row);
  void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData);

  // ---- Record SQL for the import (uStructDefSave.cpp) -------------------------------------
  // Appends to QueryStrList one insert or update per table row of the buffer and rebuilds
  // RecordIdList; new rows get record ids, the primary row the standard columns. Ends with
  // SubmitMDMap. A value that does not convert raises; the lines made so far stay.
  void RapidSaveRow();
  // RapidSaveRow as the target of a generation map: the primary row carries the map name and
  // the source record id, and the placeholders resolve to the source ids.
  void RapidStoreChildTrans(const std::string& pMapName, double pSourceId, double pSrcPrimaryId);
  // Delete statements for the loaded grid rows beyond the current ones.
  void DeleteExtraRows();
  // The pending row's statement, appended to QueryStrList.
  void GenerateInsertQuery(const std::string& tname);
  // The record id of that frame row in RecordIdList; 0 when none.
  double GetParentDocId(int FrameNo, int RowNo) const;
  // The first positive row-1 record id of the frames on that table; 0 when none.
  double GetTableId(const std::string& TblName) const;
  // RecordIdList in its fixed-width text form.
  TStrings RecordIdText() const;

  // ---- Loading a saved record (uStructDefLoad.cpp) ----------------------------------------
  // Loads the record into the buffer as current and old values with its record ids. The field
  // order and the Loading flag are restored on every exit, also when the load fails.
  void RapidLoadTrans(double RecordId);
  // Loads the record that map pMapName posted from source record pSourceId (ChildTrans set).
  void RapidLoadChildTrans(const std::string& pMapName, double pSourceId);
  // Loaded rows per frame (line n is frame n).
  const TStrings& LoadedRowCounts() const { return RowCountList; }
  const std::string& LoadedCreatedOn() const { return CreatedOn; }
  const std::string& LoadedCreatedBy() const { return CreatedBy; }
  const std::string& LoadedModifiedOn() const { return SModifiedOn; }
  const std::string& LoadedSiteNo() const { return SSiteNo; }
  bool IsLoading() const { return Loading; }

 protected:
  // Private steps of the parse; the fill-grid and popup-grid readers also serve on-demand
  // creation.
  void LoadStructHeader(XmlNode node);
  void LoadDc(XmlNode node);
  void ReadDc(XmlNode node);
  int LoadPopGrid(XmlNode node);
  void LoadFillGrid(XmlNode node);
  void CreateTableList();
  void LoadOldFields();
  void xloadfield(XmlNode node);
  // How a field node is read. The document walk reads every setting; creation on demand
  // leaves out the designer's layout, the dynamic labels and the auto-number lines, and
  // numbers the field by its node's position.
  struct TFieldReadPolicy {
    bool dynamicLabels = true;     // a caption holding "{" registers "lbl<name>"
    bool layout = true;            // a67 (tab stop), a22's fcols, a31's tlhw and lbltlhw
    bool localChoiceNames = true;  // a value list's dataset may take the local "nolds" name
    bool autogenLines = true;      // an autogenerate field adds its line to AutogenFields
    int orderno = -1;              // -1: the frame's running number (fieldno)
  };
  // Reads one field node of the current frame into a new record (made the current field).
  std::unique_ptr<TFld> ReadFieldNode(XmlNode node, const TFieldReadPolicy& policy,
                                      std::string& lname);
  // The read field joins its frame and the field list.
  void AddLoadedField(std::unique_ptr<TFld> rec, const std::string& lname);
  friend struct TFieldTagReaders;
  // On-demand creation (the tests drive the steps one by one).
  bool HasOnDemandLists() const { return CeatedFlds && CreatedDcs && FldCreaedOrder; }
  void AdoptReadRecords();
  XmlNode FindFieldNode(std::string_view fieldname);
  pFld FieldOnDemand(std::string_view fieldname);
  void CreateDcOnDemand(XmlNode node);
  void CreateFldOnDemand(XmlNode node);
  void PrepareForEvaluator(TFld& f);
  void PlaceCreatedField(std::unique_ptr<TFld> rec, const std::string& lname, int position);
  void SelectCreatedDc(const std::string& dcno);
  void CreateAllDcs();
  void CreateDcFields(int dcno, const std::string& fldlist);
  void CreateFgFields();
  void CreateParentFields();
  void FillGridOnDemand(XmlNode node);
  void CreateFgItem(const std::string& dc, const std::string& grid, const std::string& fldlist);
  std::vector<std::string> CreateFgList(const std::string& fldlist, const std::string& visibleDCs,
                                        const std::string& dcname, const std::string& fglist);
  std::vector<std::string> CreateFgListForDc(const std::string& fldlist,
                                             const std::string& visibleDCs,
                                             const std::string& fillgriddc,
                                             const std::string& fglist);
  void CreateListedFields(const std::string& fldlist, const std::string& visibleDCs,
                          const std::string& fglist, const std::string& fillgriddc);

  void CheckDependents();
  void CheckStdColumns();
  void SaveRow(const std::string& table, int RowNo, int FrameNo, double RecordId);
  void AppendNewRow(const std::string& table);
  class TBufferLoadTarget;  // the buffer as the target of the shared load walk

  pfg fg = nullptr;
  pfrm frm = nullptr;
  pPopgrid popgrid = nullptr;
  int fieldno = 0;
  int priorfrmno = 0;
  std::shared_ptr<XmlDoc> fXML;
  std::unique_ptr<XmlDoc> tmpSXML;
  std::string rPurpose;
  std::string oldfieldslist;
  std::unique_ptr<TXDS> SaveXDS;
  TStringsPtr CeatedFlds;
  TStringsPtr CreatedDcs;
  TStringsPtr FldCreaedOrder;
  bool ForDep = false;
  TStrings RowCountList;
  int ParentControl = 0;
  std::string TableName;
  std::string FirstTableName;
  std::string MasterTableName;
  std::unique_ptr<TXDS> DQLoad;
  std::unique_ptr<TXDS> DQLoadQualified;
  std::unique_ptr<TXDS> xtemp;
  std::string ModifiedOn;
  std::string CreatedOn;
  std::string CreatedBy;
  std::string SUserName;
  std::string SSiteNo;
  std::string SModifiedOn;
  bool Loading = false;

 public:
  std::vector<std::unique_ptr<TFld>> flds;
  std::vector<std::unique_ptr<TFrm>> frames;
  std::vector<std::unique_ptr<TFg>> fgs;
  std::vector<std::unique_ptr<TPopgrid>> popgrids;
  pFld fld = nullptr;
  pFld tmpfld = nullptr;
  TStrings ExprSetList;
  TStrings TrackFieldsList;
  TStrings ParentList;
  TStrings PopParentList;
  TStrings ImgFldList;
  std::string framenames;
  std::string gridstring;
  std::string NoChange;
  std::string DocDateField;
  std::string PrimaryTable;
  std::string Caption;
  std::string Transid;
  std::string treetables;
  std::string treeparents;
  std::string tree;
  std::string primaryfield;
  std::string savecontrol;
  std::string delcontrol;
  std::string tables;
  std::string PrimaryFields;
  int fcount = 0;
  int framecount = 0;
  int ActiveRow = 0;
  int FailCount = 0;
  int ActiveFrame = 1;
  int ActiveField = 0;
  int NormalFrames = 0;
  std::unique_ptr<XmlDoc> propsxml;
  IStructureSource* znprovider = nullptr;
  bool track = false;
  bool TrackAllFields = false;
  bool HasDetStruct = false;
  bool attach = false;
  bool ListView = false;
  bool WorkFlow = false;
  bool Traceability = false;
  bool sdraft = false;
  int LastFieldNo = 0;
  std::string SchemaName;
  std::string MastFrameNos;
  std::string stype;
  bool HasViewImgFlds = false;
  bool HasImage = false;
  bool HasImgPath = false;
  std::string NoEmptyImgFlds;
  bool track_chng = false;
  TStrings oldfields;
  TStrings TableList;
  std::string DynamicLabels;
  bool HasWorkFlow = false;
  bool HasAutoGenFields = false;
  bool quickload = false;
  bool GetDependants = true;
  bool GetPList = false;
  bool QuickDataFlag = false;
  bool HasPickListFlds = false;
  std::string SearchCond;
  std::string visibleDCs;
  TEVAL* Parser = nullptr;  // set by the owner; nothing here evaluates
  std::string LDSUniqueFld;
  std::string LDSPrefixFld;
  std::string LDSAutoGenDigitFld;
  std::string HidedDCs;
  bool FldLoadedDuringStructLoad = true;
  TStrings QueryStrList;
  double timezone_diff = 0;
  TEnterAcceptField EnterAcceptField;
  TEnterAutoGenField EnterAutoGenField;
  TEnterCalculateField EnterCalculateField;
  TEnterFillField EnterFillField;
  TEnterSelectField EnterSelectField;
  TEnterSelectFromListField EnterSelectFromListField;
  TEnterSelectPickListField EnterSelectPickListField;
  bool IsCreatedOnDefined = false;
  bool IsModifiedOnDefined = false;
  bool IsUserNameDefined = false;
  bool IsSiteNoDefined = false;
  bool IsMapNameDefined = false;
  bool IsCancelDefined = false;
  bool IsTransIdDefined = false;
  bool IsAppDescDefined = false;
  double PrimaryTableId = 0;
  double Recid = 0;
  double NewRecid = 0;
  double LastSavedRecordid = 0;
  TStrings AutogenFields;
  bool NewTrans = false;
  TSubmitMDMap SubmitMDMap;
  TRecordIdList RecordIdList;
  bool EntryDocLoaded = false;
  bool Cancelled = false;
  bool Deleted = false;
  bool CancelledTrans = false;
  std::string CancelRemarks;
  bool ChildTrans = false;
  std::string ChildDoc = "F";
  std::string companyname;
  std::string MapName;
  double SourceId = 0;
  double PublicSourceId = 0;
  double MapParentRecordId = 0;
  double SourcePrimaryId = 0;

 protected:
  TGeneralFunctions* gf() const { return gf_; }
  bool IsService() const;
  bool IsRapidPost() const;
  void Trace(std::string_view s) const;
  // Whether trace lines are written; callers build costly trace texts only then.
  bool Tracing() const;
  void LogError(const std::string& routine, const std::string& message) const;
  const FormatSettings& Formats() const;

 private:
  void Construct(IStructureSource* znprovide, const std::string& pName,
                 const std::string& pCaption, const std::string& Purpose,
                 std::shared_ptr<XmlDoc> x);
  void ConstructOnDemand(IStructureSource* znprovide, const std::string& pName,
                         std::shared_ptr<XmlDoc> x);
  void InitStruct(IStructureSource* provider, const std::string& name,
                  const std::string& caption, const std::string& purpose,
                  std::shared_ptr<XmlDoc> document);
  void LoadFromProvider(const std::string& name, const std::string& caption,
                        const std::string& purpose);
  void Destroy();

  // Field reader helpers.
  void SetModeOfEntry(TFld& f);
  void LoadDetailStruct(pFld f, XmlNode node);
  void LoadPickListFields(pFld f);
  void LoadSelectColumns(pFld f);
  void CreateDisplayHyperLink(pFld f);
  std::unique_ptr<TDefQuery> NewChoiceQuery(pFld f, bool mayBeLocal = true);

  // Dependents.
  void LoadDependents(pFld f, XmlNode node);
  void AddDependents(pFld f, const std::string& list, int level);
  void AddPopParents(const std::string& framesText, const std::string& fieldname);
  void AddFillGridDependents(pFld f, const std::string& list);
  void AddLabelDependents(pFld f, const std::string& list);
  void AddDcDependents(pFld f, const std::string& list, int level);
  // Adds `item` to the dependents list of the field being read unless it holds it (ignoring
  // case); and the parent and pop-parent lines of `name`, appending `field` to the line found.
  void AddDep(pFld f, const std::string& item);
  static void AddToLine(TStrings& list, structutil::TNameIndex& index, const std::string& name,
                        const std::string& field);
  // Lookups of ParentList, PopParentList and the dependents of the field being read.
  structutil::TNameIndex parentIndex_, popParentIndex_, depsIndex_{true};
  // Entries of the fields' dependents lists (each field's list holds its dependents' dependents
  // too, so a chain of fields gives each its whole rest): past kMaxDefinitionDependents the
  // definition fails naming the limit.
  std::uint64_t dependents_ = 0;
  // While SetXML reads the document: the root's elements, and the hyperlinks element's, by name
  // (the first of each; the reader's own additions and removals noted), so that a dependent's
  // or a field's hyperlink element is found by hash. Outside the read the document is searched.
  bool reading_ = false;
  std::unordered_map<std::string, XmlNode> rootByName_, linksByName_;
  XmlNode RootChild(const std::string& name);

  // The name index of `flds`: lower-cased name -> position of its first field.
  void RebuildFieldIndex();
  pfrm FrameAt(int frameNo) const;  // raises for a number outside the definition
  pFld FieldAt(int index) const;    // raises for an index outside the definition

  struct CaseInsensitiveHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
  };
  struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  std::unordered_map<std::string, int, CaseInsensitiveHash, CaseInsensitiveEqual> fieldIndex_;
  size_t indexedCount_ = 0;
  // Lower-cased names of created fields still to be made known to the evaluator (read before
  // it was set), and of the fields being read on demand (a dependents cycle stops there).
  std::unordered_set<std::string> awaitingEvaluator_;
  std::unordered_set<std::string> beingCreated_;
  TGeneralFunctions* gf_ = nullptr;
  std::unique_ptr<IStructureSource> ownSource_;  // the adapter of a TZnProvider
};

// Registers each field of sdef in parser as an empty variable of the field's type letter ("c"
// when it has none) and prepares its computing and validation expressions into Exprn and
// ValExprn, for an evaluator that serves records of the form.
void RegisterStructVars(TStructDef& sdef, TEVAL& parser);

}  // namespace qrv
