#include "platform/uDataFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/uCsvWriter.h"
#include "platform/uOwnFiles.h"
#include "platform/uWorkbook.h"
#include "support/HangGuard.h"
#include "support/InChild.h"
#include "support/ProgramCopy.h"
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
    places_ = TDataPlaces::Folders({start_, listed_});
  }
  // The register is the process's: each test registers the start folder's own files in a child
  // (test::RunInChild).
  void RegisterStart() {
    RegisterOwnFile(start_ + "znapps.xml");
    RegisterOwnFolder(start_ + "RapidImportLog");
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
  test::RunInChild([&] {
    RegisterStart();
    TDataFile f = TDataFile::Open(listed_ + "orders.csv", places_);
    EXPECT_EQ(f.Size(), 8u);
    EXPECT_TRUE(f.IsAt(listed_ + "orders.csv"));
    fs::remove(listed_ + "orders.csv");
    fs::create_symlink(outside_ + "secret.txt", listed_ + "orders.csv");
    EXPECT_FALSE(f.IsAt(listed_ + "orders.csv"));
    EXPECT_EQ(test::ReadFile(f.ReadPath()), "a,b\n1,2\n");
  });
}

TEST_F(DataFilesTest, OpenRefusesWhatIsNoPlainDataFileOfThePlaces) {
  test::RunInChild([&] {
    RegisterStart();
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
  });
}

TEST_F(DataFilesTest, MoveRenamesIntoARealFolderKeepingTheName) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(listed_ + "Success");
    WriteStringToFile(listed_ + "Success/orders.csv", "an older job's file");
    MoveDataFile(listed_ + "orders.csv", "Success", places_);
    EXPECT_FALSE(fs::exists(listed_ + "orders.csv"));
    EXPECT_EQ(test::ReadFile(listed_ + "Success/orders.csv"), "a,b\n1,2\n");
    fs::create_directories(listed_ + "sub");
    WriteStringToFile(listed_ + "sub/x.csv", "x");
    MoveDataFile(listed_ + "sub/x.csv", "Fail", places_);
    EXPECT_EQ(test::ReadFile(listed_ + "sub/Fail/x.csv"), "x");
  });
}

// Across devices (here a second mount of another folder as Success/) the file is copied into a
// new file there, renamed onto its name and only then removed; no part file is left.
TEST_F(DataFilesTest, AMoveAcrossDevicesCopiesThenRemoves) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(outside_ + "store");
    fs::create_directories(listed_ + "Success");
    WriteStringToFile(outside_ + "store/orders.csv", "an older job's file");
    const test::TBindMount mount(outside_ + "store", listed_ + "Success");
    if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (the case needs mount rights)";
    MoveDataFile(listed_ + "orders.csv", "Success", places_);
    EXPECT_FALSE(fs::exists(listed_ + "orders.csv"));
    EXPECT_EQ(test::ReadFile(outside_ + "store/orders.csv"), "a,b\n1,2\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_ + "store"), fs::directory_iterator()), 1);
  });
}

// A folder moved across devices (the expression functions' move) is copied whole into a new
// sibling of the target and only then renamed onto its name: a copy that fails halfway (here at a
// FIFO deep in the tree) leaves nothing at the target and the source whole, so the next move goes
// through. A link in the tree is moved as a link, never as a copy of what it names.
TEST_F(DataFilesTest, AFolderMovedAcrossDevicesArrivesWholeOrNotAtAll) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(outside_ + "store");
    fs::create_directories(listed_ + "Success");
    const test::TBindMount mount(outside_ + "store", listed_ + "Success");
    if (!mount.Mounted()) GTEST_SKIP() << "no bind mount here (the case needs mount rights)";
    const std::string tree = listed_ + "tree";
    fs::create_directories(tree + "/a/deeper");
    fs::create_directories(tree + "/z");
    for (const char* f : {"/1.txt", "/a/2.txt", "/a/deeper/3.txt", "/z/4.txt"}) WriteStringToFile(tree + f, f);
    fs::create_symlink(outside_ + "secret.txt", tree + "/a/link.txt");
    ASSERT_EQ(::mkfifo((tree + "/a/deeper/fifo").c_str(), 0600), 0);
    const auto treeBefore = Snapshot(tree);
    try {
      MoveDataPath(tree, listed_ + "Success/tree", false, places_);
      ADD_FAILURE() << "a FIFO was moved";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find("fifo is a FIFO"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_ + "store"), fs::directory_iterator()), 0)
        << "nothing of the copy is left at the target";
    EXPECT_EQ(Snapshot(tree), treeBefore);
    fs::remove(tree + "/a/deeper/fifo");
    EXPECT_TRUE(MoveDataPath(tree, listed_ + "Success/tree", false, places_));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(test::ReadFile(outside_ + "store/tree/a/deeper/3.txt"), "/a/deeper/3.txt");
    EXPECT_TRUE(fs::is_symlink(outside_ + "store/tree/a/link.txt"));
    EXPECT_EQ(fs::read_symlink(outside_ + "store/tree/a/link.txt"), outside_ + "secret.txt");
    EXPECT_EQ(test::ReadFile(outside_ + "secret.txt"), "outside text\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_ + "store"), fs::directory_iterator()), 1);
  });
}

// A link where the move would go, whatever it points at, fails the move naming it; nothing
// outside the listed folder changes and the file stays.
TEST_F(DataFilesTest, ALinkOnTheWayFailsTheMoveNamingIt) {
  test::RunInChild([&] {
    RegisterStart();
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
  });
}

// A rename within a data file's folder: only a regular data file of the places, onto a name where
// nothing but a data file stands; a refusal changes nothing.
TEST_F(DataFilesTest, ARenameWithinItsFolderTouchesOnlyDataFilesOfThePlaces) {
  test::RunInChild([&] {
    RegisterStart();
    WriteStringToFile(listed_ + "taken.csv", "another job's file");
    fs::create_symlink(outside_ + "secret.txt", listed_ + "link.csv");
    fs::create_hard_link(start_ + "znapps.xml", listed_ + "conn.csv");
    fs::create_directories(listed_ + "folder");
    ::mkfifo((listed_ + "fifo").c_str(), 0600);
    struct Case {
      std::string from, to, refusal;
    } const cases[] = {
        {outside_ + "secret.txt", "x.csv", "outside the places"},
        {listed_ + "link.csv", "x.csv", "is a symbolic link: it is not renamed"},
        {listed_ + "fifo", "x.csv", "is a FIFO: it is not renamed"},
        {listed_ + "conn.csv", "x.csv", "one of the program's own files"},
        {start_ + "znapps.xml", "x.csv", "one of the program's own files"},
        {listed_ + "orders.csv", "link.csv", "is a symbolic link: nothing is renamed onto it"},
        {listed_ + "orders.csv", "folder", "is a folder: nothing is renamed onto it"},
        {listed_ + "orders.csv", "conn.csv", "one of the program's own files"},
        {listed_ + "orders.csv", "../x.csv", "is not a plain file name"},
    };
    const auto outsideBefore = Snapshot(outside_), startBefore = Snapshot(start_), listedBefore = Snapshot(listed_);
    for (const Case& c : cases) {
      try {
        RenameDataFile(c.from, c.to, places_);
        ADD_FAILURE() << c.from << " renamed to " << c.to;
      } catch (const EPathError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.from << " " << c.to << ": " << e.what();
      }
    }
    EXPECT_EQ(Snapshot(outside_), outsideBefore);
    EXPECT_EQ(Snapshot(start_), startBefore);
    EXPECT_EQ(Snapshot(listed_), listedBefore);
    EXPECT_FALSE(RenameDataFile(listed_ + "orders.csv", "taken.csv", places_, false));
    EXPECT_EQ(test::ReadFile(listed_ + "taken.csv"), "another job's file");
    EXPECT_TRUE(RenameDataFile(listed_ + "orders.csv", "taken.csv", places_));
    EXPECT_EQ(test::ReadFile(listed_ + "taken.csv"), "a,b\n1,2\n");
    EXPECT_FALSE(fs::exists(listed_ + "orders.csv"));
  });
}

// An emptied folder is removed only as a real, empty, non-own folder of the places.
TEST_F(DataFilesTest, AnEmptyDataFolderIsRemovedNeverALinkOrAnOwnFolder) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(listed_ + "empty");
    fs::create_directories(listed_ + "full");
    WriteStringToFile(listed_ + "full/x", "x");
    fs::create_directories(outside_ + "target");
    fs::create_directory_symlink(outside_ + "target", listed_ + "link");
    fs::create_directories(start_ + "RapidImportLog/sub");
    struct Case {
      std::string folder, refusal;
    } const cases[] = {
        {listed_ + "link", "is a symbolic link: it is not removed"},
        {listed_ + "orders.csv", "is a file: it is not removed"},
        {start_ + "RapidImportLog", "one of the program's own folders"},
        {start_ + "RapidImportLog/sub", "one of the program's own folders"},
        {outside_ + "target", "outside the places"},
        {listed_ + "full", "Directory not empty"},
    };
    for (const Case& c : cases) {
      try {
        RemoveDataFolder(c.folder, places_);
        ADD_FAILURE() << c.folder << " removed";
      } catch (const EPathError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.folder << ": " << e.what();
      }
    }
    for (const std::string& kept : {listed_ + "full/x", outside_ + "target", start_ + "RapidImportLog/sub"})
      EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(listed_ + "link"));
    EXPECT_TRUE(RemoveDataFolder(listed_ + "empty", places_));
    EXPECT_FALSE(fs::exists(listed_ + "empty"));
    EXPECT_FALSE(RemoveDataFolder(listed_ + "empty", places_));
  });
}

TEST_F(DataFilesTest, MoveRefusesPlacesAndOwnFiles) {
  test::RunInChild([&] {
    RegisterStart();
    EXPECT_THROW(MoveDataFile(outside_ + "secret.txt", "Success", places_), EPathError);
    EXPECT_FALSE(fs::exists(outside_ + "Success"));
    EXPECT_THROW(MoveDataFile(start_ + "znapps.xml", "Success", places_), EPathError);
    EXPECT_TRUE(fs::exists(start_ + "znapps.xml"));
    EXPECT_THROW(EnsureDataFolder(start_, "RapidImportLog/x", places_), EPathError);
  });
}

TEST_F(DataFilesTest, RemoveTakesOnlyDataFilesAndLinksThemselves) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_symlink(outside_ + "secret.txt", listed_ + "link.csv");
    EXPECT_TRUE(RemoveDataFile(listed_ + "link.csv", places_));
    EXPECT_TRUE(fs::exists(outside_ + "secret.txt"));
    EXPECT_TRUE(RemoveDataFile(listed_ + "orders.csv", places_));
    EXPECT_FALSE(RemoveDataFile(listed_ + "orders.csv", places_));
    EXPECT_THROW(RemoveDataFile(start_ + "znapps.xml", places_), EPathError);
    EXPECT_THROW(RemoveDataFile(outside_ + "secret.txt", places_), EPathError);
    EXPECT_TRUE(fs::exists(start_ + "znapps.xml"));
  });
}

TEST_F(DataFilesTest, FoldersMeetingOwnFilesAreRefused) {
  test::RunInChild([&] {
    RegisterStart();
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
  });
}

// A listed folder that is a link - inside the start folder or inside another listed folder, or
// outside both - is taken as what it resolves to: its files move into Success/ of the link's
// target, never climbing through the link from an outer place.
TEST_F(DataFilesTest, AListedFolderThatIsALinkIsTakenAsWhatItResolvesTo) {
  test::RunInChild([&] {
    RegisterStart();
    struct Case {
      std::string what, link;
    } const cases[] = {
        {"a link inside the start folder", start_ + "imports"},
        {"a link inside another listed folder", listed_ + "nested"},
        {"a link outside every other place", dir_ + "/share-link"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string share = outside_ + "share-" + ExtractFileName(c.link) + "/";
      fs::create_directories(share);
      fs::create_symlink(share, c.link);
      WriteStringToFile(share + "orders.csv", "a,b\n");
      const TDataPlaces places = TDataPlaces::Folders({start_, listed_, c.link});
      EXPECT_NO_THROW(TDataFile::Open(c.link + "/orders.csv", places));
      EnsureDataFolder(c.link + "/", "Fail", places);
      EXPECT_EQ(MoveDataFile(c.link + "/orders.csv", "Success", places), "");
      EXPECT_EQ(test::ReadFile(share + "Success/orders.csv"), "a,b\n");
      EXPECT_TRUE(fs::is_directory(share + "Fail"));
      EXPECT_TRUE(fs::is_symlink(c.link));
      // Reached by the resolved path too.
      WriteStringToFile(share + "more.csv", "c\n");
      EXPECT_EQ(MoveDataFile(share + "more.csv", "Success", places), "");
      EXPECT_EQ(test::ReadFile(share + "Success/more.csv"), "c\n");
    }
    // Not listed, the same link in the start folder is still a link on the way.
    fs::create_directories(outside_ + "unlisted");
    WriteStringToFile(outside_ + "unlisted/x.csv", "x");
    fs::create_symlink(outside_ + "unlisted", start_ + "unlisted");
    EXPECT_THROW(MoveDataFile(start_ + "unlisted/x.csv", "Success", places_), EPathError);
    EXPECT_FALSE(fs::exists(outside_ + "unlisted/Success"));
  });
}

int RefuseWith(int err) {
  errno = err;
  return -1;
}

// A share that refuses RENAME_NOREPLACE (EINVAL as NFS answers, ENOSYS): a new csv is still
// made, and one already there is still never replaced.
TEST_F(DataFilesTest, ANewCsvIsMadeWithoutReplacingWhereTheShareRefusesNoReplace) {
  test::RunInChild([&] {
    RegisterStart();
    for (const TRenameNoReplace refusing : {TRenameNoReplace([](int, const char*, int, const char*) { return RefuseWith(EINVAL); }),
                                            TRenameNoReplace([](int, const char*, int, const char*) { return RefuseWith(ENOSYS); })}) {
      const TRenameNoReplace before = SetRenameNoReplace(refusing);
      fs::remove(listed_ + "new.csv");
      {
        TPendingCsv csv(listed_ + "new.csv");
        csv.Append("a,b\r\n");
        EXPECT_NO_THROW(csv.CommitNew());
      }
      EXPECT_EQ(test::ReadFile(listed_ + "new.csv"), "a,b\r\n");
      {
        TPendingCsv csv(listed_ + "new.csv");
        csv.Append("other");
        try {
          csv.CommitNew();
          ADD_FAILURE() << "replaced";
        } catch (const EWorkbookError& e) {
          EXPECT_NE(std::string(e.what()).find("is there already"), std::string::npos) << e.what();
        }
      }
      EXPECT_EQ(test::ReadFile(listed_ + "new.csv"), "a,b\r\n");
      SetRenameNoReplace(before);
      // No part file is left behind.
      for (const auto& e : fs::directory_iterator(listed_))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
  });
}

// The move without replacing of the expression functions has the csv writer's fallback where a
// share refuses RENAME_NOREPLACE: a file and a folder are moved, and nothing standing at a
// target is ever replaced.
TEST_F(DataFilesTest, AMoveWithoutReplacingKeepsItsWordWhereTheShareRefusesNoReplace) {
  test::RunInChild([&] {
    RegisterStart();
    const TRenameNoReplace before = SetRenameNoReplace([](int, const char*, int, const char*) { return RefuseWith(EINVAL); });
    WriteStringToFile(listed_ + "a.txt", "a");
    fs::create_directories(listed_ + "dir/inner");
    WriteStringToFile(listed_ + "dir/inner/b.txt", "b");
    WriteStringToFile(listed_ + "kept.txt", "kept");
    fs::create_directories(listed_ + "keptdir");
    EXPECT_TRUE(MoveDataPath(listed_ + "a.txt", listed_ + "moved.txt", false, places_));
    EXPECT_TRUE(MoveDataPath(listed_ + "dir", listed_ + "moveddir", false, places_));
    EXPECT_EQ(test::ReadFile(listed_ + "moved.txt"), "a");
    EXPECT_EQ(test::ReadFile(listed_ + "moveddir/inner/b.txt"), "b");
    EXPECT_FALSE(fs::exists(listed_ + "a.txt"));
    EXPECT_FALSE(fs::exists(listed_ + "dir"));
    struct Case {
      std::string from, to;
    } const kept[] = {{listed_ + "moved.txt", listed_ + "kept.txt"},
                      {listed_ + "moveddir", listed_ + "keptdir"},
                      {listed_ + "moved.txt", listed_ + "keptdir"}};
    const auto snapshot = Snapshot(listed_);
    for (const Case& c : kept) {
      EXPECT_FALSE(MoveDataPath(c.from, c.to, false, places_)) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(Snapshot(listed_), snapshot);
    SetRenameNoReplace(before);
  });
}

// The csv of a workbook job is written in the job's folder as it was opened: a folder swapped
// for a link to another folder meanwhile gets no csv there.
TEST_F(DataFilesTest, AFolderSwappedForALinkDuringAConversionPlantsNoCsvOutside) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(listed_ + "sub");
    const TFd folder = OpenDataFolder(listed_ + "sub/", places_);
    TPendingCsv csv(folder.get(), "book.csv", listed_ + "sub/book.csv");
    csv.Append("a,b\r\n");
    fs::rename(listed_ + "sub", listed_ + "sub.was");
    fs::create_symlink(outside_, listed_ + "sub");
    csv.CommitNew();
    EXPECT_FALSE(fs::exists(outside_ + "book.csv"));
    EXPECT_EQ(test::ReadFile(listed_ + "sub.was/book.csv"), "a,b\r\n");
    // And a link on the way is refused before anything is written.
    EXPECT_THROW(OpenDataFolder(listed_ + "sub/", places_), EPathError);
  });
}

// Writers never follow a link at the name nor wait on a FIFO: a FIFO, a device, a socket, a link
// or a folder at the name is refused at once naming it; each case is ended by the hang guard.
TEST_F(DataFilesTest, WritersRefuseFifosDevicesSocketsAndLinksAtOnce) {
  test::RunInChild([&] {
    RegisterStart();
    ASSERT_EQ(::mkfifo((listed_ + "fifo.txt").c_str(), 0600), 0);
    fs::create_symlink(outside_ + "secret.txt", listed_ + "link.txt");
    fs::create_directories(listed_ + "folder.txt");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = listed_ + "sock.txt";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
      std::string path, refusal;
    } const cases[] = {
        {listed_ + "fifo.txt", "is a FIFO: nothing is written to it"},
        {"/dev/null", "is a device: nothing is written to it"},
        {sockPath, "is a socket: nothing is written to it"},
        {listed_ + "link.txt", "is a symbolic link: nothing is written to it"},
        {listed_ + "folder.txt", "is a folder: nothing is written to it"},
        {start_ + "znapps.xml", "one of the program's own files"},
    };
    for (const TWriteMode mode : {TWriteMode::kTruncate, TWriteMode::kAppend, TWriteMode::kCreateNew})
      for (const Case& c : cases) {
        const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
          OpenDataFileToWrite(c.path, mode);
          return "opened";
        });
        EXPECT_TRUE(run.Returned) << c.path << ": " << run.Text;
        if (mode == TWriteMode::kCreateNew && c.refusal.find("own files") != std::string::npos) continue;
        EXPECT_NE(run.Text.find(c.path + " "), std::string::npos) << run.Text;
        EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.path << ": " << run.Text;
      }
    ::close(sock);
    EXPECT_EQ(test::ReadFile(outside_ + "secret.txt"), "outside text\n");
    EXPECT_EQ(test::ReadFile(start_ + "znapps.xml"), "<connections/>");
    // A plain data file is written, emptied first only once it passed.
    {
      TFd out = OpenDataFileToWrite(listed_ + "orders.csv", TWriteMode::kTruncate);
      WriteAllToFd(out.get(), "new", listed_ + "orders.csv");
    }
    EXPECT_EQ(test::ReadFile(listed_ + "orders.csv"), "new");
  });
}

// A writer held to places: the folder is reached from its place without following a link, so a
// link on the way, a folder outside the places or a name that climbs out is refused before
// anything is made; what stands at the name is refused as OpenDataFileToWrite refuses it, the
// texts naming the path as given; a missing folder is made only inside a place.
TEST_F(DataFilesTest, AWriterHeldToPlacesReachesItsFolderFromThePlace) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directory_symlink(outside_, listed_ + "away");
    ASSERT_EQ(::mkfifo((listed_ + "fifo.html").c_str(), 0600), 0);
    fs::create_symlink(outside_ + "secret.txt", listed_ + "link.html");
    struct Case {
      std::string path, refusal;
    } const cases[] = {
        {listed_ + "away/secret.txt", "is a symbolic link"},
        {outside_ + "made/x.html", "outside the places"},
        {listed_ + "../outside/secret.txt", "outside the places"},
        {listed_ + "fifo.html", listed_ + "fifo.html is a FIFO: nothing is written to it"},
        {listed_ + "link.html", listed_ + "link.html is a symbolic link: nothing is written to it"},
        {start_ + "znapps.xml", start_ + "znapps.xml is one of the program's own files"},
        {start_ + "RapidImportLog/new.txt", "one of the program's own files"},
    };
    for (const Case& c : cases) {
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        OpenDataFileToWriteIn(c.path, places_, TWriteMode::kTruncate, 0644, true);
        return "opened";
      });
      EXPECT_TRUE(run.Returned) << c.path << ": " << run.Text;
      EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.path << ": " << run.Text;
      EXPECT_EQ(run.Text.find("/proc/self/fd"), std::string::npos) << run.Text;
    }
    EXPECT_EQ(test::ReadFile(outside_ + "secret.txt"), "outside text\n");
    EXPECT_EQ(test::ReadFile(start_ + "znapps.xml"), "<connections/>");
    EXPECT_FALSE(fs::exists(outside_ + "made"));
    {
      const TFd out = OpenDataFileToWriteIn(listed_ + "html/a/view.html", places_, TWriteMode::kTruncate, 0644, true);
      WriteAllToFd(out.get(), "<p>", listed_ + "html/a/view.html");
    }
    EXPECT_EQ(test::ReadFile(listed_ + "html/a/view.html"), "<p>");
    EXPECT_THROW(OpenDataFileToWriteIn(listed_ + "other/view.html", places_, TWriteMode::kTruncate), EPathError);
  });
}

// A folder a row names is made only inside the places, each folder below its place reached
// without following a link; a missing place is made as it is listed.
TEST_F(DataFilesTest, AFolderIsMadeOnlyInsideThePlacesNeverThroughALink) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directory_symlink(outside_, listed_ + "away");
    for (const std::string& folder : {listed_ + "away/made", outside_ + "made", listed_ + "../outside/made"}) {
      try {
        MakeDataFolder(folder, places_);
        ADD_FAILURE() << folder << " made";
      } catch (const EPathError& e) {
        EXPECT_TRUE(std::string(e.what()).find("is a symbolic link") != std::string::npos ||
                    std::string(e.what()).find("outside the places") != std::string::npos)
            << folder << ": " << e.what();
      }
    }
    EXPECT_FALSE(fs::exists(outside_ + "made"));
    const TFd made = MakeDataFolder(listed_ + "a/b/", places_);
    EXPECT_GE(made.get(), 0);
    EXPECT_TRUE(fs::is_directory(listed_ + "a/b"));
    MakeDataFolder(listed_ + "a/b", places_);  // there already
    const std::string missing = start_ + "not-yet/";
    const TDataPlaces later = TDataPlaces::Folders({start_, missing});
    MakeDataFolder(missing + "sub", later);
    EXPECT_TRUE(fs::is_directory(missing + "sub"));
  });
}

// An own file the run writes (a mark beside the logs) is written without following a link or
// waiting on a FIFO, and is own by device and inode from then on: a hard link to it elsewhere
// is refused to data.
TEST_F(DataFilesTest, AnOwnFileIsWrittenInPlaceAndOwnByDeviceAndInode) {
  test::RunInChild([&] {
    RegisterStart();
    const std::string mark = start_ + "RapidImportLog/csvmark_1.txt";
    WriteOwnFile(mark, "7:42", TWriteMode::kTruncate, 0600);
    WriteOwnFile(mark, "8", TWriteMode::kTruncate, 0600);
    EXPECT_EQ(test::ReadFile(mark), "8");
    EXPECT_EQ(fs::status(mark).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_hard_link(mark, listed_ + "mark.csv");
    EXPECT_NE(Refusal(listed_ + "mark.csv").find("one of the program's own files"), std::string::npos);
    ASSERT_EQ(::mkfifo((start_ + "RapidImportLog/fifo.txt").c_str(), 0600), 0);
    fs::create_symlink(outside_ + "secret.txt", start_ + "RapidImportLog/link.txt");
    for (const char* name : {"fifo.txt", "link.txt"}) {
      const std::string path = start_ + "RapidImportLog/" + name;
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        WriteOwnFile(path, "x", TWriteMode::kTruncate, 0600);
        return "written";
      });
      EXPECT_TRUE(run.Returned) << name << ": " << run.Text;
      EXPECT_NE(run.Text.find(path + " is a"), std::string::npos) << run.Text;
    }
    EXPECT_EQ(test::ReadFile(outside_ + "secret.txt"), "outside text\n");
  });
}

// A writer refused inside an own folder makes nothing there: the name is checked before the file
// is made, also when it is reached through a link to the own folder.
TEST_F(DataFilesTest, AWriterRefusedInAnOwnFolderLeavesNoFile) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_symlink(start_ + "RapidImportLog", listed_ + "logs");
    const TDataFile from = TDataFile::Open(listed_ + "orders.csv", places_);
    const std::string targets[] = {start_ + "RapidImportLog/new.txt", listed_ + "logs/through.txt"};
    for (const std::string& target : targets)
      for (const TWriteMode mode : {TWriteMode::kTruncate, TWriteMode::kAppend, TWriteMode::kCreateNew}) {
        SCOPED_TRACE(target);
        const test::TGuardedRun open = test::RunWithin([&]() -> std::string {
          OpenDataFileToWrite(target, mode);
          return "opened";
        });
        EXPECT_NE(open.Text.find("one of the program's own files"), std::string::npos) << open.Text;
        const test::TGuardedRun copy = test::RunWithin([&]() -> std::string {
          CopyDataFile(from, target, mode);
          return "copied";
        });
        EXPECT_NE(copy.Text.find("one of the program's own files"), std::string::npos) << copy.Text;
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "left behind";
      }
    EXPECT_EQ(Snapshot(start_ + "RapidImportLog").size(), 1u);
  });
}

// The own-file entry never follows a link at the name and never waits on a FIFO; a file it
// makes is the program's own at once, under any other name too.
TEST_F(DataFilesTest, TheOwnFileEntryMakesOwnFilesAndRefusesWhatIsNotAFile) {
  test::RunInChild([&] {
    RegisterStart();
    ASSERT_EQ(::mkfifo((start_ + "RapidImportLog/fifo.txt").c_str(), 0600), 0);
    fs::create_symlink(outside_ + "secret.txt", start_ + "RapidImportLog/link.txt");
    struct Case {
      std::string path, refusal;
    } const cases[] = {
        {start_ + "RapidImportLog/fifo.txt", "is a FIFO: nothing is written to it"},
        {start_ + "RapidImportLog/link.txt", "is a symbolic link: nothing is written to it"},
        {"/dev/null", "is a device: nothing is written to it"},
    };
    for (const TWriteMode mode : {TWriteMode::kTruncate, TWriteMode::kAppend})
      for (const Case& c : cases) {
        const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
          WriteOwnFile(c.path, "a line\n", mode);
          return "written";
        });
        EXPECT_TRUE(run.Returned) << c.path;
        EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.path << ": " << run.Text;
      }
    EXPECT_EQ(test::ReadFile(outside_ + "secret.txt"), "outside text\n");
    // Made in a folder no own folder names: own by the entry alone.
    const std::string made = dir_ + "/pageorder.xml";
    WriteOwnFile(made, "<order/>", TWriteMode::kTruncate);
    WriteOwnFile(made, "<order/>", TWriteMode::kTruncate);
    EXPECT_EQ(test::ReadFile(made), "<order/>");
    EXPECT_TRUE(IsOwnFile(made));
    fs::create_hard_link(made, listed_ + "order.csv");
    EXPECT_NE(Refusal(listed_ + "order.csv").find("one of the program's own files"), std::string::npos);
  });
}

// All of a data file is read by one routine, held to its limit.
TEST_F(DataFilesTest, ReadDataFileHoldsToItsLimit) {
  test::RunInChild([&] {
    RegisterStart();
    const TDataFile f = TDataFile::Open(listed_ + "orders.csv", places_);
    EXPECT_EQ(ReadDataFile(f), "a,b\n1,2\n");
    const TDataFile g = TDataFile::Open(listed_ + "orders.csv", places_);
    EXPECT_EQ(ReadDataFile(g, 8), "a,b\n1,2\n");
    const TDataFile h = TDataFile::Open(listed_ + "orders.csv", places_);
    try {
      ReadDataFile(h, 7);
      ADD_FAILURE() << "read past the limit";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find("is larger than 7 bytes"), std::string::npos) << e.what();
    }
  });
}

// A file the run makes inside an own folder is own by device and inode once it exists: a hard
// link to it in a listed folder is refused. So are the program's executables.
TEST_F(DataFilesTest, FilesMadeDuringTheRunAndTheProgramsExecutablesAreOwn) {
  test::RunInChild([&] {
    RegisterStart();
    const std::string log = start_ + "RapidImportLog/RapidImportErrorlog.txt";
    WriteStringToFile(log, "an error of this run\n");
    RegisterOwnFile(log);  // as the log's writer does once it wrote it
    fs::create_hard_link(log, listed_ + "log.csv");
    EXPECT_NE(Refusal(listed_ + "log.csv").find("one of the program's own files"), std::string::npos);
    // The register of executables is the process's own: it is changed in a child only, so the
    // tests after this one meet the register as a run starts.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      RegisterProgramExecutables();
      std::string text;
      for (const auto& attempt : {+[](const std::string& p) { CheckFileForData(p); },
                                  +[](const std::string& p) { OpenDataFileToWrite(p, TWriteMode::kTruncate); }}) {
        try {
          attempt(exe);
          text += "served;";
        } catch (const EPathError&) {
          text += "refused;";
        }
      }
      return text;
    });
    EXPECT_TRUE(run.Returned) << run.Text;
    EXPECT_EQ(run.Text, "refused;refused;");
    EXPECT_GT(fs::file_size(exe), 0u);
  });
}

// The program's executables are known by name: in a start folder that is the program's folder a
// data file of mode 0744 is served, while a file named like the schema update is the program's own.
// The program is a copy of this test program in the test's own folder, run as a process of its
// own: the register it changes is that process's, and nothing is written beside the build.
TEST_F(DataFilesTest, ADataFileOfAnyModeBesideTheProgramIsServed) {
  const std::string folder = dir_ + "/program";
  const std::string exe = test::ProgramIn(fs::read_symlink("/proc/self/exe").string(), folder);
  WriteStringToFile(folder + "/job.csv", "a,b\n");
  WriteStringToFile(folder + "/QrvSchemaUpdate", "#!/bin/sh\n");
  fs::permissions(folder + "/job.csv", fs::perms(0744));
  fs::permissions(folder + "/QrvSchemaUpdate", fs::perms(0755));
  EXPECT_EQ(test::RunTestsInProgram(exe,
                                    {"--gtest_filter=DataFilesProgramFolder.DISABLED_ServesADataFileBesideTheProgram",
                                     "--gtest_also_run_disabled_tests"},
                                    "QRV_PROGRAM_FOLDER_CASE", folder),
            0)
      << "the copy in " << folder << " failed its checks (its output is above)";
}

// The body of the case above, run by the copy of this program that case starts.
TEST(DataFilesProgramFolder, DISABLED_ServesADataFileBesideTheProgram) {
  test::RunInChild([&] {
    const char* given = std::getenv("QRV_PROGRAM_FOLDER_CASE");
    if (given == nullptr) GTEST_SKIP() << "run by ADataFileOfAnyModeBesideTheProgramIsServed";
    const std::string folder = given;
    ASSERT_EQ(fs::path(RunningExecutable()).parent_path().string(), folder);
    const std::string job = folder + "/job.csv", update = folder + "/QrvSchemaUpdate";
    RegisterProgramExecutables();
    const TDataPlaces programFolder = TDataPlaces::Folders({folder});
    EXPECT_EQ(ReadDataFile(TDataFile::Open(job, programFolder)), "a,b\n");
    EXPECT_NO_THROW(OpenDataFileToWrite(job, TWriteMode::kAppend));
    EXPECT_FALSE(IsOwnFile(job));
    EXPECT_TRUE(IsOwnFile(update));
    EXPECT_TRUE(IsOwnFile(RunningExecutable()));
    EXPECT_THROW(TDataFile::Open(update, programFolder), EPathError);
  });
}

// The tests by name come first: a folder above an own folder is refused before any walk, also
// when no walk could find the folder (it is not made yet); a walk that meets an error other than
// "permission denied" or "no such entry" refuses the folder naming the error.
TEST_F(DataFilesTest, AFolderCheckAsksByNameFirstAndRefusesAWalkThatFails) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(dir_ + "/above/deep");
    RegisterOwnFolder(dir_ + "/above/deep/RapidImportTraces");  // made later in the run
    try {
      CheckFolderForData(dir_ + "/above");
      ADD_FAILURE() << "not refused";
    } catch (const EPathError& e) {
      EXPECT_NE(std::string(e.what()).find("program's own files"), std::string::npos) << e.what();
    }
    // Deeper than a path may be long: the walk meets ENAMETOOLONG.
    const std::string deep = outside_ + "deep";
    fs::create_directories(deep);
    {
      int at = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
      const std::string name(200, 'd');
      for (int i = 0; i < 25 && at >= 0; ++i) {
        ::mkdirat(at, name.c_str(), 0700);
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = next;
      }
      if (at >= 0) ::close(at);
    }
    try {
      CheckFolderForData(deep);
      ADD_FAILURE() << "not refused";
    } catch (const EDataFileError& e) {
      EXPECT_EQ(e.Code(), ENAMETOOLONG) << e.what();
      EXPECT_NE(std::string(e.what()).find("cannot be searched"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::system(("rm -rf '" + deep + "'").c_str()), 0);
    EXPECT_NO_THROW(CheckFolderForData(listed_));
  });
}

// Spool folders are the program's own: a new folder of 0700 in the temporary folder, whatever is
// planted at a fixed name there; a link at the start folder's spool folder is refused, and an
// own spool folder open to others is closed to them.
TEST_F(DataFilesTest, SpoolFoldersAreTheProgramsOwn) {
  test::RunInChild([&] {
    RegisterStart();
    const std::string spool = OwnTempFolder("qrv-test-spool");
    struct stat st;
    ASSERT_EQ(::lstat(spool.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(OwnTempFolder("qrv-test-spool"), spool);
    fs::create_symlink(outside_, start_ + "PrintSpool");
    EXPECT_THROW(EnsureOwnFolder(start_, "PrintSpool/share"), EPathError);
    EXPECT_FALSE(fs::exists(outside_ + "share"));
    fs::remove(start_ + "PrintSpool");
    fs::create_directories(start_ + "PrintSpool");
    fs::permissions(start_ + "PrintSpool", fs::perms(0755));
    EnsureOwnFolder(start_, "PrintSpool/share");
    for (const std::string& f : {start_ + "PrintSpool", start_ + "PrintSpool/share"}) {
      ASSERT_EQ(::lstat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    fs::remove_all(spool);  // the child's register goes with it
  });
}

// Across devices, a copy that stands in Success/ while the original cannot be removed (here its
// folder is a read-only mount) says so and counts as moved.
TEST_F(DataFilesTest, AMoveWhoseOriginalCannotBeRemovedSaysSo) {
  test::RunInChild([&] {
    RegisterStart();
    fs::create_directories(outside_ + "ro/Success");
    fs::create_directories(outside_ + "store");
    fs::create_directories(listed_ + "ro");
    WriteStringToFile(outside_ + "ro/orders.csv", "a,b\n");
    const test::TBindMount ro(outside_ + "ro", listed_ + "ro");
    if (!ro.Mounted() || std::system(("mount -o remount,bind,ro '" + listed_ + "ro' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no read-only bind mount here (the case needs mount rights)";
    const test::TBindMount success(outside_ + "store", listed_ + "ro/Success");
    if (!success.Mounted()) GTEST_SKIP() << "no bind mount here";
    const std::string note = MoveDataFile(listed_ + "ro/orders.csv", "Success", places_);
    EXPECT_NE(note.find("The file " + listed_ + "ro/orders.csv was moved to " + listed_ +
                        "ro/Success/orders.csv, but the original could not be removed"),
              std::string::npos)
        << note;
    EXPECT_EQ(test::ReadFile(outside_ + "store/orders.csv"), "a,b\n");
    EXPECT_TRUE(fs::exists(outside_ + "ro/orders.csv"));
  });
}

}  // namespace
}  // namespace qrv
