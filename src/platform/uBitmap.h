#pragma once
// An RGB picture in memory and its Windows BMP file form (24 bits per pixel, uncompressed).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uColors.h"
#include "platform/uFileLimits.h"

namespace qrv {

struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;  // rows top to bottom, 3 bytes (R, G, B) per pixel

  TBitmap() = default;
  TBitmap(int width, int height, TColor fill = clWhite);
  // 0x00BBGGRR, like a colour value.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
};

// Raise EInOutError when the file cannot be written or read; LoadBmp also for a file that is
// not a 24- or 32-bit uncompressed BMP, and EFileLimit for a picture of more pixels than
// `limits` allow (checked before anything is allocated). SaveBmp writes as a file that data
// names is written (uDataFiles.h: no link, FIFO or own file at `path` is followed); LoadBmp
// reads the file through the file unit (no link in its last part, no own file, anywhere the
// caller names it) and decodes it through the picture gate (uPictureGate.h).
void SaveBmp(const TBitmap& bitmap, const std::string& path);
TBitmap LoadBmp(const std::string& path, const TFileLimits& limits = {});
// The BMP form of the picture written to the open descriptor `fd` row by row; the texts name
// `path`.
void WriteBmp(const TBitmap& bitmap, int fd, const std::string& path);

}  // namespace qrv
