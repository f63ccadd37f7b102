// The own-file check of a data file while the register holds the files a run has written: the
// log and trace folders registered at the start, then each trace file as it is written (a run
// of 1,000 jobs on 21 threads writes about 21,000). And the registration itself: each file the
// run writes is registered once it exists, by its name and its device and inode.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

struct TRun {
  std::string dir, dataFile;
  int registered = 0;

  TRun() {
    std::string tmpl = (fs::temp_directory_path() / "qrv_own_bench_XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    fs::create_directories(dir + "/RapidImportTraces");
    fs::create_directories(dir + "/in");
    WriteStringToFile(dir + "/znapps.xml", "<connections/>");
    dataFile = dir + "/in/orders.csv";
    WriteStringToFile(dataFile, "a,b\n");
    RegisterOwnFile(dir + "/znapps.xml");
    RegisterOwnFolder(dir + "/RapidImportTraces");
  }
  ~TRun() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Registers written trace files up to `count`.
  void WriteTraces(int count) {
    for (; registered < count; ++registered) {
      const std::string file = dir + "/RapidImportTraces/job" + std::to_string(registered) + ".txt";
      WriteStringToFile(file, "trace\n");
      RegisterOwnFile(file);
    }
  }
};

TRun& Run() {
  static TRun run;
  return run;
}

void BM_CheckFileForData(benchmark::State& state) {
  TRun& run = Run();
  run.WriteTraces(static_cast<int>(state.range(0)));
  for (auto _ : state) CheckFileForData(run.dataFile);
}
BENCHMARK(BM_CheckFileForData)->ArgName("registered")->Arg(20)->Arg(21000)->Unit(benchmark::kMicrosecond);

// Registering one more written file (made before the timing) while the register holds
// `registered` files.
void BM_RegisterWrittenFile(benchmark::State& state) {
  TRun& run = Run();
  run.WriteTraces(static_cast<int>(state.range(0)));
  std::vector<std::string> files;
  for (int i = 0; i < 2000; ++i) {
    files.push_back(run.dir + "/RapidImportTraces/new" + std::to_string(state.range(0)) + "_" + std::to_string(i) + ".txt");
    WriteStringToFile(files.back(), "trace\n");
  }
  size_t next = 0;
  for (auto _ : state) RegisterOwnFile(files[next++ % files.size()]);
}
BENCHMARK(BM_RegisterWrittenFile)->ArgName("registered")->Arg(20)->Arg(21000)->Unit(benchmark::kMicrosecond);

}  // namespace
