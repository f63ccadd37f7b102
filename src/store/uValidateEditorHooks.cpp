// The design-time checks of a development form's SQL and expression fields. This build has no
// checker: every text passes.
#include "store/uValidate.h"

namespace qrv {

bool TValidate::ValidateSQLEditorField(const std::string& transid, const std::string& fname,
                                       const std::string& value) {
  (void)transid;
  (void)fname;
  (void)value;
  return true;
}

bool TValidate::ValidateExpEditorField(const std::string& transid, const std::string& fname,
                                       const std::string& value) {
  (void)transid;
  (void)fname;
  (void)value;
  return true;
}

}  // namespace qrv
