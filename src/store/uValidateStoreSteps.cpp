// The field refresh the generation-map poster and fill tasks call on the store path.
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

// A calculated field takes its expression's value; a field with an expression that is empty (or
// with depcall) too; every other field keeps its value. The value is registered in every case.
std::string TValidate::RefreshField(pFld xfld, int rowno, bool depcall) {
  if (!xfld || !fStoreData) return "";
  if (!xfld->AsGrid) rowno = 1;
  const char type = TypeLetter(xfld->DataType);
  std::string result = fStoreData->GetFieldValue(xfld->FieldName, rowno);
  Parser->RegisterVar("activerow", 'n', std::to_string(rowno));
  const bool empty = result.empty() || (type == 'n' && (result == "0" || result == "0.0"));
  const bool evaluate = !xfld->cexp.empty() && (xfld->ModeofEntry == "calculate" || empty || depcall);
  if (evaluate && Parser->Evaluate(xfld->cexp)) {
    std::string v = Parser->Value;
    if (type == 'n' && !v.empty()) v = FormatNumber(xfld, v);
    if (type != 'n' || !v.empty()) {
      result = v;
      fStoreData->SubmitValue(xfld, xfld->FieldName, rowno, result, "", 0, 0, 0);
    }
  }
  RegisterFieldVar(xfld, result);
  return result;
}

}  // namespace qrv
