// Update steps of 8.9 to 10.2 for platform features outside the forms: report templates and
// links, the classic import's logs, publishing, edit locks with the password history, the
// published versions and the print queue.

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

// Each table has its own check, so a project that has only one of them still gets the other. All
// four texts are put together before UpdTextFor picks one, which is why the PostgreSQL text is
// built with a fixed engine and not with e.
void TupdateMgr::CreateZnfastreportstables() {
  gf().DoDebug->Msg("Creating Znfastreportstables");
  const TUpdEngine e = Engine();
  if (!qrv->TableFound("zantorreports")) {
    // DESIGN is binary on each engine, with varbinary(MAX) on MS SQL. BYTE in the Oracle text
    // fixes the length of CAPTION to 50 bytes whatever length setting the session has, so fewer
    // characters fit when some take more than one byte.
    const TUpdTexts t = {"CREATE TABLE ZANTORREPORTS(CAPTION  VARCHAR2(50 BYTE),DESIGN  BLOB,BLOBNO  NUMBER(3))",
                         "CREATE TABLE ZANTORREPORTS(CAPTION  VARCHAR(50),DESIGN  varbinary(MAX),BLOBNO Numeric(3))",
                         "CREATE TABLE ZANTORREPORTS(CAPTION  VARCHAR(50),DESIGN  BLOB,BLOBNO  Numeric(3))",
                         UpdCreateTableSql({"zantorreports",
                                            {{"caption", "varchar2(50)"}, {"design", "blob"}, {"blobno", "number(3)"}},
                                            {}},
                                           TUpdEngine::Postgre)};
    RunGuarded(UpdTextFor(t, e), TTrace::B1);
  }
  if (!qrv->TableFound("znfastlink")) {
    const TUpdTexts t = {
        "CREATE TABLE ZNFASTLINK (TRANSID  VARCHAR2(15),CAPTION  VARCHAR2(50),OUTPUT VARCHAR2(50),EFONT VARCHAR2(1))",
        "CREATE TABLE ZNFASTLINK (TRANSID  VARCHAR(15),CAPTION  VARCHAR(50),OUTPUT   VARCHAR(50),EFONT VARCHAR(1))",
        "CREATE TABLE ZNFASTLINK (TRANSID  VARCHAR(15),CAPTION  VARCHAR(50),OUTPUT  VARCHAR(50),EFONT VARCHAR(1))",
        UpdCreateTableSql({"znfastlink",
                           {{"transid", "varchar2(15)"},
                            {"caption", "varchar2(50)"},
                            {"output", "varchar2(50)"},
                            {"efont", "varchar2(1)"}},
                           {}},
                          TUpdEngine::Postgre)};
    RunGuarded(UpdTextFor(t, e), TTrace::B1);
  }
}

void TupdateMgr::CreateImportDetailsTables() {
  gf().DoDebug->Msg("Creating CreateImportDetailsTables tables");
  const TUpdEngine e = Engine();
  // MS SQL and MySQL number the session; MySQL names the last column Inptfile, as the
  // classic import writes it there.
  const bool msOrMy = e == TUpdEngine::MsSql || e == TUpdEngine::MySql;
  // Not static, unlike the tables of other steps, because two columns depend on the engine, and a
  // static table would keep those of the first call. MySQL gets ID numeric(30) and Inptfile, MS
  // SQL gets ID numeric(30) and Infile, and the others get ID as text and Infile. INFILE is a
  // reserved word on MySQL.
  const TUpdTable details = {"importdatadetails",
                             {{"Sessionid", "Varchar2(30)"},
                              {"Username", "Varchar2(50)"},
                              {"Calledon", "Date"},
                              {"Structname", "Varchar2(6)"},
                              {"Recordid", "Number(15)"},
                              {"Recordcount", "Number(5)"},
                              {"Paramdetails", "Varchar2(250)"},
                              {"Filename", "Varchar2(200)"},
                              {"Success", "Number(5)"},
                              {"ID", msOrMy ? "numeric(30)" : "Varchar2(30)"},
                              {"Mapfields", "Varchar2(250)"},
                              {e == TUpdEngine::MySql ? "Inptfile" : "Infile", "Number(1)"}},
                             {}};
  // The exceptions' date is a date on every engine.
  const TUpdTable exceptions = {"importdataexceptions",
                                {{"Sessionid", "Varchar2(30)"},
                                 {"Username", "Varchar2(50)"},
                                 {"Calledon", "Date"},
                                 {"Recordno", "Number(5)"},
                                 {"Errormsg", "Varchar2(250)"},
                                 {"ID", "Varchar2(30)"}},
                                {}};
  std::vector<std::string> list;
  // Only missing tables enter the list, so with both present RunList gets an empty one. The
  // details are created before the exceptions.
  if (!qrv->TableFound(details.name)) list.push_back(UpdCreateTableSql(details, e));
  if (!qrv->TableFound(exceptions.name)) {
    std::string sql = UpdCreateTableSql(exceptions, e);
    // The exceptions' date is a date on MS SQL and MySQL as well.
    if (msOrMy) sql.replace(sql.find("Calledon datetime"), 17, "Calledon Date");
    list.push_back(sql);
  }
  RunList(list, TTrace::B3);
}

void TupdateMgr::CreatePublishPropstable() {
  gf().DoDebug->Msg("Creating PublishProps table");
  if (qrv->TableFound("publishprops")) return;
  // names and sizes are read in pairs by position and feed the PostgreSQL statement only. Index 3
  // gives FTP_PORT VARCHAR2(10). The other engines have the same eleven columns written out below,
  // so a change is needed in three places.
  const char* names[] = {"SERVERNAME",   "SERVERPATH", "FTP_PATH", "FTP_PORT",    "FTP_USERNAME", "FTP_PWD",
                         "DB_TYPE",      "DB_HOST",    "DB_USERNAME", "DB_PWD",   "FTP_DIR"};
  const char* sizes[] = {"50", "200", "200", "10", "50", "50", "10", "50", "50", "50", "200"};
  TUpdTable t = {"publishprops", {}, {}};
  // The loop runs over names alone. An entry added there without one in sizes would read past the
  // end of the second array, and nothing checks that they are equally long.
  for (size_t i = 0; i < std::size(names); ++i) t.columns.push_back({names[i], "VARCHAR2(" + std::string(sizes[i]) + ")"});
  const std::string msmy =
      "CREATE TABLE PUBLISHPROPS(SERVERNAME VARCHAR(50),SERVERPATH VARCHAR(200),FTP_PATH VARCHAR(200),FTP_PORT "
      "VARCHAR(10),FTP_USERNAME  VARCHAR(50),FTP_PWD VARCHAR(50),DB_TYPE VARCHAR(10),DB_HOST VARCHAR(50),DB_USERNAME   "
      "VARCHAR(50),DB_PWD VARCHAR(50),FTP_DIR VARCHAR(200))";
  // msmy fills both the second and the third place, since MS SQL and MySQL accept the same text
  // here.
  const TUpdTexts texts = {
      "CREATE TABLE PUBLISHPROPS(SERVERNAME VARCHAR2(50),SERVERPATH VARCHAR2(200),FTP_PATH VARCHAR2(200),FTP_PORT "
      "VARCHAR2(10),FTP_USERNAME  VARCHAR2(50),FTP_PWD VARCHAR2(50),DB_TYPE VARCHAR2(10),DB_HOST VARCHAR2(50),"
      "DB_USERNAME   VARCHAR2(50),DB_PWD VARCHAR2(50),FTP_DIR VARCHAR2(200))",
      msmy, msmy, UpdCreateTableSql(t, TUpdEngine::Postgre)};
  RunGuarded(UpdTextFor(texts, Engine()), TTrace::B1);
}

void TupdateMgr::AddPublishDBVersion() {
  const TUpdEngine e = ConnectionUpdEngine(connection());
  // Leaves before the table name is qualified, so Qualified is asked only for a known engine. The
  // qualified name then goes into all four texts.
  if (e == TUpdEngine::None) return;
  const std::string table = Qualified("PublishProps", e);
  const TUpdTexts t = {"ALTER TABLE " + table + " ADD DB_VERSION varchar2(20) ",
                       "ALTER TABLE " + table + " ADD DB_VERSION varchar(20) ",
                       "ALTER TABLE " + table + " ADD DB_VERSION varchar(20) ",
                       UpdAddColumnsPgSql(table, {{"DB_VERSION", "varchar2(20)"}})};
  RunGuarded(UpdTextFor(t, e), TTrace::B3);
}

void TupdateMgr::createzntranscontroltable() {
  // The check covers only the first table. When zntranscontrol exists, the step still goes on to
  // the password policy and the log column below.
  if (!qrv->TableFound("zntranscontrol")) {
    const TUpdEngine e = LowerConnectionUpdEngine(connection());
    const std::string msmy =
        "create table ZnTransControl(username varchar(50),transid varchar(5),sessionid varchar(30),recordid "
        "numeric(16),loadedon datetime)";
    const TUpdTexts t = {"create table ZnTransControl(username varchar2(50),transid varchar2(5),sessionid "
                         "varchar2(30),recordid number(16),loadedon date)",
                         msmy, msmy,
                         UpdCreateTableSql({"zntranscontrol",
                                            {{"username", "varchar2(50)"},
                                             {"transid", "varchar2(5)"},
                                             {"sessionid", "varchar2(30)"},
                                             {"recordid", "number(16)"},
                                             {"loadedon", "date"}},
                                            {}},
                                           TUpdEngine::Postgre)};
    const std::string sql = UpdTextFor(t, e);
    if (!sql.empty()) RunGuarded(sql, TTrace::B1);
  }
  // The password history holds salted hashes, one text per user.
  const TUpdTexts policy = {
      "create table znuserspwdpolicy(username varchar2(50), pwdchangedate date, pwdchange varchar2(1), prevpwds "
      "Nclob,primary key(username))",
      "create table znuserspwdpolicy(username varchar(50), pwdchangedate datetime, pwdchange varchar(1), prevpwds "
      "varchar(max),primary key(username))",
      "create table znuserspwdpolicy(username varchar(50), pwdchangedate datetime, pwdchange varchar(1), prevpwds "
      "text,primary key(username))",
      UpdCreateTableSql({"znuserspwdpolicy",
                         {{"username", "varchar2(50)"},
                          {"pwdchangedate", "date"},
                          {"pwdchange", "varchar2(1)"},
                          {"prevpwds", "Nclob"}},
                         {"username"}},
                        TUpdEngine::Postgre)};
  // Sent without asking for the table first, unlike zntranscontrol above. The engine comes from
  // ConnEngine() here and from LowerConnectionUpdEngine there, so the two statements do not share
  // one choice of engine.
  RunGuarded(UpdTextFor(policy, ConnEngine()), TTrace::B2);
  AddMissingColumns("zantorlog", {"callfinished,d,0,0"});
}

// Creates the tables that are missing, one after the other. The three have Verno in common, but no
// key or reference ties them together in the database, so code that deletes a version has to clear
// all three.
void TupdateMgr::createqrv_versions() {
  const TUpdEngine e = LowerConnectionUpdEngine(connection());
  const std::vector<TUpdTable> tables = {
      {"Qrv_versions",
       {{"Verno", "varchar2(50)"},
        {"Domainname", "varchar2(50)"},
        {"Servername", "varchar2(50)"},
        {"Publishedon", "varchar2(50)"},
        {"Publishedby", "varchar2(30)"},
        {"Publishedfrom", "varchar2(20)"},
        {"comments", "Nclob"},
        {"blobno", "number(3)"}},
       {}},
      {"Qrv_versionchanges",
       {{"Verno", "varchar2(50)"},
        {"Stype", "varchar2(20)"},
        {"Name", "varchar2(20)"},
        {"Caption", "varchar2(50)"},
        {"Createdby", "varchar2(25)"},
        {"Createdon", "varchar2(25)"},
        {"Updatedby", "varchar2(25)"},
        {"Updatedon", "varchar2(25)"}},
       {}},
      {"Qrv_versionchangedetails",
       {{"Verno", "varchar2(50)"},
        {"Transid", "varchar2(50)"},
        {"Name", "varchar2(200)"},
        {"Stype", "varchar2(100)"},
        {"Status", "varchar2(20)"},
        {"Property", "varchar2(100)"},
        {"oldvalue", "varchar2(250)"},
        {"Newvalue", "varchar2(250)"},
        {"Blobno", "Number(3)"},
        {"Oldvalueclob", "Nclob"},
        {"Newvalueclob", "Nclob"}},
       {}},
  };
  // One guard surrounds the whole loop: when a create is refused, the tables after it are not
  // tried. A later run skips those that were made and starts with the first missing one.
  try {
    // t is a copy on purpose, as the types are rewritten below while tables is const.
    for (TUpdTable t : tables) {
      if (qrv->TableFound(t.name) || e == TUpdEngine::None) continue;
      // The long texts are text on MySQL.
      if (e == TUpdEngine::MySql)
        for (auto& c : t.columns)
          if (c.oracleType == "Nclob") c.oracleType = "text";
      auto ds = qrv->dbm->GetXDS();
      ds->SetSqlText(UpdCreateTableSql(t, e));
      ds->execsql();
      // Comes after execsql, so a refused statement is not noted. It builds the same text again
      // from the same t and e.
      NoteStatement(UpdCreateTableSql(t, e));
    }
  } catch (const std::exception& ex) {
    gf().DoDebug->Msg(ex.what());
    CountFailureOf(ex);
  }
}

// The table check ends the step before any text is built. MS SQL and MySQL share one text, and
// PostgreSQL gets its own from the column list, so a new column has to go into three places.
void TupdateMgr::CreateZnprintingTable() {
  if (qrv->TableFound("Znprinting")) return;
  const std::string msmy =
      "CREATE TABLE Znprinting(Transid Varchar(10), Recordid  Numeric(15), Printfilename  Varchar(250),Filepath  "
      "Varchar(100), Filename  Varchar(100), Status  Varchar(100), Source  Varchar(1))";
  const TUpdTexts t = {"CREATE TABLE Znprinting(Transid Varchar2(10), Recordid  NUMBER(15), Printfilename  "
                       "Varchar2(250),Filepath  Varchar2(100), Filename  Varchar2(100), Status  Varchar2(100), Source  "
                       "Varchar2(1))",
                       msmy, msmy,
                       UpdCreateTableSql({"znprinting",
                                          {{"Transid", "Varchar2(10)"},
                                           {"Recordid", "NUMBER(15)"},
                                           {"Printfilename", "Varchar2(250)"},
                                           {"Filepath", "Varchar2(100)"},
                                           {"Filename", "Varchar2(100)"},
                                           {"Status", "Varchar2(100)"},
                                           {"Source", "Varchar2(1)"}},
                                          {}},
                                         TUpdEngine::Postgre)};
  const std::string sql = UpdTextFor(t, LowerConnectionUpdEngine(connection()));
  // An engine that UpdTextFor has no text for leaves here without a statement or a counted
  // failure.
  if (sql.empty()) return;
  RunGuarded(sql, TTrace::B1);
}

}  // namespace qrv
