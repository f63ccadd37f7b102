#pragma once
// Failed allocations, counted per thread. A function that reports its own failures and goes on
// may catch the std::bad_alloc of an allocation that found no memory; the work around it (an
// evaluation of an expression) still learns that memory ran out and fails as it must.
//
//   WatchMemoryFailures();                          // once, before the work starts
//   const std::uint64_t before = MemoryFailuresOfThisThread();
//   ...                                             // work that may swallow a std::bad_alloc
//   if (MemoryFailuresOfThisThread() != before) ... // memory ran out on the way

#include <cstdint>

namespace qrv {

// Installs, once for the process, the new-handler that counts a failed operator new of the
// calling thread before std::bad_alloc is raised (a handler installed before it still runs
// first). Safe to call from any thread, any number of times.
void WatchMemoryFailures();

// Allocations of this thread that found no memory since it started (while watched).
std::uint64_t MemoryFailuresOfThisThread() noexcept;

}  // namespace qrv
