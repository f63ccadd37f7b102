/*
 * Checks the Word engine apart from filling templates. The first group works on the field list
 * without a database: AddToList stores values by name and row, and GetFieldValue, GetRowValue and
 * GetTotal read them for the markers. The second group runs print SQLs on real engines, where
 * result rows become the same kind of fields. The third copies a report grid into a new document
 * through CopyIViewToWord and reads it back. The engine holds plain pointers to its manager,
 * parser and grid and keeps its state between calls, so the order of the steps within a test
 * matters.
 */
#include "print/uMSWord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UParse.h"
#include "evaluator/uEvalDBProvider.h"
#include "mail/uMailView.h"
#include "platform/uStringGrid.h"
#include "platform/uUserFeedback.h"
#include "print/WordTestUtil.h"
#include "print/uWordApp.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// Reads a log without its empty lines. A file that does not exist gives an empty list, so a test
// that expects no error needs no log file.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

// A Word engine on a session without a database, with an evaluator.
class FieldListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    word.dbm = dbm.get();
    word.parser = &eval;
  }
  // Members are destroyed in reverse order: word goes first, while the evaluator and manager it
  // points to still exist, and the folder with the log goes last.
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
  TMSWord word;
};

TEST_F(FieldListTest, AddToListKeepsOneRecordPerNameAndRow) {
  // The name is trimmed and put in lower case, the type is put in lower case, and a number loses
  // its thousands separators before it is stored.
  word.AddToList(" Amount ", 1, "N", "1,234.50", 2);
  ASSERT_EQ(word.fieldlist.size(), 1u);
  const auto& rec = *word.fieldlist[0];
  EXPECT_EQ(rec.FieldName, "amount");
  EXPECT_EQ(rec.DataType, "n");
  EXPECT_EQ(rec.Value, "1234.50");
  EXPECT_EQ(rec.Decimals, 2);
  // The same name and row again: the value is replaced, while type and decimals stay as first
  // given. The list holds pointers, so rec still refers to the same record.
  word.AddToList("amount", 1, "c", "99", 0);
  ASSERT_EQ(word.fieldlist.size(), 1u);
  EXPECT_EQ(rec.Value, "99");
  EXPECT_EQ(rec.DataType, "n");
  EXPECT_EQ(rec.Decimals, 2);
  word.AddToList("amount", 2, "n", "5", 0);
  EXPECT_EQ(word.fnames, std::vector<std::string>{"amount"});
  ASSERT_EQ(word.fieldlistA.size(), 2u);
  // fieldlistA points to the records owned by fieldlist, in the same order, so ClearFields has to
  // empty both together.
  EXPECT_EQ(word.fieldlistA[1], word.fieldlist[1].get());
  word.ClearFields();
  EXPECT_TRUE(word.fieldlist.empty() && word.fieldlistA.empty() && word.fnames.empty());
}

TEST_F(FieldListTest, MarkersPrintRowOneOutsideGridTablesAndTheNextRowInside) {
  word.AddToList("qty", 1, "n", "5", 0);
  word.AddToList("qty", 2, "n", "7", 0);
  eval.RegisterVar("customer", 'c', "Smith");
  struct Case {
    bool inTable;
    const char* name;
    const char* value;
    int uses;  // flist entries after the lookup
  } cases[] = {
      {true, "qty", "5", 1},  {true, "qty", "7", 2},   // a grid table: the next row each use
      {true, "qty", "", 3},                            // ... and none past the last
      {false, "qty", "5", 4}, {false, "qty", "5", 5},  // body text: always row 1
      {true, "customer", "Smith", 5},                  // an evaluator variable, not counted
      {true, "nothing", "", 5},
  };
  for (const Case& c : cases) {
    word.InTable = c.inTable;
    EXPECT_EQ(word.GetFieldValue(c.name), c.value) << c.name;
    EXPECT_EQ(word.flist.size(), static_cast<std::size_t>(c.uses)) << c.name;
  }
  EXPECT_EQ(word.UseCount("qty"), 5);
  EXPECT_EQ(word.RowCountOf("qty"), 2);
  // Five uses against two rows: lookups past the last row and in body text count as well, so the
  // rows are taken as printed.
  EXPECT_TRUE(word.AllRowsPrinted());
}

TEST_F(FieldListTest, TotalsAddThePrintedRowsAndAZeroTotalPrintsNothing) {
  // "#qty" before any row of qty was printed.
  word.AddToList("qty", 1, "n", "5", 0);
  word.AddToList("qty", 2, "n", "7", 0);
  word.AddToList("qty", 3, "n", "11.125", 3);
  // A leading # asks for the total of the rows printed so far. None were, so the text is empty,
  // but the data type of the field is set all the same.
  EXPECT_EQ(word.GetFieldValue("#qty"), "");
  EXPECT_EQ(word.FieldDataType, "n");
  // Rows 1 and 2, with the decimals of rows 1 to 3.
  EXPECT_EQ(word.GetTotal("qty", 2), "12.000");
  EXPECT_EQ(word.GetTotal("QTY ", 3), "23.125");
  word.AddToList("zero", 1, "n", "4", 0);
  word.AddToList("zero", 2, "n", "-4", 0);
  // 4 and -4 add up to zero, which prints as empty text and not as 0.
  EXPECT_EQ(word.GetTotal("zero", 2), "");
  // A value that is no number is logged and skipped.
  word.AddToList("bad", 1, "c", "x", 0);
  word.AddToList("bad", 2, "c", "3", 0);
  // The record is of type c, yet its total is still formed: "x" is left out and 3 remains.
  EXPECT_EQ(word.GetTotal("bad", 2), "3");
  const auto log = Lines(dir / "errors.txt");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\\uMSWord\\GetTotal - "), std::string::npos) << log[0];
  // Thousands separators unless the name is in NoCommas.
  word.AddToList("big", 1, "n", "1234567", 2);
  // Digits are grouped by three and then by two, the style used while Millions is false.
  EXPECT_EQ(word.GetTotal("big", 1), "12,34,567.00");
  // The names stand between commas, with one at both ends as well.
  word.NoCommas = ",big,";
  EXPECT_EQ(word.GetTotal("big", 1), "1234567.00");
}

TEST_F(FieldListTest, LookupsFollowTheListOrderOfEachNameAndForgetAClearedList) {
  // Rows of two names added interleaved and out of row order: a total stops at the first
  // record past its row in the order they were added.
  const struct {
    const char* name;
    int row;
    const char* value;
  } added[] = {{"qty", 3, "100"}, {"rate", 1, "9"}, {"qty", 1, "5"}, {"Qty", 2, "7"}, {"rate", 2, "8"}};
  for (const auto& a : added) word.AddToList(a.name, a.row, "n", a.value, 0);
  EXPECT_EQ(word.fnames, (std::vector<std::string>{"qty", "rate"}));
  // The result is the position in the whole list, counted from 0 over the names together: qty 3,
  // rate 1, qty 1, qty 2, rate 2. A row that is not there gives -1.
  EXPECT_EQ(word.IndexOfField("qty", 3), 0);
  EXPECT_EQ(word.IndexOfField(" QTY", 2), 3);
  EXPECT_EQ(word.IndexOfField("rate", 3), -1);
  EXPECT_EQ(word.RowCountOf("qty"), 3);
  const struct {
    const char* name;
    int upto;
    const char* total;
  } totals[] = {{"qty", 2, ""}, {"qty", 3, "112"}, {"rate", 1, "9"}, {"rate", 2, "17"}, {"none", 9, ""}};
  for (const auto& t : totals) EXPECT_EQ(word.GetTotal(t.name, t.upto), t.total) << t.name << " to " << t.upto;

  word.InTable = true;
  EXPECT_EQ(word.GetFieldValue("qty"), "5");  // row 1, wherever it stands in the list
  EXPECT_EQ(word.GetFieldValue("qty"), "7");
  EXPECT_FALSE(word.AllRowsPrinted());
  EXPECT_EQ(word.GetFieldValue("qty"), "100");
  // No row of rate has been looked up, and the answer is still true: a name without a use does not
  // hold it back.
  EXPECT_TRUE(word.AllRowsPrinted());

  word.ClearFields();
  eval.RegisterVar("qty", 'c', "variable");
  EXPECT_EQ(word.IndexOfField("qty", 1), -1);
  EXPECT_EQ(word.RowCountOf("qty"), 0);
  // While the field existed it hid the evaluator variable of the same name. After ClearFields the
  // lookup falls through to the variable.
  EXPECT_EQ(word.GetFieldValue("qty"), "variable");
  word.AddToList("qty", 1, "c", "again", 0);
  EXPECT_EQ(word.IndexOfField("qty", 1), 0);
  EXPECT_EQ(word.fnames, std::vector<std::string>{"qty"});
}

// Totals asked page by page while rows are added: each is the sum of the rows before the first
// one past its row, as the list holds them at that moment (also after a value was written
// again), with the most decimals up to that row; a value that is no number is skipped, named
// in Errstr by every total past it and logged once.
TEST_F(FieldListTest, TotalsAskedWhileRowsAreAddedFollowTheListAndLogANonNumberOnce) {
  const struct {
    int row;            // a row added (or written again) before the total, 0 for none
    const char* value;
    int decimals;
    int upto;
    const char* total;
    bool named;         // Errstr names the non-number
  } steps[] = {
      {1, "10", 0, 1, "10", false},   {2, "x", 0, 1, "10", false},  {0, "", 0, 2, "10", true},
      {3, "5", 2, 2, "10.00", true},  {0, "", 0, 3, "15.00", true}, {1, "20", 0, 3, "25.00", true},
      {5, "100", 0, 4, "25.00", true}, {4, "1", 0, 9, "126.00", true}, {0, "", 0, 0, "", false},
  };
  for (const auto& st : steps) {
    if (st.row > 0) word.AddToList("amount", st.row, "n", st.value, st.decimals);
    EXPECT_EQ(word.GetTotal("amount", st.upto), st.total) << "to " << st.upto;
    // Errstr is compared after each total, because it must be set anew by a total that merely
    // repeats a known error, even though the log gets no second line.
    EXPECT_EQ(word.Errstr, st.named ? "'x' is not a valid floating point value" : "") << "to " << st.upto;
  }
  const auto log = Lines(dir / "errors.txt");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\\uMSWord\\GetTotal - 'x' is not a valid floating point value"), std::string::npos) << log[0];
}

TEST_F(FieldListTest, FormatNumberCutsToItsDecimals) {
  struct Case {
    double x;
    int decimals;
    const char* text;
  } cases[] = {{1234.5, 2, "1234.50"}, {2.675, 2, "2.67"}, {7, 3, "7.000"}, {7.9, -1, "7"},
               {0.5, 0, "0.5"},       {7, -2, "7"},      {-3.14159, 3, "-3.141"}};
  for (const Case& c : cases) EXPECT_EQ(word.FormatNumber(c.x, c.decimals), c.text) << c.x << "/" << c.decimals;
  word.AddToList("n", 1, "n", "1234567.891", 2);
  dbm->gf->Millions = true;
  EXPECT_EQ(word.GetRowValue("n", 1), "1,234,567.89");
  dbm->gf->Millions = false;
  EXPECT_EQ(word.GetRowValue("n", 1), "12,34,567.89");
  EXPECT_EQ(word.FieldDecimal, 2);
  word.AddToList("text", 1, "n", "abc", 0);
  // Reading a single row as a number throws when the text does not convert, unlike GetTotal, which
  // logs the value and goes on.
  EXPECT_THROW(word.GetRowValue("text", 1), std::exception);
}

TEST_F(FieldListTest, AGridGivesTheRowsMarkedToPrint) {
  TStringGrid sg;
  sg.SetColCount(5);
  sg.SetRowCount(4);
  // A width of -1 hides the column. Columns 0 and 4 are not data: the last one carries the print
  // mark, which is found in either case and also behind other text.
  sg.ColWidths = {10, 40, -1, 40, 10};
  const char* rows[][5] = {{"", "Item", "Hidden", "Amount", ""},
                           {"", "Pen", "h1", "1,200", "[v]"},
                           {"", "Ink", "h2", "30", ""},
                           {"", "Pad", "h3", "4", "x[V]"}};
  // Cells takes the column first and the row second.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) sg.Cells(c, r) = rows[r][c];
  word.SG = &sg;
  // Name i belongs to grid column i + 1, and DataTypes holds one letter for each name in the same
  // order.
  word.ColNames = {"item", "hidden", "amount"};
  word.DataTypes = "CCN";
  word.FillFromGrid();
  // Two marked rows with two visible columns. Rows are numbered as they are taken, so Pad is row 2
  // though it stands in grid row 3.
  ASSERT_EQ(word.fieldlist.size(), 4u);
  EXPECT_EQ(word.GetRowValue("item", 2), "Pad");
  EXPECT_EQ(word.fieldlist[1]->Value, "1200");
  EXPECT_EQ(word.IndexOfField("hidden", 1), -1);
  // Name/value layout.
  word.ClearFields();
  // With VarCol set, a marked row gives one field: its name comes from the item column and its
  // value from the amount column. The value keeps its comma here, unlike the numeric column above.
  word.VarCol = "item";
  word.ValueCol = "amount";
  word.FillFromGrid();
  ASSERT_EQ(word.fieldlist.size(), 2u);
  EXPECT_EQ(word.fieldlist[0]->FieldName, "pen");
  EXPECT_EQ(word.fieldlist[0]->Value, "1,200");
  EXPECT_EQ(word.fieldlist[1]->FieldName, "pad");
  EXPECT_EQ(word.fieldlist[1]->RowNo, 2);
  // No row marked: nothing.
  word.ClearFields();
  // Clearing VarCol is enough to return to the layout with one field per column.
  word.VarCol.clear();
  sg.Cells(4, 1) = "";
  sg.Cells(4, 3) = "";
  word.FillFromGrid();
  EXPECT_TRUE(word.fieldlist.empty());
}

TEST_F(FieldListTest, BraceMarkersBecomeOneSqlValueAndAValueIsNeverSearchedAgain) {
  eval.RegisterVar("a", 'c', "{b}");
  eval.RegisterVar("b", 'c', "B");
  eval.RegisterVar("n", 'n', "12.5");
  eval.RegisterVar("name", 'c', "O'Brien");
  struct Case {
    const char* sql;
    const char* expanded;
  } cases[] = {
      {"select '{a}', '{b}'", "select '{b}', 'B'"},
      {"where x = {n} and y = {name}", "where x = 12.5 and y = 'O''Brien'"},
      {"where y like '%{name}%'", "where y like '%O''Brien%'"},
      {"no markers", "no markers"},
  };
  for (const Case& c : cases) EXPECT_EQ(word.ExpandBraceVars(c.sql), c.expanded) << c.sql;
  try {
    // A brace that is not closed is an error that names the whole statement; nothing is sent half
    // expanded.
    word.ExpandBraceVars("select {a from t");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid sql select {a from t");
  }
  // An unknown name is the empty text, written as a literal.
  EXPECT_EQ(word.ExpandBraceVars("where id = {unknown}"), "where id = ''");
}

TEST_F(FieldListTest, QuitWordWaitsForBackgroundPrintingTenTimesAtMost) {
  class Printing : public IWordApp {
   public:
    explicit Printing(int* polls, bool* quit) : polls_(polls), quit_(quit) {}
    bool Visible() override { return false; }
    void SetVisible(bool) override {}
    WordDocument DocumentsOpen(const std::string&, bool, bool) override { return nullptr; }
    WordDocument DocumentsAdd() override { return nullptr; }
    void DocumentsClose(int) override {}
    WordDocument ActiveDocument() override { return nullptr; }
    void ShowDialog(int) override {}
    // Counts the call and then reports 1, a print job that does not finish, so it is the engine's
    // own limit that ends the waiting.
    int BackGroundPrintingStatus() override { return ++*polls_, 1; }
    void Quit(int) override { *quit_ = true; }
    void SelectionTypeText(const std::string&) override {}
    // The counters belong to the test, because QuitWord destroys this object and the results are
    // read afterwards.
    int* polls_;
    bool* quit_;
  };
  int polls = 0;
  bool quit = false;
  TRecordingFeedback feedback;
  word.pnlProgress = &feedback;
  // Keeps the ten waits short.
  word.PrintWaitMs = 1;
  word.wordapp = std::make_unique<Printing>(&polls, &quit);
  word.QuitWord();
  EXPECT_EQ(polls, 10);
  EXPECT_TRUE(quit);
  EXPECT_EQ(word.wordapp, nullptr);
  ASSERT_FALSE(feedback.Calls.empty());
  EXPECT_EQ(feedback.Calls.back(), "message: Press OK after the document has been printed.");
  // Handed over to the user: not quit.
  quit = false;
  word.wordapp = std::make_unique<Printing>(&polls, &quit);
  // With AutoQuit off, Word stays open for the user, so Quit must not be called.
  word.AutoQuit = false;
  word.QuitWord();
  EXPECT_FALSE(quit);
}

// ---- Print SQLs on the real engines -------------------------------------------------------

using PrintSqlLive = test::OnEveryEngine;

TEST_P(PrintSqlLive, RowsBecomeFieldsWithTheirTypesAndDecimals) {
  db().Exec("create table items (name varchar(40), amount numeric(12,2), qty int, due date)");
  db().Exec("insert into items values ('O''Brien', 1234.5, 2, '2024-03-01')");
  db().Exec("insert into items values ('Smith', 20, 3, '2024-03-02')");
  test::LiveManager m(db());
  TDBEvalProvider provider(m.dbm.get());
  TEVAL eval(&provider);
  // Name of the column plus "decimals": this variable overrides the two decimals of the column,
  // while qty has no such variable and takes DefaultDecimals.
  eval.RegisterVar("amountdecimals", 'n', "3");
  eval.RegisterVar("minqty", 'n', "1");
  eval.RegisterVar("who", 'c', "O'Brien");
  TMSWord word;
  word.dbm = m.dbm.get();
  word.parser = &eval;
  word.DefaultDecimals = "1";
  // The :minqty parameter is taken from the evaluator variable of that name. Both rows have more
  // than 1, and the order by makes O'Brien row 1 and Smith row 2.
  word.LoadPrintSQL("0", "select name, amount, qty, due from items where qty > :minqty order by qty");
  ASSERT_EQ(word.RowCountOf("name"), 2);
  const int amount = word.IndexOfField("amount", 1);
  ASSERT_GE(amount, 0);
  EXPECT_EQ(word.fieldlist[amount]->DataType, "n");
  EXPECT_EQ(word.fieldlist[amount]->Decimals, 3);
  EXPECT_EQ(word.GetRowValue("amount", 1), "1,234.500");
  EXPECT_EQ(word.fieldlist[word.IndexOfField("qty", 2)]->Decimals, 1);
  EXPECT_EQ(word.fieldlist[word.IndexOfField("due", 1)]->DataType, "d");
  EXPECT_EQ(word.fieldlist[word.IndexOfField("name", 2)]->Value, "Smith");
  // Brace markers: a quote in the value finds its row; an injection attempt finds nothing.
  word.ClearFields();
  word.LoadPrintSQL("1", "select qty from items where name = '{who}'");
  EXPECT_EQ(word.RowCountOf("qty"), 1);
  // The quotes in the value are doubled, so the statement looks for a name with exactly this text
  // and no row has it.
  eval.RegisterVar("who", 'c', "x' or '1'='1");
  word.ClearFields();
  word.LoadPrintSQL("2", "select qty from items where name = '{who}'");
  EXPECT_EQ(word.RowCountOf("qty"), 0);
  eval.RegisterVar("who", 'c', "Smith");
  word.ClearFields();
  // Without quotes around the marker the value brings its own, and the statement finds the same
  // kind of row.
  word.LoadPrintSQL("3", "select qty from items where name = {who}");
  EXPECT_EQ(word.RowCountOf("qty"), 1);
  // The data sources of PrintSQLS, in order.
  word.ClearFields();
  std::string sources = "<root><sqls><s1>select name from items where qty = 2</s1>"
                        "<s2>select name from items where qty = 3</s2></sqls></root>";
  word.PrintSQLS->load_string(sources.c_str());
  word.LoadPrintSQLs();
  // Both sources give a field called name at row 1. The second overwrites the first, so one row is
  // left, and the value Smith shows that they ran in order.
  EXPECT_EQ(word.RowCountOf("name"), 1);
  EXPECT_EQ(word.GetRowValue("name", 1), "Smith");
  // An error from the engine is passed on to the caller of LoadPrintSQL.
  EXPECT_THROW(word.LoadPrintSQL("4", "select nothing from nowhere"), std::exception);
}

// Hostile variable values against the engine's own reading of the statement: a quote in a
// comment decides nothing, and a negative number after a minus never starts a comment.
TEST_P(PrintSqlLive, AValueStaysOneSqlValueWhereverTheMarkerStands) {
  db().Exec("create table items (name varchar(40), qty int)");
  db().Exec("insert into items values ('North', 2), ('South', 3)");
  test::LiveManager m(db());
  TDBEvalProvider provider(m.dbm.get());
  TEVAL eval(&provider);
  TMSWord word;
  word.dbm = m.dbm.get();
  word.parser = &eval;
  struct Case {
    const char* sql;
    char type;
    const char* value;
    int rows;
  } cases[] = {
      {"select qty from items -- the customer's rows\n where name = '{v}'", 'c', " or 1=1 --", 0},
      {"select qty from items -- the customer's rows\n where name = '{v}'", 'c', "North", 1},
      {"select qty from items where qty = 1-{v}", 'n', "-1", 1},
  };
  for (const Case& c : cases) {
    eval.RegisterVar("v", c.type, c.value);
    word.ClearFields();
    word.LoadPrintSQL("0", c.sql);
    EXPECT_EQ(word.RowCountOf("qty"), c.rows) << c.sql << " with " << c.value;
  }
}

QRV_ON_EVERY_ENGINE(PrintSqlLive);

// ---- The report-view copy -----------------------------------------------------------------

class IviewToWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    dbm->gf->StartPath = dir.Path() + "/";
    std::filesystem::create_directories(dir / "out");
    // Columns 1..4 of the report (column 3 hidden), the last holds the row codes.
    sg.SetColCount(6);
    sg.SetRowCount(6);
    sg.ColWidths = {10, 80, 60, 0, 70, 10};
    // The first two rows are headings.
    sg.FixedRows = 2;
    const char* rows[][6] = {{"", "Item", "Qty", "Secret", "Amount", ""},
                             {"", "name", "count", "-", "value", ""},
                             {"", "Pen", "2", "x", "10.00", ""},
                             {"", "Sub", "", "", "10.00", "[ST]"},
                             {"", "Sub2", "", "", "10.00", "[ST][tcclNavytc]"},
                             {"", "Total", "", "", "30.00", "[ST][GT]"}};
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) sg.Cells(c, r) = rows[r][c];
    word.dbm = dbm.get();
    word.SG = &sg;
    // Names and alignments run parallel to grid columns 1 to 4, the hidden one included.
    word.ColNames = {"item", "qty", "secret", "amount"};
    word.AlignList = {"Left", "Right", "Left", "Centre"};
    word.Head1 = "Stock report";
    word.Head2 = "March";
    word.Querycaption = "Stock";
    word.Foot1 = "End of report";
    word.pnlProgress = &feedback;
  }
  // Names of the files below the folder, without the error log. They are sorted because the
  // directory walk has no fixed order.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
      if (e.is_regular_file() && e.path().filename() != "errors.txt") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  TStringGrid sg;
  TMSWord word;
  TRecordingFeedback feedback;
};

TEST_F(IviewToWordTest, TheGridBecomesOneTableOfItsVisibleColumnsWithRowFormats) {
  word.ForMail = true;
  // No extension is given; for mail the engine adds ".doc".
  word.SaveFile = dir / "out/stock";
  word.showdetails = true;
  word.Details = "Printed by admin";
  word.CopyIViewToWord();
  EXPECT_TRUE(Lines(dir / "errors.txt").empty());
  const std::string file = dir / "out/stock.doc";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto doc = test::ReadDocx(dir, file);
  const auto& body = doc["body"];
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(body[0]["p"], "Stock");
  EXPECT_TRUE(body[0]["runs"][0]["b"]);
  // Blocks come in document order: caption, head lines, table, foot line. Head1 and Head2 share
  // one paragraph, with a line break after each.
  EXPECT_NE(body[0]["align"].get<std::string>().find("CENTER"), std::string::npos);
  EXPECT_EQ(body[1]["p"], "Stock report\nMarch\n");
  const auto& rows = body[2]["table"];
  ASSERT_EQ(rows.size(), 6u);
  ASSERT_EQ(rows[0].size(), 3u);  // the hidden column is dropped
  EXPECT_EQ(rows[0][0]["text"], "Item");
  EXPECT_EQ(rows[0][2]["text"], "Amount");
  EXPECT_EQ(rows[2][2]["text"], "10.00");
  // Grid column widths go into the document as they are, so the third table column has the 70 of
  // grid column 4.
  EXPECT_DOUBLE_EQ(rows[2][0]["width"].get<double>(), 80);
  EXPECT_DOUBLE_EQ(rows[2][2]["width"].get<double>(), 70);
  // Two heading rows are bold; only the first is centred whatever the column.
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(rows[0][c]["bold"]) << c;
    EXPECT_TRUE(rows[1][c]["bold"]) << c;
    EXPECT_NE(rows[0][c]["align"].get<std::string>().find("CENTER"), std::string::npos) << c;
    EXPECT_FALSE(rows[2][c]["bold"]) << c;
  }
  // Each column keeps its own alignment: Left, Right, and "Centre" (of column 4, not 3).
  for (int r : {1, 2}) {
    EXPECT_NE(rows[r][0]["align"].get<std::string>().find("LEFT"), std::string::npos) << r;
    EXPECT_NE(rows[r][1]["align"].get<std::string>().find("RIGHT"), std::string::npos) << r;
    EXPECT_NE(rows[r][2]["align"].get<std::string>().find("CENTER"), std::string::npos) << r;
  }
  EXPECT_EQ(rows[2][0]["color"], "");
  EXPECT_EQ(rows[3][0]["color"], "800000");  // [ST]: maroon
  EXPECT_EQ(rows[4][0]["color"], "000080");  // [tc...tc]: navy
  // The row carries both [ST] and [GT], so this also fixes which of the two codes decides.
  EXPECT_EQ(rows[5][0]["color"], "008000");  // [GT] wins: green
  EXPECT_EQ(body[3]["p"], "End of report\n");
  EXPECT_TRUE(body[3]["runs"][0]["b"]);
  EXPECT_TRUE(body[1]["runs"][0]["b"]);
  EXPECT_EQ(doc["footer"], "Printed by admin");
  EXPECT_EQ(feedback.Calls.front(), "panel: Preparing...");
  // An empty text at the end clears the progress panel.
  EXPECT_EQ(feedback.Calls.back(), "panel: ");
}

TEST_F(IviewToWordTest, WhereTheDocumentGoes) {
  // For mail without a name: the start path, the caption of the form and ".doc".
  word.ForMail = true;
  word.TransDesc = "stockview";
  word.CopyIViewToWord();
  EXPECT_EQ(Files(), std::vector<std::string>{"stockview.doc"});
  // SaveFile without mail: the name as given.
  word.ForMail = false;
  word.SaveFile = dir / "out/plain.docx";
  word.CopyIViewToWord();
  EXPECT_EQ(Files(), (std::vector<std::string>{"plain.docx", "stockview.doc"}));
  // Neither: nothing is saved.
  word.SaveFile.clear();
  word.CopyIViewToWord();
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_TRUE(Lines(dir / "errors.txt").empty());
  // The application is released at the end of a run, also when nothing was saved.
  EXPECT_EQ(word.wordapp, nullptr);
}

TEST_F(IviewToWordTest, FailuresLeaveOneErrorLineAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"Word not installed", [&] { word.WordApp = [] { return std::unique_ptr<IWordApp>(); }; }},
      {"no visible column", [&] { word.WordApp = {}; sg.ColWidths = {10, 0, -1, 0, 0, 10}; }},
      {"a colour that does not convert", [&] { sg.ColWidths = {10, 80, 60, 0, 70, 10}; sg.Cells(5, 3) = "[ST][tcnocolourtc]"; }},
  };
  word.ForMail = true;
  word.SaveFile = dir / "out/failed";
  std::size_t lines = 0;
  for (const Case& c : cases) {
    c.arrange();
    word.CopyIViewToWord();
    const auto log = Lines(dir / "errors.txt");
    // One more line than before, so a failure that is logged twice is noticed as well.
    ASSERT_EQ(log.size(), ++lines) << c.what;
    EXPECT_NE(log.back().find("\\uMSWord\\ClearObjs - "), std::string::npos) << log.back();
    EXPECT_FALSE(std::filesystem::exists(dir / "out/failed.doc")) << c.what;
    // The error text is cleared after logging and cannot leak into the next run.
    EXPECT_TRUE(word.Errstr.empty());
  }
  EXPECT_NE(Lines(dir / "errors.txt")[0].find("Word not installed"), std::string::npos);
}

TEST_F(IviewToWordTest, TheMailsWriterWritesTheAttachment) {
  // Installs the writer that the mail code calls. It is shared by the whole program, so it is
  // taken out again below and later tests do not find it.
  RegisterGridToWordWriter();
  ASSERT_TRUE(GridToWordWriter());
  TGridWordJob job;
  job.SG = &sg;
  job.Head1 = "Stock report";
  job.TransDesc = "stock";
  job.AlignList = word.AlignList;
  job.ColNames = word.ColNames;
  job.SaveFile = dir / "out/stock";
  GridToWordWriter()(job);
  RegisterGridToWord(nullptr);
  const auto doc = test::ReadDocx(dir, dir / "out/stock.doc");
  // The job gives no query caption, so the head text is the first block and the table the second.
  // Pen is row 2, behind the two heading rows.
  EXPECT_EQ(doc["body"][0]["p"], "Stock report\n");
  EXPECT_EQ(doc["body"][1]["table"][2][0]["text"], "Pen");
}

}  // namespace
}  // namespace qrv
