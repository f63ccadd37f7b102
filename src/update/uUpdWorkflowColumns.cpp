// Update steps of the approval workflow: delegated tasks and the task and attachment columns.

#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::adddelegatedtaskstable() {
  const std::string sql = UpdOpSql(
      UpdCreate({"znDelegatedTasks",
                 {{"fromuser", "varchar2(30)"},
                  {"sname", "varchar2(5)"},
                  {"recordid", "numeric(16)"},
                  {"Delegated", "varchar2(1)"},
                  {"del_user", "varchar2(30)"}},
                 {}},
                "create table znDelegatedTasks (fromuser varchar2(30),sname varchar2(5), recordid "
                "numeric(16,0),Delegated varchar2(1),del_user varchar2(30))"),
      Engine());
  gf().DoDebug->Msg("Creating zndelegatedtasks table");
  RunGuarded(sql, TTrace::B1);
}

void TupdateMgr::alterzntaskstable() {
  gf().DoDebug->Msg("Executing alterzntaskstable");
  // numeric(3) on Oracle too, as written.
  RunOps({UpdAdd("zntasks", {"app_level", "numeric(3)"}, "alter table zntasks add app_level numeric(3)")},
         TTrace::B2);
}

void TupdateMgr::CreateReportingTo() {
  const std::string sql = UpdOpSql(UpdAdd("zntasks", {"reportingto", "varchar2(30)"}), Engine());
  gf().DoDebug->Msg("Creating Reportingto field in zntasks table");
  RunGuarded(sql, TTrace::B1);
}

void TupdateMgr::AlterAttachWorkflowTbl() {
  gf().DoDebug->Msg("Altering znattachworkflow table");
  RunOps({UpdAdd("ZnAttachWorkflow", {"wf_Cancel", "varchar2(1)"}), UpdAdd("ZnAttachWorkflow", {"wf_Edit", "varchar2(1)"}),
          UpdAdd("ZnAttachWorkflow", {"subtype", "varchar2(50)"})},
         TTrace::B1);
}

}  // namespace qrv
