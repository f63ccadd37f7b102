// The expression evaluator: the input's first line is an expression, each further line a
// variable ("<type letter><name>=<value>", the letter c, n, d or t), a field of the record
// ("@<name>=<expression>"), whose expression getdependency evaluates, or a column of the rows
// every select answers ("?<column>=<value>|<value>|..."), read by the SQL functions. The
// expression is evaluated, and prepared and run, with the variables, under a budget. There is no
// database, no file and no network: the SQL functions reach an in-memory driver, and a function
// outside the evaluator's own computations and the SQL functions is refused as no function of
// this harness.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "FuzzInput.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"
#include "evaluator/uRecordAccess.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace {

// The columns every select answers, each a list of values; a shorter column is NULL (empty) in
// the rows past its end.
struct TRows {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> values;
  int count = 0;
};

// A query of the in-memory driver: a select opens the harness's rows, any other statement runs
// and answers nothing; its ":name" parameters are bound from the variables as on a database.
class TMemoryQuery : public qrv::TEvalQuery {
 public:
  explicit TMemoryQuery(const TRows* rows) : rows_(rows) {}
  void SetSqlText(const std::string& sql) override { sql_ = sql; }
  const std::string& SqlText() const override { return sql_; }
  std::vector<std::string> ParamNames() override { return {}; }
  void AssignParam(int, const std::string&, const std::string&) override {}
  bool Open(std::uint64_t) override {
    if (!qrv::parse::StartsWithText(qrv::parse::TrimView(sql_), "select")) throw std::runtime_error("not a select");
    open_ = true;
    return true;
  }
  std::uint64_t HeldBytes() const override { return 0; }
  void ExecSQL() override {}
  void Close() override { open_ = false; }
  int FieldIndex(const std::string& name) const override {
    for (size_t i = 0; i < rows_->names.size(); ++i)
      if (qrv::parse::SameText(rows_->names[i], name)) return static_cast<int>(i);
    return -1;
  }
  bool FieldIsNumeric(int) const override { return false; }
  int RecordCount() const override { return open_ ? rows_->count : 0; }
  std::string FieldText(int row, int field) const override {
    const std::vector<std::string>& column = rows_->values[static_cast<size_t>(field)];
    return static_cast<size_t>(row) < column.size() ? column[static_cast<size_t>(row)] : std::string();
  }

 private:
  const TRows* rows_;
  std::string sql_;
  bool open_ = false;
};

class TMemoryDatabase : public qrv::TEvalProvider {
 public:
  TMemoryDatabase() : gf_(std::make_unique<qrv::TGeneralFunctions>()) {
    if (gf_->DoDebug) gf_->DoDebug->Qrv_logfname = "/dev/null";
  }
  qrv::TGeneralFunctions& gf() override { return *gf_; }
  std::string DbType() const override { return "postgre"; }
  std::unique_ptr<qrv::TEvalQuery> NewQuery(const std::string&) override {
    return std::make_unique<TMemoryQuery>(&rows);
  }
  TRows rows;

 private:
  std::unique_ptr<qrv::TGeneralFunctions> gf_;
};

// A record of fields that hold no values, only expressions.
class TFieldsOnly : public qrv::IRecordAccess {
 public:
  TFieldsOnly() : IRecordAccess(qrv::kStorePolicy) {}
  std::map<std::string, std::string> expressions;  // lower-cased name

  bool GetField(std::string_view name, qrv::TRecordField& field) override {
    const auto it = expressions.find(qrv::parse::Lower(name));
    if (it == expressions.end()) return false;
    field = qrv::TRecordField{"c", 10, 0, it->second};
    return true;
  }
  void ForEachCell(std::string_view, const qrv::TCellVisitor&) override {}
  bool FindCell(std::string_view, int, const qrv::TCellVisitor&) override { return false; }
  double GetIdValue(std::string_view, int) override { return 0; }
  double GetParentDocId(int, int) override { return 0; }
  qrv::TRecordWrite WriteValue(std::string_view, int, const std::string&, std::string&) override {
    return qrv::TRecordWrite::NoField;
  }
};

// The functions that compute from their arguments alone (no clock, no random numbers), and
// savetrans, answered by TNestedSaves.
const std::unordered_set<std::string>& Computations() {
  static const std::unordered_set<std::string> names = {
      "power", "abs", "isempty", "isemptyvalue", "upper", "lower", "dtoc", "cmonthyear", "ctod",
      "makedate", "rnd", "stuff", "round", "iif", "amtword", "curramtword", "val", "str", "substr",
      "addtodate", "dayofdate", "monthofdate", "yearofdate", "mandy", "dayselapsed", "timeelapsed",
      "getlength", "addtotime", "formatdatetime", "addtomonth", "lastdayofmonth", "validencodedate",
      "eval", "trim", "regvar", "isvarempty", "extractnum", "trimspace", "findandreplace", "mod",
      "convertmd5", "qrvceil", "qrvfloor", "days360", "networkdays", "encryptstr", "decryptstr",
      "formatamount", "formataccamount", "leftpad", "pad", "getinteger", "getmod", "getdependency",
      // the SQL functions, on the in-memory driver
      "firesql", "sqlget", "sqlnext", "sqlprior", "sqlfirst", "sqllast", "sqlreccount", "sqleof", "sqlbof",
      "findrecord", "getdelimitedstr",
      // nested saves, answered by a save that evaluates its form's expression again
      "savetrans",
  };
  return names;
}

class THarnessEval : public qrv::TFennicEVAL {
 public:
  using qrv::TFennicEVAL::TFennicEVAL;
  void CallFunction(const std::string& FName, qrv::TParamArray& FParam, int ParamCount,
                    std::string& Result) override {
    if (!Computations().count(FName)) throw qrv::EEvalError(FName + " is no function of this harness");
    qrv::TFennicEVAL::CallFunction(FName, FParam, ParamCount, Result);
  }
};

// savetrans answered as an owner answers it with a save: the input's expression evaluated
// again on an evaluator of its own on the same session, which answers savetrans the same way.
// Nested work ends at its limit, and every evaluator spends the outermost one's budget; past
// kMostAnswers answers (an evaluator made for each is not charged) it answers at once.
struct TNestedSaves {
  static constexpr int kMostAnswers = 256;
  qrv::TEvalProvider& provider;
  qrv::IRecordAccess& record;
  std::string expr;
  int answers = 0;

  void Answer(qrv::TFennicEVAL& eval) {
    eval.OnSaveTrans = [this]() -> std::string {
      if (++answers > kMostAnswers) return "";
      THarnessEval inner(&provider);
      inner.SetStoreData(&record);
      Answer(inner);
      return inner.Evaluate(expr) ? inner.Value : "@error*" + inner.ErrorMsg;
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string expr(input.substr(0, eol));
  TMemoryDatabase provider;
  THarnessEval eval(&provider);
  // A tenth of the default budget: an input that spends it whole ends within the fuzzer's time
  // limit under the sanitizers.
  qrv::TEvalBudget budget;
  budget.MaxSteps /= 10;
  budget.MaxBytes /= 10;
  eval.SetBudget(budget);
  TFieldsOnly record;
  eval.SetStoreData(&record);
  for (size_t at = eol; at != std::string_view::npos && at < input.size();) {
    const size_t next = input.find('\n', at + 1);
    const std::string_view line = input.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    at = next;
    const size_t eq = line.find('=');
    if (line.size() < 2 || eq == std::string_view::npos || eq < 2) continue;
    if (line[0] == '@') {
      record.expressions[qrv::parse::Lower(line.substr(1, eq - 1))] = std::string(line.substr(eq + 1));
      continue;
    }
    if (line[0] == '?') {
      TRows& rows = provider.rows;
      rows.names.emplace_back(line.substr(1, eq - 1));
      std::vector<std::string>& column = rows.values.emplace_back();
      for (size_t from = eq + 1;;) {
        const size_t bar = line.find('|', from);
        column.emplace_back(line.substr(from, bar == std::string_view::npos ? bar : bar - from));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
      }
      rows.count = std::max(rows.count, static_cast<int>(column.size()));
      continue;
    }
    const char type = line[0] == 'n' || line[0] == 'd' || line[0] == 't' ? line[0] : 'c';
    eval.RegisterVar(std::string(line.substr(1, eq - 1)), type, std::string(line.substr(eq + 1)));
  }
  TNestedSaves saves{provider, record, expr, 0};
  saves.Answer(eval);
  // Running out of memory is the evaluation's limit "memory": for the fuzzer it is the finding
  // that an input was not refused naming a limit before.
  const auto outOfMemory = [&] { return eval.ErrorMsg.rfind("Not enough memory to evaluate", 0) == 0; };
  qrv::fuzz::Refusing([&] {
    if (!eval.Evaluate(expr) && outOfMemory()) throw std::bad_alloc();
  });
  qrv::fuzz::Refusing([&] {
    try {
      const int handle = eval.Prepare(expr);
      if (handle < 0 && outOfMemory()) throw std::bad_alloc();
      if (handle >= 0) eval.EvalPrepared(handle);
    } catch (const qrv::EEvalLimit& e) {
      if (e.Limit() == "memory") throw std::bad_alloc();
      throw;
    }
  });
  return 0;
}
