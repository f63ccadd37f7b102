// Update steps of the approval workflow: delegated tasks and the task and attachment columns.

#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::adddelegatedtaskstable() {
  // UpdOpSql turns the described table into one statement for the engine in use. RunGuarded counts
  // an error instead of raising it, so a failed create does not end the update run.
  const std::string sql = UpdOpSql(
      UpdCreate({"znDelegatedTasks",
                 {{"fromuser", "varchar2(30)"},
                  {"sname", "varchar2(5)"},
                  {"recordid", "numeric(16)"},
                  {"Delegated", "varchar2(1)"},
                  {"del_user", "varchar2(30)"}},
                 {}},
                "create table znDelegatedTasks (fromuser varchar2(30),sname varchar2(5), recordid "
                "numeric(16,0),Delegated varchar2(1),del_user varchar2(30))"),
      Engine());
  gf().DoDebug->Msg("Creating zndelegatedtasks table");
  // With B1 only an error text is traced; B2, used for app_level below, traces the statement and
  // its result as well.
  RunGuarded(sql, TTrace::B1);
}

void TupdateMgr::alterzntaskstable() {
  gf().DoDebug->Msg("Executing alterzntaskstable");
  // numeric(3) on Oracle too, as written.
  RunOps({UpdAdd("zntasks", {"app_level", "numeric(3)"}, "alter table zntasks add app_level numeric(3)")},
         TTrace::B2);
}

void TupdateMgr::CreateReportingTo() {
  const std::string sql = UpdOpSql(UpdAdd("zntasks", {"reportingto", "varchar2(30)"}), Engine());
  gf().DoDebug->Msg("Creating Reportingto field in zntasks table");
  RunGuarded(sql, TTrace::B1);
}

void TupdateMgr::AlterAttachWorkflowTbl() {
  gf().DoDebug->Msg("Altering znattachworkflow table");
  // Each column is an operation of its own, so a project that already has wf_Cancel can still get
  // wf_Edit and subtype.
  RunOps({UpdAdd("ZnAttachWorkflow", {"wf_Cancel", "varchar2(1)"}), UpdAdd("ZnAttachWorkflow", {"wf_Edit", "varchar2(1)"}),
          UpdAdd("ZnAttachWorkflow", {"subtype", "varchar2(50)"})},
         TTrace::B1);
}

// Goes through the forms one by one; an error in one form is traced, counted and left behind, and
// the next form follows.
void TupdateMgr::AddFormColumns(const std::vector<TFormColumn>& columns) {
  for (const std::string& row : FormNames()) {
    const std::string name = Trim(row);
    try {
      LoadDefinition(name);
      std::string table = sdef->PrimaryTable;
      StepProgress();
      // The key comes from the bare table name, before the schema is put in front: schema demo and
      // table orders give the key ordersid and the table demo.orders.
      const std::string key = table + "id";
      if (!sdef->SchemaName.empty()) table = sdef->SchemaName + "." + table;
      // A form without a primary table has nothing to add to; the probe checks the name.
      if (!sdef->PrimaryTable.empty() && qrv->TableFound(table)) {
        // The key goes into the query text unquoted, so it has to pass as an identifier first.
        CheckSqlIdentifier(key, "column");
        // The result set serves only for its field list; its rows are not read.
        auto rx = OpenQuery("select * from " + table + " where " + key + "=0");
        for (const TFormColumn& c : columns)
          if (!rx->findfield(c.probe)) CreateFieldCounted(table, c.name, c.type, c.width, 0);
      }
    } catch (const std::exception& e) {
      gf().DoDebug->Msg(std::string(e.what()) + " transid :" + name);
      CountFailureOf(e);
    }
    // Runs after success and failure alike, so no definition is held over to the next form.
    sdef.reset();
  }
}

void TupdateMgr::createappslevelcolumn() {
  AddFormColumns({{"Wkid", "Wkid", "c", 15},
                  {"App_level", "App_level", "n", 3},
                  {"App_desc", "App_desc", "n", 1},
                  {"app_slevel", "app_slevel", "n", 3},
                  {"cancelremarks", "cancelremarks", "c", 150}});
  // A rerun ends here once the table exists; the form columns above are probed on each run.
  if (qrv->TableFound("znconstraints")) return;
  // PostgreSQL names run to 63 characters.
  const TUpdEngine e = Engine();
  const char* columns = e == TUpdEngine::Postgre ? "constraint_name varchar(63), msg varchar(200)"
                        : e == TUpdEngine::MsSql || e == TUpdEngine::MySql
                            ? "constraint_name varchar(30), msg varchar(200)"
                            : "constraint_name varchar2(30), msg varchar2(200)";
  CreateTableCounted("znconstraints", columns);
}

void TupdateMgr::createwfrolescolumn() { AddFormColumns({{"WFRoles", "wfroles", "c", 250}}); }

}  // namespace qrv
