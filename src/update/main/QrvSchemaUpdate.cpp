// QrvSchemaUpdate <project> <user> <project version> [trace]: brings the project database of
// the connection <project> (znapps.xml in the current folder, as for the import) from
// <project version> to this program's version. An empty version runs every step from the
// first row of the version table. After the steps, the patch scripts of the range are run
// when all of them are there, and the program's own tables the project lacks are made
// (MakeOwnTables; a table that cannot be made counts as a failure of "own tables"). The new version is not stored anywhere: that is left to the
// caller, which reads it from the last line printed.
//
// Prints the number of failures, the steps concerned, the message the update showed (the patch
// scripts missing and the folder they are looked for in) and then, when nothing failed, the version
// reached; after a failure, the version still recorded instead. Exit code 0 only when nothing
// failed (no step statement, no missing or failing patch file), 1 when
// something did, 2 when the update could not start (arguments, version text, connection).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uSqlScript.h"
#include "database/uXDS.h"
#include "evaluator/uAppVars.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "update/uUpdateMgr.h"
#include "update/uUpdateWiring.h"

namespace {

using qrv::TDBManager;

// A patch file runs in one transaction and stops at its first failing statement. PostgreSQL
// takes the file as one text, so it is applied whole or not at all; MySQL and MariaDB take one
// statement at a time, and their DDL commits what came before it. The scripts of the other
// engines need their own clients' batch rules and are not run here.
void RunPatchFile(TDBManager& dbm, const std::string& path) {
  const std::string engine = qrv::LowerCase(dbm.DbType());
  const bool my = engine == "mysql" || engine == "mariadb";
  if (engine != "postgre" && !my)
    throw std::runtime_error("The patch file " + path + " is not run: patch files of the database type \"" + engine +
                             "\" are not run by this program");
  const std::string text = qrv::ReadFileToString(path);
  const std::string name = dbm.gf->connectionname;
  qrv::TTransactionScope scope(dbm, name);
  auto ds = dbm.GetXDS();
  if (my)
    for (const auto& statement : qrv::ScriptStatements(text, qrv::TSqlDialect::ForEngine(engine)))
      ds->ExecuteDirect(statement);
  else
    ds->ExecuteDirect(text);
  scope.Commit();
}

// The service feedback, keeping the last message the update showed (and, unattended, refused
// to show): the list of missing patch scripts reaches the output this way.
class THostFeedback final : public qrv::TServiceFeedback {
 public:
  void ShowMessage(std::string_view text) override {
    Shown = text;
    qrv::TServiceFeedback::ShowMessage(text);
  }
  std::string Shown;
};

int Run(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::fprintf(stderr, "Usage: QrvSchemaUpdate <project> <user> <project version> [trace]\n");
    return 2;
  }
  auto dbm = std::make_unique<TDBManager>();
  qrv::TGeneralFunctions& gf = *dbm->gf;
  gf.DoDebug = std::make_unique<qrv::TDoDebug>();
  gf.StartPath = qrv::CurrentFolder();
  gf.exepath = qrv::ProgramFolder();
  gf.AppName = args[0];
  gf.username = args[1];
  // The update works on every stored definition, whatever the user's own roles.
  gf.userroles = "default";
  gf.DoDebug->Qrv_logfname = gf.StartPath + std::string(qrv::kSchemaUpdateErrorLogName);
  qrv::RegisterProgramFiles(gf.StartPath);
  qrv::RegisterProgramFiles(gf.exepath);
  qrv::RegisterProgramExecutables();
  if (args.size() > 3 && qrv::LowerCase(qrv::Trim(args[3])) == "true") gf.DoDebug->SetActive(true);
  gf.appverno = qrv::Trim(args[2]);
  gf.fileverno = "3.2";  // the first row of the version table

  std::unique_ptr<qrv::TZnProvider> provider;
  std::unique_ptr<qrv::TupdateMgr> m;
  THostFeedback feedback;
  try {
    qrv::TGeneralFunctions::GetNumericVerNo(gf.appverno);
    dbm->ConnectToDatabase(args[0]);
    gf.connectionname = args[0];
    provider = qrv::TZnProvider::create(dbm.get());
    m = qrv::TupdateMgr::create(provider.get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The schema update of %s cannot start: %s\n", args[0].c_str(), e.what());
    return 2;
  }
  // The dependency rebuild tells application variables from field names by this list. A
  // project without application properties has no variables, and its update goes on.
  try {
    qrv::LoadAppVars(*provider, *dbm);
  } catch (const qrv::ENoAppProperties& e) {
    // A new project has none until its first definitions are stored: no error of the run.
    gf.DoDebug->Msg("The application variables of " + args[0] + " are not loaded: " + e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The application variables of %s are not loaded: %s\n", args[0].c_str(), e.what());
  }
  m->pb = &feedback;
  m->pbtm = &feedback;
  m->RunPatches = [&dbm](const std::string& path) { RunPatchFile(*dbm, path); };

  int failures = 0;
  std::vector<std::string> steps;
  std::string patchError;
  try {
    failures = m->execUpdate();
    steps = m->FailedSteps();
    if (m->CheckforPatches())
      m->ExecutePatchFilesList();
    else
      patchError = "patch files are missing";
  } catch (const std::exception& e) {
    patchError = e.what();
  }
  if (!patchError.empty()) ++failures;
  // The program's own tables stand before any run of the project meets them inside a caller's
  // transaction.
  const std::vector<std::string> tables = qrv::MakeOwnTables(*provider, [&gf](const std::string& line) {
    gf.DoDebug->LogQuietly(gf.Qrv_logstr, "\\QrvSchemaUpdate\\MakeOwnTables - ", line);
  });
  if (!tables.empty()) {
    failures += static_cast<int>(tables.size());
    steps.push_back("own tables");
  }

  std::printf("Failures: %d\n", failures);
  std::string list;
  for (const auto& s : steps) list += (list.empty() ? "" : ", ") + s;
  std::printf("Steps with failures: %s\n", list.c_str());
  if (!patchError.empty()) std::printf("Patch scripts: %s\n", patchError.c_str());
  if (!feedback.Shown.empty()) {
    std::string shown = feedback.Shown;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    std::printf("%s\n", shown.c_str());
  }
  // A run with failures has reached no version the caller may record: the project keeps the
  // one it had.
  if (failures == 0) {
    const bool ahead = qrv::TGeneralFunctions::GetNumericVerNo(gf.exeverno) >
                       qrv::TGeneralFunctions::GetNumericVerNo(gf.appverno);
    std::printf("Version reached: %s\n", (ahead ? gf.exeverno : gf.appverno).c_str());
  } else {
    std::printf("Version still recorded: %s\n", gf.appverno.c_str());
  }
  m.reset();
  provider.reset();
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    qrv::WireSchemaUpdateProgram();
    return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The schema update failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "The schema update failed\n");
  }
  return 2;
}
