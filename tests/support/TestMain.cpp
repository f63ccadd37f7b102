// The main of every test executable: each selected test runs in a forked child of its own, so no
// test sees what an earlier one left in the process (the register of own files, process-wide
// settings, a handler a test installed), also when the executable is run whole - as CTest runs
// one process per test. See TestMain.h.
//
// GoogleTest itself selects the tests (filter, DISABLED_, shards) in a listing run whose list
// goes nowhere; each child then runs exactly its one test, its report as GoogleTest writes it
// (CTest reads a skip from "[  SKIPPED ]"). The parent prints a line for a child that ended
// without GoogleTest saying why (a signal, an exit inside the test, a failure after the test
// passed such as a leak report at exit) and exits non-zero if any child failed. --gtest_repeat
// and --gtest_shuffle act on the parent's list (each child runs its test once); --gtest_fail_fast
// stops the list at the first failed child. A --gtest_output report is written by each child
// anew: whole for a run of one test (as CTest's), the last test's only for a run of many.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/uOwnFiles.h"
#include "support/TestMain.h"

namespace {

namespace fs = std::filesystem;

// The full names of the tests GoogleTest's flags select, in the order it would run them.
std::vector<std::string> SelectedTests() {
  const std::string output = GTEST_FLAG_GET(output);
  GTEST_FLAG_SET(output, "");
  GTEST_FLAG_SET(list_tests, true);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
  [[maybe_unused]] const int listed = RUN_ALL_TESTS();
  std::fflush(stdout);
  if (saved >= 0) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  if (null >= 0) ::close(null);
  GTEST_FLAG_SET(list_tests, false);
  GTEST_FLAG_SET(output, output);

  std::vector<std::string> names;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(j);
      if (info.should_run()) names.push_back(std::string(info.test_suite_name()) + "." + info.name());
    }
  }
  return names;
}

// The children's TMPDIR while the list runs, removed at the end: what a child leaves there (a
// child ended by a signal before its run folder was removed) goes with it.
class TChildrenTemp {
 public:
  TChildrenTemp() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "qrv-main-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return;  // the children use the TMPDIR as it is
    folder_ = pattern;
    if (const char* tmp = ::getenv("TMPDIR")) original_ = tmp;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~TChildrenTemp() {
    if (folder_.empty()) return;
    if (original_) {
      ::setenv("TMPDIR", original_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  TChildrenTemp(const TChildrenTemp&) = delete;
  TChildrenTemp& operator=(const TChildrenTemp&) = delete;

 private:
  std::string folder_;
  std::optional<std::string> original_;
};

// A fork copies only the forking thread: a lock another thread held stays held in the child.
void WarnOfThreadsBeforeTheFirstFork() {
  std::error_code ec;
  std::size_t threads = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++threads;
  if (threads > 1)
    std::fprintf(stderr,
                 "Note: %zu threads run in the test process before its tests are forked; a child holds only "
                 "the forking one, and a lock another of them held stays held there.\n",
                 threads);
}

[[noreturn]] void RunTheTestInThisChild(const std::string& name, pid_t mainPid, int doneFd) {
  // A main ended by a signal (a CTest timeout) takes its child with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != mainPid) ::_exit(1);
  qrv::test::MarkChildOfTheTestMain();
  // The main chose the tests of this shard; the child runs its one test whatever its index.
  ::unsetenv("GTEST_TOTAL_SHARDS");
  ::unsetenv("GTEST_SHARD_INDEX");
  GTEST_FLAG_SET(filter, name);
  GTEST_FLAG_SET(repeat, 1);
  GTEST_FLAG_SET(shuffle, false);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  const char done = result == 0 ? 'P' : 'F';
  (void)!::write(doneFd, &done, 1);
  ::close(doneFd);
  // exit, not _exit: the handlers at exit run as in a process of one test (the leak check of
  // the sanitizer, folders a test keeps until the end).
  std::exit(result);
}

struct TChildEnd {
  bool Failed = false;
  std::string Why;  // empty where GoogleTest's own report says it all
};

TChildEnd RunInAChild(const std::string& name) {
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) return {true, std::string("no pipe for its child: ") + ::strerror(errno)};
  std::fflush(nullptr);
  const pid_t mainPid = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(done[0]);
    ::close(done[1]);
    return {true, std::string("no child: ") + ::strerror(error)};
  }
  if (pid == 0) {
    ::close(done[0]);
    RunTheTestInThisChild(name, mainPid, done[1]);
  }
  ::close(done[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Read only after the child ended: a process the test left running may hold the pipe open.
  ::fcntl(done[0], F_SETFL, O_NONBLOCK);
  char said = 0;
  const bool told = ::read(done[0], &said, 1) == 1;
  ::close(done[0]);

  const std::string when = told ? " after its test ended" : " before its test ended";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return {true, "its child was ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")" + when};
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (!told) return {true, "its child exited with code " + std::to_string(code) + when};
  if (code != 0 && said == 'P') return {true, "its child exited with code " + std::to_string(code) + when};
  return {code != 0, {}};
}

std::uint32_t ShuffleSeed() {
  const int flag = GTEST_FLAG_GET(random_seed);
  if (flag > 0) return static_cast<std::uint32_t>(flag);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 99999 + 1);
}

int RunEachTestInAChild() {
  const std::vector<std::string> selected = SelectedTests();
  // Nothing to run (or --gtest_help): GoogleTest reports that itself.
  if (selected.empty()) return RUN_ALL_TESTS();

  WarnOfThreadsBeforeTheFirstFork();
  if (selected.size() > 1 && !GTEST_FLAG_GET(output).empty())
    std::fprintf(stderr, "Note: each child writes the --gtest_output report anew; it holds the last test only.\n");
  const TChildrenTemp temp;
  const std::uint64_t registerAtStart = qrv::OwnFilesRegisterVersion();
  const int repeat = GTEST_FLAG_GET(repeat);
  const bool shuffle = GTEST_FLAG_GET(shuffle);
  const std::uint32_t seed = shuffle ? ShuffleSeed() : 0;
  std::size_t ran = 0;
  std::vector<std::string> failed;
  bool stop = false;
  for (int iteration = 0; !stop && (repeat < 0 || iteration < repeat); ++iteration) {
    if (repeat != 1) std::printf("\nRepeating all tests (iteration %d) . . .\n\n", iteration + 1);
    std::vector<std::string> order = selected;
    if (shuffle) {
      std::printf("Note: Randomizing tests' orders with a seed of %u .\n", seed + iteration);
      std::shuffle(order.begin(), order.end(), std::mt19937(seed + iteration));
    }
    for (const std::string& name : order) {
      ++ran;
      const TChildEnd end = RunInAChild(name);
      if (!end.Why.empty()) std::printf("[  FAILED  ] %s: %s\n", name.c_str(), end.Why.c_str());
      if (end.Failed) failed.push_back(name);
      if (end.Failed && GTEST_FLAG_GET(fail_fast)) {
        stop = true;
        break;
      }
    }
  }
  if (qrv::OwnFilesRegisterVersion() != registerAtStart) {
    std::printf("[  FAILED  ] the test main's own process changed its register of own files\n");
    failed.push_back("(the test main)");
  }
  if (ran > 1 || !failed.empty()) {
    std::printf("[==========] %zu test%s ran, each in a child of its own; %zu failed%s\n", ran, ran == 1 ? "" : "s",
                failed.size(), failed.empty() ? "" : ":");
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  }
  std::fflush(stdout);
  return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A listing is read by CTest's discovery; a death test's re-run of the program runs its one
  // statement in this process.
  if (GTEST_FLAG_GET(list_tests) || !GTEST_FLAG_GET(internal_run_death_test).empty()) return RUN_ALL_TESTS();
  return RunEachTestInAChild();
}
