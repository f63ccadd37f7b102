#pragma once
// Pictures of image controls read into memory to be written as BMP: JPEG images and icons (the
// metafiles are in print/uWmfImage.h). Each raises std::runtime_error for a file it cannot read
// or convert; LoadJpeg raises EFileLimit for a picture of more pixels than `limits` allow,
// checked from its header before the picture is made.

#include <string>

#include "platform/uBitmap.h"
#include "platform/uFileLimits.h"

namespace qrv {

TBitmap LoadJpeg(const std::string& file, const TFileLimits& limits);
// The size a JPEG or PNG file's header declares, read without its pixels, against
// "maximagepixels" (EFileLimit past it), for a reader that decodes the file by itself; a file
// whose header cannot be read raises std::runtime_error.
void CheckJpegPixels(const std::string& file, const TFileLimits& limits);
void CheckPngPixels(const std::string& file, const TFileLimits& limits);
// The first image of an icon file holding bitmaps (1, 4, 8, 24 or 32 bits a pixel), drawn on
// white; every read stays within the file's bytes and the palette's own entries.
TBitmap LoadIcon(const std::string& file);

}  // namespace qrv
