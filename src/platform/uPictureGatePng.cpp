// PNG pictures decoded by libpng from memory: every colour type to 8-bit grey or RGB with an
// alpha plane of its own, Adam7 interlace combined by libpng row by row into the picture (no
// row pointers, however tall it is). The header is checked before libpng reads anything;
// every ancillary chunk but the transparency is passed over unread (no text, profile or other
// chunk is inflated), and the reading ends with the last row.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/uPictureGate.h"

namespace qrv {

namespace {

// The ancillary chunks libpng would otherwise read (and some inflate); tRNS stays.
const png_byte kPassedOver[] =
    "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0oFFs\0pHYs\0tIME\0sTER\0"
    "bKGD\0cHRM\0gAMA\0sBIT\0sRGB";
constexpr int kPassedOverCount = 18;

// What the reading holds across libpng's jumps: its address goes to libpng, so none of it
// stays in a register that a jump back to setjmp would leave stale.
struct TPngRead {
  std::string_view bytes;
  std::size_t at = 0;
  char message[200] = {};
  std::string refusal;
  TPicture picture;
};

TPngRead& ReadOf(png_structp png) { return *static_cast<TPngRead*>(png_get_io_ptr(png)); }

void OnPngData(png_structp png, png_bytep out, png_size_t length) {
  TPngRead& r = ReadOf(png);
  if (length > r.bytes.size() - r.at) png_error(png, "the picture ends early");
  std::memcpy(out, r.bytes.data() + r.at, length);
  r.at += length;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* r = static_cast<TPngRead*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::uint32_t Be32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 |
         std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 | static_cast<unsigned char>(b[at + 3]);
}

// The header chunk, which comes first (after the signature: its length, name, width, height,
// depth, colour type, compression, filter and interlace), read by this program before libpng
// reads anything: the size against maximagepixels, then the values libpng itself accepts.
void CheckHeader(std::string_view b, const TFileLimits& limits, const std::string& name) {
  const std::string what = "The picture " + name;
  if (b.size() < 33 || Be32(b, 8) != 13 || b.compare(12, 4, "IHDR") != 0)
    throw EPictureError(what + " is not a sound PNG file: it has no header");
  const std::uint32_t width = Be32(b, 16), height = Be32(b, 20);
  const int depth = static_cast<unsigned char>(b[24]), colour = static_cast<unsigned char>(b[25]);
  const int interlace = static_cast<unsigned char>(b[28]);
  CheckFileLimit(std::uint64_t{width} * height, limits.MaxImagePixels, "maximagepixels", what, "pixels");
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    throw EPictureError(what + " is a PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  const bool known =
      (colour == PNG_COLOR_TYPE_GRAY && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
      (colour == PNG_COLOR_TYPE_PALETTE && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
      ((colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA) &&
       (depth == 8 || depth == 16));
  if (!known)
    throw EPictureError(what + " is a PNG of colour type " + std::to_string(colour) + " at " + std::to_string(depth) +
                        " bits a sample");
  if (interlace > 1) throw EPictureError(what + " is a PNG of interlace method " + std::to_string(interlace));
}

// Pixels of `channels` samples (1 to 4) parted into the picture's grey or RGB samples and its
// alpha plane, in place.
void SplitAlpha(TPicture& picture, int channels) {
  const bool alpha = channels == 2 || channels == 4;
  if (!alpha) return;
  const int colour = channels - 1;
  const std::size_t pixels = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
  picture.Alpha.resize(pixels);
  std::uint8_t* p = picture.Pixels.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* from = p + i * channels;
    std::uint8_t* to = p + i * colour;
    for (int k = 0; k < colour; ++k) to[k] = from[k];
    picture.Alpha[i] = from[colour];
  }
  picture.Pixels.resize(pixels * colour);
  picture.Pixels.shrink_to_fit();
}

}  // namespace

// Every object with a destructor is made before setjmp, and libpng's calls after it jump back
// only to it.
TPicture DecodePng(std::string_view bytes, const TFileLimits& limits, const std::string& name) {
  CheckHeader(bytes, limits, name);
  TPngRead r;
  r.bytes = bytes;
  TPicture& picture = r.picture;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw EPictureError("The picture " + name + " could not be read: no memory for the PNG reader");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (!r.refusal.empty()) throw EPictureError(r.refusal);
    throw EPictureError("The picture " + name + " is not a sound PNG file: " + r.message);
  }
  png_set_read_fn(png, &r, OnPngData);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPassedOver, kPassedOverCount);
  png_set_user_limits(png, 0x7FFFFFFFu, 0x7FFFFFFFu);
  png_set_chunk_malloc_max(png, 1u << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  png_set_expand(png);  // palette to RGB, grey of fewer bits to 8, the transparency to alpha
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (channels < 1 || channels > 4 || rowBytes != static_cast<std::size_t>(width) * channels) {
    r.refusal = "The picture " + name + " gives " + std::to_string(channels) + " samples a pixel";
    png_longjmp(png, 1);
  }
  picture.Width = static_cast<int>(width);
  picture.Height = static_cast<int>(height);
  picture.Grey = channels <= 2;
  picture.Pixels.resize(rowBytes * height);
  // each pass combines its pixels into the rows the passes before it left
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, picture.Pixels.data() + rowBytes * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  SplitAlpha(picture, channels);
  return std::move(picture);
}

}  // namespace qrv
