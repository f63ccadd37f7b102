#include "platform/uText.h"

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
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {1, b >= 0x20 || AllowedControl(b)};
  size_t len = 0;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return {1, false};
  }
  if (i + len > s.size()) return {1, false};
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {1, false};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms and code points past U+10FFFF are no UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return {1, false};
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
