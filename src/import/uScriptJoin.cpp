#include "import/uScriptJoin.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "database/uSqlScanner.h"
#include "import/uStagingFile.h"

namespace qrv {
namespace {

constexpr std::string_view kInsert = "insert into ";
constexpr std::string_view kValues = ") values (";

// The scripts are the import's PostgreSQL scripts: their text is read as that engine reads it.
const TSqlDialect& ScriptDialect() {
  static const TSqlDialect dialect = TSqlDialect::ForEngine("postgre");
  return dialect;
}

// The place of the first of the characters in s, or npos (a plain loop: find_first_of asks
// memchr once per character).
template <typename IsStop>
size_t FindFirst(std::string_view s, size_t from, IsStop isStop) {
  for (size_t i = from; i < s.size(); ++i)
    if (isStop(s[i])) return i;
  return std::string_view::npos;
}

// The head of an insert, up to and including " values", when it holds only names; false for
// anything else.
bool InsertHead(std::string_view line, std::string_view& head) {
  if (line.substr(0, kInsert.size()) != kInsert) return false;
  const size_t v = line.find(kValues);
  if (v == std::string_view::npos) return false;
  // The head holds only names: no quotes, comments or statement ends.
  head = line.substr(0, v + kValues.size() - 2);
  return FindFirst(head, 0, [](char c) { return c == '\'' || c == '"' || c == ';' || c == '-' || c == '/'; }) ==
         std::string_view::npos;
}

// Script text is read byte by byte as the statement parser does: only ASCII letters and digits
// make words.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// w, in any case, is the lower-case word.
bool IsWord(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i] >= 'A' && w[i] <= 'Z' ? static_cast<char>(w[i] - 'A' + 'a') : w[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool IsLiteralWord(std::string_view w) {
  return IsWord(w, "null") || IsWord(w, "true") || IsWord(w, "false") || IsWord(w, "to_timestamp") ||
         IsWord(w, "to_date");
}

// A run of a row's code computes nothing from the database: it holds only numbers, null, true,
// false and the date conversion functions.
bool CodeHoldsOnlyLiterals(std::string_view run) {
  for (size_t i = 0; i < run.size();) {
    const char c = run[i];
    if (IsDigit(c) || c == '.') {
      // A number, its exponent included.
      while (i < run.size() && (IsWordChar(run[i]) || run[i] == '.' ||
                                ((run[i] == '+' || run[i] == '-') && (run[i - 1] == 'e' || run[i - 1] == 'E'))))
        ++i;
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < run.size() && IsWordChar(run[i])) ++i;
      if (!IsLiteralWord(run.substr(start, i - start))) return false;
    } else if (c == '(' || c == ')' || c == ',' || c == ' ' || c == '-' || c == '+') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The characters of a row's code SplitInsert looks at.
const TSqlCodeStops& RowStops() {
  static const TSqlCodeStops stops(ScriptDialect(), "();$\\/");
  return stops;
}

// The split of one single-row insert: its head up to and including " values" and its row
// "(...)". False for anything else. With onlyLiterals, also whether the row computes nothing
// from the database: outside quoted texts, only what CodeHoldsOnlyLiterals allows.
bool SplitInsert(std::string_view line, std::string_view& head, std::string_view& row,
                 bool* onlyLiterals = nullptr) {
  if (!InsertHead(line, head)) return false;
  const size_t v = head.size() - (kValues.size() - 2);  // where ") values (" begins
  if (line.size() < v + kValues.size() + 2 || line.substr(line.size() - 2) != ");") return false;
  row = line.substr(v + kValues.size() - 1, line.size() - 1 - (v + kValues.size() - 1));
  // The row must be one parenthesised list: in code its first "(" closes at its last
  // character, and it holds no statement end, comment, quoted name or dollar-quoted body.
  int depth = 0;
  if (onlyLiterals) *onlyLiterals = true;
  const TSqlCodeStops& stops = RowStops();
  TSqlScanner sc(row, ScriptDialect());
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const size_t n = sc.StepRun(stops);
    if (sc.Place() != TSqlPlace::Code) {
      // An escape-string prefix (E'...') reads backslashes: such rows stay alone.
      if (sc.Place() != TSqlPlace::Literal || sc.LiteralEscapes()) return false;
      sc.TakeQuoted();
      continue;
    }
    // No stop stands inside a number or word: code read run by run reads as it would whole.
    if (onlyLiterals && *onlyLiterals) *onlyLiterals = CodeHoldsOnlyLiterals(row.substr(at, n));
    if (!stops[row[at]]) continue;  // a run of characters that mean nothing here
    for (size_t i = at; i < at + n; ++i) {
      switch (row[i]) {
        case '(': ++depth; break;
        case ')':
          if (--depth == 0 && i + 1 != row.size()) return false;
          break;
        case ';':
        case '$':
        case '\\': return false;
        case '/':
          if (i + 1 < row.size() && row[i + 1] == '/') return false;
          break;
        default: break;
      }
    }
  }
  return sc.Place() == TSqlPlace::Code && depth == 0;
}

// The table name of a head "insert into <name> (<columns>) values".
std::string_view HeadTable(std::string_view head) {
  std::string_view rest = head.substr(kInsert.size());
  rest = rest.substr(0, rest.find('('));
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest;
}

struct TRunLine {
  size_t line;
  const TInsertTarget* target;
};

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The run's lines table by table, or nothing when the order could be seen.
std::vector<size_t> RegroupedRun(const std::vector<TRunLine>& run) {
  std::vector<const TInsertTarget*> tables;  // in order of first appearance
  std::vector<std::vector<size_t>> lines;
  for (const TRunLine& r : run) {
    size_t t = 0;
    while (t < tables.size() && tables[t]->id != r.target->id) ++t;
    if (t == tables.size()) {
      tables.push_back(r.target);
      lines.emplace_back();
    }
    lines[t].push_back(r.line);
  }
  if (tables.size() < 2) return {};
  for (size_t a = 0; a < tables.size(); ++a)
    for (size_t b = 0; b < tables.size(); ++b) {
      if (a == b) continue;
      // A row pointing to a table that now comes after it could lose its parent.
      if (b > a && Contains(tables[a]->refers, tables[b]->id)) return {};
      for (const std::string& s : tables[a]->sequences)
        if (Contains(tables[b]->sequences, s)) return {};
    }
  std::vector<size_t> order;
  order.reserve(run.size());
  for (const auto& l : lines) order.insert(order.end(), l.begin(), l.end());
  return order;
}


// ---- Batches ------------------------------------------------------------------------------

enum class TValueKind { Null, Text, Number, Bool, Date };

// One literal of a row: its kind, its value as text, and for a date conversion the function
// and its template as written ("to_timestamp", "'dd/mm/yyyy'").
struct TLiteral {
  TValueKind kind = TValueKind::Null;
  std::string value;
  std::string convert;
};

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// A quoted text at i, without its quotes and with doubled quotes single; false when there is
// none or it holds a backslash (whose reading depends on the server's settings).
bool ReadQuoted(std::string_view s, size_t& i, std::string& value, std::string_view* raw = nullptr) {
  if (i >= s.size() || s[i] != '\'') return false;
  const std::string_view t = s.substr(i);
  TSqlScanner sc(t, ScriptDialect());
  sc.Step();  // the opening quote
  const TSqlQuotedRest rest = sc.TakeQuoted();
  if (sc.Place() != TSqlPlace::Code || rest.backslash) return false;
  const std::string_view text = t.substr(0, 1 + rest.size);
  if (raw) *raw = text;
  i += text.size();
  value.clear();
  if (!rest.doubled) {
    value.append(text.substr(1, text.size() - 2));
    return true;
  }
  // The value with each doubled quote once: the scanner's tokens between the quotes.
  TSqlScanner parts(text, ScriptDialect());
  parts.Step();
  while (parts.Place() != TSqlPlace::Code) {
    const size_t at = parts.Pos();
    const size_t n = parts.StepRun();
    if (parts.Place() == TSqlPlace::Code) break;  // the closer
    value.append(text.substr(at, n == 2 && text[at] == '\'' ? 1 : n));
  }
  return true;
}

// A number as the statement's parser reads one: digits with an optional point and exponent, an
// optional minus before it. A minus zero stays out (its float reading depends on the path).
bool ReadNumber(std::string_view s, size_t& i, std::string& value) {
  const size_t start = i;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0, nonZero = 0;
  auto readDigits = [&] {
    while (i < s.size() && IsDigit(s[i])) {
      ++digits;
      if (s[i] != '0') ++nonZero;
      ++i;
    }
  };
  readDigits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    readDigits();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t e = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == e) return false;
  }
  if (i < s.size() && IsWordChar(s[i])) return false;
  if (s[start] == '-' && nonZero == 0) return false;
  value.assign(s.substr(start, i - start));
  return true;
}

bool ReadLiteral(std::string_view s, size_t& i, TLiteral& lit) {
  lit.convert.clear();
  if (i >= s.size()) return false;
  if (s[i] == '\'') {
    lit.kind = TValueKind::Text;
    return ReadQuoted(s, i, lit.value);
  }
  if (s[i] == '-' || s[i] == '.' || IsDigit(s[i])) {
    lit.kind = TValueKind::Number;
    return ReadNumber(s, i, lit.value);
  }
  const size_t start = i;
  while (i < s.size() && IsWordChar(s[i])) ++i;
  const std::string_view w = s.substr(start, i - start);
  if (IsWord(w, "null")) {
    lit.kind = TValueKind::Null;
    lit.value.clear();
    return true;
  }
  for (const std::string_view b : {std::string_view("true"), std::string_view("false")})
    if (IsWord(w, b)) {
      lit.kind = TValueKind::Bool;
      lit.value.assign(b);
      return true;
    }
  const std::string_view word = IsWord(w, "to_timestamp") ? "to_timestamp" : IsWord(w, "to_date") ? "to_date" : "";
  if (word.empty()) return false;
  lit.kind = TValueKind::Date;
  SkipBlanks(s, i);
  if (i >= s.size() || s[i++] != '(') return false;
  SkipBlanks(s, i);
  if (!ReadQuoted(s, i, lit.value)) return false;
  SkipBlanks(s, i);
  if (i >= s.size() || s[i++] != ',') return false;
  SkipBlanks(s, i);
  std::string format;
  std::string_view raw;
  if (!ReadQuoted(s, i, format, &raw)) return false;
  SkipBlanks(s, i);
  if (i >= s.size() || s[i++] != ')') return false;
  // "to_date, 'dd/mm/yyyy')": the function, then what follows the value
  lit.convert.assign(word);
  lit.convert += ", ";
  lit.convert.append(raw);
  lit.convert += ')';
  return true;
}

// The literals of a row "(...)" as SplitInsert gave it; false when any value is something else.
// The vector's entries are reused from row to row.
bool ReadRow(std::string_view row, std::vector<TLiteral>& values) {
  size_t i = 1;
  for (size_t n = 0;; ++n) {
    SkipBlanks(row, i);
    if (n == values.size()) values.emplace_back();
    if (!ReadLiteral(row, i, values[n])) return false;
    SkipBlanks(row, i);
    if (i >= row.size()) return false;
    if (row[i] == ')') {
      values.resize(n + 1);
      return i + 1 == row.size();
    }
    if (row[i] != ',') return false;
    ++i;
  }
}

bool IsNumericType(const std::string& type) {
  return type == "numeric" || type == "smallint" || type == "integer" || type == "bigint" || type == "real" ||
         type == "double precision";
}

// A head's columns with their types, or empty when its table is unknown or not movable.
std::vector<std::string> HeadColumnTypes(std::string_view head, const TInsertTargetLookup& lookup) {
  const TInsertTarget* target = lookup(std::string(HeadTable(head)));
  if (target == nullptr || !target->movable) return {};
  const size_t open = head.find('(');
  const size_t close = head.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::vector<std::string> types;
  std::string_view list = head.substr(open + 1, close - open - 1);
  for (;;) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = std::find_if(target->columnTypes.begin(), target->columnTypes.end(),
                                 [&lower](const auto& ct) { return ct.first == lower; });
    if (lower.empty() || it == target->columnTypes.end()) return {};
    types.push_back(it->second);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return types;
}

// A value fits its column: texts need a type, numbers a numeric column.
bool Fits(const TLiteral& lit, const std::string& type) {
  if (lit.kind == TValueKind::Text) return !type.empty();
  if (lit.kind == TValueKind::Number) return IsNumericType(type);
  return true;
}

// What one column of a batch holds: the kind of its values besides null, and their conversion.
struct TBatchColumn {
  TValueKind kind = TValueKind::Null;
  std::string convert;
};

struct TOpenBatch {
  std::string_view head;
  std::vector<std::string> types;
  std::vector<TBatchColumn> columns;
  std::vector<size_t> lines;  // the script lines it takes
  std::string rows;
};

bool Joins(const TOpenBatch& b, const std::vector<TLiteral>& values) {
  for (size_t c = 0; c < values.size(); ++c) {
    const TLiteral& v = values[c];
    const TBatchColumn& col = b.columns[c];
    if (v.kind == TValueKind::Null || col.kind == TValueKind::Null) continue;
    if (v.kind != col.kind || v.convert != col.convert) return false;
  }
  return true;
}

// One COPY text row: the row's place, then its values.
void Add(TOpenBatch& b, const std::vector<TLiteral>& values, size_t line) {
  b.rows += std::to_string(b.lines.size() + 1);
  for (size_t c = 0; c < values.size(); ++c) {
    const TLiteral& v = values[c];
    b.rows += '\t';
    if (v.kind == TValueKind::Null) {
      b.rows += "\\N";
      continue;
    }
    b.columns[c].kind = v.kind;
    if (b.columns[c].convert != v.convert) b.columns[c].convert = v.convert;
    AppendCopyTextField(b.rows, v.value);
  }
  b.rows += '\n';
  b.lines.push_back(line);
}

// The value of a batch column as the statement reads it, in the type its literals have.
std::string ColumnExpression(const TBatchColumn& col, const std::string& type, size_t c) {
  std::string name = "c";
  name += std::to_string(c + 1);
  switch (col.kind) {
    case TValueKind::Null: return "null";
    case TValueKind::Text: return name + "::" + type;
    case TValueKind::Number: return name + "::numeric";
    case TValueKind::Bool: return name + "::boolean";
    case TValueKind::Date: {
      const size_t rest = col.convert.find(',');
      return col.convert.substr(0, rest) + "(" + name + col.convert.substr(rest);
    }
  }
  return "null";
}
}  // namespace

std::vector<std::string> InsertTables(const std::vector<std::string>& lines) {
  std::vector<std::string> tables;
  for (const std::string& line : lines) {
    std::string_view head, row;
    // A table already named needs no look at the row.
    if (!InsertHead(line, head)) continue;
    const std::string_view name = HeadTable(head);
    if (std::find(tables.begin(), tables.end(), name) != tables.end()) continue;
    if (!SplitInsert(line, head, row)) continue;
    tables.emplace_back(name);
  }
  return tables;
}

std::vector<std::string> GroupInsertRuns(std::vector<std::string> lines, const TInsertTargetLookup& lookup) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::vector<TRunLine> run;
  const auto flush = [&] {
    const std::vector<size_t> order = RegroupedRun(run);
    if (order.empty())
      for (const TRunLine& r : run) out.push_back(std::move(lines[r.line]));
    else
      for (size_t i : order) out.push_back(std::move(lines[i]));
    run.clear();
  };
  std::string lastTable;  // a copy: the lines move out
  const TInsertTarget* last = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view head, row;
    const TInsertTarget* target = nullptr;
    bool onlyLiterals = false;
    if (SplitInsert(lines[i], head, row, &onlyLiterals) && onlyLiterals) {
      const std::string_view table = HeadTable(head);
      if (last == nullptr || table != lastTable) {
        lastTable.assign(table);
        last = lookup(lastTable);
      }
      target = last;
    }
    if (target != nullptr && target->movable) {
      run.push_back({i, target});
      continue;
    }
    flush();
    out.push_back(std::move(lines[i]));
  }
  flush();
  return out;
}

std::vector<std::string> JoinConsecutiveInserts(std::vector<std::string> lines, size_t maxRows) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::string runHead;  // a copy: the lines move out and the joined one grows
  size_t runRows = 0;
  for (std::string& line : lines) {
    std::string_view head, row;
    if (maxRows > 1 && SplitInsert(line, head, row)) {
      if (runRows > 0 && runRows < maxRows && head == runHead) {
        std::string& joined = out.back();
        joined.pop_back();  // the ";"
        joined += ',';
        joined.append(row);
        joined += ';';
        ++runRows;
        continue;
      }
      runHead.assign(head);
      runRows = 1;
    } else {
      runRows = 0;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string InsertBatchTableSql(const TInsertBatch& batch) {
  std::string sql = "create temporary table " + batch.table + " (qrv_n integer";
  for (size_t c = 0; c < batch.columns; ++c) sql += ", c" + std::to_string(c + 1) + " text";
  return sql + ") on commit drop";
}

TScriptPart BatchInserts(std::vector<std::string> lines, const TInsertTargetLookup& lookup,
                         const std::string& scratchPrefix, size_t minRows) {
  TScriptPart part;
  part.lines.reserve(lines.size());
  TOpenBatch open;
  const auto flush = [&] {
    if (open.lines.empty()) return;
    if (open.lines.size() < std::max<size_t>(minRows, 1)) {
      for (size_t l : open.lines) part.lines.push_back(std::move(lines[l]));
    } else {
      TInsertBatch batch;
      batch.table = "pg_temp." + scratchPrefix + std::to_string(part.batches.size() + 1);
      batch.columns = open.columns.size();
      batch.rows = std::move(open.rows);
      std::string select;
      for (size_t c = 0; c < open.columns.size(); ++c)
      {
        if (c) select += ',';
        select += ColumnExpression(open.columns[c], open.types[c], c);
      }
      // The head without its " values".
      std::string_view into = open.head.substr(0, open.head.rfind(' '));
      part.lines.push_back(std::string(into) + " select " + select + " from " + batch.table +
                           " order by qrv_n;");
      part.lines.push_back("drop table " + batch.table + ";");
      part.batches.push_back(std::move(batch));
    }
    open = TOpenBatch();
  };
  std::string lastHead;  // a copy: the lines move out
  std::vector<std::string> lastTypes;
  std::vector<TLiteral> values;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view head, row;
    bool fits = SplitInsert(lines[i], head, row) && ReadRow(row, values);
    if (fits && head != lastHead) {
      lastTypes = HeadColumnTypes(head, lookup);
      lastHead.assign(head);
    }
    fits = fits && lastTypes.size() == values.size();
    for (size_t c = 0; fits && c < values.size(); ++c) fits = Fits(values[c], lastTypes[c]);
    if (!fits) {
      flush();
      part.lines.push_back(std::move(lines[i]));
      continue;
    }
    if (open.lines.empty() || open.head != head || !Joins(open, values)) {
      flush();
      open.head = head;
      open.types = lastTypes;
      open.columns.assign(values.size(), TBatchColumn());
    }
    Add(open, values, i);
  }
  flush();
  return part;
}

}  // namespace qrv
