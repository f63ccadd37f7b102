// The staging load's side in this program: reading an import file's records and writing them
// as COPY text rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/uStagingFile.h"

namespace {

std::string WriteSample(int rows, bool quoted) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("qrv_staging_bench_" + std::to_string(rows) + (quoted ? "q" : "p") + ".csv"))
                               .string();
  std::ofstream out(path, std::ios::binary);
  out << "ordno,custname,orddate,item,qty,notes\r\n";
  for (int i = 0; i < rows; ++i) {
    out << "A" << i % 1000 << ",Acme Trading,01/02/2025,bolt-" << i << ",10.50,";
    out << (quoted ? "\"a note, with a comma and \"\"quotes\"\"\"" : "a plain note") << "\r\n";
  }
  return path;
}

void BM_ReadAndCopyRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = WriteSample(rows, state.range(1) != 0);
  for (auto _ : state) {
    qrv::TStagingFileReader reader(path, ",", 1, {6});
    qrv::TStagingRecord record;
    int64_t line = 0;
    std::string chunk;
    size_t bytes = 0;
    while (reader.Next(record, line)) {
      record.emplace_back(std::to_string(line));
      qrv::AppendCopyTextRow(chunk, record);
      if (chunk.size() > (1u << 20)) {
        bytes += chunk.size();
        chunk.clear();
      }
    }
    benchmark::DoNotOptimize(bytes += chunk.size());
  }
  state.SetItemsProcessed(state.iterations() * rows);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadAndCopyRows)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
