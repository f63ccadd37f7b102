// The workbook conversion every workbook job runs, over .xlsx and .xls bytes alike (the reader
// tells them by their first bytes), with the default limits.

#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "platform/uWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile book("book"), csv("book.csv");
  const std::string& path = book.Write(data, size);
  qrv::fuzz::Refusing([&] { qrv::ConvertWorkbookToCsv(path, csv.Path()); });
  return 0;
}
