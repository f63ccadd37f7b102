#pragma once
// Per-session date, time and number formats (never the process locale), date-time
// values as days since 1899-12-30, and the text forms of numbers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/uErrors.h"

namespace qrv {

struct FormatSettings {
  std::string ShortDateFormat = "dd/mm/yyyy";
  char DateSeparator = '/';
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// ---- Date-time values -------------------------------------------------------------
// Whole part: days since 1899-12-30; fraction: time of day. Negative values (before
// 1899-12-30) keep the time of day as a positive fraction, as the original format does.
using TDateTime = double;

struct DateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);  // raises EConvertError
TDateTime EncodeDateTime(const DateTimeParts& parts);                   // raises EConvertError
// Rounded to the millisecond. These and the functions below that take a TDateTime raise
// EConvertError for a value outside years 1-9999 (or not finite).
DateTimeParts DecodeDateTime(TDateTime dt);

bool HasTimeOfDay(TDateTime dt);  // the time of day is not 00:00:00.000
TDateTime DateOf(TDateTime dt);   // midnight of the day
TDateTime TimeOf(TDateTime dt);   // time of day only (day 0)
int DayOfWeek(TDateTime dt);      // 1 = Sunday ... 7 = Saturday

// ---- Patterns -----------------------------------------------------------------------
// Pattern letters (case-insensitive): yyyy yy, mmmm mmm mm m (month; "mm"/"m" after an
// hour, with only separators between, is minutes), dddd ddd dd d, hh h, nn n, ss s, zzz z,
// am/pm and a/p (12-hour clock). "/" is the date separator and ":" the time separator of the settings;
// text in '...' or "..." is literal; any other character stands for itself.
std::string FormatDateTime(std::string_view pattern, TDateTime dt, const FormatSettings& fs);

// Strict parse: the whole text must match the pattern. Day, month, hour, minute and second
// take 1 or 2 digits, zzz 1 to 3, yyyy exactly 4, yy exactly 2 (00-49 -> 20xx, 50-99 ->
// 19xx); names must match ignoring case; the date must exist; hours 0-23 (1-12 with am/pm),
// minutes and seconds 0-59. A blank in the pattern matches one or more blanks; blanks
// around the text are ignored. A pattern without date letters gives day 0 (1899-12-30).
bool TryParseDateTime(std::string_view text, std::string_view pattern, const FormatSettings& fs,
                      TDateTime& out);
// Raises EConvertError "'<text>' is not a valid date and time".
TDateTime ParseDateTime(std::string_view text, std::string_view pattern,
                        const FormatSettings& fs);

// Short date; long time; short date plus " " and long time when there is a time of day.
std::string DateToStr(TDateTime dt, const FormatSettings& fs);
std::string TimeToStr(TDateTime dt, const FormatSettings& fs);
std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs);

// The short date format, optionally followed by blanks and a time in the long or short
// time format. The *Str forms raise EConvertError "'<text>' is not a valid date" /
// "... is not a valid date and time" / "... is not a valid time".
bool TryStrToDate(std::string_view text, const FormatSettings& fs, TDateTime& out);
bool TryStrToDateTime(std::string_view text, const FormatSettings& fs, TDateTime& out);
bool TryStrToTime(std::string_view text, const FormatSettings& fs, TDateTime& out);
TDateTime StrToDate(std::string_view text, const FormatSettings& fs);
TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs);
TDateTime StrToTime(std::string_view text, const FormatSettings& fs);

// ---- Numbers ------------------------------------------------------------------------
// The general text of a number (results, record ids, literals): the shortest text of the
// value rounded to 15 significant digits, with the settings' decimal separator and no
// thousands separators. Fixed notation when the value is 0, or its magnitude is at least
// 0.00001 and it has at most 15 integer digits; otherwise scientific: mantissa, "E", the
// exponent with a "-" only when negative and no leading zeros ("1E20", "1.5E-7").
// NaN gives "NAN", infinities "INF" and "-INF".
std::string FloatToStr(double value, const FormatSettings& fs);

// The most decimals a number is written with, as many as a database's numeric column keeps:
// a field, a column or a print setting that asks for more is refused.
inline constexpr int kMaxFixedDecimals = 1000;
// Raises EConvertError "<what> asks for <decimals> decimals, more than the limit 1000" past it.
void CheckDecimals(long long decimals, const std::string& what);

// Fixed notation with exactly `decimals` decimals (rounded half away from zero) of the value's
// 15 significant digits, or of all its shortest text's digits past 15 integer digits: never
// the exponent form (NaN and infinities give FloatToStr's texts). The double entry of the one
// number writer (uDecimalText.h). More than kMaxFixedDecimals raises EConvertError
// (CheckDecimals).
std::string FloatToStrFixed(double value, int decimals, const FormatSettings& fs);

// As FloatToStrFixed while the value has at most `precision` integer digits; past them the
// scientific form with `precision` significant digits, as FloatToStr writes it. Only for the
// evaluator's texts whose definition gives that form.
std::string FloatToStrFixedOrExponent(double value, int decimals, const FormatSettings& fs, int precision);

// Fixed notation, no exponent and no thousands separators, at most `maxDecimals`
// decimals, trailing zeros dropped: the pattern "0.######..." (1234.50 -> "1234.5"); the
// digits as FloatToStrFixed takes them.
std::string FloatToStrPlain(double value, const FormatSettings& fs, int maxDecimals = 22);

// Reads an optional sign, digits, the settings' decimal separator with decimals and an
// optional exponent ("E"/"e", optional sign, digits). Blanks around the text are allowed;
// thousands separators are not. The raising form gives EConvertError
// "'<text>' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, const FormatSettings& fs, double& out);
double StrToFloat(std::string_view text, const FormatSettings& fs);

// Decimal integers with an optional sign (blanks around allowed). Raising forms give
// EConvertError "'<text>' is not a valid integer value" (also when out of range).
bool TryStrToInt(std::string_view text, int& out);
bool TryStrToInt64(std::string_view text, int64_t& out);
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace qrv
