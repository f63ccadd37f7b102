/*
 * Pins down how dates, times and numbers turn into values and text and back under a
 * FormatSettings. A date-time is a double that counts days, so the first tests fix that number,
 * and the later ones build their inputs with At and rely on it. Writers and readers are tested
 * apart against tables, then together by writing a value and reading the text back. Number text is
 * also compared with the C library on random input from fixed seeds, so a failure repeats. Each
 * test makes its own settings and changes only those, so order does not matter.
 */
#include "platform/uFormatSettings.h"
#include "support/MemoryCap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <limits>

namespace qrv {
namespace {

// Left-out time parts are zero, so At(2024, 2, 1) is midnight. A time alone is written with 1899,
// 12, 30, which is day 0. Expected values made here pass through EncodeDateTime themselves; the
// literal -1.25 further down checks that function on its own.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// ---- date-time values ------------------------------------------------------------------

TEST(DateTimeValue, DaysCountFrom18991230) {
  // The rows include both ends of the calendar, 0001-01-01 as -693593 and 9999-12-31 as 2958465,
  // and the days around zero, where the sign changes.
  struct Case { int y, m, d; double days; };
  const Case cases[] = {
      {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1899, 12, 29, -1},
      {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    // Decodes the number from the table, not the result of EncodeDate, so an error made the same
    // way in both directions cannot cancel out.
    DateTimeParts p = DecodeDateTime(c.days);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
  }
}

TEST(DateTimeValue, InvalidDatesAndTimesRaise) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 4, 31), EConvertError);
  // Year 1 is the first year; there is no year 0.
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
  // A century year is a leap year only when 400 divides it: 2000 has a 29 February and 1900 has
  // none.
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
}

TEST(DateTimeValue, ValuesOutsideTheCalendarRaise) {
  FormatSettings fs;
  // 2958466 is the first day past 9999-12-31. NaN compares false with both ends of a range, so a
  // check that only asks whether the value is too small or too large would let it through.
  for (double v : {1e20, -1e9, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(DecodeDateTime(v), EConvertError) << v;
    EXPECT_THROW(DateTimeToStr(v, fs), EConvertError) << v;
  }
  // The upper limit applies to the day, not to the fraction: 0.999 of a day is about 23:58:33,
  // still on the last day.
  EXPECT_NO_THROW(DecodeDateTime(2958465.999));
}

TEST(DateTimeValue, TimeOfDayBeforeTheEpochIsAPositiveFraction) {
  // 1899-12-29 06:00 is -1.25: the day -1, then a quarter of a day.
  TDateTime dt = At(1899, 12, 29, 6, 0, 0);
  EXPECT_DOUBLE_EQ(dt, -1.25);
  DateTimeParts p = DecodeDateTime(dt);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
  // The whole part is cut toward zero, giving -1 where a floor would give -2, and the time is the
  // size of the fraction, 0.25 and not -0.25. Using floor in either function would move times
  // before the epoch.
  EXPECT_DOUBLE_EQ(DateOf(dt), -1);
  EXPECT_DOUBLE_EQ(TimeOf(dt), 0.25);
}

TEST(DateTimeValue, DecodeRoundsToTheMillisecond) {
  // Most times have no exact binary fraction of a day, so cutting instead of rounding could turn
  // 999 milliseconds into 998.
  DateTimeParts p = DecodeDateTime(At(2024, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(p.Hour, 23);
  EXPECT_EQ(p.Minute, 59);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.MilliSecond, 999);
  // A hair below midnight reads as the next day's midnight, not as 24:00.
  p = DecodeDateTime(EncodeDate(2024, 12, 31) + 1 - 1e-10);
  // 1e-10 of a day is about 9 microseconds, so the time rounds up to a full 24 hours. That carry
  // has to reach the date, here through day and month into the year.
  EXPECT_EQ(p.Year, 2025);
  EXPECT_EQ(p.Hour, 0);
}

TEST(DateTimeValue, HasTimeOfDay) {
  EXPECT_FALSE(HasTimeOfDay(EncodeDate(2024, 3, 5)));
  EXPECT_FALSE(HasTimeOfDay(0));
  EXPECT_TRUE(HasTimeOfDay(At(2024, 3, 5, 0, 0, 1)));
  EXPECT_TRUE(HasTimeOfDay(At(2024, 3, 5, 0, 0, 0, 1)));
  // Noon on the day before the epoch is -1.5, so the fraction must be recognised under a negative
  // sign too.
  EXPECT_TRUE(HasTimeOfDay(At(1899, 12, 29, 12)));
  EXPECT_FALSE(HasTimeOfDay(EncodeDate(2024, 3, 5) + 1e-12));  // below a millisecond
}

// Day 0 is a Saturday, so day n gives (n + 6) mod 7 + 1: 2024-02-29 is 45351, and 45357 mod 7 is
// 4, which gives 5. Far enough before the epoch the C++ remainder turns negative and needs
// correcting.
TEST(DateTimeValue, DayOfWeekStartsOnSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);   // Thursday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);    // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1);  // Sunday, before the epoch
}

// ---- formatting ------------------------------------------------------------------------

TEST(FormatDateTime, Patterns) {
  FormatSettings fs;
  // Day, month, minute and second are different single digits, so a mixed-up token or a missing
  // leading zero shows. Hour 13 separates the 24-hour clock from the 12-hour one.
  const TDateTime dt = At(2024, 3, 5, 13, 7, 9, 45);
  struct Case { const char* pattern; const char* expected; };
  // The token mm depends on what precedes it, while nn means minutes regardless. Pattern letters
  // work in either case, but the case of the am/pm marker is copied to the output. Quoted text is
  // written as it stands, so its letters are not read as tokens.
  const Case cases[] = {
      {"dd/mm/yyyy", "05/03/2024"},
      {"dd/mm/yyyy hh:nn:ss", "05/03/2024 13:07:09"},
      {"yyyy-mm-dd hh:mm:ss", "2024-03-05 13:07:09"},  // mm after hh is minutes
      {"mm/dd/yyyy hh:mm", "03/05/2024 13:07"},
      {"yyyymmddhhnnss", "20240305130709"},
      {"d/m/yy", "5/3/24"},
      {"dd mmm yyyy", "05 Mar 2024"},
      {"dddd, mmmm d", "Tuesday, March 5"},
      {"ddd", "Tue"},
      {"hh:nn am/pm", "01:07 pm"},
      {"h:nn AM/PM", "1:07 PM"},
      {"h a/p", "1 p"},
      {"hh:nn:ss.zzz", "13:07:09.045"},
      {"'Date:' dd \"at\" hh", "Date: 05 at 13"},
      {"YYYY-MM-DD", "2024-03-05"},
      {"hh", "13"},
      {"mm", "03"},  // a month when no hour comes before
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt, fs), c.expected) << c.pattern;
}

// More patterns in turn than a thread keeps read: each is still written and read by its own
// tokens, whichever were read before it.
TEST(FormatDateTime, ManyPatternsInTurnEachWrittenAndReadByItsOwn) {
  const FormatSettings fs;
  const TDateTime dt = At(2024, 3, 5, 9, 30, 15);
  struct Case {
    std::string pattern, expected;
  };
  std::vector<Case> cases{{"dd/mm/yyyy", "05/03/2024"},
                          {"yyyy-mm-dd hh:nn:ss", "2024-03-05 09:30:15"},
                          {"mm/dd/yy", "03/05/24"},
                          {"d mmm yyyy", "5 Mar 2024"}};
  // Only the quoted number differs among these twenty, so tokens kept for one pattern and used for
  // another would show up as a wrong number in the text.
  for (int i = 0; i < 20; ++i)
    cases.push_back({"d/m/yyyy '#" + std::to_string(i) + "'", "5/3/2024 #" + std::to_string(i)});
  // With 24 patterns per round, a pattern comes back only after the 23 others have been used.
  // Rounds two and three therefore meet whatever the earlier ones left behind.
  for (int round = 0; round < 3; ++round)
    for (const Case& c : cases) {
      EXPECT_EQ(FormatDateTime(c.pattern, dt, fs), c.expected) << c.pattern << " round " << round;
      TDateTime back = 0;
      ASSERT_TRUE(TryParseDateTime(c.expected, c.pattern, fs, back)) << c.pattern;
      // A pattern without an hour reads back as midnight. Looking for the letter h is enough to
      // tell, because the quoted parts hold only a number sign and digits.
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", back, fs),
                c.pattern.find('h') == std::string::npos ? "2024-03-05 00:00:00" : "2024-03-05 09:30:15")
          << c.pattern;
    }
}

// The slash and the colon in a pattern stand for the session's separators and are not written
// literally.
TEST(FormatDateTime, SeparatorsComeFromTheSettings) {
  FormatSettings fs;
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", At(2024, 3, 5, 9, 30), fs), "05-03-2024 09.30");
}

// Hours 0 and 12 both show as 12, and only the marker tells them apart. A plain remainder by 12
// would write 00:05.
TEST(FormatDateTime, TwelveHourClockAtMidnightAndNoon) {
  FormatSettings fs;
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", At(2024, 1, 1, 0, 5), fs), "12:05 am");
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", At(2024, 1, 1, 12, 5), fs), "12:05 pm");
}

TEST(FormatDateTime, DateToStrAndDateTimeToStr) {
  FormatSettings fs;
  EXPECT_EQ(DateToStr(At(2024, 12, 31, 23, 59, 59), fs), "31/12/2024");
  EXPECT_EQ(TimeToStr(At(2024, 12, 31, 23, 59, 59), fs), "23:59:59");
  EXPECT_EQ(DateTimeToStr(At(2024, 12, 31, 23, 59, 59), fs), "31/12/2024 23:59:59");
  // Midnight drops the time altogether. Nothing is lost, because StrToDateTime reads a date alone
  // as midnight of that day.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 31), fs), "31/12/2024");  // no time of day
}

// ---- parsing ---------------------------------------------------------------------------

TEST(ParseDateTime, AcceptsWellFormedTexts) {
  FormatSettings fs;
  struct Case { const char* text; const char* pattern; TDateTime expected; };
  // Reading is looser than writing: one digit satisfies dd, outer blanks are ignored, a run of
  // blanks matches one, and names match in either case. Two-digit years fall in two centuries, 24
  // as 2024 and 75 as 1975. Digits under zzz count milliseconds and are not a decimal fraction, so
  // .5 is 5 ms, not 500.
  const Case cases[] = {
      {"31/12/2024 23:59:59", "dd/mm/yyyy hh:nn:ss", At(2024, 12, 31, 23, 59, 59)},
      {"1/2/2024", "dd/mm/yyyy", At(2024, 2, 1)},
      {"  01/02/2024  ", "dd/mm/yyyy", At(2024, 2, 1)},
      {"2024-02-29 07:08:09", "yyyy-mm-dd hh:mm:ss", At(2024, 2, 29, 7, 8, 9)},
      {"20240229070809", "yyyymmddhhnnss", At(2024, 2, 29, 7, 8, 9)},
      {"05 mar 2024", "dd mmm yyyy", At(2024, 3, 5)},
      {"5 JUNE 2024", "d mmmm yyyy", At(2024, 6, 5)},
      {"01/02/24", "dd/mm/yy", At(2024, 2, 1)},
      {"01/02/75", "dd/mm/yy", At(1975, 2, 1)},
      {"01/02/2024   10:00", "dd/mm/yyyy hh:nn", At(2024, 2, 1, 10)},
      {"12:30 am", "hh:nn am/pm", At(1899, 12, 30, 0, 30)},
      {"12:30 PM", "hh:nn am/pm", At(1899, 12, 30, 12, 30)},
      {"13:07:09.5", "hh:nn:ss.zzz", At(1899, 12, 30, 13, 7, 9, 5)},
      {"Tue 05/03/2024", "ddd dd/mm/yyyy", At(2024, 3, 5)},
  };
  for (const Case& c : cases) {
    // Starts at -1, which no row expects, so a reader that reports success without storing a value
    // fails the next check.
    TDateTime out = -1;
    EXPECT_TRUE(TryParseDateTime(c.text, c.pattern, fs, out)) << c.text;
    EXPECT_DOUBLE_EQ(out, c.expected) << c.text;
  }
}

TEST(ParseDateTime, RefusesEverythingElse) {
  FormatSettings fs;
  struct Case { const char* text; const char* pattern; };
  // Each text is refused as a whole; nothing is carried over into the next unit, so 10:60 does not
  // become 11:00. With a marker the hour runs from 1 to 12, which rules out both 13:00 pm and
  // 00:00 am.
  const Case cases[] = {
      {"31/02/2024", "dd/mm/yyyy"},           // no such day
      {"29/02/2023", "dd/mm/yyyy"},
      {"12/13/2024", "dd/mm/yyyy"},           // month 13
      {"01/01/24", "dd/mm/yyyy"},             // yyyy takes four digits
      {"01/01/02024", "dd/mm/yyyy"},
      {"01/01/2024x", "dd/mm/yyyy"},          // trailing text
      {"01-01-2024", "dd/mm/yyyy"},           // wrong separator
      {"001/01/2024", "dd/mm/yyyy"},
      {"", "dd/mm/yyyy"},
      {"2024", "dd/mm/yyyy"},
      {"25:00:00", "hh:nn:ss"},
      {"10:60", "hh:nn"},
      {"10:00:60", "hh:nn:ss"},
      {"13:00 pm", "hh:nn am/pm"},
      {"00:00 am", "hh:nn am/pm"},
      {"10:00", "hh:nn am/pm"},               // marker missing
      {"05 xyz 2024", "dd mmm yyyy"},
      {"01/01/2024 10:00", "dd/mm/yyyy"},     // time where none is expected
      {"+1/01/2024", "dd/mm/yyyy"},
  };
  for (const Case& c : cases) {
    TDateTime out = 0;
    EXPECT_FALSE(TryParseDateTime(c.text, c.pattern, fs, out)) << c.text << " / " << c.pattern;
  }
}

TEST(ParseDateTime, ErrorTextsNameTheInput) {
  FormatSettings fs;
  try {
    StrToDate("31/02/2024", fs);
    // Reached only when nothing was thrown. FAIL leaves the test by returning, so the handler
    // below cannot swallow it.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31/02/2024' is not a valid date");
  }
  try {
    StrToDateTime("x", fs);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid date and time");
  }
  EXPECT_THROW(StrToTime("24:00:00", fs), EConvertError);
}

// The seconds may be missing, and so may the whole time. A time read alone lands on day 0, so
// 08:15 is the bare fraction 0.34375.
TEST(ParseDateTime, StrToDateTimeTakesLongShortOrNoTime) {
  FormatSettings fs;
  EXPECT_DOUBLE_EQ(StrToDateTime("31/12/2024 23:59:59", fs), At(2024, 12, 31, 23, 59, 59));
  EXPECT_DOUBLE_EQ(StrToDateTime("31/12/2024 23:59", fs), At(2024, 12, 31, 23, 59));
  EXPECT_DOUBLE_EQ(StrToDateTime("31/12/2024", fs), At(2024, 12, 31));
  EXPECT_DOUBLE_EQ(StrToTime("08:15", fs), At(1899, 12, 30, 8, 15));
}

// The order of the parts comes from ShortDateFormat and the separator from DateSeparator, even
// though the format is spelled with slashes. 31-12-2024 fails as month 31, and 12/31/2024 fails on
// its separator.
TEST(ParseDateTime, FollowsTheSessionFormat) {
  FormatSettings fs;
  fs.ShortDateFormat = "mm/dd/yyyy";
  fs.DateSeparator = '-';
  EXPECT_DOUBLE_EQ(StrToDate("12-31-2024", fs), At(2024, 12, 31));
  EXPECT_THROW(StrToDate("31-12-2024", fs), EConvertError);
  EXPECT_THROW(StrToDate("12/31/2024", fs), EConvertError);
}

TEST(ParseDateTime, FormatThenParseRoundTrips) {
  FormatSettings fs;
  // Holds the first and last year, a leap day, and a time before the epoch, where the value is
  // negative. None has milliseconds, because the patterns below stop at seconds and would lose
  // them.
  const TDateTime values[] = {
      At(2024, 12, 31, 23, 59, 59), At(1900, 1, 1), At(2000, 2, 29, 0, 0, 1),
      At(1899, 12, 29, 6, 30),      At(9999, 12, 31, 12), At(1, 1, 1, 1, 1, 1),
  };
  // The run without separators can be split only by fixed widths, so year 1 must be written as
  // 0001. The others cover mm in both meanings, unpadded parts, month names and the 12-hour clock.
  const char* patterns[] = {"dd/mm/yyyy hh:nn:ss", "yyyy-mm-dd hh:mm:ss", "yyyymmddhhnnss",
                            "d mmmm yyyy h:n:s", "dd mmm yyyy hh:nn:ss am/pm"};
  for (const char* pattern : patterns) {
    for (TDateTime v : values) {
      std::string text = FormatDateTime(pattern, v, fs);
      TDateTime back = 0;
      ASSERT_TRUE(TryParseDateTime(text, pattern, fs, back)) << text << " / " << pattern;
      EXPECT_DOUBLE_EQ(back, v) << text << " / " << pattern;
    }
  }
  for (TDateTime v : values) EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, fs), fs), v);
}

// ---- numbers ---------------------------------------------------------------------------

TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  FormatSettings fs;
  struct Case { double value; const char* expected; };
  // At most 15 significant digits are written, so the noise in 0.1 + 0.2 disappears. A number
  // whose whole part needs more than 15 digits takes the exponent form, and so does a very small
  // one: 0.00001 is still plain, 0.000001 is not.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {1234.5, "1234.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {10010000000001.0, "10010000000001"},  // a record id stays plain digits
      {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},  // rounding to 15 digits carries into a 16th
      {1e15, "1E15"},
      {1e20, "1E20"},
      {-2.5e20, "-2.5E20"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {-2.5e-10, "-2.5E-10"},
      {1e-300, "1E-300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, fs), c.expected) << c.expected;
}

TEST(FloatToStr, UsesTheSessionDecimalSeparator) {
  FormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  // The thousand separator is set but not written: the result is 1234,5 and not 1.234,5.
  EXPECT_EQ(FloatToStr(1234.5, fs), "1234,5");
  EXPECT_EQ(FloatToStr(1.5e-7, fs), "1,5E-7");
  EXPECT_EQ(FloatToStrFixed(1234.5, 2, fs), "1234,50");
}

TEST(FloatToStr, NonFiniteValues) {
  FormatSettings fs;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN(), fs), "NAN");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity(), fs), "INF");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity(), fs), "-INF");
}

TEST(FloatToStr, TextReadsBackAsTheSameFifteenDigitValue) {
  FormatSettings fs;
  const double values[] = {0.1, 1.0 / 3, 123456.789, -98765.4321, 1e-7, 4.2e19, 12345678901234.5};
  for (double v : values) {
    double back = StrToFloat(FloatToStr(v, fs), fs);
    // Fifteen digits do not always identify a double: 1.0 / 3 reads back as a slightly different
    // value. So the texts must match exactly and the values only closely; rounding to 15 digits
    // moves a value by at most 5e-15 of its size, within the 1e-14 allowed.
    EXPECT_EQ(FloatToStr(back, fs), FloatToStr(v, fs));
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
  }
}

// The digits of the text are the value rounded to the given significant digits, as the C
// library's "%.*e" rounds it: the text read back and printed that way prints as the value does.
TEST(FloatToStr, DigitsAreTheValueRoundedLikePrintf) {
  FormatSettings fs;
  const auto rounded = [](double v, int precision) {
    char buf[64];
    // The C format counts digits after the point and there is one before it, hence precision less
    // one.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    return std::string(buf);
  };
  std::mt19937_64 random(20240305);
  std::vector<double> values = {0.1 + 0.2, 1.005, 2.675, 1e23, 5e-324, 9.999999999999999e22,
                                0.30000000000000004, 123456789012345.6, 4503599627370497.0};
  for (int i = 0; i < 20000; ++i) {
    double bits;
    // Random bits reach the whole range of doubles, including the tiniest. Patterns that mean
    // infinity or NaN are drawn again, since they have no digits to compare.
    do {
      const uint64_t r = random();
      std::memcpy(&bits, &r, sizeof bits);
    } while (!std::isfinite(bits));
    values.push_back(bits);
    values.push_back(static_cast<double>(random() % 100000000) / 100);     // amounts
    values.push_back(static_cast<double>(random() % 1000) * 0.37 / 7.0);   // quotients
    values.push_back(static_cast<double>(random() % 10000000000000000ull));  // up to 16 digits
  }
  for (double v : values) {
    const std::string text = FloatToStr(v, fs);
    // Both sides are printed in the same form, so it does not matter whether the text was plain or
    // had an exponent.
    ASSERT_EQ(rounded(std::strtod(text.c_str(), nullptr), 15), rounded(v, 15)) << text;
    // The 400 decimals leave only the ten-digit limit to do the rounding: the smallest double,
    // about 4.9e-324, has its tenth digit at the 333rd decimal.
    const std::string ten = FloatToStrFixedOrExponent(v, 400, fs, 10);
    ASSERT_EQ(rounded(std::strtod(ten.c_str(), nullptr), 10), rounded(v, 10)) << ten;
  }
}

// Decimals are zeros written out: past the limit a number is refused before its text is made.
TEST(FloatToStrFixed, DecimalsPastTheLimitAreRefused) {
  FormatSettings fs;
  // The 2 counts the leading digit and the separator; the limit itself is still allowed.
  EXPECT_EQ(FloatToStrFixed(1.5, kMaxFixedDecimals, fs).size(), 2u + kMaxFixedDecimals);
  for (int decimals : {kMaxFixedDecimals + 1, 1'000'000'000}) {
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] { return FloatToStrFixed(1.5, decimals, fs); }, 60);
    EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    // The message spells the limit out as 1000, while the lines above use kMaxFixedDecimals. A
    // change of the constant has to be made here too.
    EXPECT_EQ(run.Text, "A number asks for " + std::to_string(decimals) + " decimals, more than the limit 1000");
  }
}

TEST(FloatToStrFixed, DecimalsAndPrecision) {
  FormatSettings fs;
  struct Case { double value; int decimals; const char* expected; };
  // Ties go away from zero: 2.5 gives 3 and -2.5 gives -3. The double nearest 1.005 lies just
  // below it, so rounding the binary value would give 1.00. A result of zero loses its sign. Large
  // values keep more than 15 digits, otherwise 123456789012345678 would end in 346000.
  const Case cases[] = {
      {1.005, 2, "1.01"},  // decimal rounding of the 15-digit text, not of the binary value
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {1234.5678, 2, "1234.57"},
      {0, 2, "0.00"},
      {-0.001, 2, "0.00"},
      {0.999, 2, "1.00"},
      {123.4, 4, "123.4000"},
      {-7, 3, "-7.000"},
      {0.000001, 4, "0.0000"},
      {1e16, 2, "10000000000000000.00"},                   // never the exponent form
      {123456789012345678.0, 2, "123456789012345680.00"},  // the double's own digits, none made up
      {123456789012345.0, 2, "123456789012345.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrFixed(c.value, c.decimals, fs), c.expected) << c.value << "/" << c.decimals;
}

TEST(FloatToStrPlain, NoExponentNoTrailingZeros) {
  FormatSettings fs;
  EXPECT_EQ(FloatToStrPlain(1234.50, fs), "1234.5");
  EXPECT_EQ(FloatToStrPlain(1e20, fs), "100000000000000000000");
  EXPECT_EQ(FloatToStrPlain(1.5e-7, fs), "0.00000015");
  EXPECT_EQ(FloatToStrPlain(-3, fs), "-3");
  // The number of decimals is limited even when none is given: 1.5e-7 fits with its eight, while
  // 1e-25 comes out as zero. The last argument below sets a tighter limit, and the value is
  // rounded to it.
  EXPECT_EQ(FloatToStrPlain(1e-25, fs), "0");
  EXPECT_EQ(FloatToStrPlain(2.345, fs, 2), "2.35");
}

TEST(StrToFloat, AcceptsNumericLiterals) {
  FormatSettings fs;
  struct Case { const char* text; double expected; };
  const Case cases[] = {
      {"1.5", 1.5}, {" -1.5 ", -1.5}, {"+3", 3},   {"1e3", 1000}, {"1.5E-7", 1.5e-7},
      {".5", 0.5},  {"5.", 5},        {"007", 7},  {"-0", 0},     {"1E+2", 100},
  };
  for (const Case& c : cases) {
    double out = -99;
    EXPECT_TRUE(TryStrToFloat(c.text, fs, out)) << c.text;
    EXPECT_DOUBLE_EQ(out, c.expected) << c.text;
  }
}

TEST(StrToFloat, RefusesEverythingElse) {
  FormatSettings fs;
  // Thousand separators are not read, not even well-placed ones. The C library's strtod takes
  // 0x10, nan and inf, and stops quietly at the x of 1.5x, so the form of the text has to be
  // checked as well as its value.
  const char* cases[] = {"", " ", "abc", "1,234.5", "1.2.3", "e5", "1e", "1e+", "1.5x",
                         "1e999", ".", "-", "1 2", "0x10", "nan", "inf", "--1"};
  for (const char* text : cases) {
    double out = 0;
    EXPECT_FALSE(TryStrToFloat(text, fs, out)) << text;
  }
  try {
    StrToFloat("abc", fs);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

// Every text the number form accepts reads as the C library reads it, to the bit, with either
// decimal separator; a value beyond the double's range is refused, one below it reads as the
// library rounds it.
TEST(StrToFloat, ReadsEveryAcceptedTextAsStrtodDoes) {
  std::mt19937_64 random(20261227);
  // Chosen at the edges of a double. Half the smallest one is about 2.47e-324, so 2.4e-324 rounds
  // to zero and 2.5e-324 rounds up. 9007199254740993 is 2 to the 53rd plus one, a tie between two
  // doubles. 0e999 is zero despite its exponent.
  std::vector<std::string> texts = {"1e-400", "-1e-400", "4.9e-324", "2.4e-324", "2.5e-324", "1.7976931348623157e308",
                                    "1.8e308", "-1.8e308", "0.1", "+0.30000000000000004", "5.", ".5", "9007199254740993",
                                    "123456789012345678901234567890", "0e999", "00000000000000000001.5"};
  for (int i = 0; i < 30000; ++i) {
    std::string t;
    if (random() % 4 == 0) t += random() % 2 ? '-' : '+';
    const int whole = static_cast<int>(random() % 20);
    for (int d = 0; d < whole; ++d) t += static_cast<char>('0' + random() % 10);
    const int decimals = static_cast<int>(random() % 20);
    if (decimals > 0 || whole == 0) t += '.';
    // With no whole digits at least one decimal is forced, because a lone point is not a number.
    // The exponents drawn next run from -340 to 319, past both ends of the range.
    for (int d = 0; d < decimals || (whole == 0 && d == 0); ++d) t += static_cast<char>('0' + random() % 10);
    if (random() % 3 == 0) t += "e" + std::to_string(static_cast<int>(random() % 660) - 340);
    texts.push_back(t);
  }
  for (const char sep : {'.', ','}) {
    FormatSettings fs;
    fs.DecimalSeparator = sep;
    // Taken by copy: strtod must see the point before it is replaced, and the second separator
    // needs the list unchanged.
    for (std::string text : texts) {
      const double expected = std::strtod(text.c_str(), nullptr);
      if (sep != '.') std::replace(text.begin(), text.end(), '.', sep);
      double out = 0;
      const bool read = TryStrToFloat(text, fs, out);
      ASSERT_EQ(read, !std::isinf(expected)) << text;
      // Compares bits because == treats -0 and 0 as equal; -1e-400 must come back as negative
      // zero.
      if (read) ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << text << " " << out << " " << expected;
    }
  }
}

TEST(StrToFloat, DecimalSeparatorOfTheSession) {
  FormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", fs), 1.5);
  // The point is no fallback: once the session uses a comma, 1.5 is refused and not read as 1.5 or
  // 15.
  EXPECT_THROW(StrToFloat("1.5", fs), EConvertError);
}

TEST(StrToInt, RangeAndForm) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7 "), -7);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int>::min());
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // The first two are one past each end of the range and must be refused, not wrapped. Only plain
  // decimal digits with a sign count, so 1.0 and 1e3 fail although their values are whole.
  const char* bad[] = {"2147483648", "-2147483649", "1.0", "", "+", "1e3", "12a", "0x1F"};
  for (const char* text : bad) {
    int out = 0;
    EXPECT_FALSE(TryStrToInt(text, out)) << text;
  }
  int64_t big = 0;
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

}  // namespace
}  // namespace qrv
