#include "platform/uOutOfMemory.h"

#include <mutex>
#include <new>

namespace qrv {

namespace {

thread_local std::uint64_t t_failures = 0;
std::new_handler g_previous = nullptr;

void CountFailure() {
  ++t_failures;
  // A handler that was there before may free memory and return: operator new then tries again.
  if (g_previous != nullptr) {
    g_previous();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

void WatchMemoryFailures() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous = std::set_new_handler(&CountFailure);
    if (g_previous == &CountFailure) g_previous = nullptr;
  });
}

std::uint64_t MemoryFailuresOfThisThread() noexcept { return t_failures; }

}  // namespace qrv
