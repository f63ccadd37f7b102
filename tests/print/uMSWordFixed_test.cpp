/*
 * Prints templates whose grid table keeps its number of rows, and checks how the field rows spread
 * over copies of the page. Page builds the python lines for Template, Numbered loads the rows into
 * word, FillDoc writes SaveFile, and ReadPages, Tables and Text read the result back. AutoGrow is
 * not set here, so a full table leads to another page copy instead of more rows. The layout,
 * GridTables and evaluator variables must be in place before FillDoc. Its failures show up in
 * PrintJobException, which is therefore asserted empty before the output is read.
 */
#include <gtest/gtest.h>

#include "print/WordTemplateFixture.h"

namespace qrv {
namespace {

using FixedTableTest = test::WordTemplateTest;
using Table = std::vector<std::vector<std::string>>;
using Row = std::vector<std::string>;

// A template page: a heading with the page number, a grid table of a caption row and `grid`
// rows (the first holding the markers, the last "~#amount" when `total`), and a footer
// section. `setup` adds python lines working on the table `t`.
std::string Page(int grid, bool total, const std::string& setup = "") {
  // The table gets grid + 1 rows, so row index grid is the last one: Page(10, true) puts the total
  // in row 10 and leaves nine rows for data. Heading, 11 rows and three footer paragraphs take 15
  // lines as long as nothing wraps.
  std::string code = "d.add_paragraph('Invoice ~invno page ~pageno')\n"
                     "t = d.add_table(rows=" + std::to_string(grid + 1) + ", cols=2)\n"
                     "t.cell(0, 0).text = 'Item'; t.cell(0, 1).text = 'Amount'\n"
                     "t.cell(1, 0).text = '~item'; t.cell(1, 1).text = '~amount'\n";
  if (total) code += "t.cell(" + std::to_string(grid) + ", 1).text = '~#amount'\n";
  // The setup lines run after the cells are filled and before the footer is added. They must end
  // in a newline, because the next python line is joined straight on.
  return code + setup +
         "d.add_paragraph('~footer')\nd.add_paragraph('Thank you')\nd.add_paragraph('~footerend')\n";
}

// Loads rows 1 to n without clearing first. A second call in one test overwrites the records of
// the same name and row, which also puts back a text changed through items, but rows beyond a
// smaller n would stay.
void Numbered(test::WordTemplateTest& t, int n, std::map<int, std::string> items = {}) {
  for (int i = 1; i <= n; ++i) {
    t.word.AddToList("item", i, "c", items.count(i) ? items[i] : "item" + std::to_string(i), 0);
    t.word.AddToList("amount", i, "n", std::to_string(i), 0);
  }
  t.word.AddToList("invno", 1, "c", "77", 0);
}

// The item column of a page's grid table (caption row left out).
std::vector<std::string> Items(const Table& grid) {
  std::vector<std::string> out;
  for (std::size_t r = 1; r < grid.size(); ++r) out.push_back(grid[r][0]);
  return out;
}

// The expected item column, with blanks counting the empty cells after the last item: Items(21,
// 25, 5) has ten entries.
std::vector<std::string> Items(int from, int to, int blanks = 0) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("item" + std::to_string(i));
  out.insert(out.end(), blanks, "");
  return out;
}

TEST_F(FixedTableTest, EachPageIsATemplateCopyAndOnlyTheLastKeepsTheFooter) {
  SetLayout(TWordLayout{20, 80, 6.0});
  const std::string tpl = Template("t.docx", Page(10, false));
  Numbered(*this, 25);
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 3u);
  // 25 items over ten rows give two full pages and a third that keeps its five unused rows as
  // empty ones.
  const std::vector<std::vector<std::string>> expected = {Items(1, 10), Items(11, 20), Items(21, 25, 5)};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto tables = Tables(pages[p]);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(Items(tables[0]), expected[p]);
    // An amount equals its row number, so the first amount shows where the page starts: 1, 11 or
    // 21.
    EXPECT_EQ(tables[0][1][1], std::to_string(10 * p + 1));
    const std::string text = Text(pages[p]);
    EXPECT_EQ(text.find("Invoice 77 page " + std::to_string(p + 1)), 0u) << text;
    EXPECT_EQ(text.find("Thank you") != std::string::npos, p == 2) << text;
    EXPECT_EQ(text.find("~"), std::string::npos) << text;
  }
  EXPECT_EQ(word.PageNo, 3);
}

TEST_F(FixedTableTest, TheTotalRowRunsOnAndContinuationPagesBeginWithBroughtDownTotals) {
  SetLayout(TWordLayout{20, 80, 6.0});
  const std::string tpl = Template("t.docx", Page(10, true));
  struct Case {
    bool bd;
    std::vector<std::vector<std::string>> items;  // per page, B/D rows included
    std::vector<std::string> totals;
  } cases[] = {
      {false, {Items(1, 9), Items(10, 18), Items(19, 25, 2)}, {"45", "171", "325"}},
      {true, {Items(1, 9), [] { auto v = Items(10, 17); v.insert(v.begin(), "B/D"); return v; }(),
              [] { auto v = Items(18, 25); v.insert(v.begin(), "B/D"); return v; }()},
       {"45", "153", "325"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bd ? "with B/D" : "without B/D");
    eval.RegisterVar("PrintBDTotal", 'c', c.bd ? "t" : "");
    eval.RegisterVar("bdcaption", 'c', "B/D");
    eval.RegisterVar("TotalCaptionColumn", 'c', "1");
    Numbered(*this, 25);
    word.GridTables = "1";
    word.SaveFile = dir / "out/t.docx";
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto pages = ReadPages(word.SaveFile)["pages"];
    ASSERT_EQ(pages.size(), 3u);
    for (int p = 0; p < 3; ++p) {
      const Table grid = Tables(pages[p]).at(0);
      std::vector<std::string> items = Items(grid);
      ASSERT_EQ(items.back(), "");  // the total row's item cell
      items.pop_back();
      EXPECT_EQ(items, c.items[p]) << "page " << p + 1;
      EXPECT_EQ(grid.back()[1], c.totals[p]) << "page " << p + 1;
      if (c.bd && p > 0) EXPECT_EQ(grid[1][1], c.totals[p - 1]) << "page " << p + 1;
    }
  }
}

TEST_F(FixedTableTest, AWrappingValueTakesThePlaceOfTheRowsBelowIt) {
  SetLayout(TWordLayout{30, 80, 6.0});
  // 60 points hold 10 characters a line: "long value 2" takes two lines.
  const std::string widths = "for row in t.rows:\n    for cell in row.cells: cell.width = Pt(60)\n";
  {
    SCOPED_TRACE("in the middle of the table");
    const std::string tpl = Template("t.docx", Page(6, false, widths));
    Numbered(*this, 8, {{2, "long value 2"}});
    word.GridTables = "1";
    word.SaveFile = dir / "out/t.docx";
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto pages = ReadPages(word.SaveFile)["pages"];
    ASSERT_EQ(pages.size(), 2u);
    // The two-line value uses the space of two of the six data rows, so one row goes and item6
    // opens the next page.
    EXPECT_EQ(Items(Tables(pages[0]).at(0)), (std::vector<std::string>{"item1", "long value 2", "item3", "item4", "item5"}));
    EXPECT_EQ(Items(Tables(pages[1]).at(0)), Items(6, 8, 3));
  }
  {
    SCOPED_TRACE("just above the total row");
    // The list still describes the first template; emptying it makes FillDoc analyse the new one.
    word.TableList.clear();
    const std::string tpl = Template("u.docx", Page(6, true, widths));
    Numbered(*this, 8, {{5, "long value 5"}});
    word.GridTables = "1";
    word.SaveFile = dir / "out/u.docx";
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto pages = ReadPages(word.SaveFile)["pages"];
    ASSERT_EQ(pages.size(), 2u);
    const Table first = Tables(pages[0]).at(0);
    // One row is left above the total but item 5 needs two lines, so that row stays empty and the
    // value moves on. The last entry is the total row's own item cell.
    EXPECT_EQ(Items(first), (std::vector<std::string>{"item1", "item2", "item3", "item4", "", ""}));
    EXPECT_EQ(first[5][1], "");
    EXPECT_EQ(first.back()[1], "10");  // rows 1 to 4
    const Table second = Tables(pages[1]).at(0);
    // Moved on, the value takes the place of the row below it on the new page.
    EXPECT_EQ(Items(second), (std::vector<std::string>{"long value 5", "item6", "item7", "item8", ""}));
    EXPECT_EQ(second.back()[1], "36");
  }
}

TEST_F(FixedTableTest, RowsOfExactHeightAreNeverMeasured) {
  SetLayout(TWordLayout{16, 80, 6.0});
  const std::string exact =
      "from docx.enum.table import WD_ROW_HEIGHT_RULE\n"
      "for row in t.rows:\n    row.height = Pt(14); row.height_rule = WD_ROW_HEIGHT_RULE.EXACTLY\n";
  const std::string tpl = Template("t.docx", Page(10, false, exact));
  // Measured by its text this value would take several lines, and the page, 15 lines of 16, would
  // no longer fit.
  Numbered(*this, 3, {{1, std::string(200, 'w')}});
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  EXPECT_FALSE(word.TableList.at(0)->Fixed);
  const auto pages = ReadPages(word.SaveFile)["pages"];
  // One line for the row: the page (heading, 11 rows, 3 footer lines) still fits.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Items(Tables(pages[0]).at(0)), (std::vector<std::string>{std::string(200, 'w'), "item2", "item3", "", "", "", "", "", "", ""}));
}

TEST_F(FixedTableTest, ATemplateWithoutGridTablesAddsNoPage) {
  SetLayout(TWordLayout{20, 80, 6.0});
  const std::string tpl = Template("t.docx", Page(10, false));
  Numbered(*this, 25);
  word.GridTables = "";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 1u);
  // With no grid table listed, the marker in the table gets row 1 and the other 24 rows are
  // printed nowhere.
  EXPECT_EQ(Items(Tables(pages[0]).at(0)), (std::vector<std::string>{"item1", "", "", "", "", "", "", "", "", ""}));
  EXPECT_NE(Text(pages[0]).find("Thank you"), std::string::npos);
  EXPECT_EQ(word.PageNo, 1);
}

}  // namespace
}  // namespace qrv
