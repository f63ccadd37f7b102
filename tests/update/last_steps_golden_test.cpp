// The statements of the last update steps (graph, search-mode, exchange, signature, web-client,
// procedure, counter-function, cloud, mobile and home-page tables) per engine, as text.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;
using Lines = std::vector<std::string>;

// Entry i of direct belongs to entry i of sql, so both must be filled together. The failure count
// is what execUpdate returned.
struct Sent {
  Lines sql;
  std::vector<bool> direct;
  int failures = 0;
};

// What the steps sent, existence probes left out; the connection's project is SALES.
Sent SentBy(test::UpdateSession& u, const Lines& steps, const Lines& missing = {},
         const std::vector<std::pair<std::string, std::string>>& fail = {}) {
  // The project name has to be set before the run, because the steps put it in front of table
  // names, as in SALES.ZnAppConfig.
  u.s->dbm->Connection->ProjectName = "SALES";
  // a missing table is made by the step that finds it missing: the next probe finds it
  for (const auto& m : missing) u.capture->Fail(m, "ORA-00942: table or view does not exist", false, 1);
  // These failures carry no limit, unlike the missing tables above, which fail once. Every
  // statement containing the part gets the error, which is how a refused create or an existing
  // column is played.
  for (const auto& [part, message] : fail) u.capture->Fail(part, message);
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, steps);
  // Statements sent while the manager was made lie before this index and are not looked at.
  const size_t from = u.capture->Statements.size();
  Sent out;
  out.failures = m->execUpdate();
  for (size_t i = from; i < u.capture->Statements.size(); ++i) {
    const auto& s = u.capture->Statements[i];
    // The probes come in several forms: a select of the whole table, a count, an impossible
    // condition and a look into information_schema. The two prefix tests depend on letter case, so
    // a probe written in other letters would turn up as a statement of the step.
    if (s.sql.rfind("Select * from ", 0) == 0 || s.sql.rfind("select count(", 0) == 0 ||
        s.sql.find(" where 1=2") != std::string::npos || s.sql.find("from information_schema.") != std::string::npos)
      continue;
    out.sql.push_back(s.sql);
    out.direct.push_back(s.direct);
  }
  return out;
}

// The count fixes how many statements a step sends, and first is the beginning of the first one.
// Longer statements, such as the graph table's, are given just up to a point that shows the
// engine's type names.
TEST(LastStepsGolden, SearchModeAndPublishingPerEngine) {
  struct Case {
    const char* dbtype;
    const char* step;
    size_t count;
    const char* first;
  } cases[] = {
      {"ms sql", "CreateTablesForSearchMode", 8,
       "Create table SALES.ZnAppConfig (OrdNo Numeric(5),RoleName Varchar(50),UserName Varchar(50),UserLevel "
       "Numeric(2),PropName Varchar(10),PropValue Varchar(4000))"},
      {"oracle", "CreateTablesForSearchMode", 8,
       "Create table SALES.ZnAppConfig (OrdNo Number(5),RoleName Varchar2(50),UserName Varchar2(50),UserLevel "
       "Number(2),PropName Varchar2(10),PropValue Varchar2(4000))"},
      {"mariadb", "CreateTablesForSearchMode", 8,
       "Create table SALES.ZnAppConfig (OrdNo Numeric(5),RoleName Varchar(50),UserName Varchar(50),UserLevel "
       "Numeric(2),PropName Varchar(10),PropValue Varchar(4000))"},
      {"postgre", "CreateTablesForSearchMode", 8,
       "Create table if not exists ZnAppConfig (OrdNo Numeric(5),RoleName Varchar(50),UserName Varchar(50),UserLevel "
       "Numeric(2),PropName Varchar(10),PropValue Varchar(4000))"},
      // the connection engine compares in lower case
      {"MS SQL", "CreateTablesForSearchMode", 8,
       "Create table SALES.ZnAppConfig (OrdNo Numeric(5),RoleName Varchar(50),UserName Varchar(50),UserLevel "
       "Numeric(2),PropName Varchar(10),PropValue Varchar(4000))"},
      {"oracle", "AlterPublishPropsTable", 2, "ALTER TABLE SALES.PublishProps ADD UPLOADTYPE VARCHAR2(4) DEFAULT 'FTP' "},
      {"mysql", "AlterPublishPropsTable", 2, "ALTER TABLE SALES.PublishProps ADD UPLOADTYPE VARCHAR(4) DEFAULT 'FTP' "},
      {"postgre", "AlterPublishPropsTable", 2,
       "alter table PublishProps add column if not exists UPLOADTYPE varchar(4) default 'FTP'"},
      {"ms sql", "AddShortcutIntoZnPages", 1, "ALTER TABLE SALES.ZnPages ADD shortcut varchar(30) "},
      {"oracle", "AddShortcutIntoZnPages", 1, "ALTER TABLE SALES.ZnPages ADD shortcut varchar2(30) "},
      // attach and auth, then the notice mail's subject, copy lists and reminder flag
      {"oracle", "AddFieldsForWorkflowMail", 6, "alter table znworkflow add attach varchar2(75)"},
      {"postgre", "AddFieldsForWorkflowMail", 6, "alter table znworkflow add column if not exists attach varchar(75)"},
      {"oracle", "creategraphtable", 2, "CREATE TABLE ZNGRAPHSETTING(NAME VARCHAR2(15),GRAPHSTYLE NUMBER(1),BARSTYLE "},
      {"mysql", "creategraphtable", 2, "CREATE TABLE ZNGRAPHSETTING(NAME VARCHAR(15),GRAPHSTYLE NUMERIC(1),BARSTYLE "},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    const Sent s = SentBy(*u, {c.step});
    // The count is asserted because the next line reads the first statement.
    ASSERT_EQ(s.sql.size(), c.count) << c.dbtype << " " << c.step;
    // The statement is cut to the length of the expected text, so this compares a beginning and
    // not the whole.
    if (c.count) EXPECT_EQ(s.sql[0].substr(0, std::string(c.first).size()), c.first) << c.dbtype << " " << c.step;
    EXPECT_EQ(s.failures, 0);
  }
  {
    // Indexes 6 and 7 are the last two of the eight statements: the columns added to SearchDef,
    // then its index. MS SQL takes the three columns in one ALTER without parentheses.
    auto u = CaptureUpdateSession("ms sql");
    const Sent s = SentBy(*u, {"CreateTablesForSearchMode"});
    EXPECT_EQ(s.sql[6], "Alter table SALES.SearchDef Add RoleName Varchar(50),UserLevel Numeric(2),SMode Varchar(10)");
    EXPECT_EQ(s.sql[7], "CREATE INDEX ord_Transid_ix_SearchDef ON SALES.SearchDef(UserName ,Transid)");
  }
  {
    // the column there: the ALTER fails, traced, and every row still gets 'FTP'
    auto u = CaptureUpdateSession("oracle");
    u->ClearTrace();
    // The failed ALTER counts as one failure but does not end the step: the UPDATE is still the
    // last statement sent. Without it, rows of a table that already had the column could keep
    // another value or none.
    const Sent s = SentBy(*u, {"AlterPublishPropsTable"}, {},
                       {{"ADD UPLOADTYPE", "ORA-01430: column being added already exists in table"}});
    EXPECT_EQ(s.sql.back(), "UPDATE SALES.PublishProps SET UPLOADTYPE = 'FTP' ");
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(u->TraceFrom("Firing SQL ALTER TABLE SALES.PublishProps").size(), 1u);
  }
  {
    auto u = CaptureUpdateSession("ms sql");
    const Sent s = SentBy(*u, {"creategraphtable"});
    EXPECT_EQ(s.sql[1],
              "CREATE TABLE ZNGRAPHCOLS(NAME VARCHAR(15),XAXISCOLUMN VARCHAR(25),YAXISCOLUMN VARCHAR(25),GROUPBYCOLUMN  "
              "VARCHAR(25),FILTERCOLUMN   VARCHAR(25))");
    // The parenthesis after the type shows that FORMBORDERSTYLE closes the column list, which the
    // beginning checked in the table above cannot show.
    EXPECT_NE(s.sql[0].find(",FORMBORDERSTYLE NUMERIC(1))"), std::string::npos);
  }
}

TEST(LastStepsGolden, ExchangeTablesAreMadeWhereMissingAndTheSequenceOnlyWithItsTable) {
  // Each engine is given the same six steps in this order, and a step meant for another engine
  // must send nothing. The order matters on MS SQL, where the rename of inout comes after the
  // tables have been made and altered.
  const Lines steps = {"createtablesforadxinmssql", "createtablesforadxinoracle", "alterqrvexchangetable",
                       "alteroutboundtable",        "createtablesforadxinmysql",  "inouttoadxinout"};
  {
    // MS SQL with qrvexchange and inbound there: only outbound is made, then the 8.5.13 columns
    auto u = CaptureUpdateSession("ms sql");
    // Only the probe for OUTBOUND fails, so one create is expected. The four statements after it
    // change tables that exist by then, including the outbound table just made.
    const Sent s = SentBy(*u, steps, {"from [OUTBOUND]"});
    EXPECT_EQ(s.sql, (Lines{"create table outbound (outboundid numeric IDENTITY(1,1) unique not null, transid "
                            "varchar(5) not null, recordid numeric(17) not null, oaction varchar(1), username "
                            "varchar(50) not null, modifiedon varchar(30), senton varchar(30))",
                            "alter table qrvexchange add archsuccfolder varchar(200)",
                            "alter table qrvexchange add archfailfolder varchar(200)",
                            "alter table outbound add sap_integration_status varchar(30)",
                            "EXEC sp_rename 'qrvexchange.inout','adxinout','COLUMN'"}));
  }
  {
    // Oracle without the tables, inbound refused: no inbound_seq, outbound_seq still made
    auto u = CaptureUpdateSession("oracle");
    u->ClearTrace();
    // Two kinds of failure meet here: the three probes fail once each, so all three tables count
    // as missing, and the create of inbound is refused.
    const Sent s = SentBy(*u, {"createtablesforadxinoracle"}, {"from QRVEXCHANGE ", "from INBOUND ", "from OUTBOUND "},
                       {{"create table inbound", "ORA-01031: insufficient privileges"}});
    // A refused statement is recorded as well, so the four are the three creates and one sequence.
    // A sequence for inbound would make five.
    ASSERT_EQ(s.sql.size(), 4u);
    EXPECT_EQ(s.sql[0].rfind("create table qrvexchange (transid varchar2(5), idfield varchar2(30), inout varchar2(1), "
                             "ftp varchar2(200), formatfile NCLOB,",
                             0),
              0u);
    EXPECT_EQ(s.sql[1].rfind("create table inbound (inboundid number unique not null,", 0), 0u);
    EXPECT_EQ(s.sql[2].rfind("create table outbound (outboundid number unique not null,", 0), 0u);
    EXPECT_EQ(s.sql[3], "create sequence outbound_seq start with 1 increment by 1 nomaxvalue");
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(u->TraceFrom("ORA-01031").size(), 1u);
    // The line is traced for each of the three tables, the refused one included, so it tells of an
    // attempt and not of a table made.
    EXPECT_EQ(u->TraceFrom("Creating ").size(), 3u);
  }
  {
    // MySQL: the first steps trace only, 8.6.4 makes the final layout; nothing renames
    auto u = CaptureUpdateSession("mysql");
    u->ClearTrace();
    const Sent s = SentBy(*u, steps, {"qrvexchange", "inbound", "outbound"});
    // The columns that MS SQL gets by later statements stand in these creates from the start:
    // adxinout under its final name, the two archive folders and sap_integration_status. No ALTER
    // follows for that reason.
    EXPECT_EQ(s.sql, (Lines{"create table qrvexchange (transid varchar(5), idfield varchar(30), adxinout varchar(1), "
                            "ftp varchar(200), formatfile text, extension varchar(5), outfolder varchar(200), infolder "
                            "varchar(200), succfolder varchar(200), failfolder varchar(200), archsuccfolder "
                            "varchar(200), archfailfolder varchar(200), ordno numeric(3), cond varchar(200))",
                            "create table inbound (inboundid int(18) unique not null auto_increment, filename "
                            "varchar(100), recdon varchar(30), transid varchar(5), instatus varchar(250))",
                            "create table outbound (outboundid int(18) unique not null auto_increment, transid "
                            "varchar(5) not null, recordid numeric(17) not null, oaction varchar(1), username "
                            "varchar(50) not null, modifiedon varchar(30), senton varchar(30), sap_integration_status "
                            "varchar(30))"}));
    // Three create steps run, for MS SQL, Oracle and MySQL, and each traces its three tables,
    // which makes nine lines for three tables made.
    EXPECT_EQ(u->TraceFrom("Creating ").size(), 9u);
  }
  {
    auto u = CaptureUpdateSession("postgre");
    // No table is reported missing, yet three creates are sent: "if not exists" leaves the
    // decision to PostgreSQL. The alter and rename steps add nothing to them.
    const Sent s = SentBy(*u, steps);
    ASSERT_EQ(s.sql.size(), 3u);
    EXPECT_EQ(s.sql[1].rfind("create table if not exists inbound (inboundid bigint generated by default as identity "
                             "unique not null,",
                             0),
              0u);
  }
}

TEST(LastStepsGolden, SignatureAndWebClientTablesPerEngine) {
  const Lines steps = {"AddStructureForDigitalSignature", "AlterZnPagesTableForVariravIruz",
                       "AddTablesForDOTNetChanges", "AlterStructureForDigitalSignature"};
  {
    auto u = CaptureUpdateSession("mysql");
    const Sent s = SentBy(*u, steps);
    // The sum follows the order of the statements: two for the first signature tables, two for
    // ZNPAGES, four web-client tables, one mail table, twelve added columns and two last ones. The
    // indexes below rest on it: 2 opens the ZNPAGES pair, 8 is the mail table, 9 to 20 are the
    // columns and 21 is the first foreign key.
    ASSERT_EQ(s.sql.size(), 2u + 2u + 4u + 1u + 12u + 2u);
    EXPECT_EQ(s.sql[2], "ALTER TABLE ZNPAGES ADD INTVIEW VARCHAR(1)");
    // every web-client table qualified, tabs kept
    EXPECT_EQ(s.sql[5],
              "CREATE TABLE SALES.Znmyviews(\tviewname varchar(50) NOT NULL, \tiname varchar(10) NOT NULL, username "
              "varchar(50) NOT NULL, \tparams text NULL, filtercond text NULL, \tsortcond varchar(50) NULL, hiddencols "
              "text NULL )");
    EXPECT_EQ(s.sql[8], "CREATE TABLE ZnDSignMail(QRVMAILID BIGINT NOT NULL AUTO_INCREMENT UNIQUE, FILENAME VARCHAR(50), "
                        "SUBJECT VARCHAR(500), MAILCONTENT VARCHAR(4000), SMSCONTENT VARCHAR(300) )");
    // The column has the type of the mail table's key, BIGINT here and NUMERIC(16) on MS SQL. The
    // foreign key added at index 21 needs both sides to agree.
    EXPECT_EQ(s.sql[9], "ALTER TABLE ZnDSignConfig ADD QRVMAILID BIGINT");
    // no default for the status columns on MySQL
    EXPECT_EQ(s.sql[19], "ALTER TABLE ZnDSignTrans ADD MAILSTATUS NUMERIC(1) ");
    EXPECT_EQ(s.sql[20], "ALTER TABLE ZnDSignTrans ADD SMSSTATUS NUMERIC(1) ");
    EXPECT_EQ(s.sql[21], "ALTER TABLE SALES.ZnDSignConfig ADD CONSTRAINT FK_ZnDSignConfig_QRVMAILID FOREIGN KEY "
                         "(QRVMAILID) REFERENCES SALES.ZnDSignMail(QRVMAILID)");
  }
  {
    auto u = CaptureUpdateSession("ms sql");
    const Sent s = SentBy(*u, steps);
    EXPECT_EQ(s.sql[0].rfind("CREATE TABLE SALES.ZnDSignConfig(", 0), 0u);
    // MS SQL puts the project in front of ZNPAGES, while MySQL and Oracle send the bare name.
    EXPECT_EQ(s.sql[2], "ALTER TABLE SALES.ZNPAGES ADD INTVIEW VARCHAR(1)");
    EXPECT_EQ(s.sql[6], "CREATE TABLE SALES.Znsms(\trecordid numeric(16) IDENTITY(1,1) unique NOT NULL, \tmobileno "
                        "varchar(10) NULL, msg varchar(250) NULL, status NUMERIC(1) NOT NULL, \tsenton datetime NULL, "
                        "remarks varchar(1000) NULL )");
    EXPECT_EQ(s.sql[9], "ALTER TABLE SALES.ZnDSignConfig ADD QRVMAILID NUMERIC(16)");
    EXPECT_EQ(s.sql[19], "ALTER TABLE SALES.ZnDSignTrans ADD MAILSTATUS NUMERIC(1) DEFAULT(0)");
  }
  {
    auto u = CaptureUpdateSession("oracle");
    const Sent s = SentBy(*u, steps);
    // Oracle sends two statements more than MySQL, 25 against 23, because its generated numbers
    // come from sequences: Znsms_seq at index 7 and ZnDSignMail_Seq at index 10. What follows
    // moves by one and then by two places, so the last status column is at 22 and not at 20.
    ASSERT_EQ(s.sql.size(), 2u + 2u + 5u + 2u + 12u + 2u);
    EXPECT_EQ(s.sql[2], "ALTER TABLE ZNPAGES ADD INTVIEW VARCHAR2(1)");
    EXPECT_EQ(s.sql[7], "create sequence SALES.Znsms_seq start with 1 increment by 1 nomaxvalue ");
    EXPECT_EQ(s.sql[10], "CREATE SEQUENCE ZnDSignMail_Seq START WITH 1 INCREMENT BY 1 NOMAXVALUE");
    EXPECT_EQ(s.sql[22], "ALTER TABLE ZnDSignTrans ADD SMSSTATUS NUMBER(1) DEFAULT(0)");
  }
  {
    // a type in other letters: the same statements as in lower case
    auto u = CaptureUpdateSession("Oracle");
    auto lower = CaptureUpdateSession("oracle");
    // Comparing both full lists catches any branch of these steps that depends on the letters of
    // the type name.
    EXPECT_EQ(SentBy(*u, steps).sql, SentBy(*lower, steps).sql);
  }
}

// The capture is read here without SentBy, since its filter would hide a probe. Every statement
// the step sends has to appear in the expected list.
TEST(LastStepsGolden, ReportViewProceduresGoDirectlyOnMsSqlAndOracleOnly) {
  struct Case {
    const char* dbtype;
    // An empty list stands for an engine on which the step must do nothing. On Oracle the one
    // false is the third statement, the table ZNIVIEW_STRUCTURE, which goes the ordinary way
    // between the procedures.
    std::vector<bool> direct;  // per statement
  } cases[] = {
      {"ms sql", {true, true, true, true}},
      {"oracle", {true, true, false, true, true}},
      {"mysql", {}},
      {"mariadb", {}},
      {"postgre", {}},
      {"Oracle", {true, true, false, true, true}},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    u->ClearTrace();
    auto m = u->Manager("3.0", "3.0");
    test::KeepRows(*m, {"AddStructureForPerfIViewChanges"});
    u->s->dbm->Connection->ProjectName = "SALES";
    u->ClearTrace();
    // The index is taken right before the run, so statements from setting up the session and
    // manager are not counted.
    const size_t from = u->capture->Statements.size();
    EXPECT_EQ(m->execUpdate(), 0);
    std::vector<bool> direct;
    Lines sql;
    for (size_t i = from; i < u->capture->Statements.size(); ++i) {
      direct.push_back(u->capture->Statements[i].direct);
      sql.push_back(u->capture->Statements[i].sql);
    }
    EXPECT_EQ(direct, c.direct) << c.dbtype;
    if (c.direct.empty()) {
      // no statement and no trace line of the step
      EXPECT_EQ(u->TraceFrom(""), (Lines{"Zantor  Version No = 3.0", "Project Version No     = 3.0",
                                         ">> Updating version 9.7.0.0", "Update run ended with 0 failure(s)"}))
          << c.dbtype;
      // The text checks below index into sql, which is empty for these engines.
      continue;
    }
    if (std::string(c.dbtype) == "ms sql") {
      // Long procedure texts are checked by their beginnings. The form matters: a plain CREATE
      // fails when the procedure exists, while Oracle's CREATE OR REPLACE can run again.
      EXPECT_EQ(sql[0].rfind("CREATE procedure [SP_CreateLog](", 0), 0u);
      EXPECT_EQ(sql[1].rfind("CREATE procedure [sp_getchoices](@Isql nvarchar(max), @IsessionID varchar(30))", 0), 0u);
      // The rollback is conditional because MS SQL raises an error on ROLLBACK when no transaction
      // is open.
      EXPECT_NE(sql[1].find("if @@TRANCOUNT > 0 ROLLBACK"), std::string::npos);
      EXPECT_EQ(sql[2].rfind("CREATE procedure [sp_GetIviewStructure](", 0), 0u);
      EXPECT_EQ(sql[3].rfind("CREATE procedure [GetIview](", 0), 0u);
      EXPECT_EQ(u->TraceFrom("CREATE procedure").size(), 4u);  // each text traced after it succeeded
    } else {
      EXPECT_EQ(sql[0].rfind("CREATE OR REPLACE procedure SALES.SP_CreateLog(", 0), 0u);
      EXPECT_EQ(sql[1].rfind("CREATE OR REPLACE PROCEDURE SALES.SP_GETCHOICES(", 0), 0u);
      // the handler rolls back whenever a transaction is open
      EXPECT_NE(sql[1].find("if dbms_transaction.local_transaction_id is not null then\n      rollback;"),
                std::string::npos);
      EXPECT_EQ(sql[2], "CREATE TABLE SALES.ZNIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE default sysdate)");
      EXPECT_EQ(sql[3].rfind("CREATE OR REPLACE procedure SALES.sp_GetIviewStructure(", 0), 0u);
      EXPECT_EQ(sql[4].rfind("CREATE OR REPLACE procedure SALES.GetIview(", 0), 0u);
    }
  }
  // on MS SQL a second run fails once per procedure
  auto u = CaptureUpdateSession("ms sql");
  // The failure has no limit and so meets each of the four creates. The result of 4 shows that the
  // step goes on to the next procedure after one has failed.
  u->capture->Fail("CREATE procedure", "There is already an object named in the database.");
  u->ClearTrace();
  auto m = u->Manager("3.0", "3.0");
  test::KeepRows(*m, {"AddStructureForPerfIViewChanges"});
  EXPECT_EQ(m->execUpdate(), 4);
  EXPECT_EQ(u->TraceFrom("Firing SQL CREATE procedure").size(), 4u);
}

TEST(LastStepsGolden, TheMySqlCounterFunctionIsOneDirectStatementOfCrLfLines) {
  for (const char* dbtype : {"mysql", "mariadb", "ms sql", "oracle", "postgre"}) {
    auto u = CaptureUpdateSession(dbtype);
    // The failing look at the counter table is set for every engine. That the others then send
    // nothing and log nothing shows that the step is not carried out there, MariaDB included.
    u->capture->Fail("from CONNECTNOSEQ where", "Table 'ConnectNoSeq' doesn't exist");
    const Sent s = SentBy(*u, {"CreateMySqlSequence"});
    if (std::string(dbtype) != "mysql") {
      EXPECT_EQ(s.sql, Lines{}) << dbtype;
      EXPECT_EQ(u->s->ErrorLog(), "") << dbtype;
      continue;
    }
    // a counter there already is left alone
    {
      // This session has no failure set, so the look at the table succeeds and neither the table,
      // the row nor the function is sent.
      auto there = CaptureUpdateSession(dbtype);
      EXPECT_EQ(SentBy(*there, {"CreateMySqlSequence"}).sql, Lines{});
      EXPECT_EQ(there->s->ErrorLog(), "");
    }
    ASSERT_EQ(s.sql.size(), 3u);
    EXPECT_EQ(s.direct, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(s.sql[0], "create table SALES.ConnectNoSeq(name  VARCHAR(100) NOT NULL, increment  INT(4) NOT NULL DEFAULT "
                        "1, min_value  INT(4) NOT NULL DEFAULT 1,max_value  INT(4) NOT NULL DEFAULT 9999,cur_value  "
                        "INT(4) DEFAULT 1, cycle  BOOLEAN NOT NULL DEFAULT TRUE, PRIMARY KEY ( name ));");
    // The row names nothing but the counter, so the defaults of the create decide the rest:
    // increment 1, lowest value 1, highest 9999, current value 1 and cycling on. A changed default
    // there would change how connection numbers run.
    EXPECT_EQ(s.sql[1], "insert SALES.ConnectNoSeq ( name ) VALUES ('connectno');");
    EXPECT_EQ(s.sql[2].rfind("CREATE FUNCTION  SALES.nextval(seq_name VARCHAR(30)) RETURNS int(4)\r\nNOT "
                             "DETERMINISTIC\r\nBEGIN\r\n",
                             0),
              0u);
    // The expected ending is 8 characters long: two line breaks of two characters each and the
    // four of "END;".
    EXPECT_EQ(s.sql[2].substr(s.sql[2].size() - 8), "\r\nEND;\r\n");
    // Each line feed is looked up in turn and the character before it must be a carriage return.
    // Reading at - 1 is possible because the text starts with CREATE and not with a line break.
    for (size_t at = s.sql[2].find('\n'); at != std::string::npos; at = s.sql[2].find('\n', at + 1))
      EXPECT_EQ(s.sql[2][at - 1], '\r') << at;  // no bare line feed
  }
  // the counter table made by another between the look and the create: one error-log line, the
  // row and the function not written again
  auto u = CaptureUpdateSession("mysql");
  // The look fails first, so the step tries to create the table, and that create is refused as
  // already done. The one recorded statement is this create; without stopping there, the step
  // would insert the row a second time.
  const Sent s = SentBy(*u, {"CreateMySqlSequence"}, {},
                        {{"from CONNECTNOSEQ where", "Table 'ConnectNoSeq' doesn't exist"},
                         {"create table SALES.ConnectNoSeq", "Table 'ConnectNoSeq' already exists"}});
  EXPECT_EQ(s.sql.size(), 1u);
  EXPECT_EQ(s.failures, 1);
  const std::string log = u->s->ErrorLog();
  EXPECT_NE(log.find("\\uAppTables\\CreateMySqlSequence - Table 'ConnectNoSeq' already exists"), std::string::npos);
  size_t lines = 0;
  // The search starts one character after the last hit, so each mention of the step's name is
  // counted once.
  for (size_t at = log.find("CreateMySqlSequence"); at != std::string::npos; at = log.find("CreateMySqlSequence", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << log;  // the step's line, and the run's count naming the step
}

// The three steps run in one session and their statements form one list: cloud, then home page,
// then mobile. Oracle needs a second cloud statement for its unique constraint, giving 2 + 7 + 4 =
// 13 where the others send 12.
TEST(LastStepsGolden, CloudMobileAndHomePageTablesByTheirEngineKinds) {
  const Lines steps = {"AddQrvCloudDevSettingsTable", "CreateNodeRelatedTables", "AddZantorMobileTableChanges"};
  struct Case {
    const char* dbtype;
    size_t cloud, home, mobile;
  } cases[] = {
      {"oracle", 2, 7, 4}, {"ms sql", 1, 7, 4}, {"mysql", 1, 7, 4},
      {"mariadb", 1, 7, 4}, {"postgre", 1, 7, 4},
      {"Oracle", 2, 7, 4},  // every kind compares in lower case
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    const Sent s = SentBy(*u, steps);
    EXPECT_EQ(s.sql.size(), c.cloud + c.home + c.mobile) << c.dbtype;
  }
  {
    auto u = CaptureUpdateSession("mysql");
    const Sent s = SentBy(*u, {"CreateNodeRelatedTables"});
    // The master table has to come before the responsibility table, whose foreign key refers to
    // it. ON DELETE CASCADE removes the responsibility rows together with their master row.
    EXPECT_EQ(s.sql[2], "CREATE TABLE SALES.ZN_HOMEBUILD_MASTER(HOMEBUILD_ID INT(10) AUTO_INCREMENT PRIMARY KEY, TITLE "
                        "VARCHAR(255), WIDGET_TYPE VARCHAR(255), CONTENT text, TARGET VARCHAR(255), IS_PRIVATE VARCHAR(1) "
                        "DEFAULT 'N', CREATED_BY VARCHAR(255), UPDATED_BY VARCHAR(255), RESPONSIBILITY VARCHAR(255), "
                        "IS_DELETED VARCHAR(1) DEFAULT 'N', IS_LOCK VARCHAR(1) DEFAULT 'N', ORDER_BY INT(10), CREATED_ON "
                        "TIMESTAMP DEFAULT CURRENT_TIMESTAMP, UPDATED_ON TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                        "IS_MIGRATED VARCHAR(1) DEFAULT 'N')");
    EXPECT_EQ(s.sql[3], "CREATE TABLE SALES.ZN_HOMEBUILD_RESPONSIBILITY(HOMEBUILD_ID INT(10), RESPONSIBILITY "
                        "VARCHAR(255), RESPONSIBILITY_ID INT(10), FOREIGN KEY (HOMEBUILD_ID) REFERENCES "
                        "SALES.ZN_HOMEBUILD_MASTER(HOMEBUILD_ID) ON DELETE CASCADE)");
    EXPECT_EQ(s.sql[6].find("RESPONSIBILITY_ID INT, FOREIGN KEY (WIDGET_ID)") != std::string::npos, true);
  }
  {
    auto u = CaptureUpdateSession("ms sql");
    const Sent s = SentBy(*u, {"CreateNodeRelatedTables"});
    // MS SQL states the reference within the column itself, while the MySQL statements use a
    // separate FOREIGN KEY clause.
    EXPECT_EQ(s.sql[4], "CREATE TABLE SALES.ZN_HOMEBUILD_SD_RESPONSIBILITY(HOMEBUILD_ID INT REFERENCES "
                        "SALES.ZN_HOMEBUILD_SAVED(HOMEBUILD_ID) ON DELETE CASCADE, RESPONSIBILITY VARCHAR(255), "
                        "RESPONSIBILITY_ID INT)");
  }
  {
    auto u = CaptureUpdateSession("oracle");
    // All three steps run here, so the indexes count across them: 0 and 1 are cloud, 2 to 8 home
    // page, 9 to 12 mobile. The seven home-page statements include sequences, at 4 and 8, so the
    // equal count does not mean the same statements as on MySQL.
    const Sent s = SentBy(*u, steps);
    EXPECT_EQ(s.sql[1], "alter table qrvclouddevsettings add constraint qrvclouddevsettings_u01 unique(tranid,type)");
    EXPECT_EQ(s.sql[2], "CREATE TABLE SALES.qrv_sales_data(first_name VARCHAR2(50), country VARCHAR2(50), sales_year "
                        "int, sales_qty int, sales_amount int)");
    EXPECT_EQ(s.sql[4], "CREATE SEQUENCE SALES.ZN_HOMEBUILD_SAVED_SEQ START WITH 1");
    EXPECT_EQ(s.sql[8], "CREATE SEQUENCE SALES.zn_widg_seq START WITH 1");
    // BYTE fixes the length in bytes whatever the session's length setting is, so a name with
    // multi-byte letters fits fewer than 50 characters into USERNAME.
    EXPECT_EQ(s.sql[9], "CREATE TABLE SALES.ZNMAUDIT(SESSIONID VARCHAR2(30 BYTE), USERNAME VARCHAR2(50 BYTE), LOGINTIME "
                        "DATE, STATUS VARCHAR2(20 BYTE), REASON VARCHAR2(150 BYTE), OTHER VARCHAR2(200 BYTE), LOGOUTTIME "
                        "DATE, NOLOGOUT VARCHAR2(1 BYTE))");
    EXPECT_NE(s.sql[10].find("APPVARS CLOB"), std::string::npos);
  }
}

}  // namespace
}  // namespace qrv
