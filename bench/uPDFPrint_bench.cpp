// Placing the controls of a PDF layout: one control group of n controls (texts, and every
// fiftieth a grid of two rows, which moves the controls after it), flowing over pages of the
// page body, each control found and named among the components made so far. The cost per
// control must not grow with n: BM_PlaceControlsRatio places n and 10 n controls and gives the
// ratio of the two times (10 for a linear walk).
//
//   build/rel/bench/uPDFPrint_bench --benchmark_filter=Ratio

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "platform/uPaths.h"
#include "print/uPDFPrint.h"
#include "session/uGeneralFunctions.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

std::string Layout(int controls) {
  std::string xml =
      "<pdf name=\"bench\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
      "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>";
  for (int i = 0; i < controls; ++i) {
    const std::string name = "c" + std::to_string(i), top = std::to_string(i * 12);
    if (i % 50 == 49)
      xml += "<g name=\"" + name + "\" type=\"grid\" top=\"" + top +
             "\" left=\"10\" height=\"24\" width=\"100\" rows=\"2\" trcount=\"1\" rowheight=\"10\" cols=\"1\" "
             "colnames=\"a,\" colwidths=\"80,\" startrow=\"1\"/>";
    else
      xml += "<t name=\"" + name + "\" type=\"textbox\" top=\"" + top +
             "\" left=\"10\" height=\"10\" width=\"200\" constant=\"text " + std::to_string(i) + "\"/>";
  }
  return xml + "</p1></controls></page></pdf>";
}

struct TSession {
  std::string dir;
  std::unique_ptr<TDBManager> dbm;
  TSession() {
    std::string tmpl = (fs::temp_directory_path() / "qrv_pdf_bench_XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    WriteStringToFile(dir + "/znapps.xml", "<connections/>");
    dbm = std::make_unique<TDBManager>(dir + "/znapps.xml", dir);
    dbm->gf->StartPath = dir + "/";
  }
  ~TSession() {
    dbm.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The build of CreatePDF up to the writing: the page settings read, the groups placed and
// filled, their pages made and their controls drawn as components.
double PlaceSeconds(TSession& s, const std::string& xml) {
  XmlDoc doc;
  doc.LoadXml(xml);
  TPDFPrint pdf(s.dbm.get());
  pdf.PDFXML = &doc;
  pdf.enode = doc.Root();
  const auto start = std::chrono::steady_clock::now();
  pdf.PlaceControls();
  pdf.RemoveRepeatedBands();
  benchmark::DoNotOptimize(pdf.pgcount);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlaceControls(benchmark::State& state) {
  TSession s;
  const std::string xml = Layout(static_cast<int>(state.range(0)));
  for (auto _ : state) state.SetIterationTime(PlaceSeconds(s, xml));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlaceControls)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlaceControlsRatio(benchmark::State& state) {
  TSession s;
  const int n = static_cast<int>(state.range(0));
  const std::string small = Layout(n), large = Layout(10 * n);
  double ratio = 0, t1 = 0, t10 = 0;
  for (auto _ : state) {
    t1 = PlaceSeconds(s, small);
    t10 = PlaceSeconds(s, large);
    ratio = t10 / t1;
  }
  state.counters["n_s"] = t1;
  state.counters["10n_s"] = t10;
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_PlaceControlsRatio)->Arg(10'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
