#include "database/uSqlScript.h"

#include <cstring>

#include "platform/uText.h"

namespace qrv {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The block structure of a stored program's body, read word by word: BEGIN and CASE open a
// block, END closes one; END IF, END LOOP, END WHILE and END REPEAT close blocks that were not
// counted (IF, LOOP, WHILE and REPEAT also name functions).
class TBodyBlocks {
 public:
  void Word(std::string_view w) {
    if (w[0] >= '0' && w[0] <= '9') return;  // a number, or the version of "/*!40101"
    const std::string up = UpperCase(w);
    if (words_++ == 0) creates_ = up == "CREATE";
    if (creates_ && !routine_ && (up == "PROCEDURE" || up == "FUNCTION" || up == "TRIGGER" || up == "EVENT"))
      routine_ = true;
    if (routine_) {
      if (up == "BEGIN" || (up == "CASE" && !afterEnd_)) ++depth_;
      else if (up == "END") --depth_;
      else if (afterEnd_ && (up == "IF" || up == "LOOP" || up == "WHILE" || up == "REPEAT")) ++depth_;
    }
    afterEnd_ = up == "END";
  }
  // A ";" here ends the statement.
  bool AtTop() const { return !routine_ || depth_ <= 0; }

 private:
  size_t words_ = 0;
  bool creates_ = false;
  bool routine_ = false;
  bool afterEnd_ = false;
  int depth_ = 0;
};

}  // namespace

std::vector<std::string> ScriptStatements(std::string_view text, const TSqlDialect& dialect) {
  std::vector<std::string> out;
  std::string cur;
  TBodyBlocks blocks;
  auto flush = [&] {
    std::string statement = Trim(cur);
    if (!statement.empty()) out.push_back(std::move(statement));
    cur.clear();
    blocks = TBodyBlocks();
  };
  TSqlScanner sc(text, dialect);
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const char c = text[at];
    const TSqlPlace before = sc.Place();
    const size_t n = sc.StepRun();
    if (before == TSqlPlace::Comment) {
      // A comment is left out; where it ends, a line comment keeps its line end and a block
      // comment becomes a blank.
      if (sc.Place() == TSqlPlace::Code) cur += c == '\n' || c == '\r' ? c : ' ';
    } else if (before != TSqlPlace::Code || sc.Place() != TSqlPlace::Code) {
      if (sc.Place() != TSqlPlace::Comment) cur.append(text.substr(at, n));  // not a comment's opener
    } else {
      // Code: words feed the block count, a ";" at the top ends the statement.
      for (size_t i = at; i < at + n;) {
        if (IsWordChar(text[i])) {
          size_t end = i;
          while (end < at + n && IsWordChar(text[end])) ++end;
          if (i == 0 || !IsWordChar(text[i - 1])) blocks.Word(text.substr(i, end - i));
          cur.append(text.substr(i, end - i));
          i = end;
        } else if (text[i] == ';' && blocks.AtTop()) {
          flush();
          ++i;
        } else {
          cur += text[i++];
        }
      }
    }
  }
  flush();
  return out;
}

size_t FirstStatementEnd(std::string_view sql, const TSqlDialect& dialect) {
  size_t end = std::string_view::npos;
  ForEachCodeRun(sql, dialect, [&](size_t at, size_t n) {
    if (const void* semi = std::memchr(sql.data() + at, ';', n)) end = static_cast<const char*>(semi) - sql.data();
    return end == std::string_view::npos;
  });
  return end;
}

std::string_view StatementCore(std::string_view sql, const TSqlDialect& dialect) {
  size_t first = std::string_view::npos, last = 0;
  TSqlScanner sc(sql, dialect);
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    const TSqlPlace before = sc.Place();
    const size_t n = sc.StepRun();
    const TSqlPlace after = sc.Place();
    // A comment with its opener and closer is no token.
    if (before == TSqlPlace::Comment || after == TSqlPlace::Comment) continue;
    if (before == TSqlPlace::Code && after == TSqlPlace::Code) {
      for (size_t i = at; i < at + n; ++i) {
        const char c = sql[i];
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
        if (first == std::string_view::npos) first = i;
        last = i + 1;
      }
      continue;
    }
    // Quotes, a quoted run, a dollar body: all of it belongs to the statement.
    if (first == std::string_view::npos) first = at;
    last = at + n;
  }
  return first == std::string_view::npos ? std::string_view() : sql.substr(first, last - first);
}

}  // namespace qrv
