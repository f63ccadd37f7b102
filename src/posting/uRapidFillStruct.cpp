// The definition buffer as the backend of fill tasks.
#include "posting/uRapidFillStruct.h"

#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

using structutil::Trim;

std::string TRapidFillStruct::GetFieldValue(const std::string& name, int row) {
  return Def().GetFieldValue(name, row);
}

// The value goes in with id 0, as a fill supplies text only; TRapidProvideLink passes a real id in
// the same position.
void TRapidFillStruct::SubmitFieldValue(pFld field, int row, const std::string& value) {
  Def().SetFieldValue(field, row, value, "", 0, 0, 0);
}

void TRapidFillStruct::RefreshField(pFld field, int row) { validate->RapidPrepareField(field, row); }

void TRapidFillStruct::RegRow(int frame, int row) { validate->RapidRegRow(frame, row); }

int TRapidFillStruct::GetRowCount(int frame) {
  TStructDef& d = Def();
  // Frames count from 1. A number outside the form's frames has no rows, so the loops over this
  // count simply do nothing.
  if (frame < 1 || frame > static_cast<int>(d.frames.size())) return 0;
  return d.GetRowCount(frame);
}

void TRapidFillStruct::InsertRow(int frame, int row) { Def().InsertRow(frame, row); }

void TRapidFillStruct::AddGridRow(int frame) { Def().AddGridRow(frame); }

void TRapidFillStruct::DeleteRow(int frame, int row) { Def().DeleteRow(frame, row); }

void TRapidFillStruct::ClearGridRows(int frame) {
  // The count is taken before the first deletion. Read again on each pass, it would shrink under
  // the loop: of 3 rows, one would be left.
  const int rows = GetRowCount(frame);
  for (int i = 0; i < rows; ++i) DeleteRow(frame, 1);
}

void TRapidFillStruct::DeleteInvalidRows(int frame) {
  const std::string name = "validrow" + std::to_string(frame);
  if (!Def().GetField(name)) return;
  // Going from the last row up keeps the numbers of untested rows valid: if 2 and 3 are invalid, 3
  // goes first and 2 is still row 2.
  for (int row = GetRowCount(frame); row >= 1; --row) {
    const std::string v = UpperCase(Def().GetFieldValue(name, row));
    if (v.empty() || v == "F") DeleteRow(frame, row);
  }
}

int TRapidFillStruct::FindRowByKey(const std::string& KeyName, const std::string& KeyValue, int) {
  clientData = true;
  pFld f = Def().GetField(Trim(KeyName));
  if (!f) return -1;
  if (!f->AsGrid) return f->ValueSubmitted ? 1 : -1;
  // The same NoDuplicateKey form is applied to both sides. The frame argument is unused, as the
  // key field itself decides the grid.
  return f->FieldValList.FirstRowHolding(&TValidate::NoDuplicateKey, TValidate::NoDuplicateKey(KeyValue));
}

bool TRapidFillStruct::HasFieldValue(pFld field, int row) { return Def().IsFieldValExists(field, row); }

}  // namespace qrv
