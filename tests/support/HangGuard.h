#pragma once
// Runs a piece of a test in a child process and ends the child when it has not returned within
// a time, so that a call that would wait for good (a FIFO no one writes, a device that never
// ends) fails its case, not the test program.
//
//   const TGuardedRun run = RunWithin(std::chrono::seconds(1), [&] { return Refusal(fifo); });
//   EXPECT_TRUE(run.Returned) << "still waiting after a second";
//   EXPECT_NE(run.Text.find("is a FIFO"), std::string::npos) << run.Text;

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace qrv::test {

struct TGuardedRun {
  bool Returned = false;  // the body returned (or raised) within the time
  std::string Text;       // what it returned, or "raised: " and what it raised
};

template <class Body>
TGuardedRun RunWithin(std::chrono::milliseconds limit, Body&& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("raised: ") + e.what();
    } catch (...) {
      text = "raised something";
    }
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  TGuardedRun run;
  if (pid < 0) {
    ::close(fds[0]);
    run.Text = "no child";
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.Returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.Text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (!run.Returned && run.Text.empty()) run.Text = "still running when it was ended";
  return run;
}

}  // namespace qrv::test
