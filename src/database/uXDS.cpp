/*
 * Runs SQL text with bound parameters over a connection, keeps the returned rows in one cursor and
 * reads them as typed values. New SQL text, or a parameter bound to another value, closes the
 * result, so the next open() runs the statement again. Field objects, navigation and the buffered
 * dataset share that cursor: its row number counts within the filtered view while a filter is on,
 * else within the stored rows. Statements with parameters go through OnConnection, which logs
 * failures and may reconnect once. A row write is started by Append, Edit or AddOrEdit and filled
 * by Submit; Post then sends it with parameters, while GenerateInsertQuery spells it out as SQL
 * text.
 */
#include "database/uXDS.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "database/uCdsFilter.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uPaths.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Reads the engine's notation, with a point whatever the locale. The whole text must be the
// number: " +1.5" gives 1.5, while "1.5 " fails because a character is left over. A number out of
// range fails too, but "nan" and "inf" are read successfully, so callers that need a finite value
// must test for it.
bool ParseDouble(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && *b == ' ') ++b;
  // from_chars takes neither leading blanks nor a plus sign, so both are passed over by hand.
  if (b < e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

// True when s is a number past the double's range ("1e400", or the digits of a numeric
// column that large) or one of the words of NaN and the infinities; below the range it reads
// as 0 and is finite.
bool NonFiniteText(const std::string& s) {
  double d = 0;
  if (ParseDouble(s, d)) return !std::isfinite(d);
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && *b == ' ') ++b;
  if (b < e && *b == '+') ++b;
  // ParseDouble answers false both for text that is no number and for one out of range; this
  // second reading tells the two apart.
  auto r = std::from_chars(b, e, d);
  if (r.ec != std::errc::result_out_of_range || r.ptr != e) return false;
  // Out of range can mean too large or too small. strtod separates them: "1e400" becomes infinity,
  // "1e-400" does not.
  return std::isinf(std::strtod(std::string(b, e).c_str(), nullptr));
}

// A value's text for a message, cut where the digits of a huge number would drown it.
std::string Shown(const std::string& s) { return s.size() > 40 ? s.substr(0, 40) + "..." : s; }

// Reads exactly n digits from position i and moves i past them; fewer throw, further ones are left
// to the caller. With "2024-05" and n = 4 it returns 2024 and leaves i at the "-".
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
  // A colon as the third character means a time alone: "12:30:00" has one there, "2024-05-01" has
  // a digit. The date parts then keep their defaults.
  const bool timeOnly = s.size() > 2 && s[2] == ':';
  if (!timeOnly) {
    p.Year = Digits(s, i, 4);
    if (i >= s.size() || s[i++] != '-') throw EConvertError("'" + s + "' is not a valid date and time");
    p.Month = Digits(s, i, 2);
    if (i >= s.size() || s[i++] != '-') throw EConvertError("'" + s + "' is not a valid date and time");
    p.Day = Digits(s, i, 2);
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
  }
  // The time is optional: a date that ends here, or goes on with something other than a digit,
  // keeps the default time.
  if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    p.Hour = Digits(s, i, 2);
    // The colon may be missing, so "1230" reads as 12:30.
    if (i < s.size() && s[i] == ':') ++i;
    p.Minute = Digits(s, i, 2);
    if (i < s.size() && s[i] == ':') {
      ++i;
      p.Second = Digits(s, i, 2);
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The fraction is cut to milliseconds, not rounded: ".1239" gives 123. A short one is padded
      // below: ".5" gives 5, then 50, then 500.
      int ms = 0, k = 0;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++k)
        if (k < 3) ms = ms * 10 + (s[i] - '0');
      for (; k < 3; ++k) ms *= 10;
      p.MilliSecond = ms;
    }
  }
  // Whatever follows the last part read, such as a zone, is not looked at: "10:00:00+02" gives
  // 10:00 with no shift.
  return EncodeDateTime(p);
}

// Digits of a plain decimal text, leading zeros not counted; 0 for any other text.
int SignificantDigits(const std::string& s) {
  // The 0 for text such as "1e5" also makes a caller's "more than 15 digits" test false, so such
  // text takes the ordinary path through a double.
  int n = 0;
  bool leading = true;
  for (char c : s) {
    if (c == '-' || c == '+' || c == '.') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    // Zeros are skipped up to the first other digit and count after it: "0.0120" has three digits
    // (1, 2, 0).
    if (leading && c == '0') continue;
    leading = false;
    ++n;
  }
  return n;
}

// A decimal longer than a double holds, written with all its digits: trailing zeros of the
// fraction dropped, the session's decimal separator.
std::string ExactDecimal(std::string s, char separator) {
  // Zeros are dropped only when there is a point, so "1200" stays whole, and the point itself
  // stops the loop at the latest. "12.500" becomes "12.5" and then gets the separator; "12.000"
  // becomes "12".
  const size_t point = s.find('.');
  if (point != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    else s[point] = separator;
  }
  return s;
}

}  // namespace

// ---- TXField ------------------------------------------------------------------------------

const TDbValue* TCursor::Cell(int column) const {
  // Null stands for a closed cursor, a position outside the rows and an SQL null alike, so the
  // readers below give their empty value for all three. Index() turns the position into the number
  // of the stored row. The pointer leads into the result and ends with it.
  if (!active || row < 0 || row >= Count()) return nullptr;
  const TDbValue& v = result.rows[Index(row)][column];
  return v ? &v : nullptr;
}

// A field holds a cursor and a column number, no data of its own. The column must still exist in
// the cursor's result, which is why close() and SetResult drop the field objects along with the
// old columns.
const std::string& TXField::FieldName() const { return cur_->result.columns[index_].name; }
TFieldType TXField::DataType() const { return cur_->result.columns[index_].kind; }
int TXField::Size() const { return cur_->result.columns[index_].size; }
bool TXField::IsNull() const { return Cell() == nullptr; }
std::string TXField::RawText() const {
  const TDbValue* v = Cell();
  return v ? **v : std::string();
}

// Formats the engine's text for the session, by the kind of the column. Null gives an empty text;
// text that cannot be read as a date or a number is returned as it came.
std::string TXField::AsString() const {
  const TDbValue* v = Cell();
  if (!v) return "";
  const FieldKind k = DataType();
  const FormatSettings& fs = gf_->ShortDateFormat;
  if (IsDateKind(k)) {
    try {
      const TDateTime dt = ParseIsoDateTime(**v);
      return k == FieldKind::Time ? TimeToStr(dt, fs) : DateTimeToStr(dt, fs);
    } catch (const EConvertError&) {
      return **v;  // "infinity", era suffixes: shown as the engine wrote them
    }
  }
  if (IsFloatKind(k)) {
    // A double carries 15 decimal digits reliably. A longer number is therefore formatted from its
    // text: "12345678901234567.10" keeps its 17 leading digits and loses just the closing zero.
    if (SignificantDigits(**v) > 15) return ExactDecimal(**v, fs.DecimalSeparator);
    double d = 0;
    return ParseDouble(**v, d) ? FloatToStr(d, fs) : **v;
  }
  if (k == FieldKind::Boolean) return AsBoolean() ? "True" : "False";
  return **v;
}

// Null reads as 0, so a caller that must tell it from a stored 0 has to ask IsNull() first. A date
// gives its TDateTime number.
double TXField::AsFloat() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  const FieldKind k = DataType();
  if (IsDateKind(k)) return ParseIsoDateTime(**v);
  if (k == FieldKind::Boolean) return AsBoolean() ? 1 : 0;
  double d = 0;
  // The engine's notation is tried before the session's. The words of NaN and infinity are read
  // here and meet CheckFinite; "1e400" is not, and is refused by the next line before StrToFloat
  // gets to try it.
  if (ParseDouble(**v, d)) return CheckFinite(d, "The field " + FieldName(), **v);
  if (NonFiniteText(**v)) throw ENotFinite("The field " + FieldName(), Shown(**v));
  return StrToFloat(**v, gf_->ShortDateFormat);
}

int64_t TXField::AsInteger() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  // Integer columns are not read through a double, which would change values above 2^53 such as
  // 9007199254740993.
  if (IsIntKind(DataType())) return StrToInt64(**v);
  // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (IsFloatKind(DataType())) return std::llround(AsFloat());
  if (DataType() == FieldKind::Boolean) return AsBoolean() ? 1 : 0;
  return StrToInt64(**v);
}

// Null and empty text read as false. A word outside both lists throws, so "2" is an error and not
// true.
bool TXField::AsBoolean() const {
  const TDbValue* v = Cell();
  if (!v) return false;
  const std::string t = LowerCase(**v);
  if (t == "t" || t == "true" || t == "1" || t == "y" || t == "yes") return true;
  if (t == "f" || t == "false" || t == "0" || t == "n" || t == "no" || t.empty()) return false;
  throw EConvertError("'" + **v + "' is not a valid boolean value");
}

// A date column is read in the engine's notation alone. Other columns try the session's format
// first, so text that both could read gets the session's meaning; if the second reading fails as
// well, its error goes to the caller.
TDateTime TXField::AsDateTime() const {
  const TDbValue* v = Cell();
  if (!v) return 0;
  if (IsDateKind(DataType())) return ParseIsoDateTime(**v);
  TDateTime dt = 0;
  if (TryStrToDateTime(**v, gf_->ShortDateFormat, dt)) return dt;
  return ParseIsoDateTime(**v);
}

// ---- TXParam ------------------------------------------------------------------------------

void TXParam::SetAsString(const std::string& v) { ds_->SetParamByName(name_, TDbParam::Text(v), "c" + v); }
// The last argument is the text by which SetParam sees whether the value changed. Its first letter
// tells the type, so the text "1" and the number 1 ("c1" and "n1") count as different values.
void TXParam::SetAsInteger(int64_t v) {
  ds_->SetParamByName(name_, TDbParam::Number(static_cast<double>(v), std::to_string(v)), "n" + std::to_string(v));
}
void TXParam::SetAsDecimal(const std::string& digits) {
  // The double is an approximation; the digits go along as text, so that a long decimal reaches
  // the driver whole.
  ds_->SetParamByName(name_, TDbParam::Number(std::strtod(digits.c_str(), nullptr), digits), "n" + digits);
}
void TXParam::SetAsFloat(double v) {
  CheckFinite(v, "The parameter " + name_);
  ds_->SetParamByName(name_, TDbParam::Number(v), fmt::format("n{}", v));
}
void TXParam::SetAsDateTime(TDateTime v) {
  // The date is bound as text in the form the engine expects, which ConvertToDBDateTime picks by
  // DbType().
  const std::string text = ds_->gf_->ConvertToDBDateTime(ds_->DbType(), v);
  ds_->SetParamByName(name_, TDbParam::Text(text), "d" + text);
}
void TXParam::SetAsBlob(const std::string& bytes) {
  ds_->SetParamByName(name_, TDbParam::Bytes(bytes), "b" + bytes);
}
void TXParam::Clear() { ds_->SetParamByName(name_, TDbParam::Null(), "null"); }
std::string TXParam::AsString() const {
  // Several slots may bear this name; the first one answers.
  const std::string wanted = LowerCase(name_);
  for (const auto& s : ds_->slots_)
    if (LowerCase(s.name) == wanted) return s.value.text;
  return "";
}

// ---- TXDS: statement and parameters -------------------------------------------------------

TXDS::TXDS(std::string SName, void* /*AOwner*/, TConnection* c, TGeneralFunctions* gfun)
    : Name(std::move(SName)), c_(c), gf_(gfun) {
  // From here on the methods use c_ and gf_ without a test. The connection's Db may still be
  // missing and is tested before each run.
  if (!c_ || !gf_) throw EDatabaseError(kNoConnection);
}

TXDS::~TXDS() = default;

TSqlDialect TXDS::SqlDialect() const { return TSqlDialect::ForEngine(c_ || !gf_->dbase.empty() ? DbType() : "postgre"); }

// The session's engine name goes before the connection's. It is returned as it stands, while the
// connection's is lower-cased, the spelling TSqlDialect::ForEngine compares with.
std::string TXDS::DbType() const { return gf_->dbase.empty() ? LowerCase(c_->DbType) : gf_->dbase; }

void TXDS::LogError(const std::string& tag, const std::string& message) const {
  gf_->DoDebug->LogQuietly(gf_->Qrv_logstr, tag, message);
}

void TSqlLines::Clear() {
  lines_.clear();
  ds_->ApplySql("");
}

void TSqlLines::Add(const std::string& line) {
  lines_.push_back(line);
  // The whole text is parsed again after each line, which empties the parameter slots. Values must
  // therefore be bound after the last Add.
  ds_->ApplySql(Text());
}

void TSqlLines::SetText(const std::string& text) { ds_->SetSqlText(text); }

std::string TSqlLines::Text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) out += (i ? "\n" : "") + lines_[i];
  return out;
}

void TXDS::SetSqlText(const std::string& sql) {
  SQL.lines_.clear();
  // The "<=" keeps the empty line after a closing line break: "a\n" gives the lines "a" and "". An
  // empty text gives no lines at all.
  for (size_t start = 0; start <= sql.size() && !sql.empty();) {
    size_t end = sql.find('\n', start);
    if (end == std::string::npos) end = sql.size();
    std::string line = sql.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    SQL.lines_.push_back(std::move(line));
    start = end + 1;
  }
  // The statement is the text as given, not the lines joined again, so carriage returns dropped
  // from the lines stay in it.
  ApplySql(sql);
}

// The result goes first, since it belongs to the old text. sql_ keeps the text as written, pgSql_
// the parsed form that is run, and each parsed name gets a slot that is unbound and null: earlier
// bindings are lost, even when the new text is the same.
void TXDS::ApplySql(const std::string& sql) {
  close();
  sql_ = sql;
  TParsedSql parsed = ParseSqlParams(sql, SqlDialect());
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
  // Binding the same value again keeps the open result and its position. Another value closes it,
  // because the rows would no longer answer the statement: after "n5", a second "n5" changes
  // nothing and "n6" closes.
  if (s.bound && s.text == text) return;
  close();
  s.value = std::move(value);
  s.text = text;
  s.bound = true;
}

// A name may stand in the statement more than once; each of its slots gets the value, hence the
// loop goes on after a match and passes a copy.
void TXDS::SetParamByName(const std::string& name, TDbParam value, const std::string& text) {
  const std::string wanted = LowerCase(name);
  bool found = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (LowerCase(slots_[i].name) != wanted) continue;
    SetParam(static_cast<int>(i), value, text);
    found = true;
  }
  if (!found) throw EDatabaseError("Parameter '" + name + "' not found");
}

// Turns a value written as text into a parameter, by its type letter: "n" a number, "d" a date,
// any other a text. textOut receives the key that SetParam compares; it is made from the value as
// given, before any conversion.
TDbParam TXDS::BindValue(const std::string& value, const std::string& type, std::string* textOut,
                         const std::string& name) {
  const std::string t = LowerCase(type);
  if (t == "n") {
    // NaN or an infinity written as text ("NAN", "INF") is refused: bound as the 0 of an
    // unreadable number it would store a result that was never computed.
    const std::string trimmed = Trim(value);
    if (NonFiniteText(trimmed)) throw ENotFinite("The number parameter " + name, Shown(trimmed));
    double d = 0;
    try {
      // Text that strtofloatz rejects is logged and bound as 0; the caller gets no error.
      d = gf_->strtofloatz(value);
    } catch (const std::exception& e) {
      LogError("\\uXDS\\CAssignParam - ", e.what());
      d = 0;
    }
    if (textOut) *textOut = "n" + value;
    // A plain literal goes to the driver as its own text: a double keeps only 15 digits.
    const std::string literal = Trim(value);
    // Text that is no plain literal goes as the double alone, since the driver could not take it
    // as a number's own text.
    return IsNumericLiteral(literal) ? TDbParam::Number(d, literal) : TDbParam::Number(d);
  }
  if (t == "d") {
    TDateTime dt = 0;
    if (!TryStrToDateTime(value, gf_->ShortDateFormat, dt)) {
      LogError("\\uXDS\\CAssignParam - ", "'" + value + "' is not a valid date");
      // A date that cannot be read is logged and replaced by the session's dummy date. Submit and
      // WhereLiteral throw in that case instead.
      dt = StrToDate(gf_->DummyDate(), gf_->ShortDateFormat);
    }
    const std::string text = gf_->ConvertToDBDateTime(DbType(), dt);
    if (textOut) *textOut = "d" + value;
    return TDbParam::Text(text);
  }
  if (textOut) *textOut = "c" + value;
  return TDbParam::Text(value);
}

// The name serves the messages of BindValue. ParamNo is tested here because SetParam checks the
// range later, after the value has been converted.
void TXDS::AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  std::string text;
  TDbParam p = BindValue(ParamValue, ParamType, &text,
                         ParamNo >= 0 && ParamNo < static_cast<int>(paramNames_.size()) ? paramNames_[ParamNo]
                                                                                       : std::to_string(ParamNo));
  SetParam(ParamNo, std::move(p), text);
}

// Returns a handle that carries the name as the statement spells it; nothing is bound until one of
// its setters is called. An unknown name fails here already.
TXParam TXDS::parambyname(const std::string& name) {
  const std::string wanted = LowerCase(name);
  for (const auto& n : paramNames_)
    if (LowerCase(n) == wanted) return TXParam(this, n);
  throw EDatabaseError("Parameter '" + name + "' not found");
}

// ---- TXDS: running and reading ------------------------------------------------------------

TDbResult TXDS::Execute(const std::string& sql, const std::vector<TDbParam>& params, const char* tag) {
  // The lambda fetches c_->Db at the moment it is called. A reconnect may put another object
  // there, and the second attempt must use that one, not a pointer taken earlier.
  return OnConnection(sql, tag, [&] { return c_->Db->Execute(sql, params); });
}

TDbResult TXDS::OnConnection(const std::string& sql, const char* tag, const std::function<TDbResult()>& call) {
  if (!c_->Db) {
    const std::string message = kNoConnection;
    LogError(tag, message);
    throw EDatabaseError(message, true);
  }
  // Read before the first attempt, since the decision below depends on whether the call began
  // inside a transaction, whatever the failure did to it.
  const bool inTransaction = c_->Db->InTransaction();
  const bool traced = gf_->DoDebug->Active();
  const auto start = std::chrono::steady_clock::now();
  if (traced) gf_->DoDebug->Msg("Firing SQL : " + sql);
  // At most two calls are made: the first, and one more after a successful reconnect. A failure of
  // the second is logged and thrown, because attempt is then 1. The callback must therefore bear
  // being run twice.
  for (int attempt = 0;; ++attempt) {
    try {
      TDbResult r = call();
      if (traced) {
        // The time counts from before the first attempt, so a reconnect in between is part of it.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        gf_->DoDebug->Msg("Time elapsed = " + std::to_string(ms.count()));
      }
      return r;
    } catch (const EDatabaseError& e) {
      const bool lost = e.LostConnection || c_->Db->IsLost();
      // A lost transaction cannot be replayed: the caller's transaction fails as a whole.
      const bool mayReconnect = (gf_->IsUtil || !gf_->IsService) && !gf_->RaiseErrOnDBReconnect;
      // A retry needs all of this at once: the first attempt, a lost connection, no transaction, a
      // program allowed to reconnect, and a handler to do it. A service that is not a utility gets
      // the error straight away.
      if (attempt == 0 && lost && !inTransaction && mayReconnect && c_->OnReconnect) {
        bool reconnected = false;
        try {
          c_->OnReconnect(*c_);
          reconnected = c_->Db != nullptr;
        } catch (const std::exception&) {
          // The reconnect's own error is dropped; the throw below passes on the error of the
          // statement.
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

// The order of the slots is the order of the statement's markers. A slot that was not bound goes
// as null.
std::vector<TDbParam> TXDS::BoundParams() const {
  std::vector<TDbParam> params;
  params.reserve(slots_.size());
  for (const auto& s : slots_) params.push_back(s.value);
  return params;
}

void TXDS::Run(bool isSelect, const char* tag) {
  // The bounds apply to selects alone; a statement run by execsql ignores MaxRows and MaxBytes.
  // The bounded call captures its own copy of the parameters, which a second attempt can use
  // again.
  const TReadBound bound{MaxRows, MaxBytes};
  TDbResult r = isSelect && !bound.Unbounded() ? OnConnection(pgSql_, tag, [&, params = BoundParams()] {
    return c_->Db->ExecuteAtMost(pgSql_, params, bound);
  })
                                                 : Execute(pgSql_, BoundParams(), tag);
  rowsAffected_ = r.rowsAffected;
  if (isSelect) SetResult(std::move(r));
}

// Makes r the current result and puts the cursor on its first row. The field objects are made
// anew, so references obtained from fieldbyname earlier are no longer valid.
void TXDS::SetResult(TDbResult r) {
  cur_->result = std::move(r);
  fields_.clear();
  for (size_t i = 0; i < cur_->result.columns.size(); ++i) fields_.emplace_back(cur_, gf_, static_cast<int>(i));
  cur_->row = 0;
  cur_->active = true;
  // The old view numbers rows of the old result and must go before anything reads through it. A
  // buffered dataset whose filter is on then builds a new view, so the filter survives a
  // reopening.
  cur_->filtered = false;
  cur_->view.clear();
  if (cds_ && cds_->filteredOn_) cds_->ApplyFilter();
}

// Does nothing on an open result: to read the data again with the same parameters, call close()
// first.
void TXDS::open() {
  if (cur_->active) return;
  Run(true, "\\uXDS\\open - ");
}

// Opens the dataset with its columns and no rows: fields can be looked up, RecordCount() is 0 and
// eof() is true at once. The bound values go along to Describe.
void TXDS::OpenDescribed() {
  if (cur_->active) return;
  const std::vector<TDbParam> params = BoundParams();
  TDbResult r = OnConnection(pgSql_, "\\uXDS\\open - ", [&] {
    TDbResult d;
    d.columns = c_->Db->Describe(pgSql_, params);
    return d;
  });
  rowsAffected_ = 0;
  SetResult(std::move(r));
}

// Rows the statement may return are dropped. A result that is already open stays as it was, with
// its position; rowsAffected_ alone changes.
void TXDS::execsql() { Run(false, "\\uXDS\\execsql - "); }

// The SQL text, the bound slots and the buffered dataset's filter stay, so open() can run the same
// statement again. The field objects end here.
void TXDS::close() {
  cur_->active = false;
  cur_->result = {};
  fields_.clear();
  cur_->row = 0;
  cur_->view.clear();
}

// Bypasses OnConnection: the text is sent once, with no parameters, no trace and no reconnect.
// Errors are logged and passed on.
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

// Tried once, as in ExecuteDirect; a lost connection fails the copy and source is not asked to
// start again.
int64_t TXDS::CopyFrom(const std::string& copySql, const TCopySource& source) {
  if (!c_->Db) {
    LogError("\\uXDS\\CopyFrom - ", kNoConnection);
    throw EDatabaseError(kNoConnection, true);
  }
  try {
    return c_->Db->CopyIn(copySql, source);
  } catch (const EDatabaseError& e) {
    LogError("\\uXDS\\CopyFrom - ", e.what());
    throw;
  }
}

// A closed dataset counts as being at its end, so a loop over eof() stops before it begins. The
// end itself is the position Count(), one past the last row.
bool TXDS::eof() const { return !cur_->active || cur_->row >= cur_->Count(); }
bool TXDS::isempty() const { return !cur_->active || cur_->Count() == 0; }
int TXDS::RecordCount() const { return cur_->active ? cur_->Count() : 0; }
void TXDS::first() { cur_->row = 0; }
void TXDS::next() {
  if (!cur_->active) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  // Stops at Count(), so further calls at the end change nothing, and prior() from there returns
  // to the last row.
  if (cur_->row < cur_->Count()) ++cur_->row;
}
void TXDS::prior() {
  if (cur_->row > 0) --cur_->row;
}
void TXDS::last() { cur_->row = cur_->Count() == 0 ? 0 : cur_->Count() - 1; }

// Names are compared without regard to case and the first match wins. The pointer leads into
// fields_ and holds until the next close or new result.
TXField* TXDS::findfield(const std::string& name) {
  const std::string wanted = LowerCase(name);
  for (auto& f : fields_)
    if (LowerCase(f.FieldName()) == wanted) return &f;
  return nullptr;
}

TXField& TXDS::fieldbyname(const std::string& name) {
  if (TXField* f = findfield(name)) return *f;
  throw EDatabaseError(Name + ": Field '" + name + "' not found");
}

// ---- Buffered mode ------------------------------------------------------------------------

void TXDS::Setbuffered(bool on) {
  // Switching on twice keeps the existing buffered dataset with its filter. Switching off destroys
  // it, so pointers to it must not be kept.
  if (on && !cds_) cds_ = std::make_unique<TClientDataSet>(this);
  if (!on) cds_.reset();
}

// Moves to the first visible row whose key columns all match, and leaves the position alone when
// there is none. It compares the texts of AsString, so key values must be written in the session's
// format, for example with its decimal separator.
bool TClientDataSet::Locate(const std::string& KeyFields, const std::vector<std::string>& KeyValues,
                            bool caseInsensitive) {
  std::vector<int> columns;
  size_t start = 0;
  // Names are split at ";" and trimmed: "id; name" gives two columns. A closing ";" yields one
  // more, empty name, which fieldbyname refuses.
  while (start <= KeyFields.size()) {
    size_t end = KeyFields.find(';', start);
    if (end == std::string::npos) end = KeyFields.size();
    std::string name = KeyFields.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // The distance from the start of fields_ is the column's number.
    columns.push_back(static_cast<int>(&ds_->fieldbyname(name) - ds_->fields_.data()));
    start = end + 1;
  }
  if (columns.size() != KeyValues.size())
    throw EDatabaseError(fmt::format("Locate: {} fields but {} values", columns.size(), KeyValues.size()));
  TCursor& c = *ds_->cur_;
  for (int r = 0; r < c.Count(); ++r) {
    bool all = true;
    for (size_t k = 0; k < columns.size() && all; ++k) {
      const int saved = c.row;
      // Fields read the cursor's current row, so it is moved to r for the reading and put back at
      // once.
      c.row = r;
      const std::string v = ds_->fields_[columns[k]].AsString();
      c.row = saved;
      all = caseInsensitive ? LowerCase(v) == LowerCase(KeyValues[k]) : v == KeyValues[k];
    }
    if (all) {
      c.row = r;
      return true;
    }
  }
  return false;
}

// Removes the current row from the buffer; nothing is sent to the database. Without a filter the
// position stays, so the following row becomes the current one.
void TClientDataSet::Delete() {
  TCursor& c = *ds_->cur_;
  if (!c.active || c.row >= c.Count()) throw EDatabaseError("Cannot delete: the dataset has no current record");
  const int row = c.row;
  c.result.rows.erase(c.result.rows.begin() + c.Index(row));
  if (c.filtered) {
    // The view holds numbers of stored rows, and those after the erased one have moved up: with
    // the view 0, 2, 4, deleting stored row 2 makes the old 4 a 3. It is therefore built again.
    ApplyFilter();
    // ApplyFilter went back to the first row. The old position now holds the following record, or
    // is the end when the last one was deleted.
    c.row = std::min(row, c.Count());
  }
}

// Adds a row to the buffer, not to the database: value goes into the first column and the others
// are null.
void TClientDataSet::AppendRecord(const std::string& value) {
  TCursor& c = *ds_->cur_;
  if (!c.active || c.result.columns.empty()) throw EDatabaseError("Cannot append: the dataset is not open");
  std::vector<TDbValue> row(c.result.columns.size());
  row[0] = value;
  c.result.rows.push_back(std::move(row));
  if (c.filtered) ApplyFilter();
  // When the filter hides the new row, the last visible row becomes the current one instead.
  c.row = c.Count() == 0 ? 0 : c.Count() - 1;
}

TClientDataSet::TClientDataSet(TXDS* ds) : ds_(ds) {}
TClientDataSet::~TClientDataSet() = default;

TXField* TXFields::FindField(const std::string& name) const {
  const std::string wanted = LowerCase(name);
  for (auto& f : *fields_)
    if (LowerCase(f.FieldName()) == wanted) return &f;
  return nullptr;
}

const std::vector<TDbColumn>& TClientDataSet::FieldDefs() const { return ds_->cur_->result.columns; }

void TClientDataSet::SetFilter(const std::string& text) {
  // Parsed into a local first: if the text is malformed, the exception leaves the old text and
  // filter in force.
  std::unique_ptr<TCdsFilter> parsed;
  std::string trimmed = text;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  // While filtering is off the text is merely stored, and the old filter is dropped.
  // SetFiltered(true) parses it then, so errors in it show up at that point.
  if (!trimmed.empty() && filteredOn_) parsed = TCdsFilter::Parse(text);
  filterText_ = text;
  filter_ = std::move(parsed);
  if (filteredOn_) ApplyFilter();
}

void TClientDataSet::SetFiltered(bool on) {
  // Parsing comes before filteredOn_ is set, so a malformed filter leaves filtering off. A blank
  // text makes no filter, and then all rows pass.
  if (on && !filter_ && filterText_.find_first_not_of(" \t\r\n") != std::string::npos)
    filter_ = TCdsFilter::Parse(filterText_);
  filteredOn_ = on;
  if (!on) {
    TCursor& c = *ds_->cur_;
    c.filtered = false;
    c.view.clear();
    c.row = 0;
    return;
  }
  ApplyFilter();
}

void TClientDataSet::ApplyFilter() {
  TCursor& c = *ds_->cur_;
  // The view must be off while rows are tested: c.row then numbers the stored rows, and the fields
  // that Matches looks up read row r itself.
  c.filtered = false;
  c.view.clear();
  c.row = 0;
  if (!filteredOn_) return;
  // Gathered apart and installed at the end, as the cursor must not read through a half-built
  // view. If rows 1 and 3 of five match, the view is {1, 3}, and position 0 then reads stored row
  // 1.
  std::vector<int> view;
  if (c.active) {
    auto find = [this](const std::string& name) { return ds_->findfield(name); };
    for (int r = 0; r < static_cast<int>(c.result.rows.size()); ++r) {
      c.row = r;
      if (!filter_ || filter_->Matches(find, ds_->gf_->ShortDateFormat)) view.push_back(r);
    }
  }
  c.row = 0;
  c.view = std::move(view);
  c.filtered = true;
}

// Stays on the first row that matches, or at the end when none does. The comparison is exact, so a
// fraction must be the same double; a null reads as 0 and thus matches an FValue of 0.
bool QueryLocate(TClientDataSet& Q, const std::string& FName, double FValue) {
  TXField& f = Q.FieldByName(FName);
  for (Q.First(); !Q.Eof(); Q.Next())
    if (f.AsFloat() == FValue) return true;
  return false;
}

std::string setColHeadings(const std::string& cName, TClientDataSet* fontCDS) {
  if (!fontCDS || !fontCDS->Active()) return "";
  TXField* name = fontCDS->FindField("compname");
  TXField* caption = fontCDS->FindField("compcaption");
  if (!name || !caption) return "";
  const std::string wanted = LowerCase(cName);
  // The search walks the dataset's one cursor, so the position is noted here and restored
  // afterwards.
  const int saved = fontCDS->RecNo();
  std::string found;
  bool hit = false;
  // Next runs once more after a hit, before the condition ends the loop; the caption must be
  // copied while its row is still current.
  for (fontCDS->First(); !fontCDS->Eof() && !hit; fontCDS->Next()) {
    if (LowerCase(name->AsString()) != wanted) continue;
    found = caption->AsString();
    hit = true;
  }
  fontCDS->First();
  // RecNo counts from 1: for a saved 3, First and two Next calls lead back to the row.
  for (int i = 1; i < saved && !fontCDS->Eof(); ++i) fontCDS->Next();
  return found;
}

// Writes all stored rows, also those a filter hides. The kind is saved as the number of its
// FieldKind, so renumbering that enum would change the meaning of files already written.
void TClientDataSet::SaveToFile(const std::string& fileName) const {
  const TCursor& c = *ds_->cur_;
  nlohmann::ordered_json j;
  j["columns"] = nlohmann::ordered_json::array();
  for (const auto& col : c.result.columns)
    j["columns"].push_back({{"name", col.name}, {"kind", static_cast<int>(col.kind)}, {"size", col.size}});
  j["rows"] = nlohmann::ordered_json::array();
  for (const auto& row : c.result.rows) {
    nlohmann::ordered_json r = nlohmann::ordered_json::array();
    // An SQL null becomes a JSON null, which keeps it apart from an empty text when loaded again.
    for (const auto& v : row) r.push_back(v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json());
    j["rows"].push_back(std::move(r));
  }
  WriteStringToFile(fileName, j.dump());
}

void TClientDataSet::LoadFromFile(const std::string& fileName) {
  // The file is read into a local result and handed over at the end, so a malformed file leaves
  // the present rows untouched.
  TDbResult r;
  try {
    const auto j = nlohmann::json::parse(ReadFileToString(fileName));
    for (const auto& col : j.at("columns"))
      r.columns.push_back({col.at("name").get<std::string>(), static_cast<FieldKind>(col.at("kind").get<int>()),
                           col.at("size").get<int>()});
    for (const auto& row : j.at("rows")) {
      std::vector<TDbValue> values;
      for (const auto& v : row) values.push_back(v.is_null() ? TDbValue() : TDbValue(v.get<std::string>()));
      // Cells are later fetched by column number without a bounds test, so each row must be
      // exactly as wide as the column list.
      if (values.size() != r.columns.size()) throw EDatabaseError("a row does not match the columns");
      r.rows.push_back(std::move(values));
    }
  } catch (const EInOutError&) {
    // A failure to read the file passes as it is; the handler below rewords errors in the content.
    throw;
  } catch (const std::exception& e) {
    throw EDatabaseError("The dataset file " + fileName + " cannot be read: " + e.what());
  }
  ds_->SetResult(std::move(r));
}

// ---- TXDS: writing one row ----------------------------------------------------------------

void TXDS::ClearEdit() {
  // Ends a pending write: with both flags off, Post does nothing and GenerateInsertQuery gives an
  // empty text.
  columns_.clear();
  table_.clear();
  where_.clear();
  whereValues_.clear();
  editing_ = inserting_ = false;
}

void TXDS::StartWrite(const std::string& table, const std::string& where, const TBindValues& values,
                      bool editing) {
  // The table name becomes part of the SQL text, where no parameter can stand, so it is checked
  // before anything is stored. Columns already submitted are kept: AddOrEdit relies on that, while
  // Append and Edit clear them first.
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

// Gathers one column for the pending write. Submitting a column again, in any case of letters,
// replaces its value and type but keeps its place in the list.
void TXDS::Submit(const std::string& FieldName, std::string value, const std::string& DataType) {
  std::string name = LowerCase(FieldName);
  CheckSqlIdentifier(name, "column");
  const std::string type = LowerCase(DataType);
  // Dates are turned into the engine's form here, so Post and AppendLiteral use the value as it
  // stands. An unreadable date throws; an empty one stays empty and is written as null.
  if (type == "d" && !value.empty())
    value = gf_->ConvertToDBDateTime(DbType(), StrToDateTime(value, gf_->ShortDateFormat));
  for (auto& col : columns_) {
    if (col.name == name) {
      col.value = std::move(value);
      col.type = type;
      return;
    }
  }
  columns_.push_back({std::move(name), std::move(value), type});
}

namespace {

[[noreturn]] void NotANumber(const std::string& value, const std::string& column) {
  throw EConvertError("'" + value + "' is not a valid number for column " + column);
}

}  // namespace

void TXDS::Post() {
  if (!editing_ && !inserting_) return;
  // The handler runs before the test for columns, so one that submits columns itself still gets
  // them written.
  if (BeforePost) BeforePost(*this);
  if (columns_.empty()) {
    ClearEdit();
    return;
  }
  std::vector<TDbParam> params;
  // A text goes to the driver moved, not copied (a log row may carry a whole answer); a failed
  // write puts each back.
  std::vector<std::pair<std::string*, size_t>> moved;
  std::string names, values, sets;
  const std::string dbtype = DbType();
  for (auto& col : columns_) {
    // The marker is numbered before its parameter is added: with two parameters present, the next
    // column gets "$3".
    const std::string marker = "$" + std::to_string(params.size() + 1);
    if (col.type == "n") {
      const std::string v = col.value.empty() ? "0" : col.value;
      double d = 0;
      // Both tests must pass: the text has the form of a literal, and it fits a double. The text
      // goes along with the double to keep its digits.
      if (!IsNumericLiteral(v) || !ParseDouble(v, d)) NotANumber(col.value, col.name);
      params.push_back(TDbParam::Number(d, v));
    } else if (col.value.empty() && (col.type == "d" || inserting_)) {
      // An empty date is null in both kinds of write. An empty text is null in an insert, but an
      // update stores it as an empty text, so clearing a column by Submit does not make it null.
      params.push_back(TDbParam::Null());
    } else {
      // The parameter is noted by its position, because params may move its elements as it grows.
      moved.emplace_back(&col.value, params.size());
      params.push_back(TDbParam::Text(std::move(col.value)));
    }
    if (inserting_) {
      if (!names.empty()) names += ',';
      AppendColumnName(names, dbtype, col.name);
      values += (values.empty() ? "" : ",") + marker;
    } else {
      if (!sets.empty()) sets += ',';
      AppendColumnName(sets, dbtype, col.name);
      sets += "=" + marker;
    }
  }
  std::string sql;
  if (inserting_) {
    sql = "insert into " + table_ + " (" + names + ") values (" + values + ")";
  } else {
    sql = "update " + table_ + " set " + sets;
    if (!where_.empty()) {
      // The condition's markers continue after the columns': with three columns its first one is
      // number 4. Its values must be appended in the same order.
      const TParsedSql w = ParseSqlParams(where_, SqlDialect(), static_cast<int>(params.size()) + 1);
      for (auto& p : BindAll(where_, w, whereValues_)) params.push_back(std::move(p));
      sql += " where " + w.sql;
    }
  }
  try {
    Execute(sql, params, "\\uXDS\\Post - ");
  } catch (...) {
    // When the statement fails, the texts go back into columns_ and the write stays pending, so
    // the caller may correct something and call Post again.
    for (const auto& [value, k] : moved) *value = std::move(params[k].text);
    throw;
  }
  ClearEdit();
}

// Tells whether any row meets the condition; an empty condition asks whether the table has rows at
// all. The matching rows are all fetched for this, so the condition should be a narrow one.
bool TXDS::FindRecord(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  CheckSqlIdentifier(table, "table");
  const TParsedSql w = ParseSqlParams(where, SqlDialect());
  const std::vector<TDbParam> params = BindAll(where, w, whereValues);
  const std::string sql = "select * from " + table + (where.empty() ? "" : " where " + w.sql);
  return !Execute(sql, params, "\\uXDS\\FindRecord - ").rows.empty();
}

void TXDS::AddOrEdit(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  const bool found = FindRecord(table, where, whereValues);
  // A found row makes the write an update, otherwise it is an insert, which leaves the condition
  // unused. Columns submitted before this call are kept and written.
  StartWrite(table, where, whereValues, found);
  // Called before the columns are submitted, it only prepares: the caller's Post writes.
  if (!columns_.empty()) Post();
}

void TXDS::DeleteRecord(const std::string& table, const std::string& where, const TBindValues& whereValues) {
  CheckSqlIdentifier(table, "table");
  const bool access = DbType() == "access";
  const TParsedSql w = ParseSqlParams(where, SqlDialect());
  const std::vector<TDbParam> params = BindAll(where, w, whereValues);
  // An empty condition deletes every row of the table.
  const std::string sql = "delete from " + (access ? "\"" + table + "\"" : table) +
                          (where.empty() ? "" : " where " + w.sql);
  // Access may refuse a delete while its own lock file is busy: try again.
  const int attempts = access ? 100 : 1;
  // For Access up to 100 attempts follow one another without a pause, whatever the database error
  // was; each failure is logged by OnConnection and the last is thrown. Other engines get one
  // attempt.
  for (int i = 1;; ++i) {
    try {
      Execute(sql, params, "\\uXDS\\DeleteRecord - ");
      return;
    } catch (const EDatabaseError&) {
      if (i >= attempts) throw;
    }
  }
}

// Values go to the placeholders by position, so the counts must be equal; otherwise a value would
// be missing or left over. The placeholder's name is passed along for messages.
std::vector<TDbParam> TXDS::BindAll(const std::string& where, const TParsedSql& w, const TBindValues& values) {
  if (w.names.size() != values.size())
    throw EDatabaseError(fmt::format("The condition \"{}\" has {} parameters but {} values were given", where,
                                     w.names.size(), values.size()));
  std::vector<TDbParam> params;
  for (size_t i = 0; i < values.size(); ++i) params.push_back(BindValue(values[i].Value, values[i].Type, nullptr, w.names[i]));
  return params;
}

void TXDS::WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                       const std::string& stm, bool isblob, const TBindValues& whereValues) {
  CheckSqlIdentifier(fname, "column");
  CheckSqlIdentifier(table, "table");
  std::vector<TDbParam> params{isblob ? TDbParam::Bytes(stm) : TDbParam::Text(stm)};
  // The stream is parameter 1, so the condition's markers start at 2.
  const TParsedSql w = ParseSqlParams(where, SqlDialect(), 2);
  for (auto& p : BindAll(where, w, whereValues)) params.push_back(std::move(p));
  const std::string sql = "update " + table + " set " + fname + " = $1" + (where.empty() ? "" : " where " + w.sql);
  Execute(sql, params, "\\uXDS\\WriteStream - ");
}

namespace {

// An empty item between separators is kept as an empty input: "a~~b" gives "a", "" and "b". "a~b~"
// gives two items and an empty list none.
std::vector<std::string> SplitInputs(const std::string& invars) {
  std::vector<std::string> items;
  if (invars.empty()) return items;
  size_t start = 0;
  while (true) {
    const size_t end = invars.find('~', start);
    if (end == std::string::npos) {
      items.push_back(invars.substr(start));
      break;
    }
    items.push_back(invars.substr(start, end - start));
    start = end + 1;
    if (start == invars.size()) break;  // a closing "~" ends the list
  }
  return items;
}

// Names are trimmed and blank ones left out, so "a, ,b" gives two names, unlike the inputs, where
// an empty item has its place.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string n = list.substr(start, end - start);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    if (!n.empty()) names.push_back(n);
    start = end + 1;
  }
  return names;
}

}  // namespace

std::string TXDS::StoredProcExec(const std::string& spName, const std::string& invars, const std::string& outvars) {
  // The name is put into the SQL text in the letter case the connection asks for, and is then
  // checked as an identifier.
  const std::string name = c_->LowerCaseNames ? LowerCase(spName) : UpperCase(spName);
  CheckSqlIdentifier(name, "procedure");
  const std::vector<std::string> inputs = SplitInputs(invars);
  const std::vector<std::string> outputs = SplitNames(outvars);
  std::vector<TDbParam> params;
  std::string args;
  for (const auto& v : inputs) {
    params.push_back(TDbParam::Text(v));
    args += (args.empty() ? "$" : ",$") + std::to_string(params.size());
  }
  // Each output takes a null in the argument list, after the inputs: two inputs and one output
  // make "call p($1,$2,null)". The procedure must declare its parameters in that order.
  for (size_t i = 0; i < outputs.size(); ++i) args += args.empty() ? "null" : ",null";
  std::optional<TTransactionScope> guard;
  try {
    guard.emplace(*c_, TTransactionScope::EKind::Statement);
    const TDbResult r = Execute("call " + name + "(" + args + ")", params, "\\uXDS\\DStoredProcExec - ");
    if (guard) guard->Commit();
    std::string out;
    for (size_t i = 0; i < outputs.size(); ++i) {
      // A cursor made for the moment lets TXField format the value as a dataset's field would;
      // with no row returned the value is empty.
      TCursor row;
      row.result = r;
      row.active = true;
      int column = -1;
      for (size_t k = 0; k < r.columns.size(); ++k)
        if (LowerCase(r.columns[k].name) == LowerCase(outputs[i])) column = static_cast<int>(k);
      // An output that no column bears by name is taken by its position, if the result has that
      // many columns.
      if (column < 0 && i < r.columns.size()) column = static_cast<int>(i);
      const std::string value = column < 0 ? "" : TXField(&row, gf_, column).AsString();
      out += outputs[i] + "=" + value + "~";
    }
    return out;
  } catch (const std::exception& e) {
    // the scope rolls back to its savepoint; a connection that is gone fails the caller with it
    guard.reset();
    gf_->DoDebug->Msg("Error in stored procedure : " + name);
    gf_->DoDebug->Msg("Error Message : " + std::string(e.what()));
    throw;
  }
}

std::string TXDS::Literal(const Column& col, bool inInsert) const {
  std::string out;
  AppendLiteral(out, col, inInsert, DbType());
  return out;
}

// Writes a submitted value as SQL text, following the same rules as Post: an empty number is 0, an
// empty date null, an empty text null in an insert and '' in an update.
void TXDS::AppendLiteral(std::string& out, const Column& col, bool inInsert, const std::string& dbtype) const {
  if (col.type == "n") {
    if (col.value.empty()) {
      out += '0';
      return;
    }
    // A number stands in the SQL without quotes, so it must be a plain literal and nothing else.
    if (!IsNumericLiteral(col.value)) NotANumber(col.value, col.name);
    out += col.value;
    return;
  }
  if (col.type == "d") {
    // DbDateString is the engine's way to write a date, with ":value" in the place of the text;
    // Submit has already converted that text.
    out += col.value.empty() ? std::string("null") : gf_->FindAndReplace(gf_->DbDateString, ":value", col.value);
    return;
  }
  if (col.value.empty()) {
    if (inInsert) {
      out += "null";
      return;
    }
    out += gf_->MsSql_Unicode_Char;
    out += "''";
    return;
  }
  out += gf_->MsSql_Unicode_Char;
  out += QuoteLiteral(dbtype, col.value);
}

// The counterpart of BindValue for SQL text, but stricter: an unreadable date or number throws,
// where BindValue would bind a substitute. An empty number is still 0.
std::string TXDS::WhereLiteral(const TBindValue& v) const {
  const std::string t = LowerCase(v.Type);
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

// Gives the pending write as SQL text with the values spelled out, and runs nothing. The write
// stays pending, so Post can still follow; BeforePost is not called here. The insert ends with
// ";", the update does not.
std::string TXDS::GenerateInsertQuery(const std::string& TableName) {
  CheckSqlIdentifier(TableName, "table");
  if (inserting_) {
    const std::string dbtype = DbType();
    // An estimate that saves repeated growing of the string; too small a value would cost time,
    // not correctness.
    size_t size = TableName.size() + 32;
    for (const auto& col : columns_) size += col.name.size() + col.value.size() + 8;
    std::string sql;
    sql.reserve(size);
    sql += "insert into ";
    sql += TableName;
    sql += " (";
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i) sql += ',';
      AppendColumnName(sql, dbtype, columns_[i].name);
    }
    sql += ") values (";
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i) sql += ',';
      AppendLiteral(sql, columns_[i], true, dbtype);
    }
    sql += ");";
    return sql;
  }
  if (!editing_) return "";
  const std::string dbtype = DbType();
  std::string sets;
  for (const auto& col : columns_) {
    if (!sets.empty()) sets += ',';
    AppendColumnName(sets, dbtype, col.name);
    sets += '=';
    sets += Literal(col, false);
  }
  std::string sql = "update " + TableName + " set " + sets;
  if (!where_.empty()) {
    size_t used = 0;
    // Each placeholder of the condition is replaced by the literal of the value at its index. Too
    // few values are caught inside the callback, too many by the count afterwards: two
    // placeholders and three values leave used at 2 and throw.
    const std::string where = ReplaceSqlParams(where_, SqlDialect(), [&](int index, const std::string& name) {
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

// For cleanup paths, where an exception from close() would hide the first error or, in a noexcept
// function, end the program. Null is accepted.
void CloseQuietly(TXDS* ds) noexcept {
  if (!ds) return;
  try {
    ds->close();
  } catch (...) {
  }
}

// Closes before destroying and leaves the pointer null, so a second call does nothing.
void ReleaseQuietly(std::unique_ptr<TXDS>& ds) noexcept {
  CloseQuietly(ds.get());
  ds.reset();
}

}  // namespace qrv
