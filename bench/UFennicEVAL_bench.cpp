// Form-data functions on the import path: expressions of an imported form reading the
// definition buffer through the evaluator.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "definitions/uStructDef.h"
#include "definitions/uStructDefAccess.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uRecordAccess.h"
#include "session/uGeneralFunctions.h"

namespace {

using namespace qrv;

class SessionProvider : public TEvalProvider {
 public:
  TGeneralFunctions& gf() override { return gf_; }
  std::string DbType() const override { return "postgre"; }
  std::unique_ptr<TEvalQuery> NewQuery(const std::string&) override {
    throw std::runtime_error("no database");
  }

 private:
  TGeneralFunctions gf_;
};

std::shared_ptr<XmlDoc> GridForm() {
  auto doc = std::make_shared<XmlDoc>();
  doc->LoadXml(
      "<root><b cat=\"tstruct\"><a1>b</a1></b>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>bh</a5><a6>False</a6></dc1>"
      "<docno cat=\"field\"><a1>docno</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6></docno>"
      "<dc2 cat=\"dc\"><a3>2</a3><a5>bd</a5><a6>True</a6></dc2>"
      "<item cat=\"field\"><a1>item</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6></item>"
      "<qty cat=\"field\"><a1>qty</a1><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6></qty>"
      "</root>");
  return doc;
}

struct Fixture {
  explicit Fixture(int rows) : def(static_cast<IStructureSource*>(nullptr), "b", "", "", GridForm()), access(&def) {
    for (int r = 1; r <= rows; ++r) {
      def.SetFieldValue("item", r, r % 3 == 0 ? "B" : "A", "", 0, 0, 0);
      def.SetFieldValue("qty", r, std::to_string(r) + ".25", "", 0, 0, 0);
    }
    eval.SetStructDef(&access);
  }
  SessionProvider provider;
  TStructDef def;
  TStructDefAccess access;
  TFennicEVAL eval{&provider};
};

void BM_TotalOfAGridColumn(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.eval.Evaluate("total({qty})");
    benchmark::DoNotOptimize(f.eval.Value);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TotalOfAGridColumn)->Arg(10)->Arg(100)->Arg(1000);

void BM_SumByClassification(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.eval.Evaluate("sum({item}, {A}, {qty})");
    benchmark::DoNotOptimize(f.eval.Value);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumByClassification)->Arg(10)->Arg(100)->Arg(1000);

// One row's value per call: the cost must not grow with the rows.
void BM_GetValueOfARow(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const int handle = f.eval.Prepare("getvalue({qty}, 7) * 2");
  for (auto _ : state) {
    f.eval.EvalPrepared(handle);
    benchmark::DoNotOptimize(f.eval.Value);
  }
}
BENCHMARK(BM_GetValueOfARow)->Arg(10)->Arg(1000);

void BM_FormatAmount(benchmark::State& state) {
  SessionProvider provider;
  TFennicEVAL eval(&provider);
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval.FormatAmount(-1234567.891, 2, "t", "f", "Dr", "Cr"));
  }
}
BENCHMARK(BM_FormatAmount);

// A record of fields that hold only expressions.
class FieldsOnly : public IRecordAccess {
 public:
  FieldsOnly() : IRecordAccess(kStorePolicy) {}
  std::map<std::string, std::string> expressions;
  bool GetField(std::string_view name, TRecordField& field) override {
    const auto it = expressions.find(std::string(name));
    if (it == expressions.end()) return false;
    field = TRecordField{"c", 10, 0, it->second};
    return true;
  }
  void ForEachCell(std::string_view, const TCellVisitor&) override {}
  bool FindCell(std::string_view, int, const TCellVisitor&) override { return false; }
  double GetIdValue(std::string_view, int) override { return 0; }
  double GetParentDocId(int, int) override { return 0; }
  TRecordWrite WriteValue(std::string_view, int, const std::string&, std::string&) override {
    return TRecordWrite::NoField;
  }
};

// 31 fields, each naming the next twice through getdependency: inside the depth limit the
// evaluations would number 2^31; the step budget (the default) ends them. The time is that of
// one such evaluation, to its refusal.
void BM_GetDependencyChainToTheStepBudget(benchmark::State& state) {
  SessionProvider provider;
  TFennicEVAL eval(&provider);
  FieldsOnly record;
  for (int k = 1; k <= 31; ++k) {
    const std::string next = "getdependency({f" + std::to_string(k + 1) + "})";
    record.expressions["f" + std::to_string(k)] = next + " + " + next;
  }
  eval.SetStoreData(&record);
  for (auto _ : state) {
    if (eval.Evaluate("getdependency({f1})")) state.SkipWithError("not refused");
  }
  if (eval.ErrorMsg.find("maxevalsteps") == std::string::npos) state.SkipWithError(eval.ErrorMsg.c_str());
}
BENCHMARK(BM_GetDependencyChainToTheStepBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 evaluations entered through getdependency from an expression that also holds a literal
// of N bytes: the time of one entered evaluation does not grow with the text around it.
void BM_EvaluationsEnteredFromALongExpression(benchmark::State& state) {
  SessionProvider provider;
  TFennicEVAL eval(&provider);
  FieldsOnly record;
  record.expressions["a"] = "1";
  eval.SetStoreData(&record);
  std::string expr = "{" + std::string(static_cast<size_t>(state.range(0)), 'x') + "}";
  for (int k = 0; k < 1000; ++k) expr += "+getdependency({a})";
  for (auto _ : state) {
    if (!eval.Evaluate(expr)) state.SkipWithError(eval.ErrorMsg.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EvaluationsEnteredFromALongExpression)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
