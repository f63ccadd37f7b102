/*
 * Prints Word templates through single FillDoc calls and reads the resulting documents back.
 * Template builds a document from a few Python lines, AddToList and Rows queue the field values,
 * and SaveFile, ForMail, GridTables and the service flag steer where and how the result is
 * written. FillDoc reports failure through PrintJobException, and it empties the field list, so
 * values are queued anew for each print that needs them. One further test loads expression sets
 * from real database engines without filling a document.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "database/LiveDb.h"
#include "print/WordTemplateFixture.h"

namespace qrv {
namespace {

using FillDocTest = test::WordTemplateTest;

const char* kLetter =
    "d.add_paragraph('Dear ~name. Ref ~unknown end')\n"
    "d.add_paragraph('Amounts ~amount ~tax ~total')\n";

TEST_F(FillDocTest, ATemplateWithoutMarkersIsSavedUnchanged) {
  const std::string tpl = Template("plain.docx",
                                   "d.add_paragraph('Hello world')\n"
                                   "t = d.add_table(rows=2, cols=2)\n"
                                   "for i, c in enumerate(['a', 'b', 'c', 'd']): t.cell(i // 2, i % 2).text = c\n"
                                   "d.add_paragraph('Bye')\n");
  word.SaveFile = dir / "out/plain.docx";
  word.FillDoc(tpl, false);
  EXPECT_EQ(word.PrintJobException, "");
  const auto in = test::ReadDocx(dir, tpl);
  const auto out = test::ReadDocx(dir, word.SaveFile);
  // The parsed bodies are compared, not the bytes of the files, so the package itself may be
  // written differently as long as its content is the same.
  EXPECT_EQ(out["body"].dump(), in["body"].dump());
  EXPECT_TRUE(std::filesystem::exists(tpl));
}

TEST_F(FillDocTest, MarkersAreReplacedKeepingTheCharacterAfterThemAndUnknownNamesVanish) {
  const std::string tpl = Template("letter.docx", kLetter);
  word.AddToList("name", 1, "c", "Smith", 0);
  Rows("amount", "n", {"12345", "99"});
  word.AddToList("tax", 1, "n", "2500", 0);
  // The total is left out of nocommas on purpose: it shows that numeric fields get separators by
  // default, 45678 printing as 45,678, while tax stays 2500.
  word.AddToList("total", 1, "n", "45678", 0);
  eval.RegisterVar("nocommas", 'c', "amount,tax");
  word.SaveFile = dir / "out/letter.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile);
  ASSERT_EQ(pages["pages"].size(), 1u);
  // Outside grid tables a field prints its row 1; amount and tax without separators.
  EXPECT_EQ(Text(pages["pages"][0]), "Dear Smith. Ref  end|Amounts 12345 2500 45,678|");
  // The list is kept with a comma at each end, in the same form bulk printing gives GridTables.
  EXPECT_EQ(word.NoCommas, ",amount,tax,");
  EXPECT_EQ(word.CapCol, -1);
  EXPECT_TRUE(word.fieldlist.empty());  // cleared after the print
}

// A value holding characters XML forbids (U+FFFE, U+FFFF, a surrogate code point as bytes of
// its own) gives a document that opens, with U+FFFD in their place.
TEST_F(FillDocTest, CharactersXmlForbidsInAValueAreWrittenAsReplacementCharacters) {
  const std::string tpl = Template("odd.docx", "d.add_paragraph('Dear ~name end')\n");
  // The literal is split after each escape because B, C and D are hexadecimal digits: written in
  // one piece, \xBE followed by B would be read as a single, too large escape.
  word.AddToList("name", 1, "c", "A\xEF\xBF\xBE" "B\xEF\xBF\xBF" "C\xED\xA0\x80" "D", 0);
  word.SaveFile = dir / "out/odd.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto out = test::ReadDocx(dir, word.SaveFile);
  ASSERT_TRUE(out.is_object() && out.contains("body") && !out["body"].empty()) << out.dump();
  const std::string text = out["body"][0]["p"];
  EXPECT_EQ(text.find("\xEF\xBF\xBE"), std::string::npos);
  // EF BF BD is U+FFFD in UTF-8. The check stops at C and the next one looks only for "D end", so
  // the number of replacement characters standing for the three surrogate bytes is left open.
  EXPECT_EQ(text.rfind("Dear A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C", 0), 0u) << text;
  EXPECT_NE(text.find("D end"), std::string::npos) << text;
}

TEST_F(FillDocTest, WhereTheDocumentGoes) {
  const std::string tpl = Template("inv.docx", kLetter);
  struct Case {
    const char* what;
    bool service, forMail;
    std::string saveFile, expected;
    bool preview;
  } cases[] = {
      {"SaveFile outside mail printing", false, false, dir / "out/a.docx", dir / "out/a.docx", false},
      {"mail with SaveFile", false, true, dir / "out/m.docx", dir / "out/m.docx", false},
      {"mail without SaveFile", false, true, "", dir / "inv.docx", false},
      {"preview", false, false, "", dir / "Prv7inv.docx", true},
      {"service, SaveFile", true, false, dir / "out/s.docx", dir / "out/s.docx", false},
      {"service, mail without SaveFile", true, true, "", dir / "inv.docx", false},
  };
  // The session number shows up only in the preview case, whose file is Prv7inv.docx; mail without
  // a SaveFile keeps the template's plain name.
  dbm->gf->SesCount = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two mail cases write the same inv.docx, so a file left by the earlier one would satisfy the
    // existence check of the later one.
    std::filesystem::remove(c.expected);
    calls.clear();
    dbm->gf->IsService = c.service;
    word.ForMail = c.forMail;
    word.SaveFile = c.saveFile;
    // The previous print emptied the field list; without this line ~name would vanish from the
    // next document.
    word.AddToList("name", 1, "c", "Smith", 0);
    word.FillDoc(tpl, false);
    EXPECT_EQ(word.PrintJobException, "");
    ASSERT_TRUE(std::filesystem::exists(c.expected)) << c.expected;
    // Two blanks stand before "end" because ~unknown is removed while the blanks on both sides of
    // it stay.
    EXPECT_EQ(test::ReadDocx(dir, c.expected)["body"][0]["p"], "Dear Smith. Ref  end");
    const bool previewed = std::find(calls.begin(), calls.end(), "open " + c.expected + " read-only") != calls.end();
    EXPECT_EQ(previewed, c.preview);
    // Word is quit unless it shows the preview to the user.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), c.preview ? 0 : 1);
    // The pointer is null even after a preview: Word is then left running for the user, but this
    // object has let go of it.
    EXPECT_EQ(word.wordapp, nullptr);
  }
  // The template itself is never changed.
  EXPECT_EQ(test::ReadDocx(dir, tpl)["body"][0]["p"], "Dear ~name. Ref ~unknown end");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(FillDocTest, PrintingSpoolsTheDocumentOrShowsTheDialog) {
  const std::string tpl = Template("letter.docx", kLetter);
  word.AddToList("name", 1, "c", "Smith", 0);
  // The second argument chooses printing over saving, so with no SaveFile the filled document is
  // looked for in the spool folder.
  word.FillDoc(tpl, true);
  EXPECT_EQ(word.PrintJobException, "");
  ASSERT_TRUE(std::filesystem::exists(dir / "spool"));
  int spooled = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "spool")) {
    ++spooled;
    EXPECT_EQ(test::ReadDocx(dir, e.path())["body"][0]["p"], "Dear Smith. Ref  end");
  }
  EXPECT_EQ(spooled, 1);
  word.ShowPrintDialog = true;
  calls.clear();
  // No values are queued for this second print, as only the dialog call and the closing of Word
  // are checked.
  word.FillDoc(tpl, true);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "dialog 88"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), 1);
}

TEST_F(FillDocTest, FailuresAreKeptTracedLoggedAndLeaveNoApplicationOpen) {
  const std::string tpl = Template("letter.docx", kLetter);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string docName;
    const char* tag;     // of the trace line and of the error-log line
    const char* logTag;  // the error-log line's own tag when it differs
    const char* message;
  } cases[] = {
      {"TotalCaptionColumn not a number", [&] { eval.RegisterVar("TotalCaptionColumn", 'c', "x"); }, tpl,
       "\\uMSWord\\Init- ", "\\uMSWord\\Init - ", "x"},
      {"no such template", [&] { eval.RegisterVar("TotalCaptionColumn", 'c', ""); }, dir / "missing.docx",
       "\\uMSWord\\Init- ", "\\uMSWord\\Init - ", "missing.docx"},
      {"a folder that does not exist", [&] { word.SaveFile = dir / "no/such/folder/x.docx"; }, tpl,
       "\\uMSWord\\EndPrint- ", "\\uMSWord\\EndPrint- ", "x.docx"},
  };
  for (bool service : {false, true}) {
    dbm->gf->IsService = service;
    // The order of the cases matters, since evaluator variables outlive a print. The first sets
    // TotalCaptionColumn to "x", the second blanks it again so that the missing template is what
    // fails, and the third relies on it still being blank to get as far as saving.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (service ? " (service)" : ""));
      // The log is removed so that each case can expect exactly one line, whatever the earlier
      // cases wrote.
      std::filesystem::remove(dir / "errors.txt");
      feedback.Calls.clear();
      traces.clear();
      calls.clear();
      c.arrange();
      word.AddToList("name", 1, "c", "Smith", 0);
      word.FillDoc(c.docName, false);
      ASSERT_NE(word.PrintJobException, "");
      EXPECT_NE(word.PrintJobException.find(c.message), std::string::npos) << word.PrintJobException;
      const auto log = LogLines();
      ASSERT_EQ(log.size(), 1u);
      // The log line must carry the same text as PrintJobException, right after the tag, so user
      // message, trace and log can be matched with one another.
      EXPECT_NE(log[0].find(std::string(c.logTag) + word.PrintJobException), std::string::npos) << log[0];
      bool traced = false;
      for (const std::string& t : traces)
        traced = traced || t.find("\\app\\admin" + std::string(c.tag) + word.PrintJobException) != std::string::npos;
      EXPECT_TRUE(traced);
      // A message box outside service mode only.
      const std::string box = "message: " + word.PrintJobException;
      EXPECT_EQ(std::count(feedback.Calls.begin(), feedback.Calls.end(), box), service ? 0 : 1);
      // Word is quit exactly once, whether the failure comes while opening the template or while
      // saving the finished document.
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), 1);
      EXPECT_EQ(word.wordapp, nullptr);
      EXPECT_FALSE(std::filesystem::exists(dir / "Prv0letter.docx"));
      // Saving into a missing folder fails and does not create the folder along the way.
      EXPECT_FALSE(std::filesystem::exists(dir / "no"));
      // SaveFile survives a failed print, so the bad path of the third case would otherwise carry
      // over into the service round.
      word.SaveFile.clear();
    }
  }
  // TotalCaptionColumn empty: no caption column.
  eval.RegisterVar("TotalCaptionColumn", 'c', "");
  // The same object prints again after six failures: PrintJobException must be emptied by a new
  // print, not keep the last reason.
  word.FillDoc(tpl, false);
  EXPECT_EQ(word.CapCol, -1);
  EXPECT_EQ(word.PrintJobException, "");
}

TEST_F(FillDocTest, BlankRowsOfAnAutoGrowGridTableAreDeleted) {
  const std::string tpl = Template("grid.docx",
                                   "t = d.add_table(rows=6, cols=2)\n"
                                   "rows = [['Item', 'Amount'], ['~item', '~amount'], ['', ''], ['', ''],\n"
                                   "        ['Total', '~#amount'], ['', '']]\n"
                                   "for r, row in enumerate(rows):\n"
                                   "    for c, v in enumerate(row): t.cell(r, c).text = v\n"
                                   "d.add_paragraph('')\n"
                                   "u = d.add_table(rows=3, cols=1)\n"
                                   "u.cell(0, 0).text = 'kept'\n");
  // With AutoGrow the two items fill rows 1 and 2 of the template's six; blank rows 3 and 5 are
  // deleted, so Total moves up from row 4 to row 3, counting from 0.
  word.AutoGrow = true;
  // A second print reuses the analysis of the first.
  for (int print = 1; print <= 2; ++print) {
    SCOPED_TRACE(print);
    Rows("item", "c", {"Pen", "Ink"});
    Rows("amount", "n", {"3", "4"});
    // "1" picks the first table of the document by its number; the list is set again before each
    // print, together with the rows.
    word.GridTables = "1";
    word.SaveFile = dir / "out/grid.docx";
    word.FillDoc(tpl, false);
    ASSERT_EQ(word.PrintJobException, "");
    const auto tables = Tables(ReadPages(word.SaveFile)["pages"][0]);
    ASSERT_EQ(tables.size(), 2u);
    using Rows2 = std::vector<std::vector<std::string>>;
    // ~#amount prints the sum of the column, 3 + 4 = 7, where ~amount prints one value a row.
    EXPECT_EQ(tables[0], (Rows2{{"Item", "Amount"}, {"Pen", "3"}, {"Ink", "4"}, {"Total", "7"}}));
    // Not a grid table: its blank rows stay.
    EXPECT_EQ(tables[1], (Rows2{{"kept"}, {""}, {""}}));
  }
  EXPECT_EQ(word.TableList.at(0)->OTotalRow, 3);
}


// ---- Expression sets on the real engines ----------------------------------------------------

using ExprSetLive = test::OnEveryEngine;

TEST_P(ExprSetLive, TheSetsLinesReplaceTheListAndItsBeforePrintBlockIsAddedOnce) {
  db().Exec("create table printsexpr (name varchar(60), props text)");
  db().Exec("insert into printsexpr values ('inv.doc', 'a := 1\nb := 2')");
  // The key line with blanks around it: the list does not hold it as such, so the block is
  // added again, trimmed, up to the next line that opens a block.
  db().Exec("insert into printsexpr values ('o''brien.doc', "
            "'x := 1\n  {beforeprintdoc o''brien.doc}  \ny := 2\n{other}\nz := 3')");
  test::LiveManager m(db());
  // No template or Word application is needed here: LoadExprSet works from the manager and the
  // list alone.
  TMSWord word;
  word.dbm = m.dbm.get();
  word.ExprSetList = {"old"};
  word.LoadExprSet("t1", "missing.doc");
  // A document without a stored set leaves the list as it was, so "old" remains until a set is
  // found.
  EXPECT_EQ(word.ExprSetList, std::vector<std::string>{"old"});
  word.LoadExprSet("t1", "inv.doc");
  EXPECT_EQ(word.ExprSetList, (std::vector<std::string>{"a := 1", "b := 2"}));
  // Lines end with CR LF, LF or CR alone.
  db().Exec("insert into printsexpr values ('cr.doc', 'a := 1\rb := 2\r\nc := 3\nd := 4')");
  word.LoadExprSet("t1", "cr.doc");
  // CR LF counts as one line end; taken as two, it would put an empty line between "b := 2" and "c
  // := 3".
  EXPECT_EQ(word.ExprSetList, (std::vector<std::string>{"a := 1", "b := 2", "c := 3", "d := 4"}));
  word.LoadExprSet("t1", "o'brien.doc");
  // The first five entries are the stored lines, blanks kept. The last two are the added block,
  // which stops before "{other}", so "z := 3" appears once. The apostrophe in the name must reach
  // the query intact for the row to be found.
  EXPECT_EQ(word.ExprSetList, (std::vector<std::string>{"x := 1", "  {beforeprintdoc o'brien.doc}  ", "y := 2",
                                                        "{other}", "z := 3", "{beforeprintdoc o'brien.doc}",
                                                        "y := 2"}));
}

QRV_ON_EVERY_ENGINE(ExprSetLive);

TEST_F(FillDocTest, TheFirstDataRowOfAPageStaysHoweverTallItGrows) {
  // 60 points hold 10 characters a line; 80 characters take 8 lines, more than the rows below
  // can give. Moved on, the row would meet the same table on every page: it stays.
  SetLayout(TWordLayout{40, 80, 6.0});
  const std::string tpl = Template("t.docx",
                                   "t = d.add_table(rows=4, cols=1)\n"
                                   "t.cell(0, 0).text = 'Item'; t.cell(1, 0).text = '~item'\n"
                                   "for row in t.rows:\n    row.cells[0].width = Pt(60)\n");
  // The layout's 6.0 points a character give the 10 characters a line. Three rows lie below the
  // heading, so the four values need two pages: three on the first, one on the second.
  Rows("item", "c", {std::string(80, 'w'), "b", "c", "d"});
  word.GridTables = "1";
  word.SaveFile = dir / "out/t.docx";
  word.FillDoc(tpl, false);
  ASSERT_EQ(word.PrintJobException, "");
  const auto pages = ReadPages(word.SaveFile)["pages"];
  ASSERT_EQ(pages.size(), 2u);
  using Rows2 = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Tables(pages[0])[0], (Rows2{{"Item"}, {std::string(80, 'w')}, {"b"}, {"c"}}));
  // The heading is repeated on the second page, and its two unused rows stay blank because
  // AutoGrow is not set in this test.
  EXPECT_EQ(Tables(pages[1])[0], (Rows2{{"Item"}, {"d"}, {""}, {""}}));
}

}  // namespace
}  // namespace qrv
