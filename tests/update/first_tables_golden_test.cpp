// The statements of the first platform tables per engine, as golden text.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;

// Runs the given steps (rows of the version table) and returns what they sent.
std::vector<std::string> SentBy(test::UpdateSession& u, const std::vector<std::string>& steps) {
  // KeepRows cuts the version table down to the named steps, so the statements of other steps
  // cannot shift the indexes that the tests use.
  auto m = u.Manager("3.0", "3.0");
  test::KeepRows(*m, steps);
  // The result is dropped on purpose: this call empties what was captured so far, and the list
  // returned below holds only what execUpdate sent. That also lets a test call SentBy repeatedly
  // on one session.
  u.Sent();
  m->execUpdate();
  return u.Sent();
}

// The texts are compared letter by letter, with their uneven case and spacing, so tidying a
// statement in a step breaks this test.
TEST(FirstTablesGolden, OracleKeepsTheTextsAsWritten) {
  auto u = CaptureUpdateSession("oracle");
  const auto sent = SentBy(*u, {"update32"});
  // An ASSERT rather than an EXPECT, because the lines below index up to sent[16] and would read
  // past the end of a shorter list.
  ASSERT_EQ(sent.size(), 17u);
  EXPECT_EQ(sent[0], "create table searchdef (transid varchar2(50), username varchar(30), props Nclob, primary key (transid,username))");
  EXPECT_EQ(sent[1], "create table tstructs (name varchar2(15), caption varchar2(50), props Nclob, blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key (name,blobno))");
  EXPECT_EQ(sent[5], "create table znroles (rolename varchar2(50), roledesc varchar2(100), roleaccess Nclob, blobno numeric(3), updatedon varchar2(25), updusername varchar2(25), primary key (rolename))");
  EXPECT_EQ(sent[7], "create table znusers (username varchar2(30), password varchar2(50), usergroup varchar2(30), build char(1))");
  EXPECT_EQ(sent[10], "create table prints (NAME VARCHAR2(25), CAPTION VARCHAR2(25), SNAME VARCHAR2(15), TEMPLATE BLOB, PRINTDOCTYPE VARCHAR2(1), BLOBNO NUMBER)");
  EXPECT_EQ(sent[14], "create table CONNECTINFO (CONNECTNO NUMBER(4), LASTUPDATED DATE, LASTNUMBER NUMBER(9), ACTIVE CHAR(1))");
  EXPECT_EQ(sent[16], "create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), props Nclob, blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key (name,blobno))");
  std::vector<std::string> tables;
  // "create table " is 13 characters long, so the name runs from position 13 to the next space: in
  // "create table prints (NAME ..." the space is at 19 and the cut gives "prints". This works only
  // for engines whose text has no "if not exists".
  for (const auto& s : sent) tables.push_back(s.substr(13, s.find(' ', 13) - 13));
  // Fixes the order of all 17 tables, including those whose full text is not compared above.
  EXPECT_EQ(tables, (std::vector<std::string>{"searchdef", "tstructs", "iviews", "znprops", "images", "znroles",
                                              "znusergroups", "znusers", "znpages", "PRINTPROPS", "prints", "QRVTREE",
                                              "QRVTREEVIEWS", "QRVTREEVIEWDETAILS", "CONNECTINFO", "connections",
                                              "lviews"}));

  // connections is created here although update32 has already sent a create for it. The capture
  // holds no tables and accepts both; the refusal by a database is played in
  // Update731AfterUpdate32GivesOneErrorLine.
  EXPECT_EQ(SentBy(*u, {"update731", "update736", "update741"}),
            (std::vector<std::string>{
                "alter table znusers add manage varchar2(1)", "alter table znusers add groupno numeric(3)",
                "create table connections (sessionid varchar2 (50), logintime date, username varchar2 (50), usergroup "
                "varchar2 (30), project varchar2(50))",
                "CREATE TABLE PDFPROPS(NAME VARCHAR2 (50),CAPTION  VARCHAR2(50),BLOBNO NUMERIC(2),PROPS "
                "NCLOB,UPDATEDON  VARCHAR2(25),READONLY VARCHAR2(1),UPDUSERNAME VARCHAR2(25),TRANSID VARCHAR2(5))",
                "alter table znroles add updatedon varchar2 (25)", "alter table znroles add (updusername varchar2 (25))",
                "CREATE TABLE MSGSERVICE (USERNAME VARCHAR2 (25), SERVNO varchar2 (15), ipaddress varchar2 (15))"}));
}

TEST(FirstTablesGolden, Update33AddsFifteenColumnsThenReadsTheGroupNumber) {
  auto u = CaptureUpdateSession("oracle");
  // The trace is compared as a whole further down, so lines from opening the session must not be
  // in it.
  u->ClearTrace();
  const auto sent = SentBy(*u, {"update33"});
  const std::vector<std::string> alters = {
      "alter table iviews add updatedon varchar2(25)",       "alter table tstructs add updatedon varchar2(25)",
      "alter table znprops add updatedon varchar2(25)",      "alter table znpages add updatedon varchar2(25)",
      "alter table znusers add build char(1)",               "alter table iviews add (readonly varchar2(1))",
      "alter table iviews add (updusername varchar2(25))",   "alter table tstructs add (readonly varchar2(1))",
      "alter table tstructs add (updusername varchar2(25))", "alter table znprops add (readonly varchar2(1))",
      "alter table znprops add (updusername varchar2(25))",  "alter table images add (updatedon varchar2(50))",
      "alter table znusers add (email varchar2(50))",        "alter table znroles add updatedon varchar2(25)",
      "alter table znroles add (updusername varchar2(25))"};
  std::vector<std::string> expected = alters;
  // The query has to come last, after the fifteen alters.
  expected.push_back("select max(groupno) mn from znusergroups");
  EXPECT_EQ(sent, expected);
  std::vector<std::string> firing;
  // The two kinds of statement are traced differently: an alter follows "Firing SQL " directly, a
  // query has a dash in between.
  for (const auto& a : alters) firing.push_back("Firing SQL " + a + " <OK>");
  firing.push_back("Firing SQL - select max(groupno) mn from znusergroups <OK>");
  EXPECT_EQ(u->TraceFrom("Firing SQL"), firing);

  // without znusergroups the last line is missing and the query counts
  u->capture->Fail("from znusergroups", "ORA-00942: table or view does not exist");
  u->ClearTrace();
  // A new manager on the same session runs the step again, now with the failing answer in place.
  auto m = u->Manager("3.0", "3.0");
  test::KeepRows(*m, {"update33"});
  // The alters still succeed, so the count of 1 belongs to the query alone.
  EXPECT_EQ(m->execUpdate(), 1);
  EXPECT_EQ(u->TraceFrom("Firing SQL").size(), 15u);
}

// One row per engine with the four statements where the types differ most: the props column, the
// binary template, the date and the added column. Only the PostgreSQL texts carry "if not exists",
// which lets its steps be repeated without errors.
TEST(FirstTablesGolden, TheOtherEnginesGetTheirOwnTypes) {
  struct Case {
    const char* dbtype;
    const char* tstructs;
    const char* prints;
    const char* connectinfo;
    const char* alterReadonly;
  } cases[] = {
      {"ms sql",
       "create table tstructs (name varchar(15), caption varchar(50), props varchar(MAX), blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), primary key (name,blobno))",
       "create table prints (NAME varchar(25), CAPTION varchar(25), SNAME varchar(15), TEMPLATE image, PRINTDOCTYPE varchar(1), BLOBNO numeric)",
       "create table CONNECTINFO (CONNECTNO numeric(4), LASTUPDATED datetime, LASTNUMBER numeric(9), ACTIVE char(1))",
       "alter table iviews add readonly varchar(1)"},
      {"mysql",
       "create table tstructs (name varchar(15), caption varchar(50), props longblob, blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), primary key (name,blobno))",
       "create table prints (NAME varchar(25), CAPTION varchar(25), SNAME varchar(15), TEMPLATE longblob, PRINTDOCTYPE varchar(1), BLOBNO numeric)",
       "create table CONNECTINFO (CONNECTNO numeric(4), LASTUPDATED datetime, LASTNUMBER numeric(9), ACTIVE char(1))",
       "alter table iviews add readonly varchar(1)"},
      {"postgre",
       "create table if not exists tstructs (name varchar(15), caption varchar(50), props bytea, blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), primary key (name,blobno))",
       "create table if not exists prints (NAME varchar(25), CAPTION varchar(25), SNAME varchar(15), TEMPLATE bytea, PRINTDOCTYPE varchar(1), BLOBNO numeric)",
       "create table if not exists CONNECTINFO (CONNECTNO numeric(4), LASTUPDATED timestamp, LASTNUMBER numeric(9), ACTIVE char(1))",
       "alter table iviews add column if not exists readonly varchar(1)"},
  };
  for (const auto& c : cases) {
    auto u = CaptureUpdateSession(c.dbtype);
    // Both steps go in one run, so the indexes continue: 0 to 16 are the tables of update32, and
    // the alters of update33 start at 17.
    const auto sent = SentBy(*u, {"update32", "update33"});
    // PostgreSQL and MySQL also give the definition tables the provider's stamp columns at once
    // (MySQL one column a statement, lviews later with its transid)
    const size_t stamps = std::string(c.dbtype) == "postgre" ? 7u : std::string(c.dbtype) == "mysql" ? 30u : 0u;
    // 16 stands for the fifteen alters and the group number query of update33. The totals are 33
    // for ms sql, 40 for postgre and 63 for mysql.
    ASSERT_EQ(sent.size(), 17u + 16u + stamps) << c.dbtype;
    EXPECT_EQ(sent[1], c.tstructs) << c.dbtype;
    EXPECT_EQ(sent[10], c.prints) << c.dbtype;
    EXPECT_EQ(sent[14], c.connectinfo) << c.dbtype;
    // The sixth alter, the readonly column of iviews. Oracle puts the column in parentheses; these
    // engines get it without.
    EXPECT_EQ(sent[17 + 5], c.alterReadonly) << c.dbtype;
  }
}

// The effective engine and the engine of the connection are separate answers and can differ.
// Mixing them up would send one engine's types to another.
TEST(FirstTablesGolden, EngineKindsFollowTheirSources) {
  // a remote login to an MS SQL project: the effective engine is "ms sql"
  {
    auto u = CaptureUpdateSession("oracle");
    u->gf().RemoteLogin = true;
    // Written in capitals, unlike the "ms sql" of the other tests, and still recognised.
    u->gf().remotedbType = "MS SQL";
    EXPECT_EQ(EffectiveUpdEngine(u->gf(), *u->s->dbm->Connection), TUpdEngine::MsSql);
    // The remote login leaves the connection's own kind alone; only the effective engine changes.
    EXPECT_EQ(ConnectionUpdEngine(*u->s->dbm->Connection), TUpdEngine::Oracle);
    // The statement sent follows the effective engine: varchar instead of the varchar2 that the
    // Oracle connection alone would give.
    const auto sent = SentBy(*u, {"update741"});
    EXPECT_EQ(sent, std::vector<std::string>{
                        "create table MSGSERVICE (USERNAME varchar(25), SERVNO varchar(15), ipaddress varchar(15))"});
  }
  // a type stored with a capital: "oracle" for every kind
  {
    auto u = CaptureUpdateSession("Oracle");
    EXPECT_EQ(EffectiveUpdEngine(u->gf(), *u->s->dbm->Connection), TUpdEngine::Oracle);
    EXPECT_EQ(ConnectionUpdEngine(*u->s->dbm->Connection), TUpdEngine::Oracle);
    EXPECT_EQ(LowerConnectionUpdEngine(*u->s->dbm->Connection), TUpdEngine::Oracle);
    // rfind with position 0 can match only at the start, so a result of 0 means that the statement
    // begins with this text.
    EXPECT_EQ(SentBy(*u, {"update741"}).front().rfind("CREATE TABLE MSGSERVICE (USERNAME VARCHAR2 (25)", 0), 0u);
  }
  // mariadb takes the mysql forms
  {
    auto mysql = CaptureUpdateSession("mysql");
    auto mariadb = CaptureUpdateSession("mariadb");
    EXPECT_EQ(ConnectionUpdEngine(*mariadb->s->dbm->Connection), TUpdEngine::MySql);
    // Compares the complete output of all the first table steps, so a single branch that knows
    // mysql but not mariadb shows up.
    EXPECT_EQ(SentBy(*mariadb, test::FirstTableSteps()), SentBy(*mysql, test::FirstTableSteps()));
  }
}

TEST(FirstTablesGolden, Update731AfterUpdate32GivesOneErrorLine) {
  auto u = CaptureUpdateSession("oracle");
  // The limit of 1 makes this answer serve the first create only. The failure set on the next line
  // then meets the second create, so update32 succeeds and update731 is refused.
  u->capture->Answer("create table connections", {}, 1);
  u->capture->Fail("create table connections", "ORA-00955: name is already used by an existing object");
  u->ClearTrace();
  auto m = u->Manager("3.0", "3.0");
  test::KeepRows(*m, {"update32", "update731"});
  // Existing-table errors do count here: the Oracle create has no "if not exists" and the step
  // reports the refusal.
  EXPECT_EQ(m->execUpdate(), 1);
  std::vector<std::string> errors;
  for (const auto& line : u->TraceFrom("Firing SQL"))
    if (line.find(" <error> ") != std::string::npos) errors.push_back(line);
  // Stops the test before errors[0] is read from an empty list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Firing SQL create table connections (sessionid varchar2 (50)", 0), 0u);
  EXPECT_NE(errors[0].find(" <error> ORA-00955"), std::string::npos);
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{"update731"});
}

// Counting failures must not depend on the trace. If it did, switching tracing off would let a
// broken run pass as a good one.
TEST(FirstTablesGolden, AFailedStatementCountsWithTracingOff) {
  auto u = CaptureUpdateSession("oracle");
  u->capture->Fail("CREATE TABLE MSGSERVICE", "ORA-00955: name is already used by an existing object");
  u->gf().DoDebug->SetActive(false);
  // The handler refers to the local u, so it must not be called after this test has ended.
  u->gf().DoDebug->Msg = [&](const std::string& line) { u->gf().DoDebug->WriteTrace(line); };
  auto m = u->Manager("3.0", "3.0");
  // update7444 is kept as a second step that succeeds: the result must be 1 and name update741
  // alone.
  test::KeepRows(*m, {"update741", "update7444"});
  EXPECT_EQ(m->execUpdate(), 1);
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{"update741"});
  // The closing summary goes to the error log, which is written even while tracing is inactive.
  EXPECT_NE(u->s->ErrorLog().find("Update run ended with 1 failure(s) in update741"), std::string::npos);
}

TEST(FirstTablesGolden, CreateFormSizeTableCreatesOnlyWhenMissing) {
  auto u = CaptureUpdateSession("oracle");
  // The failure is limited to one use. The first probe of the table fails as if it were missing,
  // and the probe in the second run succeeds.
  u->capture->Fail("from FORMSIZE", "ORA-00942: table or view does not exist", false, 1);
  u->ClearTrace();
  auto created = SentBy(*u, {"CreateFormSizeTable"});
  // The create is the last statement because the probe comes before it.
  EXPECT_EQ(created.back(),
            "create table formsize (username varchar2(30), formname varchar2(16), tlhw varchar2(25), primary "
            "key(username,formname))");
  EXPECT_EQ(u->TraceFrom("Firing SQL").size(), 1u);
  u->ClearTrace();
  auto again = SentBy(*u, {"CreateFormSizeTable"});
  // With the probe answered, no create may be sent; the probe itself still may.
  for (const auto& s : again) EXPECT_EQ(s.find("create table"), std::string::npos) << s;
  // Shows that the step did run the second time, so the missing create is the step's decision and
  // not the effect of a skipped step.
  EXPECT_EQ(u->TraceFrom("Executing CreateFormSizeTable").size(), 1u);
  EXPECT_EQ(u->TraceFrom("Firing SQL").size(), 0u);
}

}  // namespace
}  // namespace qrv
