#pragma once
// How the action engine's data-upload job runs the import engine's rapid post, which lives in
// a higher layer: the program registers a runner at start (RegisterRapidPost in the import
// library) and DoRapidSQLPost calls it with one job row's settings.

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "session/uSessionTypes.h"

namespace qrv {

class TValidate;
class TZnProvider;

// The six counters of a post, in the order the job summary lists them.
struct TRapidPostCounters {
  int32_t InsCnt = 0, UpdCnt = 0, InsCntWithErr = 0, UpdCntWithErr = 0, TotCnt = 0, FailedCount = 0;
};

// One job row's post: the settings that DoRapidSQLPost hands to the import engine.
struct TRapidPostRequest {
  std::string SelectScript, Transid, GroupField, PrimaryField, SQLName;
  std::string TempTableName, ActJobId, Start_ThreadID, End_ThreadID, RapidImportPath;
  bool IgnoreFldException = false;
  bool OnlyAppend = true;
  bool ForZnImportFunc = false;
  TImpProcessMode ImpProcessMode = pmProcessWithError;
  TValidate* MainValidate = nullptr;  // the caller's
};

// Runs the post and returns its six counters; raises with the post's message on failure.
using TRapidPostRunner = std::function<TRapidPostCounters(TZnProvider* ZnPro, const TRapidPostRequest& r)>;

namespace detail {
inline std::mutex& RapidPostLock() {
  static std::mutex m;
  return m;
}
inline TRapidPostRunner& RapidPostSlot() {
  static TRapidPostRunner f;
  return f;
}
}  // namespace detail

// Called at program start, before any worker starts.
inline void RegisterRapidPostRunner(TRapidPostRunner runner) {
  std::lock_guard<std::mutex> lock(detail::RapidPostLock());
  detail::RapidPostSlot() = std::move(runner);
}

inline TRapidPostCounters RunRapidPost(TZnProvider* ZnPro, const TRapidPostRequest& r) {
  TRapidPostRunner f;
  {
    std::lock_guard<std::mutex> lock(detail::RapidPostLock());
    f = detail::RapidPostSlot();
  }
  if (!f) throw std::logic_error("No rapid post is registered");
  return f(ZnPro, r);
}

}  // namespace qrv
