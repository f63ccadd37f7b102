// A record's task handed from one user to another: the hand-over rows, the delegate's final
// decision, and the translation between a user and the delegate holding his task.
#include <memory>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

// Looks for a row in which the acting user is the delegate for this record. The answer is more
// than the return value: DlgTaskFinalApprove and DlgFromUserGroup are overwritten on each call, so
// results of an earlier call for another record are lost.
bool TWorkflowRuntime::IsDelegated(const std::string& transid, const std::string& recordid) {
  const std::string rid = CheckedRecordId(recordid);
  TXDS& q = *Work1;
  q.close();
  q.Setbuffered(true);
  q.SetCDSName("WorkFlowRuntime_IsDelegated_" + transid + "_" + rid);
  q.SetSqlText("select sname, finalapprove, uroles from zndelegatedtasks where sname = :sname and recordid = "
               ":recordid and delegated = 'T' and del_user = :del_user");
  BindFromVariables(q, {{"sname", {transid, "c"}}, {"recordid", {rid, "n"}}, {"del_user", {FUsername, "c"}}});
  q.open();
  if (q.isempty()) {
    // With no delegation the user decides in his own right, so his decision counts as final and no
    // borrowed roles may linger from an earlier call.
    DlgTaskFinalApprove = true;
    DlgFromUserGroup.clear();
    return false;
  }
  // Only "f" or "F" makes the decision non-final; an empty value reads as final.
  DlgTaskFinalApprove = LowerCase(q.fieldbyname("finalapprove").AsString()) != "f";
  DlgFromUserGroup = q.fieldbyname("uroles").AsString();
  return true;
}

// Removes the record's delegation rows for all delegates, then closes the acting user's open task.
// Both statements go through ExecBound and therefore reuse dWork.
void TWorkflowRuntime::CloseDelegation(const std::string& transid, const std::string& recordid) {
  const std::string rid = CheckedRecordId(recordid);
  ExecBound("delete from zndelegatedtasks where sname = :sname and recordid = :recordid",
            {{"sname", {transid, "c"}}, {"recordid", {rid, "n"}}});
  // Only the delegate's own task: the tasks of roles his decision did not cover stay open, and
  // the decision's task rows that follow close those it did.
  ExecBound("update zntasks set status = 0 where recordid = :recordid and sname = :sname and status = 1 and towhom = "
            ":towhom",
            {{"recordid", {rid, "n"}}, {"sname", {transid, "c"}}, {"towhom", {FUsername, "c"}}});
}

// Maps a delegate back to the user who handed him this record's task. A user without such a row is
// returned unchanged, so callers need no separate test for delegation.
std::string TWorkflowRuntime::GetUserOfDelegatedTask(const std::string& user, const std::string& recordid) {
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetCDSName("GetUserOfDelegatedTask_" + user + "_" + recordid);
  ds->SetSqlText("select FromUser from ZnDelegatedTasks where del_user = :dUser and recordid = :Recid and sname = :tid");
  ds->AssignParam(0, user, "c");
  ds->AssignParam(1, CheckedRecordId(recordid), "n");
  ds->AssignParam(2, Ftransid, "c");
  ds->open();
  return ds->isempty() ? user : ds->fieldbyname("fromuser").AsString();
}

// Swaps names in place, keeping the length and order of the list. Two users with the same delegate
// leave that name in the list twice.
void TWorkflowRuntime::ReplaceByDelegates(std::vector<std::string>& users, const std::string& recordid) {
  // An empty list would produce "in ()", which is not valid SQL.
  if (users.empty()) return;
  std::string marks;
  std::vector<std::pair<std::string, TBindValue>> values;
  for (size_t i = 0; i < users.size(); ++i) {
    const std::string name = "u" + std::to_string(i);
    // Builds one placeholder per user: three users give ":u0, :u1, :u2", with values bound under
    // the same names.
    marks += (i ? ", :" : ":") + name;
    values.push_back({name, {users[i], "c"}});
  }
  values.push_back({"recid", {CheckedRecordId(recordid), "n"}});
  values.push_back({"tid", {Ftransid, "c"}});
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText("select del_user, fromuser from zndelegatedtasks where fromuser in (" + marks +
                 ") and recordid = :recid and sname = :tid");
  BindFromVariables(*ds, values);
  ds->open();
  for (ds->first(); !ds->eof(); ds->next()) {
    const std::string from = LowerCase(ds->fieldbyname("fromuser").AsString());
    // The inner loop does not stop at the first match, so each repeat of a name in the list is
    // replaced. Case is ignored here, because the stored spelling may differ from the caller's.
    for (auto& u : users)
      if (LowerCase(u) == from) u = ds->fieldbyname("del_user").AsString();
  }
}

// Closes the tasks the hand-over ends, opens one for ToWhom and keeps the delegation rows in step.
// An empty result means success; a std::exception is logged and comes back as its text, so callers
// must check the string.
std::string TWorkflowRuntime::UpdateDelegatedTasks(const std::string& sname, const std::string& transcap,
                                                   const std::string& FromWhom, const std::string& ToWhom,
                                                   const std::string& recordid, bool Returned,
                                                   const std::string& Finalapp) {
  // Set before the try block, so the member changes even when the call fails. It picks which tasks
  // are closed below and whether the giver's own delegate row goes.
  DlgTaskFinalApprove = LowerCase(Finalapp) == "t";
  try {
    const std::string rid = CheckedRecordId(recordid);
    const std::string now = getdatatime(false);
    const TStructDef def(Znpro, sname, transcap, "");
    const std::string s = def.SchemaName, p = def.PrimaryTable;
    const std::string primary = s.empty() ? p : s + "." + p;
    // With schema "fin" and sname "ord" this gives "fin.ordworkflow"; without a schema,
    // "ordworkflow".
    const std::string history = (s.empty() ? "" : s + ".") + sname + "workflow";
    // Table and column names cannot be bound as parameters, so they are checked before being
    // joined into SQL text.
    CheckSqlIdentifier(primary, "table");
    CheckSqlIdentifier(p + "id", "column");
    CheckSqlIdentifier(history, "table");

    TXDS& q = *Work2;
    q.close();
    q.Setbuffered(true);
    q.SetSqlText("select app_level, app_desc, wfroles from " + primary + " where " + p + "id = :recordid");
    q.AssignParam(0, rid, "n");
    q.open();
    // Copied into strings at once, because Work2 is reused by the next query and again inside
    // ReceiverIdentity. A missing record gives empty values rather than an error.
    const std::string level = q.isempty() ? "" : q.fieldbyname("app_level").AsString();
    const std::string desc = q.isempty() ? "" : q.fieldbyname("app_desc").AsString();
    const std::string pending = q.isempty() ? "" : q.fieldbyname("wfroles").AsString();
    // Whether anybody has held this record's task as a delegate yet.
    q.close();
    q.SetSqlText("select fromuser from zndelegatedtasks where recordid = :recordid and sname = :sname");
    BindFromVariables(q, {{"recordid", {rid, "n"}}, {"sname", {sname, "c"}}});
    q.open();
    // Has to be read before the insert into zndelegatedtasks at the end, which would make the
    // answer false.
    const bool first = q.isempty();

    std::string cols, marks;
    std::vector<std::pair<std::string, TBindValue>> task;
    // Column names and placeholders grow in step: fields A and B give ", A, B" and ", :f0, :f1".
    // Both lists start with a comma because they are appended to the fixed columns of the insert.
    const auto identity = ReceiverIdentity(ToWhom);
    for (size_t j = 0; j < identity.size(); ++j) {
      CheckSqlIdentifier(identity[j].first, "identity field");
      cols += ", " + identity[j].first;
      marks += ", :f" + std::to_string(j);
      task.push_back({"f" + std::to_string(j), {identity[j].second, "c"}});
    }
    const std::string groups = JoinComma(GroupsOnServerDate(FromWhom, "WorkFlowRuntime_UpdateDelegatedTasks_" + FromWhom));
    const std::string message =
        Returned ? transcap + " has been returned by " + FromWhom : transcap + ": Your Action is Required";

    // The pending roles the hand-over does not carry: their approvers keep their tasks, so
    // that the level can still be completed after the delegate's decision.
    std::vector<std::string> others;
    // With pending "A,B,C" and a giver who belongs only to A, others becomes B and C.
    for (const auto& r : CommaItems(pending))
      if (!IsCommaItem(groups, r)) others.push_back(r);
    // Three cases: a final hand-over with roles left over spares the users of those roles, a final
    // one with none left closes all open tasks of the record, and a non-final one closes just the
    // giver's.
    if (DlgTaskFinalApprove && !others.empty()) {
      // This marks hides the outer one, which must keep the identity placeholders for the task
      // insert below.
      std::string marks;
      std::vector<std::pair<std::string, TBindValue>> values{
          {"recordid", {rid, "n"}}, {"sname", {sname, "c"}}, {"sdt", {DateToStr(Znpro->dbm->GetServerDateTime(),
                                                                                  gf().ShortDateFormat), "d"}}};
      for (size_t i = 0; i < others.size(); ++i) {
        marks += (i ? ", :r" : ":r") + std::to_string(i);
        values.push_back({"r" + std::to_string(i), {others[i], "c"}});
      }
      // The test is on users, not on the role a task was sent for, so somebody in both a covered
      // and a remaining role keeps his task. A null start or end date leaves that side of the
      // membership period open.
      ExecBound("update zntasks set status = 0 where recordid = :recordid and sname = :sname and status = 1 and "
                "towhom not in (select username from znuserlevelgroups where usergroup in (" + marks +
                    ") and (startdate is null or :sdt >= startdate) and (enddate is null or :sdt <= enddate))",
                values);
    } else if (DlgTaskFinalApprove)
      ExecBound("update zntasks set status = 0 where recordid = :recordid and sname = :sname and status = 1",
                {{"recordid", {rid, "n"}}, {"sname", {sname, "c"}}});
    else
      ExecBound("update zntasks set status = 0 where recordid = :recordid and sname = :sname and status = 1 and "
                "towhom = :towhom",
                {{"recordid", {rid, "n"}}, {"sname", {sname, "c"}}, {"towhom", {FromWhom, "c"}}});
    task.insert(task.end(), {{"fromwhom", {FromWhom, "c"}},
                             {"towhom", {ToWhom, "c"}},
                             {"sname", {sname, "c"}},
                             {"recordid", {rid, "n"}},
                             {"upddatetime", {now, "c"}},
                             {"message", {message, "c"}},
                             {"app_level", {std::to_string(Wapplevel), "n"}}});
    // Must follow the updates above: they match on status 1, and two of them could close this new
    // row as well.
    ExecBound("insert into zntasks (fromwhom, towhom, sname, recordid, status, upddatetime, message, app_level" + cols +
                  ") values (:fromwhom, :towhom, :sname, :recordid, 1, :upddatetime, :message, :app_level" + marks +
                  ")",
              task);
    // Only the first hand-over of a record is written to its history; returns and later hand-overs
    // leave no row here.
    if (!Returned && first) {
      ExecBound("insert into " + history +
                    " (recordid, comments, updusername, app_datetime, app_level, app_desc) values (:recordid, "
                    ":comments, :updusername, :app_datetime, :app_level, :app_desc)",
                {{"recordid", {rid, "n"}},
                 {"comments", {"Delegated by administrator", "c"}},
                 {"updusername", {FromWhom, "c"}},
                 {"app_datetime", {now, "c"}},
                 {"app_level", {level, "n"}},
                 {"app_desc", {desc, "n"}}});
      // The row above carries the server time without an offset. Raising LastNo from 0 to 1, for
      // example, makes the next getdatatime(true) add one second, so the following history row
      // sorts after this one.
      ++LastNo;
    }
    // If A delegated to B and B now hands over to C with a final flag, the A to B row goes and B
    // to C is added below. Without the flag both rows stay.
    if (DlgTaskFinalApprove)
      ExecBound("delete from zndelegatedtasks where sname = :sname and recordid = :recordid and del_user = :del_user",
                {{"sname", {sname, "c"}}, {"recordid", {rid, "n"}}, {"del_user", {FromWhom, "c"}}});
    // A returned task ends the chain and gets no new row, except when it goes to "admin", matched
    // in lower case. The roles saved in uroles are what IsDelegated later loads into
    // DlgFromUserGroup.
    if (!Returned || ToWhom == "admin")
      ExecBound("insert into zndelegatedtasks (fromuser, sname, recordid, delegated, del_user, finalapprove, uroles) "
                "values (:fromuser, :sname, :recordid, 'T', :del_user, :finalapprove, :uroles)",
                {{"fromuser", {FromWhom, "c"}},
                 {"sname", {sname, "c"}},
                 {"recordid", {rid, "n"}},
                 {"del_user", {ToWhom, "c"}},
                 {"finalapprove", {Finalapp, "c"}},
                 {"uroles", {groups, "c"}}});
  } catch (const std::exception& e) {
    LogError("UpdateDelegatedTasks", e.what());
    return e.what();
  }
  return "";
}

// Collects the identity columns for a task row from the first source that has them: the loaded
// identity records, then znusers, then the session variables. The names from the first source are
// not checked here, so the caller checks them before use.
std::vector<std::pair<std::string, std::string>> TWorkflowRuntime::ReceiverIdentity(const std::string& user) {
  std::vector<std::string> cols;
  for (const auto& f : slUserId)
    if (f != "ReportingTo" && f != "Custom") cols.push_back(f);
  std::vector<std::pair<std::string, std::string>> out;
  if (cols.empty()) return out;
  // The first loaded record is used whichever user was passed in.
  if (!FldData.empty()) {
    for (const auto& c : cols) {
      std::string value;
      // The "=" in the prefix keeps "Dept" from matching "DeptHead=X"; "Dept=HR" yields "HR". A
      // field without a line stays empty, and the last of several matching lines wins.
      for (const auto& line : FldData.front()->FldData)
        if (line.rfind(c + "=", 0) == 0) value = line.substr(c.size() + 1);
      out.push_back({c, value});
    }
    return out;
  }
  for (const auto& c : cols) CheckSqlIdentifier(c, "identity field");
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select " + JoinComma(cols) + " from znusers where username = :username");
  q.AssignParam(0, user, "c");
  q.open();
  bool any = false;
  for (const auto& c : cols) {
    const std::string v = q.isempty() ? "" : q.fieldbyname(c).AsString();
    any = any || !v.empty();
    out.push_back({c, v});
  }
  // One non-empty column is enough to keep the table's values, blanks included. The variables step
  // in only when the user has no row or all his columns are empty.
  if (!any)
    for (auto& [c, v] : out) v = Trim(Variable(c).first);
  return out;
}

}  // namespace qrv
