#pragma once
// TStoreFillStruct: fill tasks in a transaction's record store. The steps are TFillStruct's;
// values and rows are the store's cells, fields are recomputed by the validator's store-path
// refresh, a row is found by the first live cell of its key, and row deletions go through the
// store (postings of saved rows reversed, the deletion noted for the client).

#include "posting/uFillStruct.h"

namespace qrv {

class TStoreFillStruct : public TFillStruct {
 protected:
  std::string GetFieldValue(const std::string& name, int row) override;
  void SubmitFieldValue(pFld field, int row, const std::string& value) override;
  void RefreshField(pFld field, int row) override;
  void RegRow(int frame, int row) override;
  int GetRowCount(int frame) override;
  void InsertRow(int frame, int row) override;
  void AddGridRow(int frame) override;
  void DeleteRow(int frame, int row) override;
  // Row 1 deleted as many times as the frame has rows, the first deletion noting the whole
  // frame as cleared.
  void ClearGridRows(int frame) override;
  // Rows whose "validrow"<frame> cell is missing (when the form has that field), empty or "F",
  // with their grid-row map entries.
  void DeleteInvalidRows(int frame) override;
  // The first live cell of the frame whose name and value match, trimmed and ignoring case; a
  // cell the client was told about clears clientData.
  int FindRowByKey(const std::string& KeyName, const std::string& KeyValue, int frame) override;
  bool HasFieldValue(pFld field, int row) override;
};

}  // namespace qrv
