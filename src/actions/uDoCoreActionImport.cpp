// The action engine's part of the scheduled import: the data-upload job runner of a worker
// thread and the user's groups.
#include <stdexcept>
#include <string>

#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "actions/uJobRows.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

// Whether a failure ends the worker's whole job instead of its job row: a lost connection, told
// by the failure's type, or by the connection where a contract gave the failure its own type (a
// script line's, a report's error). Every failure's own text goes to the error log first.
bool EndsTheJob(const TZnProvider& p, TGeneralFunctions& g, const std::exception& e) {
  if (g.DoDebug) g.DoDebug->LogQuietly(e.what());
  return p.ConnectionLost(e);
}

// Inside the handler of a failure that ends the job: raises it again as a lost connection by its
// type, which the run reads to hand the job back as pending.
[[noreturn]] void RaiseAsLostConnection(const std::exception& e) {
  if (IsLostConnection(e)) throw;
  throw EDatabaseError(e.what(), true);
}

}  // namespace

void TDoCoreAction::LogEntry(const std::string& tagAndMessage) const {
  TGeneralFunctions& g = gf();
  if (g.DoDebug) g.DoDebug->LogQuietly(g.LogHead() + tagAndMessage);
}

void TDoCoreAction::DoCSVImportJob() {
  TGeneralFunctions& g = gf();
  Error_msg.clear();
  isCSVDataUpload = true;
  if (g.DoDebug) g.DoDebug->isservice = true;
  const std::string table = Import.ForZnImportFunc ? "ZnImpDataUploadJobs" : "ZnDataUploadJobs";
  auto finish = [this] {
    ReleaseQuietly(cxds);
    isCSVDataUpload = false;
  };
  try {
    if (!cxds) cxds = qrv->dbm->GetXDS();
    cxds->close();
    cxds->SetSqlText("select * from " + table +
                     " where username = :u and status = 'inprogress' and jobid = :j order by jobid");
    const std::string user = RunUserInColumn(*qrv->dbm->GetXDS(), table, g.username, [this](const std::string& l) {
      Trace(l);
    });
    cxds->AssignParam(0, user, "c");
    cxds->AssignParam(1, Import.ImpJobId, "c");
    cxds->open();
    while (!cxds->eof()) {
      try {
        TImportRequest row = Import;
        row.ActJobId = cxds->fieldbyname("jobid").AsString();
        row.Transid = cxds->fieldbyname("Ttransid").AsString();
        (void)cxds->fieldbyname("actname").AsString();
        row.TempTableName = cxds->fieldbyname("temptablename").AsString();
        const std::string selectscript = cxds->fieldbyname("selectscript").AsString();
        row.PrimaryField = cxds->fieldbyname("primaryfield").AsString();
        row.GroupField = cxds->fieldbyname("groupfield").AsString();
        row.SQLName.clear();
        // SQL read back from a table is never run as such: the run's own script is, and a job
        // row without one from this run is refused.
        if (!Import.ExpectedSelectScript)
          throw std::runtime_error("No select script was staged by this run for job " + row.ActJobId +
                                   "; the job row is refused");
        if (*Import.ExpectedSelectScript != selectscript)
          throw std::runtime_error("The select script of job " + row.ActJobId +
                                   " differs from the one this run staged; the job row is refused");
        row.SelectScript = *Import.ExpectedSelectScript;
        const std::string r = DoRapidSQLPost(row);
        if (!r.empty()) {
          ErrInImport = true;
          errmsg = r;
        }
        cxds->next();
      } catch (const std::exception& e) {
        Error_msg = e.what();
        if (EndsTheJob(*qrv, g, e)) RaiseAsLostConnection(e);
        errmsg = Error_msg;
        Error_msg.clear();
        cxds->next();
      }
    }
  } catch (const std::exception&) {
    finish();
    throw;
  }
  finish();
}

std::string TDoCoreAction::DoRapidSQLPost(const TImportRequest& r) {
  TGeneralFunctions& g = gf();
  Error_msg.clear();
  if (Trim(r.SelectScript).empty()) return "";
  TImportCounters counters;
  try {
    MainValidate = nullptr;
    ownValidate_ = std::make_unique<TValidate>(qrv);
    MainValidate = ownValidate_.get();
    std::unique_ptr<IImportEngine> engine = CreateImportEngine(qrv);
    engine->RapidPost(r, MainValidate);
    counters = engine->Counters();
  } catch (const std::exception& e) {
    Error_msg = e.what();
    const std::string line = "\\uMain\\DoScheduledAction - Start_ThreadID:" + r.Start_ThreadID + "-" + Error_msg;
    LogEntry(line);
    Trace(line);
    if (EndsTheJob(*qrv, g, e)) {
      MainValidate = nullptr;
      ownValidate_.reset();
      RaiseAsLostConnection(e);
    }
  }
  MainValidate = nullptr;
  ownValidate_.reset();
  if (!Error_msg.empty()) {
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SQLPost - " + Error_msg);
    const std::string result = "@error*" + Error_msg + " in " + r.Transid;
    Error_msg.clear();
    return result;
  }
  Counts = counters;
  return "";
}

std::string TDoCoreAction::GetUserGroup(const std::string& uname) {
  Trace("GetUserGroup begins");
  std::string result;
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->SetSqlText("Select usergroup from ZNUSERLEVELGROUPS WHERE (USERNAME =:U)");
  q->AssignParam(0, uname, "c");
  q->open();
  for (; !q->eof(); q->next()) result += q->fieldbyname("usergroup").AsString() + ",";
  if (!result.empty()) result.pop_back();
  q->close();
  Trace("GetUserGroup ends.");
  return result;
}

}  // namespace qrv
