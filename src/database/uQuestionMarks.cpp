/*
 * Walks the statement once, copying it piece by piece as the scanner steps, and swaps each $n
 * marker found in code for a ? while noting its parameter index.
 */
#include "database/uQuestionMarks.h"

namespace qrv {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TQuestionMarks ToQuestionMarks(const std::string& s, const TSqlDialect& dialect) {
  TQuestionMarks out;
  out.sql.reserve(s.size());
  TSqlScanner sc(s, dialect);
  while (!sc.AtEnd()) {
    const size_t i = sc.Pos();
    if (sc.Place() == TSqlPlace::Code && s[i] == '$' && i + 1 < s.size() && IsDigit(s[i + 1]) &&
        (i == 0 || !IsNameChar(s[i - 1]))) {
      size_t j = i + 1;
      int k = 0;
      while (j < s.size() && IsDigit(s[j])) {
        // k stays below 10,000,000 however many digits follow, so the int cannot overflow; the
        // remaining digits are still consumed.
        if (k < 1000000) k = k * 10 + (s[j] - '0');
        ++j;
      }
      out.order.push_back(k - 1);
      out.sql += '?';
      sc.Skip(j - i);
      continue;
    }
    out.sql.append(s, i, sc.Step());
  }
  return out;
}

}  // namespace qrv
