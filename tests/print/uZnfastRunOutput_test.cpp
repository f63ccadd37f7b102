// The output names by format, the folder rules and the list checks of a report-designer run.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "print/uZnfastRun.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

TEST(ZnfastRunNames, FileNameOfEachFormatByTheGivenName) {
  struct Case {
    const char* format;
    const char* given;
    const char* expected;
    // The flag expected back from the call: true where the given name lacked the ending that
    // belongs to the format word, as "inv" does under pdf. An empty name takes the report name and
    // gives false.
    bool withoutExt;
  };
  // A name that carries the format word as its ending is cut at its first dot, so "x.y.docx"
  // becomes "x.docx" and "r.v2.msword" becomes "r.doc".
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
    // The flag starts as the opposite of the expected value, so a call that left it untouched
    // would fail in every row.
    bool without = !c.withoutExt;
    EXPECT_EQ(ZnExportFileName(ZnExportOf(c.format), "invoice", c.given, c.format, without), c.expected)
        << c.format << " " << c.given;
    EXPECT_EQ(without, c.withoutExt) << c.format << " " << c.given;
  }
}

TEST(ZnfastRunNames, FormatWordsAndTheirExports) {
  // Blanks and case do not matter here, while the file name rule above compares the format word
  // exactly.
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
  // The leading pair of slashes survives because it marks a network share; later runs of slashes
  // shrink to one.
  EXPECT_EQ(NormaliseOutputFolder("//server//share/out/"), "//server/share/out/");

  test::TempFolder dir;
  const TDataPlaces places = TDataPlaces::Folders({dir.Path()});
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "//out/", places), dir.Path() + "/out/PDF/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/PDF"));
  // A last folder ending in "pdf", in any case, is taken as the PDF folder, so "mypdf" gets no
  // "PDF/" below it.
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "/mypdf/", places), dir.Path() + "/mypdf/");
  EXPECT_EQ(ServicePdfFolder(dir.Path() + "/Pdf", places), dir.Path() + "/Pdf/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Pdf"));
}

TEST(ZnfastRunNames, ListEntriesMustNotBeEmpty) {
  EXPECT_NO_THROW(TZnfastRun::CheckListEntries({"1", "2"}, "recordid"));
  try {
    TZnfastRun::CheckListEntries({"1", "  "}, "recordid");
    // FAIL records the failure and returns, so a call that throws nothing cannot pass unnoticed.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Recordid not defined to create the print document.");
  }
  try {
    // The second argument selects the message: "report" speaks of the print form, "recordid" of
    // the record.
    TZnfastRun::CheckListEntries({"", "inv"}, "report");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Print form not defined to create the print document.");
  }
}

}  // namespace
}  // namespace qrv
