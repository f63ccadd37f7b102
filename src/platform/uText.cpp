#include "platform/uText.h"

#include "platform/uCodePage.h"

namespace qrv {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool AllowedControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

struct TChar {
  size_t length;  // of the character, or 1 for a byte that is no part of one
  bool allowed;
};

// The UTF-8 character at `s[i]` and whether XML 1.0 allows it.
TChar CharAt(std::string_view s, size_t i) {
  char32_t cp = 0;
  const size_t len = Utf8FormAt(s, i, cp);
  if (len == 0) return {1, false};
  if (len == 1) return {1, cp >= 0x20 || AllowedControl(static_cast<unsigned char>(cp))};
  // A surrogate, U+FFFE or U+FFFF is one character XML does not allow: one U+FFFD for it.
  return {len, !((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)};
}

}  // namespace

std::string XmlAllowedText(std::string_view s) {
  std::string out;
  size_t i = 0;
  // Most texts hold nothing to replace: they are copied once.
  while (i < s.size()) {
    const TChar c = CharAt(s, i);
    if (!c.allowed) break;
    i += c.length;
  }
  if (i == s.size()) return std::string(s);
  out.reserve(s.size() + 2);
  out.append(s.substr(0, i));
  while (i < s.size()) {
    const TChar c = CharAt(s, i);
    if (c.allowed)
      out.append(s.substr(i, c.length));
    else
      out += kReplacement;
    i += c.length;
  }
  return out;
}

}  // namespace qrv
