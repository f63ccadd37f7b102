// Update steps of version 7.7: open connections, users, pages, tasks and packets get columns;
// the tables of schema names per form and of user delegations are made.

#include "database/uConnect.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::alterconnectiontable() {
  const std::string table = Qualified("connections", Engine());
  RunOps({UpdAdd(table, {"groupno", "numeric(7)"}), UpdAdd(table, {"userroles", "varchar2(250)"})}, TTrace::B2);
}

void TupdateMgr::createznschematable() {
  RunOps({UpdCreate({"znschema", {{"transid", "varchar2(5)"}, {"tablename", "varchar2(25)"}, {"schemaname", "varchar2(25)"}}, {}},
                    "create table znschema (transid varchar2(5), tablename varchar2(25), schemaname varchar2(25))")},
         TTrace::B2);
  // An error opening the list ends the step. Every run adds one row per form: no key stops it.
  auto ds = OpenQuery("select name from tstructs where blobno=1 ");
  const std::string type = LowerCase(connection().DbType);
  const std::string project = QuoteLiteral(type, connection().ProjectName);
  for (ds->first(); !ds->eof(); ds->next())
    RunGuarded("insert into znschema(transid,schemaname) values(" + QuoteLiteral(type, ds->fieldbyname("name").AsString()) +
                   "," + project + ")",
               TTrace::B2);
  ds->close();
}

void TupdateMgr::update7760() {
  gf().DoDebug->Msg("Executing upgradeZnPagesAndZnUsers");
  RunOps({UpdAdd("znpages", {"category", "varchar2(30)"}), UpdAdd("znusers", {"pageaccess", "varchar2(250)"}),
          UpdAdd("connections", {"pageaccess", "varchar2(250)"})},
         ConnEngine(), TTrace::B2);
}

void TupdateMgr::adddelegatetable() {
  // "50 BYTE" is Oracle's length semantics; the other engines count characters.
  static const TUpdTable kTable = {
      "ZNDELEGATEUSERS",
      {{"FROMUSER", "VARCHAR2(50)"}, {"TOUSER", "VARCHAR2(50)"}, {"FROMDATE", "DATE"}, {"TODATE", "DATE"}},
      {}};
  const std::string sql = UpdOpSql(UpdCreate(kTable,
                                             "CREATE TABLE ZNDELEGATEUSERS(FROMUSER  VARCHAR2(50 BYTE),  TOUSER    "
                                             "VARCHAR2(50 BYTE),  FROMDATE  DATE,  TODATE    DATE)"),
                                   Engine());
  gf().DoDebug->Msg("Creating zndelegateusers table");
  RunGuarded(sql, TTrace::B1);
}

void TupdateMgr::update7763() {
  gf().DoDebug->Msg("Executing upgradeZnTasks");
  const std::string sql = UpdOpSql(UpdAdd("zntasks", {"dueby", "date"}), ConnEngine());
  try {
    qrv->ExecSQL(sql, "", "", false);
  } catch (const std::exception& e) {
    CountFailureOf(e);
  }
}

void TupdateMgr::alterznusertable() {
  gf().DoDebug->Msg("Executing alterznusertable");
  std::vector<TUpdOp> ops = {UpdAdd("znusers", {"isfirsttime", "varchar2(1)"}),
                             UpdAdd("znusers", {"webskin", "varchar2(25)"}), UpdAdd("znusers", {"send", "varchar2(1)"}),
                             // the role type the workflow and the group routines read
                             UpdAdd("znusers", {"roletype", "varchar2(30)"})};
  if (!Lacks("znpkt")) ops.push_back(UpdAdd("znpkt", {"pktname", "varchar2(50)"}));
  RunOps(ops, ConnEngine(), TTrace::B2);
}

}  // namespace qrv
