#pragma once
// Runs a piece of a test in a child process under a memory cap, so that a reader that would
// take gigabytes fails the child, not the test run or the machine.
//
//   TCappedRun run = RunUnderMemoryCap(2ull << 30, [&] { ConvertWorkbookToCsv(book, csv); return "read"; });
//   EXPECT_TRUE(run.Finished()) << run.Why();
//
// In a plain build the cap is an address-space limit (RLIMIT_AS): an allocation past it fails
// with std::bad_alloc. Under AddressSanitizer, which reserves terabytes of address space for its
// shadow memory, no such limit can be set: a watcher thread in the child ends it as soon as its
// resident memory passes the cap, and the child's peak resident memory is reported and checked.
// The body's result text, or the text of what it raised, comes back to the parent, with the
// processor time the child took; a child that runs past `cpuGuardSeconds` of it is ended (a
// guard against a hang, not a measure of speed).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QRV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRV_TEST_ASAN 1
#endif
#endif

#ifdef QRV_TEST_ASAN
extern "C" void __sanitizer_purge_allocator();
#endif

namespace qrv::test {

struct TCappedRun {
  enum class EOutcome { Returned, Raised, OutOfMemory, OverCap, Crashed };
  EOutcome Outcome = EOutcome::Crashed;
  std::string Text;                // the body's result, or what it raised
  std::uint64_t StartBytes = 0;    // the child's resident memory when the body began
  std::uint64_t PeakBytes = 0;     // the child's peak resident memory
  double CpuSeconds = 0;           // user and system time of the child
  int Signal = 0;

  // The body returned or raised an exception of its own within the cap.
  bool Finished() const { return Outcome == EOutcome::Returned || Outcome == EOutcome::Raised; }
  std::string Why() const {
    static const char* names[] = {"returned", "raised", "ran out of memory", "went over the cap", "crashed"};
    return std::string(names[static_cast<int>(Outcome)]) + " (" + Text + "), peak " +
           std::to_string(PeakBytes >> 20) + " MiB, " + std::to_string(CpuSeconds) + " s of processor time, signal " +
           std::to_string(Signal);
  }
};

inline bool UnderAddressSanitizer() {
#ifdef QRV_TEST_ASAN
  return true;
#else
  return false;
#endif
}

// The resident memory a body that holds `bytes` at its peak may show. Under AddressSanitizer
// freed blocks stay resident in its quarantine for a while and every block has shadow bytes, so
// a peak measured there carries a quarter more and a few MiB besides.
inline std::uint64_t ResidentBound(std::uint64_t bytes) {
  return UnderAddressSanitizer() ? bytes + bytes / 4 + (8u << 20) : bytes;
}

namespace detail {

// "VmRSS" or "VmHWM" of this process, in bytes.
inline std::uint64_t ProcStatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string name;
  std::uint64_t kb = 0;
  while (in >> name) {
    if (name == std::string(key) + ":") {
      in >> kb;
      return kb * 1024;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

inline std::string CpuMillis() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_usec) / 1000; };
  return std::to_string(ms(usage.ru_utime) + ms(usage.ru_stime));
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace detail

template <class Body>
TCappedRun RunUnderMemoryCap(std::uint64_t capBytes, Body&& body, std::uint64_t cpuGuardSeconds = 600) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(pipeFds[0]);
    const int out = pipeFds[1];
    const std::uint64_t start = detail::ProcStatusBytes("VmRSS");
    const rlimit cpu{static_cast<rlim_t>(cpuGuardSeconds), static_cast<rlim_t>(cpuGuardSeconds + 5)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::atomic<bool> stop{false};
    std::thread watcher;
    if (UnderAddressSanitizer()) {
      watcher = std::thread([&] {
        while (!stop) {
#ifdef QRV_TEST_ASAN
          // Freed blocks wait in the sanitizer's quarantine (up to 256 MiB) before they are
          // used again: drained here, the child's resident memory is what its body holds.
          __sanitizer_purge_allocator();
#endif
          if (detail::ProcStatusBytes("VmRSS") > capBytes) {
            detail::WriteAll(out, "C " + std::to_string(start) + " " + std::to_string(detail::ProcStatusBytes("VmHWM")) +
                                      " " + detail::CpuMillis() + "\n");
            ::_exit(0);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    } else {
      const rlimit limit{static_cast<rlim_t>(capBytes), static_cast<rlim_t>(capBytes)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    char kind = 'R';
    std::string text;
    try {
      text = body();
    } catch (const std::bad_alloc&) {
      kind = 'M';
      text = "std::bad_alloc";
    } catch (const std::exception& e) {
      kind = 'E';
      text = e.what();
    }
    stop = true;
    if (watcher.joinable()) watcher.join();
    detail::WriteAll(out, std::string(1, kind) + " " + std::to_string(start) + " " +
                              std::to_string(detail::ProcStatusBytes("VmHWM")) + " " + detail::CpuMillis() + "\n" +
                              text);
    ::close(out);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TCappedRun run;
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  const size_t eol = reply.find('\n');
  if (eol == std::string::npos) {
    run.Outcome = TCappedRun::EOutcome::Crashed;
    run.Text = reply;
    return run;
  }
  char kind = 0;
  unsigned long long start = 0, peak = 0, cpuMs = 0;
  std::sscanf(reply.c_str(), "%c %llu %llu %llu", &kind, &start, &peak, &cpuMs);
  run.StartBytes = start;
  run.PeakBytes = peak;
  run.CpuSeconds = static_cast<double>(cpuMs) / 1000;
  run.Text = reply.substr(eol + 1);
  switch (kind) {
    case 'R': run.Outcome = TCappedRun::EOutcome::Returned; break;
    case 'E': run.Outcome = TCappedRun::EOutcome::Raised; break;
    case 'M': run.Outcome = TCappedRun::EOutcome::OutOfMemory; break;
    case 'C': run.Outcome = TCappedRun::EOutcome::OverCap; break;
    default: run.Outcome = TCappedRun::EOutcome::Crashed; break;
  }
  if (run.Finished() && run.PeakBytes > capBytes) run.Outcome = TCappedRun::EOutcome::OverCap;
  return run;
}

}  // namespace qrv::test
