#include "import/uScriptJoin.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace qrv {
namespace {

constexpr std::string_view kInsert = "insert into ";
constexpr std::string_view kValues = ") values (";

// The split of one single-row insert: its head up to and including " values" and its row
// "(...)". False for anything else.
bool SplitInsert(std::string_view line, std::string_view& head, std::string_view& row) {
  if (line.substr(0, kInsert.size()) != kInsert) return false;
  const size_t v = line.find(kValues);
  if (v == std::string_view::npos) return false;
  // The head holds only names: no quotes, comments or statement ends.
  head = line.substr(0, v + kValues.size() - 2);
  if (head.find_first_of("'\";-/") != std::string_view::npos) return false;
  if (line.size() < v + kValues.size() + 2 || line.substr(line.size() - 2) != ");") return false;
  row = line.substr(v + kValues.size() - 1, line.size() - 1 - (v + kValues.size() - 1));
  // The row must be one parenthesised list: outside quoted texts its first "(" closes at
  // its last character, and it holds no statement end or comment.
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '\'') quoted = false;  // a doubled quote re-opens at once
      continue;
    }
    switch (c) {
      case '\'':
        // An escape-string prefix (E'...') reads backslashes: such rows stay alone.
        if (i > 0 && (row[i - 1] == 'E' || row[i - 1] == 'e')) return false;
        quoted = true;
        break;
      case '(': ++depth; break;
      case ')':
        if (--depth == 0 && i + 1 != row.size()) return false;
        break;
      case ';':
      case '"':
      case '$':
      case '\\': return false;
      case '-':
      case '/':
        if (i + 1 < row.size() && (row[i + 1] == c || (c == '/' && row[i + 1] == '*'))) return false;
        break;
      default: break;
    }
  }
  return !quoted && depth == 0;
}

// The table name of a head "insert into <name> (<columns>) values".
std::string_view HeadTable(std::string_view head) {
  std::string_view rest = head.substr(kInsert.size());
  rest = rest.substr(0, rest.find('('));
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsLiteralWord(std::string_view w) {
  std::string lower(w);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "null" || lower == "true" || lower == "false" || lower == "to_timestamp" || lower == "to_date";
}

// The row, as SplitInsert gave it, computes nothing from the database: outside quoted texts it
// holds only numbers, null, true, false and the date conversion functions.
bool RowHoldsOnlyLiterals(std::string_view row) {
  for (size_t i = 0; i < row.size();) {
    const char c = row[i];
    if (c == '\'') {
      for (++i; i < row.size(); ++i)
        if (row[i] == '\'') {
          if (i + 1 < row.size() && row[i + 1] == '\'') {
            ++i;
            continue;
          }
          break;
        }
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      // A number, its exponent included.
      while (i < row.size() && (IsWordChar(row[i]) || row[i] == '.' ||
                                ((row[i] == '+' || row[i] == '-') && (row[i - 1] == 'e' || row[i - 1] == 'E'))))
        ++i;
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < row.size() && IsWordChar(row[i])) ++i;
      if (!IsLiteralWord(row.substr(start, i - start))) return false;
    } else if (c == '(' || c == ')' || c == ',' || c == ' ' || c == '-' || c == '+') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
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

}  // namespace

std::vector<std::string> InsertTables(const std::vector<std::string>& lines) {
  std::vector<std::string> tables;
  for (const std::string& line : lines) {
    std::string_view head, row;
    if (!SplitInsert(line, head, row)) continue;
    const std::string table(HeadTable(head));
    if (!Contains(tables, table)) tables.push_back(table);
  }
  return tables;
}

std::vector<std::string> GroupInsertRuns(const std::vector<std::string>& lines, const TInsertTargetLookup& lookup) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::vector<TRunLine> run;
  const auto flush = [&] {
    const std::vector<size_t> order = RegroupedRun(run);
    if (order.empty())
      for (const TRunLine& r : run) out.push_back(lines[r.line]);
    else
      for (size_t i : order) out.push_back(lines[i]);
    run.clear();
  };
  std::string_view lastTable;
  const TInsertTarget* last = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view head, row;
    const TInsertTarget* target = nullptr;
    if (SplitInsert(lines[i], head, row) && RowHoldsOnlyLiterals(row)) {
      const std::string_view table = HeadTable(head);
      if (last == nullptr || table != lastTable) {
        last = lookup(std::string(table));
        lastTable = table;
      }
      target = last;
    }
    if (target != nullptr && target->movable) {
      run.push_back({i, target});
      continue;
    }
    flush();
    out.push_back(lines[i]);
  }
  flush();
  return out;
}

std::vector<std::string> JoinConsecutiveInserts(const std::vector<std::string>& lines, size_t maxRows) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::string_view runHead;
  size_t runRows = 0;
  for (const std::string& line : lines) {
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
      runHead = head;
      runRows = 1;
    } else {
      runRows = 0;
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace qrv
