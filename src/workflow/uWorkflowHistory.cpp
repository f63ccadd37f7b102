// The history rows of one approval step.
#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

// Returns the server's time as database text. With Increment set, LastNo seconds are added and
// LastNo goes up by one: at 2 the stamp is two seconds ahead and the next call adds 3. Rows
// written within the same second thus keep their order.
std::string TWorkflowRuntime::getdatatime(bool Increment) {
  const FormatSettings plain;
  TDateTime cdt = Znpro->dbm->GetServerDateTime();
  // Captures by reference, so the second call traces the values after the change.
  auto state = [&] {
    Trace("Lastdatetime : " + DateTimeToStr(LastDateTime, plain));
    Trace("cdt : " + DateTimeToStr(cdt, plain));
  };
  Trace("Entered getdatatime");
  state();
  // A TDateTime counts days, so dividing by 86400 turns seconds into a fraction of a day.
  if (Increment) cdt += LastNo++ / 86400.0;
  const std::string result = gf().ConvertToDBDateTime(Znpro->dbm->DbType(), cdt);
  LastDateTime = cdt;
  Trace("while existing");
  state();
  return result;
}

// Writes one row for the record in Wrecordid under the acting user's name; the status lands in
// app_desc. Each call uses up one LastNo second, so the order of calls is the order of the stamps.
void TWorkflowRuntime::InsertHistoryRow(const std::string& comments, int level, int status) {
  const std::string table = HistoryTable(Ftransid);
  if (!IsNumericLiteral(Trim(Wrecordid))) throw EDatabaseError("Invalid record id \"" + Wrecordid + "\"");
  TXDS& q = *dWork;
  q.close();
  q.SetSqlText("insert into " + table +
               " (recordid, updusername, app_datetime, app_level, app_desc, comments) values (:recordid, "
               ":updusername, :app_datetime, :app_level, :app_desc, :comments)");
  // The numbers follow the order of the placeholders in the text above; moving one means
  // renumbering these calls.
  q.AssignParam(0, Trim(Wrecordid), "n");
  q.AssignParam(1, FUsername, "c");
  q.AssignParam(2, getdatatime(true), "c");
  q.AssignParam(3, std::to_string(level), "n");
  q.AssignParam(4, std::to_string(status), "n");
  q.AssignParam(5, comments, "c");
  q.execsql();
}

// Fixes the status at 3, the value WriteHistory also tests for in AutoEntries.
void TWorkflowRuntime::InsertReturnHistoryRow(const std::string& comments, int level) {
  InsertHistoryRow(comments, level, 3);
}

// Writes the acting user's own row first and the automatic entries after it, so their time stamps
// follow his.
void TWorkflowRuntime::WriteHistory(const std::string& comments) {
  std::string text = comments;
  if (LowerCase(WAppDesc) == "return") {
    if (DelegatedTask) text = Trim("Returned by " + FUsername + " " + text);
    if (ApprovedByDelegatedUser) text = Trim("Returned by " + FUsername + " for " + DelegatedUsers + " " + text);
    // A return is logged one level above PriorAppLevel, not at LastAppLevel as other decisions
    // are.
    InsertReturnHistoryRow(text, PriorAppLevel + 1);
  } else {
    // Decides whether the comment names the person acted for. With bMndtry set, that needs known
    // delegators, roles still pending, no automatic entries and no delegate approval already
    // recorded; otherwise ProcessForDelegatedUser alone decides.
    const bool forDelegator =
        (bMndtry && !ApprovedByDelegatedUser && !DelegatedUsers.empty() && AutoEntries.empty() && !WRoles.empty()) ||
        (!bMndtry && ProcessForDelegatedUser);
    if (forDelegator) {
      const char* word = WappInt == 2 ? "Forwarded by " : WappInt == 5 ? "Rejected by " : "Approved by ";
      // With WappInt 2, user "bob", DelegatedUsers "amy" and the comment "ok" this gives
      // "Forwarded by bob for amy ok". Trim drops the trailing space when there is no comment.
      text = Trim(word + FUsername + " for " + DelegatedUsers + " " + text);
    }
    InsertHistoryRow(text, LastAppLevel, WappInt);
  }
  for (const auto& e : AutoEntries) {
    if (e.status == 3)
      InsertReturnHistoryRow(e.comments, e.level);
    else
      InsertHistoryRow(e.comments, e.level, e.status);
  }
}

// Closes the record's finished tasks, then either ends its delegations or opens tasks for the next
// approvers and their delegates. It expects slUser, and FldData where present, to be filled
// already, and leaves the people concerned in maillist.
void TWorkflowRuntime::WriteTasks(const std::string& transid, const std::string& recordid,
                                  const std::string& ptabname, bool MoveNext, bool TasksAtLevel) {
  maillist.clear();
  const std::string now = getdatatime(false);
  if (!wfXML) GetPropsXML(transid, recordid, ptabname);
  if (!IsNumericLiteral(Trim(recordid))) throw EDatabaseError("Invalid record id \"" + recordid + "\"");
  const std::string rid = Trim(recordid);
  // Whole days plus hours as a fraction: Wdays 1 and Whrs 12 move the due time on by 1.5 days.
  const TDateTime due = Znpro->dbm->GetServerDateTime() + Wdays + Whrs / 24.0;
  const std::string dueby = DateTimeToStr(due, gf().ShortDateFormat);

  // The record's open tasks are closed; when the record stays where it was, only those of the
  // users whose roles the acting user covered.
  const bool narrowed = !MoveNext && LastAppLevel == Wapplevel && !TasksAtLevel && WappInt != 5 && !RemovedRoles.empty();
  // Stays empty unless the closing is narrowed, in which case it becomes the towhom filter of the
  // update below.
  std::vector<std::string> closeUsers;
  if (narrowed) {
    const std::vector<std::string> approvers = slUser;
    auto records = std::move(FldData);  // the approvers' identity records outlive this lookup
    GetRoleUsers(RemovedRoles, closeUsers, false);
    FldData = std::move(records);
    // A delegate's task on the record ends with the roles the delegate's decision covered.
    if (DelegatedTask) closeUsers.push_back(FUsername);
    if (!DelegatedUsers.empty())
      closeUsers.push_back(FUsername);
    else
      DelegatedUsers = getdelegationusers(FUsername, "FromUser");
    // Somebody who is still an approver keeps his open task.
    for (const auto& u : CommaItems(DelegatedUsers))
      if (!HasItem(approvers, u)) closeUsers.push_back(u);
  }
  TXDS& q = *dWork;
  // A narrowed close that found nobody must be skipped, as an empty "in ()" would fail. Without
  // narrowing, the update runs unfiltered and closes all open tasks of the record.
  if (!narrowed || !closeUsers.empty()) {
    std::string sql = "update zntasks set status = 0 where recordid = :recordid and sname = :sname and status = 1";
    std::vector<std::pair<std::string, TBindValue>> values{{"recordid", {rid, "n"}}, {"sname", {transid, "c"}}};
    if (narrowed) {
      std::string marks;
      for (size_t i = 0; i < closeUsers.size(); ++i) {
        const std::string name = "u" + std::to_string(i);
        marks += (i ? ", :" : ":") + name;
        values.push_back({name, {closeUsers[i], "c"}});
      }
      sql += " and towhom in (" + marks + ")";
    }
    q.close();
    q.SetSqlText(sql);
    BindFromVariables(q, values);
    q.execsql();
  }
  // Filled before the early returns below, so the approvers are listed even when no new task is
  // written.
  maillist = slUser;

  const std::string caption = TransFullCap.empty() ? getTransName(transid) : TransFullCap;
  // A record that changed level has ended on reaching maxlevel; one that stayed must lie beyond
  // it. With maxlevel 3 and bMndtry off, a move from 2 to 3 ends it, while staying at 3 does not.
  // With bMndtry on, pending roles hold the end back, unless the record moved and OrphanEntry is
  // set.
  const bool ended = LastAppLevel == Wapplevel ? Wapplevel > maxlevel && (!bMndtry || WRoles.empty())
                                               : Wapplevel >= maxlevel && (!bMndtry || WRoles.empty() || OrphanEntry);
  // Final approval or rejection ends every delegation on the record, whatever its flag.
  if (ended || WappInt == 1 || WappInt == 5) {
    q.close();
    q.SetSqlText("delete from zndelegatedtasks where sname = :sname and recordid = :recordid");
    q.AssignParam(0, transid, "c");
    q.AssignParam(1, rid, "n");
    q.execsql();
    return;
  }
  if (!(MoveNext || TasksAtLevel) || !Znpro->TableFound("zntasks")) return;
  // A negative AutoforwardedLevel means there is none; 0 is a valid level.
  const int level = AutoforwardedLevel >= 0 ? AutoforwardedLevel : Wapplevel;
  const std::string note = Trim(Variable("wf_message").first);
  const std::string head = caption + (note.empty() ? "" : " (" + note + ") ");
  const std::string from = level != LastAppLevel && AutoForwarded ? "Auto" : FUsername;
  const std::vector<std::string> approvers = slUser;
  for (size_t i = 0; i < approvers.size(); ++i) {
    std::vector<std::pair<std::string, std::string>> identity;
    // Identity records are paired with approvers by position, so both lists must keep the same
    // order. Approvers beyond the last record get the session's values instead.
    if (i < FldData.size()) {
      for (const auto& line : FldData[i]->FldData) {
        // Only the first "=" splits the line, so a value may contain more of them. A line without
        // one becomes a name with an empty value.
        const size_t eq = line.find('=');
        identity.push_back({line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
      }
    } else {
      for (const auto& f : slUserId)
        if (f != "ReportingTo" && f != "Custom") identity.push_back({f, Trim(Variable(f).first)});
    }
    std::string cols, marks;
    std::vector<std::pair<std::string, TBindValue>> values;
    for (size_t j = 0; j < identity.size(); ++j) {
      CheckSqlIdentifier(identity[j].first, "identity field");
      cols += ", " + identity[j].first;
      marks += ", :f" + std::to_string(j);
      values.push_back({"f" + std::to_string(j), {identity[j].second, "c"}});
    }
    auto insert = [&](const std::string& to, const std::string& message) {
      // Works on a copy, so that the approver's row and those of his delegates start from the same
      // identity values without piling up parameters.
      auto row = values;
      row.insert(row.end(), {{"fromwhom", {from, "c"}},
                             {"towhom", {to, "c"}},
                             {"sname", {transid, "c"}},
                             {"recordid", {rid, "n"}},
                             {"upddatetime", {now, "c"}},
                             {"message", {message, "c"}},
                             {"dueby", {dueby, "d"}},
                             {"app_level", {std::to_string(level), "n"}},
                             {"dueact", {std::to_string(WAct), "n"}}});
      q.close();
      q.SetSqlText("insert into zntasks (fromwhom, towhom, sname, recordid, status, upddatetime, message, dueby, "
                   "app_level, dueact" + cols + ") values (:fromwhom, :towhom, :sname, :recordid, 1, :upddatetime, "
                   ":message, :dueby, :app_level, :dueact" + marks + ")");
      BindFromVariables(q, row);
      q.execsql();
    };
    insert(approvers[i], head + (level == -1 ? " has been returned" : " : Your Action is Required"));
    // Overwrites the member for each approver. WriteHistory reads the same member, so it has to
    // run earlier if its text is to name the delegators of this step.
    DelegatedUsers = getdelegationusers(approvers[i], "FromUser");
    for (const auto& u : CommaItems(DelegatedUsers)) {
      if (HasItem(approvers, u)) break;
      insert(u, head + " : Your Action is Required");
      maillist.push_back(u);
    }
  }
}

}  // namespace qrv
