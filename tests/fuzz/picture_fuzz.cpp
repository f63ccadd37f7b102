// The picture readers of image conversions (BMP, icon, JPEG, metafile) and the BMP written from
// what they read, as an image control's conversion runs them (the conversion names the format
// it expects): the input is given as the format its first bytes name, as each of them when they
// name none. The pixel limit is kept below the default so that a legitimately large picture does
// not pass for a slow input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "platform/uBitmap.h"
#include "platform/uPictureGate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile bmp("picture.bmp");
  qrv::TFileLimits limits;
  limits.MaxImagePixels = 16'000'000;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const qrv::TPictureFormat named = qrv::SniffPictureFormat(bytes);
  for (const qrv::TPictureFormat f :
       {qrv::TPictureFormat::kBmp, qrv::TPictureFormat::kJpeg, qrv::TPictureFormat::kIcon, qrv::TPictureFormat::kWmf}) {
    if (named != f && named != qrv::TPictureFormat::kUnknown) continue;
    qrv::fuzz::Refusing(
        [&] { qrv::SaveBmp(qrv::ToBitmap(qrv::DecodePictureAs(f, bytes, limits, "picture")), bmp.Path()); });
  }
  return 0;
}
