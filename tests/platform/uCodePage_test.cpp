/*
 * Converts text between UTF-8 and named code pages in both directions and compares exact bytes.
 * Calls without a page name are held to windows-1252 results; the others pass a spelling that is
 * resolved first, and RegisteredCharsetName gives the label for it. Malformed input, an unknown
 * page and a character the page lacks must raise ECodePageError, never give a shortened or
 * substituted text. The tests share no state and can run in any order.
 */
#include "platform/uCodePage.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// The text starts with byte 0, so both conversions must go by length and not stop at a NUL.
// Windows-1252 leaves five bytes unassigned (81, 8D, 8F, 90, 9D); they too need a valid UTF-8 form
// that leads back to the same byte.
TEST(CodePage, EveryWindows1252ByteRoundTrips) {
  std::string all;
  // The counter is an int because a byte-sized one would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
}

TEST(CodePage, Windows1252Characters) {
  struct Case { const char* utf8; const char* ansi; };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xE2\x82\xAC", "\x80"},          // euro sign
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},  // "été"
      {"\xC5\x92", "\x8C"},              // OE ligature
      {"\xE2\x80\x9C" "q" "\xE2\x80\x9D", "\x93q\x94"},  // curly quotes
      {"\xC3\xBF", "\xFF"},
      {"\xC2\xA0", "\xA0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
  }
  // An explicit alias must give the same byte as the default page does.
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC", "CP1252"), "\x80");
}

TEST(CodePage, RefusesACharacterTheCodePageCannotHoldAndNamesIt) {
  struct Case { const char* utf8; const char* codePage; const char* message; };
  // Positions count from 1, and the page is named as the caller spelled it. The first case holds
  // two characters the page lacks, and the first is reported. Bytes C4 8C decode to 4 * 64 + 12 =
  // 268, which is U+010C; a code point above FFFF is written with five digits. The literal before
  // "b" is split because b is a hex digit and would be read into the escape.
  const Case cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", "windows-1252",
       "The character \"\xE6\x97\xA5\" (U+65E5) at position 1 cannot be written in code page "
       "windows-1252"},
      {"ab\xC4\x8C", "windows-1252",
       "The character \"\xC4\x8C\" (U+010C) at position 3 cannot be written in code page "
       "windows-1252"},
      {"a\xE2\x82\xAC" "b", "iso-8859-1",
       "The character \"\xE2\x82\xAC\" (U+20AC) at position 2 cannot be written in code page "
       "iso-8859-1"},
      {"x\xF0\x9F\x98\x80", "windows-1252",
       "The character \"\xF0\x9F\x98\x80\" (U+1F600) at position 2 cannot be written in code "
       "page windows-1252"},
  };
  for (const Case& c : cases) {
    try {
      Utf8ToAnsi(c.utf8, c.codePage);
      // Records the failure and lets the loop go on to the remaining cases.
      ADD_FAILURE() << "no error for " << c.utf8;
    } catch (const ECodePageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CodePage, RefusesMalformedUtf8) {
  // In order: a lead byte without its continuation, a continuation without a lead, an overlong
  // form of "/", the surrogate U+D800, U+110000 (one past the last code point), and a byte UTF-8
  // never uses.
  const char* cases[] = {"\xC3", "a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const char* text : cases) {
    EXPECT_FALSE(IsValidUtf8(text)) << text;
    EXPECT_THROW(Utf8ToAnsi(text), ECodePageError) << text;
    // The refusal must not depend on which page is the target.
    EXPECT_THROW(Utf8ToAnsi(text, "iso-8859-15"), ECodePageError) << text;
  }
}

TEST(CodePage, OtherCodePagesThroughIconv) {
  // Stops here if the page is missing, since the conversions below could then only repeat that
  // failure.
  ASSERT_TRUE(IsKnownCodePage("iso-8859-15"));
  // The euro sign is A4 here but 80 in windows-1252, so falling back to the default page would
  // show.
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC", "iso-8859-15"), "\xA4");
  EXPECT_EQ(AnsiToUtf8("\xA4", "iso-8859-15"), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi("\xC4\x8C", "windows-1250"), "\xC8");
  EXPECT_EQ(AnsiToUtf8("\xC8", "windows-1250"), "\xC4\x8C");
}

// Whatever spelling names a code page, a mail labels it by its registered (IANA) name, and
// the spelling converts as that code page does; a name without a registered one gives "".
TEST(CodePage, EverySpellingHasTheRegisteredName) {
  struct Case {
    const char* spelling;
    const char* registered;
    const char* utf8;  // "" = no conversion checked
    const char* bytes;
  };
  // A blank registered name does not make a page unusable: 949 and 950 have none, yet their
  // conversions are checked. Names are compared with their case, so "ISO-8859-15" must come back
  // in lower case and 932 as "Windows-31J".
  const Case cases[] = {
      {"windows-1252", "windows-1252", "Zo\xC3\xAB \xE2\x82\xAC", "Zo\xEB \x80"},
      {"cp-1252", "windows-1252", "\xE2\x82\xAC", "\x80"},
      {"1252", "windows-1252", "\xE2\x82\xAC", "\x80"},
      {"MS-ANSI", "windows-1252", "\xE2\x82\xAC", "\x80"},
      {"CP1252", "windows-1252", "\xE2\x82\xAC", "\x80"},
      {"iso-8859-2", "iso-8859-2", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xA3\xF3" "d\xBC"},  // Łódź
      {"ISO_8859-2", "iso-8859-2", "\xC5\x81", "\xA3"},
      {"latin2", "iso-8859-2", "\xC5\x81", "\xA3"},
      {"28592", "iso-8859-2", "\xC5\x81", "\xA3"},
      {"1250", "windows-1250", "\xC4\x8C", "\xC8"},
      {"ISO-8859-15", "iso-8859-15", "\xE2\x82\xAC", "\xA4"},
      {"cp1251", "windows-1251", "\xD0\x96", "\xC6"},
      {"utf8", "utf-8", "", ""},
      {"klingon", "", "", ""},
      {"iso-8859-2//TRANSLIT", "", "", ""},
      {"ISO_8859-1:1987", "iso-8859-1", "\xC3\xAB", "\xEB"},
      // The Windows pages of East Asia: labelled only by a name that holds all their letters.
      {"932", "Windows-31J", "\xE2\x91\xA0\xEF\xBD\x9E\xE2\x88\xA5", "\x87\x40\x81\x60\x81\x61"},  // ①～∥
      {"cp932", "Windows-31J", "", ""},
      {"shift_jis", "shift_jis", "", ""},
      {"949", "", "\xEB\x98\xA0", "\x8C\x63"},  // 똠, beyond KS X 1001
      {"euc-kr", "euc-kr", "", ""},
      {"950", "", "\xE2\x82\xAC", "\xA3\xE1"},  // €, beyond Big5
      {"big5", "big5", "", ""},
      {"936", "gbk", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    EXPECT_EQ(RegisteredCharsetName(c.spelling), c.registered);
    // Leaves out the conversions, also for spellings such as "klingon" that name no page at all.
    if (*c.utf8 == 0) continue;
    EXPECT_TRUE(IsKnownCodePage(c.spelling));
    EXPECT_EQ(Utf8ToAnsi(c.utf8, c.spelling), c.bytes);
    EXPECT_EQ(AnsiToUtf8(c.bytes, c.spelling), c.utf8);
  }
}

// The text is plain ASCII, so the error can come only from the name; it must not be let through
// because the text would fit nearly any page.
TEST(CodePage, UnknownCodePageIsAnError) {
  EXPECT_FALSE(IsKnownCodePage("no-such-codepage"));
  EXPECT_THROW(Utf8ToAnsi("a", "no-such-codepage"), ECodePageError);
  EXPECT_THROW(AnsiToUtf8("a", "no-such-codepage"), ECodePageError);
}

}  // namespace
}  // namespace qrv
