#pragma once
// Small text helpers of the validator's units.

#include <string>
#include <string_view>

#include "definitions/uStructUtil.h"
#include "evaluator/UParseText.h"
#include "platform/uText.h"

namespace qrv {

// The first letter of a type, lower-cased; 'c' for none.
inline char TypeLetter(std::string_view type) {
  return type.empty() ? 'c' : LowerChar(type[0]);
}

// The value in single quotes with inner quotes doubled.
inline std::string QuotedStr(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

using parse::StartsWithText;  // prefix ignoring ASCII case

// Characters (code points) of UTF-8 text.
inline size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first `count` characters of UTF-8 text.
inline std::string Utf8Prefix(const std::string& s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == count) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

}  // namespace qrv
