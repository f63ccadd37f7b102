/*
 * Drives bulk printing, where many records are collected into one Word document. StartBulkPrint
 * opens the template and reads the settings, each DoBulkPrint adds a record from the evaluator's
 * current variables, and EndBulkPrint closes the job. A failed start leaves its reason in
 * PrintJobException, which later records report again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "print/WordTemplateFixture.h"

namespace qrv {
namespace {

using test::WordTemplateTest;

struct MSWordBulkTest : WordTemplateTest {};

TEST_F(MSWordBulkTest, StartBulkPrintReadsItsSettings) {
  const std::string doc = Template("inv.docx", "d.add_paragraph('~a')");
  struct Case {
    std::string caption, grid;
    int capCol;
    std::string gridTables;
  };
  // StartBulkPrint puts a comma at each end of GridTables, so the bare list is set again before
  // every start: "inv" becomes ",inv," and an empty list ",,". An empty caption column gives -1.
  for (const Case& c : {Case{"", "inv", -1, ",inv,"}, Case{"3", "", 3, ",,"}}) {
    eval.RegisterVar("TotalCaptionColumn", 'c', c.caption);
    word.GridTables = c.grid;
    ASSERT_TRUE(word.StartBulkPrint(doc, false)) << word.PrintJobException;
    EXPECT_EQ(word.CapCol, c.capCol);
    EXPECT_EQ(word.GridTables, c.gridTables);
    EXPECT_EQ(word.NoCommas, "");
    word.EndBulkPrint();
  }
}

TEST_F(MSWordBulkTest, TheFieldListComesFromTheEvaluatorWithoutARecordStore) {
  const std::string doc = Template("inv.docx", "d.add_paragraph('Page ~pageno to ~cust')");
  dbm->gf->IsService = true;
  word.SaveFile = dir / "out/collected.docx";
  ASSERT_TRUE(word.StartBulkPrint(doc, false)) << word.PrintJobException;
  ASSERT_TRUE(word.DoBulkPrint()) << word.PrintJobException;  // no variables: only pageno
  eval.RegisterVar("cust", 'c', "Acme");
  ASSERT_TRUE(word.DoBulkPrint()) << word.PrintJobException;
  // The job is still open here, so the collected document must already be on disk when DoBulkPrint
  // returns.
  const auto pages = ReadPages(dir / "out/collected.docx")["pages"];
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Text(pages[0]), "Page 1 to |");
  // Both records print page 1: ~pageno starts again with each record instead of counting through
  // the collected document.
  EXPECT_EQ(Text(pages[1]), "Page 1 to Acme|");
  // In service mode nothing is shown.
  calls.clear();
  EXPECT_TRUE(word.PreviewBulkPrintDoc());
  EXPECT_TRUE(word.AutoQuit);
  EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
  word.EndBulkPrint();
  EXPECT_EQ(calls, (std::vector<std::string>{"clear clipboard", "quit"}));
}

TEST_F(MSWordBulkTest, WithoutASaveFileAServiceCollectsIntoThePreviewFile) {
  const std::string doc = Template("inv.docx", "d.add_paragraph('No ~n')");
  dbm->gf->IsService = true;
  // The session number becomes part of the preview name: 7 and inv.docx give Prv7inv.docx.
  dbm->gf->SesCount = 7;
  ASSERT_TRUE(word.StartBulkPrint(doc, false)) << word.PrintJobException;
  for (const char* n : {"1", "2"}) {
    eval.RegisterVar("n", 'c', n);
    ASSERT_TRUE(word.DoBulkPrint()) << word.PrintJobException;
  }
  word.EndBulkPrint();
  const auto pages = ReadPages(dir / "Prv7inv.docx")["pages"];
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Text(pages[0]) + Text(pages[1]), "No 1|No 2|");
}

// The records after a failed start fail with the start's own reason: a template that is not
// there, or one that is no Word document.
TEST_F(MSWordBulkTest, AFailureEndsWordAndLaterRecordsReportIt) {
  dbm->gf->IsService = true;
  const std::string notZip = dir / "Docs/plain.docx";
  std::filesystem::create_directories(dir / "Docs");
  // The temporary stream closes at the end of this statement, so the text is on disk before Word
  // is asked to open it.
  std::ofstream(notZip) << "plain text, no archive";
  struct Case {
    std::string doc, reason;
  } cases[] = {
      {dir / "Docs/missing.docx", "Sorry, we couldn't find your file. Was it moved, renamed, or deleted? (" +
                                      (dir / "Docs/missing.docx") + ")"},
      {notZip, "Not a Word document: the file " + notZip + " cannot be opened (Not a zip archive)"},
  };
  size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_FALSE(word.StartBulkPrint(c.doc, false));
    EXPECT_EQ(word.PrintJobException, c.reason);
    EXPECT_EQ(word.wordapp, nullptr);
    EXPECT_FALSE(word.DoBulkPrint());
    EXPECT_EQ(word.PrintJobException, c.reason);
    const auto log = LogLines();
    ASSERT_EQ(log.size(), lines + 2);
    EXPECT_NE(log[lines].find("\\app\\admin\\uMSWord\\StartBulkPrint - " + c.reason), std::string::npos) << log[lines];
    EXPECT_NE(log[lines + 1].find("\\uMSWord\\DoBulkPrint - " + c.reason), std::string::npos) << log[lines + 1];
    lines = log.size();
  }
}

}  // namespace
}  // namespace qrv
