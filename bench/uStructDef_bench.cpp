// Record buffer and field lookups of a form definition: the cost per call must not grow with
// the number of grid rows or fields.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "definitions/uStructDef.h"

namespace {

using namespace qrv;

IStructureSource* const kNoSource = nullptr;  // a document parsed without a session

// One single-row frame and one grid frame, `fields` fields spread over them.
std::shared_ptr<XmlDoc> MakeForm(int fields) {
  std::string xml = "<root><b cat=\"tstruct\"><a1>b</a1></b>"
                    "<dc1 cat=\"dc\"><a3>1</a3><a5>bh</a5><a6>False</a6></dc1>";
  for (int i = 0; i < fields; ++i) {
    if (i == fields / 2) xml += "<dc2 cat=\"dc\"><a3>2</a3><a5>bd</a5><a6>True</a6></dc2>";
    const std::string n = "Field" + std::to_string(i);
    xml += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a3>Character</a3><a4>20</a4><a5>0</a5>"
           "<a6>accept</a6><a12>True</a12><a15>True</a15></" + n + ">";
  }
  xml += "</root>";
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(xml);
  return doc;
}

void BM_GridSetGetFieldValue(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TStructDef def(kNoSource, "b", "", "", MakeForm(20));
  pFld f = def.GetField("Field15");
  for (int r = 1; r <= rows; ++r) def.SetFieldValue(f, r, "v", "", 1, 0, 0);
  int r = 1;
  for (auto _ : state) {
    def.SetFieldValue(f, r, "value", "", 2, 0, 0);
    benchmark::DoNotOptimize(def.GetFieldValue(f, r));
    r = r == rows ? 1 : r + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridSetGetFieldValue)->Arg(50)->Arg(500)->Arg(5000);

// A transaction of the import: the buffer is emptied and every grid row filled by name.
void BM_GridFillByName(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TStructDef def(kNoSource, "b", "", "", MakeForm(20));
  for (auto _ : state) {
    def.ClearList();
    for (int r = 1; r <= rows; ++r)
      for (int i = 10; i < 20; ++i) def.SetFieldValue("Field" + std::to_string(i), r, "x", "", 0, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * rows * 10);
}
BENCHMARK(BM_GridFillByName)->Arg(50)->Arg(500);

void BM_GetFieldByName(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  TStructDef def(kNoSource, "b", "", "", MakeForm(fields));
  std::vector<std::string> names;
  for (int i = 0; i < fields; ++i) names.push_back("FIELD" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(def.GetField(names[i]));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFieldByName)->Arg(20)->Arg(200)->Arg(2000);

void BM_ParseForm(benchmark::State& state) {
  auto doc = MakeForm(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStructDef def(kNoSource, "b", "", "", doc);
    benchmark::DoNotOptimize(def.fcount);
  }
}
BENCHMARK(BM_ParseForm)->Arg(200);

}  // namespace
