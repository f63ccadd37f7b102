// The headless browser of the page tests keeps everything it writes inside the test's own
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Browser.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

size_t EntriesUnder(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// The caller's home folder stays as it was: the browser's profile, cache and settings are
// made in the test's folder and go with it.
TEST(Browser, WritesNothingOutsideTheTestsFolder) {
  const fs::path work = fs::current_path();
  const fs::path home = work / "home";
  fs::create_directories(home);
  const char* oldHome = std::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  std::ofstream(work / "page.htm") << "<html><body><p>shown</p></body></html>";
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + (work / "page.htm").string() + "' > '" +
                          (work / "dom.txt").string() + "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  if (oldHome) ::setenv("HOME", saved.c_str(), 1);
  ASSERT_EQ(rc, 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  std::ifstream in(work / "dom.txt");
  const std::string dom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(dom.find("<p>shown</p>"), std::string::npos) << dom;
  EXPECT_EQ(EntriesUnder(home), 0u);
}

}  // namespace
}  // namespace qrv
