/*
 * Converts text between UTF-8 and single-byte or multi-byte code pages, and offers small UTF-8
 * helpers for counting, cutting and decoding. A code page name is first looked up in a static
 * table, which yields both the name iconv converts by and the charset label. Windows-1252 then
 * goes through a built-in array in both directions, while other names open an iconv handle for the
 * length of one call. Failures leave the conversions as ECodePageError, with positions counted
 * from 1. No state is kept between calls.
 */
#include "platform/uText.h"
#include "platform/uCodePage.h"
#include "platform/uTextMeasurer.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

namespace qrv {

// Expects pos to lie inside s, as the first byte is read unchecked. The lead byte gives the length
// and the first bits, and each following byte adds six more: E2 82 AC starts with 2, becomes 0x82,
// then 0x20AC. cp may hold a partial value when the result is 0, so test the length before using
// it.
size_t Utf8FormAt(std::string_view s, size_t pos, char32_t& cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (80-BF) and F8-FF cannot start a form; cp is left as it was.
    return 0;
  }
  // Must come before the loop, which reads up to len - 1 bytes past pos.
  if (pos + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(pos + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min is the smallest value that needs this length, so C0 80, which decodes to 0 in two bytes,
  // is refused as overlong. F4 90 80 80 decodes to 0x110000 and fails the upper limit.
  return cp < min || cp > 0x10FFFF ? 0 : len;
}

namespace {

// Windows-1252 bytes 0x80-0x9F; the five unassigned bytes map to the C1 control of the
// same number (as the Windows conversion functions do), so that every byte round-trips.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// A code page name as the table below spells it: lower case, without "-", "_" and blanks.
std::string NameKey(std::string_view name) {
  // Other punctuation stays: "ISO_8859-1:1987" becomes "iso88591:1987", which is why the table
  // lists spellings with a colon.
  std::string key;
  for (char c : name)
    if (c != '-' && c != '_' && c != ' ') key += LowerChar(c);
  return key;
}

// A key that is not in NameKey form can never match, since only reduced names are compared with
// it. Several rows may share a registered name while converting by different iconv names, as the
// two gbk rows do.
struct TCodePageEntry {
  std::string_view registered;  // the name IANA registers, as a MIME charset label gives it; "" none
  std::string_view iconv;       // the name iconv converts by
  std::string_view keys;        // the spellings that name it (NameKey forms), blank-separated
};

// The code pages the program knows by name. The Windows code page numbers are the ANSI pages
// (874, 932, 936, 949, 950, 1250-1258) and the ISO pages (28591-28605); the "ms..." names are
// other spellings of the Windows pages. A Windows page is labelled by a registered charset that
// holds every letter it converts: 932 is Windows-31J, 936 is GBK (whose registration names it).
// No registered name holds the letters 949 and 950 add to KS X 1001 (EUC-KR, KS_C_5601-1987) and
// Big5 (Big5-HKSCS maps hundreds of their codes to other letters): they convert, but have no
// label, so a mail that would label text with them fails naming the code page.
constexpr TCodePageEntry kCodePages[] = {
    {"windows-1252", "CP1252", "windows1252 cp1252 1252 msansi xcp1252"},
    {"windows-1250", "CP1250", "windows1250 cp1250 1250 msee xcp1250"},
    {"windows-1251", "CP1251", "windows1251 cp1251 1251 mscyrl xcp1251"},
    {"windows-1253", "CP1253", "windows1253 cp1253 1253 msgreek"},
    {"windows-1254", "CP1254", "windows1254 cp1254 1254 msturk"},
    {"windows-1255", "CP1255", "windows1255 cp1255 1255 mshebr"},
    {"windows-1256", "CP1256", "windows1256 cp1256 1256 msarab"},
    {"windows-1257", "CP1257", "windows1257 cp1257 1257 winbaltrim"},
    {"windows-1258", "CP1258", "windows1258 cp1258 1258"},
    {"windows-874", "CP874", "windows874 cp874 874"},
    {"Windows-31J", "CP932", "cp932 932 windows31j mskanji"},
    {"shift_jis", "SHIFT_JIS", "shiftjis sjis"},
    {"gbk", "CP936", "cp936 936"},
    {"gbk", "GBK", "gbk"},
    {"", "CP949", "cp949 949 uhc"},
    {"euc-kr", "EUC-KR", "euckr"},
    {"", "CP950", "cp950 950"},
    {"big5", "BIG5", "big5"},
    {"gb18030", "GB18030", "gb18030 54936"},
    {"euc-jp", "EUC-JP", "eucjp"},
    {"iso-8859-1", "ISO-8859-1", "iso88591 iso88591:1987 latin1 l1 28591 cp819 ibm819"},
    {"iso-8859-2", "ISO-8859-2", "iso88592 iso88592:1987 latin2 l2 28592"},
    {"iso-8859-3", "ISO-8859-3", "iso88593 iso88593:1988 latin3 l3 28593"},
    {"iso-8859-4", "ISO-8859-4", "iso88594 iso88594:1988 latin4 l4 28594"},
    {"iso-8859-5", "ISO-8859-5", "iso88595 iso88595:1988 cyrillic 28595"},
    {"iso-8859-6", "ISO-8859-6", "iso88596 iso88596:1987 arabic 28596"},
    {"iso-8859-7", "ISO-8859-7", "iso88597 iso88597:1987 greek 28597"},
    {"iso-8859-8", "ISO-8859-8", "iso88598 iso88598:1988 hebrew 28598"},
    {"iso-8859-9", "ISO-8859-9", "iso88599 iso88599:1989 latin5 l5 28599"},
    {"iso-8859-10", "ISO-8859-10", "iso885910 iso885910:1992 latin6 l6"},
    {"iso-8859-13", "ISO-8859-13", "iso885913 latin7 l7 28603"},
    {"iso-8859-14", "ISO-8859-14", "iso885914 iso885914:1998 latin8 l8"},
    {"iso-8859-15", "ISO-8859-15", "iso885915 iso885915:1998 latin9 l9 28605"},
    {"iso-8859-16", "ISO-8859-16", "iso885916 iso885916:2001 latin10 l10"},
    {"koi8-r", "KOI8-R", "koi8r 20866"},
    {"koi8-u", "KOI8-U", "koi8u 21866"},
    {"ibm437", "IBM437", "ibm437 cp437 437"},
    {"ibm850", "IBM850", "ibm850 cp850 850"},
    {"ibm852", "IBM852", "ibm852 cp852 852"},
    {"ibm866", "IBM866", "ibm866 cp866 866"},
    {"utf-8", "UTF-8", "utf8 65001"},
};

// Compares whole keys, so "cp125" does not find "cp1252", and the first row with the key wins. The
// pointer returned refers to the static table and stays valid; null means the name is not listed.
const TCodePageEntry* FindCodePage(std::string_view codePage) {
  const std::string key = NameKey(TrimView(codePage));
  if (key.empty()) return nullptr;
  for (const TCodePageEntry& e : kCodePages) {
    for (std::string_view keys = e.keys; !keys.empty();) {
      // The last key has no blank after it; find then gives npos, which is clamped to the rest of
      // the string.
      const std::size_t end = std::min(keys.find(' '), keys.size());
      if (keys.substr(0, end) == key) return &e;
      // Clamped again because remove_prefix past the end is undefined; after the last key the view
      // becomes empty and the loop ends.
      keys.remove_prefix(std::min(end + 1, keys.size()));
    }
  }
  return nullptr;
}

// Tests the row's iconv name, so "1252", "MS-ANSI" and the other listed spellings all take the
// built-in table.
bool IsCp1252(std::string_view codePage) {
  const TCodePageEntry* e = FindCodePage(codePage);
  return e != nullptr && e->iconv == "CP1252";
}

// The name iconv is given: the table's for a spelling it knows, else the name as it stands.
std::string IconvName(std::string_view codePage) {
  const TCodePageEntry* e = FindCodePage(codePage);
  return e ? std::string(e->iconv) : std::string(codePage);
}

// Decodes one UTF-8 sequence at `pos`; false for a malformed one (overlong forms,
// surrogates and values above U+10FFFF included).
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) {
  // Utf8FormAt accepts surrogates, so they are refused here: ED A0 80 decodes to U+D800 and fails.
  // pos moves only on success, which leaves it on the offending sequence otherwise.
  const size_t len = Utf8FormAt(s, pos, cp);
  if (len == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += len;
  return true;
}

[[noreturn]] void RaiseInvalidUtf8(size_t pos) {
  throw ECodePageError(fmt::format("The text is not valid UTF-8 (byte {})", pos + 1));
}

// Decodes the character again only to quote it in the message, so pos must be the start of a
// well-formed sequence. Both callers have decoded the text up to there before they raise.
[[noreturn]] void RaiseUnmappable(std::string_view utf8, size_t pos, size_t charNo,
                                  std::string_view codePage) {
  size_t end = pos;
  char32_t cp = 0;
  DecodeUtf8(utf8, end, cp);
  throw ECodePageError(fmt::format(
      "The character \"{}\" (U+{:04X}) at position {} cannot be written in code page {}",
      utf8.substr(pos, end - pos), static_cast<uint32_t>(cp), charNo, codePage));
}

// Number of characters before byte `pos` (for messages).
size_t CharNumberAt(std::string_view utf8, size_t pos) {
  // Counting starts at 1, so the result is the 1-based number of the character that begins at pos:
  // in "a€" the euro sign begins at byte 1 and is character 2.
  size_t n = 1;
  for (size_t i = 0; i < pos && i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// Needs no more than one output byte per character, so the reserved size is enough.
std::string Utf8ToCp1252(std::string_view utf8, std::string_view codePage) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0, charNo = 0;
  while (pos < utf8.size()) {
    size_t start = pos;
    char32_t cp;
    if (!DecodeUtf8(utf8, pos, cp)) RaiseInvalidUtf8(start);
    ++charNo;
    // In these two ranges the byte equals the code point. U+0080 to U+009F must go through the
    // table, because most of those bytes stand for other characters there.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // The index in the table is the distance from 0x80: U+20AC is entry 0 and gives byte 80,
    // U+2122 is entry 25 and gives 99. U+0080 is in no entry and is reported as unmappable.
    int found = -1;
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == cp) found = i;
    if (found < 0) RaiseUnmappable(utf8, start, charNo, codePage);
    out += static_cast<char>(0x80 + found);
  }
  return out;
}

// Has no failure case, since each byte value has a code point. The reserved size is an estimate:
// byte 80 alone becomes three bytes, and the string grows if needed.
std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// `codePage` is the caller's own spelling and serves only the message. The views are copied into
// strings because iconv_open needs terminated names.
std::unique_ptr<void, IconvCloser> OpenIconv(std::string_view to, std::string_view from,
                                             std::string_view codePage) {
  iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  // iconv_open signals failure with -1, not null, so this is tested before the handle gets an
  // owner; otherwise the closer would run on an invalid handle.
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw ECodePageError(fmt::format("Unknown code page \"{}\"", codePage));
  return std::unique_ptr<void, IconvCloser>(cd);
}

// Runs iconv over the whole input; on a character it cannot convert it reports the input
// offset through `failedAt` and returns false.
bool RunIconv(void* handle, std::string_view in, std::string& out, size_t& failedAt, int& err) {
  iconv_t cd = static_cast<iconv_t>(handle);
  // iconv takes a non-const pointer but does not write to the input.
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  out.clear();
  // A fixed buffer reused by each pass. Its size is no limit on the result, as the loop continues
  // when it fills up.
  std::string buf(in.size() * 4 + 16, '\0');
  while (inLeft > 0) {
    char* outPtr = buf.data();
    size_t outLeft = buf.size();
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Output is collected before the result is tested, because a pass that ends with a full buffer
    // has still converted part of the input.
    out.append(buf.data(), buf.size() - outLeft);
    // E2BIG only means the buffer is full: inPtr and inLeft have moved on, and the next pass
    // resumes there with an empty buffer.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      err = errno;
      // iconv stops with inPtr at the start of the sequence it could not convert, so the
      // difference is that sequence's byte offset.
      failedAt = static_cast<size_t>(inPtr - in.data());
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsKnownCodePage(std::string_view codePage) {
  if (IsCp1252(codePage)) return true;
  // Opening a converter is the test itself, so a name outside the table counts as known when iconv
  // accepts it.
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string RegisteredCharsetName(std::string_view codePage) {
  const TCodePageEntry* e = FindCodePage(codePage);
  // "cp936" and "gbk" find different rows but both give "gbk".
  return e ? std::string(e->registered) : std::string();
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  char32_t cp;
  while (pos < text.size())
    if (!DecodeUtf8(text, pos, cp)) return false;
  return true;
}

// For code pages other than Windows-1252 the whole text is checked before iconv sees it. Malformed
// input is thus reported as invalid UTF-8, before an unknown code page is noticed, and a later
// iconv failure can be put down to a character the page lacks.
std::string Utf8ToAnsi(std::string_view utf8, std::string_view codePage) {
  if (IsCp1252(codePage)) return Utf8ToCp1252(utf8, codePage);
  size_t pos = 0;
  char32_t cp;
  while (pos < utf8.size()) {
    size_t start = pos;
    if (!DecodeUtf8(utf8, pos, cp)) RaiseInvalidUtf8(start);
  }
  auto cd = OpenIconv(IconvName(codePage), "UTF-8", codePage);
  std::string out;
  size_t failedAt = 0;
  int err = 0;
  if (!RunIconv(cd.get(), utf8, out, failedAt, err))
    RaiseUnmappable(utf8, failedAt, CharNumberAt(utf8, failedAt), codePage);
  return out;
}

std::string AnsiToUtf8(std::string_view bytes, std::string_view codePage) {
  if (IsCp1252(codePage)) return Cp1252ToUtf8(bytes);
  auto cd = OpenIconv("UTF-8", IconvName(codePage), codePage);
  std::string out;
  size_t failedAt = 0;
  int err = 0;
  // failedAt is inside bytes here, because RunIconv fails only while input is left. An incomplete
  // multi-byte character at the end also arrives here.
  if (!RunIconv(cd.get(), bytes, out, failedAt, err))
    throw ECodePageError(fmt::format("The byte {:02X} at position {} is not a character of code page {}",
                                     static_cast<unsigned char>(bytes[failedAt]), failedAt + 1,
                                     codePage));
  return out;
}

// Does not validate: "a€" has four bytes, two of them continuation bytes, and counts as 2.
std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Cuts only where the next character starts, so none is split. For "a€b" and count 2, the third
// start is at byte 4 and the first four bytes are returned.
std::string Utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  // The loop has no step of its own and relies on NextCodePoint to move pos forward.
  for (std::size_t pos = 0; pos < utf8.size();) out += NextCodePoint(utf8, pos);
  return out;
}

// Picks the shortest form by range and does not test for surrogates or values past U+10FFFF.
// U+20AC splits into 2, 02 and 2C and is written as E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // These defaults hold for a byte that starts no form and for a form cut off by the end of the
    // text: one U+FFFD is written and reading goes on at the next byte.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      // Values past U+FFFF need a surrogate pair. U+1F600 leaves 0xF600; its upper ten bits 0x3D
      // give D83D and its lower ten 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace qrv
