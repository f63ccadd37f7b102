// One evaluator per thread, each on its own session context: no state is shared between them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EvalFixture.h"

namespace qrv {
namespace {

TEST(EvaluatorThreads, EightEvaluatorsRunSideBySide) {
  constexpr int kThreads = 8;
  constexpr int kRows = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; wrong is shared, hence
    // atomic.
    threads.emplace_back([t, &wrong] {
      test::SessionOnlyProvider provider;
      TEVAL eval(&provider);
      const int qty = eval.RegisterVar("qty", 'n', "0");
      const int price = eval.RegisterVar("price", 'n', "0");
      // Prepared once, then run for each row with the values set just before.
      const int h = eval.Prepare("iif((qty * price) > 100, {big}, {small}) + str(qty * price + 1)");
      // n starts again at 0 on each pass, so the loop ends at 3 and label is T3 each time.
      std::vector<std::string> script{"n := 0", "while n < 3", "n := n + 1", "endloop",
                                      "label := upper({t}) + n"};
      for (int row = 0; row < kRows; ++row) {
        eval.SetVarValue(qty, 'n', std::to_string(row % 17));
        eval.SetVarValue(price, 'n', std::to_string(t + 1));
        // The largest product is 16 * 8 = 128, giving "big129"; only the last two threads exceed
        // 100, as 16 * 6 is 96.
        const int product = (row % 17) * (t + 1);
        const std::string expected =
            std::string(product > 100 ? "big" : "small") + std::to_string(product + 1);
        if (!eval.EvalPrepared(h) || eval.Value != expected) ++wrong;
        if (!eval.Evaluate("qty * price") || eval.Value != std::to_string(product)) ++wrong;
        if (row % 100 == 0) {
          eval.EvalExps(&script);
          if (eval.GetVarValue("label") != "T3") ++wrong;
        }
      }
    });
  }
  // All threads must end before wrong is read, since they hold a reference to it.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qrv
