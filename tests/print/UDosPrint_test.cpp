/*
 * Feeds marked-up report lines to TDosPrint and compares the printer lines it produces, byte for
 * byte or through Plain, which leaves the printer codes out. PrintString renders into the file at
 * FileSavePath, and StartPrint or SaveToFile ends that file. From there CopyToPrintFile makes the
 * print file, ShowForm pages through it in a preview, and StartPrintDosFile hands a batch file to
 * the launcher. The first fixture covers text, paging and tables; the second, built on it, covers
 * the print file, preview, batch and threads.
 */
#include "print/UDosPrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uUserFeedback.h"
#include "print/DosPrintTestUtil.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::CrLfLines;
using test::kReset;
using test::Plain;

// A centred line on 80 columns: 80 div 2 less 11 div 2 gives 35 blanks, the text fills 11 columns,
// and columns 46 to 80 add 35 more. The line is 81 characters long, one more than the page width.
const std::string kPageNo1 = kReset + kReset + std::string(35, ' ') + "Page No : 1" +
                             std::string(35, ' ');

class DosPrintTest : public ::testing::Test, public test::DosPrintFolder {
 protected:
  std::unique_ptr<TDosPrint> Make() {
    auto r = std::make_unique<TDosPrint>(dbm.get(), printer, launcher);
    r->Feedback = &feedback;
    return r;
  }
  // Renders the lines, ends with StartPrint and returns the output file's lines.
  std::vector<std::string> Render(TDosPrint& r, const std::vector<std::string>& doc) {
    // StartPrint closes the output file, so the lines can be read back afterwards. It also means
    // one Render per renderer: a later PrintString raises EInOutError.
    for (const std::string& line : doc) r.PrintString(line);
    r.StartPrint();
    return CrLfLines(r.FileSavePath);
  }

  TRecordingLauncher launcher;
  TRecordingFeedback feedback;
};

TEST_F(DosPrintTest, MarkupLinesBecomeTextLinesWithPrinterCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> doc;
    std::vector<std::string> lines;  // before the page-number line
  };
  const std::string e = "\x1B\x45";
  // A line of plain text ends itself, while a tag or tab at its end joins it to the next one; that
  // is why several cases end in a full stop or a NewLine tag. Parameters act in the order they are
  // written, so a VALUE ahead of its ALIGN has no alignment yet and prints nothing. Right
  // alignment of Hi takes 80 - 2 = 78 blanks, which leaves no column for the full stop, so it
  // wraps.
  const Case cases[] = {
      {"an empty line writes nothing", {""}, {}},
      {"a line ending in a tag continues", {"ab{/BoldStart}", "cd"}, {kReset + "ab" + e + "cd"}},
      {"a line ending in a tab continues", {"ab\t", "cd"}, {kReset + "ab  cd"}},
      {"codes in a line", {"{/ItalicStart}x{/ItalicEnd} {/UnderlineStart}y{/UnderlineEnd}."},
       {kReset + "\x1B\x34x\x1B\x35 \x1B\x2D\x31y\x1B\x2D\x30."}},
      {"a tab ends the word", {"a\tb"}, {kReset + "a  b"}},
      {"NewLine tag", {"a{/NewLine}b"}, {kReset + "a", kReset + "b"}},
      {"VALUE first prints nothing", {"{/ALIGN VALUE=Hi;ALIGN=CENTER}."}, {kReset + "."}},
      {"left", {"{/ALIGN ALIGN=LEFT;VALUE=Hi}."}, {kReset + "Hi."}},
      {"right", {"{/ALIGN ALIGN=RIGHT;VALUE=Hi}{/NewLine}"}, {kReset + std::string(78, ' ') + "Hi"}},
      {"centre", {"{/ALIGN TYPE=CENTER;VALUE=Hi}{/NewLine}"},
       {kReset + kReset + std::string(39, ' ') + "Hi" + std::string(40, ' ')}},
      {"a word past the right margin starts a line", {"{/ALIGN ALIGN=RIGHT;VALUE=Hi}."},
       {kReset + std::string(78, ' ') + "Hi", kReset + "."}},
      {"margins never move text", {"{/LEFTMARGIN VALUE=1.5}{/TOPMARGIN VALUE=2}x"}, {kReset + "x"}},
      {"unknown and footer tags do nothing", {"{/PFSTART}{/PAGENO}{/BOXSTART}z"}, {kReset + "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Make();
    std::vector<std::string> expected = c.lines;
    // Even a document without text gets the page number line and the form feed. The last page is
    // closed without filler lines.
    expected.push_back(kPageNo1);
    expected.push_back("\x0C");
    EXPECT_EQ(Render(*r, c.doc), expected);
  }
}

TEST_F(DosPrintTest, LinesPerPageGivesTheBodyLengthAndReadsItBack) {
  // Larger lengths read back five lower: 66 gives 61 and 70 gives 65. Zero, negative values and 62
  // itself read back as 62.
  const std::pair<int, int> cases[] = {{62, 62}, {0, 62}, {-4, 62}, {66, 61}, {70, 65}};
  for (const auto& [set, read] : cases) {
    auto r = Make();
    r->SetLinesPerPage(set);
    EXPECT_EQ(r->LinesPerPage(), read) << set;
  }
  auto r = Make();
  EXPECT_TRUE(r->CheckEOP());  // never set: full from the first row
  // CheckEOP does more than answer: it leaves its result in SendTotal as well.
  EXPECT_TRUE(r->SendTotal);
  EXPECT_EQ(r->LeftMargin(), 0);
  r->SetLeftMargin(2);
  EXPECT_EQ(r->LeftMargin(), 0);
}

TEST_F(DosPrintTest, PagesEndWithFillersThePageNumberAndAFormFeed) {
  // Without LinesPerPage a page holds three body lines.
  auto r = Make();
  // The forced break fills the first page up to three body lines: a and two blank ones. The second
  // page ends with the document and gets no filler.
  const auto lines = Render(*r, {"a", "{/NEWPAGE}b"});
  const std::vector<std::string> expected = {
      kReset + "a", kReset + kReset, kReset, kPageNo1, "\x0C", kReset + "b",
      kReset + kReset + std::string(35, ' ') + "Page No : 2" + std::string(35, ' '), "\x0C"};
  EXPECT_EQ(lines, expected);

  // The forced break after 66 lines adds no filler when 67 is the page's length.
  auto full = Make();
  // A page takes two lines less than the value set: 69 - 2 = 67. Of the 68 lines, one goes to the
  // second page, so the file has 67 lines, number and form feed, then 1 line, number and form
  // feed.
  full->SetLinesPerPage(69);
  std::vector<std::string> doc(68, "x");
  const auto out = Render(*full, doc);
  ASSERT_EQ(out.size(), 67U + 2 + 1 + 2);
  EXPECT_EQ(out[66], kReset + "x");
  EXPECT_EQ(out[67], kPageNo1);
  EXPECT_EQ(out[68], "\x0C");
  EXPECT_EQ(out[69], kReset + "x");

  // An offset and PrintPgno off.
  auto plain = Make();
  // With the number off, its line is still written, holding just the mode code, so the offset set
  // below has nothing to show in. In condensed mode \x0F stands where kReset stands otherwise.
  plain->PrintPgno = false;
  plain->IniFilePgno = 4;
  plain->CondensedMode = true;
  EXPECT_EQ(Render(*plain, {"c"}), (std::vector<std::string>{"\x0F" "c", "\x0F", "\x0C"}));
}

TEST_F(DosPrintTest, ACentredLineInCondensedModeUsesTheWiderLine) {
  auto r = Make();
  r->CondensedMode = true;
  // The added 60 columns move the middle of the line, but the blanks behind the text still stop at
  // column 80.
  const auto lines = Render(*r, {"{/ALIGN ALIGN=CENTER;VALUE=abcd}{/NewLine}"});
  // (80 + 60) div 2 = 70, less 2: 68 blanks; then columns 72 .. 80.
  EXPECT_EQ(lines[0], "\x0F\x0F" + std::string(68, ' ') + "abcd" + std::string(9, ' '));
  auto wide = Make();
  // Right alignment follows the new width: 100 - 4 = 96 blanks.
  wide->SetPageWidth(100);
  EXPECT_EQ(wide->PageWidth(), 100);
  const auto w = Render(*wide, {"{/ALIGN ALIGN=RIGHT;VALUE=abcd}{/NewLine}"});
  EXPECT_EQ(w[0], kReset + std::string(96, ' ') + "abcd");
}

// Sixteen words of four letters and a blank fill the 80 columns exactly, so the other four wrap.
// If the two bytes of ESC E were counted, the sixteenth word would not fit. With wrapping off the
// line is 20 * 4 + 19 = 99 columns.
TEST_F(DosPrintTest, WordWrapCountsPrintedColumnsOnly) {
  std::string line = "{/BoldStart}";
  for (int i = 0; i < 20; ++i) line += (i ? " " : "") + std::string("abcd");
  auto r = Make();
  const auto lines = Render(*r, {line});
  std::string first = kReset + "\x1B\x45";
  for (int i = 0; i < 16; ++i) first += "abcd ";
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], kReset + "abcd abcd abcd abcd");

  auto off = Make();
  off->SetWordWrap(false);
  const auto one = Render(*off, {line});
  EXPECT_EQ(Plain(one[0]).size(), 99U);
}

TEST_F(DosPrintTest, ThePageHeaderIsCapturedAndPrintedAtTheTopOfEveryPage) {
  auto r = Make();
  const auto lines = Render(*r, {"{/PHSTART}", "Head line", "{/PHEND}", "a", "{/NEWPAGE}", "b"});
  ASSERT_GE(lines.size(), 9U);
  EXPECT_EQ(lines[0], kReset + "\x1B\x45" "Head line");
  EXPECT_EQ(lines[1], kReset + kReset + "a");  // the header's closing reset
  EXPECT_EQ(lines[5], kReset + "\x1B\x45" "Head line");
  EXPECT_EQ(lines[6], kReset + kReset + "b");
}

// A cell is one column wider than its WIDTH. In a width of 10, abc gets four blanks on each side
// and abcde six in front; in a width of 4, abcdefg is cut to abcde. The fourth column has no
// ALIGN, and the x of its cell does not appear.
TEST_F(DosPrintTest, TableCellsAlignInTheirColumnWidths) {
  auto r = Make();
  // Left unset, the bars between the cells of a data row print as blanks, as the expected rows of
  // the rule tests show.
  r->VlineChar = '|';
  const auto lines = Render(
      *r, {"{/THSTART}", "{/TCOL WIDTH=10;ALIGN=CENTER}{/TCOL WIDTH=10;ALIGN=RIGHT}",
           "{/TCOL WIDTH=4;ALIGN=LEFT}{/TCOL WIDTH=2}{/TCOL}{/TCOLEND}", "{/THEND}",
           "{/TABLESTART}",
           "{/TRSTART}{/TD VALUE=abc}{/TD VALUE=abcde}{/TD VALUE=abcdefg}{/TD VALUE=x}"
           "{/TREND LINE=FALSE}"});
  // Top rule, caption row, data row.
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines[2], kReset + "\x1B\x46" + kReset + "|    abc    " + "|      abcde" + "|abcde" + "|");
  EXPECT_EQ(Plain(lines[1]), "|           |           |     |   | ");
}

// A width is the number of blanks or rule characters a line is made of: past the limit the
// print fails naming it before the line is made.
TEST_F(DosPrintTest, AWidthPastTheLimitFailsThePrint) {
  auto r = Make();
  // The print runs under a memory cap, so a line of a billion characters, if it were built, could
  // not take the whole test program down. The outcome must be the raised error, with its message
  // in Text.
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
    Render(*r, {"{/THSTART}{/TCOL WIDTH=1000000000;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}", "{/TABLESTART}",
                "{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TREND}"});
    return "printed";
  }, 60);
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "The column width 1000000000 is more than the limit of 10000 characters");
  // The page width has the same limit and is refused when it is set, before anything is printed.
  EXPECT_THROW(Make()->SetPageWidth(1000000000), EConvertError);
  auto wide = Make();
  // The limit itself is accepted. A cell takes its width plus one, so the data row comes out
  // longer than 10000.
  wide->SetPageWidth(10000);
  const auto lines = Render(*wide, {"{/THSTART}{/TCOL WIDTH=10000;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}",
                                    "{/TABLESTART}", "{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TREND}"});
  ASSERT_GE(lines.size(), 3U);
  EXPECT_GT(Plain(lines[2]).size(), 10000U);  // the data row, as wide as its column
}

// Widths 3 and 2 give segments of four and three rule characters. The plain bottom rule draws the
// joint between the columns as a hyphen too, 4 + 1 + 3 = 8 in a row, while the graphic one has its
// own joint character.
TEST_F(DosPrintTest, RulesUseBarsAndHyphensOrCodePage437Boxes) {
  const std::vector<std::string> doc = {
      "{/THSTART}{/TCOL WIDTH=3;ALIGN=LEFT}{/TCOL WIDTH=2;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}",
      "{/TABLESTART}", "{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TREND}", "{/REPORTEND}{/TABLEEND}"};
  struct Case {
    bool graphic;
    std::string top, row, bottom;
  };
  const Case cases[] = {
      {false, "|----|---|", "|----|---|", "|--------|"},
      {true, "\xDA\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xBF", "\xC3\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xB4",
       "\xC0\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xD9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphic);
    auto r = Make();
    r->EnableGraphicChar = c.graphic;
    const auto lines = Render(*r, doc);
    ASSERT_GE(lines.size(), 7U);
    // The top rule byte for byte: each column's mode codes and emphasis before its segment.
    const std::string e = "\x1B\x45";
    // The rule is cut where the columns begin: a bar with four characters, a bar with three, and
    // the closing bar, each behind its own codes.
    EXPECT_EQ(lines[0], kReset + kReset + e + c.top.substr(0, 5) + kReset + e +
                            c.top.substr(5, 4) + kReset + e + c.top.substr(9));
    EXPECT_EQ(Plain(lines[2]), " a    b   ");  // the data row
    EXPECT_EQ(Plain(lines[3]), c.row);
    EXPECT_EQ(Plain(lines[4]), " ");  // the report end's closing bar
    EXPECT_EQ(Plain(lines[5]), c.bottom);
  }
}

// The defaults differ: without the parameter the caption gets no rule and the row gets one. Blanks
// around the equals sign are accepted, but case matters: LINE = true draws no caption rule, and
// line=FALSE is not recognised, so the row keeps its rule.
TEST_F(DosPrintTest, CaptionAndRowSeparatorsFollowTheirLineParameter) {
  struct Case {
    const char* tcolend;
    const char* trend;
    bool captionRule, rowRule;
  };
  const Case cases[] = {
      {"{/TCOLEND LINE = TRUE}", "{/TREND}", true, true},
      {"{/TCOLEND LINE = true}", "{/TREND LINE=false}", false, false},
      {"{/TCOLEND}", "{/TREND line=FALSE}", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tcolend);
    auto r = Make();
    const auto lines = Render(*r, {std::string("{/THSTART}{/TCOL WIDTH=3;ALIGN=LEFT}{/TCOL}") +
                                       c.tcolend + "{/THEND}",
                                   "{/TABLESTART}",
                                   std::string("{/TRSTART}{/TD VALUE=a}") + c.trend, "end"});
    // The index moves on for each line checked, so a rule that is absent shifts the later
    // expectations up by one.
    std::size_t at = 2;  // after the top rule and the caption row
    if (c.captionRule) EXPECT_EQ(Plain(lines[at++]), "|----|");
    EXPECT_EQ(Plain(lines[at++]), " a    ");
    if (c.rowRule) EXPECT_EQ(Plain(lines[at++]), "|----|");
    EXPECT_EQ(Plain(lines[at]), "end");
  }
}

// The bare TCOL tag adds a column entry as well, so a and b find entries 0 and 1, and c asks for
// 2. The error comes from PrintString itself, while the row is read.
TEST_F(DosPrintTest, ACellWithoutAColumnFailsNamingItsNumber) {
  auto r = Make();
  r->PrintString("{/THSTART}{/TCOL WIDTH=3;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}");
  r->PrintString("{/TABLESTART}");
  try {
    r->PrintString("{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TD VALUE=c}{/TREND}");
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  auto bad = Make();
  // A malformed number is refused as soon as its tag is read, and the same renderer can then be
  // given the next tag.
  EXPECT_THROW(bad->PrintString("{/HLINESTART THICKNESS=x}"), EConvertError);
  EXPECT_THROW(bad->PrintString("{/LEFTMARGIN VALUE=1,5x}"), EConvertError);
}

// Before r3 the page holds the header, the top rule, the caption and two rows with their rules,
// seven lines, so CheckEOP answers true. That row is still printed, the bottom rule closes the
// table, and one filler brings the page to ten. The count starts over on the next page, so the
// answer before r4 is false again.
TEST_F(DosPrintTest, AFullPageEndsTheTableAndBothHeadersStartTheNextPage) {
  auto r = Make();
  r->SetLinesPerPage(12);  // 7 body lines counted by the table, pages of 10
  const std::vector<std::string> head = {
      "{/PHSTART}", "Head", "{/PHEND}",
      "{/THSTART}{/TCOL WIDTH=3;ALIGN=LEFT;VALUE=A}{/TCOL}{/TCOLEND}{/THEND}", "{/TABLESTART}"};
  for (const auto& line : head) r->PrintString(line);
  std::vector<bool> full;
  for (int i = 1; i <= 4; ++i) {
    // Asked ahead of each row, so the answer tells whether the row about to be printed is the
    // page's last.
    full.push_back(r->CheckEOP());
    r->PrintString("{/TRSTART}{/TD VALUE=r" + std::to_string(i) + "}{/TREND}");
  }
  EXPECT_EQ(full, (std::vector<bool>{false, false, true, false}));
  r->StartPrint();
  std::vector<std::string> plain;
  for (const auto& line : CrLfLines(r->FileSavePath)) plain.push_back(Plain(line));
  const std::string top = "|----|", caption = "   A   ", pageNo1 = std::string(35, ' ') +
                                                             "Page No : 1" + std::string(35, ' ');
  const std::vector<std::string> expected = {
      "Head", top, caption, " r1   ", top, " r2   ", top, " r3   ", "|----|", "", pageNo1,
      "\x0C", "Head", top, caption, " r4   ", top,
      std::string(35, ' ') + "Page No : 2" + std::string(35, ' '), "\x0C"};
  EXPECT_EQ(plain, expected);
}

// ---- Print file, batch and preview ------------------------------------------------------

class DosPrintFileTest : public DosPrintTest {
 protected:
  // Three pages: a, b and c, each ended by a form feed, and the closing line.
  std::unique_ptr<TDosPrint> ThreePages() {
    auto r = Make();
    for (const char* line : {"a", "{/NEWPAGE}b", "{/NEWPAGE}c"}) r->PrintString(line);
    // The tests read the result from FileSavePath, whatever name is passed here. SaveToFile also
    // adds the closing line that ends up last in the print file.
    r->SaveToFile("ignored.txt");
    return r;
  }
};

// The print file is the saved file with one line in front, which selects the print mode: \x0F for
// condensed, ESC P otherwise. The closing line is copied along with the rest.
TEST_F(DosPrintFileTest, ThePrintFileStartsWithThePrinterInitialisation) {
  for (bool condensed : {false, true}) {
    auto r = Make();
    r->CondensedMode = condensed;
    r->PrintString("x");
    r->SaveToFile("");
    r->CopyToPrintFile();
    const auto saved = CrLfLines(r->FileSavePath);
    const auto print = CrLfLines(r->PrintFile());
    ASSERT_EQ(print.size(), saved.size() + 1);
    EXPECT_EQ(print[0], kReset + (condensed ? "\x0F" : "\x1B\x50"));
    EXPECT_EQ(std::vector<std::string>(print.begin() + 1, print.end()), saved);
    EXPECT_EQ(saved.back(), "dosfile savedsuccessfully");
    EXPECT_EQ(ExtractFilePath(r->PrintFile()), StartPath());
    EXPECT_TRUE(ExtractFileName(r->PrintFile()).starts_with("DPFile"));
    EXPECT_EQ(ExtractFileExt(r->PrintFile()), ".txt");
  }
  auto closed = Make();
  closed->StartPrint();
  EXPECT_THROW(closed->PrintString("late"), EInOutError);
}

TEST_F(DosPrintFileTest, ThePreviewShowsPagesWithoutTheirPrinterCodes) {
  auto r = ThreePages();
  r->CopyToPrintFile();
  r->Title = "Bill ";
  r->ShowForm();
  ASSERT_NE(r->FrmPreview(), nullptr);
  // The caption is the title with Preview added directly, so the blank between them has to come
  // from the title.
  EXPECT_EQ(r->FrmPreview()->Caption, "Bill Preview");
  // Print file: 1 init, 2-6 page 1 (6 the form feed), 7-11 page 2, 12-14 page 3, 15 closing.
  EXPECT_EQ(*r->SrlPgNo, (std::vector<std::string>{"1", "6", "11", "14"}));
  EXPECT_EQ(r->FrmPreview()->PageItems, (std::vector<std::string>{"1", "2", "3"}));
  const std::string pageNo = "  " + std::string(35, ' ') + "Page No : ";
  EXPECT_EQ(r->FrmPreview()->Lines, (std::vector<std::string>{"  \x1B\x50", "  a", "  ", "  ",
                                                               pageNo + "1" + std::string(35, ' ')}));
  r->BtnLastClick();
  EXPECT_EQ(r->FrmPreview()->Lines,
            (std::vector<std::string>{"  c", pageNo + "3" + std::string(35, ' ')}));
  // On the last page this changes nothing but a message, so the step back lands on page two.
  r->BtnNextClick();
  r->BtnPrevClick();
  EXPECT_EQ(r->FrmPreview()->Lines[0], "  b");
  r->BtnFirstClick();
  // The first click moves to page one without a message; this one and the step back are already
  // there and report it, which makes the two equal messages expected below.
  r->BtnFirstClick();
  r->BtnPrevClick();
  r->CmbPgNoChange(" 2 ");
  EXPECT_EQ(r->FrmPreview()->Lines[0], "  b");
  // Blank input is ignored, while the page number above is accepted with blanks around it.
  r->CmbPgNoChange("  ");
  EXPECT_EQ(feedback.Calls, (std::vector<std::string>{"message: This is the Last Page !!!",
                                                      "message: This is the First Page !!!",
                                                      "message: This is the First Page !!!"}));
  r->BtnCloseClick();
  EXPECT_TRUE(r->FrmPreview()->Closed);
  // A second preview appends the page index again.
  r->ShowForm();
  // The four marks are added to the four already there. The page list has one entry fewer than the
  // marks, 8 - 1 = 7, since each page lies between two of them.
  EXPECT_EQ(r->SrlPgNo->size(), 8U);
  EXPECT_EQ(r->FrmPreview()->PageItems.size(), 7U);
  EXPECT_EQ(r->FrmPreview()->Lines[0], "  b");  // the page shown last
}

// ESC 4, the start of italics, is not on the list and stays in the text.
TEST_F(DosPrintFileTest, StrippingRemovesTheListedCodesOnly) {
  auto r = ThreePages();
  r->CopyToPrintFile();
  r->ShowForm();
  EXPECT_EQ(r->StripPrinterCodes(kReset + "\x0F\x1B\x45" "a\x1B\x34" "b\x1B\x47\x1B\x46"),
            "a\x1B\x34" "b");
}

TEST_F(DosPrintFileTest, PrintingRunsTheBatchFileInTheStartFolder) {
  auto r = ThreePages();
  // No CopyToPrintFile is needed before this call: the print file exists afterwards, and the batch
  // names it.
  r->StartPrintDosFile();
  ASSERT_EQ(launcher.Calls.size(), 1U);
  const auto& call = launcher.Calls[0];
  const std::string printName = ExtractFileName(r->PrintFile());
  EXPECT_EQ(call.BatchPath, printName.substr(0, printName.find('.')) + ".bat");
  EXPECT_EQ(call.WorkDir, StartPath());
  EXPECT_FALSE(call.Wait);
  // The batch first changes to the start folder, so the print file is named without its path. The
  // quotes keep a name with blanks in one piece.
  EXPECT_EQ(call.BatchText, "cd " + StartPath() + "\r\ntype \"" + printName + "\" >prn\r\n");
  EXPECT_EQ(test::ReadFile(r->BatchFile()), call.BatchText);
}

// The name is cut at its first dot: a.b.txt gives a.bat, and a name without a dot leaves nothing
// in front of .bat.
TEST_F(DosPrintFileTest, BatchFileNamesFollowThePrintFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"DPFile.txt", "DPFile.bat"}, {"DPFile", ".bat"}, {"a.b.txt", "a.bat"}};
  for (const auto& [print, batch] : cases) EXPECT_EQ(BatchFileName(print), batch) << print;
}

// A double quote would end the quoted name in the type line, and a percent sign would be read as a
// variable. The error comes before a batch file is made, so BatchFile stays empty and nothing is
// launched.
TEST_F(DosPrintFileTest, APrintFileNameTheBatchCannotHoldIsRefused) {
  for (const char* name : {"DP\"File.txt", "DP%File.txt"}) {
    SCOPED_TRACE(name);
    auto r = Make();
    r->DosPrintFile = name;
    r->PrintString("x");
    r->SaveToFile("");
    EXPECT_THROW(r->StartPrintDosFile(), EProcessError);
    EXPECT_TRUE(r->BatchFile().empty());
  }
  EXPECT_TRUE(launcher.Calls.empty());
}

TEST_F(DosPrintFileTest, TheRealLauncherSpoolsThePrintFileByteForByte) {
  test::TempFolder spool;
  TSpawnLauncher real(TPrintSpool{spool.Path(), ""});
  auto r = std::make_unique<TDosPrint>(dbm.get(), printer, real);
  r->EnableGraphicChar = true;
  r->PrintString("{/THSTART}{/TCOL WIDTH=3;ALIGN=LEFT}{/TCOL}{/TCOLEND}{/THEND}");
  r->PrintString("{/TABLESTART}");
  r->PrintString("{/TRSTART}{/TD VALUE=\xC3\xA9t\xC3\xA9}{/TREND}");  // UTF-8 "été"
  r->SaveToFile("");
  r->StartPrintDosFile();
  const std::string spooled = spool / ExtractFileName(r->PrintFile());
  ASSERT_TRUE(FileExists(spooled));
  const std::string bytes = test::ReadFile(spooled);
  // The spool folder stands in for the printer, and what arrives there must equal the print file,
  // with no byte changed by the batch's redirection.
  EXPECT_EQ(bytes, test::ReadFile(r->PrintFile()));
  EXPECT_NE(bytes.find("\xE9t\xE9"), std::string::npos);  // the ANSI code page
  // A column of width 3 gives four line characters, then the closing corner behind its own mode
  // codes and emphasis.
  EXPECT_NE(bytes.find("\xDA\xC4\xC4\xC4\xC4" + kReset + "\x1B\x45\xBF"), std::string::npos);
}

TEST_F(DosPrintFileTest, RenderersInTwoThreadsGetFilesOfTheirOwn) {
  std::string files[2][2];
  // Each thread has its own launcher, printer and database manager, so the start folder is what
  // they share, and the file names must differ there. Each thread fills its own row of files,
  // which is read after both joins.
  auto run = [&](int k) {
    TRecordingLauncher own;
    TRecordingPrinter ownPrinter{TPrinterSetup{}};
    TDBManager ownDbm(dir / "znapps.xml", dir.Path());
    ownDbm.gf->StartPath = StartPath();
    TDosPrint r(&ownDbm, ownPrinter, own);
    for (int i = 0; i < 50; ++i) r.PrintString("thread " + std::to_string(k));
    r.SaveToFile("");
    r.CopyToPrintFile();
    files[k][0] = r.FileSavePath;
    files[k][1] = r.PrintFile();
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_NE(files[0][0], files[1][0]);
  EXPECT_NE(files[0][1], files[1][1]);
  for (int k = 0; k < 2; ++k) {
    const auto lines = CrLfLines(files[k][1]);
    // Index 0 is the initialisation line, so 1 and 50 are the first and last of the fifty lines.
    EXPECT_EQ(lines[1], kReset + "thread " + std::to_string(k));
    EXPECT_EQ(lines[50], kReset + "thread " + std::to_string(k));
  }
}

TEST_F(DosPrintFileTest, DestroyingTheRendererResetsTheStartingPageNumber) {
  test::WriteFile(dir / "FENNIC5RM.INI", "[fennic5rm]\r\nstartingpageno=7\r\nother=x\r\n");
  // The renderer is made and destroyed at once; the destructor alone sets the number back to 0 and
  // leaves the other keys of the section as they were.
  Make().reset();
  const TIniFile ini = TIniFile::Load(dir / "FENNIC5RM.INI");
  EXPECT_EQ(ini.ReadString("fennic5rm", "startingpageno"), "0");
  EXPECT_EQ(ini.ReadString("fennic5rm", "other"), "x");
}

}  // namespace
}  // namespace qrv
