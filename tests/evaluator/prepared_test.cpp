/*
 * Compiles expressions once with Prepare and runs them through EvalPrepared, checking that a
 * handle follows the variables' current values and leaves the evaluator fit for further use. A run
 * leaves its text in Value and its type in ExpressionType, so both must be read before the next
 * evaluation. Failed compiles and failing runs are covered as well.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"

namespace qrv {
namespace {

class PreparedTest : public ::testing::Test {
 protected:
  // A failed run is recorded without ending the test, and whatever Value then holds is returned.
  std::string Run(int handle) {
    EXPECT_TRUE(eval.EvalPrepared(handle));
    return eval.Value;
  }
  // Declared before the evaluator, which is built with its address and so must be destroyed first.
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
};

// With 4 and 2 the result is 12 - 2 + 1 = 11; with 10 and 5 it is 30 - 2 + 1 = 29.
TEST_F(PreparedTest, OneHandleRunTwiceWithDifferentValues) {
  const int a = eval.RegisterVar("a", 'n', "4");
  const int b = eval.RegisterVar("b", 'n', "2");
  const int h = eval.Prepare("(a + b) * 2 - a / b + 1");
  ASSERT_GE(h, 0);
  // A copy, so the later comparison shows that running a handle leaves its compiled list
  // unchanged.
  const std::vector<std::string> tokens = eval.PrepList[h].ExprList;
  EXPECT_EQ(Run(h), "11");
  EXPECT_EQ(eval.ExpressionType, 'n');
  eval.SetVarValue(a, 'n', "10");
  eval.SetVarValue(b, 'n', "5");
  EXPECT_EQ(Run(h), "29");
  EXPECT_EQ(eval.PrepList[h].ExprList, tokens);
  // The same text evaluated plainly agrees.
  ASSERT_TRUE(eval.Evaluate("(a + b) * 2 - a / b + 1"));
  EXPECT_EQ(eval.Value, "29");
}

// Names are looked up when the handle runs, so a variable registered after Prepare takes effect
// without compiling again.
TEST_F(PreparedTest, VariableRegisteredAfterPrepare) {
  const int h = eval.Prepare("later * 3");
  ASSERT_GE(h, 0);
  EXPECT_EQ(Run(h), "0");  // "later" is a plain word: no number
  const int idx = eval.RegisterVar("later", 'n', "2");
  EXPECT_EQ(Run(h), "6");
  eval.SetVarValue(idx, 'n', "7");
  EXPECT_EQ(Run(h), "21");
}

TEST_F(PreparedTest, CallsAndLiterals) {
  const int q = eval.RegisterVar("qty", 'n', "5");
  const int h = eval.Prepare("iif(qty > 0, {in}, {out})");
  ASSERT_GE(h, 0);
  EXPECT_EQ(Run(h), "in");
  eval.SetVarValue(q, 'n', "0");
  EXPECT_EQ(Run(h), "out");
  const int h2 = eval.Prepare("upper(lower({AbC}) + {x}) + {!}");
  EXPECT_EQ(Run(h2), "ABCX!");
  EXPECT_EQ(eval.ExpressionType, 'c');
  const int h3 = eval.Prepare("{a b} + {}");
  EXPECT_EQ(Run(h3), "a b");
  // Texts that look like the compiler's own marks stay what they are.
  for (const char* expr : {"{a}{b} + {_c_x} + {_v_0}", "_v_1", "_xcall0"}) {
    ASSERT_TRUE(eval.Evaluate(expr));
    // Kept aside because the prepared run overwrites Value.
    const std::string plain = eval.Value;
    EXPECT_EQ(Run(eval.Prepare(expr)), plain) << expr;
  }
  EXPECT_EQ(Run(eval.Prepare("{a}{b} + {_c_x} + {_v_0}")), "ab_c_x_v_0");
  EXPECT_EQ(Run(eval.Prepare("_v_1")), "_v_1");
}

// The result is eval's 5 alone: save's "s" is not joined to it, as its step is never reached.
TEST_F(PreparedTest, EvalStopsTheStepWalk) {
  eval.RegisterVar("a", 'n', "2");
  eval.RegisterVar("b", 'n', "3");
  int saves = 0;
  eval.OnSave = [&](const std::string&) {
    ++saves;
    return std::string("s");
  };
  const int h = eval.Prepare("save({x}) + eval({a+b})");
  ASSERT_GE(h, 0);
  EXPECT_EQ(Run(h), "5");
  EXPECT_EQ(saves, 0);  // the last call is compiled first: save's step follows eval's
}

// Compiling is enough for a function to count as used, and the name is matched without regard to
// case.
TEST_F(PreparedTest, IsFunctionUsed) {
  eval.Prepare("sqlget({q}, {code}) + {x}");
  EXPECT_TRUE(eval.IsFunctionUsed("SQLGET"));
  EXPECT_FALSE(eval.IsFunctionUsed("upper"));
}

TEST_F(PreparedTest, FailedPrepareHasNoHandle) {
  const int good = eval.Prepare("1 + 1");
  ASSERT_GE(good, 0);
  EXPECT_EQ(eval.Prepare("upper(1))"), -1);
  EXPECT_EQ(eval.ErrorMsg, "Invalid Expression");
  // An unmatched brace gives a message that differs from the unmatched parenthesis above in one
  // letter's case.
  EXPECT_EQ(eval.Prepare("sqlget({q}, {c}) }"), -1);
  EXPECT_EQ(eval.ErrorMsg, "Invalid expression");
  EXPECT_FALSE(eval.IsFunctionUsed("sqlget"));  // nothing of a failed compile stays
  // A field whose expression failed to compile behaves as one without an expression.
  EXPECT_FALSE(eval.EvalPrepared(-1));
  EXPECT_EQ(eval.Value, "");
  const int next = eval.Prepare("2 * 3");
  // The failed compiles must not disturb the handle given out before them: it still runs and gives
  // 2.
  EXPECT_NE(next, good);
  EXPECT_EQ(Run(next), "6");
  EXPECT_EQ(Run(good), "2");
  EXPECT_EQ(eval.CallType, 'n');
}

TEST_F(PreparedTest, ErrorsPropagateAndTheModeIsRestored) {
  const int h = eval.Prepare("dtoc({not a date})");
  ASSERT_GE(h, 0);
  EXPECT_THROW(eval.EvalPrepared(h), std::exception);
  // The exception leaves EvalPrepared midway, yet CallType must be back at 'n' for the plain
  // evaluation that follows.
  EXPECT_EQ(eval.CallType, 'n');
  ASSERT_TRUE(eval.Evaluate("upper({a})"));
  EXPECT_EQ(eval.Value, "A");
}

// An empty registered variable is not taken for a plain word, which would give "name-name".
TEST_F(PreparedTest, BlankVariableIsAnEmptyOperand) {
  const int n = eval.RegisterVar("name", 'c', "");
  const int h = eval.Prepare("name + {-} + name");
  EXPECT_EQ(Run(h), "-");
  eval.SetVarValue(n, 'c', "ab");
  EXPECT_EQ(Run(h), "ab-ab");
}

}  // namespace
}  // namespace qrv
