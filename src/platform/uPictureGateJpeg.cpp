// JPEG pictures through libjpeg, from memory, bounded in pixels, in the library's own memory and
// in work.
//
// Work: a progressive (or multi-scan) picture is read whole into the library's coefficient
// buffer before its first row comes out, and every scan is a pass over the blocks of the
// components it names, however few bytes it takes: a file of 140 KB repeating one scan a
// thousand times once took half a minute. The progress monitor, called before every row of
// blocks a scan reads, counts the rows read; past maxjpegscans times the picture's blocks the
// decoding stops. A scan of one of three equal components counts a third.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// libjpeg needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "platform/uPictureGate.h"

namespace qrv {

namespace {

constexpr std::uint64_t kBufferSlack = 16u << 20;

// What the decoding holds across libjpeg's jumps: its address goes to the library (as its
// client data), so none of it stays in a register that a jump back to setjmp would leave stale.
struct TJpegRead {
  TPicture picture;
  std::vector<std::uint8_t> cmykRow;
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool overScans = false;
  bool counting = false;  // while the scans are read into the coefficient buffer
  int scan = 0;           // the scan and its rows of blocks counted so far
  JDIMENSION rows = 0;
  std::uint64_t blocksRead = 0;  // blocks the scans read so far
  std::uint64_t blocksAllowed = 0;
};

TJpegRead& ReadOf(j_common_ptr info) { return *reinterpret_cast<TJpegRead*>(info->client_data); }

[[noreturn]] void OnJpegError(j_common_ptr info) {
  TJpegRead& r = ReadOf(info);
  (*info->err->format_message)(info, r.message);
  std::longjmp(r.jump, 1);
}

// Warnings (a corrupt stretch the library passes over) are not written anywhere.
void OnJpegMessage(j_common_ptr) {}

// The blocks one row of the current scan holds: a row of its MCUs, or of its component's
// blocks when it names one.
std::uint64_t BlocksPerRow(const jpeg_decompress_struct& info) {
  if (info.comps_in_scan == 1 && info.cur_comp_info[0])
    return std::uint64_t{info.cur_comp_info[0]->width_in_blocks} *
           static_cast<std::uint64_t>(info.cur_comp_info[0]->v_samp_factor);
  if (info.comps_in_scan > 1) return std::uint64_t{info.MCUs_per_row} * static_cast<std::uint64_t>(info.blocks_in_MCU);
  return 0;
}

void OnJpegProgress(j_common_ptr common) {
  TJpegRead& r = ReadOf(common);
  if (!r.counting) return;
  const auto& info = *reinterpret_cast<j_decompress_ptr>(common);
  // called before every step of the input side: the rows the scan completed since the last call
  if (info.input_scan_number != r.scan) {
    r.scan = info.input_scan_number;
    r.rows = 0;
  }
  if (info.input_iMCU_row <= r.rows) return;
  r.blocksRead += std::uint64_t{info.input_iMCU_row - r.rows} * BlocksPerRow(info);
  r.rows = info.input_iMCU_row;
  if (r.blocksRead <= r.blocksAllowed) return;
  r.overScans = true;
  std::longjmp(r.jump, 1);
}

std::uint64_t PictureBlocks(const jpeg_decompress_struct& info) {
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks += std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  return blocks;
}

// CMYK as Adobe writes it (inverted, the APP14 marker present) or as it stands, to RGB.
void CmykRowToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      const unsigned c = inverted ? cmyk[i] : 255u - cmyk[i];
      rgb[i] = static_cast<std::uint8_t>((c * k + 127u) / 255u);
    }
  }
}

void CheckHeader(const jpeg_decompress_struct& info, const TFileLimits& limits, const std::string& name) {
  CheckFileLimit(std::uint64_t{info.image_width} * info.image_height, limits.MaxImagePixels, "maximagepixels",
                 "The picture " + name, "pixels");
  const J_COLOR_SPACE cs = info.jpeg_color_space;
  const bool known = (cs == JCS_GRAYSCALE && info.num_components == 1) ||
                     ((cs == JCS_YCbCr || cs == JCS_RGB) && info.num_components == 3) ||
                     ((cs == JCS_CMYK || cs == JCS_YCCK) && info.num_components == 4);
  if (!known)
    throw EPictureError("The picture " + name + " is a JPEG of " + std::to_string(info.num_components) +
                        " components in a colour space this program does not draw");
}

}  // namespace

// Every object with a destructor is made before setjmp; the library's calls between it and
// the end jump back only to it.
TPicture DecodeJpeg(std::string_view bytes, const TFileLimits& limits, const std::string& name) {
  jpeg_decompress_struct info{};
  TJpegRead r;
  TPicture& picture = r.picture;
  std::vector<std::uint8_t>& cmykRow = r.cmykRow;
  info.err = jpeg_std_error(&r.err);
  r.err.error_exit = OnJpegError;
  r.err.output_message = OnJpegMessage;
  info.client_data = &r;
  if (setjmp(r.jump)) {
    jpeg_destroy_decompress(&info);
    if (r.overScans)
      throw EFileLimit("The picture " + name +
                       " reads more scans than the limit maxjpegscans = " + std::to_string(limits.MaxJpegScans) +
                       " (each scan counted by the part of the picture it covers)");
    throw EPictureError("The picture " + name + ": JPEG error #" + r.message);
  }
  jpeg_create_decompress(&info);
  info.client_data = &r;
  r.progress.progress_monitor = OnJpegProgress;
  info.progress = &r.progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  try {
    // The frame header's size is checked before the library allocates anything for pixels: a
    // progressive picture's start allocates its whole coefficient buffer.
    CheckHeader(info, limits, name);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  const std::uint64_t pixels = std::uint64_t{info.image_width} * info.image_height;
  // The library's own buffers (the coefficients: two bytes of every sample) are held to what
  // full components of the picture's size take.
  info.mem->max_memory_to_use =
      static_cast<long>(pixels * 2 * static_cast<std::uint64_t>(info.num_components) + kBufferSlack);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool inverted = info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  r.blocksAllowed = PictureBlocks(info) * limits.MaxJpegScans;
  r.counting = true;
  jpeg_start_decompress(&info);
  r.counting = false;
  picture.Width = static_cast<int>(info.output_width);
  picture.Height = static_cast<int>(info.output_height);
  picture.Grey = info.out_color_space == JCS_GRAYSCALE;
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * picture.Channels();
  picture.Pixels.resize(stride * info.output_height);
  if (cmyk) cmykRow.resize(static_cast<std::size_t>(info.output_width) * 4);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* out = picture.Pixels.data() + info.output_scanline * stride;
    JSAMPROW row = cmyk ? cmykRow.data() : out;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    if (cmyk) CmykRowToRgb(cmykRow.data(), out, info.output_width, inverted);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(picture);
}

}  // namespace qrv
