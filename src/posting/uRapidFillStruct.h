#pragma once
// TRapidFillStruct: fill tasks on the import path. The steps are TFillStruct's; values and rows
// are the form definition's buffer (StoreData's structdef), fields are recomputed by the
// validator's import-path operations, and a row is found by its key in the key field's values.

#include "posting/uFillStruct.h"

namespace qrv {

class TRapidFillStruct : public TFillStruct {
 protected:
  std::string GetFieldValue(const std::string& name, int row) override;
  void SubmitFieldValue(pFld field, int row, const std::string& value) override;
  void RefreshField(pFld field, int row) override;
  void RegRow(int frame, int row) override;
  int GetRowCount(int frame) override;
  void InsertRow(int frame, int row) override;
  void AddGridRow(int frame) override;
  void DeleteRow(int frame, int row) override;
  // Row 1 deleted as many times as the frame has rows; no note in the store.
  void ClearGridRows(int frame) override;
  // Rows whose "validrow"<frame> value is empty or "F"; nothing when the form has no such field.
  void DeleteInvalidRows(int frame) override;
  // A grid key: the first row whose value matches trimmed and ignoring case. A key outside
  // grids matches row 1 as soon as it has any value. clientData stays true.
  int FindRowByKey(const std::string& KeyName, const std::string& KeyValue, int frame) override;
  bool HasFieldValue(pFld field, int row) override;
};

}  // namespace qrv
