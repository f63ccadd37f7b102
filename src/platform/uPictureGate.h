#pragma once
// The one gate every picture passes before the program draws, converts or embeds it.
//
// A picture arrives as bytes (ReadPictureFile reads them through the file unit, within the
// caller's places and maxpicturebytes). DecodePicture tells its format by its first bytes,
// checks its header (the size, the pixels against maximagepixels, the colour type, the bit
// depth, the interlace or progression) before anything is allocated for pixels, and decodes it
// with the image libraries under a bound of work: a JPEG's scans are counted through libjpeg's
// progress monitor, each by the share of the picture's blocks it covers, against maxjpegscans;
// a PNG is decoded by libpng itself (interlaced ones too), its ancillary chunks passed over.
// What comes out is pixels in memory; the PDF library, cairo and the writers take those, never
// a file name and never the picture's own bytes.
//
// Refusals: EFileLimit names the setting that was passed (uFileLimits.h); a picture that is
// cut short, malformed or of a kind no reader here takes raises EPictureError (a BMP's faults
// EInOutError, as LoadBmp always raised). Every text names the picture as the caller names it.
//
//   const std::string bytes = ReadPictureFile(path, places, limits);
//   const TPicture picture = DecodePicture(bytes, limits, path);
//   const TBitmap onWhite = ToBitmap(picture);

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uBitmap.h"
#include "platform/uFileLimits.h"

namespace qrv {

class TDataFile;
class TDataPlaces;

class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPictureFormat { kUnknown, kBmp, kPng, kJpeg, kIcon, kWmf, kEmf };

// The format the first bytes name (kUnknown for none of them).
TPictureFormat SniffPictureFormat(std::string_view bytes);
// "BMP", "PNG", "JPEG", "icon", "WMF", "EMF", "unknown".
const char* PictureFormatName(TPictureFormat format);

// Decoded pixels, 8 bits a sample, rows top to bottom.
struct TPicture {
  int Width = 0;
  int Height = 0;
  bool Grey = false;                 // one sample a pixel; else three (R, G, B)
  std::vector<std::uint8_t> Pixels;  // Width x Height x (1 or 3)
  std::vector<std::uint8_t> Alpha;   // empty (opaque), or Width x Height (255 opaque)
  int Channels() const { return Grey ? 1 : 3; }
};

// The picture as a bitmap: grey spread to RGB, alpha laid over white.
TBitmap ToBitmap(TPicture picture);
TPicture FromBitmap(TBitmap bitmap);

// The picture in `bytes`, of whichever format its first bytes name: BMP, PNG, JPEG, icon or
// WMF. An EMF raises EPictureError ("Metafile images are not converted in this program").
TPicture DecodePicture(std::string_view bytes, const TFileLimits& limits, const std::string& name);
// The same for a caller that knows the format: bytes of another format are refused naming
// the one expected ("The picture <name> is not a JPEG file").
TPicture DecodePictureAs(TPictureFormat format, std::string_view bytes, const TFileLimits& limits,
                         const std::string& name);

// All bytes of a picture file: opened through the file unit (TDataFile::Open: a regular
// file, no link in its last part, no own file, inside `places`) and held to maxpicturebytes.
std::string ReadPictureFile(const std::string& path, const TDataPlaces& places, const TFileLimits& limits);
std::string ReadPictureFile(const TDataFile& file, const TFileLimits& limits);

// ---- The readers behind the gate, each after its header check (uPictureGate*.cpp) -----------
TPicture DecodeJpeg(std::string_view bytes, const TFileLimits& limits, const std::string& name);
TPicture DecodePng(std::string_view bytes, const TFileLimits& limits, const std::string& name);
TBitmap DecodeBmp(std::string_view bytes, const TFileLimits& limits, const std::string& name);
// The first image of an icon holding bitmaps (1, 4, 8, 24 or 32 bits a pixel), drawn on white;
// every read stays within the bytes and the palette's own entries.
TBitmap DecodeIcon(std::string_view bytes, const TFileLimits& limits, const std::string& name);

}  // namespace qrv
