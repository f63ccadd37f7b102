/*
 * Builds the per-session approval runtime and answers its read queries: whether a form has a
 * workflow, which tasks wait for a user, and what happened to a record. SetTransid comes first,
 * because it decides FActive, and SendHistory returns an empty document without it. The inbox and
 * history methods share the Work1 and Work2 datasets, so a call closes or replaces what an earlier
 * call left open there. Table names are checked as identifiers and record ids as numbers before
 * they go into SQL, and most other values are bound as parameters.
 */
#include "workflow/uWorkflowRuntime.h"

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

// Record ids reach the statements as numbers only.
void CheckRecordId(const std::string& recordid) {
  // Blanks around the number pass, since only a trimmed copy is tested; the caller's own string
  // stays untrimmed.
  if (!IsNumericLiteral(Trim(recordid))) throw EDatabaseError("Invalid record id \"" + recordid + "\"");
}

}  // namespace

// Qrv is borrowed and must outlive this object; its dbm and gf are dereferenced here, so both must
// be set beforehand. The acting user and groups are copied now, and later changes in gf do not
// reach this object; SetActingUser and SetActingGroups replace the copies.
TWorkflowRuntime::TWorkflowRuntime(TZnProvider* Qrv) : Znpro(Qrv) {
  TDBManager& dbm = *Znpro->dbm;
  WorkQry = dbm.GetXDS();
  Work1 = dbm.GetXDS();
  Work1->Setbuffered(true);
  Work2 = dbm.GetXDS();
  Work2->Setbuffered(true);
  dWork = dbm.GetXDS();
  dWork->Setbuffered(true);
  wmxds = dbm.GetXDS();
  FUsername = dbm.gf->username;
  FUsergroup = dbm.gf->usergroup;
  workobj = std::make_unique<TWorkflow>(Znpro);
  unode = FindNode(dbm.gf->LocalProps, "unamesql");
}

TWorkflowRuntime::~TWorkflowRuntime() {
  // Runs before the dataset members are destroyed, so each one is closed while it still exists.
  for (auto* q : {WorkQry.get(), Work1.get(), Work2.get(), dWork.get(), wmxds.get()})
    if (q) q->close();
}

void TWorkflowRuntime::SetTransid(const std::string& transid) {
  WorkQry->close();
  WorkQry->Setbuffered(true);
  WorkQry->SetCDSName("workflowruntime_settransid_" + transid);
  const std::string lower = Znpro->dbm->gf->SQLLower;
  WorkQry->SetSqlText("select wkid from znattachworkflow where " + lower + "(transid) = :transid");
  // The column is lowered in SQL and the value here, so the match ignores case on both sides.
  WorkQry->AssignParam(0, LowerCase(transid), "c");
  WorkQry->open();
  if (!WorkQry->isempty()) FActive = true;
  Ftransid = transid;
  // The variables are registered only if SetParser ran before this call; a parser set later lacks
  // them until SetTransid runs again.
  if (Parser) {
    Parser->RegisterVar("WF_Applevel", 'n', "0");
    Parser->RegisterVar("WF_Status", 'c', "");
    Parser->RegisterVar("WF_MaxLevel", 'n', "0");
  }
  AppStatus.clear();
  // Without an active workflow slUserId is not filled here, and AddToUserFldList, which loops over
  // it, then has no fields to record.
  if (FActive) slUserId = workobj->GetUserIdentity();
}

std::string TWorkflowRuntime::SaveTrans() {
  // Only raises the flag that ToBeSaved reports; the save itself is left to the owner, and the
  // returned text is always empty.
  FToBeSaved = true;
  return "";
}

XmlDocPtr TWorkflowRuntime::GetConditionXML(const std::string& transid) {
  const std::string lower = Znpro->dbm->gf->SQLLower;
  WorkQry->close();
  WorkQry->Setbuffered(true);
  WorkQry->SetCDSName("WorkFlowRuntime_getConditionXML_" + transid);
  WorkQry->SetSqlText("select wa.transid, wa.wkid, w.caption from znattachworkflow wa, znworkflow w where " + lower +
                      "(wa.transid) = :transid and wa.wkid = w.name");
  WorkQry->AssignParam(0, LowerCase(transid), "c");
  WorkQry->open();
  // Overwrites the shared Wwkid, which RecordWorkflowId also returns. The query has no order by,
  // so with several attachments the database decides which row counts as first.
  Wwkid = WorkQry->isempty() ? "" : WorkQry->fieldbyname("wkid").AsString();
  // The condition is read for the current record's form, which callers pass as transid.
  std::string text;
  // Wtransid must be set before this call. The values travel as one comma-joined text with one
  // type letter each: "leave" and "wf1" go as "leave,wf1" with "cc".
  Znpro->dbm->ReadMemo("wf_condition", "znattachworkflow", lower + "(transid) = :tid and wkid = :wkid",
                       LowerCase(Wtransid) + "," + Wwkid, "cc", text);
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml(Trim(text).empty() ? "<root></root>" : text);
  return doc;
}

void TWorkflowRuntime::AddToUserFldList(XmlNode tnode) {
  auto rec = std::make_unique<TUserFldData>();
  for (const auto& id : slUserId) {
    // These two entries of the identity list get no line in the record. For other ids a child
    // "dept" holding "HR" gives "dept=HR", and a missing child gives "dept=", so the field is
    // still present.
    if (id == "ReportingTo" || id == "Custom") continue;
    XmlNode child = ChildNode(tnode, id);
    rec->FldData.push_back(id + "=" + (child ? NodeText(child) : ""));
  }
  // dRec is a plain pointer to the newest record. It stays valid while FldData grows, because the
  // vector moves only the owning pointers, but it dangles once that record is removed.
  dRec = rec.get();
  FldData.push_back(std::move(rec));
}

// ---- Task inbox and history ---------------------------------------------------------------

std::string TWorkflowRuntime::HistoryTable(const std::string& transid) const {
  // Schema is joined without a separator, so it must bring its own: "app." and "leave" give
  // "app.leaveworkflow". A table name cannot be a bound parameter, hence the identifier check.
  const std::string table = Schema + transid + "workflow";
  CheckSqlIdentifier(table, "table");
  return table;
}

void TWorkflowRuntime::LogError(const std::string& routine, const std::string& message) const {
  TGeneralFunctions& g = *Znpro->dbm->gf;
  g.DoDebug->LogQuietly(g.Qrv_logstr, "uWorkflowRuntime", routine, message);
}

XmlDocPtr TWorkflowRuntime::GetUserPendingTasks(const std::string& uname) {
  auto doc = EmptyRoot();
  try {
    const std::string db = Znpro->dbm->DbType();
    const std::string label = "nolds_WorkFlowRuntime_GetUserPendingTasks_" + uname;
    TXDS& tasks = *Work2;
    tasks.close();
    tasks.SetCDSName(label);
    tasks.SetSqlText(
        "select a.sname, a.recordid, a.message, b.caption, a.fromwhom from zntasks a, tstructs b where a.status = 1 "
        "and a.towhom = :uname and a.sname = b.name and b.blobno = 1");
    tasks.AssignParam(0, uname, "c");
    tasks.open();
    // Leaving here also keeps the key list below from being empty, as "in ()" is not valid SQL in
    // most engines.
    if (tasks.isempty()) return doc;

    std::vector<std::string> keys;
    // The first of two passes over the tasks, which relies on Work2 being buffered. A task "po" on
    // record 12 gives the key "po_12", the same text the SQL builds from sname and recordid.
    for (tasks.first(); !tasks.eof(); tasks.next())
      keys.push_back(tasks.fieldbyname("sname").AsString() + "_" + tasks.fieldbyname("recordid").AsString());
    const std::string keyList = QuotedList(db, keys);
    TXDS& dlg = *Work1;
    dlg.close();
    dlg.SetCDSName(label + "_" + keyList);
    dlg.SetSqlText("select * from zndelegatedtasks where " +
                   SqlConcat(db, {"sname", "'_'", SqlNumberText(db, "recordid")}) + " in (" + keyList +
                   ") and fromuser = :uname order by sname, recordid");
    dlg.AssignParam(0, uname, "c");
    dlg.open();

    for (tasks.first(); !tasks.eof(); tasks.next()) {
      auto task = [&](const char* n) { return tasks.fieldbyname(n).AsString(); };
      auto line = [&](const std::string& towhom, const std::string& delg) {
        XmlNode row = AddChild(doc->Root(), "row");
        AddChild(row, "msg", task("message"));
        AddChild(row, "sname", task("sname"));
        AddChild(row, "rid", task("recordid"));
        AddChild(row, "cap", task("caption"));
        AddChild(row, "fromwhom", task("fromwhom"));
        AddChild(row, "towhom", towhom);
        AddChild(row, "delg", delg);
      };
      const std::string sname = task("sname");
      const double rid = tasks.fieldbyname("recordid").AsFloat();
      bool delegated = false;
      // The delegation rows cover all of the user's tasks, so they are rewound and filtered again
      // for each task. Record ids are compared as numbers, so differences in their text form do
      // not matter.
      for (dlg.first(); !dlg.eof(); dlg.next()) {
        if (dlg.fieldbyname("sname").AsString() != sname || dlg.fieldbyname("recordid").AsFloat() != rid) continue;
        const std::string to = dlg.fieldbyname("del_user").AsString();
        // A task handed to two other users gives two lines with "T". A row naming uname himself
        // gives "F" and still counts as delegated, so the fallback line below is not added as
        // well.
        line(to, to == uname ? "F" : "T");
        delegated = true;
      }
      if (!delegated) line(uname, "F");
    }
  } catch (const std::exception& e) {
    LogError("GetUserPendingTasks", e.what());
    // Rethrows the original exception with its type intact; the log entry is only a side effect.
    throw;
  }
  return doc;
}

std::unique_ptr<TXDS> TWorkflowRuntime::GetViewHistoryCDS(const std::string& transid, const std::string& recordid) {
  const std::string table = HistoryTable(transid);
  CheckRecordId(recordid);
  const std::string db = Znpro->dbm->DbType();
  // One expression serves as the shown time, the minimum and the sort key, so all three agree on
  // how a time is read.
  const std::string time = HistoryTimeExpr(db);
  const std::string first = "(select min(" + time + ") from " + table + " where recordid = :rid)";
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetCDSName("nolds_WorkFlowRuntime_getViewHistoryCDS_" + transid + "_" + recordid);
  ds->SetSqlText("select app_level as LevelNo, " + time + " as DateTime, updusername as Username, " +
                 HistoryStatusExpr(db, time, first) + " as Status, comments as Comments from " + table +
                 " where recordid = :recordid order by " + time + " desc");
  // The subselect uses :rid and the outer query :recordid, and parameters are bound by position,
  // so the same id is bound twice.
  ds->AssignParam(0, recordid, "n");
  ds->AssignParam(1, recordid, "n");
  ds->open();
  return ds;
}

XmlDocPtr TWorkflowRuntime::SendHistory(const std::string& transid, const std::string& recordid) {
  auto doc = EmptyRoot();
  if (!FActive) return doc;
  // The former Work2 dataset is freed here and the history takes its place. The new one is
  // buffered too, which GetUserPendingTasks needs for its two passes.
  Work2 = GetViewHistoryCDS(transid, recordid);
  TGeneralFunctions& g = *Znpro->dbm->gf;
  const FormatSettings& fs = g.ShortDateFormat;
  const std::string stamp = fs.ShortDateFormat + " " + fs.ShortTimeFormat;
  const bool withLogin = unode && !Trim(NodeText(unode)).empty();
  for (Work2->first(); !Work2->eof(); Work2->next()) {
    XmlNode row = AddChild(doc->Root(), "row");
    for (const TXField& f : Work2->Fields()) {
      const std::string name = LowerCase(f.FieldName());
      std::string text;
      if (name == "datetime") {
        text = f.IsNull() ? "" : FormatDateTime(stamp, f.AsDateTime(), fs);
      } else if (name == "username") {
        // Runs a lookup for each history row when a name query is set. GetUsersName opens its own
        // dataset, so the position in Work2 is not disturbed.
        text = GetUsersName({f.AsString()});
        if (withLogin) text += "(" + f.AsString() + ")";
      } else {
        text = f.AsString();
      }
      AddChild(row, f.FieldName(), text);
    }
    g.DoDebug->Msg("CDS Value : " + NodeXml(row));
  }
  return doc;
}

bool TWorkflowRuntime::DeleteTransaction(const std::string& transid, const std::string& recordid) {
  const std::string table = HistoryTable(transid);
  CheckRecordId(recordid);
  Work1->close();
  Work1->Setbuffered(true);
  Work1->SetSqlText("select * from " + table + " where recordid = :recordid and app_desc = 1");
  Work1->AssignParam(0, recordid, "n");
  Work1->open();
  // One row with app_desc 1 is enough to keep the whole history. A record without any history
  // passes this test and the method returns true.
  if (!Work1->isempty()) return false;
  Znpro->ExecSQL("delete from " + table + " where recordid = :recordid", Trim(recordid), "n", false);
  return true;
}

std::string TWorkflowRuntime::GetUsersName(const std::vector<std::string>& users) {
  std::string names;
  // The plain list, such as "u1,u2", is the fallback for both a missing query and a query without
  // rows.
  for (const auto& u : users) names += (names.empty() ? "" : ",") + u;
  const std::string query = unode ? Trim(NodeText(unode)) : "";
  if (query.empty()) return names;
  TGeneralFunctions& g = *Znpro->dbm->gf;
  const std::string list = QuotedList(Znpro->dbm->DbType(), users);
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetCDSName("WorkFlowRuntime_GetUsersName_" + list);
  // The users go into the query text as quoted literals, because a list of varying length does not
  // fit a single bound parameter.
  ds->SetSqlText(ReplaceRoleParams(query, list, [&g](const std::string& line) { g.DoDebug->Msg(line); }));
  ds->open();
  if (ds->isempty()) return names;
  std::string out;
  // RecNo is 1 on the first row, so commas appear only from the second row on. Only the first
  // column of the query is read, so it must hold the display name.
  for (ds->first(); !ds->eof(); ds->next()) out += (ds->RecNo() > 1 ? "," : "") + ds->Fields()[0].AsString();
  return out;
}

void RegisterWorkflowRuntime() {
  // The lambda captures nothing, so it can be kept for the whole run; each call hands the caller a
  // new runtime that it owns.
  RegisterWorkflowFactory([](TZnProvider* provider) -> std::unique_ptr<IWorkflowRuntime> {
    return std::make_unique<TWorkflowRuntime>(provider);
  });
}

}  // namespace qrv
