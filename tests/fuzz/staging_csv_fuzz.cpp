// The staging load's reader of import files: header line, records, and the COPY rows made of
// them. The input's first byte picks the separator and the header lines skipped, the rest is
// the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "import/uStagingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile file("import.csv");
  static const char* const kSeparators[] = {",", ";", "\t", "|", "||", "\",", ";;;"};
  if (size == 0) return 0;
  const std::string separator = kSeparators[data[0] % 7];
  const int skipLines = data[0] / 7 % 3;
  const std::string& path = file.Write(data + 1, size - 1);
  qrv::fuzz::Refusing([&] { (void)qrv::ReadHeaderLine(path); });
  qrv::fuzz::Refusing([&] {
    qrv::TStagingFileReader reader(path, separator, skipLines, {1024});
    reader.NameFields({"a", "", "c"});
    qrv::TThreadDeal deal(3);
    qrv::TStagingRecord fields;
    int64_t line = 0, last = 0;
    std::string copy;
    while (reader.Next(fields, line)) {
      if (line <= last) __builtin_trap();  // records come in file order
      last = line;
      for (size_t i = 0; i < fields.size(); ++i) {
        (void)reader.FieldName(i);
        if (fields[i]) (void)qrv::StagingTextFault(*fields[i]);
      }
      (void)deal.ThreadOf(fields.empty() ? std::nullopt : fields[0]);
      copy.clear();
      qrv::AppendCopyTextRow(copy, fields);
    }
  });
  return 0;
}
