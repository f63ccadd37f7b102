// Every test executable runs in a working folder of its own under the temporary folder, removed
// when its tests have ended: files that the code under test writes relative to its working
// folder (traces, the schema update's logs, a page order) stay out of the build tree. The folder
// is the executable's temporary folder too (TMPDIR), so the folders its tests make, also those
// of a child process that a test kills before it can clean up, go with it.
// Linked into each executable that links the test support.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class RunFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::error_code ec;
    original_ = fs::current_path(ec);
    std::string pattern = (fs::temp_directory_path() / "qrv-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;  // the tests run where they were started
    folder_ = pattern;
    fs::current_path(folder_, ec);
    if (const char* tmp = ::getenv("TMPDIR")) originalTmp_ = tmp;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    if (originalTmp_) {
      ::setenv("TMPDIR", originalTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    fs::current_path(original_, ec);
    fs::remove_all(folder_, ec);
  }

 private:
  fs::path original_;
  fs::path folder_;
  std::optional<std::string> originalTmp_;
};

[[maybe_unused]] ::testing::Environment* const kRunFolder = ::testing::AddGlobalTestEnvironment(new RunFolder);

}  // namespace
