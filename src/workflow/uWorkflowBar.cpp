// The approval bar of a loaded record: whether it is shown, the actions the user may take,
// the status text and whether the form may still be edited.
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

// Works out the bar from the record's row in its primary table, the level nodes of the workflow
// definition and the tasks in zntasks. EnableToolbar comes first: it loads the row into shared
// members such as Wapplevel, StAppLevel and WRoles, and the helpers that choose actions, apply the
// creator's limits and decide on editing read those members. State then hands the outcome over as
// one value. The queries share the datasets WorkQry, Work1 and Work2, so a result must be copied
// out before another method reopens the same dataset.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<std::string> TWorkflowRuntime::LevelActions(XmlNode level) {
  std::vector<std::string> out;
  XmlNode actions = ChildNode(level, "actions");
  // The order of the actions is fixed by this list, not by the XML, and only an exact lower-case
  // "y" switches one on.
  for (const char* a : {"approve", "reject", "review", "return"})
    if (Attr(actions, a) == "y") out.push_back(a);
  return out;
}

// Depends on WRoles through DecidedLevel, so WRoles must hold the record's pending roles before
// the call. With none pending, a record at level 0 gives the node "Level1"; at level 2 with
// pending roles that are not Level3's whole list it gives "Level2". Callers test the node, since
// the definition may lack that level.
XmlNode TWorkflowRuntime::ActionLevel(const XmlDoc& definition, int level) const {
  return ChildNode(definition.Root(), "Level" + std::to_string(DecidedLevel(definition, level)));
}

// A snapshot of the members as the last calls left them, so it is to be taken after EnableToolbar.
TWorkflowState TWorkflowRuntime::State() const {
  TWorkflowState s;
  s.AppStatus = AppStatus;
  s.StrStatus = StrStatus;
  s.Wapplevel = Wapplevel;
  s.EnblAppLevel = EnblAppLevel;
  s.AllowEdit = AllowEdit;
  s.AllowCancel = AllowCancel;
  s.EnabledTrans = EnabledTrans;
  s.ForDelegatingUser = ProcessForDelegatedUser;
  s.WActList = WActList;
  return s;
}

// Returns whether the bar is shown; the actions, status text and edit permission are left in
// WActList, StrStatus and EnabledTrans. The result can be true with the form locked, as for a
// rejected record.
bool TWorkflowRuntime::EnableToolbar(const std::string& transid, const std::string& recordid,
                                     const std::string& ptabname) {
  EnabledTrans = true;
  // Reset before the first early return, so that a record without a workflow does not keep the
  // values of the one loaded before it.
  SetVar("WF_Applevel", 'n', "0");
  SetVar("WF_Maxlevel", 'n', "0");
  SetVar("WF_Status", 'c', "");
  if (!FActive) return false;
  // Throws on an id that is not numeric, before the shared state or the dataset is touched.
  const std::string rid = CheckedRecordId(recordid);
  const std::string table = PrimaryTable(ptabname);
  Wtransid = transid;
  Wrecordid = rid;
  TXDS& q = *WorkQry;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_enabletoolbar_" + ptabname + "_" + rid);
  q.SetSqlText("select * from " + table + " where " + ptabname + "id = :recordid");
  q.AssignParam(0, rid, "n");
  q.open();
  // The select takes all columns, so a table without a wkid column is recognised here instead of
  // failing in the query.
  if (!q.findfield("wkid") || q.isempty()) return false;
  StAppLevel = 0;
  const std::string wkid = q.fieldbyname("wkid").AsString();
  if (wkid.empty()) {
    // Level -1 marks a record that has no workflow; CheckTransEnabled leaves such a record
    // editable.
    Wapplevel = -1;
    return false;
  }
  const int appLevel = static_cast<int>(q.fieldbyname("app_level").AsInteger());
  const int appDesc = static_cast<int>(q.fieldbyname("app_desc").AsInteger());
  const std::string roles = q.fieldbyname("wfroles").AsString();
  Wapplevel = appLevel;
  WappInt = appDesc;
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  SetVar("WF_Applevel", 'n', std::to_string(Wapplevel));
  SetVar("WF_Status", 'c', LowerCase(WAppDesc));
  StAppLevel = static_cast<int>(q.fieldbyname("app_slevel").AsInteger());
  WRoles = roles;
  q.close();
  if (!UseDefinition(wkid)) return false;
  Wwkid = wkid;
  maxlevel = GetWorkMaxLevel(Wwkid);
  SetVar("WF_MaxLevel", 'n', std::to_string(maxlevel));
  // 5 is the code GetStatusCode gives for "rejected". The record is finished, so the bar shows
  // only its status and the form is locked.
  if (appDesc == 5) {
    StrStatus = GetStatus(transid, rid);
    EnabledTrans = false;
    return true;
  }
  CheckOptionsAfterApproval(transid, wkid);
  DelegatedTask = IsDelegated(transid, rid);
  const int e = GetAppLevelForUser(appLevel, roles, wkid, true, DelegatedTask ? DlgFromUserGroup : FUsergroup);
  EnblAppLevel = e;
  // The record stands below its start level. With app_level 1, app_slevel 2, no pending roles and
  // app_desc 4, the bar returns early without looking up actions; app_desc 3 (returned) goes on to
  // CheckUserActions.
  const bool below = Wapplevel < StAppLevel;
  StrStatus = GetStatus(transid, rid);
  if (DelegatedTask) {
    if (e == 0) {
      EnabledTrans = false;
      return true;
    }
    SetDelegatedActions();
  } else if (below && roles.empty() && appDesc != 3) {
    return true;
  } else {
    // The return value is not needed: a refusal shows as an empty WActList.
    CheckUserActions(*wfXML);
  }
  // With two or more actions EnabledTrans stays true from the start of the method. Otherwise
  // AllowEdit decides, and from the start level upwards the user's tasks can permit editing too;
  // they are queried only when AllowEdit is false.
  if (WActList.size() <= 1) {
    if (e < StAppLevel)
      EnabledTrans = AllowEdit;
    else
      EnabledTrans = AllowEdit || CheckTransEnabled(transid, rid);
  }
  // Runs after the edit decision, because it removes actions and a shorter WActList would change
  // the count tested above.
  ApplyCreatorRules(transid, rid);
  return true;
}

void TWorkflowRuntime::ApplyCreatorRules(const std::string& transid, const std::string& recordid) {
  // A lambda, so that the creators are queried only in the branches that need them.
  auto creator = [&] {
    slUser.clear();
    GetCreatedUsers(transid, recordid, slUser);
    return HasItem(slUser, FUsername);
  };
  // For a mandatory level, start level 2 covers records at levels 1 and 2. Without pending roles
  // nobody keeps an action; with them only a creator for whom no one has delegated work loses his.
  if (StAppLevel > 0 && bMndtry && (Wapplevel + 1 == StAppLevel || Wapplevel == StAppLevel)) {
    if (WRoles.empty() || (creator() && DelegatedUsers.empty())) WActList.clear();
  } else if (Wapplevel + 1 == StAppLevel) {
    if (creator()) {
      if (DelegatedUsers.empty()) WActList.clear();
    } else {
      // Someone who did not create the record keeps the other actions but cannot return it from
      // here.
      WActList.erase(std::remove_if(WActList.begin(), WActList.end(),
                                    [](const std::string& a) { return LowerCase(a) == "return"; }),
                     WActList.end());
    }
  }
}

// Grants the level's actions if the user, or someone who delegated work to him, holds a wanted
// role and also has an open task on the record. WRoles, when set, replaces the level's own role
// list.
bool TWorkflowRuntime::CheckUserActions(const XmlDoc& definition) {
  DelegatedUsers = getdelegationusers(FUsername, "ToUser");
  WActList.clear();
  XmlNode e = ActionLevel(definition, Wapplevel);
  if (!e) return false;
  const std::string levelRoles = Attr(e, "role");
  const std::string roles = WRoles.empty() ? levelRoles : WRoles;
  auto holds = [&](const std::string& groups) {
    const auto items = CommaItems(roles);
    return std::any_of(items.begin(), items.end(), [&](const std::string& r) { return IsCommaItem(groups, r); });
  };
  bool found = holds(FUsergroup);
  std::string who;
  // The delegating users are tried only when the user's own groups do not match, and the first
  // match ends the search. The name is kept in who, because the task checked below is addressed to
  // that person.
  for (const auto& item : found ? std::vector<std::string>() : SplitComma(DelegatedUsers)) {
    const std::string user = Trim(item);
    if (user.empty()) break;
    const auto groups = GroupsOnServerDate(user, "WorkFlowRuntime_checkrole_" + user);
    who = user;
    found = HasItem(groups, levelRoles) || holds(JoinComma(groups));
    if (found) break;
  }
  if (!found) return false;
  WLevel = e.name();
  WActList = LevelActions(e);
  LoadIdentification(e);
  if (who.empty()) who = FUsername;
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_checkrole_" + Wtransid + "_" + Wrecordid + "_" + who);
  q.SetSqlText("select towhom from zntasks where recordid = :recordid and sname = :sname and towhom = :towhom and "
               "status = 1");
  BindFromVariables(q, {{"recordid", {Wrecordid, "n"}}, {"sname", {Wtransid, "c"}}, {"towhom", {who, "c"}}});
  q.open();
  // Holding the role is not enough: without a task of status 1 the actions are withdrawn, though
  // WLevel and the identification loaded above stay set.
  if (q.isempty()) {
    WActList.clear();
    return false;
  }
  return true;
}

// A delegate gets these two whatever the level's XML offers.
void TWorkflowRuntime::SetDelegatedActions() { WActList = {"approve", "reject"}; }

// Lists what the level offers without checking roles or tasks, unlike CheckUserActions. Wwkid must
// be set; an unloadable definition or absent level leaves the list empty.
void TWorkflowRuntime::GetActList(int sAppLevel) {
  WActList.clear();
  if (!UseDefinition(Wwkid)) return;
  if (XmlNode e = ActionLevel(*wfXML, sAppLevel)) WActList = LevelActions(e);
}

bool TWorkflowRuntime::IsCustomerUser() {
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select * from znusers where username = :username");
  q.AssignParam(0, gf().username, "c");
  q.open();
  // findfield gives null if the table has no roletype column, and the user then does not count as
  // a customer.
  const TXField* f = q.findfield("roletype");
  return f && !q.isempty() && LowerCase(f->AsString()) == "customer";
}

// True when the query finds nothing that blocks editing. A status 0 task at level 1, given or
// received by the user, blocks a record at level 2 unless its receiver also has a status 1 task up
// to that level.
bool TWorkflowRuntime::CheckTransEnabled(const std::string& transid, const std::string& recordid) {
  if (Wapplevel < 0 || (Wapplevel == 0 && WappInt == 0)) return true;
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_CheckTransEnabled_" + transid + "_" + recordid);
  q.SetSqlText("select towhom from zntasks where recordid = :recordid and (towhom = :username or fromwhom = "
               ":username) and status = 0 and sname = :sname and app_level <= :app_level and towhom not in (select "
               "towhom from zntasks where recordid = :recordid and sname = :sname and status = 1 and app_level <= "
               ":app_level)");
  BindFromVariables(q, {{"recordid", {CheckedRecordId(recordid), "n"}},
                        {"username", {gf().username, "c"}},
                        {"sname", {transid, "c"}},
                        {"app_level", {std::to_string(Wapplevel), "n"}}});
  q.open();
  return q.isempty();
}

// Builds the text from the newest run of history rows on one level and also sets AppStatus from
// the newest row. With no history, AppStatus is unchanged and only the pending part is returned.
std::string TWorkflowRuntime::GetStatus(const std::string& transid, const std::string& recordid) {
  const std::string rid = CheckedRecordId(recordid);
  const std::string table = HistoryTable(transid);
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("nolds_WorkflowRuntime_getstatus_" + transid + "_" + rid);
  q.SetSqlText("select comments, updusername, app_level, app_desc, " + HistoryTimeExpr(Znpro->dbm->DbType()) +
               " as dt from " + table + " where recordid = :recordid order by dt desc");
  q.AssignParam(0, rid, "n");
  q.open();
  struct Row {
    std::string comments, user;
    int level, desc;
  };
  std::vector<Row> rows;
  TDateTime latest = 0;
  for (q.first(); !q.eof(); q.next()) {
    if (rows.empty()) latest = q.fieldbyname("dt").AsDateTime();
    rows.push_back({q.fieldbyname("comments").AsString(), q.fieldbyname("updusername").AsString(),
                    static_cast<int>(q.fieldbyname("app_level").AsInteger()),
                    static_cast<int>(q.fieldbyname("app_desc").AsInteger())});
  }
  std::string result;
  if (!rows.empty()) {
    auto word = [](int desc) { return HistoryWord(TGeneralFunctions::GetWFString(desc)); };
    AppStatus = TGeneralFunctions::GetWFString(rows[0].desc);
    const std::string st = word(rows[0].desc);
    // A newest entry "Created" with older rows behind it means the record was saved again, so it
    // is reported as "Modified".
    const std::string m = st == "Created" && rows.size() > 1 ? "Modified" : "";
    // A customer is told the outcome only once there is one: an approval of a level that is
    // not the last (status 4) is still in progress, although its entry reads "Approved".
    const bool finished = AppStatus == "Approved" || AppStatus == "Rejected" || AppStatus == "Return";
    // The level and outcome are tested first, which spares the user lookup in most other cases. A
    // customer also gets no names of pending approvers, since this returns before PendingPart.
    if (!finished && rows[0].level != 0 && IsCustomerUser()) {
      WActList.push_back("view comments");
      return "Under Process";
    }
    const FormatSettings& fs = gf().ShortDateFormat;
    const std::string t = FormatDateTime(fs.ShortDateFormat, latest, fs) + " " +
                          FormatDateTime(fs.ShortTimeFormat, latest, fs);
    int a = rows[0].level;
    for (size_t i = 0; i < rows.size();) {
      std::string s = word(rows[i].desc);
      if (s == "Created" && m == "Modified") {
        // Repeated saves are reported once. Skipping one moves the compared level to the next row,
        // so the run is not cut short by it.
        if (result.find("Modified") != std::string::npos) {
          if (++i < rows.size()) a = rows[i].level;
          continue;
        }
        s = "Modified";
      }
      const std::string lc = LowerCase(rows[i].comments);
      std::string entry;
      if (StartsWith(lc, "autoforwarded"))
        entry = "Autoforwarded by system on " + t;
      else if (StartsWith(lc, "autoapproved"))
        entry = "Autoapproved by system on " + t;
      else if (StartsWith(lc, "autoreturned"))
        entry = "Autoreturned by system on " + t;
      else if (StartsWith(lc, "forwarded by") || StartsWith(lc, "approved by"))
        entry = rows[i].comments + " on " + t;
      else
        entry = s + " by " + GetUsersName({rows[i].user}) + " on " + t;
      // Rows come newest first, so each entry is put in front and the text reads from oldest to
      // newest.
      result = entry + ", " + result;
      if (++i >= rows.size() || rows[i].level != a) break;
    }
    result = Trim(result);
    // Each entry ended in ", ": after trimming, "Modified by X on T," loses its comma here and
    // gains a full stop below.
    if (!result.empty()) result.pop_back();
    if (!result.empty()) result = Trim(result) + ".";
  }
  return result + PendingPart(transid, rid);
}

// Names the active users with an open task; an actflag that is null or empty counts as active. The
// leading space separates the text from the history before it.
std::string TWorkflowRuntime::PendingPart(const std::string& transid, const std::string& recordid) {
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select username as towhom from znusers where (" + gf().SQLLower +
               "(actflag) = 't' or actflag is null or actflag = '') and username in (select towhom from zntasks "
               "where recordid = :recordid and sname = :sname and status = 1) order by username");
  BindFromVariables(q, {{"recordid", {recordid, "n"}}, {"sname", {transid, "c"}}});
  q.open();
  std::vector<std::string> names;
  // Reading stops at three names, and the dots then added tell that the list may go on: two names
  // end in ".", three in "...".
  for (q.first(); !q.eof() && names.size() < 3; q.next()) names.push_back(q.fieldbyname("towhom").AsString());
  if (names.empty()) return "";
  return " Pending with " + GetUsersName(names) + "." + (names.size() == 3 ? ".." : "");
}

}  // namespace qrv
