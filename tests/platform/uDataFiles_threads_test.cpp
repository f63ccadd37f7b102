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
// own, round after round with a new prefix each (a lost race is rare); each round's folder is
// removed once it is checked, so what is left at the end was lost by a round.
TEST(OwnTempFolderThreads, SixteenThreadsKeepingOnePrefixGetOneFolder) {
  test::TempFolder tmp;
  const test::TGuardedRun run = test::RunWithin(std::chrono::seconds(500), [&]() -> std::string {
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    constexpr int kThreads = 16, kRounds = 10000;
    std::vector<std::string> got(kThreads);
    // All start a round at once; the folders are looked at once all are done.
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
    int split = 0;
    for (int r = 0; r < kRounds; ++r) {
      go.arrive_and_wait();
      done.arrive_and_wait();
      for (const std::string& g : got)
        if (g != got[0]) {
          ++split;
          break;
        }
      for (const std::string& g : got) ::rmdir(g.c_str());
    }
    for (std::thread& t : threads) t.join();
    int left = 0;
    for (const auto& e : fs::directory_iterator(tmp.Path()))
      if (e.path().filename().string().starts_with("qrv-round")) ++left;
    if (split == 0 && left == 0) return "one folder each round";
    return std::to_string(split) + " rounds gave two folders, " + std::to_string(left) + " folders left";
  });
  EXPECT_TRUE(run.Returned) << run.Text;
  EXPECT_EQ(run.Text, "one folder each round");
}

}  // namespace
}  // namespace qrv
