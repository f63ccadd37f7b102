#include <gtest/gtest.h>

#include <filesystem>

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
  const auto pages = ReadPages(dir / "out/collected.docx")["pages"];
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Text(pages[0]), "Page 1 to |");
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

TEST_F(MSWordBulkTest, AFailureEndsWordAndLaterRecordsReportIt) {
  dbm->gf->IsService = true;
  EXPECT_FALSE(word.StartBulkPrint(dir / "Docs/missing.docx", false));
  EXPECT_FALSE(word.PrintJobException.empty());
  EXPECT_EQ(word.wordapp, nullptr);
  EXPECT_FALSE(word.DoBulkPrint());
  EXPECT_EQ(word.PrintJobException, "Word is not started for this bulk print");
  const auto log = LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("\\app\\admin\\uMSWord\\StartBulkPrint - "), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("\\uMSWord\\DoBulkPrint - Word is not started"), std::string::npos) << log[1];
}

}  // namespace
}  // namespace qrv
