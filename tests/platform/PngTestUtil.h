// PNG pictures the image tests make with libpng, in memory: any colour type, bit depth and
// interlace, each sample given by a function of its place.
#pragma once

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::test {

struct TPngShape {
  int ColourType = PNG_COLOR_TYPE_RGB;
  int Depth = 8;
  bool Interlaced = false;
  // palette entries (R, G, B) and their alpha (tRNS) for a palette picture
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;
  // extra chunks written before the pixels: name and data
  std::vector<std::pair<std::string, std::string>> Chunks;
};

// The picture's samples: sample(x, y, k) for each of the colour type's samples k, at its depth.
using TPngSample = std::function<unsigned(int x, int y, int k)>;

inline int PngSamples(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // a palette index
  }
}

inline std::string PngBytes(int w, int h, const TPngShape& shape, const TPngSample& sample) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), shape.Depth, shape.ColourType,
               shape.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!shape.Palette.empty()) png_set_PLTE(png, info, shape.Palette.data(), static_cast<int>(shape.Palette.size()));
  if (!shape.PaletteAlpha.empty())
    png_set_tRNS(png, info, shape.PaletteAlpha.data(), static_cast<int>(shape.PaletteAlpha.size()), nullptr);
  std::vector<png_unknown_chunk> chunks(shape.Chunks.size());
  for (std::size_t i = 0; i < shape.Chunks.size(); ++i) {
    std::copy_n(shape.Chunks[i].first.c_str(), 5, chunks[i].name);
    chunks[i].data = reinterpret_cast<png_bytep>(const_cast<char*>(shape.Chunks[i].second.data()));
    chunks[i].size = shape.Chunks[i].second.size();
    chunks[i].location = PNG_HAVE_IHDR;
  }
  if (!chunks.empty()) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_unknown_chunks(png, info, chunks.data(), static_cast<int>(chunks.size()));
  }
  png_write_info(png, info);
  const int samples = PngSamples(shape.ColourType);
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * samples * shape.Depth + 7) / 8;
  std::vector<png_byte> rows(rowBytes * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    png_bytep row = rows.data() + rowBytes * static_cast<std::size_t>(y);
    std::size_t bit = 0;
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < samples; ++k, bit += static_cast<std::size_t>(shape.Depth)) {
        const unsigned v = sample(x, y, k);
        if (shape.Depth == 16) {
          row[bit / 8] = static_cast<png_byte>(v >> 8);
          row[bit / 8 + 1] = static_cast<png_byte>(v);
        } else {
          row[bit / 8] |= static_cast<png_byte>(v << (8 - shape.Depth - bit % 8));
        }
      }
  }
  std::vector<png_bytep> pointers(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    pointers[static_cast<std::size_t>(y)] = rows.data() + rowBytes * static_cast<std::size_t>(y);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace qrv::test
