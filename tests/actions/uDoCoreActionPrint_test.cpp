// The print tasks' helpers that need no print dispatcher: the record ids of selected rows, file
// names without extension, the copies into the print-file folder and the refusals before a
// dispatcher is made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "platform/uPaths.h"
#include "platform/uStringGrid.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

using Strings = std::vector<std::string>;

class PrintHelpers : public test::ActionPgTest {
 protected:
  void Rows(const Strings& headings, const std::vector<Strings>& rows) {
    act->SelectedRowList = std::make_unique<TStringGrid>();
    TStringGrid& g = *act->SelectedRowList;
    g.SetColCount(static_cast<int>(headings.size()));
    g.SetRowCount(static_cast<int>(rows.size()) + 1);
    g.FixedRows = 1;
    for (size_t c = 0; c < headings.size(); ++c) g.Cells(static_cast<int>(c), 0) = headings[c];
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) g.Cells(static_cast<int>(c), static_cast<int>(r) + 1) = rows[r][c];
  }
};

TEST_F(PrintHelpers, SelectedRowsGiveTheirIdsWithAndWithoutRepeats) {
  act->iviewtable = "sale";
  Rows({"name", "SALEID", "recordid", "F_PrintFormName"}, {{"a", "5", "x", "inv"}, {"b", "5", "y", "inv2"}, {"c", "7", "z", "note"}});
  Strings ids{"7"}, forms;
  act->GetSelectedRecordIds(ids);
  EXPECT_EQ(ids, (Strings{"7", "5"})) << "ids already held are not added again";
  ids.clear();
  act->GetSelectedRecordIdsAndForms(ids, forms);
  EXPECT_EQ(ids, (Strings{"5", "5", "7"}));
  EXPECT_EQ(forms, (Strings{"inv", "inv2", "note"}));

  // Without a report-view table the id column is "recordid"; no form column gives no forms.
  act->iviewtable.clear();
  Rows({"saleid", "RecordId"}, {{"1", "9"}, {"2", "9"}});
  ids.clear();
  forms.clear();
  act->GetSelectedRecordIds(ids);
  EXPECT_EQ(ids, (Strings{"9"}));
  ids.clear();
  act->GetSelectedRecordIdsAndForms(ids, forms);
  EXPECT_EQ(ids, (Strings{"9", "9"}));
  EXPECT_TRUE(forms.empty());

  // No id column: nothing.
  Rows({"name"}, {{"a"}});
  ids.clear();
  act->GetSelectedRecordIds(ids);
  act->GetSelectedRecordIdsAndForms(ids, forms);
  EXPECT_TRUE(ids.empty());
}

TEST_F(PrintHelpers, FileNamesLoseTheirExtensionFromTheFirstDot) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"label.frx", "label"}, {"a.b.pdf", "a"}, {"plain", "plain"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(TDoCoreAction::FileNameWithoutExt(c.in), c.out) << c.in;
}

TEST_F(PrintHelpers, CopiesGoIntoTheFormsFolderOfThePrintFilePath) {
  const std::string dir = Dir();
  ForceDirectories(dir + "out/PDF");
  WriteStringToFile(dir + "out/one.pdf", "1");
  WriteStringToFile(dir + "out/PDF/two.pdf", "2");
  WriteStringToFile(dir + "out/three.doc", "3");
  act->transid = "sale";
  // No variable: no copy.
  act->CopyToPrintFilePath(dir + "out/one.pdf", "12", false);
  EXPECT_FALSE(DirectoryExists(dir + "copies"));

  act->CoreParser->RegisterVar("Qrv_PrintFilePath", 'c', dir + "copies/deep");
  act->CopyToPrintFilePath(dir + "out/one.pdf", "12", false);
  EXPECT_EQ(ReadFileToString(dir + "copies/deep/sale/12_one.pdf"), "1");
  act->CopyToPrintFilePath(dir + "out/missing.pdf", "12", false);
  EXPECT_FALSE(FileExists(dir + "copies/deep/sale/12_missing.pdf"));

  // Several: ".pdf" names are looked for in the PDF folder, others beside the file.
  act->CopyToPrintFilePath(dir + "out/two.pdf|three.doc|nothere.doc", "4", true);
  EXPECT_EQ(ReadFileToString(dir + "copies/deep/sale/4_two.pdf"), "2");
  EXPECT_EQ(ReadFileToString(dir + "copies/deep/sale/4_three.doc"), "3");
  EXPECT_FALSE(FileExists(dir + "copies/deep/sale/4_nothere.doc"));

  // A FIFO or a link at a copy's name is refused at once naming it (each case ended after a
  // second), never written through.
  const std::string fifo = dir + "copies/deep/sale/7_one.pdf", link = dir + "copies/deep/sale/8_one.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(dir + "out/three.doc", link);
  struct Case {
    const char* prefix;
    std::string refusal;
  } const cases[] = {{"7", fifo + " is a FIFO: nothing is written to it"},
                     {"8", link + " is a symbolic link: nothing is written to it"}};
  for (const Case& c : cases) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      act->CopyToPrintFilePath(dir + "out/one.pdf", c.prefix, false);
      return "copied";
    });
    EXPECT_TRUE(run.Returned) << c.prefix << ": " << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.prefix << ": " << run.Text;
  }
  EXPECT_EQ(ReadFileToString(dir + "out/three.doc"), "3");
}

// The print-file folder a variable names is held to the print places: outside them, through
// ".." or through a link out of the start folder, or through a link inside it, the copy is
// refused naming it, no folder is made and the files there stay as they were.
TEST_F(PrintHelpers, APrintFilePathOutsideThePrintPlacesIsRefusedAndMakesNoFolder) {
  const std::string dir = Dir();
  ForceDirectories(dir + "out");
  WriteStringToFile(dir + "out/one.pdf", "1");
  const test::TempFolder outside;
  const std::string out = outside.Path();
  ForceDirectories(out + "sale");
  WriteStringToFile(out + "sale/12_one.pdf", "KEPT");
  std::filesystem::create_symlink(out, dir + "away");
  ForceDirectories(dir + "real");
  std::filesystem::create_symlink(dir + "real", dir + "inlink");
  const std::string escape = dir + "../" + std::filesystem::path(dir).parent_path().filename().string() + "-escape";
  act->transid = "sale";
  struct Case {
    std::string root, refusal;
  } const cases[] = {
      {out, "is outside the start folder and the folders of printfolders"},
      {escape, "is outside the start folder and the folders of printfolders"},
      {dir + "away", "is outside the start folder and the folders of printfolders"},
      {dir + "inlink/copies", "is a symbolic link"},
  };
  for (const Case& c : cases) {
    act->CoreParser->RegisterVar("Qrv_PrintFilePath", 'c', c.root);
    std::string outcome = "copied";
    try {
      act->CopyToPrintFilePath(dir + "out/one.pdf", "12", false);
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.root << ": " << outcome;
  }
  // A record id that would lead the copy's name out of the form's folder is refused too.
  act->CoreParser->RegisterVar("Qrv_PrintFilePath", 'c', dir + "copies");
  try {
    act->CopyToPrintFilePath(dir + "out/one.pdf", "../../x", false);
    ADD_FAILURE() << "copied under a record id that is no plain name";
  } catch (const EPathError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a bare file name"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "x_one.pdf"));
  EXPECT_EQ(ReadFileToString(out + "sale/12_one.pdf"), "KEPT");
  EXPECT_FALSE(std::filesystem::exists(escape));
  EXPECT_FALSE(std::filesystem::exists(dir + "real/copies"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "inlink"));
  std::error_code ignored;
  std::filesystem::remove_all(escape, ignored);
}

TEST_F(PrintHelpers, EmptyFormsAreRefusedBeforeAnyDispatcherIsMade) {
  EXPECT_EQ(act->DoPdf("", "", "x", "t", "", "", ""), "");
  EXPECT_NE(act->msgnode.find("No PDF Template has been selected."), std::string::npos);
  EXPECT_EQ(act->DoPrintForm("", ""), "opendocument,");
  EXPECT_NE(act->msgnode.find("Print form Template should not be left empty"), std::string::npos);
  EXPECT_EQ(act->DoPreviewForm("fastreport", "", "", ""), "opendocument,No Print Doc Template has been selected.");
  EXPECT_EQ(act->DoPdf("fastreport", "", "", "", "", "", ""), "No Print Doc Template has been selected.");
  EXPECT_EQ(act->DoPrintForm("other", "inv"), "opendocument,");
  // Without a registered dispatcher the bulk job keeps its error and raises nothing.
  EXPECT_EQ(act->BulkPrinting(), "");
  EXPECT_EQ(act->errmsg, "No print dispatcher is registered");
}

}  // namespace
}  // namespace qrv
