// Fast forms of the number conversions on the evaluator's hot path. Each gives exactly what the
// format-settings functions give, for the common shapes only, and falls back to them otherwise.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/uFormatSettings.h"

namespace qrv::parse {

// [sign] digits [separator digits] with at most 15 digits: the value mantissa / 10^k is then
// one correctly rounded division, the same double as a full decimal conversion.
inline bool TryFastStrToFloat(std::string_view s, char decimalSeparator, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    mantissa = mantissa * 10 + static_cast<uint64_t>(s[i++] - '0');
    ++digits;
  }
  if (i < s.size() && s[i] == decimalSeparator) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(s[i++] - '0');
      ++digits;
      ++decimals;
    }
  }
  if (digits == 0 || digits > 15 || i != s.size()) return false;
  const double v = static_cast<double>(mantissa) / kPow10[decimals];
  out = negative ? -v : v;
  return true;
}

inline bool TryStrToFloatFast(std::string_view s, const FormatSettings& fs, double& out) {
  if (TryFastStrToFloat(s, fs.DecimalSeparator, out)) return true;
  return TryStrToFloat(s, fs, out);
}

// The general text of a number (15 significant digits, fixed notation) for magnitudes from
// 0.0001 up to 10^15; false for any other value.
inline bool TryFastFloatToStr(double v, char decimalSeparator, char* buf, size_t& len) {
  if (v == 0) {
    buf[0] = '0';
    len = 1;
    return true;
  }
  const double a = std::fabs(v);
  if (!(a >= 1e-4 && a < 1e15)) return false;
  if (v == std::trunc(v)) {
    auto [p, ec] = std::to_chars(buf, buf + 32, static_cast<int64_t>(v));
    len = static_cast<size_t>(p - buf);
    return ec == std::errc();
  }
  auto [p, ec] = std::to_chars(buf, buf + 32, v, std::chars_format::general, 15);
  if (ec != std::errc()) return false;
  len = static_cast<size_t>(p - buf);
  for (size_t i = 0; i < len; ++i) {
    if (buf[i] == 'e') return false;
    if (buf[i] == '.') buf[i] = decimalSeparator;
  }
  return true;
}

inline void FloatToStrInto(double v, const FormatSettings& fs, std::string& out) {
  char buf[40];
  size_t len = 0;
  if (TryFastFloatToStr(v, fs.DecimalSeparator, buf, len))
    out.assign(buf, len);
  else
    out = FloatToStr(v, fs);
}

// "0.######################": the same text as FloatToStr in the fast range.
inline void FloatToStrPlainInto(double v, const FormatSettings& fs, std::string& out) {
  char buf[40];
  size_t len = 0;
  if (TryFastFloatToStr(v, fs.DecimalSeparator, buf, len))
    out.assign(buf, len);
  else
    out = FloatToStrPlain(v, fs);
}

}  // namespace qrv::parse
