// The unattended workflow jobs: the overdue action of open workflow tasks and the queued
// bulk-approval requests, each record taken through a transaction session of its form.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "actions/uDoCoreAction.h"
#include "actions/uQueueClaim.h"
#include "actions/uTransSessionFactory.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

// The decision of a row's action code: its workflow word lower-cased, where "approved", a
// code without a word and the code 0 all approve.
std::string DecisionOf(int code) {
  if (code == 0) return "approve";
  const std::string word = LowerCase(TGeneralFunctions::GetWFString(code));
  return word.empty() || word == "approved" ? "approve" : word;
}

// The overdue tasks' query; mariadb reads dates as mysql does. Access has no form of it.
std::string OverdueSql(const std::string& dbType) {
  if (dbType == "mysql" || dbType == "mariadb")
    return "select distinct(recordid) recid,sname,dueact,app_level,towhom from zntasks where "
           "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ";
  if (dbType == "ms sql")
    return "select distinct(recordid) recid,sname,dueact,app_level,towhom from zntasks where convert(datetime, "
           "upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE() ";
  if (dbType == "postgre")
    return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from zntasks where "
           "cast(upddatetime as timestamp) <> dueby and status = 1  and dueby < now() ";
  if (dbType == "access") throw std::runtime_error("ActOnOverDue does not run on the database type " + dbType);
  return "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from zntasks where "
         "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate ";
}

// One queue row as the loop reads it.
struct TWorkflowRow {
  std::string sname;
  std::string recid;  // the record id's decimal text
  double id = 0;
  std::string action;
  std::string user;
  int level = 0;
};

// The condition that picks one bulk-approval request by every value it was read with, and the
// values to bind ("col is null" for a null). The table has no key: requests that agree in
// every column are one request.
struct TRequestRow {
  std::string condition;
  std::vector<std::pair<std::string, const char*>> values;
};

TRequestRow RequestRow(TXDS& q) {
  TRequestRow r;
  for (const auto& [column, type] : {std::pair<const char*, const char*>{"sname", "c"}, {"recordid", "n"},
                                     {"actno", "n"}, {"pendingwith", "c"}, {"app_level", "n"}, {"status", "n"}}) {
    const TXField* f = q.findfield(column);
    if (!f) continue;  // a column the project's table lacks names nothing
    r.condition += std::string(r.condition.empty() ? "" : " and ") + column;
    if (f->IsNull()) {
      r.condition += " is null";
    } else {
      r.condition += " = :" + std::string(column);
      r.values.emplace_back(f->RawText(), type);
    }
  }
  return r;
}

void ExecOnRequest(TDBManager& dbm, const std::string& set, std::vector<std::pair<std::string, const char*>> values,
                   const TRequestRow& request) {
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetSqlText("update Qrv_BulkApproval set " + set + " where " + request.condition);
  values.insert(values.end(), request.values.begin(), request.values.end());
  int i = 0;
  for (const auto& [value, type] : values) q->AssignParam(i++, value, type);
  q->execsql();
}

TWorkflowRow ReadRow(TXDS& q, bool bulk) {
  TWorkflowRow r;
  r.sname = q.fieldbyname("sname").AsString();
  const TXField& id = q.fieldbyname(bulk ? "recordid" : "recid");
  r.recid = id.AsString();
  r.id = id.AsFloat();
  r.action = DecisionOf(static_cast<int>(q.fieldbyname(bulk ? "actno" : "dueact").AsInteger()));
  r.user = q.fieldbyname(bulk ? "pendingwith" : "towhom").AsString();
  r.level = static_cast<int>(q.fieldbyname("app_level").AsInteger());
  return r;
}

}  // namespace

void TDoCoreAction::ExecBound(const std::string& sql,
                              std::initializer_list<std::pair<std::string, const char*>> values) {
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->SetSqlText(sql);
  int i = 0;
  for (const auto& [value, type] : values) q->AssignParam(i++, value, type);
  q->execsql();
}

void TDoCoreAction::ActOnOverDue(const std::string& Transid) {
  Error_msg.clear();
  Trace("ActOnOverDue begins");
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->Setbuffered(true);
  std::string sql = OverdueSql(qrv->dbm->DbType());
  const std::string form = Trim(Transid);
  // A decision commits with its task: the tasks of a pass that ended are taken again.
  TQueueSpec spec{"overdue", "zntasks", {"sname", "recordid"},
                  sql.substr(sql.find(" where ") + 7) + (form.empty() ? "" : " and sname = $1"),
                  form.empty() ? std::vector<TDbParam>{} : std::vector<TDbParam>{TDbParam::Text(form)},
                  "sname,recordid"};
  spec.retake = true;
  TQueueClaim claim(*qrv->dbm, spec, [this](const std::string& line) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\ActOnOverDue - " + line);
  });
  if (claim.Take().empty() && claim.Marks()) return;
  if (!form.empty()) sql += " and sname = :sname";
  sql += " order by sname,recordid";
  q->SetSqlText(sql);
  if (!form.empty()) q->AssignParam(0, form, "c");
  q->open();
  RunWorkflowRows(*q, false, &claim);
  q->close();
}

void TDoCoreAction::BulkApprove() {
  Error_msg.clear();
  Trace("BulkApprove begins");
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->Setbuffered(true);
  // A decision commits with its request's status: the requests of a pass that ended are
  // taken again.
  TQueueSpec spec{"bulkapproval", "Qrv_BulkApproval", {"sname", "recordid"}, "status = 0", {}, "sname,recordid"};
  spec.retake = true;
  TQueueClaim claim(*qrv->dbm, spec, [this](const std::string& line) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\BulkApprove - " + line);
  });
  if (claim.Take().empty() && claim.Marks()) return;
  q->SetSqlText("select * from Qrv_BulkApproval where status = 0  order by sname,recordid");
  q->open();
  RunWorkflowRows(*q, true, &claim);
  q->close();
}

void TDoCoreAction::RunWorkflowRows(TXDS& q, bool bulk, const TQueueClaim* claim) {
  const std::string tag = bulk ? "\\uDoCoreAction\\BulkApprove - " : "\\uDoCoreAction\\ActOnOverDue - ";
  TDBManager& dbm = *qrv->dbm;
  const std::string connection = gf().connectionname;
  std::unique_ptr<ITransSession> session;
  std::string sessionForm;
  for (; !q.eof(); q.next()) {
    // Rows another pass holds are its own.
    if (claim) {
      const TXField& id = q.fieldbyname(bulk ? "recordid" : "recid");
      const TXField& form = q.fieldbyname("sname");
      if (!claim->Holds({form.IsNull() ? TDbValue() : TDbValue(form.RawText()),
                         id.IsNull() ? TDbValue() : TDbValue(id.RawText())}))
        continue;
    }
    // The row's key as text, for its failed status even when a value of it does not read.
    const std::string sname = q.fieldbyname("sname").AsString();
    const std::string recid = q.fieldbyname(bulk ? "recordid" : "recid").AsString();
    // A request's outcome is written onto that request only, never onto the record's others.
    const TRequestRow request = bulk ? RequestRow(q) : TRequestRow{};
    TWorkflowRow row;
    // The row's writes: its own transaction, or a savepoint of the caller's, so that a failing
    // row leaves none of them behind.
    std::optional<TTransactionScope> scope;
    RunQueueRow(bulk ? "Qrv_BulkApproval" : "zntasks", sname + "|" + recid, [&] {
      row = ReadRow(q, bulk);
      // A form that cannot be opened fails its row like any other step of it.
      if (!session || row.sname != sessionForm) {
        session.reset();
        sessionForm.clear();
        Trace("Creating dbcall.");
        session = CreateTransSession(qrv, row.sname);
        session->CreateMapObjects();
        sessionForm = row.sname;
      }
      session->SetWorkflowUser(row.user);
      session->SetWorkflowGroups(GetUserGroup(row.user));
      Trace("Loading data. Recordid : " + row.recid);
      if (bulk) session->SetDataVal(false);
      session->LoadData(row.id);
      session->ValidateData();
      if (!session->ErrorStr().empty()) throw std::runtime_error(session->ErrorStr());
      session->BindWorkflowSaveTrans();
      scope.emplace(dbm, connection);
      Trace("Calling SetAction " + row.recid);
      const std::string refusal =
          session->WorkflowSetAction(row.action, session->Struct()->PrimaryTable, row.sname, row.recid, "",
                                     row.level, session->WorkflowEnblAppLevel(), false);
      if (!refusal.empty()) throw std::runtime_error(refusal);
      TValidate& v = *session->Validator();
      v.FromMap = true;
      v.Validation = true;
      v.Loading = false;
      if (session->WorkflowToBeSaved())
        session->SaveDataInWFAction();
      else
        session->MapData();
      if (!session->ErrorStr().empty()) throw std::runtime_error(session->ErrorStr());
      if (bulk)
        ExecOnRequest(dbm, "status=1, SchJobid= :sjobid", {{SchJobid, "c"}}, request);
      else
        ExecBound("update Qrv_BulkApproval set status=1 where sname = :tid and recordid=:recid",
                  {{row.sname, "c"}, {row.recid, "n"}});
      scope->Commit();
      scope.reset();
      Trace("Completed SetAction.");
    }, [&](const std::string& message) {
      Error_msg = message;
      LogEntry(gf().Qrv_logstr + tag + Error_msg);
      // Back to where the row began; a transaction that was open before it stays the caller's.
      scope.reset();
      Trace("Error in workflow process. " + Error_msg);
      // Every value bound: an error text keeps its commas and quotes.
      // A failure update that fails too is logged; the rows after it still run.
      try {
        if (bulk) ExecOnRequest(dbm, "status=2, remarks = :rem ", {{Error_msg, "c"}}, request);
      } catch (const std::exception& e) {
        LogEntry(gf().Qrv_logstr + tag + e.what());
        Trace("Error in workflow process. " + std::string(e.what()));
      }
      Error_msg.clear();
    }, [&](const std::string& line) { LogEntry(gf().Qrv_logstr + tag + line); });
    Error_msg.clear();
  }
}

}  // namespace qrv
