#include "session/uDoDebug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/uPaths.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Worker threads each have their own writer but may share one error-log file.
TEST(DoDebugThreads, SharedLogFileKeepsWholeLines) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_dodebug_mt_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  const std::string file = dir + "/RapidImportErrorlog.txt";
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      TDoDebug d;
      d.Qrv_logfname = file;
      std::string line(150, static_cast<char>('a' + i));
      for (int n = 0; n < kLines; ++n) d.Log(n % 10 == 0 ? ">>" + line : line);
    });
  for (auto& th : threads) th.join();

  std::string data = ReadFileToString(file);
  std::map<char, int> perThread;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;  // the line before a ">>" entry
    if (line.rfind(">>", 0) == 0) line.erase(0, 2);
    ASSERT_EQ(line.size(), 150u) << "a line was split";
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "lines interleaved";
    ++perThread[line[0]];
  }
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(perThread[static_cast<char>('a' + i)], kLines);
  fs::remove_all(dir);
}

// Redact is const: threads that share one writer may redact at once, also right after a
// secret was added (the first of them makes the index, the others use that one).
TEST(DoDebugThreads, ThreadsRedactAtOnceWithOneIndex) {
  TDoDebug d;
  constexpr int kThreads = 8, kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const std::string secret = "Pw-" + std::to_string(round) + "-secret";
    d.AddSecret(secret);
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { got[i] = d.Redact("user:" + secret + "@host"); });
    for (auto& th : threads) th.join();
    for (const std::string& g : got) ASSERT_EQ(g, "user:***@host");
  }
}

// A secret registered on one thread while others write lines: every line is whole, and a
// secret registered before a line is redacted is never in it (a secret may be written "***"
// a little early, never missed after it was given).
TEST(DoDebugThreads, SecretsRegisteredWhileOthersRedact) {
  TDoDebug d;
  constexpr int kSecrets = 400, kReaders = 4;
  std::atomic<int> given{0};
  std::atomic<bool> done{false};
  std::vector<std::string> failures(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      while (!done.load()) {
        const int before = given.load();
        if (before == 0) continue;
        const std::string secret = "Pw-" + std::to_string(before - 1) + "-secret";
        const std::string line = d.Redact("user:" + secret + "@host *");
        if (line != "user:***@host *" && failures[r].empty()) failures[r] = line;
      }
    });
  for (int i = 0; i < kSecrets; ++i) {
    // Every other one holds "*", so both ways of replacing run against the adding.
    d.AddSecret("Pw-" + std::to_string(i) + "-secret");
    if (i % 2) d.AddSecret("k*" + std::to_string(i));
    given.store(i + 1);
  }
  done.store(true);
  for (auto& th : readers) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(d.SecretCount(), static_cast<size_t>(kSecrets + kSecrets / 2));
}

}  // namespace
}  // namespace qrv
