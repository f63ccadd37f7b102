// The record buffer: current and loaded values, ids and record ids per field and row.
//
// A grid field keeps five lists of "row=value" entries. FieldValList and IDValList move
// together (InsertRow and DeleteRow renumber both); OldFieldValList, OldIDValList and RecIDList
// stay attached to positions, so loaded record ids are reused by row slot when the record is
// written back.

#include <algorithm>

#include "definitions/uStructDef.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructUtil.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {
// InsertRow puts blank ids in IDValList, and they read as 0.
double NumOr0(const std::optional<double>& v) { return v ? *v : 0.0; }
}  // namespace

// The other two overloads end here. FrameAt comes before the first change, so a bad frame number
// raises with the buffer untouched. For a grid field the single-value members are written too and
// hold whatever row was set last, while the lists hold the value of each row.
void TStructDef::SetFieldValue(pFld f, int RowNo, const std::string& FVal,
                               const std::string& FOldVal, double IdValue, double OldIdValue,
                               double Recordid) {
  if (!f) return;
  pfrm frame = FrameAt(f->FrameNo);
  // A new value drops the placeholder mark of its row, so MarkIdPlaceholder has to follow the set,
  // not precede it.
  f->IdPlaceholderRows.erase(f->AsGrid ? RowNo : 1);
  f->FieldValue = FVal;
  f->IDValue = IdValue;
  // Old values and record ids are replaced only while loading, so a later edit keeps what was
  // loaded for comparison and write-back.
  if (Loading) {
    f->OldFieldValue = FOldVal;
    f->OldIDValue = OldIdValue;
    f->RecId = Recordid;
  }
  f->ValueSubmitted = true;
  if (!f->AsGrid) {
    frame->Rowcount = 1;
    return;
  }
  int k = f->FieldValList.IndexOfRow(RowNo);
  if (k < 0) {
    // A row's first value fills all five lists, loading or not, which gives them matching
    // positions at the start.
    f->FieldValList.Append(RowNo, FVal);
    f->OldFieldValList.Append(RowNo, FOldVal);
    f->IDValList.Append(RowNo, IdValue);
    f->OldIDValList.Append(RowNo, OldIdValue);
    f->RecIDList.Append(RowNo, Recordid);
  } else {
    f->FieldValList.SetValue(k, FVal);
    f->IDValList.SetValue(k, IdValue);
    if (Loading) {
      // Position k was found in FieldValList but addresses the old lists too, so a load relies on
      // the lists still being aligned, with no InsertRow or DeleteRow in between.
      f->OldFieldValList.SetValue(k, FOldVal);
      f->OldIDValList.SetValue(k, OldIdValue);
      f->RecIDList.SetValue(k, Recordid);
    }
  }
  // Counts entries, not row numbers: a field holding rows 1 and 5 gives 2. A shorter field never
  // lowers the frame's count here.
  frame->Rowcount = std::max(frame->Rowcount, f->FieldValList.Count());
}

void TStructDef::SetFieldValue(std::string_view FieldName, int RowNo, const std::string& FVal,
                               const std::string& FOldVal, double IdValue, double OldIdValue,
                               double Recordid) {
  // The lookup result stays in the public tmpfld, so each access by name or index overwrites what
  // a caller kept there. An unknown name gives null, which the pointer overload ignores.
  tmpfld = GetField(FieldName);
  SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

void TStructDef::SetFieldValue(int FieldIndex, int RowNo, const std::string& FVal,
                               const std::string& FOldVal, double IdValue, double OldIdValue,
                               double Recordid) {
  tmpfld = FieldAt(FieldIndex);
  SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

std::string TStructDef::GetFieldValue(pFld f, int RowNo) const {
  if (!f) return {};
  if (!f->AsGrid) return f->FieldValue;
  int k = f->FieldValList.IndexOfRow(RowNo);
  // A missing row and a row set to empty text both read as empty; IsFieldValExists tells them
  // apart.
  return k < 0 ? std::string() : f->FieldValList.Value(k);
}

std::string TStructDef::GetFieldValue(std::string_view FieldName, int RowNo) {
  tmpfld = GetField(FieldName);
  return GetFieldValue(tmpfld, RowNo);
}

std::string TStructDef::GetFieldValue(int FieldIndex, int RowNo) {
  tmpfld = FieldAt(FieldIndex);
  return GetFieldValue(tmpfld, RowNo);
}

double TStructDef::GetIDValue(pFld f, int RowNo) const {
  if (!f) return 0;
  if (!f->AsGrid) return f->IDValue;
  int k = f->IDValList.IndexOfRow(RowNo);
  return k < 0 ? 0 : NumOr0(f->IDValList.Value(k));
}

double TStructDef::GetIDValue(std::string_view FieldName, int RowNo) {
  tmpfld = GetField(FieldName);
  return GetIDValue(tmpfld, RowNo);
}

double TStructDef::GetIDValue(int FieldIndex, int RowNo) {
  tmpfld = FieldAt(FieldIndex);
  return GetIDValue(tmpfld, RowNo);
}

double TStructDef::GetRecordId(pFld f, int RowNo) const {
  if (!f) return 0;
  if (!f->AsGrid) return f->RecId;
  // Record ids stay with the row slot. With ids 501 and 502 on rows 1 and 2, InsertRow at 2 moves
  // the second value to row 3, yet row 2 still answers 502 and row 3 answers 0.
  int k = f->RecIDList.IndexOfRow(RowNo);
  return k < 0 ? 0 : NumOr0(f->RecIDList.Value(k));
}

double TStructDef::GetRecordId(std::string_view FieldName, int RowNo) {
  tmpfld = GetField(FieldName);
  return GetRecordId(tmpfld, RowNo);
}

double TStructDef::GetRecordId(int FieldIndex, int RowNo) {
  tmpfld = FieldAt(FieldIndex);
  return GetRecordId(tmpfld, RowNo);
}

double TStructDef::GetRecId(int FrameNo, int Rowno) const {
  // The frame's first field with a table name decides, even if its record id is 0.
  for (auto& f : flds)
    if (f->FrameNo == FrameNo && !f->Tablename.empty()) return GetRecordId(f.get(), Rowno);
  return 0;
}

bool TStructDef::IsFieldValExists(pFld f, int Rowno) const {
  if (!f) return false;
  if (f->AsGrid) return f->FieldValList.IndexOfRow(Rowno) >= 0;
  return f->ValueSubmitted;
}

bool TStructDef::IsFieldValExists(std::string_view FieldName, int Rowno) {
  return IsFieldValExists(GetField(FieldName), Rowno);
}

int TStructDef::GetRowCount(int frmno) const { return FrameAt(frmno)->Rowcount; }

void TStructDef::MarkIdPlaceholder(pFld f, int RowNo) {
  if (f && !IsIdPlaceholder(*f, RowNo)) f->IdPlaceholderRows.insert(f->AsGrid ? RowNo : 1);
}

bool TStructDef::IsIdPlaceholder(const TFld& f, int RowNo) const {
  // A field outside a grid has one value, so its mark is kept under row 1 whatever row is asked
  // for.
  const int row = f.AsGrid ? RowNo : 1;
  return f.IdPlaceholderRows.contains(row);
}

void TStructDef::ClearList() {
  for (auto& f : flds) {
    f->ValueSubmitted = false;
    f->IdPlaceholderRows.clear();
    if (f->AsGrid) {
      f->FieldValList.Clear();
      f->OldFieldValList.Clear();
      f->IDValList.Clear();
      f->OldIDValList.Clear();
      f->RecIDList.Clear();
    } else {
      f->FieldValue.clear();
      f->OldFieldValue.clear();
      f->IDValue = 0;
      f->OldIDValue = 0;
      f->RecId = 0;
    }
  }
  for (auto& fr : frames) fr->Rowcount = 0;
}

void TStructDef::AddGridRow(int FrmNo) {
  pfrm frame = FrameAt(FrmNo);
  // Taken once before the loop because SetFieldValue raises the row count. With 2 rows, every
  // field gets row 3; recounting per field would give the second field row 4.
  const int r = GetRowCount(FrmNo) + 1;
  for (int i = frame->StartIndex; i < frame->StartIndex + frame->FieldCount; ++i)
    SetFieldValue(FieldAt(i), r, "", "", 0, 0, 0);
}

void TStructDef::InsertRow(int FrameNo, int Row) {
  pfrm frame = FrameAt(FrameNo);
  if (!frame->AsGrid) return;
  for (int i = frame->StartIndex; i < frame->StartIndex + frame->FieldCount; ++i) {
    TFld& f = *FieldAt(i);
    int p = f.FieldValList.IndexOfRow(Row);
    if (p >= 0) {
      // Shifting comes before inserting, or the new entry would be renumbered too. Inserting at 2
      // into rows 1, 2, 3 first gives 1, 3, 4, then the blank row 2 goes in at the old position.
      f.FieldValList.ShiftRows(Row, 1);
      f.IDValList.ShiftRows(Row, 1);
      f.FieldValList.Insert(p, Row, "");
      f.IDValList.Insert(p, Row, std::nullopt);
      frame->Rowcount = std::max(frame->Rowcount, f.FieldValList.Count());
    } else if (Row == f.FieldValList.Count() + 1) {
      // The row directly after the last entry needs no renumbering. A row further out leaves the
      // field unchanged.
      f.FieldValList.Append(Row, "");
      f.IDValList.Append(Row, std::nullopt);
    }
  }
}

void TStructDef::DeleteRow(int FrameNo, int Row) {
  pfrm frame = FrameAt(FrameNo);
  if (!frame->AsGrid) return;
  for (int i = frame->StartIndex; i < frame->StartIndex + frame->FieldCount; ++i) {
    TFld& f = *FieldAt(i);
    int e = f.FieldValList.IndexOfRow(Row);
    if (e < 0) continue;
    f.FieldValList.Delete(e);
    if (frame->Rowcount > f.FieldValList.Count()) frame->Rowcount = f.FieldValList.Count();
    f.IDValList.Delete(e);
    // The entry is deleted before the later rows move down: removing 2 from rows 1, 2, 3 leaves 1,
    // 3 and then 1, 2. The old values and record ids are not touched.
    f.FieldValList.ShiftRows(Row + 1, -1);
    f.IDValList.ShiftRows(Row + 1, -1);
  }
}

void TStructDef::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) {
  if (!FieldData) return;
  TFieldData& d = *FieldData;
  auto clear = [&] {
    d.Value.clear();
    d.OldValue.clear();
    d.datatype.clear();
    d.table.clear();
    d.id = 0;
    d.oldid = 0;
  };
  // Pseudo names are tried first, so they win over a form field of the same name.
  if (PseudoFieldData(FieldName, {PrimaryTable, companyname, PrimaryTableId, NewTrans, Formats()}, d)) return;
  pFld f = GetField(FieldName);
  if (!f) {
    // Posting maps check their fields when they load; a stray name reads as no data.
    clear();
    return;
  }
  if (f->AsGrid) {
    int row = RowNo;
    int k = f->FieldValList.IndexOfRow(row);
    if (k < 0 && RowNo > 1) {
      // A grid row that is not there falls back to row 1. The changed row also serves the lookups
      // below, so value, old value and ids come from the same row number.
      row = 1;
      k = f->FieldValList.IndexOfRow(row);
    }
    if (k < 0) {
      clear();
      return;
    }
    d.Value = f->FieldValList.Value(k);
    // Each list is searched by row number again, since inserted or deleted rows leave the old
    // lists with other positions than FieldValList.
    int ko = f->OldFieldValList.IndexOfRow(row);
    d.OldValue = ko < 0 ? std::string() : f->OldFieldValList.Value(ko);
    d.datatype = f->DataType;
    d.table = companyname + f->Tablename;
    int ki = f->IDValList.IndexOfRow(row);
    d.id = ki < 0 ? 0 : NumOr0(f->IDValList.Value(ki));
    int koi = f->OldIDValList.IndexOfRow(row);
    d.oldid = koi < 0 ? 0 : NumOr0(f->OldIDValList.Value(koi));
    return;
  }
  // A field never set since the last ClearList gives no data at all, not even its type and table.
  if (!f->ValueSubmitted) {
    clear();
    return;
  }
  d.Value = f->FieldValue;
  d.OldValue = f->OldFieldValue;
  d.datatype = f->DataType;
  d.table = companyname + f->Tablename;
  d.id = f->IDValue;
  d.oldid = f->OldIDValue;
}

}  // namespace qrv
