// The register of the program's own files is the process's: a test that registers a file in the
// test process changes what every later test of the executable sees. Such a test registers in a
// child (support/InChild.h); this guard fails a test, or a suite's set-up or tear-down, that
// leaves the register changed.
// Linked into the test executables QRV_OWN_REGISTER_GUARDED names (cmake/QrvLibrary.cmake).

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/uOwnFiles.h"

namespace {

class OwnRegisterGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { seen_ = qrv::OwnFilesRegisterVersion(); }
  void OnTestStart(const ::testing::TestInfo&) override { Check("the suite's set-up"); }
  void OnTestEnd(const ::testing::TestInfo&) override { Check("this test"); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { Check("the suite's tear-down"); }

 private:
  void Check(const char* what) {
    const std::uint64_t now = qrv::OwnFilesRegisterVersion();
    if (now != seen_)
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
