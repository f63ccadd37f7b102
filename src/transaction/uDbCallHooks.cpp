#include "transaction/uDbCallHooks.h"

#include <mutex>

namespace qrv {

namespace {

std::mutex& HooksLock() {
  static std::mutex m;
  return m;
}
TWorkflowFactory& WorkflowFactory() {
  static TWorkflowFactory f;
  return f;
}
TTreeKeeperFactory& TreeFactory() {
  static TTreeKeeperFactory f;
  return f;
}

}  // namespace

void RegisterWorkflowFactory(TWorkflowFactory factory) {
  std::lock_guard<std::mutex> lock(HooksLock());
  WorkflowFactory() = std::move(factory);
}

void RegisterTreeKeeperFactory(TTreeKeeperFactory factory) {
  std::lock_guard<std::mutex> lock(HooksLock());
  TreeFactory() = std::move(factory);
}

std::unique_ptr<IWorkflowRuntime> NewWorkflowRuntime(TZnProvider* provider) {
  TWorkflowFactory f;
  {
    std::lock_guard<std::mutex> lock(HooksLock());
    f = WorkflowFactory();
  }
  return f ? f(provider) : nullptr;
}

std::unique_ptr<ITreeKeeper> NewTreeKeeper(const TTreeKeeperSettings& s) {
  TTreeKeeperFactory f;
  {
    std::lock_guard<std::mutex> lock(HooksLock());
    f = TreeFactory();
  }
  return f ? f(s) : nullptr;
}

}  // namespace qrv
