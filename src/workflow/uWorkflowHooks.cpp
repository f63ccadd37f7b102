// The hooks the transaction session calls when it saves, deletes or cancels a record.
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

// Throws instead of returning a flag, which stops a hook before its first statement. Blanks around
// the number are accepted, so callers trim the id again when they bind it.
void CheckRecordNumber(const std::string& recordid) {
  if (!IsNumericLiteral(Trim(recordid))) throw EDatabaseError("Invalid record id \"" + recordid + "\"");
}

}  // namespace

// Runs one statement on the shared dWork and closes whatever was open there. A caller must not be
// reading a result from dWork across this call; UpdateDelegatedTasks reads through Work2.
void TWorkflowRuntime::ExecBound(const std::string& sql, const std::vector<std::pair<std::string, TBindValue>>& values) {
  TXDS& q = *dWork;
  q.close();
  q.SetSqlText(sql);
  BindFromVariables(q, values);
  q.execsql();
}

// Refreshes the three permission members for one workflow. The transaction id is compared without
// regard to case, the workflow id as given.
void TWorkflowRuntime::CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid) {
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRunTime_CheckOptionsAfterApproval_" + transid + "_" + wkid);
  q.SetSqlText("select wf_cancel, wf_edit, wf_reapproval from znattachworkflow where " + gf().SQLLower +
               "(transid) = :transid and wkid = :wkid");
  q.AssignParam(0, LowerCase(transid), "c");
  q.AssignParam(1, wkid, "c");
  q.open();
  // A missing row, or any value other than "t" or "T", leaves the option off.
  auto flag = [&](const char* n) { return !q.isempty() && LowerCase(q.fieldbyname(n).AsString()) == "t"; };
  AllowCancel = flag("wf_cancel");
  AllowEdit = flag("wf_edit");
  AllowReApprove = flag("wf_reapproval");
}

// Gives the first creator found, or an empty string, which DoWorkflowProcess treats as a case of
// its own.
std::string TWorkflowRuntime::GetCreatedUser(const std::string& transid, const std::string& recordid) {
  std::vector<std::string> creators;
  GetCreatedUsers(transid, recordid, creators);
  return creators.empty() ? "" : creators.front();
}

// Tells whether the acting user falls under the start-level rule for this record. The two special
// levels return before maxlevel and WF_MaxLevel are touched.
bool TWorkflowRuntime::DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                                         const std::string& Recordid) {
  if (!FActive) return false;
  CheckRecordNumber(Recordid);
  const int level = GetCurrentAppLevel(transid, tblName, Recordid);
  if (level == -111) return false;
  if (level == -1) return true;
  // A record without a row has no workflow of its own, so no last level either.
  maxlevel = Wwkid.empty() ? 0 : GetWorkMaxLevel(Wwkid);
  SetVar("WF_MaxLevel", 'n', std::to_string(maxlevel));
  const std::string creator = GetCreatedUser(transid, Recordid);
  // The creator passes up to and including StAppLevel, while a record without a known creator must
  // lie below it. With StAppLevel 1 and level 1 the creator gets true and the unknown case false;
  // any other user gets false.
  if (LowerCase(creator) == LowerCase(FUsername)) return level <= StAppLevel;
  if (creator.empty()) return level < StAppLevel;
  return false;
}

// Puts a record back to its state before any approval. A transaction without a valid workflow
// returns false before anything is changed, whereas a bad record id throws.
bool TWorkflowRuntime::ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid,
                                            const std::string& Recordid) {
  CheckRecordNumber(Recordid);
  const std::string primary = PrimaryTable(pTabName);
  const std::string history = HistoryTable(Transid);
  if (!ValidWorkFlow(Transid)) return false;
  const std::string rid = Trim(Recordid);
  ExecBound("update " + primary + " set wkid = :wkid, app_level = 0, app_desc = 0, wfroles = :wfroles, app_slevel = 0 "
            "where " + pTabName + "id = :recordid",
            {{"wkid", {"", "c"}}, {"wfroles", {"", "c"}}, {"recordid", {rid, "n"}}});
  ExecBound("delete from " + history + " where recordid = :recordid", {{"recordid", {rid, "n"}}});
  // Tasks are closed rather than deleted, whatever their status was; the history rows above are
  // removed for good.
  ExecBound("update zntasks set status = 0 where recordid = :recordid and sname = :sname",
            {{"recordid", {rid, "n"}}, {"sname", {Transid, "c"}}});
  return true;
}

void TWorkflowRuntime::DeleteWFData(const std::string& Transid, const std::string& Recid) {
  if (!FActive) return;
  CheckRecordNumber(Recid);
  // Worked out before the first delete, so a failure here leaves both tables untouched.
  const std::string history = HistoryTable(Transid);
  Trace("Deleting records from Zntasks table");
  ExecBound("delete from zntasks where sname = :sn and recordid = :rid", {{"sn", {Transid, "c"}}, {"rid", {Trim(Recid), "n"}}});
  Trace("Deleting records from " + Transid + "Workflow table");
  ExecBound("delete from " + history + " where recordid = :rid", {{"rid", {Trim(Recid), "n"}}});
}

// Marks all tasks of the record with status 2, closed ones included. The task updates that look
// for status 1 no longer match them afterwards.
void TWorkflowRuntime::UpdateCancelInZnTasks(const std::string& Transid, const std::string& Recid) {
  if (!FActive) return;
  CheckRecordNumber(Recid);
  Trace("Updating cancel detail in Zntasks table");
  ExecBound("update zntasks set status = 2 where sname = :sn and recordid = :rid",
            {{"sn", {Transid, "c"}}, {"rid", {Trim(Recid), "n"}}});
}

}  // namespace qrv
