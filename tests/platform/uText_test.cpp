#include "platform/uText.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(Text, CaseFoldingIsAsciiOnly) {
  EXPECT_EQ(LowerCase("AbC_1Z\xC3\x84"), "abc_1z\xC3\x84");  // UTF-8 bytes are left alone
  EXPECT_EQ(UpperCase("aBc_1z\xC3\xA4"), "ABC_1Z\xC3\xA4");
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  EXPECT_EQ(UpperChar('`'), '`');
  EXPECT_EQ(UpperChar('{'), '{');
}

TEST(Text, TrimRemovesEveryCodeUpToBlank) {
  EXPECT_EQ(Trim(std::string("\x01\t\n a b \r\x1f", 10)), "a b");
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(TrimView("   "), "");
  EXPECT_EQ(TrimView(""), "");
  EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // not a blank of ASCII
}

TEST(Text, IEquals) {
  struct Case { const char* a; const char* b; bool same; };
  const Case cases[] = {
      {"Select", "SELECT", true}, {"", "", true},     {"a", "", false},
      {"ab", "abc", false},       {"@", "`", false},  {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IEquals(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Text, IStartsWith) {
  EXPECT_TRUE(IStartsWith("AM/PM", "am/pm"));
  EXPECT_TRUE(IStartsWith("x", ""));
  EXPECT_FALSE(IStartsWith("am", "am/pm"));
  EXPECT_FALSE(IStartsWith("[h]", "[m"));
}

TEST(Text, SplitLinesEndsALineAtCrLfLfOrCr) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
      {"\n\r", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
}

// What XML 1.0 forbids becomes one U+FFFD per character (or per stray byte); everything it
// allows, down to the last code point, is kept as it stands.
TEST(Text, XmlAllowedTextReplacesWhatXmlForbids) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"plain \t\r\n text", "plain \t\r\n text"},
      {std::string("a\0b", 3), "a" + R + "b"},
      {"\x01\x08\x0B\x0C\x1F", R + R + R + R + R},
      {"\x7F\xC2\x80 \xC2\x85", "\x7F\xC2\x80 \xC2\x85"},                    // DEL and C1 are allowed
      {"\xED\x9F\xBF|\xEE\x80\x80", "\xED\x9F\xBF|\xEE\x80\x80"},          // U+D7FF, U+E000
      {"\xED\xA0\x80|\xED\xBF\xBF", R + "|" + R},                          // lone surrogates
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", R + "|" + R + "|" + R},  // U+FFFE, U+FFFF, U+FFFD
      {"\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF"},  // U+10000, U+10FFFF
      {"\xF4\x90\x80\x80", R + R + R + R},                                // past U+10FFFF
      {"\xC0\xAF|\xE0\x80\xAF", R + R + "|" + R + R + R},                // overlong forms
      {"\xC3", R},                                                         // cut short
      {"\xC3(", R + "("},
      {"\x80x", R + "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlAllowedText(c.text), c.want) << testing::PrintToString(c.text);
  EXPECT_EQ(MarkupEscaped("<a\xEF\xBF\xBE&\"\x01'>", true), "&lt;a" + R + "&amp;&quot;" + R + "&#39;&gt;");
  EXPECT_EQ(XmlEscaped(std::string("\0", 1)), R);
}

}  // namespace
}  // namespace qrv
