// BMP files and icons, read by this program from their bytes: every size in 64 bits, every read
// inside the bytes.
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/uErrors.h"
#include "platform/uPictureGate.h"

namespace qrv {

namespace {

// Little-endian words; an icon's reader names the bytes it misses.
std::uint32_t Le32(std::string_view b, std::size_t at) {
  // Does no bounds check: the caller must know that at + 3 lies inside b. The casts to unsigned
  // char stop a byte of 0x80 or more from being sign-extended over the higher ones.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint32_t IconU32(std::string_view b, std::size_t at) {
  // The second test catches an offset so high that at + 4 wraps round to a small number.
  if (at + 4 > b.size() || at + 4 < at) throw EPictureError("The icon is cut short");
  return Le32(b, at);
}
std::uint16_t IconU16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) throw EPictureError("The icon is cut short");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void CheckPixels(std::uint64_t pixels, const TFileLimits& limits, const std::string& name) {
  CheckFileLimit(pixels, limits.MaxImagePixels, "maximagepixels", "The picture " + name, "pixels");
}

}  // namespace

TBitmap DecodeBmp(std::string_view in, const TFileLimits& limits, const std::string& name) {
  // The 54 bytes are the file header (14) and the info header (40), so the fixed Le32 reads below
  // stay in range.
  if (in.size() < 54 || in[0] != 'B' || in[1] != 'M') throw MakeInOutError(EINVAL, "Not a bitmap file", name);
  const std::uint64_t offset = Le32(in, 10);
  const auto width = static_cast<std::int32_t>(Le32(in, 18));
  const auto height = static_cast<std::int32_t>(Le32(in, 22));
  // The bit count is a 16-bit field; the mask drops the low half of the compression field that
  // follows it.
  const std::uint32_t bits = Le32(in, 28) & 0xFFFF;
  const std::uint32_t compression = Le32(in, 30);
  // A negative height means the rows are stored top to bottom. It is widened before the negation
  // because the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t rows64 = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3) || width <= 0)
    throw MakeInOutError(EINVAL, "Unsupported bitmap format", name);
  // every size in 64 bits: a width near 2^30 wraps a 32-bit row size to almost nothing
  CheckPixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows64), limits, name);
  const std::uint64_t step = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) & ~3
  // gives 16.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * step + 3) & ~std::uint64_t{3};
  // Proves that all rows lie inside the bytes before anything is allocated, so the loops below
  // index without further checks.
  if (offset + rowBytes * static_cast<std::uint64_t>(rows64) > in.size())
    throw MakeInOutError(EINVAL, "Truncated bitmap file", name);
  const int rows = static_cast<int>(rows64);
  TBitmap bitmap;
  bitmap.Width = width;
  bitmap.Height = rows;
  bitmap.Rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3);
  for (int r = 0; r < rows; ++r) {
    // With a positive height the file's first row is the picture's bottom one: of 10 rows, r = 0
    // goes to y = 9.
    const int y = height < 0 ? r : rows - 1 - r;
    const std::size_t row = offset + static_cast<std::size_t>(r) * rowBytes;
    std::uint8_t* out = bitmap.Rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      // In 32-bit pixels the fourth byte is stepped over, not used as alpha.
      const std::size_t at = row + static_cast<std::size_t>(x) * step;  // B, G, R
      out[0] = static_cast<std::uint8_t>(in[at + 2]);
      out[1] = static_cast<std::uint8_t>(in[at + 1]);
      out[2] = static_cast<std::uint8_t>(in[at]);
    }
  }
  return bitmap;
}

// Pixels the mask hides (or fully transparent ones) stay white.
TBitmap DecodeIcon(std::string_view b, const TFileLimits& limits, const std::string& name) {
  // Type 1 is an icon; a cursor file (type 2) is refused here.
  if (IconU16(b, 0) != 0 || IconU16(b, 2) != 1 || IconU16(b, 4) == 0) throw EPictureError("Invalid icon");
  // The directory's first entry starts at byte 6 and holds its image's offset 12 bytes in.
  const std::size_t at = IconU32(b, 6 + 12);
  if (at + 8 <= b.size() && b.compare(at, 8, "\x89PNG\r\n\x1a\n") == 0)
    throw EPictureError("Icons holding a PNG image are not converted");
  const auto w = static_cast<std::int32_t>(IconU32(b, at + 4));
  // A 32-row icon states 64 here.
  const std::int32_t h = static_cast<std::int32_t>(IconU32(b, at + 8)) / 2;  // the colour and mask halves
  const int bits = IconU16(b, at + 14);
  if (IconU32(b, at + 16) != 0) throw EPictureError("Compressed icon bitmaps are not converted");
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) throw EPictureError("Invalid icon size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw EPictureError("Icons of " + std::to_string(bits) + " bits a pixel are not converted");
  CheckPixels(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), limits, name);
  const std::size_t header = IconU32(b, at);
  // A colour count of 0 stands for the full palette, 16 entries at 4 bits. Images of 24 and 32
  // bits have none.
  const std::size_t colours = bits <= 8 ? (IconU32(b, at + 32) ? IconU32(b, at + 32) : 1u << bits) : 0;
  const std::uint64_t palette = std::uint64_t{at} + header;
  const std::uint64_t pixels = palette + std::uint64_t{colours} * 4;
  // Rows are padded to whole 32-bit words: 5 pixels of 4 bits are 20 bits, hence 4 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  const std::uint64_t maskStride = ((static_cast<std::uint64_t>(w) + 31) / 32) * 4;
  const std::uint64_t mask = pixels + stride * static_cast<std::uint64_t>(h);
  // The mask comes last, after palette and pixels, so this one test covers the unchecked reads in
  // the loops.
  if (mask + maskStride * static_cast<std::uint64_t>(h) > b.size()) throw EPictureError("The icon is cut short");
  TBitmap bmp(w, h);
  for (int y = 0; y < h; ++y) {
    const std::size_t row = pixels + stride * static_cast<std::size_t>(h - 1 - y);  // bottom-up
    const std::size_t mrow = mask + maskStride * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
      const bool hidden = (static_cast<unsigned char>(b[mrow + x / 8]) >> (7 - x % 8)) & 1;
      unsigned char r = 255, g = 255, bl = 255, a = 255;
      if (bits >= 24) {
        const std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
        bl = b[p], g = b[p + 1], r = b[p + 2];
        if (bits == 32) a = b[p + 3];
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // At 4 bits, x = 3 starts at bit 12: byte 1, shift 0, the low half; x = 2 takes the high
        // half with shift 4.
        const unsigned idx =
            (static_cast<unsigned char>(b[row + bit / 8]) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // a pixel may name only one of the palette's own entries
        if (idx >= colours)
          throw EPictureError("The icon names colour " + std::to_string(idx) + " of a palette of " +
                              std::to_string(colours));
        const std::size_t c = palette + idx * 4;
        bl = b[c], g = b[c + 1], r = b[c + 2];
      }
      // Alpha is not blended: any value but 0 draws the pixel in full colour.
      if (hidden || a == 0) continue;
      // TColor is packed with red in the lowest byte: r = 1, g = 2, bl = 3 gives 0x030201.
      bmp.SetPixel(x, y, static_cast<TColor>(r | g << 8 | bl << 16));
    }
  }
  return bmp;
}

}  // namespace qrv
