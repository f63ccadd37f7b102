// Update steps of the logging tables: the service-call log through its layouts, the login
// audit, the packet tables, the SQL performance log and the queue of report jobs.

#include "database/uConnect.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using Cols = std::vector<TUpdColumn>;

// The service-call log as made at 8.9.0.4.
const TUpdTable kServiceLog = {"zantorlog",
                               {{"sessionid", "varchar2(30)"},
                                {"username", "varchar2(50)"},
                                {"calledon", "date"},
                                {"structname", "varchar2(16)"},
                                {"recordid", "numeric(15)"},
                                {"timetaken", "numeric(10)"},
                                {"servicename", "varchar2(50)"},
                                {"serviceresult", "varchar2(200)"}},
                               {}};

TUpdTable Audit(bool second) {
  TUpdTable t = {"znaudit",
                 {{"sessionid", "varchar2(30)"},
                  {"username", "varchar2(50)"},
                  {"logintime", "date"},
                  {"status", "varchar2(20)"},
                  {"reason", "varchar2(150)"},
                  {"ip", "varchar2(20)"}},
                 {"sessionid"}};
  if (second) t.columns.push_back({"mac", "varchar2(20)"});
  t.columns.push_back({"other", "varchar2(200)"});
  t.columns.push_back({"logouttime", "date"});
  if (second) t.columns.push_back({"nologout", "varchar2(1)"});
  return t;
}

}  // namespace

void TupdateMgr::createtableforlog() {
  gf().DoDebug->Msg("Creating zantorlog table");
  RunOps({UpdCreate({"zantorlog", {{"username", "varchar2(50)"}, {"calledon", "date"}, {"servicename", "varchar2(100)"}}, {}},
                    "create table zantorlog(username varchar2(50),calledon date,servicename varchar2(100))"),
          UpdAdd("Znusers", {"logintry", "number(2)"}, "alter table Znusers add logintry number(2)"),
          UpdAdd("znprops", {"maxlogintry", "number(2)"}, "alter table znprops add maxlogintry number(2)")},
         TTrace::B2);
}

void TupdateMgr::createpktsandlogtables() {
  gf().DoDebug->Msg("Creating packet and log tables");
  const TUpdTable sendpkts = {"sendpkts",
                              {{"pktdate", "varchar2(30)"},
                               {"tosite", "number(5)"},
                               {"transid", "varchar2(5)"},
                               {"username", "varchar2(50)"},
                               {"action", "varchar2(1)"},
                               {"totransid", "varchar2(5)"},
                               {"pktid", "varchar2(50)"},
                               {"recordid", "number(15)"},
                               {"senton", "varchar2(30)"},
                               {"smode", "varchar2(1)"},
                               {"msenton", "varchar2(30)"},
                               {"mstatus", "varchar2(7)"},
                               {"status", "varchar2(7)"}},
                              {}};
  const TUpdTable recvpkts = {"recvpkts",
                              {{"pktdate", "varchar2(30)"},
                               {"fromsite", "number(5)"},
                               {"recdon", "varchar2(30)"},
                               {"transid", "varchar2(5)"},
                               {"pktid", "varchar2(50)"},
                               {"recordid", "number(15)"},
                               {"status", "varchar2(300)"},
                               {"smode", "varchar2(1)"}},
                              {}};
  const TUpdTable log = {"zantorlog",
                         {{"sessionid", "varchar2(30)"},
                          {"username", "varchar2(50)"},
                          {"calledon", "date"},
                          {"structname", "varchar2(6)"},
                          {"recordid", "numeric(15)"},
                          {"servicename", "varchar2(50)"}},
                         {}};
  // The record store also writes the packet's priority, which the packet table's layout lacks.
  RunOps({UpdCreate(sendpkts), UpdAdd("sendpkts", {"pktpriority", "numeric(3)"}), UpdCreate(recvpkts), UpdCreate(log),
          UpdCreate(Audit(false))},
         TTrace::B2);
}

std::vector<TUpdOp> TupdateMgr::WidenStructname() {
  const TUpdOp widen =
      UpdModify("zantorlog", {"structname", "varchar2(16)"}, "alter table zantorlog modify(structname varchar2(16))");
  // The service log's first layout has no structname, so widening it fails and every call
  // logged later loses its form name; PostgreSQL's and MySQL's branches make the column where
  // it is missing.
  if (Engine() != TUpdEngine::Postgre && Engine() != TUpdEngine::MySql) return {widen};
  return {UpdAdd("zantorlog", {"structname", "varchar2(16)"}), widen};
}

void TupdateMgr::alterzantorlogtable() {
  gf().DoDebug->Msg("Altering zantorlog table");
  if (!qrv->TableFound("zantorlog")) return;
  RunOps(WidenStructname(), TTrace::B2);
}

void TupdateMgr::CreateAlterZantorLogTable() {
  gf().DoDebug->Msg("Creating/Altering zantorlog tables");
  if (!qrv->TableFound("zantorlog")) {
    RunOps({UpdCreate(kServiceLog)}, TTrace::B2);
    return;
  }
  std::vector<TUpdOp> ops = WidenStructname();
  for (auto& op : std::vector<TUpdOp>{UpdAdd("zantorlog", {"recordid", "numeric(15)"}), UpdAdd("zantorlog", {"timetaken", "numeric(10)"}),
          UpdAdd("zantorlog", {"servicename", "varchar2(50)"}), UpdAdd("zantorlog", {"serviceresult", "varchar2(200)"})})
    ops.push_back(op);
  RunOps(ops, TTrace::B2);
}

void TupdateMgr::CreateAlterZnAuditTable() {
  gf().DoDebug->Msg("Creating/Altering ZnAudit tables");
  if (!qrv->TableFound("znaudit")) {
    RunOps({UpdCreate(Audit(true))}, TTrace::B2);
    return;
  }
  RunOps({UpdAdd("znaudit", {"ip", "varchar2(20)"}), UpdAdd("znaudit", {"mac", "varchar2(20)"}),
          UpdAdd("znaudit", {"other", "varchar2(200)"}), UpdAdd("znaudit", {"nologout", "varchar2(1)"}),
          UpdSame("update znaudit set nologout='F'")},
         TTrace::B2);
}

void TupdateMgr::AddMacidInZnAuditTable() {
  gf().DoDebug->Msg("Creating/Altering ZnAudit tables");
  if (qrv->TableFound("znaudit"))
    RunOps({UpdAdd("znaudit", {"mac", "varchar2(20)"})}, TTrace::B2);
  else
    RunOps({UpdCreate(Audit(true))}, TTrace::B2);
}

void TupdateMgr::alterzantorlogtablefordbtime() {
  gf().DoDebug->Msg("Altering zantorlog table");
  if (!qrv->TableFound("zantorlog")) return;
  RunOps({UpdAdd("zantorlog", {"dbtimetaken", "numeric(10)"})}, TTrace::B2);
}

void TupdateMgr::CreateTableForSQLPerfomance() {
  const TUpdEngine e = ConnEngine();
  const TUpdTable t = {Qualified("znsql_perf", e),
                       {{"sessionid", "varchar2(30)"},
                        {"username", "varchar2(50)"},
                        {"calledon", "date"},
                        {"structname", "varchar2(16)"},
                        {"recordid", "numeric(15)"},
                        {"timetaken", "numeric(10)"},
                        {"dbtimetaken", "numeric(10)"},
                        {"servicename", "varchar2(50)"},
                        {"serviceresult", "varchar2(200)"},
                        {"callfinished", "date"},
                        {"query_details", "nclob"},
                        {"querytimetaken", "numeric(10)"}},
                       {}};
  RunOps({UpdCreate(t)}, e, TTrace::B3);
}

void TupdateMgr::CreateTableForReportJobs() {
  const TUpdEngine e = ConnEngine();
  const TUpdTable t = {Qualified("QRV_REPORTJOBS", e),
                       {{"JOBID", "NUMBER(10)", "", "NOT NULL"},
                        {"JOBDATE", "DATE"},
                        {"IVIEWNAME", "VARCHAR2(8)"},
                        {"IVIEWPARAMS", "VARCHAR2(500)"},
                        {"TRANSID", "VARCHAR2(5)"},
                        {"RECORDID", "NUMBER(16)"},
                        {"STATUS", "NUMBER(1)"},
                        {"ERRORMESSAGE", "VARCHAR2(1000)"},
                        {"SENTON", "DATE"},
                        {"FILEPATH", "VARCHAR2(100)"},
                        {"TABLENAME", "VARCHAR2(30)"}},
                       {}};
  RunOps({UpdCreate(t)}, e, TTrace::B3);
}

}  // namespace qrv
