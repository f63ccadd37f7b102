// An ini file saved again and again in one thread while other threads read it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/uIniFile.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

TEST(IniFileThreads, AReaderSeesTheOldFileOrTheNewOneWholeWhileItIsSaved) {
  test::TempFolder dir;
  const std::string path = dir / "settings.ini";
  TIniFile ini;
  for (int k = 0; k < 40; ++k) ini.WriteString("main", "key" + std::to_string(k), std::string(60, 'v'));
  ini.Save(path);
  std::atomic<bool> done{false};
  // Each reader appends to its own vector only, and the main thread looks at them after the joins,
  // so no lock is needed.
  std::vector<std::string> failures[3];
  auto read = [&](int r) {
    while (!done && failures[r].size() < 5) {
      const TIniFile back = TIniFile::Load(path);
      const size_t keys = back.Keys("main").size();
      // A missing file loads as an empty one, so a gap while the file is replaced would show here
      // as 0 keys, and a file cut short as fewer than 40.
      if (keys != 40) failures[r].push_back(std::to_string(keys) + " keys");
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) readers.emplace_back(read, r);
  for (int n = 0; n < 400; ++n) {
    ini.WriteInteger("main", "key0", n);
    ini.Save(path);
  }
  done = true;
  for (auto& t : readers) t.join();
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << testing::PrintToString(f);
  // The loop's last n is 399, so the final save won.
  EXPECT_EQ(TIniFile::Load(path).ReadInteger("main", "key0", -1), 399);
}

}  // namespace
}  // namespace qrv
