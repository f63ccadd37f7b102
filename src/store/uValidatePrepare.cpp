// Preparing one field at one row for a client: its value computed by its mode of entry, put
// into the store and registered, without the value checks of the entry.
#include <cmath>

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

// Frame numbers count from 1 while the vector counts from 0, so frame 3 reads frames[2]. A number
// outside 1 .. size is no popup rather than an error.
bool IsPopupFrame(const TStructDef& sdef, int frameNo) {
  return frameNo >= 1 && frameNo <= static_cast<int>(sdef.frames.size()) && sdef.frames[frameNo - 1]->Popup;
}

// An id travels as a double. A whole one is written without decimals or exponent, so 1234567890123
// stays "1234567890123", and any other keeps up to 15 significant digits, as 12.5 does.
std::string IdText(double id) {
  if (id == 0) return "0";
  char buf[64];
  if (id == std::floor(id)) std::snprintf(buf, sizeof buf, "%.0f", id);
  else std::snprintf(buf, sizeof buf, "%.15g", id);
  return buf;
}

}  // namespace

// The single way out for a prepared value: store, parser and FieldValue receive the same text, so
// expressions evaluated later see what the store was given. The value is a reference and is
// formatted first, so the caller too goes on with the formatted text. Formatting touches numbers
// only; for other types the flag has no effect.
void TValidate::SubmitPrepared(pFld xfld, int RowNo, std::string& value, double id, bool format) {
  if (format && TypeLetter(xfld->DataType) == 'n') value = FormatNumber(xfld, value);
  fStoreData->SubmitValue(xfld, xfld->FieldName, RowNo, value, "", id, 0, 0);
  Parser->RegisterVar(xfld->FieldName, TypeLetter(xfld->DataType), value);
  FieldValue = value;
}

// Opens the field's query for the row and value; filtered when asked and the field has filter
// columns. Query is the opened dataset afterwards.
TXDS* TValidate::OpenPrepareQuery(pFld xfld, int RowNo, const std::string& value, bool filter) {
  // Without dynamic parts the member is emptied on purpose. OpenQuery replaces the statement
  // whenever DynamicSQL holds text, so text left from another field would end up in this query.
  DynamicSQL = xfld->DynamicParams ? SqlTextOf(*xfld) : std::string();
  QueryOpen(StoreQueryOf(xfld), RowNo, "0", value);
  // OpenQuery leaves the dataset it used in XQuery. Filter and caller then work on Query, which
  // the later steps read.
  Query = XQuery;
  if (filter && !xfld->FilterCols.empty()) ApplyFieldFilter(xfld, Query, RowNo);
  return Query;
}

// Letters 'c', 'n' and 't' take the first column as text; a type not listed keeps the value that
// came in.
std::string TValidate::FirstColumnAsValue(pFld xfld, TXDS& q, const std::string& value) {
  switch (TypeLetter(xfld->DataType)) {
    case 'c': case 'n': case 't': return CellText(q, 0);
    case 'd': {
      const std::string text = CellText(q, 0);
      // An empty cell is tested before the conversion, so a missing date stays empty text and is
      // not printed as some date.
      return text.empty() ? std::string() : DateTimeToStr(q.Fields()[0].AsDateTime(), gf().ShortDateFormat);
    }
    default: return value;
  }
}

// The value sought in the shown column; found: the id for a source key; not found: false.
bool TValidate::LocatePrepared(pFld xfld, TXDS& q, std::string& value) {
  const int col = xfld->searchcol;
  // Finding a row is not enough: its whole cell must equal the value apart from case. "pen"
  // accepts "PEN" but not "Pencil". The value keeps the spelling it came with, and the dataset
  // stays on the found row.
  if (LocateText(q, col, value) && LowerCase(CellText(q, col)) == LowerCase(value)) {
    if (xfld->SourceKey && q.FieldCount() > 0) IdValue = q.Fields()[0].AsFloat();
    return true;
  }
  return false;
}

// Replaces the value by the only row of the result, and only for an Autoselect field; with no row
// or with several the value stands. Callers run it before LocatePrepared, which then looks for the
// value just taken.
void TValidate::TakeSingleRow(pFld xfld, TXDS& q, std::string& value) {
  if (!(q.Active() && q.RecordCount() == 1 && xfld->Autoselect)) return;
  q.first();
  value = CellText(q, xfld->searchcol);
  if (xfld->SourceKey && q.FieldCount() > 0) IdValue = q.Fields()[0].AsFloat();
}

// Computes the value by mode of entry and returns the field's record in the store, whether or not
// anything was submitted. Null means there was no field or store, or a "fill" field has no master.
// A text selection is handled ahead of the mode, so its ModeofEntry plays no part.
PFieldRec TValidate::PrepareField(pFld xfld, int RowNo) {
  if (!xfld || !fStoreData) return nullptr;
  const std::string mode = LowerCase(xfld->ModeofEntry);
  Trace("Preparing " + xfld->FieldName + "-" + xfld->ModeofEntry);
  fld = xfld;
  std::string value;
  const bool parents = FieldParentsBound(xfld, RowNo);
  // An Exprn of -1 means the field has no expression; the result is then false and the text is not
  // touched.
  auto evaluate = [&](std::string& into) { return xfld->Exprn > -1 && EvalPreparedInto(xfld->Exprn, xfld->cexp, into); };
  if (xfld->txtSelection) {
    value = GetValue(xfld->FieldName, RowNo);
    if (value.empty() && parents) evaluate(value);
    if (!value.empty()) {
      Query = xfld->QSelect ? StoreQueryOf(xfld) : nullptr;
      if (ValidatePickList(xfld, value, RowNo)) {
        // The text of the matched row replaces what was given, so the store holds the list's own
        // spelling together with that row's id.
        value = CellText(*Query, xfld->searchcol);
        IdValue = xfld->SourceKey && Query->FieldCount() > 0 ? Query->Fields()[0].AsFloat() : 0;
      } else {
        value.clear();
        IdValue = 0;
      }
      // Submitted after a failed match too: the emptied value and zero id then overwrite the
      // rejected selection in the store.
      SubmitPrepared(xfld, RowNo, value, IdValue, false);
    }
  } else if (mode == "accept") {
    // The expression goes first and is submitted by itself, so a field without a query is done
    // here. With a query, its first column then overrides the computed value.
    if (parents && evaluate(value)) SubmitPrepared(xfld, RowNo, value, 0, true);
    if (xfld->QSelect && parents) {
      TXDS* q = OpenPrepareQuery(xfld, RowNo, value, true);
      value = FirstColumnAsValue(xfld, *q, value);
      SubmitPrepared(xfld, RowNo, value, 0, true);
    }
  } else if (mode == "select" && xfld->FromList) {
    if (xfld->Exprn > -1 && parents && evaluate(value)) SubmitPrepared(xfld, RowNo, value, 0, true);
  } else if (mode == "select") {
    // Cleared first because TakeSingleRow and LocatePrepared set the id only for a SourceKey
    // field; otherwise the id of the field prepared before would be stored here.
    IdValue = 0;
    const bool fromDefault = parents && evaluate(value);
    bool opened = false;
    if (xfld->QSelect && parents) {
      // In fast data mode the query is opened only if its rows decide something now: a single row
      // to take or a default to verify. Without that mode it is opened each time, and then
      // unfiltered.
      if (!FastDataFlag || xfld->Autoselect || fromDefault) {
        TXDS* q = OpenPrepareQuery(xfld, RowNo, value, FastDataFlag);
        opened = q->Active();
        TakeSingleRow(xfld, *q, value);
        if (!LocatePrepared(xfld, *q, value)) {
          value.clear();
          IdValue = 0;
        }
      }
    }
    // An empty value is submitted as well once the query was opened, so a default missing from the
    // list clears the cell. When neither a value nor an open query came out, the store is left
    // alone.
    if (!value.empty() || opened) SubmitPrepared(xfld, RowNo, value, IdValue, opened);
  } else if (mode == "fill") {
    pFld lf = sdef->GetField(xfld->LinkField);
    if (!lf) {
      Trace("Master field of " + xfld->FieldName + " is not found.");
      return nullptr;
    }
    // The master's query is only looked up, and its current row supplies the value. The master
    // must therefore be prepared before its fill fields; if its query is not open, nothing is
    // written.
    auto it = storeQueries_.find(lf);
    TXDS* q = it == storeQueries_.end() ? nullptr : it->second.get();
    if (!fStoreData->GetFieldValue(lf->FieldName, RowNo).empty() && q && q->Active()) {
      value = q->fieldbyname(xfld->SourceField).AsString();
      SubmitPrepared(xfld, RowNo, value, 0, true);
    }
  } else if (mode == "autogenerate") {
    // A number is asked for only while the cell is empty, so a row that already has one keeps it
    // when prepared again.
    if (fStoreData->GetFieldValue(xfld->FieldName, RowNo).empty()) {
      value = fStoreData->GetLastNo(xfld->FieldName, true);
      SubmitPrepared(xfld, RowNo, value, 0, false);
    }
  } else if (mode == "calculate") {
    if (parents && evaluate(value)) SubmitPrepared(xfld, RowNo, value, 0, true);
  }
  Trace("Field Value - " + value);
  return fStoreData->GetFieldRec(xfld->FieldName, RowNo);
}

// Fields other than a "select" fed by a query get their record back untouched. The rest have their
// query opened and the value checked against it, and the store is written only if that query is
// active.
PFieldRec TValidate::LoadDropDown(pFld xfld, PFieldRec frec) {
  if (!xfld || !fStoreData || LowerCase(xfld->ModeofEntry) != "select" || xfld->FromList || xfld->txtSelection)
    return frec;
  Trace("Loading drop down " + xfld->FieldName);
  fld = xfld;
  std::string value;
  int row = 1;
  if (frec) {
    value = frec->Value;
    IdValue = frec->IdValue;
    row = frec->RowNo;
    // Without grid parents only row 1 loads the list; later rows return at once.
    if (!xfld->HasGridParents && row > 1) return frec;
  }
  // Kept to tell at the end whether the dependents have to be refreshed.
  const std::string given = value;
  const bool parents = FieldParentsBound(xfld, row);
  bool fromDefault = false;
  if (value.empty() && xfld->Exprn > -1 && parents) fromDefault = EvalPreparedInto(xfld->Exprn, xfld->cexp, value);
  TXDS* q = nullptr;
  if (xfld->QSelect && parents && (!FastDataFlag || xfld->Autoselect || fromDefault)) {
    q = OpenPrepareQuery(xfld, row, value, FastDataFlag);
    // An empty value is not replaced by a single row here, unlike in PrepareField.
    if (!value.empty()) TakeSingleRow(xfld, *q, value);
    // A value that is not in the list is dropped only if the field has no component type; with one
    // it stays as it is.
    if (!LocatePrepared(xfld, *q, value) && xfld->ComponentType.empty()) {
      value.clear();
      IdValue = 0;
    }
  }
  if (q && q->Active()) {
    SubmitPrepared(xfld, row, value, IdValue, true);
    // With a record, a changed text triggers the refresh, and "A1" cleared to "" counts as a
    // change. Without a record, any value found does.
    if (frec ? value != given : !value.empty()) RefreshDependents(xfld, row);
  }
  Trace("Field Value - " + value);
  return frec ? frec : fStoreData->GetFieldRec(xfld->FieldName, row);
}

// Null means that nothing was evaluated or stored, because the expression is missing or a parent
// is not bound. Otherwise the record's id is submitted again with the new value, so evaluating
// does not drop it.
PFieldRec TValidate::EvalExpression(pFld xfld, PFieldRec frec) {
  if (!xfld || !fStoreData) return nullptr;
  fld = xfld;
  const int row = frec ? frec->RowNo : 1;
  std::string value = frec ? frec->Value : std::string();
  IdValue = frec ? frec->IdValue : 0;
  if (xfld->Exprn < 0 || !FieldParentsBound(xfld, row)) return nullptr;
  Trace("Evaluating expression of " + xfld->FieldName);
  EvalPreparedInto(xfld->Exprn, xfld->cexp, value);
  SubmitPrepared(xfld, row, value, IdValue, false);
  Trace("Field Value - " + value);
  return frec ? frec : fStoreData->GetFieldRec(xfld->FieldName, row);
}

// Refreshes each dependent at the same row and leaves in FldDependentFields the names of those in
// other frames. The list is built with a comma at both ends so that the search finds whole names
// only: ",Qty," is not found in ",NetQty,".
void TValidate::RefreshDependents(pFld xfld, int RowNo) {
  FldDependentFields = ",";
  if (Loading || !xfld || !xfld->Dependents) return;
  const bool ownPopup = IsPopupFrame(*sdef, xfld->FrameNo);
  const TStructDef* def = fStoreData->structdef ? fStoreData->structdef : sdef;
  for (size_t i = 0; i < xfld->Dependents->size(); ++i) {
    // A dependent without an entry in DependentTypes gets a blank kind and is refreshed like the
    // others; only 'd' and 'g' are passed over.
    const char kind = i < xfld->DependentTypes.size() ? static_cast<char>(std::tolower(xfld->DependentTypes[i])) : ' ';
    if (kind == 'd' || kind == 'g') continue;
    pFld d = const_cast<TStructDef*>(def)->GetField((*xfld->Dependents)[i]);
    if (!d) continue;
    // Dependents in a popup frame are refreshed only if the changed field is in a popup frame
    // itself.
    if (IsPopupFrame(*sdef, d->FrameNo) && !ownPopup) continue;
    RefreshField(d, RowNo, false);
    const std::string entry = d->FieldName + ",";
    if (d->FrameNo != xfld->FrameNo && FldDependentFields.find("," + entry) == std::string::npos)
      FldDependentFields += entry;
  }
  // Strips the outer commas: ",Qty,Rate," becomes "Qty,Rate", and a lone "," becomes empty text.
  FldDependentFields = FldDependentFields.size() >= 2 ? FldDependentFields.substr(1, FldDependentFields.size() - 2) : "";
}

// ---- Prepared with a result text ("value`row`id") ---------------------------------------------

std::string TValidate::PreparedText(const std::string& value, int RowNo) const {
  // The id comes from IdValue, not from an argument, so it must still belong to this field: "Blue"
  // at row 2 with id 15 gives "Blue`2`15".
  return value + "`" + std::to_string(RowNo) + "`" + IdText(IdValue);
}

// Starts from the given value and the definition's visible frames. Exceptions pass through to the
// caller, while the overload below turns them into a result text and ErrorStr.
std::string TValidate::Prepare_Selected_Field(pFld xfld, int RowNo, const std::string& fval) {
  if (!xfld || !fStoreData) return "";
  return PrepareSelected(xfld, RowNo, fval, sdef->visibleDCs, false);
}

std::string TValidate::Prepare_Selected_Field(pFld xfld, const std::string& visibleDCs, int RowNo) {
  if (!xfld || !fStoreData) return "";
  // Every call counts as a dependent call, so the visible-frame tests always pass.
  dependcall = true;
  std::string value;
  try {
    return PrepareSelected(xfld, RowNo, "", visibleDCs, true);
  } catch (const std::exception& e) {
    // PrepareSelected empties FieldValue at its start and each SubmitPrepared sets it, so after an
    // exception it gives the last value that got through, and that one is stored.
    value = FieldValue;
    SubmitPrepared(xfld, RowNo, value, IdValue, false);
    ErrorStr = e.what();
  }
  Trace("Field Value - " + value);
  const std::string text = PreparedText(value, RowNo);
  Trace("Error in prepare field : " + ErrorStr);
  return text;
}

// Both result-text variants; `visible` marks the visible-frames one (defaults may come from a
// zero number, the global-variable records of a form load, "loaddata" keeps a selection).
std::string TValidate::PrepareSelected(pFld xfld, int RowNo, const std::string& fval, const std::string& visibleDCs,
                                       bool visible) {
  const std::string mode = LowerCase(xfld->ModeofEntry);
  Trace("Preparing " + xfld->FieldName + "-" + xfld->ModeofEntry);
  fld = xfld;
  ErrorStr.clear();
  IdValue = 0;
  std::string value = visible ? std::string() : fval;
  FieldValue = value;
  const bool frameVisible = dependcall || LowerCase(visibleDCs).find("dc" + std::to_string(xfld->FrameNo)) != std::string::npos;
  const char type = TypeLetter(xfld->DataType);
  auto evaluate = [&](std::string& into) { return xfld->Exprn > -1 && EvalPreparedInto(xfld->Exprn, xfld->cexp, into); };
  // A numeric zero counts as empty here, so "0.00" in a number field still receives its default.
  auto isEmpty = [&](const std::string& v) { return v.empty() || (type == 'n' && ReadNumberText(v) == 0); };
  // While a form loads, a client session notes which global variables its field queries use.
  auto recordQueryVars = [&](TXDS* q) {
    if (visible && FormLoadPrepareField && q) gf().GetUsedGlobalVarsInSqlParams(&q->GetParamNames());
  };
  if (xfld->txtSelection) {
    value = GetValue(xfld->FieldName, RowNo);
    if (value.empty()) evaluate(value);
    if (!value.empty()) {
      // In a frame that is not visible the selection is stored unchecked and its id stays 0.
      if (dependcall || frameVisible) {
        if (!ValidatePickList(xfld, value, RowNo)) {
          value.clear();
          IdValue = 0;
        } else if (xfld->SourceKey && Query && Query->FieldCount() > 0) {
          IdValue = Query->Fields()[0].AsFloat();
        }
        if (xfld->QSelect) recordQueryVars(StoreQueryOf(xfld));
      }
      SubmitPrepared(xfld, RowNo, value, IdValue, true);
    }
  } else if (mode == "accept") {
    value = GetValue(xfld->FieldName, RowNo);
    bool fromExpr = false;
    if (isEmpty(value) && evaluate(value)) {
      fromExpr = true;
      SubmitPrepared(xfld, RowNo, value, 0, true);
    }
    const bool parents = visible ? FieldParentsBound(xfld, RowNo) : true;
    // The visible variant asks the query only if the value came from the expression or is still
    // empty, so an entered value is not replaced. The other variant asks it every time.
    if (xfld->QSelect && parents && (!visible || fromExpr || isEmpty(value))) {
      TXDS* q = OpenPrepareQuery(xfld, RowNo, value, false);
      recordQueryVars(q);
      value = FirstColumnAsValue(xfld, *q, value);
      SubmitPrepared(xfld, RowNo, value, 0, true);
    }
  } else if (mode == "select" && xfld->FromList) {
    if (!visible || FieldParentsBound(xfld, RowNo)) {
      if (!visible || GetValue(xfld->FieldName, RowNo).empty()) {
        if (xfld->Exprn > -1) {
          if (visible) {
            EvalPreparedInto(xfld->Exprn, xfld->cexp, value);
            value = Parser->Value;
          } else {
            evaluate(value);
          }
          SubmitPrepared(xfld, RowNo, value, 0, true);
        }
      }
    }
  } else if (mode == "select") {
    IdValue = 0;
    value = GetValue(xfld->FieldName, RowNo);
    // Such a field goes on to its query even with neither a value nor an expression; other fields
    // stop when no value came out.
    const bool keeps = xfld->Autoselect || !xfld->ComponentType.empty();
    if ((visible ? (value.empty() && xfld->Exprn > -1) : xfld->Exprn > -1) || keeps) {
      if (!visible || value.empty()) evaluate(value);
      if (!value.empty() || keeps) {
        const bool parents = visible ? FieldParentsBound(xfld, RowNo) : true;
        if (xfld->QSelect && parents && frameVisible) {
          TXDS* q = OpenPrepareQuery(xfld, RowNo, value, false);
          recordQueryVars(q);
          TakeSingleRow(xfld, *q, value);
          // For "loaddata" the search is skipped altogether, so a selection missing from the
          // result is not cleared; a single row may still have replaced it.
          if (!(visible && visibleDCs == "loaddata") && !LocatePrepared(xfld, *q, value)) {
            value.clear();
            IdValue = 0;
            if (visible && xfld->ComponentType.empty()) q->close();
          }
        }
        SubmitPrepared(xfld, RowNo, value, IdValue, true);
      }
    }
  } else if (mode == "fill") {
    pFld lf = sdef->GetField(xfld->LinkField);
    if (!visible && (Loading || dependcall)) {
      Trace("Finding linkfield");
      if (!lf) {
        // An empty result text, without the row and id parts, tells the caller that the fill was
        // impossible.
        ErrorStr = "Unable to find LinkField for " + FieldCaption(xfld, RowNo);
        return "";
      }
      Trace("Linkfield found and assigning Query from link field");
      value = FillFromLink(xfld, lf, RowNo, value);
      SubmitPrepared(xfld, RowNo, value, 0, true);
    } else if (!lf) {
      Trace("Master field of " + xfld->FieldName + " is not found.");
      return "";
    } else {
      auto it = storeQueries_.find(lf);
      TXDS* q = it == storeQueries_.end() ? nullptr : it->second.get();
      const bool linked = !fStoreData->GetFieldValue(lf->FieldName, RowNo).empty();
      // The visible variant also needs a value in the master field; the other one is content with
      // an open master query.
      if ((linked || !visible) && q && q->Active()) {
        value = q->fieldbyname(xfld->SourceField).AsString();
        SubmitPrepared(xfld, RowNo, value, 0, true);
      } else if (visible && !linked && type == 'n') {
        // Only the parser gets this zero, so expressions that use the field have a number to work
        // with while the store stays unwritten.
        Parser->RegisterVar(xfld->FieldName, type, "0");
      }
    }
  } else if (mode == "autogenerate") {
    if (visible) {
      if (FormLoadPrepareField) {
        // While a form loads, an empty value is submitted, so opening a form does not use up a
        // number.
        value.clear();
        SubmitPrepared(xfld, RowNo, value, 0, false);
      } else if (fStoreData->GetFieldValue(xfld->FieldName, RowNo).empty()) {
        value = fStoreData->GetLastNo(xfld->FieldName, true);
        SubmitPrepared(xfld, RowNo, value, 0, false);
      }
    } else {
      value = fStoreData->GetFieldValue(xfld->FieldName, RowNo);
      SubmitPrepared(xfld, RowNo, value, 0, false);
    }
  } else if (mode == "calculate") {
    if (evaluate(value)) SubmitPrepared(xfld, RowNo, value, 0, true);
  }
  if (visible && FormLoadPrepareField && !xfld->cexp.empty()) gf().GetUsedGlobalVarsInExpr(xfld->cexp);
  // Set again because several branches end without a submit, and FieldValue must agree with the
  // returned text.
  FieldValue = value;
  Trace("Field Value - " + value);
  const std::string text = PreparedText(value, RowNo);
  if (!ErrorStr.empty()) Trace(visible ? "Error in prepare field : " + ErrorStr : ErrorStr);
  return text;
}

}  // namespace qrv
