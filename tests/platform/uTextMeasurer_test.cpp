/*
 * Tests two ways of measuring text, one by a fixed advance per character and one from the
 * Liberation font files through FreeType, together with the mapping from Windows face names to
 * those files. The fixed measurer gives exact numbers, while the FreeType results are mostly
 * checked as ranges or comparisons.
 */
#include "platform/uTextMeasurer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qrv {
namespace {

TFont Font(const char* name, double size, bool bold = false) {
  TFont font;
  font.Name = name;
  font.Size = size;
  font.Bold = bold;
  return font;
}

TEST(FixedAdvanceMeasurer, AdvancesPointSixEmPerCharacter) {
  TFixedAdvanceMeasurer m;
  struct Case {
    const char* text;
    double size;
    int dpi;
    int width;
  };
  // Width is characters * 0.6 * size * dpi / 72, rounded: "ab" at 8 points and 96 dpi gives 12.8,
  // so 13. The umlauts count as 3 characters, not 6 bytes, and a tab counts as one.
  const Case cases[] = {{"abcde", 10, 72, 30}, {"", 10, 72, 0},    {"äöü", 10, 72, 18},
                        {"ab", 8, 96, 13},     {"W", 10, 300, 25}, {"a\tb", 12, 72, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(m.TextWidth(c.text, Font("Tahoma", c.size, true), c.dpi), c.width);
  }
  EXPECT_EQ(m.TextHeight(Font("Arial", 10), 72), 12);
  // The height is 1.2 em: 1.2 * 10 * 300 / 72 = 50.
  EXPECT_EQ(m.TextHeight(Font("Arial", 10), 300), 50);
}

TEST(LiberationFaces, StandInForTheWindowsFaceNames) {
  EXPECT_EQ(LiberationFamily("Tahoma"), "Liberation Sans");
  EXPECT_EQ(LiberationFamily("Times New Roman"), "Liberation Serif");
  // Face names match in any letter case, and an unknown face falls back to the sans family.
  EXPECT_EQ(LiberationFamily("courier new"), "Liberation Mono");
  EXPECT_EQ(LiberationFamily("Unknown Face"), "Liberation Sans");
  TFont font = Font("Arial", 10, true);
  font.Italic = true;
  EXPECT_EQ(LiberationFileName(font), "LiberationSans-BoldItalic.ttf");
  EXPECT_EQ(LiberationFileName(Font("Courier New", 9)), "LiberationMono-Regular.ttf");
}

TEST(FreeTypeMeasurer, MeasuresTheLiberationFonts) {
  TFreeTypeMeasurer m;
  // The monospaced face advances 0.6 em per character: 10 points at 72 dpi is 6 pixels.
  EXPECT_EQ(m.TextWidth("abcdefghij", Font("Courier New", 10), 72), 60);
  EXPECT_EQ(m.TextWidth("", Font("Arial", 10)), 0);
  const int narrow = m.TextWidth("iiiiiiii", Font("Arial", 10));
  const int wide = m.TextWidth("WWWWWWWW", Font("Arial", 10));
  // In a proportional face W is far wider than i; a fixed advance would make both strings equal.
  EXPECT_GT(wide, 3 * narrow);
  EXPECT_GT(m.TextWidth("Total amount", Font("Arial", 10, true)),
            m.TextWidth("Total amount", Font("Arial", 10)));
  // Hinted advances are whole pixels per glyph, so doubling the size doubles the width only
  // roughly.
  const double ratio = static_cast<double>(m.TextWidth("Total amount", Font("Arial", 20), 96)) /
                       m.TextWidth("Total amount", Font("Arial", 10), 96);
  EXPECT_NEAR(ratio, 2.0, 0.1);
  const int height = m.TextHeight(Font("Arial", 10), 96);
  // At 96 dpi 10 points are about 13.3 pixels, and a line is somewhat taller than the em.
  EXPECT_GE(height, 14);
  EXPECT_LE(height, 16);
}

TEST(FreeTypeMeasurer, AMissingFontFileRaisesNamingIt) {
  // Constructed outside the try block, so a missing folder must surface on measuring, not here.
  TFreeTypeMeasurer m("/no/fonts");
  try {
    m.TextWidth("x", Font("Arial", 10));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/no/fonts/LiberationSans-Regular.ttf"), std::string::npos);
  }
}

}  // namespace
}  // namespace qrv
