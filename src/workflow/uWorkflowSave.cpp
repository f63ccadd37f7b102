// The save path: which workflow applies to a saved record, where the saving user stands, the
// walk to the next approvers and the record's workflow columns.
#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParse.h"
#include "platform/uFormatSettings.h"
#include "platform/uMessageText.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

namespace {

// Trims and lower-cases first, so " T " and "True" both count as true, while "1", "yes" and empty
// text are false.
bool IsTrue(const std::string& v) {
  const std::string l = LowerCase(Trim(v));
  return l == "t" || l == "true";
}

std::string Unescaped(std::string s) {
  // Each pass resumes behind the text it has just put in, so a result is not read again by the
  // same pass: "&amp;amp;" becomes "&amp;". Because ">" and "<" are handled before the ampersand,
  // "&amp;gt;" ends as "&gt;" and not as ">".
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}, {"&apos;", "'"}, {"&quot;", "\""}})
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

}  // namespace

// Table and column names cannot be bound as parameters, so the names that callers splice into
// their SQL pass CheckSqlIdentifier here first. The key column is the bare table name plus "id":
// for "sinvh" it is "sinvhid", and the schema goes in front of the table alone.
std::string TWorkflowRuntime::PrimaryTable(const std::string& ptabname) const {
  const std::string table = Schema + ptabname;
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(ptabname + "id", "column");
  return table;
}

// Clears what an earlier save left in the variables and members. UpdatePrimaryTable depends on it:
// a leftover AutoEntries would send it down the wrong history branch, and ToSaveTrans must start
// as False so that True at the end means it was set during this run.
void TWorkflowRuntime::ResetRunState() {
  SetVar("ToSaveTrans", 'c', "False");
  SetVar("WF_Applevel", 'n', "0");
  SetVar("WF_Status", 'c', "");
  SetVar("WF_MaxLevel", 'n', "0");
  AutoEntries.clear();
  WRoles.clear();
  AppStatus.clear();
  FToBeSaved = OrphanEntry = AutoForwarded = LevelSkipped = false;
  LastNo = 0;
  AutoforwardedLevel = -1;
}

// Matches the caption without regard to case by lowering both sides, and returns empty text when
// no workflow carries it.
std::string TWorkflowRuntime::GetWorkId(const std::string& caption) {
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select name from znworkflow where " + gf().SQLLower + "(caption) = :caption");
  q.AssignParam(0, LowerCase(caption), "c");
  q.open();
  return q.isempty() ? "" : q.fieldbyname("name").AsString();
}

// Stops at the first attachment row that chooses a workflow and leaves its name in Wwkid. A row
// chooses either by its own wkid, with an optional condition, or by running a script.
// UpdatePrimaryTable also looks at Wwkid after a false result.
bool TWorkflowRuntime::ValidWorkFlow(const std::string& transid) {
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  // The cast column keeps the name wf_condition through its alias, so the read below is the same
  // on every engine.
  const std::string cond = Znpro->dbm->DbType() == "ms sql" ? "cast(wf_condition as text) as wf_condition" : "wf_condition";
  // The rows are tried in the order of their workflow names, the same on every engine.
  q.SetSqlText("select wkid, " + cond + " from znattachworkflow where " + gf().SQLLower +
               "(transid) = :transid order by wkid");
  q.AssignParam(0, LowerCase(transid), "c");
  q.open();
  // The rows are copied out before any condition or script runs, so the loop does not depend on
  // Work1 staying open and unmoved.
  std::vector<std::pair<std::string, std::string>> rows;
  for (q.first(); !q.eof(); q.next())
    rows.push_back({q.fieldbyname("wkid").AsString(), q.fieldbyname("wf_condition").AsString()});
  for (const auto& [wkid, condition] : rows) {
    std::string chosen;
    if (!wkid.empty()) {
      // A blank condition applies unconditionally. With rows A (condition false), B (blank) and C,
      // B is chosen and C is not looked at.
      if (Trim(condition).empty()) {
        chosen = wkid;
      } else if (Parser) {
        // A condition that cannot be evaluated cannot say that no workflow applies: the save
        // fails naming it.
        if (!Parser->Evaluate(condition))
          throw EWorkflowLevelError("The condition of workflow " + wkid + " for " + transid + " (" +
                                    TextInMessage(Trim(condition)) + ") cannot be evaluated: " + Parser->ErrorMsg);
        if (IsTrueResult(Parser->Value)) chosen = wkid;
      }
    } else {
      std::string text;
      // A row without a wkid keeps a script in its memo: every child of the first element under
      // the root is one line. After the run the variable qrvworkflow is read as a caption and
      // turned into a workflow name; an unknown caption gives empty text and the next row is
      // tried.
      Znpro->dbm->ReadMemo("wf_condition", "znattachworkflow", gf().SQLLower + "(transid) = :transid",
                           LowerCase(Ftransid), "c", text);
      XmlDoc doc;
      doc.LoadXml(Trim(text).empty() ? "<root></root>" : text);
      XmlNode set = FirstElement(doc.Root());
      if (!set || !Parser) continue;
      std::vector<std::string> lines;
      for (XmlNode l = FirstElement(set); l; l = NextElement(l)) lines.push_back(Unescaped(NodeText(l)));
      // The evaluator holds the lines only while they run, also when a line raises.
      struct Script {
        TFennicEVAL* p;
        ~Script() { p->ExprSet = nullptr; }
      } running{Parser};
      // The guard is declared after the lines and so is destroyed before them, which clears the
      // pointer while the vector still exists.
      Parser->ExprSet = &lines;
      Parser->EvalExprSet(0);
      Wwkid = Variable("qrvworkflow").first;
      if (!Wwkid.empty()) Wwkid = GetWorkId(Wwkid);
      chosen = Wwkid;
    }
    if (chosen.empty()) continue;
    // The parsed definition is dropped only when another workflow is chosen. UpdatePrimaryTable
    // loads one when wfXML is null, so repeated saves under the same workflow reuse it.
    if (chosen != loadedWkid_) wfXML.reset();
    Wwkid = chosen;
    return true;
  }
  return false;
}

// A blank definition still leaves an empty root in wfXML, with loadedOk_ false, and returns before
// the mail settings are read.
bool TWorkflowRuntime::LoadWorkflow(const std::string& wkid) {
  // Remote mode is never switched on in this program; the definition is always read here.
  std::string text;
  Znpro->dbm->ReadMemo("props", "znworkflow", "name = :name", wkid, "c", text);
  wfXML = std::make_unique<XmlDoc>();
  loadedWkid_ = wkid;
  loadedOk_ = !Trim(text).empty();
  if (!loadedOk_) {
    wfXML->LoadXml("<root></root>");
    Trace("Data is not available for workflow " + wkid);
    return false;
  }
  wfXML->LoadXml(text);
  LoadMailSettings(wkid);
  return true;
}

void TWorkflowRuntime::LoadMailSettings(const std::string& wkid) {
  if (!Znpro->FieldFound("cc,bcc", "znworkflow")) {
    Znpro->CreateField("znworkflow", "CC", "c", 100, 0);
    Znpro->CreateField("znworkflow", "BCC", "c", 100, 0);
  }
  if (!Znpro->FieldFound("appemail,mailcontent,chkms,url,mailsub,cc,bcc,attach,auth,chkRem", "znworkflow")) return;
  // From here on chkmailcont is true only if the row exists and its appemail is "t"; both early
  // returns below leave it false.
  mcontlist.clear();
  chkmailcont = false;
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText("select appemail,mailcontent,chkms,url,mailsub,attach,auth,cc,bcc,chkRem from znworkflow where "
                 "name = :nm");
  ds->AssignParam(0, wkid, "c");
  ds->open();
  if (ds->isempty()) return;
  auto f = [&](const char* n) { return ds->fieldbyname(n).AsString(); };
  fromurl.clear();
  getmailcont.clear();
  chkmsoutlook = f("chkms");
  chkauth = f("auth");
  chkRem = f("chkrem");
  if (LowerCase(f("appemail")) != "t") return;
  chkmailcont = true;
  getmailcont = f("mailcontent");
  fromurl = Trim(f("url"));
  // A url that starts with a colon names a variable: ":MailUrl" takes the value of MailUrl.
  if (!fromurl.empty() && fromurl[0] == ':') fromurl = Variable(fromurl.substr(1)).first;
  Mmailsub = f("mailsub");
  mattach = f("attach");
  mailcc = f("cc");
  mailbcc = f("bcc");
}

// Reads the definition named by Wwkid, not by an argument, so Wwkid must be set first. The
// returned reference points into wfXML and ends with the next load or reset.
const XmlDoc& TWorkflowRuntime::GetPropsXML(const std::string& transid, const std::string& recordid,
                                            const std::string&) {
  Wtransid = transid;
  Wrecordid = recordid;
  std::string text;
  Znpro->dbm->ReadMemo("props", "znworkflow", "name = :name", Wwkid, "c", text);
  wfXML = std::make_unique<XmlDoc>();
  loadedWkid_ = Wwkid;
  loadedOk_ = !Trim(text).empty();
  wfXML->LoadXml(loadedOk_ ? text : "<root></root>");
  return *wfXML;
}

// Reads the definition already loaded in wfXML; wkid serves only the error message, so the two
// must belong together.
int TWorkflowRuntime::GetWorkMaxLevel(const std::string& wkid) {
  const int levels = StrToInt(Trim(Attr(wfXML ? wfXML->Root() : XmlNode(), "maxlevel")));
  // A record's level is a column of three digits.
  if (levels > kMaxWorkflowLevels)
    throw EWorkflowLevelError("The workflow " + wkid + " has " + std::to_string(levels) + " levels, more than the " +
                              "limit of " + std::to_string(kMaxWorkflowLevels) + ".");
  return levels;
}

std::string TWorkflowRuntime::getTransName(const std::string& transid) {
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_getTransName_" + transid);
  q.SetSqlText("select caption from tstructs where name = :name");
  q.AssignParam(0, transid, "c");
  q.open();
  return q.isempty() ? "" : q.fieldbyname("caption").AsString();
}

// Returns the record's level, -1 for a record without a workflow, 0 when the row does not exist,
// and -111 when UseDefinition fails for its workflow. Wwkid, WappInt, AppStatus and StAppLevel are
// filled on the way, and callers find the record's state there.
int TWorkflowRuntime::GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname,
                                         const std::string& recordid) {
  const std::string table = PrimaryTable(Ptabname);
  TXDS& q = *WorkQry;
  q.close();
  q.SetCDSName("WorkFlowRunTime_GetCurrentAppLevel_" + transid + "_" + recordid);
  q.SetSqlText("select * from " + table + " where " + Ptabname + "id = :recordid");
  q.AssignParam(0, recordid, "n");
  q.open();
  // The record's own workflow state, whatever record the runtime served before: a record
  // without a row or outside approval leaves none of another record's state behind.
  int result = 0;
  Wwkid.clear();
  WappInt = 0;
  AppStatus.clear();
  StAppLevel = 0;
  if (!q.isempty()) {
    const std::string wkid = q.fieldbyname("wkid").AsString();
    if (wkid.empty()) {
      result = -1;
    } else {
      result = static_cast<int>(q.fieldbyname("app_level").AsInteger());
      StAppLevel = static_cast<int>(q.fieldbyname("app_slevel").AsInteger());
      Wwkid = wkid;
      WappInt = static_cast<int>(q.fieldbyname("app_desc").AsInteger());
      AppStatus = TGeneralFunctions::GetWFString(WappInt);
      q.close();
      // The definition loaded is the record's own: another workflow's is replaced.
      if (!UseDefinition(Wwkid)) result = -111;
    }
  }
  q.close();
  return result;
}

// Moves the record past levels when WF_AppLevel names one beyond the next. At level 1 of 3 with
// WF_AppLevel 4, the last level to skip is min(3, 2) = 2: level 2 gets a "Skipped" entry and level
// 3 still has to decide. A value of 2 would be the ordinary next step and changes nothing.
void TWorkflowRuntime::ApplyLevelJump() {
  // Runs before WAppDesc and WF_AppLevel are read, so whatever the action changes in them counts
  // for this jump.
  if (WorkFlowAction) WorkFlowAction();
  if (LowerCase(WAppDesc) == "return") return;
  const std::string v = Trim(Variable("WF_AppLevel").first);
  if (v.empty()) return;
  const int n = static_cast<int>(gf().strtofloatz(v));
  if (n <= Wapplevel + 1) return;
  // A jump never skips the last level: one past it stops below it, so that the last level's
  // approvers still decide and the record never ends as an orphan nobody can act on.
  const int lastSkipped = std::min(n - 1, maxlevel - 1);
  // At level 2 of 3 a value of 5 gives min(4, 2) = 2, which leaves no level to skip.
  if (n != 100 && lastSkipped <= Wapplevel) return;
  // The value 100 is not a level: it approves the record outright at the last level, without skip
  // entries.
  if (n == 100) {
    Wapplevel = maxlevel;
    WAppDesc = "Approved";
    WappInt = 1;
    CalledCheckRole = true;
  } else {
    for (int L = Wapplevel + 1; L <= lastSkipped; ++L) {
      Wapplevel = L;
      WappInt = 2;
      WAppDesc = "Review";
      AutoEntries.push_back({L, "Skipped", 2});
      AutoForwarded = false;
      LevelSkipped = true;
    }
  }
  RegisterLevelVars();
  if (Wapplevel < maxlevel) {
    CalledCheckRole = true;
    Checkrole(*wfXML, Wapplevel, "", MoveNextLevel);
  }
}

// Looks for approvers of one level, the next one when MoveNext is set, and passes that level when
// nobody is found. A mandatory level returns before any of this, and a level with approvers leaves
// Wapplevel as it is.
void TWorkflowRuntime::CheckOptionalLevel(const XmlDoc& definition, int, bool MoveNext) {
  slUser.clear();
  ClearUserFldData();
  WActList.clear();
  CustomList = false;
  XmlNode level = ChildNode(definition.Root(), "Level" + std::to_string(MoveNext ? Wapplevel + 1 : Wapplevel));
  if (!level) return;
  const std::string roles = ReadLevel(level);
  if (bMndtry) return;
  if (HasIdentity("reportingto")) {
    const std::string to = getreportingto(FUsername);
    if (!to.empty()) slUser.push_back(to);
  } else {
    GetRoleUsers(roles, slUser, false);
  }
  if (!CustomList && !slUser.empty() && !identifylist.empty())
    checkmatcriteria(slUser, FUsername, identifylist, WAppDesc);
  if (MoveNext) WRoles.clear();
  if (slUser.empty()) {
    // Both levels move together. UpdateRecordStatus takes a record for an orphan only when they
    // differ, so a passed optional level does not count as one.
    LastAppLevel = ++Wapplevel;
    const bool approve = std::find(WActList.begin(), WActList.end(), "approve") != WActList.end();
    // With maxlevel 3 and the "approve" action, passing level 3 gives 1 and passing level 2 gives
    // 4; without that action the result is 2.
    WappInt = approve ? (Wapplevel == maxlevel ? 1 : 4) : 2;
    WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  }
  RegisterLevelVars();
}

void TWorkflowRuntime::UpdateRecordStatus(const std::string& oldWkid, const std::string& ptabname, int oldLevel,
                                          int oldDesc) {
  const std::string table = PrimaryTable(ptabname);
  // The start level is written only when the record enters a workflow, or when it had been
  // returned (status 3) to a level below 0. Otherwise app_slevel keeps its value.
  const bool startLevel = oldWkid.empty() || (oldLevel < 0 && oldDesc == 3);
  // An orphan has moved to the last level or beyond without approval and has nobody left to act on
  // it. It is stored with status 9, while WappInt itself stays unchanged for the steps that
  // follow.
  const bool orphan = LastAppLevel != Wapplevel && WappInt != 1 && Wapplevel >= maxlevel &&
                      (!bMndtry || WRoles.empty() || OrphanEntry);
  TXDS& q = *dWork;
  q.close();
  q.SetSqlText("update " + table + " set wkid = :wkid, app_level = :app_level, app_desc = :app_desc, " +
               (startLevel ? "app_slevel = :app_slevel, " : "") + "wfroles = :wfroles where " + ptabname +
               "id = :recordid");
  BindFromVariables(q, {{"wkid", {Wwkid, "c"}},
                        {"app_level", {std::to_string(Wapplevel), "n"}},
                        {"app_desc", {std::to_string(orphan ? 9 : WappInt), "n"}},
                        {"app_slevel", {std::to_string(LastAppLevel), "n"}},
                        {"wfroles", {WRoles, "c"}},
                        {"recordid", {Wrecordid, "n"}}});
  q.execsql();
}

// Runs the whole save step: choose the workflow, load it, read the record, place the user, apply a
// jump, walk to the next approvers, then write record, history and tasks. Returns true at once
// when the runtime is inactive, and false when no workflow applies, its definition is blank, the
// record is missing or the record must stay under another workflow.
bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                                          const std::string& recordid) {
  if (!FActive) return true;
  // Checked before ResetRunState, so a refused id leaves the state of the previous run untouched.
  if (!IsNumericLiteral(Trim(recordid))) throw EDatabaseError("Invalid record id \"" + recordid + "\"");
  const std::string table = PrimaryTable(Ptabname);
  ResetRunState();
  Wtransid = transid;
  Wrecordid = Trim(recordid);
  ApprovedByDelegatedUser = false;
  ChkDelegateUser = true;
  if (!ValidWorkFlow(transid)) {
    if (!Wwkid.empty()) {
      // UpdateRecordStatus writes from these members, so they are cleared before the call.
      Wwkid.clear();
      WRoles.clear();
      Wapplevel = WappInt = 0;
      UpdateRecordStatus("", Ptabname, 0, 0);
    }
    return false;
  }
  RemovedRoles.clear();
  if (!wfXML && !LoadWorkflow(Wwkid)) return false;
  maxlevel = GetWorkMaxLevel(Wwkid);
  SetVar("WF_MaxLevel", 'n', std::to_string(maxlevel));

  auto rec = Znpro->dbm->GetXDS();
  rec->Setbuffered(true);
  rec->SetSqlText("select wkid, app_level, app_desc, app_slevel, wfroles from " + table + " where " + Ptabname +
                  "id = :recordid");
  rec->AssignParam(0, Wrecordid, "n");
  rec->open();
  if (rec->isempty()) return false;
  const std::string recWkid = rec->fieldbyname("wkid").AsString();
  const int appLevel = static_cast<int>(rec->fieldbyname("app_level").AsInteger());
  const int appDesc = static_cast<int>(rec->fieldbyname("app_desc").AsInteger());
  const int appSlevel = static_cast<int>(rec->fieldbyname("app_slevel").AsInteger());
  const std::string recRoles = rec->fieldbyname("wfroles").AsString();

  // A record still at its start level with roles waiting is asked about from one level lower:
  // level 2, start level 2 and roles present pass 1.
  const int d = GetAppLevelForUser(appLevel == appSlevel && !recRoles.empty() ? appLevel - 1 : appLevel, "", Wwkid,
                                   false, FUsergroup);
  std::string oldWkid;
  int oldLevel = 0, oldDesc = 0;
  if (recWkid.empty()) {
    oldLevel = appLevel;
    oldDesc = appDesc;
  } else {
    oldWkid = recWkid;
    // A record under another workflow is left alone, unless its start level is one above its level
    // (start 1, level 0) or a mandatory level has removed roles.
    if (recWkid != Wwkid && !(appSlevel == appLevel + 1 || (bMndtry && !RemovedRoles.empty()))) return false;
  }
  // For a workflow named PO the variable is Qrv_POForceUsersAppr.
  const bool forced = IsTrue(Variable("Qrv_" + Wwkid + "ForceUsersAppr").first);
  DelegatedUsers = getdelegationusers(FUsername, "ToUser");
  WAppDesc = TGeneralFunctions::GetWFString(WappInt);
  AppStatus = WAppDesc;
  slUser.clear();
  // LastAppLevel keeps the starting point while the walk moves Wapplevel; the difference later
  // shows whether the record moved.
  Wapplevel = LastAppLevel = d;
  PriorAppLevel = d - 1;
  LastAppInt = WappInt;

  bool walk = true, tasksAtLevel = false;
  if (bMndtry) {
    tasksAtLevel = true;
    // At a mandatory level with removed roles the record moves on only when no role is left;
    // without removed roles it moves on unless a custom list is in use.
    MoveNextLevel = RemovedRoles.empty() ? !CustomList : WRoles.empty();
  } else if (d < maxlevel) {
    MoveNextLevel = true;
    // Forced approval steps one level back so that the user's own level is examined: from level 2
    // the record goes to 1, and the walk looks at 2 again. At the last level, in the branch below,
    // it goes back to 0.
    if (forced && d > 0) {
      WappInt = 0;
      WAppDesc = "Created";
      Wapplevel = LastAppLevel = d - 1;
    }
  } else if (forced) {
    MoveNextLevel = true;
    WappInt = 0;
    WAppDesc = "Created";
    Wapplevel = LastAppLevel = 0;
  } else {
    walk = false;
  }
  RegisterLevelVars();
  // Comes before the walk, so the walk starts from the level the jump reached.
  ApplyLevelJump();
  if (walk) {
    if (bMndtry || Wapplevel <= 0 || !forced)
      Checkrole(*wfXML, Wapplevel, "", MoveNextLevel);
    else
      CheckOptionalLevel(*wfXML, Wapplevel, MoveNextLevel);
  }
  // Must follow the walk, whose level, status and roles it stores, and precede the history branch,
  // which sets WappInt to 0.
  UpdateRecordStatus(oldWkid, Ptabname, oldLevel, oldDesc);
  if (!AutoEntries.empty()) {
    WappInt = 0;
    WriteHistory("");
  } else if (oldWkid.empty() && Wapplevel > 0) {
    // A record new to the workflow gets two rows: its starting point with level 0 and status 0,
    // then the level and status it reached.
    InsertHistoryRow("", 0, 0);
    InsertHistoryRow("", Wapplevel, WappInt);
  }
  if (walk) WriteTasks(transid, Wrecordid, Ptabname, MoveNextLevel, tasksAtLevel);
  if (IsTrue(Variable("ToSaveTrans").first)) FToBeSaved = true;
  return true;
}

}  // namespace qrv
