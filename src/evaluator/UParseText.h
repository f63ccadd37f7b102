// Small text helpers shared by the evaluator's units.
#pragma once

#include <string>
#include <string_view>

#include "platform/uText.h"

namespace qrv::parse {

// Case folding and trimming (every code <= 32 goes) are the platform's.
using qrv::LowerChar;
using qrv::Trim;
using qrv::TrimView;
using qrv::UpperChar;

inline std::string_view TrimLeftView(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return s.substr(b);
}

inline std::string Lower(std::string_view s) { return LowerCase(s); }
inline std::string Upper(std::string_view s) { return UpperCase(s); }
inline void LowerInto(std::string_view s, std::string& out) {
  out.assign(s);
  for (char& c : out) c = LowerChar(c);
}

// IEquals of the platform, spelled out here: on the evaluation hot path a forwarder measured
// slower.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// "null" in any case, blanks around ignored.
inline bool IsNullText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  if (i == s.size() || (s[i] != 'n' && s[i] != 'N')) return false;
  return SameText(TrimView(s), "null");
}

inline bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace qrv::parse
