#pragma once
// Windows metafiles (WMF, placeable or not) drawn into a picture in memory.

#include <string>

#include "platform/uBitmap.h"

namespace qrv {

// The metafile in `file` drawn on white at 96 pixels an inch, the picture as large as the
// metafile's frame. Raises std::runtime_error when the file cannot be read or drawn, and
// EFileLimit when the frame holds more pixels than `limits` allow (checked before drawing).
TBitmap LoadWmf(const std::string& file, const TFileLimits& limits = {});

}  // namespace qrv
