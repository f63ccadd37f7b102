// Field, sequence and system functions: change tests, writes into the buffer or the store,
// sequence and signing requests to the owner, variables from SQL, session variables.
#include <functional>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A field without a type is treated as character; otherwise the first letter decides, so "Numeric"
// gives 'n'.
char TypeLetter(std::string_view dataType) { return dataType.empty() ? 'c' : parse::LowerChar(dataType[0]); }

}  // namespace

// Compares the old value kept in the store's cell with the current value of the variable of the
// same name, not with the cell's own current value. Without a store, a cell, a non-zero record id
// or such a variable the answer is "F".
std::string TFennicEVAL::FieldChanged(const std::string& FieldName, int RowNo) {
  Used(FieldName);
  if (fStoreData == nullptr) return "F";
  std::string oldValue, dataType;
  double recordId = 0;
  const bool found = fStoreData->FindCell(FieldName, RowNo, [&](const TRecordCell& c) {
    oldValue.assign(c.OldValue);
    dataType.assign(c.DataType);
    recordId = c.RecordId;
    return true;
  });
  if (!found || recordId == 0) return "F";
  const int idx = VarIndexOf(FieldName);
  if (idx < 0) return "F";
  const std::string& current = ValueList[static_cast<size_t>(idx)];
  // Numbers are compared by value, so "10.00" against "10" is no change; as text it would be one.
  if (parse::Lower(dataType) == "n") return ToNum(oldValue) != ToNum(current) ? "T" : "F";
  return oldValue != current ? "T" : "F";
}

std::string TFennicEVAL::SetValue(const std::string& FieldName, int Rowno, const std::string& Value) {
  Used(FieldName);
  // The check is on the source that is written: an import's buffer needs no store.
  if (WorkOnStructDef ? fStructDef == nullptr : (WorkOnStoreData && fStoreData == nullptr)) return "F";
  if (FieldName.empty() || Rowno < 1) return "F";
  // NoField ends the call before the owner hears of it. Written also refreshes the variable, so
  // later expressions see the new value. Another result leaves the variable alone, yet the owner's
  // event still runs and the answer is "T". With no source, the event alone carries the write.
  if (IRecordAccess* src = Source()) {
    std::string dataType;
    const TRecordWrite w = src->WriteValue(FieldName, Rowno, Value, dataType);
    if (w == TRecordWrite::NoField) return "F";
    if (w == TRecordWrite::Written) RegisterVar(FieldName, TypeLetter(dataType), Value);
  }
  if (OnSetValue) OnSetValue(FieldName, Rowno, Value);
  return "T";
}

// The empty first argument marks a request without a transaction id; SetExtSequence passes one
// through the same event. Both answer "T" even when no handler is attached.
std::string TFennicEVAL::SetSequence(const std::string& FieldName, const std::string& Prefix) {
  if (OnSetSequnce) OnSetSequnce("", FieldName, Prefix);
  return "T";
}

std::string TFennicEVAL::SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                                        const std::string& Prefix) {
  if (OnSetSequnce) OnSetSequnce(sTransid, FieldName, Prefix);
  return "T";
}

std::string TFennicEVAL::SendToSign(const std::string& TransId, const std::string& FormName) {
  if (!OnSendToSign) return "T";
  // Either kind of slash ends the folder part, so "forms\inv.pdf" and "forms/inv.pdf" both give
  // "inv.pdf". The owner still receives the full FormName beside the path built from the bare
  // name.
  const size_t slash = FormName.find_last_of("/\\");
  const std::string fileName = slash == std::string::npos ? FormName : FormName.substr(slash + 1);
  const std::string path = CurrentFolder() + "Zantor/" + gf->SessionId + "/" + fileName;
  OnSendToSign(TransId, FormName, path);
  return "T";
}

void TFennicEVAL::RegisterVarsFromSQL(const std::string& SQLText) {
  if (qrv == nullptr) return;
  work = qrv->NewQuery("work");
  // Clears the work member on every way out, including the early return and exceptions. Close is
  // guarded because an exception leaving a destructor would end the program.
  struct Release {
    std::unique_ptr<TEvalQuery>& q;
    ~Release() {
      try {
        if (q) q->Close();
      } catch (...) {
        // released all the same
      }
      q.reset();
    }
  } release{work};
  work->SetSqlText(SQLText);
  // Parameters are filled after the text is set and before the query is opened, since they belong
  // to that text.
  ReplaceParams(*work);
  OpenWithinRoom(*work);
  const int name = work->FieldIndex("varname");
  const int value = work->FieldIndex("varvalue");
  const int type = work->FieldIndex("vartype");
  // All three columns are needed; if one is absent, no variable is registered.
  if (name < 0 || value < 0 || type < 0) return;
  for (int r = 0; r < work->RecordCount(); ++r) {
    const std::string text = work->FieldText(r, value);
    // The size is charged before the value is registered, so a refusal stops the loop before that
    // value is stored.
    ChargeBytes(text.size());
    RegisterVar(work->FieldText(r, name), TypeLetter(work->FieldText(r, type)), text);
  }
}

// Finds the name without regard to case, sets the session field and then registers a variable with
// the same value. The tables hold lower-case names because the lookup name is lowered first. An
// unknown name changes nothing, and the result is empty in every case.
std::string TFennicEVAL::SetSystemVar(const std::string& pName, const std::string& value) {
  const std::string name = parse::Lower(pName);
  TGeneralFunctions& g = *gf;
  struct TextRow {
    const char* name;
    std::string TGeneralFunctions::*field;
    const char* variable;
  };
  static const TextRow kText[] = {
      {"companyname", &TGeneralFunctions::companyname, "CompanyName"},
      {"username", &TGeneralFunctions::username, "UserName"},
      {"usercategory", &TGeneralFunctions::usercategory, "UserCategory"},
      {"userdepartment", &TGeneralFunctions::userdepartment, "UserDepartment"},
      {"dbrep", &TGeneralFunctions::dbrep, "DbRep"},
      {"crrep", &TGeneralFunctions::crrep, "CrRep"},
      {"fennicpath", &TGeneralFunctions::fennicpath, "FennicPath"},
      {"zantorpath", &TGeneralFunctions::ZantorPath, "ZantorPath"},
      {"_maincurr", &TGeneralFunctions::_MainCurr, "_MainCurr"},
      {"_subcurr", &TGeneralFunctions::_SubCurr, "_subCurr"},
  };
  for (const TextRow& r : kText) {
    if (name != r.name) continue;
    g.*r.field = value;
    RegisterVar(r.variable, 'c', value);
    return {};
  }
  struct DateRow {
    const char* name;
    TDateTime TGeneralFunctions::*field;
  };
  static const DateRow kDates[] = {
      {"finyrst", &TGeneralFunctions::finyrst},
      {"finyred", &TGeneralFunctions::finyred},
      {"afinyrst", &TGeneralFunctions::afinyrst},
      {"afinyred", &TGeneralFunctions::afinyred},
  };
  for (const DateRow& r : kDates) {
    if (name != r.name) continue;
    // The conversion comes first, so if it throws, neither the session date nor the variable
    // changes. The variable keeps the text as given.
    g.*r.field = ToDateTime(value);
    RegisterVar(r.name, 'd', value);
    return {};
  }
  if (name == "_currdecimal") {
    g._CurrDecimal = ToInt(value);
    RegisterVar("_CurrDecimal", 'n', value);
  } else if (name == "basecurrencyid") {
    g.BaseCurrencyId = ToNum(value);
    RegisterVar("basecurrencyid", 'n', value);
  } else if (name == "_millions") {
    g.Millions = value == "t";
    RegisterVar("_millions", 'c', parse::Upper(value));
  }
  return {};
}

void TFennicEVAL::XRun(const std::string& Cmd) {
  // This program runs unattended: a command is noted in the session id and never started.
  gf->SessionId = "~" + Cmd;
}

std::string TFennicEVAL::RunOpenDialog() {
  std::string name;
  return OpenDialog1 && OpenDialog1(name) ? name : std::string();
}

std::string TFennicEVAL::RunSaveDialog() {
  std::string name;
  return SaveDialog1 && SaveDialog1(name) ? name : std::string();
}

void TFennicEVAL::RegisterDefinitionVar(const std::string& name, char type, const std::string& value) {
  const int idx = RegisterVar(name, type, value);
  // Remembers the value as ValueList holds it after registration, not as passed in, so that
  // IsScriptValue compares two values of the same form.
  if (idx >= 0) definitionValues_[parse::Lower(name)] = ValueList[static_cast<size_t>(idx)];
}

// True when the variable exists and either did not come from the definition or no longer holds the
// value recorded for it. A definition variable set to "5", changed to "6" and then back to "5" is
// false again.
bool TFennicEVAL::IsScriptValue(const std::string& name) {
  const int idx = VarIndexOf(name);
  if (idx < 0) return false;
  auto it = definitionValues_.find(parse::Lower(name));
  return it == definitionValues_.end() || it->second != ValueList[static_cast<size_t>(idx)];
}

// Items count from 1 and are not trimmed. For "a,b,c" and 2, the loop moves start to 2, the next
// comma is at 3, and "b" is returned. An item past the end gives an empty string, just as an empty
// item does.
std::string TFennicEVAL::GetCommaItem(const std::string& s, int n) {
  if (n < 1) return {};
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t comma = s.find(',', start);
    if (comma == std::string::npos) return {};
    start = comma + 1;
  }
  const size_t end = s.find(',', start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace qrv
