#pragma once
// Where the evaluator's createworddoc gets a word-processor document from. The evaluator
// knows only this contract; the program registers the implementation once at start-up.

#include <functional>
#include <memory>
#include <string>

#include "platform/uSlot.h"

namespace qrv {

// A new, empty document of the word processor's format.
class INewWordDocument {
 public:
  virtual ~INewWordDocument() = default;
  // Writes the document to the file (replacing it); raises on failure.
  virtual void SaveAs(const std::string& FileName) = 0;
  virtual void Close() = 0;
};

// Adds a new document; the caller owns it.
using TWordDocumentFactory = std::function<std::unique_ptr<INewWordDocument>()>;

// Filled by RegisterWordDocumentsForEvaluator, src/print/uWordApp.cpp.
TSlot<TWordDocumentFactory>& WordDocumentSlot();
// Registers the factory (an empty one unregisters). Thread-safe.
void SetWordDocumentFactory(TWordDocumentFactory factory);
// The registered factory; empty when none is.
TWordDocumentFactory WordDocumentFactory();

}  // namespace qrv
