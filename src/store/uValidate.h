#pragma once
// TValidate: fills and checks the field values of one transaction of one form. Values are
// computed and checked through an evaluator that sees the current row's fields as variables.
// The import path works on the form definition's row buffer: every field has an entry routine
// bound by its mode of entry (BindEnterFieldProc), the checks collect row-tagged messages, and
// field queries are served from a per-field cache of opened copies. The store path (the classic
// walk, EnterField/ExitField, pop grids) works on the record store with the same routines and
// checks and stops at the first failing field.
//
// Validation answers with a Boolean and leaves the message in ErrorStr; it raises only for a
// grid frame left without rows that must have one, and for database failures. One validator,
// its evaluator and its store belong to one thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "definitions/uStructDef.h"
#include "definitions/uStructTypes.h"
#include "platform/uDecimalText.h"
#include "platform/uFormatSettings.h"
#include "session/uSessionTypes.h"
#include "store/uValidatePath.h"
#include "store/uValidatePopRows.h"

namespace qrv {

class TDBManager;
class TEVAL;
class TEvalProvider;
class TFennicEVAL;
class TGeneralFunctions;
class TStoreData;
class TStoreDataAccess;
class TStructDefAccess;
struct TFieldRec;
using PFieldRec = TFieldRec*;
class TXDS;
class TZnProvider;

// Declared for the owners' settings; nothing here reads it.
struct TCompanySQL {
  std::string SQLText;
  bool AutoSelect = false;
  bool Refresh = false;
  bool Silent = false;
};
using PCompanySQL = TCompanySQL*;

using TExecuteFillGrid = std::function<void(int frmno)>;
using TRegisterFieldsFromSdef = std::function<void(const std::string& sFldname, TFennicEVAL* vParser)>;

class TValidate;

// Binds every field's EnterFieldProc to `v`'s entry routine for its mode of entry (calculate,
// autogenerate, select from a list, pick list or query, fill, accept); any other mode leaves
// the field without a routine. The one binding of the import path's owners.
void BindEnterFieldProc(TStructDef& sdef, TValidate& v);
// The routine for one field by the same rule; empty for a mode without one.
TEnterFieldProc EnterFieldProcFor(const TFld& f, TValidate& v);

class TValidate {
 public:
  // ZnPro is borrowed. The validator makes its own evaluator (a TFennicEVAL on ZnPro's
  // connection); an owner may lend one instead (SetParser).
  explicit TValidate(TZnProvider* ZnPro);
  virtual ~TValidate();
  TValidate(const TValidate&) = delete;
  TValidate& operator=(const TValidate&) = delete;

  // ---- Collaborators ---------------------------------------------------------------------
  TStoreData* StoreData() const { return fStoreData; }
  // Set sdef first: with the validator's own evaluator the store and the definition buffer
  // are attached to it.
  void SetStoreData(TStoreData* Value);
  // Lends an evaluator (borrowed) and points its events at this validator's handlers; the
  // firesql, sqlget and findrecord hooks only at those assigned.
  void SetParser(TFennicEVAL* lent);

  // ---- Shared operations -----------------------------------------------------------------
  // Loads the store's cell of the field at the row into FieldValue, IdValue, ZeroValue,
  // ParentRowno and SubFrameNo; FieldIndex is -1 when there is none.
  void FillFieldValue(const std::string& FieldName, int rowno);
  // Registers the frame's row of the store as evaluator variables (a pop-up frame's parent
  // row too).
  void RegRow(int FrameNo, int RowNo);
  // The value of a name as queries bind it; with rowno -1 a character value comes quoted.
  std::string GetValue(const std::string& FieldName, int rowno);
  std::string GetValueType(const std::string& Name);
  // The expression text kept in repexpr under the id; raises "Unable find expression".
  std::string GetRelevantExpression(int PExpressionId);

  // Evaluator handlers.
  void ChangeSequence(const std::string& sTransid, const std::string& FieldName, const std::string& Prefix);
  // Events for the evaluator's firesql, sqlget and findrecord, unassigned by default: the
  // evaluator then runs those functions on its own query list, so sqlget and sqlnext read the
  // query that firesql opened.
  std::function<void(const std::string& SQLName, const std::string& SqlText)> OnFireSql;
  std::function<void(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr)>
      SQLGETValue;
  std::function<void(const std::string& SQLName, const std::string& SearchField,
                     const std::string& SearchValue, std::string& resultstr)>
      OnFindRecord;

  // Number text with the field's decimals.
  std::string FormatNumber(const std::string& s);
  std::string FormatNumber(const std::string& fieldname, const std::string& s);
  std::string FormatNumber(pFld tfld, const std::string& s);
  std::string FormatDecimal(const std::string& s, int Width, int Dec);
  void NoteQuotedStr(pFld Fld);

  bool CheckFieldWidth();
  std::string FieldCaption(pFld Fld, int RowNo);
  // A grid field of a popup frame: its caption names the parent row.
  bool IsPopupGridField(pFld Fld) const;
  std::string CustomMessage(const std::string& Msg, int RowNo);
  std::string ApplyDynamicFilter(const std::string& SQLText, const std::string& Value,
                                 const TStrings* Columns, int ItemNo);
  static std::string EscapeFilterColons(const std::string& Value);

  // The total of the tax rows of the field's opened query; the breakup "code,amount,..." goes
  // into the field named after "++ " at the row (the buffer on the import path, else the store).
  std::string ComputeTaxBreakup(pFld Fld, TXDS* Q, int RowNo, bool IntoBuffer);

  // Binds, resolves and opens (a select) or executes Q for the row with the store's values;
  // no paging. On PostgreSQL "call ..." runs as "select ...". Afterwards XQuery is the dataset
  // worked on.
  void QueryOpen(TXDS* Q, int RowNo);
  // The long form: newlines in dynamic SQL become blanks, select or execute is decided on the
  // resolved text, no "call" rewrite, and a select is cut to the session's page
  // (pagination_pageno/pagesize; page 1 first counts the rows into pagination_totalrows when
  // DisplayTotRows is set). fValue "~" opens unpaged; fName is not used.
  void QueryOpen(TXDS* Q, int RowNo, const std::string& fName, const std::string& fValue);
  // Narrows the opened Q by the field's filter columns ("column=type letter" lines, a column
  // name possibly carrying a comparison prefix such as "ldsfrom_"), each compared with the
  // value of its name; the conditions are joined by " and " into Q's client-side filter.
  void ApplyFieldFilter(pFld Fld, TXDS* Q, int RowNo);
  // The name whose value a filter column compares and, in Op, the comparison ("=" without a
  // known prefix).
  std::string SplitFilterKey(const std::string& Key, std::string& Op);
  // The long form binding each value with the evaluator's type of it, paging in every mode.
  void AutoQueryOpen(TXDS* Q, int RowNo, const std::string& FName, const std::string& fValue);

  // ---- Store path: the classic walk and the field steps ------------------------------------
  // Fills and checks the transaction in the store, stopping at the first failing field (False,
  // its message in ErrorStr, error_fieldname/error_row/error_value naming it); raises
  // EDatabaseError for a grid frame left without rows that must have one.
  bool FillAndValidate(bool TrimEmptyRows);
  // Registers the parent row (ParentRowno) of the current cell's frame (SubFrameNo): the
  // parent frame is the one of the frame's pop grid. Raises "No Parent Frame is available for
  // subframe <n>" for a frame that has none.
  void RegisterRow();
  // 1 a complete row, -1 a row with data but an empty mandatory field, 0 an empty row (1 for
  // every row while "onsave" is "l").
  int GetRowValidity(int Frameno, int RowNo);
  // Brings the field to its value at the row by its mode of entry and puts it into the store;
  // False with ErrorStr on an invalid selection or a missing link field (empty ErrorStr for a
  // field the form lacks).
  bool EnterField(const std::string& FName, int RowNo);
  // Takes FValue/Id as the field's value at the row, checks it and puts it into the store
  // whether or not it passed; False with ErrorStr when a check fails.
  bool ExitField(const std::string& FName, int RowNo, const std::string& FValue, double Id);
  // The ordered checks of fld and FieldValue at the row.
  bool ValidateFieldValue(int RowNo);
  // True when Value is one of the pick-list field's values (the cell then takes it and its id).
  bool ValidatePickList(pFld fd, const std::string& Value, int rowno);
  bool IsFieldEmpty(pFld xFld, int rowno);
  // True when the field has no cell at the row.
  bool EmptyCheck(pFld xFld, int rowno);
  bool FieldParentsBound(pFld xfld, int rowno);
  // True when another stored record holds the single-row field's value.
  bool CheckDuplicate(int RowNo);
  // False when another row of the same parent row holds the grid field's value.
  bool IsUniqueInGrid(int RowNo);
  // The key by which the no-duplicates check of a grid compares values: trimmed, lower-cased.
  static std::string NoDuplicateKey(const std::string& value);
  // Queues the kept value of an auto-number field for posting after the save.
  void QueueModAutoGen(int RowNo);
  // The auto-number entry: a preview for an empty value, ":P" switches to prefix P, a value
  // given by a generation map is kept.
  void GetAutoGenValue(int RowNo);
  // The local-dataset mode's date-based number of fld at the row (see uStoreAutoGen.cpp).
  void LDSGetAutoGenNo(int RowNo, bool UpdateLastNo, bool DoForceRefresh, bool bDoDec);
  // Today for the local-dataset numbers; tests set it.
  std::function<TDateTime()> Today;
  // The field's opened query on the store path (made from its SQL text on first use).
  TXDS* StoreQueryOf(pFld fd);

  // ---- Store path: pop grids (a pop frame's rows belong to a parent row by the copies
  // "sub<frame>_<parent field>" of the parent's key fields) ------------------------------------
  // Keeps pop frame FrmNo in step with its auto-fill SQL for parent row rowno (0: every parent
  // row): stale sub rows deleted, missing ones inserted. False with ErrorStr on an error.
  // FillPopupAll completes new rows field by field, FillPopup takes only the query's columns.
  bool FillPopupAll(int FrmNo, int rowno);
  bool FillPopup(int FrmNo, int rowno);
  // Replaces the sub rows of parent row rowno by the auto-fill SQL's rows; raises "<column> is
  // not found in dc <caption>" (deleting nothing) for a query column the pop frame lacks.
  bool PopupAutoFill(pPopgrid PopGrid, int rowno);
  // sList := the copies' names and the parent row's key values.
  void GetParentValue(int frmno, int rowno, const std::string& pFields, TStrings& sList);
  // The rows of frame frmno whose cells match every line of PList, joined by ",".
  std::string GetActualRows(int frmno, const TStrings& PList);
  // Deletes the sub rows of parent row RowNo of frame frmno in each of its pop grids.
  void DeleteDetailRows(int frmno, int RowNo);
  // Finds and registers the parent row of sub row RowNo; ErrorStr "Active parentrow is not
  // found." when none matches.
  void GetParentActiveRow(int RowNo, int Popindex);
  int GetParentActiveRowNo(int RowNo, int Popindex);
  // The 1-based position of sub row RowNo among the sub rows of parent row "activeprow".
  int GetPopRowPosition(int RowNo, int Popindex);
  bool IsParentFieldsBound(int FrameNo, int Rowno);
  bool IsSubParentFieldsBound(int FrmNo, int RowNo);
  // The parent field fd changed from ov to v at parent row rowno: the sub rows holding ov take v.
  void UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno);
  // Deletes every sub row of pop frame PopFrmNo whose parent row cannot be found.
  void DeletePopRows(int PopFrmNo);
  // Registers the saved auto numbers (type "c") and "recordid".
  void RegisterAfterSave();
  // The stored values of the pop frame's rows registered again (fields refreshed where a row
  // has no cell, or every field with Force).
  void RefreshPopRows(int FrmNo, bool Force);

  // ---- Store path: refreshing dependants ----------------------------------------------------
  // Recomputes the field at the row by its query, link field, auto number or expression, puts
  // it into the store and registers it; returns the new value. An accept or defaulted field
  // takes its expression only when empty (or with depcall); a form loaded for quick data
  // prepares the field instead. A missing link field leaves ErrorStr and the value unchanged.
  std::string RefreshField(pFld xfld, int rowno, bool depcall);
  std::string RefreshField(const std::string& fname, int rowno);
  // The store's RefreshAutoGen handler: the new number into the store, the calculated and
  // defaulted dependants recomputed and checked (the posted table's ones written into
  // ModTable). Empty, or the first failure's message (also in ErrorStr).
  std::string RefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue);

  // ---- Store path: preparing fields for a client --------------------------------------------
  // Computes the field at the row by its mode of entry, unchecked, into the store and the
  // evaluator; the cell afterwards (nil for a fill field without its link field).
  PFieldRec PrepareField(pFld xfld, int RowNo);
  // A select field's list query opened and the value taken from it; the dependants refreshed
  // when the value changed. frec, or the cell looked up when nil.
  PFieldRec LoadDropDown(pFld xfld, PFieldRec frec);
  // The field recomputed from its expression; nil when nothing was evaluated.
  PFieldRec EvalExpression(pFld xfld, PFieldRec frec);
  // Prepared like PrepareField; the text "value`row`id". The first variant counts every call
  // as dependent (visibleDCs restricts nothing), catches errors into ErrorStr; the second
  // starts from fval and honours dependcall as the caller set it.
  std::string Prepare_Selected_Field(pFld xfld, const std::string& visibleDCs, int RowNo);
  std::string Prepare_Selected_Field(pFld xfld, int RowNo, const std::string& fval);

  // ---- Design-time checks of development forms' "sql_editor_" and "exp_editor_" fields --------
  // True when the text passed; otherwise False with the failure's message in ErrorStr. transid
  // is the form whose fields the text may use (empty: a report-view definition).
  bool ValidateSQLEditorField(const std::string& transid, const std::string& fname, const std::string& value);
  bool ValidateExpEditorField(const std::string& transid, const std::string& fname, const std::string& value);

  // ---- Import path: queries --------------------------------------------------------------
  // The cached opened copy of the field's query for the row's parameter values; nil when the
  // field has no query. At most eleven copies per field; the least recently used one goes.
  TXDS* GetCachedQuery(pFld fd, int RowNo);
  std::string QueryCacheKey(pFld fd, int RowNo);
  int NewQueryCacheSlot(pFld fd, const std::string& Key);
  // The same open for the current field with the buffer's values; never paged. The parameters
  // are kept for the field's query cache.
  void RapidQueryOpen(TXDS* Q, int RowNo, const std::string& Marker);
  void RapidApplyDynamicSQL(TXDS* Q, int RowNo);
  // Every "(:name)" group of the text resolved (the value quoted when it is a character one).
  std::string RapidReplaceListParams(const std::string& SQLText);
  std::string RapidParamValue(const std::string& Name, int Posn);
  // The field's query as last opened on the import path (a cache slot or its pick-list query).
  TXDS* RapidQueryOf(pFld fd) const;

  // ---- Import path: entry routines (bound by BindEnterFieldProc) ---------------------------
  bool EnterCalculateField(int RowNo, bool FieldEmpty);
  bool EnterAutoGenField(int RowNo, bool FieldEmpty);
  bool EnterAcceptField(int RowNo, bool FieldEmpty);
  bool EnterSelectFromListField(int RowNo, bool FieldEmpty);
  bool EnterSelectPickListField(int RowNo, bool FieldEmpty);
  bool EnterSelectField(int RowNo, bool FieldEmpty);
  bool EnterFillField(int RowNo, bool FieldEmpty);

  // ---- Import path: checks ---------------------------------------------------------------
  bool RapidValidateFieldValue(int RowNo, bool FieldEmpty);
  static bool HasOnlyChars(const std::string& Text, const std::string& Allowed);
  bool RapidIsUniqueInGrid(int RowNo);
  bool RapidCheckDuplicate(int RowNo);
  bool RapidValidatePickList(pFld fd, const std::string& Value, int RowNo, bool FieldEmpty);
  void RapidSetFieldValue(pFld TempFld, int RowNo, const std::string& Value, const std::string& OldValue,
                          double IdValue, double OldIdValue, double RecordId);
  void RegisterFieldVar(pFld TempFld, const std::string& Value);
  // Every field variable of the form emptied before a record is filled, on both paths (an
  // import's transaction, a session's next record): a field computed before another it reads
  // never sees the record before. A field no expression reads has no variable and gets none.
  void ClearFieldVars();

  // ---- Import path: the walk -------------------------------------------------------------
  // Fills and checks the transaction in the row buffer. False with one tag per failing field
  // in ErrorStr; raises EDatabaseError for a grid frame left without rows that must have one.
  bool RapidFillAndValidate(bool TrimEmptyRows);
  bool RapidPrepareField(pFld tfld, int RowNo);
  bool RapidPrepareField(const std::string& fname, int RowNo);
  void RapidRegRow(int FrameNo, int RowNo);
  // The store's RefreshAutoGen handler: the number into the buffer, dependants recomputed;
  // the collected failure texts ('' when all passed).
  std::string RapidRefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue);

  // ---- Collaborators -----------------------------------------------------------------------
  TZnProvider* qrv = nullptr;
  TFennicEVAL* Parser = nullptr;
  bool FreeParser = true;
  TStructDef* sdef = nullptr;
  TXDS* Query = nullptr;   // borrowed: the dataset of the field under work
  TXDS* XQuery = nullptr;  // borrowed: the dataset the last query open left behind

  // ---- The field under work ------------------------------------------------------------------
  pFld fld = nullptr;
  std::string FieldValue;
  double IdValue = 0;
  int FieldIndex = -1;
  bool ZeroValue = true;
  int ParentRowno = 0, SubFrameNo = 0, ParentFrameNo = 0;
  int FrameNo = 0, CurRow = 0, ActualRowNo = 0, LastRegisteredRow = 0, ValidRowPos = -1;

  // ---- Switches ------------------------------------------------------------------------------
  bool Validation = true;
  bool Loading = false;
  bool bFromLoadAndSave = false;
  bool OnWebSave = false;
  TStrings chgrowdcs, chgrownos;
  bool InFrame = false;
  bool FromMap = false;
  bool AutoAddToList = false;  // set by the import engine for its sessions
  bool ForIviewDef = false;
  bool forpicklist = false;
  bool FormLoadPrepareField = false;
  TStrings FillOnLoadFlds;
  TExecuteFillGrid ExecuteFillGrid;
  TRegisterFieldsFromSdef RegisterFieldsFromSdef;
  double starttime = 0;
  bool isonline = false, onsave = false, TrimRows = false;
  TImpProcessMode ImpProcessMode = pmProcessWithError;
  bool AutoVal = false;
  int QSelectCDSIndex = -1;
  std::string SubTypeField = "*";
  std::string DynamicSQL;
  bool NonDynamicFilterSQL = false;
  TStrings ActualRows, ParentList, FrameNames;
  bool FastDataFlag = false, dependcall = false;
  std::string FldDependentFields;
  TStrings ivParamList;
  PCompanySQL CompanySQL = nullptr;

  // ---- Results -------------------------------------------------------------------------------
  std::string ErrorStr;
  std::string error_fieldname, error_row, error_value;
  std::string WarningMsg;
  bool IsError = true;
  bool DeleteRowOnError = false;
  // The parameter values of the last import-path open, "!@$v!@$" each ("**" for none).
  std::string LastParamData;

  // Work datasets, made on demand.
  std::unique_ptr<TXDS> RepExpr, WorkQuery, fCheck, FromList;

 private:
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  void Trace(std::string_view s) const;
  bool Tracing() const;
  void LogError(const std::string& routine, const std::string& message) const;
  std::unique_ptr<TXDS> NewBufferedQuery(const std::string& label) const;
  void BindOwnParser();

  // One resolution of "{name}", "{name*}" and "(:name)" for both query opens; the list parts
  // of the import path come from the row buffer, those of the short form from the store.
  std::string ResolveDynamicSQL(const std::string& text, int RowNo, bool fromBuffer);
  std::string ListPartValue(const std::string& name, int RowNo, bool fromBuffer);
  std::string NameForDynamic(const std::string& name, bool fromBuffer);

  // The algorithms, each once over a path backend.
  void RegisterRow(TValidatePath& path, int FrameNo, int RowNo);
  enum class TOpenForm { Short, Long, Auto };
  void OpenQuery(TValidatePath& path, TXDS* Q, int RowNo, TOpenForm form = TOpenForm::Short,
                 const std::string& fValue = "~");
  void Paginate(TXDS& Q, bool autoForm);
  void ApplyDynamicSQL(TValidatePath& path, TXDS* Q, int RowNo);
  bool FillAndValidate(TValidatePath& path, bool TrimEmptyRows);
  bool PrepareIn(TValidatePath& path, pFld tfld, int RowNo);
  bool PrepareField(TValidatePath& path, pFld tfld, int RowNo, bool byName);
  // Refreshes the fields depending on xfld at the row; FldDependentFields := those of other
  // frames, comma-separated.
  void RefreshDependents(pFld xfld, int RowNo);
  void RefreshNonSaveFields();
  std::string RefreshNumberDependants(TValidatePath& path, TXDS* ModTable, const std::string& FldName,
                                      const std::string& NewValue);
  bool RefreshEmpty(pFld xfld, int rowno);
  void SubmitRefreshed(pFld xfld, int rowno, const std::string& value, double id);
  std::string FillFromLink(pFld xfld, pFld lf, int rowno, const std::string& current);
  void SubmitPrepared(pFld xfld, int RowNo, std::string& value, double id, bool format);
  TXDS* OpenPrepareQuery(pFld xfld, int RowNo, const std::string& value, bool filter);
  std::string FirstColumnAsValue(pFld xfld, TXDS& q, const std::string& value);
  bool LocatePrepared(pFld xfld, TXDS& q, std::string& value);
  void TakeSingleRow(pFld xfld, TXDS& q, std::string& value);
  std::string PreparedText(const std::string& value, int RowNo) const;
  std::string PrepareSelected(pFld xfld, int RowNo, const std::string& fval, const std::string& visibleDCs,
                              bool visible);
  // 1 a complete row, -1 a row with data but an empty mandatory field, 0 an empty row.
  int RowValidity(TValidatePath& path, int FrameNo, int RowNo);
  // Deletes row RowNo of the walk and sets rows to the frame's new row count; a row the frame
  // could not remove (a gap no field holds a cell in) is stepped over, so the walk ends.
  void RemoveWalkedRow(TValidatePath& path, int FrameNo, int& RowNo, int& rows);

  // The shared steps of a field's entry and checks; the path in force picks the query cache,
  // the open and the writer.
  TXDS* FieldQuery(pFld f, int RowNo);
  void OpenFieldQuery(TXDS* Q, int RowNo, const std::string& Marker);
  bool PickListTest(TValidatePath& path, pFld fd, const std::string& Value, int RowNo, bool FieldEmpty);
  bool CheckValue(TValidatePath& path, int RowNo, bool FieldEmpty);
  bool DuplicateInTable(bool fromBuffer, int RowNo);
  // One field of the classic walk at a row; false when it failed.
  bool ClassicStep(pFld f, int RowNo, bool grid);
  bool StoreEntryEmpty(int RowNo);
  const TFieldRec* CellOf(pFld f, int RowNo, bool anyRowForSingle) const;
  bool FillPopGrid(int FrmNo, int rowno, bool complete);
  void DeletePopParentRows(pPopgrid PopGrid, int RowNo);
  void SubmitParentCopies(int RowNo, int popFrame);
  void LoadSubParentValues(int FrmNo, int RowNo, const std::string& pFields);
  int FindParentRow(int RowNo, int Popindex);
  bool RowMatchesKeys(const TStrings& keys, int row);
  std::vector<TPopKey> PopKeysOf(const TStrings& lines);
  // The rows of frame frmno matching every name=value line, ascending; valid until the next call.
  const std::vector<int>& PopRowsOf(int frmno, const TStrings& lines);
  void CopyPopupResult(TXDS& Q, pPopgrid PopGrid);
  void FillPopRow(TXDS& Q, int FrmNo, int row, bool complete, bool formatDecimal);
  pPopgrid PopGridOfFrame(int FrmNo) const;
  std::vector<int> RowsOf(const std::string& list) const;
  void DefaultExpression();
  void TagFailure(int row, bool grid);
  void RaiseNoRows(int frameNo);
  std::string CellText(TXDS& q, int column) const;
  bool LocateText(TXDS& q, int column, const std::string& value);
  bool LocateNumber(TXDS& q, int column, double value);
  bool EvalPreparedInto(int handle, const std::string& text, std::string& result);
  // A check's expression: its result, or false with the evaluator's message in `failure` when
  // it does not compile (handle -1 with a text; a compile that succeeds now is kept in handle)
  // or its run fails. Never taken as a pass.
  bool EvalCheckInto(int& handle, const std::string& text, std::string& result, std::string& failure);
  std::string CutForLog(const std::string& s) const;
  double ReadNumberText(const std::string& s);
  TDecimal ReadDecimalText(const std::string& s);
  std::string ConvertListParams(const std::string& text, bool& any);
  std::string SqlTextOf(const TFld& f) const;
  std::vector<std::string> Items(const std::string& value) const;

  TStoreData* fStoreData = nullptr;
  TPopRows popRows_;
  TBufferPath bufferPath_;
  TStorePath storePath_;
  TValidatePath* entryPath_ = &bufferPath_;  // the path of the entry under way
  std::map<pFld, std::unique_ptr<TXDS>> storeQueries_;
  std::set<int> fillGridsRan_;  // frames whose fill grids ran in this walk
  // Check texts with the first call in them that names no function of Parser ('' for none).
  std::map<std::string, std::string> unknownCalls_;
  std::unique_ptr<TEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> ownParser_;
  std::unique_ptr<TStructDefAccess> sdefAccess_;
  std::unique_ptr<TStoreDataAccess> storeAccess_;
  std::string entryFailure_;   // a failed number draw of the current field
  std::string failureReport_;  // the walk's tags, one per failing field
};

}  // namespace qrv
