#pragma once
// Conversion between the program's UTF-8 text and the configured ANSI code page.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qrv {

inline constexpr std::string_view kDefaultAnsiCodePage = "windows-1252";

// A text that cannot be converted: a character the code page has no byte for, invalid
// UTF-8, a byte the code page does not define, or an unknown code page. The message names
// the character and its position, e.g.
// "The character \"€\" (U+20AC) at position 3 cannot be written in code page iso-8859-1".
class ECodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Code page names are matched ignoring case, "-", "_" and blanks, against the program's own
// list: the registered names and the usual other spellings of the Windows ANSI and ISO pages
// and a few others ("windows-1252", "cp-1252", "1252", "MS-ANSI"; "iso-8859-2", "ISO_8859-2",
// "latin2", "28592"). Windows-1252 converts by the built-in table; any other name converts
// through iconv, by the list's iconv name for a spelling the list knows, else as it stands.
bool IsKnownCodePage(std::string_view codePage);

// The registered (IANA) charset name of the code page as a MIME charset parameter gives it
// ("windows-1252", "iso-8859-2", "Windows-31J", ...), whatever spelling of the list names it; ""
// for a name that is not in the list (even one iconv converts by) and for a code page that no
// registered name holds every letter of (the Windows pages 949 and 950).
std::string RegisteredCharsetName(std::string_view codePage);

// UTF-8 -> code page bytes. Raises ECodePageError for a character the code page cannot hold.
std::string Utf8ToAnsi(std::string_view utf8, std::string_view codePage = kDefaultAnsiCodePage);

// Code page bytes -> UTF-8. Windows-1252's five unassigned bytes (81, 8D, 8F, 90, 9D) map to
// the control characters of the same number, so every byte string round-trips.
std::string AnsiToUtf8(std::string_view bytes, std::string_view codePage = kDefaultAnsiCodePage);

// The UTF-8 form at `pos`: its length, with its code point in `cp`; 0 when the bytes there are
// no well-formed form (overlong, past U+10FFFF, cut short). A surrogate's form is decoded: a
// caller that refuses surrogates tests the code point.
std::size_t Utf8FormAt(std::string_view s, std::size_t pos, char32_t& cp);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Characters (code points) of UTF-8 text: every byte that is no continuation byte starts one.
std::size_t Utf8Length(std::string_view text);
// The first `count` characters of UTF-8 text (all of it when it is shorter).
std::string Utf8Prefix(std::string_view text, std::size_t count);
// UTF-8 -> code points; an invalid byte becomes U+FFFD.
std::u32string Utf8ToUtf32(std::string_view utf8);

// UTF-8 -> UTF-16 code units; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace qrv
