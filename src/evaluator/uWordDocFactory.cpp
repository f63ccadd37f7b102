/*
 * Keeps the one process-wide slot that holds the word-document factory; registering and looking up
 * both go through the same accessor.
 */
#include "evaluator/uWordDocFactory.h"

namespace qrv {

namespace {
TSlot<TWordDocumentFactory> gWordDocumentSlot("evaluator's word documents");
}  // namespace

TSlot<TWordDocumentFactory>& WordDocumentSlot() { return gWordDocumentSlot; }

void SetWordDocumentFactory(TWordDocumentFactory factory) { WordDocumentSlot().Set(std::move(factory)); }

TWordDocumentFactory WordDocumentFactory() { return WordDocumentSlot().Get(); }

}  // namespace qrv
