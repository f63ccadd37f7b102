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
#include "database/uSqlScanner.h"
#include "platform/uFieldKind.h"
#include "platform/uFormatSettings.h"

namespace qrv {

class TGeneralFunctions;
class TXDS;
class TClientDataSet;
class TCdsFilter;
struct TParsedSql;

// A result held in memory with the position of the current row. With a filter on, only the
// rows listed in `view` are seen, and `row` is a position among them.
struct TCursor {
  TDbResult result;
  int row = 0;
  bool active = false;
  bool filtered = false;
  std::vector<int> view;
  int Count() const { return filtered ? static_cast<int>(view.size()) : static_cast<int>(result.rows.size()); }
  int Index(int position) const { return filtered ? view[position] : position; }
  const TDbValue* Cell(int column) const;  // null for NULL and when there is no current row
};

// A value with its type letter ("c", "n", "d", ...), bound like AssignParam binds it.
struct TBindValue {
  std::string Value;
  std::string Type = "c";
};
using TBindValues = std::vector<TBindValue>;

// A column of the open result, read at the dataset's current row.
class TXField {
 public:
  TXField(const TCursor* cursor, const TGeneralFunctions* gf, int index)
      : cur_(cursor), gf_(gf), index_(index) {}

  const std::string& FieldName() const;
  TFieldType DataType() const;
  int Size() const;
  bool IsNull() const;  // also true when there is no current row
  // '' for NULL; dates in the short date format with the long time unless at midnight;
  // numbers in general format with the session's decimal separator; booleans True/False.
  std::string AsString() const;
  // 0 for NULL. NaN, an infinity or a number past the double's range raises ENotFinite
  // naming the field (AsInteger and AsExtended too): no such value is taken as a number.
  double AsFloat() const;
  double AsExtended() const { return AsFloat(); }
  int64_t AsInteger() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string value() const { return AsString(); }
  // The value exactly as the engine wrote it ('' for NULL).
  std::string RawText() const;

 private:
  const TDbValue* Cell() const { return cur_->Cell(index_); }
  const TCursor* cur_;
  const TGeneralFunctions* gf_;
  int index_;
};

// A handle on the named parameter: setting it sets every marker of that name.
class TXParam {
 public:
  TXParam(TXDS* ds, std::string name) : ds_(ds), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetAsString(const std::string& v);
  void SetAsInteger(int64_t v);
  // A whole number given by its decimal digits, sent as written (for numbers past 64 bits).
  void SetAsDecimal(const std::string& digits);
  void SetAsFloat(double v);  // NaN or an infinity raises ENotFinite naming the parameter
  void SetAsDateTime(TDateTime v);
  void SetAsBlob(const std::string& bytes);
  void Clear();  // NULL
  std::string AsString() const;

 private:
  TXDS* ds_;
  std::string name_;
};

// The statement as a list of lines; every change replaces the dataset's statement.
class TSqlLines {
 public:
  explicit TSqlLines(TXDS* ds) : ds_(ds) {}
  void Clear();
  void Add(const std::string& line);
  void SetText(const std::string& text);
  std::string Text() const;  // the lines joined by "\n"
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int i) const { return lines_.at(i); }

 private:
  friend class TXDS;
  TXDS* ds_;
  std::vector<std::string> lines_;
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
  TSqlLines SQL{this};
  std::string GetSQL() const { return sql_; }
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
  // The most rows open keeps of a result, and the most bytes they may hold (kAllRows: no
  // bound); MoreRows tells that it stopped there and the statement had another row. The rows
  // past the bound are never held (IDbConnection's ExecuteAtMost); HeldBytes is what the rows
  // of a bounded read hold (RowHeldBytes).
  static constexpr std::uint64_t kAllRows = TReadBound::kAll;
  std::uint64_t MaxRows = kAllRows;
  std::uint64_t MaxBytes = kAllRows;
  bool MoreRows() const { return cur_->active && cur_->result.more; }
  std::uint64_t HeldBytes() const { return cur_->active ? cur_->result.heldBytes : 0; }
  void open();
  // Opens the result without reading a row: the fields are the columns that the engine
  // describes for the statement prepared with the bound parameters; the statement never runs.
  void OpenDescribed();
  void execsql();
  void close();
  bool Active() const { return cur_->active; }
  bool GetActive() const { return cur_->active; }
  // Sends the text unchanged: no parameters, several statements allowed.
  void ExecuteDirect(const std::string& text);
  // Runs a "copy ... from stdin" statement fed by `source`; returns the rows copied.
  int64_t CopyFrom(const std::string& copySql, const TCopySource& source);
  int64_t RowsAffected() const { return rowsAffected_; }

  bool eof() const;
  bool bof() const { return cur_->row == 0; }
  bool isempty() const;
  int RecordCount() const;
  int RecNo() const { return cur_->row + 1; }
  void first();
  void next();  // raises on a closed dataset
  void prior();
  void last();

  const std::vector<TXField>& Fields() const { return fields_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Names compared ignoring case; fieldbyname raises for a missing column.
  TXField& fieldbyname(const std::string& name);
  TXField* findfield(const std::string& name);

  // ---- Buffered mode ---------------------------------------------------------------------
  // Every result is held in memory; buffered mode adds the client dataset CDS, which shares
  // the statement, the parameters, the result and the current row of this dataset.
  void Setbuffered(bool on);
  bool buffered() const { return cds_ != nullptr; }
  TClientDataSet* CDS() const { return cds_.get(); }

  // ---- Writing one row ------------------------------------------------------------------
  void ClearEdit();
  void Append(const std::string& table);
  // where: an SQL condition without the word where; its ":name" markers take whereValues.
  void Edit(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  // Name and letter lower-cased; a non-empty "d" value is read in the session's date-time
  // format (unreadable raises EConvertError) and kept in the engine's layout. A column
  // submitted again keeps its place.
  // The value is taken as given (a value moved in is not copied again).
  void Submit(const std::string& FieldName, std::string FieldValue, const std::string& DataType);
  // Runs BeforePost, writes the pending insert or update with bound values and forgets the
  // columns; a database error propagates and keeps them. Nothing pending does nothing.
  void Post();
  // An update of the rows meeting where when one exists, else an insert, written at once.
  void AddOrEdit(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  void DeleteRecord(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  bool FindRecord(const std::string& table, const std::string& where, const TBindValues& whereValues = {});
  // One update setting column fname of the rows meeting where to the stream's text (bytes
  // when isblob).
  void WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& stm, bool isblob, const TBindValues& whereValues = {});
  // Calls the stored procedure with the "~"-separated inputs bound by position as text and
  // returns "name=value~" for each name of the comma list outvars. A failure inside an open
  // transaction rolls back to the call's own savepoint, is logged and traced, and raises.
  std::string StoredProcExec(const std::string& spName, const std::string& invars, const std::string& outvars);
  // The text of the pending write for a script, not executed: values as escaped literals.
  std::string GenerateInsertQuery(const std::string& TableName);
  const std::string& GetTable() const { return table_; }
  bool Editing() const { return editing_; }
  bool Inserting() const { return inserting_; }
  std::function<void(TXDS&)> BeforePost;

 private:
  friend class TXParam;
  friend class TClientDataSet;
  friend class TSqlLines;
  void ApplySql(const std::string& sql);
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
  // A number ("n") that is NaN or an infinity raises ENotFinite naming the parameter.
  TDbParam BindValue(const std::string& value, const std::string& type, std::string* textOut,
                     const std::string& name);
  void Run(bool isSelect, const char* tag);
  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params, const char* tag);
  // Runs `call` on the connection with the trace, reconnect and log rules of every statement.
  TDbResult OnConnection(const std::string& sql, const char* tag, const std::function<TDbResult()>& call);
  std::vector<TDbParam> BoundParams() const;
  std::string DbType() const;
  // The statement's markers are read as the engine it goes to reads its text.
  TSqlDialect SqlDialect() const;
  void LogError(const std::string& tag, const std::string& message) const;
  void StartWrite(const std::string& table, const std::string& where, const TBindValues& values,
                  bool editing);
  std::string Literal(const Column& col, bool inInsert) const;
  void AppendLiteral(std::string& out, const Column& col, bool inInsert, const std::string& dbtype) const;
  std::string WhereLiteral(const TBindValue& v) const;
  // The values of the parsed condition `w` (the text `where`) bound in order; raises when the
  // count of values differs from its parameters.
  std::vector<TDbParam> BindAll(const std::string& where, const TParsedSql& w, const TBindValues& values);

  TConnection* c_;
  TGeneralFunctions* gf_;
  std::string sql_;
  std::string pgSql_;
  std::vector<std::string> paramNames_;
  std::vector<Slot> slots_;
  TCursor cursor_;
  TCursor* cur_ = &cursor_;
  int64_t rowsAffected_ = 0;
  std::vector<TXField> fields_;
  std::unique_ptr<TClientDataSet> cds_;
  void SetResult(TDbResult r);

  std::string table_;
  std::string where_;
  TBindValues whereValues_;
  bool editing_ = false;
  bool inserting_ = false;
  std::vector<Column> columns_;
};

// The fields of an open result in column order, with a lookup by name.
class TXFields {
 public:
  explicit TXFields(std::vector<TXField>& fields) : fields_(&fields) {}
  size_t size() const { return fields_->size(); }
  int Count() const { return static_cast<int>(fields_->size()); }
  bool empty() const { return fields_->empty(); }
  TXField& operator[](size_t i) const { return (*fields_)[i]; }
  std::vector<TXField>::iterator begin() const { return fields_->begin(); }
  std::vector<TXField>::iterator end() const { return fields_->end(); }
  // Names compared ignoring case; null for a missing column.
  TXField* FindField(const std::string& name) const;

 private:
  std::vector<TXField>* fields_;
};

// The client dataset of a buffered TXDS: the statement, parameters, result and row of its
// dataset, plus the operations on the rows held in memory.
class TClientDataSet {
 public:
  explicit TClientDataSet(TXDS* ds);
  ~TClientDataSet();

  const std::string& CommandText() const { return ds_->SqlText(); }
  // Lists the parameters; runs nothing.
  void SetCommandText(const std::string& sql) { ds_->SetSqlText(sql); }
  const std::vector<std::string>& Params() const { return ds_->GetParamNames(); }
  int ParamCount() const { return ds_->ParamCount(); }
  TXParam ParamByName(const std::string& name) { return ds_->parambyname(name); }

  bool Active() const { return ds_->Active(); }
  void Open() { ds_->open(); }
  void Close() { ds_->close(); }
  void Execute() { ds_->execsql(); }

  int RecordCount() const { return ds_->RecordCount(); }
  int RecNo() const { return ds_->RecNo(); }
  void First() { ds_->first(); }
  void Next() { ds_->next(); }
  void Prior() { ds_->prior(); }
  void Last() { ds_->last(); }
  bool Eof() const { return ds_->eof(); }
  bool Bof() const { return ds_->bof(); }
  bool IsEmpty() const { return ds_->isempty(); }

  TXFields Fields() const { return TXFields(ds_->fields_); }
  // The result's column descriptions (name, kind, size), also of an empty result.
  const std::vector<TDbColumn>& FieldDefs() const;
  int FieldCount() const { return ds_->FieldCount(); }
  TXField& FieldByName(const std::string& name) { return ds_->fieldbyname(name); }
  TXField* FindField(const std::string& name) { return ds_->findfield(name); }

  // Moves to the first row whose columns (names separated by ";") equal the values, whole
  // values compared, ignoring case when asked; False leaves the row where it was.
  bool Locate(const std::string& KeyFields, const std::vector<std::string>& KeyValues, bool caseInsensitive);
  bool Locate(const std::string& KeyField, const std::string& KeyValue, bool caseInsensitive) {
    return Locate(KeyField, std::vector<std::string>{KeyValue}, caseInsensitive);
  }
  // The filter text (see uCdsFilter.h); while Filtered is on, navigation, RecordCount, Locate
  // and the fields see only the rows that pass it, and each open applies it again. An empty
  // text passes every row. Setting either moves to the first row; a text that is no filter, or
  // that names a missing column, raises when it is applied.
  void SetFilter(const std::string& text);
  const std::string& Filter() const { return filterText_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filteredOn_; }

  // Removes the current row from the rows held (not from the database).
  void Delete();
  // Adds a row holding `value` in the first column (the others NULL) and moves to it.
  void AppendRecord(const std::string& value);
  // The rows and their column descriptions in a file of this program's own format.
  void SaveToFile(const std::string& fileName) const;
  void LoadFromFile(const std::string& fileName);

 private:
  friend class TXDS;
  // Rebuilds the cursor's view of the rows after a new result or a change of rows.
  void ApplyFilter();
  TXDS* ds_;
  std::string filterText_;
  bool filteredOn_ = false;
  std::unique_ptr<TCdsFilter> filter_;
};

// Moves Q to its first row and then forward until column FName, read as a number, equals
// FValue: True on that row, False at the end of the rows. A missing column raises.
bool QueryLocate(TClientDataSet& Q, const std::string& FName, double FValue);
// The compcaption of the first row of the open fontCDS whose compname equals cName ignoring
// case; '' when there is none, or fontCDS is null or closed. The row stays where it was.
std::string setColHeadings(const std::string& cName, TClientDataSet* fontCDS);

// Closing in destructors and cleanup paths, where a failure has nowhere to go and must not
// replace the error on its way up: null is nothing, and whatever the close raises is dropped
// untraced (a close only lets go of the result held in memory; there is nothing to report).
void CloseQuietly(TXDS* ds) noexcept;
// CloseQuietly, then frees the dataset: `ds` is empty after.
void ReleaseQuietly(std::unique_ptr<TXDS>& ds) noexcept;

}  // namespace qrv
