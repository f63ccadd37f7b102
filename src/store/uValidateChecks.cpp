// The value checks of both paths, in their fixed order, and the writers and tests they use.
// Every failing check replaces ErrorStr with its own message; the import walk tags it with the
// row and the field, the classic walk stops with it.
#include <optional>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::Trim;

bool TValidate::HasOnlyChars(const std::string& Text, const std::string& Allowed) {
  const std::string t = Trim(LowerCase(Text));
  for (char c : t)
    if (Allowed.find(c) == std::string::npos) return false;
  return true;
}

void TValidate::RegisterFieldVar(pFld TempFld, const std::string& Value) {
  if (!TempFld) return;
  const char type = TypeLetter(TempFld->DataType);
  const int idx = TempFld->Parser_Idx;
  // The position is the evaluator's; a field read by another evaluator registers anew.
  if (idx >= 0 && idx < static_cast<int>(Parser->Varlist.size()) &&
      Parser->Varlist[idx] == LowerCase(TempFld->FieldName)) {
    Parser->SetVarValue(idx, type, Value);
  } else {
    TempFld->Parser_Idx = Parser->RegisterVar(TempFld->FieldName, type, Value);
  }
}

void TValidate::ClearFieldVars() {
  if (!sdef) return;
  for (auto& up : sdef->flds) {
    pFld f = up.get();
    if (f->Parser_Idx < 0 && Parser->VarIndexOf(f->FieldName) < 0) continue;
    RegisterFieldVar(f, "");
  }
}

void TValidate::RapidSetFieldValue(pFld TempFld, int RowNo, const std::string& Value,
                                   const std::string& OldValue, double Id, double OldIdValue,
                                   double RecordId) {
  if (!TempFld) return;
  sdef->SetFieldValue(TempFld, RowNo, Value, OldValue, Id, OldIdValue, RecordId);
  RegisterFieldVar(TempFld, Value);
}

std::string TValidate::NoDuplicateKey(const std::string& value) { return TCellIndex::ValueKey(value); }

bool TValidate::RapidIsUniqueInGrid(int RowNo) {
  return !bufferPath_.OtherRowHolds(*this, fld, RowNo, NoDuplicateKey(FieldValue));
}

bool TValidate::IsUniqueInGrid(int RowNo) {
  return !fStoreData || !storePath_.OtherRowHolds(*this, fld, RowNo, NoDuplicateKey(FieldValue));
}

bool TValidate::RapidCheckDuplicate(int RowNo) { return DuplicateInTable(true, RowNo); }

bool TValidate::CheckDuplicate(int RowNo) {
  if (gf().QrvLocalDB && !gf().IsLDSDirectSave) return false;
  return DuplicateInTable(false, RowNo);
}

// Whether another stored record of the field's table holds its value. The import path reads
// the schema and the record id from the definition, the store path from the store; a value of
// a type other than number or date is compared as text.
bool TValidate::DuplicateInTable(bool fromBuffer, int RowNo) {
  if (fromBuffer && (fld->AsGrid || !fld->NoDuplicate)) return false;
  if (LowerCase(fld->ModeofEntry) == "autogenerate") {
    if (!fStoreData || fStoreData->NoAutoGenStr.find(";" + fld->FieldName + ";") == std::string::npos)
      return false;
  }
  if (fld->Tablename.empty()) return false;
  if (!fromBuffer && !fStoreData) return false;
  const std::string F = fld->FieldName;
  const std::string schema = fromBuffer ? sdef->companyname : fStoreData->CompanyName();
  const std::string T = schema + fld->Tablename;
  const std::string K = fld->Tablename + "ID";
  CheckSqlIdentifier(F, "field");
  CheckSqlIdentifier(T, "table");
  const char type = TypeLetter(fld->DataType);
  std::string sql, value, ptype;
  if ((type == 'c' && IdValue == 0) || (!fromBuffer && type != 'c' && type != 'n' && type != 'd')) {
    sql = "Select " + F + " from " + T + " where " + gf().SQLLower + "(" + F + ") = :S";
    value = Trim(LowerCase(FieldValue));
    ptype = "c";
  } else if (type == 'c') {
    sql = "Select " + F + " from " + T + " where " + F + " = :S";
    value = FloatToStr(IdValue, gf().ShortDateFormat);
    ptype = "n";
  } else if (type == 'n') {
    sql = "Select " + F + " from " + T + " where " + F + " = :S";
    value = FieldValue;
    ptype = "n";
  } else if (type == 'd') {
    sql = "Select " + F + " from " + T + " where " + F + " = :S";
    value = FieldValue.empty() ? gf().DummyDate() : FieldValue;
    ptype = "d";
  } else {
    return false;
  }
  const bool saved = fromBuffer ? sdef->LastSavedRecordid != 0 : fStoreData->LastSavedRecordId != 0;
  if (saved) {
    const double own = fromBuffer ? sdef->GetRecId(fld->FrameNo, RowNo) : fStoreData->GetParentDocId(fld->FrameNo, RowNo);
    sql += " and " + K + " <> " + FloatToStr(own, gf().ShortDateFormat);
  }
  fCheck = dbm().GetXDS();
  fCheck->SetCDSName((fromBuffer ? "nolds_Validate_RapidCheckDuplicate_" : "nolds_Validate_CheckDuplicate_") + F +
                     (fromBuffer ? std::string() : std::to_string(RowNo)));
  fCheck->Setbuffered(true);
  fCheck->SetSqlText(sql);
  fCheck->AssignParam(0, value, ptype);
  fCheck->open();
  const bool found = !fCheck->isempty();
  fCheck.reset();
  return found;
}

bool TValidate::RapidValidatePickList(pFld fd, const std::string& Value, int RowNo, bool FieldEmpty) {
  return PickListTest(bufferPath_, fd, Value, RowNo, FieldEmpty);
}

bool TValidate::ValidatePickList(pFld fd, const std::string& Value, int rowno) {
  if (!fd || !fd->txtSelection) return false;
  return PickListTest(storePath_, fd, Value, rowno, false);
}

// The pick-list query is made anew for the value (its dynamic filter marks where the value
// restricts the rows) and opened for row 1 without paging; a row found is the value's.
bool TValidate::PickListTest(TValidatePath& path, pFld fd, const std::string& Value, int RowNo, bool FieldEmpty) {
  (void)FieldEmpty;
  const bool fromBuffer = path.Rules.FromBuffer;
  Trace("Query component recreating and opening again");
  TXDS* made;
  if (fromBuffer) {
    fd->RapidQuery = NewBufferedQuery("nolds_Validate_RapidValidatePickList_" + fd->FieldName);
    fd->RapidQSelectCDSIndex = -1;
    made = fd->RapidQuery.get();
  } else {
    auto& slot = storeQueries_[fd];
    slot = NewBufferedQuery(sdef->CheckForNoLDS(fd) ? std::string("nolds")
                                                    : "Validate_ValidatePickList_" + fd->FieldName + std::to_string(RowNo));
    made = slot.get();
  }
  XQuery = Query = made;
  const std::string text = ApplyDynamicFilter(SqlTextOf(*fd), Value, fd->pickfields.get(), 1);
  Query->SetSqlText(text);
  DynamicSQL = fd->DynamicParams ? text : std::string();
  pFld current = fld;
  const int page = gf().pagination_pageno;
  gf().pagination_pageno = 0;
  fld = fd;
  try {
    if (fromBuffer)
      RapidQueryOpen(Query, 1, Value);
    else
      OpenQuery(storePath_, Query, 1, TOpenForm::Long, Value);
  } catch (...) {
    fld = current;
    gf().pagination_pageno = page;
    throw;
  }
  fld = current;
  gf().pagination_pageno = page;
  if (!fromBuffer) ApplyFieldFilter(fd, XQuery, RowNo);
  Trace("Query opened");
  TXDS& q = *XQuery;
  bool result;
  if (q.RecordCount() > 0) {
    q.first();
    if (fd->SourceKey && q.FieldCount() > 0) IdValue = q.Fields()[0].AsFloat();
    if (fromBuffer) {
      sdef->SetFieldValue(fd, RowNo, Value, "", IdValue, 0, 0);
    } else {
      ErrorStr.clear();
      if (fStoreData) fStoreData->SubmitValue(fd, fd->FieldName, RowNo, Value, "", IdValue, 0, 0);
    }
    result = true;
  } else {
    result = false;
    if (!path.Rules.RepairsValues || Value != "Invalid item") {
      ErrorStr = "Invalid selection \"" + Value + "\" in " + FieldCaption(fd, RowNo);
      if (path.Rules.RepairsValues && fd == fld) FieldValue = "Invalid item";
    } else {
      sdef->SetFieldValue(fd, RowNo, FieldValue, "", IdValue, 0, 0);
    }
  }
  Trace("Query component recreating and opening completed");
  return result;
}

bool TValidate::RapidValidateFieldValue(int RowNo, bool FieldEmpty) { return CheckValue(bufferPath_, RowNo, FieldEmpty); }

bool TValidate::ValidateFieldValue(int RowNo) { return CheckValue(storePath_, RowNo, false); }

// The ordered checks of fld and FieldValue; the first failing check decides, except that the
// negative, width and selection checks go on and the last failing one's message stands.
bool TValidate::CheckValue(TValidatePath& path, int RowNo, bool FieldEmpty) {
  const bool repairs = path.Rules.RepairsValues;
  bool result = true;
  IsError = true;
  DeleteRowOnError = false;
  WarningMsg.clear();
  if (!Validation || Loading) return true;
  // The caption is for messages: built when one is written. A popup grid's caption reads the
  // parent row now, before the checks run any expression.
  const pFld capField = fld;
  std::optional<std::string> caption;
  const auto cap = [&]() -> const std::string& {
    if (!caption) caption = FieldCaption(capField, RowNo);
    return *caption;
  };
  if (IsPopupGridField(capField)) cap();
  const char type = TypeLetter(fld->DataType);
  if (!entryFailure_.empty()) {
    ErrorStr = entryFailure_;
    return false;
  }
  // 1. Number.
  if (repairs && type == 'n') {
    double v = 0;
    const bool readable = FieldValue.empty() || TryStrToFloat(Trim(FieldValue), gf().ShortDateFormat, v);
    if (!HasOnlyChars(FieldValue, "-0123456789.") || !readable) {
      ErrorStr = FieldValue + " is invalid number.";
      FieldValue = "0";
      RapidSetFieldValue(fld, RowNo, "0", "", IdValue, 0, 0);
      return false;
    }
  }
  // 1a. Date: a value the session's format does not read fails here, so that saving the
  // record never meets it. The cell is emptied (saved as null).
  if (repairs && type == 'd' && !FieldValue.empty()) {
    TDateTime dt = 0;
    if (!TryStrToDateTime(FieldValue, gf().ShortDateFormat, dt)) {
      ErrorStr = FieldValue + " is invalid date.";
      FieldValue.clear();
      RapidSetFieldValue(fld, RowNo, "", "", IdValue, 0, 0);
      return false;
    }
  }
  // 2. Pattern.
  if (!fld->Pattern.empty() && !FieldValue.empty() && !TGeneralFunctions::CheckMatch(fld->Pattern, FieldValue)) {
    ErrorStr = "The value in " + cap() + " should be in this format " + fld->Pattern;
    return false;
  }
  // 3. Validation expression.
  if (fld->ValExprn >= 0 || !fld->cvalexp.empty()) {
    std::string s, failure;
    // A validation that cannot be evaluated proves nothing: the field fails.
    if (!EvalCheckInto(fld->ValExprn, fld->cvalexp, s, failure)) {
      ErrorStr = "The validation of " + cap() + " cannot be evaluated: " + failure;
      LogError("CheckValue", fld->FieldName + ": " + ErrorStr);
      return false;
    }
    const std::string ls = LowerCase(s);
    if (s.empty() || ls == "t") {
    } else if (s[0] == '_') {
      IsError = false;
      WarningMsg = cap() + " " + s.substr(1);
      if (LowerCase(s.substr(1)) == "f") ErrorStr = "Invalid input in " + cap();
    } else if (ls == "f") {
      ErrorStr = "Invalid input in " + cap();
      return false;
    } else if (s.rfind("--", 0) == 0) {
      ErrorStr = cap() + s.substr(2);
      DeleteRowOnError = true;
      return false;
    } else {
      ErrorStr = cap() + s;
      return false;
    }
  }
  // 4. Duplicates.
  if (fld->NoDuplicate) {
    if (fld->AsGrid) {
      const bool unique = !path.OtherRowHolds(*this, fld, RowNo, NoDuplicateKey(FieldValue));
      if (!FieldValue.empty() && !unique) {
        const std::string custom = Parser->GetVarValue("OnDuplicate_" + fld->FieldName);
        ErrorStr = !custom.empty() ? CustomMessage(custom, RowNo) : "Duplicate values are not allowed in " + cap();
        return false;
      }
    } else if (path.Rules.FromBuffer ? RapidCheckDuplicate(RowNo) : CheckDuplicate(RowNo)) {
      ErrorStr = "Duplicate values are not allowed in " + cap();
      return false;
    }
  }
  // 5. Empty.
  if (!fld->Empty) {
    bool empty;
    if (type == 'n') {
      double v = 0;
      empty = Trim(FieldValue).empty() || (TryStrToFloat(Trim(gf().RemoveCommas(FieldValue)), gf().ShortDateFormat, v) && v == 0);
    } else {
      empty = gf().IsEmptyValue(FieldValue, LowerCase(fld->DataType)) == "T";
    }
    if (empty) {
      const std::string custom = fld->AsGrid ? Parser->GetVarValue("OnEmpty_" + fld->FieldName) : std::string();
      ErrorStr = !custom.empty() ? CustomMessage(custom, RowNo) : cap() + " cannot be left empty.";
      return false;
    }
  }
  // 6. Negative.
  if (fld->OnlyPositive && type == 'n') {
    double v = 0;
    if (TryStrToFloat(Trim(FieldValue), gf().ShortDateFormat, v) && v < 0) {
      result = false;
      const std::string custom = Parser->GetVarValue("OnNegative_" + fld->FieldName);
      ErrorStr = !custom.empty() ? CustomMessage(custom, RowNo) : cap() + " cannot be negative";
    }
  }
  // 7. Width. On the store path the message stands and the checks go on. Where values are
  // repaired a text is cut to the width; a number is never cut, it fails as it is and the cell
  // holds 0 as after a failed number check, so that a transaction posted with its errors never
  // carries a number its column cannot hold.
  if (!fld->Tablename.empty() && !CheckFieldWidth()) {
    if (!repairs) {
      result = false;
      ErrorStr = cap() + " : value exceeds defined width";
    } else {
      ErrorStr = cap() + " : value exceeds defined width." + " Actual Data : " + FieldValue;
      FieldValue = type == 'n' ? std::string("0")
                               : Utf8Prefix(FieldValue, fld->Width > 0 ? static_cast<size_t>(fld->Width) : 0);
      RapidSetFieldValue(fld, RowNo, FieldValue, "", IdValue, 0, 0);
      return false;
    }
  }
  // 8. Selection.
  if (!FieldValue.empty()) {
    TXDS* q = nullptr;
    if (path.Rules.FromBuffer) {
      q = RapidQueryOf(fld);
    } else if (auto it = storeQueries_.find(fld); it != storeQueries_.end()) {
      q = it->second.get();
    }
    if (fld->txtSelection) {
      if (q && q->Active() && !PickListTest(path, fld, FieldValue, RowNo, FieldEmpty)) result = false;
    } else if (fld->ModeofEntry == "select") {
      if (q && q->Active()) {
        for (const std::string& item : Items(FieldValue)) {
          LocateText(*q, fld->searchcol, item);
          if (LowerCase(CellText(*q, fld->searchcol)) != LowerCase(item)) {
            ErrorStr = "Invalid selection \"" + item + "\" in " + cap();
            if (!repairs) {
              result = false;
              break;
            }
            FieldValue = "Invalid item";
            RapidSetFieldValue(fld, RowNo, "Invalid item", "", IdValue, 0, 0);
            return false;
          }
        }
      }
    }
  }
  return result;
}

}  // namespace qrv
