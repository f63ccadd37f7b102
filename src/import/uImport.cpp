// The import engine object: its defaults, life cycle and the session it imports through.
#include "import/uImport.h"

#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uZnExecAPI.h"
#include "import/uZnImport.h"
#include "posting/uRapidProvidelink.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

TGeneralFunctions& SessionOf(TZnProvider* ZnPro) {
  // The tests run left to right, so each pointer is known to be set before the next one is
  // followed.
  if (ZnPro == nullptr || ZnPro->dbm == nullptr || !ZnPro->dbm->gf)
    throw std::invalid_argument("The import engine needs a provider with a database manager");
  return *ZnPro->dbm->gf;
}

}  // namespace

TImport::TImport(TZnProvider* ZnPro) : qrv(ZnPro) {
  // Raises for a provider without a session, so no engine object exists in that case.
  const TGeneralFunctions& g = SessionOf(ZnPro);
  // StartPath ends in "/", so the report sits directly in the start folder.
  ReportFile = g.StartPath + "Results.txt";
  DateFormat = g.ShortDateFormat.ShortDateFormat;
  timeformat = g.ShortDateFormat.ShortTimeFormat;
}

TImport::~TImport() {
  // The explicit order matters: members are destroyed in reverse order of declaration, which would
  // free MdMap before RapidProvideLink and DbCall.
  RapidProvideLink.reset();
  DbCall.reset();
  ReleaseQuietly(QTemp);
  ReleaseQuietly(x1);
  MdMap.reset();
}

TImportCounters TImport::Counters() const {
  // Filled by position: the order must stay that of TImportCounters, which the import workers also
  // fill as inserted, updated, their two error counts, total and failed.
  return TImportCounters{InsCnt, UpdCnt, InsCntWithErr, UpdCntWithErr, TotCnt, FailedCount};
}

void TImport::InitDbCall() {
  // The old session goes first, so a failure further down never leaves the previous form's session
  // in place.
  DbCall.reset();
  TGeneralFunctions& g = SessionOf(qrv);
  auto call = std::make_unique<TDbCall>();
  call->znprovider = qrv;
  call->Dbm = qrv->dbm;
  DbCall = std::move(call);
  DbCall->SetTransid(fTransType);
  // The rapid transaction save binds the definition's SubmitMDMap when it builds its posters.
  if (DbCall->Validate) {
    DbCall->Validate->AutoAddToList = true;
    DbCall->Validate->FromMap = true;
  }
  // Cleared on every call, so a form without map data does not inherit the flag from the form
  // before it.
  g.GenMapTrans = false;
  // An unscheduled service session skips the map objects, and GenMapTrans then stays false.
  if (!g.IsService || isScheduled) {
    DbCall->CreateMapObjects();
    if (DbCall->ProvideLink && !DbCall->ProvideLink->StoreDataList.empty()) g.GenMapTrans = true;
  }
}

void TImport::SetFieldVar(pFld fld, const std::string& value) {
  if (fld == nullptr) return;
  // DbCall must exist already, so InitDbCall comes before any field value.
  TFennicEVAL& p = *DbCall->Parser;
  const char type = fld->DataType.empty() ? 'c' : fld->DataType[0];
  // A negative index means the field has no variable yet; the index kept here lets later values
  // update that variable instead of registering it again.
  if (fld->Parser_Idx < 0)
    fld->Parser_Idx = p.RegisterVar(fld->FieldName, type, value);
  else
    p.SetVarValue(fld->Parser_Idx, type, value);
}

void TImport::SetFieldValueAndVar(pFld fld, int row, const std::string& value, const std::string& oldValue,
                                  double idValue, double oldIdValue, double recordId) {
  if (fld == nullptr) return;
  DbCall->Struct->SetFieldValue(fld, row, value, oldValue, idValue, oldIdValue, recordId);
  SetFieldVar(fld, value);
}

void TImport::ZnImport(const TScriptCall& c, const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                       const std::string& ZnImpUserName) {
  // A fresh object per call, so no script context carries over to the next call.
  TZnImport imp(qrv);
  imp.Mainparser = c.MainParser;
  imp.SchJobid = c.SchJobid;
  imp.ActionName = c.ActionName;
  imp.ScriptName = c.ScriptName;
  imp.ForZnScript = c.ForZnScript;
  imp.CallNo = c.CallNo;
  imp.ZnImport(ZnImpDefName, SourceFilePathAndName, ZnImpUserName);
}

std::string TImport::ZnExecuteAPI(const TScriptCall& c, const std::string& ExecAPIDefName) {
  TZnExecAPI api(qrv);
  api.MainParser = c.MainParser;
  api.SchJobid = c.SchJobid;
  api.ActionName = c.ActionName;
  api.ScriptName = c.ScriptName;
  api.ForZnScript = c.ForZnScript;
  return api.ZnExecuteAPI(ExecAPIDefName);
}

void RegisterImportEngine() {
  RegisterImportFactory([](TZnProvider* ZnPro) -> std::unique_ptr<IImportEngine> {
    // Each call makes a separate engine that the caller owns; the constructor's exception for an
    // unusable provider reaches that caller.
    return std::make_unique<TImport>(ZnPro);
  });
}

}  // namespace qrv
