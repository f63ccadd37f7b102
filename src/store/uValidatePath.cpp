/*
 * Routes the validator's reads, writes, row counts and row deletions either to the row buffer in
 * sdef or to the record store reached through StoreData(). Both classes hold nothing but the rules
 * fixed in their constructors; the validator comes in with each call, and its FieldValue, IdValue
 * and FieldIndex are the state they fill. The store methods accept a missing store and then answer
 * with empty, 0 or false, while the buffer methods need sdef to be set.
 */
#include "store/uValidatePath.h"

#include <stdexcept>

#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

namespace {

// The frame's fields, in definition order.
template <class Visit>
void ForEachFrameField(const TStructDef& sdef, const TFrm& frame, Visit visit) {
  // The range is clipped at both ends: a negative StartIndex visits nothing, and with StartIndex
  // 4, FieldCount 3 and six fields only indexes 4 and 5 are visited.
  for (int i = frame.StartIndex;
       i >= 0 && i < frame.StartIndex + frame.FieldCount && i < static_cast<int>(sdef.flds.size()); ++i)
    visit(*sdef.flds[i]);
}

}  // namespace

// ---- The definition buffer -------------------------------------------------------------------

TBufferPath::TBufferPath()
    : TValidatePath({.FromBuffer = true,
                     .CallAsSelect = false,
                     .KeepsParams = true,
                     .DecidesOnResolvedText = true,
                     .RegistersPopupParent = false,
                     .ClassicWalk = false,
                     .RepairsValues = true,
                     .ExactSelection = true}) {}

std::string TBufferPath::ParamValue(TValidate& v, const std::string& name, int row) {
  return v.RapidParamValue(name, row);
}

void TBufferPath::RegisterFrame(TValidate& v, const TFrm& frame, int row) {
  ForEachFrameField(*v.sdef, frame, [&](TFld& f) {
    v.Parser->RegisterVar(f.FieldName, TypeLetter(f.DataType), v.sdef->GetFieldValue(&f, row));
  });
}

std::string TBufferPath::FieldValue(TValidate& v, pFld f, int row) { return v.sdef->GetFieldValue(f, row); }

// Everything is reset first, so an unknown name leaves an empty value and id 0 rather than those
// of the field loaded before. The FieldIndex left behind is sdef's field index, not a position in
// the store's FieldList.
void TBufferPath::LoadFieldValue(TValidate& v, const std::string& name, int row) {
  v.FieldValue.clear();
  v.IdValue = 0;
  v.ZeroValue = true;
  v.FieldIndex = v.sdef->GetFieldIndex(name);
  if (v.FieldIndex < 0) return;
  v.FieldValue = v.sdef->GetFieldValue(v.FieldIndex, row);
  v.IdValue = v.sdef->GetIDValue(v.FieldIndex, row);
}

void TBufferPath::WriteFieldValue(TValidate& v, pFld f, int row, const std::string& value, double id) {
  v.RapidSetFieldValue(f, row, value, "", id, 0, 0);
}

bool TBufferPath::IdPlaceholder(TValidate& v, const TFld& f, int row) { return v.sdef->IsIdPlaceholder(f, row); }

int TBufferPath::RowCount(TValidate& v, int frame) { return v.sdef->GetRowCount(frame); }

void TBufferPath::DeleteRow(TValidate& v, int frame, int row) { v.sdef->DeleteRow(frame, row); }

// The key function goes along with the key, so that the rows are compared by the same rule that
// produced `key`.
bool TBufferPath::OtherRowHolds(TValidate&, pFld f, int row, const std::string& key) {
  return f->FieldValList.OtherRowHolds(&TValidate::NoDuplicateKey, key, row);
}

// ---- The record store ------------------------------------------------------------------------

TStorePath::TStorePath()
    : TValidatePath({.FromBuffer = false,
                     .CallAsSelect = true,
                     .KeepsParams = false,
                     .DecidesOnResolvedText = false,
                     .RegistersPopupParent = true,
                     .ClassicWalk = true,
                     .RepairsValues = false,
                     .ExactSelection = false}) {}

std::string TStorePath::ParamValue(TValidate& v, const std::string& name, int row) { return v.GetValue(name, row); }

void TStorePath::RegisterFrame(TValidate& v, const TFrm& frame, int row) {
  TStoreData* store = v.StoreData();
  ForEachFrameField(*v.sdef, frame, [&](TFld& f) {
    // A field without a cell at this row is still registered, as empty; skipping it would leave
    // its variable with the value of a row registered earlier.
    const TFieldRec* found = store ? store->GetFieldRec(&f, row) : nullptr;
    if (found)
      v.Parser->RegisterVar(found->FieldName, TypeLetter(found->DataType), found->Value);
    else
      v.Parser->RegisterVar(f.FieldName, TypeLetter(f.DataType), "");
  });
}

std::string TStorePath::FieldValue(TValidate& v, pFld f, int row) {
  TStoreData* store = v.StoreData();
  return store ? store->GetFieldValue(f->FieldName, row) : std::string();
}

void TStorePath::LoadFieldValue(TValidate& v, const std::string& name, int row) { v.FillFieldValue(name, row); }

void TStorePath::WriteFieldValue(TValidate& v, pFld f, int row, const std::string& value, double id) {
  // Without a store only the submit is skipped: the variable is set either way, so expressions
  // evaluated next see the new value.
  if (TStoreData* store = v.StoreData()) store->SubmitValue(f, f->FieldName, row, value, "", id, 0, 0);
  v.RegisterFieldVar(f, value);
}

bool TStorePath::IdPlaceholder(TValidate& v, const TFld& f, int row) {
  TStoreData* store = v.StoreData();
  // An index of 0 or more implies a store, which is why the return can dereference it without
  // testing again.
  const int i = store ? store->GetFieldIndex(f.FieldName, row) : -1;
  return i >= 0 && store->FieldList[i]->IdPlaceholder;
}

int TStorePath::RowCount(TValidate& v, int frame) {
  TStoreData* store = v.StoreData();
  return store ? store->GetRowCount(frame) : 0;
}

void TStorePath::DeleteRow(TValidate& v, int frame, int row) {
  if (TStoreData* store = v.StoreData()) store->DeleteRow(frame, row);
}

bool TStorePath::OtherRowHolds(TValidate& v, pFld f, int row, const std::string& key) {
  // ParentRowno must already be the parent of `row` when this is called. Without a store no value
  // counts as repeated.
  TStoreData* store = v.StoreData();
  return store && store->OtherRowHolds(f->FieldName, key, row, v.ParentRowno);
}

}  // namespace qrv
