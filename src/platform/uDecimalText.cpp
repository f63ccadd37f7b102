#include "platform/uDecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qrv {

namespace {

// Fraction digits held: past every decimals a writer may ask for, with room for the digit that
// decides a rounding; a non-zero digit past them is kept as a sticky last "1".
constexpr size_t kHeldFraction = kMaxFixedDecimals + 2;
// Digits before the separator of the largest double (1.8E308).
constexpr long long kDoubleIntegerDigits = 309;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Blankless(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Cuts a fraction held past kHeldFraction, keeping a sticky "1" for the non-zero digits it drops.
void HoldFraction(std::string& frac) {
  if (frac.size() <= kHeldFraction) return;
  const bool rest = frac.find_first_not_of('0', kHeldFraction) != std::string::npos;
  frac.resize(kHeldFraction);
  if (rest) frac.push_back('1');
}

void DropTrailingZeros(std::string& frac) {
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
}

// Adds one unit in the last place of a digit string ("199" -> "200", "99" -> "100").
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

bool TryReadDecimal(std::string_view text, const FormatSettings& fs, TDecimal& out) {
  const std::string_view s = Blankless(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t intStart = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const std::string_view intPart = s.substr(intStart, i - intStart);
  std::string_view fracPart;
  if (i < s.size() && s[i] == fs.DecimalSeparator) {
    const size_t fracStart = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    fracPart = s.substr(fracStart, i - fracStart);
  }
  if (intPart.empty() && fracPart.empty()) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    const size_t expStart = i;
    // Saturated: any exponent past a million leaves the number zero or past a double's range.
    for (; i < s.size() && IsDigit(s[i]); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000LL);
    if (i == expStart) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != s.size()) return false;

  // The significant digits and where the separator stands among them.
  const size_t lead = std::min(intPart.find_first_not_of('0'), intPart.size());
  std::string digits(intPart.substr(lead));
  long long point = static_cast<long long>(digits.size()) + exponent;
  if (digits.empty()) {
    const size_t first = fracPart.find_first_not_of('0');
    if (first == std::string_view::npos) {
      out = TDecimal{};
      return true;
    }
    digits.assign(fracPart.substr(first));
    point = exponent - static_cast<long long>(first);
  } else {
    digits.append(fracPart);
  }
  const size_t last = digits.find_last_not_of('0');
  digits.resize(last + 1);
  if (point > kDoubleIntegerDigits) return false;
  if (point == kDoubleIntegerDigits) {
    double v = 0;
    if (!TryStrToFloat(s, fs, v)) return false;
  }
  TDecimal d;
  d.Negative = negative;
  const long long n = static_cast<long long>(digits.size());
  if (point <= 0) {
    // Zeros past the held fraction only decide a rounding, as the sticky digit does.
    if (-point >= static_cast<long long>(kHeldFraction)) {
      d.Frac.assign(kHeldFraction, '0');
      d.Frac.push_back('1');
    } else {
      d.Frac.assign(static_cast<size_t>(-point), '0');
      d.Frac.append(digits);
    }
  } else if (point >= n) {
    d.Int = std::move(digits);
    d.Int.append(static_cast<size_t>(point - n), '0');
  } else {
    d.Int = digits.substr(0, static_cast<size_t>(point));
    d.Frac = digits.substr(static_cast<size_t>(point));
  }
  HoldFraction(d.Frac);
  out = std::move(d);
  return true;
}

TDecimal DecimalOf(double value, const std::string& what) {
  CheckFinite(value, what);
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  TDecimal d;
  TryReadDecimal(std::string_view(buf, static_cast<size_t>(end - buf)), FormatSettings{}, d);
  return d;
}

int IntegerDigits(const TDecimal& d) { return d.Int.empty() ? 1 : static_cast<int>(d.Int.size()); }

TDecimal WithDecimals(TDecimal d, int decimals, TDecimalRounding rule) {
  if (decimals < 0) decimals = 0;
  const size_t keep = static_cast<size_t>(decimals);
  if (d.Frac.size() <= keep) return d;
  const char first = d.Frac[keep];
  bool up = false;
  if (rule == TDecimalRounding::HalfAwayFromZero) {
    up = first >= '5';
  } else if (rule == TDecimalRounding::HalfEven) {
    if (first > '5' || (first == '5' && d.Frac.find_first_not_of('0', keep + 1) != std::string::npos)) {
      up = true;
    } else if (first == '5') {
      const char lastKept = keep > 0 ? d.Frac[keep - 1] : d.Int.empty() ? '0' : d.Int.back();
      up = (lastKept - '0') % 2 == 1;
    }
  }
  d.Frac.resize(keep);
  if (up) {
    std::string all = d.Int + d.Frac;
    Increment(all);
    const size_t intLen = all.size() - keep;
    d.Int = all.substr(0, intLen);
    d.Frac = all.substr(intLen);
    const size_t lead = std::min(d.Int.find_first_not_of('0'), d.Int.size());
    d.Int.erase(0, lead);
  }
  DropTrailingZeros(d.Frac);
  if (d.IsZero()) d.Negative = false;
  return d;
}

std::string WriteFixed(const TDecimal& d, int decimals, TDecimalRounding rule, char sep) {
  CheckDecimals(decimals, "A number");
  if (decimals < 0) decimals = 0;
  const TDecimal r = WithDecimals(d, decimals, rule);
  std::string out;
  out.reserve(r.Int.size() + static_cast<size_t>(decimals) + 3);
  if (r.Negative) out += '-';
  out += r.Int.empty() ? std::string_view("0") : std::string_view(r.Int);
  if (decimals > 0) {
    out += sep;
    out += r.Frac;
    out.append(static_cast<size_t>(decimals) - r.Frac.size(), '0');
  }
  return out;
}

std::string WritePlain(const TDecimal& d, char sep) {
  std::string out;
  if (d.Negative) out += '-';
  out += d.Int.empty() ? std::string_view("0") : std::string_view(d.Int);
  if (!d.Frac.empty()) {
    out += sep;
    out += d.Frac;
  }
  return out;
}

}  // namespace qrv
