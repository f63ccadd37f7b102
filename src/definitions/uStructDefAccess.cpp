/*
 * Answers reads and writes by field name and row from the borrowed definition object's buffer.
 * Each access that takes a name goes through the definition's lookup, which ignores case and after
 * a partial load may create the field. Reads that find no field report false, visit nothing or
 * return an empty value, and writes report NoField or false.
 */
#include "definitions/uStructDefAccess.h"

#include "definitions/uStructDef.h"

namespace qrv {

bool TStructDefAccess::GetField(std::string_view name, TRecordField& field) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return false;
  field.DataType = f->DataType;
  field.Width = f->Width;
  field.Dec = f->Dec;
  return true;
}

void TStructDefAccess::ForEachCell(std::string_view name, const TCellVisitor& visit) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return;
  TRecordCell cell;
  cell.DataType = f->DataType;
  const TRowTextList& lines = f->FieldValList;
  for (int i = 0; i < lines.Count(); ++i) {
    cell.Row = lines.Row(i);
    cell.Value = lines.Value(i);
    if (!visit(cell)) return;
  }
}

bool TStructDefAccess::FindCell(std::string_view name, int row, const TCellVisitor& visit) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return false;
  // A row without a line still reaches the visitor, with empty text; false means only that the
  // field does not exist.
  const std::string value = sdef_->GetFieldValue(f, row);
  TRecordCell cell;
  cell.Row = row;
  cell.Value = value;
  cell.DataType = f->DataType;
  visit(cell);
  return true;
}

double TStructDefAccess::GetIdValue(std::string_view name, int row) { return sdef_->GetIDValue(name, row); }

double TStructDefAccess::GetParentDocId(int frame, int row) { return sdef_->GetParentDocId(frame, row); }

std::string TStructDefAccess::GetFieldValue(std::string_view name, int row) {
  return sdef_->GetFieldValue(name, row);
}

bool TStructDefAccess::SetValue(std::string_view name, int row, const std::string& value) {
  std::string type;
  return WriteValue(name, row, value, type) == TRecordWrite::Written;
}

TRecordWrite TStructDefAccess::WriteValue(std::string_view name, int row, const std::string& value,
                                          std::string& dataType) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return TRecordWrite::NoField;
  const int k = f->FieldValList.IndexOfRow(row);
  if (k >= 0)
    f->FieldValList.SetValue(k, value);
  else
    sdef_->SetFieldValue(f, row, value, "", 0, 0, 0);
  dataType = f->DataType;
  return TRecordWrite::Written;
}

}  // namespace qrv
