#include "platform/uBitmap.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/uErrors.h"

namespace qrv {
namespace {

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
std::uint32_t Get32(const std::string& in, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(in[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 3])) << 24;
}
std::uint32_t Get16(const std::string& in, std::size_t at) { return Get32(in, at) & 0xFFFF; }

}  // namespace

TBitmap::TBitmap(int width, int height, TColor fill)
    : Width(width), Height(height), Rgb(static_cast<std::size_t>(width) * height * 3) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(x, y, fill);
}

TColor TBitmap::Pixel(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 3;
  return static_cast<TColor>(Rgb[at] | Rgb[at + 1] << 8 | Rgb[at + 2] << 16);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 3;
  Rgb[at] = static_cast<std::uint8_t>(color & 0xFF);
  Rgb[at + 1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);
  Rgb[at + 2] = static_cast<std::uint8_t>((color >> 16) & 0xFF);
}

// The header, then each row converted into one buffer of a row's size and written: a picture of
// hundreds of megabytes needs no second copy of itself.
void SaveBmp(const TBitmap& bitmap, const std::string& path) {
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(bitmap.Width) * 3 + 3) & ~std::uint64_t{3};
  const std::uint64_t imageBytes = rowBytes * static_cast<std::uint64_t>(bitmap.Height);
  if (54 + imageBytes > UINT32_MAX) throw MakeInOutError(EFBIG, "Too large a bitmap for", path);
  std::string out = "BM";
  Put32(out, static_cast<std::uint32_t>(54 + imageBytes));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(bitmap.Width));
  Put32(out, static_cast<std::uint32_t>(bitmap.Height));  // positive: bottom-up rows
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(imageBytes));
  Put32(out, 3780);  // 96 dpi in pixels per metre
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw MakeInOutError(errno, "Cannot create", path);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // a picture of no rows may still claim a width of gigabytes: it has no row to convert
  std::string row(bitmap.Height > 0 ? static_cast<std::size_t>(rowBytes) : 0, '\0');
  for (int y = bitmap.Height - 1; y >= 0 && file; --y) {
    const std::uint8_t* rgb = bitmap.Rgb.data() + static_cast<std::size_t>(y) * bitmap.Width * 3;
    for (int x = 0; x < bitmap.Width; ++x, rgb += 3) {
      row[static_cast<std::size_t>(x) * 3] = static_cast<char>(rgb[2]);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(rgb[1]);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(rgb[0]);
    }
    file.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  file.close();
  if (!file) throw MakeInOutError(errno, "Cannot write", path);
}

TBitmap LoadBmp(const std::string& path, const TFileLimits& limits) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw MakeInOutError(errno, "Cannot open", path);
  const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (in.size() < 54 || in[0] != 'B' || in[1] != 'M')
    throw MakeInOutError(EINVAL, "Not a bitmap file", path);
  const std::uint64_t offset = Get32(in, 10);
  const auto width = static_cast<std::int32_t>(Get32(in, 18));
  const auto height = static_cast<std::int32_t>(Get32(in, 22));
  const std::uint32_t bits = Get16(in, 28);
  const std::uint32_t compression = Get32(in, 30);
  const std::int64_t rows64 = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3) || width <= 0)
    throw MakeInOutError(EINVAL, "Unsupported bitmap format", path);
  // every size in 64 bits: a width near 2^30 wraps a 32-bit row size to almost nothing
  CheckFileLimit(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows64),
                 limits.MaxImagePixels, "maximagepixels", "The picture " + path, "pixels");
  const std::uint64_t step = bits / 8;
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * step + 3) & ~std::uint64_t{3};
  if (offset + rowBytes * static_cast<std::uint64_t>(rows64) > in.size())
    throw MakeInOutError(EINVAL, "Truncated bitmap file", path);
  const int rows = static_cast<int>(rows64);
  TBitmap bitmap(width, rows);
  for (int r = 0; r < rows; ++r) {
    const int y = height < 0 ? r : rows - 1 - r;
    const std::size_t row = offset + static_cast<std::size_t>(r) * rowBytes;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * step;
      bitmap.SetPixel(x, y,
                      static_cast<TColor>(static_cast<unsigned char>(in[at + 2]) |
                                          static_cast<unsigned char>(in[at + 1]) << 8 |
                                          static_cast<unsigned char>(in[at]) << 16));
    }
  }
  return bitmap;
}

}  // namespace qrv
