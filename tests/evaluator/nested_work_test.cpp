// Work that an evaluation starts on evaluators of their own (an owner answering a host event
// with a session and its evaluator, as savetrans and loadandsave are answered) spends the
// outermost evaluation's budget and counts towards one nesting limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uGeneralFunctions.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using ::testing::StartsWith;

// An owner whose answer to savetrans evaluates `expr` on an evaluator of its own, answering
// savetrans there the same way; past `most` answers it answers "1" at once.
struct Owner {
  Owner(test::SessionOnlyProvider& p, std::string e, int m = 1 << 30) : provider(p), expr(std::move(e)), most(m) {}
  test::SessionOnlyProvider& provider;
  std::string expr;
  int most;
  int answers = 0;
  std::vector<std::unique_ptr<TFennicEVAL>> evaluators;

  TFennicEVAL& NewEvaluator() {
    evaluators.push_back(std::make_unique<TFennicEVAL>(&provider));
    TFennicEVAL& e = *evaluators.back();
    e.OnSaveTrans = [this]() -> std::string {
      if (++answers > most) return "1";
      TFennicEVAL& inner = NewEvaluator();
      if (!inner.Evaluate(expr)) return "@error*" + inner.ErrorMsg;
      return inner.Value;
    };
    return e;
  }
};

// The steps of the answers, on evaluators of their own with budgets of their own, are the
// outermost evaluation's: a budget one step short of the whole chain fails it.
TEST(NestedWork, AnEvaluationOnAnotherEvaluatorSpendsTheOutermostBudget) {
  test::SessionOnlyProvider provider;
  Owner owner{provider, "savetrans() + 1+1+1+1+1+1+1+1+1+1", 0};
  TFennicEVAL& outer = owner.NewEvaluator();
  ASSERT_TRUE(outer.Evaluate("savetrans()")) << outer.ErrorMsg;
  const std::uint64_t own = provider.gf().Work.Steps;
  owner.most = 3;
  owner.answers = 0;
  ASSERT_TRUE(outer.Evaluate("savetrans()")) << outer.ErrorMsg;
  EXPECT_EQ(outer.Value, "31");
  const std::uint64_t spent = provider.gf().Work.Steps;
  ASSERT_GT(spent, 3 * own);

  outer.SetBudget(TEvalBudget{spent, 1'000'000});
  owner.answers = 0;
  EXPECT_TRUE(outer.Evaluate("savetrans()")) << outer.ErrorMsg;
  outer.SetBudget(TEvalBudget{spent - 1, 1'000'000});
  owner.answers = 0;
  EXPECT_FALSE(outer.Evaluate("savetrans()"));
  EXPECT_THAT(outer.ErrorMsg,
              StartsWith("An evaluation takes at most " + std::to_string(spent - 1) + " steps (maxevalsteps)"));
  // The next outermost evaluation starts a budget of its own.
  owner.most = 0;
  EXPECT_TRUE(outer.Evaluate("savetrans()")) << outer.ErrorMsg;
  EXPECT_EQ(outer.Value, "1");
}

// A host event whose answer raises the same host event again, each on a new evaluator: the
// chain ends at the nesting limit (not on the stack), and the outermost evaluation fails with
// the limit's text.
TEST(NestedWork, AHostEventRaisedFromItsOwnAnswerEndsAtTheNestingLimit) {
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [] {
    test::SessionOnlyProvider provider;
    Owner owner{provider, "savetrans()"};
    TFennicEVAL& outer = owner.NewEvaluator();
    const bool done = outer.Evaluate("savetrans()");
    return std::string(done ? "done" : "failed") + " after " + std::to_string(owner.answers) + " answers: " +
           outer.ErrorMsg + " | depth " + std::to_string(provider.gf().Work.Depth());
  });
  ASSERT_TRUE(run.Finished()) << run.Why();
  EXPECT_EQ(run.Text,
            "failed after 32 answers: Saves, posts, host events and scripts nest at most 32 deep: the host event "
            "savetrans is refused | depth 0");
}

}  // namespace
}  // namespace qrv
