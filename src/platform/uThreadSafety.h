#pragma once
// Lock annotations that clang's -Wthread-safety checks (a no-op for other compilers), and the
// annotated mutex and guard they need: std::mutex carries no annotation in libstdc++.
//
//   TMutex cs_;
//   int count_ QRV_GUARDED_BY(cs_) = 0;
//   void Add() { TLockGuard lock(cs_); ++count_; }

#include <mutex>

#if defined(__clang__)
#define QRV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QRV_THREAD_ANNOTATION(x)
#endif

#define QRV_CAPABILITY(x) QRV_THREAD_ANNOTATION(capability(x))
#define QRV_SCOPED_CAPABILITY QRV_THREAD_ANNOTATION(scoped_lockable)
#define QRV_GUARDED_BY(x) QRV_THREAD_ANNOTATION(guarded_by(x))
#define QRV_PT_GUARDED_BY(x) QRV_THREAD_ANNOTATION(pt_guarded_by(x))
#define QRV_REQUIRES(...) QRV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QRV_EXCLUDES(...) QRV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QRV_ACQUIRE(...) QRV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QRV_RELEASE(...) QRV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QRV_RETURN_CAPABILITY(x) QRV_THREAD_ANNOTATION(lock_returned(x))

namespace qrv {

// A std::mutex the analysis knows as a capability.
class QRV_CAPABILITY("mutex") TMutex {
 public:
  void lock() QRV_ACQUIRE() { m_.lock(); }
  void unlock() QRV_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

// Holds a TMutex for its scope.
class QRV_SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(TMutex& m) QRV_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~TLockGuard() QRV_RELEASE() { m_.unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TMutex& m_;
};

}  // namespace qrv
