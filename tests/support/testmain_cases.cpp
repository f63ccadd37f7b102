// Cases that testmain_test.cpp runs, the executable whole or a few at a time, to see what the
// main of the test executables does with them; CTest never runs them itself.
// QRV_TESTMAIN_OWN_FILE names an existing file that the first case registers as an own file.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/uOwnFiles.h"

namespace {

std::uint64_t gRegisterAtStart = 0;

// Once per process that runs tests, before its first test.
class TRegisterAtStart : public ::testing::Environment {
 public:
  void SetUp() override { gRegisterAtStart = qrv::OwnFilesRegisterVersion(); }
};
[[maybe_unused]] ::testing::Environment* const kAtStart = ::testing::AddGlobalTestEnvironment(new TRegisterAtStart);

std::string OwnFile() {
  const char* file = std::getenv("QRV_TESTMAIN_OWN_FILE");
  return file == nullptr ? "" : file;
}

TEST(Register, AnOwnFileIsRegistered) {
  ASSERT_FALSE(OwnFile().empty());
  qrv::RegisterOwnFile(OwnFile());
  EXPECT_TRUE(qrv::IsOwnFile(OwnFile()));
  EXPECT_NE(qrv::OwnFilesRegisterVersion(), gRegisterAtStart);
}

TEST(Register, TheNextTestFindsTheRegisterAsAtTheStart) {
  EXPECT_EQ(qrv::OwnFilesRegisterVersion(), gRegisterAtStart);
  EXPECT_FALSE(qrv::IsOwnFile(OwnFile()));
}

TEST(Outcome, Passes) {}
TEST(Outcome, Fails) { ADD_FAILURE() << "failed as it should"; }
TEST(Outcome, IsSkipped) { GTEST_SKIP() << "skipped as it should"; }
TEST(Outcome, EndsBySignal) { ::raise(SIGKILL); }
TEST(Outcome, ExitsInsideTheTest) { std::exit(3); }
TEST(Outcome, DISABLED_RunsOnlyWhenAsked) {}
TEST(Outcome, PassesAfterTheOthers) {}

// Passes, and leaves a block no pointer reaches for the leak check at the process's end.
TEST(Leak, LosesABlock) {
  [[maybe_unused]] void* volatile lost = ::operator new(4096);
  lost = nullptr;
}

// Writes its process id to the file QRV_TESTMAIN_PID_FILE names, then waits for good.
TEST(Hang, WaitsForGood) {
  const char* file = std::getenv("QRV_TESTMAIN_PID_FILE");
  ASSERT_NE(file, nullptr);
  {
    std::ofstream(std::string(file) + ".part") << ::getpid() << "\n";
  }
  std::rename((std::string(file) + ".part").c_str(), file);
  for (;;) ::pause();
}

}  // namespace
