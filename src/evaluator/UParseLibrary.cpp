// The dispatcher of the further built-ins and the services they share.
#include "evaluator/UParseLibrary.h"

#include "database/uDBManager.h"

#include <fmt/format.h>

#include <functional>
#include <unordered_map>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

TEvalLibraryState& TEVAL::Library() {
  if (!library_) library_ = std::make_shared<TEvalLibraryState>();
  return *library_;
}

// ---------------------------------------------------------------------------------------------
// Shared services

TConnection& TEvalLibrary::RequireConnection(TEVAL& e, std::string_view function) {
  TConnection* c = e.qrv->Connection();
  if (c == nullptr) throw EEvalError(fmt::format("{} needs a database connection", function));
  return *c;
}

std::unique_ptr<TXDS> TEvalLibrary::NewDataset(TEVAL& e, std::string_view function,
                                               const std::string& label) {
  auto ds = TXDS::create(label, nullptr, &RequireConnection(e, function), e.gf);
  ds->SetCDSName(label);
  ds->Setbuffered(true);
  return ds;
}

void TEvalLibrary::BindFromVariables(TEVAL& e, TXDS& ds) {
  const std::vector<std::string> names = ds.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string value = e.GetVarValue(names[i]);
    ds.AssignParam(static_cast<int>(i), value, e.LastVarType);
  }
}

void TEvalLibrary::ReplaceParams(TEVAL& e, TXDS& ds) {
  if (ds.SqlText().find('{') != std::string::npos) ds.SetSqlText(e.ReplaceBraces(ds.SqlText()));
  const std::vector<std::string> names = ds.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string value = e.GetVarValue(names[i]);
    const std::string type = e.LastVarType;
    if (type == "n" && value.empty()) value = "0";
    ds.AssignParam(static_cast<int>(i), value, type);
  }
}

void TEvalLibrary::Guarded(TEVAL&, TConnection& c, const std::function<void()>& run) {
  TTransactionScope guard(c, TTransactionScope::EKind::Statement);
  run();
  guard.Commit();
}

void TEvalLibrary::Log(TEVAL& e, std::string_view routine, std::string_view message) {
  e.LogError(routine, message);
}

void TEvalLibrary::Trace(TEVAL& e, const std::string& line) { e.Trace(line); }

void TEvalLibrary::ExecStatement(TEVAL& e, TXDS& ds) {
  if (e.gf->RemoteLogin)
    ds.open();
  else
    ds.execsql();
}

std::string TEvalLibrary::CodePage(TEVAL& e) { return LocalAnsiCodePage(e.gf->LocalProps); }

// ---------------------------------------------------------------------------------------------
// Dispatcher

namespace {

using Handler = void (*)(TEVAL& e, TParamArray& A, std::string& Result);

// ":name" stands for the value of the variable name.
std::string VarArg(TEVAL& e, const std::string& a) {
  return !a.empty() && a[0] == ':' ? e.GetVarValue(a.substr(1)) : a;
}

int ToInt(const std::string& s) { return StrToInt(s); }

}  // namespace

bool TEVAL::CallLibraryFunction(const std::string& name, TParamArray& A, std::string& Result) {
  static const std::unordered_map<std::string, Handler> kHandlers = {
      {"amtword", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = e.AmtWord(A[1]);
       }},
      {"curramtword", [](TEVAL& e, TParamArray& A, std::string& R) {
         if (A[4].empty()) throw EEvalError("curramtword needs its fourth argument");
         const bool mrep = parse::LowerChar(A[4][0]) == 't';
         R = e.CurrAmtWord(A[1], A[2], A[3], mrep, ToInt(A[5]));
       }},
      {"days360", [](TEVAL& e, TParamArray& A, std::string& R) {
         const FormatSettings& fs = e.gf->ShortDateFormat;
         const double a = StrToDate(A[1], fs), b = StrToDate(A[2], fs);
         R = std::to_string(e.Days360(a, b, A[3]));
       }},
      {"networkdays", [](TEVAL& e, TParamArray& A, std::string& R) {
         const FormatSettings& fs = e.gf->ShortDateFormat;
         const double a = StrToDate(A[1], fs), b = StrToDate(A[2], fs);
         const int holidays = ToInt(A[3]);
         R = std::to_string(e.NetWorkDays(a, b, holidays, A[4]));
       }},
      {"qrvceil", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = std::to_string(e.QrvCeil(StrToFloat(A[1], e.gf->ShortDateFormat)));
       }},
      {"qrvfloor", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = std::to_string(e.QrvFloor(StrToFloat(A[1], e.gf->ShortDateFormat)));
       }},
      {"mod", [](TEVAL& e, TParamArray& A, std::string& R) {
         const int a = ToInt(A[1]), b = ToInt(A[2]);
         R = std::to_string(e.IntMod(a, b));
       }},
      {"bulkexecute", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = e.BulkExecute(A[1]);
         if (!R.empty() && e.gf->IsService) throw EEvalError(R);
       }},
      {"constructtable", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.ConstructTable(A[1], A[2]);
         R.clear();
       }},
      {"posttotable", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.PostToTable(A[1], A[2], A[3]);
         R.clear();
       }},
      {"sqlregvar", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.SQLRegVar(A[1], A[2]);
         R.clear();
       }},
      {"dostoredproc", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = e.doStoredProc(A[1], A[2], A[3]);
       }},
      {"savesqlresult", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = e.SaveSqlResult(A[1], A[2], A[3]);
         if (!R.empty()) throw EEvalError(R);
       }},
      {"exportsql", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.ExportSQL(A[1], A[2], A[3], A[4], A[5]);
         R.clear();
       }},
      {"setdeps", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.SetDeps(A[1]);
         R.clear();
       }},
      {"verifytree", [](TEVAL& e, TParamArray& A, std::string& R) { R = e.VerifyTree(A[1]); }},
      {"domrp", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.DoMRP(A[1], A[2]);
         R.clear();
       }},
      {"settoredis", [](TEVAL& e, TParamArray& A, std::string& R) {
         const int timeout = ToInt(A[5]);
         e.SetToRedis(A[1], A[2], A[3], A[4], timeout);
         R.clear();
       }},
      {"getfromredis", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::RedisGet(e, A[1], A[2], A[3], R);
       }},
      {"deletefromredis", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::RedisDelete(e, A[1], A[2], A[3]);
         R.clear();
       }},
      {"encryptstr", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = TEvalLibrary::EncryptStr(e, VarArg(e, A[1]));
       }},
      {"decryptstr", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = TEvalLibrary::DecryptStr(e, VarArg(e, A[1]));
       }},
      {"fileencode64", [](TEVAL& e, TParamArray& A, std::string& R) { R = e.FileEncode64(A[1]); }},
      {"signsha1_b64", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = e.SignSHA1_B64(A[1], A[2]);
       }},
      {"createfile", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::CreateFile(e, VarArg(e, A[1]), VarArg(e, A[2]), VarArg(e, A[3]));
         R.clear();
       }},
      {"removefile", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::RemoveFile(e, VarArg(e, A[1]));
         R.clear();
       }},
      {"clonefile", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::CloneFile(e, VarArg(e, A[1]), VarArg(e, A[2]), VarArg(e, A[3]));
         R.clear();
       }},
      {"clonedir", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::CloneDir(e, VarArg(e, A[1]), VarArg(e, A[2]));
         R.clear();
       }},
      {"xcopyfile", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::XCopyFile(e, VarArg(e, A[1]), VarArg(e, A[2]), VarArg(e, A[3]));
         R.clear();
       }},
      {"xcopydir", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::XCopyDir(e, VarArg(e, A[1]), VarArg(e, A[2]));
         R.clear();
       }},
      {"deletedir", [](TEVAL& e, TParamArray& A, std::string& R) {
         TEvalLibrary::DeleteDir(e, VarArg(e, A[1]));
         R.clear();
       }},
      {"getcsvheader", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = TEvalLibrary::GetCsvHeader(e, A[1]);
       }},
      {"convertexceltocsvfile", [](TEVAL& e, TParamArray& A, std::string& R) {
         e.ConvertExcelToCSVFile(A[1], A[2], A[3], A[4]);
         R.clear();
       }},
      {"extractqueryparams", [](TEVAL& e, TParamArray& A, std::string& R) {
         R = TEvalLibrary::ExtractQueryParams(e, A[1]);
       }},
  };
  auto it = kHandlers.find(name);
  if (it == kHandlers.end()) return false;
  it->second(*this, A, Result);
  return true;
}

}  // namespace qrv
