#pragma once
// A pointer to an object that is either owned or lent: reset() frees only an owned one.
//
//   TOwnedOrLent<TDBManager> dbm;
//   dbm = std::make_unique<TDBManager>();   // owned
//   dbm.Lend(&callersManager);              // lent: the caller keeps it

#include <memory>
#include <utility>

namespace qrv {

template <class T>
class TOwnedOrLent {
 public:
  TOwnedOrLent() = default;
  TOwnedOrLent& operator=(std::unique_ptr<T> owned) {
    owned_ = std::move(owned);
    p_ = owned_.get();
    return *this;
  }
  void Lend(T* lent) {
    owned_.reset();
    p_ = lent;
  }
  bool Lent() const { return p_ != nullptr && !owned_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    owned_.reset();
    p_ = nullptr;
  }

 private:
  std::unique_ptr<T> owned_;
  T* p_ = nullptr;
};

}  // namespace qrv
