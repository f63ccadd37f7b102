// The record store as the backend of fill tasks.
#include "posting/uStoreFillStruct.h"

#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uFormatSettings.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

std::string TStoreFillStruct::GetFieldValue(const std::string& name, int row) {
  return StoreData->GetFieldValue(name, row);
}

// The cell is addressed by the field's own name and gets id 0, because a fill has only text to
// give.
void TStoreFillStruct::SubmitFieldValue(pFld field, int row, const std::string& value) {
  StoreData->SubmitValue(field, field->FieldName, row, value, "", 0, 0, 0);
}

void TStoreFillStruct::RefreshField(pFld field, int row) { validate->RefreshField(field, row, false); }

void TStoreFillStruct::RegRow(int frame, int row) { validate->RegRow(frame, row); }

int TStoreFillStruct::GetRowCount(int frame) { return StoreData->GetRowCount(frame); }

void TStoreFillStruct::InsertRow(int frame, int row) { StoreData->InsertRow(frame, row); }

void TStoreFillStruct::AddGridRow(int frame) { StoreData->AddGridRow(frame); }

void TStoreFillStruct::DeleteRow(int frame, int row) { StoreData->DeleteRow(frame, row); }

void TStoreFillStruct::ClearGridRows(int frame) {
  StoreData->DeleteRows(frame, 1, GetRowCount(frame), true);
}

void TStoreFillStruct::DeleteInvalidRows(int frame) {
  const std::string name = "validrow" + std::to_string(frame);
  // A missing cell counts as invalid only if the form defines the field. Without this test, a form
  // that has no such field would lose all rows of the frame.
  const bool defined = Def().GetField(name) != nullptr;
  // Deleting from the highest row down moves no row that is still to be read, so the rows are
  // read first and deleted together.
  std::vector<int> invalidRows;
  for (int row = GetRowCount(frame); row >= 1; --row) {
    const int k = StoreData->GetFieldIndex(name, row);
    bool invalid = defined && k < 0;
    if (k >= 0) {
      const std::string v = UpperCase(StoreData->FieldList[k]->Value);
      invalid = v.empty() || v == "F";
    }
    if (invalid) invalidRows.push_back(row);
  }
  // The list holds row numbers as they were before any deletion, highest first. With rows 2 and 4
  // invalid it is {4, 2}, so removing 4 leaves 2 correct, both here and for the map entries below.
  StoreData->DeleteRows(frame, invalidRows);
  for (int row : invalidRows) StoreData->DelRowRecWithSdRow(frame, row);
}

int TStoreFillStruct::FindRowByKey(const std::string& KeyName, const std::string& KeyValue, int frame) {
  // Reset on each search, so the flag speaks only of the latest key looked up.
  clientData = true;
  const int i = StoreData->FirstCellHolding(KeyName, frame, KeyValue);
  if (i < 0) return -1;
  const TFieldRec& cell = *StoreData->FieldList[i];
  if (cell.ClientNotify) clientData = false;
  // FirstCellHolding gives an index into FieldList; callers need the row of that cell.
  return cell.RowNo;
}

bool TStoreFillStruct::HasFieldValue(pFld field, int row) {
  // Tests that the cell exists, not that it has text: an empty cell counts as a value.
  return StoreData->GetFieldIndex(field->FieldName, row) >= 0;
}

}  // namespace qrv
