#pragma once
// How the action engine reaches the import engine, which lives in a higher layer: the program
// registers a factory at start, and the import tasks create their engine through it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qrv {

class TZnProvider;

// The six import counters of one post, in the order the job summary lists them.
struct TImportCounters {
  int32_t InsCnt = 0;
  int32_t UpdCnt = 0;
  int32_t InsCntWithErr = 0;
  int32_t UpdCntWithErr = 0;
  int32_t TotCnt = 0;
  int32_t FailedCount = 0;
};

class IImportEngine {
 public:
  virtual ~IImportEngine() = default;
  virtual TImportCounters Counters() const = 0;
};

using TImportFactory = std::function<std::unique_ptr<IImportEngine>(TZnProvider* ZnPro)>;

namespace detail {
inline std::mutex& ImportFactoryLock() {
  static std::mutex m;
  return m;
}
inline TImportFactory& ImportFactorySlot() {
  static TImportFactory f;
  return f;
}
}  // namespace detail

// Called once at program start, before any worker starts; an empty factory unregisters.
inline void RegisterImportFactory(TImportFactory factory) {
  std::lock_guard<std::mutex> lock(detail::ImportFactoryLock());
  detail::ImportFactorySlot() = std::move(factory);
}

// A new import engine on the provider (borrowed); raises when the program registered none.
inline std::unique_ptr<IImportEngine> CreateImportEngine(TZnProvider* ZnPro) {
  TImportFactory f;
  {
    std::lock_guard<std::mutex> lock(detail::ImportFactoryLock());
    f = detail::ImportFactorySlot();
  }
  if (!f) throw std::logic_error("No import engine is registered");
  return f(ZnPro);
}

}  // namespace qrv
