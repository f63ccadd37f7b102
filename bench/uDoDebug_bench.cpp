// Registering secrets and redacting a line that holds each of them once, for growing numbers of
// secrets: both should grow with the number, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "session/uDoDebug.h"

namespace qrv {
namespace {

std::string Secret(int i) { return "tok-" + std::to_string(i) + "-z"; }

void BM_AddSecrets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TDoDebug d;
    for (int i = 0; i < n; ++i) d.AddSecret(Secret(i));
    benchmark::DoNotOptimize(d.Secrets().size());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AddSecrets)->RangeMultiplier(4)->Range(1000, 16000)->Complexity();

// The first Redact after the secrets change builds the index; later ones reuse it.
void BM_RedactLineOfAllSecrets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TDoDebug d;
  std::string line;
  for (int i = 0; i < n; ++i) {
    d.AddSecret(Secret(i));
    line += Secret(i) + " ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(d.Redact(line));
  state.SetComplexityN(n);
}
BENCHMARK(BM_RedactLineOfAllSecrets)->RangeMultiplier(4)->Range(1000, 16000)->Complexity();

// Registering and the first redaction together, as an API call with many masked members does.
void BM_AddThenRedact(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string line;
  for (int i = 0; i < n; ++i) line += Secret(i) + " ";
  for (auto _ : state) {
    TDoDebug d;
    for (int i = 0; i < n; ++i) d.AddSecret(Secret(i));
    benchmark::DoNotOptimize(d.Redact(line));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AddThenRedact)->RangeMultiplier(4)->Range(1000, 16000)->Complexity();

}  // namespace
}  // namespace qrv
