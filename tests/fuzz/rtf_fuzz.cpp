// The RTF reader of rich text in report templates and document objects, and the RTF written
// back from what it read, read once more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "platform/uRichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  qrv::fuzz::Refusing([&] {
    const qrv::TRichDocument doc = qrv::ReadRtf(rtf, [](std::string_view) {});
    qrv::ReadRtf(qrv::WriteRtf(doc));
  });
  return 0;
}
