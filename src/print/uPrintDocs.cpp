/*
 * Reads a form's print properties into settings, binds a transaction session, and turns names
 * written as ":name" into the values they refer to. CallFromIview picks the source of those
 * values: the evaluator when set, otherwise the store data of the session. That store data is
 * borrowed from dbCall, so it has to be taken again whenever the session changes. Tracing and
 * logging go through the provider's general functions and do nothing when these are absent.
 */
#include "print/uPrintDocs.h"

#include <algorithm>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "iview/uFennicQuery.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "platform/uProcessLauncher.h"
#include "print/UDocObject.h"
#include "print/UTprovideprintdata.h"
#include "print/uDosObject.h"
#include "print/uMSWord.h"
#include "print/uZnfastRun.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

// ---- Print-form definitions ---------------------------------------------------------------------

namespace {

bool IsTrue(const std::string& value) { return value == "true"; }

// Expects key and value already in lower case, as ReadPrintProps passes them; an unknown key is
// ignored.
void ApplyPrintProp(const std::string& key, const std::string& value, TPrintSettings& s) {
  struct TText {
    const char* key;
    std::string TPrintSettings::*field;
  };
  // Maps each key to the text field it fills, so a further plain text property needs only a row
  // here.
  static const TText texts[] = {
      {"linesperpage", &TPrintSettings::LinesPerPage},   {"pgcolumn", &TPrintSettings::PGColumn},
      {"papersize", &TPrintSettings::PaperSize},         {"papersource", &TPrintSettings::PaperSource},
      {"paperorientation", &TPrintSettings::PaperOrientation},
      {"printername", &TPrintSettings::PrinterName},     {"custompaperwidth", &TPrintSettings::CustomPaperWidth},
      {"custompaperheight", &TPrintSettings::CustomPaperHeight},
      {"noofcopies", &TPrintSettings::NoOfCopy},         {"leftmargin", &TPrintSettings::LeftMargin},
      {"rightmargin", &TPrintSettings::RightMargin},     {"topmargin", &TPrintSettings::TopMargin},
      {"bottommargin", &TPrintSettings::BottomMargin},   {"pageheadtable", &TPrintSettings::PageHeadTable},
      {"defaultdecimals", &TPrintSettings::DefaultDecimals}};
  if (key == "autosize") s.AutoSize = IsTrue(value);
  else if (key == "autogrow") s.AutoGrow = IsTrue(value);
  else if (key == "showprintdialog") s.ShowPrintDialog = IsTrue(value);
  else if (key == "gridtables") {
    s.GridTables = value;
    // A comma ends a pair in the property text, so a list inside a value is written with
    // semicolons: "a;b" is stored as "a,b".
    std::replace(s.GridTables.begin(), s.GridTables.end(), ';', ',');
  }
  else
    for (const auto& t : texts)
      if (key == t.key) s.*t.field = value;
}

}  // namespace

// A pair is read only when a comma follows it: "autosize=true,leftmargin=5," sets both properties.
// A piece without "=" is skipped, and a key given twice keeps its last value.
void ReadPrintProps(const std::string& props, TPrintSettings& s) {
  std::size_t start = 0;
  for (std::size_t comma = props.find(','); comma != std::string::npos; comma = props.find(',', start)) {
    const std::string pair = props.substr(start, comma - start);
    start = comma + 1;
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    ApplyPrintProp(LowerCase(Trim(pair.substr(0, eq))), LowerCase(pair.substr(eq + 1)), s);
  }
}

// An empty setting counts as permission; otherwise only "t" or "T" allows printing.
bool DoPrintAllows(const std::string& doprint) {
  const std::string v = LowerCase(doprint);
  return v.empty() || v == "t";
}

// ---- Life cycle -----------------------------------------------------------------------------

TPrintDocs::TPrintDocs() = default;

TPrintDocs::~TPrintDocs() {
  // Only a session made by AttachTransaction is deleted; with the flag unset, dbCall belongs to
  // someone else.
  if (bCreateDBCall) delete dbCall;
  dbCall = nullptr;
  // Each bulk entry owns its session and releases it with the entry.
  BlkDBCall = nullptr;
  EndBulkPrints();
  BulkPrintList.clear();
  msword = nullptr;
  provideprintdata = nullptr;
  ownProvidePrintdata_.reset();
  PrintDoc = nullptr;
  ownPrintDoc_.reset();
  RecidList.clear();
  F_PrintformList.clear();
  EndPJBulkPrints();
  PJBulkPrintList.clear();
  pjmsword = nullptr;
  ownPjMsWord_.reset();
  znfast.reset();
  if (mxds) mxds->close();
  mxds.reset();
  if (sxds) sxds->close();
  sxds.reset();
  ScriptVars.clear();
  if (dxds) dxds->close();
  dxds.reset();
  iview.reset();
  FreeDbObjs();
  FileNames.reset();
}

void TPrintDocs::FreeDbObjs() {
  // Each entry's objects were made for it (the print definitions): store, validator,
  // definition and evaluator, in this order.
  for (auto& o : DbObjs) {
    o->sd.reset();
    o->val.reset();
    o->sdef.reset();
    o->parser.reset();
  }
  DbObjs.clear();
  // Cleared along with the list, so that it cannot be left pointing at a freed entry.
  Dbobj = nullptr;
}

// Null when the provider, its manager or the functions object is missing; callers have to test for
// it.
TGeneralFunctions* TPrintDocs::gf() const {
  return Qrv && Qrv->dbm ? Qrv->dbm->gf.get() : nullptr;
}

void TPrintDocs::Trace(const std::string& line) const {
  TGeneralFunctions* g = gf();
  if (g && g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(line);
}

void TPrintDocs::LogError(const std::string& tag, const std::string& message) const {
  TGeneralFunctions* g = gf();
  if (g && g->DoDebug) g->DoDebug->LogQuietly(g->Qrv_logstr, "\\uPrintDocs\\" + tag, message);
}

// ---- Records and sessions ---------------------------------------------------------------------

void TPrintDocs::AttachTransaction() {
  if (Transid.empty()) throw std::runtime_error("Transaction is not attached.");
  if (!Qrv) throw std::logic_error("The print dispatcher needs its provider");
  // The new session stays in a local owner until SetTransid has returned, so an exception frees it
  // and leaves the current session in place.
  auto session = std::make_unique<TDbCall>();
  session->znprovider = Qrv;
  session->Dbm = Qrv->dbm;
  session->SetTransid(Transid);
  if (bCreateDBCall) delete dbCall;
  dbCall = session.release();
  bCreateDBCall = true;
  // Must follow the swap: the earlier pointer may lead into the session just deleted.
  storedata = dbCall->StoreData.get();
}

void TPrintDocs::SetStoreData(double recid) {
  Trace("Executing - set storedata");
  // Without a session the load is only traced, not raised, and storedata keeps its earlier value.
  if (!dbCall) {
    Trace("dbcall is not assigned");
    Trace("Unable to load record to storedata for " + FloatToStr(recid, FormatSettings{}));
    return;
  }
  dbCall->Clear();
  dbCall->LoadData(recid);
  storedata = dbCall->StoreData.get();
}

// ---- Name references --------------------------------------------------------------------------

std::string TPrintDocs::NameValue(const std::string& N) {
  // A missing source gives an empty string, which callers can't tell from an empty value.
  if (CallFromIview) return parser ? parser->GetVarValue(N) : std::string();
  return storedata ? storedata->GetFieldValue(N, 1) : std::string();
}

// The value comes from data and becomes part of a file name, so it may not choose a folder:
// "inv12.pdf" and an empty value pass, while "a/inv12.pdf" and ".." raise an error.
std::string TPrintDocs::FileNameValue(const std::string& N) {
  std::string v = NameValue(N);
  const bool folderPart = v.find('/') != std::string::npos || v.find('\\') != std::string::npos;
  if (folderPart || v == ".." || v == "." || v.find('\0') != std::string::npos)
    throw std::runtime_error("The file name \"" + v + "\" of the " + (CallFromIview ? "variable" : "field") +
                             " \"" + N + "\" is not a bare file name");
  return v;
}

std::string TPrintDocs::NameValueCut(const std::string& rest, bool asFileName) {
  // Names are cut before the lookup: a 30-character variable name is sought by its first 25
  // characters, a field name of that length in full.
  const std::string name = rest.substr(0, CallFromIview ? 25 : 100);
  return asFileName ? FileNameValue(name) : NameValue(name);
}

// A leading colon marks a reference: ":formfld" gives the value of formfld, while "formfld" is
// returned as it stands.
std::string TPrintDocs::DocFormName(const std::string& FormName) {
  return !FormName.empty() && FormName[0] == ':' ? NameValue(FormName.substr(1)) : FormName;
}

std::string TPrintDocs::DocFileName(const std::string& FileName) {
  return !FileName.empty() && FileName[0] == ':' ? FileNameValue(FileName.substr(1)) : FileName;
}

std::string TPrintDocs::ReportFormName(const std::string& FormName) {
  if (FormName.empty() || FormName[0] != ':') return FormName;
  // Cut to 25 characters for fields as well as variables, unlike NameValueCut.
  const std::string name = FormName.substr(1, 25);
  std::string v = NameValue(name);
  const TGeneralFunctions* g = gf();
  // In a service, a field that is empty or blank falls back to the evaluator's variable of the
  // same name.
  if (!CallFromIview && Trim(v).empty() && g && g->IsService && parser) v = parser->GetVarValue(name);
  return v;
}

std::string TPrintDocs::ReportFileName(const std::string& FileName) {
  if (!FileName.empty() && FileName[0] == ':') return NameValueCut(FileName.substr(1), true);
  // The first colon at index 8 ends a fixed prefix of eight characters: with custname holding
  // "Acme", "invoice_:custname" becomes "invoice_Acme". A first colon anywhere else past the start
  // leaves the name literal.
  if (FileName.find(':') == 8) return FileName.substr(0, 8) + NameValueCut(FileName.substr(9), true);
  return FileName;
}

// Has to run before print dispatchers are requested through the factory; each call of the
// registered function makes a new one.
void RegisterPrintDocs() {
  RegisterPrintFactory([]() -> std::unique_ptr<IPrintDocs> { return std::make_unique<TPrintDocs>(); });
}

}  // namespace qrv
