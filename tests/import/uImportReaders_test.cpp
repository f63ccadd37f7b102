// The classic readers of delimited files and worksheets, through the real transaction session on
// PostgreSQL: lines into transactions, groups, grid rows, refusals, updates and the worksheet.

#include <gtest/gtest.h>

#include "ClassicReaderSupport.h"
#include "WorkbookTestUtil.h"
#include "import/uImport.h"
#include "import/uWorksheetQuery.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

using test::ClassicReaderTest;

struct Readers : ClassicReaderTest {
  // An engine with this map of fields to columns.
  std::unique_ptr<TImport> MappedEngine(const std::vector<std::string>& map, bool validateFirst = false) {
    auto imp = Engine();
    imp->CSFList = map;
    imp->ValidateBeforeImpFlag = validateFirst;
    return imp;
  }
  // An engine mapping the columns ordno, custname, amount, item, qty in that order.
  std::unique_ptr<TImport> OrderEngine(bool validateFirst = false) {
    return MappedEngine({"ordno=col_1", "custname=col_2", "amount=col_3", "item=col_4", "qty=col_5"}, validateFirst);
  }
  // An action's task reading `text` as a delimited file into cimp, ordno and custname its columns.
  TClassicRead CsvTask(const std::string& text, const std::string& separator) {
    TClassicRead csv;
    csv.Source = DataFile(text);
    csv.Target = "cimp";
    csv.Separator = separator;
    // With this set the reader drops a heading, so `text` has to begin with one; a record in its
    // place would be lost.
    csv.Hline = "hline";
    csv.MapList = {"ordno=col_1", "custname=col_2"};
    csv.ReportFile = ctx->dir.File("Results.txt");
    return csv;
  }
};

// The import engine in the registry while in scope, as the program's wiring puts it there.
struct RegisteredImportEngine {
  RegisteredImportEngine() { RegisterImportEngine(); }
  // Registering an empty factory takes the engine out again, so a later test does not find it by
  // accident.
  ~RegisteredImportEngine() { RegisterImportFactory({}); }
  // A copy would clear the registry when it is destroyed, while the first object is still in
  // scope.
  RegisteredImportEngine(const RegisteredImportEngine&) = delete;
  RegisteredImportEngine& operator=(const RegisteredImportEngine&) = delete;
};

TEST_F(Readers, AnEmptyOrBlankFilePostsNothing) {
  // The second text has lines made of spaces, a tab and a carriage return; they count as blank
  // just like empty ones.
  for (const std::string text : {"", "\n  \n\t\r\n"}) {
    auto imp = OrderEngine(true);
    imp->ReadFromCSV(DataFile(text), "cimp", "ordno", "", "");
    EXPECT_EQ(imp->curLine, 0);
    EXPECT_EQ(imp->sucLine, 0);
    EXPECT_EQ(imp->errLine, 0);
    EXPECT_EQ(Count("select count(*) from cimph"), 0);
    const auto lines = ReportLines();
    // Two heading lines and four counts are the whole report, so nothing was written as a failure.
    ASSERT_EQ(lines.size(), 6u) << Report();
    EXPECT_EQ(lines[2], "No of Records from File : 0");
    EXPECT_EQ(lines[3], "No of Records imported : 0");
  }
}

TEST_F(Readers, HeadingHeaderRowAndSkippedLinesAreCountedAsSet) {
  // curLine counts the lines left after the heading and header row are dropped, skipped ones
  // included; the report takes the skipped ones off. Skipping 2 in s1, blank, s2, O1, O2 gives
  // curLine 4 and 2 records from the file, as the blank line counts neither as a line nor as a
  // skipped one.
  struct Case {
    bool chkhdrrow;
    std::string hline;
    int skip;
    std::string file;
    int curLine, saved;
    std::string fromFile;
  };
  const std::vector<Case> cases = {
      {false, "hline", 0, "ordno,name\n\nO1,A,1\nO2,B,2\n", 2, 2, "No of Records from File : 2"},
      {true, "hline", 0, "junk\nordno,name\nO1,A,1\nO2,B,2\n", 2, 2, "No of Records from File : 2"},
      {true, "", 0, "ordno,name\nO1,A,1\nO2,B,2\nO3,C,3\n", 3, 3, "No of Records from File : 3"},
      {false, "", 2, "s1\n\ns2\nO1,A,1\nO2,B,2\n", 4, 2, "No of Records from File : 2"},
      {false, "", 1, "ordno,name\nO1,A,1\nO2,B,2\nO3,C,3\n", 4, 3, "No of Records from File : 3"},
  };
  for (const Case& c : cases) {
    // The saved count below is taken over the whole table, so rows of the previous case have to go
    // first.
    db->Exec("delete from cimph");
    auto imp = OrderEngine();
    imp->chkhdrrow = c.chkhdrrow;
    imp->SkipLines = c.skip;
    imp->ReadFromCSV(DataFile(c.file), "cimp", "", "", c.hline);
    EXPECT_EQ(imp->curLine, c.curLine) << c.file;
    EXPECT_EQ(imp->sucLine, c.saved) << c.file;
    EXPECT_EQ(Count("select count(*) from cimph"), c.saved) << c.file;
    const auto lines = ReportLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.fromFile) << c.file;
  }
}

TEST_F(Readers, ConsecutiveEqualGroupValuesMakeOneTransactionEach) {
  auto imp = OrderEngine();
  // Grouping compares neighbouring lines only. A, A, B, A makes three transactions, the last A
  // being a new one beside the first; sucLine counts these three while curLine counts the four
  // lines.
  imp->ReadFromCSV(DataFile("A,c1,1,i1,1\nA,c1,1,i2,2\nB,c2,2,i3,3\nA,c3,3,i4,4\n"), "cimp", "ordno", "", "");
  EXPECT_EQ(imp->sucLine, 3);
  EXPECT_EQ(imp->curLine, 4);
  EXPECT_EQ(db->Scalar("select string_agg(ordno || ':' || custname, ' ' order by custname) from cimph"),
            "A:c1 B:c2 A:c3");
  EXPECT_EQ(db->Scalar("select string_agg(l.item, ' ' order by l.item) from cimpl l join cimph h "
                       "on h.cimphid = l.cimphid where h.custname = 'c1'"),
            "i1 i2");
  const auto lines = ReportLines();
  EXPECT_EQ(lines.size(), 6u) << Report();  // no failures: the summary block only
}

TEST_F(Readers, AGridFieldOverAGroupOfThreeLinesGivesThreeRowsAndAHeaderFieldRowOne) {
  auto imp = OrderEngine();
  imp->ReadFromCSV(DataFile("O1,first,5,i1,1\nO1,second,5,i2,2\nO1,third,5,i3,3\n"), "cimp", "ordno", "", "");
  ASSERT_EQ(imp->sucLine, 1) << Report();
  EXPECT_EQ(Count("select count(*) from cimph"), 1);
  // The header field was submitted three times, always to row 1: the last value stays.
  EXPECT_EQ(db->Scalar("select custname from cimph"), "third");
  // The row number is the line's place in its group, starting at 1, which keeps item and qty of
  // one line together in one row.
  EXPECT_EQ(db->Scalar("select string_agg(cimplrow || '=' || item || '/' || qty, ' ' order by cimplrow) from cimpl"),
            "1=i1/1 2=i2/2 3=i3/3");
}

TEST_F(Readers, ARefusedValueDropsItsGroupOnlyAndTheNextGroupStartsEmpty) {
  auto imp = MappedEngine({"ordno=col_1", "orddate=col_2", "item=col_3"});
  // One entry per data line, in file order: the reader finds the entry to mark by the line's
  // index, so a list of another length or order would mark the wrong one.
  imp->pktslist = {"G1 line 1", "G1 line 2", "G1 line 3", "G2 line 1"};
  // Only the second line has a bad date, but the valid first and third lines of G1 are dropped
  // with it. The empty date of G2 is accepted.
  imp->ReadFromCSV(DataFile("G1,01/02/2026,a\nG1,notadate,b\nG1,01/02/2026,c\nG2,,d\n"), "cimp", "ordno", "", "");
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(db->Scalar("select string_agg(ordno, ',') from cimph"), "G2");
  // None of the dropped group's rows reached the next transaction.
  EXPECT_EQ(db->Scalar("select string_agg(item, ',') from cimpl"), "d");
  // The group is named by its first line.
  EXPECT_NE(imp->pktslist[0].find(",Error - "), std::string::npos) << imp->pktslist[0];
  EXPECT_EQ(imp->pktslist[1], "G1 line 2");
  const std::string report = Report();
  EXPECT_NE(report.find("Field : orddate"), std::string::npos) << report;
  EXPECT_NE(report.find("Value : notadate"), std::string::npos) << report;
  // Unlike the mark in pktslist, which goes to the group's first line, the report quotes the very
  // line that held the refused value.
  EXPECT_NE(report.find("Error Data :G1,notadate,b"), std::string::npos) << report;
}

TEST_F(Readers, AStoredPrimaryValueIsLoadedAndUpdated) {
  {
    // The fourth argument names the primary field, where the grouping tests fill the third.
    // Nothing is stored yet, so both lines are inserted.
    auto imp = OrderEngine();
    imp->ReadFromCSV(DataFile("O1,old,5,i1,1\nO2,other,6,i2,2\n"), "cimp", "", "ordno", "");
    ASSERT_EQ(imp->sucLine, 2) << Report();
  }
  // Read before the second import, so that the check by id shows that the same row was changed and
  // not replaced by a new one.
  const std::string id = db->Scalar("select cimphid from cimph where ordno = 'O1'");
  auto imp = OrderEngine();
  // O1 is found and updated, O3 is not found and inserted. The two are counted apart, in updLine
  // and sucLine, and the table ends with three rows: the two stored before and O3.
  imp->ReadFromCSV(DataFile("O1,new,7,i9,9\nO3,third,8,i3,3\n"), "cimp", "", "ordno", "");
  EXPECT_EQ(imp->updLine, 1);
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_EQ(Count("select count(*) from cimph"), 3);
  EXPECT_EQ(db->Scalar("select custname || '/' || amount from cimph where cimphid = " + id), "new/7");
  const auto lines = ReportLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "No of Records imported : 1");
  EXPECT_EQ(lines[4], "No of Records Updated : 1");
}

TEST_F(Readers, AFailedUpdateCountsOnceAsNotImported) {
  {
    auto imp = OrderEngine();
    imp->ReadFromCSV(DataFile("O1,old,5,i1,1\n"), "cimp", "", "ordno", "");
    ASSERT_EQ(imp->sucLine, 1);
  }
  auto imp = OrderEngine();
  // The key O1 is found, so this is an update, and -7 is refused as an amount. The failure must
  // show in errLine once, and the new custname must not reach the stored row.
  imp->ReadFromCSV(DataFile("O1,new,-7,i9,9\n"), "cimp", "", "ordno", "");
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_EQ(imp->sucLine, 0);
  EXPECT_EQ(imp->updLine, 0);
  EXPECT_EQ(db->Scalar("select custname from cimph"), "old");
}

TEST_F(Readers, AnEmptyDatePrimaryValueInsertsWithoutLooking) {
  auto imp = MappedEngine({"orddate=col_1", "custname=col_2"});
  // Both lines have the same empty key. If it were looked up, the second line could find the row
  // of the first and update it; two rows and no update show that no lookup took place.
  imp->ReadFromCSV(DataFile(",first\n,second\n"), "cimp", "", "orddate", "");
  EXPECT_EQ(imp->sucLine, 2) << Report();
  EXPECT_EQ(imp->updLine, 0);
  EXPECT_EQ(Count("select count(*) from cimph"), 2);
}

TEST_F(Readers, AnExpressionAboveItsColumnSeesThePreviousLine) {
  // Entries are worked through in the order of the map. The expression for custname runs before
  // the item entry registers this line's col_5, so on line O2 it still holds "first".
  auto imp = MappedEngine({"ordno=col_1", "custname=+col_5", "item=col_5"});
  imp->ReadFromCSV(DataFile("O1,x,x,x,first\nO2,x,x,x,second\n"), "cimp", "", "", "");
  ASSERT_EQ(imp->sucLine, 2) << Report();
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'O2'"), "first");
  // The first line's expression ran before any line had registered col_5.
  EXPECT_NE(db->Scalar("select coalesce(custname, '') from cimph where ordno = 'O1'"), "first");
}

TEST_F(Readers, ATargetThatIsNoFieldEndsTheRead) {
  auto imp = MappedEngine({"ordno=col_1", "nosuch=col_2"});
  try {
    // A wrong map is no matter of a single line: the exception leaves ReadFromCSV, whereas a
    // refused value is counted in errLine and the read goes on with the next group.
    imp->ReadFromCSV(DataFile("O1,x\n"), "cimp", "", "", "");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "nosuch not found in structure");
  }
  EXPECT_EQ(Count("select count(*) from cimph"), 0);
}

TEST_F(Readers, ErrorsOfTheValidationPassStopTheImportInServiceMode) {
  auto imp = OrderEngine(true);
  try {
    // The pass goes through the whole file before anything is saved, so the valid O1 is not stored
    // either.
    imp->ReadFromCSV(DataFile("O1,a,5,i1,1\nO2,b,-5,i2,2\n"), "cimp", "", "", "");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in one or more records");
  }
  EXPECT_EQ(Count("select count(*) from cimph"), 0);
  // The validation pass's report stays.
  EXPECT_NE(Report().find("No of Error Records (not Validated) : 1"), std::string::npos) << Report();
}

TEST_F(Readers, AValidatedFileIsImportedAfterItsPass) {
  auto imp = OrderEngine(true);
  imp->ReadFromCSV(DataFile("O1,a,5,i1,1\nO2,b,6,i2,2\n"), "cimp", "", "", "");
  // The count is 2 and not 4: lines accepted by the validation pass are not added to those of the
  // import.
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_EQ(Count("select count(*) from cimph"), 2);
}

// The header line the import drops is no record for the validation pass either.
TEST_F(Readers, TheValidationPassDropsTheHeaderLineToo) {
  auto imp = OrderEngine(true);
  // The header is dropped through this flag alone, as the heading argument stays empty. Read as a
  // record, it would offer the word "amount" as an amount.
  imp->chkhdrrow = true;
  imp->ReadFromCSV(DataFile("ordno,custname,amount,item,qty\nO1,a,5,i1,1\nO2,b,6,i2,2\n"), "cimp", "", "", "");
  EXPECT_EQ(imp->sucLine, 2);
  EXPECT_EQ(imp->errLine, 0);
  EXPECT_EQ(Count("select count(*) from cimph"), 2);
}

TEST_F(Readers, WithTracingTheFirstFailedSaveStopsTheImport) {
  // The index moves the failure to the save: the values of O2 are fine by themselves, and only the
  // database refuses the second O2.
  db->Exec("create unique index cimph_ordno on cimph (ordno)");
  db->Exec("insert into cimph (cimphid, ordno, custname) values (1, 'O2', 'stored')");
  // Tracing is what makes the failed save final here. O3 is a valid group but is never saved,
  // while O1, saved before the failure, stays.
  ctx->gf().DoDebug->SetActive(true);
  auto imp = OrderEngine(true);
  // The validation pass accepts every line; the save of O2 meets the stored key.
  imp->ReadFromCSV(DataFile("O1,a,1,i1,1\nO2,b,2,i2,2\nO3,c,3,i3,3\n"), "cimp", "ordno", "", "");
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_EQ(db->Scalar("select string_agg(ordno || ':' || custname, ' ' order by ordno) from cimph"),
            "O1:a O2:stored");
  // The one row belongs to O1; the grid row of the failed O2 did not stay behind without its
  // header.
  EXPECT_EQ(Count("select count(*) from cimpl"), 1);
}

using test::WriteWorkbook;

TEST_F(Readers, AWorksheetWithMapInFileReadsColumnsByHeading) {
  // The sheet has custname before ordno, the reverse of the numbers in the map below, so a reader
  // going by col_ numbers would swap the two fields.
  const std::string path = WriteWorkbook(ctx->dir.File("orders.xlsx"), {{"custname", "ordno", "item"},
                                                                      {"Acme\xC2\xA0Ltd", "W1", "a"},
                                                                      {"Acme", "W1", "b"},
                                                                      {"Bolt", "W2", "c"}});
  TWorksheetQuery sheet(path);
  auto imp = Engine();
  imp->MapInFile = true;
  // As the worksheet task builds it: one entry per column of the query.
  imp->CSFList = {"ordno=col_0", "custname=col_1", "item=col_2"};
  imp->ReadFromExcel("", "cimp", "ordno", "", "hline", sheet);
  EXPECT_EQ(imp->sucLine, 2) << Report();
  // For a worksheet read in groups curLine counts the groups: three data rows make 2 here, while
  // the delimited reader counts lines.
  EXPECT_EQ(imp->curLine, 2);
  // W1 ends as "Acme" because its second row overwrites the header field set by the first, "Acme
  // Ltd".
  EXPECT_EQ(db->Scalar("select string_agg(ordno || ':' || custname, ' ' order by ordno) from cimph"),
            "W1:Acme W2:Bolt");
  EXPECT_EQ(db->Scalar("select string_agg(item, ' ' order by item) from cimpl"), "a b c");
  const auto lines = ReportLines();
  ASSERT_GE(lines.size(), 6u) << Report();
  EXPECT_EQ(lines[2], "No of Transactions from File : 2");
}

TEST_F(Readers, AWorksheetMapNamesItsColumnsOnTheRight) {
  // The literal is split before "Co" because C is a hexadecimal digit and would otherwise be read
  // as part of the \xA0 escape.
  TWorksheetQuery sheet(std::vector<std::string>{"Order No", "Customer"},
                        std::vector<std::vector<std::string>>{{"S1", "Kite\xC2\xA0" "Co"}, {"S2", "Lamp"}});
  auto imp = Engine();
  // The expression above the customer's entry sees the previous row's value, kept as col_1.
  imp->CSFList = {"item=+col_1", "ordno=Order No", "custname=Customer"};
  imp->ReadFromExcel("", "cimp", "", "", "", sheet);
  EXPECT_EQ(imp->sucLine, 2) << Report();
  // The import replaces non-breaking spaces; its validation pass reads the cells as they are.
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'S1'"), "Kite Co");
  // The value kept for the next row already has the plain space, so expressions see the same text
  // that is stored.
  EXPECT_EQ(db->Scalar("select l.item from cimpl l join cimph h on h.cimphid = l.cimphid where h.ordno = 'S2'"),
            "Kite Co");

  auto bad = Engine();
  bad->CSFList = {"ordno=Order No", "nosuch=Customer"};
  try {
    bad->ReadFromExcel("", "cimp", "", "", "", sheet);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "nosuch not found in structure");
  }
}

TEST_F(Readers, AnActionsImportTasksReachTheirReadersThroughTheRegistry) {
  // Has to live until the last CreateImportEngine call of the test, since that call finds the
  // engine through the registry.
  const RegisteredImportEngine registered;
  const TClassicRead csv = CsvTask("ordno;custname\nT1;semi\n", ";");
  CreateImportEngine(ctx->provider.get())->ClassicRead(csv, nullptr);
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'T1'"), "semi");

  TClassicRead excel;
  excel.Reader = TClassicRead::TReader::Excel;
  excel.Source = WriteWorkbook(ctx->dir.File("task.xlsx"), {{"ordno", "custname"}, {"T2", "sheet"}});
  excel.Target = "cimp";
  // No map is given with this task: the headings of the sheet name the fields themselves.
  excel.MapInFile = true;
  excel.Hline = "hline";
  CreateImportEngine(ctx->provider.get())->ClassicRead(excel, nullptr);
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'T2'"), "sheet");

  TClassicRead view;
  view.Reader = TClassicRead::TReader::IviewRows;
  view.Target = "cimp";
  view.GetColNames = [] { return std::string("ordno,custname,"); };
  view.GetIViewRow = [](int row, std::vector<std::string>& names, std::vector<std::string>& values) {
    // Rows are asked for by number, starting at 1. Leaving both lists untouched for any other
    // number tells the reader that there is no such row.
    if (row != 1) return;
    names = {"ordno", "custname"};
    values = {"T3", "view"};
  };
  CreateImportEngine(ctx->provider.get())->ClassicRead(view, nullptr);
  EXPECT_EQ(db->Scalar("select custname from cimph where ordno = 'T3'"), "view");
}

// The delimited reader splits at one character: a longer separator, which would match nowhere
// and give empty columns, refuses the file naming it before a row is written.
TEST_F(Readers, ASeparatorOfMoreThanOneCharacterIsRefusedNamingIt) {
  const RegisteredImportEngine registered;
  const TClassicRead csv = CsvTask("ordno||custname\nT4||two\n", "||");
  try {
    CreateImportEngine(ctx->provider.get())->ClassicRead(csv, nullptr);
    // Unlike FAIL, this does not leave the test, so the check that no row was written still runs.
    ADD_FAILURE() << "read";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "The separator \"||\" is more than one character: a delimited file is split at one character");
  }
  EXPECT_EQ(db->Scalar("select count(*) from cimph"), "0");
}

}  // namespace
}  // namespace qrv
