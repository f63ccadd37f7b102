// JPEG pictures the image tests and benchmarks make with libjpeg, in memory: of one colour,
// and progressive ones whose last scan is repeated.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// libjpeg needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace qrv::test {

struct TJpegShape {
  bool Progressive = false;
  bool Grey = false;
  bool Cmyk = false;  // CMYK as Adobe writes it (its marker, inverted samples), as libjpeg does
};

// A JPEG of one colour (of its grey level when `shape` is grey; of the CMYK that shows r, g, b
// when it is CMYK: inverted, C, M, Y stored as r, g, b and no black).
inline std::string JpegBytes(int w, int h, unsigned char r, unsigned char g, unsigned char b, TJpegShape shape = {}) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  const int components = shape.Grey ? 1 : shape.Cmyk ? 4 : 3;
  info.input_components = components;
  info.in_color_space = shape.Grey ? JCS_GRAYSCALE : shape.Cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (shape.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::string row;
  for (int x = 0; x < w; ++x) {
    if (shape.Grey)
      row += static_cast<char>(r);
    else if (shape.Cmyk)
      row += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\xff'};
    else
      row += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = reinterpret_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// A progressive JPEG of w x h grey pixels whose last scan (its marker, its tables before it and
// its data) stands `times` times before the end: each copy is one more pass of the decoder over
// the picture's blocks, for a few hundred bytes.
inline std::string JpegRepeatingItsLastScan(int w, int h, int times) {
  const std::string jpeg = JpegBytes(w, h, 128, 128, 128, {true, true});
  const std::size_t last = jpeg.rfind("\xFF\xDA");
  const std::size_t end = jpeg.size() - 2;  // the end marker
  std::string out = jpeg.substr(0, end);
  const std::string scan = jpeg.substr(last, end - last);
  for (int i = 1; i < times; ++i) out += scan;
  return out + "\xFF\xD9";
}

}  // namespace qrv::test
