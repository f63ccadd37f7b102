#pragma once
// How the action engine opens a transaction session on a form, which lives in a higher layer:
// the program registers a factory at start (the transaction layer's RegisterDbCallSessions),
// and the action engine creates its sessions through it.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uThreadSafety.h"

namespace qrv {

class TFennicEVAL;
class TStructDef;
class TZnProvider;

// One form's session, as the action engine uses it.
class ITransSession {
 public:
  virtual ~ITransSession() = default;
  // The form's definition and the session's evaluator; both live as long as the session.
  virtual TStructDef* Struct() = 0;
  virtual TFennicEVAL* Parser() = 0;
};

using TTransSessionFactory =
    std::function<std::unique_ptr<ITransSession>(TZnProvider* ZnPro, const std::string& transid)>;

namespace detail {
inline TMutex& TransSessionFactoryLock() {
  static TMutex m;
  return m;
}
inline TTransSessionFactory& TransSessionFactorySlot() QRV_REQUIRES(TransSessionFactoryLock()) {
  static TTransSessionFactory f;
  return f;
}
}  // namespace detail

// Called once at program start, before any worker starts; an empty factory unregisters.
inline void RegisterTransSessionFactory(TTransSessionFactory factory) {
  TLockGuard lock(detail::TransSessionFactoryLock());
  detail::TransSessionFactorySlot() = std::move(factory);
}

// A session on form `transid` over the provider (borrowed); raises when none is registered.
inline std::unique_ptr<ITransSession> CreateTransSession(TZnProvider* ZnPro, const std::string& transid) {
  TTransSessionFactory f;
  {
    TLockGuard lock(detail::TransSessionFactoryLock());
    f = detail::TransSessionFactorySlot();
  }
  if (!f) throw std::logic_error("No transaction session is registered");
  return f(ZnPro, transid);
}

}  // namespace qrv
