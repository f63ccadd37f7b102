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

}  // namespace
}  // namespace qrv
