#include "store/uStoreDataAccess.h"

#include "evaluator/UParseText.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

TRecordCell View(const TFieldRec& c) {
  TRecordCell v;
  v.Row = c.RowNo;
  v.Value = c.Value;
  v.DataType = c.DataType;
  v.IdValue = c.IdValue;
  v.OldValue = c.OldValue;
  v.OldIdValue = c.OldIdValue;
  v.RecordId = c.RecordId;
  return v;
}

}  // namespace

void TStoreDataAccess::ForEachCell(std::string_view name, const TCellVisitor& visit) {
  for (const std::unique_ptr<TFieldRec>& c : store_->FieldList)
    if (parse::SameText(c->FieldName, name) && !visit(View(*c))) return;
}

bool TStoreDataAccess::FindCell(std::string_view name, int row, const TCellVisitor& visit) {
  const int k = store_->GetFieldIndex(std::string(name), row);
  if (k < 0) return false;
  visit(View(*store_->FieldList[static_cast<size_t>(k)]));
  return true;
}

bool TStoreDataAccess::GetField(std::string_view name, TRecordField& field) {
  if (store_->structdef == nullptr) return false;
  pFld f = store_->structdef->GetField(name);
  if (f == nullptr) return false;
  field.DataType = f->DataType;
  field.Width = f->Width;
  field.Dec = f->Dec;
  return true;
}

double TStoreDataAccess::PublicSourceId() { return store_->PublicSourceId; }
double TStoreDataAccess::GetParentDocId(int frame, int row) { return store_->GetParentDocId(frame, row); }

void TStoreDataAccess::SubmitValue(const std::string& name, int row, const std::string& value) {
  store_->SubmitValue(name, row, value, "", 0, 0, 0);
}

bool TStoreDataAccess::SetCellValue(std::string_view name, int row, const std::string& value) {
  const int k = store_->GetFieldIndex(std::string(name), row);
  if (k < 0) return false;
  TFieldRec& c = *store_->FieldList[static_cast<size_t>(k)];
  c.Value = value;
  c.ClientNotify = true;
  return true;
}

}  // namespace qrv
