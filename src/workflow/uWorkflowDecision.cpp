// One approval decision of one user on one record: approve, reject, review or return.
#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

// The input box's prompt, sent back when the user typed no remark.
const char* const kRemarkPrompt = "Enter any remarks and click on approve/reject/review/return";

bool IsTrueWord(const std::string& v) {
  const std::string l = LowerCase(v);
  return l == "t" || l == "true";
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string CheckedRecordId(const std::string& recordid) {
  const std::string rid = Trim(recordid);
  if (!IsNumericLiteral(rid)) throw EDatabaseError("Invalid record id \"" + recordid + "\"");
  return rid;
}

bool TWorkflowRuntime::UseDefinition(const std::string& wkid) {
  if (wfXML && loadedOk_ && loadedWkid_ == wkid) return true;
  return LoadWorkflow(wkid);
}

std::vector<std::string> TWorkflowRuntime::GroupsOnServerDate(const std::string& user, const std::string& label) {
  const std::string today = DateToStr(Znpro->dbm->GetServerDateTime(), gf().ShortDateFormat);
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName(label);
  q.SetSqlText("select usergroup from znuserlevelgroups where username = :u and (startdate is null or :sdt >= "
               "startdate) and (enddate is null or :sdt <= enddate)");
  BindFromVariables(q, {{"u", {user, "c"}}, {"sdt", {today, "d"}}});
  q.open();
  std::vector<std::string> groups;
  for (q.first(); !q.eof(); q.next()) groups.push_back(q.fieldbyname("usergroup").AsString());
  return groups;
}

int TWorkflowRuntime::GetStatusCode(const std::string& word) {
  static const std::vector<std::pair<std::string, int>> codes{{"approved", 1}, {"created", 0}, {"rejected", 5},
                                                              {"review", 2},   {"approve", 4}, {"return", 3}};
  for (const auto& [w, code] : codes)
    if (w == word) return code;
  return -1;
}

void TWorkflowRuntime::SetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                                 const std::string& Recordid, const std::string& Comments, int lno, int elno,
                                 bool DlgUsr) {
  if (!FActive) return;
  Trace("Starts SetAction");
  const std::string rid = CheckedRecordId(Recordid);
  ResetRunState();
  getdatatime(false);
  ErrString.clear();
  DelegatedRoles.clear();
  // Roles covered by an earlier decision of this runtime must not narrow this one's close.
  RemovedRoles.clear();
  ApprovedByDelegatedUser = false;
  Wtransid = Transid;
  Wrecordid = rid;
  Wapplevel = ActAppLevel = lno;
  StAppLevel = 0;
  DelegatedTask = IsDelegated(Transid, rid);
  EnblAppLevel = elno;
  if (gf().IsService) ProcessForDelegatedUser = DlgUsr;
  DelegatedUsers = getdelegationusers(FUsername, "ToUser");
  ChkDelegateUser = true;
  if (ApplyDecision(Actname, Ptabname, lno) == -111) return;

  AppStatus = WAppDesc;
  const bool isReturn = LowerCase(Actname) == "return";
  const bool keepStart = isReturn && Wapplevel < StAppLevel && !WRoles.empty() && ActAppLevel == StAppLevel;
  SetVar("WF_Applevel", 'n', std::to_string(keepStart ? StAppLevel : Wapplevel));
  SetVar("WF_Status", 'c', LowerCase(WAppDesc));
  if (!UpdatePrimaryTable(Ptabname)) return;
  WriteHistory(Trim(Comments) == kRemarkPrompt ? std::string() : Comments);
  if (DelegatedTask && isReturn) {
    // A failed move is the decision's failure: the caller raises it and rolls back.
    ErrString = UpdateDelegatedTasks(Transid, getTransName(Transid), gf().username, WFReturnUser, rid, true, "t");
  } else {
    // A delegate's final decision ends the delegation and then moves the record on like any
    // other decision, so that the next level's approvers get their tasks.
    if (DelegatedTask && DlgTaskFinalApprove) CloseDelegation(Transid, rid);
    WriteTasks(Transid, rid, Ptabname, MoveNextLevel, bCreatedUser);
  }
  AppStatus = WAppDesc;
  CheckOptionsAfterApproval(Transid, Wwkid);
  if (IsTrueWord(Variable("ToSaveTrans").first)) FToBeSaved = true;
  Trace("SetAction end");
}

int TWorkflowRuntime::ApplyDecision(const std::string& Actname, const std::string& Ptabname, int lno) {
  const int L = GetNextLevel(Actname, Ptabname, lno);
  if (L == -111) return -111;
  if (!UseDefinition(Wwkid)) {
    ErrString = "The definition of workflow " + Wwkid + " is not found.";
    return -111;
  }
  const std::string act = LowerCase(Actname);
  const std::string w = act == "approve"  ? (L == maxlevel && WRoles.empty() ? "Approved" : "Approve")
                        : act == "reject" ? "Rejected"
                                          : Actname;
  const std::string lw = LowerCase(w);
  WappInt = GetStatusCode(lw);
  WAppDesc = AppStatus = w;
  Wapplevel = L;
  Trace("Registering WF_Applevel as " + std::to_string(Wapplevel));
  SetVar("WF_Applevel", 'n', std::to_string(Wapplevel));
  SetVar("WF_Status", 'c', lw);
  const int traced = DelegatedTask && lw != "return" ? maxlevel : L;
  WFReturnUser.clear();
  LastAppLevel = Wapplevel;
  LastAppInt = WappInt;
  try {
    ApplyLevelJump();
    if (lw == "return") {
      ProcessWorkFlowReturn(L);
      if (!ErrString.empty()) return -111;
    } else if (WappInt != 5) {
      Checkrole(*wfXML, traced, WFReturnUser, MoveNextLevel);
    }
  } catch (const EWorkflowLevelError& e) {
    // Refused like any decision that cannot be applied: the caller raises the text.
    ErrString = e.what();
    return -111;
  }
  return L;
}

int TWorkflowRuntime::GetNextLevel(const std::string& Actname, const std::string& Ptabname, int lno) {
  Trace("GetNextLevel begins");
  bCreatedUser = false;
  const std::string table = PrimaryTable(Ptabname);
  TXDS& q = *WorkQry;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_GetNextLevel_" + Wrecordid);
  // The row is read under its lock, so that of two decisions at once the second reads what the
  // first wrote and is refused; the write is conditioned on what was read as well, for a
  // caller without a transaction (the lock then ends with the read).
  const bool msSql = LowerCase(Znpro->dbm->DbType()) == "ms sql";
  q.SetSqlText("select * from " + table + (msSql ? gf().forupdate : "") + " where " + Ptabname + "id = :recordid" +
               (msSql ? "" : gf().forupdate));
  q.AssignParam(0, Wrecordid, "n");
  q.open();
  if (q.isempty()) {
    Trace("GetNextLevel returns applevel -111");
    Trace("GetNextLevel rends");
    ErrString = "The record " + Wrecordid + " of " + table + " is not found.";
    return -111;
  }
  Wwkid = q.fieldbyname("wkid").AsString();
  Trace("wkid in primary table is " + Wwkid);
  int L = static_cast<int>(q.fieldbyname("app_level").AsInteger());
  PriorAppLevel = L - 1;
  Wapplevel = L;
  StAppLevel = static_cast<int>(q.fieldbyname("app_slevel").AsInteger());
  WappInt = static_cast<int>(q.fieldbyname("app_desc").AsInteger());
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  WRoles = q.fieldbyname("wfroles").AsString();
  const std::string R0 = WRoles;
  readState_ = {q.fieldbyname("app_level").IsNull() ? std::string() : q.fieldbyname("app_level").RawText(),
                q.fieldbyname("app_desc").IsNull() ? std::string() : q.fieldbyname("app_desc").RawText(), R0};
  q.close();

  bRolesFound = RolesFound();
  // A finished record (approved or rejected) takes no further decision: one queued before it
  // finished would otherwise pass the level check and move it on past its last level.
  const bool finished = WappInt == 1 || WappInt == 5;
  if (L != lno || (!WRoles.empty() && !bRolesFound) || finished) {
    // A record that moved on or finished is told by its latest step there; a user who lacks
    // the pending roles by the roles, since no step of anybody else is why he may not act.
    const bool movedOn = finished || L != lno;
    ErrString = movedOn ? GetLevelStatus(Wtransid, Wrecordid, L) : std::string();
    if (ErrString.empty())
      ErrString = finished    ? "This transaction has been " + WAppDesc + "."
                  : L != lno ? "This transaction is at level " + std::to_string(L) + ", not at level " +
                                 std::to_string(lno) + " where the action was taken."
                           : "This transaction at level " + std::to_string(L) + " waits for the roles " + R0 +
                                 ", which the user does not hold.";
    return -111;
  }
  Trace("Applevel in primary table is " + std::to_string(Wapplevel));
  if (!UseDefinition(Wwkid)) {
    ErrString = "The definition of workflow " + Wwkid + " is not found.";
    return -111;
  }
  maxlevel = GetWorkMaxLevel(Wwkid);
  SetVar("WF_MaxLevel", 'n', std::to_string(maxlevel));
  const int decided = DecidedLevel(*wfXML, L);
  if (!MayDecide(decided)) {
    ErrString = "The user " + FUsername + " may not decide level " + std::to_string(decided) +
                " of this transaction: he is no approver of it and holds no open task on it.";
    return -111;
  }

  if (LowerCase(Actname) == "return") {
    MoveNextLevel = true;
    if (WRoles.empty()) {
      bMndtry = Checkmandatory(L);
      --L;
    } else if (StAppLevel > 0 && L <= StAppLevel && StAppLevel == EnblAppLevel) {
      bMndtry = Checkmandatory(L);
    } else {
      bMndtry = Checkmandatory(L);
      const std::string levelRoles = WRoles;
      --L;
      bMndtry = Checkmandatory(L);
      if (!AllRolesIn(R0, levelRoles) && Wapplevel == EnblAppLevel) --L;
    }
  } else if (WRoles.empty()) {
    ++L;
    Trace("Applevel current processing is " + std::to_string(L));
    bMndtry = Checkmandatory(L);
    MoveNextLevel = true;
  } else {
    RemoveUserRoles();
    if (WRoles.empty()) {
      bMndtry = Checkmandatory(L + 1);
      if (WappInt == 3 && L < StAppLevel) {
        ++L;
        RemoveUserRoles();
        MoveNextLevel = false;
        bCreatedUser = true;
      } else {
        // The pending roles were all those of the next level, which this decision covers: the
        // decision acts on that level and leaves none of its roles pending.
        if (R0 == WRoles) {
          ++L;
          WRoles.clear();
        }
        MoveNextLevel = true;
      }
    } else {
      bMndtry = Checkmandatory(L + 1);
      if (AllRolesIn(WRoles, R0))
        ++L;
      else
        WRoles = R0;
      RemoveUserRoles();
      bMndtry = true;
      MoveNextLevel = false;
    }
  }
  Trace("GetNextLevel returns applevel " + std::to_string(L));
  Trace("GetNextLevel rends");
  return L;
}

bool TWorkflowRuntime::Checkmandatory(int level) {
  Trace("Checking mandatory for the level " + std::to_string(level));
  bool result = false;
  WRoles.clear();
  const std::string name = "Level" + std::to_string(level);
  Trace("Finding level " + name + " in Checkmandatory function");
  XmlNode e = ChildNode(wfXML ? wfXML->Root() : XmlNode(), name);
  if (e && ChildNode(e, "mndtry")) {
    LoadIdentification(e);
    if (LowerCase(ChildText(e, "mndtry")) == "y") {
      result = true;
      WRoles = HasIdentity("custom") ? GetCustomRoles(Attr(e, "role")) : Attr(e, "role");
    }
  }
  Trace("Checking mandatory completed");
  return result;
}

bool TWorkflowRuntime::RolesFound() {
  if (WRoles.empty()) return false;
  for (const auto& r : CommaItems(WRoles))
    if (IsCommaItem(FUsergroup, r)) return true;
  // A task handed over carries the roles of the user who held it: the delegate acts with them,
  // and they are the roles his decision covers.
  if (DelegatedTask)
    for (const auto& r : CommaItems(WRoles))
      if (IsCommaItem(DlgFromUserGroup, r)) {
        DelegatedRoles = DlgFromUserGroup;
        return true;
      }
  DelegatedUsers = getdelegationusers(FUsername, "ToUser");
  bool any = false;
  std::string collected;
  for (const auto& item : SplitComma(DelegatedUsers)) {
    const std::string user = Trim(item);
    if (user.empty()) break;
    for (const auto& g : GroupsOnServerDate(user, "WorkFlowRuntime_RolesFound_" + user)) collected += g + ",";
    DelegatedRoles = collected;
    any = true;
  }
  return any;
}

bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& TblName) {
  const std::string table = PrimaryTable(TblName);
  std::string roles = WRoles;
  // Only the state the decision read is changed: a row another decision moved on meanwhile is
  // left to it.
  std::vector<std::pair<std::string, TBindValue>> values{{"recordid", {Wrecordid, "n"}}};
  auto same = [&](const std::string& column, const std::string& read, const char* type) {
    if (read.empty()) return " and (" + column + " is null" + (std::string(type) == "c" ? " or " + column + " = '')" : ")");
    values.push_back({"read_" + column, {read, type}});
    return " and " + column + " = :read_" + column;
  };
  const std::string asRead = same("app_level", readState_.level, "n") + same("app_desc", readState_.desc, "n") +
                             same("wfroles", readState_.roles, "c");
  const bool lastPassed = std::any_of(AutoEntries.begin(), AutoEntries.end(),
                                      [&](const TAutoEntry& e) { return e.level == maxlevel; });
  const bool orphan = lastPassed && Wapplevel >= maxlevel && (!bMndtry || roles.empty() || OrphanEntry);
  if (orphan) {
    values.insert(values.end(), {{"app_level", {std::to_string(Wapplevel - 1), "n"}}, {"wfroles", {roles, "c"}}});
    ExecBound("update " + table + " set app_level = :app_level, app_desc = 9, wfroles = :wfroles where " + TblName +
                  "id = :recordid" + asRead,
              values);
  } else {
    if (WappInt == 5) roles.clear();
    if (WappInt == 3 && Wapplevel < StAppLevel && ActAppLevel == StAppLevel && ActAppLevel == EnblAppLevel)
      roles.clear();
    values.insert(values.end(), {{"app_level", {std::to_string(Wapplevel), "n"}},
                                 {"app_desc", {std::to_string(WappInt), "n"}},
                                 {"wfroles", {roles, "c"}},
                                 {"wkid", {Wwkid, "c"}}});
    ExecBound("update " + table + " set app_level = :app_level, app_desc = :app_desc, wfroles = :wfroles where wkid = "
                  ":wkid and " + TblName + "id = :recordid" + asRead,
              values);
  }
  if (dWork->RowsAffected() > 0) return true;
  ErrString = "This transaction was decided by another user while this decision was made.";
  return false;
}

int TWorkflowRuntime::DecidedLevel(const XmlDoc& definition, int level) const {
  if (WRoles.empty()) return level + 1;
  XmlNode next = ChildNode(definition.Root(), "Level" + std::to_string(level + 1));
  // Pending roles that are not the next level's whole list are the rest of this level's.
  if (!next || (!AllRolesIn(WRoles, Attr(next, "role")) && level > 0)) return level;
  return level + 1;
}

bool TWorkflowRuntime::MayDecide(int level) {
  // The user himself, those who delegated their work to him, and the user whose task on the
  // record was handed over to him.
  std::vector<std::string> actors{FUsername};
  for (const auto& item : SplitComma(getdelegationusers(FUsername, "ToUser"))) {
    const std::string user = Trim(item);
    if (user.empty()) break;
    if (!HasItem(actors, user)) actors.push_back(user);
  }
  if (DelegatedTask) {
    const std::string from = GetUserOfDelegatedTask(FUsername, Wrecordid);
    if (!HasItem(actors, from)) actors.push_back(from);
  }
  if (HoldsOpenTask(actors)) return true;
  XmlNode e = ChildNode(wfXML->Root(), "Level" + std::to_string(level));
  if (!e) return false;
  // The lookup of the level's approvers leaves the decision's own state as it found it.
  const std::vector<std::string> identity = identifylist;
  auto records = std::move(FldData);
  TUserFldData* const rec = dRec;
  const bool custom = CustomList, byDelegate = ApprovedByDelegatedUser, checkDelegates = ChkDelegateUser;
  LoadIdentification(e);
  std::vector<std::string> approvers;
  // A reporting-line level's approver is the one the last actor reports to: his task says so.
  if (!HasIdentity("reportingto")) {
    const std::string levelRoles = HasIdentity("custom") ? GetCustomRoles(Attr(e, "role")) : Attr(e, "role");
    ChkDelegateUser = false;
    GetRoleUsers(WRoles.empty() ? levelRoles : WRoles, approvers, false);
  }
  identifylist = identity;
  FldData = std::move(records);
  dRec = rec;
  CustomList = custom;
  ApprovedByDelegatedUser = byDelegate;
  ChkDelegateUser = checkDelegates;
  return std::any_of(actors.begin(), actors.end(), [&](const std::string& a) { return HasItem(approvers, a); });
}

bool TWorkflowRuntime::HoldsOpenTask(const std::vector<std::string>& users) {
  if (!Znpro->TableFound("zntasks")) return false;
  std::string marks;
  std::vector<std::pair<std::string, TBindValue>> values{{"recordid", {Wrecordid, "n"}}, {"sname", {Wtransid, "c"}}};
  for (size_t i = 0; i < users.size(); ++i) {
    const std::string name = "u" + std::to_string(i);
    marks += (i ? ", :" : ":") + name;
    values.push_back({name, {users[i], "c"}});
  }
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_HoldsOpenTask_" + Wtransid + "_" + Wrecordid);
  q.SetSqlText("select towhom from zntasks where recordid = :recordid and sname = :sname and status = 1 and towhom in (" +
               marks + ")");
  BindFromVariables(q, values);
  q.open();
  const bool holds = !q.isempty();
  q.close();
  return holds;
}

std::string TWorkflowRuntime::GetLevelStatus(const std::string& transid, const std::string& recordid, int level) {
  const std::string table = HistoryTable(transid);
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_GetLevelStatus_" + transid + "_" + recordid);
  // The stamps are ordered as times: their text (day first) does not sort across days.
  q.SetSqlText("select * from " + table + " where recordid = :recordid and app_level = :app_level order by " +
               HistoryTimeExpr(Znpro->dbm->DbType()) + " desc");
  BindFromVariables(q, {{"recordid", {CheckedRecordId(recordid), "n"}}, {"app_level", {std::to_string(level), "n"}}});
  q.open();
  if (q.isempty()) return "";
  q.first();
  std::string st = TGeneralFunctions::GetWFString(static_cast<int>(q.fieldbyname("app_desc").AsInteger()));
  AppStatus = st;
  st = HistoryWord(st);
  const std::string comments = q.fieldbyname("comments").AsString();
  const std::string lc = LowerCase(comments);
  if (StartsWith(lc, "autoforwarded")) return "This transaction has been autoforwarded by system.";
  if (StartsWith(lc, "autoapproved")) return "This transaction has been autoapproved by system.";
  if (StartsWith(lc, "forwarded by") || StartsWith(lc, "approved by")) return "This transaction has been " + lc + ".";
  const std::string user = q.fieldbyname("updusername").AsString();
  const std::string when = q.fieldbyname("app_datetime").AsString();
  return "This transaction has been " + st + " by " + GetUsersName({user}) + " on " + when + ".";
}

std::string TWorkflowRuntime::HistoryWord(const std::string& status) {
  if (status == "Approve") return "Approved";
  if (status == "Review") return "Forwarded";
  if (status == "Return") return "Returned";
  return status;
}

}  // namespace qrv
