/*
 * Makes a web API call whose request parts come from a stored definition, from script variables or
 * from both. ZnExecuteAPI first sees to the log table, then holds the script's own values aside in
 * ScriptVars, and for a named definition opens its row in mxds. CallExecAPI registers the
 * definition's values with the evaluator and the script's values after them, then reads the merged
 * parts back and passes them to ExecuteAPI. That order is what lets a script value win, so the two
 * registrations must not be swapped.
 */
#include "import/uZnExecAPI.h"

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSchemaChange.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The request parts: variable and column names, in the order they are read.
constexpr const char* kParts[] = {"ExecAPIURL", "ExecAPIParameterString", "ExecAPIHeaderString",
                                  "ExecAPIRequestString", "ExecAPIMethod"};

}  // namespace

TZnExecAPI::TZnExecAPI(TZnProvider* provider) : Qrv(provider) {}

TZnExecAPI::~TZnExecAPI() { CloseQuietly(mxds.get()); }

void TZnExecAPI::Trace(const std::string& line) const {
  TGeneralFunctions& gf = (*Qrv->dbm->gf);
  if (gf.DoDebug && gf.DoDebug->Msg) gf.DoDebug->Msg(line);
}

void TZnExecAPI::LogError(const std::string& tag, const std::string& message) const {
  TGeneralFunctions& gf = (*Qrv->dbm->gf);
  if (gf.DoDebug) gf.DoDebug->LogQuietly(gf.Qrv_logstr, tag, message);
}

std::string TZnExecAPI::APITableDDL(const std::string& dbtype) { return OwnTableDDL(dbtype, "znapijobdetails"); }

void TZnExecAPI::checkForAPITables() {
  try {
    // The usual case: the table is there and no create statement is built.
    if (Qrv->TableFound("znapijobdetails")) return;
    const std::string dbtype = (*Qrv->dbm->gf).dbase;
    const std::string ddl = APITableDDL(dbtype);
    if (ddl.empty()) throw EDatabaseError("The API log table cannot be created on " + dbtype);
    MakeOwnTable(*Qrv->dbm, "znapijobdetails", ddl);
  } catch (const std::exception& e) {
    // The exception stops here, so ZnExecuteAPI goes on with the call even when the table could
    // not be made.
    Trace(std::string(" Error in checkForAPITables : ") + e.what());
    // The call's log row cannot be written: said in the error log, not only in the trace.
    LogError("\\uZnExecAPI\\checkForAPITables - ", e.what());
  }
}

void TZnExecAPI::ReadScriptVars() {
  Trace("Registering API data from variables.");
  // Parts that the script did not set are left out, so they cannot cover a definition's value
  // later.
  for (const char* name : kParts)
    if (MainParser->IsScriptValue(name)) ScriptVars.push_back(std::string(name) + "=" + MainParser->GetVarValue(name));
}

void TZnExecAPI::OpenAPIDataCDS() {
  Trace("OpenAPIDataCDS starts.");
  TGeneralFunctions& gf = (*Qrv->dbm->gf);
  mxds = Qrv->dbm->GetXDS();
  mxds->Setbuffered(true);
  std::string columns;
  for (const char* name : kParts) columns += std::string(columns.empty() ? "" : ", ") + name;
  // Both sides of the comparison are lower-cased, here and in the parameter, so "Orders" finds a
  // definition stored as "ORDERS".
  mxds->SetSqlText("select " + columns + " from executeapidef where " + gf.SQLLower +
                   "(ExecAPIDefName)=:defname");
  mxds->AssignParam(0, LowerCase(DefName), "c");
  mxds->open();
  // ZnExecuteAPI catches this and puts its own prefix before the text.
  if (mxds->isempty()) throw EEvalError("Specified ExecAPIDefName " + DefName + " is not found");
  Trace("OpenAPIDataCDS ends.");
}

std::string TZnExecAPI::CallExecAPI() {
  try {
    if (FromDef && mxds && !mxds->isempty())
      for (const char* name : kParts) MainParser->RegisterDefinitionVar(name, 'c', mxds->fieldbyname(name).AsString());
    for (const std::string& line : ScriptVars) {
      // Split at the first equals sign, since a value may hold more of them:
      // "ExecAPIParameterString=a=1" gives the name ExecAPIParameterString and the value "a=1".
      const size_t eq = line.find('=');
      MainParser->RegisterVar(line.substr(0, eq), 'c', line.substr(eq + 1));
    }
    // The parts are read from the evaluator rather than from the row or ScriptVars, because only
    // there are both sources merged.
    const std::string url = MainParser->GetVarValue("ExecAPIURL");
    const std::string params = MainParser->GetVarValue("ExecAPIParameterString");
    const std::string header = MainParser->GetVarValue("ExecAPIHeaderString");
    const std::string request = MainParser->GetVarValue("ExecAPIRequestString");
    const std::string method = MainParser->GetVarValue("ExecAPIMethod");
    MainParser->SchJobid = SchJobid;
    return MainParser->ExecuteAPI(NowStringId, url, "", method, params, header, request,
                                  ForZnScript ? ScriptName : ActionName, "");
  } catch (const std::exception& e) {
    LogError("\\uZnExecAPI\\CallExecAPI - ", e.what());
    Trace(std::string("Error in CallExecAPI-") + e.what());
    // Passed on after logging; ZnExecuteAPI logs the same failure again under its own tag.
    throw;
  }
}

std::string TZnExecAPI::ZnExecuteAPI(const std::string& ExecAPIDefName) {
  if (MainParser == nullptr) throw EEvalError("Error in ZnExecuteAPI-No evaluator for the API call");
  std::string result;
  FromDef = false;
  checkForAPITables();
  DefName = ExecAPIDefName;
  // Taken once per call and handed to ExecuteAPI as its first argument.
  NowStringId = (*Qrv->dbm->gf).NowString();
  try {
    ReadScriptVars();
    if (!ExecAPIDefName.empty()) {
      FromDef = true;
      OpenAPIDataCDS();
    }
    result = CallExecAPI();
  } catch (const std::exception& e) {
    LogError("\\uZnExecAPI\\ZnExecuteAPI - ", e.what());
    Trace(std::string("Error in ZnExecuteAPI-") + e.what());
    RethrowAs<EEvalError>(std::string("Error in ZnExecuteAPI-") + e.what());
  }
  Trace("ZnExecuteAPI ends.");
  return result;
}

void BindZnExecuteAPI(TDoCoreAction& action) {
  if (action.CoreParser == nullptr) return;
  // The handler holds a reference to the action, so the action must outlive each use of the
  // evaluator that can reach it.
  action.CoreParser->OnZnExecuteAPI = [&action](const std::string& defName) { return action.ZnExecuteAPI(defName); };
}

}  // namespace qrv
