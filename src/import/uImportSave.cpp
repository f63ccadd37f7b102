// One classic transaction through the session: save or validate, with its report lines, counters
// and the import log tables.
#include <stdexcept>

#include "import/uImport.h"

namespace qrv {

bool TImport::Save() { throw std::logic_error("TImport::Save is not built yet"); }
bool TImport::Validate() { throw std::logic_error("TImport::Validate is not built yet"); }
void TImport::LogImportDetails(const std::string&, double, TXDS*) {
  throw std::logic_error("TImport::LogImportDetails is not built yet");
}
void TImport::WriteImportDetails(const std::string&, double, const std::string&) {
  throw std::logic_error("TImport::WriteImportDetails is not built yet");
}
void TImport::LogImportException(int, const std::string&) {
  throw std::logic_error("TImport::LogImportException is not built yet");
}
std::string TImport::ImportLogDDL(const std::string&, const std::string&) {
  throw std::logic_error("TImport::ImportLogDDL is not built yet");
}

}  // namespace qrv
