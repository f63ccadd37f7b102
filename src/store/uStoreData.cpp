// The store's cells: life cycle, puts, finders, row notes and currency decimals.

#include "store/uStoreData.h"

#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// A function-local static is built once, on first use, so Formats() can return a reference even
// when there is no gf_.
const FormatSettings& DefaultFormats() {
  static const FormatSettings fs;
  return fs;
}

}  // namespace

// ---- Life cycle ---------------------------------------------------------------------------

TStoreData::TStoreData(TStructDef* Sdef, const std::string& pTransid, TDBManager* dbm)
    : structdef(Sdef), dbm_(dbm) {
  // The manager's gf_ wins; without a manager it comes from the definition's provider, and it may
  // stay null, so later code tests it before use.
  gf_ = dbm ? dbm->gf.get() : (Sdef && Sdef->znprovider ? Sdef->znprovider->gf() : nullptr);
  if (gf_) IsDirectSave = gf_->IsLDSDirectSave;
  if (dbm) connection = dbm->Connection;
  if (Sdef) SetCompanyName(Sdef->SchemaName);
  SetTransType(pTransid);
  // The callback captures this, so it is good only while this object lives at the same address.
  CheckUniqueAutoNumber = [this](TXDS&) { RecheckAutoNumbers(); };
}

// ClearFieldList empties DataRows inside the definition's fields, so structdef must still be alive
// when the store is destroyed.
TStoreData::~TStoreData() {
  FreeQueries();
  ClearFieldList();
  ClearRowList();
}

// Each query is closed only if it exists and is null afterwards, so a second call, such as the
// destructor's after SetTransType, does nothing more.
void TStoreData::FreeQueries() {
  for (auto* q : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq,
                  &historytable, &ModTable, &xtemp, &tlink, &tparents, &qpkt}) {
    if (*q) (*q)->close();
    q->reset();
  }
}

// An unchanged value keeps the open queries. A new one releases them all and makes fresh ones only
// when there is a connection; xtemp, tlink and tparents are released here but not made again.
void TStoreData::SetTransType(const std::string& Value) {
  if (Value == fTransType) return;
  fTransType = Value;
  FreeQueries();
  if (dbm_ && dbm_->Connection) {
    for (auto* q : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq,
                    &historytable, &qpkt, &ModTable})
      *q = dbm_->GetXDS();
  }
  if (structdef) {
    NoChange = structdef->NoChange;
    DeleteControl = structdef->delcontrol;
    // The commas at both ends let SubmitValue match whole names: with "ord,orditem" stored as
    // ",ord,orditem,", a search for ",item," finds nothing.
    tables = "," + LowerCase(structdef->tables) + ",";
  }
  IsInsertToOutbound = IsOutboundExchangeForm(Value);
}

// Call this after SetCompanyName, because the probed table name is built with the company prefix.
void TStoreData::SetPrimaryTableName(const std::string& Value) {
  fPrimaryTableName = Value;
  IsCancelDefined = true;
  HasSendToSite = structdef && structdef->GetField("sendtosite") != nullptr;
  // When the probe is skipped, the flags for the standard columns keep the values they had.
  if ((gf_ && gf_->MobileWSFlag) || (structdef && structdef->quickload) || !dbm_) return;
  const std::string table = fCompanyName + Value;
  // A table name cannot be bound as a parameter and is joined into the SQL text, so it is checked
  // first.
  CheckSqlIdentifier(table, "table");
  auto q = dbm_->GetXDS();
  q->SetCDSName("StoreData_SetPrimaryTableName_" + Value);
  // Only the column layout matters here, not the rows. Company "acme" and table "orders" give
  // "select * from acme.orders where ordersid=0".
  q->SetSqlText("select * from " + table + " where " + Value + "id=0");
  q->open();
  ProbeStdColumns({{"CreatedOn", &IsCreatedOnDefined},
                   {"ModifiedOn", &IsModifiedOnDefined},
                   {"UserName", &IsUserNameDefined},
                   {"SiteNo", &IsSiteNoDefined},
                   {"transid", &IsTransidDefined},
                   {"mapname", &IsMapNameDefined}},
                  [&](const char* name) { return q->findfield(name) != nullptr; });
  q->close();
}

// The dot is stored with the name, so callers can write fCompanyName + table in both cases: "acme"
// becomes "acme." and an empty name adds nothing.
void TStoreData::SetCompanyName(const std::string& Value) {
  fCompanyName = Value.empty() ? std::string() : Value + ".";
}

void TStoreData::Setsiteno(int Value) {
  if (Value == fsiteno) return;
  fsiteno = Value;
  DataClosed = false;
}

// The cells are owned by FieldList, so every PFieldRec handed out earlier dangles after this call.
void TStoreData::ClearFieldList() {
  FieldList.clear();
  Approval = 0;
  ApprovalStatus.clear();
  MaxApproved = 0;
  PrimaryTableId = LastSavedRecordId = RecId = 0;
  ChildDoc = "F";
  Cancelled = CancelledTrans = Deleted = false;
  CancelRemarks.clear();
  RecordIdList.Clear();
  ClearDataRows();
}

void TStoreData::InitRecordIds() {
  for (auto& c : FieldList) c->RecordId = 0;
  LastSavedRecordId = PrimaryTableId = RecId = 0;
}

void TStoreData::SetRecid(double rid) { LastSavedRecordId = PrimaryTableId = RecId = rid; }

// DataRows holds positions in FieldList as text, so it is stale once the list is reordered or
// shortened. The index is dropped before the structdef test so that a store without a definition
// loses it too.
void TStoreData::ClearDataRows() {
  index_.Drop();
  if (!structdef) return;
  for (auto& f : structdef->flds) f->DataRows.clear();
}

// Must follow anything that moves cells within the list. It walks the list once in order, so each
// field's positions come out ascending, as AddDataRow's halving expects: cells at 0 and 3 give
// "0", "3". Cells without a definition are not listed.
void TStoreData::AfterSort() {
  ClearDataRows();
  for (size_t i = 0; i < FieldList.size(); ++i)
    if (FieldList[i]->fld) FieldList[i]->fld->DataRows.push_back(std::to_string(i));
}

// The list is in ascending order as AfterSort and the appends make it: a position past its last
// entry is new, one already listed is found by halving; only one found neither way is looked
// for entry by entry.
void TStoreData::AddDataRow(pFld f, int position) {
  if (!f) return;
  const std::string p = std::to_string(position);
  TStrings& rows = f->DataRows;
  int last = -1;
  if (rows.empty() || (TryStrToInt(rows.back(), last) && last < position)) {
    rows.push_back(p);
    return;
  }
  // The entries are compared as numbers, since as text "10" would come before "9". With "2", "5",
  // "9" listed, position 5 is found here. Position 4 lands on "5", is not found by the full search
  // either and is appended, which breaks the ascending order; that is why the full search stays.
  const auto at = std::lower_bound(rows.begin(), rows.end(), position, [](const std::string& listed, int pos) {
    int n = 0;
    return TryStrToInt(listed, n) && n < pos;
  });
  if (at != rows.end() && *at == p) return;
  if (std::find(rows.begin(), rows.end(), p) == rows.end()) rows.push_back(p);
}

// Stores the text as given, without the number and date rules of NewCellValue and without touching
// the cell's flags. The index also finds cells by what they hold, so a write to Value has to be
// reported to it.
void TStoreData::PutCellValue(TFieldRec& cell, std::string value) {
  cell.Value = std::move(value);
  index_.CellWritten(cell);
}

// The index takes the parent row into account in OtherRowHolds, so this change is reported like a
// value.
void TStoreData::PutCellParentRow(TFieldRec& cell, int ParentRowNo) {
  cell.ParentRowNo = ParentRowNo;
  index_.CellWritten(cell);
}

// The cell is blanked but stays in the list, so the positions of all other cells remain valid
// until EraseTakenOutCells runs. A position outside the list, negative ones included, makes at()
// throw.
void TStoreData::TakeOutCell(int i) {
  TFieldRec& c = *FieldList.at(static_cast<size_t>(i));
  if (TakenOut(c)) return;
  // The index is told while the cell still has its name, field and row; the lines below wipe them.
  index_.CellTakenOut(FieldList, i);
  c.FieldName.clear();
  c.TableName.clear();
  c.fld = nullptr;
  c.FrameNo = c.RowNo = kTakenOutRow;
}

// Erasing shifts the later positions, so many cells can be taken out first and the rebuild paid
// for once. If nothing was erased, the positions still hold.
void TStoreData::EraseTakenOutCells() {
  if (std::erase_if(FieldList, [](const auto& c) { return TakenOut(*c); }) > 0) AfterSort();
}

// PrimaryTable is 'a' for the primary table and 'b' for others, so the primary table's cells come
// first, then each table's cells by row, record and field order. Cells that tie on all five keys
// may end up in any order.
void TStoreData::SortForSave() {
  std::sort(FieldList.begin(), FieldList.end(), [](const auto& a, const auto& b) {
    if (a->PrimaryTable != b->PrimaryTable) return a->PrimaryTable < b->PrimaryTable;
    if (int c = a->TableName.compare(b->TableName)) return c < 0;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    if (a->RecordId != b->RecordId) return a->RecordId < b->RecordId;
    return a->Orders < b->Orders;
  });
  AfterSort();
}

namespace {

bool FrameOrderBefore(const TFieldRec& a, const TFieldRec& b) {
  if (a.FrameNo != b.FrameNo) return a.FrameNo < b.FrameNo;
  if (a.RowNo != b.RowNo) return a.RowNo < b.RowNo;
  return a.Orders < b.Orders;
}

// In frame order but for cells a row delete marked (row -1) where they stood, each frame's
// cells contiguous; true when so.
bool InFrameOrderButDeleted(const std::vector<std::unique_ptr<TFieldRec>>& cells) {
  const TFieldRec* lastLive = nullptr;
  for (size_t i = 0; i < cells.size(); ++i) {
    const TFieldRec& c = *cells[i];
    // Marked cells are checked for their frame as well, because SortByFrameForDelete handles each
    // frame as one contiguous run.
    if (i > 0 && c.FrameNo < cells[i - 1]->FrameNo) return false;
    // A row below -1 is neither live nor marked by a row delete, so it sends the caller to the
    // full sort.
    if (c.RowNo < -1) return false;
    if (c.RowNo == -1) continue;
    // The comparison is with the last live cell, not the neighbour, so marked cells in between do
    // not count: rows 1, -1, 3 pass, while 2, -1, 1 fail.
    if (lastLive && FrameOrderBefore(c, *lastLive)) return false;
    lastLive = &c;
  }
  return true;
}

}  // namespace

void TStoreData::SortByFrame() {
  std::sort(FieldList.begin(), FieldList.end(), [](const auto& a, const auto& b) { return FrameOrderBefore(*a, *b); });
  AfterSort();
}

// A delete leaves the list in frame order but for the cells it marked: a trim of many rows
// would sort the whole list once per row, so those cells are moved in front of their frame's
// rows instead (by field order, earlier deletes first), one pass over the list.
void TStoreData::SortByFrameForDelete() {
  if (!InFrameOrderButDeleted(FieldList)) {
    SortByFrame();
    return;
  }
  const auto deleted = [](const std::unique_ptr<TFieldRec>& c) { return c->RowNo == -1; };
  const auto byOrders = [](const auto& a, const auto& b) { return a->Orders < b->Orders; };
  for (auto b = FieldList.begin(); b != FieldList.end();) {
    const int frame = (*b)->FrameNo;
    const auto e = std::find_if(b, FieldList.end(), [&](const auto& c) { return c->FrameNo != frame; });
    // Rows 1, -1, 2, -1 become -1, -1, 1, 2. Being stable, the partition keeps the live cells in
    // order, so they need no sorting, and keeps earlier deletes ahead of later ones.
    const auto live = std::stable_partition(b, e, deleted);
    // Cells from earlier deletes usually form one run already sorted by Orders, with the newly
    // marked row as a second. Orders 1, 2, 3 followed by 1, 2, 3 then need only a merge to 1, 1,
    // 2, 2, 3, 3. The merge and the fallback sort are both stable, so among equal Orders the
    // earlier delete stays first.
    const auto run = std::is_sorted_until(b, live, byOrders);
    if (run != live) {
      if (std::is_sorted(run, live, byOrders))
        std::inplace_merge(b, run, live, byOrders);
      else
        std::stable_sort(b, live, byOrders);
    }
    b = e;
  }
  AfterSort();
}

// ---- Putting values -------------------------------------------------------------------------

const FormatSettings& TStoreData::Formats() const {
  return gf_ ? gf_->ShortDateFormat : DefaultFormats();
}

// An empty string also counts as an empty date, since all_of is true when there is nothing to
// test.
bool TStoreData::IsEmptyDate(const std::string& Value) const {
  const char sep = Formats().DateSeparator;
  return std::all_of(Value.begin(), Value.end(), [sep](char c) { return c == sep || c == ' '; });
}

// A date of 1900 or earlier is no date. A masked empty date (separators and blanks only) is
// let through unparsed: the value rule then stores it empty.
std::string TStoreData::CheckedDate(const std::string& DataType, const std::string& Value) const {
  if (DataType != "d" || Value.empty() || IsEmptyDate(Value)) return Value;
  const TDateTime dt = StrToDateTime(Value, Formats());
  return DecodeDateTime(dt).Year <= 1900 ? std::string() : Value;
}

// The common rule for storing a value, used by SetFieldValue and DirectSubmitValue. It also
// reports the cell to the index, so a new cell must have its name, row and frame set before it
// gets here.
void TStoreData::NewCellValue(TFieldRec& cell, const std::string& DataType, const std::string& Value) {
  const std::string previous = cell.Value;
  cell.IdPlaceholder = false;
  if (DataType == "d" && IsEmptyDate(Value)) {
    cell.Value.clear();
  } else if (DataType == "n" && Value.empty()) {
    cell.Value = "0";
    // An empty number is stored as "0" with ZeroValue false, while a "0" that was really entered
    // leaves it true; the flag is what tells the two apart.
    cell.ZeroValue = false;
  } else if (DataType == "n") {
    cell.Value = gf_ ? gf_->RemoveCommas(Value) : Value;
    if (!gf_) cell.Value.erase(std::remove(cell.Value.begin(), cell.Value.end(), ','), cell.Value.end());
    cell.ZeroValue = true;
  } else {
    cell.Value = Value;
  }
  // The stored form is compared, not the input, so without gf_ "1,000" put over "1000" is no
  // change and the cell keeps its AutoValue mark.
  if (cell.AutoValue && cell.Value != previous) cell.AutoValue = false;
  // webvalue keeps the text as it was passed in, with the commas that the stored number has lost.
  if (webdata) cell.webvalue = Value;
  cell.ClientNotify = ClientNotify;
  index_.CellWritten(cell);
}

// Updates the cell with this name, table and row, or adds one. On an update the old value, old id,
// record id and frame already in the cell are kept, and those passed in are ignored.
void TStoreData::SetFieldValue(const std::string& FieldName, const std::string& DataTypeIn,
                               const std::string& TableNameIn, const std::string& ValueIn,
                               const std::string& OldValue, int RowNo, double IdValue,
                               double OldIdValue, int FrameNo, double Recordid, bool SourceKey) {
  const std::string DataType = LowerCase(DataTypeIn);
  const std::string Value = CheckedDate(DataType, ValueIn);
  if (DataType == "i") return;
  // Row -1 marks deleted cells, of which many can share a name and table, so such a put adds a new
  // cell instead of overwriting one.
  int pos = RowNo == -1 ? -1 : FindCell(FieldName, TableNameIn, RowNo);
  if (pos < 0) {
    auto cell = std::make_unique<TFieldRec>();
    cell->DataType = DataType;
    cell->FrameNo = FrameNo;
    cell->RecordId = Recordid;
    cell->FieldName = FieldName;
    cell->TableName = UpperCase(TableNameIn);
    cell->RowNo = RowNo;
    cell->SourceKey = SourceKey;
    cell->PrimaryTable = IEquals(TableNameIn, fPrimaryTableName) ? 'a' : 'b';
    cell->OldValue = (OldValue.empty() && DataType == "n") ? "0" : OldValue;
    cell->OldIdValue = OldIdValue;
    cell->ZeroValue = true;
    cell->fld = structdef ? structdef->GetField(FieldName) : nullptr;
    cell->Orders = cell->fld ? cell->fld->orderno : 0;
    FieldList.push_back(std::move(cell));
    pos = static_cast<int>(FieldList.size()) - 1;
    pFld f = FieldList[pos]->fld;
    // With quickload a new grid cell notes its row only when it holds something; a number
    // always counts as holding something.
    if (f && f->AsGrid && (!structdef->quickload || !ValueIn.empty() || DataType == "n"))
      NoteInsertedRow(f->FrameNo, RowNo);
  }
  TFieldRec& cell = *FieldList[pos];
  NewCellValue(cell, DataType, Value);
  cell.IdValue = IdValue;
  cell.OldRow = 0;
  // Runs for existing cells too; AddDataRow skips a position that is already listed.
  AddDataRow(cell.fld, pos);
  // The cell is already stored at this point, so an exception over a bad decimals list leaves the
  // new value in place.
  if (!Trim(Value).empty() && RowNo > 0 && LowerCase(FieldName) == "qrvcurrencydec")
    ApplyCurrencyDecimals(Value);
}

void TStoreData::SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, double IdValue, double OldIdValue,
                             double Recordid) {
  SubmitValue(structdef ? structdef->GetField(FieldName) : nullptr, FieldName, RowNo, Value,
              OldValue, IdValue, OldIdValue, Recordid);
}

void TStoreData::SubmitValue(pFld fp, const std::string& FieldName, int RowNo,
                             const std::string& Value, const std::string& OldValue, double IdValue,
                             double OldIdValue, double Recordid) {
  if (fp) {
    // Fields outside a grid have a single row, so whatever row the caller passes, the value goes
    // to row 1.
    if (!fp->AsGrid) RowNo = 1;
    SetFieldValue(FieldName, fp->DataType, fp->Tablename, Value, OldValue, RowNo, IdValue,
                  OldIdValue, fp->FrameNo, Recordid, fp->SourceKey);
    return;
  }
  // A name without a definition is accepted only when it is one of the form's table names plus two
  // more characters: "ordersid" is cut to "orders" and looked up, with the company prefix, in
  // tables. Other names are dropped silently. An accepted one is stored as a number with no table
  // and frame 0, and the caller's old value and ids are not used.
  if (FieldName.size() < 2) return;
  const std::string key = "," + LowerCase(fCompanyName + FieldName.substr(0, FieldName.size() - 2)) + ",";
  if (("," + tables + ",").find(key) == std::string::npos) return;
  SetFieldValue(FieldName, "n", "", Value, "", RowNo, 0, 0, 0, 0, false);
}

// Appends without looking for an existing cell, which saves the lookup. The caller must know that
// the row has no cell for this field yet, or the list will hold two. Unlike SetFieldValue it
// neither notes an inserted row nor applies currency decimals.
void TStoreData::DirectSubmitValue(pFld fld, const std::string& ValueIn, const std::string& OldValue, int RowNo,
                                   double IdValue, double OldIdValue, double RecordId, bool loaded) {
  if (!fld) throw std::invalid_argument("DirectSubmitValue needs a field definition");
  const std::string DataType = LowerCase(fld->DataType);
  const std::string Value = CheckedDate(DataType, ValueIn);
  if (DataType == "i") return;
  auto cell = std::make_unique<TFieldRec>();
  cell->DataType = DataType;
  cell->FrameNo = fld->FrameNo;
  cell->RecordId = RecordId;
  cell->FieldName = fld->FieldName;
  cell->TableName = UpperCase(fld->Tablename);
  cell->RowNo = RowNo;
  cell->SourceKey = fld->SourceKey;
  cell->PrimaryTable = IEquals(fld->Tablename, fPrimaryTableName) ? 'a' : 'b';
  cell->OldValue = (OldValue.empty() && DataType == "n") ? "0" : OldValue;
  cell->OldIdValue = OldIdValue;
  cell->ZeroValue = true;
  cell->fld = fld;
  cell->Orders = fld->orderno;
  FieldList.push_back(std::move(cell));
  const int pos = static_cast<int>(FieldList.size()) - 1;
  TFieldRec& c = *FieldList[pos];
  NewCellValue(c, DataType, Value);
  c.IdValue = IdValue;
  c.OldRow = 0;
  c.Loaded = loaded;
  AddDataRow(fld, pos);
}

void TStoreData::SetRecFieldValue(const std::string& FieldName, const std::string& DataTypeIn,
                                  const std::string& TableNameIn, const std::string& Value,
                                  const std::string& OldValue, int RowNo, double IdValue,
                                  double OldIdValue, int FrameNo, double RecordId, bool SourceKey) {
  const std::string DataType = LowerCase(DataTypeIn);
  // The cell is looked up by record id, not by row, because the record may have moved to another
  // row. With id 0 nothing is found and a cell is added.
  int pos = GetRecIndex(FieldName, TableNameIn, RecordId);
  if (pos < 0) {
    auto cell = std::make_unique<TFieldRec>();
    cell->DataType = DataType;
    cell->FrameNo = FrameNo;
    cell->FieldName = FieldName;
    cell->TableName = UpperCase(TableNameIn);
    cell->RowNo = RowNo;
    cell->Orders = FieldOrder;
    cell->SourceKey = SourceKey;
    cell->ZeroValue = true;
    cell->PrimaryTable = IEquals(TableNameIn, fPrimaryTableName) ? 'a' : 'b';
    cell->OldValue = (OldValue.empty() && DataType == "n") ? "0" : OldValue;
    cell->OldIdValue = OldIdValue;
    FieldList.push_back(std::move(cell));
    pos = static_cast<int>(FieldList.size()) - 1;
  }
  TFieldRec& c = *FieldList[pos];
  c.IdPlaceholder = false;
  if (DataType == "d" && IsEmptyDate(Value)) {
    c.Value.clear();
  } else if (DataType == "n") {
    c.Value = Value.empty() ? "0" : (gf_ ? gf_->RemoveCommas(Value) : Value);
  } else {
    c.Value = Value;
  }
  c.IdValue = IdValue;
  c.OldRow = 0;
  // The index finds cells by row, so a changed row needs more than the report of a written value.
  // A cell just added already has this row and takes the other branch.
  if (c.RowNo != RowNo) {
    c.RowNo = RowNo;
    CellsMoved();
  } else {
    index_.CellWritten(c);
  }
}

// ---- Finding and reading ----------------------------------------------------------------------

int TStoreData::GetFieldIndex(const std::string& FieldName, int RowNo) const {
  return index_.First(FieldList, FieldName, RowNo);
}

// Takes the first match in list order whatever its row, so the result depends on how the list was
// last sorted.
int TStoreData::GetFieldFirstIndex(const std::string& FieldName) const {
  for (size_t i = 0; i < FieldList.size(); ++i)
    if (IEquals(FieldList[i]->FieldName, FieldName)) return static_cast<int>(i);
  return -1;
}

// Fields of different tables can share a name on the same row; the index narrows by name and row,
// and the table is compared here.
int TStoreData::FindCell(const std::string& FieldName, const std::string& TableName, int RowNo) const {
  for (int i : index_.AllAt(FieldList, FieldName, RowNo))
    if (IEquals(FieldList[i]->TableName, TableName)) return i;
  return -1;
}

int TStoreData::GetRecIndex(const std::string& FieldName, const std::string& TableName,
                            double RecordId) const {
  // Id 0 means no record; without this test, unsaved cells of different rows would match one
  // another.
  if (RecordId == 0) return -1;
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& c = *FieldList[i];
    if (c.RecordId == RecordId && IEquals(c.FieldName, FieldName) && IEquals(c.TableName, TableName))
      return static_cast<int>(i);
  }
  return -1;
}

// The pointer belongs to FieldList. It survives sorting, which moves only the owning pointers, but
// not the erasing of its cell.
PFieldRec TStoreData::GetFieldRec(const std::string& FieldName, int RowNo) const {
  const int i = GetFieldIndex(FieldName, RowNo);
  return i < 0 ? nullptr : FieldList[i].get();
}

PFieldRec TStoreData::GetFieldRec(pFld fld, int RowNo) const {
  const int i = index_.FirstOfField(FieldList, fld, RowNo);
  return i < 0 ? nullptr : FieldList[i].get();
}

PFieldRec TStoreData::GetFirstFieldRec(pFld fld) const {
  const int i = index_.FirstOfField(FieldList, fld);
  return i < 0 ? nullptr : FieldList[i].get();
}

int TStoreData::LiveCellCount(pFld fld) const { return index_.LiveCellsOfField(FieldList, fld); }

int TStoreData::FirstCellHolding(const std::string& FieldName, int FrameNo, const std::string& Value) const {
  return index_.FirstHolding(FieldList, TCellIndex::NameKey(FieldName), FrameNo, TCellIndex::ValueKey(Value));
}

// The key is passed on as it is, so the caller must already have put it through ValueKey, which
// FirstCellHolding does for itself.
bool TStoreData::OtherRowHolds(const std::string& FieldName, const std::string& key, int RowNo,
                               int ParentRowNo) const {
  return index_.OtherRowHolds(FieldList, TCellIndex::NameKey(FieldName), key, RowNo, ParentRowNo);
}

// Also sets LastIdValue to the id of the cell read, so the two belong together. When no cell is
// found, or during a rapid import, LastIdValue keeps the id of an earlier read.
std::string TStoreData::GetFieldValue(const std::string& FieldName, int RowNo) {
  if (ForRapidImport) return structdef ? structdef->GetFieldValue(FieldName, RowNo) : std::string();
  const int i = GetFieldIndex(FieldName, RowNo);
  if (i < 0) return {};
  LastIdValue = FieldList[i]->IdValue;
  return FieldList[i]->Value;
}

// The mark lasts until the next put through NewCellValue or SetRecFieldValue, which clear it;
// PutCellValue leaves it alone.
void TStoreData::MarkIdPlaceholder(const std::string& FieldName, int RowNo) {
  const int i = GetFieldIndex(FieldName, RowNo);
  if (i >= 0) FieldList[i]->IdPlaceholder = true;
}

std::string TStoreData::GetOldValue(const std::string& FieldName, int RowNo) const {
  const int i = GetFieldIndex(FieldName, RowNo);
  return i < 0 ? std::string() : FieldList[i]->OldValue;
}

double TStoreData::GetCellRecordId(int FrameNo, int RowNo) const {
  const int i = index_.FirstOfTableRow(FieldList, FrameNo, RowNo);
  return i < 0 ? 0 : FieldList[i]->RecordId;
}

int TStoreData::GetCellParentRow(int FrameNo, int RowNo) const {
  // Cells without a table are passed over; these include cells taken out and the table id values
  // that SubmitValue stores without a definition.
  for (const auto& c : FieldList)
    if (c->FrameNo == FrameNo && c->RowNo == RowNo && !c->TableName.empty()) return c->ParentRowNo;
  return 0;
}

void TStoreData::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) const {
  if (!FieldData) return;
  TFieldData& d = *FieldData;
  // Pseudo names are answered first, so a cell with the same name is not reached through this
  // method.
  if (PseudoFieldData(FieldName, {fPrimaryTableName, fCompanyName, PrimaryTableId, NewTrans, Formats()}, d)) return;
  int i = GetFieldIndex(FieldName, RowNo);
  // Fields outside a grid sit on row 1, so a request made from grid row 5 still finds the header's
  // value there.
  if (i < 0 && RowNo > 1) i = GetFieldIndex(FieldName, 1);
  if (i < 0) {
    // The caller may reuse the same struct for many fields, so it is reset to keep the previous
    // field's data from being taken for this one's.
    d = TFieldData{};
    return;
  }
  const TFieldRec& c = *FieldList[i];
  d.Value = c.Value;
  d.OldValue = c.OldValue;
  d.datatype = c.DataType;
  d.id = c.IdValue;
  d.oldid = c.OldIdValue;
  d.table = fCompanyName + c.TableName;
}

// ---- Currency decimals ---------------------------------------------------

void TStoreData::ApplyCurrencyDecimals(const std::string& valueIn) {
  const std::string value = valueIn + "~";
  for (int k = 1;; ++k) {
    const std::string group = NthItem(value, k, '~');
    if (group.empty()) break;
    int n = 0;
    if (!TryStrToInt(NthItem(group, 1, ','), n))
      throw std::runtime_error("QrvCurrencyDec field is having invalid decimal value");
    for (int j = 2;; ++j) {
      const std::string name = NthItem(group, j, ',');
      if (name.empty()) break;
      pFld f = structdef ? structdef->GetField(name) : nullptr;
      if (!f) continue;
      // The value may lower a field's decimals but not exceed its defined CurDec: with CurDec 3, 2
      // is accepted and 4 throws. Fields handled before the throw keep their new Dec.
      if (n > f->CurDec)
        throw std::runtime_error(f->FieldName + " field should not have decimal value " +
                                 " greater than defined decimal value(" + std::to_string(f->CurDec) +
                                 ") in tstruct field properties.");
      // Dec belongs to the field definition, so the change applies to all rows, and the refresh is
      // called only when it really changes.
      if (f->Dec != n) {
        f->Dec = n;
        if (RefreshCurrencyFld) RefreshCurrencyFld(f);
      }
    }
  }
}

// ---- Traces ---------------------------------------------------------------------------------

void TStoreData::Trace(const std::string& s) const {
  if (gf_ && gf_->DoDebug && gf_->DoDebug->Msg) gf_->DoDebug->Msg(s);
}

void TStoreData::LogError(const std::string& routine, const std::string& message) const {
  // Without a definition nothing is logged, even when a debug log is present.
  if (!gf_ || !gf_->DoDebug || !structdef) return;
  gf_->DoDebug->LogQuietly(gf_->Qrv_logstr, "uStoreData", routine, message);
}

}  // namespace qrv
