// The picture readers of image controls (BMP, icon, JPEG, metafile) and the BMP written from
// what they read, as an image control's conversion runs them. A file is given to the reader its
// first bytes name, to all of them when they name none. The pixel limit is kept below the
// default so that a legitimately large picture does not pass for a slow input.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzInput.h"
#include "platform/uBitmap.h"
#include "print/uImageFiles.h"
#include "print/uWmfImage.h"

namespace {

bool Starts(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile file("picture"), bmp("picture.bmp");
  qrv::TFileLimits limits;
  limits.MaxImagePixels = 16'000'000;
  const std::string& path = file.Write(data, size);
  const bool isBmp = Starts(data, size, "BM", 2);
  const bool isJpeg = Starts(data, size, "\xFF\xD8", 2);
  const bool isIcon = Starts(data, size, "\0\0\1\0", 4);
  const bool isWmf = Starts(data, size, "\xD7\xCD\xC6\x9A", 4) || Starts(data, size, "\1\0\x09\0", 4) ||
                     Starts(data, size, "\2\0\x09\0", 4);
  const bool any = !(isBmp || isJpeg || isIcon || isWmf);
  auto convert = [&](auto load) { qrv::fuzz::Refusing([&] { qrv::SaveBmp(load(), bmp.Path()); }); };
  if (isBmp || any) convert([&] { return qrv::LoadBmp(path, limits); });
  if (isJpeg || any) convert([&] { return qrv::LoadJpeg(path, limits); });
  if (isIcon || any) convert([&] { return qrv::LoadIcon(path); });
  if (isWmf || any) convert([&] { return qrv::LoadWmf(path, limits); });
  return 0;
}
