// The program's own files below its start folder are never read through a link planted at a
// folder on the way: every reader of the file unit refuses naming the link, the file behind it
// is never read; a real folder, and a start folder reached through a link, are read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/uDataFiles.h"
#include "platform/uIniFile.h"
#include "platform/uPaths.h"
#include "support/InChild.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A reader of the own file `path`, giving what it read.
struct TReaderCase {
  const char* name;
  bool followsLastPart;  // the caller asks for a link at the file's own name to be followed
  std::function<std::string(const std::string& path)> read;
};

std::string ReadFd(const TFd& fd) {
  std::string bytes(64, '\0');
  const ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

const TReaderCase kReaders[] = {
    {"OpenOwnFileToRead", false, [](const std::string& p) { return ReadFd(OpenOwnFileToRead(p)); }},
    {"OpenOwnFileToRead following", true, [](const std::string& p) { return ReadFd(OpenOwnFileToRead(p, true)); }},
    {"ReadOwnFile", false, [](const std::string& p) { return ReadOwnFile(p); }},
    {"ReadOwnFileIfAny", false,
     [](const std::string& p) {
       std::string bytes;
       return ReadOwnFileIfAny(p, bytes) ? bytes : "(none)";
     }},
    {"ReadFileToString", true, [](const std::string& p) { return ReadFileToString(p); }},
    {"TIniFile::Load", true, [](const std::string& p) { return TIniFile::Load(p).ReadString("s", "k", ""); }},
};

// Where the link (or FIFO) is planted on the way to start/Structures/App/form.pfx.
enum class TPlant { kFirstFolder, kMiddleFolder, kFileItself, kFifo };

struct TPlantCase {
  const char* name;
  TPlant plant;
  const char* refusalNames;  // the part the refusal names, below the start folder
};

const TPlantCase kPlants[] = {
    {"a link at the base's first folder", TPlant::kFirstFolder, "/Structures"},
    {"a link at a middle folder", TPlant::kMiddleFolder, "/Structures/App"},
    {"a link at the file itself", TPlant::kFileItself, "/Structures/App/form.pfx"},
    {"a FIFO at the file's name", TPlant::kFifo, "/Structures/App/form.pfx"},
};

constexpr const char* kPlanted = "[s]\nk=planted\n";
constexpr const char* kOwn = "[s]\nk=own\n";

class OwnFileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = dir_ / "start";
    outside_ = dir_ / "outside";
    fs::create_directories(outside_ + "/Structures/App");
    fs::create_directories(start_);
    test::WriteFile(outside_ + "/Structures/App/form.pfx", kPlanted);
  }
  // start/Structures/App/form.pfx with `plant` on the way, each link naming the part of the
  // outside tree that holds the planted file.
  void Plant(TPlant plant) {
    const std::string o = outside_ + "/Structures";
    switch (plant) {
      case TPlant::kFirstFolder:
        fs::create_directory_symlink(o, start_ + "/Structures");
        break;
      case TPlant::kMiddleFolder:
        fs::create_directories(start_ + "/Structures");
        fs::create_directory_symlink(o + "/App", start_ + "/Structures/App");
        break;
      case TPlant::kFileItself:
        fs::create_directories(start_ + "/Structures/App");
        fs::create_symlink(o + "/App/form.pfx", start_ + "/Structures/App/form.pfx");
        break;
      case TPlant::kFifo:
        fs::create_directories(start_ + "/Structures/App");
        ASSERT_EQ(::mkfifo((start_ + "/Structures/App/form.pfx").c_str(), 0600), 0);
        break;
    }
  }
  std::string File() const { return start_ + "/Structures/App/form.pfx"; }

  test::TempFolder dir_;
  std::string start_, outside_;
};

TEST_F(OwnFileReadsTest, APlantedLinkOrFifoOnTheWayIsRefusedAndNothingBehindItIsRead) {
  for (const TPlantCase& plant : kPlants) {
    for (const TReaderCase& reader : kReaders) {
      SCOPED_TRACE(std::string(reader.name) + ", " + plant.name);
      fs::remove_all(start_);
      fs::create_directories(start_);
      test::RunInChild([&] {
        RegisterOwnFilesBase(start_);
        Plant(plant.plant);
        std::string read, refusal;
        try {
          read = reader.read(File());
        } catch (const std::exception& e) {
          refusal = e.what();
        }
        if (plant.plant == TPlant::kFileItself && reader.followsLastPart) {
          // Followed by the caller's choice, at the last part only.
          EXPECT_NE(read.find("planted"), std::string::npos);
          return;
        }
        EXPECT_EQ(read.find("planted"), std::string::npos) << read;
        EXPECT_NE(refusal.find(start_ + plant.refusalNames + " is "), std::string::npos) << refusal;
        const char* kind = plant.plant == TPlant::kFifo ? "a FIFO" : "a symbolic link";
        EXPECT_NE(refusal.find(kind), std::string::npos) << refusal;
      });
    }
  }
}

// The caller's choice to follow a link at the file's own name never extends to the folders.
TEST_F(OwnFileReadsTest, AFollowedLastPartStillRefusesALinkedFolderBeforeIt) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    fs::create_directories(start_ + "/Structures");
    fs::create_directory_symlink(outside_ + "/Structures/App", start_ + "/Structures/App");
    fs::create_symlink("form.pfx", outside_ + "/Structures/App/alias.pfx");
    EXPECT_THROW(ReadOwnFile(start_ + "/Structures/App/alias.pfx", kOwnFileReadLimit, true), EPathError);
  });
}

// Giving an own file its mode reaches it as a read does: a file behind a linked folder keeps its
// mode.
TEST_F(OwnFileReadsTest, AModeIsNotChangedThroughALinkedFolder) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    const std::string behind = outside_ + "/Structures/App/form.pfx";
    ASSERT_EQ(::chmod(behind.c_str(), 0400), 0);
    fs::create_directory_symlink(outside_ + "/Structures", start_ + "/Structures");
    EXPECT_THROW(SetOwnFileMode(File(), 0666), EPathError);
    struct stat st;
    ASSERT_EQ(::stat(behind.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    fs::remove(start_ + "/Structures");
    fs::create_directories(start_ + "/Structures/App");
    test::WriteFile(File(), kOwn);
    SetOwnFileMode(File(), 0600);
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  });
}

TEST_F(OwnFileReadsTest, RealFoldersAndALinkedStartFolderAreRead) {
  test::RunInChild([&] {
    fs::create_directories(start_ + "/Structures/App");
    test::WriteFile(File(), kOwn);
    const std::string linked = dir_ / "linked";
    fs::create_directory_symlink(start_, linked);
    RegisterOwnFilesBase(linked);
    for (const TReaderCase& reader : kReaders) {
      SCOPED_TRACE(reader.name);
      EXPECT_NE(reader.read(linked + "/Structures/App/form.pfx").find("own"), std::string::npos);
    }
    // A relative name below the start folder as the current folder is reached the same way.
    RegisterOwnFilesBase(start_);
    ASSERT_EQ(::chdir((start_ + "/Structures").c_str()), 0);
    EXPECT_EQ(ReadOwnFile("App/form.pfx"), kOwn);
  });
}

// A reader handed an open data file's own name reads that file, also when a start folder of
// "/" makes every path one below a base.
TEST_F(OwnFileReadsTest, AnOpenFilesOwnNameIsReadUnderARootBase) {
  test::RunInChild([&] {
    test::WriteFile(outside_ + "/data.csv", "a,b\n");
    const TDataFile file = TDataFile::Open(outside_ + "/data.csv", TDataPlaces::AnyPlace());
    RegisterOwnFilesBase("/");
    EXPECT_EQ(ReadOwnFile(file.ReadPath(), kOwnFileReadLimit, true), "a,b\n");
  });
}

TEST_F(OwnFileReadsTest, AMissingFileOrFolderBelowTheBaseIsNothingThere) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_);
    std::string bytes = "stale";
    EXPECT_FALSE(ReadOwnFileIfAny(start_ + "/Structures/App/form.pfx", bytes));
    EXPECT_TRUE(bytes.empty());
    try {
      ReadOwnFile(start_ + "/Structures/App/form.pfx");
      ADD_FAILURE() << "a missing file was read";
    } catch (const EDataFileError& e) {
      EXPECT_EQ(e.Code(), ENOENT);
      EXPECT_NE(std::string(e.what()).find("Cannot open file " + start_ + "/Structures/App/form.pfx"),
                std::string::npos)
          << e.what();
    }
  });
}

}  // namespace
}  // namespace qrv
