// Update steps of the numbering tables, the connection-number counter and the language
// tables.

#include "database/uConnect.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

const TUpdOp kWidenUserPrefix =
    UpdModify("usersequence", {"prefix", "varchar2(30)"}, "alter table usersequence modify prefix varchar2(30)");
const TUpdOp kWidenPrefix =
    UpdModify("sequence", {"prefix", "varchar2(30)"}, "alter table sequence modify prefix varchar2(30)");

}  // namespace

void TupdateMgr::createusersequencetable() {
  gf().DoDebug->Msg("Executing createusersequencetable");
  const TUpdEngine e = ConnEngine();
  std::vector<std::string> list = UpdOpList(
      {UpdCreate({"usersequence",
                  {{"transtype", "varchar2(5)"}, {"fieldname", "varchar2(20)"}, {"uname", "varchar2(30)"},
                   {"prefix", "varchar2(4)"}},
                  {}},
                 "create table usersequence(transtype varchar2(5),fieldname varchar2(20),uname varchar2(30),prefix "
                 "varchar2(4))")},
      e);
  if (Lacks("sequence")) return RunList(list, TTrace::B2);
  list.push_back(UpdOpSql(kWidenPrefix, e));
  const std::string columns = "seq_unique unique(transtype,fieldname,prefix,prefixfield)";
  if (e == TUpdEngine::Oracle) {
    list.push_back("alter table sequence add constraints " + columns);
  } else if (e != TUpdEngine::Postgre ||
             OpenQuery("select conname from pg_constraint where conname = 'seq_unique'")->eof()) {
    // PostgreSQL has no guard of its own for a constraint: it is added only when missing.
    list.push_back("alter table sequence add constraint " + columns);
  }
  RunList(list, TTrace::B2);
}

void TupdateMgr::altersequencetable() {
  gf().DoDebug->Msg("Executing altersequencetable");
  std::vector<TUpdOp> ops = {kWidenUserPrefix};
  if (!Lacks("sequence")) ops.push_back(kWidenPrefix);
  RunOps(ops, ConnEngine(), TTrace::B2);
}

void TupdateMgr::languageupdate() {
  gf().DoDebug->Msg("Executing languageupdate");
  RunOps({UpdCreate({"znlangsource",
                     {{"LANGNAME", "VARCHAR2(15)"},
                      {"FONTCHARSET", "VARCHAR2(25)"},
                      {"FONTNAME", "VARCHAR2(25)"},
                      {"FONTSIZE", "NUMBER"}},
                     {}},
                    "create table znlangsource( LANGNAME  VARCHAR2(15), FONTCHARSET VARCHAR2(25), FONTNAME "
                    "VARCHAR2(25), FONTSIZE NUMBER)"),
          UpdAdd("znlanguage", {"dispname", "varchar2(75)"})},
         ConnEngine(), TTrace::B2);
}

void TupdateMgr::CreateSequence() {
  gf().DoDebug->Msg("Creating ORACLE Sequence");
  const std::string engine = LowerCase(gf().RemoteLogin ? gf().remotedbType : connection().DbType);
  // The counter the database layer draws a connection number from: 1 to 9999, then 1 again.
  if (engine == "mariadb") {
    RunGuarded("create sequence connectno start with 1 minvalue 1 maxvalue 9999 increment by 1 nocache cycle",
               TTrace::B1);
    return;
  }
  switch (Engine()) {
    case TUpdEngine::Oracle:
      RunGuarded("CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE", TTrace::B1);
      break;
    case TUpdEngine::MsSql:
      if (!qrv->TableFound("ConnectNoSeq")) RunGuarded("create table ConnectNoSeq (cno int)", TTrace::B1);
      RunGuarded("insert ConnectNoSeq(cno) values (0)", TTrace::B1);
      RunGuarded("create procedure GetNextVal(@val as int OUTPUT) as begin UPDATE ConnectNoSeq SET cno = (case when "
                 "(cno > 9999) then  1 else cno + 1 end), @val = cno; end",
                 TTrace::B1);
      break;
    case TUpdEngine::Postgre:
      RunGuarded("create sequence if not exists connectnoseq minvalue 1 maxvalue 9999 start with 1 cycle", TTrace::B1);
      break;
    default:
      break;  // mysql: its counter comes from a step of its own
  }
}

void TupdateMgr::CreateAlterZnLanguageTable() {
  gf().DoDebug->Msg("Creating/Altering zantorlog tables");
  const TUpdEngine e = Engine();
  if (e == TUpdEngine::None) return;
  const bool msmy = e == TUpdEngine::MsSql || e == TUpdEngine::MySql;
  TUpdTable table = {"znlanguage",
                     {{"lngname", "VARCHAR2(25)"},
                      {"sname", msmy ? "VARCHAR2(15)" : "VARCHAR2(16)"},
                      {"fontname", "VARCHAR2(30)"},
                      {"fontsize", "number(3)"},
                      {"compname", "VARCHAR2(50)"},
                      {"compcaption", "VARCHAR2(50)"},
                      {"comphint", "VARCHAR2(25)"}},
                     {"sname", "lngname", "compname"}};
  if (!msmy) table.columns.push_back({"dispname", "varchar2(75)"});
  const TUpdOp op = qrv->TableFound("znlanguage")
                        ? UpdModify("znlanguage", {"compname", "varchar2(50)"}, "alter table znlanguage modify compname varchar2(50)")
                        : UpdCreate(table);
  RunOps({op}, e, TTrace::B2);
}

}  // namespace qrv
