#pragma once
// The program under test placed in a test's own folder, and started there.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qrv::test {

// Places `program` in `folder` (made if missing) as a hard link, or a copy where no link can be
// made, and returns its path. The import's workers write their traces and error logs beside the
// program itself, so a program run from here leaves them in the test's folder.
inline std::string ProgramIn(const std::string& program, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path placed = fs::path(folder) / fs::path(program).filename();
  if (fs::exists(placed, ec)) return placed.string();
  fs::create_hard_link(program, placed, ec);
  // Another run of the same test may have placed it meanwhile.
  if (!ec || fs::exists(placed)) return placed.string();
  // A copy is made under a name of its own and renamed, so a run never starts a half-copied file.
  const fs::path part = placed.string() + ".part" + std::to_string(::getpid()) + "_" +
                        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  fs::copy_file(program, part, fs::copy_options::overwrite_existing);
  fs::rename(part, placed);
  return placed.string();
}

// Starts `program` with `args` in the working folder `folder` and returns its process id (a
// child that cannot change to the folder or start the program exits 127).
inline pid_t StartProgram(std::string program, std::vector<std::string> args, const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code of a started program, or -1 for one ended by a signal.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs tests of this program again in `program` (a copy ProgramIn placed), with `variable` set
// to `value` in the copy's environment, and gives the copy's exit code: a case whose code writes
// beside the running program runs so in the test's folder, never in the build tree.
inline int RunTestsInProgram(std::string program, std::vector<std::string> args, const char* variable,
                             const std::string& value) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(variable, value.c_str(), 1);
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid < 0 ? -1 : WaitForExit(pid);
}

}  // namespace qrv::test
