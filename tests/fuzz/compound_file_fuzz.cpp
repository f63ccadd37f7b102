// The compound file reader: its directory, allocation tables and the streams a workbook reader
// asks it for, read from a descriptor as the workbook conversion reads them.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/uCompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile input("compound_file");
  const std::string& path = input.Write(data, size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  qrv::fuzz::Refusing([&] {
    const qrv::TCompoundFile file(fd);
    for (const char* name : {"Workbook", "Book", "EncryptedPackage", "Root Entry"}) {
      qrv::fuzz::Refusing([&] { (void)file.Has(name); });
      qrv::fuzz::Refusing([&] { (void)file.StreamSize(name); });
      qrv::fuzz::Refusing([&] { (void)file.Stream(name); });
    }
  });
  ::close(fd);
  return 0;
}
