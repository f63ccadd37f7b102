// The program's own folders below its start folder are never written through a link planted at
// their names: every writer of the file unit refuses, nothing lands outside, the link stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A writer of an own file `file` in the own folder `folder` (both under the start folder); it
// either raises or reports false when it did not write.
struct TWriterCase {
  const char* name;
  std::function<bool(const std::string& folder, const std::string& file)> write;
};

const TWriterCase kWriters[] = {
    {"OpenOwnFile", [](const std::string&, const std::string& file) {
       return OpenOwnFile(file, TWriteMode::kAppend).get() >= 0;
     }},
    {"WriteOwnFile", [](const std::string&, const std::string& file) {
       WriteOwnFile(file, "line\n", TWriteMode::kTruncate);
       return true;
     }},
    {"OpenWorkFile", [](const std::string&, const std::string& file) {
       return OpenWorkFile(file, TWriteMode::kTruncate).get() >= 0;
     }},
    {"ReplaceOwnFile", [](const std::string&, const std::string& file) {
       ReplaceOwnFile(file, "whole");
       return true;
     }},
    {"MakeUniqueFile", [](const std::string& folder, const std::string&) {
       return MakeUniqueFile(folder, "spool-", ".tmp", true).fd.get() >= 0;
     }},
    {"TPendingFile in OpenOwnFolder", [](const std::string& folder, const std::string& file) {
       const TFd at = OpenOwnFolder(folder);
       TPendingFile part(at.get(), ExtractFileName(file));
       WriteAllToFd(part.Fd(), "packed", file);
       return part.Commit(true) == 0;
     }},
    {"MakeOwnTempFolder", [](const std::string& folder, const std::string&) {
       return !MakeOwnTempFolder(folder, "mail.").empty();
     }},
    {"MakeOwnFolders", [](const std::string& folder, const std::string&) {
       MakeOwnFolders(JoinPath(folder, "sub"));
       return true;
     }},
    {"ForceDirectories", [](const std::string& folder, const std::string&) {
       return ForceDirectories(JoinPath(folder, "sub"));
     }},
};

class OwnFolderLinkTest : public ::testing::TestWithParam<TWriterCase> {
 protected:
  void SetUp() override {
    start_ = dir_ / "start";
    outside_ = dir_ / "outside";
    fs::create_directories(start_);
    fs::create_directories(outside_);
    test::WriteFile(outside_ + "/kept.txt", "outside text");
    RegisterOwnFilesBase(start_);
  }
  // Runs the writer; true when it wrote, false when it refused (raised or said so).
  bool Run(const std::string& folder, const std::string& file) {
    try {
      return GetParam().write(folder, file);
    } catch (const EPathError&) {
      return false;
    }
  }
  test::TempFolder dir_;
  std::string start_, outside_;
};

TEST_P(OwnFolderLinkTest, ALinkAtTheOwnFolderIsRefusedAndNothingLandsOutside) {
  const auto before = test::TreeSnapshot(outside_);
  fs::create_directory_symlink(outside_, start_ + "/RapidImportLog");
  EXPECT_FALSE(Run(start_ + "/RapidImportLog", start_ + "/RapidImportLog/log.txt"));
  EXPECT_EQ(test::TreeSnapshot(outside_), before);
  EXPECT_TRUE(fs::is_symlink(start_ + "/RapidImportLog"));
}

TEST_P(OwnFolderLinkTest, ALinkBelowAnOwnFolderIsRefusedToo) {
  const auto before = test::TreeSnapshot(outside_);
  fs::create_directories(start_ + "/Structures");
  fs::create_directory_symlink(outside_, start_ + "/Structures/App");
  EXPECT_FALSE(Run(start_ + "/Structures/App", start_ + "/Structures/App/form.xml"));
  EXPECT_EQ(test::TreeSnapshot(outside_), before);
  EXPECT_TRUE(fs::is_symlink(start_ + "/Structures/App"));
}

TEST_P(OwnFolderLinkTest, ARealOwnFolderIsWritten) {
  fs::create_directories(start_ + "/temp");
  EXPECT_TRUE(Run(start_ + "/temp", start_ + "/temp/batch.ctl"));
  EXPECT_FALSE(test::TreeSnapshot(start_ + "/temp").empty());
}

// The start folder itself may be a link (a service started in a linked folder): taken as it
// resolves, its own folders are written.
TEST_P(OwnFolderLinkTest, AStartFolderReachedThroughALinkIsWritten) {
  const std::string real = dir_ / "real";
  fs::create_directories(real + "/temp");
  fs::create_directory_symlink(real, dir_ / "linked");
  RegisterOwnFilesBase(dir_ / "linked");
  EXPECT_TRUE(Run(dir_ / "linked/temp", dir_ / "linked/temp/batch.ctl"));
  EXPECT_FALSE(test::TreeSnapshot(real + "/temp").empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, OwnFolderLinkTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) {
                           std::string n;
                           for (char c : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

// Removing and renaming an own file never reach through a link at its folder either: the file
// outside stays as it was.
TEST(OwnFolderLinks, RemoveAndRenameDoNotReachThroughALinkedOwnFolder) {
  test::TempFolder dir;
  const std::string start = dir / "start", outside = dir / "outside";
  fs::create_directories(start);
  fs::create_directories(outside);
  test::WriteFile(outside + "/form.xml", "outside text");
  fs::create_directory_symlink(outside, start + "/Structures");
  RegisterOwnFilesBase(start);
  EXPECT_THROW(RemoveOwnFile(start + "/Structures/form.xml"), EPathError);
  EXPECT_THROW(RenameOwnFile(start + "/Structures/form.xml", "other.xml"), EPathError);
  EXPECT_EQ(test::TreeSnapshot(outside), (std::map<std::string, std::string>{{"form.xml", "outside text"}}));
  EXPECT_TRUE(fs::is_symlink(start + "/Structures"));
}

}  // namespace
}  // namespace qrv
