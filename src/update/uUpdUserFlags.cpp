// Update steps of active flags, constraint messages, sites, the import flag, the project's own
// schema row, print parameters with form locks, and the log of definition changes.

#include "database/uConnect.h"
#include "database/uSqlLiteral.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::addactiveflag() {
  gf().DoDebug->Msg("Executing alterznusertable");
  RunOps({UpdAdd("znusers", {"actflag", "varchar2(1)"}), UpdAdd("znuseraccess", {"actflag", "varchar2(1)"}),
          UpdAdd("znusergroups", {"actflag", "varchar2(1)"}), UpdDrop("znpages", "webpage"),
          // the group flag the group routines read
          UpdAdd("znusergroups", {"active", "varchar2(1)"})},
         ConnEngine(), TTrace::B2);
}

void TupdateMgr::createznconstraints() {
  // PostgreSQL names run to 63 characters.
  RunOps({UpdCreate({"znconstraints",
                     {{"constraint_name", "varchar2(30)", "varchar(63)", "unique"}, {"msg", "varchar2(200)"}},
                     {}},
                    "create table znconstraints (constraint_name varchar2(30) unique,msg varchar2(200))")},
         TTrace::B2);
}

void TupdateMgr::createznsites() {
  gf().DoDebug->Msg("Creating znsites table");
  RunOps({UpdCreate({"znsites", {{"sitename", "varchar2(100)"}, {"siteno", "number(3)"}}, {}},
                    "create table znsites(sitename varchar2(100),siteno number(3))")},
         TTrace::B1);
}

void TupdateMgr::createcolumnimportstruct() {
  gf().DoDebug->Msg("Creating znsites table");
  RunOps({UpdAdd("Znusers", {"ImportStruct", "varchar2(1)"}), UpdSame("update znusers set ImportStruct = build")},
         TTrace::B2);
}

void TupdateMgr::deletefromznschema() {
  // "delete <table>" without "from" is Oracle's and MS SQL's form only.
  const TUpdEngine e = Engine();
  const std::string project =
      QuoteLiteral(LowerCase(connection().DbType), LowerCase(connection().ProjectName));
  const std::string verb = e == TUpdEngine::Oracle || e == TUpdEngine::MsSql ? "delete znschema" : "delete from znschema";
  RunGuarded(verb + " where " + gf().SQLLower + "(schemaname) = " + project, TTrace::B1);
}

void TupdateMgr::createprintprmstable() {
  gf().DoDebug->Msg("Creating PrintPrms table");
  RunOps({UpdCreate({"printprms", {{"iview", "varchar2(30)", "", "primary key"}, {"prms", "varchar2(250)"}}, {}},
                    "Create table printprms (iview varchar2(30) primary key, prms varchar2(250))"),
          UpdCreate({"structlock", {{"sname", "varchar2(20)"}, {"cno", "varchar2(4)"}, {"lockedon", "varchar2(25)"}}, {"sname"}},
                    "create table structlock(sname varchar2(20),cno varchar2(4), lockedon varchar2(25), primary "
                    "key(sname))")},
         TTrace::B2);
}

void TupdateMgr::createtableforpromotion() {
  gf().DoDebug->Msg("Creating structchanges");
  if (qrv->TableFound("structchanges")) return;
  RunOps({UpdCreate({"structchanges",
                     {{"transid", "varchar2(5)"},
                      {"username", "varchar2(30)"},
                      {"changedon", "date"},
                      {"sqltext", "varchar2(3000)"}},
                     {}},
                    "create table structchanges(transid varchar2(5),username varchar2(30),changedon date,sqltext "
                    "varchar2(3000))")},
         TTrace::B1);
}

}  // namespace qrv
