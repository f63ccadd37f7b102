#pragma once
// Runs a piece of a test in a child process and ends the child when it has not returned within
// a time, so that a call that would wait for good (a FIFO no one writes, a device that never
// ends) fails its case, not the test program. The parent reads the child's text while it waits,
// so a long text never fills the pipe and reads as a hang. The guard is generous (kCaseGuard):
// it tells a wait for good from a return, on a loaded machine and under the sanitizers alike.
//
//   const TGuardedRun run = RunWithin([&] { return Refusal(fifo); });
//   EXPECT_TRUE(run.Returned) << "still waiting after the guard";
//   EXPECT_NE(run.Text.find("is a FIFO"), std::string::npos) << run.Text;

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace qrv::test {

inline constexpr std::chrono::seconds kCaseGuard{5};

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
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  bool open = true;
  bool exited = false;
  int status = 0;
  char buf[65536];
  while (open || !exited) {
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!open) {
      ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 5)));
      continue;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Once the child is gone only what stands in the pipe is left to read.
    const int wait = exited ? 0 : static_cast<int>(std::min<long long>(left.count(), 50));
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && exited) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      run.Text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    run.Returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::close(fds[0]);
  if (!run.Returned && run.Text.empty()) run.Text = "still running when it was ended";
  return run;
}

template <class Body>
TGuardedRun RunWithin(Body&& body) {
  return RunWithin(kCaseGuard, std::forward<Body>(body));
}

}  // namespace qrv::test
