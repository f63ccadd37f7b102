/*
 * Turns a cell's number or text into what a spreadsheet format code shows. The code is split at
 * semicolons into sections and each section is read into tokens; a TNumberFormat does this once
 * and reuses the result. For a number, FormatParsed picks one section by condition or sign and
 * hands it to RenderDate or RenderNumber, which branches into scientific, fraction and fixed
 * layouts. Text goes through FormatText instead. General, fixed and scientific output round on the
 * 15 decimal digits of ToDecimal15, and FormatGeneral is the fallback for refused codes and
 * out-of-range values.
 */
#include "platform/uNumberFormat.h"
#include "platform/uCalendar.h"
#include "platform/uText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace qrv {
namespace {

// ---------------------------------------------------------------------------------------------
// Decimal digits. Cells hold doubles; a spreadsheet shows them from their 15 significant decimal
// digits, so rounding is done on those digits (1.005 shows as 1.01 with two decimals).

struct Decimal {
  std::string digits;  // value = 0.digits * 10^point
  // Zero or negative for small values: 0.00123 has the digits 123 followed by zeros and a point of
  // -2.
  int point = 1;
};

Decimal ToDecimal15(double a) {
  if (a == 0) return {"0", 1};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", a);
  Decimal d;
  d.digits.push_back(buf[0]);
  // Skips the decimal point at buf[1] and takes the 14 digits behind it.
  d.digits.append(buf + 2, 14);
  d.point = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  return d;
}

// Keeps `keep` leading digits, rounding half away from zero; a carry past the first digit moves
// the point.
void RoundDigits(Decimal& d, int keep) {
  // The rounding place lies more than one position before the first digit, so the value is zero
  // there: 0.001 with no decimals has point -2 and keep -2. A keep of 0 still goes on, because 0.6
  // must round up to 1.
  if (keep < 0) {
    d = {"0", 1};
    return;
  }
  // Shorter digit strings are left as they are, without padding; callers have to supply the
  // missing zeros.
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The first dropped digit alone decides, which is enough for rounding half away from zero.
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
  if (i >= 0) {
    ++d.digits[i];
  } else {
    // All kept digits were nines, or none were kept. 9.99 with keep 2 becomes 00, then 100 with
    // point 2, which reads as 10.0; the string is now one digit longer than keep.
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  }
}

struct FixedText {
  std::string intPart;   // no leading zeros; empty for zero
  std::string fracPart;  // exactly the requested number of digits
};

// Splits the rounded magnitude into its integer and fraction digits. 1.005 with two decimals has
// point 1, so three digits are kept: 100 followed by 5 rounds to 101, giving "1" and "01".
FixedText RoundFixed(double a, int decimals) {
  Decimal d = ToDecimal15(std::fabs(a));
  RoundDigits(d, d.point + decimals);
  FixedText f;
  auto digitAt = [&](int idx) {
    // Positions before the first digit or after the last read as zero. 0.05 has point -1, so with
    // two decimals index -1 yields 0 and index 0 yields 5.
    return (idx >= 0 && idx < static_cast<int>(d.digits.size())) ? d.digits[idx] : '0';
  };
  for (int i = 0; i < d.point; ++i) f.intPart.push_back(digitAt(i));
  for (int i = 0; i < decimals; ++i) f.fracPart.push_back(digitAt(d.point + i));
  size_t nz = f.intPart.find_first_not_of('0');
  f.intPart.erase(0, nz == std::string::npos ? f.intPart.size() : nz);
  return f;
}

void StripTrailingZeros(std::string& s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
}

// Counts the digits between the outer zeros, so "00120" has two. The string is taken by value
// because it is trimmed here.
int SignificantDigits(std::string s) {
  StripTrailingZeros(s);
  size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? 0 : static_cast<int>(s.size() - nz);
}

// A minus is written for a negative exponent in either mode; a plus appears only when signMode is
// '+'. Exponent 5 with two digits gives "+05" for '+' and "05" for '-'.
std::string ExponentText(int exponent, char signMode, int minDigits) {
  std::string out;
  if (exponent < 0)
    out.push_back('-');
  else if (signMode == '+')
    out.push_back('+');
  std::string digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return out + digits;
}

// "General" as a standard-width column shows a number: at most 11 characters (a minus sign not
// counted), otherwise scientific with six significant digits.
std::string FormatGeneral(double v) {
  // Minus zero compares equal to zero too, so it never shows a sign.
  if (v == 0) return "0";
  // This has to come before ToDecimal15, which looks for the 'e' of the exponent: infinity and NaN
  // print without one.
  if (!std::isfinite(v)) return "#NUM!";
  const std::string sign = v < 0 ? "-" : "";
  const double a = std::fabs(v);
  const Decimal exact = ToDecimal15(a);
  // Power of ten of the leading digit: 123 has point 3 and exp10 2.
  const int exp10 = exact.point - 1;

  // Six digits are kept and trailing zeros dropped: 123456789012 shows as 1.23457E+11. The
  // exponent is taken from the rounded copy, as rounding may carry into a new digit.
  auto scientific = [&] {
    Decimal m = exact;
    RoundDigits(m, 6);
    std::string frac = m.digits.substr(1);
    StripTrailingZeros(frac);
    std::string out = sign + m.digits.substr(0, 1);
    if (!frac.empty()) out += "." + frac;
    return out + "E" + ExponentText(m.point - 1, '+', 2);
  };

  if (exp10 >= 11) return scientific();
  const int intDigits = std::max(exp10 + 1, 1);
  // Integer digits, the point and the decimals together make 11 characters: four integer digits
  // leave six decimals. With ten or more integer digits no decimals are left.
  const int decimals = std::max(10 - intDigits, 0);
  FixedText f = RoundFixed(a, decimals);
  // Rounding can add a digit: 99999999999.6 becomes 100000000000, which is 12 characters wide.
  if (f.intPart.size() > 11) return scientific();
  StripTrailingZeros(f.fracPart);
  // Leading zeros use up the decimals of small numbers. If fewer significant digits survive than
  // the value has, up to six, the scientific form is used: 0.00001234567 would keep only 12346, so
  // it shows as 1.23457E-05, while 0.0001234 stays as it is.
  if (exp10 < 0) {
    const int shown = SignificantDigits(f.fracPart);
    const int needed = std::min(6, SignificantDigits(exact.digits));
    if (shown < needed) return scientific();
  }
  std::string out = sign + (f.intPart.empty() ? "0" : f.intPart);
  if (!f.fracPart.empty()) out += "." + f.fracPart;
  return out;
}


// ---------------------------------------------------------------------------------------------
// Dates. Serials count days from 1899-12-30 (or 1904-01-01); the 1900 system keeps the
// spreadsheet's 29 February 1900, so serials below 61 are one day off the real calendar.

const int64_t kEpoch1900 = DaysFromCivil(1899, 12, 30);
const int64_t kEpoch1904 = DaysFromCivil(1904, 1, 1);

// Expects a day number that is not negative. Weekdays count from 0 for Sunday, matching kDays.
TCivilDate DateOfSerialDay(long day, bool date1904) {
  if (date1904) return CivilFromDays(kEpoch1904 + day);
  // From here on the serials and the real calendar agree: 61 is 1 March 1900.
  if (day >= 61) return CivilFromDays(kEpoch1900 + day);
  if (day == 60) return {1900, 2, 29, 3};
  // Serial 0 shows as day 0 of January 1900, so a Day of 0 can reach the renderers.
  if (day == 0) return {1900, 1, 0, 6};
  // the day numbers below the leap day are the real dates, the weekdays those of the serials
  TCivilDate date = CivilFromDays(kEpoch1900 + day + 1);
  // Serial 1 gets weekday 0, a Sunday, although 1 January 1900 was a Monday. This keeps the
  // weekdays running without a break through the added leap day.
  date.Weekday = static_cast<unsigned>((day + 6) % 7);
  return date;
}

// Succeeds only if all len characters belong to the number, so "3-" fails in a two-digit field.
// The length is checked before any pointer into the text is formed.
bool ReadInt(std::string_view t, size_t at, size_t len, int& out) {
  if (at + len > t.size()) return false;
  auto r = std::from_chars(t.data() + at, t.data() + at + len, out);
  return r.ec == std::errc() && r.ptr == t.data() + at + len;
}

// Reads a date, a date with a time, or a time alone. "2020-01-01T12:00" gives 43831.5 in the 1900
// system and "06:00" gives 0.25. Text it cannot read gives no value.
std::optional<double> IsoSerial(std::string_view t, bool date1904) {
  double serial = 0;
  size_t pos = 0;
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    int y = 0, mo = 0, d = 0;
    if (!ReadInt(t, 0, 4, y) || !ReadInt(t, 5, 2, mo) || !ReadInt(t, 8, 2, d)) return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    const long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (date1904) {
      serial = static_cast<double>(days - kEpoch1904);
    } else {
      serial = static_cast<double>(days - kEpoch1900);
      // Counterpart of the shift in DateOfSerialDay: 28 February 1900 lies 60 days after the epoch
      // but has serial 59. Both places must change together.
      if (days < DaysFromCivil(1900, 3, 1)) serial -= 1;
    }
    pos = 10;
    // A date with nothing behind it is a whole serial.
    if (pos == t.size()) return serial;
    if (t[pos] != 'T' && t[pos] != ' ') return std::nullopt;
    ++pos;
  }
  int h = 0, mi = 0;
  double sec = 0;
  // The order of these tests matters: the length is known to reach the minutes before the
  // character at pos + 2 is read.
  if (!ReadInt(t, pos, 2, h) || pos + 5 > t.size() || t[pos + 2] != ':' || !ReadInt(t, pos + 3, 2, mi))
    return std::nullopt;
  if (pos + 5 < t.size()) {
    if (t[pos + 5] != ':') return std::nullopt;
    // Seconds are read as a floating-point number, so "12:00:00.5" keeps its half second.
    auto r = std::from_chars(t.data() + pos + 6, t.data() + t.size(), sec);
    if (r.ec != std::errc()) return std::nullopt;
  }
  return serial + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}


// ---------------------------------------------------------------------------------------------
// Number format codes.

enum class Tk {
  // ParseSection first reads every run of m outside brackets as Month and every run of e as Year;
  // its closing passes turn some of them into Minute and EraYear, once the neighbouring tokens are
  // known.
  Literal, Digit, Point, Comma, Percent, Exp, Slash, At, General,
  Year, Month, Minute, Day, Hour, Second, AmPm, ElapsedH, ElapsedM, ElapsedS, SubSecond,
  Era, EraYear
};

struct Token {
  Tk kind;
  std::string text;  // literal text, or the code as written
  int len = 0;       // run length of date letters, digit placeholder char in `text`
};

// One semicolon-separated part of a format code. ParseSection fills it, with ParseBracket setting
// the flags found in square brackets; the renderers only read it.
struct Section {
  std::vector<Token> tokens;
  bool isDate = false;
  // Set by [h], [m] or [s]. It allows FormatParsed to show a negative serial as a duration.
  bool elapsed = false;
  bool invalid = false;   // a code the spreadsheet refuses; the whole format shows as General
  bool japanese = false;  // locale 0x411: e is the year of the Japanese era
  bool hasCondition = false;
  // When hasCondition is set this starts with '<', '>' or '='; condValue stays 0 if no number
  // could be read behind it.
  std::string condOp;
  double condValue = 0;
};

// A new date or time token kind has to be listed here, or a section holding only that kind would
// be rendered as a number and the month or minute decision would overlook it.
bool IsDateKind(Tk k) {
  switch (k) {
    case Tk::Year: case Tk::Month: case Tk::Minute: case Tk::Day: case Tk::Hour: case Tk::Second:
    case Tk::AmPm: case Tk::ElapsedH: case Tk::ElapsedM: case Tk::ElapsedS: case Tk::SubSecond:
    case Tk::Era: case Tk::EraYear:
      return true;
    default:
      return false;
  }
}

// Cuts at semicolons outside quotes and escapes. Quotes and escape characters are copied along,
// because ParseSection reads them again. The result has at least one entry, and an empty code
// gives one empty section.
std::vector<std::string> SplitSections(std::string_view code) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote runs to the end of the code. The last index is used, not the size,
      // because the copy below includes the character at end.
      if (end == std::string_view::npos) end = code.size() - 1;
      out.back().append(code.substr(i, end - i + 1));
      i = end;
    } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size()) {
      // The following character is taken along unseen, so an escaped semicolon does not start a
      // new section.
      out.back().append(code.substr(i, 2));
      ++i;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Neighbouring literals become one token, and other code depends on it: the 16 in "# ?/16" arrives
// one character at a time, yet RenderFractionFormat expects the denominator in a single token.
void AddLiteral(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Tk::Literal)
    s.tokens.back().text.append(text);
  else
    s.tokens.push_back({Tk::Literal, std::string(text)});
}

// Takes the text between the brackets and tells apart a currency or locale, a condition and an
// elapsed time. Anything else, such as Red, leaves the section unchanged.
void ParseBracket(Section& s, std::string_view inner) {
  if (inner.empty()) return;
  if (inner[0] == '$') {  // [$sym-locale]
    // The symbol runs from behind the dollar sign to the dash, or to the end if there is none:
    // "$USD-409" gives USD and the hexadecimal locale 409.
    std::string_view sym = inner.substr(1, inner.find('-') == std::string_view::npos
                                               ? std::string_view::npos
                                               : inner.find('-') - 1);
    if (!sym.empty()) AddLiteral(s, sym);
    if (const size_t dash = inner.find('-'); dash != std::string_view::npos) {
      unsigned long locale = 0;
      std::from_chars(inner.data() + dash + 1, inner.data() + inner.size(), locale, 16);
      // Only the low 16 bits are compared, so higher bits in the locale number do not hide the
      // language.
      s.japanese = (locale & 0xFFFF) == 0x0411;
    }
    return;
  }
  if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
    // Two characters belong to the operator when the second is '=' or '>': "<=10" splits into "<="
    // and 10, "<5" into "<" and 5.
    size_t n = (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) ? 2 : 1;
    s.hasCondition = true;
    s.condOp = std::string(inner.substr(0, n));
    std::string_view number = inner.substr(n);
    std::from_chars(number.data(), number.data() + number.size(), s.condValue);
    return;
  }
  char first = LowerChar(inner[0]);
  bool same = std::all_of(inner.begin(), inner.end(), [&](char c) { return LowerChar(c) == first; });
  if (same && (first == 'h' || first == 'm' || first == 's')) {
    // elapsed time counts from the start: after another date or time part it is refused
    s.invalid |= std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) {
      // Other elapsed parts may come before this one, so "[h]:[mm]" is accepted while "d [h]" is
      // refused.
      return IsDateKind(t.kind) && t.kind != Tk::ElapsedH && t.kind != Tk::ElapsedM && t.kind != Tk::ElapsedS;
    });
    s.elapsed = true;
  }
  // The number of letters becomes the least number of digits shown: 5 hours in [hh] are 05.
  if (same && first == 'h') s.tokens.push_back({Tk::ElapsedH, std::string(inner), int(inner.size())});
  if (same && first == 'm') s.tokens.push_back({Tk::ElapsedM, std::string(inner), int(inner.size())});
  if (same && first == 's') s.tokens.push_back({Tk::ElapsedS, std::string(inner), int(inner.size())});
  // colours and other bracketed switches show nothing
}

// Reads the section from left to right, longer codes being tested before single letters: "general"
// must come before the era letter g, and "E+" before e as a year. Two passes follow over the
// finished tokens, since the meaning of e and m depends on what stands around them.
Section ParseSection(std::string_view code) {
  Section s;
  // tokens are only appended while the code is read: each is looked at once
  size_t seen = 0;
  std::optional<Tk> lastDate;
  // Gives the kind of the latest date token so far, or nothing. It continues where the previous
  // call stopped, so a code with many points is not searched again from its start.
  auto lastDateKind = [&]() -> std::optional<Tk> {
    for (; seen < s.tokens.size(); ++seen)
      if (IsDateKind(s.tokens[seen].kind)) lastDate = s.tokens[seen].kind;
    return lastDate;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char lc = LowerChar(c);
    // Takes all repeats of a letter in either case; the letter passed must be lower case. It
    // leaves i on the last one, because the loop itself advances by one more.
    auto run = [&](char letter) {
      size_t j = i;
      while (j < code.size() && LowerChar(code[j]) == letter) ++j;
      int len = static_cast<int>(j - i);
      std::string text(code.substr(i, j - i));
      i = j - 1;
      return std::make_pair(len, text);
    };
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote takes the rest of the section, and i then ends the loop.
      if (end == std::string_view::npos) end = code.size();
      AddLiteral(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\' && i + 1 < code.size()) {
      AddLiteral(s, code.substr(++i, 1));
    } else if (c == '_' && i + 1 < code.size()) {
      // The code asks for a gap as wide as the next character; in plain text one space stands for
      // it, whatever that character is.
      AddLiteral(s, " ");
      ++i;
    } else if (c == '*' && i + 1 < code.size()) {
      // The fill character after '*' is dropped, since a string has no column width to fill.
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i);
      if (end == std::string_view::npos) end = code.size();
      ParseBracket(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (IStartsWith(code.substr(i), "general")) {
      s.tokens.push_back({Tk::General, "General"});
      // Six, not seven: the loop's own step covers the last letter. The shorter codes below count
      // the same way.
      i += 6;
    } else if (IStartsWith(code.substr(i), "am/pm")) {
      // The text is kept as written because RenderDate tells A/P from AM/PM by its length and
      // repeats its case.
      s.tokens.push_back({Tk::AmPm, std::string(code.substr(i, 5))});
      i += 4;
    } else if (IStartsWith(code.substr(i), "a/p")) {
      s.tokens.push_back({Tk::AmPm, std::string(code.substr(i, 3))});
      i += 2;
    } else if ((c == 'E' || c == 'e') && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      // Only the sign is stored; RenderScientific passes it to ExponentText as the sign mode.
      s.tokens.push_back({Tk::Exp, std::string(1, code[i + 1])});
      ++i;
    } else if (lc == 'g') {
      auto [len, text] = run('g');
      s.tokens.push_back({Tk::Era, text, len});
    } else if (lc == 'y' || lc == 'e') {
      auto [len, text] = run(lc);
      // Outside Japanese formats a run of e of any length means the four-digit year.
      s.tokens.push_back({Tk::Year, text, lc == 'e' ? 4 : len});
    } else if (lc == 'm') {
      auto [len, text] = run('m');
      s.tokens.push_back({Tk::Month, text, len});
    } else if (lc == 'd') {
      auto [len, text] = run('d');
      s.tokens.push_back({Tk::Day, text, len});
    } else if (lc == 'h') {
      auto [len, text] = run('h');
      s.tokens.push_back({Tk::Hour, text, len});
    } else if (lc == 's') {
      auto [len, text] = run('s');
      s.tokens.push_back({Tk::Second, text, len});
    } else if (c == '.' && i + 1 < code.size() && code[i + 1] == '0' &&
               (lastDateKind() == Tk::Second || lastDateKind() == Tk::ElapsedS)) {
      // A point directly followed by zeros counts as part of the seconds only if the last date
      // token was a seconds one; "ss.00" gets length 2, the point not counted. Elsewhere the same
      // characters are an ordinary decimal point and digits.
      size_t j = i + 1;
      while (j < code.size() && code[j] == '0') ++j;
      s.tokens.push_back({Tk::SubSecond, std::string(code.substr(i, j - i)), int(j - i - 1)});
      i = j - 1;
    } else if (c == '0' || c == '#' || c == '?') {
      // Each placeholder is a token of its own, so that LayOut can refer to it by index.
      s.tokens.push_back({Tk::Digit, std::string(1, c)});
    } else if (c == '.') {
      s.tokens.push_back({Tk::Point, "."});
    } else if (c == ',') {
      s.tokens.push_back({Tk::Comma, ","});
    } else if (c == '%') {
      s.tokens.push_back({Tk::Percent, "%"});
    } else if (c == '/') {
      s.tokens.push_back({Tk::Slash, "/"});
    } else if (c == '@') {
      s.tokens.push_back({Tk::At, "@"});
    } else {
      AddLiteral(s, code.substr(i, 1));
    }
  }
  // Looked up after the loop, because an era letter may stand behind the year it applies to.
  const bool hasEra = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return t.kind == Tk::Era; });
  for (Token& t : s.tokens)
    if (t.kind == Tk::Year && LowerChar(t.text[0]) == 'e' && (s.japanese || hasEra)) {
      t.kind = Tk::EraYear;
      // The length was set to 4 while reading; the era year needs the real count, as one e is
      // unpadded and more are padded to two digits.
      t.len = static_cast<int>(t.text.size());
    }
  // An m run means minutes if the nearest date token before it is an hour or the nearest one after
  // it is a second. In "d/m h:mm" the first m stays a month, its neighbours being day and hour,
  // and the second becomes minutes. Literals between them are ignored.
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    if (!IsDateKind(s.tokens[k].kind)) continue;
    s.isDate = true;
    if (s.tokens[k].kind != Tk::Month) continue;
    const Token* prev = nullptr;
    for (size_t p = k; p-- > 0;)
      if (IsDateKind(s.tokens[p].kind)) { prev = &s.tokens[p]; break; }
    const Token* next = nullptr;
    for (size_t n = k + 1; n < s.tokens.size(); ++n)
      if (IsDateKind(s.tokens[n].kind)) { next = &s.tokens[n]; break; }
    bool afterHour = prev && (prev->kind == Tk::Hour || prev->kind == Tk::ElapsedH);
    bool beforeSecond = next && (next->kind == Tk::Second || next->kind == Tk::ElapsedS);
    if (afterHour || beforeSecond) s.tokens[k].kind = Tk::Minute;
  }
  return s;
}

// Text of a non-date token inside a date section, or of a token a number section does not use.
std::string PlainText(const Token& t) { return t.kind == Tk::General ? std::string() : t.text; }

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
// Indexed by TCivilDate::Weekday, so Sunday has to stay first.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad2(long v) { return fmt::format("{:02d}", v); }

struct JapaneseEra {
  int64_t firstDay;  // days from 1970-01-01
  // Subtracted from the calendar year to get the year of the era: 2019 - 2018 is year 1.
  int64_t yearBefore;
  const char* names[3];  // g, gg, ggg
};

// The table runs from the newest era to the oldest, so the first one that has begun by the date is
// the right one: 30 April 2019 is H 31, the next day R 1. A new era belongs at the front, and the
// index of the fallback below must then move too.
const JapaneseEra& EraOf(const TCivilDate& date) {
  static const JapaneseEra kEras[] = {
      {DaysFromCivil(2019, 5, 1), 2018, {"R", "\u4EE4", "\u4EE4\u548C"}},
      {DaysFromCivil(1989, 1, 8), 1988, {"H", "\u5E73", "\u5E73\u6210"}},
      {DaysFromCivil(1926, 12, 25), 1925, {"S", "\u662D", "\u662D\u548C"}},
      {DaysFromCivil(1912, 7, 30), 1911, {"T", "\u5927", "\u5927\u6B63"}},
      {DaysFromCivil(1868, 1, 1), 1867, {"M", "\u660E", "\u660E\u6CBB"}},
  };
  // Serial 0 has day 0, which is taken as the 1st here.
  const int64_t day = DaysFromCivil(date.Year, date.Month, std::max(date.Day, 1u));
  for (const JapaneseEra& era : kEras)
    if (day >= era.firstDay) return era;
  return kEras[4];
}

// Needs a serial that is not negative; FormatParsed passes the magnitude of a negative duration.
// The time is rounded once, to the smallest unit shown, and only then split, so a carry reaches
// all parts: 0.999999 in "h:mm:ss" is 86399.9 seconds and shows as 0:00:00, not as 23:59:60.
std::string RenderDate(const Section& s, double serial, bool date1904) {
  int subDigits = 0;
  bool hasAmPm = false;
  for (const Token& t : s.tokens) {
    if (t.kind == Tk::SubSecond) subDigits = std::max(subDigits, std::min(t.len, 3));
    if (t.kind == Tk::AmPm) hasAmPm = true;
  }
  // The rounding step in milliseconds. Without subseconds it is a full second, even when the
  // format shows no seconds; hours and minutes are then cut, not rounded.
  const long long unit = subDigits == 0 ? 1000 : subDigits == 1 ? 100 : subDigits == 2 ? 10 : 1;
  const long long totalMs = std::llround(serial * 86400000.0 / static_cast<double>(unit)) * unit;
  const long day = static_cast<long>(totalMs / 86400000);
  const long long msOfDay = totalMs % 86400000;
  const TCivilDate date = DateOfSerialDay(day, date1904);
  const long hour = static_cast<long>(msOfDay / 3600000);
  const long minute = static_cast<long>(msOfDay / 60000 % 60);
  const long second = static_cast<long>(msOfDay / 1000 % 60);
  const long ms = static_cast<long>(msOfDay % 1000);

  std::string out;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tk::Year:
        out += t.len <= 2 ? Pad2(date.Year % 100) : fmt::format("{:04d}", date.Year);
        break;
      case Tk::Era:
        // The length is at least 1, and runs longer than three letters use the full name.
        out += EraOf(date).names[std::min(t.len, 3) - 1];
        break;
      case Tk::EraYear: {
        const long year = static_cast<long>(date.Year) - EraOf(date).yearBefore;
        out += t.len == 1 ? std::to_string(year) : Pad2(year);
        break;
      }
      case Tk::Month:
        // Three letters give the short name and five the initial; four, or more than five, give
        // the whole name.
        if (t.len == 1) out += std::to_string(date.Month);
        else if (t.len == 2) out += Pad2(date.Month);
        else if (t.len == 3) out += std::string(kMonths[date.Month - 1]).substr(0, 3);
        else if (t.len == 5) out += kMonths[date.Month - 1][0];
        else out += kMonths[date.Month - 1];
        break;
      case Tk::Day:
        if (t.len == 1) out += std::to_string(date.Day);
        else if (t.len == 2) out += Pad2(date.Day);
        else if (t.len == 3) out += std::string(kDays[date.Weekday]).substr(0, 3);
        else out += kDays[date.Weekday];
        break;
      case Tk::Hour: {
        // Hours 0 and 12 both show as 12 on the twelve-hour clock, and 13 shows as 1.
        long h = hasAmPm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        out += t.len == 1 ? std::to_string(h) : Pad2(h);
        break;
      }
      case Tk::Minute:
        out += t.len == 1 ? std::to_string(minute) : Pad2(minute);
        break;
      case Tk::Second:
        out += t.len == 1 ? std::to_string(second) : Pad2(second);
        break;
      case Tk::SubSecond:
        // The milliseconds are already rounded to the finest precision in the section, so cutting
        // digits loses nothing for a single subsecond code: 1.26 s in "s.0" was rounded to 1300 ms
        // and shows as 1.3.
        out += "." + fmt::format("{:03d}", ms).substr(0, static_cast<size_t>(std::min(t.len, 3)));
        break;
      case Tk::ElapsedH:
        // Uses the whole span, days included, so 1.5 days in [h] show as 36. The minutes and
        // seconds below count in the same way.
        out += fmt::format("{:0{}d}", totalMs / 3600000, t.len);
        break;
      case Tk::ElapsedM:
        out += fmt::format("{:0{}d}", totalMs / 60000, t.len);
        break;
      case Tk::ElapsedS:
        out += fmt::format("{:0{}d}", totalMs / 1000, t.len);
        break;
      case Tk::AmPm: {
        const bool pm = hour >= 12;
        if (t.text.size() == 3)  // A/P keeps the case it is written in
          out += pm ? t.text[2] : t.text[0];
        else
          out += pm ? "PM" : "AM";
        break;
      }
      default:
        out += PlainText(t);
    }
  }
  return out;
}

// Integer digits laid onto placeholders from the right; the leftmost placeholder takes the rest.
std::string PlaceInteger(const std::vector<char>& holders, const std::string& digits, bool group) {
  std::string out;
  // Without placeholders the digits go back whole, and Assemble finds a place for them.
  if (holders.empty()) return digits;
  if (group) {
    size_t minLen = 0;
    auto firstZero = std::find_if(holders.begin(), holders.end(), [](char h) { return h != '#'; });
    // Placeholders from the first one that is not '#' set the least width: "#,##0" needs one
    // digit, "0,000" four, so 12 becomes 0,012.
    minLen = static_cast<size_t>(holders.end() - firstZero);
    std::string body = digits;
    char pad = (firstZero != holders.end() && *firstZero == '?') ? ' ' : '0';
    if (body.size() < minLen) body.insert(0, minLen - body.size(), pad);
    for (size_t i = 0; i < body.size(); ++i) {
      if (i > 0 && (body.size() - i) % 3 == 0 && body[i - 1] != ' ') out.push_back(',');
      out.push_back(body[i]);
    }
    return out;
  }
  std::vector<std::string> parts(holders.size());
  long di = static_cast<long>(digits.size()) - 1;
  for (long h = static_cast<long>(holders.size()) - 1; h >= 0; --h) {
    if (di >= 0) {
      // The first placeholder takes all digits still left: 12345 in "00" puts 5 in the second
      // place and 1234 in the first.
      if (h == 0) parts[h] = digits.substr(0, static_cast<size_t>(di + 1));
      else parts[h] = std::string(1, digits[static_cast<size_t>(di)]);
      di -= h == 0 ? di + 1 : 1;
    } else {
      // Placeholders beyond the number: 7 in "000" is 007, '?' leaves a blank and '#' nothing.
      // Zero arrives here as an empty string, so "#" shows nothing for it and "0" shows 0.
      parts[h] = holders[h] == '0' ? "0" : holders[h] == '?' ? " " : "";
    }
  }
  for (auto& p : parts) out += p;
  return out;
}

std::string PlaceFraction(const std::vector<char>& holders, const std::string& digits) {
  size_t last = digits.find_last_not_of('0');
  std::string out;
  for (size_t j = 0; j < holders.size(); ++j) {
    if (last != std::string::npos && j <= last) out.push_back(digits[j]);
    else if (holders[j] == '0') out.push_back('0');
    else if (holders[j] == '?') out.push_back(' ');
  }
  return out;
}

// Where the parts of a number stand in a section. The entries are indexes into that section's
// tokens, so a layout is valid only together with the section it was made from.
struct NumberLayout {
  std::vector<size_t> intHolders, fracHolders, expHolders;
  std::optional<size_t> point, exp, slash;
  bool group = false;
  int scale = 0, percent = 0;
  std::vector<bool> skip;  // commas consumed as grouping or scaling
};

// The first pass sorts the placeholders into integer, fraction and exponent by what has come
// before them. The second decides about each comma, which it can do only once the point is known.
NumberLayout LayOut(const Section& s) {
  NumberLayout L;
  L.skip.assign(s.tokens.size(), false);
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    const Tk kind = s.tokens[k].kind;
    if (kind == Tk::Point && !L.point && !L.exp) L.point = k;
    if (kind == Tk::Exp && !L.exp) L.exp = k;
    if (kind == Tk::Slash && !L.slash) L.slash = k;
    if (kind == Tk::Percent) ++L.percent;
    if (kind != Tk::Digit) continue;
    if (L.exp) L.expHolders.push_back(k);
    else if (L.point) L.fracHolders.push_back(k);
    else L.intHolders.push_back(k);
  }
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    if (s.tokens[k].kind != Tk::Comma) continue;
    bool digitBefore = false, digitAfterInInt = false, digitAfterAtAll = false;
    for (size_t p = 0; p < k; ++p) digitBefore |= s.tokens[p].kind == Tk::Digit;
    for (size_t n = k + 1; n < s.tokens.size(); ++n) {
      if (s.tokens[n].kind == Tk::Point || s.tokens[n].kind == Tk::Exp) break;
      if (s.tokens[n].kind == Tk::Digit) digitAfterInInt = true;
    }
    for (size_t n = k + 1; n < s.tokens.size(); ++n) digitAfterAtAll |= s.tokens[n].kind == Tk::Digit;
    // A comma between integer digits turns on grouping for the whole number, wherever in the
    // integer part it stands.
    if (digitBefore && digitAfterInInt && (!L.point || k < *L.point)) {
      L.group = true;
      L.skip[k] = true;
    } else if (digitBefore && (!digitAfterAtAll || (L.point && k < *L.point && !digitAfterInInt))) {
      // A comma behind the last integer digit divides by a thousand: 1234567 in "0," shows as
      // 1235, and a second comma divides again. A comma that fits neither case is not skipped and
      // prints as itself.
      ++L.scale;
      L.skip[k] = true;
    }
  }
  return L;
}

// The indexes must point at digit tokens, whose text is one placeholder character.
std::vector<char> HolderChars(const Section& s, const std::vector<size_t>& idx) {
  std::vector<char> out;
  for (size_t k : idx) out.push_back(s.tokens[k].text[0]);
  return out;
}

// Writes the tokens in order, replacing the digit placeholders by the pieces given.
std::string Assemble(const Section& s, const NumberLayout& L, const std::string& intText,
                     const std::string& fracText, const std::string& expText) {
  std::string out;
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    const Token& t = s.tokens[k];
    if (L.skip[k]) continue;
    // The first placeholder of each group writes the whole piece and the others write nothing, as
    // the pieces were already fitted to their placeholders.
    if (t.kind == Tk::Digit) {
      if (!L.intHolders.empty() && k == L.intHolders.front()) out += intText;
      else if (!L.fracHolders.empty() && k == L.fracHolders.front()) out += fracText;
      else if (!L.expHolders.empty() && k == L.expHolders.front()) out += expText;
      continue;
    }
    if (t.kind == Tk::Exp) {
      out += "E";
      // A code such as "0E+" has no exponent placeholder, yet its exponent is still shown.
      if (L.expHolders.empty()) out += expText;
      continue;
    }
    if (t.kind == Tk::At) continue;
    out += PlainText(t);
  }
  // an integer part with no placeholder of its own still shows its digits
  if (L.intHolders.empty() && !intText.empty()) {
    // 12.5 in ".00" has been written as .50 so far, and the 12 goes in front of the point. Without
    // a point it goes to the very front.
    size_t at = L.point ? out.find('.') : std::string::npos;
    out.insert(at == std::string::npos ? 0 : at, intText);
  }
  return out;
}

// Applied before rounding, so 0.256 in "0%" becomes 25.6 and shows as 26%. The product can
// overflow to infinity, which RenderNumber checks for.
double ScaledValue(double a, const NumberLayout& L) {
  for (int i = 0; i < L.percent; ++i) a *= 100;
  for (int i = 0; i < L.scale; ++i) a /= 1000;
  return a;
}

// Expects a magnitude and a layout with an exponent. With '#' among several integer placeholders
// the exponent is a multiple of their number: 12345 in "##0.0E+0" shows as 12.3E+3. Otherwise the
// mantissa fills all integer placeholders.
std::string RenderScientific(const Section& s, const NumberLayout& L, double a, bool& nonZero) {
  const int nInt = std::max<int>(1, static_cast<int>(L.intHolders.size()));
  const int nFrac = static_cast<int>(L.fracHolders.size());
  const bool engineering = std::any_of(L.intHolders.begin(), L.intHolders.end(),
                                       [&](size_t k) { return s.tokens[k].text[0] == '#'; });
  const char expSign = s.tokens[*L.exp].text[0];
  int minExpDigits = 0;
  // Only zeros in the exponent demand digits; '#' and '?' do not widen it.
  for (size_t k : L.expHolders) minExpDigits += s.tokens[k].text[0] == '0';
  // Zero has no leading digit to derive an exponent from, so it shows with exponent 0 and without
  // a minus sign.
  if (a == 0) {
    nonZero = false;
    return Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), "0", false),
                    PlaceFraction(HolderChars(s, L.fracHolders), std::string(nFrac, '0')),
                    ExponentText(0, expSign, minExpDigits));
  }
  nonZero = true;
  Decimal d = ToDecimal15(a);
  int exp10 = d.point - 1, e = 0, lead = 1;
  // Rounding may lengthen the number, which changes the exponent, so a second round can be needed.
  // 9.996 in "0.00E+00" rounds to 10.00 at first; the second round starts from exponent 1 and
  // gives 1.00E+01.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (engineering && nInt > 1) {
      // Rounds down, also below zero: 0.5 has exp10 -1, and with three placeholders the exponent
      // is -3, so the mantissa is 500.
      e = static_cast<int>(std::floor(static_cast<double>(exp10) / nInt)) * nInt;
    } else {
      e = exp10 - (nInt - 1);
    }
    lead = exp10 - e + 1;
    Decimal r = ToDecimal15(a);
    RoundDigits(r, lead + nFrac);
    if (r.point - 1 == exp10) {
      d = r;
      break;
    }
    exp10 = r.point - 1;  // rounding carried into a new digit
    d = r;
  }
  std::string digits = d.digits;
  // RoundDigits does not pad, so a format asking for more than 15 digits gets zeros here; the
  // substr calls below need the full length.
  if (static_cast<int>(digits.size()) < lead + nFrac)
    digits.append(static_cast<size_t>(lead + nFrac) - digits.size(), '0');
  std::string intDigits = digits.substr(0, static_cast<size_t>(lead));
  std::string fracDigits = digits.substr(static_cast<size_t>(lead), static_cast<size_t>(nFrac));
  return Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), intDigits, false),
                  PlaceFraction(HolderChars(s, L.fracHolders), fracDigits),
                  ExponentText(e, expSign, minExpDigits));
}

// Denominators of more digits than this are shown with this many: a long has 18 decimal digits.
constexpr size_t kMostDenominatorDigits = 18;
// A number this large or larger has no fraction a long can hold: it shows as General.
constexpr double kLargestFraction = 1e14;

// The fraction num/den nearest `frac` (0 <= frac < 1) whose denominator has at most `digits`
// digits, of those as near the one of the smallest denominator. Up to four digits every
// denominator is tried; beyond, the continued fraction of `frac` and its semiconvergents give
// the nearest in as many steps as the fraction has terms.
void NearestFraction(double frac, size_t digits, long& num, long& den) {
  // Gives the largest number of that many digits, 99 for two.
  long maxDen = 1;
  for (size_t i = 0; i < digits; ++i) maxDen *= 10;
  maxDen -= 1;
  // The numerator of frac (below kLargestFraction) over any denominator fits a long.
  maxDen = std::min(maxDen, static_cast<long>(9e18 / (frac + 1)));
  num = 0;
  den = 1;
  if (maxDen <= 9999) {
    double best = 2;
    for (long dd = 1; dd <= maxDen; ++dd) {
      long nn = std::lround(frac * static_cast<double>(dd));
      double err = std::fabs(frac - static_cast<double>(nn) / static_cast<double>(dd));
      // The margin keeps the smaller denominator on a tie, so 0.5 stays 1/2 and does not become
      // 2/4. The starting error of 2 is larger than any real one, so a denominator of 1 is
      // accepted first. The result can be 1/1, as for 0.999 with one digit; the caller carries it
      // into the whole part.
      if (err < best - 1e-12) { best = err; num = nn; den = dd; }
    }
    return;
  }
  // Convergents p/q of frac's continued fraction, the last two kept.
  long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = frac;
  // Each pass leaves a usable fraction in num and den, so running out of terms still returns the
  // latest convergent.
  for (int term = 0; term < 64; ++term) {
    const double a = std::floor(rest);
    // Tested in doubles, because a large term could overflow a long. On the first pass q1 is 0,
    // and skipping the test then also keeps it out of the division below.
    if (q1 > 0 && static_cast<double>(q0) + a * static_cast<double>(q1) > static_cast<double>(maxDen)) {
      // The next convergent's denominator is too large: the nearest is the last convergent or
      // the largest semiconvergent that fits.
      const long t = (maxDen - q0) / q1;
      const long ps = p0 + t * p1, qs = q0 + t * q1;
      const double errLast = std::fabs(frac - static_cast<double>(p1) / static_cast<double>(q1));
      const double errSemi = std::fabs(frac - static_cast<double>(ps) / static_cast<double>(qs));
      // The last convergent has the smaller denominator, so the other one must be nearer by more
      // than the margin.
      if (errSemi < errLast - 1e-12) {
        num = ps;
        den = qs;
      } else {
        num = p1;
        den = q1;
      }
      return;
    }
    const long ai = static_cast<long>(a);
    const long p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    num = p1;
    den = q1;
    const double part = rest - a;
    // Leaves before the reciprocal of a vanishing remainder is taken, which would only add terms
    // made of rounding noise.
    if (part < 1e-15 || std::fabs(frac - static_cast<double>(p1) / static_cast<double>(q1)) < 1e-15) return;
    rest = 1 / part;
  }
}

// Shows a magnitude as a whole number and a fraction, or as a fraction alone if the code has no
// placeholder for the whole part. All tokens from the numerator to the denominator are replaced by
// one prepared text.
std::string RenderFractionFormat(const Section& s, const NumberLayout& L, double a, bool& nonZero) {
  if (!(std::fabs(a) < kLargestFraction)) {
    nonZero = a != 0;
    return FormatGeneral(a);
  }
  const size_t slash = *L.slash;
  std::vector<size_t> numHolders, wholeHolders;
  size_t k = slash;
  while (k > 0 && s.tokens[k - 1].kind == Tk::Digit) numHolders.insert(numHolders.begin(), --k);
  for (size_t i = 0; i < k; ++i)
    if (s.tokens[i].kind == Tk::Digit) wholeHolders.push_back(i);
  std::vector<size_t> denHolders;
  long fixedDen = 0;
  size_t after = slash + 1;
  if (after < s.tokens.size() && s.tokens[after].kind == Tk::Literal &&
      std::isdigit(static_cast<unsigned char>(s.tokens[after].text[0]))) {
    // A written denominator such as the 16 in "# ?/16" is fixed. It is a literal, since the digits
    // 1 to 9 are no placeholders.
    fixedDen = std::strtol(s.tokens[after].text.c_str(), nullptr, 10);
  } else {
    while (after < s.tokens.size() && s.tokens[after].kind == Tk::Digit) denHolders.push_back(after++);
  }
  const bool hasWhole = !wholeHolders.empty();
  // Without a whole part the entire value goes into the fraction, so 2.5 in "?/?" becomes 5/2.
  double whole = hasWhole ? std::floor(a) : 0;
  double frac = a - whole;
  long num = 0, den = 1;
  if (fixedDen > 0 && static_cast<double>(fixedDen) * (frac + 1) >= 9e18) {
    // a written denominator whose numerator no long holds
    nonZero = a != 0;
    return FormatGeneral(a);
  }
  if (fixedDen > 0) {
    den = fixedDen;
    num = std::lround(frac * static_cast<double>(den));
  } else {
    NearestFraction(frac, std::clamp<size_t>(denHolders.size(), 1, kMostDenominatorDigits), num, den);
  }
  // The fraction rounded up to one: 2.999 in "# ?/?" gives 1/1 and shows as 3.
  if (hasWhole && num == den) { whole += 1; num = 0; }
  // Judged by the rounded result, so a small negative value that shows as zero gets no minus sign.
  nonZero = whole != 0 || num != 0;
  auto holders = [&](const std::vector<size_t>& idx) { return HolderChars(s, idx); };
  auto intDigits = [](double v) { return v == 0 ? std::string() : fmt::format("{:.0f}", v); };

  std::string out;
  std::string fracText;
  if (num != 0 || !hasWhole) {
    std::string numText = PlaceInteger(holders(numHolders), std::to_string(num), false);
    std::string denText = std::to_string(den);
    if (fixedDen == 0 && denText.size() < denHolders.size()) {
      for (size_t i = denText.size(); i < denHolders.size(); ++i)
        denText += s.tokens[denHolders[i]].text[0] == '0' ? '0' : ' ';
    }
    fracText = numText + "/" + denText;
  } else {
    // A whole number leaves blanks as wide as the fraction would be, which keeps it aligned with
    // the cells around it.
    fracText = std::string(numHolders.size() + 1 + (fixedDen > 0 ? std::to_string(fixedDen).size()
                                                                  : denHolders.size()), ' ');
  }
  const size_t fracStart = numHolders.empty() ? slash : numHolders.front();
  // A fixed denominator is exactly one literal token behind the slash, thanks to the merging in
  // AddLiteral.
  const size_t fracEnd = fixedDen > 0 ? slash + 2 : after;
  std::string wholeText = PlaceInteger(holders(wholeHolders), intDigits(whole), false);
  // With only '#' or '?' for the whole part, 0.5 in "# ?/?" shows as 1/2, without a zero; "0 ?/?"
  // shows 0 1/2.
  const bool dropWhole = hasWhole && whole == 0 && num != 0 &&
                         std::none_of(wholeHolders.begin(), wholeHolders.end(),
                                      [&](size_t i) { return s.tokens[i].text[0] == '0'; });
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    if (i >= fracStart && i < fracEnd) {
      if (i == fracStart) out += fracText;
      continue;
    }
    if (t.kind == Tk::Digit) {
      if (!wholeHolders.empty() && i == wholeHolders.front() && !dropWhole) out += wholeText;
      continue;
    }
    // The separators between whole part and fraction vanish along with the whole part.
    if (dropWhole && i > wholeHolders.back() && i < fracStart) continue;
    if (hasWhole && num == 0 && whole == 0 && !wholeHolders.empty() && i == wholeHolders.front()) continue;
    out += PlainText(t);
  }
  if (hasWhole && whole == 0 && num == 0) out.insert(0, "0");
  return out;
}

// Renders the magnitude and adds the sign last. The caller clears autoMinus when the section
// writes its own sign.
std::string RenderNumber(const Section& s, double v, bool autoMinus) {
  const double a = std::fabs(v);
  const bool hasGeneral = std::any_of(s.tokens.begin(), s.tokens.end(),
                                      [](const Token& t) { return t.kind == Tk::General; });
  const bool hasDigits = std::any_of(s.tokens.begin(), s.tokens.end(),
                                     [](const Token& t) { return t.kind == Tk::Digit; });
  std::string out;
  bool nonZero = a != 0;
  if (hasGeneral || !hasDigits) {
    const bool onlyLiterals = std::all_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) {
      return t.kind == Tk::Literal;
    });
    // Pure literal text replaces the number; AddLiteral has merged it, so the first token holds
    // all of it.
    if (!hasGeneral && onlyLiterals && !s.tokens.empty()) return s.tokens.front().text;
    // Only the first General or @ shows the number, later ones nothing.
    bool placed = false;
    for (const Token& t : s.tokens) {
      if (t.kind == Tk::General || t.kind == Tk::At) {
        if (!placed) out += FormatGeneral(a);
        placed = true;
      } else {
        out += PlainText(t);
      }
    }
    if (!placed) out = FormatGeneral(a) + out;
  } else {
    NumberLayout L = LayOut(s);
    const double scaled = ScaledValue(a, L);
    // percent signs enough to scale a finite number past what a double holds
    if (!std::isfinite(scaled)) return "#NUM!";
    // An exponent takes precedence over a slash, and a slash makes a fraction only when there is
    // no decimal point; otherwise it prints as a plain character.
    if (L.exp) {
      out = RenderScientific(s, L, scaled, nonZero);
    } else if (L.slash && !L.point) {
      out = RenderFractionFormat(s, L, scaled, nonZero);
    } else {
      FixedText f = RoundFixed(scaled, static_cast<int>(L.fracHolders.size()));
      // Taken from the rounded digits, so -0.001 in "0.00" shows as 0.00 and not as -0.00.
      nonZero = !f.intPart.empty() || f.fracPart.find_first_not_of('0') != std::string::npos;
      out = Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), f.intPart, L.group),
                     PlaceFraction(HolderChars(s, L.fracHolders), f.fracPart), "");
    }
  }
  // The minus goes before everything, literals included: -5 in "$0" shows as -$5.
  if (autoMinus && v < 0 && nonZero) out.insert(0, "-");
  return out;
}

// Equality is the last case and also serves any operator not listed above it.
bool ConditionHolds(const Section& s, double v) {
  const std::string& op = s.condOp;
  if (op == "<") return v < s.condValue;
  if (op == "<=") return v <= s.condValue;
  if (op == ">") return v > s.condValue;
  if (op == ">=") return v >= s.condValue;
  if (op == "<>") return v != s.condValue;
  return v == s.condValue;
}

struct ParsedFormat {
  // Holds one to three entries after ParseFormat, which FormatParsed relies on when it indexes
  // them.
  std::vector<Section> sections;     // for numbers: positive, negative, zero
  std::optional<Section> text;       // the fourth section, or one that holds @
  bool general = false;              // empty or refused codes show as General
};

// The longest code a workbook's number format holds.
constexpr size_t kMaxFormatCode = 255;

// Blank or overlong codes are read as General. One refused section discards the entire format, not
// just itself.
ParsedFormat ParseFormat(std::string_view code) {
  ParsedFormat f;
  if (TrimView(code).empty() || code.size() > kMaxFormatCode) code = "General";
  for (const std::string& text : SplitSections(code)) f.sections.push_back(ParseSection(text));
  f.general = std::any_of(f.sections.begin(), f.sections.end(), [](const Section& s) { return s.invalid; });
  if (f.sections.size() > 3) {
    // With four or more sections the fourth is for text, whatever it holds; any further ones are
    // dropped.
    f.text = f.sections[3];
    f.sections.resize(3);
  } else {
    // Of several sections with @, the last is used. It also stays in sections, so numbers can
    // still be shown with it.
    for (const Section& s : f.sections)
      if (std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return t.kind == Tk::At; })) f.text = s;
  }
  // This recursion ends at once, since "General" contains nothing that could be refused.
  if (f.general) f = ParseFormat("General");
  return f;
}

// In a text section, General shows the text as it stands, as @ does.
bool ShowsTheText(const Token& t) { return t.kind == Tk::At || t.kind == Tk::General; }

// Must add up exactly the pieces FormatText appends, because that function reserves this size. A
// change to one needs the same change in the other.
std::uint64_t FormattedTextBytes(std::uint64_t valueBytes, const ParsedFormat& f) {
  if (!f.text) return valueBytes;
  std::uint64_t bytes = 0;
  for (const Token& t : f.text->tokens) bytes += ShowsTheText(t) ? valueBytes : PlainText(t).size();
  return bytes;
}

// The text is made in one allocation of the size it takes, so that a long text is held once.
std::string FormatText(std::string_view value, const ParsedFormat& f) {
  // Without a text section the value is shown unchanged.
  if (!f.text) return std::string(value);
  std::string out;
  out.reserve(static_cast<size_t>(FormattedTextBytes(value.size(), f)));
  // The view of the temporary PlainText string is valid here because the temporary lives until the
  // append is done.
  for (const Token& t : f.text->tokens) out.append(ShowsTheText(t) ? value : std::string_view(PlainText(t)));
  return out;
}

// Picks the section for a value and renders it. If any section has a condition, the order of the
// sections decides; otherwise the sign of the value does.
std::string FormatParsed(double v, const ParsedFormat& format, bool date1904) {
  if (!std::isfinite(v)) return "#NUM!";
  const std::vector<Section>& sections = format.sections;

  const Section* chosen = nullptr;
  bool autoMinus = true;
  const bool conditional = std::any_of(sections.begin(), sections.end(),
                                       [](const Section& s) { return s.hasCondition; });
  if (conditional) {
    for (const Section& s : sections) {
      // A section without a condition accepts any value, so it catches what the ones before it let
      // through.
      if (!s.hasCondition || ConditionHolds(s, v)) {
        chosen = &s;
        // A section for values below zero writes its own sign: -5 in "[<0](0)" shows as (5),
        // without an added minus.
        autoMinus = !(s.hasCondition && s.condOp[0] == '<' && s.condValue <= 0);
        break;
      }
    }
    if (!chosen) return FormatGeneral(v);
  } else if (sections.size() == 1 || v > 0 || (v == 0 && sections.size() == 2)) {
    // The first section also takes zero if there are only two, and negative numbers if it is the
    // only one, in which case the minus is added.
    chosen = &sections[0];
  } else if (v < 0) {
    chosen = &sections[1];
    autoMinus = false;
  } else {
    // Only zero with three sections gets here.
    chosen = &sections[2];
  }
  // An empty section hides the value: -5 in "0;;" shows nothing.
  if (chosen->tokens.empty()) return "";
  if (chosen->isDate) {
    // elapsed time counts below zero too: -1.2 days in [h] is -28; a serial past the last day
    // the calendar knows, either way, shows as General
    if (v >= 2958466 || v <= -2958466) return FormatGeneral(v);
    if (v < 0 && chosen->elapsed) return (autoMinus ? "-" : "") + RenderDate(*chosen, -v, date1904);
    if (v < 0) return FormatGeneral(v);
    return RenderDate(*chosen, v, date1904);
  }
  return RenderNumber(*chosen, v, autoMinus);
}

// Parses the code on each call; a TNumberFormat avoids that when many values share one code.
std::string FormatWithCode(double v, std::string_view code, bool date1904) {
  return FormatParsed(v, ParseFormat(code), date1904);
}

// Built-in formats by id; the date ids that follow the system short date are handled apart.
std::optional<std::string> BuiltinFormat(int id) {
  // Built once, on the first call. Ids 14 and 22 are absent because ResolveFormatCode answers them
  // from the short date format. The backslashes in id 13 keep two question marks and a slash from
  // forming a trigraph.
  static const std::map<int, std::string> kBuiltins = {
      {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"},
      {5, "$#,##0_);($#,##0)"}, {6, "$#,##0_);[Red]($#,##0)"}, {7, "$#,##0.00_);($#,##0.00)"},
      {8, "$#,##0.00_);[Red]($#,##0.00)"}, {9, "0%"}, {10, "0.00%"}, {11, "0.00E+00"},
      {12, "# ?/?"}, {13, "# ?\?/?\?"}, {15, "d-mmm-yy"}, {16, "d-mmm"}, {17, "mmm-yy"},
      {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
      {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
      {40, "#,##0.00;[Red](#,##0.00)"}, {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
      {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
      {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
      {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
      {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mm:ss.0"}, {48, "##0.0E+0"}, {49, "@"}};
  auto it = kBuiltins.find(id);
  if (it == kBuiltins.end()) return std::nullopt;
  return it->second;
}

bool IsSystemDateId(int id) { return id == 14 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

}  // namespace

// Lets TNumberFormat hold a ParsedFormat, a type that is local to this source through the unnamed
// namespace.
struct TNumberFormat::Parsed {
  ParsedFormat format;
};

// The only place where the class parses; the methods below just read the constant result.
TNumberFormat::TNumberFormat(std::string_view code)
    : parsed_(std::make_shared<const Parsed>(Parsed{ParseFormat(code)})) {}

std::string TNumberFormat::Show(double value, bool date1904) const {
  return FormatParsed(value, parsed_->format, date1904);
}

std::string TNumberFormat::ShowText(std::string_view text) const { return FormatText(text, parsed_->format); }

// Tells a caller when ShowText would return its input. A single @ or General qualifies, but "@@"
// does not, as it shows the text twice.
bool TNumberFormat::ShowsTextUnchanged() const {
  const ParsedFormat& f = parsed_->format;
  if (!f.text) return true;
  return f.text->tokens.size() == 1 && ShowsTheText(f.text->tokens[0]);
}

// Works from the length alone, so the size is known before any text is made.
std::uint64_t TNumberFormat::ShownTextBytes(std::uint64_t textBytes) const {
  return FormattedTextBytes(textBytes, parsed_->format);
}

// An estimate from capacities, not an exact heap count: short strings kept inside their own object
// are counted as well.
std::uint64_t TNumberFormat::HeldBytes() const {
  const ParsedFormat& f = parsed_->format;
  auto sectionBytes = [](const Section& s) {
    std::uint64_t bytes = sizeof(Section) + s.tokens.capacity() * sizeof(Token) + s.condOp.capacity();
    for (const Token& t : s.tokens) bytes += t.text.capacity();
    return bytes;
  };
  std::uint64_t bytes = sizeof(Parsed) + f.sections.capacity() * sizeof(Section);
  // The Section objects are already covered by the vector's capacity, so only what they own is
  // added.
  for (const Section& s : f.sections) bytes += sectionBytes(s) - sizeof(Section);
  if (f.text) bytes += sectionBytes(*f.text);
  return bytes;
}

// The first section alone decides: "0;yyyy" does not count as a date format.
bool TNumberFormat::IsDate() const {
  return !parsed_->format.sections.empty() && parsed_->format.sections.front().isDate;
}

std::string FormatCellNumber(double value, std::string_view formatCode, bool date1904) {
  return FormatWithCode(value, formatCode, date1904);
}

// Finds the code for a format id. The system date ids and 22 are settled before the workbook's
// table is asked; for other ids an entry there overrides the built-in one. An id known to neither
// gives General.
std::string ResolveFormatCode(int id, const std::map<int, std::string>& workbookFormats,
                              const std::string& shortDateFormat) {
  if (IsSystemDateId(id)) return shortDateFormat;
  if (id == 22) return shortDateFormat + " hh:mm";
  if (auto it = workbookFormats.find(id); it != workbookFormats.end()) return it->second;
  return BuiltinFormat(id).value_or("General");
}

std::optional<double> SerialFromIso(std::string_view text, bool date1904) { return IsoSerial(text, date1904); }

}  // namespace qrv
