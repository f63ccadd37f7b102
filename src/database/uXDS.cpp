#include "database/uXDS.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "database/uSqlLiteral.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* const kNoConnection =
    "Database connection not established. Please varify connection parameters and DB connectivity";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool IsDateKind(FieldKind k) {
  return k == FieldKind::Date || k == FieldKind::DateTime || k == FieldKind::TimeStamp || k == FieldKind::Time;
}
bool IsFloatKind(FieldKind k) {
  return k == FieldKind::Float || k == FieldKind::Currency || k == FieldKind::BCD || k == FieldKind::FmtBCD;
}
bool IsIntKind(FieldKind k) {
  return k == FieldKind::SmallInt || k == FieldKind::Integer || k == FieldKind::Word ||
         k == FieldKind::LargeInt || k == FieldKind::AutoInc;
}

bool ParseDouble(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && *b == ' ') ++b;
  if (b < e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

int Digits(const std::string& s, size_t& i, size_t n) {
  int v = 0;
  size_t k = 0;
  for (; k < n && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++k, ++i) v = v * 10 + (s[i] - '0');
  if (k != n) throw EConvertError("'" + s + "' is not a valid date and time");
  return v;
}

// The engine's text of a date, a time or a time stamp: "yyyy-mm-dd[ hh:nn:ss[.fff]][zone]"
// or "hh:nn:ss[.fff]".
TDateTime ParseIsoDateTime(const std::string& s) {
  DateTimeParts p;
  size_t i = 0;
  const bool timeOnly = s.size() > 2 && s[2] == ':';
  if (!timeOnly) {
    p.Year = Digits(s, i, 4);
    if (i >= s.size() || s[i++] != '-') throw EConvertError("'" + s + "' is not a valid date and time");
    p.Month = Digits(s, i, 2);
    if (i >= s.size() || s[i++] != '-') throw EConvertError("'" + s + "' is not a valid date and time");
    p.Day = Digits(s, i, 2);
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
  }
  if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    p.Hour = Digits(s, i, 2);
    if (i < s.size() && s[i] == ':') ++i;
    p.Minute = Digits(s, i, 2);
    if (i < s.size() && s[i] == ':') {
      ++i;
      p.Second = Digits(s, i, 2);
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      int ms = 0, k = 0;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++k)
        if (k < 3) ms = ms * 10 + (s[i] - '0');
      for (; k < 3; ++k) ms *= 10;
      p.MilliSecond = ms;
    }
  }
  return EncodeDateTime(p);
}

}  // namespace

// ---- TXField ------------------------------------------------------------------------------

const TDbValue* TXField::Cell() const {
  if (!ds_->active_ || ds_->row_ < 0 || ds_->row_ >= static_cast<int>(ds_->result_.rows.size())) return nullptr;
  const TDbValue& v = ds_->result_.rows[ds_->row_][index_];
  return v ? &v : nullptr;
}

const std::string& TXField::FieldName() const { return ds_->result_.columns[index_].name; }
TFieldType TXField::DataType() const { return ds_->result_.columns[index_].kind; }
int TXField::Size() const { return ds_->result_.columns[index_].size; }
bool TXField::IsNull() const { return Cell() == nullptr; }
std::string TXField::RawText() const {
  const TDbValue* v = Cell();
  return v ? **v : std::string();
}

std::string TXField::AsString() const {
  const TDbValue* v = Cell();
  if (!v) return "";
  const FieldKind k = DataType();
  const FormatSettings& fs = ds_->gf_->ShortDateFormat;
  if (k == FieldKind::Time) return TimeToStr(ParseIsoDateTime(**v), fs);
  if (IsDateKind(k)) return DateTimeToStr(ParseIsoDateTime(**v), fs);
  if (IsFloatKind(k)) {
    double d = 0;
    return ParseDouble(**v, d) ? FloatToStr(d, fs) : **v;
  }
  if (k == FieldKind::Boolean) return AsBoolean() ? "True" : "False";
  return **v;
}

double TXField::AsFloat() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  const FieldKind k = DataType();
  if (IsDateKind(k)) return ParseIsoDateTime(**v);
  if (k == FieldKind::Boolean) return AsBoolean() ? 1 : 0;
  double d = 0;
  if (ParseDouble(**v, d)) return d;
  return StrToFloat(**v, ds_->gf_->ShortDateFormat);
}

int64_t TXField::AsInteger() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  if (IsIntKind(DataType())) return StrToInt64(**v);
  if (IsFloatKind(DataType())) return std::llround(AsFloat());
  if (DataType() == FieldKind::Boolean) return AsBoolean() ? 1 : 0;
  return StrToInt64(**v);
}

bool TXField::AsBoolean() const {
  const TDbValue* v = Cell();
  if (!v) return false;
  const std::string t = Lower(**v);
  if (t == "t" || t == "true" || t == "1" || t == "y" || t == "yes") return true;
  if (t == "f" || t == "false" || t == "0" || t == "n" || t == "no" || t.empty()) return false;
  throw EConvertError("'" + **v + "' is not a valid boolean value");
}

TDateTime TXField::AsDateTime() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  if (IsDateKind(DataType())) return ParseIsoDateTime(**v);
  TDateTime dt = 0;
  if (TryStrToDateTime(**v, ds_->gf_->ShortDateFormat, dt)) return dt;
  return ParseIsoDateTime(**v);
}

// ---- TXParam ------------------------------------------------------------------------------

void TXParam::SetAsString(const std::string& v) { ds_->SetParamByName(name_, TDbParam::Text(v), "c" + v); }
void TXParam::SetAsInteger(int64_t v) {
  ds_->SetParamByName(name_, TDbParam::Number(static_cast<double>(v)), "n" + std::to_string(v));
}
void TXParam::SetAsFloat(double v) { ds_->SetParamByName(name_, TDbParam::Number(v), fmt::format("n{}", v)); }
void TXParam::SetAsDateTime(TDateTime v) {
  const std::string text = ds_->gf_->ConvertToDBDateTime(ds_->DbType(), v);
  ds_->SetParamByName(name_, TDbParam::Text(text), "d" + text);
}
void TXParam::Clear() { ds_->SetParamByName(name_, TDbParam::Null(), "null"); }
std::string TXParam::AsString() const {
  const std::string wanted = Lower(name_);
  for (const auto& s : ds_->slots_)
    if (Lower(s.name) == wanted) return s.value.kind == TDbParam::Kind::Number ? fmt::format("{}", s.value.number)
                                                                                 : s.value.text;
  return "";
}

// ---- TXDS: statement and parameters -------------------------------------------------------

TXDS::TXDS(std::string SName, void* /*AOwner*/, TConnection* c, TGeneralFunctions* gfun)
    : Name(std::move(SName)), c_(c), gf_(gfun) {
  if (!c_ || !gf_) throw EDatabaseError(kNoConnection);
}

TXDS::~TXDS() = default;

std::string TXDS::DbType() const { return gf_->dbase.empty() ? Lower(c_->DbType) : gf_->dbase; }

void TXDS::LogError(const std::string& tag, const std::string& message) const {
  gf_->DoDebug->Log(gf_->Qrv_logstr + tag + message);
}

void TXDS::SetSqlText(const std::string& sql) {
  close();
  sql_ = sql;
  TParsedSql parsed = ParseSqlParams(sql);
  pgSql_ = std::move(parsed.sql);
  paramNames_ = std::move(parsed.names);
  slots_.clear();
  for (const auto& n : paramNames_) slots_.push_back({n, TDbParam::Null(), {}, false});
}

void TXDS::SetParam(int index, TDbParam value, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(slots_.size()))
    throw EDatabaseError(fmt::format("Parameter {} is out of range: the statement has {} parameters", index,
                                     slots_.size()));
  Slot& s = slots_[index];
  if (s.bound && s.text == text) return;
  close();
  s.value = std::move(value);
  s.text = text;
  s.bound = true;
}

void TXDS::SetParamByName(const std::string& name, TDbParam value, const std::string& text) {
  const std::string wanted = Lower(name);
  bool found = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (Lower(slots_[i].name) != wanted) continue;
    SetParam(static_cast<int>(i), value, text);
    found = true;
  }
  if (!found) throw EDatabaseError("Parameter '" + name + "' not found");
}

TDbParam TXDS::BindValue(const std::string& value, const std::string& type, std::string* textOut) {
  const std::string t = Lower(type);
  if (t == "n") {
    double d = 0;
    try {
      d = gf_->strtofloatz(value);
    } catch (const std::exception& e) {
      LogError("\\uXDS\\CAssignParam - ", e.what());
      d = 0;
    }
    if (textOut) *textOut = "n" + value;
    return TDbParam::Number(d);
  }
  if (t == "d") {
    TDateTime dt = 0;
    if (!TryStrToDateTime(value, gf_->ShortDateFormat, dt)) {
      LogError("\\uXDS\\CAssignParam - ", "'" + value + "' is not a valid date");
      dt = StrToDate(gf_->DummyDate(), gf_->ShortDateFormat);
    }
    const std::string text = gf_->ConvertToDBDateTime(DbType(), dt);
    if (textOut) *textOut = "d" + value;
    return TDbParam::Text(text);
  }
  if (textOut) *textOut = "c" + value;
  return TDbParam::Text(value);
}

void TXDS::AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  std::string text;
  TDbParam p = BindValue(ParamValue, ParamType, &text);
  SetParam(ParamNo, std::move(p), text);
}

TXParam TXDS::parambyname(const std::string& name) {
  const std::string wanted = Lower(name);
  for (const auto& n : paramNames_)
    if (Lower(n) == wanted) return TXParam(this, n);
  throw EDatabaseError("Parameter '" + name + "' not found");
}

// ---- TXDS: running and reading ------------------------------------------------------------

TDbResult TXDS::Execute(const std::string& sql, const std::vector<TDbParam>& params, const char* tag) {
  if (!c_->Db) {
    const std::string message = kNoConnection;
    LogError(tag, message);
    throw EDatabaseError(message, true);
  }
  const bool inTransaction = c_->Db->InTransaction();
  const bool traced = gf_->DoDebug->Active();
  const auto start = std::chrono::steady_clock::now();
  if (traced) gf_->DoDebug->Msg("Firing SQL : " + sql);
  for (int attempt = 0;; ++attempt) {
    try {
      TDbResult r = c_->Db->Execute(sql, params);
      if (traced) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        gf_->DoDebug->Msg("Time elapsed = " + std::to_string(ms.count()));
      }
      return r;
    } catch (const EDatabaseError& e) {
      const bool lost = e.LostConnection || c_->Db->IsLost();
      // A lost transaction cannot be replayed: the caller's transaction fails as a whole.
      const bool mayReconnect = (gf_->IsUtil || !gf_->IsService) && !gf_->RaiseErrOnDBReconnect;
      if (attempt == 0 && lost && !inTransaction && mayReconnect && c_->OnReconnect) {
        bool reconnected = false;
        try {
          c_->OnReconnect(*c_);
          reconnected = c_->Db != nullptr;
        } catch (const std::exception&) {
          reconnected = false;
        }
        if (reconnected) {
          if (gf_->IsService) gf_->ServiceReconnected = true;
          continue;
        }
      }
      LogError(tag, e.what());
      throw;
    }
  }
}

void TXDS::Run(bool isSelect, const char* tag) {
  std::vector<TDbParam> params;
  params.reserve(slots_.size());
  for (const auto& s : slots_) params.push_back(s.value);
  TDbResult r = Execute(pgSql_, params, tag);
  rowsAffected_ = r.rowsAffected;
  if (!isSelect) return;
  result_ = std::move(r);
  fields_.clear();
  for (size_t i = 0; i < result_.columns.size(); ++i) fields_.emplace_back(this, static_cast<int>(i));
  row_ = 0;
  active_ = true;
}

void TXDS::open() {
  if (active_) return;
  Run(true, "\\uXDS\\open - ");
}

void TXDS::execsql() { Run(false, "\\uXDS\\execsql - "); }

void TXDS::close() {
  active_ = false;
  result_ = {};
  fields_.clear();
  row_ = 0;
}

void TXDS::ExecuteDirect(const std::string& text) {
  if (!c_->Db) {
    LogError("\\uXDS\\ExecuteDirect - ", kNoConnection);
    throw EDatabaseError(kNoConnection, true);
  }
  try {
    c_->Db->ExecuteDirect(text);
  } catch (const EDatabaseError& e) {
    LogError("\\uXDS\\ExecuteDirect - ", e.what());
    throw;
  }
}

bool TXDS::eof() const { return !active_ || row_ >= static_cast<int>(result_.rows.size()); }
bool TXDS::isempty() const { return !active_ || result_.rows.empty(); }
int TXDS::RecordCount() const { return active_ ? static_cast<int>(result_.rows.size()) : 0; }
void TXDS::first() { row_ = 0; }
void TXDS::next() {
  if (!active_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (row_ < static_cast<int>(result_.rows.size())) ++row_;
}
void TXDS::prior() {
  if (row_ > 0) --row_;
}
void TXDS::last() { row_ = result_.rows.empty() ? 0 : static_cast<int>(result_.rows.size()) - 1; }

TXField* TXDS::findfield(const std::string& name) {
  const std::string wanted = Lower(name);
  for (auto& f : fields_)
    if (Lower(f.FieldName()) == wanted) return &f;
  return nullptr;
}

TXField& TXDS::fieldbyname(const std::string& name) {
  if (TXField* f = findfield(name)) return *f;
  throw EDatabaseError(Name + ": Field '" + name + "' not found");
}

// ---- TXDS: writing one row ----------------------------------------------------------------

void TXDS::ClearEdit() {
  columns_.clear();
  table_.clear();
  where_.clear();
  whereValues_.clear();
  editing_ = inserting_ = false;
}

void TXDS::StartWrite(const std::string& table, const std::string& where, const TBindValues& values,
                      bool editing) {
  CheckSqlIdentifier(table, "table");
  table_ = table;
  where_ = where;
  whereValues_ = values;
  editing_ = editing;
  inserting_ = !editing;
}

void TXDS::Append(const std::string& table) {
  ClearEdit();
  StartWrite(table, {}, {}, false);
}

void TXDS::Edit(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  ClearEdit();
  StartWrite(table, where, whereValues, true);
}

void TXDS::Submit(const std::string& FieldName, const std::string& FieldValue, const std::string& DataType) {
  const std::string name = Lower(FieldName);
  CheckSqlIdentifier(name, "column");
  const std::string type = Lower(DataType);
  std::string value = FieldValue;
  if (type == "d" && !value.empty())
    value = gf_->ConvertToDBDateTime(DbType(), StrToDateTime(value, gf_->ShortDateFormat));
  for (auto& col : columns_) {
    if (col.name == name) {
      col.value = std::move(value);
      col.type = type;
      return;
    }
  }
  columns_.push_back({name, std::move(value), type});
}

namespace {

[[noreturn]] void NotANumber(const std::string& value, const std::string& column) {
  throw EConvertError("'" + value + "' is not a valid number for column " + column);
}

}  // namespace

void TXDS::Post() {
  if (!editing_ && !inserting_) return;
  if (BeforePost) BeforePost(*this);
  if (columns_.empty()) {
    ClearEdit();
    return;
  }
  std::vector<TDbParam> params;
  std::string names, values, sets;
  for (const auto& col : columns_) {
    const std::string marker = "$" + std::to_string(params.size() + 1);
    if (col.type == "n") {
      const std::string v = col.value.empty() ? "0" : col.value;
      double d = 0;
      if (!IsNumericLiteral(v) || !ParseDouble(v, d)) NotANumber(col.value, col.name);
      params.push_back(TDbParam::Number(d));
    } else if (col.value.empty() && (col.type == "d" || inserting_)) {
      params.push_back(TDbParam::Null());
    } else {
      params.push_back(TDbParam::Text(col.value));
    }
    if (inserting_) {
      names += (names.empty() ? "" : ",") + col.name;
      values += (values.empty() ? "" : ",") + marker;
    } else {
      sets += (sets.empty() ? "" : ",") + col.name + "=" + marker;
    }
  }
  std::string sql;
  if (inserting_) {
    sql = "insert into " + table_ + " (" + names + ") values (" + values + ")";
  } else {
    sql = "update " + table_ + " set " + sets;
    if (!where_.empty()) {
      const TParsedSql w = ParseSqlParams(where_, static_cast<int>(params.size()) + 1);
      if (w.names.size() != whereValues_.size())
        throw EDatabaseError(fmt::format("The condition \"{}\" has {} parameters but {} values were given",
                                         where_, w.names.size(), whereValues_.size()));
      for (const auto& v : whereValues_) params.push_back(BindValue(v.Value, v.Type, nullptr));
      sql += " where " + w.sql;
    }
  }
  Execute(sql, params, "\\uXDS\\Post - ");
  ClearEdit();
}

bool TXDS::FindRecord(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  CheckSqlIdentifier(table, "table");
  const TParsedSql w = ParseSqlParams(where);
  if (w.names.size() != whereValues.size())
    throw EDatabaseError(fmt::format("The condition \"{}\" has {} parameters but {} values were given", where,
                                     w.names.size(), whereValues.size()));
  std::vector<TDbParam> params;
  for (const auto& v : whereValues) params.push_back(BindValue(v.Value, v.Type, nullptr));
  const std::string sql = "select * from " + table + (where.empty() ? "" : " where " + w.sql);
  return !Execute(sql, params, "\\uXDS\\FindRecord - ").rows.empty();
}

void TXDS::AddOrEdit(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  const bool found = FindRecord(table, where, whereValues);
  StartWrite(table, where, whereValues, found);
  // Called before the columns are submitted, it only prepares: the caller's Post writes.
  if (!columns_.empty()) Post();
}

void TXDS::DeleteRecord(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  CheckSqlIdentifier(table, "table");
  const bool access = DbType() == "access";
  const TParsedSql w = ParseSqlParams(where);
  if (w.names.size() != whereValues.size())
    throw EDatabaseError(fmt::format("The condition \"{}\" has {} parameters but {} values were given", where,
                                     w.names.size(), whereValues.size()));
  std::vector<TDbParam> params;
  for (const auto& v : whereValues) params.push_back(BindValue(v.Value, v.Type, nullptr));
  const std::string sql = "delete from " + (access ? "\"" + table + "\"" : table) +
                          (where.empty() ? "" : " where " + w.sql);
  // Access may refuse a delete while its own lock file is busy: try again.
  const int attempts = access ? 100 : 1;
  for (int i = 1;; ++i) {
    try {
      Execute(sql, params, "\\uXDS\\DeleteRecord - ");
      return;
    } catch (const EDatabaseError&) {
      if (i >= attempts) throw;
    }
  }
}

std::string TXDS::Literal(const Column& col, bool inInsert) const {
  if (col.type == "n") {
    const std::string v = col.value.empty() ? "0" : col.value;
    if (!IsNumericLiteral(v)) NotANumber(col.value, col.name);
    return v;
  }
  if (col.type == "d") {
    if (col.value.empty()) return "null";
    return gf_->FindAndReplace(gf_->DbDateString, ":value", col.value);
  }
  if (col.value.empty()) return inInsert ? "null" : gf_->MsSql_Unicode_Char + "''";
  return gf_->MsSql_Unicode_Char + QuoteLiteral(DbType(), col.value);
}

std::string TXDS::WhereLiteral(const TBindValue& v) const {
  const std::string t = Lower(v.Type);
  if (t == "d") {
    TDateTime dt = 0;
    if (!TryStrToDateTime(v.Value, gf_->ShortDateFormat, dt)) throw EConvertError("'" + v.Value + "' is not a valid date");
    return gf_->FindAndReplace(gf_->DbDateString, ":value", gf_->ConvertToDBDateTime(DbType(), dt));
  }
  if (t == "n") {
    const std::string n = v.Value.empty() ? "0" : v.Value;
    if (!IsNumericLiteral(n)) throw EConvertError("'" + v.Value + "' is not a valid number");
    return n;
  }
  return gf_->MsSql_Unicode_Char + QuoteLiteral(DbType(), v.Value);
}

std::string TXDS::GenerateInsertQuery(const std::string& TableName) {
  CheckSqlIdentifier(TableName, "table");
  if (inserting_) {
    std::string names, values;
    for (const auto& col : columns_) {
      names += (names.empty() ? "" : ",") + col.name;
      values += (values.empty() ? "" : ",") + Literal(col, true);
    }
    return "insert into " + TableName + " (" + names + ") values (" + values + ");";
  }
  if (!editing_) return "";
  std::string sets;
  for (const auto& col : columns_) sets += (sets.empty() ? "" : ",") + col.name + "=" + Literal(col, false);
  std::string sql = "update " + TableName + " set " + sets;
  if (!where_.empty()) {
    size_t used = 0;
    const std::string where = ReplaceSqlParams(where_, [&](int index, const std::string& name) {
      if (index >= static_cast<int>(whereValues_.size()))
        throw EDatabaseError("No value was given for the parameter :" + name + " of the condition");
      ++used;
      return WhereLiteral(whereValues_[index]);
    });
    if (used != whereValues_.size())
      throw EDatabaseError(fmt::format("The condition \"{}\" has {} parameters but {} values were given", where_,
                                       used, whereValues_.size()));
    sql += " where " + where;
  }
  return sql;
}

}  // namespace qrv
