/*
 * Builds the create-table statements of the program's own tables for the database engine in use
 * and runs those whose table is missing. Each maker turns an engine name into a statement and
 * gives empty text for an engine it does not know. OwnTables gathers the makers' results in a
 * fixed order and drops the empty ones; the lookup by name and the making run both work from that
 * list. Nothing is kept between calls, so the list is built anew each time. A further table needs
 * a maker and an entry in OwnTables, and is then looked up and made like the others.
 */
#include "provider/uOwnTables.h"

#include <exception>
#include <iterator>
#include <utility>

#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "provider/uZnSchemaSql.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The engine's name as the statements below compare it: lower case, no blanks around. Taken
// once, where a name comes in (the functions of the header); the makers below get it so.
std::string EngineName(const std::string& dbtype) { return LowerCase(Trim(dbtype)); }

// ---- The mail's, the print's, the API call's and the saved outputs' logs -------------------

std::vector<std::string> MailLogDDL(const std::string& dbtype) {
  // These starting values are already right for ms sql, mysql and mariadb. Only oracle and postgre
  // change them, and the last branch exists just to turn away other engines.
  std::string vc = "varchar", date = "datetime";
  // No branch changes this one, so EMailDet is written as varchar on Oracle too, which takes the
  // word as a synonym of varchar2.
  std::string detVc = "varchar";
  if (dbtype == "oracle") {
    vc = "varchar2";
    date = "date";
  } else if (dbtype == "postgre") {
    date = "Timestamp";
  } else if (dbtype != "ms sql" && dbtype != "mysql" && dbtype != "mariadb") {
    // An empty list makes the pairing loop in OwnTables run zero times, so neither mail table is
    // listed for such an engine.
    return {};
  }
  // OwnTables pairs these statements with its names by position. Swapping the two would file each
  // under the other's name, and a third one would be left out until a name is added there. numeric
  // needs no Oracle variant, since Oracle accepts the ANSI name.
  return {
      "create table EmailDetails (Id " + vc + "(30), Sessionid " + vc + "(30), Username " + vc + "(50), Calledon " +
          date + ", Context " + vc + "(50), StructType " + vc + "(1), StructName " + vc + "(10), Recordid Numeric(15), " +
          "Act_Script_Name " + vc + "(25), Params " + vc + "(1000), emaildefname " + vc + "(100), TotalLines numeric(5), " +
          "SuccLines numeric(5), Status " + vc + "(500))",
      "create table EMailExceptionDetails (Id " + vc + "(30), Transid " + vc + "(5), Recordid numeric(15), IviewName " +
          vc + "(10), EMailDet " + detVc + "(1000), Lineno numeric(5), ErrorMsg " + vc + "(1000))",
  };
}

std::string PrintDetailsDDL(const std::string& dbtype) {
  // date and memo have no starting value, so each branch that goes on has to set both. A new
  // engine that set only one would give a column without a type.
  std::string vc = "varchar", date, memo;
  if (dbtype == "oracle") {
    vc = "varchar2";
    date = "date";
    memo = "nclob";
  } else if (dbtype == "ms sql") {
    date = "datetime";
    memo = "VARCHAR(MAX)";
  } else if (dbtype == "mysql" || dbtype == "mariadb") {
    date = "datetime";
    memo = "text";
  } else if (dbtype == "postgre") {
    date = "timestamp";
    memo = "text";
  } else {
    return "";
  }
  // The lambda holds vc by reference and is made after the branches have settled it: v(30) gives
  // "varchar2(30)" on Oracle and "varchar(30)" elsewhere.
  auto v = [&vc](int n) { return vc + "(" + std::to_string(n) + ")"; };
  return "create table ZnPrintDetails (id " + v(30) + ", sessionid " + v(30) + ", username " + v(50) +
         ", calledon " + date + ", context " + v(50) + ", act_script_name " + v(25) + ", znprintdefname " + v(100) +
         ", znprintwhat " + v(30) + ", znprinttransid " + v(10) + ", znprintfilterstring " + v(200) +
         ", znprintformnames " + v(1000) + ", znprintiviewname " + v(10) + ", znprintsqltext " + memo +
         ", znprintsaveto " + v(1000) + ", znprintparams " + v(1000) +
         ", totallines numeric(5), succlines numeric(5), status " + v(500) + ")";
}

// This table has neither a date nor a long text column, so the engines differ only in the word for
// varchar and four of the five share one form.
std::string PrintExceptionDDL(const std::string& dbtype) {
  std::string vc = "varchar";
  if (dbtype == "oracle") {
    vc = "varchar2";
  } else if (dbtype != "ms sql" && dbtype != "mysql" && dbtype != "mariadb" && dbtype != "postgre") {
    return "";
  }
  auto v = [&vc](int n) { return vc + "(" + std::to_string(n) + ")"; };
  return "create table ZnPrintExceptionDetails (Id " + v(30) + ", Transid " + v(5) + ", Recordid numeric(15), " +
         "IviewName " + v(10) + ", FormNames " + v(200) + ", FileName " + v(500) + ", Lineno numeric(5), ErrorMsg " +
         v(1000) + ")";
}

std::string ApiLogDDL(const std::string& dbtype) {
  struct Types {
    const char* text;
    const char* clob;
    const char* date;
  };
  // The three pointers start as null and are set by the branch of a known engine. The return for
  // other engines has to stay ahead of the std::string built from t.text, because building one
  // from a null pointer is undefined.
  Types t{};
  if (dbtype == "oracle") t = {"varchar2", "nclob", "date"};
  else if (dbtype == "ms sql") t = {"varchar", "VARCHAR(MAX)", "datetime"};
  else if (dbtype == "mysql" || dbtype == "mariadb") t = {"varchar", "text", "datetime"};
  else if (dbtype == "postgre") t = {"varchar", "text", "timestamp"};
  else return "";
  const std::string v = t.text;
  return "create table znapijobdetails (jobid " + v + "(50), requestid " + v + "(50), url " + v +
         "(500), servicename " + v + "(50), method " + v + "(10), requeststr " + t.clob + ", params " + v +
         "(2000), header " + v + "(2000), responsestr " + t.clob + ", status " + v + "(20), starttime " +
         t.date + ", endtime " + t.date + ", schjobid " + v + "(50), sessionid " + v + "(30), username " +
         v + "(50), context " + v + "(10), act_script_name " + v + "(50), bparams " + t.clob + ")";
}

// Written out whole for each engine, because the binary type of frreport differs: blob,
// varbinary(MAX) or bytea. A column added here has to be added to all four texts.
std::string SavedOutputsDDL(const std::string& t) {
  if (t == "oracle")
    return "create table znfastdocs(transid varchar2(5),recordid varchar2(16),frfilename varchar2(255),frreport "
           "blob,blobno number(3),createdby varchar2(30),createdon date)";
  if (t == "ms sql")
    return "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
           "varbinary(MAX),blobno numeric(3),createdby varchar(30),createdon datetime)";
  if (t == "postgre")
    return "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
           "bytea,blobno numeric(3),createdby varchar(30),createdon timestamp)";
  if (t == "mysql" || t == "mariadb")
    return "create table znfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
           "blob,blobno numeric(3),createdby varchar(30),createdon datetime)";
  return "";
}

// ---- The script import's job table ------------------------------------------------------------

std::string ScriptImportJobsDDL(const std::string& dbtype) {
  std::string v, date;
  // The comma operator lets one unbraced branch set both words. Turning a comma into a semicolon
  // would end the branch early and break the else chain.
  if (dbtype == "oracle") v = "varchar2", date = "date";
  else if (dbtype == "ms sql" || dbtype == "mysql" || dbtype == "mariadb") v = "varchar", date = "datetime";
  else if (dbtype == "postgre") v = "varchar", date = "timestamp";
  else return "";
  // Two small builders keep name and width together: c("jobid", 30) gives "jobid varchar2(30)" on
  // Oracle, and n("threadcount", 2) gives "threadcount numeric(2)" on every engine.
  const auto c = [&v](const char* name, int width) { return std::string(name) + " " + v + "(" + std::to_string(width) + ")"; };
  const auto n = [](const char* name, int width) { return std::string(name) + " numeric(" + std::to_string(width) + ")"; };
  // The separator column holds a whole separator a script sets, not only one character.
  const std::string columns[] = {
      c("jobid", 30),  c("sessionid", 30),  std::string("jobdate ") + date,  c("znimpdefname", 100),
      c("act_script_name", 30), c("znimptransid", 10), c("znimptextqualifier", 1), c("znimpmapinfile", 1),
      n("znimpheaderrows", 10), c("znimpprimayfield", 50), c("znimpgroupfield", 50),
      c("znimpfieldseperator", 20), c("znimpmapfields", 2000), n("znimpthreadcount", 2),
      c("znimpprocname", 100), c("znimpbindtotstruct", 1), n("znimpstdcolumnwidth", 5),
      c("znimpignorefldexception", 1), c("znimponlyappend", 1), c("znimpprocessmode", 30),
      c("dbdirpath", 250), c("filename", 500), n("threadcount", 2), c("username", 20), c("status", 500)};
  std::string sql = "create table znimpjobs (";
  // The separator goes before each column but the first, so no comma is left ahead of the closing
  // bracket.
  for (size_t i = 0; i < std::size(columns); ++i) sql += (i ? ", " : "") + columns[i];
  return sql + ")";
}

}  // namespace

// PostgreSQL keeps the content as bytes: a text column cannot hold a NUL byte.
std::string FilesTableColumns(const std::string& name) {
  // Gives the bare column list without "create table" or brackets; OwnTables hands it to
  // CreateTableSql together with the table's name. Empty text means that the engine gets no such
  // table.
  const std::string dbase = EngineName(name);
  if (dbase == "ms sql")
    return "FileName Varchar(200),StoredOn datetime,FileContent Varchar(MAX),blobno numeric(3),Status Varchar(1000)";
  if (dbase == "mysql" || dbase == "mariadb")
    return "FileName Varchar(200),StoredOn datetime,FileContent Text,blobno numeric(3),Status Varchar(1000)";
  if (dbase == "oracle")
    return "FileName Varchar2(200),StoredOn Date,FileContent NClob,blobno numeric(3),Status Varchar2(1000)";
  if (dbase == "postgre")
    return "FileName Varchar(200),StoredOn Timestamp,FileContent bytea,blobno numeric(3),Status Varchar(1000)";
  return "";
}

// ---- The import's job tables --------------------------------------------------------------------

std::string UploadJobsTableDDL(const std::string& name, const std::string& table) {
  // The name is normalised here as well, because callers outside this list may pass it as they
  // have it. OwnTables passes it already lowered, and doing it twice changes nothing. The table
  // name is joined in unquoted, so it has to be a plain identifier.
  const std::string dbtype = EngineName(name);
  if (dbtype == "postgre")
    return "Create table " + table + "(jobid text,Ttransid text,dnstructure varchar(5),"
           "actname text,temptablename text,primaryfield text,groupfield text, selectscript text,"
           "username text,createdon timestamp,updatedon timestamp,starttime timestamp,"
           "endtime timestamp,status varchar(50),remarks varchar(1000))";
  if (dbtype == "oracle")
    return "Create table " + table + "(jobid varchar2(100),Ttransid varchar2(30),"
           "dnstructure varchar2(5),actname varchar2(100),temptablename varchar2(128),"
           "primaryfield varchar2(128),groupfield varchar2(128), selectscript NClob,"
           "username varchar2(100),createdon date,updatedon date,starttime date,endtime date,"
           "status varchar2(50),remarks varchar2(1000))";
  if (dbtype == "ms sql" || dbtype == "mysql" || dbtype == "mariadb")  // mariadb takes the mysql form
    return "Create table " + table + "(jobid varchar(100),Ttransid varchar(30),"
                       "dnstructure varchar(5),actname varchar(100),temptablename varchar(128),"
                       "primaryfield varchar(128),groupfield varchar(128), selectscript " +
           (dbtype == "ms sql" ? "nvarchar(max)" : "longtext") +
           ",username varchar(100),createdon datetime,updatedon datetime,starttime datetime,"
           "endtime datetime,status varchar(50),remarks varchar(1000))";
  return "";
}

// The record ids are fifteen-digit numbers on every engine, while the transids are text.
// PostgreSQL leaves most texts without a width; the other engines cut the job id at 100 and the
// transids at 30 characters.
std::string FailedRecordsTableDDL(const std::string& name, const std::string& table) {
  const std::string dbtype = EngineName(name);
  if (dbtype == "postgre")
    return "Create table " + table + "(jobid text,Ttransid text,Recordid numeric(15),"
           "primaryfield varchar(500),status varchar(4000),createdon timestamp,MapName text,"
           "ParentTransid text, ParentRecordid numeric(15))";
  if (dbtype == "oracle")
    return "Create table " + table + "(jobid varchar2(100),Ttransid varchar2(30),"
           "Recordid Number(15),primaryfield varchar2(500),status varchar2(4000),createdon date,"
           "MapName varchar2(100),ParentTransid varchar2(30), ParentRecordid Number(15))";
  if (dbtype == "ms sql" || dbtype == "mysql" || dbtype == "mariadb")  // mariadb takes the mysql form
    return "Create table " + table + "(jobid varchar(100),Ttransid varchar(30),"
           "Recordid numeric(15),primaryfield varchar(500),status varchar(4000),"
           "createdon datetime,MapName varchar(100),ParentTransid varchar(30), "
           "ParentRecordid numeric(15))";
  return "";
}

// pingedon is text of 25 characters on every engine and not a date type, so a writer has to format
// the time itself. Except on PostgreSQL, threadno holds three characters: 999 fits and 1000 does
// not.
std::string AppPingTableDDL(const std::string& name, const std::string& table) {
  const std::string dbtype = EngineName(name);
  if (dbtype == "postgre")
    return "create table " + table + " (Ttransid text,JobID text,application varchar(10),"
           "threadno text,username text,pingedon varchar(25),status varchar(30),"
           "remarks varchar(4000))";
  if (dbtype == "oracle")
    return "create table " + table + " (Ttransid varchar2(30),JobID varchar2(100),"
           "application varchar2(10),threadno varchar2(3),username varchar2(100),"
           "pingedon varchar2(25),status varchar2(30),remarks varchar2(4000))";
  if (dbtype == "ms sql" || dbtype == "mysql" || dbtype == "mariadb")  // mariadb takes the mysql form
    return "create table " + table + " (Ttransid varchar(30),JobID varchar(100),"
           "application varchar(10),threadno varchar(3),username varchar(100),"
           "pingedon varchar(25),status varchar(30),remarks varchar(4000))";
  return "";
}

// Every candidate is added first, even with an empty statement, and the filter at the end takes
// out those without one. The order of the entries is the order in which the tables are made.
std::vector<TOwnTable> OwnTables(const std::string& name) {
  const std::string dbtype = EngineName(name);
  std::vector<TOwnTable> all;
  const std::vector<std::string> mail = MailLogDDL(dbtype);
  const char* const mailNames[] = {"EmailDetails", "EMailExceptionDetails"};
  // Bounded by both lists, so an engine without mail statements adds nothing and neither list is
  // read past its end.
  for (std::size_t i = 0; i < mail.size() && i < std::size(mailNames); ++i) all.push_back({mailNames[i], mail[i]});
  all.push_back({"ZnPrintDetails", PrintDetailsDDL(dbtype)});
  all.push_back({"ZnPrintExceptionDetails", PrintExceptionDDL(dbtype)});
  all.push_back({"znapijobdetails", ApiLogDDL(dbtype)});
  all.push_back({"znfastdocs", SavedOutputsDDL(dbtype)});
  all.push_back({"znimpjobs", ScriptImportJobsDDL(dbtype)});
  all.push_back({"ZnImpDataUploadJobs", UploadJobsTableDDL(dbtype, "ZnImpDataUploadJobs")});
  all.push_back({"ZnImpFailedRecords", FailedRecordsTableDDL(dbtype, "ZnImpFailedRecords")});
  all.push_back({"ZnImpAppPing", AppPingTableDDL(dbtype, "ZnImpAppPing")});
  // The same three makers serve a second set of job tables, so a column changed in one of them
  // changes in both sets.
  all.push_back({"ZnDataUploadJobs", UploadJobsTableDDL(dbtype, "ZnDataUploadJobs")});
  all.push_back({"ZnFailedRecords", FailedRecordsTableDDL(dbtype, "ZnFailedRecords")});
  all.push_back({"znappping", AppPingTableDDL(dbtype, "znappping")});
  // Tested before the columns are wrapped, since the filter below sees only finished statements
  // and could not tell that the column list was empty.
  if (const std::string files = FilesTableColumns(dbtype); !files.empty())
    all.push_back({"qrv_files", CreateTableSql(dbtype, "qrv_files", files)});
  std::vector<TOwnTable> out;
  for (TOwnTable& t : all)
    if (!t.ddl.empty()) out.push_back(std::move(t));
  return out;
}

// Only the case of the table name is evened out, not blanks around it: "EMAILDETAILS" finds
// EmailDetails. An engine that is not known gives an empty list, and so an empty answer for any
// name.
std::string OwnTableDDL(const std::string& dbtype, const std::string& name) {
  const std::string wanted = LowerCase(name);
  for (const TOwnTable& t : OwnTables(dbtype))
    if (LowerCase(t.name) == wanted) return t.ddl;
  return "";
}

std::vector<std::string> MakeOwnTables(TZnProvider& qrv, const std::function<void(const std::string&)>& report) {
  std::vector<std::string> failures;
  // The engine comes from the session behind the provider's database manager. One that OwnTables
  // does not know gives no tables, and so no failures either.
  for (const TOwnTable& t : OwnTables(qrv.dbm->gf->dbase)) {
    // The try stands inside the loop and covers the lookup as well as the making, so an error in
    // either costs that one table and the loop goes on.
    try {
      if (!qrv.TableFound(t.name)) MakeOwnTable(*qrv.dbm, t.name, t.ddl);
    } catch (const std::exception& e) {
      failures.push_back("The table " + t.name + " cannot be made: " + e.what());
      // The callback may be empty, and calling an empty std::function throws. The text is stored
      // before the call, so report gets the same words the caller receives at the end. An
      // exception thrown by report itself ends the run.
      if (report) report(failures.back());
    }
  }
  return failures;
}

}  // namespace qrv
