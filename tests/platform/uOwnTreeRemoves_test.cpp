// The program's own work folders below its start folder are removed, and links and folders made
// in them, only through real folders reached from the start folder: a link planted at a folder
// on the way, also one swapped in after the folder was made, is refused naming it and what it
// names is left as it was. A data folder is still removed as data reaches it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "support/InChild.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// The folder `part` below `start` moved to `outside` and a link to it left at its name: every
// path below the part now resolves to the same entries, outside.
void SwapInLink(const std::string& start, const std::string& part, const std::string& outside) {
  const std::string moved = outside + "/" + fs::path(part).filename().string();
  fs::rename(start + "/" + part, moved);
  fs::create_directory_symlink(moved, start + "/" + part);
}

// Where the own work folder is made below the start folder, and which folder on the way to it
// is swapped for a link once it is made.
struct TSwapCase {
  const char* name;
  const char* parent;  // below the start folder
  const char* linkAt;  // below the start folder; "" for the made folder itself
};

const TSwapCase kSwaps[] = {
    {"a link at the first folder", "temp", "temp"},
    {"a link at the first of two folders", "temp/App", "temp"},
    {"a link at a middle folder", "temp/App", "temp/App"},
    {"a link at the made folder itself", "temp", ""},
};

// A remover of the own work folder it makes in `parent`; `swap` is called with the folder's
// path once it is made and before it is removed.
struct TRemoverCase {
  const char* name;
  bool raises;
  std::function<void(const std::string& parent, const std::function<void(const std::string& made)>& swap)> run;
};

const TRemoverCase kRemovers[] = {
    {"RemoveOwnTree", true,
     [](const std::string& parent, const std::function<void(const std::string&)>& swap) {
       const std::string made = MakeOwnTempFolder(parent, "mail.");
       test::WriteFile(made + "/part.eml", "own");
       swap(made);
       RemoveOwnTree(made);
     }},
    {"TOwnTempDir::Remove", true,
     [](const std::string& parent, const std::function<void(const std::string&)>& swap) {
       TOwnTempDir dir("zip-", parent);
       test::WriteFile(dir / "part.eml", "own");
       swap(dir.Path());
       dir.Remove();
     }},
    {"the end of a TOwnTempDir", false,
     [](const std::string& parent, const std::function<void(const std::string&)>& swap) {
       TOwnTempDir dir("zip-", parent);
       test::WriteFile(dir / "part.eml", "own");
       swap(dir.Path());
     }},
};

class OwnTreeRemovesTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    fs::remove_all(start_);
    fs::remove_all(outside_);
    fs::create_directories(start_);
    fs::create_directories(outside_);
  }
  // The path below the start folder of the part `linkAt` names ("" the made folder).
  std::string LinkPath(const TSwapCase& swap, const std::string& made) const {
    return *swap.linkAt == '\0' ? made : start_ + "/" + swap.linkAt;
  }
  void Swap(const TSwapCase& swap, const std::string& made) const {
    const std::string part = *swap.linkAt == '\0' ? fs::relative(made, start_).string() : swap.linkAt;
    SwapInLink(start_, part, outside_);
  }

  test::TempFolder dir_;
  const std::string start_ = dir_ / "start", outside_ = dir_ / "outside";
};

TEST_F(OwnTreeRemovesTest, ALinkOnTheWayRefusesTheRemovalAndWhatItNamesStays) {
  for (const TSwapCase& swap : kSwaps) {
    for (const TRemoverCase& remover : kRemovers) {
      SCOPED_TRACE(std::string(remover.name) + ", " + swap.name);
      Fresh();
      test::RunInChild([&] {
        RegisterOwnFilesBase(start_);
        const std::string parent = start_ + "/" + swap.parent;
        MakeOwnFolders(parent);
        std::map<std::string, std::string> before;
        std::string link, refusal;
        try {
          remover.run(parent, [&](const std::string& made) {
            Swap(swap, made);
            link = LinkPath(swap, made);
            before = test::TreeSnapshot(outside_);
          });
        } catch (const EPathError& e) {
          refusal = e.what();
        }
        EXPECT_EQ(test::TreeSnapshot(outside_), before);
        EXPECT_NE(before.size(), 0u);
        if (*swap.linkAt == '\0') {
          // A link at the folder's own name is removed as itself.
          EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << link;
          EXPECT_EQ(refusal, "");
          return;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        if (remover.raises)
          EXPECT_NE(refusal.find("The folder " + link + " is a symbolic link: nothing is removed through it"),
                    std::string::npos)
              << refusal;
        else
          EXPECT_EQ(refusal, "");
      });
    }
  }
}

TEST_F(OwnTreeRemovesTest, AnOwnWorkFolderIsRemovedWithAllItHolds) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    test::WriteFile(outside_ + "/kept.txt", "kept");
    for (const char* parent : {"temp", "temp/App"}) {
      SCOPED_TRACE(parent);
      MakeOwnFolders(start_ + "/" + parent);
      const std::string made = MakeOwnTempFolder(start_ + "/" + parent, "mail.");
      fs::create_directories(made + "/sub/deeper");
      test::WriteFile(made + "/sub/deeper/a.eml", "a");
      // A link the call made inside its folder is removed as itself.
      fs::create_symlink(outside_ + "/kept.txt", made + "/a.zip");
      EXPECT_TRUE(RemoveOwnTree(made + "/"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
      EXPECT_FALSE(RemoveOwnTree(made));
    }
    EXPECT_EQ(test::ReadFile(outside_ + "/kept.txt"), "kept");
    EXPECT_FALSE(RemoveOwnTree(start_ + "/missing/mail.abcdef"));
  });
}

// The start folder itself is taken as it resolves: one reached through a link is removed in.
TEST_F(OwnTreeRemovesTest, AStartFolderReachedThroughALinkIsRemovedIn) {
  test::RunInChild([&] {
    const std::string linked = dir_ / "linked";
    fs::create_directory_symlink(start_, linked);
    RegisterOwnFilesBase(linked);
    MakeOwnFolders(linked + "/temp");
    {
      TOwnTempDir dir("zip-", linked + "/temp");
      test::WriteFile(dir / "a.zip", "a");
    }
    EXPECT_TRUE(fs::is_empty(start_ + "/temp"));
  });
}

// A folder data names keeps the rules data has: a data folder below the start folder may be
// reached through a link an administrator put there.
TEST_F(OwnTreeRemovesTest, ADataFolderIsStillRemovedAsDataReachesIt) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    fs::create_directories(outside_ + "/Data/old");
    test::WriteFile(outside_ + "/Data/old/a.csv", "a");
    fs::create_directory_symlink(outside_ + "/Data", start_ + "/Data");
    EXPECT_TRUE(RemoveTree(start_ + "/Data/old"));
    EXPECT_FALSE(fs::exists(outside_ + "/Data/old"));
  });
}

// A link made in an own work folder is made in the folder that was made: a swap after the make
// is refused and nothing is made where the planted link points.
TEST_F(OwnTreeRemovesTest, ALinkIsNotMadeThroughAFolderSwappedAfterItWasMade) {
  for (const TSwapCase& swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    Fresh();
    test::RunInChild([&] {
      RegisterOwnFilesBase(start_);
      const std::string parent = start_ + "/" + swap.parent;
      MakeOwnFolders(parent);
      const std::string made = MakeOwnTempFolder(parent, "zip-");
      Swap(swap, made);
      const std::map<std::string, std::string> before = test::TreeSnapshot(outside_);
      std::string refusal;
      try {
        MakeLinkInOwnFolder(made, "a.txt", "/etc/hostname");
      } catch (const EPathError& e) {
        refusal = e.what();
      }
      EXPECT_EQ(test::TreeSnapshot(outside_), before);
      EXPECT_NE(refusal.find("The folder " + LinkPath(swap, made) + " is a symbolic link: nothing is made through it"),
                std::string::npos)
          << refusal;
    });
  }
}

TEST_F(OwnTreeRemovesTest, ALinkIsMadeInARealOwnFolder) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    MakeOwnFolders(start_ + "/temp");
    const std::string made = MakeOwnTempFolder(start_ + "/temp", "zip-");
    MakeLinkInOwnFolder(made + "/", "a.txt", "/etc/hostname");
    EXPECT_EQ(fs::read_symlink(made + "/a.txt"), "/etc/hostname");
  });
}

// Folders made below a given own folder reach that folder from the start folder too.
TEST_F(OwnTreeRemovesTest, FoldersAreNotMadeBelowALinkedOwnFolder) {
  const std::function<void(const std::string&)> makers[] = {
      [](const std::string& parent) { MakeOwnFoldersBelow(parent, "share/a"); },
      [](const std::string& parent) { EnsureOwnFolder(parent, "share/a"); },
  };
  for (const auto& make : makers) {
    Fresh();
    test::RunInChild([&] {
      RegisterOwnFilesBase(start_);
      fs::create_directories(outside_ + "/PrintJobs/spool");
      fs::create_directory_symlink(outside_ + "/PrintJobs", start_ + "/PrintJobs");
      EXPECT_THROW(make(start_ + "/PrintJobs/spool"), EPathError);
      EXPECT_TRUE(fs::is_empty(outside_ + "/PrintJobs/spool"));
      fs::remove(start_ + "/PrintJobs");
      fs::create_directories(start_ + "/PrintJobs/spool");
      make(start_ + "/PrintJobs/spool");
      EXPECT_TRUE(fs::is_directory(start_ + "/PrintJobs/spool/share/a"));
    });
  }
}

// A temporary folder set below the start folder is an own folder like any other: a spool folder
// is not made through a link planted on the way to it.
TEST_F(OwnTreeRemovesTest, ASpoolFolderIsNotMadeThroughALinkedTemporaryFolder) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    fs::create_directories(outside_ + "/tmp");
    fs::create_directory_symlink(outside_ + "/tmp", start_ + "/tmp");
    ASSERT_EQ(::setenv("TMPDIR", (start_ + "/tmp").c_str(), 1), 0);
    EXPECT_THROW(OwnTempFolder("qrv-linked-spool"), EPathError);
    EXPECT_TRUE(fs::is_empty(outside_ + "/tmp"));
    fs::remove(start_ + "/tmp");
    fs::create_directories(start_ + "/tmp");
    const std::string spool = OwnTempFolder("qrv-linked-spool");
    EXPECT_EQ(fs::path(spool).parent_path(), fs::path(start_ + "/tmp"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(spool)));
  });
}

}  // namespace
}  // namespace qrv
