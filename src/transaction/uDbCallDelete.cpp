// Deleting a saved transaction of the session's form.
#include "database/uDriver.h"
#include "transaction/uDbCall.h"

namespace qrv {

// Interim until the delete path lands: a deletion is refused rather than done in part, so no
// caller takes a record for deleted while its tree node, links, postings and history remain.
void TDbCall::DeleteData(double ModifyRecordId) {
  throw EDatabaseError("Deleting record " + NumberText(ModifyRecordId) + " of " + fTransid +
                       " is not available in this build");
}

}  // namespace qrv
