/*
 * Translates colour values to and from text and resolves system colours to concrete ones, all from
 * one constant table. Reading tries the table's names first and then a number; writing searches
 * the same table by value and falls back to hexadecimal, which reading accepts again. The HTML
 * form goes through the system colour resolution first. Values are compared as unsigned 32-bit
 * patterns, since system colours are negative as TColor.
 */
#include "platform/uColors.h"

#include <array>
#include <charconv>
#include <fmt/format.h>

#include "platform/uErrors.h"
#include "platform/uText.h"

namespace qrv {
namespace {

// Rgb is 0 in rows that are not system colours, so it may be read only after the value has been
// recognised as one.
struct TColorName {
  std::string_view Name;
  std::uint32_t Value;
  std::uint32_t Rgb;  // system colours only: their resolved value (0x00BBGGRR)
};

// The top byte that marks a system colour; the table adds the index in the low bits, so clBtnFace
// is 0xFF00000F.
constexpr std::uint32_t kSys = 0xFF000000u;

constexpr std::array<TColorName, 49> kColorNames{{
    {"clBlack", 0x000000, 0},          {"clMaroon", 0x000080, 0},
    {"clGreen", 0x008000, 0},          {"clOlive", 0x008080, 0},
    {"clNavy", 0x800000, 0},           {"clPurple", 0x800080, 0},
    {"clTeal", 0x808000, 0},           {"clGray", 0x808080, 0},
    {"clSilver", 0xC0C0C0, 0},         {"clRed", 0x0000FF, 0},
    {"clLime", 0x00FF00, 0},           {"clYellow", 0x00FFFF, 0},
    {"clBlue", 0xFF0000, 0},           {"clFuchsia", 0xFF00FF, 0},
    {"clAqua", 0xFFFF00, 0},           {"clWhite", 0xFFFFFF, 0},
    {"clMoneyGreen", 0xC0DCC0, 0},     {"clSkyBlue", 0xF0CAA6, 0},
    {"clCream", 0xF0FBFF, 0},          {"clMedGray", 0xA4A0A0, 0},
    {"clLtGray", 0xC0C0C0, 0},         {"clDkGray", 0x808080, 0},
    {"clNone", 0x1FFFFFFF, 0},         {"clDefault", 0x20000000, 0},
    {"clScrollBar", kSys | 0, 0xC8C8C8},          {"clBackground", kSys | 1, 0x000000},
    {"clActiveCaption", kSys | 2, 0xD1B499},      {"clInactiveCaption", kSys | 3, 0xDBCDBF},
    {"clMenu", kSys | 4, 0xF0F0F0},               {"clWindow", kSys | 5, 0xFFFFFF},
    {"clWindowFrame", kSys | 6, 0x646464},        {"clMenuText", kSys | 7, 0x000000},
    {"clWindowText", kSys | 8, 0x000000},         {"clCaptionText", kSys | 9, 0x000000},
    {"clActiveBorder", kSys | 10, 0xB4B4B4},      {"clInactiveBorder", kSys | 11, 0xFCF7F4},
    {"clAppWorkSpace", kSys | 12, 0xABABAB},      {"clHighlight", kSys | 13, 0xD77800},
    {"clHighlightText", kSys | 14, 0xFFFFFF},     {"clBtnFace", kSys | 15, 0xF0F0F0},
    {"clBtnShadow", kSys | 16, 0xA0A0A0},         {"clGrayText", kSys | 17, 0x6D6D6D},
    {"clBtnText", kSys | 18, 0x000000},           {"clInactiveCaptionText", kSys | 19, 0x544E43},
    {"clBtnHighlight", kSys | 20, 0xFFFFFF},      {"cl3DDkShadow", kSys | 21, 0x696969},
    {"cl3DLight", kSys | 22, 0xE3E3E3},           {"clInfoText", kSys | 23, 0x000000},
    {"clInfoBk", kSys | 24, 0xE1FFFF},
}};

// Leaves color untouched when it returns false. The sign comes before the base prefix, so "-$10"
// is accepted as -16.
bool ParseNumber(std::string_view text, TColor& color) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches text that was only a sign or a prefix, such as "-", "$" or "0x".
  if (text.empty()) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits: "12px" stops early and is refused. A second sign is refused
  // too, as from_chars takes none for an unsigned type.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // Hexadecimal text is a 32-bit pattern ($FF000008 is a system colour); decimal text a
  // signed 32-bit number.
  if (base == 16 ? value > 0xFFFFFFFFull : value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
    return false;
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Negation in unsigned arithmetic wraps without overflow: "-16" becomes 0xFFFFFFF0, and
  // -2147483648 works as well.
  if (negative) bits = 0u - bits;
  color = static_cast<TColor>(bits);
  return true;
}

}  // namespace

bool TryStringToColor(std::string_view text, TColor& color) {
  std::string_view trimmed = TrimView(text);
  for (const auto& entry : kColorNames) {
    if (IEquals(entry.Name, trimmed)) {
      color = static_cast<TColor>(entry.Value);
      return true;
    }
  }
  // Names were tried first; color is still unchanged if this fails too.
  return ParseNumber(trimmed, color);
}

TColor StringToColor(std::string_view text) {
  TColor color = 0;
  if (!TryStringToColor(text, color))
    throw EConvertError(fmt::format("'{}' is not a valid colour name or number", text));
  return color;
}

std::string ColorToString(TColor color) {
  // The first row with the value wins, so 0xC0C0C0 is written as clSilver and not clLtGray.
  // Reordering the table changes the text produced.
  for (const auto& entry : kColorNames)
    if (entry.Value == static_cast<std::uint32_t>(color)) return std::string(entry.Name);
  return fmt::format("${:08X}", static_cast<std::uint32_t>(color));
}

TColor ColorToRGB(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  // clNone (top byte 1F) and clDefault (top byte 20) return here along with the plain colours.
  if ((bits & 0xFF000000u) != kSys) return color;
  for (const auto& entry : kColorNames)
    if (entry.Value == bits) return static_cast<TColor>(entry.Rgb);
  // A system pattern without a row keeps its low 24 bits: -16, which is 0xFFFFFFF0, gives
  // 0x00FFFFF0.
  return static_cast<TColor>(bits & 0x00FFFFFFu);
}

std::string ColorToHtml(TColor color) {
  const auto bits = static_cast<std::uint32_t>(ColorToRGB(color));
  // Red is in the low byte, so the bytes are written from low to high: clHighlight resolves to
  // 0xD77800 and gives "#0078d7".
  return fmt::format("#{:02x}{:02x}{:02x}", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

}  // namespace qrv
