#include "platform/uDataFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/uOwnFiles.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Every file below `dir` (links as their target text) with its content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink())
      files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      files[it->path().string()] = test::ReadFile(it->path().string());
  }
  return files;
}

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qrv_data_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    start_ = dir_ + "/start/";
    listed_ = dir_ + "/listed/";
    outside_ = dir_ + "/outside/";
    for (const std::string& d : {start_, listed_, outside_, start_ + "RapidImportLog"}) fs::create_directories(d);
    WriteStringToFile(start_ + "znapps.xml", "<connections/>");
    WriteStringToFile(start_ + "RapidImportLog/old.txt", "an earlier run's log");
    WriteStringToFile(listed_ + "orders.csv", "a,b\n1,2\n");
    WriteStringToFile(outside_ + "secret.txt", "outside text\n");
    RegisterOwnFile(start_ + "znapps.xml");
    RegisterOwnFolder(start_ + "RapidImportLog");
    places_ = TDataPlaces::Folders({start_, listed_});
  }
  // The register is the process's: folders of finished tests stay until the end, so that no
  // later file gets the inode of a file registered before.
  void TearDown() override { test::RemoveAtExit(dir_); }
  std::string Refusal(const std::string& path) {
    try {
      TDataFile::Open(path, places_, "The job file");
    } catch (const EPathError& e) {
      return e.what();
    }
    return "";
  }

  std::string dir_, start_, listed_, outside_;
  TDataPlaces places_ = TDataPlaces::AnyPlace();
};

TEST_F(DataFilesTest, OpenReadsTheCheckedFileEvenWhenTheNameIsReplaced) {
  TDataFile f = TDataFile::Open(listed_ + "orders.csv", places_);
  EXPECT_EQ(f.Size(), 8u);
  EXPECT_TRUE(f.IsAt(listed_ + "orders.csv"));
  fs::remove(listed_ + "orders.csv");
  fs::create_symlink(outside_ + "secret.txt", listed_ + "orders.csv");
  EXPECT_FALSE(f.IsAt(listed_ + "orders.csv"));
  EXPECT_EQ(test::ReadFile(f.ReadPath()), "a,b\n1,2\n");
}

TEST_F(DataFilesTest, OpenRefusesWhatIsNoPlainDataFileOfThePlaces) {
  fs::create_symlink(listed_ + "orders.csv", listed_ + "link.csv");
  fs::create_symlink(outside_ + "secret.txt", listed_ + "out.csv");
  fs::create_directories(listed_ + "sub");
  fs::create_hard_link(start_ + "znapps.xml", listed_ + "hard.csv");
  fs::create_hard_link(start_ + "RapidImportLog/old.txt", listed_ + "oldlog.csv");
  WriteStringToFile(listed_ + "keys.pwd", "x");
  ASSERT_EQ(::mkfifo((listed_ + "fifo.csv").c_str(), 0600), 0);
  fs::create_symlink(outside_, listed_ + "linked");
  struct Case {
    std::string name, refusal;
  } const cases[] = {
      {"link.csv", "is a symbolic link"},
      {"out.csv", "is a symbolic link"},
      {"sub", "The job file <l>sub is not a regular file"},
      {"fifo.csv", "The job file <l>fifo.csv is not a regular file"},
      {"hard.csv", "one of the program's own files"},
      {"oldlog.csv", "one of the program's own files"},
      {"keys.pwd", "one of the program's own files"},
      {"missing.csv", "Cannot open file <l>missing.csv: No such file or directory"},
      {"linked/secret.txt", "lies outside the folders it may be read from"},
      {"../outside/secret.txt", "lies outside the folders it may be read from"},
      {"orders.csv", ""},
  };
  for (const Case& c : cases) {
    std::string want = c.refusal;
    if (auto at = want.find("<l>"); at != std::string::npos) want.replace(at, 3, listed_);
    const std::string got = Refusal(listed_ + c.name);
    if (want.empty())
      EXPECT_EQ(got, "") << c.name;
    else
      EXPECT_NE(got.find(want), std::string::npos) << c.name << ": " << got;
  }
  // Devices and procfs files are refused at once, also in any place.
  for (const char* p : {"/dev/zero", "/dev/null", "/proc/self/environ"})
    EXPECT_THROW(TDataFile::Open(p, TDataPlaces::AnyPlace()), EPathError) << p;
  EXPECT_NO_THROW(TDataFile::Open(outside_ + "secret.txt", TDataPlaces::AnyPlace()));
}

TEST_F(DataFilesTest, MoveRenamesIntoARealFolderKeepingTheName) {
  fs::create_directories(listed_ + "Success");
  WriteStringToFile(listed_ + "Success/orders.csv", "an older job's file");
  MoveDataFile(listed_ + "orders.csv", "Success", places_);
  EXPECT_FALSE(fs::exists(listed_ + "orders.csv"));
  EXPECT_EQ(test::ReadFile(listed_ + "Success/orders.csv"), "a,b\n1,2\n");
  fs::create_directories(listed_ + "sub");
  WriteStringToFile(listed_ + "sub/x.csv", "x");
  MoveDataFile(listed_ + "sub/x.csv", "Fail", places_);
  EXPECT_EQ(test::ReadFile(listed_ + "sub/Fail/x.csv"), "x");
}

// Across devices (here a second mount of another folder as Success/) the file is copied into a
// new file there, renamed onto its name and only then removed; no part file is left.
TEST_F(DataFilesTest, AMoveAcrossDevicesCopiesThenRemoves) {
  fs::create_directories(outside_ + "store");
  fs::create_directories(listed_ + "Success");
  WriteStringToFile(outside_ + "store/orders.csv", "an older job's file");
  const test::TBindMount mount(outside_ + "store", listed_ + "Success");
  if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (the case needs mount rights)";
  MoveDataFile(listed_ + "orders.csv", "Success", places_);
  EXPECT_FALSE(fs::exists(listed_ + "orders.csv"));
  EXPECT_EQ(test::ReadFile(outside_ + "store/orders.csv"), "a,b\n1,2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_ + "store"), fs::directory_iterator()), 1);
}

// A link where the move would go, whatever it points at, fails the move naming it; nothing
// outside the listed folder changes and the file stays.
TEST_F(DataFilesTest, ALinkOnTheWayFailsTheMoveNamingIt) {
  WriteStringToFile(outside_ + "orders.csv", "outside's own");
  struct Case {
    std::string what;
    std::function<void()> plant;
    std::string file, folder, named;
  } const cases[] = {
      {"Success a link", [&] { fs::create_symlink(outside_, listed_ + "Success"); }, "orders.csv", "Success",
       listed_ + "Success"},
      {"Success a link to the start folder", [&] { fs::create_symlink(start_, listed_ + "Success"); },
       "znapps.xml", "Success", listed_ + "Success"},
      {"a folder below the place a link",
       [&] {
         fs::create_symlink(outside_, listed_ + "sub");
       },
       "sub/orders.csv", "Fail", listed_ + "sub"},
      {"the name in Success a link",
       [&] {
         fs::create_directories(listed_ + "Success");
         fs::create_symlink(outside_ + "orders.csv", listed_ + "Success/orders.csv");
       },
       "orders.csv", "Success", listed_ + "Success/orders.csv"},
      {"the file itself a link",
       [&] { fs::create_symlink(outside_ + "orders.csv", listed_ + "link.csv"); }, "link.csv", "Success",
       listed_ + "link.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(listed_);
    fs::create_directories(listed_);
    WriteStringToFile(listed_ + "orders.csv", "a,b\n1,2\n");
    WriteStringToFile(listed_ + "znapps.xml", "a job's file named like the connection file");
    c.plant();
    const auto outsideBefore = Snapshot(outside_), startBefore = Snapshot(start_), listedBefore = Snapshot(listed_);
    try {
      MoveDataFile(listed_ + c.file, c.folder, places_);
      ADD_FAILURE() << "moved";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot(outside_), outsideBefore);
    EXPECT_EQ(Snapshot(start_), startBefore);
    EXPECT_EQ(Snapshot(listed_), listedBefore);
  }
}

TEST_F(DataFilesTest, MoveRefusesPlacesAndOwnFiles) {
  EXPECT_THROW(MoveDataFile(outside_ + "secret.txt", "Success", places_), EPathError);
  EXPECT_FALSE(fs::exists(outside_ + "Success"));
  EXPECT_THROW(MoveDataFile(start_ + "znapps.xml", "Success", places_), EPathError);
  EXPECT_TRUE(fs::exists(start_ + "znapps.xml"));
  EXPECT_THROW(EnsureDataFolder(start_, "RapidImportLog/x", places_), EPathError);
}

TEST_F(DataFilesTest, RemoveTakesOnlyDataFilesAndLinksThemselves) {
  fs::create_symlink(outside_ + "secret.txt", listed_ + "link.csv");
  EXPECT_TRUE(RemoveDataFile(listed_ + "link.csv", places_));
  EXPECT_TRUE(fs::exists(outside_ + "secret.txt"));
  EXPECT_TRUE(RemoveDataFile(listed_ + "orders.csv", places_));
  EXPECT_FALSE(RemoveDataFile(listed_ + "orders.csv", places_));
  EXPECT_THROW(RemoveDataFile(start_ + "znapps.xml", places_), EPathError);
  EXPECT_THROW(RemoveDataFile(outside_ + "secret.txt", places_), EPathError);
  EXPECT_TRUE(fs::exists(start_ + "znapps.xml"));
}

TEST_F(DataFilesTest, FoldersMeetingOwnFilesAreRefused) {
  fs::create_directories(outside_ + "deep/er");
  fs::create_hard_link(start_ + "znapps.xml", outside_ + "deep/er/copy.xml");
  fs::create_directories(listed_ + "plain");
  fs::create_directories(dir_ + "/keys/deep");
  WriteStringToFile(dir_ + "/keys/deep/stored.pwd", "a password file no one registered");
  struct Case {
    std::string folder;
    bool refused;
  } const cases[] = {
      {dir_, true},                            // above the start folder
      {start_, true},                          // holds the connection file
      {start_ + "RapidImportLog", true},       // an own folder
      {start_ + "RapidImportLog/sub", true},   // inside one
      {outside_, true},                        // holds a hard link of an own file
      {dir_ + "/keys", true},                  // holds a stored password file
      {listed_, false},
      {listed_ + "plain", false},
  };
  for (const Case& c : cases) {
    if (c.refused)
      EXPECT_THROW(CheckFolderForData(c.folder), EPathError) << c.folder;
    else
      EXPECT_NO_THROW(CheckFolderForData(c.folder)) << c.folder;
  }
}

}  // namespace
}  // namespace qrv
