#include "platform/uDecimalText.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace qrv {
namespace {

std::string Fixed(const std::string& text, int decimals, TDecimalRounding rule, char sep = '.') {
  FormatSettings fs;
  fs.DecimalSeparator = sep;
  TDecimal d;
  if (!TryReadDecimal(text, fs, d)) return "<no number>";
  return WriteFixed(d, decimals, rule, sep);
}

// Every digit is kept: no double stands between the text and what is written.
TEST(DecimalText, ReadsExactlyAndWritesFixedPoint) {
  using R = TDecimalRounding;
  struct Case {
    const char* text;
    int decimals;
    R rule;
    const char* written;
  } cases[] = {
      {"12345678901.555", 2, R::HalfEven, "12345678901.56"},
      {"1234567890123456789012.345", 2, R::HalfEven, "1234567890123456789012.34"},  // a tie to even
      {"1234567890123456789012.355", 2, R::HalfEven, "1234567890123456789012.36"},
      {"1234567890123456789012.3450001", 2, R::HalfEven, "1234567890123456789012.35"},
      {"2.675", 2, R::HalfAwayFromZero, "2.68"},
      {"-2.675", 2, R::HalfAwayFromZero, "-2.68"},
      {"2.675", 2, R::Cut, "2.67"},
      {"-2.679", 2, R::Cut, "-2.67"},
      {"9.999", 2, R::HalfEven, "10.00"},
      {"-0.004", 2, R::HalfEven, "0.00"},  // zero has no sign
      {"0.5", 0, R::HalfEven, "0"},
      {"1.5", 0, R::HalfEven, "2"},
      {"2E15", 2, R::HalfEven, "2000000000000000.00"},
      {"1.23456789012346E15", 0, R::Cut, "1234567890123460"},
      {"123456789012345678", 2, R::Cut, "123456789012345678.00"},
      {"+.5e-3", 5, R::Cut, "0.00050"},
      {" 007.700 ", 1, R::Cut, "7.7"},
      {"1e-400", 3, R::HalfEven, "0.000"},
      {"5", 3, R::HalfEven, "5.000"},
      {"abc", 2, R::HalfEven, "<no number>"},
      {"1,5", 2, R::HalfEven, "<no number>"},
      {"1.", 2, R::HalfEven, "1.00"},
      {".", 2, R::HalfEven, "<no number>"},
      {"1e", 2, R::HalfEven, "<no number>"},
      {"1e400", 2, R::HalfEven, "<no number>"},  // past a double's range, as the float reader says
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.text, c.decimals, c.rule), c.written) << c.text;
  EXPECT_EQ(Fixed("1234,565", 2, R::HalfEven, ','), "1234,56");
}

TEST(DecimalText, IntegerDigitsAreTheDigitsBeforeTheSeparator) {
  FormatSettings fs;
  for (auto [text, digits] :
       {std::pair{"12345678901.555", 11}, {"0.5", 1}, {"-1234567890123.5", 13}, {"0", 1}, {"1E20", 21}}) {
    TDecimal d;
    ASSERT_TRUE(TryReadDecimal(text, fs, d)) << text;
    EXPECT_EQ(IntegerDigits(d), digits) << text;
  }
}

// A double gives the digits of its shortest text; a value that is not finite is refused.
TEST(DecimalText, ADoubleGivesItsShortestDigits) {
  EXPECT_EQ(WritePlain(DecimalOf(0.1 + 0.2, "x"), '.'), "0.30000000000000004");
  EXPECT_EQ(WritePlain(DecimalOf(2e15, "x"), '.'), "2000000000000000");
  EXPECT_EQ(WritePlain(DecimalOf(-1.5e-7, "x"), '.'), "-0.00000015");
  try {
    DecimalOf(std::numeric_limits<double>::infinity(), "The total of amount");
    ADD_FAILURE() << "an infinity was written";
  } catch (const ENotFinite& e) {
    EXPECT_EQ(std::string(e.what()), "The total of amount holds Infinity, not a finite number");
  }
}

// Texts within 40 digits before and 12 after the separator, read and written back with their
// own decimals, are the same decimal; the float reader takes exactly the same texts.
TEST(DecimalText, TheRoundTripOfRandomTextsKeepsEveryDigit) {
  std::mt19937_64 random(20250107);
  FormatSettings fs;
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    const int whole = static_cast<int>(random() % 41), decimals = static_cast<int>(random() % 13);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % 10);
    if (whole == 0) text += '0';
    if (decimals > 0) text += '.';
    for (int k = 0; k < decimals; ++k) text += static_cast<char>('0' + random() % 10);
    TDecimal d;
    ASSERT_TRUE(TryReadDecimal(text, fs, d)) << text;
    const std::string written = WriteFixed(d, decimals, TDecimalRounding::HalfEven, '.');
    TDecimal back;
    ASSERT_TRUE(TryReadDecimal(written, fs, back)) << written;
    EXPECT_EQ(back, d) << text << " -> " << written;
    // Digit for digit the text itself, but for leading zeros and the sign of a zero.
    std::string normal = text;
    const size_t sign = normal[0] == '-' ? 1 : 0;
    while (normal.size() > sign + 1 && normal[sign] == '0' && normal[sign + 1] != '.') normal.erase(sign, 1);
    if (sign && normal.find_first_not_of("-0.") == std::string::npos) normal.erase(0, 1);
    EXPECT_EQ(written, normal) << text;
  }
}

// Decimals are written out as zeros: past the limit nothing is made.
TEST(DecimalText, DecimalsPastTheLimitAreRefused) {
  TDecimal d;
  ASSERT_TRUE(TryReadDecimal("1.5", FormatSettings{}, d));
  EXPECT_EQ(WriteFixed(d, kMaxFixedDecimals, TDecimalRounding::Cut, '.').size(), 2u + kMaxFixedDecimals);
  EXPECT_THROW(WriteFixed(d, kMaxFixedDecimals + 1, TDecimalRounding::Cut, '.'), EConvertError);
}

// A fraction far longer than any decimals asked for is held short, its rounding kept.
TEST(DecimalText, ALongFractionKeepsItsRounding) {
  FormatSettings fs;
  TDecimal d;
  ASSERT_TRUE(TryReadDecimal("0.5" + std::string(5000, '0') + "1", fs, d));
  EXPECT_LE(d.Frac.size(), static_cast<size_t>(kMaxFixedDecimals) + 3);
  EXPECT_EQ(WriteFixed(d, 0, TDecimalRounding::HalfEven, '.'), "1");  // past half, not a tie
  ASSERT_TRUE(TryReadDecimal("0.5" + std::string(5000, '0'), fs, d));
  EXPECT_EQ(WriteFixed(d, 0, TDecimalRounding::HalfEven, '.'), "0");  // a tie, to even
}

}  // namespace
}  // namespace qrv
