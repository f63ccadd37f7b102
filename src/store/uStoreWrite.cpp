// Writing the held transaction to its tables: save controls, deleted rows, one insert or update
// per frame row with the standard columns and auto numbers, then postings, site packets and the
// outbound row. Everything runs in the caller's database transaction; nothing here commits.

#include <algorithm>
#include <cmath>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uRecordRules.h"
#include "platform/uDecimalText.h"
#include "platform/uErrors.h"
#include "platform/uFieldKind.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// Saves the cells of FieldList in one pass over the sorted list, starting a new database row
// whenever the table or row number changes. StoreTrans drives it: OpenRecordForWrite reads the
// stored row and starts an edit or append, SubmitCell adds the columns, FinishRow posts. ModTable
// holds the row being built, TableName its table, NewRecId its id and storedRow_ the stored values
// used to detect conflicts. The primary row has to be opened before the detail rows, which store
// PrimaryTableId. EndSave belongs after a finished save, since it makes the current values the new
// baseline.
const char* const kInvalidControl = "Invalid control field";

// The columns a new row gets "0" in when no cell names them: plain integers and floats.
bool ZeroedKind(FieldKind k) {
  return k == FieldKind::SmallInt || k == FieldKind::Integer || k == FieldKind::Word || k == FieldKind::Float;
}

}  // namespace

void TStoreData::StoreTrans() {
  Trace(">>Writing to tables " + fTransType);
  if (!structdef) throw EDatabaseError("No form definition to write " + fTransType + " by");
  RequireDatabase();
  LoadAutoGenDefinitions();
  if (DataValidate) {
    // With Approval 3 and ApprovalNo 2 the change is refused, unless the status is "e" in either
    // case.
    if (Approval > ApprovalNo && LowerCase(ApprovalStatus) != "e")
      throw EDatabaseError("Transaction has been approved by higher authority. Cannot change");
    if (!ControlField.empty()) {
      Trace("Evaluating save control " + ControlField);
      const int i = GetFieldIndex(ControlField, 1);
      // An empty value is no refusal text: it would refuse with an empty message.
      if (i < 0 || FieldList[i]->Value.empty()) throw EDatabaseError(kInvalidControl);
      // The control cell must hold "t" to let the save through; any other text is itself the
      // message the user gets.
      if (LowerCase(FieldList[i]->Value) != "t") throw EDatabaseError(FieldList[i]->Value);
    }
    const int p = GetFieldIndex("qrv_parentcontrol", 1);
    if (p >= 0) ParentControl = StrToInt(Trim(FieldList[p]->Value));
    // A nonzero parent control blocks changes to a stored primary record, but not a new
    // transaction or a child one.
    if (PrimaryTableId > 0 && ParentControl > 0 && !NewTrans && !ChildTrans)
      throw EDatabaseError("Transaction has been exported. Cannot change");
  }
  if (!ModTable) ModTable = dbm_->GetXDS();
  ModTable->ClearEdit();
  tosites.clear();
  // Stays true until the first row has been opened, because the approval columns are written to
  // that row alone.
  first = true;
  // The loop below opens a row at each change of table or row number, so the cells of one row must
  // stand together; scattered cells would open the same row twice.
  SortForSave();
  TableName.clear();
  MasterTableName.clear();
  RecordIdList.Clear();
  // Deletions go before the writes, so a key value freed by a removed row can be taken by a row of
  // the same save.
  RemoveDeletedRows();
  DeleteImages();
  // OpenRecordForWrite refills these five where the table has the column; cleared here, they
  // cannot show values of an earlier save.
  CreatedOn.clear();
  CreatedBy.clear();
  SUserName.clear();
  SSiteNo.clear();
  SModifiedOn.clear();

  // The count is taken once, so cells appended to FieldList while rows are being written are not
  // visited.
  const size_t count = FieldList.size();
  int row = 0;
  std::string lastField;
  for (size_t i = 0; i < count; ++i) {
    const TFieldRec& c = *FieldList[i];
    if (c.TableName.empty() || c.RowNo < 0) continue;
    // Cells for hdr row 1, item row 1 and item row 2 open three rows: hdr is posted when item
    // starts, item row 1 when the row number changes, and item row 2 after the loop.
    if (!IEquals(c.TableName, TableName)) {
      if (!TableName.empty()) FinishRow(row, lastField);
      TableName = c.TableName;
      Trace("Saving to table " + TableName);
      row = c.RowNo;
      // TableName and row are set first because the call builds its SQL names from TableName;
      // first is cleared afterwards because the call still reads it.
      OpenRecordForWrite(static_cast<int>(i));
      first = false;
    } else if (c.RowNo != row) {
      FinishRow(row, lastField);
      row = c.RowNo;
      OpenRecordForWrite(static_cast<int>(i));
    }
    lastField = FieldList[i]->FieldName;
    SubmitCell(static_cast<int>(i));
    const TFieldRec& w = *FieldList[i];
    // A second frame stored in the row just opened points at that row.
    if (!RecordIdList.Find(w.FrameNo, w.RowNo)) SetParentDocId(w.TableName, w.FrameNo);
  }
  // No later cell follows the last row to trigger its post, so it is finished here.
  if (ModTable->Editing() || ModTable->Inserting()) FinishRow(row, lastField);

  // A frame that wrote no row 1 still gets an entry, with the id of its held cell or, if that is
  // 0, the id known for its table.
  for (auto& frame : structdef->frames) {
    if (RecordIdList.Find(frame->FrameNo, 1)) continue;
    double id = GetCellRecordId(frame->FrameNo, 1);
    if (id == 0) id = GetTableParentDocId(frame->TableName);
    RecordIdList.Add(frame->FrameNo, 1, id, frame->TableName);
  }
  // The mapper reads cells through these callbacks, so they are set before Submit. They capture
  // this and must not be called after this object is gone.
  if (MDMap && !Cancelled) {
    MDMap->GetFieldData = [this](const std::string& name, int r, pFieldData d) { GetFieldData(name, r, d); };
    MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
    MDMap->NewTrans = NewTrans;
    MDMap->Submit(fTransType, false);
  }
  if (HasSendToSite) SendToSites(NewTran);
  if (IsInsertToOutbound && !IsFromAdx) InsertinOutboundTable(fTransType, PrimaryTableId);
  ParentControl = 0;
}

// Ends the row of TableName: a grid row of a detail table carries its row number; then it is posted.
void TStoreData::FinishRow(int row, const std::string& lastField) {
  if (!IEquals(TableName, fPrimaryTableName)) {
    // A cell without a field definition counts as a non-grid field.
    pFld f = lastField.empty() ? nullptr : structdef->GetField(lastField);
    // The last cell submitted decides for the whole row whether it is a grid row; table "item" at
    // row 3 then gets itemrow = 3.
    if (f && f->AsGrid) {
      Trace(TableName + "row" + " = " + std::to_string(row));
      ModTable->Submit(TableName + "row", std::to_string(row), "n");
    }
  }
  if (ModTable->Editing() || ModTable->Inserting()) {
    Trace("Posting record");
    // ModTable is reused from row to row, so the hook is set or cleared before each post;
    // otherwise one from an earlier row would stay in force.
    if (CheckUniqueAutoNumber)
      ModTable->BeforePost = [this](TXDS& ds) { CheckUniqueAutoNumber(ds); };
    else
      ModTable->BeforePost = nullptr;
    ModTable->Post();
  }
}

// The cases are tried in a fixed order and the first match ends the work: auto number, parent id
// placeholder, columns already stamped, conflict with the stored row, and last the converted cell
// value.
void TStoreData::SubmitCell(int i) {
  const FormatSettings& fs = Formats();
  TFieldRec& c = *FieldList[i];
  auto traced = [&](const std::string& value) { Trace(c.FieldName + " = " + value); };
  if (std::any_of(AutogenFields.begin(), AutogenFields.end(), [&](const std::string& a) { return IEquals(a, c.FieldName); })) {
    // A number is drawn for a new row only. NoAutoGenStr keeps names between semicolons, so
    // ";docno;" exempts docno but not docno2.
    if (!(c.RecordId > 0 || NoAutoGenStr.find(";" + c.FieldName + ";") != std::string::npos)) {
      std::string next = GetLastNo(c.FieldName, false);
      PutCellValue(*FieldList[i], std::move(next));
    }
    TFieldRec& a = *FieldList[i];
    ModTable->Submit(a.FieldName, a.Value, "c");
    Trace(a.FieldName + " = " + a.Value);
    return;
  }
  if (c.IdPlaceholder && c.Value == "parentrecordid") {
    ModTable->Submit(c.FieldName, FloatToStr(MapParentRecordId, fs), "n");
    return;
  }
  // OpenRecordForWrite has already submitted these stamps for the row; sending the cell as well
  // would put its unshifted text over them.
  if ((rowStampsCreatedOn_ && IEquals(c.FieldName, "CreatedOn")) ||
      (rowStampsModifiedOn_ && IEquals(c.FieldName, "ModifiedOn")))
    return;
  // False means the cell was left alone while the column changed in the table; leaving it out of
  // the update keeps the other session's value.
  if (!SubmitOverStoredRow(c)) return;
  const TStoredColumnValue v =
      ColumnValueOf(c.Value, c.IdPlaceholder, c.DataType, c.SourceKey, c.IdValue, SourcePrimaryId, SourceId, fs);
  // A resolved placeholder is also put back into the cell, as id for a source key and as text
  // otherwise, so the held data match the stored row.
  if (v.Placeholder) {
    ModTable->Submit(c.FieldName, v.Text, v.Type);
    if (c.SourceKey) c.IdValue = v.Id;
    else PutCellValue(c, v.Text);
  } else if (!c.SourceKey && IEquals(c.FieldName, TableName + "row")) {
    // A cell named after the table's row column is stored with its actual row number, whatever
    // text it holds.
    ModTable->Submit(c.FieldName, std::to_string(c.RowNo), "n");
    traced(std::to_string(c.RowNo));
  } else {
    ModTable->Submit(c.FieldName, v.Text, v.Type);
    traced(v.Text);
    if (!c.SourceKey && LowerCase(c.FieldName) == "dc" + std::to_string(c.FrameNo) + "_image") SaveCellImages(i);
  }
}

// A date-time text moved by the time-zone difference (days).
std::string TStoreData::Stamp(const std::string& text) {
  // Empty text is returned before it can be parsed as a date. A difference of 0.25 turns 10:00
  // into 16:00.
  if (timezone_diff == 0 || text.empty()) return text;
  return DateTimeToStr(StrToDateTime(text, Formats()) + timezone_diff, Formats());
}

// Starts the edit or append for the row the cell at Index belongs to and submits its standard
// columns. The select runs for a new row too, with id 0, because its column list tells which
// standard columns the table has and which ones AppendNewRecord sets to zero.
void TStoreData::OpenRecordForWrite(int Index) {
  RequireDatabase();
  const FormatSettings& fs = Formats();
  const TFieldRec& c = *FieldList.at(Index);
  const std::string table = fCompanyName + TableName;
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(TableName + "id", "column");
  if (!xtemp) xtemp = dbm_->GetXDS();
  xtemp->close();
  xtemp->Setbuffered(true);
  // An existing row is read under its lock, so what another session stored meanwhile is seen
  // and cannot change before this save ends.
  const std::string db = LowerCase(DbType());
  // SQL Server and Access get the plain select, and so does a new row, which has nothing to lock.
  const bool lock = c.RecordId != 0 && db != "ms sql" && !IsAccess() && gf_;
  xtemp->SetSqlText("select * from " + table + " where  " + TableName + "id=:id" + (lock ? gf_->forupdate : ""));
  const std::string rid = FloatToStr(c.RecordId, fs);
  xtemp->AssignParam(0, rid, "n");
  xtemp->open();
  xtemp->first();
  storedRow_.clear();
  storedRowId_ = rid;
  // Kept as the engine wrote it: a column is compared only when a cell of this save writes it,
  // so a column the form lacks is never read as a number (NaN there stops no save).
  if (c.RecordId != 0 && !xtemp->isempty())
    for (const TXField& col : xtemp->Fields())
      storedRow_.push_back(
          {LowerCase(col.FieldName()), col.AsString(), col.RawText(), col.IsNull(), IsNumericKind(col.DataType())});
  auto has = [&](const char* column) { return xtemp->findfield(column) != nullptr; };
  const bool primary = IEquals(TableName, fPrimaryTableName);
  const std::string where = " Frame " + std::to_string(c.FrameNo) + ", Row " + std::to_string(c.RowNo) +
                            " Parent Row " + std::to_string(c.ParentRowNo);
  ModTable->ClearEdit();
  if (c.RecordId != 0) {
    Trace("Modifying Record " + rid + "To store data from" + where);
    ModTable->Edit(table, TableName + "id=:id", {{rid, "n"}});
    if (first && has("Approval")) ModTable->Submit("approval", std::to_string(ApprovalNo), "n");
    NewRecId = c.RecordId;
    // The primary row settles NewTrans: a cell with RecordId 1005 makes the save a modification,
    // one with 0 a new transaction. The stamps below and the site packets go by this flag.
    if (primary) NewTrans = false;
  } else {
    const int k = GetFieldIndex(TableName + "id", c.RowNo);
    // A filled id cell in the same row supplies the new id; 0 tells AppendNewRecord to generate
    // one.
    NewRecId = k >= 0 && !Trim(FieldList[k]->Value).empty() ? StrToFloat(Trim(FieldList[k]->Value), fs) : 0;
    Trace("Adding new record to store data from" + where);
    AppendNewRecord();
    if (primary) NewTrans = true;
  }
  if (primary) {
    // NewRecId is final only after the branch above. Detail rows take PrimaryTableId as their
    // link, and the site packets take LastSavedRecordId.
    PrimaryTableId = RecId = LastSavedRecordId = NewRecId;
    if (!structdef->treeparents.empty()) UpdateTreeLinks("add");
  }
  if (!MapName.empty() && gf_ && gf_->PostAutoGen) SetAutoGenRecordIds(c.RowNo);
  RecordIdList.Add(c.FrameNo, c.RowNo, NewRecId, c.TableName);
  if (first && ApprovalDefined) {
    // StoreTrans tests for "e" before any row is opened, so the status can be turned to "W" here
    // without affecting that test.
    if (LowerCase(ApprovalStatus) == "e") ApprovalStatus = "W";
    ModTable->Submit("ApprovalStatus", ApprovalStatus, "c");
    ModTable->Submit("maxapproved", std::to_string(MaxApproved), "n");
  }
  const int row = c.RowNo;
  const int parentRow = c.ParentRowNo;
  // These must follow the branch that sets NewTrans. In a modified transaction CreatedOn is not
  // stamped, so a cell of that name goes through SubmitCell like any other.
  rowStampsCreatedOn_ = NewTrans && has("CreatedOn");
  rowStampsModifiedOn_ = has("ModifiedOn");
  if (has("CreatedBy")) {
    if (NewTrans) {
      std::string by = CellText("createdby", row);
      if (by.empty()) by = UserName;
      ModTable->Submit("createdby", by, "c");
      CreatedBy = by;
    } else {
      CreatedBy = xtemp->fieldbyname("CreatedBy").AsString();
    }
  }
  if (has("CreatedOn")) {
    if (NewTrans) {
      const std::string on = CellText("CreatedOn", row);
      if (!on.empty()) {
        ModTable->Submit("createdon", Stamp(on), "d");
        CreatedOn = on;
      } else {
        CreatedOn = DateTimeToStr(dbm_->StampDateTime() + timezone_diff, fs);
        ModTable->Submit("createdon", CreatedOn, "d");
      }
    } else {
      CreatedOn = xtemp->fieldbyname("CreatedOn").AsString();
    }
  }
  const int u = GetFieldIndex("UserName", row);
  const std::string user = u >= 0 ? FieldList[u]->Value : UserName;
  if (has("UserName")) {
    ModTable->Submit("username", user, "c");
    SUserName = user;
  }
  if (has("ModifiedOn")) {
    const int m = GetFieldIndex("ModifiedOn", row);
    std::string on = m >= 0 ? Stamp(FieldList[m]->Value) : DateTimeToStr(dbm_->StampDateTime() + timezone_diff, fs);
    // A preset ModifiedOn outranks both the cell and the clock; EndSave clears it, so it does not
    // carry over to the next save.
    if (!ModifiedOn.empty()) on = Stamp(ModifiedOn);
    ModTable->Submit("modifiedon", on, "d");
    SModifiedOn = on;
  }
  if (DetailStruct && IEquals(TableName, DetailTableName)) {
    if (has("masterrecord")) ModTable->Submit("masterrecord", FloatToStr(MasterRecord, fs), "n");
    if (has("secondaryrecord")) ModTable->Submit("secondaryrecord", FloatToStr(SecondaryRecord, fs), "n");
  }
  if (has("app_desc") && !HasWorkFlow) {
    ModTable->Submit("app_desc", "1", "c");
    ModTable->Submit("app_level", "1", "c");
  }
  if (has("parentrow")) ModTable->Submit("parentrow", std::to_string(parentRow), "n");
  if (has("SiteNo")) {
    const int s = GetFieldIndex("Siteno", row);
    const std::string site = s >= 0 ? FieldList[s]->Value : std::to_string(fsiteno);
    ModTable->Submit("siteno", site, "n");
    Trace("SiteNo " + site);
    SSiteNo = site;
  }
  // The column lookups end here; SubmitCell later compares against the copies in storedRow_, which
  // outlive the query.
  xtemp->close();
}

void TStoreData::AppendNewRecord() {
  const FormatSettings& fs = Formats();
  ModTable->ClearEdit();
  ModTable->Append(fCompanyName + TableName);
  // The zeros go in first, so that real values submitted later for the same columns can take their
  // place.
  if (xtemp)
    for (const TXField& col : xtemp->Fields())
      if (ZeroedKind(col.DataType())) ModTable->Submit(col.FieldName(), "0", "n");
  if (NewRecId == 0) NewRecId = dbm_->Gen_id();
  const std::string id = FloatToStr(NewRecId, fs);
  ModTable->Submit(TableName + "id", id, "n");
  Trace("RecordId = " + id);
  auto has = [&](const char* column) { return xtemp && xtemp->findfield(column) != nullptr; };
  if (first && has("Approval")) ModTable->Submit("Approval", std::to_string(ApprovalNo), "n");
  // A detail row links to its header through the header's id column: with primary table "hdr" it
  // gets hdrid = PrimaryTableId.
  if (!IEquals(TableName, fPrimaryTableName))
    ModTable->Submit(fPrimaryTableName + "id", FloatToStr(PrimaryTableId, fs), "n");
  if (has("mapname")) {
    ModTable->Submit("mapname", MapName, "c");
    ModTable->Submit("sourceid", FloatToStr(SourceId, fs), "n");
    Trace("MapName " + MapName);
    Trace("SourceId " + FloatToStr(SourceId, fs));
  }
  if (has("cancel")) ModTable->Submit("cancel", "F", "c");
}

void TStoreData::RemoveDeletedRows() {
  RequireDatabase();
  if (!ModTable) ModTable = dbm_->GetXDS();
  const FormatSettings& fs = Formats();
  RecId = 0;
  TableName.clear();
  double last = 0;
  for (const auto& c : FieldList) {
    // Row number -1 marks a deleted row. Neighbouring cells with ids 7, 7 and 9 give two deletes,
    // which relies on the cells of a record standing together.
    if (c->RowNo != -1 || c->RecordId == 0 || c->RecordId == last || c->TableName.empty()) continue;
    TableName = c->TableName;
    const std::string id = FloatToStr(c->RecordId, fs);
    Trace("Deleting from " + TableName + ", Record " + id + ", Frame No " + std::to_string(c->FrameNo) +
          ", Row No " + std::to_string(c->RowNo));
    CheckSqlIdentifier(fCompanyName + TableName, "table");
    CheckSqlIdentifier(TableName + "id", "column");
    ModTable->DeleteRecord(fCompanyName + TableName, TableName + "id=:id", {{id, "n"}});
    last = c->RecordId;
  }
  RecId = 0;
  // StoreTrans compares each cell's table with TableName; a name left here could make its first
  // row look already open.
  TableName.clear();
}

void TStoreData::EndSave() {
  NoAutoGenStr.clear();
  StatusidFieldList.clear();
  StatusflagFieldList.clear();
  StatusidValuelist.clear();
  ModifiedOn.clear();
  // After a new transaction the ids go back to 0, so they no longer point at the record just
  // saved.
  if (NewTrans) PrimaryTableId = LastSavedRecordId = RecId = 0;
  const bool any = !FieldList.empty();
  for (auto& c : FieldList) {
    c->OldValue = c->Value;
    c->OldIdValue = c->IdValue;
    c->Loaded = false;  // the old value is now this save's text, not the stored row's
    // Rows just inserted get their ids here, so a further save edits them instead of inserting
    // them again.
    if (c->RowNo != -1) c->RecordId = GetParentDocId(c->FrameNo, c->RowNo);
  }
  // Cells of deleted rows are dropped only now, because RemoveDeletedRows needed their record ids.
  // The flag any was taken earlier, so AfterSort also runs when this empties the list.
  FieldList.erase(std::remove_if(FieldList.begin(), FieldList.end(), [](const auto& c) { return c->RowNo == -1; }),
                  FieldList.end());
  if (any) AfterSort();
}

// Compares the loaded, current and stored values. Say 10 was loaded and the table now holds 12: an
// untouched cell is skipped and 12 stays, a cell changed to 12 is submitted, and a cell changed to
// 15 stops the save.
bool TStoreData::SubmitOverStoredRow(const TFieldRec& c) {
  // Cells not loaded from the table, and new rows, have no earlier value to compare, so they are
  // submitted.
  if (!c.Loaded || c.RecordId == 0 || storedRow_.empty()) return true;
  const std::string name = LowerCase(c.FieldName);
  auto it = std::find_if(storedRow_.begin(), storedRow_.end(), [&](const TStoredColumn& s) { return s.name == name; });
  if (it == storedRow_.end()) return true;
  const FormatSettings& fs = Formats();
  // The column as an exact decimal: the engine's own digits, never a double read back.
  TDecimal stored;
  // Numeric columns are read with default format settings, text columns that hold numbers with the
  // session's own.
  const bool storedNumber = !it->isNull && TryReadDecimal(it->raw, it->numericKind ? FormatSettings{} : fs, stored);
  // Whether the cell text (or id) `v` is what the column holds.
  auto holds = [&](const std::string& v, double id) {
    if (c.SourceKey)
      return it->isNull ? id == 0 : storedNumber && std::isfinite(id) && stored == DecimalOf(id, c.FieldName);
    if (c.DataType == "n") {
      TDecimal n;
      // An empty numeric cell counts as 0, so it matches both a null column and a stored 0.
      if (!CellDecimal(v.empty() ? "0" : v, fs, n)) return false;
      return it->isNull ? n.IsZero() : storedNumber && stored == n;
    }
    return it->text == v;
  };
  auto same = [&](const std::string& a, const std::string& b) {
    TDecimal x, y;
    // Numbers are compared by value, so "1.0" and "1" are no change by the user.
    if (c.DataType == "n" && CellDecimal(a, fs, x) && CellDecimal(b, fs, y)) return x == y;
    return a == b;
  };
  if (holds(c.OldValue, c.OldIdValue)) return true;
  const bool mine = c.SourceKey ? c.IdValue != c.OldIdValue : !same(c.Value, c.OldValue);
  if (!mine) return false;
  if (holds(c.Value, c.IdValue)) return true;
  throw EDatabaseError("Record " + storedRowId_ + " of " + TableName + " was changed by another user since it was loaded (" +
                       c.FieldName + ")");
}

void TStoreData::UpdateNonGridRecordId() {
  // Ids already set are kept; grid cells are left alone.
  for (auto& c : FieldList)
    if ((!c->fld || !c->fld->AsGrid) && c->RecordId == 0) c->RecordId = GetParentDocId(c->FrameNo, c->RowNo);
}

}  // namespace qrv
