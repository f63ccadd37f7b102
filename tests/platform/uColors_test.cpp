/*
 * Checks that colours read from names, decimal or hex text come back in one canonical spelling and
 * as HTML. A TColor holds red in its lowest byte, the reverse of HTML order, and system colours
 * such as clWindow carry FF in the top byte.
 */
#include "platform/uColors.h"

#include <gtest/gtest.h>

#include "platform/uErrors.h"

namespace qrv {
namespace {

TEST(Colors, NamesNumbersAndHexRoundTrip) {
  struct Case {
    const char* text;
    TColor color;
    const char* written;
  };
  // Names are read in any case, and a number that equals a named colour is written as that name:
  // 32768 is 0x8000, so clGreen. Two names for 0x808080 come back as clGray. -16777211 is
  // 0xFF000005 read as a signed 32-bit number.
  const Case cases[] = {
      {"clBlack", 0x000000, "clBlack"},
      {"clMaroon", 0x000080, "clMaroon"},
      {"clgreen", 0x008000, "clGreen"},
      {"CLRED", 0x0000FF, "clRed"},
      {"clBlue", 0xFF0000, "clBlue"},
      {"clNavy", 0x800000, "clNavy"},
      {"clWhite", 0xFFFFFF, "clWhite"},
      {"clDkGray", 0x808080, "clGray"},
      {"clWindow", static_cast<TColor>(0xFF000005u), "clWindow"},
      {"clWindowText", static_cast<TColor>(0xFF000008u), "clWindowText"},
      {"$00F3AFA0", 0xF3AFA0, "$00F3AFA0"},
      {"$00FAF7F1", 0xFAF7F1, "$00FAF7F1"},
      {"32768", 0x008000, "clGreen"},
      {"0x00123456", 0x123456, "$00123456"},
      {" 255 ", 0x0000FF, "clRed"},
      {"-16777211", static_cast<TColor>(0xFF000005u), "clWindow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringToColor(c.text), c.color);
    EXPECT_EQ(ColorToString(c.color), c.written);
    EXPECT_EQ(StringToColor(ColorToString(c.color)), c.color);
  }
}

TEST(Colors, UnknownTextRaisesNamingIt) {
  // The last two need more than 32 bits; 4294967296 is 2^32.
  for (const char* text : {"clRosa", "", "$", "12x", "$1FFFFFFFF", "4294967296"}) {
    SCOPED_TRACE(text);
    try {
      StringToColor(text);
      FAIL();
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos);
    }
  }
  TColor c = 7;
  EXPECT_FALSE(TryStringToColor("clRosa", c));
}

TEST(Colors, HtmlTextIsRedGreenBlueInLowerCase) {
  EXPECT_EQ(ColorToHtml(clMaroon), "#800000");
  // Bytes F3 AF A0 are blue, green, red, so the HTML text turns them round to a0 af f3.
  EXPECT_EQ(ColorToHtml(StringToColor("$00F3AFA0")), "#a0aff3");
  EXPECT_EQ(ColorToHtml(clWindow), "#ffffff");
  EXPECT_EQ(ColorToHtml(clWindowText), "#000000");
  EXPECT_EQ(ColorToRGB(clGreen), clGreen);
}

}  // namespace
}  // namespace qrv
