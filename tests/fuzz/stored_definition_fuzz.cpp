// A stored form definition as a form load reads it: the blob inflated within the definitions'
// limit, its XML parsed and the definition read from it. The input is taken as the blob, and
// also as the definition's text stored as a blob, so that the reader behind the inflating sees
// what the fuzzer makes of the seeds' XML.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructSource.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"

namespace {

// No other definitions and no tables: the one read is all there is.
class TNoSource : public qrv::IStructureSource {
 public:
  qrv::TGeneralFunctions* gf() override { return &session_; }
  std::shared_ptr<qrv::XmlDoc> GetStructure(const std::string&, const std::string&, const std::string&,
                                            const std::string&) override {
    auto doc = std::make_shared<qrv::XmlDoc>();
    doc->LoadXml("<root/>");
    return doc;
  }
  std::string GetStructName() override { return ""; }
  std::string GetStructCaption() override { return ""; }
  std::vector<std::string> TableColumns(const std::string& table) override {
    throw std::runtime_error("relation \"" + table + "\" does not exist");
  }

 private:
  qrv::TGeneralFunctions session_;
};

}  // namespace

namespace {

void ReadDefinition(const std::string& blob) {
  qrv::fuzz::Refusing([&] {
    const std::string text = qrv::TCompress::DecompressString(blob, qrv::kMaxDefinitionBytes);
    auto doc = std::make_shared<qrv::XmlDoc>();
    doc->LoadXml(text);
    TNoSource source;
    qrv::TStructDef def(&source, "fuzz", "", "", doc);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadDefinition(bytes);
  ReadDefinition(qrv::TCompress::CompressString(bytes));
  return 0;
}
