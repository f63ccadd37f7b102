// The approvers of a level: users of roles, delegations and the identity match.
#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowLists.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qrv {

namespace {

// "Custom" marks the custom approver query in the identity list; it names no column.
bool IsIdentityColumn(const std::string& field) { return field != "Custom"; }

}  // namespace

// Only the list entries are trimmed and lower-cased, so item must already be lower case: " Custom
// " in the list matches "custom", but asking for "Custom" never matches.
bool TWorkflowRuntime::HasIdentity(const std::string& item) const {
  return std::any_of(identifylist.begin(), identifylist.end(),
                     [&](const std::string& i) { return LowerCase(Trim(i)) == item; });
}

// The custom query replaces the standard group lookup only when the application variables are
// loaded, m_workflow is one of them, and the identity list asks for custom.
bool TWorkflowRuntime::CustomLookup() const {
  return gf().AppVars && gf().IsAppVar("m_workflow") && HasIdentity("custom");
}

// Takes the query text from the m_workflow variable and puts the quoted role list into it as text,
// since one bound parameter cannot stand for a whole "in" list. The remaining parameters are bound
// by name from the variables.
void TWorkflowRuntime::PrepareCustom(TXDS& q, const std::string& inlist) {
  std::string sql = Variable("m_workflow").first;
  // The search resumes behind the inserted text, so a role list that itself contains ":to_role" is
  // not expanded again and the loop ends.
  for (size_t p = sql.find(":to_role"); p != std::string::npos; p = sql.find(":to_role", p + inlist.size()))
    sql.replace(p, 8, inlist);
  q.SetSqlText(ReplaceRoleParams(sql, inlist, [this](const std::string& l) { Trace(l); }));
  BindFromVariables(q);
  CustomList = true;
}

TGeneralFunctions& TWorkflowRuntime::gf() const { return *Znpro->dbm->gf; }
void TWorkflowRuntime::Trace(const std::string& line) const { gf().DoDebug->Msg(line); }

// Value and type code of a parser variable. Without a parser or for an unknown name the result is
// an empty value of type "c"; a missing, blank or zero type code also becomes "c", so callers can
// bind the pair without checking it.
std::pair<std::string, std::string> TWorkflowRuntime::Variable(const std::string& name) const {
  if (!Parser) return {"", "c"};
  const int i = Parser->VarIndexOf(name);
  if (i < 0) return {"", "c"};
  const char type = i < static_cast<int>(Parser->VarTypeStr.size()) ? Parser->VarTypeStr[i] : 'c';
  return {Parser->ValueList[i], std::string(1, type == ' ' || type == '\0' ? 'c' : type)};
}

// Gives a value to each parameter name the dataset reports, so the statement text must be set
// first. An entry in fixed wins over a variable of the same name; its name must be lower case,
// because the parameter name is lower-cased before the comparison. A name found in neither is
// bound as an empty "c" value.
void TWorkflowRuntime::BindFromVariables(TXDS& q, const std::vector<std::pair<std::string, TBindValue>>& fixed) {
  const auto names = q.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = LowerCase(names[i]);
    auto f = std::find_if(fixed.begin(), fixed.end(), [&](const auto& p) { return p.first == name; });
    if (f != fixed.end()) {
      q.AssignParam(static_cast<int>(i), f->second.Value, f->second.Type);
      continue;
    }
    const auto [value, type] = Variable(name);
    q.AssignParam(static_cast<int>(i), value, type);
  }
}

// FldData owns the record and dRec points at the newest one. The pointer stays valid while more
// records are added, because only the owning pointers move, and it ends with ClearUserFldData.
void TWorkflowRuntime::AddFldRecord(std::vector<std::string> lines) {
  auto rec = std::make_unique<TUserFldData>();
  rec->FldData = std::move(lines);
  dRec = rec.get();
  FldData.push_back(std::move(rec));
}

// Replaces list with the distinct users of the given roles, and with rebuildRoles also WRoles with
// the distinct groups found. It runs on the shared Work2 dataset, closing whatever result a caller
// still had open there.
void TWorkflowRuntime::GetRoleUsers(const std::string& roles, std::vector<std::string>& list, bool rebuildRoles) {
  ApprovedByDelegatedUser = false;
  CustomList = false;
  list.clear();
  // A new approver list: identity records of an earlier list no longer belong to it.
  ClearUserFldData();
  const std::string db = Znpro->dbm->DbType();
  const std::vector<std::string> roleItems = CommaItems(roles);
  // Without roles the list still holds one empty literal, because an empty "in ()" is a syntax
  // error on common engines.
  const std::string inlist = roleItems.empty() ? QuoteLiteral(db, "") : QuotedList(db, roleItems);
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  if (CustomLookup()) {
    PrepareCustom(q, inlist);
  } else {
    const std::string lower = gf().SQLLower;
    std::string sql = "select a.username, a.usergroup from znuserlevelgroups a, znusers b where a.username = "
                      "b.username and (" + lower + "(b.actflag) = 't' or b.actflag is null or b.actflag = '') and "
                      "a.usergroup in (" + inlist + ") and ((a.startdate is not null and :todate >= a.startdate) or "
                      "(a.startdate is null)) and ((a.enddate is not null and :todate <= a.enddate) or (a.enddate is "
                      "null))";
    // Each identity field that exists in znusers narrows the users to those whose column equals
    // the variable of the same name. The name becomes part of the statement and is therefore
    // checked; the value is bound by BindFromVariables below.
    for (const auto& item : identifylist) {
      const std::string f = LowerCase(Trim(item));
      if (f.empty() || f == "reportingto" || f == "custom") continue;
      CheckSqlIdentifier(f, "identity field");
      if (Znpro->FieldFound(f, "znusers")) sql += " and b." + f + " = :" + f;
    }
    q.SetSqlText(sql);
    // The group rows hold whole days: today's date is compared, so a row ending today counts on
    // every engine (a date-time would leave it out where the engine compares as date-times).
    BindFromVariables(q, {{"todate", {DateToStr(Znpro->dbm->GetServerDateTime(), gf().ShortDateFormat), "d"}}});
  }
  q.open();
  if (rebuildRoles) WRoles.clear();
  // A custom query must return a username column too, and usergroup when the roles are rebuilt. A
  // user in two groups enters list once, but both groups are recorded: groups A, B, A build
  // ",A,B", which becomes "A,B" once the leading comma is cut.
  for (q.first(); !q.eof(); q.next()) {
    const std::string user = q.fieldbyname("username").AsString();
    if (!HasItem(list, user)) list.push_back(user);
    if (!rebuildRoles) continue;
    const std::string group = q.fieldbyname("usergroup").AsString();
    if (!IsCommaItem(WRoles, group)) WRoles += "," + group;
  }
  if (rebuildRoles && !WRoles.empty() && WRoles[0] == ',') WRoles.erase(0, 1);
  if (bMndtry && !DelegatedUsers.empty() && ChkDelegateUser) {
    RemoveDelegatorApprovers(list, rebuildRoles);
    // The check works once per setting of the flag; later calls skip it until ChkDelegateUser is
    // set again.
    ChkDelegateUser = false;
  }
}

// Looks for approvers who have delegated to FUsername as of today. With rebuildRoles only those
// users leave the list, and their groups leave WRoles: users u1, u2 and roles "A,B" with delegator
// u1 in group A leave u2 and "B". Without it, one such approver empties the whole list.
void TWorkflowRuntime::RemoveDelegatorApprovers(std::vector<std::string>& list, bool rebuildRoles) {
  ApprovedByDelegatedUser = false;
  std::vector<std::string> roles = CommaItems(WRoles);
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(
      "select username, usergroup from znuserlevelgroups where username in (select fromuser from zndelegateusers "
      "where touser = :touser and (fromdate is null or :sdt >= fromdate) and (todate is null or :sdt <= todate))");
  const std::string today = DateToStr(Znpro->dbm->GetServerDateTime(), gf().ShortDateFormat);
  BindFromVariables(*ds, {{"touser", {FUsername, "c"}}, {"sdt", {today, "d"}}});
  ds->open();
  for (ds->first(); !ds->eof(); ds->next()) {
    const std::string user = ds->fieldbyname("username").AsString();
    if (HasItem(list, user)) {
      ApprovedByDelegatedUser = true;
      if (!rebuildRoles) {
        list.clear();
        break;
      }
      list.erase(std::remove(list.begin(), list.end(), user), list.end());
    }
    // The group is dropped even when the user was not in list, or was already erased by an earlier
    // row, so a delegator's groups all go.
    if (rebuildRoles) {
      const std::string group = ds->fieldbyname("usergroup").AsString();
      roles.erase(std::remove(roles.begin(), roles.end(), group), roles.end());
    }
  }
  if (rebuildRoles) WRoles = JoinComma(roles);
}

void TWorkflowRuntime::ClearUserFldData() {
  FldData.clear();
  // The record dRec pointed at has just been destroyed.
  dRec = nullptr;
}

// Returns "" both for an unknown user and for one without a superior. It reuses Work2, so a result
// open there is lost.
std::string TWorkflowRuntime::getreportingto(const std::string& user) {
  TXDS& q = *Work2;
  q.close();
  q.Setbuffered(true);
  q.SetSqlText("select reportingto from znusers where username = :username");
  q.AssignParam(0, user, "c");
  q.open();
  return q.isempty() ? "" : q.fieldbyname("reportingto").AsString();
}

// Keeps the candidates whose identity fits the user's. As soon as one identity field has a
// variable value, checkmatchwithglobal decides by the variables; otherwise the two znusers rows
// are compared. FldData is cleared first and gains one record per kept candidate, so both lists
// run in the same order.
void TWorkflowRuntime::checkmatcriteria(std::vector<std::string>& list, const std::string& user,
                                        const std::vector<std::string>& identity, const std::string& status) {
  ClearUserFldData();
  for (const auto& f : identity)
    if (!Trim(Variable(Trim(f)).first).empty()) return checkmatchwithglobal(list, user, identity, status);
  const std::vector<std::string> candidates = list;
  list.clear();
  std::vector<std::string> fields;
  for (const auto& f : slUserId)
    if (IsIdentityColumn(f)) fields.push_back(f);
  // The list is already empty here: without a field to compare, no candidate is kept.
  if (fields.empty()) return;
  for (const auto& f : fields) CheckSqlIdentifier(f, "identity field");
  std::string own = JoinComma(fields), theirs;
  // The candidate's username is set against the user's ReportingTo. For fields ReportingTo and
  // dept, candidate bob gives (bob, HR) and a user reporting to bob gives (bob, HR) as well. For
  // "return" the sides are swapped, so the candidate's superior must be the user.
  for (const auto& f : fields) theirs += (theirs.empty() ? "" : ",") + (f == "ReportingTo" ? std::string("username") : f);
  if (LowerCase(status) == "return") std::swap(own, theirs);
  for (const auto& c : candidates) {
    // Must come before the query below, as both use Work2.
    const std::string rt = getreportingto(c);
    TXDS& q = *Work2;
    q.close();
    q.Setbuffered(true);
    q.SetSqlText("select " + theirs + " from znusers where username = :candidate union select " + own +
                 " from znusers where username = :username");
    q.AssignParam(0, c, "c");
    q.AssignParam(1, user, "c");
    q.open();
    const int rows = q.RecordCount();
    // The union drops duplicate rows, so two equal rows count as one. A candidate with a superior
    // needs exactly one row; for a candidate without one, any row is enough.
    if (!((!rt.empty() && rows == 1) || (rt.empty() && rows >= 1))) continue;
    list.push_back(c);
    q.first();
    std::vector<std::string> lines;
    // The index j also counts the ReportingTo column, which is selected but not recorded, so field
    // and column stay in step.
    for (size_t j = 0; j < fields.size(); ++j)
      if (fields[j] != "ReportingTo") lines.push_back(fields[j] + "=" + q.Fields()[j].AsString());
    AddFldRecord(std::move(lines));
  }
}

// Keeps a candidate when a query on znusers, built from the identity items, finds a row. It adds
// to FldData without clearing it; checkmatcriteria has done that before the call.
void TWorkflowRuntime::checkmatchwithglobal(std::vector<std::string>& list, const std::string& user,
                                            const std::vector<std::string>& identity, const std::string& status) {
  const std::vector<std::string> candidates = list;
  list.clear();
  const std::string db = Znpro->dbm->DbType();
  const bool ret = LowerCase(status) == "return";
  auto ds = Znpro->dbm->GetXDS();
  ds->Setbuffered(true);
  // A whole comma item: ",list," like "%,item,%".
  auto item = [&](const std::string& listExpr, const std::string& itemExpr) {
    // The added commas prevent partial hits: ",HR,IT," contains ",IT," but not ",T,".
    return SqlConcat(db, {"','", listExpr, "','"}) + " like " + SqlConcat(db, {"'%,'", itemExpr, "',%'"});
  };
  for (const auto& c : candidates) {
    std::string base = ret ? user : c;
    const std::string other = ret ? c : user;
    if (ret && !identity.empty() && Trim(identity[0]) != "ReportingTo") base = c;
    std::string sql = "select b.username from znusers b where b.username = :base";
    std::vector<std::pair<std::string, TBindValue>> values{{"base", {base, "c"}}};
    for (size_t j = 0; j < identity.size(); ++j) {
      const std::string f = Trim(identity[j]);
      if (f.empty()) continue;
      if (f == "ReportingTo") {
        // The superior column may hold several names. Normally the user's list must contain the
        // candidate; for "return" with ReportingTo as first item, the candidate's list must
        // contain the user.
        sql += " and exists (select 1 from znusers o where o.username = :other and " +
               item("o.reportingto", "b.username") + ")";
        values.push_back({"other", {other, "c"}});
        continue;
      }
      CheckSqlIdentifier(f, "identity field");
      // Naming the parameter by position, such as "v0", keeps it apart from "base" and "other"
      // whatever the field is called.
      const std::string p = "v" + std::to_string(j);
      sql += " and " + item("b." + f, ":" + p);
      values.push_back({p, {Variable(f).first, "c"}});
    }
    ds->close();
    ds->SetSqlText(sql);
    BindFromVariables(*ds, values);
    ds->open();
    if (ds->isempty()) continue;
    list.push_back(c);
    std::vector<std::string> lines;
    // The record holds the variables' values here, not those of the candidate's row.
    for (const auto& f : slUserId)
      if (f != "ReportingTo" && IsIdentityColumn(f)) lines.push_back(f + "=" + Variable(f).first);
    AddFldRecord(std::move(lines));
  }
}

// Follows delegations valid today from user to user, through any number of steps. direction is the
// column matched and the opposite one is returned, so "touser" yields those who delegated to the
// user.
std::string TWorkflowRuntime::getdelegationusers(const std::string& user, const std::string& direction) {
  const std::string column = LowerCase(direction) == "touser" ? "fromuser" : "touser";
  CheckSqlIdentifier(direction, "column");
  const std::string today = DateToStr(Znpro->dbm->GetServerDateTime(), gf().ShortDateFormat);
  TXDS& q = *Work2;
  std::vector<std::string> seen{user};
  std::string out;
  // The list grows while it is walked, hence the index instead of iterators. Each user is queried
  // once, which ends cycles.
  for (size_t i = 0; i < seen.size(); ++i) {
    q.close();
    q.Setbuffered(true);
    q.SetSqlText("select " + column + " from zndelegateusers where " + direction +
                 " = :u and (fromdate is null or :sdt >= fromdate) and (todate is null or :sdt <= todate)");
    BindFromVariables(q, {{"u", {seen[i], "c"}}, {"sdt", {today, "d"}}});
    q.open();
    for (q.first(); !q.eof(); q.next()) {
      const std::string v = q.Fields()[0].AsString();
      // Every hit is written, even one already seen: with direction "fromuser", A delegating to B
      // and B to A gives "B,A" for A.
      out += v + ",";
      if (!HasItem(seen, v)) seen.push_back(v);
    }
  }
  if (!Trim(out).empty()) out.pop_back();
  return out;
}

}  // namespace qrv
