// The compound file reader: its directory, allocation tables and the streams a workbook reader
// asks it for.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/uCompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrv::fuzz::Refusing([&] {
    const qrv::TCompoundFile file(std::string(reinterpret_cast<const char*>(data), size));
    for (const char* name : {"Workbook", "Book", "EncryptedPackage", "Root Entry"})
      qrv::fuzz::Refusing([&] { (void)file.Stream(name); });
  });
  return 0;
}
