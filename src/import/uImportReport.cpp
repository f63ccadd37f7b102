// The classic readers' report file: detail lines, summary blocks and the one-row post's report.
#include <stdexcept>

#include "import/uImport.h"

namespace qrv {

void TImport::WriteReportLine(const std::string&) { throw std::logic_error("not built yet"); }
void TImport::WriteErrorBlock(const std::string&, const std::string&, const std::string&, const std::string&) {
  throw std::logic_error("not built yet");
}
void TImport::OpenReportFile(bool) { throw std::logic_error("not built yet"); }
void TImport::CloseReportFile() {}
TStrings TImport::SummaryBlock(TSummaryKind) const { throw std::logic_error("not built yet"); }
void TImport::FinishReport(TSummaryKind, const TStrings&, bool) { throw std::logic_error("not built yet"); }
void TImport::MakeReportStr() { throw std::logic_error("not built yet"); }
void TImport::WriteFieldErrorReport(const std::string&, const std::string&, const std::string&, int, int) {
  throw std::logic_error("not built yet");
}
void TImport::UpdateImportDataDetails() {}
void TImport::SetReportFile(const std::string&) {}
void TImport::UpdateReportFile() {}

}  // namespace qrv
