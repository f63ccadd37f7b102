// Services of the transaction session around its save.
#include "transaction/uDbCall.h"

namespace qrv {

// Interim bodies until the session services land: nothing is registered, posted or checked.
void TDbCall::RegWFFields() {}
void TDbCall::PostAutoGenFields() {}
void TDbCall::SaveImageFields() {}
void TDbCall::CheckImageFields() {}

}  // namespace qrv
