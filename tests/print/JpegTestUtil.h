// Pictures the image tests make: a JPEG of one colour, written with libjpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

// libjpeg needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace qrv::test {

struct TJpegShape {
  bool Progressive = false;
  bool Grey = false;
};

// A JPEG of one colour (of its grey level when `shape` is grey).
inline void WriteJpeg(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b,
                      TJpegShape shape = {}) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = shape.Grey ? 1 : 3;
  info.in_color_space = shape.Grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (shape.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::string row;
  for (int x = 0; x < w; ++x) {
    if (shape.Grey)
      row += static_cast<char>(r);
    else
      row += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = reinterpret_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

}  // namespace qrv::test
