/*
 * Checks how grid tables are filled, mostly with AutoGrow on, where a table gains a row for each
 * field row instead of repeating the page. TableCode turns rows of texts into python lines for
 * Template, the fields go into word, FillDoc writes SaveFile, and the document is read back as
 * pages, tables and text. GridTables, PageHeadTable and StartGridTablesNewPage pick tables by
 * their number in the template, counted from 1. SetLayout fixes the page size in lines, so the
 * page on which a row lands can be worked out by counting rows and paragraphs.
 */
#include <gtest/gtest.h>

#include "print/WordTemplateFixture.h"

namespace qrv {
namespace {

using GridTableTest = test::WordTemplateTest;
using Table = std::vector<std::vector<std::string>>;

// python-docx lines making a table from rows of texts.
std::string TableCode(const std::string& var, const Table& rows) {
  // The column count comes from the first row, so rows must not be empty and no later row may be
  // longer. Texts go between single quotes as they are, so they cannot hold a quote themselves.
  // Empty texts write no line and leave the cell blank.
  std::string code = var + " = d.add_table(rows=" + std::to_string(rows.size()) + ", cols=" +
                     std::to_string(rows[0].size()) + ")\n";
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty())
        code += var + ".cell(" + std::to_string(r) + ", " + std::to_string(c) + ").text = '" + rows[r][c] + "'\n";
  return code;
}

// A caption row, the marker row that is repeated for the data, and a total row. Grown for n items
// it has n + 2 rows.
const Table kGrid = {{"Item", "Amount"}, {"~item", "~amount"}, {"Total", "~#amount"}};

// Clears the fields before loading n rows, so a test must add its other fields, such as company or
// customer, after this call or they are lost.
void Numbered(test::WordTemplateTest& t, int n) {
  std::vector<std::string> items, amounts;
  for (int i = 1; i <= n; ++i) {
    items.push_back("item" + std::to_string(i));
    amounts.push_back(std::to_string(i));
  }
  t.word.ClearFields();
  for (int i = 0; i < n; ++i) {
    t.word.AddToList("item", i + 1, "c", items[i], 0);
    t.word.AddToList("amount", i + 1, "n", amounts[i], 0);
  }
}

TEST_F(GridTableTest, WithoutGridTablesEveryMarkerIsABodyMarkerAlsoInTables) {
  const std::string tpl = Template("t.docx", TableCode("t", kGrid) + "d.add_paragraph('Of ~item')\n");
  Numbered(*this, 3);
  for (bool autoGrow : {false, true}) {
    word.AutoGrow = autoGrow;
    word.GridTables = "";
    word.SaveFile = dir / "out/t.docx";
    Numbered(*this, 3);
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto pages = ReadPages(word.SaveFile)["pages"];
    ASSERT_EQ(pages.size(), 1u);
    // Both markers take row 1 and the table keeps its three rows. The total covers the single
    // printed row, so it is 1 and not 6, whether AutoGrow is set or not.
    EXPECT_EQ(Tables(pages[0])[0], (Table{{"Item", "Amount"}, {"item1", "1"}, {"Total", "1"}})) << autoGrow;
    EXPECT_EQ(Text(pages[0]), "Of item1|");
  }
}

TEST_F(GridTableTest, AGridWithoutRowsIsEmptiedCaptionsIncluded) {
  const std::string tpl = Template("t.docx", TableCode("t", kGrid) + "d.add_paragraph('~title')\n");
  word.AddToList("title", 1, "c", "Report", 0);
  // The grid's row count follows the first column, so an amount without an item does not keep the
  // table alive; the body marker after it is filled all the same.
  word.AddToList("amount", 1, "n", "5", 0);  // the first column's field has no rows
  word.AutoGrow = true;
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  EXPECT_EQ(Tables(pages[0])[0], (Table{{"", ""}, {"", ""}, {"", ""}}));
  EXPECT_EQ(Text(pages[0]), "Report|");
}

TEST_F(GridTableTest, ATemplateIsAnalysedOncePerObject) {
  const std::string tpl = Template("t.docx", TableCode("t", kGrid));
  word.AutoGrow = true;
  word.GridTables = "1";
  for (int print = 1; print <= 2; ++print) {
    // The number of items changes between the prints, 3 and then 4, so the second table must have
    // six rows even though the analysis of the first print is used again.
    Numbered(*this, 2 + print);
    word.SaveFile = dir / ("out/t" + std::to_string(print) + ".docx");
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto rows = Tables(ReadPages(word.SaveFile)["pages"][0])[0];
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(2 + print + 2));
  }
  // The message belongs to the analysis of a template; one occurrence over two prints shows that
  // the second print skipped it.
  EXPECT_EQ(Count(feedback.Calls, "panel: Preparing for first time use"), 1);
  EXPECT_EQ(word.TableList.size(), 1u);
}

TEST_F(GridTableTest, APartialEntryMakesOnlyItsRectangleTheGrid) {
  // Nine rows: captions, markers, six rows with text in column C alone, and a last row that must
  // stay as it is apart from its marker.
  Table third = {{"A", "B", "C"}, {"~x", "~y", "~z"}};
  for (int r = 3; r <= 8; ++r) third.push_back({"", "", "c" + std::to_string(r)});
  third.push_back({"keep", "~z", "last"});
  const std::string tpl = Template("t.docx", TableCode("t1", {{"one"}}) + "d.add_paragraph('')\n" +
                                                 TableCode("t2", {{"two"}}) + "d.add_paragraph('')\n" +
                                                 TableCode("t3", third));
  Rows("x", "c", {"x1", "x2", "x3"});
  Rows("y", "c", {"y1", "y2", "y3"});
  Rows("z", "c", {"z1", "z2"});
  // Table 3, from row 2, column 1 to row 8, column 2, counted from 1. Column C and row 9 are thus
  // outside the grid although they belong to the same table.
  word.GridTables = "3(2 1 8 2)";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 1u);
  const auto t3 = Tables(pages[0]).at(2);
  ASSERT_EQ(t3.size(), 9u);
  EXPECT_EQ(t3[1], (std::vector<std::string>{"x1", "y1", "z1"}));  // z: a body marker, row 1
  EXPECT_EQ(t3[2], (std::vector<std::string>{"x2", "y2", "c3"}));
  EXPECT_EQ(t3[3], (std::vector<std::string>{"x3", "y3", "c4"}));
  // The grid has seven rows for three values, and without AutoGrow the rest of the rectangle stays
  // blank. Index r is template row r + 1, hence c5 to c8.
  for (int r = 4; r <= 7; ++r) EXPECT_EQ(t3[r], (std::vector<std::string>{"", "", "c" + std::to_string(r + 1)}));
  // Row 9 lies outside the grid.
  EXPECT_EQ(t3[8], (std::vector<std::string>{"keep", "z1", "last"}));
  const TMSWord::TPrintTable& entry = *word.TableList.at(2);
  EXPECT_TRUE(entry.Grid && entry.Partial);
  EXPECT_EQ((std::vector<int>{entry.SRow, entry.SCol, entry.ERow, entry.ECol}), (std::vector<int>{2, 1, 8, 2}));
  // Fewer than four numbers: Init fails with the conversion error.
  word.TableList.clear();
  word.GridTables = "3(2 1 8)";
  word.FillDoc(tpl, false);
  EXPECT_NE(word.PrintJobException, "");
  EXPECT_NE(LogLines().back().find("\\uMSWord\\Init - "), std::string::npos);
}

TEST_F(GridTableTest, ATableThatFitsGetsItsRowsAndTotalsWithoutTheCarriedForwardCaption) {
  const std::string tpl = Template("t.docx", "d.add_paragraph('Head')\n" + TableCode("t", kGrid) +
                                                 "d.add_paragraph('After ~customer')\n");
  Numbered(*this, 3);
  word.AddToList("customer", 1, "c", "Smith", 0);
  eval.RegisterVar("TotalCaptionColumn", 'c', "1");
  // The C/F caption is for a table that goes on over the page. This one fits, so the template's
  // own word Total must remain although a caption is registered.
  eval.RegisterVar("cfcaption", 'c', "C/F");
  word.AutoGrow = true;
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Tables(pages[0])[0],
            (Table{{"Item", "Amount"}, {"item1", "1"}, {"item2", "2"}, {"item3", "3"}, {"Total", "6"}}));
  EXPECT_EQ(Text(pages[0]), "Head|After Smith|");
}

TEST_F(GridTableTest, ATotalOfZeroLeavesItsCellEmpty) {
  const std::string tpl = Template("t.docx", TableCode("t", kGrid));
  Rows("item", "c", {"in", "out"});
  Rows("amount", "n", {"5", "-5"});
  word.AutoGrow = true;
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  // 5 and -5 cancel out. The two rows print normally, and the sum appears as an empty cell instead
  // of 0.
  EXPECT_EQ(Tables(ReadPages(word.SaveFile)["pages"][0])[0],
            (Table{{"Item", "Amount"}, {"in", "5"}, {"out", "-5"}, {"Total", ""}}));
}

TEST_F(GridTableTest, ATableCrossingAPageContinuesAfterThePageHeadWithBroughtDownTotals) {
  // Twelve lines a page: head table and 'Lines' take two, the grid's caption and total two more,
  // so 15 items cannot fit on the first page.
  SetLayout(TWordLayout{12, 80, 6.0});
  const std::string tpl = Template("t.docx", TableCode("h", {{"Company", "~company"}}) + "d.add_paragraph('Lines')\n" +
                                                 TableCode("t", kGrid) + "d.add_paragraph('End ~company')\n");
  Numbered(*this, 15);
  word.AddToList("company", 1, "c", "Acme", 0);
  eval.RegisterVar("PrintBDTotal", 'c', "T");
  eval.RegisterVar("TotalCaptionColumn", 'c', "1");
  eval.RegisterVar("cfcaption", 'c', "C/F");
  eval.RegisterVar("bdcaption", 'c', "B/D");
  word.AutoGrow = true;
  word.GridTables = "2";
  word.PageHeadTable = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_GE(pages.size(), 2u);
  // Collects the items of the pages read so far, in order. It is not reset between pages, because
  // the totals run on from page to page.
  std::vector<std::string> printed;
  std::string broughtDown;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto tables = Tables(pages[p]);
    ASSERT_EQ(tables.size(), 2u);
    // Every page begins with the page head table.
    EXPECT_EQ(tables[0], (Table{{"Company", "Acme"}}));
    const Table& grid = tables[1];
    ASSERT_GE(grid.size(), 3u);
    EXPECT_EQ(grid[0], (std::vector<std::string>{"Item", "Amount"}));
    std::size_t first = 1;
    if (p > 0) {
      // The B/D row holds the totals of the page before, with the B/D caption.
      EXPECT_EQ(grid[1], (std::vector<std::string>{"B/D", broughtDown}));
      first = 2;
    }
    int sum = 0;
    // Leaves out the last row, which is the total, and starts behind the caption row and, from
    // page 2 on, behind the B/D row.
    for (std::size_t r = first; r + 1 < grid.size(); ++r) printed.push_back(grid[r][0]);
    // The sum is built anew from the whole list, with the number taken from behind the four
    // letters of "item". It is therefore the running total: 120 once item 15 is printed.
    for (const std::string& item : printed) sum += std::stoi(item.substr(4));
    const bool last = p + 1 == pages.size();
    EXPECT_EQ(grid.back(), (std::vector<std::string>{last ? "Total" : "C/F", std::to_string(sum)}));
    // Kept for the next page, whose B/D row must repeat this page's closing total.
    broughtDown = std::to_string(sum);
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= 15; ++i) expected.push_back("item" + std::to_string(i));
  EXPECT_EQ(printed, expected);
  EXPECT_NE(Text(pages.back()).find("End Acme"), std::string::npos) << Text(pages.back());
  // The paragraph after the table must come once, behind the last part of the grid, and not in the
  // pages copied before it.
  for (std::size_t p = 0; p + 1 < pages.size(); ++p) EXPECT_EQ(Text(pages[p]).find("End"), std::string::npos);
  EXPECT_EQ(word.PageNo, static_cast<int>(pages.size()));
}

TEST_F(GridTableTest, WithoutAPageHeadTableATableGrowsOverPagesAndTotalsOnce) {
  SetLayout(TWordLayout{8, 80, 6.0});
  const std::string tpl = Template("t.docx", TableCode("t", kGrid) + "d.add_paragraph('End')\n");
  Numbered(*this, 15);
  eval.RegisterVar("TotalCaptionColumn", 'c', "1");
  eval.RegisterVar("cfcaption", 'c', "C/F");
  word.AutoGrow = true;
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  // 17 table rows and the closing paragraph make 18 lines, which fill two pages of eight and begin
  // a third.
  ASSERT_EQ(pages.size(), 3u);
  Table rows;
  // Joins the pieces of the table again. The 17 rows asserted below leave no room for a repeated
  // caption, a C/F row or a B/D row.
  for (const auto& page : pages)
    for (const Table& t : Tables(page)) rows.insert(rows.end(), t.begin(), t.end());
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"Item", "Amount"}));
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(rows[i][0], "item" + std::to_string(i));
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"Total", "120"}));
  // Without a page head table the rows just run over the page end, and PageNo stays at 1 although
  // three pages are read.
  EXPECT_EQ(word.PageNo, 1);
}

TEST_F(GridTableTest, ABodyMarkerPushedOntoANewPageGetsThePageHeadTableBeforeIt) {
  // One head row, eight grid rows and 'a' fill the ten lines, so the marker in 'Sign ~who' falls
  // beyond the first page.
  SetLayout(TWordLayout{10, 80, 6.0});
  const std::string tpl = Template("t.docx", TableCode("h", {{"Head ~who"}}) + TableCode("t", kGrid) +
                                                 "d.add_paragraph('a')\nd.add_paragraph('b')\n"
                                                 "d.add_paragraph('Sign ~who')\n");
  Numbered(*this, 6);
  word.AddToList("who", 1, "c", "Bob", 0);
  word.AutoGrow = true;
  word.GridTables = "2";
  word.PageHeadTable = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 2u);
  const auto first = Tables(pages[0]);
  // Head table and grid stand next to each other with no paragraph between them and are read back
  // as one table, so the check looks at its last row, where 1 to 6 add up to 21.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].back(), (std::vector<std::string>{"Total", "21"}));
  EXPECT_EQ(Tables(pages[1]), (std::vector<Table>{{{"Head Bob"}}}));
  EXPECT_NE(Text(pages[1]).find("Sign Bob"), std::string::npos) << Text(pages[1]);
  EXPECT_EQ(word.PageNo, 2);
}

TEST_F(GridTableTest, AGridTableListedToStartANewPageMovesThereAfterAnotherGrew) {
  const std::string tpl =
      Template("t.docx", TableCode("a", kGrid) + "d.add_paragraph('Between')\n" +
                             TableCode("b", {{"Code"}, {"~code"}}) + "d.add_paragraph('After')\n");
  Numbered(*this, 2);
  Rows("code", "c", {"c1", "c2"});
  word.AutoGrow = true;
  word.GridTables = "1,2";
  // Table 2 would easily fit below the first, so the page change comes from this setting and not
  // from lack of space.
  word.StartGridTablesNewPage = "2";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Tables(pages[0]), (std::vector<Table>{{{"Item", "Amount"}, {"item1", "1"}, {"item2", "2"}, {"Total", "3"}}}));
  EXPECT_EQ(Text(pages[0]).find("Between"), 0u);
  EXPECT_EQ(Tables(pages[1]), (std::vector<Table>{{{"Code"}, {"c1"}, {"c2"}}}));
  EXPECT_NE(Text(pages[1]).find("After"), std::string::npos);
  EXPECT_EQ(word.PageNo, 2);
}


// The document part of a grid of a few hundred rows under a caption and over a total row, with
// text before and after the table and a value of two paragraphs, byte for byte as this program
// wrote it before its fill was made cheaper per row.
TEST_F(GridTableTest, AGridOfManyRowsWritesTheSameDocumentPart) {
  const std::string tpl =
      Template("t.docx", "d.add_paragraph('For ~title')\n" + TableCode("t", kGrid) + "d.add_paragraph('End ~title')\n");
  word.ClearFields();
  for (int i = 1; i <= 300; ++i) {
    // The carriage return splits the value into two paragraphs within one cell; it is read back as
    // a line feed.
    word.AddToList("item", i, "c", i == 7 ? "first\rsecond" : "item" + std::to_string(i), 0);
    word.AddToList("amount", i, "n", std::to_string(i), 0);
  }
  word.AddToList("title", 1, "c", "Report", 0);
  word.AutoGrow = true;
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const std::string digest = test::RunPython(
      dir, "import sys, zipfile, hashlib\nx = zipfile.ZipFile(sys.argv[1]).read('word/document.xml')\n"
           "print(len(x), hashlib.sha256(x).hexdigest())\n",
      "'" + word.SaveFile + "'");
  // Length and hash of the uncompressed document part, so a change of a single byte fails here.
  // The checks below then look at the same file in readable form.
  EXPECT_EQ(digest, "78991 d284d2063ebb60d06d455b519aad83a5ea15b7027f3c40bfab9610435fad1071\n");
  const auto rows = test::ReadDocx(dir, word.SaveFile)["body"][1]["table"];
  // Caption and total add two rows to the 300, and item i stands at index i. The total is 300 *
  // 301 / 2 = 45,150.
  ASSERT_EQ(rows.size(), 302u);
  EXPECT_EQ(rows[7][0]["text"], "first\nsecond");
  EXPECT_EQ(rows[301][1]["text"], "45,150");
}

// A grid of a few hundred rows under a page head table, over many small pages with totals
// carried forward and brought down, and a body marker after it: the document part byte for byte
// as this program wrote it before its page counting was made incremental.
TEST_F(GridTableTest, AGridOverManyPagesUnderAPageHeadWritesTheSameDocumentPart) {
  SetLayout(TWordLayout{14, 80, 6.0});
  const std::string tpl = Template("t.docx", TableCode("h", {{"Company", "~company"}}) + "d.add_paragraph('Lines')\n" +
                                                 TableCode("t", kGrid) + "d.add_paragraph('End ~company')\n");
  word.ClearFields();
  for (int i = 1; i <= 400; ++i) {
    // Ten of the rows, 37 to 370, are two lines high, so pages do not all hold the same number of
    // rows. Every 11th amount is 0, which the totals must pass over without changing.
    word.AddToList("item", i, "c", i % 37 == 0 ? "first\rsecond" : "item" + std::to_string(i), 0);
    word.AddToList("amount", i, "n", std::to_string(i % 11 == 0 ? 0 : i), 0);
  }
  word.AddToList("company", 1, "c", "Acme", 0);
  eval.RegisterVar("PrintBDTotal", 'c', "T");
  eval.RegisterVar("TotalCaptionColumn", 'c', "1");
  eval.RegisterVar("cfcaption", 'c', "C/F");
  eval.RegisterVar("bdcaption", 'c', "B/D");
  word.AutoGrow = true;
  word.GridTables = "2";
  word.PageHeadTable = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const std::string digest = test::RunPython(
      dir, "import sys, zipfile, hashlib\nx = zipfile.ZipFile(sys.argv[1]).read('word/document.xml')\n"
           "print(len(x), hashlib.sha256(x).hexdigest())\n",
      "'" + word.SaveFile + "'");
  EXPECT_EQ(digest, "195819 37b6c79cc8daafed55a872bcb112f724fb05984e4569d06c832f5376ffa2bb26\n");
  // PageNo equals the number of grid pieces counted below, not the number of pages the reader
  // finds.
  EXPECT_EQ(word.PageNo, 58);
  EXPECT_EQ(ReadPages(word.SaveFile)["pages"].size(), 65u);
  const auto body = test::ReadDocx(dir, word.SaveFile)["body"];
  int grids = 0;
  std::string lastTotal;
  for (const auto& block : body)
    if (block.contains("table") && block["table"].size() > 1) {
      ++grids;
      lastTotal = block["table"].back()[0]["text"].get<std::string>() + " " +
                  block["table"].back()[1]["text"].get<std::string>();
    }
  EXPECT_EQ(grids, 58);
  // 1 to 400 add up to 80,200; the 36 multiples of 11 printed as 0 take away 7,326, which leaves
  // 72,874.
  EXPECT_EQ(lastTotal, "Total 72,874");
  int ends = 0;
  // A table block has no "p", so contains must be asked before the text is compared. The
  // comparison adds 1 for a match.
  for (const auto& block : body) ends += block.contains("p") && block["p"] == "End Acme";
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace qrv
