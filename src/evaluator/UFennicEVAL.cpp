// TFennicEVAL: construction, the dispatcher and the argument conversions of its rows.
#include "evaluator/UFennicEVAL.h"

#include "evaluator/uBOM.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVALNames.h"
#include "evaluator/UParseNumber.h"
#include "evaluator/UParseText.h"
#include "evaluator/UParseLibrary.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using fennic::Fn;

namespace fennic {

// lowerName must already be lower case: the index keys are lower-cased and compared exactly. A
// name without a dispatch id gives Fn::None, and CallFunction then runs nothing beyond the
// built-in.
Fn Lookup(std::string_view lowerName) {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, Fn, Hash, std::equal_to<>>;
  // Built once, read-only afterwards: shared by the evaluators of every thread.
  static const Index index = [] {
    Index m;
    // Entries with Fn::None are still registered by the constructor but have no id to dispatch, so
    // they stay out. For a repeated name the first entry wins.
    for (const NameEntry& e : kNames)
      if (e.id != Fn::None) m.emplace(parse::Lower(e.name), e.id);
    return m;
  }();
  auto it = index.find(lowerName);
  return it == index.end() ? Fn::None : it->second;
}

}  // namespace fennic

// Unlike the index of Lookup, this list keeps the entries whose id is Fn::None. It is built on the
// first call and follows the order of kNames, which is also the order of registration.
const std::vector<TFennicEVAL::TLibraryName>& TFennicEVAL::LibraryNames() {
  static const std::vector<TLibraryName> names = [] {
    std::vector<TLibraryName> v;
    for (const fennic::NameEntry& e : fennic::kNames) v.push_back({e.name, e.type});
    return v;
  }();
  return names;
}

// No dataset is made here, so an evaluator can be built without a database manager; znds and cxds
// raise only when they are first asked.
TFennicEVAL::TFennicEVAL(TEvalProvider* ZnPro, TDBManager* pdbm) : TEVAL(ZnPro), dbm(pdbm) {
  RegisterVar("Op_StockQty", 'n', "");
  RegisterVar("Op_StockValue", 'n', "");
  RegisterVar("Rec_stockqty", 'n', "");
  RegisterVar("Rec_StockValue", 'n', "");
  RegisterVar("Iss_StockQty", 'n', "");
  RegisterVar("Iss_StockValue", 'n', "");
  RegisterVar("ActiveRow", 'n', "");
  RegisterVar("ActiveCol", 'n', "");
  RegisterVar("ActivePRow", 'n', "");
  RegisterVar("WF_Applevel", 'n', "");
  RegisterVar("WF_Status", 'c', "");
  RegisterVar("WF_Maxlevel", 'n', "");
  RegisterVar("Qrv_Attachedfiles", 'c', "");
  RegisterVar("Qrv_LoadedImages", 'c', "");
  RegisterVar("PriorRow", 'n', "");
  RegisterVar("NextRow", 'n', "");
  for (const fennic::NameEntry& e : fennic::kNames) RegisterFnc(e.name, e.type);
  valuestock = std::make_unique<TValueStock>();
}

TFennicEVAL::~TFennicEVAL() {
  // Members are destroyed in reverse order of declaration, which would drop the datasets before
  // valuestock; resetting it here makes it go first.
  valuestock.reset();
  for (std::unique_ptr<TXDS>* ds : {&znds_, &cxds_}) ReleaseQuietly(*ds);
}

// Made on first use and owned by the evaluator, so callers must not delete the pointer or keep it
// past the evaluator's life. Each call returns the same dataset, so nested users share its state.
TXDS* TFennicEVAL::znds() {
  if (!znds_) {
    if (dbm == nullptr) throw EEvalError("No database manager for the evaluator's datasets");
    znds_ = dbm->GetXDS();
  }
  return znds_.get();
}

TXDS* TFennicEVAL::cxds() {
  if (!cxds_) {
    if (dbm == nullptr) throw EEvalError("No database manager for the evaluator's datasets");
    cxds_ = dbm->GetXDS();
  }
  return cxds_.get();
}

// ---------------------------------------------------------------------------------------------
// Conversions and texts

int TFennicEVAL::ToInt(const std::string& p) const { return StrToInt(p); }
double TFennicEVAL::ToNum(std::string_view p) const {
  double v = 0;
  // The fast parser may refuse a text; StrToFloat then decides, and it is the one that raises for
  // a text that is no number.
  if (parse::TryFastStrToFloat(p, gf->ShortDateFormat.DecimalSeparator, v)) return v;
  return StrToFloat(p, gf->ShortDateFormat);
}
double TFennicEVAL::ToDateTime(const std::string& p) const {
  return StrToDateTime(p, gf->ShortDateFormat);
}
double TFennicEVAL::ToDate(const std::string& p) const { return StrToDate(p, gf->ShortDateFormat); }

std::string TFennicEVAL::numtext(double x) const { return FloatToStr(x, gf->ShortDateFormat); }

void TFennicEVAL::Used(const std::string& name) {
  if (!FromDev) return;
  Varsused.Add(parse::Lower(name));
}

void TFennicEVAL::LogRoutine(std::string_view routine, std::string_view message) {
  if (qrv == nullptr || gf->DoDebug == nullptr) return;
  gf->DoDebug->LogQuietly(gf->Qrv_logstr, "uFennicEval", routine, message);
}

void TFennicEVAL::TraceLine(const std::string& line) {
  if (gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

// ---------------------------------------------------------------------------------------------
// Design mode

namespace {

// Only the first six letters after trimming count, in either case. A statement that opens with a
// comment or with "with" is therefore no select, and firesql skips it in design mode.
bool IsSelect(const std::string& sql) {
  const std::string_view t = TrimView(sql);
  return t.size() >= 6 && parse::SameText(t.substr(0, 6), "select");
}

}  // namespace

// lowerName has to be lower case, since the set is searched by exact text. A new function that
// changes data needs its name here, or CallFunction will run it during the analysis of a
// definition.
bool TFennicEVAL::ChangesData(const std::string& lowerName, const TParamArray& p) {
  // Everything that writes rows, files or keys, starts processes, prints, mails, calls out or
  // hands a save or a posting to the owner.
  static const std::unordered_set<std::string_view> kWriters = {
      "bulkexecute", "constructtable", "posttotable", "dostoredproc", "savesqlresult",
      "exportsql", "setdeps", "domrp", "settoredis", "deletefromredis", "createfile",
      "removefile", "clonefile", "clonedir", "xcopyfile", "xcopydir", "deletedir",
      "convertexceltocsvfile", "createtstruct", "deletestructure", "save", "pdf", "printform",
      "previewform", "canceltransaction", "deletetransaction", "importintogrid", "csvimporting",
      "post", "postfromiview", "downloadattachment", "copyfilefromtabletofolder",
      "setsequence", "setextsequence", "createdbf", "createfromdbf", "xrun", "explodebom",
      "preparebom", "poststring", "filewrite", "bulkfilewrite", "writetofile", "createworddoc",
      "copyfile", "createpkt", "loadandsave", "savetrans", "copytrans", "duptrans", "sqlresave",
      "saveimage", "sendmail", "domassupdate", "sendtosign", "postrowdatafromiview",
      "resendworkflowmail", "sqlpost", "executeapi", "savejsondata", "rapidimport", "createiview",
      "saveiview", "deleteiview", "sendemail", "znprint", "znimport", "znexecuteapi",
      "bulkprinting"};
  if (lowerName == "firesql") return !IsSelect(p[2]);  // firesql(name, sql)
  return kWriters.count(lowerName) > 0;
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

void TFennicEVAL::CallFunction(const std::string& FName, TParamArray& FParam, int ParamCount,
                               std::string& Result) {
  Result.clear();
  ClearBlankMarks(FParam);
  const std::string name = parse::Lower(FName);
  // An analysis of a definition evaluates its expressions only to see what they use.
  if (FromDev && ChangesData(name, FParam)) return;
  try {
    // The built-in runs first and a row of Dispatch may then replace its Result; for a name
    // without a row the built-in's answer stands.
    CallBuiltIn(name, name, FParam, ParamCount, Result);
    const Fn id = fennic::Lookup(name);
    if (id != Fn::None) Dispatch(static_cast<int>(id), name, FParam, Result);
  } catch (const std::exception& e) {
    // With a limit pending, the exception goes on unchanged instead of reaching HandleFailure,
    // which may only log it and let the evaluation continue.
    if (LimitPending()) throw;
    // Running out of memory is the evaluation's limit, never a failure of the function.
    RaiseIfOutOfMemory(e);
    HandleFailure(e.what());
  }
}

// Logs the message and returns, unless an action error has to be raised. A pending
// ErrorInActionExecution raises even when raiseonactionerr is off: with "Save failed" stored and a
// new failure "bad date", "bad date" is logged and "Save failed" is thrown.
void TFennicEVAL::HandleFailure(const std::string& message) {
  if (qrv == nullptr) return;
  if (gf->DoDebug) {
    gf->DoDebug->Log(gf->Qrv_logstr + "\\uFennicEval\\CallFunction - " + message);
    TraceLine("  " + message);
  }
  // An empty text means no pending error to the test below, so an empty message is replaced by a
  // fixed one; otherwise the failure would not raise.
  if (raiseonactionerr)
    gf->ErrorInActionExecution = message.empty() ? std::string("Error in function call") : message;
  if (!gf->ErrorInActionExecution.empty()) throw EEvalError(gf->ErrorInActionExecution);
}

// Arguments are counted from p[1], and an optional one that was left out is seen as empty text.
// Conversions raise on bad text, which CallFunction catches.
void TFennicEVAL::Dispatch(int rawId, const std::string& name, TParamArray& p, std::string& Result) {
  const Fn id = static_cast<Fn>(rawId);
  // The order of the enumerators matters: every id from GetLedgerDetails up goes to DispatchHost,
  // so a function with a row in the switch below must be declared before it.
  if (id >= Fn::GetLedgerDetails) {
    TWorkFrame frame(gf->Work, TWorkKind::HostEvent, name);
    DispatchHost(rawId, p, Result);
    frame.Done();
    return;
  }
  switch (id) {
    // Table A: form data
    case Fn::Total: Result = numtext(Total(p[1])); return;
    case Fn::Sum:
      Result = numtext(p[4].empty() ? Sum(p[1], p[2], p[3]) : Sum(p[1], p[2], p[3], ToInt(p[4])));
      return;
    case Fn::SumTill:
      Result = numtext(p[5].empty() ? SumTill(p[1], p[2], p[3], ToInt(p[4]))
                                    : SumTill(p[1], p[2], p[3], ToInt(p[4]), ToInt(p[5])));
      return;
    case Fn::GetMax: Result = inttext(GetMax(p[1])); return;
    case Fn::GetMin: Result = inttext(GetMin(p[1])); return;
    case Fn::GetValue:
      Result = p[3].empty() ? GetValue(p[1], ToInt(p[2])) : GetValue(p[1], ToInt(p[2]), ToInt(p[3]));
      return;
    case Fn::GetId: Result = numtext(GetId(p[1], ToInt(p[2]))); return;
    case Fn::GetRow:
      Result = inttext(p[3].empty() ? GetRow(p[1], p[2]) : GetRow(p[1], p[2], ToInt(p[3])));
      return;
    case Fn::GetRowCount: Result = inttext(GetRowCount(p[1])); return;
    case Fn::GetOld: Result = GetOld(p[1], ToInt(p[2])); return;
    case Fn::GetOldId: Result = numtext(GetOldId(p[1], ToInt(p[2]))); return;

    // Table B: stock
    case Fn::GetCostRate:
    case Fn::GetStockValue: {
      const double item = ToNum(p[1]);
      const TDateTime date = ToDateTime(p[2]);
      const double qty = ToNum(p[3]);
      double comp = 0, branch = 0, batch = 0;
      // The three keys go together: an empty p[6] leaves all of them 0 even when p[7] or p[8] is
      // filled, and a filled p[6] has all three converted.
      if (!p[6].empty()) {
        comp = ToNum(p[6]);
        branch = ToNum(p[7]);
        batch = ToNum(p[8]);
      }
      const double v = id == Fn::GetCostRate
                           ? GetCostRate(item, date, qty, p[4], p[5], comp, branch, batch)
                           : GetStockValue(item, date, qty, p[4], p[5], comp, branch, batch);
      Result = numtext(v);
      return;
    }
    case Fn::GetClosingStock: {
      const double item = ToNum(p[1]);
      const TDateTime date = ToDateTime(p[2]);
      double comp = 0, branch = 0, batch = 0;
      if (!p[5].empty()) {
        comp = ToNum(p[5]);
        branch = ToNum(p[6]);
        batch = ToNum(p[7]);
      }
      Result = numtext(GetClosingStock(item, date, p[3], p[4], comp, branch, batch));
      return;
    }
    case Fn::CheckStock:
      // dbm is a public member that can change after construction, so the stock object gets the
      // current one at each check.
      valuestock->dbm = dbm;
      // With onsave at "l" the answer is "T" without asking the stock object.
      if (GetVarValue("onsave") == "l") {
        Result = "T";
        return;
      }
      Result = valuestock->CheckStock(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]);
      return;

    // Table C: numbers and text
    case Fn::Getinteger: Result = numtext(Getinteger(ToNum(p[1]))); return;
    case Fn::GetLength: Result = inttext(GetLength(p[1])); return;
    case Fn::GetMod: Result = inttext(GetMod(ToInt(p[1]), ToInt(p[2]))); return;
    case Fn::FormatAmount:
    case Fn::FormatAccAmount: {
      const int decimals = ToInt(p[2]);
      TGeneralFunctions::CheckFunctionDecimals(decimals, name);
      Result = id == Fn::FormatAmount ? FormatAmount(ToNum(p[1]), decimals, p[3], p[4], p[5], p[6])
                                      : FormatAccAmount(ToNum(p[1]), decimals, p[3], p[4], p[5], p[6]);
      return;
    }
    case Fn::Pad:
    case Fn::LeftPad: {
      const int len = ToInt(p[2]);
      TGeneralFunctions::CheckPadWidth(len, id == Fn::Pad ? "pad" : "leftpad");
      // Without a pad character the text cannot be padded: it is returned as it is.
      if (p[3].empty()) {
        Result = p[1];
        return;
      }
      // The missing length counts characters while the reserve counts bytes: for "é7" padded to 5,
      // 5 - 2 = 3 are missing and 3 + 3 = 6 bytes are reserved. The signed types matter for a text
      // longer than len: "abcdef" at 4 gives -2, taken as 0, where unsigned arithmetic would wrap.
      const long long missing = static_cast<long long>(len) - static_cast<long long>(Utf8Length(p[1]));
      ReserveBytes(p[1].size() + static_cast<std::uint64_t>(std::max(missing, 0LL)));
      Result = id == Fn::Pad ? Pad(p[1], len, p[3][0]) : LeftPad(p[1], len, p[3][0]);
      return;
    }
    case Fn::GetRoundOff: {
      // Reset because a form-data read during GetRoundOff may set them; a width left from an
      // earlier field would otherwise shape this result. A width still at 0 afterwards selects the
      // general number text.
      FieldWidth = 0;
      FieldDec = 0;
      const double r = GetRoundOff(p[1], p[2], ToInt(p[3]), ToInt(p[4]));
      Result = FieldWidth < 1 ? numtext(r) : FloatToStrFixedOrExponent(r, FieldDec, gf->ShortDateFormat, FieldWidth);
      return;
    }

    // Table D: fields, sequences, system
    case Fn::FieldChanged: Result = FieldChanged(p[1], ToInt(p[2])); return;
    case Fn::SetValue: Result = SetValue(p[1], ToInt(p[2]), p[3]); return;
    case Fn::SetSequence: Result = SetSequence(p[1], p[2]); return;
    case Fn::SetExtSequence: Result = SetExtSequence(p[1], p[2], p[3]); return;
    case Fn::SetSystemVar:
      SetSystemVar(p[1], p[2]);
      // Functions without an answer clear Result here, since the built-in run earlier in
      // CallFunction may have left text in it.
      Result.clear();
      return;
    case Fn::XRun:
      XRun(p[1]);
      Result.clear();
      return;
    case Fn::OpenDialog: Result = RunOpenDialog(); return;
    case Fn::SaveDialog: Result = RunSaveDialog(); return;
    case Fn::SqlRegVar:
      RegisterVarsFromSQL(p[1]);
      Result.clear();
      return;
    case Fn::ExplodeBOM: {
      std::unique_ptr<TBOM> bom = CreateBOMObject();
      bom->ExplodeBOM();
      Result.clear();
      return;
    }
    case Fn::PrepareBOM: {
      // Converted first, so that a bad date raises before the object is created.
      const TDateTime date = ToDateTime(p[3]);
      std::unique_ptr<TBOM> bom = CreateBOMObject();
      bom->PrepareBOM(p[1], p[2], date);
      Result.clear();
      return;
    }
    case Fn::CopyFile: {
      // The outcome is not reported. Only a regular file is copied, read from the descriptor
      // its checks were made on; the program's own files and the files of procfs and sysfs
      // are never copied or replaced.
      try {
        const TDataFile source = TEvalLibrary::OpenToRead(p[1]);
        CheckFileForData(p[2]);
        // Truncation comes last: the source is already open and the target path checked, so a
        // failure of either leaves an existing target as it was. Errors other than EPathError go
        // on to CallFunction.
        CopyDataFile(source, p[2], TWriteMode::kTruncate);
      } catch (const EPathError&) {
      }
      Result.clear();
      return;
    }
    case Fn::DoMassUpdate:
      DoMassUpdate();
      Result.clear();
      return;
    case Fn::SendToSign:
      SendToSign(p[1], p[2]);
      Result.clear();
      return;

    // Table E: files, records, images and API.
    case Fn::GetAllValues: Result = GetAllValues(p[1], p[2], p[3].empty() ? "f" : p[3]); return;
    case Fn::GetDependency: Result = GetDependency(p[1]); return;
    case Fn::RandomNo: Result = RandomNo(); return;
    // This row and others below that assign nothing leave Result alone, so these functions answer
    // with whatever CallBuiltIn put there.
    case Fn::SaveImage: SaveImage(p[1], p[2], ToNum(p[3]), p[4]); return;
    case Fn::GetSourceImage: Result = GetSourceImage(p[1], p[2], ToNum(p[3])); return;
    case Fn::SqlReSave: SqlReSave(p[1]); return;
    case Fn::FetchData: FetchData(p[1]); return;
    case Fn::FileWrite: DoFileWrite(p[1], p[2]); return;
    case Fn::WriteToFile: WriteToFile(p[1], p[2]); return;
    case Fn::BulkFileWrite: BulkFileWrite(p[1], p[2], p[3]); return;
    case Fn::CreateWordDoc: CreateWordDoc(p[1]); return;
    case Fn::ExecuteAPI:
      Result = ExecuteAPI(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
      return;
    default: return;
  }
}

}  // namespace qrv
