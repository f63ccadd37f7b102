// The grid-to-HTML writer: a small report grid written in both layouts (golden files), the
// group-heading row, the cell fonts, the failure message, the mail's writer registration and a
// real browser reading the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "IviewTestEnv.h"
#include "iview/UConvSGridToHtml.h"
#include "mail/uMailView.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uUserFeedback.h"
#include "support/Browser.h"
#include "support/HangGuard.h"
#include "support/InChild.h"

namespace qrv::test {
namespace {

// The UTF-16 file back as UTF-8 (the writer's texts are in the basic plane).
std::string ReadUtf16(const std::string& path) {
  const std::string bytes = ReadFileToString(path);
  // The file must open with the little-endian byte order mark FF FE. It is checked here and then
  // left out of the result, which is why the loop starts at byte 2.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string out;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first. The casts to unsigned char keep bytes from 0x80 up from being
    // sign-extended into the upper bits, and the shift binds tighter than the or. Bytes E9 00 give
    // 0x00E9.
    const unsigned cp = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Two-byte form: for 0xE9, 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9, so the text compares
      // equal to a UTF-8 literal.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The session's set-up registers its connection file as one of the program's own: each test
// sets up, runs and tears down in a child (InChild), and the process's register stays as it was.
struct GridHtml : IviewTest {
  // Both overrides are empty so that the base set-up does not run in the test process. Begin calls
  // it explicitly once the child is running.
  void SetUp() override {}
  void TearDown() override {}
  template <class Body>
  void InChild(Body&& body) {
    RunSetUpAndBodyInChild([&] { return Begin(); }, std::forward<Body>(body), [&] { End(); });
  }
  // Returns false before touching anything else when the base set-up has failed; dir is then still
  // empty, which End relies on.
  bool Begin() {
    IviewTest::SetUp();
    if (!s) return false;
    // The process id in the folder name keeps tests that run at the same time out of each other's
    // files.
    dir = std::filesystem::temp_directory_path() / ("h52html" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    q = std::make_unique<TestQuery>(s->qrv.get());
    // The order matters: Cols[0] to Cols[2] belong to grid columns 1 to 3, because grid column 0
    // is blank. The tests therefore change Cols[1] and then ask for the font of cell column 2.
    AddCol("city", "c", "Left", 0, false, 100);
    TColData& amount = AddCol("amount", "n", "Right", 2, true, 80);
    amount.fontcolor = "clBlue";
    amount.fontsize = 10;
    AddCol("secret", "c", "Left", 0, false, 50).hidden = true;
    return true;
  }
  void End() {
    // An empty dir means that Begin stopped early and made no folder.
    if (!dir.empty()) std::filesystem::remove_all(dir);
    // The query was built on a provider pointer that it does not own, so it is released before the
    // set-up's other objects.
    q.reset();
    parent.reset();
    parentProvider.reset();
    s.reset();
    db.reset();
  }
  TColData& AddCol(const std::string& name, const std::string& type, const std::string& align, int decimals,
                   bool comma, int width) {
    auto c = std::make_unique<TColData>();
    c->columnname = name;
    c->datatype = type;
    c->decimals = decimals;
    c->applycomma = comma;
    c->width = width;
    // The parser gets a variable with the column's name, and its index is kept in the column
    // record. The font rules in the tests below name the column secret in their conditions.
    c->VIndex = q->parser->RegisterVar(name, type[0], "");
    q->ColNames.push_back(name);
    q->AlignmentList.push_back(align);
    q->Cols.push_back(std::move(c));
    // The reference is to the column object and not to the slot in Cols, so a later push_back does
    // not invalidate it.
    return *q->Cols.back();
  }
  // Headings, two data lines, a subtotal and the grand total; column 3 hidden, 4 the codes.
  static std::unique_ptr<TStringGrid> Grid() {
    auto g = std::make_unique<TStringGrid>();
    g->SetColCount(5);
    g->FixedRows = 1;
    g->ColWidths = {10, 100, 80, -1, -1};
    g->FontName = "Liberation Sans";
    const std::vector<std::vector<std::string>> rows = {
        {"", "City", "Amount", "Secret", "[b][l]"},
        {"", "a<b c", "(1,234.50)", "x", "[v]"},
        {"", "", "10.00", "y", "[v]"},
        {"", "Total", "1,244.50", "", "[b][T][ST][TC clRed TC]o"},
        {"", "Grand", "1,244.50", "", "[b][GT]"}};
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) g->Cells(static_cast<int>(c), static_cast<int>(r)) = rows[r][c];
    // The heading row's 30 comes back as height="30" in the heading cells that the group test
    // expects.
    g->SetRowHeight(0, 30);
    return g;
  }
  // Every call builds a new grid, so cells changed through one writer do not show up in the next.
  // The query and the provider are passed as plain pointers and must outlive the writer.
  std::unique_ptr<TConvertStrGridToHTML> Writer(bool sheet) {
    auto w = std::make_unique<TConvertStrGridToHTML>();
    w->iview = q.get();
    w->ZnProvider = s->qrv.get();
    w->StringGrid = Grid();
    w->IsSendToXL = sheet;
    w->Heading1 = "Sales";
    w->Heading2 = "Second";
    w->Footer1 = "The end";
    return w;
  }
  // Goes through the real file: the view name becomes the page title, the file is written under
  // the test's folder and then read back as UTF-8 for comparison.
  std::string Write(TConvertStrGridToHTML& w, const std::string& name) {
    const std::string file = (dir / name).string();
    w.SaveAsHtmlFile("salesview", file);
    return ReadUtf16(file);
  }
  std::filesystem::path dir;
  std::unique_ptr<TestQuery> q;
};

TEST_F(GridHtml, PageLayoutGolden) {
  InChild([&] {
    auto w = Writer(false);
    EXPECT_EQ(Write(*w, "page.htm"), IviewFixture("grid_page.htm"));
  });
}

TEST_F(GridHtml, SpreadsheetLayoutGolden) {
  InChild([&] {
    auto w = Writer(true);
    w->XlExpWithCaption = "T";
    q->QueryCaption = "Sales view";
    TServiceFeedback feedback;
    // One feedback object stands in for both the progress bar and the status bar, so the maximum,
    // the position and the last status text can be read from the same place.
    w->pgbar = w->stbar = &feedback;
    EXPECT_EQ(Write(*w, "sheet.htm"), IviewFixture("grid_sheet.htm"));
    EXPECT_EQ(feedback.Max, 5);  // the grid's rows
    EXPECT_EQ(feedback.Position, 5);  // advanced to the end (the stand-in stops at its maximum)
    EXPECT_EQ(feedback.Status, "Exporting footers...");
  });
}

TEST_F(GridHtml, EmptyFirstHeadingStaysInThePageLayoutOnly) {
  InChild([&] {
    for (bool sheet : {false, true}) {
      auto w = Writer(sheet);
      w->Heading1.clear();
      w->Heading2 = " ";
      const std::string html = Write(*w, "h.htm");
      // The page layout is expected to keep the orange h4 element with nothing in it, the
      // spreadsheet layout to leave it out, hence the comparison with !sheet.
      const bool h4 = html.find("<h4><font color=\"Orange\"></font></h4>") != std::string::npos;
      EXPECT_EQ(h4, !sheet) << sheet;
      EXPECT_EQ(html.find("Second"), std::string::npos);
    }
  });
}

TEST_F(GridHtml, GroupHeadingRowMergesByGroupNumber) {
  InChild([&] {
    q->bGroupHeader = true;
    // City is alone in group 2, so its heading spans one column and shows the group's text, while
    // Amount, in no group, keeps a cell with its own heading. The row ends after Amount because
    // Secret is hidden.
    q->Cols[0]->groupno = 2;
    q->Cols[0]->groupheading = "Where";
    auto w = Writer(false);
    w->StringGrid->FixedRows = 2;
    const std::string html = Write(*w, "g.htm");
    EXPECT_NE(html.find("<tr bgcolor=#55519A>\r\n<td colspan = 1 align=center><font color=\"#FFFFFF\" "
                        "face=\"Liberation Sans\" style = \"font-size:11px\"><b>Where</b></font></td>\r\n"
                        " <td width=\"80\" height=\"30\"  align=center nowrap ><font color=\"#FFFFFF\" "
                        "face=\"Liberation Sans\" style = \"font-size:11px\"><b>Amount</b></font></td>\r\n </tr>"),
              std::string::npos)
        << html;
    // A group still open after the last column: the count is followed by a stray quote.
    q->Cols[1]->groupno = 2;
    w = Writer(false);
    w->StringGrid->FixedRows = 2;
    EXPECT_NE(Write(*w, "g2.htm").find("<td colspan = 2\" width=\"64\" height=\"30\" align=center><font"),
              std::string::npos);
  });
}

TEST_F(GridHtml, CellFontsOfValueTotalAndHeadingRows) {
  InChild([&] {
    q->Cols[1]->fontbold = true;
    auto w = Writer(false);
    struct Case {
      int row;
      const char* font;
    } cases[] = {{0, ",,10"}, {1, "Blue,T,10"}, {3, "#ff0000,T,10"}, {4, "Green,T,10"}};
    // The result reads colour, bold flag, size. For the amount column, heading row 0 gives no
    // colour and no bold; value row 1 takes the column's clBlue as Blue; subtotal row 3 takes
    // clRed from its code text as #ff0000; grand total row 4 gives Green. The size is the column's
    // 10 in all four.
    for (const Case& c : cases) EXPECT_EQ(w->Getcellfontstr(2, c.row), c.font) << c.row;
    EXPECT_EQ(w->Getcellfontstr(1, 9), ",,0");  // no such row
  });
}

// A conditional font: the first true condition's style, else the column's own font, left in the
// engine's column record; the condition reads the row of the grid being written.
TEST_F(GridHtml, ConditionalFontOfAValueCell) {
  InChild([&] {
    // The column's cellFont refers to nodes of this document, so the document has to stay alive
    // until the last font has been asked for.
    XmlDoc fonts;
    fonts.LoadXml("<a22><c textstyle=\"Arial,t,f,f,clRed\">secret</c></a22>");
    TColData& amount = *q->Cols[1];
    amount.cellFont = fonts.Root();
    amount.font = "~@Tahoma,9,clGreen,x,False,False,False,False}";
    auto w = Writer(false);
    // Grid column 3 is the hidden column secret, whose value is the whole condition of the rule.
    // Row 1 makes it true and row 2 false.
    w->StringGrid->Cells(3, 1) = "T";
    w->StringGrid->Cells(3, 2) = "F";
    // The rule supplies Arial, bold and clRed but no size, so the size stays at the column's 10.
    EXPECT_EQ(w->Getcellfontstr(2, 1), "Red,T,10");
    EXPECT_EQ(amount.fontname, "Arial");
    // With no true rule, the column's own font text applies: Tahoma, size 9, clGreen, not bold.
    // The 9 replaces the 10 in the column record.
    EXPECT_EQ(w->Getcellfontstr(2, 2), "Green,,9");
    EXPECT_EQ(amount.fontname, "Tahoma");
    w->StringGrid->Cells(2, 2).clear();  // an empty cell keeps the font as it is
    // The new colour shows whether the record is left alone: had the font text been applied again,
    // the answer would be Green. The 9 is still there from the call before.
    amount.fontcolor = "clNavy";
    EXPECT_EQ(w->Getcellfontstr(2, 2), "Navy,,9");
  });
}

// A rule written as a comparison holds when the comparison does ("1").
TEST_F(GridHtml, ComparisonFontRuleOfAValueCell) {
  InChild([&] {
    XmlDoc fonts;
    fonts.LoadXml("<a22><c textstyle=\"Arial,t,f,f,clRed\">secret = {x}</c></a22>");
    TColData& amount = *q->Cols[1];
    amount.cellFont = fonts.Root();
    amount.font = "~@Tahoma,9,clGreen,x,False,False,False,False}";
    auto w = Writer(false);
    // Guards the test's own data: the rule compares with x, which row 1 of the grid holds and row
    // 2, with y, does not. A change to the shared grid fails here instead of in the font checks.
    ASSERT_EQ(w->StringGrid->Cells(3, 1), "x");
    EXPECT_EQ(w->Getcellfontstr(2, 1), "Red,T,10");
    EXPECT_EQ(w->Getcellfontstr(2, 2), "Green,,9");
  });
}

TEST_F(GridHtml, UnknownColourFailsTheSpreadsheetLayoutOnly) {
  InChild([&] {
    q->Cols[0]->fontcolor = "NoSuchColour";
    auto page = Writer(false);
    // The page layout accepts a colour name that it cannot resolve; the same column then makes the
    // spreadsheet layout fail.
    EXPECT_NO_THROW(Write(*page, "ok.htm"));
    auto sheet = Writer(true);
    try {
      Write(*sheet, "bad.htm");
      // FAIL() returns from the enclosing lambda and does not throw, so the catch below cannot
      // swallow it.
      FAIL() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unable to create a html file");
    }
    auto unwritable = Writer(false);
    // A missing parent folder fails the page layout too, so this error does not depend on the
    // colour.
    EXPECT_THROW(unwritable->SaveAsHtmlFile("v", (dir / "no" / "such" / "f.htm").string()), std::exception);
  });
}

// The file is one the mail names: a FIFO, a link out or an own file there fails the writer at
// once and is left as it was; a plain file beside them is written.
TEST_F(GridHtml, AFifoALinkOrAnOwnFileIsNeverWritten) {
  InChild([&] {
    const test::TempFolder outside;
    WriteStringToFile(outside.Path() + "aim.htm", "OUTSIDE");
    const std::string fifo = (dir / "pipe.htm").string(), link = (dir / "out.htm").string();
    const std::string own = (dir / "own.htm").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink((outside.Path() + "aim.htm").c_str(), link.c_str()), 0);
    WriteStringToFile(own, "OWN");
    RegisterOwnFile(own);
    for (const std::string& target : {fifo, link, own}) {
      // Opening a FIFO for writing normally blocks until a reader appears, and there is none here.
      // The time limit turns such a wait into a failed check instead of a hung test run.
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        auto w = Writer(false);
        w->SaveAsHtmlFile("salesview", target);
        return "written";
      });
      EXPECT_TRUE(run.Returned) << target << ": still waiting";
      EXPECT_EQ(run.Text, "raised: Unable to create a html file") << target;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // is_symlink looks at the link itself, so this would fail if the link had been replaced by a
    // plain file. The next check covers the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileToString(outside.Path() + "aim.htm"), "OUTSIDE");
    EXPECT_EQ(ReadFileToString(own), "OWN");
    auto w = Writer(false);
    EXPECT_NE(Write(*w, "plain.htm").find("<title>salesview</title>"), std::string::npos);
  });
}

// The job carries the view as an IMailReportView. The second base is what gives access to the
// engine, through Engine(); OtherView below has no such base, and a job that carries it is
// refused.
struct EngineView : IMailReportView, TFennicQueryMailView {
  explicit EngineView(TFennicQuery& e) : engine(e) {}
  std::string Setting(const std::string&) override { return ""; }
  std::string RePlaceCaption(const std::string& t, const std::string&) override { return t; }
  std::string QueryCaption() override { return ""; }
  TFennicQuery& Engine() override { return engine; }
  TFennicQuery& engine;
};
struct OtherView : IMailReportView {
  std::string Setting(const std::string&) override { return ""; }
  std::string RePlaceCaption(const std::string& t, const std::string&) override { return t; }
  std::string QueryCaption() override { return ""; }
};

TEST_F(GridHtml, MailWriterRegistrationWritesTheAttachment) {
  InChild([&] {
    // The registration has to come first, since GridToHtmlWriter() hands back the writer
    // registered here.
    RegisterGridToHtmlWriter();
    const auto grid = Grid();
    EngineView view(*q);
    TGridHtmlJob job;
    job.iview = &view;
    job.ZnProvider = s->qrv.get();
    // The job gets a plain pointer to the grid, so the local owner must live until the writer has
    // returned.
    job.Grid = grid.get();
    job.Heading1 = "Mailed";
    job.QName = "salesview";
    job.FileName = (dir / "mail.htm").string();
    GridToHtmlWriter()(job);
    const std::string html = ReadUtf16(job.FileName);
    EXPECT_NE(html.find("<title>salesview</title>"), std::string::npos);
    EXPECT_NE(html.find(">Mailed</font></h4>"), std::string::npos);

    OtherView other;
    // The job is otherwise the one that just succeeded, apart from the file name, so the exception
    // comes from the view.
    job.iview = &other;
    job.FileName = (dir / "other.htm").string();
    EXPECT_THROW(GridToHtmlWriter()(job), std::exception);
    RegisterGridToHtml(nullptr);
  });
}

// A real browser opens the UTF-16 file and shows the grid's texts.
TEST_F(GridHtml, BrowserReadsThePage) {
  InChild([&] {
    auto w = Writer(false);
    // The literal is split after \xA9 because a hex escape takes in all the hex digits that
    // follow, and the a of "ans" is one.
    w->Heading1 = "Ventes \xC3\xA0 Orl\xC3\xA9" "ans";
    const std::string file = (dir / "browser.htm").string();
    w->SaveAsHtmlFile("salesview", file);
    const std::string out = (dir / "dom.txt").string();
    const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + file + "' > '" + out +
                            "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
    const std::string dom = ReadFileToString(out);
    // The dump is markup written out again by the browser, so < appears as &lt; and a no-break
    // space as &nbsp;. The cell a<b c is expected as a&lt;b&nbsp;c, which shows that its blank was
    // written as a no-break space.
    for (const char* text : {"Ventes \xC3\xA0 Orl\xC3\xA9" "ans", "City", "Amount", "a&lt;b&nbsp;c", "(1,234.50)",
                             "Grand", "The end"})
      EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
    EXPECT_EQ(dom.find("Secret"), std::string::npos);
  });
}

}  // namespace
}  // namespace qrv::test
