// The picture gate's JPEG decoding: a progressive picture of 5000 x 5000 grey pixels whose last
// scan stands 1,000 times (140 KB; every scan a pass over all its blocks) is refused by its scan
// count, and should be in well under a second; beside it the same picture with its six scans,
// decoded whole.
//
//   build/rel/bench/uPictureGate_bench

#include <benchmark/benchmark.h>

#include <string>

#include "platform/JpegBytes.h"  // of tests/
#include "platform/uPictureGate.h"

namespace {

using namespace qrv;

void BM_JpegOfAThousandScansRefused(benchmark::State& state) {
  const std::string hostile = test::JpegRepeatingItsLastScan(5000, 5000, 1000);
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
  const std::string plain = test::JpegBytes(5000, 5000, 128, 128, 128, {true, true});
  for (auto _ : state) benchmark::DoNotOptimize(DecodePicture(plain, TFileLimits{}, "plain.jpg").Pixels.data());
}
BENCHMARK(BM_ProgressiveJpegDecoded)->Unit(benchmark::kMillisecond);

}  // namespace
