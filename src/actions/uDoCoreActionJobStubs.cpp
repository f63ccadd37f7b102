// Placeholders for the unattended jobs until their own units land.
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"

namespace qrv {
namespace {
[[noreturn]] void JobNotAvailable(const std::string& name) {
  throw std::runtime_error("The job " + name + " is not available in this program");
}
}  // namespace

void TDoCoreAction::BulkEmail() { JobNotAvailable("BulkEmail"); }
void TDoCoreAction::LoadHtmlReport() { JobNotAvailable("LoadHtmlReport"); }

}  // namespace qrv
