// Event actions of the transaction session.
#include "transaction/uDbCall.h"

namespace qrv {

// Interim: forms run no script steps on their events until the event runner lands.
std::string TDbCall::ExecuteEventAction(const std::string& /*Event*/, const std::string& /*Element*/) {
  return "";
}

}  // namespace qrv
