// Number text as the import writes it into statements (record ids, amounts and quotients) and
// reads it from the file's cells.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/uFormatSettings.h"

namespace {

using namespace qrv;

std::vector<double> Values(int kind) {
  std::vector<double> out;
  for (int i = 0; i < 1000; ++i) {
    if (kind == 0) out.push_back(100010000000001.0 + i * 7919);  // record ids
    if (kind == 1) out.push_back((i * 12347 % 1000000) / 100.0);  // amounts with two decimals
    if (kind == 2) out.push_back((i + 1) / 7.0);                  // quotients with 15 digits
  }
  return out;
}

void BM_FloatToStr(benchmark::State& state) {
  const FormatSettings fs;
  const std::vector<double> values = Values(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (double v : values) benchmark::DoNotOptimize(FloatToStr(v, fs));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FloatToStr)->ArgName("ids_amounts_quotients")->Arg(0)->Arg(1)->Arg(2);

void BM_FloatToStrFixed(benchmark::State& state) {
  const FormatSettings fs;
  const std::vector<double> values = Values(1);
  for (auto _ : state)
    for (double v : values) benchmark::DoNotOptimize(FloatToStrFixed(v, 2, fs));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FloatToStrFixed);

// The cells' texts of the same values, read back.
void BM_TryStrToFloat(benchmark::State& state) {
  const FormatSettings fs;
  std::vector<std::string> texts;
  for (double v : Values(static_cast<int>(state.range(0)))) texts.push_back(FloatToStr(v, fs));
  for (auto _ : state)
    for (const std::string& t : texts) {
      double v = 0;
      benchmark::DoNotOptimize(TryStrToFloat(t, fs, v));
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_TryStrToFloat)->ArgName("ids_amounts_quotients")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
