#include "actions/uJobRows.h"

#include <stdexcept>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"

namespace qrv {

std::string JobStatusClockPart(const std::string& dbtype) {
  if (dbtype == "oracle") return ", senton = sysdate, SchJobid = ";
  if (dbtype == "ms sql") return ", senton = getdate(), SchJobid = ";
  if (dbtype == "mysql" || dbtype == "mariadb" || dbtype == "postgre") return ", senton = now() , SchJobid = ";
  throw std::runtime_error("The status of a job cannot be written on a database of type " + dbtype);
}

void WriteJobStatus(TXDS& q, const std::string& dbtype, const std::string& table, int status,
                    const std::string& errmsg, const std::string& schJobid, const std::string& jobid) {
  CheckSqlIdentifier(table, "job table");
  const std::string clock = JobStatusClockPart(dbtype);
  q.close();
  q.SetSqlText("update " + table + " set status = :st, ERRORMESSAGE = :msg" + clock + ":sch where  jobid = :jid");
  q.AssignParam(0, std::to_string(status), "n");
  q.AssignParam(1, errmsg, "c");
  q.AssignParam(2, schJobid, "c");
  q.AssignParam(3, jobid, "c");
  q.execsql();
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
  try {
    act_.cxds->close();
  } catch (...) {
    // freed all the same
  }
  act_.cxds.reset();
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

}  // namespace qrv
