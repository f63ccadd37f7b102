// Update steps of the earliest versions: the platform's basic tables and their first columns.
// These steps test no engine in their original form, so every engine got the Oracle text;
// here Oracle keeps that text and each other engine gets the same tables and columns in its
// own types (uUpdateSteps.h), PostgreSQL guarded so that a second run changes nothing.


#include "database/uXDS.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using Cols = std::vector<TUpdColumn>;

// Three of the tables that FirstTables() lists share these columns, so a change here changes
// tstructs, iviews and znprops together. The argument becomes the third member of the props column
// alone: tstructs passes bytea there, because its definitions are compressed bytes and not text on
// PostgreSQL. Type names are written the Oracle way and translated when the statement is built.
Cols DefinitionColumns(const char* propsPg) {
  return {{"name", "varchar2(15)", ""},      {"caption", "varchar2(50)", ""},
          {"props", "Nclob", propsPg},       {"blobno", "numeric(3)", ""},
          {"updatedon", "varchar2(25)", ""}, {"readonly", "varchar2(1)", ""},
          {"updusername", "varchar2(25)", ""}};
}

// Used twice: FirstTables() copies it into the tables of update32, and update731 hands it to
// CreateSql. On Oracle update731 sends a written statement instead, so a column changed here has
// to be changed in that text too, or the engines end up with different connections tables.
const TUpdTable kConnections = {"connections",
                                {{"sessionid", "varchar2(50)", ""},
                                 {"logintime", "date", ""},
                                 {"username", "varchar2(50)", ""},
                                 {"usergroup", "varchar2(30)", ""},
                                 {"project", "varchar2(50)", ""}},
                                {}};

// The tables of update32, in the order they are created.
const std::vector<TUpdTable>& FirstTables() {
  // Built on the first call and kept for the rest of the run. The entry kConnections is copied in
  // at that moment, which is why the list sits inside a function: as a namespace constant it would
  // depend on being initialised after kConnections. The second brace of an entry lists its primary
  // key columns, and an empty one leaves the table without a key, as for znusers.
  static const std::vector<TUpdTable> tables = {
      {"searchdef",
       {{"transid", "varchar2(50)", ""}, {"username", "varchar(30)", ""}, {"props", "Nclob", ""}},
       {"transid", "username"}},
      // Form definitions are stored compressed: binary on PostgreSQL.
      {"tstructs", DefinitionColumns("bytea"), {"name", "blobno"}},
      {"iviews", DefinitionColumns(""), {"name", "blobno"}},
      {"znprops", DefinitionColumns(""), {"name", "blobno"}},
      {"images",
       {{"name", "varchar2(50)", ""}, {"img", "Nclob", ""}, {"blobno", "numeric(3)", ""},
        {"updatedon", "varchar2(50)", ""}},
       {"name", "blobno"}},
      {"znroles",
       {{"rolename", "varchar2(50)", ""}, {"roledesc", "varchar2(100)", ""}, {"roleaccess", "Nclob", ""},
        {"blobno", "numeric(3)", ""}, {"updatedon", "varchar2(25)", ""}, {"updusername", "varchar2(25)", ""}},
       {"rolename"}},
      {"znusergroups",
       {{"groupno", "numeric(7)", ""}, {"groupname", "varchar2(30)", ""}, {"userroles", "varchar2(250)", ""}},
       {}},
      // password holds the salted hash (45 characters).
      {"znusers",
       {{"username", "varchar2(30)", ""}, {"password", "varchar2(50)", ""}, {"usergroup", "varchar2(30)", ""},
        {"build", "char(1)", ""}},
       {}},
      {"znpages",
       {{"name", "varchar2(15)", ""}, {"caption", "varchar2(50)", ""}, {"props", "Nclob", ""},
        {"blobno", "numeric(3)", ""}, {"img", "varchar2(50)", ""}, {"visible", "char(1)", ""},
        {"updatedon", "varchar2(25)", ""}, {"readonly", "varchar2(1)", ""}, {"updusername", "varchar2(25)", ""}},
       {"name", "blobno"}},
      {"PRINTPROPS",
       {{"NAME", "VARCHAR2(25)", ""}, {"CAPTION", "VARCHAR2(25)", ""}, {"BLOBNO", "numeric(3)", ""},
        {"PROPS", "NCLOB", ""}, {"UPDATEDON", "VARCHAR2(25)", ""}, {"READONLY", "VARCHAR2(1)", ""},
        {"UPDUSERNAME", "VARCHAR2(25)", ""}},
       {}},
      {"prints",
       {{"NAME", "VARCHAR2(25)", ""}, {"CAPTION", "VARCHAR2(25)", ""}, {"SNAME", "VARCHAR2(15)", ""},
        {"TEMPLATE", "BLOB", ""}, {"PRINTDOCTYPE", "VARCHAR2(1)", ""}, {"BLOBNO", "NUMBER", ""}},
       {}},
      {"QRVTREE",
       {{"NAME", "VARCHAR2(25)", ""}, {"CAPTION", "VARCHAR2(25)", ""}, {"PROPS", "NCLOB", ""},
        {"BLOBNO", "NUMBER", ""}, {"UPDATEDON", "VARCHAR2(25)", ""}, {"READONLY", "VARCHAR2(1)", ""},
        {"UPDUSERNAME", "VARCHAR2(25)", ""}},
       {}},
      {"QRVTREEVIEWS",
       {{"VNAME", "VARCHAR2(50)", ""}, {"VIEWNAME", "VARCHAR2(50)", ""}, {"TREENAME", "VARCHAR2(50)", ""},
        {"APPLYON", "VARCHAR2(1)", ""}},
       {}},
      {"QRVTREEVIEWDETAILS",
       {{"VIEWNAME", "VARCHAR2(50)", ""}, {"TSTRUCT_NODE", "VARCHAR2(50)", ""}, {"TREENAME", "VARCHAR2(50)", ""},
        {"IVIEWNAME", "VARCHAR2(50)", ""}},
       {}},
      {"CONNECTINFO",
       {{"CONNECTNO", "NUMBER(4)", ""}, {"LASTUPDATED", "DATE", ""}, {"LASTNUMBER", "NUMBER(9)", ""},
        {"ACTIVE", "CHAR(1)", ""}},
       {}},
      kConnections,
      {"lviews",
       {{"name", "varchar2(15)", ""}, {"caption", "varchar2(50)", ""}, {"username", "varchar2(30)", ""},
        {"props", "Nclob", ""}, {"blobno", "numeric(3)", ""}, {"updatedon", "varchar2(25)", ""},
        {"readonly", "varchar2(1)", ""}, {"updusername", "varchar2(25)", ""}},
       {"name", "blobno"}},
  };
  return tables;
}

// A column added by a step: the table, the column, and the Oracle statement as the step
// writes it (with or without parentheses).
struct TAddedColumn {
  // The column and the Oracle text describe the same change twice, and only one of them is used in
  // a run. Whoever edits an entry must edit both, since nothing compares them. The two pointers
  // are not copied, so they have to point to text that outlives the entry, as the literals below
  // do.
  const char* table;
  TUpdColumn column;
  const char* oracle;
};

// Gives one statement for each entry, in the order of the entries. For the znusers column manage,
// Oracle gets "alter table znusers add manage varchar2(1)" exactly as written, while another
// engine gets what UpdAddColumnSql builds from the table and the column, and the written text is
// ignored.
std::vector<std::string> AddColumnList(const std::vector<TAddedColumn>& added, TUpdEngine e) {
  std::vector<std::string> list;
  for (const auto& a : added)
    list.push_back(e == TUpdEngine::Oracle ? std::string(a.oracle) : UpdAddColumnSql(a.table, a.column, e));
  return list;
}

// The counterpart of AddColumnList for a whole table: on Oracle the description t is ignored and
// the written text goes out, so the two must name the same columns in the same order. On the other
// engines only t counts.
std::string CreateSql(const TUpdTable& t, const char* oracle, TUpdEngine e) {
  return e == TUpdEngine::Oracle ? std::string(oracle) : UpdCreateTableSql(t, e);
}

}  // namespace

// Unlike the later steps, this one builds the Oracle statements from the descriptions too and has
// no written Oracle text. A type in FirstTables() therefore reaches Oracle as well, so it must be
// one that Oracle accepts.
void TupdateMgr::update32() {
  gf().DoDebug->Msg("Executing update32");
  const TUpdEngine e = Engine();
  std::vector<std::string> list;
  for (const auto& t : FirstTables()) list.push_back(UpdCreateTableSql(t, e));
  RunList(list, TTrace::B2);
}

// Works in three parts: the columns of kAdded, then the stamp columns on PostgreSQL and MySQL,
// then a query on znusergroups. The stamps come after kAdded, so the tables already have the
// columns of the first part when the second part is sent.
void TupdateMgr::update33() {
  // Tables made by update32 already have these columns, except email of znusers. The other entries
  // matter for tables that were created without them. The written Oracle texts differ in their
  // parentheses, and Oracle accepts both forms when a single column is added.
  static const std::vector<TAddedColumn> kAdded = {
      {"iviews", {"updatedon", "varchar2(25)", ""}, "alter table iviews add updatedon varchar2(25)"},
      {"tstructs", {"updatedon", "varchar2(25)", ""}, "alter table tstructs add updatedon varchar2(25)"},
      {"znprops", {"updatedon", "varchar2(25)", ""}, "alter table znprops add updatedon varchar2(25)"},
      {"znpages", {"updatedon", "varchar2(25)", ""}, "alter table znpages add updatedon varchar2(25)"},
      {"znusers", {"build", "char(1)", ""}, "alter table znusers add build char(1)"},
      {"iviews", {"readonly", "varchar2(1)", ""}, "alter table iviews add (readonly varchar2(1))"},
      {"iviews", {"updusername", "varchar2(25)", ""}, "alter table iviews add (updusername varchar2(25))"},
      {"tstructs", {"readonly", "varchar2(1)", ""}, "alter table tstructs add (readonly varchar2(1))"},
      {"tstructs", {"updusername", "varchar2(25)", ""}, "alter table tstructs add (updusername varchar2(25))"},
      {"znprops", {"readonly", "varchar2(1)", ""}, "alter table znprops add (readonly varchar2(1))"},
      {"znprops", {"updusername", "varchar2(25)", ""}, "alter table znprops add (updusername varchar2(25))"},
      {"images", {"updatedon", "varchar2(50)", ""}, "alter table images add (updatedon varchar2(50))"},
      {"znusers", {"email", "varchar2(50)", ""}, "alter table znusers add (email varchar2(50))"},
      {"znroles", {"updatedon", "varchar2(25)", ""}, "alter table znroles add updatedon varchar2(25)"},
      {"znroles", {"updusername", "varchar2(25)", ""}, "alter table znroles add (updusername varchar2(25))"},
  };
  RunList(AddColumnList(kAdded, Engine()), TTrace::B2);
  if (Engine() == TUpdEngine::Postgre) {
    // The definitions that the steps from 7.3 on store go through the provider's save, which
    // writes the stamp columns; the other engines get them only at 8.9.0.6, where a project
    // made from empty has stored its page order long before.
    std::vector<std::string> stamps;
    // One statement for each table carries all its stamp columns. lviews is in this list but not
    // in the MySQL list below, so the two must not be merged into one.
    for (const char* table : {"tstructs", "iviews", "znprops", "znpages", "lviews", "printprops", "qrvtree"})
      stamps.push_back(UpdAddColumnsPgSql(table, UpdStampColumns()));
    RunList(stamps, TTrace::B2);
  } else if (Engine() == TUpdEngine::MySql) {
    // The same on MySQL, one column a statement; lviews gets its own at 8.9.0.6 together with
    // its transid, which that statement would not add if the stamps were there before it.
    std::vector<std::string> stamps;
    // MySQL refuses an ALTER TABLE as a whole when one of its columns exists. With a statement for
    // each column, a stamp that is already there cannot take the others down with it.
    for (const char* table : {"tstructs", "iviews", "znprops", "znpages", "printprops", "qrvtree"})
      for (const auto& c : UpdStampColumns()) stamps.push_back(UpdAddColumnSql(table, c, TUpdEngine::MySql));
    RunList(stamps, TTrace::B2);
  }
  const std::string sql = "select max(groupno) mn from znusergroups";
  // An error here is counted and does not leave the step, so a znusergroups table that cannot be
  // read does not undo the columns added above. The <OK> line is traced only after the query has
  // opened and closed without an exception.
  try {
    auto ds = qrv->dbm->GetXDS();
    ds->Setbuffered(true);
    ds->SetSqlText(sql);
    ds->open();
    ds->close();
    gf().DoDebug->Msg("Firing SQL - " + sql + " <OK>");
  } catch (const std::exception& e) {
    CountFailureOf(e);
  }
}

// Adds the two znusers columns first and then creates connections, which update32 also has in its
// list. The step does not look for the table beforehand.
void TupdateMgr::update731() {
  gf().DoDebug->Msg("Executing update731");
  static const std::vector<TAddedColumn> kAdded = {
      {"znusers", {"manage", "varchar2(1)", ""}, "alter table znusers add manage varchar2(1)"},
      {"znusers", {"groupno", "numeric(3)", ""}, "alter table znusers add groupno numeric(3)"},
  };
  const TUpdEngine e = Engine();
  std::vector<std::string> list = AddColumnList(kAdded, e);
  // The Oracle text repeats the five columns of kConnections. The trailing space after varchar2 at
  // the end of the first literal matters little to SQL, but the adjacent literals are joined
  // without any separator, so a split between two words needs its own space.
  list.push_back(CreateSql(kConnections,
                           "create table connections (sessionid varchar2 (50), logintime date, username varchar2 "
                           "(50), usergroup varchar2 (30), project varchar2(50))",
                           e));
  RunList(list, TTrace::B2);
}

void TupdateMgr::update736() {
  gf().DoDebug->Msg("Executing Update736");
  // BLOBNO has two digits here, so it ends at 99, where the three digits of the tables from
  // DefinitionColumns go up to 999. TRANSID is a column that PRINTPROPS, otherwise built from the
  // same column names, does not have.
  static const TUpdTable kPdfProps = {"PDFPROPS",
                                      {{"NAME", "VARCHAR2(50)", ""},
                                       {"CAPTION", "VARCHAR2(50)", ""},
                                       {"BLOBNO", "NUMERIC(2)", ""},
                                       {"PROPS", "NCLOB", ""},
                                       {"UPDATEDON", "VARCHAR2(25)", ""},
                                       {"READONLY", "VARCHAR2(1)", ""},
                                       {"UPDUSERNAME", "VARCHAR2(25)", ""},
                                       {"TRANSID", "VARCHAR2(5)", ""}},
                                      {}};
  static const std::vector<TAddedColumn> kAdded = {
      {"znroles", {"updatedon", "varchar2(25)", ""}, "alter table znroles add updatedon varchar2 (25)"},
      {"znroles", {"updusername", "varchar2(25)", ""}, "alter table znroles add (updusername varchar2 (25))"},
  };
  const TUpdEngine e = Engine();
  // The new table stands first in the list and the znroles columns are appended behind it. Both
  // columns are also in the znroles table of update32 and in kAdded of update33, so they are new
  // only to a project whose znroles lacks them.
  std::vector<std::string> list = {CreateSql(
      kPdfProps,
      "CREATE TABLE PDFPROPS(NAME VARCHAR2 (50),CAPTION  VARCHAR2(50),BLOBNO NUMERIC(2),PROPS NCLOB,UPDATEDON  "
      "VARCHAR2(25),READONLY VARCHAR2(1),UPDUSERNAME VARCHAR2(25),TRANSID VARCHAR2(5))",
      e)};
  for (auto& sql : AddColumnList(kAdded, e)) list.push_back(sql);
  RunList(list, TTrace::B2);
}

// A single CREATE passed as a list of one, so that it takes the same road through RunList as the
// longer steps. Oracle gets the written text, and the other engines get a statement built from
// kMsgService.
void TupdateMgr::update741() {
  gf().DoDebug->Msg("Executing Update741");
  static const TUpdTable kMsgService = {
      "MSGSERVICE",
      {{"USERNAME", "VARCHAR2(25)", ""}, {"SERVNO", "varchar2(15)", ""}, {"ipaddress", "varchar2(15)", ""}},
      {}};
  RunList({CreateSql(kMsgService,
                     "CREATE TABLE MSGSERVICE (USERNAME VARCHAR2 (25), SERVNO varchar2 (15), ipaddress varchar2 (15))",
                     Engine())},
          TTrace::B2);
}

void TupdateMgr::update7444() {}

// Unlike the numbered steps above, this one asks for the table first and can be called again
// without sending a statement. The key of username and formname allows one row for each user and
// form, so a second size for the same form has to update that row.
void TupdateMgr::CreateFormSizeTable() {
  gf().DoDebug->Msg("Executing CreateFormSizeTable");
  static const TUpdTable kFormSize = {
      "formsize",
      {{"username", "varchar2(30)", ""}, {"formname", "varchar2(16)", ""}, {"tlhw", "varchar2(25)", ""}},
      {"username", "formname"}};
  // Without this return a second call would try to create an existing table, and since ExecSQL
  // below has no guard, the refusal would leave the method as an exception.
  if (qrv->TableFound("formsize")) return;
  const std::string sql = CreateSql(
      kFormSize,
      "create table formsize (username varchar2(30), formname varchar2(16), tlhw varchar2(25), primary "
      "key(username,formname))",
      Engine());
  // No guard of its own: a refusal ends the step (and counts as the step's failure).
  qrv->ExecSQL(sql, "", "", false);
  // Reached only when ExecSQL has returned normally. An exception skips both lines, so a refused
  // statement is neither traced as <OK> nor noted.
  gf().DoDebug->Msg("Firing SQL " + sql + " <OK>");
  NoteStatement(sql);
}

}  // namespace qrv
