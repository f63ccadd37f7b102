#pragma once
// TZnExecAPI: one web API call described by a stored definition (executeapidef), by the
// script's variables, or both (a variable the script set wins), sent and logged by the
// evaluator's ExecuteAPI. One object per call:
//
//   TZnExecAPI api(provider);
//   api.MainParser = &scriptEvaluator;   // lent
//   std::string answer = api.ZnExecuteAPI("orders");   // "" = from the variables alone

#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TDoCoreAction;
class TFennicEVAL;
class TXDS;
class TZnProvider;

class TZnExecAPI {
 public:
  explicit TZnExecAPI(TZnProvider* provider);  // borrowed
  ~TZnExecAPI();
  TZnExecAPI(const TZnExecAPI&) = delete;
  TZnExecAPI& operator=(const TZnExecAPI&) = delete;

  // The answer, or the failure text of the request. Raises "Error in ZnExecuteAPI-" and the
  // message when the definition is unknown or the call cannot be made: an EEvalError, but a
  // database error keeps its type (a lost connection stays one).
  std::string ZnExecuteAPI(const std::string& ExecAPIDefName);

  // Creates znapijobdetails when missing (MakeOwnTable: refused inside a caller's transaction
  // on MySQL/MariaDB); a failure is traced and written to the error log.
  void checkForAPITables();
  // The create statement of the log table for the engine; "" for one without (Access).
  static std::string APITableDDL(const std::string& dbtype);

  bool ForZnScript = false;
  TFennicEVAL* MainParser = nullptr;
  std::string ScriptName, ActionName, SchJobid;

 private:
  void ReadScriptVars();
  void OpenAPIDataCDS();
  std::string CallExecAPI();
  void Trace(const std::string& line) const;
  void LogError(const std::string& tag, const std::string& message) const;

  TZnProvider* Qrv;
  std::string DefName;
  std::string NowStringId;
  bool FromDef = false;
  std::vector<std::string> ScriptVars;  // name=value
  std::unique_ptr<TXDS> mxds;
};

// Serves the action's evaluator: its ZnExecuteAPI function calls a TZnExecAPI on the
// action's provider with the action's job context. A failure goes to the action's errmsg,
// its trace and the error log; the function's value is then empty.
void BindZnExecuteAPI(TDoCoreAction& action);

}  // namespace qrv
