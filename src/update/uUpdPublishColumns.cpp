// Update steps of 9.6 to 9.9 that add columns to the publishing properties, the users, the
// workflow tables and the connection log, and rekey the workflow attachments.

#include <optional>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::AddFieldsInPublishPropsTableForCloud() {
  // The texts stand in a fixed order: Oracle, MS SQL, MySQL, PostgreSQL. Two of them in the wrong
  // order would still compile. MS SQL takes the column list without parentheses, while Oracle
  // needs them for several columns.
  const TUpdTexts t = {
      "alter table Publishprops add (appid varchar2(20), masterdataapiurl varchar2(255), publishappapiurl varchar2(255))",
      "alter table Publishprops add appid varchar(20), masterdataapiurl varchar(255), publishappapiurl varchar(255)",
      "alter table Publishprops add (appid varchar(20), masterdataapiurl varchar(255), publishappapiurl varchar(255))",
      UpdAddColumnsPgSql("Publishprops", {{"appid", "varchar2(20)"},
                                          {"masterdataapiurl", "varchar2(255)"},
                                          {"publishappapiurl", "varchar2(255)"}})};
  const std::string sql = UpdTextFor(t, ConnectionUpdEngine(connection()));
  // An engine without a text gives an empty statement, and then nothing is sent.
  if (!sql.empty()) RunGuarded(sql, TTrace::B2);
}

void TupdateMgr::AddFieldsInPublishPropsTable() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  // Has to come first, because the two texts go into RunList below without a check for empty ones.
  if (e == TUpdEngine::None) return;
  // cloudflag has a statement of its own, apart from the four descriptive columns. A project that
  // already has the flag can still get the others, which a single ALTER TABLE would refuse
  // together with it.
  const TUpdTexts flag = {"alter table Publishprops add cloudflag varchar2(1) default('O')",
                          "alter table Publishprops add cloudflag varchar(1) default('O')",
                          "alter table Publishprops add cloudflag varchar(1) default 'O'",
                          UpdAddColumnsPgSql("Publishprops", {{"cloudflag", "varchar2(1)", "", "default 'O'"}})};
  const TUpdTexts texts = {
      "alter table Publishprops add (title varchar2(100), descr Nclob, dtldescr Nclob, userid varchar2(255))",
      "alter table Publishprops add title varchar(100), descr varchar(max), dtldescr varchar(max), userid varchar(255)",
      "alter table Publishprops add (title varchar(100), descr TEXT, dtldescr TEXT, userid varchar(255))",
      UpdAddColumnsPgSql("Publishprops", {{"title", "varchar2(100)"},
                                          {"descr", "Nclob"},
                                          {"dtldescr", "Nclob"},
                                          {"userid", "varchar2(255)"}})};
  RunList({UpdTextFor(flag, e), UpdTextFor(texts, e)}, TTrace::B2);
}

void TupdateMgr::AddDebugFldInZnusersTable() {
  gf().DoDebug->Msg("Creating/Altering Znusers tables");
  // The check protects the values as much as the column. Without it, a later run would set debug
  // back to 'T' for users whose flag has been switched off in the meantime.
  if (qrv->FieldFound("debug", "znusers")) return;
  // The new flag is switched on once, for the users there are when it is added.
  RunOps({UpdAdd("znusers", {"debug", "varchar2(1)"}), UpdSame("update znusers set debug='T'")}, TTrace::B2);
}

void TupdateMgr::AddFieldsInZnWorkflowTable() {
  const TUpdTexts t = {
      "Alter table znworkflow add (appemail varchar2(1),mailcontent clob,chkms varchar2(1),url varchar2(200),attach "
      "varchar2(75),auth varchar2(1), wf_reapproval varchar2(1))",
      "Alter table znworkflow add appemail varchar(1),mailcontent text,chkms varchar(1),url varchar(200),attach "
      "varchar(75),auth varchar(1), wf_reapproval varchar(1)",
      "Alter table znworkflow add (appemail varchar(1),mailcontent text,chkms varchar(1),url varchar(200),attach "
      "varchar(75),auth varchar(1),wf_reapproval varchar(1))",
      UpdAddColumnsPgSql("znworkflow", {{"appemail", "varchar2(1)"},
                                        {"mailcontent", "clob"},
                                        {"chkms", "varchar2(1)"},
                                        {"url", "varchar2(200)"},
                                        {"attach", "varchar2(75)"},
                                        {"auth", "varchar2(1)"},
                                        {"wf_reapproval", "varchar2(1)"}})};
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string sql = UpdTextFor(t, e);
  // With no text for the engine, the step ends here, and the attachment table below is left alone
  // too.
  if (sql.empty()) return;
  // The result is not looked at: a refusal here, for instance because one of the seven columns
  // exists, does not keep the flag from being added to znattachworkflow.
  RunGuarded(sql, TTrace::B2);
  // The workflow reads the re-approval flag per attached form as well.
  RunOps({UpdAdd("znattachworkflow", {"wf_reapproval", "varchar2(1)"})}, e, TTrace::B2);
}

void TupdateMgr::AlterConstraintsinZnAttachWorkflowTable() {
  gf().DoDebug->Msg("Creating/Altering constraints for znattchworkflow table");
  const TUpdEngine e = ConnectionUpdEngine(connection());
  // The key the workflow designer updates attachments by.
  const std::string add = "ALTER TABLE znattachworkflow ADD CONSTRAINT pk__znattach_wkidtransid PRIMARY KEY (wkid,transid)";
  // MySQL calls each primary key PRIMARY whatever name the constraint was given, so the drop there
  // names none. MS SQL and Oracle drop by name, and it is the name that add gives, so a repeated
  // run replaces the key this step made.
  if (e == TUpdEngine::MySql) {
    RunList({"ALTER TABLE znattachworkflow DROP PRIMARY KEY", add}, TTrace::B2);
  } else if (e == TUpdEngine::MsSql || e == TUpdEngine::Oracle) {
    RunList({"ALTER TABLE znattachworkflow DROP CONSTRAINT pk__znattach_wkidtransid", add}, TTrace::B2);
  } else if (e == TUpdEngine::Postgre) {
    // The key goes by the name the catalogue gives, and the new one replaces it in one
    // transaction: a refused key leaves the old one in place.
    auto key = OpenQuery("select conname from pg_catalog.pg_constraint where conrelid = to_regclass('znattachworkflow') "
                         "and contype = 'p'");
    std::vector<std::string> list;
    if (!key->eof()) {
      const std::string name = key->Fields()[0].AsString();
      // The name comes from the catalogue and is joined into the statement as text, so it is
      // checked as an identifier before it is used.
      CheckSqlIdentifier(name, "constraint");
      list.push_back("ALTER TABLE znattachworkflow DROP CONSTRAINT " + name);
    }
    list.push_back(add);
    std::optional<TTransactionScope> scope;
    // Opens a transaction only when none is running. Inside a caller's transaction scope stays
    // empty, and committing or rolling back is left to that caller.
    if (!qrv->dbm->InTransaction()) scope.emplace(*qrv->dbm, gf().connectionname);
    bool ok = true;
    // ok && stops at the first refusal. If the drop is refused, the new key is not tried and
    // RollBack follows; if the drop passes and the new key is refused, for instance over duplicate
    // pairs of wkid and transid, RollBack brings the old key back.
    for (const std::string& sql : list) ok = ok && RunGuarded(sql, TTrace::B2);
    if (scope) {
      if (ok)
        scope->Commit();
      else
        scope->RollBack();
    }
  }
}

void TupdateMgr::AlterConnectionAndLogTable() {
  gf().DoDebug->Msg("Creating/Altering connections and zantorlog tables");
  // The first column has no written Oracle text, so it is described by name and type alone for
  // each engine; the second carries its own. The two tables do not depend on each other.
  RunOps({UpdAdd("connections", {"ip", "varchar2(20)"}),
          UpdAdd("zantorlog", {"db_conntime", "numeric(10)"}, "alter table zantorlog add db_conntime numeric(10)")},
         TTrace::B2);
}

}  // namespace qrv
