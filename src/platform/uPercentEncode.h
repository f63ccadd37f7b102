#pragma once
// Percent-encoding for URLs and file names, one rule for every caller.

#include <string>
#include <string_view>

namespace qrv {

// ASCII letters and digits and the characters of `keep` stay; every other byte becomes "%" and
// its two upper-case hex digits.
inline std::string PercentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace qrv
