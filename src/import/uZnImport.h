#pragma once
// TZnImport: one import of a data file called from a script. Its settings come from a stored
// import definition (ZnImpDef), from the script's variables, or both (a variable the script
// set wins); the run records itself in znimpjobs and keeps its results in the twin tables
// ZnImpDataUploadJobs, ZnImpFailedRecords and ZnImpAppPing. One object per call:
//
//   TZnImport imp(provider);
//   imp.Mainparser = &scriptEvaluator;   // lent
//   imp.ZnImport("orders", "/data/in/orders.csv", "admin");   // "" = from the variables alone

#include <memory>
#include <string>
#include <vector>

#include "actions/uImportFactory.h"
#include "session/uSessionTypes.h"

namespace qrv {

class TDoCoreAction;
class TFennicEVAL;
class TfmMain;
struct TImportRoute;
class TXDS;
class TZnProvider;

class TZnImport {
 public:
  explicit TZnImport(TZnProvider* provider);  // borrowed
  ~TZnImport();
  TZnImport(const TZnImport&) = delete;
  TZnImport& operator=(const TZnImport&) = delete;

  // Raises "Specified ZnImpDefName <name> is not found" (no job row written) and the
  // failure to write the job row; everything after the job row is settled in the job's
  // statuses.
  void ZnImport(const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                const std::string& ZnImpUserName);

  // Creates the four tables when missing; a failure is traced and skips the rest.
  void checkForUploadZneJobsTables();
  // The create statement of znimpjobs for the engine ("" for one without: Access).
  static std::string ImpJobsDDL(const std::string& dbtype);
  // The settings of the run from the evaluator's variables; raises the conversion error of
  // a number setting that is not an integer.
  void ReadJobParams();
  // The worker threads the settings ask for: below 1 gives 1, above the table of threads its
  // size (without a group field one worker posts every row).
  int WorkerCount() const;

  TFennicEVAL* Mainparser = nullptr;
  std::string SchJobid, ActionName, ScriptName;
  bool ForZnScript = false;
  // Which call of the scheduled script job this is (from 1): the first keeps the job's id as its
  // own, a later one the id followed by "." and its number, so each call has rows of its own.
  int CallNo = 1;
  // Raises naming the job when a pending job of the import queue (not yet at a final status)
  // names the file `file` opens.
  void RefuseFileOfPendingJob(const std::string& path);

  // ---- The run's settings -----------------------------------------------------------------
  bool FromDef = false;
  std::string DefName, ImpUsername, ImpFileName, ImpJobId, errorstr;
  std::string Transid, PrimaryFld, GroupFld, MapFields, FldSeperator, ProcName;
  bool MapInFile = false;
  int HeaderRows = 0, ThreadCount = 0;
  std::string RapidImportPath, ImportFilePath, ImportFile;
  bool BindToTstruct = true, IgnoreFldException = false, OnlyAppend = true;
  int StdColWidth = 500;
  std::string ImpSuccPath, ImpFailPath, ImpFileExtn, ImpFileNameWOExtn;
  TImpProcessMode ImpProcessMode = pmProcessWithError;
  TImportCounters Counts;  // what the workers posted

 private:
  void CopySettingsTo(TfmMain& fm) const;
  void ReadScriptVars();
  void OpenImpDataCDS();
  void RegisterDefVars();
  void RegisterScriptVars();
  void StoreImpdetailsInJobTable();
  void DoRapidImport();
  void Trace(const std::string& line) const;
  void LogError(const std::string& tag, const std::string& message) const;
  std::string Var(const std::string& name) const;

  TZnProvider* znprovider;
  std::vector<std::string> ScriptVars;  // name=value
  std::unique_ptr<TXDS> mxds;
};

// The scheduled route as a script's import takes it: the twin tables, no pause between the
// workers' starts, errorlog_<job>_<n>.txt under workerFolder, their progress in the caller's
// trace, nothing recovered later.
TImportRoute ScriptImportRoute(const std::string& workerFolder);

// Serves the action's evaluator: its ZnImport function runs a TZnImport on the action's
// provider with the action's job context. A failure goes to the action's trace and the error
// log; nothing reaches the script.
void BindZnImport(TDoCoreAction& action);

}  // namespace qrv
