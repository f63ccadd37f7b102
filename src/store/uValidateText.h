#pragma once
// Small text helpers of the validator's units.

#include <string>
#include <string_view>

#include "definitions/uStructUtil.h"
#include "evaluator/UParseText.h"
#include "platform/uCodePage.h"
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

}  // namespace qrv
