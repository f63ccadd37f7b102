#include "print/uWordApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "evaluator/uWordDocFactory.h"
#include "print/WordTestUtil.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

using test::MakeDocx;
using test::ReadDocx;

class WordAppTest : public ::testing::Test {
 protected:
  std::unique_ptr<IWordApp> NewApp(TWordLayout layout = {}) {
    TDocxWordOptions o;
    o.Layout = layout;
    o.SpoolFolder = dir / "spool";
    o.Trace = [this](const std::string& line) { traces.push_back(line); };
    return NewDocxWordApp(o);
  }
  std::string Fixture(const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    MakeDocx(dir, path, body);
    return path;
  }
  test::TempFolder dir;
  std::vector<std::string> traces;
};

TEST_F(WordAppTest, AMarkerSplitOverThreeRunsIsFoundAndTakesTheFirstRunsFormat) {
  const std::string path = Fixture("t.docx",
                                   "p = d.add_paragraph('Dear ')\n"
                                   "r = p.add_run('~cu'); r.bold = True\n"
                                   "p.add_run('sto'); p.add_run('mer'); p.add_run(', hello')\n");
  auto app = NewApp();
  app->DocumentsOpen(path);
  WordRange r = app->ActiveDocument()->Range();
  ASSERT_TRUE(r->FindExecute("~*>"));
  EXPECT_EQ(r->Text(), "~customer");
  r->SetText("Smith");
  r->Collapse(0);
  EXPECT_FALSE(r->FindExecute("~*>"));
  app->ActiveDocument()->SaveAs(dir / "out.docx");
  const auto doc = ReadDocx(dir, dir / "out.docx");
  const auto& p = doc["body"][0];
  EXPECT_EQ(p["p"], "Dear Smith, hello");
  bool smithBold = false;
  for (const auto& run : p["runs"])
    if (run["t"] == "Smith") smithBold = run["b"];
  EXPECT_TRUE(smithBold);
}

// What "~*>" finds in a paragraph: the tilde and the shortest run up to a word end.
TEST_F(WordAppTest, TheMarkerPatternEndsAtTheEndOfAWord) {
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"Total ~qty.", "~qty"},       {"(~a_b) done", "~a_b"}, {"at the end ~name", "~name"},
      {"~x y", "~x"},                {"~ qty2, rest", "~ qty2"}, {"~#amount", "~#amount"},
  };
  auto app = NewApp();
  for (const Case& c : cases) {
    WordRange all = app->DocumentsAdd()->Range();
    all->InsertAfter(c.text);
    WordRange r = app->ActiveDocument()->Range();
    ASSERT_TRUE(r->FindExecute("~*>")) << c.text;
    EXPECT_EQ(r->Text(), c.found) << c.text;
    r->SetText("V");
    EXPECT_EQ(app->ActiveDocument()->Range()->Text(),
              std::string(c.text).replace(std::string(c.text).find(c.found), std::string(c.found).size(), "V") + "\r");
  }
}

TEST_F(WordAppTest, TheFooterBracketSpansParagraphsAndTables) {
  const std::string path = Fixture("f.docx",
                                   "d.add_paragraph('body ~x')\n"
                                   "d.add_paragraph('~footer start')\n"
                                   "t = d.add_table(rows=1, cols=2); t.cell(0,0).text = 'a'; t.cell(0,1).text = 'b'\n"
                                   "d.add_paragraph('close ~footerend')\n"
                                   "d.add_paragraph('after')\n");
  auto app = NewApp();
  app->DocumentsOpen(path);
  WordRange r = app->ActiveDocument()->Range();
  ASSERT_TRUE(r->FindExecute("~footer*~footerend"));
  EXPECT_EQ(r->Text(), "~footer start\ra\ab\aclose ~footerend");
  EXPECT_EQ(r->TablesCount(), 1);
}

TEST_F(WordAppTest, ASavedFileReadsBackWithItsTextAndTables) {
  const std::string path = Fixture("g.docx",
                                   "d.add_paragraph('Invoice ~no')\n"
                                   "t = d.add_table(rows=2, cols=2)\n"
                                   "t.cell(0,0).text = 'Item'; t.cell(0,1).text = 'Qty'\n"
                                   "t.cell(1,0).text = '~item'; t.cell(1,1).text = '~qty'\n"
                                   "from docx.enum.table import WD_ROW_HEIGHT_RULE\n"
                                   "t.rows[1].height = Pt(14); t.rows[1].height_rule = WD_ROW_HEIGHT_RULE.EXACTLY\n");
  auto app = NewApp();
  app->DocumentsOpen(path);
  WordDocument doc = app->ActiveDocument();
  ASSERT_EQ(doc->TablesCount(), 1);
  WordTable t = doc->Range()->TablesItem(1);
  EXPECT_EQ(t->RowsCount(), 2);
  EXPECT_EQ(t->ColumnsCount(), 2);
  EXPECT_EQ(t->RowsItem(1)->HeightRule(), 0);
  EXPECT_EQ(t->RowsItem(2)->HeightRule(), 2);
  // A new row before row 2 copies its properties with empty cells.
  auto added = t->RowsAdd(t->RowsItem(2).get());
  EXPECT_EQ(t->RowsCount(), 3);
  EXPECT_EQ(added->HeightRule(), 2);
  EXPECT_EQ(t->Cell(2, 1)->Range()->Text(), "\a");
  t->Cell(2, 1)->Range()->InsertAfter("Pen");
  t->Cell(2, 2)->Range()->InsertAfter("4");
  // Markers inside cells are found and replaced as in the body.
  WordRange r = doc->Range();
  std::vector<std::string> names;
  while (r->FindExecute("~*>")) {
    names.push_back(r->Text());
    r->SetText(names.back() == "~no" ? "42" : names.back() == "~item" ? "Ink" : "9");
    r->Collapse(0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"~no", "~item", "~qty"}));
  // Saved under the name as given, ".doc" included, as Office Open XML.
  doc->SaveAs(dir / "filled.doc");
  const auto back = ReadDocx(dir, dir / "filled.doc");
  ASSERT_EQ(back["body"].size(), 3u);
  EXPECT_EQ(back["body"][0]["p"], "Invoice 42");
  const auto& rows = back["body"][1]["table"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0]["text"], "Item");
  EXPECT_EQ(rows[1][0]["text"], "Pen");
  EXPECT_EQ(rows[1][1]["text"], "4");
  EXPECT_EQ(rows[2][0]["text"], "Ink");
  EXPECT_EQ(rows[2][1]["text"], "9");
  const std::string txt = test::Docx2Txt(dir / "filled.doc");
  EXPECT_NE(txt.find("Invoice 42"), std::string::npos) << txt;
  EXPECT_NE(txt.find("Ink"), std::string::npos) << txt;
  // The template itself is unchanged.
  EXPECT_EQ(ReadDocx(dir, path)["body"][0]["p"], "Invoice ~no");
}

TEST_F(WordAppTest, RangesCopyCutAndPasteTablesAndKeepTheirPlaceThroughEdits) {
  const std::string path = Fixture("c.docx",
                                   "d.add_paragraph('A')\n"
                                   "t = d.add_table(rows=2, cols=2)\n"
                                   "for i, c in enumerate(['1', '2', '3', '4']): t.cell(i // 2, i % 2).text = c\n"
                                   "d.add_paragraph('B')\n");
  auto app = NewApp();
  WordDocument doc = app->DocumentsOpen(path, false, true);
  EXPECT_EQ(doc->Range()->Text(), "A\r1\a2\a3\a4\aB\r");
  WordRange b = doc->Range();
  ASSERT_TRUE(b->FindExecute("B"));
  EXPECT_EQ(b->FirstParagraphStart(), b->Start());
  // A copy of the table after a page break at the end.
  doc->TablesItem(1)->Range()->Copy();
  WordRange end = doc->Range();
  end->Collapse(0);
  end->InsertBreak(7);
  end->Collapse(0);
  end->Paste();
  ASSERT_EQ(doc->TablesCount(), 2);
  EXPECT_EQ(doc->TablesItem(2)->Cell(2, 2)->Range()->Text(), "4\a");
  // Text put before a range moves it; the range still covers its text.
  WordRange start = doc->Range();
  start->Collapse(1);
  start->InsertBefore("X");
  EXPECT_EQ(start->Text(), "X");
  EXPECT_EQ(b->Text(), "B");
  // Cutting the first table and deleting a row of the second.
  WordTable first = doc->TablesItem(1);
  first->Range()->Cut();
  ASSERT_EQ(doc->TablesCount(), 1);
  WordTable second = doc->TablesItem(1);
  second->RowsItem(1)->Delete();
  EXPECT_EQ(second->RowsCount(), 1);
  EXPECT_EQ(second->Cell(1, 1)->Range()->Text(), "3\a");
  EXPECT_EQ(b->Text(), "B");
  // The cut table is on the clipboard.
  WordRange into = doc->Range();
  into->Collapse(1);
  into->Paste();
  EXPECT_EQ(doc->TablesCount(), 2);
  // Opened read-only: Save is refused, SaveAs writes a new file.
  EXPECT_THROW(doc->Save(), EOleError);
  doc->SaveAs(dir / "c2.docx");
  const auto back = ReadDocx(dir, dir / "c2.docx");
  int tables = 0;
  for (const auto& e : back["body"]) tables += e.contains("table") ? 1 : 0;
  EXPECT_EQ(tables, 2);
  EXPECT_NE(test::Docx2Txt(dir / "c2.docx").find("XA"), std::string::npos);
}

TEST_F(WordAppTest, TheLayoutModelCountsLinesAndPages) {
  auto app = NewApp(TWordLayout{10, 40, 6.0});
  WordDocument doc = app->DocumentsAdd();
  WordRange r = doc->Range();
  r->InsertAfter(std::string(100, 'x'));
  EXPECT_EQ(r->ComputeStatistics(1), 3);
  EXPECT_EQ(doc->PagesCount(), 1);
  r->Collapse(0);
  r->InsertBreak(7);
  r->Collapse(0);
  r->InsertAfter("next");
  EXPECT_EQ(doc->PagesCount(), 2);
  r->Select();
  EXPECT_EQ(doc->SelectionInformation(3), 2);
  EXPECT_EQ(doc->Range()->ComputeStatistics(2), 2);
  // A row takes its tallest cell: 60 points at 6 points a character hold 10 characters a line.
  WordRange end = doc->Range();
  end->Collapse(0);
  WordTable t = doc->TablesAdd(*end, 1, 2);
  t->Cell(1, 1)->SetWidth(60);
  t->Cell(1, 2)->SetWidth(60);
  t->Cell(1, 1)->Range()->InsertAfter(std::string(25, 'y'));
  t->Cell(1, 2)->Range()->InsertAfter("z");
  EXPECT_EQ(t->Range()->ComputeStatistics(1), 3);
  EXPECT_DOUBLE_EQ(t->Cell(1, 1)->Width(), 60);
  // Nine lines fill most of the page: the next row of three lines starts page 3.
  WordRange tail = doc->Range();
  tail->Collapse(0);
  tail->InsertAfter(std::string(40 * 6, 'w'));
  auto row = t->RowsAdd(nullptr);
  t->Cell(2, 1)->Range()->InsertAfter(std::string(25, 'v'));
  EXPECT_EQ(doc->PagesCount(), 3);
}

TEST_F(WordAppTest, TheModelsPagesAreSavedAsPageBreaksAndReadBackTheSame) {
  auto app = NewApp(TWordLayout{4, 10, 6.0});
  WordDocument doc = app->DocumentsAdd();
  WordRange r = doc->Range();
  // Lines 1-3, then 25 characters over lines 4-6: the page turns inside the paragraph.
  r->InsertAfter("one\rtwo\rthree\r" + std::string(25, 'x') + "\rafter");
  WordRange end = doc->Range();
  end->Collapse(0);
  WordTable t = doc->TablesAdd(*end, 3, 1);
  for (int row = 1; row <= 3; ++row) t->Cell(row, 1)->Range()->InsertAfter("r" + std::to_string(row));
  WordRange tail = doc->Range();
  tail->Collapse(0);
  tail->InsertAfter("end");
  // A statistic of the first paragraph lays out only that far; the page count then needs the rest.
  WordRange first = doc->Range();
  first->SetEnd(3);
  EXPECT_EQ(first->ComputeStatistics(2), 1);
  const int pages = doc->PagesCount();
  ASSERT_EQ(pages, 3);
  doc->SaveAs(dir / "pages.docx");
  // What a reader sees: a page break run inside the long paragraph, "page break before" on the
  // second row of the table.
  static const char* script = R"PY(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    brs = sum(1 for b in p._p.iter(qn('w:br')) if b.get(qn('w:type')) == 'page')
    out.append('%s:%d:%d' % (p.text, brs, 1 if p.paragraph_format.page_break_before else 0))
for row in d.tables[0].rows:
    p = row.cells[0].paragraphs[0]
    out.append('%s:%d' % (p.text, 1 if p.paragraph_format.page_break_before else 0))
print(' '.join(out))
)PY";
  const std::string seen = test::RunPython(dir, script, "'" + std::string(dir / "pages.docx") + "'");
  // (python-docx gives a break in a paragraph's text as a line feed.)
  EXPECT_EQ(seen, "one:0:0 two:0:0 three:0:0 " + std::string(10, 'x') + "\n" + std::string(15, 'x') +
                      ":1:0 after:0:0 end:0:0 r1:0 r2:1 r3:0\n");
  // Read back, the document has the same pages, and saving it again adds no break.
  WordDocument back = app->DocumentsOpen(dir / "pages.docx");
  EXPECT_EQ(back->PagesCount(), pages);
  back->SaveAs(dir / "again.docx");
  EXPECT_EQ(test::RunPython(dir, script, "'" + std::string(dir / "again.docx") + "'"), seen);
}

TEST_F(WordAppTest, AWholeDocumentPastedIntoANewOneBringsItsStylesPageAndFooter) {
  const std::string path = Fixture("tpl.docx",
                                   "from docx.enum.style import WD_STYLE_TYPE\n"
                                   "d.styles.add_style('QrvBody', WD_STYLE_TYPE.PARAGRAPH)\n"
                                   "d.add_paragraph('Hello ~name', style='QrvBody')\n"
                                   "d.sections[0].page_width = Inches(7)\n"
                                   "d.sections[0].footer.paragraphs[0].text = 'Page footer'\n");
  auto app = NewApp();
  app->DocumentsOpen(path);
  app->ActiveDocument()->ContentCopy();
  app->ActiveDocument()->Close();
  WordDocument doc = app->DocumentsAdd();
  WordRange r = doc->Range();
  r->Collapse(1);
  r->Paste();
  r->Collapse(0);
  EXPECT_EQ(doc->Range()->Text(), "Hello ~name\r");
  doc->SaveAs(dir / "new.docx");
  const auto back = ReadDocx(dir, dir / "new.docx");
  EXPECT_EQ(back["body"][0]["p"], "Hello ~name");
  EXPECT_EQ(back["footer"], "Page footer");
  EXPECT_EQ(back["page_width"], 7 * 1440);
  bool styled = false;
  for (const auto& s : back["styles"]) styled = styled || s == "QrvBody";
  EXPECT_TRUE(styled);
  // Each application object has a clipboard of its own.
  auto other = NewApp();
  WordRange o = other->DocumentsAdd()->Range();
  o->InsertAfter("other");
  o->Copy();
  WordRange again = app->DocumentsAdd()->Range();
  again->Paste();
  EXPECT_EQ(app->ActiveDocument()->Range()->Text(), "Hello ~name\r");
}

TEST_F(WordAppTest, ProtectionPrintingAndTheApplicationsOtherCalls) {
  auto app = NewApp();
  WordDocument doc = app->DocumentsAdd();
  doc->Range()->InsertAfter("Protected text");
  doc->Protect(2);
  doc->PrintOut(false, false, 0);
  doc->SaveAs(dir / "p.docx");
  EXPECT_EQ(ReadDocx(dir, dir / "p.docx")["protection"], "forms");
  ASSERT_TRUE(std::filesystem::exists(dir / "spool"));
  int spooled = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "spool")) {
    ++spooled;
    EXPECT_EQ(ReadDocx(dir, e.path().string())["body"][0]["p"], "Protected text");
  }
  EXPECT_EQ(spooled, 1);
  EXPECT_EQ(app->BackGroundPrintingStatus(), 0);
  app->ShowDialog(88);
  EXPECT_EQ(traces.size(), 2u);  // the spooled copy and the dialog
  // Save writes to the name saved under; Documents.Close(0) closes all without saving.
  doc->Range()->InsertAfter(" again");
  doc->Save();
  EXPECT_EQ(ReadDocx(dir, dir / "p.docx")["body"][0]["p"], "Protected text again");
  app->DocumentsClose(0);
  EXPECT_THROW(app->ActiveDocument(), EOleError);
  EXPECT_THROW(doc->Range(), EOleError);
  EXPECT_THROW(app->DocumentsOpen(dir / "missing.docx"), EOleError);
  app->Quit(0);
}

TEST_F(WordAppTest, TheFactoryOfWordApplicationMakesTheObjectOrSaysWordIsNotInstalled) {
  struct Case {
    const char* progId;
    TWordAppFactory make;
  } cases[] = {
      {"excel.application", {}},
      {"word.application", [] { return std::unique_ptr<IWordApp>(); }},
  };
  for (const Case& c : cases) {
    try {
      CreateOleObject(c.progId, c.make);
      FAIL() << c.progId;
    } catch (const EOleError& e) {
      EXPECT_STREQ(e.what(), "Word not installed");
    }
  }
  try {
    CreateOleObject("Word.Application", []() -> std::unique_ptr<IWordApp> { throw std::runtime_error("no licence"); });
    FAIL();
  } catch (const EOleError& e) {
    EXPECT_STREQ(e.what(), "Word not installed (no licence)");
  }
  EXPECT_NE(CreateOleObject("WORD.APPLICATION"), nullptr);
}

TEST_F(WordAppTest, TheEvaluatorsNewDocumentIsAFileAWordReaderOpens) {
  RegisterWordDocumentsForEvaluator();
  const std::string path = dir / "new.doc";
  auto doc = WordDocumentFactory()();
  doc->SaveAs(path);
  doc->Close();
  const nlohmann::json read = ReadDocx(dir, path);
  EXPECT_TRUE(read.contains("body")) << read.dump();
  SetWordDocumentFactory({});
}

// Without a spool folder set, a print goes into a folder of the program's own made in the
// temporary folder (0700), never into one planted at the fixed name; the copy is 0600.
TEST_F(WordAppTest, APrintWithoutASpoolFolderGoesIntoAFolderOfTheProgramsOwn) {
  // A temporary folder of the test's own, with a link planted at the name a fixed spool folder
  // would have.
  const std::string tmp = dir / "tmp", elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, tmp + "/qrv-word-spool");
  const char* was = std::getenv("TMPDIR");
  const std::string before = was ? was : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  TDocxWordOptions o;
  o.Trace = [this](const std::string& line) { traces.push_back(line); };
  auto app = NewDocxWordApp(o);
  WordDocument doc = app->DocumentsAdd();
  doc->Range()->InsertAfter("Printed text");
  doc->PrintOut(false, false, 0);
  if (was)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_FALSE(traces.empty());
  const std::string file = traces.back().substr(traces.back().find('/'));
  struct stat st;
  ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string folder = std::filesystem::path(file).parent_path().string();
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), tmp);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));  // nothing went through the planted link
  EXPECT_EQ(ReadDocx(dir, file)["body"][0]["p"], "Printed text");
}

}  // namespace
}  // namespace qrv
