// Update steps of versions 7.5 and 7.6: list views, form relations, captions per language,
// the calendar, role access rights, the error log and fill-grid sizes; CreatelViewTable also
// retires the old roles table and runs the inbox, definition and image conversions.

#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// The language tables differ in two widths only.
TUpdTable LanguageTable(const char* name, const char* caption, const char* hint) {
  return {name,
          {{"lngname", "VARCHAR2(25)"},
           {"sname", "VARCHAR2(15)"},
           {"fontname", "VARCHAR2(30)"},
           {"fontsize", "number(3)"},
           {"compname", "VARCHAR2(30)"},
           {"compcaption", caption},
           {"comphint", hint}},
          {"sname", "lngname", "compname"}};
}

// CreatelViewTable's tables in their order, each engine in its own types.
const std::vector<TUpdTable>& ListViewTables() {
  static const std::vector<TUpdTable> tables = {
      {"lviews",
       {{"name", "varchar2(15)"}, {"caption", "varchar2(50)"}, {"username", "varchar2(30)"}, {"props", "Nclob"},
        {"blobno", "numeric(3)"}, {"updatedon", "varchar2(25)"}, {"readonly", "varchar2(1)"},
        {"updusername", "varchar2(25)"}},
       {"name", "username", "blobno"}},
      {"znrelations",
       {{"mstruct", "varchar2(5)"}, {"dstruct", "varchar2(5)"}, {"mfield", "varchar2(50)"},
        {"dfield", "varchar2(50)"}, {"skey", "varchar2(1)"}},
       {}},
      LanguageTable("znlanguage", "VARCHAR2(50)", "VARCHAR2(25)"),
      LanguageTable("znpdflanguage", "VARCHAR2(100)", "VARCHAR2(1)"),
      {"qrvcal",
       {{"QRVCALID", "NUMBER(38)"},     {"FENNICDOC", "CHAR(1)"},    {"APPROVAL", "NUMBER(38)"},
        {"APPROVALSTATUS", "CHAR(1)"},  {"MAXAPPROVED", "NUMBER(2)"}, {"CANCEL", "CHAR(1)"},
        {"SOURCEID", "NUMBER(38)"},     {"MAPNAME", "VARCHAR2(20)"}, {"STDATE", "DATE"},
        {"STTIME", "VARCHAR2(10)"},     {"ENDDATE", "DATE"},          {"ENDTIME", "VARCHAR2(10)"},
        {"TASK", "VARCHAR2(80)"},       {"RECORDID", "NUMBER(15)"},  {"ACTIVE", "VARCHAR2(10)"},
        {"STATUS", "VARCHAR2(20)"},     {"INV", "VARCHAR2(20)"},      {"TRANSID", "VARCHAR2(5)"},
        {"UNAMEID", "NUMBER(15)"},      {"PAGENAME", "VARCHAR2(30)"}},
       {}},
      {"znuseraccess",
       {{"rname", "VARCHAR2(20)"}, {"sname", "VARCHAR2(15)"}, {"stype", "VARCHAR2(1)"}, {"props", "Nclob"},
        {"blobno", "numeric(3)"}, {"updatedon", "varchar(25)"}},
       {"rname", "stype", "sname"}},
  };
  return tables;
}

}  // namespace

void TupdateMgr::CreatelViewTable() {
  gf().DoDebug->Msg("Executing CreatelviewTable");
  const TUpdEngine e = Engine();
  auto run = [&](const std::string& sql) {
    qrv->ExecSQL(sql, "", "", false);
    gf().DoDebug->Msg("Firing SQL " + sql + " <OK>");
    NoteStatement(sql);
  };
  // Unguarded: an error here ends the step, before the conversions.
  for (const auto& t : ListViewTables())
    if (!qrv->TableFound(t.name)) run(UpdCreateTableSql(t, e));
  if (qrv->TableFound("znroles")) run("DROP TABLE znroles");
  if (qrv->TableFound("znusers")) run("UPDATE znusers set usergroup = 'default',groupno=1 where username='admin'");
  UpdateInbox();
  upgradetstruct();
  ImageUpdate();
  if (Lacks("sequence")) {
    // The numbering table of the forms' auto-numbers, which the store and the evaluator read and
    // no other program makes: made here with the columns the later steps do not add.
    try {
      run(UpdCreateTableSql({"SEQUENCE",
                             {{"sequenceid", "number(16)"},
                              {"prefix", "varchar2(30)"},
                              {"transtype", "varchar2(5)"},
                              {"fieldname", "varchar2(30)"},
                              {"activesequence", "varchar2(1)"},
                              {"description", "varchar2(250)"},
                              {"lastno", "number(16)"}},
                             {}},
                            e));
    } catch (const std::exception& ex) {
      CountFailureOf(ex);
      return;
    }
  }
  // The column is there on a project updated before: that error is expected and not traced.
  try {
    qrv->ExecSQL(UpdOpSql(UpdAdd("SEQUENCE", {"PREFIXFIELD", "VARCHAR2(30)"},
                                 "ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))"),
                          Engine()),
                 "", "", false);
  } catch (const std::exception& e) {
    CountFailureOf(e);
  }
}

void TupdateMgr::upgradeTree() {
  gf().DoDebug->Msg("Executing upgradeTree");
  RunOps({UpdAdd("qrvtreeviews", {"img", "varchar2(75)"}), UpdAdd("qrvtreeviews", {"type", "varchar2(1)"}),
          UpdAdd("qrvtreeviewdetails", {"IMG", "varchar2(75)"}), UpdAdd("qrvtreeviewdetails", {"TYPE", "varchar2(1)"})},
         ConnEngine(), TTrace::B2);
}

void TupdateMgr::upgradeRelation() {
  gf().DoDebug->Msg("Executing upgradeRelation");
  std::vector<TUpdOp> ops = {UpdAdd("znrelations", {"rtype", "varchar2(2)"}),
                             UpdSame("update znrelations set rtype = 'md'")};
  if (!Lacks("sequence"))
    for (auto& op : {UpdAdd("sequence", {"noofdigits", "numeric(2,0)"}), UpdSame("update sequence set noofdigits = 6")})
      ops.push_back(op);
  RunOps(ops, ConnEngine(), TTrace::B2);
}

void TupdateMgr::CreateErrorLogtable() {
  // No key: the database layer writes one row per error, and two of one user in one second
  // are two rows.
  RunOps({UpdCreate({"znerrorlog",
                     {{"username", "varchar2(15)"},
                      {"eventdate", "date"},
                      {"sname", "varchar2(15)"},
                      {"actname", "varchar2(15)"},
                      {"errormsg", "varchar2(250)"}},
                     {}},
                    "create table znerrorlog(username varchar2(15),eventdate date, sname varchar2(15),actname "
                    "varchar2(15) , errormsg varchar2(250)) ")},
         TTrace::B1);
}

void TupdateMgr::createfillgriddeftable() {
  gf().DoDebug->Msg("Creating FillGridDef table");
  RunOps({UpdCreate({"fillgriddef",
                     {{"transid", "varchar2(5)"},
                      {"fg_name", "varchar2(50)"},
                      {"formsize", "varchar2(30)"},
                      {"colsize", "varchar2(150)"}},
                     {}},
                    "create table fillgriddef(transid varchar2(5), fg_name varchar2(50),  formsize varchar2(30), "
                    "colsize varchar2(150))")},
         TTrace::B1);
}

}  // namespace qrv
