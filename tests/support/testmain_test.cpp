// The main of the test executables runs each selected test in a child of its own: a test never
// sees what an earlier one changed in the process, a child's end reaches the report and the exit
// code, and the list of tests is GoogleTest's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/MemoryCap.h"

namespace {

struct TRun {
  int Code = -1;  // the exit code, or -1 after a signal
  std::string Output;
};

// Runs `program` with `args`, its standard output and error caught, with the variables the cases
// read set.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

TRun RunCases(std::string program, std::vector<std::string> args, const std::string& ownFile,
              const TEnvironment& environment = {}) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("QRV_TESTMAIN_OWN_FILE", ownFile.c_str(), 1);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  TRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.Output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The tests a run started, in their order ("[ RUN      ] Suite.Name" lines).
std::vector<std::string> Started(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  const std::string mark = "[ RUN      ] ";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(mark, 0) == 0) names.push_back(line.substr(mark.size()));
  return names;
}

std::string OwnFileForTheCases() {
  const std::string file = std::string(::getenv("TMPDIR") ? ::getenv("TMPDIR") : "/tmp") + "/own-of-the-cases";
  std::ofstream(file) << "own\n";
  return file;
}

TEST(TestMain, EachTestOfAWholeRunHasAProcessOfItsOwn) {
  const std::string own = OwnFileForTheCases();
  const std::vector<std::string> both{"Register.AnOwnFileIsRegistered",
                                      "Register.TheNextTestFindsTheRegisterAsAtTheStart"};

  const TRun children = RunCases(QRV_TESTMAIN_CASES, {"--gtest_filter=Register.*"}, own);
  EXPECT_EQ(children.Code, 0) << children.Output;
  EXPECT_EQ(Started(children.Output), both) << children.Output;
  EXPECT_NE(children.Output.find("2 tests ran, each in a child of its own; 0 failed"), std::string::npos)
      << children.Output;

  // The same cases in one process: the guard fails the test that registered, and the next test
  // finds the file still registered.
  const TRun shared = RunCases(QRV_TESTMAIN_CASES_IN_ONE_PROCESS, {"--gtest_filter=Register.*"}, own);
  EXPECT_NE(shared.Code, 0) << shared.Output;
  EXPECT_EQ(Started(shared.Output), both) << shared.Output;
  EXPECT_NE(shared.Output.find("this test changed the process's register of own files"), std::string::npos)
      << shared.Output;
  EXPECT_NE(shared.Output.find("[  FAILED  ] Register.TheNextTestFindsTheRegisterAsAtTheStart ("), std::string::npos)
      << shared.Output;
}

TEST(TestMain, AChildsEndReachesTheReportAndTheExitCode) {
  struct TCase {
    std::vector<std::string> args;
    bool passes;
    std::vector<std::string> started;  // in their order; sorted where the run shuffles
    std::vector<std::string> said;
    bool sorted = false;
    TEnvironment environment = {};
  };
  const std::vector<TCase> cases{
      // One test, as CTest runs it: GoogleTest's report alone.
      {{"--gtest_filter=Outcome.Passes", "--gtest_also_run_disabled_tests"}, true, {"Outcome.Passes"},
       {"[  PASSED  ] 1 test."}},
      {{"--gtest_filter=Outcome.IsSkipped", "--gtest_also_run_disabled_tests"}, true, {"Outcome.IsSkipped"},
       {"[  SKIPPED ] Outcome.IsSkipped"}},
      {{"--gtest_filter=Outcome.Fails"}, false, {"Outcome.Fails"}, {"failed as it should", "[  FAILED  ] Outcome.Fails ("}},
      {{"--gtest_filter=Outcome.EndsBySignal"}, false, {"Outcome.EndsBySignal"},
       {"[  FAILED  ] Outcome.EndsBySignal: its child was ended by signal 9 (Killed) before its test ended"}},
      {{"--gtest_filter=Outcome.ExitsInsideTheTest"}, false, {"Outcome.ExitsInsideTheTest"},
       {"[  FAILED  ] Outcome.ExitsInsideTheTest: its child exited with code 3 before its test ended"}},
      // Whole: every test runs, also after a child that died, and the failed ones are named.
      {{"--gtest_filter=Outcome.*"},
       false,
       {"Outcome.Passes", "Outcome.Fails", "Outcome.IsSkipped", "Outcome.EndsBySignal", "Outcome.ExitsInsideTheTest",
        "Outcome.PassesAfterTheOthers"},
       {"6 tests ran, each in a child of its own; 3 failed:\n[  FAILED  ] Outcome.Fails\n"
        "[  FAILED  ] Outcome.EndsBySignal\n[  FAILED  ] Outcome.ExitsInsideTheTest\n"}},
      // GoogleTest's selection: negative patterns, '?', disabled tests only when asked.
      {{"--gtest_filter=Outcome.*-Outcome.Fails:*Exits*:*Signal"}, true,
       {"Outcome.Passes", "Outcome.IsSkipped", "Outcome.PassesAfterTheOthers"}, {"3 tests ran"}},
      {{"--gtest_filter=Outcome.Pass?s:Outcome.*Only*"}, true, {"Outcome.Passes"}, {}},
      {{"--gtest_filter=Outcome.Pass?s:Outcome.*Only*", "--gtest_also_run_disabled_tests"}, true,
       {"Outcome.Passes", "Outcome.DISABLED_RunsOnlyWhenAsked"}, {"2 tests ran"}},
      {{"--gtest_filter=Nothing.Matches"}, true, {}, {"[  PASSED  ] 0 tests."}},
      // Repeat and shuffle act on the main's list; fail-fast stops it.
      {{"--gtest_filter=Outcome.Passes", "--gtest_repeat=3"}, true,
       {"Outcome.Passes", "Outcome.Passes", "Outcome.Passes"}, {"(iteration 3)", "3 tests ran"}},
      {{"--gtest_filter=Register.*:Outcome.Pass*", "--gtest_shuffle", "--gtest_random_seed=7"}, true,
       {"Outcome.Passes", "Outcome.PassesAfterTheOthers", "Register.AnOwnFileIsRegistered",
        "Register.TheNextTestFindsTheRegisterAsAtTheStart"},
       {"seed of 7", "4 tests ran"}, true},
      {{"--gtest_filter=Outcome.Fails:Outcome.Passes:Outcome.PassesAfterTheOthers", "--gtest_fail_fast"}, false,
       {"Outcome.Passes", "Outcome.Fails"}, {"2 tests ran"}},
      // A shard is chosen by the main; each child runs its test whatever the shard's index.
      {{"--gtest_filter=Register.*:Outcome.Pass*:Outcome.IsSkipped"},
       true,
       {"Register.TheNextTestFindsTheRegisterAsAtTheStart", "Outcome.IsSkipped"},
       {"2 tests ran"},
       false,
       {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "1"}}},
  };
  const std::string own = OwnFileForTheCases();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args.front());
    const TRun run = RunCases(QRV_TESTMAIN_CASES, c.args, own, c.environment);
    EXPECT_EQ(run.Code == 0, c.passes) << run.Output;
    std::vector<std::string> started = Started(run.Output);
    if (c.sorted) std::sort(started.begin(), started.end());
    EXPECT_EQ(started, c.started) << run.Output;
    for (const std::string& text : c.said) EXPECT_NE(run.Output.find(text), std::string::npos) << text << "\n" << run.Output;
    if (c.started.size() == 1 && c.passes) {
      EXPECT_EQ(run.Output.find("each in a child"), std::string::npos) << run.Output;
    }
  }
}

TEST(TestMain, TheListIsGoogleTestsOwn) {
  const std::string own = OwnFileForTheCases();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--gtest_list_tests"},
        std::vector<std::string>{"--gtest_list_tests", "--gtest_filter=Outcome.*-*Fails"}}) {
    const TRun ours = RunCases(QRV_TESTMAIN_CASES, args, own);
    TRun theirs = RunCases(QRV_TESTMAIN_CASES_IN_ONE_PROCESS, args, own);
    // GoogleTest's main says first where it runs from; CTest's discovery skips that line.
    if (theirs.Output.rfind("Running main() from ", 0) == 0) theirs.Output.erase(0, theirs.Output.find('\n') + 1);
    EXPECT_EQ(ours.Code, 0);
    EXPECT_EQ(ours.Output, theirs.Output);
    EXPECT_NE(ours.Output.find("DISABLED_RunsOnlyWhenAsked"), std::string::npos) << ours.Output;
  }
}

// A child ends as a process of one test would: under the sanitizer its leak check runs at exit
// and a leak fails the test that passed.
TEST(TestMain, ALeakFoundAtTheChildsExitFailsItsTest) {
  const TRun run = RunCases(QRV_TESTMAIN_CASES, {"--gtest_filter=Leak.*"}, OwnFileForTheCases());
  if (qrv::test::UnderAddressSanitizer()) {
    EXPECT_NE(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("[  FAILED  ] Leak.LosesABlock: its child exited with code "), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(" after its test ended"), std::string::npos) << run.Output;
  } else {
    EXPECT_EQ(run.Code, 0) << run.Output;
  }
}

// A main ended by a signal, as CTest ends one past its timeout, leaves no child running.
TEST(TestMain, AChildEndsWithItsMain) {
  const std::string pidFile = std::string(::getenv("TMPDIR") ? ::getenv("TMPDIR") : "/tmp") + "/hang.pid";
  std::fflush(nullptr);
  const pid_t mainPid = ::fork();
  if (mainPid == 0) {
    ::setenv("QRV_TESTMAIN_PID_FILE", pidFile.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl(QRV_TESTMAIN_CASES, QRV_TESTMAIN_CASES, "--gtest_filter=Hang.*", nullptr);
    ::_exit(127);
  }
  pid_t child = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream(pidFile) >> child;
    if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(child, 0) << "the child never started its test";
  EXPECT_NE(child, mainPid);
  ::kill(mainPid, SIGKILL);
  int status = 0;
  ::waitpid(mainPid, &status, 0);
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Gone, or a zombie waiting for whoever adopted it.
  const auto running = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z" && state != "X";
  };
  while (running() && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running()) << "the child " << child << " outlived its main";
  if (running()) ::kill(child, SIGKILL);
}

}  // namespace
