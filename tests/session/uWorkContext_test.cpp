#include "session/uWorkContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qrv {
namespace {

// Opens frames one within another down to `depth` (or until one is refused), each swallowing
// what the frame inside it raised, as a catch that makes a result of a failure would; `done`
// counts the frames that ended by Done, `raised` those whose Done raised.
struct Chain {
  explicit Chain(TWorkContext& w) : work(w) {}
  TWorkContext& work;
  const std::string form = "sord";
  int done = 0, raised = 0;
  std::string refusal;

  void Open(int depth, TWorkKind kind = TWorkKind::Save) {
    TWorkFrame frame(work, kind, kind == TWorkKind::Save ? std::string_view(form) : "savetrans", &form);
    if (depth > 1) {
      try {
        Open(depth - 1, kind);
      } catch (const EEvalLimit& e) {
        if (refusal.empty()) refusal = e.what();
      }
    }
    try {
      frame.Done();
      ++done;
    } catch (const EEvalLimit&) {
      ++raised;
      throw;
    }
  }
};

TEST(WorkContext, TheFramePastTheLimitIsRefusedNamingTheLimitTheWorkAndItsForm) {
  const struct {
    TWorkKind kind;
    const char* refused;
  } cases[] = {
      {TWorkKind::Save, "Saves, posts, host events and scripts nest at most 32 deep: the save of form sord is refused"},
      {TWorkKind::HostEvent,
       "Saves, posts, host events and scripts nest at most 32 deep: the host event savetrans within form sord is "
       "refused"},
  };
  for (const auto& c : cases) {
    TWorkContext work;
    Chain within{work};
    within.Open(kMaxWorkNesting, c.kind);
    EXPECT_EQ(within.done, kMaxWorkNesting);
    EXPECT_EQ(within.refusal, "");

    Chain past{work};
    EXPECT_THROW(past.Open(kMaxWorkNesting + 1, c.kind), EEvalLimit);
    EXPECT_EQ(past.refusal, c.refused);
    EXPECT_EQ(work.Depth(), 0);
    try {
      std::rethrow_exception(work.Pending);
    } catch (const EEvalLimit& e) {
      EXPECT_EQ(e.Limit(), "nested work");
      EXPECT_EQ(e.Value(), static_cast<std::uint64_t>(kMaxWorkNesting));
    }
  }
}

// Every frame around the refused one fails, though each swallowed what the one inside raised;
// the session's next work starts afresh.
TEST(WorkContext, ARefusalSwallowedOnTheWayFailsEveryFrameAroundIt) {
  TWorkContext work;
  Chain past{work};
  EXPECT_THROW(past.Open(kMaxWorkNesting + 1), EEvalLimit);
  EXPECT_EQ(past.raised, kMaxWorkNesting);
  EXPECT_EQ(past.done, 0);

  TWorkFrame next(work, TWorkKind::Save, "sord");
  EXPECT_NO_THROW(next.Done());
  EXPECT_FALSE(work.Pending);
}

// A limit an evaluation met where it began is for that evaluation's caller to judge; one met
// within work the evaluation started fails that work too, and no new work starts meanwhile.
TEST(WorkContext, AnEvaluationsLimitPassesOnlyTheFramesItStarted) {
  TWorkContext work;
  const TEvalBudget limits{100, 1000};
  {
    TWorkFrame script(work, TWorkKind::Script, "");
    ASSERT_TRUE(work.BeginEvaluation(limits));
    work.Pending = std::make_exception_ptr(EEvalLimit("maxevalsteps", 100, "steps"));
    EXPECT_FALSE(work.LimitToPass());
    EXPECT_NO_THROW(work.PassLimit());
    work.EndEvaluation();
    EXPECT_NO_THROW(script.Done());
    EXPECT_FALSE(work.Pending);
  }
  {
    TWorkFrame script(work, TWorkKind::Script, "");
    ASSERT_TRUE(work.BeginEvaluation(limits));
    {
      TWorkFrame post(work, TWorkKind::Post, "cimp");
      EXPECT_FALSE(work.BeginEvaluation(limits));  // nested: the running budget goes on
      work.Steps = 101;
      work.Pending = std::make_exception_ptr(EEvalLimit("maxevalsteps", 100, "steps"));
      work.EndEvaluation();
      EXPECT_THROW(work.PassLimit(), EEvalLimit);
      EXPECT_THROW({ TWorkFrame save(work, TWorkKind::Save, "cimp"); }, EEvalLimit);
      EXPECT_THROW(post.Done(), EEvalLimit);
    }
    EXPECT_NO_THROW(work.PassLimit());
    work.EndEvaluation();
    // The script's next line begins afresh.
    ASSERT_TRUE(work.BeginEvaluation(limits));
    EXPECT_FALSE(work.Pending);
    EXPECT_EQ(work.Steps, 0u);
    work.EndEvaluation();
    EXPECT_NO_THROW(script.Done());
  }
}

}  // namespace
}  // namespace qrv
