#include "evaluator/uWordDocFactory.h"

namespace qrv {

TSlot<TWordDocumentFactory>& WordDocumentSlot() {
  static TSlot<TWordDocumentFactory> s("evaluator's word documents");
  return s;
}

void SetWordDocumentFactory(TWordDocumentFactory factory) { WordDocumentSlot().Set(std::move(factory)); }

TWordDocumentFactory WordDocumentFactory() { return WordDocumentSlot().Get(); }

}  // namespace qrv
