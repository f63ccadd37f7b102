#pragma once
// The one writer of stored and shown numbers: a number's own decimal digits, read exactly from
// its text (exponent form included) or taken from a double's shortest text, brought to a
// number of decimals by its caller's rule and written in fixed point, never in exponent form.
// No binary rounding happens on the way, so a text of any width reads back as the same decimal.
//
//   TDecimal d;
//   if (TryReadDecimal("12345678901.555", fs, d))
//     WriteFixed(d, 2, TDecimalRounding::HalfEven, '.');   // "12345678901.56"
//   IntegerDigits(d);                                       // 11: a field of width 10 refuses it
//
// Reading is linear in the text; a fraction is held to kMaxFixedDecimals + 2 digits (the digits
// past them only ever decide a rounding, which a sticky last digit keeps).

#include <string>
#include <string_view>

#include "platform/uFormatSettings.h"

namespace qrv {

// A decimal number as its digits: the integer digits without leading zeros (empty below 1) and
// the fraction digits without trailing zeros. Zero is never negative.
struct TDecimal {
  bool Negative = false;
  std::string Int;
  std::string Frac;
  bool IsZero() const { return Int.empty() && Frac.empty(); }
  bool operator==(const TDecimal&) const = default;
};

// How a fraction is brought to fewer decimals: half to even (the store's rounding), half away
// from zero (fixed-point formatting), or cut (the view's formatter).
enum class TDecimalRounding { HalfEven, HalfAwayFromZero, Cut };

// Reads an optional sign, digits, the settings' decimal separator with decimals and an optional
// exponent ("E"/"e", optional sign, digits), blanks around allowed: the grammar of
// TryStrToFloat, and like it false for a magnitude past the largest double. Nothing is rounded.
bool TryReadDecimal(std::string_view text, const FormatSettings& fs, TDecimal& out);

// The digits of a finite double's shortest text, the one that reads back as the same double.
// Raises ENotFinite ("<what> holds NaN, not a finite number") for NaN and infinities.
TDecimal DecimalOf(double value, const std::string& what);

// The number of digits before the separator as the number is written: at least 1 ("0.5").
int IntegerDigits(const TDecimal& d);

// `d` with at most `decimals` fraction digits (0 or more), by `rule`.
TDecimal WithDecimals(TDecimal d, int decimals, TDecimalRounding rule);

// Fixed point with exactly `decimals` decimals (rounded or cut by `rule`), `sep` as separator,
// no thousands separators; "-" only before a value that is not zero as written. More than
// kMaxFixedDecimals raises EConvertError (CheckDecimals).
std::string WriteFixed(const TDecimal& d, int decimals, TDecimalRounding rule, char sep);

// Fixed point with the decimals the number has (none for a whole number), no exponent.
std::string WritePlain(const TDecimal& d, char sep);

}  // namespace qrv
