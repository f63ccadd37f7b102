#pragma once
// TStoreData: one transaction of one form held in memory as a list of cells (one value of one
// field in one row), with the sequence numbering of its auto-number fields. A store belongs to
// one thread; the sequence table is shared with other sessions through row locks that last
// until the caller's database transaction ends.

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "definitions/uRecordLoad.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructDefRecordIds.h"
#include "definitions/uStructTypes.h"
#include "platform/uDecimalText.h"
#include "session/uSessionTypes.h"
#include "store/uCellIndex.h"

namespace qrv {

class TDBManager;
class TEVAL;
class TGeneralFunctions;
class TMDMap;
class TXDS;
class TConnection;
class TZnProvider;
struct FormatSettings;

// One cell.
struct TFieldRec {
  std::string TableName;  // upper case; empty for a cell of no table
  std::string FieldName;  // as the caller gave it
  std::string DataType;   // lower case: "c", "n", "d", "t"
  int RowNo = 0;          // 1 for a non-grid field; -1 marks a deleted row
  std::string Value;
  double IdValue = 0;
  std::string OldValue;
  double OldIdValue = 0;
  int FrameNo = 0;
  double RecordId = 0;     // 0 while the row is not written
  char PrimaryTable = 0;   // 'a' for the primary table, 'b' otherwise
  int Orders = 0;          // the field's orderno
  int OldRow = 0;
  bool SourceKey = false;
  int ParentRowNo = 0;
  int OldParentRow = 0;
  bool ZeroValue = false;  // False when an empty number was stored as "0"
  bool AutoValue = false;
  bool ClientNotify = false;
  // The value is a record-id placeholder that a generation map wrote (MarkIdPlaceholder); a
  // value written later takes the mark away.
  bool IdPlaceholder = false;
  // OldValue is the value the stored row was loaded with, by this store's load or by the
  // client that sent the cell (see SubmitOverStoredRow).
  bool Loaded = false;
  pFld fld = nullptr;      // nil for a name the definition lacks
  std::string webvalue;
};
using PFieldRec = TFieldRec*;

// The row and frame of a cell taken out of the list in place (TStoreData::TakeOutCell).
inline constexpr int kTakenOutRow = std::numeric_limits<int>::min();
inline bool TakenOut(const TFieldRec& c) { return c.RowNo == kTakenOutRow; }

// A cell's text as a number, thousands separators ignored; false when it is none.
bool CellNumber(const std::string& text, const FormatSettings& fs, double& out);
// The same as an exact decimal.
bool CellDecimal(const std::string& text, const FormatSettings& fs, TDecimal& out);

// One entry of the grid-row map: a row of the client's grid of a frame (SgRow), its place among
// the sub rows of its parent row in a pop grid (PgRow, under PPgRow) and its store row (SdRow,
// the RowNo of its cells); 0 where there is none.
struct TRowRec {
  int FrmNo = 0;
  int SgRow = 0;
  int PgRow = 0;
  int SdRow = 0;
  int PPgRow = 0;
};
using pRowRec = TRowRec*;

// Called when a number was given while a row is written; a non-empty answer is raised.
using TRefreshAutoGen =
    std::function<std::string(TXDS* ModTable, const std::string& FieldName, const std::string& NewValue)>;
using TRefreshCurrencyFld = std::function<void(pFld cFld)>;

class TStoreData {
 public:
  // Sdef is borrowed and must outlive the store. dbm (borrowed) gives the session, the
  // connection and the work datasets; without it the store holds cells only.
  TStoreData(TStructDef* Sdef, const std::string& pTransid, TDBManager* dbm);
  virtual ~TStoreData();
  TStoreData(const TStoreData&) = delete;
  TStoreData& operator=(const TStoreData&) = delete;

  // ---- Life cycle and settings ------------------------------------------------------------
  const std::string& TransType() const { return fTransType; }
  virtual void SetTransType(const std::string& Value);
  const std::string& PrimaryTableName() const { return fPrimaryTableName; }
  virtual void SetPrimaryTableName(const std::string& Value);
  const std::string& CompanyName() const { return fCompanyName; }
  void SetCompanyName(const std::string& Value);
  int siteno() const { return fsiteno; }
  void Setsiteno(int Value);
  bool TrackChanges() const { return fTrackChanges; }
  void SetTrackChanges(bool Value) { fTrackChanges = Value; }
  void ClearFieldList();
  void InitRecordIds();
  void SetRecid(double rid);
  // Rebuilds every field definition's DataRows after FieldList was reordered or cells removed.
  void AfterSort();
  void ClearDataRows();
  // The cell index's upkeep, for writers of FieldList outside the calls above: CellsMoved after
  // cells were reordered, removed or given another row or parent row (AfterSort does it too);
  // PutCellValue writes a cell's value in place. Cells appended at the end need neither.
  void CellsMoved() { index_.Drop(); }
  // What the cell index logs of values written in place (TCellIndex::Epoch, Written).
  const TCellIndex& CellIndex() const { return index_; }
  void PutCellValue(TFieldRec& cell, std::string value);
  void PutCellParentRow(TFieldRec& cell, int ParentRowNo);
  // Takes the cell at position i out of the list in place, for a walk that goes on over the
  // later rows: from now on no finder and no pass over the cells meets it (it keeps no name,
  // field, table, frame or row), and the positions of the others stay. EraseTakenOutCells
  // then removes every such cell, as one erase of each at the time would have left the list.
  void TakeOutCell(int i);
  void EraseTakenOutCells();
  // Sort orders of FieldList (each followed by AfterSort).
  void SortForSave();
  void SortByFrame();

  // ---- Putting values ---------------------------------------------------------------------
  void SetFieldValue(const std::string& FieldName, const std::string& DataType,
                     const std::string& TableName, const std::string& Value,
                     const std::string& OldValue, int RowNo, double IdValue, double OldIdValue,
                     int FrameNo, double Recordid, bool SourceKey);
  void SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                   const std::string& OldValue, double IdValue, double OldIdValue, double Recordid);
  void SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                   const std::string& OldValue, double IdValue, double OldIdValue, double Recordid);
  // Always appends a new cell for fld (not null). `loaded`: OldValue is the value the client
  // loaded the stored row with, so the save compares it with the row (SubmitOverStoredRow).
  void DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue, int RowNo, double IdValue,
                         double OldIdValue, double RecordId, bool loaded = false);
  void SetRecFieldValue(const std::string& FieldName, const std::string& DataType,
                        const std::string& TableName, const std::string& Value,
                        const std::string& OldValue, int RowNo, double IdValue, double OldIdValue,
                        int FrameNo, double RecordId, bool SourceKey);

  // ---- Finding and reading (names ignoring case, rows exact, first match in list order) ----
  int GetFieldIndex(const std::string& FieldName, int RowNo) const;
  int GetFieldFirstIndex(const std::string& FieldName) const;
  int FindCell(const std::string& FieldName, const std::string& TableName, int RowNo) const;
  int GetRecIndex(const std::string& FieldName, const std::string& TableName, double RecordId) const;
  PFieldRec GetFieldRec(const std::string& FieldName, int RowNo) const;
  PFieldRec GetFieldRec(pFld fld, int RowNo) const;  // the first cell of fld at the row
  // The first cell of fld at any row, deleted ones too.
  PFieldRec GetFirstFieldRec(pFld fld) const;
  // The cells of fld that are not deleted.
  int LiveCellCount(pFld fld) const;
  // The first cell not deleted of the frame whose name and value equal these, both trimmed
  // and ignoring case; -1 when none.
  int FirstCellHolding(const std::string& FieldName, int FrameNo, const std::string& Value) const;
  // True when a cell not deleted of that name (trimmed, ignoring case) under that parent row, at
  // a row other than RowNo, holds a value whose trimmed lower-case text is `key`.
  bool OtherRowHolds(const std::string& FieldName, const std::string& key, int RowNo, int ParentRowNo) const;
  // With ForRapidImport the value comes from the definition's row buffer.
  std::string GetFieldValue(const std::string& FieldName, int RowNo);
  std::string GetOldValue(const std::string& FieldName, int RowNo) const;
  // Marks the cell's value as a record-id placeholder that a generation map wrote; only a
  // marked value is written as a record id.
  void MarkIdPlaceholder(const std::string& FieldName, int RowNo);
  double GetCellRecordId(int FrameNo, int RowNo) const;
  int GetCellParentRow(int FrameNo, int RowNo) const;
  void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) const;

  // ---- Grid rows and sub-form rows (uStoreRows.cpp) -------------------------------------------
  // Gives every field of the frame a cell at one row above its highest row (1 when it has none).
  void AddGridRow(int FrameNo);
  // Marks the live rows of the frame under that parent row deleted.
  void DeleteSubFormBreakup(int FrameNo, int ParentRowNo);
  // Sum, in four-decimal fixed point, of the field's live cells of the frame under that parent
  // row; an empty cell becomes "0", a value that is no number is logged and left out.
  double GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname);
  // Puts Fieldname once at each sub-form row under parent row Rowno, carrying that parent row.
  void AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                           const std::string& Value, double IdValue, int FrameNo, int Rowno,
                           bool SourceKey);
  // True when a live cell of idField (lower case) under that parent row holds another id
  // (SourceKey) or another value (trimmed, ignoring case).
  bool CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo,
                           int Rowno, double idvalue, bool Sourcekey) const;
  // True when a cell of a table holds other than its OldValue (numbers compared as numbers).
  bool IsTransChanged() const;

  // ---- Record ids and row counts (uStoreRows.cpp) -------------------------------------------
  // The record id of the first RecordIdList line of that frame and row; 0 when none.
  double GetParentDocId(int FrameNo, int RowNo) const;
  // The row of the first line of that frame holding exactly that record id; 0 when none.
  int GetParentRowNo(int FrameNo, double RecordId) const;
  // Points row 1 of FrameNo at the record of the first line stored in TableName.
  void SetParentDocId(const std::string& TableName, int FrameNo);
  void SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo);
  // The highest RowNo among the frame's cells; 0 when none.
  int GetRowCount(int FrameNo) const;
  // The most live cells that one field of the frame has.
  int RowCount(int FrameNo) const;
  // 1 when a field of the frame has a live cell, else 0.
  int RowCountForWeb(int FrameNo) const;
  // RecordIdList in its fixed-width text form.
  std::vector<std::string> RecordIdText() const;

  // ---- Row bookkeeping (uStoreRows.cpp) -------------------------------------------------------
  // Deletes a row of a frame: its postings are reversed when it was saved, its cells get RowNo
  // -1 (OldRow keeps the row), later rows move up; in service mode the deletion is noted.
  void DeleteRow(int FrameNo, int Row);
  // The same deletion; in service mode only `init` notes the frame as cleared ("d*").
  void DeleteRow(int FrameNo, int Row, bool init);
  // The same as Count calls of DeleteRow(FrameNo, Row) (with `init`: DeleteRow(FrameNo, Row,
  // init) first, then DeleteRow(FrameNo, Row, false)), so the rows Row .. Row + Count - 1 as they
  // stand go; one pass over the cells unless a posting map of the frame reads each row as it goes.
  void DeleteRows(int FrameNo, int Row, int Count);
  void DeleteRows(int FrameNo, int Row, int Count, bool init);
  // The same as DeleteRow(FrameNo, r) for each of Rows as they stand, highest first, each once.
  void DeleteRows(int FrameNo, std::vector<int> Rows);
  void DeleteSubFormRow(int FrameNo, int ParentRow, int Row);
  // Opens a gap at RowNo in the frame and notes the insertion when a cell moved.
  void InsertRow(int FrameNo, int RowNo);
  int GetSubFormLastRow(int FrameNo, int ParentRowNo) const;
  int GetSubFormRowCount(int FrameNo, int ParentRowNo) const;
  void NoteInsertedRow(int FrameNo, int Row);
  void NoteDeletedRecordId(const std::string& RecordIdText, const std::string& FrameText);
  // Sorts the cells by frame and opens a gap at Row in the frame; nothing is noted.
  void InsertFrameRow(int FrameNo, int Row);
  // Appends a snapshot of the cells, headed by `source`, to "slist.txt" in the current folder.
  void SaveList(const std::string& source) const;

  // ---- Grid-row map (uStoreRows.cpp); searches take the first match, -1 when none ----------
  void AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  // SgRow outside 0..RowList.size() raises std::out_of_range after the shift.
  void InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void AddStaticRowRec(int FrmNo, int SgRow);
  void InsertStaticRowRec(int FrmNo, int SgRow);
  void SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  int FindRowRec(int FrmNo, int SgRow) const;
  void DeleteRowRec(int FrmNo, int SgRow);
  // Without an entry of that store row nothing is removed or shifted.
  void DelRowRecWithSdRow(int FrmNo, int SdRow);
  void DeleteRowList(int FrmNo);
  void ClearRowList();
  int Sg2Pg(int FrmNo, int SgRow) const;
  int Sg2Sd(int FrmNo, int SgRow) const;
  int Pg2Sg(int FrmNo, int PgRow) const;
  int Pg2Sd(int FrmNo, int PgRow) const;
  int Sd2Sg(int FrmNo, int SdRow) const;
  int Sd2Pg(int FrmNo, int SdRow) const;
  int PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const;
  int GetSubRowCount(int FrmNo, int PPgRow) const;

  // ---- Site packets and outbound records (uStoreSites.cpp) ----------------------------------
  // Queues a packet per target site named by the transaction's "sendtosite" cell.
  void SendToSites(TSend op);
  void QueueSitePackets();
  void QueueSitePacket(int site);
  // Touches the unsent outbound row of the record or inserts one; a failed write is logged.
  void InsertinOutboundTable(const std::string& transid, double recordid);
  bool IsOutboundExchangeForm(const std::string& transid);

  // ---- Images, tree links, record-id hand-over (uStoreImages.cpp) ---------------------------
  // Stores the files listed in the image-list cell at position i in its image table.
  void SaveCellImages(int i);
  // Deletes the image rows of files no longer listed, then those of deleted rows.
  void DeleteImages();
  void DeleteRemovedRowImages();
  // The file names a value lists, comma separated.
  std::string ImageFileList(const std::string& value) const;
  // The "@" characters of the value, one in the last position not counted.
  static int CountAtSigns(const std::string& value);
  // "add": the new record takes the parents of its tree-parent cell's record; any other mode
  // removes the record's links.
  void UpdateTreeLinks(const std::string& mode);
  void AddTreeLinks(const std::string& table, double child, double key);
  void DeleteTreeLinks(const std::string& table, double id);
  // Pending auto-generated values of row r of the table being written learn its record id.
  void SetAutoGenRecordIds(int r);
  // The first positive row-1 record id of the frames stored in the table; 0 when none.
  double GetTableParentDocId(const std::string& table) const;

  // ---- Writing the transaction (uStoreWrite.cpp) ---------------------------------------------
  // Writes every live frame row to its table inside the caller's database transaction: new
  // rows appended with fresh record ids, saved ones updated by id, deleted saved rows removed,
  // standard columns and auto numbers filled, then postings, packets and the outbound row.
  // Raises EDatabaseError for a save-control refusal before any row is written.
  virtual void StoreTrans();
  // Prepares ModTable for the row whose first cell is at Index: edit or append, standard columns.
  virtual void OpenRecordForWrite(int Index);
  // Append mode on TableName with the key and the default columns of a new row.
  virtual void AppendNewRecord();
  // Deletes the saved rows whose cells are marked deleted, each row once.
  void RemoveDeletedRows();
  // After a successful save: old values take the values, deleted cells go, record ids settle.
  void EndSave();
  // Non-grid cells without a record id take the one noted for their frame and row.
  void UpdateNonGridRecordId();
  // Runs just before each row is posted; by default the unique-number re-check below, an
  // unassigned one does nothing.
  std::function<void(TXDS&)> CheckUniqueAutoNumber;
  // In a new transaction: each auto number of row 1 in the table being written that another
  // record of that table already holds is drawn again and submitted to ModTable; passes repeat
  // while one changed a number. Raises "Unable to get unique number. Please Save again" when
  // the tenth pass still had to change one.
  void RecheckAutoNumbers();
  std::string CreatedOn, CreatedBy, SSiteNo;  // the stamps last written or loaded
  bool ApprovalDefined = false;               // the primary table has the approval columns
  std::string DetailTableName;
  double MasterRecord = 0, SecondaryRecord = 0;

  // ---- Loading a saved transaction (uStoreLoad.cpp) ------------------------------------------
  // Replaces the cells by the saved transaction RecordId (a child: the one posted from source
  // RecordId under MapName). Raises EDatabaseError for a failed query or a missing primary row;
  // the field order of the definition is restored on every exit.
  void LoadTrans(double RecordId);
  // The same for the web client: each frame's table read whole, once per table.
  void LoadTransForWeb(double RecordId);
  std::string FirstTableName, MasterTableName;
  bool GridDc_Attach = false;
  std::unique_ptr<std::vector<std::string>> NoSaveFldDcs;  // web load: frames with client-computed fields
  pFld fld = nullptr;                                      // the field being loaded

  // ---- Child transactions (uStoreLoad.cpp) ---------------------------------------------------
  // StoreTrans as the transaction that map pMapName generates from source record pSourceId.
  void StoreChildTrans(const std::string& pMapName, double pSourceId, double pSrcPrimaryId);
  // LoadTrans of the transaction map pMapName generated from source record pSourceId.
  void LoadChildTrans(const std::string& pMapName, double pSourceId);
  // From now on the change lines go to cTrackList, shared with its owner.
  void SetChildTrackListToParent(std::shared_ptr<std::vector<std::string>> cTrackList);

  // ---- Deleting and cancelling the loaded transaction (uStoreDelete.cpp) ---------------------
  // '' when the delete-control field allows deletion (or the form has none), else the refusal.
  std::string CanDeleteTrans() const;
  // Refuses (EDatabaseError) before anything is touched; otherwise deletes the rows of every
  // table of the form keyed by PrimaryTableId, its images and tree links, reverses its
  // postings unless it was cancelled, and queues packets.
  virtual void DeleteTrans(double RecordId);
  // Marks the primary row cancelled with the remark; a table that cannot be marked is logged
  // and passed over, and only when none could be marked does the call fail.
  virtual void CancelTrans(const std::string& Rem);
  std::string SUserName, SModifiedOn;  // written by the last save or cancellation, or loaded

  // ---- Change history (uStoreHistory.cpp) ---------------------------------------------------
  // Adds this save's amendment lines to tracklist.
  void MakeList(bool TransDeleted);
  void AddAmendmentLines(int i);
  // Writes tracklist, followed by the record's earlier lines, into its summary row.
  void SaveHistoryToTable(bool TransDeleted);
  // Writes one detail row per changed tracked cell.
  void PrepareHistoryDetails(bool TransDeleted);
  void WriteHistoryDetailRow(int i, int last, bool TransDeleted);
  // The record's highest modno; 0 when it has no history.
  int GetLastModNo(double RecordId);
  void WriteCancelHistory(bool flag, const std::string& remarks);
  // The amendment lines of this save; a detail structure shares its parent's list.
  std::shared_ptr<std::vector<std::string>> tracklist = std::make_shared<std::vector<std::string>>();
  std::string Parent_Row_Field_Caption;

  // ---- Currency decimals ------------------------------------------------------------------
  void ApplyCurrencyDecimals(const std::string& value);

  // ---- Auto-numbering ---------------------------------------------------------------------
  // The next number of an auto-number field: shown only (OnlyGet), or reserved under the
  // sequence row's lock in the caller's transaction, or a deferred placeholder. Empty when the
  // field has no definition or no matching row.
  std::string GetLastNo(const std::string& FieldName, bool OnlyGet);
  void SetPrefix(const std::string& Transid, const std::string& FieldName, const std::string& Prefix);
  std::string GetUserActivePrefix(const std::string& transid, const std::string& fieldname);
  std::string GetActivePrefix(const std::string& transid, const std::string& fieldname);
  void NoAutoGen(const std::string& FieldName);
  void RemoveNoAutoGen(const std::string& FieldName);
  void LoadAutoGenDefinitions();

  // ---- State --------------------------------------------------------------------------------
  std::vector<std::unique_ptr<TFieldRec>> FieldList;
  int FieldOrder = 0;
  double LastIdValue = 0;
  std::vector<std::string> ins_del_rows;  // "DC<frame>=<markers>"
  std::vector<std::string> subgrid_del_recid_list;
  std::vector<std::string> RowCountList;
  // One entry per known table row of a frame row; RecordIdText gives the text lines.
  TRecordIdList RecordIdList;
  // The grid-row map; RowRec is the entry last made or found by an add, insert or set.
  std::vector<std::unique_ptr<TRowRec>> RowList;
  pRowRec RowRec = nullptr;
  std::vector<std::string> SubFrames, SubFramesParent;
  std::vector<std::string> StatusidFieldList, StatusflagFieldList, StatusidValuelist;
  double RecId = 0, NewRecId = 0, PrimaryTableId = 0, LastSavedRecordId = 0;

  TStructDef* structdef = nullptr;
  std::string tables;  // "," + the definition's tables in lower case + ","
  std::string NoChange, DeleteControl, ControlField;
  int ParentControl = 0;
  TConnection* connection = nullptr;
  std::string UserName;
  TEVAL* Parser = nullptr;  // borrowed: the owner's evaluator
  TMDMap* MDMap = nullptr;  // borrowed: the owner's posting maps
  double timezone_diff = 0;

  bool NewTrans = false, first = false, ChildTrans = false, EntryDocLoaded = false;
  std::string ChildDoc = "F";
  bool Cancelled = false, CancelledTrans = false, Deleted = false;
  std::string CancelRemarks;
  bool DataValidate = true, UndoAmendment = false, DataClosed = false, depCall = false;
  std::string MapName;
  double SourceId = 0, PublicSourceId = 0, SourcePrimaryId = 0, MapParentRecordId = 0;
  bool DetailStruct = false;
  int Approval = 0, ApprovalNo = 0, MaxApproved = 0;
  std::string ApprovalStatus;
  std::string ModifiedOn, OptionName;
  bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false,
       IsSiteNoDefined = false, IsMapNameDefined = false, IsTransidDefined = false,
       IsCancelDefined = false, HasSendToSite = false, IsInsertToOutbound = false;
  bool webdata = false, ClientNotify = false;
  bool ForRapidImport = false;
  bool IsDirectSave = false;
  std::string tosites, ImgPath, QrvImagePath, Attachment_files;
  std::string SendTransid, SyncAction;  // of the last SendToSites
  bool IsFromAdx = false;               // the record came from the exchange: no outbound row
  TZnProvider* Provider = nullptr;      // borrowed: stores images; else the definition's own
  bool HasWorkFlow = false;  // the owner's workflow is active

  // Change history: whether this transaction is tracked, and the fields it tracks.
  bool fTrackChanges = false;
  std::vector<std::string> TrackFieldsList;

  // Auto-numbering: one entry per sequence row of the form, parallel lists.
  std::vector<std::string> AutogenFields, Autogentransid, PrefixFields, Prefixes, AutoGenVals, AutoFields;
  std::string NoAutoGenStr;  // ";name;" per field whose value the save keeps
  std::string TableName;     // the table whose row is being written

  std::unique_ptr<TXDS> work, DQLoad, DQLoadQualified, DQTrackFields, QSeq, QLockSeq, Qupdseq,
      historytable, ModTable, xtemp, tlink, tparents, qpkt;

  TRefreshAutoGen RefreshAutoGen;
  TRefreshCurrencyFld RefreshCurrencyFld;

  TGeneralFunctions* gf() const { return gf_; }
  TDBManager* dbm() const { return dbm_; }

 private:
  void FreeQueries();
  void NewCellValue(TFieldRec& cell, const std::string& DataType, const std::string& Value);
  std::string CheckedDate(const std::string& DataType, const std::string& Value) const;
  bool IsEmptyDate(const std::string& Value) const;
  const FormatSettings& Formats() const;
  void AddDataRow(pFld f, int position);
  void Trace(const std::string& s) const;
  void DeleteRowCells(int FrameNo, int Row);
  // One delete of a batch: the row as it stood before the batch (kNoRow for a step whose row
  // holds no cell), and its number when its turn came (what DeleteRow was given).
  struct TRowDelete {
    int original, numbered;
  };
  static constexpr int kNoRow = -1;
  // The cells as the steps' DeleteRowCells one by one leave them, in one pass; goneBelow(r) is
  // how many deleted rows lay below row r. False, with nothing changed, when the steps must go
  // one by one.
  bool DeleteRowCellsAtOnce(int FrameNo, const std::vector<TRowDelete>& steps, const std::function<int(int)>& goneBelow);
  bool PostsRowsOf(int FrameNo) const;
  void DeleteRowRange(int FrameNo, int Row, int Count, std::optional<bool> init);
  void NoteDeletedRecordIds(int FrameNo, const std::vector<const TFieldRec*>& cells);
  void SortByFrameForDelete();
  void TraceRowRec(const char* title, int FrmNo, std::initializer_list<std::pair<const char*, int>> rows) const;
  pRowRec FindEntry(int FrmNo, int TRowRec::*key, int value) const;
  TZnProvider* ImageProvider() const;
  bool ImagesKeptElsewhere() const;
  void DeleteImageRow(const std::string& table, const std::string& filename);
  void CheckExportMark();
  void ReversePostings();
  std::string CancelTime();
  std::string HistoryTable() const;
  std::string HistoryDateLine();
  bool IsTracked(const TFieldRec& c) const;
  static bool IsRowBookkeeping(const TFieldRec& c);
  bool AmendmentWanted() const;
  int HistoryRow(const TFieldRec& c, std::string& flag) const;
  void LogError(const std::string& routine, const std::string& message) const;
  class TCellLoadTarget;  // the cells as the target of the shared load walk
  TRecordLoadSettings LoadSettings() const;
  void Load(double RecordId, bool web);
  void FinishRow(int row, const std::string& lastField);
  void SubmitCell(int i);
  std::string Stamp(const std::string& cellValue);
  std::string CellText(const std::string& name, int row) const;

  // Numbering helpers (uStoreAutoGen.cpp).
  std::string SequenceTable();  // T: the checked sequence table with its schema, upper case
  std::string DbType() const;
  void RequireDatabase() const;  // raises without a database manager
  bool IsDeferred() const;
  bool IsAccess() const;
  std::string FormNumber(const std::string& prefix, int digits, const std::string& lastno) const;
  std::string QueuePlaceholder(const std::string& FieldName, const std::string& Prefix,
                               const std::string& PrefixField, bool Active);
  void FireRefreshAutoGen(const std::string& FieldName, const std::string& NewValue);
  bool PrefixSpecComputed(const std::string& field);
  bool LockDynamicPrefix(const std::string& table, const std::string& tt, const std::string& fn,
                         const std::string& prefix);
  void UnlockDynamicPrefix();
  // MySQL/MariaDB: the session holding the named lock waits for a row lock of db's transaction.
  static bool HolderWaitsForThisTransaction(IDbConnection& db, const std::string& name);
  std::string unlockName_;  // a MySQL/MariaDB prefix lock taken outside a transaction
  std::string GetPrefixFieldValue(const std::string& FieldName, const std::string& Spec,
                                  const std::string& TransType, bool OnlyGet, int NoOfDigits);
  bool InsertDynamicPrefixRow(const std::string& T, const std::string& prefix, const std::string& tt,
                              const std::string& fn, int64_t start, int digits);
  void ReadCacheFiles(bool& found);
  void WriteCacheFiles();
  void LockedWrite(const std::string& lockSql, const std::vector<std::string>& lockValues,
                   const std::function<void()>& write);

  std::string fTransType;
  std::string fPrimaryTableName;
  std::string fCompanyName;
  int fsiteno = 0;
  // The stamp columns the open row's standard columns wrote ("createdon", "modifiedon"): their
  // cells are not written again by the column rule, which would drop the time-zone shift.
  bool rowStampsCreatedOn_ = false, rowStampsModifiedOn_ = false;
  // The row being updated as the table holds it now, read under its lock (uStoreWrite.cpp).
  struct TStoredColumn {
    std::string name;  // lower case
    std::string text;  // as a loaded cell shows it
    std::string raw;   // as the engine wrote it
    bool isNull = false;
    bool numericKind = false;
  };
  std::vector<TStoredColumn> storedRow_;
  std::string storedRowId_;
  // A loaded cell whose stored value another session changed: false when this save leaves the
  // cell as loaded (the other's value stays); raises when this save changes it too.
  bool SubmitOverStoredRow(const TFieldRec& c);
  TGeneralFunctions* gf_ = nullptr;
  TDBManager* dbm_ = nullptr;
  mutable TCellIndex index_;  // of FieldList, kept as described at CellsMoved
};

}  // namespace qrv
