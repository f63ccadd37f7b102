#include "import/uScriptJoin.h"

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

}  // namespace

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
