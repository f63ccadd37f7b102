#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/uDataFiles.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Sixteen threads asking at once for the spool folder of one prefix all get one folder, and no
// other folder of that prefix is left behind. Run in a child with a temporary folder of the test's
// own, round after round (a lost race is rare).
TEST(OwnTempFolderThreads, SixteenThreadsKeepingOnePrefixGetOneFolder) {
  test::TempFolder tmp;
  const test::TGuardedRun run = test::RunWithin(std::chrono::seconds(240), [&]() -> std::string {
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    constexpr int kThreads = 16, kRounds = 3000;
    std::vector<std::string> got(kThreads);
    // All start a round at once; the folder is looked at once all are done.
    std::barrier go(kThreads + 1), done(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          go.arrive_and_wait();
          got[t] = OwnTempFolder("qrv-round" + std::to_string(r));
          done.arrive_and_wait();
        }
      });
    std::string failure;
    for (int r = 0; r < kRounds; ++r) {
      go.arrive_and_wait();
      done.arrive_and_wait();
      const std::string prefix = "qrv-round" + std::to_string(r) + "-";
      int made = 0;
      for (const auto& e : fs::directory_iterator(tmp.Path()))
        if (e.path().filename().string().starts_with(prefix)) ++made;
      for (const std::string& g : got)
        if (g != got[0] && failure.empty()) failure = "round " + std::to_string(r) + ": two folders given";
      if (made != 1 && failure.empty())
        failure = "round " + std::to_string(r) + ": " + std::to_string(made) + " folders left";
    }
    for (std::thread& t : threads) t.join();
    return failure.empty() ? "one folder each round" : failure;
  });
  EXPECT_TRUE(run.Returned) << run.Text;
  EXPECT_EQ(run.Text, "one folder each round");
}

}  // namespace
}  // namespace qrv
