// Files of the import named by job rows and variables, and the import's own files, against a
// hostile writer of those rows: a folder outside the places, one reached through ".." or a
// link, a link or FIFO planted at a file's name. Each is refused naming it and nothing changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "import/uImport.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::WriteFile;

struct ImportPlacesTest : ::testing::Test {
  void SetUp() override {
    g.StartPath = start.Path() + "/";
    fs::create_directories(g.StartPath + "Temp");
    fs::create_directories(listed.Path() + "/scripts");
    ParseLocalProps("<root><importfolders>" + listed.Path() + "</importfolders></root>", g.ZnProps);
    g.LocalProps = g.ZnProps.Root();
    WriteFile(outside / "aim.txt", "kept");
  }

  test::TempFolder start, listed, outside;
  TGeneralFunctions g;
};

// The script file of an Oracle script import lies in the folder its job names (QrvDbDirPath),
// held to the import's places: the start folder and the folders of importfolders.
TEST_F(ImportPlacesTest, TheOracleScriptFileIsWrittenOnlyInsideTheImportPlaces) {
  EXPECT_EQ(WriteOracleScriptFile(g, "", "s1", "insert 1\n"), g.StartPath + "Temp/s1.txt");
  EXPECT_EQ(ReadFile(g.StartPath + "Temp/s1.txt"), "insert 1\n");
  EXPECT_EQ(WriteOracleScriptFile(g, listed.Path() + "/scripts/", "s2", "insert 2\n"),
            listed.Path() + "/scripts/s2.txt");
  EXPECT_EQ(ReadFile(listed.Path() + "/scripts/s2.txt"), "insert 2\n");

  fs::create_symlink(outside.Path(), g.StartPath + "linked");
  fs::create_symlink(outside / "aim.txt", g.StartPath + "Temp/planted.txt");
  ASSERT_EQ(::mkfifo((g.StartPath + "Temp/pipe.txt").c_str(), 0600), 0);
  struct Case {
    std::string folder, name, refusal;
  } const cases[] = {
      {outside.Path() + "/", "aim", "outside the places"},
      {g.StartPath + "Temp/../../" + fs::path(outside.Path()).filename().string() + "/", "aim", "outside the places"},
      {g.StartPath + "linked/", "aim", "is a symbolic link"},
      {g.StartPath + "Temp/", "planted", "is a symbolic link"},
      {g.StartPath + "Temp/", "pipe", "is a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + c.name);
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      return WriteOracleScriptFile(g, c.folder, c.name, "drop table x\n");
    });
    EXPECT_TRUE(run.Returned) << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << run.Text;
  }
  EXPECT_EQ(ReadFile(outside / "aim.txt"), "kept");
  EXPECT_FALSE(fs::exists(outside / "aim.txt.txt"));
  EXPECT_TRUE(fs::is_fifo(g.StartPath + "Temp/pipe.txt"));
}

}  // namespace
}  // namespace qrv
