/*
 * Turns a picture's decoded samples into a PDF image with an optional soft mask, once its
 * dimensions and buffers are found to agree.
 */
#include "print/uPdfPicture.h"

#include <cstdint>

namespace qrv {

HPDF_Image PdfImageOf(HPDF_Doc pdf, const TPicture& picture, const std::string& name) {
  if (picture.Width <= 0 || picture.Height <= 0) throw EPictureError("The picture " + name + " has no pixels to draw");
  // the library counts the samples of an image in 32 bits
  const std::uint64_t samples = std::uint64_t(picture.Width) * std::uint64_t(picture.Height) * 3;
  // Three samples a pixel are counted even for a grey picture: 40000 x 40000 gives 4,800,000,000,
  // above 4,294,967,295, and is refused.
  if (samples > UINT32_MAX)
    throw EPictureError("The picture " + name + " has more pixels than a PDF image of this program holds");
  const std::uint64_t pixels = std::uint64_t(picture.Width) * std::uint64_t(picture.Height);
  // The library gets only a pointer and the dimensions, so a shorter buffer would be read past its
  // end.
  if (picture.Pixels.size() != pixels * picture.Channels() ||
      (!picture.Alpha.empty() && picture.Alpha.size() != pixels))
    throw EPictureError("The picture " + name + " holds fewer samples than its size");
  const auto w = static_cast<HPDF_UINT>(picture.Width), h = static_cast<HPDF_UINT>(picture.Height);
  HPDF_Image image = HPDF_LoadRawImageFromMem(pdf, picture.Pixels.data(), w, h,
                                              picture.Grey ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
  if (!image || picture.Alpha.empty()) return image;
  HPDF_Image mask = HPDF_LoadRawImageFromMem(pdf, picture.Alpha.data(), w, h, HPDF_CS_DEVICE_GRAY, 8);
  // A failed mask fails the whole image, so the picture is not returned without its transparency.
  if (!mask || HPDF_Image_AddSMask(image, mask) != HPDF_OK) return nullptr;
  return image;
}

}  // namespace qrv
