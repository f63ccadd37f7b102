#include "database/uQuestionMarks.h"

#include <cctype>

namespace qrv {

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of a quoted run opening at s[i] with `close`; a doubled closing quote stays inside.
size_t SkipQuoted(const std::string& s, size_t i, char close, bool escapes) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (escapes && s[j] == '\\') {
      ++j;
    } else if (s[j] == close) {
      if (j + 1 < s.size() && s[j + 1] == close) {
        ++j;
        continue;
      }
      return j + 1;
    }
  }
  return s.size();
}

size_t LineEnd(const std::string& s, size_t i) {
  const size_t e = s.find('\n', i);
  return e == std::string::npos ? s.size() : e;
}

}  // namespace

TQuestionMarks ToQuestionMarks(const std::string& s, bool backslashEscapes, bool hashComments) {
  TQuestionMarks out;
  out.sql.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    size_t end = i + 1;
    if (c == '\'' || c == '"') {
      end = SkipQuoted(s, i, c, backslashEscapes);
    } else if (c == '`') {
      end = SkipQuoted(s, i, '`', false);
    } else if (c == '[' && !backslashEscapes) {
      end = SkipQuoted(s, i, ']', false);
    } else if ((c == '#' && hashComments) || (c == '-' && i + 1 < s.size() && s[i + 1] == '-')) {
      end = LineEnd(s, i);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
    } else if (c == '$' && i + 1 < s.size() && IsDigit(s[i + 1]) && (i == 0 || !IsNameChar(s[i - 1]))) {
      size_t j = i + 1;
      int k = 0;
      while (j < s.size() && IsDigit(s[j])) {
        if (k < 1000000) k = k * 10 + (s[j] - '0');
        ++j;
      }
      out.order.push_back(k - 1);
      out.sql += '?';
      i = j;
      continue;
    }
    out.sql.append(s, i, end - i);
    i = end;
  }
  return out;
}

}  // namespace qrv
