// Evaluator hot path: a five-operator numeric expression with two variables, prepared once and
// run per row, against the same text evaluated from scratch; and an expression naming N
// variables, whose time per name stays flat from 1,000 to 100,000 names.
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

// "v0+v1+...+v<N-1>" on an evaluator that holds the N variables: each name is resolved once per
// evaluation, and the list of the variables met is asked whether it holds it.
void BM_VariableLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchProvider provider;
  qrv::TEVAL eval(&provider);
  std::string expr;
  for (int i = 0; i < n; ++i) {
    const std::string name = "v" + std::to_string(i);
    eval.RegisterVar(name, 'n', "1");
    if (i > 0) expr += '+';
    expr += name;
  }
  for (auto _ : state) {
    if (!eval.Evaluate(expr)) state.SkipWithError(eval.ErrorMsg.c_str());
    benchmark::DoNotOptimize(eval.Value.data());
  }
  if (eval.Value != std::to_string(n)) state.SkipWithError("wrong sum");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VariableLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
