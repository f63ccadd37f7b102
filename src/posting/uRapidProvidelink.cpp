// The import path's backend of the generation-map poster: the definition buffers of the source
// and of each target, and the save of a target as SQL lines.
#include "posting/uRapidProvidelink.h"

#include <stdexcept>

#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "posting/uRapidFillStruct.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

using structutil::IEquals;

TRapidProvideLink::TRapidProvideLink(TStructDef* pstruct, TZnProvider* provider,
                                     TImpProcessMode mode)
    : TProvideLink(pstruct, provider, TLinkPath::Import, mode), fImpProcessMode(mode) {}

TRapidProvideLink::~TRapidProvideLink() = default;

void TRapidProvideLink::SetImpProcessMode(TImpProcessMode mode) {
  fImpProcessMode = mode;
  for (auto& rec : StoreDataList) rec->Validate->ImpProcessMode = mode;
}

// ---- Source: the source definition's buffer ------------------------------------------------------

bool TRapidProvideLink::ReadSourceCell(pFld field, int row, TLinkCell& cell) {
  TStructDef* source = SourceDef();
  if (!source || !source->IsFieldValExists(field, row)) return false;
  cell.Value = source->GetFieldValue(field, row);
  cell.IdValue = source->GetIDValue(field, row);
  // Pre-edit values play no part here: a changed control or schema field deletes nothing.
  cell.OldValue.clear();
  cell.OldIdValue = 0;
  return true;
}

double TRapidProvideLink::SourceFrameRecordId(int frame, int row) {
  TStructDef* source = SourceDef();
  return source ? source->GetParentDocId(frame, row) : 0;
}

int TRapidProvideLink::SourceRowCount(int frame) {
  TStructDef* source = SourceDef();
  if (!source || frame < 1 || frame > static_cast<int>(source->frames.size())) return 0;
  return source->GetRowCount(frame);
}

double TRapidProvideLink::SourceDocumentId() {
  TStructDef* source = SourceDef();
  return source ? source->LastSavedRecordid : 0;
}

// ---- Target: the target definition's buffer -------------------------------------------------------

void TRapidProvideLink::WriteTargetCell(pFld field, int row, const std::string& value, double idValue,
                                        bool placeholder) {
  StoreDataRec->Struct->SetFieldValue(field, row, value, "", idValue, 0, 0);
  if (placeholder) StoreDataRec->Struct->MarkIdPlaceholder(field, row);
}

std::string TRapidProvideLink::TargetValue(pFld field, int row) {
  return StoreDataRec->Struct->GetFieldValue(field, row);
}

std::string TRapidProvideLink::TargetOldValue(pFld field, int row) {
  if (!field->AsGrid) return field->OldFieldValue;
  const int k = field->OldFieldValList.IndexOfRow(row);
  return k < 0 ? std::string() : field->OldFieldValList.Value(k);
}

int TRapidProvideLink::TargetRowCount(int frame) { return StoreDataRec->Struct->GetRowCount(frame); }

void TRapidProvideLink::DeleteTargetRow(int frame, int row) { StoreDataRec->Struct->DeleteRow(frame, row); }

void TRapidProvideLink::SetTargetCompany(const std::string& prefix) { StoreDataRec->Struct->companyname = prefix; }

void TRapidProvideLink::ClearTarget(TStoreDataRec& rec) { rec.Struct->ClearList(); }

bool TRapidProvideLink::DeleteTrans() {
  // Reached only through pre-edit values, which this path never has.
  throw std::logic_error("Targets are not deleted on the import path");
}

void TRapidProvideLink::RunFill(XmlNode actionNode) {
  TRapidFillStruct fill;
  RunFillWith(fill, actionNode);
}

// ---- Saving one target ------------------------------------------------------------------------------

void TRapidProvideLink::ClearTargetForSave() {
  StructDef = StoreDataRec->Struct.get();
  StructDef->ClearList();
  StructDef->QueryStrList.clear();
  StoreData->NoAutoGenStr.clear();
}

void TRapidProvideLink::LoadPostedTarget() {
  TStructDef& target = *StoreDataRec->Struct;
  TFennicEVAL& p = MapParser();
  target.ChildTrans = true;
  target.RapidLoadChildTrans(MapName, ParentDocId);
  p.RegisterVar("ChildDoc", 'c', target.ChildDoc);
  p.RegisterVar("recordid", 'n', Num(target.LastSavedRecordid));
}

void TRapidProvideLink::SetTargetSourceId(double id) { StoreDataRec->Struct->PublicSourceId = id; }

bool TRapidProvideLink::ValidateTarget() {
  TStoreDataRec& rec = *StoreDataRec;
  TValidate& v = *rec.Validate;
  const bool valid = v.RapidFillAndValidate(true);
  if (!valid) {
    ValidationFailed = true;
    if (fImpProcessMode != pmProcessWithError) {
      if (UpdateIntoZnFailedRecords)
        UpdateIntoZnFailedRecords(rec.TargetTransId, pFieldValue, v.ErrorStr, 0, MapName, rec.SourceTransId, 0);
      throw EDatabaseError("Validation error in genMap");
    }
  }
  return valid;
}

void TRapidProvideLink::StoreTarget() {
  TStructDef& target = *StoreDataRec->Struct;
  // Otherwise they would stay in the database, as the import does for its own form.
  if (Modify && target.EntryDocLoaded) target.DeleteExtraRows();
  target.RapidStoreChildTrans(MapName, ParentDocId, ParentPrimaryId);
}

// The validator's after-save registration, read from the target's buffer: this path fills no
// record store.
void TRapidProvideLink::RegisterTargetAfterSave() {
  TStructDef& target = *StoreDataRec->Struct;
  TFennicEVAL& p = MapParser();
  for (auto& f : target.flds)
    if (IEquals(f->ModeofEntry, "autogenerate"))
      p.RegisterVar(f->FieldName, 'c', target.GetFieldValue(f.get(), 1));
  p.RegisterVar("recordid", 'n', Num(target.LastSavedRecordid));
}

void TRapidProvideLink::TargetSaved(bool valid) {
  TStoreDataRec& rec = *StoreDataRec;
  TStructDef& target = *rec.Struct;
  // The import builds its script from the source form's list, chained targets included.
  Struct->QueryStrList.insert(Struct->QueryStrList.end(), target.QueryStrList.begin(), target.QueryStrList.end());
  if (!valid && UpdateIntoZnFailedRecords)
    UpdateIntoZnFailedRecords(rec.TargetTransId, pFieldValue, rec.Validate->ErrorStr, target.LastSavedRecordid,
                              MapName, rec.SourceTransId, ParentDocId);
}

}  // namespace qrv
