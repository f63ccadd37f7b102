#include "evaluator/uWordDocFactory.h"

#include <mutex>

namespace qrv {

namespace {

std::mutex& FactoryLock() {
  static std::mutex m;
  return m;
}

TWordDocumentFactory& Registered() {
  static TWordDocumentFactory f;
  return f;
}

}  // namespace

void SetWordDocumentFactory(TWordDocumentFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock());
  Registered() = std::move(factory);
}

TWordDocumentFactory WordDocumentFactory() {
  std::lock_guard<std::mutex> lock(FactoryLock());
  return Registered();
}

}  // namespace qrv
