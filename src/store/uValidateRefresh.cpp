// Bringing fields up to date after a value changed outside the walk: one field (RefreshField),
// the dependants of a replaced auto number (RefreshAutoGen, both paths) and the unsaved fields
// of a record just loaded in service mode (RefreshNonSaveFields).
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

namespace {

bool HasSql(const TFld& f) {
  if (!f.SQL) return false;
  std::string text;
  for (const std::string& l : *f.SQL) text += l;
  return !Trim(text).empty();
}

bool IsPopupField(const TStructDef& sdef, const TFld& f) {
  return f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(sdef.frames.size()) && sdef.frames[f.FrameNo - 1]->Popup;
}

}  // namespace

std::string TValidate::RefreshField(const std::string& fname, int rowno) {
  return RefreshField(sdef ? sdef->GetField(fname) : nullptr, rowno, false);
}

// No cell is empty; with a cell the value must be empty (a number reading 0) and, outside
// service mode, computed by the validator; an accept field's AutoValue alone decides there.
bool TValidate::RefreshEmpty(pFld xfld, int rowno) {
  const TFieldRec* c = CellOf(xfld, rowno, false);
  if (!c) return true;
  const bool emptyValue = c->Value.empty() || (TypeLetter(xfld->DataType) == 'n' && ReadNumberText(c->Value) == 0);
  if (gf().IsService) return emptyValue;
  if (LowerCase(xfld->ModeofEntry) == "accept") return c->AutoValue;
  return emptyValue && c->AutoValue;
}

void TValidate::SubmitRefreshed(pFld xfld, int rowno, const std::string& value, double id) {
  fStoreData->SubmitValue(xfld->FieldName, rowno, value, "", id, 0, 0);
  Parser->RegisterVar(xfld->FieldName, TypeLetter(xfld->DataType), value);
}

std::string TValidate::RefreshField(pFld xfld, int rowno, bool depcall) {
  if (!xfld || !fStoreData) return "";
  // With either quick flag set, the work goes to Prepare_Selected_Field. That call has no
  // parameter for depcall, so the flag travels in the member dependcall and must be set first.
  if (sdef->quickload || sdef->QuickDataFlag) {
    dependcall = depcall;
    return Prepare_Selected_Field(xfld, rowno, "");
  }
  fld = xfld;
  Trace("Refresh Field - " + xfld->FieldName + " Row No " + std::to_string(rowno));
  const char type = TypeLetter(xfld->DataType);
  const std::string mode = LowerCase(xfld->ModeofEntry);
  const TFieldRec* cell = CellOf(xfld, rowno, false);
  const std::string v = cell ? cell->Value : std::string();
  const bool empty = RefreshEmpty(xfld, rowno);
  std::string result = v;
  if (IsPopupField(*sdef, *xfld)) GetParentActiveRow(ActualRowNo, sdef->frames[xfld->FrameNo - 1]->PopIndex);
  Parser->RegisterVar("activerow", 'n', std::to_string(rowno));
  // SQL is tested before the mode, so a field with a query is refreshed from it whatever its mode
  // says; the fill, autogenerate and expression branches below are reached only without SQL.
  if (HasSql(*xfld)) {
    // Cleared for a field without dynamic parameters, otherwise the text of the field refreshed
    // before would still be there when the query is opened.
    DynamicSQL = xfld->DynamicParams ? SqlTextOf(*xfld) : std::string();
    if (!xfld->txtSelection) {
      TXDS* q = StoreQueryOf(xfld);
      QueryOpen(q, rowno, "0", v);
      Query = XQuery;
      if (!xfld->FilterCols.empty()) ApplyFieldFilter(xfld, Query, rowno);
      if (mode == "accept") {
        // An accept field takes the first column of the query's current row and is stored with id
        // 0. A date is rewritten in the session's short format; an empty date skips the conversion
        // and stays empty.
        if (type == 'd') {
          const std::string text = CellText(*Query, 0);
          result = text.empty() ? std::string() : DateTimeToStr(Query->Fields()[0].AsDateTime(), gf().ShortDateFormat);
        } else {
          result = CellText(*Query, 0);
        }
        if (result.rfind("++", 0) == 0) result = ComputeTaxBreakup(xfld, Query, rowno, false);
        if (type == 'n') result = FormatNumber(xfld, result);
        SubmitRefreshed(xfld, rowno, result, 0);
      } else {
        // A selection field starts from its stored value. LastIdValue is read directly after
        // GetFieldValue so that the id belongs to this read, and the expression serves as a
        // default when the value is empty.
        result = fStoreData->GetFieldValue(xfld->FieldName, rowno);
        IdValue = fStoreData->LastIdValue;
        if (result.empty() && xfld->Exprn > -1) EvalPreparedInto(xfld->Exprn, xfld->cexp, result);
        TXDS& q2 = *Query;
        const int col = xfld->searchcol;
        // With Autoselect, a sole row replaces even a value that was already there; with two rows
        // the stored value is kept and has to pass the lookup below.
        if (q2.Active() && q2.RecordCount() == 1 && xfld->Autoselect) {
          q2.first();
          result = CellText(q2, col);
          if (xfld->SourceKey && q2.FieldCount() > 0) IdValue = q2.Fields()[0].AsFloat();
        }
        // The comparison after LocateText demands the whole text, ignoring case: for "Ab" a row
        // holding "Abc" does not pass. Without a full match both value and id are dropped, so no
        // id is stored beside a value the query does not hold.
        if (LocateText(q2, col, result) && LowerCase(CellText(q2, col)) == LowerCase(result)) {
          if (xfld->SourceKey && q2.FieldCount() > 0) IdValue = q2.Fields()[0].AsFloat();
        } else {
          result.clear();
          IdValue = 0;
        }
        if (type == 'n') result = FormatNumber(xfld, result);
        SubmitRefreshed(xfld, rowno, result, IdValue);
      }
    } else {
      // A pick-list field that is still empty after its expression is not submitted, so its cell
      // and its parser variable stay untouched. A value the list refuses is submitted as empty
      // with id 0.
      if (result.empty() && xfld->Exprn > -1) EvalPreparedInto(xfld->Exprn, xfld->cexp, result);
      if (!result.empty()) {
        if (!ValidatePickList(xfld, result, rowno)) {
          result.clear();
          IdValue = 0;
        }
        SubmitRefreshed(xfld, rowno, result, IdValue);
      }
    }
  } else if (mode == "fill") {
    Trace("Finding linkfield");
    pFld lf = sdef->GetField(xfld->LinkField);
    // Without a link field nothing is submitted: the old value goes back to the caller and
    // ErrorStr carries the reason.
    if (!lf) {
      ErrorStr = "Unable to find LinkField for " + FieldCaption(xfld, rowno);
      return v;
    }
    Trace("Linkfield found and assigning Query from link field");
    result = FillFromLink(xfld, lf, rowno, result);
    if (type == 'n' && !lf->txtSelection) result = FormatNumber(xfld, result);
    SubmitRefreshed(xfld, rowno, result, 0);
  } else if (mode == "autogenerate") {
    result = fStoreData->GetLastNo(xfld->FieldName, true);
    SubmitRefreshed(xfld, rowno, result, 0);
  } else if (xfld->Exprn < 0) {
    if (type == 'n') {
      result = FormatNumber(xfld, result);
      fStoreData->SubmitValue(xfld->FieldName, rowno, result, "", 0, 0, 0);
    }
    Parser->RegisterVar(xfld->FieldName, type, result);
  } else if (mode == "calculate" || empty || depcall) {
    // A calculated field is evaluated each time; another field only when RefreshEmpty found it
    // empty or depcall asks for it. A field that meets none of these is left alone, and its parser
    // variable is not registered either.
    std::string value;
    if (EvalPreparedInto(xfld->Exprn, xfld->cexp, value)) {
      result = value;
      NoteQuotedStr(xfld);
    }
    if (type != 'n' || !result.empty()) {
      if (type == 'n') result = FormatNumber(xfld, result);
      SubmitRefreshed(xfld, rowno, result, 0);
    }
    // The mark makes the next refresh outside service mode treat this value as replaceable:
    // RefreshEmpty answers with AutoValue for an accept field, so a computed 10 is computed again
    // while a cell without the mark is kept.
    if (mode == "accept" && !gf().IsService)
      if (PFieldRec c = fStoreData->GetFieldRec(xfld->FieldName, rowno)) c->AutoValue = true;
  }
  Trace("Refresh Field Value - " + result);
  return result;
}

// A fill field's value from its link field's query: the link value sought in the shown
// column, the field's source column of the row found (empty when none).
std::string TValidate::FillFromLink(pFld xfld, pFld lf, int rowno, const std::string& current) {
  const int col = lf->searchcol;
  std::string result = current;
  if (!lf->txtSelection) {
    Query = lf->QSelect ? StoreQueryOf(lf) : nullptr;
    Trace("Query assigned");
    if (!Query) return result;
    DynamicSQL = lf->DynamicParams ? SqlTextOf(*lf) : std::string();
    QueryOpen(Query, rowno, "0", fStoreData->GetFieldValue(lf->FieldName, rowno));
    Query = XQuery;
    if (!lf->FilterCols.empty()) ApplyFieldFilter(lf, Query, rowno);
    // From here result holds the link field's value, not the fill field's. An empty link therefore
    // returns empty, and the caller clears the field.
    result = GetValue(lf->FieldName, rowno);
    if (result.empty()) return result;
    // The search is skipped when the current row already matches. The second comparison is needed
    // because the search may end on a row with another text.
    if (LowerCase(CellText(*Query, col)) != LowerCase(result)) LocateText(*Query, col, result);
    if (LowerCase(CellText(*Query, col)) == LowerCase(result))
      return Query->fieldbyname(xfld->SourceField).AsString();
    return "";
  }
  const std::string lv = GetValue(lf->FieldName, rowno);
  // The map is searched with find so that looking does not add an empty entry. A query already
  // standing on the link value is read as it is; ValidatePickList runs only when the query is
  // missing, closed or on another row.
  auto it = storeQueries_.find(lf);
  TXDS* q = it == storeQueries_.end() ? nullptr : it->second.get();
  if (q && q->Active() && LowerCase(CellText(*q, col)) == LowerCase(lv)) return q->fieldbyname(xfld->SourceField).AsString();
  if (ValidatePickList(lf, lv, rowno)) return storeQueries_[lf]->fieldbyname(xfld->SourceField).AsString();
  return "";
}

// ---- Dependants of a replaced auto number ----------------------------------------------------

std::string TValidate::RefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue) {
  return RefreshNumberDependants(storePath_, ModTable, FldName, NewValue);
}

std::string TValidate::RapidRefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue) {
  // The refresh runs inside the entry of the numbered field: its state is kept for it.
  pFld savedFld = fld;
  const std::string savedValue = FieldValue, savedError = ErrorStr, savedWarning = WarningMsg;
  const double savedId = IdValue;
  const bool savedAuto = AutoVal;
  const int savedIndex = FieldIndex;
  const std::string savedEntryFailure = entryFailure_;
  std::string collected = RefreshNumberDependants(bufferPath_, ModTable, FldName, NewValue);
  // By now the failures are in collected; ErrorStr and WarningMsg go back to what the numbered
  // field had, so the caller learns of the dependants' failures from the return value alone.
  fld = savedFld;
  FieldValue = savedValue;
  ErrorStr = savedError;
  WarningMsg = savedWarning;
  IdValue = savedId;
  AutoVal = savedAuto;
  FieldIndex = savedIndex;
  entryFailure_ = savedEntryFailure;
  return collected;
}

// One algorithm for both paths. The store refreshes a dependant and checks it, stopping at the
// first failure, removes a grid row whose validity field turned false, and writes the posted
// table's dependants into the row being posted; the buffer prepares each dependant afresh and
// collects every failure.
std::string TValidate::RefreshNumberDependants(TValidatePath& path, TXDS* ModTable, const std::string& FldName,
                                               const std::string& NewValue) {
  const bool store = !path.Rules.FromBuffer;
  pFld f = sdef ? sdef->GetField(FldName) : nullptr;
  if (!f || !f->deps) return "";
  // The new number must be in place before a dependant is computed, because its expression may
  // read it. The store path puts it into row 1, the buffer path into the field itself.
  if (store) {
    if (PFieldRec c = fStoreData->GetFieldRec(f->FieldName, 1)) fStoreData->PutCellValue(*c, NewValue);
    Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), NewValue);
  } else {
    f->FieldValue = NewValue;
    RegisterFieldVar(f, NewValue);
  }
  if (!f->deps->empty() && Tracing()) Trace("Refreshing dependent fields of " + f->FieldName);
  ErrorStr.clear();
  const std::string table = ModTable ? LowerCase(ModTable->GetTable()) : std::string();
  std::string collected;
  auto intoPosted = [&](pFld d) {
    if (store && ModTable && LowerCase(d->Tablename) == table)
      ModTable->Submit(d->FieldName, FieldValue, std::string(1, TypeLetter(d->DataType)));
  };
  // One dependant at one row; false ends the refresh (store) with ErrorStr.
  auto step = [&](pFld d, int row, int shownRow) -> bool {
    if (store) {
      // Refreshing writes the store, FillFieldValue loads the cell back into FieldValue and
      // IdValue, and ExitField checks these; in another order the check would see values left from
      // an earlier step.
      RefreshField(d, row, false);
      FillFieldValue(d->FieldName, row);
      if (ExitField(d->FieldName, row, FieldValue, IdValue)) return true;
      Trace(ErrorStr);
      return false;
    }
    // Blanked first so that PrepareField finds the field empty and tells its enter routine so; a
    // kept value would pass for one already entered.
    if (d->ModeofEntry == "accept") sdef->SetFieldValue(d, row, "", "", 0, 0, 0);
    if (!RapidPrepareField(d, row)) {
      if (!d->AsGrid) {
        if (!WarningMsg.empty())
          collected += "(Warning in " + d->FieldName + ": " + WarningMsg + ") ";
        else if (!ErrorStr.empty())
          collected += "(" + d->FieldName + ": " + ErrorStr + ") ";
      } else if (!WarningMsg.empty()) {
        collected += " (Warning in " + d->FieldName + " Rowno " + std::to_string(shownRow) + ": " + WarningMsg + ") ";
      } else {
        collected += " (Error in " + d->FieldName + " Rowno " + std::to_string(shownRow) + ": " + ErrorStr + ") ";
      }
    }
    return true;
  };
  for (const std::string& name : *f->deps) {
    pFld d = sdef->GetField(name);
    if (!d) continue;
    fld = d;
    const bool refresh = d->ModeofEntry == "calculate" || (d->ModeofEntry == "accept" && !d->QSelect && d->Exprn > -1);
    if (refresh && !d->AsGrid) {
      Parser->RegisterVar("ActiveRow", 'n', "1");
      Parser->RegisterVar("activefield", 'c', d->FieldName);
      if (!step(d, 1, 1)) return ErrorStr;
      intoPosted(d);
    } else if (refresh) {
      const TFrm& frame = *sdef->frames[d->FrameNo - 1];
      int rc = path.RowCount(*this, d->FrameNo);
      // There is no increment in the header, because a deleted row pulls the next one up to the
      // same number. With 3 rows and row 2 deleted, rc becomes 2 and r stays 2, now the former row
      // 3.
      for (int r = 1; r <= rc;) {
        int row = r;
        if (store && frame.Popup) {
          GetParentActiveRow(r, frame.PopIndex);
          if (!ErrorStr.empty()) {
            Trace(ErrorStr);
            return ErrorStr;
          }
          const int pos = GetPopRowPosition(r, frame.PopIndex);
          ActualRowNo = pos == 0 ? r : pos;
          Parser->RegisterVar("activerow", 'n', std::to_string(ActualRowNo));
          row = ActualRowNo;
        } else {
          Parser->RegisterVar("ActivePRow", 'n', std::to_string(r));
          Parser->RegisterVar("activerow", 'n', std::to_string(r));
        }
        Parser->RegisterVar("activefield", 'c', d->FieldName);
        RegisterRow(path, d->FrameNo, row);
        if (!step(d, row, r)) return ErrorStr;
        if (store && LowerCase(d->FieldName.substr(0, 8)) == "validrow") {
          ValidRowPos = fStoreData->GetFieldIndex("validrow" + std::to_string(d->FrameNo), r);
          const TFieldRec* c = ValidRowPos >= 0 ? fStoreData->FieldList[ValidRowPos].get() : nullptr;
          if (TrimRows && c && (UpperCase(c->Value) == "F" || c->Value.empty())) {
            // Detail rows go first, while r still names their parent row; after DeleteRow that
            // number belongs to the next row.
            RegRow(d->FrameNo, r);
            if (frame.PopParent != -1) DeleteDetailRows(d->FrameNo, r);
            fStoreData->DeleteRow(d->FrameNo, r);
            rc = fStoreData->GetRowCount(d->FrameNo);
            if (rc < 1 && !frame.AllowEmpty) {
              ErrorStr = frame.caption + " grid in " + sdef->Caption + " should have atleast one row.";
              Trace(ErrorStr);
              return ErrorStr;
            }
            continue;
          }
        }
        intoPosted(d);
        ++r;
      }
    }
    Trace(" ");
  }
  return store ? std::string() : collected;
}

// ---- The load shortcut of a service-mode walk ------------------------------------------------

void TValidate::RefreshNonSaveFields() {
  Trace("Refreshing nonsave fields during loading");
  for (int p = 1; p <= static_cast<int>(sdef->frames.size()); ++p) {
    const TFrm& frame = *sdef->frames[p - 1];
    const int n = fStoreData->RowCount(p);
    for (int r = 1; r <= n; ++r) {
      if (!frame.Popup)
        Parser->RegisterVar("activeprow", 'n', std::to_string(r));
      else
        GetParentActiveRow(r, frame.PopIndex);
      // RegRow reads activeprow for a popup frame, so the parent row has to be settled above
      // before it is called.
      RegRow(p, r);
      // A frame's fields are one run in flds: StartIndex 5 with FieldCount 3 covers 5, 6 and 7.
      // Fields not saved go through RefreshField; of the saved ones only the calculated are
      // evaluated again, and a failed evaluation keeps the loaded value.
      for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount && i < static_cast<int>(sdef->flds.size()); ++i) {
        pFld f = sdef->flds[i].get();
        if (!f->SaveValue) {
          RefreshField(f, r, false);
          continue;
        }
        if (LowerCase(f->ModeofEntry) != "calculate" || f->cexp.empty()) continue;
        std::string v;
        if (!EvalPreparedInto(f->Exprn, f->cexp, v)) continue;
        fld = f;
        NoteQuotedStr(f);
        if (TypeLetter(f->DataType) == 'n') v = FormatDecimal(v, f->Width, f->Dec);
        SubmitRefreshed(f, r, v, 0);
      }
    }
  }
  Trace("Refreshing nonsave fields during loading over");
}

}  // namespace qrv
