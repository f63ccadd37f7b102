/*
 * Exercises the folder side of the file layer on a real temporary tree: probing, listing, walking,
 * removing, and making folders and uniquely named files. The fixture builds one listed place and a
 * sibling folder outside it, and many tests plant a link from the first to the second. After an
 * operation they check that the outside folder is unchanged. Calls that take places are expected
 * to raise EPathError for a path outside them. Registering own files changes state of the whole
 * process, so the test that does so runs in a child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/uDataFiles.h"
#include "platform/uOwnFiles.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh tree: "place" is the one allowed place, with files at three depths, and
// "outside" holds a single file. Several tests count on that single entry to prove nothing was
// added there.
class FolderUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    places_ = TDataPlaces::Folders({dir_ / "place"});
    fs::create_directories(dir_ / "place/sub/deeper");
    fs::create_directories(dir_ / "outside");
    test::WriteFile(dir_ / "place/a.csv", "abc");
    test::WriteFile(dir_ / "place/sub/b.csv", "b");
    test::WriteFile(dir_ / "place/sub/deeper/c.csv", "c");
    test::WriteFile(dir_ / "outside/secret.txt", "outside");
  }
  test::TempFolder dir_;
  // Only a starting value; SetUp narrows it to the one folder before a test body runs.
  TDataPlaces places_ = TDataPlaces::AnyPlace();
};

// A chain of `depth` folders named "d" below `from`; the deepest one's path.
std::string Chain(const std::string& from, int depth) {
  // Goes down one level at a time because mkdir makes only the last part of a path. A depth of 3
  // from "/x" returns "/x/d/d/d".
  std::string at = from;
  for (int i = 0; i < depth; ++i) {
    at += "/d";
    ::mkdir(at.c_str(), 0700);
  }
  return at;
}

TEST_F(FolderUnitTest, AProbeTellsWhatStandsWithoutFollowingUnlessAsked) {
  fs::create_symlink(dir_ / "place/a.csv", dir_ / "link");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Only a regular file reports its size. A path below a file is missing just as an absent name
  // is, and the error tells the two apart: ENOTDIR against ENOENT. A dangling link is a link when
  // not followed and missing when followed.
  struct Case {
    std::string path;
    bool follow;
    TPathKind kind;
    std::uint64_t size;
    int error;
  } const cases[] = {
      {dir_ / "place/a.csv", false, TPathKind::kRegular, 3, 0},
      {dir_ / "place", false, TPathKind::kFolder, 0, 0},
      {dir_ / "link", false, TPathKind::kLink, 0, 0},
      {dir_ / "link", true, TPathKind::kRegular, 3, 0},
      {dir_ / "dangling", false, TPathKind::kLink, 0, 0},
      {dir_ / "dangling", true, TPathKind::kMissing, 0, ENOENT},
      {dir_ / "fifo", false, TPathKind::kOther, 0, 0},
      {dir_ / "missing", false, TPathKind::kMissing, 0, ENOENT},
      {dir_ / "place/a.csv/below", false, TPathKind::kMissing, 0, ENOTDIR},
      {"", false, TPathKind::kMissing, 0, ENOENT},
  };
  for (const Case& c : cases) {
    // The probe reports failure through its result instead of throwing, so a missing path is an
    // ordinary answer.
    const TPathProbe p = ProbePath(c.path, c.follow);
    EXPECT_EQ(p.kind, c.kind) << c.path << " follow " << c.follow;
    EXPECT_EQ(p.size, c.size) << c.path;
    EXPECT_EQ(p.error, c.error) << c.path;
  }
}

TEST_F(FolderUnitTest, AListingNamesEachEntryAsItStandsAndIsBounded) {
  fs::create_symlink(dir_ / "outside", dir_ / "place/out");
  std::map<std::string, TPathKind> seen;
  // Collected into a map, so the test does not depend on the order in which the folder is read.
  for (const TFolderEntry& e : ListFolder(dir_ / "place")) seen[e.name] = e.probe.kind;
  EXPECT_EQ(seen, (std::map<std::string, TPathKind>{
                      {"a.csv", TPathKind::kRegular}, {"sub", TPathKind::kFolder}, {"out", TPathKind::kLink}}));
  try {
    // The folder holds three entries by now (a.csv, sub and the link), one more than the limit.
    // Passing the limit raises an error instead of returning a shortened list.
    ListFolder(dir_ / "place", 2);
    ADD_FAILURE() << "listed past the limit";
  } catch (const EDataFileError& e) {
    EXPECT_NE(std::string(e.what()).find("The folder " + (dir_ / "place") + " holds more than 2 entries"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(ListFolder(dir_ / "place/a.csv"), EDataFileError);
  EXPECT_THROW(ListFolder(dir_ / "missing"), EDataFileError);
  // A data folder is listed only inside the places, never through a link.
  EXPECT_EQ(ListDataFolder(dir_ / "place/sub", places_).size(), 2u);
  EXPECT_THROW(ListDataFolder(dir_ / "outside", places_), EPathError);
  EXPECT_THROW(ListDataFolder(dir_ / "place/out", places_), EPathError);
}

TEST_F(FolderUnitTest, AWalkEntersRealFoldersOnlyAndStopsAtItsDepth) {
  fs::create_symlink(dir_ / "outside", dir_ / "place/out");
  std::set<std::string> seen;
  // Paths are given relative to the start folder. The link "out" is reported as an entry, but
  // secret.txt behind it must not appear.
  WalkDataFolder(dir_ / "place", places_, [&](const std::string& rel, const TFolderEntry&) {
    seen.insert(rel);
    return true;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a.csv", "out", "sub", "sub/b.csv", "sub/deeper", "sub/deeper/c.csv"}));
  // A visitor that declines a folder keeps the walk out of it.
  seen.clear();
  WalkDataFolder(dir_ / "place", places_, [&](const std::string& rel, const TFolderEntry&) {
    seen.insert(rel);
    // The visitor sees the folder before the walk enters it, so "sub" itself is still in the set
    // while its contents are not.
    return rel != "sub";
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a.csv", "out", "sub"}));
  // Folders `maxDepth` deep are walked, one more fails naming the folder.
  ::mkdir((dir_ / "place/chain").c_str(), 0700);
  // Three folders below the start: a bound of 3 lets the walk reach the last, a bound of 2 must
  // fail at chain/d/d/d.
  Chain(dir_ / "place/chain", 3);
  auto all = [](const std::string&, const TFolderEntry&) { return true; };
  EXPECT_NO_THROW(WalkDataFolder(dir_ / "place/chain", places_, all, 3));
  try {
    WalkDataFolder(dir_ / "place/chain", places_, all, 2);
    ADD_FAILURE() << "walked past the depth";
  } catch (const EDataFileError& e) {
    EXPECT_NE(std::string(e.what()).find("chain/d/d/d lies deeper than 2 folders"), std::string::npos) << e.what();
  }
  // The start folder is itself held to the places, not only what is found below it.
  EXPECT_THROW(WalkDataFolder(dir_ / "outside", places_, all), EPathError);
}

TEST_F(FolderUnitTest, RemovingATreeNeverFollowsALink) {
  const std::string work = dir_ / "work";
  fs::create_directories(work + "/in/deeper");
  test::WriteFile(work + "/in/deeper/x", "x");
  // One link to a folder and one to a file, at different depths, so the removal meets both kinds
  // on its way.
  fs::create_symlink(dir_ / "outside", work + "/in/folderlink");
  fs::create_symlink(dir_ / "outside/secret.txt", work + "/filelink");
  EXPECT_TRUE(RemoveTree(work));
  // Looks at the name without following it; a plain exists would also call a leftover dangling
  // link gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_EQ(test::ReadFile(dir_ / "outside/secret.txt"), "outside");
  // A tree that is no longer there gives false, not an error.
  EXPECT_FALSE(RemoveTree(work));
  // A link at the name is removed as itself.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "spool");
  EXPECT_TRUE(RemoveTree(dir_ / "spool"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "spool")));
  EXPECT_TRUE(fs::exists(dir_ / "outside/secret.txt"));
  // Deeper than the bound it stops with a text, what lies above the bound still there.
  const std::string deep = dir_ / "deep";
  ::mkdir(deep.c_str(), 0700);
  // One level more than the bound allows.
  Chain(deep, kFolderDepthLimit + 1);
  EXPECT_THROW(RemoveTree(deep), EDataFileError);
  EXPECT_TRUE(fs::exists(deep + "/d"));
  // RemoveTree has just refused this tree, so the shell clears it away.
  EXPECT_EQ(std::system(("rm -rf '" + deep + "'").c_str()), 0);
}

TEST_F(FolderUnitTest, MakingFoldersMakesTheMissingPartsAndStopsAtAFile) {
  MakeOwnFolders(dir_ / "made/one/two", 0750);
  struct stat st;
  ASSERT_EQ(::lstat((dir_ / "made/one/two").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Folders that exist already are accepted, and so is a trailing slash.
  EXPECT_NO_THROW(MakeOwnFolders(dir_ / "made/one/two/"));
  try {
    MakeOwnFolders(dir_ / "place/a.csv/below");
    ADD_FAILURE() << "made below a file";
  } catch (const EDataFileError& e) {
    EXPECT_NE(std::string(e.what()).find("The folder " + (dir_ / "place/a.csv") + " is not a folder"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(test::ReadFile(dir_ / "place/a.csv"), "abc");
}

// Own folders are made as real folders: a link at the folder itself or below the given parent is
// refused and nothing is made where it points; an existing folder keeps its mode.
TEST_F(FolderUnitTest, OwnFoldersAreNeverMadeThroughALinkTheyCheck) {
  fs::create_directory_symlink(dir_ / "outside", dir_ / "RapidImportLog");
  // With MakeOwnFolders the last part must not be a link, even one that leads to a real folder.
  EXPECT_THROW(MakeOwnFolders(dir_ / "RapidImportLog"), EDataFileError);
  EXPECT_NO_THROW(MakeOwnFolders(dir_ / "RapidImportLog/sub")) << "a link above the last part is taken as it resolves";
  // The call above went through the link and made this folder outside. It is taken away again so
  // that the count below finds only secret.txt.
  fs::remove(dir_ / "outside/sub");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "Structures");
  // Here the link is not the last part, yet it is refused: every part below the given parent is
  // checked, while the parent is taken as it is.
  EXPECT_THROW(MakeOwnFoldersBelow(dir_.Path(), "Structures/app"), EDataFileError);
  EXPECT_THROW(MakeOwnFoldersBelow(dir_.Path(), "../escape"), EDataFileError);
  EXPECT_EQ(ListFolder(dir_ / "outside").size(), 1u) << "nothing made through the links";
  fs::create_directories(dir_ / "kept");
  // Sets the mode explicitly because the one given at creation depends on the umask.
  ASSERT_EQ(::chmod((dir_ / "kept").c_str(), 0755), 0);
  MakeOwnFoldersBelow(dir_.Path(), "kept/new/deeper", 0700);
  // Called with no mode on a folder that exists; its 0755 must survive this call and the one
  // before, which asked for 0700.
  MakeOwnFolders(dir_ / "kept");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(ProbePath(dir_ / "kept/new/deeper").IsFolder());
  // A link the program makes in its own folder, never onto something there.
  MakeLinkInOwnFolder(dir_ / "kept", "a.csv", dir_ / "place/a.csv");
  EXPECT_EQ(test::ReadFile(dir_ / "kept/a.csv"), "abc");
  // The name is taken by the link just made, and the call must fail rather than point it
  // elsewhere.
  EXPECT_THROW(MakeLinkInOwnFolder(dir_ / "kept", "a.csv", dir_ / "outside/secret.txt"), EDataFileError);
  // The link's name must be a plain name, so it cannot climb out of the folder.
  EXPECT_THROW(MakeLinkInOwnFolder(dir_ / "kept", "../a.csv", dir_ / "outside/secret.txt"), EDataFileError);
}

// A work file of a data folder is made only in a real folder of the places and is no own file.
TEST_F(FolderUnitTest, AUniqueDataFileIsMadeOnlyInARealFolderOfThePlaces) {
  fs::create_directory_symlink(dir_ / "outside", dir_ / "place/out");
  // The folder frxtemp does not exist before this call, which makes it because the last argument
  // is true.
  const TUniqueFile f = MakeUniqueDataFileIn(dir_ / "place/frxtemp", "report-", ".fr3", places_, true);
  EXPECT_TRUE(f.path.starts_with(dir_ / "place/frxtemp/report-") && f.path.ends_with(".fr3")) << f.path;
  WriteAllToFd(f.fd.get(), "design", f.path);
  // Opening the file as data also proves it was not registered as the program's own, since such
  // files are refused here.
  EXPECT_EQ(ReadDataFile(TDataFile::Open(f.path, places_)), "design");
  EXPECT_THROW(MakeUniqueDataFileIn(dir_ / "outside", "report-", ".fr3", places_), EPathError);
  EXPECT_THROW(MakeUniqueDataFileIn(dir_ / "place/out", "report-", ".fr3", places_), EPathError);
  // The prefix becomes part of the file name and must not carry a path out of the place.
  EXPECT_THROW(MakeUniqueDataFileIn(dir_ / "place", "../report-", ".fr3", places_), EPathError);
  EXPECT_EQ(ListFolder(dir_ / "outside").size(), 1u);
}

// Registering changes the process's register: in a child only.
TEST_F(FolderUnitTest, AUniqueFileMadeAsOwnIsRefusedToData) {
  // The child reports its findings as one text, which the parent compares as a whole.
  const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
    // The fourth argument registers the file as own and the fifth sets its mode; the call after it
    // leaves both at their defaults.
    const TUniqueFile own = MakeUniqueFile(dir_ / "place", "spool-", ".txt", true, 0640);
    const TUniqueFile work = MakeUniqueFile(dir_ / "place", "work-", ".txt");
    struct stat st;
    ::fstat(own.fd.get(), &st);
    // The mode is printed in decimal, so 0640 appears as 416, and the expected text is built the
    // same way.
    std::string text = std::to_string(st.st_mode & 0777) + ";";
    text += IsOwnFile(own.path) ? "own;" : "data;";
    text += IsOwnFile(work.path) ? "own;" : "data;";
    // A data folder an expression names is made anywhere but inside an own folder.
    RegisterOwnFolder(dir_ / "place/sub");
    try {
      // AnyPlace lifts the limit to listed folders, but not the ban on own folders.
      MakeDataFolder(dir_ / "place/sub/new", TDataPlaces::AnyPlace());
      text += "made in own;";
    } catch (const EPathError&) {
      text += "refused in own;";
    }
    MakeDataFolder(dir_ / "elsewhere/new", TDataPlaces::AnyPlace());
    text += ProbePath(dir_ / "elsewhere/new").IsFolder() ? "made" : "not made";
    return text;
  });
  EXPECT_TRUE(run.Returned) << run.Text;
  EXPECT_EQ(run.Text, std::to_string(0640) + ";own;data;refused in own;made");
  // The child's register is gone, but its changes on disk would remain, so the parent can check
  // for them.
  EXPECT_FALSE(fs::exists(dir_ / "place/sub/new"));
}

TEST_F(FolderUnitTest, UniqueFilesAndTempFoldersAreNewAndClosedToOthers) {
  // Same folder, prefix and suffix twice: the part between them has to keep the names apart.
  const TUniqueFile a = MakeUniqueFile(dir_.Path(), "job-", ".txt"), b = MakeUniqueFile(dir_.Path(), "job-", ".txt");
  EXPECT_NE(a.path, b.path);
  EXPECT_TRUE(a.path.starts_with(dir_ / "job-") && a.path.ends_with(".txt")) << a.path;
  struct stat st;
  ASSERT_EQ(::fstat(a.fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A missing folder is an error here; it is not made on the way.
  EXPECT_THROW(MakeUniqueFile(dir_ / "missing", "x", ""), EDataFileError);
  std::string kept;
  {
    // The block's end runs the destructor, which must remove the folder with its contents and the
    // link, but not what the link points to.
    const TOwnTempDir tmp("qrv-unit-", dir_.Path());
    kept = tmp.Path();
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(tmp / "in");
    test::WriteFile(tmp / "in/f", "f");
    fs::create_symlink(dir_ / "outside", tmp / "link");
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(dir_ / "outside/secret.txt"));
  TOwnTempDir early("qrv-unit-", dir_.Path());
  kept = early.Path();
  // Removes the folder ahead of time; the destructor still runs later and then finds nothing
  // there.
  early.Remove();
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace qrv
