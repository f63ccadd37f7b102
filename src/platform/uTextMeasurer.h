#pragma once
// The size of a text in a font on a device of a given resolution, in whole device pixels
// (as a canvas measures it).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/uFont.h"

namespace qrv {

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Width of the UTF-8 text; 0 for an empty text.
  virtual int TextWidth(std::string_view text, const TFont& font, int dpi = 96) = 0;
  // Height of one line (ascent + descent).
  virtual int TextHeight(const TFont& font, int dpi = 96) = 0;
};

// For layout tests: every character (code point) advances AdvanceEm x the font size and a
// line is LineEm x the font size, in any face and style. With the defaults a 10-point text
// at 72 dpi is 6 pixels per character and 12 pixels high; pixels = round(points x dpi / 72).
class TFixedAdvanceMeasurer : public ITextMeasurer {
 public:
  explicit TFixedAdvanceMeasurer(double advanceEm = 0.6, double lineEm = 1.2)
      : advanceEm_(advanceEm), lineEm_(lineEm) {}
  int TextWidth(std::string_view text, const TFont& font, int dpi = 96) override;
  int TextHeight(const TFont& font, int dpi = 96) override;

 private:
  double advanceEm_, lineEm_;
};

// The Liberation face that stands in for a face name: Sans for Arial, Tahoma, Verdana, MS
// Sans Serif and any unknown name; Serif for Times and Times New Roman; Mono for Courier,
// Courier New and Lucida Console. The file name includes the style, e.g.
// "LiberationSans-BoldItalic.ttf".
std::string LiberationFamily(std::string_view faceName);      // "Liberation Sans"
std::string LiberationFileName(const TFont& font);

inline constexpr std::string_view kLiberationFolder = "/usr/share/fonts/truetype/liberation2";

// Advances of the Liberation fonts through FreeType, hinted at the device size (no kerning,
// as a canvas measures). Thread-safe. Raises std::runtime_error naming a font file that
// cannot be loaded.
class TFreeTypeMeasurer : public ITextMeasurer {
 public:
  explicit TFreeTypeMeasurer(std::string fontFolder = std::string(kLiberationFolder));
  ~TFreeTypeMeasurer() override;
  int TextWidth(std::string_view text, const TFont& font, int dpi = 96) override;
  int TextHeight(const TFont& font, int dpi = 96) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Decodes UTF-8 one code point at a time; an invalid byte yields U+FFFD and moves one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace qrv
