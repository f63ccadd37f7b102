/*
 * Splits SQL text into steps the way the chosen engine's lexer would, so that callers can tell
 * code from quoted text, comments and dollar bodies. ForEngine picks the traits of the engine, and
 * CodeToken uses them to see what opens at the current position. It records the place and what
 * will end it, such as the closing character, the comment depth or the dollar tag, and later steps
 * go by that record. StepCode and the comment steps return how many characters they moved over.
 */
#include "database/uSqlScanner.h"

#include <cstring>

namespace qrv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The tables behind TSqlScanner::kOpeners.
struct TOpeners {
  bool table[16][256] = {};
};
constexpr TOpeners MakeOpeners() {
  TOpeners o;
  // The bits of f stand for the optional openers: 1 for #, 2 for the backquote, 4 for [ and 8 for
  // $. Table 10 thus stops at backquotes and $ besides the four common characters. Whoever picks a
  // table must use the same bits.
  for (int f = 0; f < 16; ++f) {
    bool* t = o.table[f];
    t[static_cast<unsigned char>('\'')] = t[static_cast<unsigned char>('"')] = true;
    t[static_cast<unsigned char>('-')] = t[static_cast<unsigned char>('/')] = true;
    t[static_cast<unsigned char>('#')] = (f & 1) != 0;
    t[static_cast<unsigned char>('`')] = (f & 2) != 0;
    t[static_cast<unsigned char>('[')] = (f & 4) != 0;
    t[static_cast<unsigned char>('$')] = (f & 8) != 0;
  }
  return o;
}
constexpr TOpeners kOpenerTables = MakeOpeners();

}  // namespace

const bool (*const TSqlScanner::kOpeners)[256] = kOpenerTables.table;

TSqlCodeStops::TSqlCodeStops(const TSqlDialect& dialect, std::string_view chars) {
  std::memcpy(stops_, TSqlScanner::CodeOpeners(dialect), sizeof stops_);
  for (const char c : chars) stops_[static_cast<unsigned char>(c)] = true;
}

// Names are matched exactly, in lower case; an unknown one gets the default dialect.
TSqlDialect TSqlDialect::ForEngine(std::string_view db) {
  TSqlDialect d;
  if (db == "postgre") {
    d.escapeStringPrefix = true;
    d.dollarQuotes = true;
    d.nestedComments = true;
  } else if (db == "mysql" || db == "mariadb") {
    d.backslashEscapes = true;
    d.hashComments = true;
    d.backticks = true;
    d.executableComments = true;
    d.dashCommentNeedsBlank = true;
  } else if (db == "ms sql") {
    d.brackets = true;
    d.nestedComments = true;
  } else if (db == "access") {
    d.brackets = true;
    d.backticks = true;
  }
  return d;
}

size_t TSqlScanner::StepComment() {
  const size_t n = s_.size();
  const char c = s_[i_];
  const char next = i_ + 1 < n ? s_[i_ + 1] : '\0';
  size_t len = 1;
  if (place_ == TSqlPlace::Comment) {
    if (lineComment_) {
      // The line break still belongs to the comment's last step; code starts after it.
      if (c == '\n' || c == '\r') place_ = TSqlPlace::Code;
    } else if (c == '*' && next == '/') {
      len = 2;
      if (--commentDepth_ == 0) place_ = TSqlPlace::Code;
    } else if (c == '/' && next == '*' && d_.nestedComments) {
      len = 2;
      ++commentDepth_;
    }
  } else if (c == '$' && s_.substr(i_, dollarTag_.size()) == dollarTag_) {  // a dollar body
    len = dollarTag_.size();
    place_ = TSqlPlace::Code;
  }
  i_ += len;
  return len;
}

size_t TSqlScanner::StepCommentRun() {
  const size_t from = i_;
  const size_t n = s_.size();
  const char* s = s_.data();
  size_t i = from;
  switch (place_) {
    case TSqlPlace::Comment:
      if (lineComment_)
        while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
      else
        while (i < n && s[i] != '*' && s[i] != '/') ++i;
      break;
    case TSqlPlace::DollarBody: {
      const void* at = std::memchr(s + i, '$', n - i);
      i = at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - s) : n;
      break;
    }
    default:  // the character a backslash escapes
      return Step();
  }
  i_ = i;
  // The run stops before a character that might end or nest the place, and place_ is untouched so
  // far. When the run is empty, Step decides on that character, so there is progress until the
  // end.
  if (i == from && i < n) return Step();
  return i - from;
}

size_t TSqlScanner::StepCode() {
  const size_t len = CodeToken();
  i_ += len;
  return len;
}

// Changes the state but not i_, which StepCode moves by the length returned.
size_t TSqlScanner::CodeToken() {
  const size_t n = s_.size();
  const char c = s_[i_];
  const char next = i_ + 1 < n ? s_[i_ + 1] : '\0';
  auto openQuoted = [&](TSqlPlace place, char close, bool escapes) {
    place_ = place;
    close_ = close;
    escapes_ = escapes;
    return size_t{1};
  };
  if (c == '`' && d_.backticks) return openQuoted(TSqlPlace::Quoted, '`', false);
  if (c == '[' && d_.brackets) return openQuoted(TSqlPlace::Quoted, ']', false);
  // On MySQL the -- in 5--3 is two minus signs; before a blank, a control character or the end of
  // the text it opens a comment.
  if (c == '-' && next == '-' && d_.dashCommentNeedsBlank && i_ + 2 < n &&
      static_cast<unsigned char>(s_[i_ + 2]) > ' ')
    return 1;
  if ((c == '-' && next == '-') || (c == '#' && d_.hashComments)) {
    place_ = TSqlPlace::Comment;
    lineComment_ = true;
    return c == '#' ? 1 : 2;
  }
  if (executable_ && c == '*' && next == '/') {
    executable_ = false;
    return 2;
  }
  if (c == '/' && next == '*' && d_.executableComments && i_ + 2 < n && s_[i_ + 2] == '!') {
    executable_ = true;
    size_t j = i_ + 3;
    while (j < n && j < i_ + 9 && IsDigit(s_[j])) ++j;
    return j - i_;
  }
  if (c == '/' && next == '*') {
    place_ = TSqlPlace::Comment;
    lineComment_ = false;
    commentDepth_ = 1;
    return 2;
  }
  // A $ inside a name, as in a$b$, opens nothing, and a tag cannot start with a digit, so $1 stays
  // a marker. $$ and $fn$ both open a body that ends at the same tag.
  if (c == '$' && d_.dollarQuotes && (i_ == 0 || !IsIdentChar(s_[i_ - 1]))) {
    size_t j = i_ + 1;
    while (j < n && IsIdentChar(s_[j]) && !(j == i_ + 1 && IsDigit(s_[j]))) ++j;
    if (j < n && s_[j] == '$') {
      place_ = TSqlPlace::DollarBody;
      dollarTag_ = s_.substr(i_, j + 1 - i_);
      return dollarTag_.size();
    }
  }
  return 1;
}

}  // namespace qrv
