#include "platform/uOwnFiles.h"
#include "platform/uDataFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "support/InChild.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

class OwnFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qrv_own_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    fs::create_directories(dir_ + "/start/RapidImportLog");
    fs::create_directories(dir_ + "/data");
    WriteStringToFile(dir_ + "/start/znapps.xml", "<connections/>");
    WriteStringToFile(dir_ + "/data/orders.csv", "a,b\n");
  }
  void TearDown() override { test::RemoveAtExit(dir_); }
  // The register is the process's: each test registers in a child (test::RunInChild).
  void RegisterStart() {
    RegisterOwnFile(dir_ + "/start/znapps.xml");
    RegisterOwnFile(dir_ + "/start/tracemsg.txt");  // not written yet
    RegisterOwnFolder(dir_ + "/start/RapidImportLog");
  }
  std::string dir_;
};

TEST_F(OwnFilesTest, TheResolvedFileIsCompared) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_symlink(dir_ + "/start/znapps.xml", dir_ + "/data/link.csv");
    fs::create_hard_link(dir_ + "/start/znapps.xml", dir_ + "/data/hard.csv");
    WriteStringToFile(dir_ + "/data/orders.pwd", "x");
    struct Case {
      std::string path;
      bool own;
    };
    const Case cases[] = {
        {dir_ + "/start/znapps.xml", true},
        {dir_ + "/start//./znapps.xml", true},
        {dir_ + "/data/../start/znapps.xml", true},
        {dir_ + "/data/link.csv", true},  // a symbolic link
        {dir_ + "/data/hard.csv", true},  // another name of the same file
        {dir_ + "/start/tracemsg.txt", true},
        {dir_ + "/start/RapidImportLog/RapidImportErrorlog.txt", true},
        {dir_ + "/start/RapidImportLog", true},
        {dir_ + "/data/orders.pwd", true},  // a stored password file in any folder
        {dir_ + "/data/missing.pwd", true},
        {dir_ + "/data/orders.csv", false},
        {dir_ + "/start/ZNAPPS.XML", false},  // names keep their case
        {dir_ + "/start/RapidImportLogs.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOwnFile(c.path), c.own) << c.path;
  });
}

TEST_F(OwnFilesTest, CheckFileForDataNamesThePathAndNeverTheText) {
  test::RunInChild([&] {
    RegisterStart();
    try {
      CheckFileForData(dir_ + "/start/znapps.xml");
      FAIL() << "the connection file was served";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find(dir_ + "/start/znapps.xml"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("connections"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(CheckFileForData(dir_ + "/data/orders.csv"));
  });
}

TEST_F(OwnFilesTest, KernelFilesAreRefused) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_symlink("/proc/self/environ", dir_ + "/data/env.csv");
    for (const std::string& p : {std::string("/proc/self/environ"), std::string("/proc/../proc/self/status"),
                                 std::string("/sys/kernel/hostname"), dir_ + "/data/env.csv"}) {
      EXPECT_TRUE(IsKernelFile(p)) << p;
      EXPECT_THROW(CheckFileForData(p), EPathError) << p;
    }
    EXPECT_FALSE(IsKernelFile(dir_ + "/data/orders.csv"));
    EXPECT_FALSE(IsKernelFile(dir_ + "/data/new.csv"));
  });
}

// The files of a log or trace folder are the program's own through any other name: a hard
// link elsewhere, or the folder mounted a second time.
TEST_F(OwnFilesTest, AnOwnFolderIsKnownByWhatItHolds) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(dir_ + "/traces/sub");
    WriteStringToFile(dir_ + "/traces/sub/run1.txt", "an earlier run's trace");
    RegisterOwnFolder(dir_ + "/traces");
    fs::create_hard_link(dir_ + "/traces/sub/run1.txt", dir_ + "/data/trace.csv");
    EXPECT_TRUE(IsOwnFile(dir_ + "/data/trace.csv"));
    fs::create_directories(dir_ + "/data/mnt");
    const test::TBindMount mount(dir_ + "/traces", dir_ + "/data/mnt");
    if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (the case needs mount rights)";
    WriteStringToFile(dir_ + "/traces/sub/run2.txt", "this run's trace");
    EXPECT_TRUE(IsOwnFile(dir_ + "/data/mnt/sub/run1.txt"));
    EXPECT_TRUE(IsOwnFile(dir_ + "/data/mnt/sub/run2.txt"));  // written after the folder was registered
  });
}

// A registered name that is gone does not hide its inode's later registration: the file moved
// into a log folder registered since is known there and under its other names.
TEST_F(OwnFilesTest, AnInodeRegisteredAgainKeepsItsNewName) {
  test::RunInChild([&] {
    RegisterStart();
    WriteStringToFile(dir_ + "/start/old.txt", "a log");
    RegisterOwnFile(dir_ + "/start/old.txt");
    fs::create_directories(dir_ + "/logs2");
    fs::rename(dir_ + "/start/old.txt", dir_ + "/logs2/old.txt");
    RegisterOwnFolder(dir_ + "/logs2");
    fs::create_hard_link(dir_ + "/logs2/old.txt", dir_ + "/data/copy.csv");
    EXPECT_TRUE(IsOwnFile(dir_ + "/data/copy.csv"));
  });
}

TEST_F(OwnFilesTest, APathThatCannotBeResolvedIsRefusedSayingSo) {
  test::RunInChild([&] {
    RegisterStart();
    const std::string path = dir_ + "/data/" + std::string(300, 'x') + "/orders.csv";
    try {
      CheckFileForData(path);
      FAIL() << "served";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be resolved"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("own files"), std::string::npos) << e.what();
    }
  });
}

// The version the tests' guard compares: it moves when the register gains or changes an entry,
// never when a registered file or folder is registered again.
TEST_F(OwnFilesTest, TheRegistersVersionMovesOnlyWhenItChanges) {
  WriteStringToFile(dir_ + "/data/moved.txt", "a log");
  const std::string steps = test::RunInChild([&] {
    std::string seen;
    std::uint64_t last = OwnFilesRegisterVersion();
    auto step = [&](const char* name) {
      const std::uint64_t now = OwnFilesRegisterVersion();
      seen += std::string(name) + (now == last ? "=" : "+") + " ";
      last = now;
    };
    RegisterStart();
    step("start");
    RegisterStart();
    step("again");
    RegisterOwnFile(dir_ + "/start//znapps.xml");
    step("another spelling");
    RegisterOwnFile(dir_ + "/start/RapidImportLog/new.txt");  // inside an own folder, not made yet
    step("inside");
    RegisterOwnFile(dir_ + "/data/moved.txt");
    step("file");
    fs::create_directories(dir_ + "/logs2");
    fs::rename(dir_ + "/data/moved.txt", dir_ + "/logs2/moved.txt");
    RegisterOwnFolder(dir_ + "/logs2");  // the file's inode under its new name
    step("folder");
    RegisterOwnFolder(dir_ + "/logs2/");
    step("folder again");
    RegisterOwnFile("");
    step("empty");
    return seen;
  });
  EXPECT_EQ(steps, "start+ again= another spelling= inside= file+ folder+ folder again= empty= ");
}

TEST(FolderList, SplitAndInside) {
  EXPECT_EQ(SplitFolderList(" /a ; ;C:\\in\\x;/b/"), (std::vector<std::string>{"/a", "C:/in/x", "/b/"}));
  EXPECT_TRUE(SplitFolderList("").empty());
  const std::vector<std::string> folders{"/srv/in", "/data/"};
  EXPECT_TRUE(IsPathAtOrInsideAny(folders, "/srv/in"));
  EXPECT_TRUE(IsPathAtOrInsideAny(folders, "/srv/in/sub/f.csv"));
  EXPECT_TRUE(IsPathAtOrInsideAny(folders, "/data/f.csv"));
  EXPECT_FALSE(IsPathAtOrInsideAny(folders, "/srv/input/f.csv"));
  EXPECT_FALSE(IsPathAtOrInsideAny(folders, "/srv/in/../f.csv"));
  EXPECT_FALSE(IsPathAtOrInsideAny({}, "/data/f.csv"));
}

}  // namespace
}  // namespace qrv
