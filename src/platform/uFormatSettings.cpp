/*
 * Converts date-times and numbers to text and back with the separators, names and patterns of a
 * FormatSettings. A date-time pattern is cut into tokens that are cached per thread, and the same
 * tokens drive the formatter and the parser, so a new token kind needs a case in both. A date-time
 * is a count of days that is split into a day and whole milliseconds before its parts are read. A
 * number being written becomes a digit string with a decimal exponent, is rounded in decimal, and
 * then goes out in fixed or exponent form. The Try functions report bad text by returning false,
 * and their counterparts raise EConvertError.
 */
#include "platform/uText.h"
#include "platform/uFormatSettings.h"
#include "platform/uCalendar.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace qrv {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// A date-time of 0 stands for this day. Encoding a date subtracts it from the DaysFromCivil count
// and decoding adds it back, so 1900-01-01 is stored as 2.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table unchecked, so it must be 1 to 12; IsValidDate tests that before it
// calls here.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Splits a date-time into its day number and its milliseconds of the day, rounded to the
// millisecond. Before 1899-12-30 the fraction is the time of day taken as positive.
// Values outside years 1-9999 raise EConvertError.
void SplitDateTime(TDateTime dt, int64_t& days, int64_t& msOfDay) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // check also keeps the casts below within int64_t.
  if (!(dt > -693594.0 && dt < 2958466.0))
    throw EConvertError(fmt::format("Invalid date-time value {}", dt));
  double whole = std::trunc(dt);
  // For -1.25 the day is -1 and the fraction 0.25, which means 1899-12-29 at 06:00, not 18:00 of
  // the day before.
  double frac = std::fabs(dt - whole);
  days = static_cast<int64_t>(whole);
  msOfDay = std::llround(frac * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day: 1.999999999999 gives 86400000 ms and becomes day 2 at midnight.
  // Without the carry the decoded hour would be 24.
  if (msOfDay >= kMsPerDay) {
    msOfDay = 0;
    days += 1;
  }
}

// Reverses the sign rule of SplitDateTime: before day 0 the time is subtracted, so day -1 with
// 21600000 ms gives -1.25.
TDateTime JoinDateTime(int64_t days, int64_t msOfDay) {
  double time = static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
  return days < 0 ? static_cast<double>(days) - time : static_cast<double>(days) + time;
}

// Only spaces and tabs are cut; a line break stays and makes the number or date unreadable. The
// result is a view into the caller's text.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// ---- pattern tokens ------------------------------------------------------------------

enum class Tok {
  Literal, DateSep, TimeSep, Blank,
  Year2, Year4, Month, MonthShort, MonthLong, Day, DayShort, DayLong,
  Hour, Minute, Second, Msec, AmPm, AP,
};

struct Token {
  Tok kind;
  int width = 0;        // letters in the pattern (1 or 2 for numbers)
  std::string text;     // literal text, or the am/pm marker as written
};

// Cuts the pattern in one pass: a run of the same letter, in either case, makes one token.
// "dd/mm/yyyy hh:mm" gives Day, DateSep, Month, DateSep, Year4, Blank, Hour, TimeSep, Minute.
std::vector<Token> Tokenize(std::string_view p) {
  std::vector<Token> out;
  // Decides whether "m" or "mm" means minutes. It outlives separators, blanks and literals after
  // an hour, so the second "mm" of "mm hh:mm" is the minute and the first the month.
  bool lastWasHour = false;
  size_t i = 0;
  auto run = [&](char letter) {
    size_t n = 0;
    while (i + n < p.size() && LowerChar(p[i + n]) == letter) ++n;
    return static_cast<int>(n);
  };
  while (i < p.size()) {
    char c = p[i];
    char l = LowerChar(c);
    if (c == '\'' || c == '"') {
      size_t end = p.find(c, i + 1);
      // A quote that is not closed takes the rest of the pattern as its literal.
      if (end == std::string_view::npos) end = p.size();
      out.push_back({Tok::Literal, 0, std::string(p.substr(i + 1, end - i - 1))});
      i = end == p.size() ? end : end + 1;
      continue;
    }
    // The markers are tried before the letter switch. An "a" that starts neither of them falls
    // through to the default case and becomes literal text.
    if (l == 'a') {
      if (IStartsWith(p.substr(i), "am/pm")) {
        out.push_back({Tok::AmPm, 0, std::string(p.substr(i, 5))});
        i += 5;
        continue;
      }
      if (IStartsWith(p.substr(i), "a/p")) {
        out.push_back({Tok::AP, 0, std::string(p.substr(i, 3))});
        i += 3;
        continue;
      }
    }
    int n = 0;
    switch (l) {
      case 'y':
        n = run('y');
        out.push_back({n <= 2 ? Tok::Year2 : Tok::Year4, n, {}});
        break;
      case 'm':
        n = run('m');
        // Three or more letters still mean a month name, even straight after an hour.
        if (lastWasHour && n <= 2)
          out.push_back({Tok::Minute, n, {}});
        else
          out.push_back({n <= 2 ? Tok::Month : (n == 3 ? Tok::MonthShort : Tok::MonthLong), n, {}});
        break;
      case 'd':
        n = run('d');
        out.push_back({n <= 2 ? Tok::Day : (n == 3 ? Tok::DayShort : Tok::DayLong), n, {}});
        break;
      case 'h': n = run('h'); out.push_back({Tok::Hour, std::min(n, 2), {}}); break;
      case 'n': n = run('n'); out.push_back({Tok::Minute, std::min(n, 2), {}}); break;
      case 's': n = run('s'); out.push_back({Tok::Second, std::min(n, 2), {}}); break;
      // "z" and "zz" both mean milliseconds without padding; three or more letters mean three
      // digits.
      case 'z': n = run('z'); out.push_back({Tok::Msec, n >= 3 ? 3 : 1, {}}); break;
      default:
        // No run was counted for this character, so the step is set by hand; with 0 the loop would
        // not advance. Other characters in a row are gathered into one literal, also behind a
        // quoted one.
        n = 1;
        if (c == '/')
          out.push_back({Tok::DateSep, 0, {}});
        else if (c == ':')
          out.push_back({Tok::TimeSep, 0, {}});
        else if (c == ' ')
          out.push_back({Tok::Blank, 0, {}});
        else if (!out.empty() && out.back().kind == Tok::Literal)
          out.back().text += c;
        else
          out.push_back({Tok::Literal, 0, std::string(1, c)});
    }
    i += static_cast<size_t>(n);
    // Any field other than an hour ends the minute reading, so in "hh:nn mm" the "mm" is a month.
    if (out.back().kind == Tok::Hour) lastWasHour = true;
    else if (out.back().kind != Tok::Literal && out.back().kind != Tok::TimeSep &&
             out.back().kind != Tok::Blank && out.back().kind != Tok::DateSep)
      lastWasHour = false;
  }
  return out;
}

bool HasAmPm(const std::vector<Token>& toks) {
  for (const Token& t : toks)
    if (t.kind == Tok::AmPm || t.kind == Tok::AP) return true;
  return false;
}

std::string TwoDigits(int v) { return fmt::format("{:02d}", v); }

// Am/pm marker in the case the pattern writes it.
std::string Marker(const std::string& written, bool pm, bool shortForm) {
  std::string word = shortForm ? std::string(pm ? "p" : "a") : std::string(pm ? "pm" : "am");
  // The case is taken from the half of the marker that is being written: index 0 for am, and for
  // pm the "p" at index 3 of "am/pm" or index 2 of "a/p". "am/PM" thus writes "am" or "PM".
  bool upper = written[pm ? written.size() - (shortForm ? 1 : 2) : 0] >= 'A' &&
               written[pm ? written.size() - (shortForm ? 1 : 2) : 0] <= 'Z';
  if (upper)
    for (char& ch : word) ch = static_cast<char>(ch - 32);
  return word;
}

// ---- number text ------------------------------------------------------------------

// Splits a scientific text "d.ddde+xx" into its digits (no trailing zeros, at least "0") and
// its exponent.
void SplitScientific(const char* first, const char* last, std::string& digits, int& exponent) {
  // "1.2500e+02" comes out as digits "125" and exponent 2; the point is implied after the first
  // digit.
  const char* e = first;
  while (e != last && *e != 'e') ++e;
  digits.clear();
  for (const char* p = first; p != e; ++p)
    if (*p != '.') digits += *p;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  exponent = 0;
  const char* p = e + 1;
  // from_chars accepts a minus sign but not a plus, so the plus has to be stepped over.
  if (p < last && *p == '+') ++p;
  std::from_chars(p, last, exponent);
}

// |value| as significant digits (no trailing zeros, at least "0") and the decimal exponent
// of the first digit, rounded to `precision` significant digits. The shortest text that reads
// back as the same double is that rounding whenever it has at most `precision` digits and
// `precision` is at most 15 (every 15-digit decimal survives the round trip, so the double's
// spacing is finer than the 15-digit grid and the shortest text is the nearest grid point).
void DecimalDigits(double value, int precision, std::string& digits, int& exponent) {
  if (value == 0) {
    digits = "0";
    exponent = 0;
    return;
  }
  char buf[64];
  const double a = std::fabs(value);
  if (precision <= 15) {
    const auto shortest = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    SplitScientific(buf, shortest.ptr, digits, exponent);
    // The shortest text is tried first and kept if it is short enough. 0.1 + 0.2 has 17 digits
    // there, so it goes on to the rounding below, which gives "3" with exponent -1.
    if (static_cast<int>(digits.size()) <= precision) return;
  }
  // to_chars counts the digits after the point, hence one less than the significant digits wanted.
  const auto rounded = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
  SplitScientific(buf, rounded.ptr, digits, exponent);
}

// The digits a number is written with in fixed notation: its 15 significant digits, or past 15
// integer digits its shortest text's digits, the double's own, none cut or made up.
void FixedDigits(double value, std::string& digits, int& exponent) {
  DecimalDigits(value, 15, digits, exponent);
  // An exponent of 15 means 16 integer digits, one more than the first call kept. 9007199254740992
  // would otherwise be written as 9007199254740990.
  if (exponent < 15) return;
  char buf[64];
  const auto shortest = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  SplitScientific(buf, shortest.ptr, digits, exponent);
}

// Rounds the digit string (half away from zero) so that it keeps at most `decimals`
// fraction digits. May produce "0" (exponent 0) when everything is rounded away.
void RoundToDecimals(std::string& digits, int& exponent, int decimals) {
  // For 123.45 at one decimal the digits are "12345" and the exponent 2, so 4 digits stay and the
  // next one, '5', rounds the result up to 123.5.
  int keep = exponent + 1 + decimals;  // digits that stay
  if (keep >= static_cast<int>(digits.size())) return;
  // The first digit lies more than one place behind the last decimal kept, so it cannot round up:
  // 0.004 at one decimal is 0. With keep at exactly 0 the first digit still decides, and 0.05
  // becomes 0.1.
  if (keep < 0) {
    digits = "0";
    exponent = 0;
    return;
  }
  bool up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
      digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    // Every kept digit was a 9, or none was kept, so a new leading 1 moves the exponent up: 9.99
    // at one decimal turns into "1" with exponent 1, which is 10.
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++exponent;
    } else {
      ++digits[static_cast<size_t>(i)];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The string is empty when no digit was kept and nothing rounded up. FixedText recognises zero
  // by the text "0", so that form is restored here.
  if (digits.empty() || digits == "0") {
    digits = "0";
    exponent = 0;
  }
}

// Fixed notation of digits/exponent with at least `minDecimals` fraction digits.
std::string FixedText(bool negative, const std::string& digits, int exponent, int minDecimals,
                      char decimalSep) {
  std::string intPart, fracPart;
  int n = static_cast<int>(digits.size());
  if (exponent >= 0) {
    // Places past the last digit are filled with zeros: "12" with exponent 3 is written as 1200.
    for (int i = 0; i <= exponent; ++i) intPart += i < n ? digits[static_cast<size_t>(i)] : '0';
    if (exponent + 1 < n) fracPart = digits.substr(static_cast<size_t>(exponent + 1));
  } else {
    intPart = "0";
    // A negative exponent puts zeros ahead of the digits: "5" with exponent -3 becomes 0.005.
    fracPart = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  if (static_cast<int>(fracPart.size()) < minDecimals)
    fracPart.append(static_cast<size_t>(minDecimals) - fracPart.size(), '0');
  std::string out;
  bool isZero = digits == "0";
  // The sign is decided after rounding, so -0.004 at two decimals is written as "0.00" without a
  // minus.
  if (negative && !isZero) out += '-';
  out += intPart;
  if (!fracPart.empty()) {
    out += decimalSep;
    out += fracPart;
  }
  return out;
}

// The exponent carries no plus sign and no padding: 1.5E20, 1E-7. Zero does not get here, as both
// callers write it in fixed form.
std::string ScientificText(bool negative, const std::string& digits, int exponent,
                           char decimalSep) {
  std::string out;
  if (negative) out += '-';
  out += digits[0];
  if (digits.size() > 1) {
    out += decimalSep;
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

// These texts contain no digits, so TryStrToFloat refuses them when they are read back.
std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

[[noreturn]] void RaiseConvert(std::string_view text, const char* what) {
  throw EConvertError(fmt::format("'{}' is not a valid {}", text, what));
}

template <typename Int>
bool TryParseInteger(std::string_view text, Int& out) {
  // Blanks are allowed around the number but not between the sign and the digits. `out` is written
  // only on success.
  std::string_view s = TrimBlanks(text);
  if (s.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  // Accumulate negatively so that the minimum value fits.
  int64_t acc = 0;
  const int64_t lo = std::numeric_limits<Int>::min();
  const int64_t hi = std::numeric_limits<Int>::max();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    int d = s[i] - '0';
    // Tested before the multiplication, since signed overflow is undefined. Division truncates
    // toward zero, so the bound is the lowest acc for which acc * 10 - d still fits: for d = 8
    // that is -922337203685477580, which leads exactly to the minimum.
    if (acc < (std::numeric_limits<int64_t>::min() + d) / 10) return false;
    acc = acc * 10 - d;
  }
  if (neg) {
    if (acc < lo) return false;
    out = static_cast<Int>(acc);
  } else {
    // The positive range is one shorter than the negative one: for a 32-bit int "-2147483648" is
    // read and "2147483648" is refused.
    if (acc < -hi) return false;
    out = static_cast<Int>(-acc);
  }
  return true;
}

}  // namespace

// ---- date-time values --------------------------------------------------------------

bool IsValidDate(int year, int month, int day) {
  // The order matters: the month is known to be in range before DaysInMonth uses it as an index.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                          static_cast<unsigned>(day)) -
                            kEpochDays);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out;
  if (!TryEncodeDate(year, month, day, out))
    throw EConvertError(fmt::format("Invalid argument to date encode: {:04d}-{:02d}-{:02d}", year,
                                    month, day));
  return out;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  // The sum is at most 86399999, so int arithmetic is enough.
  out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) /
        static_cast<double>(kMsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime out;
  if (!TryEncodeTime(hour, minute, second, msec, out))
    throw EConvertError(fmt::format("Invalid argument to time encode: {:02d}:{:02d}:{:02d}.{:03d}",
                                    hour, minute, second, msec));
  return out;
}

TDateTime EncodeDateTime(const DateTimeParts& p) {
  TDateTime date = EncodeDate(p.Year, p.Month, p.Day);
  TDateTime time = EncodeTime(p.Hour, p.Minute, p.Second, p.MilliSecond);
  // Before day 0 the time moves the value away from zero, the form SplitDateTime takes apart
  // again. Adding it would turn 1899-12-29 06:00 into -0.75, which reads as 18:00 on 1899-12-30.
  return date < 0 ? date - time : date + time;
}

DateTimeParts DecodeDateTime(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  DateTimeParts p;
  const TCivilDate civil = CivilFromDays(days + kEpochDays);
  p.Year = static_cast<int>(civil.Year);
  p.Month = static_cast<int>(civil.Month);
  p.Day = static_cast<int>(civil.Day);
  p.MilliSecond = static_cast<int>(ms % 1000);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  // No remainder by 24 is needed, because SplitDateTime leaves ms below a full day.
  p.Hour = static_cast<int>(ms / 3600000);
  return p;
}

// The time is judged after rounding, so less than half a millisecond counts as midnight.
bool HasTimeOfDay(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  return ms != 0;
}

// Uses the rounded split instead of cutting the fraction, so 1.999999999999 gives 2, in step with
// what DecodeDateTime shows.
TDateTime DateOf(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  return static_cast<double>(days);
}

// The result is positive also for a date before day 0: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  return JoinDateTime(0, ms);
}

// Returns 1 for Sunday to 7 for Saturday. The second "+ 7" keeps the remainder positive before day
// 0: day -7 gives -1, then 6, then 7, a Saturday again.
int DayOfWeek(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days + 6) % 7 + 7) % 7;
  return static_cast<int>(r) + 1;
}

// ---- patterns ----------------------------------------------------------------------

// A pattern's tokens, kept per thread for the last few patterns: the import formats and reads
// a handful of patterns for every record.
const std::vector<Token>& TokensOf(std::string_view pattern) {
  // Entries are held by pointer so that a returned token list stays in place when the vector grows
  // or shifts.
  struct Entry {
    std::string pattern;
    std::vector<Token> tokens;
  };
  constexpr size_t kKept = 16;
  thread_local std::vector<std::unique_ptr<Entry>> kept;
  for (const auto& e : kept)
    if (e->pattern == pattern) return e->tokens;
  // The entry added first goes, however recently it was used. A reference from this function is
  // therefore good only until later calls with other patterns push its entry out.
  if (kept.size() >= kKept) kept.erase(kept.begin());
  kept.push_back(std::make_unique<Entry>(Entry{std::string(pattern), Tokenize(pattern)}));
  return kept.back()->tokens;
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const FormatSettings& fs) {
  const std::vector<Token>& toks = TokensOf(pattern);
  DateTimeParts p = DecodeDateTime(dt);
  // The marker may stand behind the hour, so the whole pattern is searched before anything is
  // written.
  bool twelve = HasAmPm(toks);
  int hour = p.Hour;
  if (twelve) {
    // Hour 0 is written as 12 and hour 13 as 1. The marker below still needs p.Hour, as the
    // reduced hour no longer tells morning from afternoon.
    hour = p.Hour % 12;
    if (hour == 0) hour = 12;
  }
  // Brought to base 0, so the day name tables must start with Sunday.
  int dow = DayOfWeek(dt) - 1;
  std::string out;
  for (const Token& t : toks) {
    switch (t.kind) {
      case Tok::Literal: out += t.text; break;
      case Tok::DateSep: out += fs.DateSeparator; break;
      case Tok::TimeSep: out += fs.TimeSeparator; break;
      case Tok::Blank: out += ' '; break;
      case Tok::Year2: out += TwoDigits(p.Year % 100); break;
      case Tok::Year4: out += fmt::format("{:04d}", p.Year); break;
      case Tok::Month: out += t.width == 1 ? std::to_string(p.Month) : TwoDigits(p.Month); break;
      case Tok::MonthShort: out += fs.ShortMonthNames[static_cast<size_t>(p.Month - 1)]; break;
      case Tok::MonthLong: out += fs.LongMonthNames[static_cast<size_t>(p.Month - 1)]; break;
      case Tok::Day: out += t.width == 1 ? std::to_string(p.Day) : TwoDigits(p.Day); break;
      case Tok::DayShort: out += fs.ShortDayNames[static_cast<size_t>(dow)]; break;
      case Tok::DayLong: out += fs.LongDayNames[static_cast<size_t>(dow)]; break;
      case Tok::Hour: out += t.width == 1 ? std::to_string(hour) : TwoDigits(hour); break;
      case Tok::Minute: out += t.width == 1 ? std::to_string(p.Minute) : TwoDigits(p.Minute); break;
      case Tok::Second: out += t.width == 1 ? std::to_string(p.Second) : TwoDigits(p.Second); break;
      case Tok::Msec:
        out += t.width == 1 ? std::to_string(p.MilliSecond) : fmt::format("{:03d}", p.MilliSecond);
        break;
      case Tok::AmPm: out += Marker(t.text, p.Hour >= 12, false); break;
      case Tok::AP: out += Marker(t.text, p.Hour >= 12, true); break;
    }
  }
  return out;
}

// Consumes the trimmed text token by token from `pos`. Each token has to match and the text has to
// be used up, otherwise the result is false and `out` keeps its value.
bool TryParseDateTime(std::string_view text, std::string_view pattern, const FormatSettings& fs,
                      TDateTime& out) {
  const std::vector<Token>& toks = TokensOf(pattern);
  std::string_view s = TrimBlanks(text);
  size_t pos = 0;
  // Parts the pattern does not name keep these values. They describe day 0 at midnight, so a
  // pattern with only a time yields a value from 0 up to below 1.
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
  bool haveDate = false, pm = false, haveMarker = false;

  // Takes as many digits as allowed, which lets fields stand without separators: "yyyymmdd" reads
  // "20240315" as 2024, 03 and 15. At most 4 digits are asked for, so the value cannot overflow.
  auto readNumber = [&](size_t minDigits, size_t maxDigits, int& value) {
    size_t n = 0;
    while (pos + n < s.size() && n < maxDigits && s[pos + n] >= '0' && s[pos + n] <= '9') ++n;
    if (n < minDigits) return false;
    value = 0;
    for (size_t k = 0; k < n; ++k) value = value * 10 + (s[pos + k] - '0');
    pos += n;
    return true;
  };
  // Gives the position in the table plus one, which for months is the month number. Empty names
  // are skipped, since they would match anywhere.
  auto readName = [&](const auto& names, int& value) {
    // Longest match first, so that "June" is not read as "Jun" + "e".
    size_t best = 0;
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k];
      if (!name.empty() && name.size() > best && IStartsWith(s.substr(pos), name)) {
        best = name.size();
        value = static_cast<int>(k) + 1;
      }
    }
    pos += best;
    return best > 0;
  };
  auto readChar = [&](char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };

  for (const Token& t : toks) {
    int ignored = 0;
    bool ok = true;
    switch (t.kind) {
      // If less text is left than the literal needs, the comparison fails, so pos does not run
      // past the end.
      case Tok::Literal: ok = s.substr(pos, t.text.size()) == t.text; if (ok) pos += t.text.size(); break;
      case Tok::DateSep: ok = readChar(fs.DateSeparator); break;
      case Tok::TimeSep: ok = readChar(fs.TimeSeparator); break;
      case Tok::Blank:
        ok = readChar(' ');
        // One blank in the pattern accepts a whole run of spaces in the text, but at least one.
        while (ok && readChar(' ')) {}
        break;
      case Tok::Year2:
        ok = readNumber(2, 2, year);
        // The two digits are placed in 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
        year += year < 50 ? 2000 : 1900;
        haveDate = true;
        break;
      case Tok::Year4: ok = readNumber(4, 4, year); haveDate = true; break;
      case Tok::Month: ok = readNumber(1, 2, month); haveDate = true; break;
      case Tok::MonthShort: ok = readName(fs.ShortMonthNames, month); haveDate = true; break;
      case Tok::MonthLong: ok = readName(fs.LongMonthNames, month); haveDate = true; break;
      case Tok::Day: ok = readNumber(1, 2, day); haveDate = true; break;
      // The text must hold one of the day names, but it is not compared with the date that was
      // read.
      case Tok::DayShort: ok = readName(fs.ShortDayNames, ignored); break;
      case Tok::DayLong: ok = readName(fs.LongDayNames, ignored); break;
      case Tok::Hour: ok = readNumber(1, 2, hour); break;
      case Tok::Minute: ok = readNumber(1, 2, minute); break;
      case Tok::Second: ok = readNumber(1, 2, second); break;
      case Tok::Msec: ok = readNumber(1, 3, msec); break;
      case Tok::AmPm:
      case Tok::AP: {
        bool shortForm = t.kind == Tok::AP;
        std::string_view am = shortForm ? "a" : "am", pmText = shortForm ? "p" : "pm";
        if (IStartsWith(s.substr(pos), am)) {
          pos += am.size();
        } else if (IStartsWith(s.substr(pos), pmText)) {
          pos += pmText.size();
          pm = true;
        } else {
          ok = false;
        }
        haveMarker = true;
        break;
      }
    }
    if (!ok) return false;
  }
  // Text left over after the last token is an error, not ignored.
  if (pos != s.size()) return false;
  if (haveMarker) {
    // With a marker the hour must be 1 to 12. The remainder then makes 12 am hour 0 and 12 pm hour
    // 12, while 1 pm becomes 13.
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  if (!haveDate) {
    year = 1899, month = 12, day = 30;
  }
  TDateTime date, time;
  // The fields were only read as digits so far; impossible dates such as 30 February are refused
  // here.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
    return false;
  out = date < 0 ? date - time : date + time;
  return true;
}

TDateTime ParseDateTime(std::string_view text, std::string_view pattern,
                        const FormatSettings& fs) {
  TDateTime out;
  if (!TryParseDateTime(text, pattern, fs, out)) RaiseConvert(text, "date and time");
  return out;
}

std::string DateToStr(TDateTime dt, const FormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, dt, fs);
}

std::string TimeToStr(TDateTime dt, const FormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, dt, fs);
}

std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs) {
  std::string out = DateToStr(dt, fs);
  // Midnight is written as the date alone, which TryStrToDateTime accepts through its last
  // pattern.
  if (HasTimeOfDay(dt)) out += " " + TimeToStr(dt, fs);
  return out;
}

bool TryStrToDate(std::string_view text, const FormatSettings& fs, TDateTime& out) {
  return TryParseDateTime(text, fs.ShortDateFormat, fs, out);
}

bool TryStrToDateTime(std::string_view text, const FormatSettings& fs, TDateTime& out) {
  // The patterns go from the fullest to the date alone. Each attempt needs the whole text to match
  // and leaves `out` alone on failure, so a failed one cannot disturb the next.
  return TryParseDateTime(text, fs.ShortDateFormat + " " + fs.LongTimeFormat, fs, out) ||
         TryParseDateTime(text, fs.ShortDateFormat + " " + fs.ShortTimeFormat, fs, out) ||
         TryParseDateTime(text, fs.ShortDateFormat, fs, out);
}

bool TryStrToTime(std::string_view text, const FormatSettings& fs, TDateTime& out) {
  return TryParseDateTime(text, fs.LongTimeFormat, fs, out) ||
         TryParseDateTime(text, fs.ShortTimeFormat, fs, out);
}

TDateTime StrToDate(std::string_view text, const FormatSettings& fs) {
  TDateTime out;
  if (!TryStrToDate(text, fs, out)) RaiseConvert(text, "date");
  return out;
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs) {
  TDateTime out;
  if (!TryStrToDateTime(text, fs, out)) RaiseConvert(text, "date and time");
  return out;
}

TDateTime StrToTime(std::string_view text, const FormatSettings& fs) {
  TDateTime out;
  if (!TryStrToTime(text, fs, out)) RaiseConvert(text, "time");
  return out;
}

// ---- numbers -----------------------------------------------------------------------

std::string FloatToStr(double value, const FormatSettings& fs) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Negative zero compares equal to 0 and so is written without a sign.
  if (value == 0) return "0";
  // Whole numbers below 10^15 (record ids, counts) are their own 15-digit text.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value)).ptr;
    return std::string(buf, end);
  }
  std::string digits;
  int exponent;
  DecimalDigits(value, 15, digits, exponent);
  // Fixed form covers five zero places at most up to 15 integer digits: 0.00001234 stays as it is,
  // while 0.000001 becomes 1E-6 and 1e15 becomes 1E15.
  if (exponent >= -5 && exponent < 15)
    return FixedText(value < 0, digits, exponent, 0, fs.DecimalSeparator);
  return ScientificText(value < 0, digits, exponent, fs.DecimalSeparator);
}

void CheckDecimals(long long decimals, const std::string& what) {
  // Only the upper bound is tested. A negative count passes, and the formatters below treat it as
  // 0.
  if (decimals > kMaxFixedDecimals)
    throw EConvertError(fmt::format("{} asks for {} decimals, more than the limit {}", what, decimals, kMaxFixedDecimals));
}

std::string FloatToStrFixed(double value, int decimals, const FormatSettings& fs) {
  CheckDecimals(decimals, "A number");
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (decimals < 0) decimals = 0;
  std::string digits;
  int exponent;
  // Rounding starts from decimal digits, not from the binary value: 1.005 at two decimals gives
  // 1.01, although the stored double lies slightly below 1.005.
  FixedDigits(value, digits, exponent);
  RoundToDecimals(digits, exponent, decimals);
  return FixedText(value < 0, digits, exponent, decimals, fs.DecimalSeparator);
}

std::string FloatToStrFixedOrExponent(double value, int decimals, const FormatSettings& fs, int precision) {
  CheckDecimals(decimals, "A number");
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (decimals < 0) decimals = 0;
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  std::string digits;
  int exponent;
  DecimalDigits(value, precision, digits, exponent);
  // Tested after rounding to `precision`, which may have raised the exponent. At precision 6,
  // 1234567 gives 1.23457E6, and 999999.7 rounds to 1E6.
  if (exponent >= precision) return ScientificText(value < 0, digits, exponent, fs.DecimalSeparator);
  RoundToDecimals(digits, exponent, decimals);
  return FixedText(value < 0, digits, exponent, decimals, fs.DecimalSeparator);
}

std::string FloatToStrPlain(double value, const FormatSettings& fs, int maxDecimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (maxDecimals < 0) maxDecimals = 0;
  std::string digits;
  int exponent;
  FixedDigits(value, digits, exponent);
  RoundToDecimals(digits, exponent, maxDecimals);
  // A minimum of 0 decimals means no zeros are appended: 1.5 stays "1.5" whatever maxDecimals is,
  // if that is at least 1.
  return FixedText(value < 0, digits, exponent, 0, fs.DecimalSeparator);
}

namespace {

// The C notation of a number text that the grammar of TryStrToFloat accepts, its decimal
// separator (if any) at sepAt.
std::string CNotation(std::string_view s, size_t sepAt) {
  std::string c(s);
  if (sepAt < c.size()) c[sepAt] = '.';
  return c;
}

}  // namespace

bool TryStrToFloat(std::string_view text, const FormatSettings& fs, double& out) {
  const std::string_view s = TrimBlanks(text);
  // [sign] digits [separator digits] [e [sign] digits], at least one digit before the exponent.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // from_chars does not accept a leading plus, so it is cut off; a minus stays in the number.
  const size_t numberStart = !s.empty() && s[0] == '+' ? 1 : 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  size_t sepAt = std::string_view::npos;
  if (i < s.size() && s[i] == fs.DecimalSeparator) {
    sepAt = i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the separator count together, so ".5" and "5." pass and a lone
  // separator does not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // The grammar is checked in full before any conversion because strtod would also accept
  // hexadecimal numbers, "inf" and "nan".
  if (i != s.size()) return false;
  const std::string_view number = s.substr(numberStart);
  // Both readings round correctly to the nearest double; strtod is left for the separators
  // other than '.' and for values outside the double's range.
  if (fs.DecimalSeparator == '.') {
    double v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    // An out-of-range result leaves v unset and falls through to strtod, which tells too large
    // from too small.
    if (ec == std::errc() && end == number.data() + number.size()) {
      out = v;
      return true;
    }
  }
  // The separator's position was counted with the plus sign included, so it shifts when that is
  // cut: in "+1,5" it goes from 2 to 1.
  const std::string c = CNotation(number, sepAt == std::string_view::npos ? sepAt : sepAt - numberStart);
  // strtod sets errno on a range error but does not clear it on success.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(c.c_str(), &end);
  if (end != c.c_str() + c.size()) return false;
  // Only overflow is refused: "1e400" fails, while "1e-400" is too small for a double and is
  // accepted as 0.
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
}

double StrToFloat(std::string_view text, const FormatSettings& fs) {
  double out;
  if (!TryStrToFloat(text, fs, out)) RaiseConvert(text, "floating point value");
  return out;
}

// The type of `out` sets the range: "3000000000" is refused here and read by TryStrToInt64.
bool TryStrToInt(std::string_view text, int& out) { return TryParseInteger(text, out); }

bool TryStrToInt64(std::string_view text, int64_t& out) { return TryParseInteger(text, out); }

int StrToInt(std::string_view text) {
  int out;
  if (!TryStrToInt(text, out)) RaiseConvert(text, "integer value");
  return out;
}

int64_t StrToInt64(std::string_view text) {
  int64_t out;
  if (!TryStrToInt64(text, out)) RaiseConvert(text, "integer value");
  return out;
}

}  // namespace qrv
