// The import script's joiner over a thread's script: two tables' single-row inserts, every
// value a literal, as the import writes them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "import/uScriptJoin.h"

namespace {

std::vector<std::string> Script(int records) {
  std::vector<std::string> script;
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    script.push_back("insert into ordh (ordhid, code, party, amount, odate, remarks) values (" + n + ", 'C" + n +
                     "', 'Party name ''" + std::to_string(i % 97) + "''', " + std::to_string(i * 1.5) +
                     ", to_timestamp('01/02/2025 10:11:12', 'dd/mm/yyyy hh24:mi:ss'), 'a remark of some length');");
    script.push_back("insert into ordd (orddid, ordhid, item, qty) values (" + n + ", " + n + ", 'bolt', 10);");
  }
  return script;
}

void BM_JoinAndBatchAScript(benchmark::State& state) {
  const std::vector<std::string> script = Script(static_cast<int>(state.range(0)));
  const qrv::TInsertTarget h{"ordh", true, {}, {},
                             {{"ordhid", "numeric"}, {"code", "varchar"}, {"party", "varchar"},
                              {"amount", "numeric"}, {"odate", "timestamp"}, {"remarks", "varchar"}}};
  const qrv::TInsertTarget d{"ordd", true, {"ordh"}, {},
                             {{"orddid", "numeric"}, {"ordhid", "numeric"}, {"item", "varchar"}, {"qty", "numeric"}}};
  const qrv::TInsertTargetLookup lookup = [&](const std::string& t) -> const qrv::TInsertTarget* {
    return t == "ordh" ? &h : t == "ordd" ? &d : nullptr;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(qrv::InsertTables(script));
    qrv::TScriptPart part = qrv::BatchInserts(qrv::GroupInsertRuns(script, lookup), lookup, "s_");
    benchmark::DoNotOptimize(part);
    benchmark::DoNotOptimize(qrv::JoinConsecutiveInserts(script));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_JoinAndBatchAScript)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
