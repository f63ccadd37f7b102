#pragma once
// The writers' common case: an output file named by data is refused at once when a FIFO or a
// link stands at its name (each attempt run under the hang guard), and what the link points to
// is never written through.
//
//   ExpectFifoAndLinkRefused(dir.Path(), "pdf", [&](const std::string& file) { WritePdfTo(file); });

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv::test {

// `write` writes its output to the file it is given; `dir` ends without "/".
inline void ExpectFifoAndLinkRefused(const std::string& dir, const std::string& ext,
                                     const std::function<void(const std::string&)>& write) {
  const std::string fifo = dir + "/pipe." + ext, link = dir + "/link." + ext, aim = dir + "/aim." + ext;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(aim, "kept");
  std::filesystem::create_symlink(aim, link);
  struct Case {
    std::string file, refusal;
  } const cases[] = {{fifo, fifo + " is a FIFO: nothing is written to it"},
                     {link, link + " is a symbolic link: nothing is written to it"}};
  for (const Case& c : cases) {
    const TGuardedRun run = RunWithin([&]() -> std::string {
      write(c.file);
      return "written";
    });
    EXPECT_TRUE(run.Returned) << c.file << ": " << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.file << ": " << run.Text;
  }
  EXPECT_EQ(ReadFile(aim), "kept");
}

}  // namespace qrv::test
