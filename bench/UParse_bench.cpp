// Evaluator hot path: a five-operator numeric expression with two variables, prepared once and
// run per row, against the same text evaluated from scratch.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "evaluator/UParse.h"
#include "session/uGeneralFunctions.h"

namespace {

class BenchProvider : public qrv::TEvalProvider {
 public:
  qrv::TGeneralFunctions& gf() override { return gf_; }
  std::string DbType() const override { return "postgre"; }
  std::unique_ptr<qrv::TEvalQuery> NewQuery(const std::string&) override {
    throw std::runtime_error("no database");
  }

 private:
  qrv::TGeneralFunctions gf_;
};

const char* const kExpr = "(qty * price - discount) * 2 + qty / 4";

void BM_EvalPrepared(benchmark::State& state) {
  BenchProvider provider;
  qrv::TEVAL eval(&provider);
  const int qty = eval.RegisterVar("qty", 'n', "12");
  eval.RegisterVar("price", 'n', "7.5");
  eval.RegisterVar("discount", 'n', "3");
  const int h = eval.Prepare(kExpr);
  if (h < 0) state.SkipWithError("prepare failed");
  int row = 0;
  for (auto _ : state) {
    if ((++row & 1023) == 0) eval.SetVarValue(qty, 'n', std::to_string(row & 0xffff));
    eval.EvalPrepared(h);
    benchmark::DoNotOptimize(eval.Value.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalPrepared);

void BM_Evaluate(benchmark::State& state) {
  BenchProvider provider;
  qrv::TEVAL eval(&provider);
  eval.RegisterVar("qty", 'n', "12");
  eval.RegisterVar("price", 'n', "7.5");
  eval.RegisterVar("discount", 'n', "3");
  const std::string expr = kExpr;
  for (auto _ : state) {
    eval.Evaluate(expr);
    benchmark::DoNotOptimize(eval.Value.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Evaluate);

}  // namespace
