// The statements of the steps of versions 8.9 to 10.2 that add columns to platform tables and
// make the report, publishing, import-log, lock, version and print tables, per engine.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// What the steps sent, existence probes left out.
Lines SentBy(test::UpdateSession& u, const Lines& steps, int* failures = nullptr) {
  // The run starts from version 3.0, below the versions of the steps tested here, so the project's
  // version holds none of them back; KeepRows then narrows the run to the steps given.
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, steps);
  // Reading the list also empties it. The result is dropped so that statements sent while the
  // session and the manager were set up do not count as the step's own.
  u.Sent();
  const int n = m->execUpdate();
  if (failures) *failures = n;
  Lines out;
  // A probe is known by its text: the prefix "Select * from " or "select count(", or a " where
  // 1=2" anywhere. The comparison minds letter case, so a step that words its probe in another way
  // would show up in the expected lists. A statement the capture makes fail is still listed, since
  // it was sent.
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.rfind("select count(", 0) != 0 && s.find(" where 1=2") == std::string::npos)
      out.push_back(s);
  return out;
}

// Builds the answer to a "where 1=2" probe: column names and no rows. The steps tested with it
// look for names, so each column gets the same type and length.
TDbResult Columns(const Lines& names) {
  TDbResult r;
  for (const auto& n : names) r.columns.push_back({n, FieldKind::String, 10});
  return r;
}

// Each case runs one step on one engine and compares the SQL text exactly, so even double spaces
// and letter case inside a statement are fixed by the table below.
TEST(PlatformColumnsGolden, EachEngineGetsItsOwnForms) {
  struct Case {
    const char* dbtype;
    const char* step;
    // Fragments of statement text, not bare names. The space after a table name, as in "from
    // QRV_VERSIONCHANGES ", marks where the name ends, and MS SQL probes carry the name in
    // brackets instead. With an empty list each probe succeeds, so the step takes its tables and
    // columns as present.
    Lines missing;  // tables or column probes that fail
    // In the order of sending, without probes. An empty list means the step changed nothing,
    // either because all it makes is there or because the table it would alter is not.
    Lines sent;
  } cases[] = {
      {"oracle", "createdueactinzntasks", {}, {"alter table zntasks add dueact number(1)"}},
      {"mysql", "createdueactinzntasks", {}, {"alter table zntasks add dueact numeric(1)"}},
      {"postgre", "createdueactinzntasks", {}, {"alter table zntasks add column if not exists dueact numeric(1)"}},
      {"oracle", "AddColFinalApproveInDelTasks", {},
       {"alter table zndelegatedtasks add finalapprove varchar2(1)", "alter table zndelegatedtasks add uroles varchar2(100)"}},
      {"ms sql", "AddColFinalApproveInDelTasks", {},
       {"alter table zndelegatedtasks add finalapprove varchar(1)", "alter table zndelegatedtasks add uroles varchar(100)"}},
      {"oracle", "AlterQrvExchangeTableForPrefix", {}, {"alter table qrvexchange add Prefix varchar2(30)"}},
      {"oracle", "AlterQrvExchangeTableForPrefix", {"from QRVEXCHANGE "}, {}},
      {"ms sql", "AddMacidInZnAuditTable", {}, {"alter table znaudit add mac varchar(20)"}},
      {"mysql", "AddMacidInZnAuditTable", {"from ZNAUDIT "},
       {"create table znaudit (sessionid varchar(30), username varchar(50), logintime datetime, status varchar(20), "
        "reason varchar(150), ip varchar(20), mac varchar(20), other varchar(200), logouttime datetime, nologout "
        "varchar(1), primary key (sessionid))"}},
      {"oracle", "AddFieldsInZnScheduler", {},
       {"alter table znscheduler add createdon varchar2(25)", "alter table znscheduler add createdby varchar2(25)",
        "alter table znscheduler add importedon varchar2(25)", "alter table znscheduler add importedby varchar2(25)",
        "alter table znscheduler add updatedby varchar2(25)"}},
      {"ms sql", "AddFieldsInZnScheduler", {"from [ZNSCHEDULER]"},
       {"create table znscheduler (name varchar(15), caption varchar(50), props Text, blobno numeric(3), updusername "
        "varchar(25), mwd numeric(1), dys varchar(100), schedule varchar(15), time varchar(15), updatedon varchar(25), "
        "readonly varchar(1), createdon varchar(25), createdby varchar(25), importedon varchar(25), importedby "
        "varchar(25), updatedby varchar(25), primary key (name,blobno))"}},
      // both there at the second version: the trace line only
      {"mysql", "CreateZnfastreportstables", {}, {}},
      {"ms sql", "CreateZnfastreportstables", {"from [ZANTORREPORTS]", "from [ZNFASTLINK]"},
       {"CREATE TABLE ZANTORREPORTS(CAPTION  VARCHAR(50),DESIGN  varbinary(MAX),BLOBNO Numeric(3))",
        "CREATE TABLE ZNFASTLINK (TRANSID  VARCHAR(15),CAPTION  VARCHAR(50),OUTPUT   VARCHAR(50),EFONT VARCHAR(1))"}},
      {"postgre", "CreateZnfastreportstables", {},
       {"create table if not exists zantorreports (caption varchar(50), design bytea, blobno numeric(3))",
        "create table if not exists znfastlink (transid varchar(15), caption varchar(50), output varchar(50), efont "
        "varchar(1))"}},
      {"oracle", "CreatePublishPropstable", {"from PUBLISHPROPS "},
       {"CREATE TABLE PUBLISHPROPS(SERVERNAME VARCHAR2(50),SERVERPATH VARCHAR2(200),FTP_PATH VARCHAR2(200),FTP_PORT "
        "VARCHAR2(10),FTP_USERNAME  VARCHAR2(50),FTP_PWD VARCHAR2(50),DB_TYPE VARCHAR2(10),DB_HOST "
        "VARCHAR2(50),DB_USERNAME   VARCHAR2(50),DB_PWD VARCHAR2(50),FTP_DIR VARCHAR2(200))"}},
      {"ms sql", "AddPublishDBVersion", {}, {"ALTER TABLE SALES.PublishProps ADD DB_VERSION varchar(20) "}},
      {"oracle", "AddPublishDBVersion", {}, {"ALTER TABLE SALES.PublishProps ADD DB_VERSION varchar2(20) "}},
      {"postgre", "AddPublishDBVersion", {},
       {"alter table PublishProps add column if not exists DB_VERSION varchar(20)"}},
      // the connection engine compares the stored type in lower case
      {"MS SQL", "AddPublishDBVersion", {}, {"ALTER TABLE SALES.PublishProps ADD DB_VERSION varchar(20) "}},
      {"MS SQL", "AddFieldsInPublishPropsTableForCloud", {},
       {"alter table Publishprops add appid varchar(20), masterdataapiurl varchar(255), publishappapiurl varchar(255)"}},
      {"MS SQL", "AddFieldsInZnWorkflowTable", {},
       {"Alter table znworkflow add appemail varchar(1),mailcontent text,chkms varchar(1),url varchar(200),attach "
        "varchar(75),auth varchar(1), wf_reapproval varchar(1)",
        "alter table znattachworkflow add wf_reapproval varchar(1)"}},
      {"MS SQL", "AlterConnectionAndLogTable", {},
       {"alter table connections add ip varchar(20)", "alter table zantorlog add db_conntime numeric(10)"}},
      {"oracle", "AlterConnectionAndLogTable", {},
       {"alter table connections add ip varchar2(20)", "alter table zantorlog add db_conntime numeric(10)"}},
      {"ms sql", "AddFieldsInPublishPropsTableForCloud", {},
       {"alter table Publishprops add appid varchar(20), masterdataapiurl varchar(255), publishappapiurl varchar(255)"}},
      {"mysql", "AddFieldsInPublishPropsTable", {},
       {"alter table Publishprops add cloudflag varchar(1) default 'O'",
        "alter table Publishprops add (title varchar(100), descr TEXT, dtldescr TEXT, userid varchar(255))"}},
      {"ms sql", "AddFieldsInPublishPropsTable", {},
       {"alter table Publishprops add cloudflag varchar(1) default('O')",
        "alter table Publishprops add title varchar(100), descr varchar(max), dtldescr varchar(max), userid "
        "varchar(255)"}},
      {"oracle", "AddFieldsInPublishPropsTable", {},
       {"alter table Publishprops add cloudflag varchar2(1) default('O')",
        "alter table Publishprops add (title varchar2(100), descr Nclob, dtldescr Nclob, userid varchar2(255))"}},
      {"postgre", "AddFieldsInPublishPropsTable", {},
       {"alter table Publishprops add column if not exists cloudflag varchar(1) default 'O'",
        "alter table Publishprops add column if not exists title varchar(100), add column if not exists descr text, "
        "add column if not exists dtldescr text, add column if not exists userid varchar(255)"}},
      {"oracle", "AddDebugFldInZnusersTable", {}, {}},
      {"oracle", "AddDebugFldInZnusersTable", {"select debug from znusers"},
       {"alter table znusers add debug varchar2(1)", "update znusers set debug='T'"}},
      {"mysql", "AddFieldsInZnWorkflowTable", {},
       {"Alter table znworkflow add (appemail varchar(1),mailcontent text,chkms varchar(1),url varchar(200),attach "
        "varchar(75),auth varchar(1),wf_reapproval varchar(1))",
        "alter table znattachworkflow add wf_reapproval varchar(1)"}},
      {"mysql", "AlterConstraintsinZnAttachWorkflowTable", {},
       {"ALTER TABLE znattachworkflow DROP PRIMARY KEY",
        "ALTER TABLE znattachworkflow ADD CONSTRAINT pk__znattach_wkidtransid PRIMARY KEY (wkid,transid)"}},
      {"oracle", "AlterConstraintsinZnAttachWorkflowTable", {},
       {"ALTER TABLE znattachworkflow DROP CONSTRAINT pk__znattach_wkidtransid",
        "ALTER TABLE znattachworkflow ADD CONSTRAINT pk__znattach_wkidtransid PRIMARY KEY (wkid,transid)"}},
      {"ms sql", "AlterZnlanguage", {"select comphint from znlanguage"},
       {"alter table znlanguage alter column compcaption varchar(300)", "alter table znlanguage add comphint varchar(300)"}},
      {"oracle", "AlterZnlanguage", {},
       {"alter table znlanguage modify compcaption varchar2(300)", "alter table znlanguage modify  comphint varchar2(300)"}},
      {"mysql", "AlterZnlanguage", {"select compcaption from znlanguage"},
       {"alter table znlanguage add compcaption varchar(300)", "alter table znlanguage modify column comphint varchar(300)"}},
      {"oracle", "AlterZnlanguage", {"from ZNLANGUAGE "}, {}},
      {"mysql", "CreateZnprintingTable", {"from ZNPRINTING "},
       {"CREATE TABLE Znprinting(Transid Varchar(10), Recordid  Numeric(15), Printfilename  Varchar(250),Filepath  "
        "Varchar(100), Filename  Varchar(100), Status  Varchar(100), Source  Varchar(1))"}},
      {"oracle", "CreateZnprintingTable", {}, {}},
      {"oracle", "createzntranscontroltable", {},
       {"create table znuserspwdpolicy(username varchar2(50), pwdchangedate date, pwdchange varchar2(1), prevpwds "
        "Nclob,primary key(username))",
        "Alter table ZANTORLOG add callfinished  DATE"}},
      {"mysql", "createzntranscontroltable", {"from ZNTRANSCONTROL "},
       {"create table ZnTransControl(username varchar(50),transid varchar(5),sessionid varchar(30),recordid "
        "numeric(16),loadedon datetime)",
        "create table znuserspwdpolicy(username varchar(50), pwdchangedate datetime, pwdchange varchar(1), prevpwds "
        "text,primary key(username))",
        "Alter table ZANTORLOG add callfinished  DATE"}},
      // the versions table there: the other two only
      {"mysql", "createqrv_versions", {"from QRV_VERSIONCHANGES ", "from QRV_VERSIONCHANGEDETAILS "},
       {"create table Qrv_versionchanges (Verno varchar(50), Stype varchar(20), Name varchar(20), Caption varchar(50), "
        "Createdby varchar(25), Createdon varchar(25), Updatedby varchar(25), Updatedon varchar(25))",
        "create table Qrv_versionchangedetails (Verno varchar(50), Transid varchar(50), Name varchar(200), Stype "
        "varchar(100), Status varchar(20), Property varchar(100), oldvalue varchar(250), Newvalue varchar(250), Blobno "
        "numeric(3), Oldvalueclob text, Newvalueclob text)"}},
  };
  for (const auto& c : cases) {
    // A new session for each case, so the failures and statements of one case cannot reach the
    // next.
    auto u = CaptureUpdateSession(c.dbtype);
    // The project name becomes the owner in some statements: MS SQL and Oracle expect
    // SALES.PublishProps, while PostgreSQL expects the bare table name.
    u->s->dbm->Connection->ProjectName = "SALES";
    // Has to be set before the run, as the probes decide which statement follows. For
    // AlterZnlanguage on MySQL, failing "select compcaption from znlanguage" turns the change of
    // compcaption into an add, while comphint, whose probe succeeds, is modified.
    for (const auto& m : c.missing) u->capture->Fail(m, "no such table or column");
    // CreateZnfastreportstables has two rows (8.9.0.6 and 9.6.0.0): missing, its list runs twice
    Lines sent = c.sent;
    // The capture creates nothing, so a table reported missing is still missing at the second row.
    // On MS SQL the two creates are therefore expected twice, four statements in all; on MySQL,
    // where both tables are found, doubling the empty list leaves it empty.
    if (std::string(c.step) == "CreateZnfastreportstables") sent.insert(sent.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(SentBy(*u, {c.step}), sent) << c.dbtype << " " << c.step;
  }
}

// The same two tables on three engines, whose columns differ in more than type names: ID of
// importdatadetails is text on Oracle but numeric on the others, and the last column is Inptfile
// on MySQL, where INFILE is a reserved word.
TEST(PlatformColumnsGolden, ImportLogTablesPerEngine) {
  struct Case {
    const char* dbtype;
    // Two creates per engine, the details table before the exceptions table.
    Lines sent;
  } cases[] = {
      {"oracle",
       {"create table importdatadetails (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Structname "
        "Varchar2(6), Recordid Number(15), Recordcount Number(5), Paramdetails Varchar2(250), Filename Varchar2(200), "
        "Success Number(5), ID Varchar2(30), Mapfields Varchar2(250), Infile Number(1))",
        "create table importdataexceptions (Sessionid Varchar2(30), Username Varchar2(50), Calledon Date, Recordno "
        "Number(5), Errormsg Varchar2(250), ID Varchar2(30))"}},
      {"ms sql",
       {"create table importdatadetails (Sessionid varchar(30), Username varchar(50), Calledon datetime, Structname "
        "varchar(6), Recordid numeric(15), Recordcount numeric(5), Paramdetails varchar(250), Filename varchar(200), "
        "Success numeric(5), ID numeric(30), Mapfields varchar(250), Infile numeric(1))",
        "create table importdataexceptions (Sessionid varchar(30), Username varchar(50), Calledon Date, Recordno "
        "numeric(5), Errormsg varchar(250), ID varchar(30))"}},
      {"mysql",
       {"create table importdatadetails (Sessionid varchar(30), Username varchar(50), Calledon datetime, Structname "
        "varchar(6), Recordid numeric(15), Recordcount numeric(5), Paramdetails varchar(250), Filename varchar(200), "
        "Success numeric(5), ID numeric(30), Mapfields varchar(250), Inptfile numeric(1))",
        "create table importdataexceptions (Sessionid varchar(30), Username varchar(50), Calledon Date, Recordno "
        "numeric(5), Errormsg varchar(250), ID varchar(30))"}},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    // Both table names begin with this text, so one entry makes the probes of both fail and both
    // tables have to be made.
    u->capture->Fail("IMPORTDATA", "no such table");
    // Keeps lines from the opening of the session out of the count of the trace line below.
    u->ClearTrace();
    EXPECT_EQ(SentBy(*u, {"createimportdetailstables"}), c.sent) << c.dbtype;
    // One line for the step, not one for each of its two tables.
    EXPECT_EQ(u->TraceFrom("Creating CreateImportDetailsTables tables").size(), 1u);
    // the public form does the same, outside the run
    auto m = u->Manager("3.0", "3.0");
    // Drops what building the second manager may have sent, so the count below covers the direct
    // call alone.
    u->Sent();
    // Called without execUpdate, and the statements are then read without SentBy's filter. That is
    // why the probes count here: 2 creates and 2 probes make 4.
    m->CreateImportDetailsTables();
    EXPECT_EQ(u->Sent().size(), c.sent.size() + 2) << c.dbtype;  // two probes, two creates
  }
}

TEST(PlatformColumnsGolden, MissingColumnsOnlyAreAdded) {
  // the table missing: nothing
  auto u = CaptureUpdateSession("oracle");
  // Fails the probe of the table itself, before any column is looked at. The step must then
  // neither add columns nor create the table.
  u->capture->Fail("from ZNFASTLINK ", "ORA-00942: table or view does not exist");
  EXPECT_EQ(SentBy(*u, {"AlterZnfastlink"}), Lines{});
  // one of two there: the other only
  auto v = CaptureUpdateSession("oracle");
  // The answer holds OUTPUT but not efont, so efont alone is added. Without a prepared answer the
  // probe would not tell the step which columns exist.
  v->capture->Answer("select * from znfastlink where 1=2", Columns({"TRANSID", "OUTPUT"}));
  EXPECT_EQ(SentBy(*v, {"AlterZnfastlink"}), Lines{"Alter table ZNFASTLINK add efont  VARCHAR2(1)"});
  // the list views' and tasks' columns at both versions: the second run finds them all
  auto w = CaptureUpdateSession("oracle");
  // Prepared answers stay the same for the whole run, so both rows of this step see the same
  // columns. The letter case is mixed on purpose: DUEACT and FINALAPPROVE must be recognised
  // although the steps add them in lower case, or an existing column would be added again.
  w->capture->Answer("select * from lviews where 1=2", Columns({"transid"}));
  w->capture->Answer("select * from zntasks where 1=2", Columns({"DUEACT", "active"}));
  w->capture->Answer("select * from zndelegatedtasks where 1=2", Columns({"uroles", "FINALAPPROVE"}));
  EXPECT_EQ(SentBy(*w, {"Addleftfields"}), Lines{});
  // the users' columns, each checked on its own
  auto x = CaptureUpdateSession("ms sql");
  // Names have to match as a whole: LANGUAGE is present, yet LANGUAGE_ACCESS is still added. Of
  // the columns the step looks for, the three absent from this answer give one statement each, so
  // a failing add would not take the others with it.
  x->capture->Answer("select * from znusers where 1=2", Columns({"importstruct", "LANGUAGE", "PWD", "accesscode"}));
  EXPECT_EQ(SentBy(*x, {"alterznusers"}),
            (Lines{"Alter table [ZNUSERS] add [LANGUAGE_ACCESS] NVARCHAR(1)", "Alter table [ZNUSERS] add [EXPORTSTRUCT] NVARCHAR(1)",
                   "Alter table [ZNUSERS] add [ZANTORMANAGER] NVARCHAR(1)"}));
}

// A failed check in this step only says that columns are missing; it is the failure of an alter
// that the step reports at its end.
TEST(PlatformColumnsGolden, PacketColumnsTryEveryCheckThenRaiseTheJoinedText) {
  auto u = CaptureUpdateSession("ms sql");
  // Only the check for msenton and mstatus of sendpkts fails; the other checks succeed, so a
  // single alter is expected.
  u->capture->Fail("select msenton,mstatus from sendpkts", "Invalid column name 'mstatus'");
  // Makes the alter itself fail as well. It still appears in the expected list, because the list
  // holds what was sent and not what succeeded.
  u->capture->Fail("add msenton", "Column names in each table must be unique");
  int failures = 0;
  EXPECT_EQ(SentBy(*u, {"AlterTableForSendRecvPKTS"}, &failures),
            Lines{"alter table sendpkts add msenton varchar(30),mstatus varchar(7)"});
  EXPECT_EQ(failures, 1);
  // The closing trace line carries both the number of failures and the name of the step, so a
  // failed run can be traced to its step.
  EXPECT_EQ(u->TraceFrom("Update run ended with 1 failure(s) in AlterTableForSendRecvPKTS").size(), 1u);
  // all three missing on Oracle: three statements, one failure for the step
  auto v = CaptureUpdateSession("oracle");
  // Matches both checks on sendpkts, the one for status and the one for msenton with mstatus, so
  // that table gets two statements. The alters contain no "from" and are not touched by it.
  v->capture->Fail(" from sendpkts where", "ORA-00904: invalid identifier");
  v->capture->Fail(" from recvpkts where", "ORA-00904: invalid identifier");
  // Of the three alters only this last one fails; the two on sendpkts go through before it.
  v->capture->Fail("alter table recvpkts", "ORA-00942: table or view does not exist");
  // The order is fixed: status first, then the pair msenton and mstatus, then recvpkts. Oracle
  // puts the added columns in parentheses, where the MS SQL statement above has none.
  EXPECT_EQ(SentBy(*v, {"AlterTableForSendRecvPKTS"}, &failures),
            (Lines{"alter table sendpkts add (status varchar2(7))",
                   "alter table sendpkts add (msenton varchar2(30),mstatus varchar2(7))",
                   "alter table recvpkts add (mstatus varchar2(1000))"}));
  // The three failed checks add nothing to the count; the step fails once, for the alter of
  // recvpkts.
  EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace qrv
