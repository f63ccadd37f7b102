#pragma once
// Where the validator reads and writes the rows it works on: the definition buffer and its
// staged rows (the import path) or the record store (the store path). The validator's
// algorithms (row registration, query open, fill and validate, prepare field) are written once
// over this backend; the rules in which the paths differ are data.

#include <string>

#include "definitions/uStructTypes.h"

namespace qrv {

class TValidate;

struct TValidatePathRules {
  // The list parts of dynamic SQL come from the buffer (else from the store).
  bool FromBuffer = false;
  // On PostgreSQL a "call ..." statement runs as "select ..." and is executed.
  bool CallAsSelect = false;
  // The open keeps the parameter names and values for the field's query cache, and traces
  // a rewritten statement and the opened one with its parameters.
  bool KeepsParams = false;
  // Select or execute is decided on the statement as resolved (else as given).
  bool DecidesOnResolvedText = false;
  // Registering a pop-up frame's row also registers its parent frame's row.
  bool RegistersPopupParent = false;
  // The classic walk: every field (auto numbers too) entered by EnterField and taken by
  // ExitField, the walk ending at the first failing field, a new transaction's empty frame
  // filled by its fill grids. Else each field is prepared in one step, auto numbers are left
  // to the save, and a failing row is finished so that each failing field is tagged.
  bool ClassicWalk = false;
  // The value checks repair what they refuse: a number that does not read becomes "0", a value
  // too wide is cut (and ends the checks), an invalid selection becomes "Invalid item".
  bool RepairsValues = false;
  // A single value of a select field must match the query's shown value exactly, case
  // included (else ignoring case); a select field without a query fails.
  bool ExactSelection = false;
};

class TValidatePath {
 public:
  explicit TValidatePath(const TValidatePathRules& rules) : Rules(rules) {}
  virtual ~TValidatePath() = default;

  const TValidatePathRules Rules;

  // A query parameter's value for the row (Posn -1: a character value comes quoted).
  virtual std::string ParamValue(TValidate& v, const std::string& name, int row) = 0;
  // Registers the values of the frame's fields at the row as evaluator variables.
  virtual void RegisterFrame(TValidate& v, const TFrm& frame, int row) = 0;
  // The field's value at the row; empty when there is none.
  virtual std::string FieldValue(TValidate& v, pFld f, int row) = 0;
  // Loads the field's value at the row into the validator's FieldValue and IdValue.
  virtual void LoadFieldValue(TValidate& v, const std::string& name, int row) = 0;
  // Writes the field's value at the row and registers it as a variable.
  virtual void WriteFieldValue(TValidate& v, pFld f, int row, const std::string& value, double id) = 0;
  // The field's value at the row is a record-id placeholder a generation map wrote (its mark,
  // never its text): the save fills it, so the walk leaves it unchecked.
  virtual bool IdPlaceholder(TValidate& v, const TFld& f, int row) = 0;
  virtual int RowCount(TValidate& v, int frame) = 0;
  virtual void DeleteRow(TValidate& v, int frame, int row) = 0;
  // True when a row of the grid field other than `row` holds a value of the no-duplicates key
  // `key` (TValidate::NoDuplicateKey).
  virtual bool OtherRowHolds(TValidate& v, pFld f, int row, const std::string& key) = 0;
};

// The import path: the definition buffer.
class TBufferPath final : public TValidatePath {
 public:
  TBufferPath();
  std::string ParamValue(TValidate& v, const std::string& name, int row) override;
  void RegisterFrame(TValidate& v, const TFrm& frame, int row) override;
  std::string FieldValue(TValidate& v, pFld f, int row) override;
  void LoadFieldValue(TValidate& v, const std::string& name, int row) override;
  void WriteFieldValue(TValidate& v, pFld f, int row, const std::string& value, double id) override;
  bool IdPlaceholder(TValidate& v, const TFld& f, int row) override;
  int RowCount(TValidate& v, int frame) override;
  void DeleteRow(TValidate& v, int frame, int row) override;
  // Through the rows by value the field's list keeps (TRowList::OtherRowHolds): the walk that
  // appends and checks its lines one by one looks each up in constant time.
  bool OtherRowHolds(TValidate& v, pFld f, int row, const std::string& key) override;
};

// The store path: the record store (cells found through its cell index).
class TStorePath final : public TValidatePath {
 public:
  TStorePath();
  std::string ParamValue(TValidate& v, const std::string& name, int row) override;
  void RegisterFrame(TValidate& v, const TFrm& frame, int row) override;
  std::string FieldValue(TValidate& v, pFld f, int row) override;
  void LoadFieldValue(TValidate& v, const std::string& name, int row) override;
  void WriteFieldValue(TValidate& v, pFld f, int row, const std::string& value, double id) override;
  bool IdPlaceholder(TValidate& v, const TFld& f, int row) override;
  // The highest row among the store's cells of the frame.
  int RowCount(TValidate& v, int frame) override;
  // The store's row deletion (postings of a saved row reversed, later rows moved up).
  void DeleteRow(TValidate& v, int frame, int row) override;
  // Among the store's cells of the field under the validator's parent row (rows under another
  // parent row of a pop grid may repeat a value).
  bool OtherRowHolds(TValidate& v, pFld f, int row, const std::string& key) override;
};

}  // namespace qrv
