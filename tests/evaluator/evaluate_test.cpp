/*
 * Evaluates expressions through one TEVAL and compares the value text, the result type, the error
 * text and the trace lines with what is expected. Evaluate returns a success flag and leaves its
 * outcome in Value, ErrorMsg and ExpressionType, so a check has to read them before the next
 * evaluation. Variables are registered first, since the expressions name them. Some tests step in
 * further by overriding CallFunction, by assigning a host event or by running a prepared
 * expression through its handle.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"

namespace qrv {
namespace {

class EvaluateTest : public ::testing::Test {
 protected:
  // Declared before eval, which keeps its address: members are built in this order and destroyed
  // in reverse, so the provider outlives the evaluator.
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};

  // Suits only expressions that should succeed: a failure is reported but the test goes on with
  // whatever Value holds. Expected failures call Evaluate directly.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
};

struct Case {
  const char* expr;
  const char* value;
};

TEST_F(EvaluateTest, OperatorsAndPriorities) {
  eval.RegisterVar("a", 'n', "4");
  // Comparison binds tighter than +, so "a + 1 > 3" is 4 + (1 > 3), that is 4 + 0, while the
  // bracketed form compares 5 with 3. Equal priorities run from the left: 7 - 2 - 1 is 4, not 6.
  // Dividing by zero gives 0 and no error, and = on text tells upper from lower case.
  const Case cases[] = {
      {"1+2*3", "7"},        {"2*3+1", "7"},          {"(1+2)*3", "9"},
      {"a + 1 > 3", "4"},    {"(a + 1) > 3", "1"},    {"10/4", "2.5"},
      {"10/0", "0"},         {"-5", "5"},             {"0-5", "-5"},
      {"{abc} + {def}", "abcdef"}, {"{a,b(c)}", "a,b(c)"}, {"{x} = {X}", "0"},
      {"{b} > {a}", "1"},    {"hello", "hello"},      {"a b", ""},
      {"eval({1+1})", "2"},  {"1 = 1 & 2 = 2", "1"},  {"1 = 2 | 2 = 2", "1"},
      {"{b} $ {abc}", "1"},  {"ab{cd}ef", "abcdef"},  {"7 - 2 - 1", "4"},
      {"2.5 * 4", "10"},     {"1 / 4 * 2", "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
}

// A rule's result holds for the language's "1" and for an iif's {T}; nothing else holds.
TEST_F(EvaluateTest, RuleResultsHold) {
  eval.RegisterVar("qty", 'n', "7");
  struct Rule {
    const char* expr;
    const char* value;
    bool holds;
  };
  // Being non-zero is not enough to hold: qty alone gives "7" and does not. A lower-case {t} holds
  // like {T}, but the whole word {true} does not.
  const Rule rules[] = {
      {"qty > 5", "1", true},   {"qty > 100", "0", false},          {"qty = 7 & qty < 10", "1", true},
      {"iif(qty > 5, {T}, {F})", "T", true}, {"iif(qty > 100, {T}, {F})", "F", false},
      {"{t}", "t", true},       {"{true}", "true", false},          {"qty", "7", false},
      {"{}", "", false},
  };
  for (const Rule& r : rules) {
    EXPECT_EQ(Eval(r.expr), r.value) << r.expr;
    // Reads the Value left by the Eval just above, so no other evaluation may come between the two
    // checks.
    EXPECT_EQ(IsTrueResult(eval.Value), r.holds) << r.expr;
  }
}

TEST_F(EvaluateTest, ResultTypes) {
  eval.RegisterVar("qty", 'n', "3");
  Eval("{abc} + {def}");
  EXPECT_EQ(eval.ExpressionType, 'c');
  Eval("qty * 2");
  EXPECT_EQ(eval.ExpressionType, 'n');
  Eval("upper({abc})");
  EXPECT_EQ(eval.Value, "ABC");
  EXPECT_EQ(eval.ExpressionType, 'c');
  // A bare literal, with no operator, call or variable to give it a type, is reported as 'v', not
  // as the number it looks like.
  Eval("5");
  EXPECT_EQ(eval.ExpressionType, 'v');
}

TEST_F(EvaluateTest, ParserErrors) {
  EXPECT_FALSE(eval.Evaluate("}"));
  // The two messages differ in one capital letter: this one answers a stray closing brace, the
  // other an unmatched closing bracket. The comparison is exact, so both spellings matter.
  EXPECT_EQ(eval.ErrorMsg, "Invalid expression");
  EXPECT_FALSE(eval.Evaluate("1)"));
  EXPECT_EQ(eval.ErrorMsg, "Invalid Expression");
  // A function's name without its brackets is an error, and the failed evaluation leaves Value
  // empty.
  EXPECT_FALSE(eval.Evaluate("upper"));
  EXPECT_TRUE(eval.Value.empty());
  // An unclosed literal does not leak into the next evaluation.
  EXPECT_TRUE(eval.Evaluate("{abc"));
  EXPECT_EQ(Eval("1+1"), "2");
}

TEST_F(EvaluateTest, DatesCompareByTheLastTypedOperand) {
  eval.RegisterVar("d", 'd', "15/03/2024");
  EXPECT_EQ(Eval("{01/02/2024} < d"), "1");  // as dates
  EXPECT_EQ(Eval("d > {01/02/2024}"), "1");  // as text: "15/..." > "01/..."
  EXPECT_EQ(Eval("d > {20/01/2024}"), "0");  // text says no, though the date is later
  // The operands of the line above, swapped: d is now last, so 20 January and 15 March are
  // compared as dates.
  EXPECT_EQ(Eval("{20/01/2024} < d"), "1");
  EXPECT_EQ(Eval("d - {10/03/2024}"), "");  // "-" on text gives no result of its own
  // With d last the difference is taken in days: 10 March less 15 March is -5.
  EXPECT_EQ(Eval("{10/03/2024} - d"), "-5");
}

TEST_F(EvaluateTest, VariablesAndUsedList) {
  eval.RegisterVar("Price", 'n', "2.5");
  eval.RegisterVar("name", 'c', "");
  // Emptied so that the size checked below counts only names used by the three evaluations that
  // follow.
  eval.Varsused.clear();
  EXPECT_EQ(Eval("PRICE * 2"), "5");
  EXPECT_EQ(Eval("name + {x}"), "x");  // a blank value travels as an empty operand
  EXPECT_EQ(Eval("isempty(name)"), "T");
  // The list grows across evaluations and holds a name once, in lower case and in order of first
  // use: name occurs in two expressions but takes one entry.
  ASSERT_EQ(eval.Varsused.size(), 2u);
  EXPECT_EQ(eval.Varsused[0], "price");
  EXPECT_EQ(eval.Varsused[1], "name");
}

TEST_F(EvaluateTest, CallsRunInnerFirstWithTheirArguments) {
  struct Recording : TEVAL {
    using TEVAL::TEVAL;
    std::vector<std::string> calls;
    void CallFunction(const std::string& FName, TParamArray& A, int n, std::string& r) override {
      r.clear();
      // The base runs first, so that what is put in r afterwards is the result the expression
      // sees.
      TEVAL::CallFunction(FName, A, n, r);
      if (FName == "f" || FName == "g") {
        // Arguments count from 1, so A[1] is the first one written between the brackets.
        calls.push_back(FName + "(" + A[1] + "|" + A[2] + ")");
        r = FName + A[1];
      }
    }
  };
  Recording rec(&provider);
  rec.RegisterFnc("f", 'c');
  rec.RegisterFnc("g", 'c');
  ASSERT_TRUE(rec.Evaluate("f(g(x), 2)"));
  ASSERT_EQ(rec.calls.size(), 2u);
  // g was given one argument, so its second reads as empty.
  EXPECT_EQ(rec.calls[0], "g(x|)");
  EXPECT_EQ(rec.calls[1], "f(gx|2)");
  EXPECT_EQ(rec.Value, "fgx");
  rec.calls.clear();
  ASSERT_TRUE(rec.Evaluate("f()"));
  // The arguments of the earlier f call are gone: without any of its own, f sees two empty ones.
  EXPECT_EQ(rec.calls[0], "f(|)");
}

TEST_F(EvaluateTest, HostActionErrorIsRaised) {
  eval.OnSave = [&](const std::string&) {
    // A handler reports its failure through this shared field; the text it returns does not keep
    // Evaluate from throwing.
    provider.gf().ErrorInActionExecution = "save failed";
    return std::string("x");
  };
  EXPECT_THROW(
      {
        try {
          eval.Evaluate("save({f})");
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "save failed");
          // Thrown again so that EXPECT_THROW still sees the exception once its message has been
          // checked.
          throw;
        }
      },
      std::exception);
}

TEST_F(EvaluateTest, TraceLinesOnlyWhileTracing) {
  std::vector<std::string> lines;
  TDoDebug& debug = *provider.gf().DoDebug;
  debug.Msg = [&](const std::string& s) { lines.push_back(s); };
  eval.RegisterVar("a", 'n', "4");
  ASSERT_TRUE(eval.Evaluate("a + upper({x})"));
  EXPECT_TRUE(lines.empty());
  debug.isservice = true;  // no trace file is touched
  debug.SetActive(true);
  ASSERT_TRUE(eval.Evaluate("a + upper({x})"));
  // The trace follows the order of work: the expression, the variable's value, the call and its
  // result, then the whole. The text operand comes last, so + joins 4 and X to 4X.
  const std::vector<std::string> expected{"   Evaluating a + upper({x})", "   a = 4",
                                          "   Calling function upper", "   Result of upper = X",
                                          "   Result = 4X"};
  EXPECT_EQ(lines, expected);
  lines.clear();
  EXPECT_FALSE(eval.Evaluate("1)"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "   Error while evaluating - Invalid Expression");
  lines.clear();
  const int h = eval.Prepare("a * 2");
  // Drops whatever Prepare traced, leaving only the lines of the run itself.
  lines.clear();
  ASSERT_TRUE(eval.EvalPrepared(h));
  // A prepared run traces the variable it reads, but no opening or result line.
  EXPECT_EQ(lines, std::vector<std::string>{"   a = 4"});
}

}  // namespace
}  // namespace qrv
namespace qrv {
namespace {

// The empty literal {} is an operand: "(f > {}) | (f = {})" compares f with the empty text twice,
// not f with the first comparison's result, alone, in a call's argument and prepared alike.
TEST_F(EvaluateTest, TheEmptyLiteralIsAnOperandLikeAnyOther) {
  eval.RegisterVar("f", 'c', "a");
  eval.RegisterVar("e", 'c', "");
  // With f = "a", both f < {} and f = {} are 0, so the iif gives F; with the empty e the second
  // comparison is 1 and it gives T.
  const Case cases[] = {
      {"(f > {}) | (f = {})", "1"},
      {"(f = {}) | (f > {})", "1"},
      {"iif ((f > {}) | (f = {}), {T} , {F})", "T"},
      {"iif ((f > {}), {T} , {F})", "T"},
      {"iif ((f < {}) | (f = {}), {T} , {F})", "F"},
      {"iif ((e > {}) | (e = {}), {T} , {F})", "T"},
      {"iif ((e < {}) | (e = {}), {T} , {F})", "T"},
      {"(e = {}) & (f # {})", "1"},
      {"{} + f + {}", "a"},
      {"{}", ""},
      {"iif (f = {}, {T}, {})", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    // Repeats the case through a handle, as the prepared run must agree with Evaluate. A negative
    // handle means that nothing was prepared, so the test stops before using it.
    const int handle = eval.Prepare(c.expr);
    ASSERT_GE(handle, 0) << c.expr;
    ASSERT_TRUE(eval.EvalPrepared(handle)) << c.expr;
    EXPECT_EQ(eval.Value, c.value) << "prepared: " << c.expr;
  }
}

}  // namespace
}  // namespace qrv
