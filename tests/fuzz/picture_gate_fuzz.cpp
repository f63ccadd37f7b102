// The picture gate as a PDF is drawn from it: whatever the gate decodes from the input (any
// format its first bytes name: BMP, PNG, JPEG, icon, metafile) goes on into the PDF library's
// image calls as the program feeds them (raw image data, the alpha plane as its soft mask) in a
// document made and saved in memory, so the library's own handling of what the gate passes is
// fuzzed too. The pixel limit is kept below the default so that a legitimately large picture
// does not pass for a slow input.

#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <type_traits>

#include "FuzzInput.h"
#include "platform/uPictureGate.h"
#include "print/uPdfPicture.h"

namespace {

void OnPdfError(HPDF_STATUS, HPDF_STATUS, void* failed) { *static_cast<bool*>(failed) = true; }

// A document in memory holding the picture on a page, saved into the library's stream.
void DrawIntoPdf(const qrv::TPicture& picture) {
  bool failed = false;
  const std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> pdf(HPDF_New(OnPdfError, &failed),
                                                                                   &HPDF_Free);
  if (!pdf) std::abort();
  HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
  HPDF_Page page = HPDF_AddPage(pdf.get());
  HPDF_Image image = qrv::PdfImageOf(pdf.get(), picture, "picture");
  if (image && !failed) {
    HPDF_Page_DrawImage(page, image, 10, 10, 100, 100);
    HPDF_SaveToStream(pdf.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrv::TFileLimits limits;
  limits.MaxImagePixels = 16'000'000;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qrv::fuzz::Refusing([&] { DrawIntoPdf(qrv::DecodePicture(bytes, limits, "picture")); });
  return 0;
}
