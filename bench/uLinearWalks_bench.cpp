// Walks over data-sized lists, each run at n and at 10 n: the ratio of the two times (counter
// "ratio") is about 10 for a walk in linear time and about 100 for one that scans or rebuilds
// per element.
//   - a form definition of n small single-row frames read (its table list made);
//   - n lines of a grid item that allows no duplicates, appended and checked one by one as the
//     import's walk does (each line's fields prepared, the value written back and checked);
//   - an action of n tasks walked;
//   - the count of an XML text of n elements before it is parsed;
//   - a fill of n result rows into a grid field: each row's key looked up (first row by key), then
//     the row added empty and its key written, as the import's fill does;
//   - n lines of a grid item that allows no duplicates in the record store, walked by the save's
//     classic walk (each line's values found, entered, written back and checked);
//   - n store cells of one value under n / 10 parent rows, each checked for a duplicate under its
//     parent and written again, a row inserted and one deleted after every n / 10 checks (each of
//     those moves rows: a pass over the cells of its own).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uXmlDoc.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

#include "CaptureSession.h"

namespace qrv {
namespace {

using bench::CaptureSession;

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `run(n)` and `run(10 n)`; the figures go to the counters.
void AtNAndTenN(benchmark::State& state, const std::function<void(int)>& run) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double once = Seconds([&] { run(n); });
    const double ten = Seconds([&] { run(10 * n); });
    state.SetIterationTime(once + ten);
    state.counters["n_s"] = once;
    state.counters["10n_s"] = ten;
    state.counters["ratio"] = ten / once;
  }
}

std::shared_ptr<XmlDoc> Doc(const std::string& xml) {
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(xml);
  return doc;
}

// n single-row frames of one field each, over a few tables.
void BM_DefinitionOfManyFrames(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    std::string xml = "<root><frames cat=\"tstruct\"><a1>frames</a1></frames>";
    for (int i = 1; i <= n; ++i) {
      const std::string no = std::to_string(i);
      xml += "<dc" + no + " cat=\"dc\"><a3>" + no + "</a3><a5>t" + std::to_string(i % 7) + "</a5><a6>False</a6></dc" +
             no + "><f" + no + " cat=\"field\"><a1>f" + no + "</a1><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6></f" + no +
             ">";
    }
    xml += "</root>";
    TStructDef def(static_cast<IStructureSource*>(nullptr), "frames", "", "", Doc(xml));
    benchmark::DoNotOptimize(def.TableList.size());
  });
}
BENCHMARK(BM_DefinitionOfManyFrames)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

const char* kOrderForm =
    "<root><ord cat=\"tstruct\"><a1>ord</a1><a2>Order</a2></ord>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordh</a5><a6>False</a6></dc1>"
    "<custname cat=\"field\"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>ordl</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>False</a15></item>"
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
    "<a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty></root>";

void BM_NoDuplicatesLines(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TValidate v(s.qrv.get());
    v.sdef = &def;
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    def.SetFieldValue("custname", 1, "Ann", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      def.SetFieldValue(item, r, "I" + std::to_string(r), "", 0, 0, 0);
      def.SetFieldValue(qty, r, "5", "", 0, 0, 0);
      v.RapidPrepareField(item, r);
      v.RapidPrepareField(qty, r);
    }
    benchmark::DoNotOptimize(v.ErrorStr.size());
  });
}
BENCHMARK(BM_NoDuplicatesLines)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_NoDuplicatesLinesOnTheStore(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", s.dbm.get());
    TValidate v(s.qrv.get());
    v.sdef = &def;
    v.SetStoreData(&store);
    pFld item = def.GetField("item"), qty = def.GetField("qty");
    store.SubmitValue(def.GetField("custname"), "custname", 1, "Ann", "", 0, 0, 0);
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "I" + std::to_string(r), "", 0, 0, 0);
      store.SubmitValue(qty, "qty", r, "5", "", 0, 0, 0);
    }
    if (!v.FillAndValidate(false)) state.SkipWithError(v.ErrorStr.c_str());
  });
}
BENCHMARK(BM_NoDuplicatesLinesOnTheStore)->Arg(1'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_StoreCellsOfOneValue(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    TStructDef def(s.qrv.get(), "ord", "", "", Doc(kOrderForm));
    TStoreData store(&def, "ord", nullptr);
    pFld item = def.GetField("item");
    for (int r = 1; r <= n; ++r) {
      store.SubmitValue(item, "item", r, "same", "", 0, 0, 0);
      store.SetParentRowNo("item", r, r % (n / 10 + 1));
    }
    int held = 0;
    for (int r = 1; r <= n; ++r) {
      held += store.OtherRowHolds("item", "same", r, r % (n / 10 + 1));
      store.SubmitValue(item, "item", r, " SAME ", "", 0, 0, 0);
      if (r % (n / 10) == 0) {
        store.InsertRow(2, r);
        store.DeleteRow(2, r);
      }
    }
    benchmark::DoNotOptimize(held);
  });
}
BENCHMARK(BM_StoreCellsOfOneValue)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ActionOfManyTasks(benchmark::State& state) {
  CaptureSession s;
  AtNAndTenN(state, [&](int n) {
    std::string xml = "<tasks localnum=\"1\">";
    for (int i = 0; i < n; ++i) xml += "<d" + std::to_string(i) + " op=\"5\" task=\"clear form\"/>";
    xml += "</tasks>";
    XmlDoc doc;
    doc.LoadXml(xml);
    TDoCoreAction act(s.qrv.get());
    act.root = doc.Root();
    act.Execute();
    benchmark::DoNotOptimize(act.cmdnode.size());
  });
}
BENCHMARK(BM_ActionOfManyTasks)->Arg(15'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_CountBeforeParsing(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    std::string xml = "<r>";
    for (int i = 0; i < n; ++i) xml += "<a b=\"1\"><![CDATA[<x/>]]></a>";
    xml += "</r>";
    XmlDoc doc;
    doc.LoadXml(xml);
    benchmark::DoNotOptimize(doc.Root());
  });
}
BENCHMARK(BM_CountBeforeParsing)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FillRowsByKey(benchmark::State& state) {
  AtNAndTenN(state, [](int n) {
    TRowTextList keys;
    int found = 0;
    for (int i = 1; i <= n; ++i) {
      const std::string key = "k" + std::to_string(i % (n / 2 + 1));
      if (keys.FirstRowHolding(&TValidate::NoDuplicateKey, key) >= 0) {
        ++found;
        continue;
      }
      keys.Append(keys.Count() + 1, "");
      keys.SetValue(keys.Count() - 1, key);
    }
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_FillRowsByKey)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qrv
