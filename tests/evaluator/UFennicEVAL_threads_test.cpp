// Evaluators of several threads share only the library's read-only name tables.
#include <gtest/gtest.h>

#include <thread>

#include "UFennicEVALFixture.h"

namespace qrv {
namespace {

// Six threads evaluate one expression 200 times over, with provider, evaluator and buffer built
// inside the thread. They share only the results vector, where a thread writes just its own slot,
// and the slots are read after the joins.
TEST(FennicThreads, EachThreadEvaluatesOnItsOwnEvaluator) {
  constexpr int kThreads = 6;
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      test::SessionOnlyProvider provider;
      TFennicEVAL eval(&provider);
      test::MemoryBuffer buffer;
      test::MemoryBuffer::Field& qty = buffer.Define("qty", "n");
      for (int r = 1; r <= 50; ++r) qty.lines.emplace_back(r, std::to_string(r + t));
      eval.SetStructDef(&buffer);
      std::string last;
      for (int i = 0; i < 200; ++i) {
        if (!eval.Evaluate("total({qty}) + formatamount(getmax({qty}), 2, {t}, {t}, {Dr}, {Cr})")) {
          last = "error: " + eval.ErrorMsg;
          break;
        }
        last = eval.Value;
      }
      results[t] = last;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    // For t = 2 the rows hold 3 to 52, so the total is 1275 + 100 = 1375 and the joined text is
    // "137550.00 Cr".
    const int total = 50 * 51 / 2 + 50 * t;
    EXPECT_EQ(results[t], std::to_string(total) + "50.00 Cr") << "thread " << t;
  }
}

}  // namespace
}  // namespace qrv
