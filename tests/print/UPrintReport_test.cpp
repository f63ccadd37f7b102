/*
 * Checks what a report renderer records, draws and previews when it is fed lines of text with
 * markup tags. Lines enter through PrintString, which writes them to a recording file; StartPrint
 * replays that file to the printer, and ShowForm shows it as a preview instead. Most expectations
 * compare coordinates taken from the call list of a recording printer, which the renderers of one
 * test share, so the list has to be cleared before the output under test. Tests that look at
 * drawing during PrintString switch PrintToCanvas on themselves. A further test sends a report
 * through a real PDF printer and outside tools.
 */
#include "print/UPrintReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "database/uDBManager.h"
#include "platform/uCodePage.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uUserFeedback.h"
#include "print/PdfTestUtil.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// Reaches the renderer's layout state.
class TProbe : public TPrintReport {
 public:
  using TPrintReport::TPrintReport;
  using TPrintReport::CellRight;
  using TPrintReport::CheckEOP;
  using TPrintReport::ColList;
  using TPrintReport::FBottomMargin;
  using TPrintReport::FLeftMargin;
  using TPrintReport::FooterHeight;
  using TPrintReport::FRightMargin;
  using TPrintReport::FTopMargin;
  using TPrintReport::PrintToCanvas;
  using TPrintReport::TableLeftEdge;
  using TPrintReport::XPos;
  using TPrintReport::YPos;
  int Left() const { return FLeftMargin; }
};

// The texts drawn, each as "x,y text" followed by " [b]" / " [i]" ... for the styles of the
// font it was drawn in.
std::vector<std::string> Texts(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // The style stays in force from one font call to the next, so a text gets the styles of the
  // latest font call before it.
  std::string style;
  for (const std::string& c : calls) {
    if (c.starts_with("font ")) {
      style.clear();
      // The search starts at the '#' of the colour, so letters in the font's name cannot pass for
      // a style. Each pattern carries its leading blank and s + 1 drops it again: " b" becomes "
      // [b]".
      for (const char* s : {" b", " i", " u", " s"})
        if (c.find(s, c.find('#')) != std::string::npos) style += std::string(" [") + (s + 1) + "]";
    } else if (c.starts_with("text ")) {
      out.push_back(c.substr(5) + style);
    }
  }
  return out;
}

// Each line drawn, as "x1,y1-x2,y2".
std::vector<std::string> Lines(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // A line counts when its move stands directly before it. Writing i + 1 < size() instead of i <
  // size() - 1 keeps an empty list from wrapping around to a huge bound.
  for (std::size_t i = 0; i + 1 < calls.size(); ++i)
    if (calls[i].starts_with("move ") && calls[i + 1].starts_with("line "))
      out.push_back(calls[i].substr(5) + "-" + calls[i + 1].substr(5));
  return out;
}

// The file is read in binary so the bytes arrive unchanged, then each line is converted: the
// separator byte BF becomes the two bytes C2 BF that the expectations spell out.
std::vector<std::string> ReadAnsiLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(AnsiToUtf8(l));
  return lines;
}

// Gives each test its own folder, printer and database manager. The folder is declared first and
// so destroyed last, after the objects that were given paths in it.
class PrintReportTest : public ::testing::Test {
 protected:
  PrintReportTest() {
    // The resolution has to be set before the printer is built from this setup.
    setup.Dpi = 600;  // A4: 4960 x 7016
    printer = std::make_unique<TRecordingPrinter>(setup);
    {
      // The inner block closes the stream, so the file is complete on disk before the database
      // manager is given its path.
      std::ofstream out(dir / "znapps.xml");
      out << "<connections/>";
    }
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->StartPath = dir.Path() + "/";
    // Errors the renderer logs end up in this file, where the test of the bad page-number record
    // looks for them.
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
  }

  // The page size is set by hand to A4 at 600 dpi, which fixes the coordinates in the
  // expectations. All renderers made here draw on the fixture's one printer.
  std::unique_ptr<TProbe> Make() {
    auto r = std::make_unique<TProbe>(dbm.get(), *printer);
    r->page_width = 4960;
    r->page_height = 7016;
    return r;
  }

  // Records the lines and prints them; the texts drawn.
  std::vector<std::string> Print(TPrintReport& r, const std::vector<std::string>& doc) {
    r.SetPreview(true);
    for (const std::string& line : doc) r.PrintString(line);
    // Drops whatever was called while the lines were being recorded, so the result holds the
    // replay alone.
    printer->Calls.clear();
    r.StartPrint();
    return Texts(printer->Calls);
  }

  // For tests that need no access to the renderer: it is gone on return, while the printer's calls
  // can still be read.
  std::vector<std::string> Print(const std::vector<std::string>& doc) {
    auto r = Make();
    return Print(*r, doc);
  }

  test::TempFolder dir;
  TPrinterSetup setup;
  std::unique_ptr<TRecordingPrinter> printer;
  std::unique_ptr<TDBManager> dbm;
};

TEST_F(PrintReportTest, MarkupLinesPlaceWordsAndBreakLinesAsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> doc;
    // In drawing order. The second x follows from the first text's width: "two " is 4 x 50 = 200
    // wide, "a" with the tab's two blanks 150. At font size 20 "big" is 300 wide and 200 high, so
    // "small", 100 high, stands at 120 + 200 - 100 = 220. "Mid" is centred at (4960 - 150) / 2 =
    // 2405.
    std::vector<std::string> texts;
  };
  // Arial 10 at 600 dpi on the fixed-advance canvas: 50 units a character, lines 100 high,
  // the first line at the 0.2-inch top (120).
  const Case cases[] = {
      {"bold word leaves the line open", {"{/BoldStart}word{/BoldEnd}", "next"},
       {"0,120 word [b]", "200,120 next"}},
      {"two words end the line", {"two words", "x"}, {"0,120 two ", "200,120 words", "0,220 x"}},
      {"an empty line does nothing", {"", "x"}, {"0,120 x"}},
      {"one blank is a line", {" ", "x"}, {"0,120  ", "0,220 x"}},
      {"a tab is two blanks", {"a\tb"}, {"0,120 a  ", "150,120 b"}},
      {"keywords in any case", {"{/italicSTART}i{/ITALICEND}{/UnderLineStart}u{/underlineend}"},
       {"0,120 i [i]", "50,120 u [u]"}},
      {"an unknown tag does nothing", {"{/NOSUCH a=1}x"}, {"0,120 x"}},
      {"font parameters in any order, the last ending at the brace",
       {"{/FONTSTART FONTSIZE = 20; FONTNAME = Courier New}big"}, {"0,120 big"}},
      {"a smaller font stands on the line's bottom",
       {"{/FONTSTART FONTSIZE=20}big{/FONTSTART FONTSIZE=10}small"},
       {"0,120 big", "300,220 small"}},
      {"a line holding a page-number record is only that", {"a {/PAGENO=5} b", "x"}, {"0,120 x"}},
      {"right alignment at the current height", {"{/ALIGN ALIGN=RIGHT; VALUE=Total}"},
       {"4650,120 Total"}},
      {"centred", {"{/ALIGN ALIGN=center; VALUE=Mid}"}, {"2405,120 Mid"}},
      {"another alignment places nothing", {"{/ALIGN ALIGN=JUSTIFY; VALUE=No}"}, {}},
  };
  // Each case runs in a new renderer, so fonts, colours or open lines of one case cannot reach the
  // next.
  for (const Case& c : cases) EXPECT_EQ(Print(c.doc), c.texts) << c.name;
}

TEST_F(PrintReportTest, ColoursRulesAndBoxes) {
  auto r = Make();
  Print(*r, {"{/COLOURSTART clWhite}a{/COLOURSTART $00FF00}b{/COLOUREND}"});
  const std::vector<std::string>& calls = printer->Calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "brush #ffffff"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "brush #00ff00"), calls.end());
  // Back to the colour saved by the last start.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "brush #ffffff"), 2);

  // Both errors come out of PrintString itself, while recording; nothing has to be printed to meet
  // them.
  auto bad = Make();
  bad->SetPreview(true);
  EXPECT_THROW(bad->PrintString("{/COLOURSTART clBlue}x"), EConvertError);
  EXPECT_THROW(bad->PrintString("{/FONTSTART FONTSIZE=big}x"), EConvertError);

  // Rules pair first in, first out; a box closes the newest start left of the position.
  Print(*r, {"{/HLINESTART}aa{/HLINESTART}bb{/HLINEEND}cc{/HLINEEND}{/HLINEEND}",
             "{/BOXSTART THICKNESS=$3}box{/BOXEND}{/BOXEND}"});
  // The rules start at x 0 and 100 and end at 200 and 300. Paired first in, first out that gives
  // 0-200 and 100-300; pairing the newest start first would give 100-200 and 0-300.
  const std::vector<std::string> lines = Lines(printer->Calls);
  ASSERT_GE(lines.size(), 6U);
  EXPECT_EQ(lines[0], "0,120-200,120");
  EXPECT_EQ(lines[1], "100,120-300,120");
  // The box from (0,220) to (150,220): four sides.
  // The first line ended in a tag, so the box starts on the same output line, at x 300.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 6),
            (std::vector<std::string>{"300,120-300,120", "300,120-450,120", "300,120-450,120",
                                      "450,120-450,120"}));
  // Six lines in total show that the third HLINEEND and the second BOXEND, which have no start
  // left, draw nothing.
  EXPECT_EQ(lines.size(), 6U);
}

TEST_F(PrintReportTest, MarginsWordWrapAndTheEndOfPageTest) {
  auto r = Make();
  r->SetPreview(true);
  // Each call moves the right edge in by 0.5 x 600 = 300 units from where it stands, so two calls
  // take off 600, while RightMargin() answers the value last set.
  r->SetRightMargin(0.5F);
  r->SetRightMargin(0.5F);
  EXPECT_EQ(r->FRightMargin, 4960 - 600);
  EXPECT_FLOAT_EQ(r->RightMargin(), 0.5F);
  // The expected left margins equal the value less 0.15 inch: (1.15 - 0.15) x 600 = 600, while 0.1
  // would fall below zero and gives 0.
  r->SetLeftMargin(0.1F);
  EXPECT_EQ(r->Left(), 0);
  r->SetLeftMargin(1.15F);
  EXPECT_EQ(r->Left(), 600);
  // 300 is (0.8 - 0.3) x 600. The same sum for 0.4 gives 60, which is less than the default top of
  // 120, and 120 is what stays.
  r->SetTopMargin(0.4F);
  EXPECT_EQ(r->FTopMargin, 120);
  r->SetTopMargin(0.8F);
  EXPECT_EQ(r->FTopMargin, 300);

  // 99 characters fill the page width of 4960 but for 10 units.
  const std::string line = std::string(98, 'a') + " bbbb";
  // "bbbb" is 200 wide and would end at 4950 + 200 = 5150, past the page's 4960, so it moves to
  // the next line.
  EXPECT_EQ(Print({line})[1], "0,220 bbbb");
  auto noWrap = Make();
  // Without wrapping the same word stays on its line and runs over the page's edge.
  noWrap->SetWordWrap(false);
  EXPECT_EQ(Print(*noWrap, {line})[1], "4950,120 bbbb");

  // 10 % of the bottom margin (702) and 10 units above it; a page footer reserves its height.
  auto eop = Make();
  eop->SetPreview(true);
  // 7016 - 702 - 10 = 6304 is the last position that still counts as on the page; one unit more is
  // the end.
  eop->YPos = 6304;
  EXPECT_FALSE(eop->CheckEOP());
  eop->YPos = 6305;
  EXPECT_TRUE(eop->CheckEOP());
  eop->PgFooter = true;
  // The footer's height comes off the same limit: 6304 - 50 = 6254, so 6255 is already the end.
  eop->FooterHeight = 50;
  eop->YPos = 6255;
  EXPECT_TRUE(eop->CheckEOP());
  eop->YPos = 6254;
  EXPECT_FALSE(eop->CheckEOP());
}

TEST_F(PrintReportTest, PageNumbersFollowTheLocalPropertiesAndTheOffset) {
  {
    std::ofstream out(dir / "local.xml");
    out << "<root><printonlypageno>TRUE</printonlypageno><pagenofix>no</pagenofix></root>";
  }
  // The properties have to be loaded before Make(), because the renderer takes the two flags over
  // while it is being built.
  dbm->gf->LoadLocalProps(dir / "local.xml");
  auto r = Make();
  EXPECT_TRUE(r->PrintOnlypageNo);
  EXPECT_FALSE(r->PageNoFix);
  r->PrintPgno = true;
  // The offset is added to the page count, so the first page is labelled 9 + 1 = 10.
  r->IniFilePgno = 9;
  const std::vector<std::string> texts = Print(*r, {"hello"});
  ASSERT_EQ(texts.size(), 2U);
  // The style mark straight after the number shows that no "of" part follows it.
  EXPECT_NE(texts[1].find(" Page : 10 [b]"), std::string::npos) << texts[1];

  // Without the local property: "of" the number of pages.
  {
    std::ofstream out(dir / "none.xml");
    out << "<root/>";
  }
  // Loading a file without the two entries takes back the effect of the earlier one, although the
  // database manager is the same.
  dbm->gf->LoadLocalProps(dir / "none.xml");
  auto plain = Make();
  plain->PrintPgno = true;
  const std::vector<std::string> one = Print(*plain, {"hello"});
  EXPECT_NE(one.back().find("Page : 1 of 1"), std::string::npos) << one.back();
}

// A table of two columns and a closing column of width 0, centred on the page.
std::vector<std::string> TableDoc(const std::vector<std::string>& rows, const char* colEnd = "{/TCOLEND}") {
  // The order matters: the first entry defines the columns, the second opens the table and lays
  // the header out, then come the rows and the two closing tags. Some tests feed just the first
  // two entries and send rows of their own.
  std::vector<std::string> doc = {
      "{/THSTART TABLEWIDTH=1800}{/TCOL WIDTH=1000; ALIGN=LEFT; VALUE=Item}"
      "{/TCOL WIDTH=800; ALIGN=RIGHT; VALUE=Qty}{/TCOL WIDTH=0; VLINE=false}" +
          std::string(colEnd) + "{/THEND}",
      "{/TABLESTART}"};
  doc.insert(doc.end(), rows.begin(), rows.end());
  doc.push_back("{/REPORTEND}");
  doc.push_back("{/TABLEEND}");
  return doc;
}

// Works on "x,y text" and on "x1,y1-x2,y2" alike, as stoi stops at the first character that is no
// digit. For a line it gives the y of the starting point.
int YOf(const std::string& text) {
  const std::size_t comma = text.find(',');
  return std::stoi(text.substr(comma + 1));
}

TEST_F(PrintReportTest, TablesPlaceColumnsCellsAndRules) {
  auto r = Make();
  const std::vector<std::string> texts =
      Print(*r, TableDoc({"{/TRSTART}{/TD VALUE=Pen}{/TD VALUE=12}{/TREND}",
                          "{/TRSTART}{/TD VALUE= Ink}{/TD VALUE=7}{/TREND LINE=FALSE}"}));
  // (4960 - 248) div 2 - 900 = 1456; columns at 1456, 2456, 3256.
  ASSERT_EQ(texts.size(), 6U);
  EXPECT_TRUE(texts[0].starts_with("1856,")) << texts[0];  // "Item" centred in 1000
  EXPECT_TRUE(texts[0].ends_with("Item [b]"));
  EXPECT_TRUE(texts[1].starts_with("2781,")) << texts[1];  // "Qty" centred in 800
  EXPECT_TRUE(texts[2].starts_with("1461,")) << texts[2];  // left: x + 5
  EXPECT_TRUE(texts[3].starts_with("3151,")) << texts[3];  // right: 2456 + 800 - 100 - 5
  EXPECT_TRUE(texts[4].ends_with("  Ink")) << texts[4];    // the blank after "=" stays
  EXPECT_EQ(YOf(texts[4]) - YOf(texts[2]), 10);            // row_height 0: 4 + 6 apart

  const std::vector<std::string> lines = Lines(printer->Calls);
  // Compares whole strings, so a rule is found just when it was drawn from left to right with
  // exactly these ends.
  const auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // The header's top rule lies 4 units above its text and spans the table's width: 1456 + 1800 =
  // 3256.
  const int top = YOf(texts[0]) - 4;
  EXPECT_TRUE(has("1456," + std::to_string(top) + "-3256," + std::to_string(top)));
  // No vertical rule for the column with VLINE=false.
  for (const std::string& l : lines) EXPECT_FALSE(l.starts_with("3256,") && l.find("-3256,") != std::string::npos && YOf(l) != YOf(l.substr(l.find('-') + 1))) << l;
  // The second row's end with LINE=FALSE draws verticals only; the report end closes below.
  const int row2Bottom = YOf(texts[4]) + 6;
  EXPECT_FALSE(has("1456," + std::to_string(row2Bottom) + "-3256," + std::to_string(row2Bottom)));
  // The first row ended with a plain row-end tag, so its bottom rule is drawn, 6 units below the
  // cell's top.
  const int row1Bottom = YOf(texts[2]) + 6;
  EXPECT_TRUE(has("1456," + std::to_string(row1Bottom) + "-3256," + std::to_string(row1Bottom)));

  // A lower-case font name in a cell is not read: the cell keeps the column's font.
  Print(*r, TableDoc({"{/TRSTART}{/TD VALUE=a; fontname=Courier New}{/TD VALUE=b; FONTNAME=Times}{/TREND}"}));
  const std::vector<std::string>& calls = printer->Calls;
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("font Courier New"); }),
            0);
  // The upper-case name in the neighbouring cell is read, which shows that a cell's font does
  // reach the recorded calls.
  EXPECT_GT(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("font Times"); }),
            0);
}

TEST_F(PrintReportTest, RowEndsAndHeaderEndsReadTheirLineParameterAsTheyDo) {
  struct Case {
    const char* colEnd;
    const char* rowEnd;
    // Whether the full-width rule is expected. The header end finds its parameter in either case
    // of the name but wants the value FALSE in capitals; the row end wants the name LINE in
    // capitals and takes the value in either case.
    bool headerBottom, rowBottom;
  };
  const Case cases[] = {
      {"{/TCOLEND}", "{/TREND}", true, true},
      {"{/TCOLEND LINE=FALSE}", "{/TREND LINE=false}", false, false},
      // A lower-case name in the row end is not found; "false" in the header end is no "FALSE".
      {"{/TCOLEND line=false}", "{/TREND line=FALSE}", true, true},
  };
  for (const Case& c : cases) {
    auto r = Make();
    // The second row keeps the first row's bottom apart from the table's closing rule, which would
    // otherwise be able to stand in for it.
    const std::vector<std::string> texts = Print(*r, TableDoc({std::string("{/TRSTART}{/TD VALUE=Pen}") + c.rowEnd,
                                                                 "{/TRSTART}{/TD VALUE=Ink}{/TREND}"},
                                                                c.colEnd));
    const std::vector<std::string> lines = Lines(printer->Calls);
    // A rule counts when it runs the whole way from the table's left edge to its right one.
    const auto horizontalAt = [&](int y) {
      const std::string l = "1456," + std::to_string(y) + "-3256," + std::to_string(y);
      return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    // The header's end, then 4 before the body and 4 at the row's start.
    EXPECT_EQ(horizontalAt(YOf(texts[2]) - 8), c.headerBottom) << c.colEnd;
    // The two header texts come first, so index 2 is the first row's cell; its row ends 6 units
    // below the cell's top.
    EXPECT_EQ(horizontalAt(YOf(texts[2]) + 6), c.rowBottom) << c.rowEnd;
  }
}

TEST_F(PrintReportTest, APageFullSignalForcesTheRowsBottomRuleAndBreaksThePage) {
  auto r = Make();
  r->SetPreview(true);
  const std::vector<std::string> doc = TableDoc({});
  r->PrintString(doc[0]);
  r->PrintString(doc[1]);
  // Switched on after the header, so the row is drawn as it is fed in, without a replay by
  // StartPrint.
  r->PrintToCanvas = true;
  // Raises the page-full signal by hand instead of filling a page with rows.
  r->SendTotal = true;
  printer->Calls.clear();
  r->PrintString("{/TRSTART}{/TD VALUE=a}{/TREND LINE=FALSE}");
  const std::vector<std::string> texts = Texts(printer->Calls);
  ASSERT_EQ(texts.size(), 1U);
  // LINE=FALSE alone would leave this rule out; the signal overrides it so that the table is
  // closed before the break.
  const int bottom = YOf(texts[0]) + 6;
  const std::vector<std::string> lines = Lines(printer->Calls);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "1456," + std::to_string(bottom) + "-3256," + std::to_string(bottom)),
            lines.end());
  EXPECT_FALSE(r->SendTotal);
  // The position is back at the bare top margin: no table header was laid out on the new page.
  EXPECT_EQ(r->YPos, r->FTopMargin);
}

TEST_F(PrintReportTest, RowHeightAndTrailingSpaceSetTheRowDistance) {
  struct Case {
    // A row takes 4 units above and 6 below its content, hence 10 at height 0. Trailing space is
    // added as it is, 10 + 5 = 15, while a row height of 18 comes to 100 units here, 110 in all.
    int rowHeight, trailing, distance;
  };
  for (const Case c : {Case{0, 0, 10}, Case{0, 5, 15}, Case{18, 0, 110}}) {
    auto r = Make();
    r->row_height = c.rowHeight;
    r->TrailingSpace = c.trailing;
    const std::vector<std::string> texts =
        Print(*r, TableDoc({"{/TRSTART}{/TD VALUE=a}{/TREND}", "{/TRSTART}{/TD VALUE=b}{/TREND}"}));
    // Indexes 2 and 3 are the cells of the two rows, after the two header texts.
    EXPECT_EQ(YOf(texts[3]) - YOf(texts[2]), c.distance) << c.rowHeight << "/" << c.trailing;
  }
}

TEST_F(PrintReportTest, TableEdgesCellsAndFailingColumns) {
  auto r = Make();
  r->page_width = 5000;
  r->SetPreview(true);
  r->SetLeftMargin(0.3167F);
  ASSERT_EQ(r->Left(), 100);
  // A twentieth of the page comes off first: (5000 - 250) / 2 = 2375, less half the table, 1500,
  // plus the left margin of 100 gives 975.
  EXPECT_EQ(r->TableLeftEdge(3000), 975);
  // Here the sum is 2375 - 2450 + 100 = 25, left of the margin, so the table starts at the margin
  // itself.
  EXPECT_EQ(r->TableLeftEdge(4900), 100);

  TColumnInfoRecord column;
  column.XPosition = 1000;
  column.Width = 500;
  // The column is put into the list directly, so the cell can be placed without any header tags.
  r->ColList.push_back(column);
  r->PrintToCanvas = true;
  printer->Calls.clear();
  r->CellRight(0, 50, "abcd");
  // Right edge less text width less 5: 1000 + 500 - 200 - 5 = 1295.
  EXPECT_EQ(Texts(printer->Calls), (std::vector<std::string>{"1295,50 abcd"}));

  // A cell beyond the defined columns, or a header end without columns, names the column.
  auto cells = Make();
  cells->SetPreview(true);
  cells->PrintString("{/THSTART}{/TCOL WIDTH=100; ALIGN=LEFT}{/TCOLEND}{/THEND}");
  cells->PrintString("{/TABLESTART}");
  // The message is checked as well as the type, which EXPECT_THROW alone would not do. Column 0 is
  // defined, so the second cell asks for index 1.
  try {
    cells->PrintString("{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TREND}");
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
  auto none = Make();
  none->SetPreview(true);
  // Defining a header without columns passes; the error comes when the table start lays that
  // header out.
  none->PrintString("{/THSTART}{/TCOLEND}{/THEND}");
  EXPECT_THROW(none->PrintString("{/TABLESTART}"), std::out_of_range);
}

TEST_F(PrintReportTest, TheTableHeaderFollowsAProducersPageBreakButNotAnAutomaticOne) {
  auto r = Make();
  r->SetPreview(true);
  for (const std::string& l : TableDoc({"{/TRSTART}{/TD VALUE=a}{/TREND}"})) r->PrintString(l);
  // Opens a table again without a new definition: the columns of the earlier header are still in
  // place, and the page break below repeats that header.
  r->PrintString("{/TABLESTART}");
  r->PrintString("{/NEWPAGE}");
  // The header laid out again at the top: 4, its row (no height with row_height 0) and 6, 4.
  EXPECT_EQ(r->YPos, r->FTopMargin + 14);

  auto automatic = Make();
  // Gives the rows a height of 110, so a page of 7016 units is full long before the loop's limit
  // of 200 rows.
  automatic->row_height = 18;
  automatic->SetPreview(true);
  const std::vector<std::string> doc = TableDoc({});
  automatic->PrintString(doc[0]);
  automatic->PrintString(doc[1]);
  bool broke = false;
  for (int i = 0; i < 200 && !broke; ++i) {
    // One row raises the signal and the end of the next row uses it up. A break is therefore a row
    // that found the signal set and left it cleared, which takes the value from before the call.
    const bool full = automatic->SendTotal;
    automatic->PrintString("{/TRSTART}{/TD VALUE=row}{/TREND}");
    broke = full && !automatic->SendTotal;
  }
  ASSERT_TRUE(broke);
  // Broken at the row end that followed the full page: the new page starts bare.
  EXPECT_EQ(automatic->YPos, automatic->FTopMargin);
  automatic->PrintString("{/TRSTART}{/TD VALUE=next}{/TREND}");
  // One row's distance, 10 + 100, and nothing for a header.
  EXPECT_EQ(automatic->YPos, automatic->FTopMargin + 110);
}

// 150 lines of text: 68 lines a page, three pages.
std::vector<std::string> LongDoc(int lines = 150) {
  std::vector<std::string> doc;
  for (int i = 1; i <= lines; ++i) doc.push_back("row" + std::to_string(i));
  return doc;
}

TEST_F(PrintReportTest, TheRecordingHoldsEveryLineMarginAndBreakAndIndexesItsPages) {
  auto r = Make();
  r->SetPreview(true);
  r->SetTopMargin(0.5F);
  for (const std::string& l : LongDoc()) r->PrintString(l);
  r->PrintString("{/ENDOFFILE}");
  r->StartPrint();
  const std::vector<std::string> records = ReadAnsiLines(r->RecordingFile());
  // The opening page break, the 150 texts, the margin, and for each of the two automatic breaks a
  // page-number record and a page break. The end-of-file tag was fed in too but is not among them.
  ASSERT_EQ(records.size(), 1U + 150 + 1 + 4);
  EXPECT_EQ(records[0], "1\xC2\xBF{/NEWPAGE}");
  EXPECT_EQ(records[1], "2\xC2\xBF{/TOPMARGIN VALUE = 0.5}");
  EXPECT_EQ(records.back(), "156\xC2\xBFrow150");  // the end-of-file line is gone
  ASSERT_TRUE(r->SrlPgNo);
  // The index holds the record numbers of the page breaks, one for each page.
  ASSERT_EQ(r->SrlPgNo->size(), 3U);
  EXPECT_EQ((*r->SrlPgNo)[0], "1");
  for (const std::string& n : *r->SrlPgNo) {
    // The separator is part of the search, so "1" does not match record 10 or 156.
    const auto at = std::find_if(records.begin(), records.end(), [&](const std::string& rec) {
      return rec.starts_with(n + "\xC2\xBF");
    });
    ASSERT_NE(at, records.end());
    EXPECT_TRUE(at->ends_with("{/NEWPAGE}"));
    // A page-number record stands before each automatic break; the opening break has no record
    // before it.
    if (at != records.begin()) EXPECT_TRUE((at - 1)->find("{/PAGENO=") != std::string::npos);
  }
  // The separator is one byte in the file.
  const std::string bytes = test::ReadFile(r->RecordingFile());
  // Twelve bytes: the digit, the separator and the ten characters of the tag.
  EXPECT_EQ(bytes.substr(0, 12), "1\xBF{/NEWPAGE}");

  // Printed: three pages, numbered 1 to 3 of 3.
  auto numbered = Make();
  numbered->PrintPgno = true;
  const std::vector<std::string> texts = Print(*numbered, LongDoc());
  for (int page = 1; page <= 3; ++page) {
    const std::string label = "Page : " + std::to_string(page) + " of 3";
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.find(label) != std::string::npos; }),
              1)
        << label;
  }
  // Three pages need two breaks between them.
  EXPECT_EQ(std::count(printer->Calls.begin(), printer->Calls.end(), "page"), 2);
}

TEST_F(PrintReportTest, PrintRangesReplayThePreambleAndStopWhereTheyEnd) {
  // The lambda is called on the spot, so doc is the finished list. Its first two entries are the
  // preamble, up to the table start, that a later range repeats.
  const auto doc = [] {
    std::vector<std::string> d = {"Heading", "{/TABLESTART}"};
    for (const std::string& l : LongDoc()) d.push_back(l);
    return d;
  }();
  // Matching the end of the text together with the blank before the word keeps "row1" from being
  // found in "row10" or "row150".
  const auto has = [](const std::vector<std::string>& texts, const std::string& word) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.ends_with(" " + word); });
  };
  struct Case {
    int from, to;
    // For the range 2-3 the heading appears although page 1 is skipped. A range whose end lies
    // before its start, 2-0, yields the preamble and no rows.
    std::vector<const char*> present, absent;
  };
  // Page 1 holds rows 1-67 (after the heading), page 2 rows 68-135, page 3 the rest.
  const Case cases[] = {
      {1, 3, {"Heading", "row1", "row150"}, {}},
      {2, 3, {"Heading", "row68", "row150"}, {"row1", "row67"}},
      {1, 1, {"Heading", "row1", "row67"}, {"row68"}},
      {2, 0, {"Heading"}, {"row1", "row68", "row150"}},
  };
  for (const Case& c : cases) {
    auto r = Make();
    // The range is set before Print, as the replay at the end of that helper reads it.
    r->FromPageNo = c.from;
    r->ToPageNo = c.to;
    const std::vector<std::string> texts = Print(*r, doc);
    for (const char* w : c.present) EXPECT_TRUE(has(texts, w)) << c.from << "-" << c.to << " " << w;
    for (const char* w : c.absent) EXPECT_FALSE(has(texts, w)) << c.from << "-" << c.to << " " << w;
  }
  // A range that is the whole document prints it all and is cleared.
  auto all = Make();
  Print(*all, doc);
  all->FromPageNo = 1;
  all->ToPageNo = 3;
  printer->Calls.clear();
  // Replays the recording made by the print above; the lines are not fed in again.
  all->PrintRange(1, 3);
  EXPECT_EQ(all->FromPageNo, 0);
  EXPECT_EQ(all->ToPageNo, 0);
  const std::vector<std::string> again = Texts(printer->Calls);
  EXPECT_TRUE(has(again, "row1"));
  EXPECT_TRUE(has(again, "row150"));
}

TEST_F(PrintReportTest, ARangeEndingAtTheLastPageStopsAThousandLinesOn) {
  auto r = Make();
  std::vector<std::string> doc = {"Heading", "{/TABLESTART}"};
  for (const std::string& l : LongDoc(70)) doc.push_back(l);  // page 2 starts after row 67
  // These lines add records but no height, so "tail" is still on page 2 while lying more than a
  // thousand records behind that page's start.
  for (int i = 0; i < 1100; ++i) doc.push_back("{/BoldStart}");
  doc.push_back("tail");
  r->FromPageNo = 2;
  r->ToPageNo = 2;
  const std::vector<std::string> texts = Print(*r, doc);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.find("row69") != std::string::npos; }));
  // "tail" belongs to the requested page and yet is not printed, because the replay has stopped
  // before reaching it.
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.find("tail") != std::string::npos; }));
}

TEST_F(PrintReportTest, SavedCopiesEndWithTheirMarkAndProducerBreaksRecordNoPageNumber) {
  auto r = Make();
  // Page numbers and logo are switched on to show that neither leaves a trace in the saved copy.
  r->PrintPgno = true;
  r->PrintLogo = true;
  r->SetPreview(true);
  r->PrintString("a");
  r->PrintString("{/NEWPAGE}");
  r->PrintString("b");
  r->SaveToFile(dir / "copy.txt");
  const std::string bytes = test::ReadFile(dir / "copy.txt");
  // The literals are split after \xBF because a following "a" or "b" would be read as another
  // digit of the hex escape. Record 3 is the producer's break, with no page-number record before
  // it.
  EXPECT_EQ(bytes, "1\xBF{/NEWPAGE}\n2\xBF" "a\n3\xBF{/NEWPAGE}\n4\xBF" "b\n"
                   "printreportfile savedsuccessfully \xBF\xB6\n");

  // The next automatic break records the counter as it stands.
  auto next = Make();
  next->SetPreview(true);
  // This break leaves the counter at 0, which is the number the one automatic break among the 70
  // lines then records.
  next->PrintString("{/NEWPAGE}");
  for (const std::string& l : LongDoc(70)) next->PrintString(l);
  next->SaveToFile(dir / "next.txt");
  const std::vector<std::string> records = ReadAnsiLines(dir / "next.txt");
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const std::string& l) { return l.find("{/PAGENO=0}") != std::string::npos; }),
            1);
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const std::string& l) { return l.find("PAGENO") != std::string::npos; }),
            1);
}

TEST_F(PrintReportTest, ABadPageNumberRecordIsLoggedAndIgnored) {
  auto r = Make();
  r->SetPreview(true);
  r->PrintString("x");
  r->SaveToFile(dir / "unused.txt");
  // A recording edited by hand: its page-number record holds no number.
  {
    // Append mode puts the two records behind those already there, and the replay below reads them
    // from the file. Their numbers, 9 and 10, do not continue the count.
    std::ofstream out(r->RecordingFile(), std::ios::binary | std::ios::app);
    out << "9\xBF{/PAGENO=abc}\n10\xBF" "after\n";
  }
  printer->Calls.clear();
  r->StartPrint();
  EXPECT_NE(test::ReadFile(dir / "errors.txt").find("\\uPrintReport\\ChangePgno - "), std::string::npos);
  const std::vector<std::string> texts = Texts(printer->Calls);
  // The replay went on past the bad record, as the line after it was drawn.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.ends_with(" after"); }));
}

TEST_F(PrintReportTest, ThePreviewIsAModelOfControlsAndAPictureAt108PixelsPerInch) {
  TRecordingFeedback feedback;
  TPanel panel;
  panel.ImageFile = dir / "page.png";
  auto r = Make();
  // Feedback and panel are attached before the preview starts; the messages and the page frame are
  // read back from them.
  r->Feedback = &feedback;
  r->ClientPanel = &panel;
  r->Title = "Invoice ";
  r->PrintPgno = true;
  r->SetPreview(false);
  for (const std::string& l : LongDoc()) r->PrintString(l);
  r->ShowForm();
  ASSERT_TRUE(panel.Frame);
  const TPreviewFrame& f = *panel.Frame;
  EXPECT_EQ(f.TopPanel.Caption, "Invoice Preview");
  EXPECT_EQ(f.BtnNext.Caption, "&Next Page");
  EXPECT_EQ(f.LblGoToPage.Caption, " Go To Page ");
  EXPECT_EQ(f.PageItems, (std::vector<std::string>{"1", "2", "3"}));
  // A4 at 108 per inch: 4960 x 108 / 600 gives 893, and 7016 x 108 / 600 gives the 1263 expected
  // as the bottom margin. The picture's canvas is larger than that page, 982 x 1516.
  EXPECT_EQ(f.ImgPreview.Width, 893);
  EXPECT_EQ(f.ImgPreview.Height, 1516);
  EXPECT_EQ(f.Image->Width(), 982);
  EXPECT_EQ(f.Image->Height(), 1516);
  EXPECT_EQ(r->FBottomMargin, 1263);

  // Starts on page 1, so the first two clicks report the first page. Next goes to page 2 silently,
  // choosing 2 again reports the same page, Last goes to page 3 and Next reports the last page. A
  // blank choice does nothing, which leaves four messages.
  r->BtnPrevClick();
  r->BtnFirstClick();
  r->BtnNextClick();
  r->CmbPgNoChange("2");
  r->BtnLastClick();
  r->BtnNextClick();
  r->CmbPgNoChange(" ");
  EXPECT_EQ(feedback.Calls, (std::vector<std::string>{"message:  This is the First Page",
                                                      "message:  This is the First Page",
                                                      "message:  This is the Same Page",
                                                      "message:  This is the Last Page"}));
  // A choice that is neither blank nor a number raises the conversion error to the caller.
  EXPECT_THROW(r->CmbPgNoChange("x"), EConvertError);
  EXPECT_TRUE(std::filesystem::exists(panel.ImageFile));
}

TEST_F(PrintReportTest, ThePreviewsLastPageShowsTheDocumentsLastLine) {
  TPanel panel;
  auto r = Make();
  r->ClientPanel = &panel;
  r->SetPreview(false);
  r->PrintString("only line");
  r->ShowForm();
  // The preview picture is real: the line was laid out when the position moved past it.
  TCairoImage probe(1, 1, 108);
  probe.Canvas().SetFont(TFont{"Arial", 8, clBlack, false, false, false, false});
  EXPECT_GE(r->YPos, probe.Canvas().TextHeight("h"));
}

TEST_F(PrintReportTest, AFullFirstPageStaysWithinThePage) {
  const std::vector<std::string> texts = Print(LongDoc(150));
  int lowest = 0;
  // The printed texts give the top of each line, so the line height of 100 is added before
  // comparing with the page height.
  for (const std::string& t : texts) lowest = std::max(lowest, YOf(t));
  // Recorded and printed from the same top: no line is placed past the bottom.
  EXPECT_LE(lowest + 100, 7016);
  // One text at the top margin for each of the three pages.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return YOf(t) == 120; }), 3);
}

void RunTool(const std::vector<std::string>& args) {
  TSpawnLauncher tools;
  // This check does not end the test, so a tool that fails shows up here first and then again
  // where its output is read.
  EXPECT_EQ(tools.Start(args, "", true), 0) << args[0];
}

TEST_F(PrintReportTest, ATwoPageReportPrintsThroughTheRealPrinterAndPreview) {
  TPrinterSetup real;
  real.Dpi = 150;
  // Feeds the lines but does not start the output, so the same report can go to the printer or to
  // the preview.
  const auto report = [&](TPrintReport& r, const std::string& word) {
    r.PrintPgno = true;
    r.row_height = 18;
    r.SetPreview(true);
    r.PrintString("{/FONTSTART FONTNAME=Arial; FONTSIZE=12}Statement " + word);
    for (const std::string& l : TableDoc({})) {
      // Takes over the table's opening lines and stops before the closing ones, which follow by
      // hand once the 90 rows are in.
      if (l == "{/REPORTEND}") break;
      r.PrintString(l);
    }
    for (int i = 1; i <= 90; ++i)
      r.PrintString("{/TRSTART}{/TD VALUE=" + word + std::to_string(i) + "}{/TD VALUE=" + std::to_string(i * 3) + "}{/TREND}");
    r.PrintString("{/REPORTEND}");
    r.PrintString("{/TABLEEND}");
    r.PrintString("Closing " + word);
  };
  // Two renderers in two threads, each with its own recording.
  std::string files[2];
  std::thread threads[2];
  const char* words[2] = {"Alpha", "Beta"};
  for (int t = 0; t < 2; ++t) {
    // t is captured by value, since the loop changes it while the threads run. The rest is shared
    // by reference, each thread writing its own element of files.
    threads[t] = std::thread([&, t] {
      // Declared before the renderer, so it outlives it. Both are gone when the thread ends, so
      // after the joins the PDF files can be read.
      TCairoPrinter pdf(real, TCairoOutput::Pdf, dir / (std::string(words[t]) + ".pdf"));
      TPrintReport r(dbm.get(), pdf);
      report(r, words[t]);
      files[t] = r.RecordingFile();
      r.StartPrint();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_NE(files[0], files[1]);
  for (int t = 0; t < 2; ++t) {
    const std::string pdf = dir / (std::string(words[t]) + ".pdf");
    test::ExpectReadersAccept(pdf);
    RunTool({"pdftotext", "-layout", pdf, pdf + ".txt"});
    const std::string text = test::ReadFile(pdf + ".txt");
    const std::string other = words[1 - t];
    // A word of the other report in this text would mean that the two recordings had been mixed.
    EXPECT_EQ(text.find(other), std::string::npos);
    const auto statement = text.find("Statement " + std::string(words[t]));
    const auto first = text.find("Page : 1 of 2");
    // pdftotext ends each page with a form feed, so the first one marks the end of page 1.
    const auto formFeed = text.find('\f');
    const auto row90 = text.find(std::string(words[t]) + "90");
    const auto second = text.find("Page : 2 of 2");
    const auto closing = text.find("Closing " + std::string(words[t]));
    // npos is the largest value of its type, so a missing text could pass one of the order checks
    // below if it were not caught here.
    ASSERT_NE(statement, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(row90, std::string::npos) << text;
    ASSERT_NE(closing, std::string::npos) << text;
    EXPECT_LT(statement, first);
    EXPECT_LT(first, formFeed);
    EXPECT_LT(formFeed, row90);
    EXPECT_LT(row90, closing);
    // The page label stands at the foot of the page, so it follows even the closing line.
    EXPECT_LT(closing, second);
  }
  // Built for its page size alone; nothing is printed through it.
  TCairoPrinter sizeOf(real, TCairoOutput::Pdf, dir / "unused.pdf");
  RunTool({"pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", dir / "Alpha.pdf", dir / "page"});
  const std::string png = test::ReadFile(dir / "page-1.png");
  // A PNG file opens with an 8-byte signature and the length and type of its first chunk, so the
  // width starts at byte 16 and the height at byte 20.
  ASSERT_GE(png.size(), 24U);
  // PNG numbers are big-endian. The casts keep bytes above 127 from turning negative where char is
  // signed.
  const auto be32 = [&](std::size_t at) {
    return static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
           static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
  };
  // The page was rasterised at the printer's own 150 dpi, so pixels and printer units match one to
  // one.
  EXPECT_EQ(be32(16), sizeOf.PageWidth());
  EXPECT_EQ(be32(20), sizeOf.PageHeight());

  // The preview of the same report: the page picture 893 pixels wide for A4 at 108 per inch.
  TCairoPrinter screen(real, TCairoOutput::Pdf, dir / "never.pdf");
  TPanel panel;
  panel.ImageFile = dir / "preview.png";
  TPrintReport r(dbm.get(), screen);
  r.ClientPanel = &panel;
  report(r, "Gamma");
  r.ShowForm();
  const std::string preview = test::ReadFile(panel.ImageFile);
  ASSERT_GE(preview.size(), 24U);
  // The two low bytes of the width are enough for this size: 3 x 256 + 125 = 893.
  EXPECT_EQ(static_cast<unsigned char>(preview[18]) << 8 | static_cast<unsigned char>(preview[19]), 893);
  // Showing the preview must not start a print job, so the PDF named for this printer does not
  // come into being.
  EXPECT_FALSE(std::filesystem::exists(dir / "never.pdf"));
}

TEST_F(PrintReportTest, TheRecordingFilesGoWithTheRenderer) {
  // Declared outside the block so that the path is still known once the renderer is gone.
  std::string recording;
  {
    auto r = Make();
    r->SetPreview(true);
    r->PrintString("x");
    recording = r->RecordingFile();
    EXPECT_EQ(ExtractFileName(recording).substr(0, 7), "Preview");
    EXPECT_TRUE(std::filesystem::exists(recording));
  }
  // The file existed while the renderer lived, so it is the renderer's end that removes it.
  EXPECT_FALSE(std::filesystem::exists(recording));
}

}  // namespace
}  // namespace qrv
