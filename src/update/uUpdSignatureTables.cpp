// Update steps of 9.6 for the digital signing of printed documents, the pages' link to the
// intelligent-view service and the web client's tables (menu icons, saved views, outgoing
// SMS, quick links). Nothing here writes a value into them; the report service's log-in
// details in ZnVariraviruzDet are its own (and secrets, like every password the platform keeps).

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// The five columns the signing settings and requests get for the mail and SMS texts.
std::vector<std::string> SignMailColumns(const std::string& prefix, const std::string& table, TUpdEngine e) {
  // The mail key references ZnDSignMail's key, so on MySQL and PostgreSQL it has its type.
  const std::string key = e == TUpdEngine::Oracle                                ? "NUMBER(16)"
                          : e == TUpdEngine::MySql || e == TUpdEngine::Postgre ? "BIGINT"
                                                                                 : "NUMERIC(16)";
  const std::string v = e == TUpdEngine::Oracle ? "VARCHAR2(" : "VARCHAR(";
  const std::string alter = "ALTER TABLE " + prefix + table;
  if (e == TUpdEngine::Postgre)
    return {alter + " ADD COLUMN IF NOT EXISTS QRVMAILID " + key + ", ADD COLUMN IF NOT EXISTS MAILID VARCHAR(30), "
                    "ADD COLUMN IF NOT EXISTS MOBILENO VARCHAR(10), ADD COLUMN IF NOT EXISTS SENDMAIL VARCHAR(1), "
                    "ADD COLUMN IF NOT EXISTS SENDSMS VARCHAR(1)"};
  return {alter + " ADD QRVMAILID " + key, alter + " ADD MAILID " + v + "30)", alter + " ADD MOBILENO " + v + "10)",
          alter + " ADD SENDMAIL " + v + "1)", alter + " ADD SENDSMS " + v + "1)"};
}

}  // namespace

bool TupdateMgr::PgConstraintFound(const std::string& name) {
  return !OpenQuery("select conname from pg_catalog.pg_constraint where conname = " + Quote(LowerCase(name)))->eof();
}

bool TupdateMgr::MyConstraintFound(const std::string& name) {
  return !OpenQuery("select constraint_name from information_schema.table_constraints where constraint_schema = "
                    "database() and constraint_name = " + Quote(name))
              ->eof();
}

void TupdateMgr::AddStructureForDigitalSignature() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string P = connection().ProjectName + ".";
  std::vector<std::string> list;
  switch (e) {
    case TUpdEngine::MySql:
      list = {"CREATE TABLE ZnDSignConfig(STRANSID VARCHAR(5), DOCTYPE VARCHAR(30), PRINTDOCNAME VARCHAR(50), "
              "DOCNAMEFIELD VARCHAR(50), USERNAME VARCHAR(30), ROLENAME VARCHAR(50), ORDNO NUMERIC(5))",
              "CREATE TABLE ZnDSignTrans(STRANSID VARCHAR(5),DOCTYPE VARCHAR(30), DOCDATE DATETIME, DOCUMENTNAME "
              "VARCHAR(50),  USERNAME VARCHAR(30),ORDNO NUMERIC(5), STATUS NUMERIC(1), SIGNEDON DATETIME)"};
      break;
    case TUpdEngine::MsSql:
      list = {"CREATE TABLE " + P + "ZnDSignConfig(STRANSID VARCHAR(5), DOCTYPE VARCHAR(30), PRINTDOCNAME VARCHAR(50), "
                                    "DOCNAMEFIELD VARCHAR(50), USERNAME VARCHAR(30), ROLENAME VARCHAR(50), ORDNO NUMERIC(5))",
              "CREATE TABLE " + P + "ZnDSignTrans(STRANSID VARCHAR(5),DOCTYPE VARCHAR(30), DOCDATE DATETIME, "
                                    "DOCUMENTNAME VARCHAR(50), USERNAME VARCHAR(30), ORDNO NUMERIC(5), STATUS NUMERIC(1), "
                                    "SIGNEDON DATETIME)"};
      break;
    case TUpdEngine::Oracle:
      list = {"CREATE TABLE ZnDSignConfig(STRANSID VARCHAR2(5), DOCTYPE VARCHAR2(30), PRINTDOCNAME VARCHAR2(50), "
              "DOCNAMEFIELD VARCHAR2(50), USERNAME VARCHAR2(30), ROLENAME VARCHAR2(50), ORDNO NUMBER(5))",
              "CREATE TABLE ZnDSignTrans(STRANSID VARCHAR2(5),DOCTYPE VARCHAR2(30), DOCDATE DATE, DOCUMENTNAME "
              "VARCHAR2(50), USERNAME VARCHAR2(30), ORDNO NUMBER(5), STATUS NUMBER(1), SIGNEDON DATE)"};
      break;
    case TUpdEngine::Postgre:
      list = {"CREATE TABLE IF NOT EXISTS ZnDSignConfig(STRANSID VARCHAR(5), DOCTYPE VARCHAR(30), PRINTDOCNAME "
              "VARCHAR(50), DOCNAMEFIELD VARCHAR(50), USERNAME VARCHAR(30), ROLENAME VARCHAR(50), ORDNO NUMERIC(5))",
              "CREATE TABLE IF NOT EXISTS ZnDSignTrans(STRANSID VARCHAR(5),DOCTYPE VARCHAR(30), DOCDATE TIMESTAMP, "
              "DOCUMENTNAME VARCHAR(50), USERNAME VARCHAR(30), ORDNO NUMERIC(5), STATUS NUMERIC(1), SIGNEDON TIMESTAMP)"};
      break;
    case TUpdEngine::None: break;
  }
  RunList(list, TTrace::B3);
}

void TupdateMgr::AlterStructureForDigitalSignature() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string P = connection().ProjectName + ".";
  std::vector<std::string> list;
  const auto columns = [&](const std::string& prefix) {
    for (const char* table : {"ZnDSignConfig", "ZnDSignTrans"})
      for (auto& sql : SignMailColumns(prefix, table, e)) list.push_back(std::move(sql));
  };
  switch (e) {
    case TUpdEngine::MySql:
      // MySQL numbers the key itself; NUMERIC takes no AUTO_INCREMENT, so the key is a BIGINT.
      list.push_back("CREATE TABLE ZnDSignMail(QRVMAILID BIGINT NOT NULL AUTO_INCREMENT UNIQUE, FILENAME VARCHAR(50), "
                     "SUBJECT VARCHAR(500), MAILCONTENT VARCHAR(4000), SMSCONTENT VARCHAR(300) )");
      columns("");
      list.push_back("ALTER TABLE ZnDSignTrans ADD MAILSTATUS NUMERIC(1) ");
      list.push_back("ALTER TABLE ZnDSignTrans ADD SMSSTATUS NUMERIC(1) ");
      break;
    case TUpdEngine::MsSql:
      list.push_back("CREATE TABLE " + P + "ZnDSignMail(QRVMAILID NUMERIC(16) IDENTITY(1,1) UNIQUE, FILENAME VARCHAR(50), "
                                           "SUBJECT VARCHAR(500), MAILCONTENT VARCHAR(4000), SMSCONTENT VARCHAR(300) )");
      columns(P);
      list.push_back("ALTER TABLE " + P + "ZnDSignTrans ADD MAILSTATUS NUMERIC(1) DEFAULT(0)");
      list.push_back("ALTER TABLE " + P + "ZnDSignTrans ADD SMSSTATUS NUMERIC(1) DEFAULT(0)");
      break;
    case TUpdEngine::Oracle:
      list.push_back("CREATE TABLE ZnDSignMail(QRVMAILID NUMBER(16) NOT NULL UNIQUE, FILENAME VARCHAR2(50), SUBJECT "
                     "VARCHAR2(500), MAILCONTENT VARCHAR2(4000), SMSCONTENT VARCHAR2(300) )");
      list.push_back("CREATE SEQUENCE ZnDSignMail_Seq START WITH 1 INCREMENT BY 1 NOMAXVALUE");
      columns("");
      list.push_back("ALTER TABLE ZnDSignTrans ADD MAILSTATUS NUMBER(1) DEFAULT(0)");
      list.push_back("ALTER TABLE ZnDSignTrans ADD SMSSTATUS NUMBER(1) DEFAULT(0)");
      break;
    case TUpdEngine::Postgre:
      list.push_back("CREATE TABLE IF NOT EXISTS ZnDSignMail(QRVMAILID BIGINT GENERATED BY DEFAULT AS IDENTITY NOT NULL "
                     "UNIQUE, FILENAME VARCHAR(50), SUBJECT VARCHAR(500), MAILCONTENT VARCHAR(4000), SMSCONTENT "
                     "VARCHAR(300) )");
      columns("");
      list.push_back("ALTER TABLE ZnDSignTrans ADD COLUMN IF NOT EXISTS MAILSTATUS NUMERIC(1) DEFAULT 0, ADD COLUMN IF "
                     "NOT EXISTS SMSSTATUS NUMERIC(1) DEFAULT 0");
      break;
    case TUpdEngine::None: break;
  }
  // The references, on every engine; PostgreSQL and MySQL add each only when it is missing.
  const std::string prefix = e == TUpdEngine::Postgre ? "" : P;
  for (const char* table : {"ZnDSignConfig", "ZnDSignTrans"}) {
    const std::string name = std::string("FK_") + table + "_QRVMAILID";
    if ((e == TUpdEngine::Postgre && PgConstraintFound(name)) || (e == TUpdEngine::MySql && MyConstraintFound(name)))
      continue;
    list.push_back("ALTER TABLE " + prefix + table + " ADD CONSTRAINT " + name + " FOREIGN KEY (QRVMAILID) REFERENCES " +
                   prefix + "ZnDSignMail(QRVMAILID)");
  }
  RunList(list, TTrace::B3);
}

void TupdateMgr::AlterZnPagesTableForVariravIruz() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  const std::string P = connection().ProjectName + ".";
  std::vector<std::string> list;
  switch (e) {
    case TUpdEngine::MySql:
      list = {"ALTER TABLE ZNPAGES ADD INTVIEW VARCHAR(1)",
              "CREATE TABLE ZnVariraviruzDet(REPID VARCHAR(50), IVNAME VARCHAR(15), ZN_USER VARCHAR(30), USERNAME  "
              "VARCHAR(200), PASSWORD  VARCHAR(200), COMPANYNAME  VARCHAR(200), REPORTNAME VARCHAR(200), FILTERNAME "
              "VARCHAR(200), FILTERVALUES TEXT, REPORTTYPE VARCHAR(1), PRIMARY KEY(REPID))"};
      break;
    case TUpdEngine::MsSql:
      list = {"ALTER TABLE " + P + "ZNPAGES ADD INTVIEW VARCHAR(1)",
              "CREATE TABLE " + P + "ZnVariraviruzDet(REPID VARCHAR(50), IVNAME VARCHAR(15), ZN_USER VARCHAR(30), "
                                    "USERNAME  VARCHAR(200), PASSWORD  VARCHAR(200), COMPANYNAME  VARCHAR(200), "
                                    "REPORTNAME VARCHAR(200), FILTERNAME VARCHAR(200), FILTERVALUES VARCHAR(MAX), "
                                    "REPORTTYPE VARCHAR(1), PRIMARY KEY(REPID))"};
      break;
    case TUpdEngine::Oracle:
      list = {"ALTER TABLE ZNPAGES ADD INTVIEW VARCHAR2(1)",
              "CREATE TABLE ZnVariraviruzDet(REPID VARCHAR2(50), IVNAME VARCHAR2(15), ZN_USER VARCHAR2(30), USERNAME  "
              "VARCHAR2(200), PASSWORD  VARCHAR2(200), COMPANYNAME  VARCHAR2(200), REPORTNAME VARCHAR2(200), "
              "FILTERNAME VARCHAR2(200), FILTERVALUES NCLOB, REPORTTYPE VARCHAR2(1), PRIMARY KEY(REPID))"};
      break;
    case TUpdEngine::Postgre:
      list = {"ALTER TABLE ZNPAGES ADD COLUMN IF NOT EXISTS INTVIEW VARCHAR(1)",
              "CREATE TABLE IF NOT EXISTS ZnVariraviruzDet(REPID VARCHAR(50), IVNAME VARCHAR(15), ZN_USER VARCHAR(30), "
              "USERNAME  VARCHAR(200), PASSWORD  VARCHAR(200), COMPANYNAME  VARCHAR(200), REPORTNAME VARCHAR(200), "
              "FILTERNAME VARCHAR(200), FILTERVALUES TEXT, REPORTTYPE VARCHAR(1), PRIMARY KEY(REPID))"};
      break;
    case TUpdEngine::None: break;
  }
  RunList(list, TTrace::B3);
}

void TupdateMgr::AddTablesForDOTNetChanges() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  // PostgreSQL finds the project's tables on its search path.
  const std::string P = e == TUpdEngine::Postgre ? "" : connection().ProjectName + ".";
  std::vector<std::string> list;
  switch (e) {
    case TUpdEngine::MySql:
      list = {"CREATE TABLE " + P + "Zniconmenu( parentPageName varchar(50) NOT NULL, " +
                  "iconName varchar(50) NULL, PRIMARY KEY(parentPageName) ) ",
              "CREATE TABLE " + P + "Znmyviews(\tviewname varchar(50) NOT NULL, " +
                  "\tiname varchar(10) NOT NULL, username varchar(50) NOT NULL, " + "\tparams text NULL, filtercond text NULL, " +
                  "\tsortcond varchar(50) NULL, hiddencols text NULL )",
              "CREATE TABLE " + P + "Znsms(\trecordid int(16) unique NOT NULL auto_increment, " +
                  "\tmobileno varchar(10) NULL, msg varchar(250) NULL, status NUMERIC(1) NOT NULL, " +
                  "\tsenton datetime NULL, remarks varchar(1000) NULL )",
              "CREATE TABLE " + P + "ZnQuickLinks ( ZnQuickLinksID NUMERIC, Name Varchar(100), " +
                  "LinkName  Varchar(100), LinkURL Varchar(100), IconURL Varchar(100), LinkType  Varchar(100) )"};
      break;
    case TUpdEngine::MsSql:
      list = {"CREATE TABLE " + P + "Zniconmenu( parentPageName varchar(50) NOT NULL, " +
                  "iconName varchar(50) NULL, PRIMARY KEY(parentPageName) ) ",
              "CREATE TABLE " + P + "Znmyviews(\tviewname varchar(50) NOT NULL, " +
                  "\tiname varchar(10) NOT NULL, username varchar(50) NOT NULL, " +
                  "\tparams varchar(max) NULL, filtercond varchar(max) NULL, " +
                  "\tsortcond varchar(50) NULL, hiddencols varchar(max) NULL )",
              "CREATE TABLE " + P + "Znsms(\trecordid numeric(16) IDENTITY(1,1) unique NOT NULL, " +
                  "\tmobileno varchar(10) NULL, msg varchar(250) NULL, status NUMERIC(1) NOT NULL, " +
                  "\tsenton datetime NULL, remarks varchar(1000) NULL )",
              "CREATE TABLE " + P + "ZnQuickLinks ( ZnQuickLinksID INT, Name Varchar (100), " +
                  "LinkName  Varchar(100), LinkURL Varchar(100), IconURL Varchar(100), LinkType  Varchar(100) )"};
      break;
    case TUpdEngine::Oracle:
      list = {"CREATE TABLE " + P + "Zniconmenu( parentPageName varchar2(50) NOT NULL, " +
                  "iconName varchar2(50) NULL, PRIMARY KEY(parentPageName) ) ",
              "CREATE TABLE " + P + "Znmyviews( viewname varchar2(50) NOT NULL, " +
                  "\tiname varchar2(10) NOT NULL, username varchar2(50) NOT NULL, " +
                  "\tparams Nclob NULL, filtercond Nclob NULL, " + "\tsortcond varchar2(50) NULL, hiddencols Nclob NULL )",
              "CREATE TABLE " + P + "Znsms( recordid NUMBER(16) unique NOT NULL, " +
                  "\tmobileno varchar2(10) NULL, msg varchar2(250) NULL, status NUMBER(1) NOT NULL, " +
                  "\tsenton date NULL, remarks varchar2(1000) NULL )",
              "create sequence " + P + "Znsms_seq start with 1 increment by 1 nomaxvalue ",
              "CREATE TABLE " + P + "ZnQuickLinks ( ZnQuickLinksID NUMBER, Name Varchar(100), " +
                  "LinkName  Varchar(100), LinkURL Varchar(100), IconURL Varchar(100), LinkType  Varchar(100) )"};
      break;
    case TUpdEngine::Postgre:
      list = {"CREATE TABLE IF NOT EXISTS Zniconmenu( parentPageName varchar(50) NOT NULL, iconName varchar(50) NULL, "
              "PRIMARY KEY(parentPageName) ) ",
              "CREATE TABLE IF NOT EXISTS Znmyviews( viewname varchar(50) NOT NULL, iname varchar(10) NOT NULL, username "
              "varchar(50) NOT NULL, params text NULL, filtercond text NULL, sortcond varchar(50) NULL, hiddencols "
              "text NULL )",
              "CREATE TABLE IF NOT EXISTS Znsms( recordid bigint GENERATED BY DEFAULT AS IDENTITY unique NOT NULL, "
              "mobileno varchar(10) NULL, msg varchar(250) NULL, status NUMERIC(1) NOT NULL, senton timestamp NULL, "
              "remarks varchar(1000) NULL )",
              "CREATE TABLE IF NOT EXISTS ZnQuickLinks ( ZnQuickLinksID NUMERIC, Name Varchar(100), LinkName "
              "Varchar(100), LinkURL Varchar(100), IconURL Varchar(100), LinkType  Varchar(100) )"};
      break;
    case TUpdEngine::None: break;
  }
  RunList(list, TTrace::B3);
}

}  // namespace qrv
