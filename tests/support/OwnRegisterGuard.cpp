// The register of the program's own files is the process's: a test that registers a file in a
// process where other tests run after it changes what they see. The test main runs each test in
// a child of its own (TestMain.h), where the register ends with the test; in any other process
// that runs tests (another main, a death test's re-run) this guard fails a test, or a suite's
// set-up or tear-down, that leaves the register changed.
// Linked into every executable that links the test support.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/uOwnFiles.h"
#include "support/TestMain.h"

namespace qrv::test {
namespace {

std::atomic<bool> gChildOfTheTestMain{false};

class OwnRegisterGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { seen_ = qrv::OwnFilesRegisterVersion(); }
  void OnTestStart(const ::testing::TestInfo&) override { Check("the suite's set-up"); }
  void OnTestEnd(const ::testing::TestInfo&) override { Check("this test"); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { Check("the suite's tear-down"); }

 private:
  void Check(const char* what) {
    const std::uint64_t now = qrv::OwnFilesRegisterVersion();
    if (now != seen_ && !IsChildOfTheTestMain())
      ADD_FAILURE() << what << " changed the process's register of own files; register them in a child "
                       "(test::RunInChild)";
    seen_ = now;
  }
  std::uint64_t seen_ = 0;
};

[[maybe_unused]] const bool kGuarded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OwnRegisterGuard);
  return true;
}();

}  // namespace

void MarkChildOfTheTestMain() { gChildOfTheTestMain = true; }
bool IsChildOfTheTestMain() { return gChildOfTheTestMain; }

}  // namespace qrv::test
