// Expressions a hostile writer of definitions could store: each is evaluated in a child process
// under an address-space cap, and is refused naming its limit or done, within the cap and a
// processor-time guard. A small sound expression of each kind still gives its result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EvalFixture.h"
#include "UFennicEVALFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"
#include "session/uLocalProps.h"

namespace qrv {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kCap = 2ull << 30;
// Under the sanitizers the guard only ends a hang; the release build takes a fraction of it.
constexpr std::uint64_t kCpuGuardSeconds = 60;

std::string Times(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Nested(const std::string& call, size_t depth, const std::string& inner) {
  return Times(call + "(", depth) + inner + std::string(depth, ')');
}

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> vars;  // text variables
  std::string expr;
  const char* refused;  // the text of the refusal; "" when the expression is done
  const char* value;    // the value when it is done
  std::vector<std::pair<std::string, std::string>> fields = {};  // the record's fields and their expressions
};

// Evaluates in this process as a script does, where a function's failure fails the line:
// "refused: <message>" or "value: <value>".
std::string EvaluateCase(const Case& c) {
  test::SessionOnlyProvider provider;
  TFennicEVAL eval(&provider);
  eval.raiseonactionerr = true;
  test::MemoryStore store;
  for (const auto& [name, expression] : c.fields) store.fields[name] = TRecordField{"c", 10, 0, expression};
  eval.SetStoreData(&store);
  for (const auto& [name, value] : c.vars) eval.RegisterVar(name, 'c', value);
  try {
    if (!eval.Evaluate(c.expr)) return "refused: " + eval.ErrorMsg;
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
  return "value: " + eval.Value;
}

TEST(HostileExpressions, AreRefusedNamingTheirLimitOrDoneWithinTheCap) {
  const std::string megabyte(1 << 20, 'a');
  // Holes of 3 GiB and of 256 MiB: the files take no room on the disk; their folder goes
  // however the test ends.
  const test::TempFolder folder;
  const std::string sparse = folder / "sparse";
  { std::ofstream(sparse) << "x"; }
  std::filesystem::resize_file(sparse, 3ull << 30);
  const std::string quarterGiB = folder.Path() + "/quarter";
  { std::ofstream(quarterGiB) << "x"; }
  std::filesystem::resize_file(quarterGiB, 256ull << 20);
  const std::string kNested = "Evaluations enter each other at most 32 deep";
  const std::string kBytes = "An evaluation builds or copies at most 268435456 bytes of values (maxevalbytes)";
  // A megabyte compared with itself in each term: two mentions a term.
  const auto mentions = [](size_t n) { return "0" + Times("+(f=f)", n / 2); };
  const std::string kilobyte(1000, 'b');
  const std::string sixtyThousand(60000, 'a');
  // 31 fields, each naming the next twice: inside the depth limit, 2^31 evaluations
  std::vector<std::pair<std::string, std::string>> chain;
  for (int k = 1; k <= 31; ++k) {
    const std::string next = "getdependency({f" + std::to_string(k + 1) + "})";
    chain.emplace_back("f" + std::to_string(k), next + " + " + next);
  }
  const Case cases[] = {
      {"eval of a value that names itself", {{"f", "eval(f)"}}, "eval(f)",
       "eval evaluates its result again at most 16 times", ""},
      {"eval of two values naming each other", {{"f", "eval(g)"}, {"g", "eval(f)"}}, "eval(f)",
       "eval evaluates its result again at most 16 times", ""},
      {"eval of a value that grows fourfold each time", {{"x", "eval(x+{+}+x+{+}+x+{+}+x+{+})"}}, "eval(x)",
       "An expression holds at most 65536 function calls", ""},
      {"200,000 nested trim(", {}, Nested("trim", 200000, "x"), "An expression nests at most 256 brackets and calls",
       ""},
      {"200,000 nested trim( through eval", {{"v", Nested("trim", 200000, "x")}}, "eval(v)",
       "An expression nests at most 256 brackets and calls", ""},
      {"200,000 nested brackets", {}, Nested("", 200000, "1"), "An expression nests at most 256 brackets and calls",
       ""},
      {"70,000 calls in a row", {}, "0" + Times("+abs(1)", 70000), "An expression holds at most 65536 function calls",
       ""},
      {"60,000 calls in a row", {}, "0" + Times("+abs(1)", 60000), "", "60000"},
      {"pad width 10^9", {}, "pad({x}, 1000000000, {*})", "pad pads to at most 1000000 characters", ""},
      {"leftpad width 10^9", {}, "leftpad({x}, 1000000000, {*})", "leftpad pads to at most 1000000 characters", ""},
      {"formatamount 10^9 decimals", {}, "formatamount(15, 1000000000, {t}, {t}, {}, {})",
       "formatamount takes at most 100 decimals", ""},
      {"formataccamount 10^9 decimals", {}, "formataccamount(15, 1000000000, {t}, {t}, {a}, {br})",
       "formataccamount takes at most 100 decimals", ""},
      {"curramtword 10^9 decimals", {}, "curramtword(12.5, {Dollars}, {Cents}, {f}, 1000000000)",
       "curramtword takes at most 100 decimals", ""},
      {"findandreplace of each letter of a megabyte by the megabyte", {{"v", megabyte}}, "findandreplace(v, {a}, v)",
       "findandreplace makes a text of at most 67108864 bytes", ""},
      {"addtomonth of 2,000,000,000 months", {}, "addtomonth({15/03/2024}, 2000000000)",
       "Invalid argument to date encode", ""},
      {"addtomonth of the least whole number of months", {}, "addtomonth({15/03/2024}, {-2147483648})",
       "Invalid argument to date encode", ""},
      {"fileencode64 of a file of 3 GiB", {{"f", sparse}}, "fileencode64(f)",
       "has more than 268435456 bytes, the most an expression reads whole", ""},
      {"a megabyte joined to itself 100 times", {{"v", megabyte}}, "v" + Times("+v", 99),
       "The operator + joins texts of at most 67108864 bytes", ""},
      {"a field naming itself through getdependency", {}, "getdependency({a})", kNested.c_str(), "",
       {{"a", "getdependency({a})"}}},
      {"a field naming itself twice through getdependency", {}, "getdependency({a})", kNested.c_str(), "",
       {{"a", "getdependency({a}) + getdependency({a})"}}},
      {"a field naming itself three times through getdependency", {}, "getdependency({a})", kNested.c_str(), "",
       {{"a", "getdependency({a}) + getdependency({a}) + getdependency({a})"}}},
      {"two fields naming each other through getdependency", {}, "getdependency({a})", kNested.c_str(), "",
       {{"a", "getdependency({b})"}, {"b", "getdependency({a})"}}},
      {"a megabyte named 2,000 times", {{"f", megabyte}}, mentions(2000), kBytes.c_str(), ""},
      {"a megabyte named 6,000 times", {{"f", megabyte}}, mentions(6000), kBytes.c_str(), ""},
      {"a megabyte named 2,000 times through eval", {{"f", megabyte}, {"g", mentions(2000)}}, "eval(g)",
       kBytes.c_str(), ""},
      {"a megabyte named 6,000 times through eval", {{"f", megabyte}, {"g", mentions(6000)}}, "eval(g)",
       kBytes.c_str(), ""},
      {"500 calls of a findandreplace building 60 MB", {{"v", sixtyThousand}, {"w", kilobyte}},
       "0" + Times("+getlength(findandreplace(v,{a},w))", 500), kBytes.c_str(), ""},
      {"65,535 calls of a findandreplace building 60 MB", {{"v", sixtyThousand}, {"w", kilobyte}},
       "0" + Times("+(findandreplace(v,{a},w)={})", 65535), kBytes.c_str(), ""},
      {"fileencode64 of a file of 256 MiB named ten times", {{"f", quarterGiB}},
       "0" + Times("+getlength(fileencode64(f))", 10), kBytes.c_str(), ""},
      {"a chain of 31 fields each naming the next twice through getdependency", {}, "getdependency({f1})",
       "An evaluation takes at most 10000000 steps (maxevalsteps)", "", chain},
      {"amtword(1e308)", {}, "amtword(1e308)", "amtword spells amounts of at most 26 digits", ""},
      {"curramtword(1e308)", {}, "curramtword(1e308, {Dollars}, {Cents}, {f}, 2)",
       "curramtword spells amounts of at most 26 digits", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TCappedRun run =
        test::RunUnderMemoryCap(kCap, [&]() -> std::string { return EvaluateCase(c); }, kCpuGuardSeconds);
    std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.what,
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    if (*c.refused)
      EXPECT_THAT(run.Text, AllOf(StartsWith("refused: "), HasSubstr(c.refused))) << run.Text.substr(0, 200);
    else
      EXPECT_EQ(run.Text, std::string("value: ") + c.value);
  }
}

TEST(HostileExpressions, SoundExpressionsOfEachKindKeepTheirResults) {
  test::SessionOnlyProvider provider;
  TFennicEVAL eval(&provider);
  eval.RegisterVar("f", 'c', "eval(g)");
  eval.RegisterVar("g", 'c', "1+2");
  // v1 names v2 through eval, and so on to v16, whose value is evaluated last: 16 evaluations
  // of a result, the most there may be; w1 to w17 take one more.
  for (int k = 1; k <= 15; ++k) eval.RegisterVar("v" + std::to_string(k), 'c', "eval(v" + std::to_string(k + 1) + ")");
  eval.RegisterVar("v16", 'c', "4*5");
  for (int k = 1; k <= 16; ++k) eval.RegisterVar("w" + std::to_string(k), 'c', "eval(w" + std::to_string(k + 1) + ")");
  eval.RegisterVar("w17", 'c', "4*5");
  const struct {
    std::string expr;
    const char* value;
  } cases[] = {
      {"eval({1+1})", "2"},
      {"eval(f)", "3"},
      {"eval(v1)", "20"},
      {Nested("trim", 255, "{ x }"), "x"},
      {Nested("", 256, "7"), "7"},
      {"pad({ab}, 5, {*})", "ab***"},
      {"leftpad({42}, 5, {0})", "00042"},
      {"getlength(pad({x}, 1000000, {*}))", "1000000"},
      {"formatamount(1234.5, 2, {t}, {t}, {Dr}, {Cr})", "1,234.50 Cr"},
      {"formatamount(1.5, 100, {f}, {t}, {}, {})", "1.5000000000000000000000"},
      {"formataccamount({-1234.5}, 2, {t}, {t}, {a}, {br})", "(1,234.50)"},
      {"curramtword(7, {Dollars}, {Cents}, {f}, 0)", "Dollars Seven only"},
      {"curramtword(0.5, {Dollars}, {Cents}, {f}, 2)", "Cents Fifty only"},
      // A function that fails gives no value and logs why; a script's line fails instead.
      {"pad({x}, 1000001, {*})", ""},
      {"findandreplace({a-b-c}, {-}, {+})", "a+b+c"},
      {"addtomonth({15/03/2024}, 1200)", "15/03/2124"},
      {"addtomonth({15/03/2024}, {-27})", "15/12/2021"},
      // 26 digits: the most an amount in words spells, each digit as written (not the nearest
      // double's, 95000000000000005385486336).
      {"amtword(95000000000000000000000000)", "Rupees Ninety Five Thousand Crores Crores Crores  only"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(eval.Evaluate(c.expr)) << c.expr.substr(0, 80) << ": " << eval.ErrorMsg;
    EXPECT_EQ(eval.Value, c.value) << c.expr.substr(0, 80);
  }
  EXPECT_FALSE(eval.Evaluate("eval(w1)"));
  EXPECT_EQ(eval.ErrorMsg, "eval evaluates its result again at most 16 times");
}

// A prepared expression whose eval result names itself fails its run naming the limit, as an
// error of the run does; run in a child under the guard, so a bound undone fails the case, not
// the test program.
TEST(HostileExpressions, APreparedEvalOfAValueThatNamesItselfFails) {
  const test::TCappedRun run = test::RunUnderMemoryCap(
      kCap,
      []() -> std::string {
        test::SessionOnlyProvider provider;
        TEVAL eval(&provider);
        eval.RegisterVar("f", 'c', "eval(f)");
        const int handle = eval.Prepare("eval(f)");
        if (handle < 0) return "not prepared: " + eval.ErrorMsg;
        std::string text;
        try {
          eval.EvalPrepared(handle);
          text = "no error";
        } catch (const EEvalError& e) {
          text = std::string("refused: ") + e.what();
        }
        eval.RegisterVar("f", 'c', "eval({2*3})");
        if (!eval.EvalPrepared(handle)) return text + "; then failed: " + eval.ErrorMsg;
        return text + "; then " + eval.Value;
      },
      kCpuGuardSeconds);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_THAT(run.Text, AllOf(StartsWith("refused: "), HasSubstr("eval evaluates its result again at most 16 times"),
                              HasSubstr("; then 6")))
      << run.Text;
}

// Under both error policies the outermost evaluation of getdependency({a}) fails with `text`,
// and its prepared run raises the limit `limit` with that text.
void ExpectTheOutermostEvaluationFails(TFennicEVAL& eval, const std::string& text, const std::string& limit) {
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "a failing call raises" : "a failing call gives the empty value");
    eval.raiseonactionerr = raise;
    try {
      EXPECT_FALSE(eval.Evaluate("getdependency({a})")) << eval.Value;
      EXPECT_EQ(eval.ErrorMsg, text);
    } catch (const EEvalError& e) {
      ADD_FAILURE() << "the outermost Evaluate raised " << e.what();
    }
    const int handle = eval.Prepare("getdependency({a})");
    ASSERT_GE(handle, 0) << eval.ErrorMsg;
    try {
      eval.EvalPrepared(handle);
      ADD_FAILURE() << "no error: " << eval.Value;
    } catch (const EEvalLimit& e) {
      EXPECT_EQ(e.Limit(), limit);
      EXPECT_EQ(e.what(), text);
    }
  }
}

// A limit met by an evaluation a call entered fails the outermost evaluation whatever the
// error policy; a plain failure of a function still gives its empty value.
TEST(HostileExpressions, ALimitOfANestedEvaluationReachesTheOutermostCaller) {
  test::SessionOnlyProvider provider;
  TFennicEVAL eval(&provider);
  test::MemoryStore store;
  store.fields["a"] = TRecordField{"c", 10, 0, "getdependency({a})"};
  store.fields["b"] = TRecordField{"c", 10, 0, "rate * 2 + pad({x}, 1000000000, {*})"};
  eval.SetStoreData(&store);
  ExpectTheOutermostEvaluationFails(eval, "Evaluations enter each other at most 32 deep", "nested evaluations");
  eval.raiseonactionerr = false;
  eval.RegisterVar("rate", 'n', "3");
  ASSERT_TRUE(eval.Evaluate("getdependency({b})")) << eval.ErrorMsg;
  EXPECT_EQ(eval.Value, "rate");
}

// The budget belongs to one outermost evaluation: it starts again with the next, an evaluation
// entered from within a call spends the same one, and it is the local properties' to set. The
// rows of bytes are decided by one value built, not by the copies the evaluator makes of it.
TEST(HostileExpressions, TheBudgetIsEachOutermostEvaluationsAndASetting) {
  test::SessionOnlyProvider provider;
  XmlDoc props;
  ParseLocalProps("<root><maxevalbytes>8000</maxevalbytes><maxevalsteps>1000</maxevalsteps></root>", props);
  provider.gf().LocalProps = props.Root();
  TFennicEVAL eval(&provider);
  EXPECT_EQ(eval.Budget().MaxBytes, 8000u);
  EXPECT_EQ(eval.Budget().MaxSteps, 1000u);
  test::MemoryStore store;
  store.fields["a"] = TRecordField{"c", 10, 0, "getlength(pad({x}, 5000, {*}))"};
  eval.SetStoreData(&store);
  const char* kBytes = "An evaluation builds or copies at most 8000 bytes of values (maxevalbytes)";
  const char* kSteps = "An evaluation takes at most 1000 steps (maxevalsteps)";
  // A token is a step: "0" and a thousand "+1" are 1,001 of them.
  const std::string steps1000 = "0" + Times("+1", 999), steps1001 = "0" + Times("+1", 1000);
  const struct {
    std::string expr;
    const char* refused;  // "" when it is done
  } cases[] = {
      {"getlength(pad({x}, 1500, {*}))", ""},
      {"getlength(pad({x}, 8001, {*}))", kBytes},
      {"getdependency({a})", ""},
      // The call on the right runs first: its 5,000 bytes are spent when the field's expression,
      // entered through getdependency, builds its own 5,000.
      {"getdependency({a}) + getlength(pad({x}, 5000, {*}))", kBytes},
      // the exact edge of the steps, twice: each outermost evaluation has all of them
      {steps1000, ""},
      {steps1000, ""},
      {steps1001, kSteps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    const bool done = eval.Evaluate(c.expr);
    EXPECT_EQ(done, !*c.refused) << eval.ErrorMsg;
    if (*c.refused) EXPECT_THAT(eval.ErrorMsg, StartsWith(c.refused));
  }
}

// A host event of a field's expression, entered through getdependency, runs out of memory: the
// outermost evaluation fails with the memory limit whatever the error policy, never with the
// empty value a failed function gives; the next evaluation runs as usual.
TEST(HostileExpressions, RunningOutOfMemoryInANestedCallFailsTheOutermostEvaluation) {
  test::SessionOnlyProvider provider;
  TFennicEVAL eval(&provider);
  test::MemoryStore store;
  store.fields["a"] = TRecordField{"c", 10, 0, "getcell({x}, {y}, {z})"};
  eval.SetStoreData(&store);
  eval.OnGetCell = [](const std::string&, const std::string&, const std::string&) -> std::string {
    throw std::bad_alloc();
  };
  ExpectTheOutermostEvaluationFails(eval, "Not enough memory to evaluate getcell({x}, {y}, {z})", "memory");
  eval.OnGetCell = [](const std::string&, const std::string&, const std::string&) { return std::string("ok"); };
  ASSERT_TRUE(eval.Evaluate("getcell({x}, {y}, {z})")) << eval.ErrorMsg;
  EXPECT_EQ(eval.Value, "ok");
}

// A variable that takes a new value while an evaluation runs: the tokens resolved before keep
// the value they named.
TEST(HostileExpressions, AVariableWrittenDuringAnEvaluationKeepsItsValueForItsTokens) {
  test::SessionOnlyProvider provider;
  TEVAL eval(&provider);
  // long enough to be referred to, not copied, by its tokens
  const std::string a(300, 'a'), z(300, 'z'), y(300, 'y');
  eval.RegisterVar("x", 'c', a);
  eval.RegisterVar("z", 'c', z);
  eval.RegisterVar("y", 'c', y);
  ASSERT_TRUE(eval.Evaluate("x + regvar({x}, {c}, z) + x")) << eval.ErrorMsg;
  EXPECT_EQ(eval.Value, a + a);
  ASSERT_TRUE(eval.Evaluate("x + x")) << eval.ErrorMsg;
  EXPECT_EQ(eval.Value, z + z);
  const int handle = eval.Prepare("x + regvar({x}, {c}, y) + x");
  ASSERT_GE(handle, 0) << eval.ErrorMsg;
  ASSERT_TRUE(eval.EvalPrepared(handle));
  EXPECT_EQ(eval.Value, y + y);  // the prepared run reads the values after its calls, as before
}

}  // namespace
}  // namespace qrv
