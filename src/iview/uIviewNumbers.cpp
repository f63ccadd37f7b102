/*
 * Writes column values, totals and cells as text, from the exact decimal digits where it can and
 * from a double otherwise.
 */
#include "iview/uIviewNumbers.h"

#include "platform/uDecimalText.h"
#include "platform/uText.h"

namespace qrv {

std::string FixedColumnText(const std::string& text, int decimals, const FormatSettings& fs) {
  const std::string t = Trim(text);
  TDecimal d;
  // An empty text skips the parse and leaves d at its default, zero; 12.345 with two decimals
  // becomes 12.35.
  if (!t.empty() && !TryReadDecimal(t, fs, d)) return text;
  return WriteFixed(d, decimals, TDecimalRounding::HalfAwayFromZero, fs.DecimalSeparator);
}

std::string TotalText(double sum, const std::string& column) {
  return FloatToStrPlain(CheckFinite(sum, "The total of " + column), FormatSettings{}, kMaxFixedDecimals);
}

std::string CellFixedText(const std::string& text, double v, int decimals, bool divide, int factor,
                          const FormatSettings& fs) {
  TDecimal d;
  // Division is done in double: v 1500 with factor 1000 and two decimals gives 1.50.
  if (divide || !TryReadDecimal(Trim(text), fs, d)) return FloatToStrFixed(divide ? v / factor : v, decimals, fs);
  return WriteFixed(d, decimals, TDecimalRounding::HalfAwayFromZero, fs.DecimalSeparator);
}

}  // namespace qrv
