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

void TDoCoreAction::ActOnOverDue(const std::string&) { JobNotAvailable("ActOnOverDue"); }
void TDoCoreAction::BulkApprove() { JobNotAvailable("BulkApprove"); }
void TDoCoreAction::RepostGenmap() { JobNotAvailable("RepostGenmap"); }

}  // namespace qrv
