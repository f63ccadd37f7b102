#include "posting/uStoreProvideLink.h"

#include <stdexcept>

#include "definitions/uStructDef.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

[[noreturn]] void NotInThisBuild(const char* step) {
  throw std::logic_error(std::string("Generated transactions cannot be ") + step +
                         " through a form session in this build");
}

}  // namespace

TStoreProvideLink::TStoreProvideLink(TStructDef* pstruct, TZnProvider* provider)
    : TProvideLink(pstruct, provider, TLinkPath::Store, pmProcessWithError) {}

TStoreProvideLink::~TStoreProvideLink() = default;

TStoreData* TStoreProvideLink::SourceStore() const {
  TStructDef* source = SourceDef();
  if (!source) return nullptr;
  if (source == Struct) return ParentStoreData;
  return StoreDataList[StoreDataRec->SourceIndex]->StoreData.get();
}

bool TStoreProvideLink::ReadSourceCell(pFld field, int row, TLinkCell& cell) {
  TStoreData* store = SourceStore();
  PFieldRec rec = store ? store->GetFieldRec(field->FieldName, row) : nullptr;
  if (!rec) return false;
  cell.Value = rec->Value;
  cell.IdValue = rec->IdValue;
  cell.OldValue = rec->OldValue;
  cell.OldIdValue = rec->OldIdValue;
  return true;
}

double TStoreProvideLink::SourceFrameRecordId(int frame, int row) {
  TStoreData* store = SourceStore();
  return store ? store->GetCellRecordId(frame, row) : 0;
}

int TStoreProvideLink::SourceRowCount(int frame) {
  TStoreData* store = SourceStore();
  return store ? store->GetRowCount(frame) : 0;
}

double TStoreProvideLink::SourceDocumentId() {
  TStoreData* store = SourceStore();
  return store ? store->LastSavedRecordId : 0;
}

void TStoreProvideLink::WriteTargetCell(pFld field, int row, const std::string& value, double idValue) {
  StoreData->SubmitValue(field, field->FieldName, row, value, "", idValue, 0, 0);
}

std::string TStoreProvideLink::TargetValue(pFld field, int row) {
  return StoreData->GetFieldValue(field->FieldName, row);
}

std::string TStoreProvideLink::TargetOldValue(pFld field, int row) {
  return StoreData->GetOldValue(field->FieldName, row);
}

int TStoreProvideLink::TargetRowCount(int frame) { return StoreData->GetRowCount(frame); }

void TStoreProvideLink::DeleteTargetRow(int frame, int row) { StoreData->DeleteRow(frame, row); }

void TStoreProvideLink::SetTargetCompany(const std::string& prefix) {
  // The store adds the dot itself.
  StoreData->SetCompanyName(prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1));
}

bool TStoreProvideLink::TargetDeleted() { return StoreData->Deleted; }

void TStoreProvideLink::ClearTarget(TStoreDataRec& rec) { rec.StoreData->ClearFieldList(); }

bool TStoreProvideLink::DeleteRemovedRowTargets() { NotInThisBuild("deleted"); }
bool TStoreProvideLink::SaveTrans(int) { NotInThisBuild("saved"); }
bool TStoreProvideLink::DeleteTrans() { NotInThisBuild("deleted"); }
bool TStoreProvideLink::DeleteChildMaps(int) { NotInThisBuild("deleted"); }
void TStoreProvideLink::RunFill(XmlNode) { NotInThisBuild("filled"); }

}  // namespace qrv
