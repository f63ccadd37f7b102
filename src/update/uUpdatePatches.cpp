// Patch script files: one per engine and patch version, found under the engine's folder and
// handed to the host's RunPatches. Folder and file names are built only from the engine
// (one of the known ones, checked when the manager was made) and the built-in versions.


#include "database/uDBManager.h"
#include "platform/uDataFiles.h"
#include "platform/uService.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

bool TupdateMgr::CheckforPatches() {
  const double app = TGeneralFunctions::GetNumericVerNo(gf().appverno);
  const double exe = TGeneralFunctions::GetNumericVerNo(gf().exeverno);
  const double file = TGeneralFunctions::GetNumericVerNo(gf().fileverno);
  if (!(app < exe)) return true;

  const std::string engine = LowerCase(gf().RemoteLogin ? gf().remotedbType : connection().DbType);
  std::string base;
  switch (Engine()) {
    case TUpdEngine::Oracle: base = gf().StartPath + "QrvDefStructs/Oracle/"; break;
    case TUpdEngine::MySql: base = gf().StartPath + "QrvDefStructs/MySQL/"; break;
    case TUpdEngine::MsSql: base = gf().StartPath + "QrvDefStructs/MS SQL/"; break;
    default: break;  // relative to the current folder
  }
  // The folders below an existing engine folder are made when missing; without the engine
  // folder nothing is made and the scripts show as missing.
  if ((base.empty() || ProbePath(base, true).IsFolder()) && !ProbePath(base + "Patches/ScriptsForUpgrade", true).IsFolder()) {
    try {
      MakeOwnFolders(base + "Patches/ScriptsForUpgrade");
    } catch (const EPathError&) {
    }
  }
  const std::string folder = base + "Patches/ScriptsForUpgrade/";
  StepProgress();

  std::string missing;
  for (const std::string& p : patchlist) {
    const double v = TGeneralFunctions::GetNumericVerNo(p);
    if (!(v >= file && v > app)) continue;
    gf().DoDebug->Msg(">> Updating version " + p);
    StepProgress();
    const std::string name = engine + "_UpgradeScripts_" + p + ".sql";
    if (ProbePath(folder + name, true).IsRegular())
      patchFiles_.push_back(folder + name);
    else
      missing += "\r" + name;
  }
  if (missing.empty()) return true;

  const std::string text = "Following files are missing under " + folder + "\r" + missing + "\r\r" +
                           "Please place the files to continue the process.";
  gf().DoDebug->Msg(text);
  // An unattended run has no one to read a dialog: the error log says what to put where.
  gf().DoDebug->Log(gf().Qrv_logstr + "\\uUpdateMgr\\CheckforPatches - " + text);
  if (pb) {
    try {
      pb->ShowMessage(text);
    } catch (const EServiceMessage&) {
      // No one can close a dialog in service mode: the result says it.
    }
  }
  return false;
}

void TupdateMgr::ExecutePatchFilesList() {
  if (!patchFiles_.empty() && !RunPatches)
    throw EUpdateError("No patch runner is assigned for " + std::to_string(patchFiles_.size()) + " patch file(s)");
  for (const std::string& path : patchFiles_) RunPatches(path);
}

}  // namespace qrv
