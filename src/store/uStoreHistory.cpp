// The change history of a tracked form: amendment lines per save in one summary row per record
// ("<schema><transid>history" with ChangedValue), or one detail row per changed cell. Written on
// the caller's connection inside its transaction; nothing here catches an error.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using namespace structutil;

namespace {

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  // Without this line an empty old value would leave nothing after its "<o>" marker.
  if (lines.empty()) lines.emplace_back();  // an empty value is still a line of the history
  return lines;
}

// A value as lines: a long text line by line, anything else as one line.
void AddValueLines(std::vector<std::string>& list, const std::string& type, const std::string& value) {
  // Type "t" is the long text that gets split: "a" and "b" on two lines become two entries, while
  // a value of another type stays one entry even if it holds a line break.
  if (LowerCase(type) != "t") {
    list.push_back(value);
    return;
  }
  for (const std::string& line : TextLines(value)) list.push_back(line);
}

}  // namespace

std::string TStoreData::HistoryTable() const {
  // Schema "c1" and form "inv" give "c1invhistory". The name is checked here because callers join
  // it straight into SQL.
  const std::string table = fCompanyName + fTransType + "history";
  CheckSqlIdentifier(table, "history table");
  return table;
}

std::string TStoreData::HistoryDateLine() {
  return DateTimeToStr(dbm_->GetServerDateTime(), Formats()) + "," + UserName;
}

bool TStoreData::IsTracked(const TFieldRec& c) const {
  // A cell that belongs to no table is never tracked, not even when the form tracks all fields.
  if (c.TableName.empty()) return false;
  return (structdef && structdef->TrackAllFields) || IndexOfText(TrackFieldsList, c.FieldName) >= 0;
}

bool TStoreData::IsRowBookkeeping(const TFieldRec& c) {
  // In table "items" the field "itemsrow" holds the row's number; the history writers leave it out
  // as it is no entry of its own.
  return LowerCase(c.FieldName) == LowerCase(c.TableName) + "row";
}

// The "TransAmended" field, when the form has one, lets only "t" and "yes" through.
bool TStoreData::AmendmentWanted() const {
  const int i = GetFieldIndex("TransAmended", 1);
  if (i < 0) return true;
  const std::string v = LowerCase(FieldList[i]->Value);
  return v == "t" || v == "yes";
}

// Gives the row number for the history and sets flag to "t" for a removed row. RowNo -1 marks
// removal, so the number comes from OldRow: a cell deleted from row 3 gives 3 and "t", a grid cell
// in row 2 gives 2 and "f", and a cell outside a grid gives 0 and "f".
int TStoreData::HistoryRow(const TFieldRec& c, std::string& flag) const {
  flag = c.RowNo == -1 ? "t" : "f";
  if (c.RowNo == -1) return c.OldRow;
  return c.fld && c.fld->AsGrid ? c.RowNo : 0;
}

// Collects this save's lines in tracklist; SaveHistoryToTable writes them later. A new record gets
// only a dated "<nt>" marker, since it has no old values to compare.
void TStoreData::MakeList(bool /*TransDeleted*/) {
  if (!fTrackChanges) return;
  RequireDatabase();
  std::vector<std::string>& list = *tracklist;
  if (NewTrans) {
    list.insert(list.end(), {"<d>", HistoryDateLine(), "<nt>"});
    return;
  }
  if (UndoAmendment) return;
  Trace(">>Saving to history table.");
  if (!AmendmentWanted()) return;
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& c = *FieldList[i];
    // With DetailStruct set, untracked cells are taken in as well.
    if (!IsTracked(c) && !DetailStruct) continue;
    std::string old = c.OldValue;
    // Numbers are compared by value: "10" against "10.00" makes old equal to the new text, so the
    // next line sees no change.
    if (c.DataType == "n" && StrToFloat(c.Value, Formats()) == StrToFloat(c.OldValue, Formats())) old = c.Value;
    // Cells of a removed row are recorded even when old and new value agree, because the removal
    // is the change.
    if (old == c.Value && c.RowNo != -1) continue;
    // The date line is added only at the first change, so a save without changes leaves an empty
    // list, and lines already collected keep their one heading.
    if (list.empty()) list.insert(list.end(), {"<d>", HistoryDateLine()});
    AddAmendmentLines(static_cast<int>(i));
  }
}

// Appends one cell's change. A quantity in grid row 2 going from 5 to 7 adds "<f>", "Qty,2,f",
// "<o>", "5", "<n>", "7"; long text takes several lines after its marker.
void TStoreData::AddAmendmentLines(int i) {
  const TFieldRec& c = *FieldList.at(i);
  if (IsRowBookkeeping(c)) return;
  std::string flag;
  const int row = HistoryRow(c, flag);
  std::vector<std::string>& list = *tracklist;
  list.push_back("<f>");
  list.push_back((c.fld ? c.fld->Caption : c.FieldName) + "," + std::to_string(row) + "," + flag +
                 (DetailStruct ? Parent_Row_Field_Caption : std::string()));
  list.push_back("<o>");
  AddValueLines(list, c.fld ? c.fld->DataType : c.DataType, c.OldValue);
  list.push_back("<n>");
  AddValueLines(list, c.DataType, c.Value);
}

int TStoreData::GetLastModNo(double RecordId) {
  RequireDatabase();
  auto q = dbm_->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select max(modno) as cnt from " + HistoryTable() + " where recordid=:recid");
  q->AssignParam(0, FloatToStr(RecordId, Formats()), "n");
  q->open();
  const TXField* cnt = q->isempty() ? nullptr : q->findfield("cnt");
  // max() over no rows still returns one row holding null, which becomes 0; the first history
  // entry therefore gets number 1.
  const int last = cnt && !cnt->IsNull() ? static_cast<int>(cnt->AsInteger()) : 0;
  q->close();
  return last;
}

// Keeps one row per record and rewrites its whole text on each save. With DetailStruct set nothing
// is written and the lines stay in tracklist.
void TStoreData::SaveHistoryToTable(bool TransDeleted) {
  if (!fTrackChanges || DetailStruct) return;
  RequireDatabase();
  const std::string table = HistoryTable();
  const std::string id = FloatToStr(LastSavedRecordId, Formats());
  const int last = GetLastModNo(LastSavedRecordId);
  std::vector<std::string>& list = *tracklist;
  if (!historytable) historytable = dbm_->GetXDS();
  historytable->close();
  historytable->ClearEdit();
  if (last > 0) {
    std::string earlier;
    dbm_->ReadMemo("ChangedValue", table, "recordid=:recid", id, "n", earlier);
    // The earlier text is added behind the new lines, so the newest amendment stands first.
    // Leaving this out would lose the record's older history, as the memo is replaced as a whole.
    if (!earlier.empty())
      for (const std::string& line : TextLines(earlier)) list.push_back(line);
    historytable->Edit(table, "recordid=:recid", {{id, "n"}});
  } else {
    historytable->Append(table);
  }
  historytable->Submit("recordid", id, "n");
  historytable->Submit("modno", std::to_string(last + 1), "c");
  historytable->Submit("transdeleted", TransDeleted ? "t" : "f", "c");
  // The row must be posted before WriteParts runs, because the memo is attached to the row found
  // by recordid.
  historytable->Post();
  std::string text;
  for (const std::string& line : list) text += line + "\r\n";
  if (text.empty()) return;
  // Stored from memory in the memo writer's parts: no file stands between.
  dbm_->WriteParts("ChangedValue", table, "recordid=:recid", text, false, {{id, "n"}});
}

// The detail form of the history: one row per changed cell instead of collected text. When the
// transaction is deleted, every tracked cell is written whether it changed or not.
void TStoreData::PrepareHistoryDetails(bool TransDeleted) {
  if (!fTrackChanges) return;
  RequireDatabase();
  if (NewTrans) {
    // Index -1 is allowed only for a new transaction, where the row is written without looking at
    // a cell.
    WriteHistoryDetailRow(-1, 0, TransDeleted);
    return;
  }
  if (UndoAmendment) return;
  Trace(">>Saving to history table.");
  if (!AmendmentWanted()) return;
  // Read once before the loop so that all rows of this save share one number; read again per cell,
  // it would rise with every row written.
  const int last = GetLastModNo(LastSavedRecordId);
  // A blank number counts as 0, so going from "" to "0" is not a change.
  const auto number = [&](const std::string& s) { return Trim(s).empty() ? 0.0 : StrToFloat(s, Formats()); };
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& c = *FieldList[i];
    if (!IsTracked(c)) continue;
    const bool numeric = c.DataType == "n";
    bool write = TransDeleted;
    // A cell of a removed row is written only if it held something: an old "5" is, an old "" or a
    // numeric "0" is not.
    if (!write && c.RowNo == -1)
      write = !c.OldValue.empty() && !(numeric && number(c.OldValue) == 0);
    else if (!write)
      write = numeric ? number(c.Value) != number(c.OldValue) : c.Value != c.OldValue;
    if (write) WriteHistoryDetailRow(static_cast<int>(i), last, TransDeleted);
  }
}

void TStoreData::WriteHistoryDetailRow(int i, int last, bool TransDeleted) {
  const std::string table = HistoryTable();
  const std::string id = FloatToStr(LastSavedRecordId, Formats());
  const std::string now = DateTimeToStr(dbm_->GetServerDateTime(), Formats());
  if (!historytable) historytable = dbm_->GetXDS();
  historytable->close();
  historytable->ClearEdit();
  if (NewTrans) {
    historytable->Append(table);
    historytable->Submit("MODIFIEDDATE", now, "d");
    historytable->Submit("recordid", id, "n");
    historytable->Submit("tablerecid", id, "n");
    historytable->Submit("USERNAME", UserName, "c");
    historytable->Submit("newtrans", "t", "c");
    historytable->Submit("canceltrans", "f", "c");
    historytable->Submit("cancelremarks", "", "c");
    historytable->Post();
    return;
  }
  const TFieldRec& c = *FieldList.at(i);
  // This return comes before Append, so a skipped cell leaves no started row behind.
  if (IsRowBookkeeping(c)) return;
  std::string flag;
  const int row = HistoryRow(c, flag);
  const auto num = [&](double v) { return FloatToStr(v, Formats()); };
  historytable->Append(table);
  historytable->Submit("MODIFIEDDATE", now, "d");
  historytable->Submit("recordid", id, "n");
  historytable->Submit("USERNAME", UserName, "c");
  historytable->Submit("fieldname", c.FieldName, "c");
  historytable->Submit("modno", std::to_string(last + 1), "c");
  historytable->Submit("frameno", std::to_string(c.FrameNo), "n");
  historytable->Submit("parentrow", std::to_string(c.ParentRowNo), "n");
  historytable->Submit("tablerecid", num(c.RecordId), "n");
  historytable->Submit("idvalue", num(c.IdValue), "n");
  historytable->Submit("oldidvalue", num(c.OldIdValue), "n");
  historytable->Submit("newtrans", "f", "c");
  historytable->Submit("canceltrans", "f", "c");
  historytable->Submit("cancelremarks", "", "c");
  historytable->Submit("rowno", std::to_string(row), "n");
  // A removed row has no new value; the text still in the cell is replaced by an empty one, and
  // oldvalue keeps what was there.
  historytable->Submit("newvalue", c.RowNo == -1 ? std::string() : c.Value, "c");
  historytable->Submit("delflag", flag, "c");
  historytable->Submit("oldvalue", c.OldValue, "c");
  historytable->Submit("transdeleted", TransDeleted ? "t" : "f", "c");
  historytable->Post();
}

void TStoreData::WriteCancelHistory(bool flag, const std::string& remarks) {
  RequireDatabase();
  const std::string table = HistoryTable();
  if (flag) {
    auto probe = dbm_->GetXDS();
    // The condition is never true, so the query brings back columns but no rows. A "fieldname"
    // column tells that the table has the detail layout.
    probe->SetSqlText("select * from " + table + " where 1=2");
    probe->open();
    const bool detail = probe->findfield("fieldname") != nullptr;
    probe->close();
    if (detail) {
      if (!historytable) historytable = dbm_->GetXDS();
      historytable->close();
      historytable->ClearEdit();
      historytable->Append(table);
      historytable->Submit("MODIFIEDDATE", DateTimeToStr(dbm_->GetServerDateTime(), Formats()), "d");
      historytable->Submit("recordid", FloatToStr(LastSavedRecordId, Formats()), "n");
      historytable->Submit("USERNAME", UserName, "c");
      historytable->Submit("newtrans", "f", "c");
      historytable->Submit("canceltrans", "t", "c");
      historytable->Submit("cancelremarks", remarks, "c");
      historytable->Post();
      return;
    }
  }
  // Otherwise the cancellation is saved as summary text. It replaces whatever tracklist held, and
  // SaveHistoryToTable puts the record's earlier text behind it.
  if (!tracklist) tracklist = std::make_shared<std::vector<std::string>>();
  *tracklist = {"<d>", HistoryDateLine(), "<cr>", remarks};
  // Passing true marks the summary row as "transdeleted" for a cancellation too.
  SaveHistoryToTable(true);
}

}  // namespace qrv
