// Record ids made at once by several processes, each with several threads that have a database
// manager of their own: no id repeats, none is longer than 15 digits, and each carries the
// number its connection claimed.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "DbTestUtil.h"
#include "LiveDb.h"

// The executable plays two roles. The parent test spawns copies of it that run only the disabled
// test, and passes the output path, connection file and connection name in environment variables.
// Each child collects one text per thread, joins the threads and writes them to one file. The
// parent waits for the children before it reads the files, then compares ids, connection numbers
// and the rows of connectinfo.
extern char** environ;

namespace qrv {
namespace {

// Parent and children use the same constants, so the totals agree: 4 * 8 = 32 connections and 32 *
// 2000 = 64000 ids.
constexpr int kProcesses = 4;
constexpr int kThreads = 8;
constexpr int kIds = 2000;

// One process of the run: started by the test below with the connection file and the output
// file in its environment; writes "connectno id" lines.
TEST(GenIdProcess, DISABLED_OneProcess) {
  const char* out = std::getenv("QRV_GENID_OUT");
  const char* conn = std::getenv("QRV_GENID_ZNAPPS");
  const char* name = std::getenv("QRV_GENID_CONNECTION");
  // std::getenv gives null for a variable that is not set, and a std::string must not be built
  // from null.
  ASSERT_TRUE(out && conn && name);
  const std::string folder = std::string(out) + ".d";
  std::filesystem::create_directories(folder);
  // Each thread touches only the slot of its own index and the vectors keep their size, so no lock
  // is needed; they are read after the joins.
  std::vector<std::string> lines(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        TDBManager dbm(conn, folder);
        dbm.gf->DoDebug->Qrv_logfname = folder + "/errors" + std::to_string(t) + ".txt";
        dbm.ConnectToDatabase(name);
        const int n = dbm.Connection->ConnectNo;
        std::string text;
        for (int i = 0; i < kIds; ++i) text += fmt::format("{} {:.0f}\n", n, dbm.Gen_id());
        lines[t] = std::move(text);
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole process through
        // std::terminate.
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  std::ofstream f(out);
  for (const auto& l : lines) f << l;
}

using GenIdProcesses = test::OnEveryEngine;

TEST_P(GenIdProcesses, FourProcessesOfEightThreadsNeverRepeatAnId) {
  db().Exec("create table znprops (name varchar(50), caption varchar(100), props " + db().memo + ", blobno int)");
  test::ScratchDir dir;
  const std::string file = test::WriteZnapps(dir, test::ZnappsEntry("live", db().engine, db().dbcon, db().user));
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  for (int p = 0; p < kProcesses; ++p) {
    outs.push_back(dir.File("ids" + std::to_string(p) + ".txt"));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QRV_GENID_OUT=" + outs.back());
    env.push_back("QRV_GENID_ZNAPPS=" + file);
    env.push_back("QRV_GENID_CONNECTION=live");
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=GenIdProcess.DISABLED_OneProcess",
                                     "--gtest_also_run_disabled_tests"};
    // The pointers refer to the strings in args and env, so neither list may change before the
    // spawn; both arrays must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed: " << status;
  }
  std::set<std::string> ids;
  std::set<int> numbers;
  size_t count = 0;
  for (const auto& out : outs) {
    std::istringstream in(ReadFileToString(out));
    int n = 0;
    std::string id;
    while (in >> n >> id) {
      ++count;
      ids.insert(id);
      numbers.insert(n);
      ASSERT_LE(id.size(), 15u) << id;
      const double v = std::stod(id);
      // Dropping eight digits and keeping the next four gives the connection number:
      // 12003400000007 becomes 120034, then 34. Up to 15 digits a double holds the id exactly.
      ASSERT_EQ(static_cast<int>(std::fmod(std::floor(v / 1e8), 1e4)), n) << id;
    }
  }
  EXPECT_EQ(count, static_cast<size_t>(kProcesses * kThreads * kIds));
  EXPECT_EQ(ids.size(), count);
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kProcesses * kThreads));
  EXPECT_EQ(db().Scalar("select count(*) from connectinfo where active = 'N'"), std::to_string(kProcesses * kThreads));
}

QRV_ON_EVERY_ENGINE(GenIdProcesses);

}  // namespace
}  // namespace qrv
