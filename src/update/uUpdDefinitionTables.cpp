// Update steps of 8.9 to 9.5 on the tables that hold definitions: the stamp columns, the
// cancel columns of tracked forms' history tables, the custom views stored per list view,
// user and form, the custom data types and the mass-update tables.

#include <optional>
#include <set>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::AlterStructTables() {
  gf().DoDebug->Msg("Executing AlterStructTables");
  const TUpdEngine e = ConnEngine();
  std::vector<std::string> list;
  for (const char* table : {"tstructs", "iviews", "znpages", "pdfprops", "lviews", "znprops", "printprops", "qrvtree",
                            "znworkflow", "zncustomviews"}) {
    const bool lviews = std::string(table) == "lviews";
    std::string sql = std::string("alter table ") + table + (e == TUpdEngine::MySql ? " " : " add ");
    if (e == TUpdEngine::Postgre) {
      std::vector<TUpdColumn> cols;
      if (lviews) cols.push_back({"transid", "varchar2(5)"});
      for (const auto& c : UpdStampColumns()) cols.push_back(c);
      list.push_back(UpdAddColumnsPgSql(table, cols));
      continue;
    }
    const char* type = e == TUpdEngine::Oracle ? " varchar2(25)" : " varchar(25)";
    const char* each = e == TUpdEngine::MySql ? "add column " : "";
    if (e == TUpdEngine::Oracle) sql += "(";
    if (lviews) sql += std::string(each) + "transid " + (e == TUpdEngine::Oracle ? "varchar2(5)" : "varchar(5)") + ",";
    const auto& stamps = UpdStampColumns();
    for (size_t i = 0; i < stamps.size(); ++i) sql += std::string(i ? ", " : "") + each + stamps[i].name + type;
    if (e == TUpdEngine::Oracle) sql += ")";
    list.push_back(sql);
  }
  RunList(list, TTrace::B2);
}

void TupdateMgr::alterhistorytable() {
  for (const std::string& name : FormNames()) {
    std::string history = Trim(name) + "history";
    LoadDefinition(name);
    if (!sdef->SchemaName.empty()) history = sdef->SchemaName + "." + history;
    if (sdef->track && qrv->TableFound(history)) {
      auto rx = OpenQuery("select * from " + history + " where 1=2");
      if (!rx->findfield("CANCELTRANS")) CreateFieldCounted(history, "CANCELTRANS", "c", 1, 0);
      if (!rx->findfield("CANCELREMARKS")) CreateFieldCounted(history, "CANCELREMARKS", "c", 250, 0);
    }
    sdef.reset();
  }
}

// The conversion is resumable: tmp_zncustomviews stands from the moment the old documents are
// copied until every custom view of the copy is stored again under its list view, and a run
// that finds it standing converts again from it. The copy, the columns, the emptying and the
// new key come first, in that order (on PostgreSQL in one transaction), so that a run that
// stops among them leaves either the old table or a copy to go on from.
void TupdateMgr::AlterZnCustomviewsTable() {
  if (!qrv->TableFound("zncustomviews")) return;
  const bool copied = qrv->TableFound("tmp_zncustomviews");
  auto probe = OpenQuery("select * from zncustomviews where 1=2");
  const bool columns = probe->findfield("transid") && probe->findfield("username");
  probe.reset();
  if (columns && !copied) return;  // converted
  if (!columns ? !StartCustomViewsConversion(copied) : !RemoveUncopiedCustomViews()) return;
  if (ConvertCustomViews()) {
    RunGuarded("drop table tmp_zncustomviews", TTrace::B1);
  } else {
    gf().DoDebug->Msg("The custom views are not all converted: tmp_zncustomviews is kept for the next run");
  }
}

std::vector<std::string> TupdateMgr::CustomViewsRekey() {
  const TUpdEngine e = LowerConnectionUpdEngine(connection());
  std::vector<std::string> rekey;
  std::string key = "PK_ZNCUSTOMVIEWS_00001";
  if (e == TUpdEngine::MsSql || e == TUpdEngine::Postgre) {
    // The key goes by the name the catalogue gives; a table without one takes the default.
    auto ds = OpenQuery(e == TUpdEngine::MsSql
                            ? "SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc "
                              "LIKE 'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'zncustomviews'"
                            : "select conname as NameofConstraint from pg_catalog.pg_constraint where conrelid = "
                              "to_regclass('zncustomviews') and contype = 'p'");
    if (!ds->eof() && !ds->Fields()[0].AsString().empty()) {
      const std::string name = ds->Fields()[0].AsString();
      CheckSqlIdentifier(name, "constraint");
      rekey.push_back("alter table zncustomviews drop constraint " + name);
      if (e == TUpdEngine::MsSql) key = name;
    }
  } else {
    rekey.push_back("alter table zncustomviews drop primary key");
  }
  rekey.push_back("alter table zncustomviews add constraint " + key + " primary key (name,username,transid,blobno)");
  return rekey;
}

bool TupdateMgr::CountedCustomViewsRekey(std::vector<std::string>& rekey) {
  try {
    rekey = CustomViewsRekey();
    return true;
  } catch (const std::exception& ex) {
    gf().DoDebug->Msg(ex.what());
    CountFailureOf(ex);
    return false;
  }
}

bool TupdateMgr::StartCustomViewsConversion(bool staleCopy) {
  const TUpdEngine e = LowerConnectionUpdEngine(connection());
  std::vector<std::string> rekey;
  if (!CountedCustomViewsRekey(rekey)) return false;
  // PostgreSQL changes copy, columns, rows and key in one transaction.
  const bool own = e == TUpdEngine::Postgre && !qrv->dbm->InTransaction();
  // Off PostgreSQL a failed statement after the copy lets the list go on; there it ends the
  // transaction.
  const auto run = [&](const std::string& sql) { return RunGuarded(sql, TTrace::B1) || !own; };
  std::optional<TTransactionScope> scope;
  if (own) scope.emplace(*qrv->dbm, gf().connectionname);
  // A copy standing before the columns were added is of a start that stopped before it emptied
  // anything: the table still holds every row.
  bool ok = !staleCopy || run("drop table tmp_zncustomviews");
  // The rows are deleted only after their copy is made.
  ok = ok && RunGuarded(e == TUpdEngine::MsSql ? "select * into tmp_zncustomviews from zncustomviews"
                                               : "create table tmp_zncustomviews as select * from zncustomviews",
                        TTrace::B1);
  const int before = failures_;
  ok = ok && (AddMissingColumns("zncustomviews", {"transid,c,30,0", "username,c,30,0"}), failures_ == before || !own);
  ok = ok && run("delete from zncustomviews");
  for (const std::string& sql : rekey) ok = ok && run(sql);
  if (scope) {
    if (ok)
      scope->Commit();
    else
      scope->RollBack();
  }
  return ok;
}

bool TupdateMgr::RemoveUncopiedCustomViews() {
  // Rows without user and form are old documents, copied before the columns came: an earlier
  // run stopped before it emptied the table (engines whose statements commit one by one).
  auto old = OpenQuery("select count(*) from zncustomviews where username is null and transid is null");
  if (old->eof() || old->Fields()[0].AsInteger() == 0) return true;
  old.reset();
  std::vector<std::string> rekey;
  if (!CountedCustomViewsRekey(rekey)) return false;
  if (!RunGuarded("delete from zncustomviews where username is null and transid is null", TTrace::B1)) return false;
  for (const std::string& sql : rekey)
    if (!RunGuarded(sql, TTrace::B1)) return false;
  return true;
}

bool TupdateMgr::ConvertCustomViews() {
  bool complete = true;
  std::set<std::string> reported;  // a form's view without cond is reported once per run
  // The list of one literal is in parentheses, or no engine takes the query.
  auto views = OpenQuery("select name,username,transid from lviews where lower(username) not in (" +
                         QuoteLiteral(LowerCase(connection().DbType), "all") + ")");
  for (views->first(); !views->eof(); views->next()) {
    const std::string view = views->fieldbyname("name").AsString();
    const std::string user = views->fieldbyname("username").AsString();
    const std::string transid = views->fieldbyname("transid").AsString();
    if (transid.empty()) continue;
    try {
      XmlDocPtr doc = qrv->GetStructure("tmp_zncustomviews", "l" + transid, "l" + transid, "");
      if (XmlNode root = doc->Root()) {
        for (XmlNode child = root.last_child(); child;) {
          XmlNode previous = child.previous_sibling();
          if (child.type() == pugi::node_element) {
            XmlNode cond = ChildNode(child, "cond");
            if (!cond) {
              // Its list view is unknown: it fails alone and stays in the copy.
              complete = false;
              const std::string name = child.name();
              if (reported.insert(transid + "/" + name).second) {
                const std::string m = "The custom view " + name + " of l" + transid +
                                      " has no cond: it is kept in tmp_zncustomviews, stored under no list view";
                gf().DoDebug->Msg(m);
                gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uUpdateMgr", "AlterZnCustomviewsTable", m);
                CountFailure();
              }
              root.remove_child(child);
            } else if (LowerCase(Attr(cond, "name")) != LowerCase(view)) {
              root.remove_child(child);
            }
          }
          child = previous;
        }
      }
      qrv->SetStructure("zncustomviews", view, view, user, transid, "", *doc, false);
    } catch (const std::exception& ex) {
      complete = false;
      gf().DoDebug->Msg(ex.what());
      CountFailureOf(ex);
    }
  }
  return complete;
}

void TupdateMgr::CreateQrvCustomTypes() {
  if (qrv->TableFound("Qrv_CustomTypes")) return;
  const TUpdEngine e = ConnEngine();
  const TUpdTexts alter = {"Alter table QRVFLDS ADD CUSTOMDATATYPE VarChar2(15)",
                           "Alter table QRVFLDS ADD CUSTOMDATATYPE VarChar(15)",
                           "Alter table QRVFLDS ADD CUSTOMDATATYPE VarChar(15)",
                           UpdAddColumnsPgSql("qrvflds", {{"CUSTOMDATATYPE", "varchar2(15)"}})};
  const std::string msmy =
      "CREATE TABLE Qrv_CustomTypes(TypeName  varchar(15) , DataType  varchar(10), Width  Numeric(4), Deci Numeric(2))";
  const TUpdTexts create = {
      "CREATE TABLE Qrv_CustomTypes(TypeName  varchar2(15) , DataType  varchar2(10), Width  Number(4), Deci Number(2))",
      msmy, msmy,
      UpdCreateTableSql({"qrv_customtypes",
                         {{"TypeName", "varchar2(15)"}, {"DataType", "varchar2(10)"}, {"Width", "Number(4)"}, {"Deci", "Number(2)"}},
                         {}},
                        TUpdEngine::Postgre)};
  try {
    qrv->ExecSQL(UpdTextFor(alter, e), "", "", false);
    auto ds = qrv->dbm->GetXDS();
    ds->SetSqlText(UpdTextFor(create, e));
    ds->execsql();
    NoteStatement(UpdTextFor(create, e));
  } catch (const std::exception& ex) {
    gf().DoDebug->Msg(ex.what());
    CountFailureOf(ex);
  }
}

void TupdateMgr::CreateandAlterTablesForMassUpdate() {
  const TUpdEngine e = ConnEngine();
  const TUpdTable popDc = {"QrvPopDc",
                           {{"tstruct", "VARCHAR2(5)"},
                            {"dcname", "VARCHAR2(10)"},
                            {"frameno", "NUMBER(2)"},
                            {"PARENT", "VARCHAR2(5)"},
                            {"parentfield", "VARCHAR2(50)"},
                            {"heading", "VARCHAR2(50)"},
                            {"popcond", "VARCHAR2(75)"},
                            {"autoshow", "VARCHAR2(1)"},
                            {"autofill", e == TUpdEngine::MySql ? "TEXT" : "NCLOB"},
                            {"firmbind", "VARCHAR2(1)"},
                            {"keycols", "VARCHAR2(50)"},
                            {"dispfield", "VARCHAR2(25)"},
                            {"sumformat", "VARCHAR2(75)"},
                            {"delimiter", "VARCHAR2(1)"},
                            {"addrow", "VARCHAR2(1)"}},
                           {}};
  // The two frame tables: a key named after the table, then the standard columns.
  const auto frame = [e](const std::string& name) {
    const std::string id = e == TUpdEngine::Oracle ? "INTEGER" : "NUMERIC";
    return TUpdTable{name,
                     {{name + "ID", id, "numeric"},
                      {"CANCEL", "CHAR(1)"},
                      {"SOURCEID", id, "numeric"},
                      {"MAPNAME", "VARCHAR2(20)"},
                      {"USERNAME", "VARCHAR2(50)"},
                      {"MODIFIEDON", "DATE"},
                      {"CREATEDBY", "VARCHAR2(50)"},
                      {"CREATEDON", "DATE"},
                      {"WKID", "VARCHAR2(15)"},
                      {"APP_LEVEL", "NUMBER(3)"},
                      {"APP_DESC", "NUMBER(1)"},
                      {"APP_SLEVEL", "NUMBER(3)"},
                      {"CANCELREMARKS", "VARCHAR2(150)"},
                      {"WFROLES", "VARCHAR2(250)"}},
                     {}};
  };
  std::vector<std::string> list =
      UpdOpList({UpdCreate(popDc), UpdAdd("qrvflds", {"stype", "varchar2(1)"}, "alter table qrvflds add stype varchar2(1)"),
                 UpdCreate({"Qrv_AppMgr", {{"TSTRUCT", "VARCHAR2(5)"}, {"FNAME", "VARCHAR2(25)"}}, {}},
                           "Create TABLE Qrv_AppMgr(TSTRUCT VARCHAR2(5),FNAME VARCHAR2(25))"),
                 UpdAdd("znusers", {"appmanager", "varchar2(1)"}, "alter table znusers add appmanager varchar2(1)"),
                 UpdCreate(frame("Qrv__AppMgrMS1")), UpdCreate(frame("Qrv__AppMgrSS1")),
                 UpdSame("Update Znusers Set AppManager= 'T' Where Lower(UserName) = 'admin' ")},
                e);
  if (e == TUpdEngine::MsSql || e == TUpdEngine::MySql) list[2] = "Create TABLE Qrv_AppMgr(TSTRUCT VARCHAR(5),FNAME VARCHAR(25))";
  RunList(list, TTrace::B3);
}

}  // namespace qrv
