// The statements of the steps of versions 7.5 to 8.9 per engine, as golden text, and the
// courses of the steps that look at what exists.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// Builds a manager that runs only the named steps. The three conversions are replaced with empty
// functions, so a step that reaches them adds no statements of theirs to what is captured. A test
// that wants to count the conversions assigns its own functions afterwards.
std::unique_ptr<TupdateMgr> Manager(test::UpdateSession& u, const Lines& steps) {
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, steps);
  m->InboxUpgrade = [] {};
  m->ImageUpgrade = [] {};
  m->DefinitionUpgrade = [] {};
  return m;
}

// What the steps sent, table probes left out.
Lines SentBy(test::UpdateSession& u, const Lines& steps) {
  auto m = Manager(u, steps);
  // Called only to empty the list, so statements from connecting or from an earlier run on the
  // same session do not mix with this run's.
  u.Sent();
  // The failure count is dropped here. A test that cares about failures calls execUpdate itself.
  m->execUpdate();
  Lines out;
  // Both patterns must match at the very start and in this letter case. The query for the form
  // names is dropped too, so a test of a step that reads the forms lists only what the step
  // writes.
  for (const auto& s : u.Sent())
    if (s.rfind("Select * from ", 0) != 0 && s.rfind("select name from tstructs", 0) != 0) out.push_back(s);
  return out;
}

// Each row runs one step on one engine and compares the complete list of statements, including
// order, spacing and letter case. A change to the wording of a step's SQL therefore has to be made
// here as well, even if the database would treat both texts alike.
TEST(LaterTablesGolden, EachEngineGetsItsOwnForms) {
  struct Case {
    const char* dbtype;
    const char* step;
    // The whole expected list in the order sent. An empty list is a check too: the step must send
    // nothing, as CreateSequence does on mysql.
    Lines sent;
  } cases[] = {
      {"oracle", "createuserprofiletables",
       {"create table znuserprofile (username varchar2(50),userprofile Nclob,blobno number(3))",
        "create table znuserprofileimage(username varchar2(50),userimage blob,blobno number(3))"}},
      {"ms sql", "createuserprofiletables",
       {"create table znuserprofile (username varchar(50), userprofile varchar(MAX), blobno numeric(3))",
        "create table znuserprofileimage (username varchar(50), userimage image, blobno numeric(3))"}},
      {"mysql", "createuserprofiletables",
       {"create table znuserprofile (username varchar(50), userprofile longtext, blobno numeric(3))",
        "create table znuserprofileimage (username varchar(50), userimage longblob, blobno numeric(3))"}},
      {"ms sql", "updateznattachworkflow",
       {"alter table znattachworkflow add wf_condition varchar(MAX)",
        "update znattachworkflow set wf_condition = condition"}},
      {"mysql", "updateznattachworkflow",
       {"alter table znattachworkflow add wf_condition longtext",
        "update znattachworkflow set wf_condition = `condition`"}},
      {"oracle", "alterpdfimagetable",
       {"alter table pdfimage modify(name varchar2(50))", "alter table pdfimage modify(pdfname varchar2(50))"}},
      {"ms sql", "alterpdfimagetable",
       {"alter table pdfimage alter column name varchar(50)", "alter table pdfimage alter column pdfname varchar(50)"}},
      {"mysql", "alterpdfimagetable",
       {"alter table pdfimage modify column name varchar(50)",
        "alter table pdfimage modify column pdfname varchar(50)"}},
      {"ms sql", "createpdfimagetable",
       {"create table PDFIMAGE (NAME varchar(50), PDFNAME varchar(20), IMG VARBINARY(MAX), BLOBNO numeric(3))"}},
      {"mysql", "createpdfimagetable",
       {"create table PDFIMAGE (NAME varchar(50), PDFNAME varchar(20), IMG longblob, BLOBNO numeric(3))"}},
      {"oracle", "createznscheduler",
       {"CREATE TABLE ZNSCHEDULER(NAME VARCHAR2(15),CAPTION  VARCHAR2(50),PROPS NCLOB,BLOBNO NUMBER(3),UPDUSERNAME "
        "VARCHAR2(25),MWD NUMBER(1),DYS VARCHAR2(100),SCHEDULE VARCHAR2(15),TIME VARCHAR2(15),UPDATEDON "
        "VARCHAR2(25),READONLY VARCHAR2(1))"}},
      {"oracle", "CreateErrorLogtable",
       {"create table znerrorlog(username varchar2(15),eventdate date, sname varchar2(15),actname varchar2(15) , "
        "errormsg varchar2(250)) "}},
      {"ms sql", "CreateErrorLogtable",
       {"create table znerrorlog (username varchar(15), eventdate datetime, sname varchar(15), actname varchar(15), "
        "errormsg varchar(250))"}},
      {"oracle", "adddelegatetable",
       {"CREATE TABLE ZNDELEGATEUSERS(FROMUSER  VARCHAR2(50 BYTE),  TOUSER    VARCHAR2(50 BYTE),  FROMDATE  DATE,  "
        "TODATE    DATE)"}},
      {"mysql", "adddelegatetable",
       {"create table ZNDELEGATEUSERS (FROMUSER varchar(50), TOUSER varchar(50), FROMDATE datetime, TODATE "
        "datetime)"}},
      {"oracle", "alterzntaskstable", {"alter table zntasks add app_level numeric(3)"}},
      {"mysql", "createusersequencetable",
       {"create table usersequence (transtype varchar(5), fieldname varchar(20), uname varchar(30), prefix "
        "varchar(4))",
        "alter table sequence modify column prefix varchar(30)",
        "alter table sequence add constraint seq_unique unique(transtype,fieldname,prefix,prefixfield)"}},
      {"oracle", "createusersequencetable",
       {"create table usersequence(transtype varchar2(5),fieldname varchar2(20),uname varchar2(30),prefix "
        "varchar2(4))",
        "alter table sequence modify prefix varchar2(30)",
        "alter table sequence add constraints seq_unique unique(transtype,fieldname,prefix,prefixfield)"}},
      {"ms sql", "altersequencetable",
       {"alter table usersequence alter column prefix varchar(30)", "alter table sequence alter column prefix varchar(30)"}},
      {"mysql", "CreateSequence", {}},
      {"oracle", "CreateSequence",
       {"CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE"}},
      {"mariadb", "CreateSequence",
       {"create sequence connectno start with 1 minvalue 1 maxvalue 9999 increment by 1 nocache cycle"}},
      {"oracle", "addactiveflag",
       {"alter table znusers add actflag varchar2(1)", "alter table znuseraccess add actflag varchar2(1)",
        "alter table znusergroups add actflag varchar2(1)", "alter table znpages drop column webpage",
        "alter table znusergroups add active varchar2(1)"}},
      {"ms sql", "createznconstraints",
       {"create table znconstraints (constraint_name varchar(30) unique, msg varchar(200))"}},
      {"oracle", "createtableforlog",
       {"create table zantorlog(username varchar2(50),calledon date,servicename varchar2(100))",
        "alter table Znusers add logintry number(2)", "alter table znprops add maxlogintry number(2)"}},
      {"mysql", "createtableforlog",
       {"create table zantorlog (username varchar(50), calledon datetime, servicename varchar(100))",
        "alter table Znusers add logintry numeric(2)", "alter table znprops add maxlogintry numeric(2)"}},
      {"ms sql", "CreateTableForReportJobs",
       {"create table db.QRV_REPORTJOBS (JOBID numeric(10) NOT NULL, JOBDATE datetime, IVIEWNAME varchar(8), "
        "IVIEWPARAMS varchar(500), TRANSID varchar(5), RECORDID numeric(16), STATUS numeric(1), ERRORMESSAGE "
        "varchar(1000), SENTON datetime, FILEPATH varchar(100), TABLENAME varchar(30))"}},
      {"postgre", "CreateTableForReportJobs",
       {"create table if not exists QRV_REPORTJOBS (JOBID numeric(10) NOT NULL, JOBDATE timestamp, IVIEWNAME "
        "varchar(8), IVIEWPARAMS varchar(500), TRANSID varchar(5), RECORDID numeric(16), STATUS numeric(1), "
        "ERRORMESSAGE varchar(1000), SENTON timestamp, FILEPATH varchar(100), TABLENAME varchar(30))"}},
  };
  for (const auto& c : cases) {
    // A fresh session for each row keeps scripted replies and captured statements of one case out
    // of the next.
    auto u = CaptureUpdateSession(c.dbtype);
    // The name shows up in the ms sql form of the report jobs table, as db.QRV_REPORTJOBS, while
    // the postgre form carries no prefix.
    u->s->dbm->Connection->ProjectName = "db";
    EXPECT_EQ(SentBy(*u, {c.step}), c.sent) << c.dbtype << " " << c.step;
  }
}

// Runs two steps on one session whose stored type is in capitals, to show that both kinds of step
// still recognise the engine. The lists follow one another on the same session because SentBy
// empties the capture first.
TEST(LaterTablesGolden, ConnectionEngineStepsFollowTheStoredType) {
  // "MS SQL" stored in capitals is the ms sql connection engine
  auto u = CaptureUpdateSession("MS SQL");
  EXPECT_EQ(SentBy(*u, {"upgradeTree"}),
            (Lines{"alter table qrvtreeviews add img varchar(75)", "alter table qrvtreeviews add type varchar(1)",
                   "alter table qrvtreeviewdetails add IMG varchar(75)",
                   "alter table qrvtreeviewdetails add TYPE varchar(1)"}));
  // while an effective-engine step takes the ms sql form
  EXPECT_EQ(SentBy(*u, {"createfillgriddeftable"}),
            (Lines{"create table fillgriddef (transid varchar(5), fg_name varchar(50), formsize varchar(30), colsize "
                   "varchar(150))"}));
}

TEST(LaterTablesGolden, PrintsWithoutAKeyGetTheNamedKeyAndALastErrorIsShown) {
  auto u = CaptureUpdateSession("ms sql");
  // Scripts the lookup of the key name for printprops only. The step must drop the key by exactly
  // this name, PK_pp, while prints has no scripted key and so gets no drop in the expected list.
  u->capture->Answer("= 'printprops'", TCaptureCatalogue::Row({"NameofConstraint"}, {std::string("PK_pp")}));
  const Lines sent = SentBy(*u, {"AlterPrintsTable"});
  // The first two statements are left out of the comparison, so the list must hold at least those
  // two. The order of the rest matters: the old key is dropped before its column is altered, and
  // the columns are not null before they become part of a primary key.
  const Lines tail(sent.begin() + 2, sent.end());
  EXPECT_EQ(tail, (Lines{"Alter table printprops Drop Constraint PK_pp",
                         "Alter table prints alter column name varchar(25) not null",
                         "Alter table prints alter column caption varchar(25) not null",
                         "Alter table printprops alter column name varchar(25) not null",
                         "Alter table printprops alter column caption varchar(25) not null",
                         "alter table printprops Add constraint PK_pp Primary Key(name,blobno)",
                         "alter table prints Add constraint PK_ptints_009 Primary Key(name,blobno)"}));
  // The text matches the last statement of the step only. The one for printprops differs right
  // after "print", so it still succeeds. The scripted key name from above stays in force for this
  // second run.
  u->capture->Fail("alter table prints Add constraint", "Table already has a primary key");
  // Drops the messages of the first run, so a hit below can only come from this one.
  u->feedback.Calls.clear();
  auto m = Manager(*u, {"AlterPrintsTable"});
  EXPECT_EQ(m->execUpdate(), 1);
  bool shown = false;
  // One matching call is enough, wherever it stands among the others: it has to begin with
  // "message: " and contain the text of the scripted database error.
  for (const auto& call : u->feedback.Calls) shown |= call.find("message: ") == 0 && call.find("primary key") != std::string::npos;
  EXPECT_TRUE(shown);
}

// Covers three courses of the step: every table found, some tables missing, and a create that
// fails. The second part runs the step without replacement functions to see that the built-in
// conversions are reached.
TEST(LaterTablesGolden, ListViewTablesCreateWhatIsMissingThenConvert) {
  struct Case {
    const char* name;
    Lines missing;  // tables the probe does not find
    // When set, the create of qrvcal is refused as well, so the missing table stays missing.
    bool createFails;
    Lines sent;
    // How often the inbox and the image conversion must each run. It is 0 where the create fails,
    // since the step then ends before converting.
    int conversions;
  } cases[] = {
      {"all there", {}, false,
       {"DROP TABLE znroles", "UPDATE znusers set usergroup = 'default',groupno=1 where username='admin'",
        "ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))"},
       1},
      {"no roles, no users", {"ZNROLES", "ZNUSERS"}, false, {"ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))"}, 1},
      {"a create fails", {"QRVCAL"}, true,
       {"create table qrvcal (QRVCALID NUMBER(38), FENNICDOC CHAR(1), APPROVAL NUMBER(38), APPROVALSTATUS CHAR(1), "
        "MAXAPPROVED NUMBER(2), CANCEL CHAR(1), SOURCEID NUMBER(38), MAPNAME VARCHAR2(20), STDATE DATE, STTIME "
        "VARCHAR2(10), ENDDATE DATE, ENDTIME VARCHAR2(10), TASK VARCHAR2(80), RECORDID NUMBER(15), ACTIVE "
        "VARCHAR2(10), STATUS VARCHAR2(20), INV VARCHAR2(20), TRANSID VARCHAR2(5), UNAMEID NUMBER(15), PAGENAME "
        "VARCHAR2(30))"},
       0},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession("oracle");
    // A table counts as present unless its probe is made to fail, so only the missing ones are
    // scripted. The space after the name keeps a longer table name with the same beginning from
    // matching.
    for (const auto& t : c.missing) u->capture->Fail("from " + t + " ", "ORA-00942: table or view does not exist");
    if (c.createFails) u->capture->Fail("create table qrvcal", "ORA-01031: insufficient privileges");
    // The second step is there for the count of definition upgrades, which must be 1 in every
    // case. When the creates succeed, the first step does the upgrade and the later row adds none.
    // When a create fails, the first step converts nothing and the 1 comes from the later row.
    auto m = Manager(*u, {"CreatelViewTable", "upgradetstruct"});
    int inbox = 0, upgrades = 0, images = 0;
    // These replace the empty functions set by Manager, so they must be assigned after it and
    // before execUpdate. They count into locals of this loop pass, which live as long as the
    // manager.
    m->InboxUpgrade = [&] { ++inbox; };
    m->DefinitionUpgrade = [&] { ++upgrades; };
    m->ImageUpgrade = [&] { ++images; };
    u->Sent();
    u->ClearTrace();
    // A refused create counts as one failure, although the step had further work to do.
    EXPECT_EQ(m->execUpdate(), c.createFails ? 1 : 0) << c.name;
    Lines sent;
    // The refused create is still in the list, because a statement is captured when it is sent and
    // not when it succeeds.
    for (const auto& s : u->Sent())
      if (s.rfind("Select * from ", 0) != 0) sent.push_back(s);
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(inbox, c.conversions) << c.name;
    EXPECT_EQ(images, c.conversions) << c.name;
    // a later upgradetstruct row of the run does nothing more
    EXPECT_EQ(upgrades, 1) << c.name;
  }
  // unassigned, the program's own conversions run
  auto u = CaptureUpdateSession("oracle");
  // Goes to the session directly and not through the helper above, which would assign empty
  // functions and so hide the built-in conversions.
  auto m = u->Manager("3.0", "3.0");
  test::KeepRows(*m, {"CreatelViewTable"});
  EXPECT_EQ(m->execUpdate(), 0);
  // Each conversion must leave exactly one start line in the trace: none would mean it was
  // skipped, two that it ran again.
  for (const char* start : {"Executing UpdateInbox", "Executing upgradeTstruct", "Executing ImageUpdate"})
    EXPECT_EQ(u->TraceFrom(start).size(), 1u) << start;
}

// The step writes one row for each form name it reads, with the project name as the schema.
TEST(LaterTablesGolden, SchemaRowsOnePerFormAndRun) {
  auto u = CaptureUpdateSession("oracle");
  u->s->dbm->Connection->ProjectName = "SALES";
  TDbResult forms = TCaptureCatalogue::Row({"name"}, {std::string("sord")});
  // The quote in this name checks the escaping: o'b has to arrive in the insert as 'o''b', or the
  // literal would end after the o.
  forms.rows.push_back({std::string("o'b")});
  u->capture->Answer("select name from tstructs", forms);
  const Lines one = {"create table znschema (transid varchar2(5), tablename varchar2(25), schemaname varchar2(25))",
                     "insert into znschema(transid,schemaname) values('sord','SALES')",
                     "insert into znschema(transid,schemaname) values('o''b','SALES')"};
  EXPECT_EQ(SentBy(*u, {"createznschematable"}), one);
  // The same list again, with two inserts and not four: the form names are read anew for each run
  // and nothing is carried over from the one before.
  EXPECT_EQ(SentBy(*u, {"createznschematable"}), one);
  // no forms: the table only
  auto empty = CaptureUpdateSession("oracle");
  EXPECT_EQ(SentBy(*empty, {"createznschematable"}), Lines{one.front()});
}

TEST(LaterTablesGolden, TheProjectsSchemaRowIsDeletedInAnyLetterCase) {
  // Oracle and ms sql get the delete without the word from, while mysql and postgre need it.
  for (const auto& [dbtype, sql] : std::vector<std::pair<const char*, const char*>>{
           {"oracle", "delete znschema where lower(schemaname) = 'sales'"},
           {"ms sql", "delete znschema where lower(schemaname) = 'sales'"},
           {"mysql", "delete from znschema where lower(schemaname) = 'sales'"},
           {"postgre", "delete from znschema where lower(schemaname) = 'sales'"}}) {
    auto u = CaptureUpdateSession(dbtype);
    // Mixed case on purpose. The step lowers the name in the literal and the column through
    // lower(), so SaLeS becomes 'sales' and finds the row however either was written.
    u->s->dbm->Connection->ProjectName = "SaLeS";
    EXPECT_EQ(SentBy(*u, {"deletefromznschema"}), Lines{sql}) << dbtype;
  }
}

TEST(LaterTablesGolden, TheMsSqlCounterPresentGetsARowAndTheProcedure) {
  // With no scripted failure the probe finds the counter table, so no create is sent. The row
  // matters because the procedure only updates: on an empty table it would change nothing and have
  // no number to return.
  auto u = CaptureUpdateSession("ms sql");
  EXPECT_EQ(SentBy(*u, {"CreateSequence"}),
            (Lines{"insert ConnectNoSeq(cno) values (0)",
                   "create procedure GetNextVal(@val as int OUTPUT) as begin UPDATE ConnectNoSeq SET cno = (case when "
                   "(cno > 9999) then  1 else cno + 1 end), @val = cno; end"}));
  // The closing bracket ties the failure to the probe, since none of the step's own statements
  // contains it.
  u->capture->Fail("CONNECTNOSEQ]", "Invalid object name");
  // Only the first statement is compared, which is enough to show that a missing table is created
  // before anything else is sent.
  EXPECT_EQ(SentBy(*u, {"CreateSequence"}).front(), "create table ConnectNoSeq (cno int)");
}

TEST(LaterTablesGolden, LogTablesCreateOrAlter) {
  // the step has two rows (8.9.0.4 and 8.9.0.5): found, its list runs twice
  auto u = CaptureUpdateSession("oracle");
  const Lines alters = {"alter table znaudit add ip varchar2(20)", "alter table znaudit add mac varchar2(20)",
                        "alter table znaudit add other varchar2(200)", "alter table znaudit add nologout varchar2(1)",
                        "update znaudit set nologout='F'"};
  // One pass adds four columns and then fills nologout, which has to exist by then. The capture
  // keeps no tables, so the second pass sees the same state and sends the same five statements.
  Lines twice = alters;
  twice.insert(twice.end(), alters.begin(), alters.end());
  EXPECT_EQ(SentBy(*u, {"CreateAlterZnAuditTable"}), twice);
  // missing: one create with mac and nologout, no update
  u->capture->Fail("from ZNAUDIT ", "ORA-00942: table or view does not exist", false, 1);
  u->capture->Answer("from ZNAUDIT ", {});
  // Only the first statement is checked, because the step's second row runs in the same update and
  // may add its own after it.
  EXPECT_EQ(SentBy(*u, {"CreateAlterZnAuditTable"}).front(),
            (Lines{"create table znaudit (sessionid varchar2(30), username varchar2(50), logintime date, status "
                   "varchar2(20), reason varchar2(150), ip varchar2(20), mac varchar2(20), other varchar2(200), "
                   "logouttime date, nologout varchar2(1), primary key (sessionid))"})
                .front());
  auto my = CaptureUpdateSession("mysql");
  // the first layout has no structname: MySQL makes it where missing, as PostgreSQL does
  EXPECT_EQ(SentBy(*my, {"alterzantorlogtable"}), (Lines{"alter table zantorlog add structname varchar(16)",
                                                        "alter table zantorlog modify column structname varchar(16)"}));
  // From here the table is reported missing, and both steps must send nothing: they alter an
  // existing log table but do not create one.
  my->capture->Fail("from ZANTORLOG ", "Table 'zantorlog' doesn't exist");
  EXPECT_EQ(SentBy(*my, {"alterzantorlogtable", "alterzantorlogtablefordbtime"}), Lines{});
}

}  // namespace
}  // namespace qrv
