// Levels of a workflow definition: where a user stands, the walk to the next approvers and
// the role bookkeeping of mandatory levels.
#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

int IntText(const std::string& text) {
  const std::string t = Trim(text);
  return t.empty() ? 0 : StrToInt(t);
}

}  // namespace

void TWorkflowRuntime::SetVar(const std::string& name, char type, const std::string& value) {
  if (Parser) Parser->RegisterVar(name, type, value);
}

void TWorkflowRuntime::RegisterLevelVars() {
  SetVar("WF_Applevel", 'n', std::to_string(Wapplevel));
  SetVar("WF_Status", 'c', LowerCase(WAppDesc));
  AppStatus = WAppDesc;
}

std::string TWorkflowRuntime::ReadLevel(XmlNode level) {
  WLevel = level.name();
  const std::string roles = Attr(level, "role");
  WActList = LevelActions(level);
  LoadIdentification(level);
  Wdays = IntText(ChildText(level, "days"));
  Whrs = IntText(ChildText(level, "hrs"));
  const std::string action = Trim(ChildText(level, "action"));
  WAct = action.empty() ? 4 : TGeneralFunctions::GetWFInt(action);
  bMndtry = LowerCase(ChildText(level, "mndtry")) == "y";
  return roles;
}

void TWorkflowRuntime::LoadIdentification(XmlNode level) {
  identifylist.clear();
  if (XmlNode id = ChildNode(level, "identification")) identifylist = CommaItems(NodeText(id));
}

bool TWorkflowRuntime::AllRolesIn(const std::string& A, const std::string& B) {
  const std::string a = LowerCase(A);
  for (const auto& b : CommaItems(B))
    if (!IsCommaItem(a, LowerCase(b))) return false;
  return true;
}

void TWorkflowRuntime::RemoveUserRoles() {
  const std::string& mine = DelegatedRoles.empty() ? FUsergroup : DelegatedRoles;
  std::string keep;
  for (const auto& r : CommaItems(WRoles)) {
    if (IsCommaItem(mine, r))
      RemovedRoles += (RemovedRoles.empty() ? "" : ",") + r;
    else
      keep += (keep.empty() ? "" : ",") + r;
  }
  WRoles = keep;
}

void TWorkflowRuntime::AutoForwardRoles(const std::string& roles, const std::string&, const std::string&, int level,
                                        int status) {
  const std::string copy = WRoles;
  RemoveUserRoles();
  for (const auto& r : CommaItems(roles)) {
    if (IsCommaItem(copy, r)) continue;
    Wapplevel = level;
    WappInt = WRoles.empty() && level == maxlevel ? 1 : status;
    LevelSkipped = false;
    AutoForwarded = true;
    std::string comment;
    if (ApprovedByDelegatedUser)
      comment = (WappInt == 2 ? "Forwarded by " : "Approved by ") + FUsername + " for " + DelegatedUsers;
    else
      comment = (WappInt == 2 ? "Autoforwarded for " : "Autoapproved for ") + r + " role.";
    AutoEntries.push_back({level, comment, WappInt});
  }
  WRoles = copy;
}

std::string TWorkflowRuntime::GetCustomRoles(const std::string& roles) {
  CustomList = false;
  if (!CustomLookup()) return roles;
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  PrepareCustom(q, QuotedList(Znpro->dbm->DbType(), CommaItems(roles)));
  q.open();
  std::vector<std::string> groups;
  for (q.first(); !q.eof(); q.next()) {
    const std::string g = q.fieldbyname("usergroup").AsString();
    if (!HasItem(groups, g)) groups.push_back(g);
  }
  std::string out;
  for (const auto& g : groups) out += (out.empty() ? "" : ",") + g;
  return out;
}

int TWorkflowRuntime::GetAppLevelForUser(int level, const std::string& roles, const std::string& wkid,
                                         bool keepRoles, const std::string& usergroup) {
  int result = 0;
  WappInt = 0;
  bMndtry = false;
  XmlNode root = wfXML ? wfXML->Root() : XmlNode();
  const int last = StrToInt(Trim(Attr(root, "maxlevel")));
  XmlNode match;
  int n = 0;
  for (XmlNode e = FirstElement(root); e; e = NextElement(e)) {
    ++n;
    const std::string own = Attr(e, "role");
    const auto items = CommaItems(own);
    const bool holds = std::any_of(items.begin(), items.end(), [&](const std::string& r) { return IsCommaItem(usergroup, r); });
    if (holds && (n > level || (!roles.empty() && roles != own && n >= level))) {
      match = e;
      break;
    }
  }
  if (match) {
    const std::string name = match.name();
    result = StrToInt(Trim(name.size() > 5 ? name.substr(5, 2) : std::string()));
    bMndtry = LowerCase(ChildText(match, "mndtry")) == "y";
    if (bMndtry) {
      if (!roles.empty()) {
        WRoles = roles;
      } else {
        LoadIdentification(match);
        WRoles = HasIdentity("custom") ? GetCustomRoles(Attr(match, "role")) : Attr(match, "role");
      }
      RemoveUserRoles();
    }
    XmlNode actions = ChildNode(match, "actions");
    const bool approve = Attr(actions, "approve") == "y", review = Attr(actions, "review") == "y";
    const int final = result < last || (bMndtry && !WRoles.empty()) ? 4 : 1;
    WappInt = approve ? final : review ? 2 : 0;
  }
  // The groups of a delegator may read exactly as the acting user's list; a lookup inside the
  // delegated one never starts another, so the two call each other at most once.
  if (result == 0 && usergroup == FUsergroup && level < last && !inDelegatedLookup_)
    result = GetAppLevelForDelegatedUser(level, roles, wkid, keepRoles, usergroup);
  if (result == 0 && FirstElement(root) && !keepRoles) {
    XmlNode first = FirstElement(root);
    if (LowerCase(ChildText(first, "mndtry")) == "y") {
      bMndtry = true;
      WRoles = Attr(first, "role");
    } else {
      WRoles.clear();
    }
  } else if (keepRoles) {
    WRoles = roles;
  }
  return result;
}

int TWorkflowRuntime::GetAppLevelForDelegatedUser(int level, const std::string& roles, const std::string& wkid,
                                                  bool keepRoles, const std::string&) {
  int best = 0;
  struct Leave {
    bool& flag;
    bool was;
    ~Leave() { flag = was; }
  } leave{inDelegatedLookup_, inDelegatedLookup_};
  inDelegatedLookup_ = true;
  for (const auto& u : CommaItems(getdelegationusers(FUsername, "ToUser"))) {
    for (const auto& g : GroupsOnServerDate(u, "WorkFlowRuntime_GetAppLevelForDelegatedUser_" + u)) {
      const int a = GetAppLevelForUser(level, roles, wkid, keepRoles, g);
      if (a > 0 && a > best) {
        best = a;
        ProcessForDelegatedUser = true;
        break;
      }
    }
  }
  return best;
}

void TWorkflowRuntime::Checkrole(const XmlDoc& definition, int applevel, const std::string& returnUser,
                                 bool MoveNext) {
  // A walk that ApplyLevelJump continues from inside this one is nested; Wapplevel has grown
  // at every such jump, so the depth is bounded by the levels, and capped besides.
  if (walkDepth_ >= kMaxNestedWalks)
    throw EWorkflowLevelError("The workflow level walk jumped more than " + std::to_string(kMaxNestedWalks) +
                              " times in one step");
  ++walkDepth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{walkDepth_};
  // Every pass reads a level above the one before (the level read is Wapplevel + 1 and a pass
  // that goes on leaves Wapplevel at that level or beyond), so the loop ends after the last
  // level element at the latest.
  while (CheckroleLevel(definition, applevel, returnUser, MoveNext)) {
    MoveNextLevel = true;
    applevel = Wapplevel;
    MoveNext = true;
  }
}

bool TWorkflowRuntime::CheckroleLevel(const XmlDoc& definition, int applevel, const std::string& returnUser,
                                      bool MoveNext) {
  Trace("Checkrole starts with applevel " + std::to_string(applevel));
  slUser.clear();
  ClearUserFldData();
  WActList.clear();
  std::string saved;
  CustomList = false;
  const int k = MoveNext ? Wapplevel + 1 : Wapplevel;
  Trace("Finding node Level" + std::to_string(k) + " in checkrole.");
  XmlNode level = ChildNode(definition.Root(), "Level" + std::to_string(k));
  if (!level) return false;
  const std::string roles = ReadLevel(level);
  Trace("Roles in current level - " + roles);
  if (!bMndtry) {
    // A reporting line that names nobody gives no approver.
    const std::string one = !HasIdentity("reportingto")              ? std::string()
                            : LowerCase(WAppDesc) == "return" ? returnUser
                                                              : getreportingto(FUsername);
    if (!HasIdentity("reportingto"))
      GetRoleUsers(roles, slUser, false);
    else if (!one.empty())
      slUser.push_back(one);
  } else {
    if (MoveNext) WRoles = roles;
    saved = WRoles;
    GetRoleUsers(WRoles, slUser, true);
    if (MoveNext && CustomList) saved = WRoles;
    if (!AllRolesIn(WRoles, saved)) {
      AutoforwardedLevel = Wapplevel;
      if (k <= maxlevel) {
        AutoForwardRoles(saved, Wtransid, Wrecordid, k, HasItem(WActList, "review") ? 2 : 4);
        if (WRoles.empty() && Wapplevel > AutoforwardedLevel) ++AutoforwardedLevel;
      }
    }
  }
  if (!CustomList && !slUser.empty() && !identifylist.empty())
    checkmatcriteria(slUser, FUsername, identifylist, WAppDesc);
  if (MoveNext && !bMndtry) WRoles.clear();
  if (!slUser.empty()) return false;
  if (!(AutoforwardedLevel < 0 || WRoles.empty())) return false;
  if (!bMndtry || (AutoforwardedLevel >= 0 && AutoforwardedLevel == maxlevel && !ApprovedByDelegatedUser)) {
    ++Wapplevel;
    WRoles = saved;
    OrphanEntry = true;
  }
  if (WappInt != 1) WappInt = HasItem(WActList, "review") ? 2 : 4;
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  RegisterLevelVars();
  if (!(bMndtry && (AutoforwardedLevel >= 0 || Wapplevel + 1 >= maxlevel))) {
    LevelSkipped = false;
    AutoForwarded = true;
    const std::string comment = !ApprovedByDelegatedUser                          ? "Autoforwarded"
                                : WAppDesc == "Approve" || WAppDesc == "Approved" ? "Approved"
                                                                                  : "Forwarded";
    AutoEntries.push_back({Wapplevel, comment, WappInt});
    CalledCheckRole = false;
    ApplyLevelJump();
    if (CalledCheckRole) return false;
  }
  // A mandatory level that named no role with an approver and was not passed would be read
  // again by the next pass, and again for ever: nobody can approve it, so the step fails.
  if (Wapplevel + 1 <= k)
    throw EWorkflowLevelError("The mandatory workflow level " + WLevel +
                              " names no role with an approver, so nobody can approve it.");
  return true;
}

}  // namespace qrv
