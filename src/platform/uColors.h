#pragma once
// Colour values as the definitions write them: 0x00BBGGRR (red in the low byte), the "cl..."
// names, decimal numbers and "$BBGGRR" hexadecimal text. System colours (clWindow,
// clWindowText, ...) are 0xFF000000 + their index and resolve to fixed light-theme values.

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);

// A name (ignoring case, e.g. "clMaroon", "clwindowtext"), a decimal number ("32768", "-16")
// or "$" / "0x" hexadecimal ("$00F3AFA0"). Raises EConvertError naming the text otherwise.
TColor StringToColor(std::string_view text);
// False instead of raising.
bool TryStringToColor(std::string_view text, TColor& color);

// The colour's name when it has one (the first of equal values: clGray before clDkGray),
// else "$" and eight upper-case hexadecimal digits.
std::string ColorToString(TColor color);

// A system colour resolved to its RGB value; other colours unchanged. clNone and clDefault
// stay as they are.
TColor ColorToRGB(TColor color);

// "#rrggbb" with lower-case digits, of ColorToRGB(color).
std::string ColorToHtml(TColor color);

}  // namespace qrv
