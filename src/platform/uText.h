#pragma once
// ASCII text helpers every layer uses: case folding for names and keywords, and the trim rule
// of the system (every character up to and including the blank goes).

#include <string>
#include <string_view>
#include <vector>

namespace qrv {

inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerChar(c);
  return out;
}

inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

inline std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// Every byte is ASCII (below 0x80).
inline bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Equal ignoring ASCII case (no locale, no allocation).
inline bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// `text` begins with `prefix`, ignoring ASCII case.
inline bool IStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

// The lines of a text as the platform's string list reads them: CR LF, LF or CR end a line,
// and a final line break adds no empty line.
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The one rule for every writer of XML or markup: `s` (UTF-8) with each character XML 1.0 does
// not allow written as U+FFFD: a control character other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, a surrogate code point, and each byte that is no part of a UTF-8
// character. A document written from data then always opens.
std::string XmlAllowedText(std::string_view s);

// The text for XML or HTML content: & < > as character references, and with `quotes` also " and '
// (a value inside a quoted attribute); only characters XmlAllowedText keeps.
inline std::string MarkupEscaped(std::string_view text, bool quotes) {
  const std::string s = XmlAllowedText(text);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes ? "&quot;" : "\""; break;
      case '\'': out += quotes ? "&#39;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

// The text for XML or HTML content and quoted attributes: & < > " ' as character references.
inline std::string XmlEscaped(std::string_view s) { return MarkupEscaped(s, true); }

}  // namespace qrv
