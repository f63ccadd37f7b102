/*
 * Serves an evaluator's lookups by field name and row from a borrowed record store, which holds
 * all the state. Cells are found through the store's field index, or by a scan over all rows,
 * copied into a TRecordCell and handed to the visitor. Field properties and selection queries come
 * from the store's form definition, so those calls do nothing while it is null. Writes go the
 * other way, into an existing cell or through the store's own submit.
 */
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
  // Visits the matching cells of all rows in list order; a visitor that returns false ends the
  // walk.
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
  field.Expression = f->cexp;
  field.AsGrid = f->AsGrid;
  field.FrameNo = f->FrameNo;
  return true;
}

int TStoreDataAccess::FrameRowCount(int frame) { return store_->GetRowCount(frame); }

void TStoreDataAccess::RefreshSelection(std::string_view name) {
  if (store_->structdef == nullptr) return;
  pFld f = store_->structdef->GetField(name);
  // Only a query-backed "select" field that is not filled from a list has a selection to refresh.
  if (f == nullptr || f->FromList || !f->QSelect || !parse::SameText(f->ModeofEntry, "select")) return;
  f->QSelect->Close();
  f->QSelect->SetBuffered(true);
}

double TStoreDataAccess::GetIdValue(std::string_view name, int row) {
  const int k = store_->GetFieldIndex(std::string(name), row);
  if (k < 0) return 0;
  const TFieldRec& c = *store_->FieldList[static_cast<size_t>(k)];
  // The source id replaces IdValue only when the cell is flagged as a placeholder and still holds
  // that exact text, so a value typed over it goes back to the cell's own id.
  return c.IdPlaceholder && c.Value == "sourcerecordid" ? store_->PublicSourceId : c.IdValue;
}

double TStoreDataAccess::GetParentDocId(int frame, int row) { return store_->GetParentDocId(frame, row); }

TRecordWrite TStoreDataAccess::WriteValue(std::string_view name, int row, const std::string& value,
                                          std::string& dataType) {
  const std::string key(name);
  int k = store_->GetFieldIndex(key, row);
  if (k >= 0) {
    TFieldRec& c = *store_->FieldList[static_cast<size_t>(k)];
    store_->PutCellValue(c, value);
    c.ClientNotify = true;
    dataType = c.DataType;
    return TRecordWrite::Written;
  }
  store_->SubmitValue(key, row, value, "", 0, 0, 0);
  // The index is looked up again because the submit may have created the cell; if there is still
  // none, dataType is left untouched and the caller gets Unheld.
  k = store_->GetFieldIndex(key, row);
  if (k < 0) return TRecordWrite::Unheld;
  dataType = store_->FieldList[static_cast<size_t>(k)]->DataType;
  return TRecordWrite::Written;
}

}  // namespace qrv
