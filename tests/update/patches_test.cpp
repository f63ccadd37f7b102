// Patch script files found in real folders and handed to the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::CaptureUpdateSession;

// Places script files in the folders of an update session and checks which of them the manager
// finds and hands on. CheckforPatches looks for the 10.1 and 10.2 scripts above the project's
// version in the folder of its engine, keeps the found paths in PatchFiles and returns false when
// one it seeks is missing. ExecutePatchFilesList then passes those paths in order to the
// RunPatches event, so the search has to come first. Progress, messages and trace lines are read
// from the session, which the tests clear before the call they examine.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "select 1 from dual;\n";
}

TEST(Patches, BothFilesOfTheProjectsEngineInVersionOrder) {
  auto u = CaptureUpdateSession("oracle");
  const std::string folder = u->gf().StartPath + "QrvDefStructs/Oracle/Patches/ScriptsForUpgrade/";
  Touch(folder + "oracle_UpgradeScripts_10.1.sql");
  Touch(folder + "oracle_UpgradeScripts_10.2.sql");
  auto m = u->Manager("9.9.0.0", "9.0");
  u->ClearTrace();
  u->feedback.Calls.clear();
  EXPECT_TRUE(m->CheckforPatches());
  EXPECT_EQ(m->PatchFiles(), (std::vector<std::string>{folder + "oracle_UpgradeScripts_10.1.sql",
                                                       folder + "oracle_UpgradeScripts_10.2.sql"}));
  EXPECT_EQ(u->s->trace, (std::vector<std::string>{">> Updating version 10.1", ">> Updating version 10.2"}));
  // Two files give three progress calls, so the count of calls is not the count of files.
  EXPECT_EQ(u->feedback.Calls, (std::vector<std::string>{"progress: 1", "progress: 2", "progress: 3"}));

  std::vector<std::string> ran;
  // The event only records the path; no script is executed here.
  m->RunPatches = [&](const std::string& path) { ran.push_back(path); };
  m->ExecutePatchFilesList();
  EXPECT_EQ(ran, m->PatchFiles());
  // an error of the event ends the list
  ran.clear();
  m->RunPatches = [&](const std::string& path) {
    ran.push_back(path);
    throw std::runtime_error("ORA-00900");
  };
  // The exception leaves ExecutePatchFilesList unchanged in type, and the second path is never
  // passed on, hence the single entry in ran.
  EXPECT_THROW(m->ExecutePatchFilesList(), std::runtime_error);
  EXPECT_EQ(ran.size(), 1u);
}

TEST(Patches, OnlyTheVersionsAboveTheProjectAreSought) {
  auto u = CaptureUpdateSession("oracle");
  const std::string folder = u->gf().StartPath + "QrvDefStructs/Oracle/Patches/ScriptsForUpgrade/";
  Touch(folder + "oracle_UpgradeScripts_10.2.sql");
  {
    auto m = u->Manager("10.1.0.0", "9.0");
    u->ClearTrace();
    EXPECT_TRUE(m->CheckforPatches());
    EXPECT_EQ(m->PatchFiles(), std::vector<std::string>{folder + "oracle_UpgradeScripts_10.2.sql"});
    EXPECT_EQ(u->s->trace, std::vector<std::string>{">> Updating version 10.2"});
  }
  {
    auto m = u->Manager("10.2.0.0", "9.0");
    u->ClearTrace();
    u->feedback.Calls.clear();
    EXPECT_TRUE(m->CheckforPatches());
    EXPECT_TRUE(m->PatchFiles().empty());
    EXPECT_TRUE(u->s->trace.empty());
    EXPECT_TRUE(u->feedback.Calls.empty());
  }
}

TEST(Patches, MissingFilesAreNamedInOneMessage) {
  auto u = CaptureUpdateSession("ms sql");
  const std::string folder = u->gf().StartPath + "QrvDefStructs/MS SQL/Patches/ScriptsForUpgrade/";
  // without the engine's folder nothing is made
  EXPECT_FALSE(u->Manager("9.9.0.0", "9.0")->CheckforPatches());
  EXPECT_FALSE(fs::exists(u->gf().StartPath + "QrvDefStructs"));
  // Only the engine's own folder is made here; the Patches levels below it are left to the next
  // search.
  fs::create_directories(u->gf().StartPath + "QrvDefStructs/MS SQL");
  auto m = u->Manager("9.9.0.0", "9.0");
  u->feedback.Calls.clear();
  EXPECT_FALSE(m->CheckforPatches());
  EXPECT_TRUE(fs::is_directory(folder));  // made when missing
  std::vector<std::string> messages;
  for (const auto& call : u->feedback.Calls)
    if (call.rfind("message: ", 0) == 0) messages.push_back(call.substr(9));
  // A single entry proves that both names share one message instead of one message per file.
  EXPECT_EQ(messages, std::vector<std::string>{"Following files are missing under " + folder +
                                               "\r\rms sql_UpgradeScripts_10.1.sql\rms sql_UpgradeScripts_10.2.sql"
                                               "\r\rPlease place the files to continue the process."});
  // an unattended run reads them in the error log
  EXPECT_NE(u->s->ErrorLog().find("\\uUpdateMgr\\CheckforPatches - Following files are missing under " + folder),
            std::string::npos)
      << u->s->ErrorLog();
  // in service mode the message cannot be shown: the result still says it
  TServiceFeedback service;
  // The manager takes a pointer to this local object, so the object has to live as long as the
  // manager reports through it.
  m->pb = &service;
  EXPECT_FALSE(m->CheckforPatches());
  // a folder named like a script is no script
  fs::create_directories(folder + "ms sql_UpgradeScripts_10.1.sql");
  Touch(folder + "ms sql_UpgradeScripts_10.2.sql");
  auto m2 = u->Manager("9.9.0.0", "9.0");
  EXPECT_FALSE(m2->CheckforPatches());
  // A false result does not empty the list: the script that was found stays in PatchFiles although
  // the other is missing.
  EXPECT_EQ(m2->PatchFiles(), std::vector<std::string>{folder + "ms sql_UpgradeScripts_10.2.sql"});
}

TEST(Patches, MariaDbLooksInTheMySqlFolderUnderItsOwnName) {
  auto u = CaptureUpdateSession("mariadb");
  const std::string folder = u->gf().StartPath + "QrvDefStructs/MySQL/Patches/ScriptsForUpgrade/";
  Touch(folder + "mariadb_UpgradeScripts_10.1.sql");
  Touch(folder + "mariadb_UpgradeScripts_10.2.sql");
  // A decoy in the same folder: it has a sought version but the prefix of the other engine, and
  // must not be listed.
  Touch(folder + "mysql_UpgradeScripts_10.2.sql");
  auto m = u->Manager("9.9.0.0", "9.0");
  EXPECT_TRUE(m->CheckforPatches());
  EXPECT_EQ(m->PatchFiles(), (std::vector<std::string>{folder + "mariadb_UpgradeScripts_10.1.sql",
                                                       folder + "mariadb_UpgradeScripts_10.2.sql"}));
}

TEST(Patches, PostgreSqlUsesTheFolderUnderTheCurrentFolder) {
  auto u = CaptureUpdateSession("postgre");
  // The current folder belongs to the whole process, so it is remembered here and put back at the
  // end for the tests that follow.
  const fs::path before = fs::current_path();
  const std::string cwd = u->gf().StartPath + "cwd";
  fs::create_directories(cwd);
  fs::current_path(cwd);
  auto m = u->Manager("10.1.0.0", "9.0");
  EXPECT_FALSE(m->CheckforPatches());
  EXPECT_TRUE(fs::is_directory(cwd + "/Patches/ScriptsForUpgrade"));
  Touch(cwd + "/Patches/ScriptsForUpgrade/postgre_UpgradeScripts_10.2.sql");
  auto m2 = u->Manager("10.1.0.0", "9.0");
  EXPECT_TRUE(m2->CheckforPatches());
  // The path is relative, so it leads to the file only while the current folder is still cwd.
  EXPECT_EQ(m2->PatchFiles(), std::vector<std::string>{"Patches/ScriptsForUpgrade/postgre_UpgradeScripts_10.2.sql"});
  // Reached even when a check above fails, because EXPECT, unlike ASSERT, does not leave the test.
  fs::current_path(before);
}

}  // namespace
}  // namespace qrv
