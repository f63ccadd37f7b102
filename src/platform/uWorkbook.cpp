#include "platform/uText.h"
#include "platform/uWorkbook.h"

#include <fcntl.h>
#include <freexl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace qrv {
namespace {

[[noreturn]] void Fail(const std::string& workbook, const std::string& reason) {
  throw EWorkbookError(fmt::format("Cannot read workbook '{}': {}", workbook, reason));
}

// ---------------------------------------------------------------------------------------------
// Decimal digits. Cells hold doubles; a spreadsheet shows them from their 15 significant decimal
// digits, so rounding is done on those digits (1.005 shows as 1.01 with two decimals).

struct Decimal {
  std::string digits;  // value = 0.digits * 10^point
  int point = 1;
};

Decimal ToDecimal15(double a) {
  if (a == 0) return {"0", 1};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", a);
  Decimal d;
  d.digits.push_back(buf[0]);
  d.digits.append(buf + 2, 14);
  d.point = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  return d;
}

// Keeps `keep` leading digits, rounding half away from zero; a carry past the first digit moves
// the point.
void RoundDigits(Decimal& d, int keep) {
  if (keep < 0) {
    d = {"0", 1};
    return;
  }
  if (keep >= static_cast<int>(d.digits.size())) return;
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
  if (i >= 0) {
    ++d.digits[i];
  } else {
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  }
}

struct FixedText {
  std::string intPart;   // no leading zeros; empty for zero
  std::string fracPart;  // exactly the requested number of digits
};

FixedText RoundFixed(double a, int decimals) {
  Decimal d = ToDecimal15(std::fabs(a));
  RoundDigits(d, d.point + decimals);
  FixedText f;
  auto digitAt = [&](int idx) {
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

int SignificantDigits(std::string s) {
  StripTrailingZeros(s);
  size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? 0 : static_cast<int>(s.size() - nz);
}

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
  if (v == 0) return "0";
  if (!std::isfinite(v)) return "#NUM!";
  const std::string sign = v < 0 ? "-" : "";
  const double a = std::fabs(v);
  const Decimal exact = ToDecimal15(a);
  const int exp10 = exact.point - 1;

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
  const int decimals = std::max(10 - intDigits, 0);
  FixedText f = RoundFixed(a, decimals);
  if (f.intPart.size() > 11) return scientific();
  StripTrailingZeros(f.fracPart);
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

long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

struct CivilDate {
  long year;
  unsigned month, day, weekday;  // weekday 0 = Sunday
};

CivilDate CivilFromDays(long z) {
  const long unixDays = z;
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const unsigned wd = static_cast<unsigned>(((unixDays % 7) + 11) % 7);
  return {y + (m <= 2), m, d, wd};
}

const long kEpoch1900 = DaysFromCivil(1899, 12, 30);
const long kEpoch1904 = DaysFromCivil(1904, 1, 1);

CivilDate DateOfSerialDay(long day, bool date1904) {
  if (date1904) return CivilFromDays(kEpoch1904 + day);
  if (day >= 61) return CivilFromDays(kEpoch1900 + day);
  if (day == 60) return {1900, 2, 29, 3};
  if (day == 0) return {1900, 1, 0, 6};
  return CivilFromDays(kEpoch1900 + day + 1);
}

bool ReadInt(std::string_view t, size_t at, size_t len, int& out) {
  if (at + len > t.size()) return false;
  auto r = std::from_chars(t.data() + at, t.data() + at + len, out);
  return r.ec == std::errc() && r.ptr == t.data() + at + len;
}

// "2024-03-15", "2024-03-15T13:45:00(.fff)", "2024-03-15 13:45:00" or "13:45:00" as a serial.
std::optional<double> SerialFromIso(std::string_view t, bool date1904) {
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
      if (days < DaysFromCivil(1900, 3, 1)) serial -= 1;
    }
    pos = 10;
    if (pos == t.size()) return serial;
    if (t[pos] != 'T' && t[pos] != ' ') return std::nullopt;
    ++pos;
  }
  int h = 0, mi = 0;
  double sec = 0;
  if (!ReadInt(t, pos, 2, h) || pos + 5 > t.size() || t[pos + 2] != ':' || !ReadInt(t, pos + 3, 2, mi))
    return std::nullopt;
  if (pos + 5 < t.size()) {
    if (t[pos + 5] != ':') return std::nullopt;
    auto r = std::from_chars(t.data() + pos + 6, t.data() + t.size(), sec);
    if (r.ec != std::errc()) return std::nullopt;
  }
  return serial + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}

// ---------------------------------------------------------------------------------------------
// Number format codes.

enum class Tk {
  Literal, Digit, Point, Comma, Percent, Exp, Slash, At, General,
  Year, Month, Minute, Day, Hour, Second, AmPm, ElapsedH, ElapsedM, ElapsedS, SubSecond
};

struct Token {
  Tk kind;
  std::string text;  // literal text, or the code as written
  int len = 0;       // run length of date letters, digit placeholder char in `text`
};

struct Section {
  std::vector<Token> tokens;
  bool isDate = false;
  bool hasCondition = false;
  std::string condOp;
  double condValue = 0;
};

bool IsDateKind(Tk k) {
  switch (k) {
    case Tk::Year: case Tk::Month: case Tk::Minute: case Tk::Day: case Tk::Hour: case Tk::Second:
    case Tk::AmPm: case Tk::ElapsedH: case Tk::ElapsedM: case Tk::ElapsedS: case Tk::SubSecond:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> SplitSections(std::string_view code) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) end = code.size() - 1;
      out.back().append(code.substr(i, end - i + 1));
      i = end;
    } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size()) {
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

void AddLiteral(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Tk::Literal)
    s.tokens.back().text.append(text);
  else
    s.tokens.push_back({Tk::Literal, std::string(text)});
}

void ParseBracket(Section& s, std::string_view inner) {
  if (inner.empty()) return;
  if (inner[0] == '$') {  // [$sym-locale]
    std::string_view sym = inner.substr(1, inner.find('-') == std::string_view::npos
                                               ? std::string_view::npos
                                               : inner.find('-') - 1);
    if (!sym.empty()) AddLiteral(s, sym);
    return;
  }
  if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
    size_t n = (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) ? 2 : 1;
    s.hasCondition = true;
    s.condOp = std::string(inner.substr(0, n));
    std::string_view number = inner.substr(n);
    std::from_chars(number.data(), number.data() + number.size(), s.condValue);
    return;
  }
  char first = LowerChar(inner[0]);
  bool same = std::all_of(inner.begin(), inner.end(), [&](char c) { return LowerChar(c) == first; });
  if (same && first == 'h') s.tokens.push_back({Tk::ElapsedH, std::string(inner), int(inner.size())});
  if (same && first == 'm') s.tokens.push_back({Tk::ElapsedM, std::string(inner), int(inner.size())});
  if (same && first == 's') s.tokens.push_back({Tk::ElapsedS, std::string(inner), int(inner.size())});
  // colours and other bracketed switches show nothing
}

Section ParseSection(std::string_view code) {
  Section s;
  auto lastDateToken = [&]() -> const Token* {
    for (auto it = s.tokens.rbegin(); it != s.tokens.rend(); ++it)
      if (IsDateKind(it->kind)) return &*it;
    return nullptr;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char lc = LowerChar(c);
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
      if (end == std::string_view::npos) end = code.size();
      AddLiteral(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\' && i + 1 < code.size()) {
      AddLiteral(s, code.substr(++i, 1));
    } else if (c == '_' && i + 1 < code.size()) {
      AddLiteral(s, " ");
      ++i;
    } else if (c == '*' && i + 1 < code.size()) {
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i);
      if (end == std::string_view::npos) end = code.size();
      ParseBracket(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (IStartsWith(code.substr(i), "general")) {
      s.tokens.push_back({Tk::General, "General"});
      i += 6;
    } else if (IStartsWith(code.substr(i), "am/pm")) {
      s.tokens.push_back({Tk::AmPm, std::string(code.substr(i, 5))});
      i += 4;
    } else if (IStartsWith(code.substr(i), "a/p")) {
      s.tokens.push_back({Tk::AmPm, std::string(code.substr(i, 3))});
      i += 2;
    } else if ((c == 'E' || c == 'e') && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      s.tokens.push_back({Tk::Exp, std::string(1, code[i + 1])});
      ++i;
    } else if (lc == 'y' || lc == 'e') {
      auto [len, text] = run(lc);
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
    } else if (c == '.' && i + 1 < code.size() && code[i + 1] == '0' && lastDateToken() &&
               (lastDateToken()->kind == Tk::Second || lastDateToken()->kind == Tk::ElapsedS)) {
      size_t j = i + 1;
      while (j < code.size() && code[j] == '0') ++j;
      s.tokens.push_back({Tk::SubSecond, std::string(code.substr(i, j - i)), int(j - i - 1)});
      i = j - 1;
    } else if (c == '0' || c == '#' || c == '?') {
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
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad2(long v) { return fmt::format("{:02d}", v); }

std::string RenderDate(const Section& s, double serial, bool date1904) {
  int subDigits = 0;
  bool hasAmPm = false;
  for (const Token& t : s.tokens) {
    if (t.kind == Tk::SubSecond) subDigits = std::max(subDigits, std::min(t.len, 3));
    if (t.kind == Tk::AmPm) hasAmPm = true;
  }
  const long long unit = subDigits == 0 ? 1000 : subDigits == 1 ? 100 : subDigits == 2 ? 10 : 1;
  const long long totalMs = std::llround(serial * 86400000.0 / static_cast<double>(unit)) * unit;
  const long day = static_cast<long>(totalMs / 86400000);
  const long long msOfDay = totalMs % 86400000;
  const CivilDate date = DateOfSerialDay(day, date1904);
  const long hour = static_cast<long>(msOfDay / 3600000);
  const long minute = static_cast<long>(msOfDay / 60000 % 60);
  const long second = static_cast<long>(msOfDay / 1000 % 60);
  const long ms = static_cast<long>(msOfDay % 1000);

  std::string out;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tk::Year:
        out += t.len <= 2 ? Pad2(date.year % 100) : fmt::format("{:04d}", date.year);
        break;
      case Tk::Month:
        if (t.len == 1) out += std::to_string(date.month);
        else if (t.len == 2) out += Pad2(date.month);
        else if (t.len == 3) out += std::string(kMonths[date.month - 1]).substr(0, 3);
        else if (t.len == 5) out += kMonths[date.month - 1][0];
        else out += kMonths[date.month - 1];
        break;
      case Tk::Day:
        if (t.len == 1) out += std::to_string(date.day);
        else if (t.len == 2) out += Pad2(date.day);
        else if (t.len == 3) out += std::string(kDays[date.weekday]).substr(0, 3);
        else out += kDays[date.weekday];
        break;
      case Tk::Hour: {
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
        out += "." + fmt::format("{:03d}", ms).substr(0, static_cast<size_t>(std::min(t.len, 3)));
        break;
      case Tk::ElapsedH:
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
  if (holders.empty()) return digits;
  if (group) {
    size_t minLen = 0;
    auto firstZero = std::find_if(holders.begin(), holders.end(), [](char h) { return h != '#'; });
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
      if (h == 0) parts[h] = digits.substr(0, static_cast<size_t>(di + 1));
      else parts[h] = std::string(1, digits[static_cast<size_t>(di)]);
      di -= h == 0 ? di + 1 : 1;
    } else {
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

struct NumberLayout {
  std::vector<size_t> intHolders, fracHolders, expHolders;
  std::optional<size_t> point, exp, slash;
  bool group = false;
  int scale = 0, percent = 0;
  std::vector<bool> skip;  // commas consumed as grouping or scaling
};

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
    if (digitBefore && digitAfterInInt && (!L.point || k < *L.point)) {
      L.group = true;
      L.skip[k] = true;
    } else if (digitBefore && (!digitAfterAtAll || (L.point && k < *L.point && !digitAfterInInt))) {
      ++L.scale;
      L.skip[k] = true;
    }
  }
  return L;
}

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
    if (t.kind == Tk::Digit) {
      if (!L.intHolders.empty() && k == L.intHolders.front()) out += intText;
      else if (!L.fracHolders.empty() && k == L.fracHolders.front()) out += fracText;
      else if (!L.expHolders.empty() && k == L.expHolders.front()) out += expText;
      continue;
    }
    if (t.kind == Tk::Exp) {
      out += "E";
      if (L.expHolders.empty()) out += expText;
      continue;
    }
    if (t.kind == Tk::At) continue;
    out += PlainText(t);
  }
  // an integer part with no placeholder of its own still shows its digits
  if (L.intHolders.empty() && !intText.empty()) {
    size_t at = L.point ? out.find('.') : std::string::npos;
    out.insert(at == std::string::npos ? 0 : at, intText);
  }
  return out;
}

double ScaledValue(double a, const NumberLayout& L) {
  for (int i = 0; i < L.percent; ++i) a *= 100;
  for (int i = 0; i < L.scale; ++i) a /= 1000;
  return a;
}

std::string RenderScientific(const Section& s, const NumberLayout& L, double a, bool& nonZero) {
  const int nInt = std::max<int>(1, static_cast<int>(L.intHolders.size()));
  const int nFrac = static_cast<int>(L.fracHolders.size());
  const bool engineering = std::any_of(L.intHolders.begin(), L.intHolders.end(),
                                       [&](size_t k) { return s.tokens[k].text[0] == '#'; });
  const char expSign = s.tokens[*L.exp].text[0];
  int minExpDigits = 0;
  for (size_t k : L.expHolders) minExpDigits += s.tokens[k].text[0] == '0';
  if (a == 0) {
    nonZero = false;
    return Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), "0", false),
                    PlaceFraction(HolderChars(s, L.fracHolders), std::string(nFrac, '0')),
                    ExponentText(0, expSign, minExpDigits));
  }
  nonZero = true;
  Decimal d = ToDecimal15(a);
  int exp10 = d.point - 1, e = 0, lead = 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (engineering && nInt > 1) {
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
  if (static_cast<int>(digits.size()) < lead + nFrac)
    digits.append(static_cast<size_t>(lead + nFrac) - digits.size(), '0');
  std::string intDigits = digits.substr(0, static_cast<size_t>(lead));
  std::string fracDigits = digits.substr(static_cast<size_t>(lead), static_cast<size_t>(nFrac));
  return Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), intDigits, false),
                  PlaceFraction(HolderChars(s, L.fracHolders), fracDigits),
                  ExponentText(e, expSign, minExpDigits));
}

std::string RenderFractionFormat(const Section& s, const NumberLayout& L, double a, bool& nonZero) {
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
    fixedDen = std::atol(s.tokens[after].text.c_str());
  } else {
    while (after < s.tokens.size() && s.tokens[after].kind == Tk::Digit) denHolders.push_back(after++);
  }
  const bool hasWhole = !wholeHolders.empty();
  double whole = hasWhole ? std::floor(a) : 0;
  double frac = a - whole;
  long num = 0, den = 1;
  if (fixedDen > 0) {
    den = fixedDen;
    num = std::lround(frac * static_cast<double>(den));
  } else {
    long maxDen = 1;
    for (size_t i = 0; i < std::max<size_t>(denHolders.size(), 1); ++i) maxDen *= 10;
    maxDen -= 1;
    double best = 2;
    for (long dd = 1; dd <= maxDen; ++dd) {
      long nn = std::lround(frac * static_cast<double>(dd));
      double err = std::fabs(frac - static_cast<double>(nn) / static_cast<double>(dd));
      if (err < best - 1e-12) { best = err; num = nn; den = dd; }
    }
  }
  if (hasWhole && num == den) { whole += 1; num = 0; }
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
    fracText = std::string(numHolders.size() + 1 + (fixedDen > 0 ? std::to_string(fixedDen).size()
                                                                  : denHolders.size()), ' ');
  }
  const size_t fracStart = numHolders.empty() ? slash : numHolders.front();
  const size_t fracEnd = fixedDen > 0 ? slash + 2 : after;
  std::string wholeText = PlaceInteger(holders(wholeHolders), intDigits(whole), false);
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
    if (dropWhole && i > wholeHolders.back() && i < fracStart) continue;
    if (hasWhole && num == 0 && whole == 0 && !wholeHolders.empty() && i == wholeHolders.front()) continue;
    out += PlainText(t);
  }
  if (hasWhole && whole == 0 && num == 0) out.insert(0, "0");
  return out;
}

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
    if (!hasGeneral && onlyLiterals && !s.tokens.empty()) return s.tokens.front().text;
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
    if (L.exp) {
      out = RenderScientific(s, L, scaled, nonZero);
    } else if (L.slash && !L.point) {
      out = RenderFractionFormat(s, L, scaled, nonZero);
    } else {
      FixedText f = RoundFixed(scaled, static_cast<int>(L.fracHolders.size()));
      nonZero = !f.intPart.empty() || f.fracPart.find_first_not_of('0') != std::string::npos;
      out = Assemble(s, L, PlaceInteger(HolderChars(s, L.intHolders), f.intPart, L.group),
                     PlaceFraction(HolderChars(s, L.fracHolders), f.fracPart), "");
    }
  }
  if (autoMinus && v < 0 && nonZero) out.insert(0, "-");
  return out;
}

bool ConditionHolds(const Section& s, double v) {
  const std::string& op = s.condOp;
  if (op == "<") return v < s.condValue;
  if (op == "<=") return v <= s.condValue;
  if (op == ">") return v > s.condValue;
  if (op == ">=") return v >= s.condValue;
  if (op == "<>") return v != s.condValue;
  return v == s.condValue;
}

using ParsedFormat = std::vector<Section>;

ParsedFormat ParseFormat(std::string_view code) {
  ParsedFormat sections;
  for (const std::string& text : SplitSections(code)) sections.push_back(ParseSection(text));
  if (sections.size() > 3) sections.resize(3);  // the fourth section is for text
  return sections;
}

std::string FormatParsed(double v, const ParsedFormat& sections, bool date1904) {
  if (!std::isfinite(v)) return "#NUM!";

  const Section* chosen = nullptr;
  bool autoMinus = true;
  const bool conditional = std::any_of(sections.begin(), sections.end(),
                                       [](const Section& s) { return s.hasCondition; });
  if (conditional) {
    for (const Section& s : sections) {
      if (!s.hasCondition || ConditionHolds(s, v)) {
        chosen = &s;
        autoMinus = !(s.hasCondition && s.condOp[0] == '<' && s.condValue <= 0);
        break;
      }
    }
    if (!chosen) return FormatGeneral(v);
  } else if (sections.size() == 1 || v > 0 || (v == 0 && sections.size() == 2)) {
    chosen = &sections[0];
  } else if (v < 0) {
    chosen = &sections[1];
    autoMinus = false;
  } else {
    chosen = &sections[2];
  }
  if (chosen->tokens.empty()) return "";
  if (chosen->isDate) {
    if (v < 0 || v >= 2958466) return FormatGeneral(v);
    return RenderDate(*chosen, v, date1904);
  }
  return RenderNumber(*chosen, v, autoMinus);
}

std::string FormatWithCode(double v, std::string_view code, bool date1904) {
  return FormatParsed(v, ParseFormat(code), date1904);
}

// Built-in formats by id; the date ids that follow the system short date are handled apart.
std::optional<std::string> BuiltinFormat(int id) {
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

// ---------------------------------------------------------------------------------------------
// Reading .xlsx parts.

class ZipArchive {
 public:
  ZipArchive(const std::string& path) : path_(path) {
    int code = 0;
    // damaged entries are caught by their checksums when read; a strict check would refuse
    // archives that spreadsheet programs open
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive_) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      Fail(path, "the file is damaged or not a workbook (" + why + ")");
    }
  }
  ~ZipArchive() { zip_discard(archive_); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Has(const std::string& name) const { return Locate(name) >= 0; }

  std::string Read(const std::string& name) const {
    zip_int64_t index = Locate(name);
    if (index < 0) Fail(path_, "the part " + name + " is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
      Fail(path_, "cannot read the part " + name + ": " + zip_strerror(archive_));
    if (st.encryption_method != ZIP_EM_NONE) Fail(path_, "the workbook is password-protected");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
    if (!file) Fail(path_, "cannot read the part " + name + ": " + zip_strerror(archive_));
    std::string data;
    char buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
      if (n < 0) Fail(path_, "the part " + name + " is damaged: " + zip_file_strerror(file.get()));
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
  }

 private:
  zip_int64_t Locate(const std::string& name) const {
    return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
  }

  std::string path_;
  zip_t* archive_ = nullptr;
};

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool Is(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && LocalName(node.name()) == local;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c : node.children())
    if (Is(c, local)) return c;
  return {};
}

// An attribute by local name (relationship ids carry a namespace prefix of the writer's choice).
pugi::xml_attribute Attr(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes())
    if (LocalName(a.name()) == local) return a;
  return {};
}

std::string PartFolder(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string ResolveTarget(const std::string& sourcePart, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> segs;
  std::string joined = PartFolder(sourcePart) + target;
  std::stringstream in(joined);
  std::string seg;
  while (std::getline(in, seg, '/')) {
    if (seg == "..") { if (!segs.empty()) segs.pop_back(); }
    else if (!seg.empty() && seg != ".") segs.push_back(seg);
  }
  std::string out;
  for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
  return out;
}

struct Cell {
  long row;
  long col;
  std::string text;
};

// The cells that hold a value, in row and column order, and the extent from A1 to the last of them.
struct SheetCells {
  long rows = 0, cols = 0;
  std::vector<Cell> cells;

  void Finish() {
    auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
    if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
    size_t kept = 0;  // a position given twice keeps its last value
    for (size_t i = 0; i < cells.size(); ++i) {
      if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col) --kept;
      if (kept != i) cells[kept] = std::move(cells[i]);
      ++kept;
    }
    cells.resize(kept);
    for (const Cell& c : cells) {
      rows = std::max(rows, c.row);
      cols = std::max(cols, c.col);
    }
  }
};

struct Relationship {
  std::string type, target;
};

class XlsxReader {
 public:
  XlsxReader(const std::string& path, const TWorkbookCsvOptions& options)
      : path_(path), options_(options), zip_(path) {}

  SheetCells ReadSheet() {
    const std::string workbookPart = FindWorkbookPart();
    pugi::xml_document workbook;
    Parse(workbookPart, workbook);
    const pugi::xml_node wb = Child(workbook, "workbook");
    date1904_ = Attr(Child(wb, "workbookPr"), "date1904").as_bool(false);
    auto rels = ReadRelationships(workbookPart);
    for (const auto& [id, rel] : rels) {
      if (EndsWith(rel.type, "/sharedStrings")) ReadSharedStrings(rel.target);
      if (EndsWith(rel.type, "/styles")) ReadStyles(rel.target);
    }
    return ReadCells(ChooseSheet(wb, rels));
  }

 private:
  static bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  void Parse(const std::string& part, pugi::xml_document& doc) const {
    const std::string data = zip_.Read(part);
    pugi::xml_parse_result r = doc.load_buffer(data.data(), data.size(),
                                               pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r) Fail(path_, fmt::format("the part {} is damaged ({})", part, r.description()));
  }

  std::map<std::string, Relationship> ReadRelationships(const std::string& part) const {
    std::map<std::string, Relationship> out;
    const std::string relsPart = PartFolder(part) + "_rels/" + part.substr(PartFolder(part).size()) + ".rels";
    if (!zip_.Has(relsPart)) return out;
    pugi::xml_document doc;
    Parse(relsPart, doc);
    for (pugi::xml_node r : Child(doc, "Relationships").children()) {
      if (!Is(r, "Relationship")) continue;
      if (std::string(r.attribute("TargetMode").as_string()) == "External") continue;
      out[r.attribute("Id").as_string()] = {r.attribute("Type").as_string(),
                                            ResolveTarget(part, r.attribute("Target").as_string())};
    }
    return out;
  }

  std::string FindWorkbookPart() const {
    for (const auto& [id, rel] : ReadRelationships(""))
      if (EndsWith(rel.type, "/officeDocument")) return rel.target;
    if (zip_.Has("xl/workbook.xml")) return "xl/workbook.xml";
    Fail(path_, "the file holds no workbook");
  }

  std::string ChooseSheet(const pugi::xml_node& wb, const std::map<std::string, Relationship>& rels) const {
    std::vector<std::string> names;
    for (pugi::xml_node sheet : Child(wb, "sheets").children()) {
      if (!Is(sheet, "sheet")) continue;
      const std::string name = sheet.attribute("name").as_string();
      auto rel = rels.find(Attr(sheet, "id").as_string());
      if (rel == rels.end() || !EndsWith(rel->second.type, "/worksheet")) continue;
      if (options_.SheetName.empty() || IEquals(name, options_.SheetName)) return rel->second.target;
      names.push_back(name);
    }
    if (options_.SheetName.empty()) Fail(path_, "the workbook has no worksheet");
    Fail(path_, fmt::format("it has no worksheet named \"{}\"", options_.SheetName));
  }

  // Rich text runs joined; phonetic guides left out; _xHHHH_ escapes decoded.
  static std::string StringItemText(const pugi::xml_node& si) {
    std::string text;
    for (pugi::xml_node n : si.children()) {
      if (Is(n, "t")) text += n.text().get();
      if (Is(n, "r")) text += Child(n, "t").text().get();
    }
    return DecodeEscapes(text);
  }

  static std::string DecodeEscapes(const std::string& s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
          std::all_of(s.begin() + long(i) + 2, s.begin() + long(i) + 6,
                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
        AppendUtf8(out, cp);
        i += 6;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }

  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  void ReadSharedStrings(const std::string& part) {
    if (!zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    for (pugi::xml_node si : Child(doc, "sst").children())
      if (Is(si, "si")) shared_.push_back(StringItemText(si));
  }

  void ReadStyles(const std::string& part) {
    if (!zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    const pugi::xml_node ss = Child(doc, "styleSheet");
    for (pugi::xml_node f : Child(ss, "numFmts").children())
      if (Is(f, "numFmt")) customFormats_[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").as_string();
    for (pugi::xml_node xf : Child(ss, "cellXfs").children())
      if (Is(xf, "xf")) xfFormats_.push_back(xf.attribute("numFmtId").as_int());
  }

  // Formats parsed once per style, as a sheet uses few of them for many cells.
  const ParsedFormat& StyleFormat(int styleIndex, bool forDate) const {
    const int key = forDate ? -1 - styleIndex : styleIndex;
    auto it = parsedStyles_.find(key);
    if (it != parsedStyles_.end()) return it->second;
    std::string code = FormatCode(styleIndex);
    if (forDate && !ParseSection(SplitSections(code).front()).isDate) code = options_.ShortDateFormat;
    return parsedStyles_.emplace(key, ParseFormat(code)).first->second;
  }

  std::string FormatCode(int styleIndex) const {
    if (styleIndex < 0 || styleIndex >= static_cast<int>(xfFormats_.size())) return "General";
    const int id = xfFormats_[static_cast<size_t>(styleIndex)];
    if (IsSystemDateId(id)) return options_.ShortDateFormat;
    if (id == 22) return options_.ShortDateFormat + " hh:mm";
    if (auto it = customFormats_.find(id); it != customFormats_.end()) return it->second;
    return BuiltinFormat(id).value_or("General");
  }

  static bool ParseRef(std::string_view ref, long& row, long& col) {
    size_t i = 0;
    long c = 0, r = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
      c = c * 26 + (LowerChar(ref[i]) - 'a' + 1);
      if (c > 16384) return false;
      ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r < 1 || r > 1048576) return false;
    row = r;
    col = c;
    return true;
  }

  std::string CellText(const pugi::xml_node& c, const std::string& ref) const {
    const std::string type = c.attribute("t").as_string("n");
    const pugi::xml_node v = Child(c, "v");
    const pugi::xml_node f = Child(c, "f");
    const std::string value = v.text().get();
    if (type == "inlineStr" || (Child(c, "is") && !f)) return StringItemText(Child(c, "is"));
    // a formula's empty text result is saved as <v/> with type "str"; anything else empty has no result
    if (f && (!v || (value.empty() && type != "str"))) {
      Fail(path_, fmt::format("cell {} holds the formula ={} without a saved result; open and save "
                              "the workbook in a spreadsheet program first",
                              ref, f.text().get()));
    }
    if (type == "s") {
      long index = -1;
      std::from_chars(value.data(), value.data() + value.size(), index);
      if (index < 0 || index >= static_cast<long>(shared_.size()))
        Fail(path_, fmt::format("cell {} refers to a missing shared string", ref));
      return shared_[static_cast<size_t>(index)];
    }
    if (type == "str") return DecodeEscapes(value);
    if (type == "e") return value;
    if (type == "b") return value == "1" || value == "true" ? "TRUE" : "FALSE";
    if (value.empty()) return "";
    const int style = c.attribute("s").as_int(0);
    if (type == "d") {
      auto serial = SerialFromIso(value, date1904_);
      if (!serial) Fail(path_, fmt::format("cell {} holds the unreadable date {}", ref, value));
      return FormatParsed(*serial, StyleFormat(style, true), date1904_);
    }
    double number = 0;
    auto res = std::from_chars(value.data(), value.data() + value.size(), number);
    if (res.ec != std::errc() || res.ptr != value.data() + value.size())
      Fail(path_, fmt::format("cell {} holds the unreadable number {}", ref, value));
    return FormatParsed(number, StyleFormat(style, false), date1904_);
  }

  SheetCells ReadCells(const std::string& sheetPart) const {
    pugi::xml_document doc;
    Parse(sheetPart, doc);
    const pugi::xml_node data = Child(Child(doc, "worksheet"), "sheetData");
    SheetCells sheet;
    long rowIndex = 0;
    for (pugi::xml_node row : data.children()) {
      if (!Is(row, "row")) continue;
      rowIndex = row.attribute("r") ? row.attribute("r").as_llong() : rowIndex + 1;
      if (rowIndex < 1 || rowIndex > 1048576) Fail(path_, fmt::format("row number {} is out of range", rowIndex));
      long col = 0;
      for (pugi::xml_node c : row.children()) {
        if (!Is(c, "c")) continue;
        long r = rowIndex;
        std::string ref = c.attribute("r").as_string();
        if (ref.empty()) {
          ++col;
        } else if (!ParseRef(ref, r, col)) {
          Fail(path_, fmt::format("the cell reference {} is not valid", ref));
        }
        if (ref.empty()) ref = fmt::format("R{}C{}", r, col);
        const bool hasValue = Child(c, "v") || Child(c, "is") || Child(c, "f");
        if (!hasValue) continue;
        sheet.cells.push_back({r, col, CellText(c, ref)});
      }
    }
    sheet.Finish();
    return sheet;
  }

  std::string path_;
  const TWorkbookCsvOptions& options_;
  ZipArchive zip_;
  bool date1904_ = false;
  std::vector<std::string> shared_;
  std::map<int, std::string> customFormats_;
  std::vector<int> xfFormats_;
  mutable std::map<int, ParsedFormat> parsedStyles_;
};

// ---------------------------------------------------------------------------------------------
// Legacy .xls (BIFF in a compound file). The library gives values and date types, not the number
// formats, so numbers show as General and dates in the short date pattern.

std::string FreexlError(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET: return "its character set is not supported";
    case FREEXL_INVALID_CHARACTER: return "it holds text that cannot be converted";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "the worksheet cannot be read";
    default: return fmt::format("the file is damaged or not a workbook (code {})", code);
  }
}

SheetCells ReadXls(const std::string& path, const TWorkbookCsvOptions& options) {
  const void* handle = nullptr;
  int rc = freexl_open(path.c_str(), &handle);
  std::unique_ptr<const void, int (*)(const void*)> guard(handle, [](const void* h) {
    return h ? freexl_close(h) : 0;
  });
  if (rc != FREEXL_OK) Fail(path, FreexlError(rc));
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    Fail(path, "the workbook is password-protected");
  unsigned int sheetCount = 0;
  freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
  std::optional<unsigned short> chosen;
  for (unsigned short i = 0; i < sheetCount && !chosen; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, i, &name) != FREEXL_OK) continue;
    if (options.SheetName.empty() || IEquals(name ? name : "", options.SheetName)) chosen = i;
  }
  if (!chosen) {
    if (options.SheetName.empty()) Fail(path, "the workbook has no worksheet");
    Fail(path, fmt::format("it has no worksheet named \"{}\"", options.SheetName));
  }
  if ((rc = freexl_select_active_worksheet(handle, *chosen)) != FREEXL_OK) Fail(path, FreexlError(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if ((rc = freexl_worksheet_dimensions(handle, &rows, &cols)) != FREEXL_OK) Fail(path, FreexlError(rc));

  SheetCells sheet;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue value;
      if ((rc = freexl_get_cell_value(handle, r, c, &value)) != FREEXL_OK) Fail(path, FreexlError(rc));
      std::string text;
      switch (value.type) {
        case FREEXL_CELL_INT: text = std::to_string(value.value.int_value); break;
        case FREEXL_CELL_DOUBLE: text = FormatGeneral(value.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: text = value.value.text_value ? value.value.text_value : ""; break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
          const char* iso = value.value.text_value ? value.value.text_value : "";
          const std::string pattern = value.type == FREEXL_CELL_DATE ? options.ShortDateFormat
                                      : value.type == FREEXL_CELL_TIME ? std::string("hh:mm:ss")
                                                                      : options.ShortDateFormat + " hh:mm:ss";
          auto serial = SerialFromIso(iso, false);
          text = serial ? FormatWithCode(*serial, pattern, false) : iso;
          break;
        }
        default: continue;
      }
      sheet.cells.push_back({long(r) + 1, long(c) + 1, std::move(text)});
    }
  }
  sheet.Finish();
  return sheet;
}

// ---------------------------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, fmt::format("the file cannot be opened ({})", std::strerror(errno)));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

enum class Container { Zip, Compound, Other };

Container Sniff(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, fmt::format("the file cannot be opened ({})", std::strerror(errno)));
  char head[8] = {};
  in.read(head, sizeof head);
  if (in.gcount() >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return Container::Zip;
  if (in.gcount() == 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return Container::Compound;
  return Container::Other;
}

// A csv written beside its target and renamed into place, so no reader sees half a file; removed
// when it is not committed.
class PendingCsv {
 public:
  explicit PendingCsv(const std::string& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temp_ = fmt::format("{}.{}-{}.tmp", target, ::getpid(), counter++);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) Failed(std::strerror(errno));
  }
  ~PendingCsv() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) std::remove(temp_.c_str());
  }
  PendingCsv(const PendingCsv&) = delete;
  PendingCsv& operator=(const PendingCsv&) = delete;

  void Append(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= (1u << 20)) Flush();
  }

  void Commit() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Failed(std::strerror(errno));
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) Failed(std::strerror(errno));
    committed_ = true;
  }

 private:
  void Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Failed(std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

  [[noreturn]] void Failed(const std::string& why) const {
    throw EWorkbookError(fmt::format("Cannot write csv file '{}': {}", target_, why));
  }

  std::string target_, temp_, buffer_;
  int fd_ = -1;
  bool committed_ = false;
};

void WriteCsv(const SheetCells& sheet, PendingCsv& out) {
  auto cell = sheet.cells.begin();
  for (long r = 1; r <= sheet.rows; ++r) {
    std::string line;
    for (long c = 1; c <= sheet.cols; ++c) {
      if (c > 1) line.push_back(',');
      if (cell != sheet.cells.end() && cell->row == r && cell->col == c) line += CsvField((cell++)->text);
    }
    line += "\r\n";
    out.Append(line);
  }
}

SheetCells ReadSheetCells(const std::string& workbookPath, const TWorkbookCsvOptions& options) {
  switch (Sniff(workbookPath)) {
    case Container::Zip:
      return XlsxReader(workbookPath, options).ReadSheet();
    case Container::Compound:
      // an encrypted .xlsx is a compound file holding the encrypted package
      if (ReadWholeFile(workbookPath).find(Utf16Le("EncryptedPackage")) != std::string::npos)
        Fail(workbookPath, "the workbook is password-protected");
      return ReadXls(workbookPath, options);
    case Container::Other:
      break;
  }
  Fail(workbookPath, "the file is damaged or not a workbook");
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string FormatCellNumber(double value, std::string_view formatCode, bool date1904) {
  return FormatWithCode(value, formatCode, date1904);
}

std::vector<std::vector<std::string>> ReadWorksheetText(const std::string& workbookPath,
                                                        const TWorkbookCsvOptions& options) {
  SheetCells sheet = ReadSheetCells(workbookPath, options);
  std::vector<std::vector<std::string>> grid(static_cast<size_t>(sheet.rows),
                                             std::vector<std::string>(static_cast<size_t>(sheet.cols)));
  for (Cell& c : sheet.cells) grid[static_cast<size_t>(c.row - 1)][static_cast<size_t>(c.col - 1)] = std::move(c.text);
  return grid;
}

void ConvertWorkbookToCsv(const std::string& workbookPath, const std::string& csvPath,
                          const TWorkbookCsvOptions& options) {
  try {
    const SheetCells sheet = ReadSheetCells(workbookPath, options);
    PendingCsv csv(csvPath);
    WriteCsv(sheet, csv);
    csv.Commit();
  } catch (const EWorkbookError&) {
    std::remove(csvPath.c_str());  // a csv left from an earlier run must not pass for this one
    throw;
  } catch (const std::exception& e) {
    std::remove(csvPath.c_str());
    Fail(workbookPath, e.what());
  }
}

}  // namespace qrv
