// SQL functions and query cursors: named selects held open between calls.
#include <fmt/format.h>

#include <algorithm>

#include "database/uSqlLiteral.h"
#include "database/uSqlScanner.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* const kUnableSQLGet = "Unable to Evaluate an expression : SQLGet";

bool IsComponentName(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// {name} placeholders are replaced by variable values. The SQL text supplies the quotes, so a
// value inside a quoted literal is escaped for the engine, and a value standing anywhere else
// must be a number (or, in plain SQL, a list of numbers and quoted literals): a value never
// changes what the statement does. The walk is the engine's lexer (TSqlScanner), so that quote
// characters in comments, identifiers and dollar-quoted bodies do not count as literal delimiters.
std::string TEVAL::ReplaceBraces(const std::string& text) {
  return ReplaceBraces(text, [this](const std::string& name) { return GetVarValue(name); });
}

std::string TEVAL::ReplaceBraces(const std::string& text,
                                 const std::function<std::string(const std::string&)>& valueOf) {
  return ReplaceBraces(qrv->DbType(), text, [&valueOf](const std::string& name, bool) { return valueOf(name); });
}

std::string TEVAL::ReplaceBraces(std::string_view db, const std::string& text, const TBraceValue& valueOf) {
  const TSqlDialect dialect = TSqlDialect::ForEngine(db);
  TSqlScanner sc(text, dialect);
  std::string out;
  out.reserve(text.size() + 16);
  const size_t n = text.size();
  while (!sc.AtEnd()) {
    const size_t i = sc.Pos();
    if (text[i] != '{') {
      out.append(text, i, sc.Step());
      continue;
    }
    const size_t close = text.find('}', i + 1);
    if (close == std::string::npos) throw EEvalError("Invalid sql " + text);
    const std::string name = text.substr(i + 1, close - i - 1);
    const bool inLiteral = sc.Place() == TSqlPlace::Literal;
    const std::string value = valueOf(name, inLiteral);
    if (inLiteral) {
      // The text's own backslash would escape the value's first character: it stays a backslash.
      if (sc.AfterBackslash()) out.push_back('\\');
      const bool escapes = sc.LiteralEscapes();
      for (char v : value) {
        if (v == '\0') throw EEvalError(fmt::format("The value of {} holds a NUL character", name));
        if (v == '\'') out.push_back('\'');
        if (v == '\\' && escapes) out.push_back('\\');
        out.push_back(v);
      }
    } else if (IsNumericLiteral(value) ||
               (sc.Place() == TSqlPlace::Code && IsLiteralList(value, dialect))) {
      // A blank keeps the value its own token: "10-" and "-5" would make a comment, a quote
      // or a literal prefix (E, N) next to a quoted list would merge the literals.
      const char before = out.empty() ? ' ' : out.back();
      const char after = close + 1 < n ? text[close + 1] : ' ';
      const bool joinsBefore = (before == '-' && value.front() == '-') ||
                               (value.front() == '\'' && (before == '\'' || IsIdentChar(before)));
      if (joinsBefore) out.push_back(' ');
      out += value;
      if (value.back() == '\'' && (after == '\'' || IsIdentChar(after))) out.push_back(' ');
    } else {
      throw EEvalError(fmt::format(
          "The value of {} is not a number or a quoted list and cannot stand unquoted in SQL", name));
    }
    sc.Skip(close + 1 - i);
  }
  return out;
}

void TEVAL::ReplaceParams(TEvalQuery& Q) {
  if (Q.SqlText().find('{') != std::string::npos) Q.SetSqlText(ReplaceBraces(Q.SqlText()));
  const std::vector<std::string> names = Q.ParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string value = GetVarValue(names[i]);
    const std::string type = LastVarType;
    if (type == "n" && value.empty()) value = "0";
    Q.AssignParam(static_cast<int>(i), value, type);
  }
}

TExprQuery* TEVAL::FindQuery(const std::string& name) {
  const std::string component = "Expr_" + name;
  for (TExprQuery& q : QueryList)
    if (q.name == component) return &q;
  return nullptr;
}

void TEVAL::FireSQL(const std::string& name, const std::string& sqlText) {
  std::string sql = parse::Trim(sqlText);
  if (!IsComponentName(name))
    throw EEvalError(fmt::format("\"Expr_{}\" is not a valid component name.", name));
  bool isSelect = parse::StartsWithText(sql, "select");
  TExprQuery* target = FindQuery(name);
  TExprQuery loose;
  if (target == nullptr) {
    loose.name = "Expr_" + name;
    loose.q = qrv->NewQuery("Parse_FireSQL_" + name);
    if (isSelect) {
      QueryList.push_back(std::move(loose));
      target = &QueryList.back();
    } else {
      target = &loose;
    }
  }
  target->q->Close();
  if (qrv->DbType() == "postgre" && parse::StartsWithText(sql, "call")) {
    sql = "select " + sql.substr(4);
    isSelect = false;
  }
  target->q->SetSqlText(sql);
  ReplaceParams(*target->q);
  if (isSelect || gf->RemoteLogin) {
    OpenWithinRoom(*target->q);
    target->row = 0;
    target->bof = true;
    target->eof = target->q->RecordCount() == 0;
  } else {
    target->q->ExecSQL();
  }
  if (!isSelect) {
    target->q->Close();
    const std::string component = target->name;
    if (target != &loose) {
      QueryList.erase(std::remove_if(QueryList.begin(), QueryList.end(),
                                     [&](const TExprQuery& q) { return q.name == component; }),
                      QueryList.end());
    }
  }
}

std::string TEVAL::SQLGet(const std::string& name, const std::string& field) {
  TExprQuery* q = FindQuery(name);
  if (q == nullptr) return {};
  if (q->q->SqlText().empty()) throw EEvalError(kUnableSQLGet);
  const int idx = q->q->FieldIndex(field);
  if (idx < 0) throw EEvalError(kUnableSQLGet);
  if (q->row < 0 || q->row >= q->q->RecordCount()) return {};
  return q->q->FieldText(q->row, idx);
}

std::string TEVAL::FindRecord(const std::string& name, const std::string& field, const std::string& value) {
  TExprQuery* q = FindQuery(name);
  if (q == nullptr) return {};
  if (q->q->SqlText().empty()) throw EEvalError(kUnableSQLGet);
  const int idx = q->q->FieldIndex(field);
  if (idx < 0) throw EEvalError(std::string(kUnableSQLGet) + field);
  const int n = q->q->RecordCount();
  if (q->q->FieldIsNumeric(idx)) {
    const FormatSettings& fs = gf->ShortDateFormat;
    const double wanted = StrToFloat(value, fs);
    for (int r = 0; r < n; ++r) {
      double v = 0;
      const std::string text = q->q->FieldText(r, idx);
      if (!text.empty() && !TryStrToFloat(text, fs, v)) continue;
      if (v == wanted) {
        q->row = r;
        q->eof = false;
        q->bof = r == 0;
        return "T";
      }
    }
    q->row = n > 0 ? n - 1 : 0;
    q->eof = true;
    q->bof = n == 0;
    return "F";
  }
  for (int r = 0; r < n; ++r) {
    if (parse::SameText(q->q->FieldText(r, idx), value)) {
      q->row = r;
      q->eof = false;
      q->bof = r == 0;
      return "T";
    }
  }
  return "F";
}

std::string TEVAL::GetDelimitedStr(const std::string& sql, const std::string& field,
                                   const std::string& delimiter) {
  std::string result;
  if (!parse::StartsWithText(sql, "select ")) return result;
  std::unique_ptr<TEvalQuery> q = qrv->NewQuery("nolds_Parse_GetDelimitedStr");
  q->SetSqlText(sql);
  if (sql.find('{') != std::string::npos) q->SetSqlText(ReplaceBraces(sql));
  const std::vector<std::string> names = q->ParamNames();
  for (size_t i = 0; i < names.size(); ++i) q->AssignParam(static_cast<int>(i), GetVarValue(names[i]), "c");
  OpenWithinRoom(*q);
  const int idx = q->FieldIndex(field);
  if (idx >= 0) {
    static const std::string kComma = ",";
    const std::string& d = delimiter.empty() ? kComma : delimiter;
    const int n = q->RecordCount();
    // The joined text gets its room from the budget, whole, before any of it is built.
    std::uint64_t bytes = n > 0 ? static_cast<std::uint64_t>(n - 1) * d.size() : 0;
    for (int r = 0; r < n && bytes <= BytesRoom(); ++r) bytes += q->FieldText(r, idx).size();
    ReserveBytes(bytes);
    result.reserve(static_cast<size_t>(bytes));
    for (int r = 0; r < n; ++r) {
      if (r > 0) result += d;
      result += q->FieldText(r, idx);
    }
  }
  q->Close();
  return result;
}

std::string TEVAL::SQLCursor(char op, const std::string& name) {
  TExprQuery* q = FindQuery(name);
  if (q == nullptr) return op == 'c' ? "0" : (op == 'e' || op == 'b') ? "F" : "";
  if (q->q->SqlText().empty()) throw EEvalError(kUnableSQLGet);
  const int n = q->q->RecordCount();
  auto fail = [this](const char* message) {
    Trace(message);
    throw EEvalError(message);
  };
  switch (op) {
    case 'n':
      if (q->eof) fail("No more records.It is end of file.");
      if (q->row + 1 < n) {
        ++q->row;
        q->bof = false;
      } else {
        q->eof = true;
      }
      return {};
    case 'p':
      if (q->bof) fail("No more records.It is beginning of file.");
      if (q->row > 0) {
        --q->row;
        q->eof = false;
      } else {
        q->bof = true;
      }
      return {};
    case 'f':
      if (n == 0) fail("No records found.");
      q->row = 0;
      q->bof = true;
      q->eof = false;
      return {};
    case 'l':
      if (n == 0) fail("No records found.");
      q->row = n - 1;
      q->eof = true;
      q->bof = false;
      return {};
    case 'c': return std::to_string(n);
    case 'e': return q->eof ? "T" : "F";
    case 'b': return q->bof ? "T" : "F";
    default: return {};
  }
}

}  // namespace qrv
