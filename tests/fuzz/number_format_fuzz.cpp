// The number-format parser and the texts it shows. The input's first 8 bytes are the number
// (any double a cell may hold), the rest the format code.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "platform/uNumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  qrv::fuzz::Refusing([&] {
    const qrv::TNumberFormat format(code);
    (void)format.Show(value, false);
    (void)format.Show(value, true);
    (void)format.ShowText(code);
    (void)format.ShowsTextUnchanged();
    (void)format.IsDate();
  });
  qrv::fuzz::Refusing([&] { (void)qrv::SerialFromIso(code, false); });
  return 0;
}
