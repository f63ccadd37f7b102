// The pictures of image controls: read from a record's image field, from the images stored
// with the layout or from an image source, into work files of this build, and converted to BMP
// when they are JPEG images, icons or Windows metafiles (WMF).
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

// libjpeg needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uBitmap.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uImageFiles.h"
#include "print/uPDFPrint.h"
#include "print/uWmfImage.h"
#include "transaction/uRecordIdText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// A name read from record data must stay inside the image folder: no folder part, no "..".
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

std::string WithBmpExtension(const std::string& file) {
  return std::filesystem::path(file).replace_extension(".bmp").string();
}

// ---- JPEG ----------------------------------------------------------------------------------

struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

constexpr std::uint64_t kJpegBufferBytesPerPixel = 6;
constexpr std::uint64_t kJpegBufferSlack = 16u << 20;

void OnJpegError(j_common_ptr info) {
  auto* e = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void CheckPicturePixels(std::uint64_t pixels, const TFileLimits& limits, const std::string& file) {
  CheckFileLimit(pixels, limits.MaxImagePixels, "maximagepixels", "The picture " + file, "pixels");
}

// The picture, or with `decode` false only its header checked (an empty bitmap).
TBitmap ReadJpeg(const std::string& file, const TFileLimits& limits, bool decode) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) throw std::runtime_error("Cannot open file \"" + file + "\"");
  jpeg_decompress_struct info;
  TJpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  TBitmap bmp;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    throw std::runtime_error(std::string("JPEG error #") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  // The size the frame header declares is checked before the library allocates anything for
  // pixels: a progressive picture's start allocates its whole coefficient buffer and reads every
  // scan into it.
  const std::uint64_t pixels = std::uint64_t{info.image_width} * info.image_height;
  try {
    CheckPicturePixels(pixels, limits, file);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    throw;
  }
  if (!decode) {
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return bmp;
  }
  // The library's own buffers (the coefficients of a progressive picture, two bytes each of
  // every component's samples) are held to what three full components of that size take; a
  // header of more or larger components fails in the library instead of allocating.
  info.mem->max_memory_to_use = static_cast<long>(pixels * kJpegBufferBytesPerPixel + kJpegBufferSlack);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  bmp = TBitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = bmp.Rgb.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(in);
  return bmp;
}

}  // namespace

TBitmap LoadJpeg(const std::string& file, const TFileLimits& limits) { return ReadJpeg(file, limits, true); }

void CheckJpegPixels(const std::string& file, const TFileLimits& limits) { ReadJpeg(file, limits, false); }

// The header chunk comes first: the signature, then IHDR's length, name, width and height.
void CheckPngPixels(const std::string& file, const TFileLimits& limits) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + file + "\"");
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (in.gcount() != sizeof h || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0)
    throw std::runtime_error("The picture " + file + " is not a PNG file");
  auto be32 = [&](int at) {
    return std::uint32_t{h[at]} << 24 | std::uint32_t{h[at + 1]} << 16 | std::uint32_t{h[at + 2]} << 8 | h[at + 3];
  };
  CheckPicturePixels(std::uint64_t{be32(16)} * be32(20), limits, file);
}

// ---- Icons ---------------------------------------------------------------------------------

namespace {

uint32_t U32(const std::string& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("The icon is cut short");
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("The icon is cut short");
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

// Pixels the mask hides (or fully transparent ones) stay white.
TBitmap LoadIcon(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + file + "\"");
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (U16(b, 0) != 0 || U16(b, 2) != 1 || U16(b, 4) == 0) throw std::runtime_error("Invalid icon");
  const std::size_t at = U32(b, 6 + 12);
  if (at + 8 <= b.size() && b.compare(at, 8, "\x89PNG\r\n\x1a\n") == 0)
    throw std::runtime_error("Icons holding a PNG image are not converted");
  const int32_t w = static_cast<int32_t>(U32(b, at + 4));
  const int32_t h = static_cast<int32_t>(U32(b, at + 8)) / 2;  // the colour and mask halves
  const int bits = U16(b, at + 14);
  if (U32(b, at + 16) != 0) throw std::runtime_error("Compressed icon bitmaps are not converted");
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) throw std::runtime_error("Invalid icon size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw std::runtime_error("Icons of " + std::to_string(bits) + " bits a pixel are not converted");
  const std::size_t header = U32(b, at);
  const std::size_t colours = bits <= 8 ? (U32(b, at + 32) ? U32(b, at + 32) : 1u << bits) : 0;
  const std::size_t palette = at + header;
  const std::size_t pixels = palette + colours * 4;
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  const std::size_t maskStride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  const std::size_t mask = pixels + stride * h;
  if (mask + maskStride * h > b.size()) throw std::runtime_error("The icon is cut short");
  TBitmap bmp(w, h);
  for (int y = 0; y < h; ++y) {
    const std::size_t row = pixels + stride * (h - 1 - y);  // bottom-up
    const std::size_t mrow = mask + maskStride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const bool hidden = (static_cast<unsigned char>(b[mrow + x / 8]) >> (7 - x % 8)) & 1;
      unsigned char r = 255, g = 255, bl = 255, a = 255;
      if (bits >= 24) {
        const std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
        bl = b[p], g = b[p + 1], r = b[p + 2];
        if (bits == 32) a = b[p + 3];
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        const unsigned idx = (static_cast<unsigned char>(b[row + bit / 8]) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // a pixel may name only one of the palette's own entries
        if (idx >= colours)
          throw std::runtime_error("The icon names colour " + std::to_string(idx) + " of a palette of " +
                                   std::to_string(colours));
        const std::size_t c = palette + idx * 4;
        bl = b[c], g = b[c + 1], r = b[c + 2];
      }
      if (hidden || a == 0) continue;
      bmp.SetPixel(x, y, static_cast<TColor>(r | g << 8 | bl << 16));
    }
  }
  return bmp;
}

// ---- Work files ----------------------------------------------------------------------------------

std::string TPDFPrint::ImageFile(const std::string& base, const std::string& type) {
  // the type is read from the record: as the file's extension it may hold letters and digits only
  if (!std::all_of(type.begin(), type.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    throw std::runtime_error("The image type \"" + type + "\" is not letters and digits only");
  if (imageTag_.empty()) {
    std::random_device rd;
    imageTag_ = std::to_string(rd()) + std::to_string(rd());
  }
  const std::string dir = gf().IsService ? gf().StartPath : gf().StartPath + "temp/";
  ForceDirectories(dir);
  const std::string file = dir + base + "-" + imageTag_ + "." + type;
  ImageWorkFiles.push_back(file);
  return file;
}

void TPDFPrint::RemoveImageWorkFiles() {
  for (const std::string& f : ImageWorkFiles) {
    std::error_code ec;
    std::filesystem::remove(f, ec);
    std::filesystem::remove(WithBmpExtension(f), ec);
  }
  ImageWorkFiles.clear();
}

// A file a record value names: a bare name inside the image folder, when it exists.
std::string TPDFPrint::RecordFile(const std::string& value) const {
  const std::string name = Trim(value);
  if (!IsBareFileName(name)) return "";
  const std::string dir = gf().IsService ? gf().StartPath : gf().StartPath + "temp/";
  const std::string file = dir + name;
  // Read later by its name: only a regular file of that folder, not a link out of it, a FIFO,
  // a device or one of the program's own files.
  try {
    TDataFile::OpenNamed(file, TDataPlaces::Folders({dir}));
    return file;
  } catch (const EPathError&) {
    return "";
  }
}

// ---- Lookups -------------------------------------------------------------------------------------

std::string TPDFPrint::GetFieldImage(const std::string& field) {
  try {
    if (!storedata) return "";
    const std::string table = storedata->TransType() + field;
    CheckSqlIdentifier(table, "table");
    const std::string where = "recordid=" + RecordIdText(storedata->LastSavedRecordId);
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetSqlText("select ftype from " + table + " where " + where);
    x->open();
    if (x->isempty()) return "";
    const std::string ftype = x->Fields()[0].AsString();
    x->close();
    const std::string file = ImageFile(field, ftype);
    Msg(file);
    // A value naming an image file beside the work files is that file; otherwise the stored
    // image is read, also for an empty value.
    const std::string value = storedata->GetFieldValue(field, 1);
    const std::string named = Trim(value).empty() ? std::string() : RecordFile(value);
    if (!named.empty()) return named;
    dbm->ReadBlob("img", table, where, file);
    Msg(file);
    if (!FileExists(file)) return "";
    return ftype != "bmp" ? ConvertToBMP(file, ftype) : file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetFieldImage - " + e.what());
    return "";
  }
}

std::string TPDFPrint::GetImage(const std::string& name) {
  try {
    const std::string file = ImageFile(name, "bmp");
    const std::string db = dbm->DbType();
    const std::string lower = gf().SQLLower;
    const std::string where = lower + "(pdfname)=" + QuoteLiteral(db, LowerCase(Attr(enode, "name"))) + " and " +
                              lower + "(name)=" + QuoteLiteral(db, LowerCase(name + ".bmp"));
    dbm->ReadBlob("img", "pdfimage", where, file);
    return file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetImage - " + e.what());
    return "";
  }
}

std::string TPDFPrint::GetSourceImage(const std::string& sourceText) {
  try {
    std::string source = Trim(sourceText);
    std::string file;
    if (!source.empty() && source[0] == ':') {
      const std::string field = Trim(source.substr(1));
      source = storedata ? storedata->GetFieldValue(field, 1) : std::string();
      if (source.find('~') == std::string::npos) {
        file = RecordFile(source);
      } else {
        const std::string parts = TGeneralFunctions::FindAndReplace(source, "~", ",");
        file = GetTransFieldImage(TGeneralFunctions::GetNthString(parts, 1, ','),
                                  TGeneralFunctions::GetNthString(parts, 2, ','),
                                  TGeneralFunctions::GetNthString(parts, 3, ','));
      }
    } else {
      file = source;
    }
    return !file.empty() && std::filesystem::is_regular_file(file) ? file : "";
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetSourceImage - " + e.what());
    Msg(std::string("Error- ") + e.what());
    return "";
  }
}

std::string TPDFPrint::GetTransFieldImage(const std::string& form, const std::string& field,
                                          const std::string& recordid) {
  try {
    const std::string table = Trim(form) + Trim(field);
    if (!IsSqlIdentifier(table) || table.find('.') != std::string::npos) return "";
    if (!IsNumericLiteral(Trim(recordid))) return "";
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetSqlText("select ftype from " + table + " where recordid = :r");
    x->AssignParam(0, Trim(recordid), "n");
    x->open();
    if (x->isempty()) return "";
    const std::string ftype = x->Fields()[0].AsString();
    x->close();
    const std::string file = ImageFile(Trim(field), ftype);
    Msg(file);
    dbm->ReadBlob("img", table, "recordid = :r", file, TBindValues{{Trim(recordid), "n"}});
    if (!FileExists(file)) return "";
    return ftype != "bmp" ? ConvertToBMP(file, ftype) : file;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\GetTransFieldImage - " + e.what());
    Msg(std::string("Error - ") + e.what());
    return "";
  }
}

std::string TPDFPrint::ConvertToBMP(const std::string& file, const std::string& type) {
  try {
    TBitmap bmp;
    const TFileLimits limits = LocalFileLimits(gf().LocalProps);
    if (type == "jpg" || type == "jpeg") bmp = LoadJpeg(file, limits);
    else if (type == "ico") bmp = LoadIcon(file);
    else if (type == "wmf") bmp = LoadWmf(file, limits);
    else if (type == "emf") throw std::runtime_error("Metafile images are not converted in this program");
    else return file;
    const std::string out = WithBmpExtension(file);
    SaveBmp(bmp, out);
    return out;
  } catch (const std::exception& e) {
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uPDFPrint\\ConvertToBMP - " + e.what());
    return "";
  }
}

}  // namespace qrv
