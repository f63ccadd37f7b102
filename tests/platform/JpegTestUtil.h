// Pictures the image tests make: JPEGs of one colour written with libjpeg (JpegBytes.h), as
// files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/JpegBytes.h"

namespace qrv::test {

inline void WriteJpeg(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b,
                      TJpegShape shape = {}) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << JpegBytes(w, h, r, g, b, shape);
  out.close();
  ASSERT_TRUE(out) << path;
}

}  // namespace qrv::test
