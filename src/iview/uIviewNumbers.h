#pragma once
// How a report view writes its numbers: through the platform's one number writer
// (platform/uDecimalText.h), in fixed point and never in exponent form, from the digits the
// value has. A column value keeps the digits the driver gave it; a total is a double's sum,
// written with its shortest digits, and one that overflows is refused, never shown.

#include <string>

#include "platform/uFormatSettings.h"

namespace qrv {

// A numeric column value as the row loop writes it: the text's own digits with `decimals`
// decimals (rounded half away from zero); an empty text is 0; a text that is no number is
// given back unchanged.
std::string FixedColumnText(const std::string& text, int decimals, const FormatSettings& fs);

// A sum of a view (a level, grand, running or pivot total): fixed point with the digits the
// general form gives it (15 significant ones, all of its shortest text's past 15 integer
// digits) and the decimals they have. A sum that is not finite raises ENotFinite "The total of
// <column> holds Infinity, not a finite number".
std::string TotalText(double sum, const std::string& column);

// A numeric cell or advanced line as the outputs pass it to FormatValue: the text's own digits
// with `decimals` decimals (rounded half away from zero); divided by `factor` when `divide` is
// set, or when the text is no decimal, the value `v` read from it, as FloatToStrFixed writes it.
std::string CellFixedText(const std::string& text, double v, int decimals, bool divide, int factor,
                          const FormatSettings& fs);

}  // namespace qrv
