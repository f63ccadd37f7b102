// The store path's field steps: entry by mode of entry (the same routines the import path binds,
// run with the store as their path), exit with the ordered checks, and the small tests of a
// field's state that the pop grids and the client preparation use.
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

bool ReadsAsZero(const TGeneralFunctions& gf, const std::string& v) {
  try {
    return gf.strtofloatz(v) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool EmptyValue(const TGeneralFunctions& gf, const TFld& f, const std::string& v) {
  return v.empty() || (TypeLetter(f.DataType) == 'n' && ReadsAsZero(gf, v));
}

bool InPopupFrame(const TStructDef& sdef, const TFld& f) {
  return f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(sdef.frames.size()) && sdef.frames[f.FrameNo - 1]->Popup;
}

}  // namespace

// ---- Cells -------------------------------------------------------------------------------------

// The field's cell: the one at the row, or for a single-row field (when asked) its first one.
const TFieldRec* TValidate::CellOf(pFld f, int RowNo, bool anyRowForSingle) const {
  if (!f || !fStoreData) return nullptr;
  return anyRowForSingle && !f->AsGrid ? fStoreData->GetFirstFieldRec(f) : fStoreData->GetFieldRec(f, RowNo);
}

bool TValidate::IsFieldEmpty(pFld xFld, int rowno) {
  const TFieldRec* c = CellOf(xFld, rowno, true);
  if (!c) return true;
  if (gf().IsService) return false;
  if (LowerCase(xFld->ModeofEntry) == "accept") return c->AutoValue;
  return EmptyValue(gf(), *xFld, c->Value) && c->AutoValue;
}

bool TValidate::EmptyCheck(pFld xFld, int rowno) { return CellOf(xFld, rowno, false) == nullptr; }

bool TValidate::FieldParentsBound(pFld xfld, int rowno) {
  if (FormLoadPrepareField) return true;
  if (!xfld) return true;
  std::string parents;
  const std::string key = LowerCase(xfld->FieldName) + "=";
  for (const std::string& line : sdef->ParentList)
    if (LowerCase(line).rfind(key, 0) == 0) {
      parents = line.substr(key.size());
      break;
    }
  Trace("Parents of " + xfld->FieldName + " are " + parents);
  size_t from = 0;
  while (from <= parents.size()) {
    size_t comma = parents.find(',', from);
    if (comma == std::string::npos) comma = parents.size();
    const std::string name = Trim(parents.substr(from, comma - from));
    from = comma + 1;
    if (name.empty()) continue;
    bool old = false;
    for (const std::string& o : sdef->oldfields)
      if (IEquals(Trim(o), name)) old = true;
    if (old) continue;
    pFld p = sdef->GetField(name);
    if (p && IsFieldEmpty(p, rowno)) return false;
  }
  return true;
}

// ---- Entry -------------------------------------------------------------------------------------

// Whether a default may be applied: a field with a cell counts as empty only when its value is
// empty and was computed (in service mode only in a web save).
bool TValidate::StoreEntryEmpty(int RowNo) {
  (void)RowNo;
  bool empty = EmptyValue(gf(), *fld, FieldValue);
  if (FieldIndex >= 0 && fStoreData) {
    const TFieldRec& c = *fStoreData->FieldList[FieldIndex];
    empty = empty && c.AutoValue && (!gf().IsService || OnWebSave);
  }
  return empty;
}

bool TValidate::EnterField(const std::string& FName, int RowNo) {
  ErrorStr.clear();
  pFld f = sdef ? sdef->GetField(FName) : nullptr;
  if (!f) return false;
  fld = f;
  if (!fld->AsGrid) RowNo = 1;
  FillFieldValue(fld->FieldName, RowNo);
  const bool empty = StoreEntryEmpty(RowNo);
  const char type = TypeLetter(fld->DataType);
  Parser->RegisterVar("activerow", 'n', std::to_string(InPopupFrame(*sdef, *fld) ? ActualRowNo : RowNo));
  Parser->RegisterVar(fld->FieldName, type, FieldValue);
  if (fld->SourceKey) Parser->RegisterVar("id_" + fld->FieldName, 'n', FloatToStr(IdValue, gf().ShortDateFormat));
  AutoVal = false;
  entryFailure_.clear();
  // The mode's routine is the one the import path binds; with the store as the path in force
  // it reads and writes the store's cells and the field's own query.
  TEnterFieldProc proc = IEquals(fld->CustType, "ldsautogen")
                             ? TEnterFieldProc([this](int r, bool e) { return EnterAutoGenField(r, e); })
                             : EnterFieldProcFor(*fld, *this);
  bool ok = true;
  if (proc) {
    TValidatePath* saved = entryPath_;
    entryPath_ = &storePath_;
    try {
      ok = proc(RowNo, empty);
    } catch (...) {
      entryPath_ = saved;
      fld = f;
      throw;
    }
    entryPath_ = saved;
    fld = f;
  }
  if (!ok) return false;
  if (type == 'n') FieldValue = FormatNumber(FieldValue);
  Parser->RegisterVar(fld->FieldName, type, FieldValue);
  if (fStoreData) {
    fStoreData->SubmitValue(fld, fld->FieldName, RowNo, FieldValue, "", IdValue, 0, 0);
    if (AutoVal) {
      FieldIndex = fStoreData->GetFieldIndex(fld->FieldName, RowNo);
      if (FieldIndex >= 0) fStoreData->FieldList[FieldIndex]->AutoValue = true;
    }
  }
  return true;
}

// ---- Exit --------------------------------------------------------------------------------------

bool TValidate::ExitField(const std::string& FName, int RowNo, const std::string& FValue, double Id) {
  ErrorStr.clear();
  pFld f = sdef ? sdef->GetField(FName) : nullptr;
  if (!f) return false;
  fld = f;
  if (!fld->AsGrid) RowNo = 1;
  FieldValue = FValue;
  IdValue = Id;
  const char type = TypeLetter(fld->DataType);
  std::string v = FValue;
  if (type == 'n') {
    v = FormatNumber(FValue);
  } else if (type == 'd' && !FValue.empty()) {
    const TDateTime dt = StrToDateTime(FValue, gf().ShortDateFormat);
    if (DecodeDateTime(dt).Year <= 1900) v.clear();
  }
  Parser->RegisterVar(fld->FieldName, type, v);
  if (fld->SourceKey) Parser->RegisterVar("id_" + fld->FieldName, 'n', FloatToStr(IdValue, gf().ShortDateFormat));
  CurRow = RowNo;
  entryFailure_.clear();
  bool result = ValidateFieldValue(RowNo);
  const std::string lname = LowerCase(fld->FieldName);
  const std::string text = Trim(v);
  if (!text.empty()) {
    const std::string form = fStoreData ? fStoreData->TransType() : std::string();
    if (lname.rfind("sql_editor_", 0) == 0) {
      const bool passed = ValidateSQLEditorField(ForIviewDef ? std::string() : form, fld->FieldName, v);
      result = result && passed;
    } else if (lname.rfind("exp_editor_", 0) == 0) {
      const bool passed = ValidateExpEditorField(form, fld->FieldName, v);
      result = result && passed;
    }
  }
  if (fStoreData) fStoreData->SubmitValue(fld, fld->FieldName, RowNo, FieldValue, "", IdValue, 0, 0);
  return result;
}

}  // namespace qrv
