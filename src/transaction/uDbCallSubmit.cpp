// Submitting values to the session, validating the transaction and describing a failed one.
#include <algorithm>
#include <cmath>

#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"
#include "transaction/uDbCall.h"

namespace qrv {

std::string TDbCall::NumberText(double v) const { return FloatToStr(v, gf().ShortDateFormat); }

// Milliseconds since starttime. Both times count in days, so the difference is multiplied by the
// 86,400,000 milliseconds of a day: 0.00001 day gives 864.
std::string TDbCall::Elapsed() const {
  return std::to_string(static_cast<long long>(std::llround((gf().Now() - starttime) * 86400000.0)));
}

// The row is not passed in but counted: a grid field, or a name the form does not know, gets one
// more than the number of times the name was submitted before. The third value of a grid field
// therefore lands in row 3, and callers must submit a column's values in row order. Other fields
// stay in row 1.
void TDbCall::SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                          double IdValue, double OldIdValue, double Recordid) {
  pFld f = Struct->GetField(FieldName);
  int row = 1;
  if (!f || f->AsGrid) row = 1 + fnames.Count(FieldName);
  Trace(FieldName + "[" + std::to_string(row) + "]=" + Value);
  StoreData->SubmitValue(f, FieldName, row, Value, OldValue, IdValue, OldIdValue, Recordid);
  if (f) Parser->RegisterVar(FieldName, TypeLetter(f->DataType), Value);
  // Added only after the row was counted; adding it earlier would start grid rows at 2.
  fnames.push_back(FieldName);
  if (!NewMaxRows.empty() && f) {
    // Frame numbers start at 1 and the list at 0. The entry keeps the highest row submitted for
    // the frame, while an entry of * is left as it is.
    std::string& highest = NewMaxRows.at(static_cast<size_t>(f->FrameNo - 1));
    if (highest != "*" && StrToInt(Trim(highest)) < row) highest = std::to_string(row);
  }
  LastRowNo = row;
}

// Removes rows that were loaded but not submitted again. With 5 rows loaded and 3 kept, two
// deletions start at row 4.
void TDbCall::TrimExtraRows() {
  if (maxrows.empty()) return;
  Trace("Trimming extra rows");
  for (size_t i = 0; i < maxrows.size(); ++i) {
    if (maxrows[i] == "*") continue;
    const int frame = static_cast<int>(i) + 1;
    const int loaded = StrToInt(Trim(maxrows[i]));
    const int kept = StrToInt(Trim(NewMaxRows.at(i)));
    Trace("Frame " + std::to_string(frame) + " No of Rows Before =" + maxrows[i] + " After = " + std::to_string(kept));
    // Each deletion moves the later rows up, so the same row number goes every time.
    StoreData->DeleteRows(frame, kept + 1, loaded - kept);
  }
  // Emptying both lists turns a further call into a no-op, which matters because
  // TSaveJSONData::SubmitRows trims and ValidateData then trims again.
  maxrows.clear();
  NewMaxRows.clear();
}

// Context "s" stands for a save and "l" for a load. The outcome is left in ErrorStr, which callers
// test. Expressions can read the context from the variable onsave while the fill runs; it goes
// back to "f" afterwards.
void TDbCall::DataValidate(const std::string& context, bool DoValidation) {
  DoEvalExprSet("", "onpostgenmap");
  Validate->Validation = DoValidation;
  Parser->RegisterVar("onsave", 'c', context);
  Validate->Loading = context == "l";
  Validate->FillAndValidate(context == "s");
  ErrorStr = Validate->ErrorStr;
  Parser->RegisterVar("onsave", 'c', "f");
}

// Runs the expression set whose heading line matches the event and component: "Qty" with "OnExit"
// looks for {onexit qty}, and an empty component with "onpostgenmap" for {onpostgenmap}. A form
// without such a line is left alone. For onscroll the component is a number that picks the name
// from FrameNames.
void TDbCall::DoEvalExprSet(const std::string& CompName, const std::string& EventName) {
  const TStrings& sets = Struct->ExprSetList;
  if (sets.empty()) return;
  std::string comp = LowerCase(Trim(CompName));
  const std::string event = LowerCase(Trim(EventName));
  if (event == "onscroll") comp = TGeneralFunctions::GetNthString(FrameNames, StrToInt(comp));
  const std::string key = comp.empty() ? "{" + event + "}" : "{" + event + " " + comp + "}";
  // The list's own line search: the first line equal to the key, letter case ignored.
  const auto it = std::find_if(sets.begin(), sets.end(), [&](const std::string& line) { return IEquals(line, key); });
  if (it == sets.end()) return;
  Trace(">>Executing " + key);
  Parser->ExprSet = &sets;
  // The evaluator is given a line number counted from 1, so a heading at index 0 is passed as 1.
  Parser->EvalExprSet(static_cast<int>(it - sets.begin()) + 1);
}

// Returns the error text, or empty text when the data may be saved. Image fields are checked only
// once the other validation has passed.
std::string TDbCall::ValidateData() {
  TransDetails.clear();
  ErrorStr.clear();
  std::string result;
  TrimExtraRows();
  DataValidate("s", true);
  if (ErrorStr.empty()) CheckImageFields();
  if (!ErrorStr.empty()) {
    result = ErrorStr;
    Trace("Validate error msg : " + result);
    // Must come before Clear, since the details are read from the values in the store.
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    Clear();
    Trace("Validate error msg2 : " + result);
  } else if (!FromSync) {
    StoreData->UpdateNonGridRecordId();
  }
  return result;
}

std::string TDbCall::ValidateAndSave() {
  TransDetails.clear();
  ErrorStr.clear();
  std::string result;
  TrimExtraRows();
  DataValidate("s", true);
  if (!ErrorStr.empty()) {
    result = ErrorStr;
    Trace("Validate error msg : " + result);
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    // The key value is read before Clear. Afterwards sqlpostkeyfld holds a descriptive text with
    // name and value, no longer the bare field name.
    const std::string key = sqlpostkeyfld.empty() ? std::string() : StoreData->GetFieldValue(sqlpostkeyfld, 1);
    Clear();
    Trace("Validate error msg2 : " + result);
    sqlpostkeyfld = "key field : " + sqlpostkeyfld + " = " + key;
    return result;
  }
  Trace("Time elapsed for validate = " + Elapsed());
  result = SaveData();
  Trace("Time elapsed for Save = " + Elapsed());
  return result;
}

// Maps instead of saving and returns nothing, so the caller learns of a failure from ErrorStr.
// Extra rows are not trimmed on this path.
void TDbCall::ValidateAndMap() {
  TransDetails.clear();
  ErrorStr.clear();
  DataValidate("s", true);
  if (ErrorStr.empty()) {
    MapData();
  } else {
    MakeDetailStr();
    Clear();
  }
}

// Builds the description of a failed transaction. With ErrorDisplay "transid,party" it reads >>
// followed by both names with their quoted values; transid comes from the session and the others
// from row 1 of the store. Without ErrorDisplay it lists the visible fields of frame 1.
void TDbCall::MakeDetailStr() {
  TransDetails.clear();
  if (!ErrorDisplay.empty()) {
    ErrorDisplay = LowerCase(ErrorDisplay);
    for (size_t start = 0; start <= ErrorDisplay.size();) {
      size_t end = ErrorDisplay.find(',', start);
      if (end == std::string::npos) end = ErrorDisplay.size();
      const std::string name = ErrorDisplay.substr(start, end - start);
      start = end + 1;
      const std::string value = name == "transid" ? fTransid : StoreData->GetFieldValue(name, 1);
      TransDetails += name + "=" + QuotedStr(value) + ", ";
    }
    if (TransDetails.size() >= 2) TransDetails.resize(TransDetails.size() - 2);
    TransDetails = ">>" + TransDetails;
  } else {
    for (const auto& f : Struct->flds) {
      if (f->FrameNo != 1 || f->hidden) continue;
      TransDetails += f->FieldName + " = " + StoreData->GetFieldValue(f->FieldName, 1) + "  ";
    }
  }
  MakeStoreLines();
}

// Writes a heading line and then two entries per stored field: name, row, id value and record id
// first, the value alone second. Kept apart like this, a value with commas cannot be mistaken for
// further columns.
void TDbCall::MakeStoreLines() {
  TStoreData& store = *StoreData;
  TLines.clear();
  TLines.push_back(store.TransType() + "," + store.UserName + "," + std::to_string(store.siteno()) + "," +
                   NumberText(store.LastSavedRecordId));
  for (const auto& c : store.FieldList) {
    TLines.push_back(c->FieldName + "," + std::to_string(c->RowNo) + "," + NumberText(c->IdValue) + "," +
                     NumberText(c->RecordId));
    TLines.push_back(c->Value);
  }
}

}  // namespace qrv
