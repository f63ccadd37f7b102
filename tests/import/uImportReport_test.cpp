// The classic readers' report file: its summary blocks and details, the error lines of a
// refused value, the one-line summary and the one-row post's report operations.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "ClassicImportSupport.h"
#include "platform/uErrors.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

using test::ClassicImportTest;
using test::FileLines;
using test::ReadFile;

// The expected text is kept in a file under the fixture folder, whose path is set when the tests
// are built.
std::string Golden(const std::string& name) { return ReadFile(std::string(QRV_FIXTURES) + "/import/" + name); }

// Sets by hand the four counters that a read would leave behind, in the order read, imported,
// updated, not imported, so that the report can be tested without reading a file.
void Counts(TImport& imp, int cur, int suc, int upd, int err) {
  imp.curLine = cur;
  imp.sucLine = suc;
  imp.updLine = upd;
  imp.errLine = err;
}

TEST_F(ClassicImportTest, AReadWithoutFailuresEndsWithTheSixSummaryLines) {
  imp->OpenReportFile();
  imp->SkipLines = 1;
  // Four lines were read and one of them skipped, so the report gives 3 records from the file.
  Counts(*imp, 4, 2, 1, 0);
  imp->FinishReport(TImport::TSummaryKind::CsvFile);
  EXPECT_EQ(FileLines(imp->ReportFile),
            (TStrings{"Summary", "---------------", "No of Records from File : 3", "No of Records imported : 2",
                      "No of Records Updated : 1", "No of Records not imported : 0"}));
}

TEST_F(ClassicImportTest, EachReaderHasItsSummaryBlock) {
  Counts(*imp, 5, 2, 1, 2);
  // Only the CsvFile block takes skipped lines off its first count, 5 - 2 = 3; the other kinds
  // show curLine as it is, 5.
  imp->SkipLines = 2;
  using K = TImport::TSummaryKind;
  struct Case {
    K kind;
    TStrings counts;
  };
  const Case cases[] = {
      {K::CsvFile, {"No of Records from File : 3", "No of Records imported : 2", "No of Records Updated : 1",
                    "No of Records not imported : 2"}},
      {K::Transactions, {"No of Transactions from File : 5", "No of Transactions imported : 2",
                         "No of Transactions Updated : 1", "No of Transactions not imported : 2"}},
      {K::Validation, {"No of Records from File : 5", "No of Records Validated : 3",
                       "No of Error Records (not Validated) : 2"}},
      {K::SqlResult, {"No of Records from SQL Result : 5", "No of Records imported : 2",
                      "No of Records Updated : 1", "No of Records not imported : 2"}},
      {K::IView, {"No of Records from IView : 5", "No of Records imported : 2", "No of Records Updated : 1",
                  "No of Records not imported : 2"}},
  };
  for (const Case& c : cases) {
    TStrings expected{"Summary", "---------------"};
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(imp->SummaryBlock(c.kind), expected);
  }
}

TEST_F(ClassicImportTest, TheDetailsFollowTheSummaryUnderTheirHeading) {
  imp->OpenReportFile();
  imp->curLine = 2;
  imp->OneLine = "I2,Acme,-5";
  imp->WriteFieldErrorReport("amount", "-5", "Amount is negative", 1, 1);
  Counts(*imp, 3, 2, 0, 1);
  // The failure was written before the counts were final, so FinishReport has to put the summary
  // in front of lines already in the report.
  imp->FinishReport(TImport::TSummaryKind::CsvFile);
  EXPECT_EQ(ReadFile(imp->ReportFile), Golden("report_with_details.txt"));
}

TEST_F(ClassicImportTest, AScheduledLogGetsEachRunsSummaryAppended) {
  imp->ReportFile = ctx->gf().StartPath + "ZneLog/autolog.txt";
  for (int run = 1; run <= 2; ++run) {
    imp->OpenReportFile(true, true);
    imp->WriteReportLine("run " + std::to_string(run));
    Counts(*imp, run, run, 0, 0);
    // In the running log the summary goes behind what is already there, led by the two lines given
    // here. A run adds 9 lines: its own line, these two, two heading lines and four counts. The
    // second run therefore starts at index 9 and has its first count at index 14.
    imp->FinishReport(TImport::TSummaryKind::SqlResult, {"", "Executing from SQLPost."}, true);
  }
  const TStrings lines = FileLines(imp->ReportFile);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "run 1");
  EXPECT_EQ(lines[2], "Executing from SQLPost.");
  EXPECT_EQ(lines[5], "No of Records from SQL Result : 1");
  EXPECT_EQ(lines[9], "run 2");
  EXPECT_EQ(lines[14], "No of Records from SQL Result : 2");
}

TEST_F(ClassicImportTest, ACsvDataUploadLeavesItsReportEmpty) {
  // This flag silences the file only: it is still created, and the refused value is still recorded
  // in importdataexceptions.
  imp->IsCSVDataUpload = true;
  imp->OpenReportFile();
  imp->WriteFieldErrorReport("amount", "-5", "bad", 1, 0);
  imp->FinishReport(TImport::TSummaryKind::CsvFile);
  ASSERT_TRUE(std::filesystem::exists(imp->ReportFile));
  EXPECT_EQ(ReadFile(imp->ReportFile), "");
  EXPECT_EQ(Scalar("select count(*) from importdataexceptions"), "1");
}

TEST_F(ClassicImportTest, ARefusedValueInTheFifthLineIsReportedAsTransactionFive) {
  imp->OpenReportFile();
  imp->ValidateBeforeImpFlag = false;
  imp->pktslist = {"l1", "l2", "l3", "l4", "l5"};
  imp->curLine = 5;
  imp->OneLine = "I5,Acme,x";
  // Index 4 and curLine 5 are the same line, counted from 0 and from 1. The index picks the
  // pktslist entry to mark.
  imp->WriteFieldErrorReport("amount", "x", "Invalid number", 1, 4);
  // The report is still open for writing, so its lines may not be in the file until they are
  // flushed.
  imp->Rep->flush();
  EXPECT_EQ(FileLines(imp->ReportFile),
            (TStrings{"Error at Transactions no : 5", "Row No : 1", "Field : amount", "Value : x",
                      "Reason : Invalid data", "Error Message : Invalid number", "Error Data :I5,Acme,x", " "}));
  // Each failure adds a comma and its line number, so the list begins with a comma.
  EXPECT_EQ(imp->errorrows, ",5");
  EXPECT_EQ(imp->pktslist[4], "l5,Error - Invalid number");
  EXPECT_EQ(Scalar("select recordno || '|' || errormsg from importdataexceptions"), "5|Invalid number");

  // With skipped lines the transaction is numbered by its first line's index.
  imp->SkipLines = 1;
  // The index passed, 3, is stored as recordno unchanged, while errorrows goes on using curLine
  // and gets another 5.
  imp->WriteFieldErrorReport("amount", "x", "Again", 1, 3);
  EXPECT_EQ(Scalar("select max(recordno) from importdataexceptions where errormsg = 'Again'"), "3");
  EXPECT_EQ(imp->errorrows, ",5,5");
}

TEST_F(ClassicImportTest, PacketStatusModeReportsARefusedValueWithoutAReportFile) {
  // OpenReportFile is not called in this test. Writing a report line would raise an I/O error, so
  // in this mode the report has to be passed over entirely.
  imp->fromADX = true;
  imp->pktslist = {"l1"};
  imp->curLine = 1;
  imp->WriteFieldErrorReport("amount", "x", "bad", 1, 0);
  EXPECT_EQ(imp->pktslist[0], "l1,Error - bad");
  EXPECT_EQ(Scalar("select count(*) from importdataexceptions"), "1");
  EXPECT_FALSE(std::filesystem::exists(imp->ReportFile));
}

TEST_F(ClassicImportTest, TheOneLineSummarySaysSuccessOrFail) {
  // A single failed record is enough for {fail}, even beside two imported ones.
  Counts(*imp, 3, 2, 0, 1);
  imp->MakeReportStr();
  EXPECT_EQ(imp->reportstr,
            "{fail}No of Records from File : 3, No of Records imported : 2, No of Records updated : 0, "
            "No of Records not imported : 1");
  // An update is no failure: with errLine at 0 the summary begins with {success}.
  Counts(*imp, 3, 2, 1, 0);
  imp->MakeReportStr();
  EXPECT_EQ(imp->reportstr,
            "{success}No of Records from File : 3, No of Records imported : 2, No of Records updated : 1, "
            "No of Records not imported : 0");
}

TEST_F(ClassicImportTest, TheOneRowPostsReportFileIsSetOnceAndRewrittenWithItsSummary) {
  const std::string path = ctx->gf().StartPath + "rowpost.txt";
  // The old line is there to show that naming the file for the first time empties it.
  test::WriteFile(path, "old\n");
  imp->SetReportFile(path);
  EXPECT_EQ(imp->ReportFile, path);
  EXPECT_EQ(ReadFile(path), "");
  imp->WriteReportLine("detail");
  imp->SetReportFile(path);  // the same file: still open, nothing emptied
  // An empty name is ignored: the next line still goes to the file set before.
  imp->SetReportFile("");
  imp->WriteReportLine("more");
  imp->Rep->flush();
  EXPECT_EQ(ReadFile(path), "detail\nmore\n");
  Counts(*imp, 2, 1, 0, 1);
  // Here the summary replaces the lines written so far: "detail" and "more" are gone, and the file
  // holds just two title lines and the summary block.
  imp->UpdateReportFile();
  EXPECT_EQ(FileLines(path), (TStrings{"Executing PostRowDataFromIView.", std::string(31, '='), "Summary",
                                       "---------------", "No of Records from IView : 2",
                                       "No of Records imported : 1", "No of Records Updated : 0",
                                       "No of Records not imported : 1"}));
}

TEST_F(ClassicImportTest, ReportFileFailuresOfTheOneRowPostAreLoggedNotRaised) {
  // The folder does not exist, so the file cannot be opened. The error goes to the log under the
  // method's name, and the caller carries on.
  EXPECT_NO_THROW(imp->SetReportFile(ctx->gf().StartPath + "no/such/folder/r.txt"));
  EXPECT_NE(ErrorLog().find("\\uImport\\SetReportFile - "), std::string::npos);
  EXPECT_NO_THROW(imp->UpdateReportFile());
  EXPECT_NE(ErrorLog().find("\\uImport\\UpdateReportFile - "), std::string::npos);
}

TEST_F(ClassicImportTest, AReportLineWithoutAnOpenReportRaisesAnIoError) {
  try {
    // In contrast to the one-row post's own operations above, this failure reaches the caller.
    imp->WriteReportLine("x");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("I/O error"), std::string::npos);
  }
}

TEST_F(ClassicImportTest, TheImportLogRowGetsTheReadsCounts) {
  std::vector<std::string> trace;
  ctx->gf().DoDebug->Msg = [&trace](const std::string& s) { trace.push_back(s); };
  // The missing table raises no error to the caller; the failure shows only as a trace message.
  imp->UpdateImportDataDetails();  // no log table yet: traced only
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().rfind("Zantor Log Error msg : ", 0), 0u);
  imp->LogImportDetails("sinv", 0, nullptr);
  // Kept aside because the next LogImportDetails replaces nowstrID with the id of its own row.
  const std::string first = imp->nowstrID;
  imp->LogImportDetails("sinv", 0, nullptr);
  Counts(*imp, 4, 3, 0, 1);
  // Only the row logged last is updated: the first keeps 0/0, the second gets 4 records and 3
  // imported.
  imp->UpdateImportDataDetails();
  EXPECT_EQ(Scalar("select string_agg(recordcount || '/' || success, ',' order by id) from importdatadetails"),
            "0/0,4/3");
  // Ids grow from one call to the next, also when compared as text, so ordering by id gives the
  // order of logging.
  EXPECT_LT(first, imp->nowstrID);
}

// The running log of scheduled posts (ZneLog/autolog.txt) is added to as the program's own
// file: a link or FIFO planted at its name, or a link planted as its folder, is refused naming
// it at once, and nothing is written through it.
TEST_F(ClassicImportTest, TheRunningLogIsAddedToOnlyAsTheProgramsOwnFile) {
  namespace fs = std::filesystem;
  const std::string start = ctx->gf().StartPath, log = start + "ZneLog/autolog.txt";
  imp->ReportFile = log;
  imp->OpenReportFile(true, true);
  imp->WriteReportLine("first");
  // Opened again without being closed: the line written before must survive both the reopening and
  // the flush or close it involves.
  imp->OpenReportFile(true, true);
  imp->WriteReportLine("second");
  imp->CloseReportFile();
  EXPECT_EQ(FileLines(log), (TStrings{"first", "second"}));

  const std::string elsewhere = start + "elsewhere/";
  fs::create_directories(elsewhere);
  test::WriteFile(elsewhere + "aim.txt", "kept\n");
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string refusal;
  } const cases[] = {
      {"a link at the log", [&] { fs::create_symlink(elsewhere + "aim.txt", log); }, log + " is a symbolic link"},
      {"a FIFO at the log", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, log + " is a FIFO"},
      {"a link as the log's folder",
       [&] {
         // This case has to come last, because it removes the real log folder and leaves a link in
         // its place.
         fs::remove_all(start + "ZneLog");
         fs::create_symlink(elsewhere, start + "ZneLog");
       },
       "The folder " + start + "ZneLog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the previous step left at the name: the real log, then the link, then the
    // FIFO. Removing a link does not touch the file it points to, so aim.txt stays.
    fs::remove(log);
    c.plant();
    // Opening a FIFO for writing can wait forever for a reader. The guard turns such a wait into a
    // failed check of Returned instead of a test run that hangs.
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      imp->OpenReportFile(true, true);
      imp->WriteReportLine("planted");
      imp->CloseReportFile();
      return "written";
    });
    EXPECT_TRUE(run.Returned) << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << run.Text;
    EXPECT_EQ(ReadFile(elsewhere + "aim.txt"), "kept\n");
    // With the folder replaced by a link, this is where a log written through it would appear.
    EXPECT_FALSE(fs::exists(elsewhere + "autolog.txt"));
  }
}

}  // namespace
}  // namespace qrv
