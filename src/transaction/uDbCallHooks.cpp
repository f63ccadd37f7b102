#include "transaction/uDbCallHooks.h"

namespace qrv {

TSlot<TWorkflowFactory>& WorkflowRuntimeSlot() {
  static TSlot<TWorkflowFactory> s("workflow runtime");
  return s;
}

void RegisterWorkflowFactory(TWorkflowFactory factory) { WorkflowRuntimeSlot().Set(std::move(factory)); }

std::unique_ptr<IWorkflowRuntime> NewWorkflowRuntime(TZnProvider* provider) {
  TWorkflowFactory f = WorkflowRuntimeSlot().Get();
  return f ? f(provider) : nullptr;
}

}  // namespace qrv
