// How the evaluator's form-data functions reach a form's current record without knowing the
// classes that hold it: one interface over the definition buffer of the import path
// (implemented over TStructDef in src/definitions) and the record store of a transaction
// session (implemented over TStoreData in src/store). What differs between the two is data
// (TRecordPolicy), so each function is written once. The evaluator borrows these objects;
// their owner keeps them alive while they are attached.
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
  std::string Expression;  // the calculation expression; empty when it has none
  bool AsGrid = false;     // the field belongs to a grid frame
  int FrameNo = 0;
};

// One value of a field in one row, valid only during the visit that hands it out. A buffer
// line carries Row, Value and its field's DataType; a store cell carries every member.
struct TRecordCell {
  int Row = 0;
  std::string_view Value;
  std::string_view DataType;
  double IdValue = 0;
  std::string_view OldValue;
  double OldIdValue = 0;
  double RecordId = 0;
};

// Visits cells in the source's own order; returning false stops the walk.
using TCellVisitor = std::function<bool(const TRecordCell&)>;

// The rules in which the two sources differ.
struct TRecordPolicy {
  // Totals add only cells of a row above 0 that hold a value (the store); otherwise every
  // line of the field, whatever its row part.
  bool TotalsSkipEmptyRows = false;
  // The type letter "n" marks a number in either case (the store's cells); otherwise only a
  // DataType of exactly "n" (the buffer's definitions).
  bool NumberTypeAnyCase = false;
  // The names under which the extremes log a value that is no number.
  std::string_view MaxRoutine;
  std::string_view MinRoutine;
};

inline constexpr TRecordPolicy kBufferPolicy{false, false, "GetMaxFromSDef", "GetMinFromSDef"};
inline constexpr TRecordPolicy kStorePolicy{true, true, "GetMaxFromSD", "GetminFromSD"};

// The outcome of a write of setvalue.
enum class TRecordWrite {
  NoField,  // the source knows no such field: nothing was written
  Unheld,   // the value was handed over but no cell of that name and row holds it
  Written,  // a cell holds the value; its type is returned
};

// The definition buffer: each grid field keeps "row=value" lines in list order; a field outside
// grids keeps one value and no lines. The record store: one cell per field and row, in the
// store's order (primary table first, then table, row, record id and field order).
class IRecordAccess {
 public:
  explicit IRecordAccess(const TRecordPolicy& policy) : Policy(policy) {}
  virtual ~IRecordAccess() = default;

  const TRecordPolicy Policy;

  // The field of that name (any case) as the form defines it; false when it has none.
  virtual bool GetField(std::string_view name, TRecordField& field) = 0;
  // The cells of the field (name in any case): the lines of a buffer field's value list, or
  // every store cell of that name, rows of every number included.
  virtual void ForEachCell(std::string_view name, const TCellVisitor& visit) = 0;
  // The field's cell in that row: a buffer field's value in the row (the row's line of a grid
  // field, empty when there is none; the single value otherwise), or the first store cell of
  // that name and exactly that row. False when there is none (buffer: no such field).
  virtual bool FindCell(std::string_view name, int row, const TCellVisitor& visit) = 0;
  // The id kept with the value in that row; 0 when there is none.
  virtual double GetIdValue(std::string_view name, int row) = 0;
  // The record id of the table row that holds the frame's row; 0 when none is known.
  virtual double GetParentDocId(int frame, int row) = 0;
  // The write of setvalue: the row's value takes the new one. `dataType` receives the type
  // of what holds it when the result is Written.
  virtual TRecordWrite WriteValue(std::string_view name, int row, const std::string& value,
                                  std::string& dataType) = 0;
  // The rows the frame holds (the highest row number); 0 when the source keeps no rows.
  virtual int FrameRowCount(int /*frame*/) { return 0; }
  // Makes the selection query of a "select" field that is not a list read its rows anew on its
  // next use; a source without selection queries does nothing.
  virtual void RefreshSelection(std::string_view /*name*/) {}
};

}  // namespace qrv
