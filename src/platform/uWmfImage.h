#pragma once
// Windows metafiles (WMF, placeable or not) drawn into a picture in memory, behind the picture
// gate (uPictureGate.h).

#include <string>
#include <string_view>

#include "platform/uBitmap.h"

namespace qrv {

// The metafile in `bytes` drawn on white at 96 pixels an inch, the picture as large as the
// metafile's frame. Raises std::runtime_error when it cannot be read or drawn, and EFileLimit
// when the frame holds more pixels than `limits` allow (checked before drawing); the texts name
// the picture as `name`.
TBitmap DecodeWmf(std::string_view bytes, const TFileLimits& limits, const std::string& name);

}  // namespace qrv
