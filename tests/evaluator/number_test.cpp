// The evaluator's fast number conversions must give exactly the format settings' texts.
#include <gtest/gtest.h>

#include <random>

#include "evaluator/UParseNumber.h"

namespace qrv {
namespace {

// One string takes every result in turn, so a conversion that appended to it or left an old tail
// behind would fail here too. The fixed seed brings a failing value back at the same iteration.
TEST(FastNumbers, TextsMatchTheGeneralConversion) {
  FormatSettings fs;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-6, 16);
  std::string fast;
  for (int i = 0; i < 200000; ++i) {
    double v = unit(rng) * std::pow(10.0, scale(rng));
    if (i % 3 == 0) v = std::round(v * 100) / 100;  // amounts
    if (i % 7 == 0) v = std::trunc(v);
    parse::FloatToStrInto(v, fs, fast);
    ASSERT_EQ(fast, FloatToStr(v, fs)) << v;
    parse::FloatToStrPlainInto(v, fs, fast);
    ASSERT_EQ(fast, FloatToStrPlain(v, fs)) << v;
  }
  for (double v : {0.1 + 0.2, 1.0 / 3, 2.5, -0.0, 999999999999999.9, 1e15, 0.0001, 0.00009999}) {
    parse::FloatToStrInto(v, fs, fast);
    EXPECT_EQ(fast, FloatToStr(v, fs)) << v;
  }
  FormatSettings comma;
  comma.DecimalSeparator = ',';
  // Compared with a written text instead of FloatToStr, so the separator is proved to come from
  // the settings.
  parse::FloatToStrInto(2.5, comma, fast);
  EXPECT_EQ(fast, "2,5");
}

TEST(FastNumbers, ParsingMatchesTheGeneralConversion) {
  FormatSettings fs;
  const char* texts[] = {"0", "-0", "12", "+7", "3.14159", "-2.5", ".5", "5.", "123456789012345",
                         "0.000000000000001", "1234567890123456", "1e5", " 5 ", "1,5", "", "-",
                         ".", "99999999999999.9", "0.1", "2.345"};
  for (const char* t : texts) {
    double fast = 0, slow = 0;
    const bool okFast = parse::TryStrToFloatFast(t, fs, fast);
    const bool okSlow = TryStrToFloat(t, fs, slow);
    ASSERT_EQ(okFast, okSlow) << t;
    // EXPECT_EQ holds -0.0 and 0.0 to be equal, so the sign bit needs a comparison of its own;
    // "-0" depends on it.
    if (okFast) EXPECT_EQ(std::signbit(fast), std::signbit(slow)) << t;
    if (okFast) EXPECT_EQ(fast, slow) << t;
  }
  std::mt19937_64 rng(7);
  // At most 15 digits, which is below 2^53, so a double holds every mantissa exactly.
  std::uniform_int_distribution<int64_t> mant(-999999999999999, 999999999999999);
  std::uniform_int_distribution<int> dec(0, 15);
  for (int i = 0; i < 100000; ++i) {
    std::string t = std::to_string(mant(rng));
    const int d = dec(rng);
    const size_t digitsStart = t[0] == '-' ? 1 : 0;
    // The point goes in only where a digit is left before it: "-12345" with d = 2 becomes
    // "-123.45", while with d = 5 it stays a whole number.
    if (d > 0 && t.size() - digitsStart > static_cast<size_t>(d)) t.insert(t.size() - d, ".");
    double fast = 0, slow = 0;
    ASSERT_TRUE(parse::TryStrToFloatFast(t, fs, fast)) << t;
    ASSERT_TRUE(TryStrToFloat(t, fs, slow));
    ASSERT_EQ(fast, slow) << t;
  }
}

}  // namespace
}  // namespace qrv
