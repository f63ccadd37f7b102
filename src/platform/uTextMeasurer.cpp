/*
 * Measures text in whole pixels in two ways: by a fixed advance per code point, and by the glyph
 * advances of Liberation font files read through FreeType. Both walk the text with NextCodePoint,
 * which moves the position itself. The FreeType way turns a face name and style into a file name
 * and then into a face that is loaded once and resized on every call. That cached face and its
 * current size are shared state, so both FreeType methods take the lock before they ask for a face
 * and hold it until they have read their numbers.
 */
#include "platform/uTextMeasurer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fmt/format.h>
#include <stdexcept>

#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"

namespace qrv {
namespace {

// Rounds to the nearest pixel: 10 points at 96 dpi are 13.33, so 13.
int PointsToPixels(double points, int dpi) {
  return static_cast<int>(std::lround(points * dpi / 72.0));
}

}  // namespace

// `pos` must be below text.size(); each call moves it at least one byte, so a loop over it ends.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // A continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above matches no form and gives 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  // The mask keeps the payload bits of the lead: E2 82 AC has length 3, mask 0x0F, and yields
  // 0x20AC.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence is read again as a possible
      // start.
      ++pos;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

int TFixedAdvanceMeasurer::TextWidth(std::string_view text, const TFont& font, int dpi) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  // Rounded once for the whole text: ten characters at 9 points and 96 dpi give 72 pixels with an
  // advance of 0.6, not ten times 7.
  return PointsToPixels(static_cast<double>(count) * advanceEm_ * font.Size, dpi);
}

int TFixedAdvanceMeasurer::TextHeight(const TFont& font, int dpi) {
  return PointsToPixels(lineEm_ * font.Size, dpi);
}

std::string LiberationFamily(std::string_view faceName) {
  const std::string name = LowerCase(Trim(faceName));
  if (name == "times" || name == "times new roman" || name.starts_with("liberation serif"))
    return "Liberation Serif";
  if (name == "courier" || name == "courier new" || name == "lucida console" ||
      name.starts_with("liberation mono"))
    return "Liberation Mono";
  return "Liberation Sans";
}

std::string LiberationFileName(const TFont& font) {
  std::string family = LiberationFamily(font.Name);
  // Needs a space in the family name: erase throws when find returns npos.
  family.erase(family.find(' '), 1);
  const char* style = font.Bold && font.Italic ? "BoldItalic"
                      : font.Bold              ? "Bold"
                      : font.Italic            ? "Italic"
                                               : "Regular";
  return family + "-" + style + ".ttf";
}

// More than any font file holds.
constexpr std::uint64_t kFontFileLimit = std::uint64_t{64} << 20;

struct TFreeTypeMeasurer::TImpl {
  // A face over the bytes of its file, which live as long as it does.
  struct TLoaded {
    std::string Bytes;
    FT_Face Face = nullptr;
  };
  std::string Folder;
  std::mutex Lock;
  FT_Library Library = nullptr;
  std::map<std::string, TLoaded> Faces;

  FT_Face Face(const TFont& font, int dpi) {
    const std::string file = JoinPath(Folder, LiberationFileName(font));
    auto found = Faces.find(file);
    if (found == Faces.end()) {
      std::string bytes;
      try {
        bytes = ReadOwnFile(file, kFontFileLimit, true);
      } catch (const EPathError&) {
        throw std::runtime_error(fmt::format("Cannot load the font file \"{}\"", file));
      }
      // The bytes move into the map before FreeType sees them, because the face keeps pointing
      // into them and map nodes stay put.
      TLoaded& loaded = Faces[file];
      loaded.Bytes = std::move(bytes);
      if (FT_New_Memory_Face(Library, reinterpret_cast<const FT_Byte*>(loaded.Bytes.data()),
                             static_cast<FT_Long>(loaded.Bytes.size()), 0, &loaded.Face) != 0) {
        // Drops the entry without a face, so the next call tries the file again.
        Faces.erase(file);
        throw std::runtime_error(fmt::format("Cannot load the font file \"{}\"", file));
      }
      found = Faces.find(file);
    }
    // FreeType takes 1/64 points, so 10 points are 640; the width of 0 below means the same as the
    // height.
    const auto size = static_cast<FT_F26Dot6>(std::lround(font.Size * 64));
    FT_Set_Char_Size(found->second.Face, 0, size, static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi));
    return found->second.Face;
  }
};

TFreeTypeMeasurer::TFreeTypeMeasurer(std::string fontFolder) : impl_(std::make_unique<TImpl>()) {
  impl_->Folder = std::move(fontFolder);
  if (FT_Init_FreeType(&impl_->Library) != 0)
    throw std::runtime_error("Cannot start the FreeType library");
}

TFreeTypeMeasurer::~TFreeTypeMeasurer() {
  // Faces go before the library that owns them, and while their bytes still exist.
  for (auto& [file, loaded] : impl_->Faces) FT_Done_Face(loaded.Face);
  FT_Done_FreeType(impl_->Library);
}

int TFreeTypeMeasurer::TextWidth(std::string_view text, const TFont& font, int dpi) {
  std::lock_guard guard(impl_->Lock);
  FT_Face face = impl_->Face(font, dpi);
  long width = 0;  // 26.6 fixed point
  for (std::size_t pos = 0; pos < text.size();) {
    const FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(text, pos));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x;
  }
  return static_cast<int>((width + 32) >> 6);
}

int TFreeTypeMeasurer::TextHeight(const TFont& font, int dpi) {
  std::lock_guard guard(impl_->Lock);
  FT_Face face = impl_->Face(font, dpi);
  const FT_Size_Metrics& m = face->size->metrics;
  // The descender is negative below the baseline, so subtracting it adds its depth; 32 is half a
  // pixel in 1/64 units.
  return static_cast<int>((m.ascender - m.descender + 32) >> 6);
}

}  // namespace qrv
