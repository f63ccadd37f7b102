#pragma once
// One run-time slot through which a lower layer reaches a higher one: the program's wiring unit
// fills it once at start, before any worker or action runs, and the lower layer takes a copy of
// what it holds for each call. The name is what the wiring check reports for an empty slot.
//
// Every slot is an object of namespace scope, made when its library is loaded, so AllSlots()
// lists every slot of the program before main runs and the wiring check reads that one table:
//
//   inline TSlot<TFactory> gEngineSlot("engine");  // filled by src/<folder>/<unit>.cpp
//   inline TSlot<TFactory>& EngineSlot() { return gEngineSlot; }
//   EngineSlot().Set(...);                         // at start
//   if (TFactory f = EngineSlot().Get()) f(...);

#include <string>
#include <utility>
#include <vector>

#include "platform/uThreadSafety.h"

namespace qrv {

// What the wiring check sees of any slot. A slot enters AllSlots when it is made and leaves it
// when it is destroyed.
class ISlot {
 public:
  ISlot(const ISlot&) = delete;
  ISlot& operator=(const ISlot&) = delete;
  virtual ~ISlot();
  virtual const char* Name() const = 0;
  virtual bool IsSet() const = 0;

 protected:
  ISlot();
};

// Every slot that exists, in the order they were made.
std::vector<const ISlot*> AllSlots();

// F is a std::function (or anything copyable that tests true when it holds a callable).
template <typename F>
class TSlot final : public ISlot {
 public:
  explicit TSlot(const char* name) : name_(name) {}

  const char* Name() const override { return name_; }
  // An empty F empties the slot.
  void Set(F f) QRV_EXCLUDES(m_) {
    TLockGuard lock(m_);
    f_ = std::move(f);
  }
  // A copy, so that the call runs without the lock; empty when nothing is set.
  F Get() const QRV_EXCLUDES(m_) {
    TLockGuard lock(m_);
    return f_;
  }
  bool IsSet() const override QRV_EXCLUDES(m_) {
    TLockGuard lock(m_);
    return static_cast<bool>(f_);
  }

 private:
  const char* const name_;
  mutable TMutex m_;
  F f_ QRV_GUARDED_BY(m_);
};

}  // namespace qrv
