#pragma once
// TXDS: the dataset all code uses. A statement with ":name" parameters, its result held in
// memory with a cursor, and the write path that turns submitted columns into one insert or
// update (bound parameters on a live connection, escaped literals for script text).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/uConnect.h"
#include "database/uDriver.h"
#include "platform/uFieldKind.h"
#include "platform/uFormatSettings.h"

namespace qrv {

class TGeneralFunctions;
class TXDS;

// A value with its type letter ("c", "n", "d", ...), bound like AssignParam binds it.
struct TBindValue {
  std::string Value;
  std::string Type = "c";
};
using TBindValues = std::vector<TBindValue>;

// A column of the open result, read at the dataset's current row.
class TXField {
 public:
  TXField(const TXDS* ds, int index) : ds_(ds), index_(index) {}

  const std::string& FieldName() const;
  TFieldType DataType() const;
  int Size() const;
  bool IsNull() const;  // also true when there is no current row
  // '' for NULL; dates in the short date format with the long time unless at midnight;
  // numbers in general format with the session's decimal separator; booleans True/False.
  std::string AsString() const;
  double AsFloat() const;  // 0 for NULL
  double AsExtended() const { return AsFloat(); }
  int64_t AsInteger() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string value() const { return AsString(); }
  // The value exactly as the engine wrote it ('' for NULL).
  std::string RawText() const;

 private:
  const TDbValue* Cell() const;
  const TXDS* ds_;
  int index_;
};

// A handle on the named parameter: setting it sets every marker of that name.
class TXParam {
 public:
  TXParam(TXDS* ds, std::string name) : ds_(ds), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetAsString(const std::string& v);
  void SetAsInteger(int64_t v);
  void SetAsFloat(double v);
  void SetAsDateTime(TDateTime v);
  void Clear();  // NULL
  std::string AsString() const;

 private:
  TXDS* ds_;
  std::string name_;
};

class TXDS {
 public:
  // Raises "Database connection not established. Please varify connection parameters and DB
  // connectivity" when c is null. gfun is borrowed and must outlive the dataset.
  TXDS(std::string SName, void* AOwner, TConnection* c, TGeneralFunctions* gfun);
  static std::unique_ptr<TXDS> create(std::string SName, void* AOwner, TConnection* c,
                                      TGeneralFunctions* gfun) {
    return std::make_unique<TXDS>(std::move(SName), AOwner, c, gfun);
  }
  TXDS(const TXDS&) = delete;
  TXDS& operator=(const TXDS&) = delete;
  ~TXDS();

  std::string Name;
  std::string CDSName;
  void SetCDSName(const std::string& label) { CDSName = label; }
  TConnection* Connection() const { return c_; }

  // ---- Statement and parameters ------------------------------------------------------------
  const std::string& SqlText() const { return sql_; }
  // Replaces the statement (closing the dataset); its ":name" markers become the parameters.
  void SetSqlText(const std::string& sql);
  const std::vector<std::string>& GetParamNames() const { return paramNames_; }
  int ParamCount() const { return static_cast<int>(paramNames_.size()); }
  // Binds parameter ParamNo (from 0) by the type letter (lower-cased): "n" a number (empty is
  // 0; unreadable is logged and binds 0), "d" a date-time in the short date format (unreadable
  // is logged and binds the dummy date) sent in the engine's date layout, else text. A
  // parameter already bound to the same text is left; a changed one closes the dataset.
  void AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
  // Raises for a name the statement does not hold.
  TXParam parambyname(const std::string& name);

  // ---- Running and reading ------------------------------------------------------------------
  void open();
  void execsql();
  void close();
  bool Active() const { return active_; }
  bool GetActive() const { return active_; }
  // Sends the text unchanged: no parameters, several statements allowed.
  void ExecuteDirect(const std::string& text);
  int64_t RowsAffected() const { return rowsAffected_; }

  bool eof() const;
  bool bof() const { return row_ == 0; }
  bool isempty() const;
  int RecordCount() const;
  int RecNo() const { return row_ + 1; }
  void first();
  void next();  // raises on a closed dataset
  void prior();
  void last();

  const std::vector<TXField>& Fields() const { return fields_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Names compared ignoring case; fieldbyname raises for a missing column.
  TXField& fieldbyname(const std::string& name);
  TXField* findfield(const std::string& name);

  // ---- Writing one row ------------------------------------------------------------------
  void ClearEdit();
  void Append(const std::string& table);
  // where: an SQL condition without the word where; its ":name" markers take whereValues.
  void Edit(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  // Name and letter lower-cased; a non-empty "d" value is read in the session's date-time
  // format (unreadable raises EConvertError) and kept in the engine's layout. A column
  // submitted again keeps its place.
  void Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType);
  // Runs BeforePost, writes the pending insert or update with bound values and forgets the
  // columns; a database error propagates and keeps them. Nothing pending does nothing.
  void Post();
  // An update of the rows meeting where when one exists, else an insert, written at once.
  void AddOrEdit(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  void DeleteRecord(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  bool FindRecord(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  // The text of the pending write for a script, not executed: values as escaped literals.
  std::string GenerateInsertQuery(const std::string& TableName);
  const std::string& GetTable() const { return table_; }
  bool Editing() const { return editing_; }
  bool Inserting() const { return inserting_; }
  std::function<void(TXDS&)> BeforePost;

 private:
  friend class TXField;
  friend class TXParam;
  struct Slot {
    std::string name;
    TDbParam value;
    std::string text;  // as assigned, to skip rebinding the same text
    bool bound = false;
  };
  struct Column {
    std::string name;
    std::string value;
    std::string type;
  };

  void SetParam(int index, TDbParam value, const std::string& text);
  void SetParamByName(const std::string& name, TDbParam value, const std::string& text);
  TDbParam BindValue(const std::string& value, const std::string& type, std::string* textOut);
  void Run(bool isSelect, const char* tag);
  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params, const char* tag);
  std::string DbType() const;
  void LogError(const std::string& tag, const std::string& message) const;
  void StartWrite(const std::string& table, const std::string& where, const TBindValues& values,
                  bool editing);
  std::string Literal(const Column& col, bool inInsert) const;
  std::string WhereLiteral(const TBindValue& v) const;

  TConnection* c_;
  TGeneralFunctions* gf_;
  std::string sql_;
  std::string pgSql_;
  std::vector<std::string> paramNames_;
  std::vector<Slot> slots_;
  bool active_ = false;
  TDbResult result_;
  int row_ = 0;
  int64_t rowsAffected_ = 0;
  std::vector<TXField> fields_;

  std::string table_;
  std::string where_;
  TBindValues whereValues_;
  bool editing_ = false;
  bool inserting_ = false;
  std::vector<Column> columns_;
};

}  // namespace qrv
