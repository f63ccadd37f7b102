// A returned record goes back to the user who acted before, on the level he acted on; past
// levels whose approver lost the role, and below the start level to the record's creators.
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

const char* const kNoEarlierApprover = "This transaction cannot be returned: there is no earlier approver.";

}  // namespace

bool TWorkflowRuntime::ReturnTarget(int alevel, std::string& user) {
  const std::string table = HistoryTable(Ftransid);
  const std::string time = HistoryTimeExpr(Znpro->dbm->DbType());
  // Return rows and levels skipped by a jump are never targets, also when another row carries
  // the same stamp.
  const std::string counts = "app_desc <> 3 and (comments is null or comments <> 'Skipped') and app_level <= :alevel";
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_ProcessWorkFlowReturn_" + Ftransid + "_" + Wrecordid);
  q.SetSqlText("select updusername, comments, app_level from " + table + " where recordid = :recordid and " + counts +
               " and " + time + " = (select max(" + time + ") from " + table + " where recordid = :recordid and " +
               counts + ")");
  BindFromVariables(q, {{"recordid", {Wrecordid, "n"}}, {"alevel", {std::to_string(alevel), "n"}}});
  q.open();
  if (q.isempty()) return false;
  q.first();
  user = q.fieldbyname("updusername").AsString();
  returnLevel_ = static_cast<int>(q.fieldbyname("app_level").AsInteger());
  return true;
}

void TWorkflowRuntime::RegisterReturnVars(int level) {
  SetVar("WF_Applevel", 'n', std::to_string(level));
  SetVar("WF_Status", 'c', LowerCase(WAppDesc));
  AppStatus = WAppDesc;
}

void TWorkflowRuntime::ProcessWorkFlowReturn(int) {
  // Receivers of an earlier call never receive this return.
  slUser.clear();
  std::string user;
  if (!ReturnTarget(Wapplevel + 1, user)) {
    ErrString = kNoEarlierApprover;
    return;
  }
  std::string c = gf().username;
  WFReturnUser = user;
  if (DelegatedTask && !IsUserExist(WFReturnUser)) WFReturnUser = "admin";
  Wapplevel = returnLevel_ - 1;
  RegisterReturnVars(!WRoles.empty() && Wapplevel < StAppLevel && ActAppLevel == StAppLevel ? Wapplevel + 1
                                                                                           : Wapplevel + 2);
  bool found = true;
  while (found && Wapplevel + 1 >= StAppLevel) {
    slUser.clear();
    checkRoleForReturn(*wfXML, WFReturnUser, c, Wrecordid, slUser);
    if (slUser.empty() && Wapplevel >= 0) {
      --Wapplevel;
      RegisterReturnVars(Wapplevel + 2);
      if (AutoforwardedLevel < 0 || !bMndtry) {
        LevelSkipped = false;
        AutoForwarded = true;
        AutoEntries.push_back({Wapplevel + 2, "Autoreturned", 3});
      }
      ApplyLevelJump();
      c = WFReturnUser;
      WFReturnUser.clear();
      found = ReturnTarget(Wapplevel + 1, user);
      if (found) WFReturnUser = user;
      continue;
    }
    if (Wapplevel < StAppLevel && (Wapplevel == -1 || StAppLevel == EnblAppLevel)) {
      slUser.clear();
      GetCreatedUsers(Wtransid, Wrecordid, slUser);
      if (!WRoles.empty()) {
        if (ActAppLevel < StAppLevel) RemoveUserRoles();
        PriorAppLevel = StAppLevel < EnblAppLevel && ActAppLevel == StAppLevel ? StAppLevel : Wapplevel;
      } else {
        PriorAppLevel = EnblAppLevel - 1;
      }
    } else {
      PriorAppLevel = EnblAppLevel - 1;
    }
    break;
  }
  // A return that reaches nobody would leave the record with no open task.
  if (slUser.empty()) ErrString = kNoEarlierApprover;
}

void TWorkflowRuntime::checkRoleForReturn(const XmlDoc& definition, const std::string& returnUser,
                                          const std::string& currentUser, const std::string& recordid,
                                          std::vector<std::string>& receivers) {
  std::vector<std::string> R;
  WActList.clear();
  CustomList = false;
  XmlNode level = ChildNode(definition.Root(), "Level" + std::to_string(Wapplevel + 1));
  if (!level) {
    receivers = R;
    return;
  }
  const std::string roles = ReadLevel(level);
  WRoles = bMndtry ? roles : "";
  bool readHistory = false;
  std::string d;
  if (bMndtry) {
    WRoles = GetCustomRoles(roles);
    const std::string saved = WRoles;
    GetRoleUsers(WRoles, R, true);
    if (!AllRolesIn(WRoles, saved)) {
      AutoforwardedLevel = Wapplevel;
      if (WRoles.empty()) {
        AutoForwardRoles(saved, Wtransid, Wrecordid, Wapplevel + 1, 3);
        Wapplevel = AutoforwardedLevel;
      } else {
        AutoForwardRoles(saved, Wtransid, Wrecordid, Wapplevel + 1, 4);
      }
    }
  } else if (HasIdentity("reportingto")) {
    if (Wapplevel + 1 > StAppLevel) {
      const std::string table = HistoryTable(Wtransid);
      const std::string time = HistoryTimeExpr(Znpro->dbm->DbType());
      TXDS& q = *Work1;
      q.close();
      q.Setbuffered(true);
      q.SetCDSName("WorkFlowRunTime_checkRoleForReturn_" + Wtransid + recordid);
      q.SetSqlText("select updusername, comments from " + table + " where recordid = :recordid and " + time +
                   " = (select max(" + time + ") from " + table +
                   " where recordid = :recordid and app_desc <> 3 and app_level = :app_level)");
      BindFromVariables(q, {{"recordid", {CheckedRecordId(recordid), "n"}},
                            {"app_level", {std::to_string(Wapplevel), "n"}}});
      q.open();
      if (!q.isempty()) {
        q.first();
        const std::string upd = q.fieldbyname("updusername").AsString();
        readHistory = true;
        d = GetUserOfDelegatedTask(upd, recordid);
        R = {d};
      }
    } else {
      R = {GetUserOfDelegatedTask(returnUser, recordid)};
    }
  } else {
    GetRoleUsers(roles, R, false);
    if (Wapplevel < StAppLevel && HasItem(R, returnUser)) R = {GetUserOfDelegatedTask(returnUser, recordid)};
  }
  if (!CustomList && !R.empty() && !identifylist.empty()) {
    if (readHistory && !d.empty()) {
      checkmatcriteria(R, returnUser, identifylist, "return");
      R = {returnUser};
    } else {
      checkmatcriteria(R, currentUser, identifylist, "return");
    }
  }
  ReplaceByDelegates(R, recordid);
  receivers = R;
}

void TWorkflowRuntime::GetCreatedUsers(const std::string& transid, const std::string& recordid,
                                       std::vector<std::string>& list) {
  const std::string table = HistoryTable(transid);
  const std::string time = HistoryTimeExpr(Znpro->dbm->DbType());
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRunTime_GetCreatedUsers_" + transid + "_" + recordid);
  q.SetSqlText("select updusername from " + table + " where recordid = :recordid and " + time + " = (select min(" +
               time + ") from " + table + " where recordid = :recordid and app_level = :slevel)");
  BindFromVariables(q, {{"recordid", {CheckedRecordId(recordid), "n"}}, {"slevel", {std::to_string(StAppLevel), "n"}}});
  q.open();
  for (q.first(); !q.eof(); q.next()) list.push_back(q.fieldbyname("updusername").AsString());
}

bool TWorkflowRuntime::IsUserExist(const std::string& user) {
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_IsUserExist_" + user);
  q.SetSqlText("select username from znusers where username = :username");
  q.AssignParam(0, user, "c");
  q.open();
  return !q.isempty();
}

}  // namespace qrv
