// The parts of a report-designer run that need no engine: output names by format, folder
// rules, list checks, image paths and the printing batch file (run by the real parser).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "database/uDBManager.h"
#include "platform/uProcessLauncher.h"
#include "print/uZnfastRun.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

TEST(ZnfastRunNames, FileNameOfEachFormatByTheGivenName) {
  struct Case {
    const char* format;
    const char* given;
    const char* expected;
    bool withoutExt;
  };
  const Case cases[] = {
      {"pdf", "inv.pdf", "inv.pdf", false},
      {"pdf", "", "invoice.pdf", false},
      {"", "", "invoice.pdf", false},
      {"pdf", "inv", "inv.pdf", true},
      {"pdf", "inv.doc", "inv.pdf", true},
      {"pdf", "INV.PDF", "INV.PDF", false},   // the extension is lower-cased before the match
      {"PDF", "inv.pdf", "inv.pdf", true},    // the format word is matched exactly
      {"html", "inv.pdf", "inv.pdf.html", true},
      {"html", "inv.html", "inv.html", false},
      {"html", "", "invoice.html", false},
      {"docx", "x.docx", "x.docx", false},
      {"docx", "x.y.docx", "x.docx", false},
      {"docx", "x", "x.docx", true},
      {"msword", "", "invoice.doc", false},
      {"msword", "r.doc", "r.doc.doc", true},  // "doc" is not the word msword
      {"msword", "r.v2.msword", "r.doc", false},
      {"xlsx", "", "invoice.xlsx", false},
      {"xlsx", "book", "book.xlsx", true},
      {"xlsx", "book.xlsx", "book.xlsx", false},
  };
  for (const auto& c : cases) {
    bool without = !c.withoutExt;
    EXPECT_EQ(ZnExportFileName(ZnExportOf(c.format), "invoice", c.given, c.format, without), c.expected)
        << c.format << " " << c.given;
    EXPECT_EQ(without, c.withoutExt) << c.format << " " << c.given;
  }
}

TEST(ZnfastRunNames, FormatWordsAndTheirExports) {
  EXPECT_EQ(ZnExportOf(" PDF "), TZnExport::Pdf);
  EXPECT_EQ(ZnExportOf(""), TZnExport::Pdf);
  EXPECT_EQ(ZnExportOf("MsWord"), TZnExport::Rtf);
  EXPECT_EQ(ZnExportOf("docx"), TZnExport::Docx);
  EXPECT_EQ(ZnExportOf("html"), TZnExport::Html);
  EXPECT_EQ(ZnExportOf("xlsx"), TZnExport::Xlsx);
  EXPECT_EQ(ZnExportOf("Dos"), TZnExport::Dos);
  EXPECT_EQ(ZnExportOf("csv"), TZnExport::None);
}

TEST(ZnfastRunNames, OutputFolderNormalisedAndServicePdfFolder) {
  EXPECT_EQ(NormaliseOutputFolder(" /a//b///c/ "), "/a/b/c/");
  EXPECT_EQ(NormaliseOutputFolder("//server//share/out/"), "//server/share/out/");

  test::TempFolder dir;
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "//out/"), dir.Path() + "/out/PDF/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/PDF"));
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "/mypdf/"), dir.Path() + "/mypdf/");
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "/Pdf"), dir.Path() + "/Pdf/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Pdf"));
}

TEST(ZnfastRunNames, ListEntriesMustNotBeEmpty) {
  EXPECT_NO_THROW(TZnfastRun::CheckListEntries({"1", "2"}, "recordid"));
  try {
    TZnfastRun::CheckListEntries({"1", "  "}, "recordid");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Recordid not defined to create the print document.");
  }
  try {
    TZnfastRun::CheckListEntries({"", "inv"}, "report");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Print form not defined to create the print document.");
  }
}

// A runner on a session without a database: the start folder and the traces.
struct ZnfastRunFiles : ::testing::Test {
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
  std::unique_ptr<TZnfastRun> run;
  std::vector<std::string> trace;
  std::string start;

  ZnfastRunFiles() {
    test::WriteFile(dir / "znapps.xml", "<connections/>");
    start = dir.Path() + "/";
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", start);
    dbm->gf->StartPath = start;
    dbm->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    qrv = TZnProvider::create(dbm.get());
    run = std::make_unique<TZnfastRun>(qrv.get());
  }
  std::string Fails(const std::string& details) {
    test::WriteFile(start + "PrinterDetails.txt", details);
    try {
      run->CreatePrintBatchFile(start + "DPfile1.txt");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ZnfastRunFiles, LocalBatchFileIsNewPerCallAndRunsAsAPrintOfTheTextFile) {
  const std::string a = run->CreatePrintBatchFile(start + "DPfileX1.txt");
  const std::string b = run->CreatePrintBatchFile(start + "DPfileX1.txt");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("Handle") && a.ends_with(".bat")) << a;
  EXPECT_EQ(test::ReadFile(start + a), "cd %1\r\ntype DPfileX1.txt >prn\r\n");
  EXPECT_EQ(trace, (std::vector<std::string>{"Dos-filename :" + start + "DPfileX1.txt", "Connecting Local printer... ",
                                             "Dos-filename :" + start + "DPfileX1.txt", "Connecting Local printer... "}));
  const auto steps = ParseBatchText(test::ReadFile(start + a), {});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].Kind, TBatchStep::TKind::ChangeDir);
  EXPECT_EQ(steps[0].Path, "");
  EXPECT_EQ(steps[1].Kind, TBatchStep::TKind::Print);
  EXPECT_EQ(steps[1].Path, "DPfileX1.txt");
  EXPECT_FALSE(std::filesystem::exists(start + "Handle.bat"));
}

TEST_F(ZnfastRunFiles, NetworkBatchFilePrintsToTheShareOfPrinterDetails) {
  test::WriteFile(start + "PrinterDetails.txt", "10.0.0.7\r\nLaser_1\r\n");
  const std::string batch = run->CreatePrintBatchFile(start + "DPfile5.txt");
  EXPECT_TRUE(batch.starts_with("HandleNetworkPrint")) << batch;
  EXPECT_EQ(test::ReadFile(start + batch), "print /d:\\\\10.0.0.7\\Laser_1 " + start + "DPfile5.txt\r\n");
  EXPECT_EQ(trace[1], "Connecting Network printer... ");
  const auto steps = ParseBatchText(test::ReadFile(start + batch), {});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Host, "10.0.0.7");
  EXPECT_EQ(steps[0].Share, "Laser_1");
  EXPECT_EQ(steps[0].Path, start + "DPfile5.txt");
}

TEST_F(ZnfastRunFiles, FaultyPrinterDetailsGiveTheirMessages) {
  EXPECT_EQ(Fails("10.0.0.7\r\n"), "Printer information not found in the file ''PrinterDetails.txt'");
  EXPECT_EQ(Fails(" \r\nLaser\r\n"),
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
  EXPECT_EQ(Fails("host&del x\r\nLaser\r\n"),
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
  EXPECT_EQ(Fails("host\r\n\t\r\n"), "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  EXPECT_EQ(Fails("host\r\nshare\"|x\r\n"),
            "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  EXPECT_EQ(trace.back(), "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_FALSE(e.path().extension() == ".bat") << e.path();
}

TEST_F(ZnfastRunFiles, ImagePathsWithoutAnEvaluatorAreEmptyAndMappingChecksAccess) {
  EXPECT_EQ(run->GetImageServerPath(), "");
  EXPECT_EQ(run->GetImagePath(), "");
  EXPECT_EQ(run->MapNetWorkDrive(start), start);  // no map account: every path is accessible
  dbm->gf->sMapUserName = "u";
  dbm->gf->sMapPassword = "p";
  try {
    run->MapNetWorkDrive(start + "missing/");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "You do not have the access for the path which is used in the report.");
  }
  EXPECT_EQ(run->MapNetWorkDrive(start), start);
}

}  // namespace
}  // namespace qrv
