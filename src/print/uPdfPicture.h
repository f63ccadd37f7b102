#pragma once
// A picture the gate decoded (platform/uPictureGate.h) put into a PDF document: always as raw
// image data from memory (grey or RGB, 8 bits a sample), its alpha plane as the image's soft
// mask. No picture format reaches the PDF library's own readers, from a file or from memory: a
// JPEG too goes as the pixels the gate decoded within its bounds (a CMYK one converted to RGB),
// so the library parses nothing it is given.

#include <hpdf.h>

#include <string>

#include "platform/uPictureGate.h"

namespace qrv {

// The image made in `pdf`, or null when the library refused it (its error handler was called,
// as for any of its calls). A picture of no pixels, or of more samples than the library's
// 32-bit sizes hold, raises EPictureError naming it before the library is called.
HPDF_Image PdfImageOf(HPDF_Doc pdf, const TPicture& picture, const std::string& name);

}  // namespace qrv
