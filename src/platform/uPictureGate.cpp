// The gate itself: formats told from their first bytes, the reader of each chosen, the file
// read through the file unit, and the picture handed on as a bitmap. The readers stand in
// uPictureGateJpeg.cpp, uPictureGatePng.cpp, uPictureGateBmp.cpp and uWmfImage.cpp.
#include "platform/uPictureGate.h"

#include <cstring>
#include <utility>

#include "platform/uDataFiles.h"
#include "platform/uWmfImage.h"

namespace qrv {

namespace {

bool Starts(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
}

}  // namespace

TPictureFormat SniffPictureFormat(std::string_view bytes) {
  using std::string_view_literals::operator""sv;
  if (Starts(bytes, "\x89PNG\r\n\x1a\n"sv)) return TPictureFormat::kPng;
  if (Starts(bytes, "\xFF\xD8\xFF"sv)) return TPictureFormat::kJpeg;
  if (Starts(bytes, "BM"sv)) return TPictureFormat::kBmp;
  if (Starts(bytes, "\0\0\1\0"sv)) return TPictureFormat::kIcon;
  // placeable, then the two kinds of a plain metafile's header (in memory, on disk)
  if (Starts(bytes, "\xD7\xCD\xC6\x9A"sv) || Starts(bytes, "\1\0\x09\0"sv) || Starts(bytes, "\2\0\x09\0"sv))
    return TPictureFormat::kWmf;
  // an enhanced metafile's first record is its header (type 1), its signature " EMF" at 40
  if (Starts(bytes, "\1\0\0\0"sv) && bytes.size() >= 44 && bytes.compare(40, 4, " EMF") == 0)
    return TPictureFormat::kEmf;
  return TPictureFormat::kUnknown;
}

const char* PictureFormatName(TPictureFormat format) {
  switch (format) {
    case TPictureFormat::kBmp: return "BMP";
    case TPictureFormat::kPng: return "PNG";
    case TPictureFormat::kJpeg: return "JPEG";
    case TPictureFormat::kIcon: return "icon";
    case TPictureFormat::kWmf: return "WMF";
    case TPictureFormat::kEmf: return "EMF";
    case TPictureFormat::kUnknown: break;
  }
  return "unknown";
}

TBitmap ToBitmap(TPicture picture) {
  const std::size_t pixels = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
  TBitmap bmp;
  bmp.Width = picture.Width;
  bmp.Height = picture.Height;
  if (!picture.Grey && picture.Alpha.empty()) {
    bmp.Rgb = std::move(picture.Pixels);
    return bmp;
  }
  bmp.Rgb.resize(pixels * 3);
  const int channels = picture.Channels();
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned a = picture.Alpha.empty() ? 255u : picture.Alpha[i];
    for (int k = 0; k < 3; ++k) {
      const unsigned v = picture.Pixels[i * channels + (channels == 1 ? 0 : k)];
      // over white: v * a + 255 * (255 - a), rounded, in 0..255
      bmp.Rgb[i * 3 + k] = static_cast<std::uint8_t>((v * a + 255u * (255u - a) + 127u) / 255u);
    }
  }
  return bmp;
}

TPicture FromBitmap(TBitmap bitmap) {
  TPicture p;
  p.Width = bitmap.Width;
  p.Height = bitmap.Height;
  p.Pixels = std::move(bitmap.Rgb);
  return p;
}

TPicture DecodePictureAs(TPictureFormat format, std::string_view bytes, const TFileLimits& limits,
                         const std::string& name) {
  const TPictureFormat found = SniffPictureFormat(bytes);
  if (format == TPictureFormat::kEmf || found == TPictureFormat::kEmf)
    throw EPictureError("Metafile images are not converted in this program");
  // a BMP that is no BMP keeps the reader's own refusal (EInOutError, "Not a bitmap file")
  if (found != format && format != TPictureFormat::kBmp)
    throw EPictureError("The picture " + name + " is not a" + (format == TPictureFormat::kIcon ? "n " : " ") +
                        PictureFormatName(format) + " file");
  switch (format) {
    case TPictureFormat::kJpeg: return DecodeJpeg(bytes, limits, name);
    case TPictureFormat::kPng: return DecodePng(bytes, limits, name);
    case TPictureFormat::kBmp: return FromBitmap(DecodeBmp(bytes, limits, name));
    case TPictureFormat::kIcon: return FromBitmap(DecodeIcon(bytes, limits, name));
    case TPictureFormat::kWmf: return FromBitmap(DecodeWmf(bytes, limits, name));
    case TPictureFormat::kEmf:
    case TPictureFormat::kUnknown: break;
  }
  throw EPictureError("The picture " + name + " is not a BMP, PNG, JPEG, icon or WMF file");
}

TPicture DecodePicture(std::string_view bytes, const TFileLimits& limits, const std::string& name) {
  return DecodePictureAs(SniffPictureFormat(bytes), bytes, limits, name);
}

std::string ReadPictureFile(const TDataFile& file, const TFileLimits& limits) {
  CheckFileLimit(file.Size(), limits.MaxPictureBytes, "maxpicturebytes", "The picture " + file.Path(), "bytes");
  return ReadDataFile(file, limits.MaxPictureBytes);
}

std::string ReadPictureFile(const std::string& path, const TDataPlaces& places, const TFileLimits& limits) {
  return ReadPictureFile(TDataFile::Open(path, places, "The picture"), limits);
}

}  // namespace qrv
