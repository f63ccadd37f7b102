/*
 * Holds one program-wide slot for the workflow factory; registering fills it, and each request
 * reads it again, so a new factory serves only later requests.
 */
#include "transaction/uDbCallHooks.h"

namespace qrv {

namespace {
TSlot<TWorkflowFactory> gWorkflowRuntimeSlot("workflow runtime");
}  // namespace

TSlot<TWorkflowFactory>& WorkflowRuntimeSlot() { return gWorkflowRuntimeSlot; }

void RegisterWorkflowFactory(TWorkflowFactory factory) { WorkflowRuntimeSlot().Set(std::move(factory)); }

std::unique_ptr<IWorkflowRuntime> NewWorkflowRuntime(TZnProvider* provider) {
  TWorkflowFactory f = WorkflowRuntimeSlot().Get();
  return f ? f(provider) : nullptr;
}

}  // namespace qrv
