#include "transaction/uDbCallHooks.h"

namespace qrv {

TSlot<TWorkflowFactory>& WorkflowRuntimeSlot() {
  static TSlot<TWorkflowFactory> s("workflow runtime");
  return s;
}

TSlot<TTreeKeeperFactory>& TreeKeeperSlot() {
  static TSlot<TTreeKeeperFactory> s("tree keeper");
  return s;
}

void RegisterWorkflowFactory(TWorkflowFactory factory) { WorkflowRuntimeSlot().Set(std::move(factory)); }

void RegisterTreeKeeperFactory(TTreeKeeperFactory factory) { TreeKeeperSlot().Set(std::move(factory)); }

std::unique_ptr<IWorkflowRuntime> NewWorkflowRuntime(TZnProvider* provider) {
  TWorkflowFactory f = WorkflowRuntimeSlot().Get();
  return f ? f(provider) : nullptr;
}

std::unique_ptr<ITreeKeeper> NewTreeKeeper(const TTreeKeeperSettings& s) {
  TTreeKeeperFactory f = TreeKeeperSlot().Get();
  return f ? f(s) : nullptr;
}

}  // namespace qrv
