// The picture gate's JPEG decoding: a progressive picture of 5000 x 5000 grey pixels whose last
// scan stands 1,000 times (140 KB; every scan a pass over all its blocks) is refused by its scan
// count, and should be in well under a second; beside it the same picture with its six scans,
// decoded whole.
//
//   build/rel/bench/uPictureGate_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "platform/uPictureGate.h"

namespace {

using namespace qrv;

std::string GreyJpeg(int side) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = info.image_height = static_cast<JDIMENSION>(side);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::string row(static_cast<std::size_t>(side), '\x80');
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

std::string RepeatingItsLastScan(const std::string& jpeg, int times) {
  const std::size_t last = jpeg.rfind("\xFF\xDA"), end = jpeg.rfind("\xFF\xD9");
  std::string out = jpeg.substr(0, end);
  for (int i = 1; i < times; ++i) out += jpeg.substr(last, end - last);
  return out + "\xFF\xD9";
}

void BM_JpegOfAThousandScansRefused(benchmark::State& state) {
  const std::string hostile = RepeatingItsLastScan(GreyJpeg(5000), 1000);
  for (auto _ : state) {
    try {
      DecodePicture(hostile, TFileLimits{}, "scans.jpg");
      state.SkipWithError("decoded");
    } catch (const EFileLimit&) {
    }
  }
  state.counters["bytes"] = static_cast<double>(hostile.size());
}
BENCHMARK(BM_JpegOfAThousandScansRefused)->Unit(benchmark::kMillisecond);

void BM_ProgressiveJpegDecoded(benchmark::State& state) {
  const std::string plain = GreyJpeg(5000);
  for (auto _ : state) benchmark::DoNotOptimize(DecodePicture(plain, TFileLimits{}, "plain.jpg").Pixels.data());
}
BENCHMARK(BM_ProgressiveJpegDecoded)->Unit(benchmark::kMillisecond);

}  // namespace
