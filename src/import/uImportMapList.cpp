// The map list of the classic readers and the source values it names.
#include <stdexcept>

#include "database/uXDS.h"
#include "import/uImport.h"

namespace qrv {

void TImport::GetMapList(const std::string&) { throw std::logic_error("not built yet"); }
bool TImport::SplitMapEntry(const std::string&, std::string&, std::string&) {
  throw std::logic_error("not built yet");
}
int TImport::MapColumnNo(const std::string&) { throw std::logic_error("not built yet"); }
std::string TImport::LineColumn(int) const { throw std::logic_error("not built yet"); }
std::string TImport::GetFieldValueFromLine(const std::string&) const { throw std::logic_error("not built yet"); }
std::string TImport::GetFieldValueFromDataSet(const std::string&,
                                              const std::function<std::string(const std::string&)>&) const {
  throw std::logic_error("not built yet");
}
std::string TImport::GetFieldValueFromDataSet(const std::string&, TXDS&) const {
  throw std::logic_error("not built yet");
}
std::string TImport::GetCsvField(const std::string&, int) const { throw std::logic_error("not built yet"); }
std::string TImport::GetQuotedCsvField(const std::string&, int) const { throw std::logic_error("not built yet"); }
std::string TImport::UnquoteCsvValue(const std::string&) { throw std::logic_error("not built yet"); }

}  // namespace qrv
