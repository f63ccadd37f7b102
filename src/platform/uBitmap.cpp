#include "platform/uBitmap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uPictureGate.h"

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

// A refusal of the file unit as the bitmap files' own error type, its errno value kept.
EInOutError AsInOutError(const EPathError& e) {
  const auto* data = dynamic_cast<const EDataFileError*>(&e);
  return EInOutError(data && data->Code() ? data->Code() : EACCES, e.what());
}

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
void WriteBmp(const TBitmap& bitmap, int fd, const std::string& path) {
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
  WriteAllToFd(fd, out, path);
  // a picture of no rows may still claim a width of gigabytes: it has no row to convert
  std::string row(bitmap.Height > 0 ? static_cast<std::size_t>(rowBytes) : 0, '\0');
  for (int y = bitmap.Height - 1; y >= 0; --y) {
    const std::uint8_t* rgb = bitmap.Rgb.data() + static_cast<std::size_t>(y) * bitmap.Width * 3;
    for (int x = 0; x < bitmap.Width; ++x, rgb += 3) {
      row[static_cast<std::size_t>(x) * 3] = static_cast<char>(rgb[2]);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(rgb[1]);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(rgb[0]);
    }
    WriteAllToFd(fd, row, path);
  }
}

void SaveBmp(const TBitmap& bitmap, const std::string& path) {
  TFd out;
  try {
    out = OpenDataFileToWrite(path, TWriteMode::kTruncate, 0644);
    WriteBmp(bitmap, out.get(), path);
  } catch (const EPathError& e) {
    throw AsInOutError(e);
  }
  if (::close(out.Release()) != 0) throw MakeInOutError(errno, "Cannot write", path);
}

TBitmap LoadBmp(const std::string& path, const TFileLimits& limits) {
  std::string bytes;
  try {
    bytes = ReadPictureFile(path, TDataPlaces::AnyPlace(), limits);
  } catch (const EPathError& e) {
    throw AsInOutError(e);
  }
  return DecodeBmp(bytes, limits, path);
}

}  // namespace qrv
