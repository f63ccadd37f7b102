#include "actions/uJobRows.h"

#include <stdexcept>
#include <utility>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uCodePage.h"
#include "provider/uZnProvider.h"

namespace qrv {

std::string JobStatusClockPart(const std::string& dbtype) {
  if (dbtype == "oracle") return ", senton = sysdate, SchJobid = ";
  if (dbtype == "ms sql") return ", senton = getdate(), SchJobid = ";
  if (dbtype == "mysql" || dbtype == "mariadb" || dbtype == "postgre") return ", senton = now() , SchJobid = ";
  throw std::runtime_error("The status of a job cannot be written on a database of type " + dbtype);
}

std::string CutToColumn(TXDS& q, const std::string& table, const std::string& column, const std::string& text) {
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(column, "column");
  q.close();
  q.SetSqlText("select " + column + " from " + table + " where 1=2");
  q.OpenDescribed();
  const int width = q.fieldbyname(column).Size();
  q.close();
  return width > 0 ? Utf8Prefix(text, static_cast<size_t>(width)) : text;
}

std::string RunUserInColumn(TXDS& q, const std::string& table, const std::string& user,
                            const std::function<void(const std::string&)>& trace) {
  const std::string cut = CutToColumn(q, table, "username", user);
  if (cut != user && trace)
    trace("The user name " + user + " is longer than " + table + ".username holds: its rows there are written and "
          "found as " + cut);
  return cut;
}

void WriteJobStatus(TXDS& q, const std::string& dbtype, const std::string& table, int status,
                    const std::string& errmsg, const std::string& schJobid, const std::string& jobid) {
  CheckSqlIdentifier(table, "job table");
  const std::string clock = JobStatusClockPart(dbtype);
  std::string message = errmsg;
  try {
    message = CutToColumn(q, table, "ERRORMESSAGE", errmsg);
    q.SetSqlText("update " + table + " set status = :st, ERRORMESSAGE = :msg" + clock + ":sch where  jobid = :jid");
    q.AssignParam(0, std::to_string(status), "n");
    q.AssignParam(1, message, "c");
    q.AssignParam(2, schJobid, "c");
    q.AssignParam(3, jobid, "c");
    q.execsql();
  } catch (const std::exception& e) {
    // A row left pending would be taken again by every pass: it ends failed, saying why.
    const std::string why = e.what();
    std::string text = message + " - the status could not be written: " + why;
    try {
      text = CutToColumn(q, table, "ERRORMESSAGE", text);
    } catch (const std::exception&) {
      text = Utf8Prefix(text, 100);
    }
    q.SetSqlText("update " + table + " set status = 2, ERRORMESSAGE = :msg where jobid = :jid");
    q.AssignParam(0, text, "c");
    q.AssignParam(1, jobid, "c");
    q.execsql();
  }
}

std::string JobColumn(TXDS& q, const std::string& name) {
  TXField* f = q.findfield(name);
  return f ? f->AsString() : std::string();
}

TJobPass::TJobPass(TDoCoreAction& act) : act_(act), parser_(act.CoreParser), store_(act.StoreData) {
  act_.CoreParser = nullptr;
  act_.ClearDbObjs();
  if (!act_.cxds) act_.cxds = act_.qrv->dbm->GetXDS();
  act_.cxds->close();
}

TJobPass::~TJobPass() {
  ReleaseQuietly(act_.cxds);
  try {
    // A later job or task on this object finds a work query again.
    act_.cxds = act_.qrv->dbm->GetXDS();
  } catch (...) {
    // no connection any more: the next user of the field reports that
  }
  act_.ClearDbObjs();
  act_.CoreParser = parser_;
  act_.StoreData = store_;
}

void JobEventUnassigned(const char* event) { throw std::runtime_error(std::string(event) + " is not assigned"); }

TQueueSpec WaitingJobRows(std::string queue, std::string table, bool oneJob, const std::string& jobid,
                          std::string order) {
  TQueueSpec spec{std::move(queue), std::move(table), {"jobid"}, oneJob ? "status = 0 and jobid = $1" : "status = 0",
                  oneJob ? std::vector<TDbParam>{TDbParam::Text(jobid)} : std::vector<TDbParam>{},
                  oneJob ? "" : std::move(order)};
  spec.unfinished = "status = 0";
  return spec;
}

}  // namespace qrv
