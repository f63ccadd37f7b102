// How the evaluator's form-data functions reach a form's current record without knowing the
// classes that hold it: the definition buffer of the import path (IStructDefAccess, implemented
// over TStructDef in src/definitions) and the record store of a transaction session
// (IStoreDataAccess, implemented over TStoreData in src/store). The evaluator borrows these
// objects; their owner keeps them alive while they are attached.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qrv {

// What the functions need of a field's definition.
struct TRecordField {
  std::string DataType;  // as defined; its first character is the type letter
  int Width = 0;
  int Dec = 0;
};

// One value of a field in one row, valid only during the visit that hands it out.
struct TRecordCell {
  int Row = 0;
  std::string_view Value;
  std::string_view DataType;  // the store cell's type (empty for a buffer line)
  double IdValue = 0;
  std::string_view OldValue;
  double OldIdValue = 0;
  double RecordId = 0;
};

// Visits cells in the source's own order; returning false stops the walk.
using TCellVisitor = std::function<bool(const TRecordCell&)>;

// The definition buffer: each grid field keeps "row=value" lines in list order; a field outside
// grids keeps one value and no lines.
class IStructDefAccess {
 public:
  virtual ~IStructDefAccess() = default;

  // The field of that name (any case); false when the form has none.
  virtual bool GetField(std::string_view name, TRecordField& field) = 0;
  // The lines of the field's value list, in list order (Row and Value set).
  virtual void ForEachLine(std::string_view name, const TCellVisitor& visit) = 0;
  // The field's value in a row: the row's line of a grid field, the single value otherwise;
  // empty when there is none.
  virtual std::string GetFieldValue(std::string_view name, int row) = 0;
  // The id kept with the value; 0 when there is none.
  virtual double GetIDValue(std::string_view name, int row) = 0;
  // The write of setvalue: the line of that row takes the value; without such a line the
  // value is set as a new one (empty old value, ids 0). False when there is no such field.
  virtual bool SetValue(std::string_view name, int row, const std::string& value) = 0;
};

// The record store: one cell per field and row, in the store's order (primary table first,
// then table, row, record id and field order).
class IStoreDataAccess {
 public:
  virtual ~IStoreDataAccess() = default;

  // The cells whose field name equals `name` ignoring case, rows of every number included.
  virtual void ForEachCell(std::string_view name, const TCellVisitor& visit) = 0;
  // The first cell of that name (any case) and exactly that row; false when none.
  virtual bool FindCell(std::string_view name, int row, const TCellVisitor& visit) = 0;
  // The field as the store's form definition has it; false when it has none.
  virtual bool GetField(std::string_view name, TRecordField& field) = 0;
  // The source record id of the transaction ("sourcerecordid" cells stand for it).
  virtual double PublicSourceId() = 0;
  // The record id of the table row that holds the frame's row; 0 when none is known.
  virtual double GetParentDocId(int frame, int row) = 0;
  // Puts a value by field name (empty old value, ids 0); the store decides where it goes.
  virtual void SubmitValue(const std::string& name, int row, const std::string& value) = 0;
  // The existing cell of that name and row takes the value and is marked for the client;
  // false when there is no such cell.
  virtual bool SetCellValue(std::string_view name, int row, const std::string& value) = 0;
};

}  // namespace qrv
