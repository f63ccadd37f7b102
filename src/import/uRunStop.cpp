#include "import/uRunStop.h"

#include <atomic>
#include <csignal>

namespace qrv {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int sig) {
  if (g_stop.exchange(true)) {
    // The second signal: the default action ends the process now.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
}

}  // namespace

void InstallRunStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Database calls go on where they were: the run stops between them.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool RunStopRequested() { return g_stop.load(); }
void RequestRunStop() { g_stop.store(true); }
void ClearRunStop() { g_stop.store(false); }

}  // namespace qrv
