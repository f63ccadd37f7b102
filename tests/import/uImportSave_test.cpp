// The classic engine's defaults, Save and Validate of one collected transaction, and the import
// log tables, on real PostgreSQL.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ClassicImportSupport.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "actions/uImportFactory.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

using test::ClassicImportTest;
using test::SessionTest;

// A fresh engine is built straight on the session's provider, with no InitDbCall, so these are the
// values the constructor alone leaves behind. Other tests here lean on them: SkipLines 0 makes
// Save number by curLine, and ValidateBeforeImpFlag true keeps Save from filling errorrows.
TEST_F(SessionTest, NewEngineHasTheClassicDefaults) {
  TImport imp(ctx->provider.get());
  EXPECT_EQ(imp.seperator, ",");
  EXPECT_EQ(imp.Qcsv, "no");
  EXPECT_TRUE(imp.ValidateBeforeImpFlag);
  EXPECT_TRUE(imp.DOSQLMapFields);
  EXPECT_TRUE(imp.texttype);
  EXPECT_TRUE(imp.Job.OnlyAppend);
  EXPECT_EQ(imp.Job.ImpProcessMode, pmProcessWithError);
  const TImportCounters c = imp.Counters();
  EXPECT_EQ(c.InsCnt + c.UpdCnt + c.InsCntWithErr + c.UpdCntWithErr + c.TotCnt + c.FailedCount, 0);
  EXPECT_EQ(imp.curLine + imp.sucLine + imp.errLine + imp.updLine + imp.curind + imp.SkipLines, 0);
  // StartPath and the file name are joined with no separator added, so StartPath has to bring its
  // own trailing one.
  EXPECT_EQ(imp.ReportFile, ctx->gf().StartPath + "Results.txt");
  EXPECT_EQ(imp.DateFormat, ctx->gf().ShortDateFormat.ShortDateFormat);
  EXPECT_EQ(imp.timeformat, ctx->gf().ShortDateFormat.ShortTimeFormat);
  EXPECT_FALSE(imp.fromADX);
  EXPECT_FALSE(imp.IsCSVDataUpload);
}

// Save opens and ends its own transaction when the caller has none open. The InTransaction check
// matters beside the row count, because Scalar in this fixture also sees rows that are not yet
// committed.
TEST_F(ClassicImportTest, SaveStoresCommitsAndCountsATransaction) {
  imp->OpenReportFile();
  Collect("I1", "5");
  EXPECT_TRUE(imp->Save());
  EXPECT_FALSE(ctx->dbm->InTransaction());
  EXPECT_EQ(Scalar("select count(*) from sinvh where invno = 'I1'"), "1");
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_TRUE(Report().empty());
  // Save resets the parser's variables along with the collected values; a recordid left over from
  // I1 would otherwise still be there when I2 is collected.
  EXPECT_EQ(imp->DbCall->Parser->GetVarValue("ChildDoc"), "F");
  EXPECT_EQ(imp->DbCall->Parser->GetVarValue("recordid"), "0");
  // The session is empty again: the next transaction starts afresh.
  Collect("I2", "6");
  EXPECT_TRUE(imp->Save());
  EXPECT_EQ(Scalar("select string_agg(invno || ':' || amount, ',' order by invno) from sinvh"), "I1:5,I2:6");
}

// The rapid post of a staged file whose first record is already stored: that record is
// updated, moves the classic counters from imported to updated and marks the engine's last
// transaction as an update; the new one is inserted.
TEST_F(ClassicImportTest, ARapidPostThatFindsAStoredRecordCountsItAsUpdated) {
  // The stored row shares only its invno with the staged one. Customer and amount differ, so the
  // final query can tell an update (Acme, 5) from a row left alone (Old, 1) or a second I1.
  db->Exec("insert into sinvh (sinvhid, invno, custname, amount) values (100000000000001, 'I1', 'Old', 1)");
  db->Exec("create table stg (invno varchar(20), custname varchar(30), amount numeric(10), qrv_impsno integer, "
           "threadorder varchar(10))");
  db->Exec("insert into stg values ('I1', 'Acme', 5, 1, '1'), ('I2', 'Beta', 6, 2, '1')");
  db->Exec("create table znappping (ttransid text, jobid text, threadno text, username text, pingedon text, "
           "status text, remarks text)");
  // The project's procedure that runs a stored script.
  std::ifstream procedures(std::string(QRV_SQL_DIR) + "/procedures.sql", std::ios::binary);
  db->Exec(std::string(std::istreambuf_iterator<char>(procedures), {}));
  TValidate validate(ctx->provider.get());
  TImportRequest r;
  // The default is append only, so this has to be turned off for a staged record to be matched
  // with a stored one. PrimaryField names the column that does the matching.
  r.OnlyAppend = false;
  r.Transid = "sinv";
  r.SelectScript = "select qrv_impsno, invno, custname, amount from stg";
  r.PrimaryField = "invno";
  r.GroupField = "invno";
  imp->RapidPost(r, &validate);
  EXPECT_EQ(Scalar("select string_agg(invno || ':' || custname || ':' || amount, ',' order by invno) from sinvh"),
            "I1:Acme:5,I2:Beta:6");
  EXPECT_EQ(imp->UpdCnt, 1) << ErrorLog();
  EXPECT_EQ(imp->InsCnt, 1);
  EXPECT_EQ(imp->updLine, 1);
  // The counter starts at 0 and the update of I1 moves one from sucLine to updLine, which gives -1
  // and 1. The insert of I2 shows in InsCnt and does not bring sucLine back to 0.
  EXPECT_EQ(imp->sucLine, -1);
  EXPECT_TRUE(imp->statupd);
}

// The number of a refused transaction in its report lines and exception row.
TEST_F(ClassicImportTest, SaveNumbersARefusalByCurindFromOneSkippedLineOnElseByCurLine) {
  struct Case {
    int skip, line, ind, expected;
  };
  for (const Case& c : {Case{0, 4, 2, 4}, Case{1, 4, 2, 2}, Case{2, 7, 3, 3}}) {
    SCOPED_TRACE(c.skip);
    imp->OpenReportFile();
    imp->SkipLines = c.skip;
    imp->curLine = c.line;
    imp->curind = c.ind;
    // One engine runs through all three cases, so the count of refused transactions is set back to
    // let each pass expect exactly 1.
    imp->errLine = 0;
    imp->OneLine = "I9,Acme,-5";
    Collect("I9", "-5");
    EXPECT_FALSE(imp->Save());
    EXPECT_FALSE(ctx->dbm->InTransaction());
    EXPECT_EQ(imp->errLine, 1);
    // This is an ASSERT because the next line cuts off the 8 characters of "Error - "; substr
    // would throw on a status shorter than that.
    ASSERT_EQ(imp->status.rfind("Error - ", 0), 0u);
    const std::string msg = imp->status.substr(8);
    EXPECT_FALSE(msg.empty());
    const auto lines = Report();
    // A refusal writes a block of eight lines, closed by a line holding one space. The exact size
    // also requires that nothing from the previous case is still in the report.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Error at Transactions no : " + std::to_string(c.expected));
    // Only the label is checked here; the transaction number under test is the one in the first
    // line.
    EXPECT_EQ(lines[1].rfind("Row No : ", 0), 0u);
    EXPECT_EQ(lines[2], "Field : amount");
    EXPECT_EQ(lines[3], "Value : -5");
    EXPECT_EQ(lines[4], "Reason : Invalid data");
    EXPECT_EQ(lines[5], "Error Message : " + msg);
    EXPECT_EQ(lines[6], "Error Data :I9,Acme,-5");
    EXPECT_EQ(lines[7], " ");
    EXPECT_EQ(Scalar("select recordno || '|' || errormsg || '|' || username from importdataexceptions "
                     "order by calledon desc, recordno limit 1 offset 0"),
              std::to_string(c.expected) + "|" + msg + "|alice");
    // The table is emptied so that the next case's query can only find its own row, whatever the
    // calledon values are.
    db->Exec("delete from importdataexceptions");
  }
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
  EXPECT_EQ(imp->errorrows, "");  // a validation pass ran
}

// With the validation pass switched off, Save itself gathers the refused numbers. Each is added
// with a leading comma, so the text grows from empty to ",2" and then ",2,5". With the pass on,
// Save leaves errorrows alone, as Validate fills it.
TEST_F(ClassicImportTest, SaveWithoutValidationPassCollectsRefusedNumbersInErrorrows) {
  imp->OpenReportFile();
  imp->ValidateBeforeImpFlag = false;
  for (int line : {2, 5}) {
    imp->curLine = line;
    Collect("I" + std::to_string(line), "-1");
    EXPECT_FALSE(imp->Save());
  }
  EXPECT_EQ(imp->errorrows, ",2,5");
}

// When the transaction belongs to the caller, Save must neither commit nor roll it back. With
// actSqlpost on and breakonerror off, a refusal is reported and Save returns false, so that the
// caller can go on with the next record.
TEST_F(ClassicImportTest, SaveInABorrowedSqlPostTransactionKeepsTheTransactionAndReports) {
  imp->OpenReportFile();
  imp->AsUserDefinedTask = true;
  imp->actSqlpost = true;
  imp->sqlpostkeyfld = "invno";
  imp->curLine = 3;
  Begin();
  // This uncommitted row is the witness: a rollback of the whole transaction inside Save would
  // take it away.
  auto x = ctx->dbm->GetXDS();
  x->SetSqlText("insert into sinvh (invno, amount) values ('CALLER', 1)");
  x->execsql();
  Collect("I3", "-5");
  EXPECT_FALSE(imp->Save());
  ASSERT_TRUE(ctx->dbm->InTransaction());
  // The row is not committed, so Scalar can see it only by reading through the same connection as
  // the open transaction.
  EXPECT_EQ(Scalar("select count(*) from sinvh where invno = 'CALLER'"), "1");
  // The exception table does not exist beforehand; Save makes it while the caller's transaction is
  // open. PostgreSQL runs CREATE TABLE inside a transaction without committing it, so the caller's
  // work stays undecided.
  EXPECT_EQ(Scalar("select recordno from importdataexceptions"), "3");
  const auto lines = Report();
  // The usual eight lines follow one extra line, which gives the sqlpostkeyfld name and its value
  // in the refused record.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "key field : invno = I3");
  EXPECT_EQ(lines[1], "Error at Transactions no : 3");
  EXPECT_EQ(imp->errLine, 1);
  ctx->dbm->RollBack("pg");
}

// In a borrowed transaction a refusal is thrown to the caller in two situations: no SQL post is
// running, or one is running with breakonerror set. The remaining combination, an SQL post without
// breakonerror, returns false instead.
TEST_F(ClassicImportTest, SaveInABorrowedTransactionRaisesUnlessAnSqlPostGoesOn) {
  struct Case {
    bool sqlpost, breakonerror;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.sqlpost);
    imp->OpenReportFile();
    imp->AsUserDefinedTask = true;
    imp->actSqlpost = c.sqlpost;
    imp->breakonerror = c.breakonerror;
    imp->curLine = 1;
    Begin();
    Collect("I4", "-5");
    // Stays empty if Save returns normally, which the first check after the catch then reports.
    std::string raised;
    try {
      imp->Save();
    } catch (const std::exception& e) {
      raised = e.what();
    }
    EXPECT_FALSE(raised.empty());
    // The status is set before the exception leaves Save, so a caller can read the reason from
    // either place.
    EXPECT_EQ(imp->status, "Error - " + raised);
    EXPECT_TRUE(ctx->dbm->InTransaction());  // the caller's to end
    // When Save throws, it leaves the reporting to the caller: no report lines, no exception row
    // and no step of errLine. Only the error log gets an entry.
    EXPECT_TRUE(Report().empty());
    EXPECT_EQ(Scalar("select count(*) from pg_tables where tablename = 'importdataexceptions'"), "0");
    EXPECT_NE(ErrorLog().find("\\uImport\\Save - " + raised), std::string::npos);
    EXPECT_EQ(imp->errLine, 0);
    ctx->dbm->RollBack("pg");
    // The session was cleared: a good transaction saves alone.
    imp->AsUserDefinedTask = false;
    // Had the refused values of I4 stayed in the session, their amount of -5 would make this save
    // fail too.
    Collect("OK", "1");
    EXPECT_TRUE(imp->Save());
    // This record was committed by Save, so the RollBack above does not cover it; it is removed to
    // give the next case an empty table.
    db->Exec("delete from sinvh");
  }
}

// The values are valid, so the failure comes from the database and not from a rule of the form.
// Save turns such an exception into a refusal: it returns false, rolls back its own transaction
// and counts the error.
TEST_F(ClassicImportTest, AnExceptionInSaveIsRolledBackLoggedAndReportedAsARefusal) {
  imp->OpenReportFile();
  imp->curLine = 6;
  imp->OneLine = "I6,Acme,5";
  // The form still has the field, so storing the record names a column that the table has lost.
  db->Exec("alter table sinvh drop column custname");
  Collect("I6", "5");
  EXPECT_FALSE(imp->Save());
  EXPECT_FALSE(ctx->dbm->InTransaction());
  ASSERT_EQ(imp->status.rfind("Error - ", 0), 0u);
  const std::string m = imp->status.substr(8);
  // The database's message runs over several lines.
  const std::string first = m.substr(0, m.find('\n'));
  EXPECT_NE(ErrorLog().find("\\uImport\\Save - " + first), std::string::npos);
  const auto lines = Report();
  // A report of an exception opens with a "[Message start]" line, which moves each later line down
  // by one: the message is at index 6 instead of 5. The message itself may take several lines, so
  // the closing lines are counted from the end.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "[Message start]");
  EXPECT_EQ(lines[1], "Error at Transactions no : 6");
  EXPECT_EQ(lines[6], "Error Message : " + first);
  EXPECT_EQ(lines[lines.size() - 2], "Error Data :I6,Acme,5");
  EXPECT_EQ(lines.back(), " ");
  EXPECT_EQ(imp->errLine, 1);
  // Unlike the check of the error log, this one compares the whole message, with its line breaks.
  EXPECT_EQ(Scalar("select recordno || '|' || errormsg from importdataexceptions"), "6|" + m);
}

// The report file is open, so its emptiness is due to IsCSVDataUpload and not to a missing file.
TEST_F(ClassicImportTest, CsvDataUploadWritesNoReportLineButTheExceptionRow) {
  imp->OpenReportFile();
  imp->IsCSVDataUpload = true;
  imp->curLine = 2;
  Collect("I2", "-5");
  EXPECT_FALSE(imp->Save());
  EXPECT_TRUE(Report().empty());
  EXPECT_EQ(Scalar("select recordno from importdataexceptions"), "2");
}

// In this mode curind is the index into pktslist, and the outcome is appended to that entry after
// a comma. With curind 1, "l1" becomes "l1,success", and entry 0 is not touched. A refusal adds
// the bare message, without the "Error - " that status carries.
TEST_F(ClassicImportTest, PacketStatusModeWritesOutcomesOnlyIntoPktslist) {
  imp->fromADX = true;  // no report file is open in this mode
  imp->pktslist = {"h1", "l1", "l2"};
  imp->curind = 1;
  Collect("P1", "5");
  EXPECT_TRUE(imp->Save());
  imp->curind = 2;
  Collect("P2", "-5");
  EXPECT_FALSE(imp->Save());
  const std::string msg = imp->status.substr(8);
  EXPECT_EQ(imp->pktslist, (TStrings{"h1", "l1,success", "l2," + msg}));
  EXPECT_EQ(Scalar("select count(*) from pg_tables where tablename = 'importdataexceptions'"), "0");
  // Without pktslist lines a file read learns the outcome from status.
  imp->pktslist.clear();
  imp->FromCsv = true;
  // Save reads this flag to choose between "Updated" and "Inserted" and then clears it. Without
  // the clearing, P4 would be called an update as well.
  imp->statupd = true;
  Collect("P3", "5");
  EXPECT_TRUE(imp->Save());
  EXPECT_EQ(imp->status, "Updated");
  EXPECT_FALSE(imp->statupd);
  Collect("P4", "5");
  EXPECT_TRUE(imp->Save());
  EXPECT_EQ(imp->status, "Inserted");
}

// A plain file read, without fromADX, also marks the entry at curind, but here the appended text
// keeps the "Error - " prefix.
TEST_F(ClassicImportTest, FileReadRecordsARefusalInItsPktslistLine) {
  imp->OpenReportFile();
  imp->FromCsv = true;
  imp->pktslist = {"a", "b"};
  imp->curind = 1;
  Collect("F1", "-5");
  EXPECT_FALSE(imp->Save());
  EXPECT_EQ(imp->pktslist[1], "b,Error - " + imp->status.substr(8));
}

// Validate counts into the same sucLine and errLine as Save but stores nothing. With grpField set,
// the number reported is curLine less one, so 4 gives 3; with it empty, curLine is used as it
// stands, so 7 stays 7.
TEST_F(ClassicImportTest, ValidateChecksWithoutStoringAndNumbersByGroup) {
  imp->OpenReportFile();
  Collect("V1", "5");
  EXPECT_TRUE(imp->Validate());
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");

  imp->curLine = 4;
  imp->grpField = "V2";
  Collect("V2", "-5");
  EXPECT_FALSE(imp->Validate());
  imp->grpField.clear();
  imp->curLine = 7;
  Collect("V3", "-5");
  EXPECT_FALSE(imp->Validate());
  EXPECT_EQ(imp->errLine, 2);
  // The error text is cleared after each refusal, so it cannot count against the next transaction
  // collected in the same DbCall.
  EXPECT_TRUE(imp->DbCall->ErrorStr.empty());
  EXPECT_EQ(imp->errorrows, ",3,7");
  const auto lines = Report();
  // Two refusals of eight lines each, so the second block starts at index 8.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "Error at record no : 3");
  EXPECT_EQ(lines[2], "Field : amount");
  EXPECT_EQ(lines[8], "Error at record no : 7");
  // Validate keeps no exception rows.
  EXPECT_EQ(Scalar("select count(*) from pg_tables where tablename = 'importdataexceptions'"), "0");
}

TEST_F(ClassicImportTest, AnExceptionInValidateIsLoggedAndNumberedByCurLine) {
  imp->fTransType = "ordr";  // its party field checks its value against a missing table
  // This has to follow the change of fTransType, as the fixture's DbCall was set up for another
  // structure.
  imp->InitDbCall();
  imp->OpenReportFile();
  imp->curLine = 5;
  imp->grpField = "G1";
  imp->DbCall->SubmitValue("custname", "A", "", 0, 0, 0);
  imp->DbCall->SubmitValue("party", "X", "", 0, 0, 0);
  EXPECT_FALSE(imp->Validate());
  EXPECT_EQ(imp->errLine, 1);
  // The group is set, yet the number is curLine itself and not 4: the path for exceptions does not
  // take one off as an ordinary refusal does.
  EXPECT_EQ(imp->errorrows, ",5");
  EXPECT_TRUE(imp->DbCall->ErrorStr.empty());
  const auto lines = Report();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "[Message start]");
  EXPECT_EQ(lines[1], "Error at record no : 5");
  EXPECT_EQ(lines[6].rfind("Error Message : ERROR:", 0), 0u);
  EXPECT_NE(ErrorLog().find("\\uImport\\Validate - ERROR:"), std::string::npos);
}

TEST_F(ClassicImportTest, LogImportDetailsCreatesBothTablesAndWritesTheRunsRow) {
  ctx->gf().d_sessionid = "S42";
  imp->ImpFname = "/in/orders.csv";
  imp->ColNames = "invno,custname";
  imp->Infile = 1;
  imp->curLine = 0;
  imp->DbCall->SubmitValue("custname", "O'Brien", "", 0, 0, 0);
  // The engine gets a plain pointer to an object that DbCall owns, so it is valid only as long as
  // DbCall keeps that object.
  imp->MainValidate = imp->DbCall->Validate.get();
  auto params = ctx->dbm->GetXDS();
  // The query is here for its parameters, and the test never opens it. In paramdetails,
  // id__custname appears as custname with the submitted value, and invno, which was not submitted,
  // appears with nothing after its equals sign. Each pair ends in a comma.
  params->SetSqlText("select 1 from sinvh where custname = :id__custname and invno = :invno");
  imp->LogImportDetails("sinv", 17, params.get());
  EXPECT_FALSE(imp->nowstrID.empty());
  EXPECT_EQ(Scalar("select count(*) from pg_tables where tablename in ('importdatadetails', 'importdataexceptions')"), "2");
  EXPECT_EQ(Scalar("select sessionid || '|' || username || '|' || structname || '|' || recordid || '|' || "
                   "recordcount || '|' || paramdetails || '|' || filename || '|' || success || '|' || id || '|' || "
                   "mapfields || '|' || infile || '|' || (calledon is not null) from importdatadetails"),
            "S42|alice|sinv|17|0|custname=O'Brien,invno=,|/in/orders.csv|0|" + imp->nowstrID +
                "|invno,custname|1|true");
  // The details row is written at the start of a run with the counts of that moment, both 0 here.
  // UpdateImportDataDetails later brings in curLine as recordcount and sucLine as success.
  imp->curLine = 9;
  imp->sucLine = 7;
  imp->UpdateImportDataDetails();
  EXPECT_EQ(Scalar("select recordcount || '/' || success from importdatadetails"), "9/7");
}

// Logging must not break the import: a log row that cannot be written goes to the debug trace, and
// nothing is thrown.
TEST_F(ClassicImportTest, AFailedLogRowIsTracedAndLeavesTheCallersTransactionUsable) {
  std::vector<std::string> trace;
  ctx->gf().DoDebug->Msg = [&trace](const std::string& s) { trace.push_back(s); };
  // Makes the log tables before the transaction begins, so that the failure below comes from the
  // row and not from the table.
  imp->LogImportDetails("sinv", 0, nullptr);
  Begin();
  // The column holds 250 characters, and PostgreSQL refuses 300 with an error instead of cutting
  // the text.
  imp->LogImportException(1, std::string(300, 'x'));  // wider than errormsg
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().rfind("Zantor Log Error msg : ", 0), 0u);
  auto x = ctx->dbm->GetXDS();
  x->SetSqlText("insert into sinvh (invno) values ('after')");
  // After a failed statement PostgreSQL refuses further work in the transaction until it is rolled
  // back, wholly or to a savepoint. This insert can succeed only if the failed log row was undone
  // on its own.
  EXPECT_NO_THROW(x->execsql());
  ctx->dbm->Commit("pg");
  EXPECT_EQ(Scalar("select count(*) from sinvh where invno = 'after'"), "1");
  // A structure name wider than its column: the details row is only traced.
  trace.clear();
  // The name has 11 characters and Structname holds 6. No transaction is open by now, so this
  // covers a failed row outside one.
  imp->LogImportDetails("toolongname", 0, nullptr);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().rfind("Zantor Log Error msg : ", 0), 0u);
}

// The texts are compared exactly, letter case included, so any change to a column, width or type
// in the DDL has to be made here too.
TEST(ImportLogDDL, EachDatabaseTypeHasItsColumns) {
  EXPECT_EQ(TImport::ImportLogDDL("importdatadetails", "postgre"),
            "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Timestamp,"
            "Structname varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),"
            "Filename varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))");
  EXPECT_EQ(TImport::ImportLogDDL("importdatadetails", "oracle"),
            "create table importdatadetails(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,"
            "Structname Varchar2(6),Recordid Number(15),Recordcount Number(5),Paramdetails Varchar2(250),"
            "Filename Varchar2(200),Success Number(5),ID Varchar2(30),Mapfields Varchar2(250),Infile Number(1))");
  // INFILE is a reserved word in MySQL, so the last column is called Inptfile there. Code that
  // writes the details row has to pick the column name by database type.
  EXPECT_EQ(TImport::ImportLogDDL("importdatadetails", "mysql"),
            "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,"
            "Structname varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),"
            "Filename varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Inptfile numeric(1))");
  EXPECT_EQ(TImport::ImportLogDDL("importdatadetails", "ms sql"),
            "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,"
            "Structname varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),"
            "Filename varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))");
  EXPECT_EQ(TImport::ImportLogDDL("importdataexceptions", "oracle"),
            "create table importdataexceptions(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,"
            "Recordno Number(5),Errormsg Varchar2(250),ID Varchar2(30))");
  // For this type the two tables differ: here Calledon is a Date and ID a Varchar, while the
  // details table has Datetime and numeric. An ID compared across them is text on one side and a
  // number on the other.
  EXPECT_EQ(TImport::ImportLogDDL("importdataexceptions", "mysql"),
            "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,"
            "Recordno numeric(5),Errormsg varchar(250),ID Varchar(30))");
  EXPECT_EQ(TImport::ImportLogDDL("importdatadetails", "mariadb"), TImport::ImportLogDDL("importdatadetails", "mysql"));
  // A database type without a definition gives an empty text and no exception, so a caller has to
  // check for it before running the statement.
  EXPECT_EQ(TImport::ImportLogDDL("importdataexceptions", "access"), "");
}

}  // namespace
}  // namespace qrv
