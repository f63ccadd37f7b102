/*
 * Fills a target with the stored values of one record, table by table: a query is run for a table,
 * its rows are walked once, and the values are handed over column by column. One entry point walks
 * the sorted fields in blocks, the other walks the frames; both reset the caller's state first and
 * share the query building, the first-row reading and the row-1 lines. The order of tables
 * matters, since a child load learns from the first one the record id that selects the rows of the
 * later ones. A second data set looks up source-key values in between.
 */
#include "definitions/uRecordLoad.h"

#include <algorithm>

#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uDecimalText.h"
#include "platform/uErrors.h"
#include "platform/uFieldKind.h"

namespace qrv {

using namespace structutil;

namespace {

// Accepts letters, digits and underscores, so a schema name cannot bring a dot, quote or space
// into the SQL text; an empty string fails. Characters are read as unsigned because isalnum is
// undefined for negative values.
bool IsPlainIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

class TRecordLoader {
 public:
  // Everything is held by reference, so the arguments must outlive the loader. settings.Formats
  // must not be null, as it is dereferenced here; the two entry functions fill in a default
  // beforehand.
  TRecordLoader(TStructDef& def, TXDS& load, TXDS& qualified, const TRecordLoadSettings& settings,
                TRecordLoadState& state, IRecordLoadTarget& target)
      : def_(def), q_(load), qq_(qualified), set_(settings), st_(state), to_(target), fs_(*settings.Formats) {}

  void Run(double RecordId);
  void RunByFrames(double RecordId);

 private:
  std::vector<pFld> BlockAt(size_t first, size_t& end) const;
  void LoadBlock(const std::vector<pFld>& block);
  void Reset(double RecordId);
  void ReadFirstRowState();
  // web: the frame whose table is read whole; null for a block of fields.
  void LoadIntoDataSet(const std::vector<pFld>& block, const TFrm* web = nullptr);
  void LoadFrameTable(const TFrm& frame);
  void ReadFirstTableColumns(bool web);
  std::string GetValueFromTable(int RowNo);
  void PutColumn(pFld f, const TXField& col, int n, double rowId, int parentRow, bool web);
  std::string NumberText(const TFld& f, const TXField& col, bool web) const;
  void NoteRow(int frameNo, int n, double rowId);
  void AddRowOneLines();
  void LoadNoSaveFields();
  std::string TableText(const std::string& table) const;

  TStructDef& def_;
  TXDS& q_;
  // Runs the source-key look-ups while q_ stays open on the row being read; using q_ for both
  // would lose its place in the walk.
  TXDS& qq_;
  const TRecordLoadSettings& set_;
  TRecordLoadState& st_;
  IRecordLoadTarget& to_;
  const FormatSettings& fs_;
};

// The fields of the block that starts at `first`: the same table (and frame, unless blocks span
// frames), leaving out image fields, whose values live in image tables.
std::vector<pFld> TRecordLoader::BlockAt(size_t first, size_t& end) const {
  std::vector<pFld> block;
  const TFld& head = *def_.flds[first];
  end = first;
  // Gathers neighbours only, so the fields must already be sorted by table. An image field is left
  // out but still moves `end`, and the caller resumes behind it: with one table's fields at 4 to 7
  // and an image at 5, the block holds 4, 6 and 7 and `end` is 8.
  while (end < def_.flds.size() && def_.flds[end]->Tablename == head.Tablename &&
         (set_.BlocksSpanFrames || def_.flds[end]->FrameNo == head.FrameNo)) {
    if (def_.flds[end]->DataType != "i") block.push_back(def_.flds[end].get());
    ++end;
  }
  return block;
}

void TRecordLoader::Reset(double RecordId) {
  to_.Trace(">>Loading transaction " + def_.Transid + " record " + FloatToStr(RecordId, fs_));
  st_.ParentControl = 0;
  // For a child load both start as the source's id; ReadFirstRowState then puts the child's own id
  // into Recid, while PrimaryTableId keeps the source's. MapName is not cleared in this method
  // because a child load takes it as input.
  st_.PrimaryTableId = st_.Recid = RecordId;
  st_.TableName.clear();
  st_.FirstTableName.clear();
  st_.RecordIdList.Clear();
  st_.EntryDocLoaded = st_.Cancelled = st_.CancelledTrans = st_.Deleted = false;
  st_.CancelRemarks.clear();
}

void TRecordLoader::Run(double RecordId) {
  Reset(RecordId);
  // Counts are kept as text at index FrameNo - 1. Starting at "0" lets a frame whose tables turn
  // out empty end with no rows.
  st_.RowCountList.assign(def_.frames.size(), "0");
  // Index-based references to the fields must see the definition order again on every exit.
  struct Restore {
    TStructDef& d;
    ~Restore() {
      // An exception leaving a destructor ends the program, and this one also runs while a failed
      // load unwinds. A failing sort is therefore swallowed, and the load's own error reaches the
      // caller.
      try {
        d.SortFlds(TStructDef::CompareFrameOrder);
      } catch (...) {
      }
    }
  } restore{def_};
  def_.SortFlds(TStructDef::CompareFrameTableOrder);

  for (size_t i = 0; i < def_.flds.size();) {
    const TFld& head = *def_.flds[i];
    // A field without a table has no column to read here. Skipping a leading image field also
    // means that a block starts with a field it keeps, so it is never empty, which the later
    // front() and back() calls rely on.
    if (head.Tablename.empty() || head.DataType == "i") {
      ++i;
      continue;
    }
    size_t end = i;
    const std::vector<pFld> block = BlockAt(i, end);
    st_.TableName = head.Tablename;
    if (st_.FirstTableName.empty()) st_.FirstTableName = st_.TableName;
    st_.fld = block.front();
    LoadBlock(block);
    i = end;
  }
  AddRowOneLines();
  def_.SortFlds(TStructDef::CompareFrameOrder);
  to_.Trace("Loading no-save fields");
  // Has to come after the blocks: the row counts must be final, and an "old..." field copies a
  // value that must already be loaded.
  LoadNoSaveFields();
  q_.close();
  qq_.close();
}

void TRecordLoader::RunByFrames(double RecordId) {
  Reset(RecordId);
  std::vector<std::string> read;
  for (auto& frame : def_.frames) {
    if (frame->TableName.empty()) continue;
    // A table shared by several frames is read for the first of them; the later frames get their
    // row-1 line from AddRowOneLines.
    if (std::find(read.begin(), read.end(), frame->TableName) != read.end()) continue;
    read.push_back(frame->TableName);
    st_.TableName = frame->TableName;
    if (st_.FirstTableName.empty()) st_.FirstTableName = st_.TableName;
    LoadFrameTable(*frame);
  }
  def_.MakeProperStartIndex();
  AddRowOneLines();
  q_.close();
  qq_.close();
}

void TRecordLoader::LoadFrameTable(const TFrm& frame) {
  // The query must run before the first-row state is read from its result. In a child load that
  // state in turn supplies the Recid used by the next table's query, so neither step can be moved.
  // LoadBlock follows the same order.
  LoadIntoDataSet({}, &frame);
  ReadFirstRowState();
  const std::string& T = st_.TableName;
  TXField* parentRowCol = q_.findfield("parentrow");
  int n = 1;
  for (q_.first(); !q_.eof(); q_.next(), ++n) {
    const double rowId = q_.fieldbyname(T + "id").AsFloat();
    NoteRow(frame.FrameNo, n, rowId);
    const int parentRow = parentRowCol ? static_cast<int>(parentRowCol->AsInteger()) : -1;
    for (int c = 0; c < q_.FieldCount(); ++c) {
      const TXField& col = q_.Fields()[c];
      pFld f = def_.GetField(col.FieldName());
      // Passes over columns that no field names, and fields that share the column's name but are
      // stored in another table; without the table test those would receive a foreign value.
      if (!f || f->Tablename.empty() || f->Tablename != frame.TableName) continue;
      PutColumn(f, col, n, rowId, parentRow, true);
    }
  }
}

// The child's record id, the approval columns and whether the record is a child, from the
// first row of the first table.
void TRecordLoader::ReadFirstRowState() {
  const std::string& T = st_.TableName;
  // One table with rows is enough to set this; a later empty table does not clear it.
  if (!q_.isempty()) st_.EntryDocLoaded = true;
  q_.first();
  // A child load that finds no record has no record id: the source's id must not select the
  // rows of the other tables.
  if (set_.ChildTrans && T == st_.FirstTableName)
    st_.Recid = q_.isempty() ? 0 : q_.fieldbyname(T + "Id").AsFloat();
  if (T == st_.FirstTableName) {
    // Only Approval is tested for null, so the caller has to pass all three approval pointers or
    // none.
    if (set_.ApprovalDefined && st_.Approval && !q_.isempty()) {
      *st_.Approval = static_cast<int>(q_.fieldbyname("Approval").AsInteger());
      *st_.ApprovalStatus = q_.fieldbyname("ApprovalStatus").AsString();
      *st_.MaxApproved = static_cast<int>(q_.fieldbyname("MaxApproved").AsInteger());
    }
    st_.ChildDoc = !q_.isempty() && q_.fieldbyname("SourceId").AsFloat() > 0 ? "T" : "F";
  }
}

void TRecordLoader::LoadBlock(const std::vector<pFld>& block) {
  LoadIntoDataSet(block);
  ReadFirstRowState();
  const std::string& T = st_.TableName;
  if (q_.isempty()) {
    for (pFld f : block) {
      // An empty table does not lower a count that another table of the same frame has already
      // raised, say to "3"; only a negative count is turned into "0".
      if (static_cast<int>(st_.RowCountList.size()) < f->FrameNo) st_.RowCountList.push_back("0");
      else if (ToIntZ(st_.RowCountList[f->FrameNo - 1], "RowCountList") < 0) st_.RowCountList[f->FrameNo - 1] = "0";
    }
    return;
  }
  const int frameNo = block.front()->FrameNo;
  TXField* parentRowCol = q_.findfield("parentrow");
  int n = 1;
  for (q_.first(); !q_.eof(); q_.next(), ++n) {
    const double rowId = q_.fieldbyname(T + "id").AsFloat();
    NoteRow(frameNo, n, rowId);
    const int parentRow = parentRowCol ? static_cast<int>(parentRowCol->AsInteger()) : -1;
    for (pFld f : block) {
      st_.fld = f;
      // The count ends as the highest row number among the frame's tables: after a table with 3
      // rows, one with 2 rows leaves "3". It is kept per field, not per block, because a block may
      // span frames.
      if (static_cast<int>(st_.RowCountList.size()) < f->FrameNo)
        st_.RowCountList.push_back(std::to_string(n));
      else if (ToIntZ(st_.RowCountList[f->FrameNo - 1], "RowCountList") < n)
        st_.RowCountList[f->FrameNo - 1] = std::to_string(n);
      PutColumn(f, q_.fieldbyname(f->FieldName), n, rowId, parentRow, false);
    }
  }
}

// The value of f in the current row: a source key's display value (its column holds the id),
// a number as text (the web form leaves an empty column empty), anything else as text.
void TRecordLoader::PutColumn(pFld f, const TXField& col, int n, double rowId, int parentRow, bool web) {
  // GetValueFromTable takes its field from st_.fld, not from a parameter, so this must be set
  // before the look-up below.
  st_.fld = f;
  std::string value;
  double id = 0;
  if (f->SourceKey) {
    value = GetValueFromTable(n);
    id = col.AsFloat();
  } else if (f->DataType != "n") {
    value = col.AsString();
  } else if (web && col.AsString().empty()) {
    value.clear();
  } else {
    value = NumberText(*f, col, web);
  }
  if (to_.Tracing()) {
    to_.Trace(f->FieldName + " = " + value);
    if (id > 0) to_.Trace("IdValue = " + FloatToStr(id, fs_));
  }
  to_.PutLoaded(f, n, value, id, rowId, parentRow);
}

// A number column as the field shows it: the digits the engine gives, in fixed point (a field
// with decimals to at most 22 of them), so that a number of any width reads back as stored.
// A text that is no decimal (NaN, a date) is read as a number as before, which refuses what
// is not finite.
std::string TRecordLoader::NumberText(const TFld& f, const TXField& col, bool web) const {
  const bool byDecimals = !web && set_.NumberByDecimals && f.Dec != 0;
  TDecimal d;
  // The raw text is parsed with default format settings, and only the result is written with the
  // configured separator: with a comma configured, 12.75 comes out as 12,75. A null or non-numeric
  // column falls through to the float reading.
  if (IsNumericKind(col.DataType()) && !col.IsNull() && TryReadDecimal(col.RawText(), FormatSettings{}, d)) {
    if (byDecimals) d = WithDecimals(d, 22, TDecimalRounding::HalfAwayFromZero);
    return WritePlain(d, fs_.DecimalSeparator);
  }
  const double v = col.AsFloat();
  return byDecimals ? FloatToStrPlain(v, fs_, 22) : FloatToStr(v, fs_);
}

// A table row's record-id line, for the frame it is read into.
void TRecordLoader::NoteRow(int frameNo, int n, double rowId) {
  st_.RecordIdList.Add(frameNo, n, rowId, st_.TableName);
  if (to_.Tracing())
    to_.Trace("Loading from " + FloatToStr(rowId, fs_) + " into frame " + std::to_string(frameNo) + ", row " +
              std::to_string(n));
}

std::string TRecordLoader::TableText(const std::string& table) const {
  // The alias is appended directly by the caller, hence the trailing blank. With prefix "main."
  // and table "orders", access gets MAIN."ORDERS" as a, other databases get MAIN.ORDERS a.
  if (set_.DbType == "access") return UpperCase(set_.CompanyName + "\"" + table + "\"") + " as ";
  return UpperCase(set_.CompanyName + table) + " ";
}

void TRecordLoader::LoadIntoDataSet(const std::vector<pFld>& block, const TFrm* web) {
  st_.MasterTableName = def_.PrimaryTable;
  const std::string& T = st_.TableName;
  const std::string& first = st_.FirstTableName;
  const std::string& master = st_.MasterTableName;
  // Names become part of the SQL text and cannot be passed as values, so they are checked before
  // the statement is put together.
  CheckSqlIdentifier(set_.CompanyName + T, "table");
  CheckSqlIdentifier(T + "id", "column");
  std::string select, order;
  if (web) {
    select = "Select a.* ";
    if (web->AsGrid) order = " Order by " + LowerCase(T + "row");
  } else if (T == first) {
    // SourceId is selected unconditionally because the first-row readers fetch it by name. The
    // optional columns below depend on the same flags there, so a new standard column needs its
    // flag tested both here and where it is read.
    select = "Select a." + T + "id, a.SourceId ";
    if (set_.IsMapNameDefined) select += ", a.mapname ";
    if (set_.IsCancelDefined) select += ", a.cancel, a.cancelremarks ";
    if (set_.ApprovalDefined) select += ", a.Approval, a.ApprovalStatus, a.MaxApproved";
    if (set_.IsCreatedOnDefined) select += ", a.CreatedOn, a.CreatedBy ";
    if (set_.IsModifiedOnDefined) select += ", a.ModifiedOn ";
    if (set_.IsUserNameDefined) select += ", a.UserName ";
    if (set_.IsSiteNoDefined) select += ", a.SiteNo ";
  } else {
    select = "Select a." + T + "id";
  }
  TConnection* c = q_.Connection();
  // On these servers a "t" column is cast to text and aliased back to its own name, so that
  // reading it by field name still works.
  const bool above2012 = c && c->MsDBverno == "Above 2012";
  for (pFld f : block) {
    CheckSqlIdentifier(f->FieldName, "column");
    if (above2012 && f->DataType == "t")
      select += ", cast(a." + f->FieldName + " as text) as " + f->FieldName;
    else
      select += ", a." + f->FieldName;
  }
  const std::string rowColumn = LowerCase(T + "row");
  if (!web) {
    // Grid rows need a stable order, so the row column is added when no field has brought it in.
    // For a non-primary table "items" this appends ",a.itemsrow" and then orders by itemsrow; the
    // primary table is ordered only if its row column was already selected.
    if (block.back()->AsGrid && LowerCase(select).find(rowColumn) == std::string::npos &&
        !IEquals(T, def_.PrimaryTable))
      select += ",a." + T + "row";
    if (LowerCase(select).find(rowColumn) != std::string::npos) order = " Order by " + rowColumn;
  }

  const std::string recid = FloatToStr(st_.Recid, fs_);
  std::string from, where, key;
  // When the primary table is not the first one, rows are reached through it. With first table
  // "orders", record 501 and primary table "header", the condition is b.ordersid = 501 and
  // a.headerid = b.headerid.
  if (!master.empty() && master != first) {
    CheckSqlIdentifier(set_.CompanyName + master, "table");
    from = " from " + TableText(T) + "a, " + TableText(master) + "b";
    where = " where b." + first + "id = " + recid + " and a." + master + "id = b." + master + "id";
    key = first + "_" + recid + "_" + master;
  } else {
    from = " from " + TableText(T) + "a";
    // The child's own id is still unknown at its first table, so that row is found by the source's
    // id and the map name; later tables use the Recid read from it.
    if (set_.ChildTrans && T == first) {
      where = " where a.SourceId = " + FloatToStr(st_.PrimaryTableId, fs_) +
              " and a.mapname = " + QuoteLiteral(set_.DbType, st_.MapName);
      key = FloatToStr(st_.PrimaryTableId, fs_) + "_" + st_.MapName;
    } else {
      where = " where a." + first + "id = " + recid;
      // The key makes the data set's name distinct per record: table "items" in frame 2 for order
      // 501 gives a name ending in items_2_orders_501.
      key = first + "_" + recid;
    }
  }
  const std::string sql = select + from + where + order;
  q_.close();
  q_.Setbuffered(true);
  q_.SetSqlText(sql);
  // "nolds" keeps the rows out of the local data-store cache.
  if (!web) q_.SetCDSName("nolds_StoreData_LoadIntoDataSet_" + T + "_" + std::to_string(block.front()->FrameNo) + "_" + key);
  try {
    q_.open();
  } catch (const std::exception& e) {
    // The database's own message goes to the log only; the exception raised next carries the SQL
    // instead.
    to_.LogError("LoadIntoDataSet", e.what());
    throw EDatabaseError("Unable to load. SQL : " + sql);
  }
  q_.first();
  if (T == first && !q_.isempty()) ReadFirstTableColumns(web != nullptr);
  if (st_.ParentControl == 0 && !q_.isempty())
    if (TXField* pc = q_.findfield("qrv_parentcontrol")) st_.ParentControl = static_cast<int>(pc->AsInteger());
  // A direct load must find its primary row. A child load may find none, and then goes on with
  // Recid 0 once the first table has been read.
  if (IEquals(T, def_.PrimaryTable) && q_.isempty() && !set_.ChildTrans)
    throw EDatabaseError("Data stored in " + T + " is improper. Cannot load transaction");
}

void TRecordLoader::ReadFirstTableColumns(bool web) {
  // A null date becomes an empty text instead of being formatted as a date.
  auto stamp = [&](const char* column) {
    TXField& on = q_.fieldbyname(column);
    return on.IsNull() ? std::string() : DateTimeToStr(on.AsDateTime(), fs_);
  };
  if (set_.IsCancelDefined) {
    st_.Cancelled = q_.fieldbyname("cancel").AsBoolean();
    st_.CancelRemarks = q_.fieldbyname("cancelremarks").AsString();
    st_.CancelledTrans = st_.Cancelled;
  }
  // A load by frames leaves the caller's MapName and SourceId as they were.
  if (!web) {
    if (set_.IsMapNameDefined) st_.MapName = q_.fieldbyname("MapName").AsString();
    st_.SourceId = q_.fieldbyname("Sourceid").AsFloat();
  }
  if (set_.IsCreatedOnDefined) {
    st_.CreatedOn = stamp("CreatedOn");
    st_.CreatedBy = q_.fieldbyname("CreatedBy").AsString();
  }
  if (set_.IsUserNameDefined) st_.SUserName = q_.fieldbyname("UserName").AsString();
  if (set_.IsSiteNoDefined) st_.SSiteNo = q_.fieldbyname("SiteNo").AsString();
  if (set_.IsModifiedOnDefined) st_.SModifiedOn = stamp("ModifiedOn");
}

std::string TRecordLoader::GetValueFromTable(int RowNo) {
  const TFld& f = *st_.fld;
  qq_.close();
  qq_.Setbuffered(true);
  const std::string S = UpperCase(f.SourceField);
  std::string Q = UpperCase(f.Sourcetable);
  const size_t dot = Q.find('.');
  // The id column is named after the table without its schema: "MAIN.CUSTOMER" gives K =
  // "CUSTOMER" and the column CUSTOMERid.
  const std::string K = dot == std::string::npos ? Q : Q.substr(dot + 1);
  const std::string idText = q_.fieldbyname(f.FieldName).AsString();
  const std::string failure = "Unable to load. SQL : Select " + S + " from " + Q + " Where " + K + "id = " + idText;
  // A select field left empty points at no source record: nothing to look up.
  double id = 0;
  if (idText.empty() || !TryStrToFloat(idText, fs_, id) || id == 0) return {};
  auto fail = [&](const std::string& message) -> std::string {
    to_.LogError("GetValueFromTable", message);
    throw EDatabaseError(failure);
  };
  if (!f.CField.empty()) {
    // The schema may come from a field of the same grid row or from a single-row field, hence the
    // second try at row 1. The target must already hold that field's value, so it has to be loaded
    // before this one; if both tries are blank, the table name stays as defined.
    std::string schema = Trim(to_.LoadedValue(f.CField, RowNo));
    if (schema.empty()) schema = Trim(to_.LoadedValue(f.CField, 1));
    if (!schema.empty()) {
      if (!IsPlainIdentifier(schema)) return fail("Invalid schema name \"" + schema + "\"");
      Q = schema + "." + Q;
    }
  }
  // The source names and the id are joined into the statement as text, so all three are checked
  // after the schema has been added.
  if (!IsSqlIdentifier(S) || !IsSqlIdentifier(Q) || !IsNumericLiteral(idText))
    return fail("Invalid source of " + f.FieldName);
  const std::string sql =
      "Select " + S + " from " + (set_.DbType == "access" ? "\"" + Q + "\"" : Q) + " Where " + K + "id = " + idText;
  try {
    qq_.SetSqlText(sql);
    qq_.open();
    qq_.first();
    std::string v;
    // Without a matching source row the display value stays empty, while PutColumn still passes on
    // the stored id.
    if (!qq_.isempty() && qq_.FieldCount() > 0) v = qq_.Fields()[0].AsString();
    qq_.close();
    return v;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Every frame answers a row-1 record id: its own, else that of a frame stored in the same table.
void TRecordLoader::AddRowOneLines() {
  for (auto& frame : def_.frames) {
    if (!st_.RecordIdList.Find(frame->FrameNo, 1)) {
      double id = to_.RowOneRecordId(frame->FrameNo);
      if (id == 0)
        id = FirstTableRowId(def_.frames, frame->TableName, [this](int f) {
          const TRecordIdLine* l = st_.RecordIdList.Find(f, 1);
          return l ? l->RecordId : 0;
        });
      // The line is added even when the id is 0, and a line added for one frame can serve the
      // next. If frames 1 and 3 share a table and frame 1 was read with id 501, frame 3 gets 501
      // unless the target reports an id of its own.
      st_.RecordIdList.Add(frame->FrameNo, 1, id, frame->TableName);
    }
    to_.FrameLoaded(*frame);
  }
}

void TRecordLoader::LoadNoSaveFields() {
  for (auto& p : def_.flds) {
    TFld& f = *p;
    if (!IsBlank(f.Tablename)) continue;
    // A frame number outside the count list gives 0 rows, so nothing is put for the field.
    const int rows = f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(st_.RowCountList.size())
                         ? ToIntZ(st_.RowCountList[f.FrameNo - 1], "RowCountList")
                         : 0;
    // "OldQty" takes the loaded value of "Qty" in the same row. A field named just "old" is
    // excluded, as no name would remain; fields without the prefix are put empty.
    const bool isOld = f.FieldName.size() > 3 && LowerCase(f.FieldName.substr(0, 3)) == "old";
    for (int n = 1; n <= rows; ++n) {
      std::string value;
      if (isOld) {
        value = to_.LoadedValue(std::string_view(f.FieldName).substr(3), n);
        if (to_.Tracing()) to_.Trace(f.FieldName + " row = " + std::to_string(n) + " Value = " + value);
      }
      to_.PutNoSave(&f, n, value);
    }
  }
}

}  // namespace

void LoadRecord(TStructDef& def, TXDS& DQLoad, TXDS& DQLoadQualified, double RecordId,
                const TRecordLoadSettings& settings, TRecordLoadState& state, IRecordLoadTarget& target) {
  static const FormatSettings kDefault;
  // The settings are copied so that a missing Formats can be filled in without changing the
  // caller's object. The copy and the static default both outlive the loader, which keeps
  // references to them.
  TRecordLoadSettings s = settings;
  if (!s.Formats) s.Formats = &kDefault;
  TRecordLoader(def, DQLoad, DQLoadQualified, s, state, target).Run(RecordId);
}

void LoadRecordByFrames(TStructDef& def, TXDS& DQLoad, TXDS& DQLoadQualified, double RecordId,
                        const TRecordLoadSettings& settings, TRecordLoadState& state, IRecordLoadTarget& target) {
  static const FormatSettings kDefault;
  TRecordLoadSettings s = settings;
  if (!s.Formats) s.Formats = &kDefault;
  TRecordLoader(def, DQLoad, DQLoadQualified, s, state, target).RunByFrames(RecordId);
}

}  // namespace qrv
