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

void TStructDefAccess::ForEachLine(std::string_view name, const TCellVisitor& visit) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return;
  TRecordCell cell;
  const TRowTextList& lines = f->FieldValList;
  for (int i = 0; i < lines.Count(); ++i) {
    cell.Row = lines.Row(i);
    cell.Value = lines.Value(i);
    if (!visit(cell)) return;
  }
}

std::string TStructDefAccess::GetFieldValue(std::string_view name, int row) {
  return sdef_->GetFieldValue(name, row);
}

double TStructDefAccess::GetIDValue(std::string_view name, int row) { return sdef_->GetIDValue(name, row); }

bool TStructDefAccess::SetValue(std::string_view name, int row, const std::string& value) {
  pFld f = sdef_->GetField(name);
  if (f == nullptr) return false;
  const int k = f->FieldValList.IndexOfRow(row);
  if (k >= 0)
    f->FieldValList.SetValue(k, value);
  else
    sdef_->SetFieldValue(f, row, value, "", 0, 0, 0);
  return true;
}

}  // namespace qrv
