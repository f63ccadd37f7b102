// A name that only begins as an open file's own name ("/proc/self/fd/...") is no such name: a
// reader reaches it as any other path, so a link planted below the base is refused there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/uDataFiles.h"
#include "support/InChild.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

class OwnProcNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::weakly_canonical(dir_ / "start").string();
    outside_ = fs::weakly_canonical(dir_ / "outside").string();
    fs::create_directories(outside_ + "/Structures/App");
    fs::create_directories(start_);
    test::WriteFile(outside_ + "/Structures/App/form.pfx", "planted");
    fs::create_directory_symlink(outside_ + "/Structures", start_ + "/Structures");
  }
  test::TempFolder dir_;
  std::string start_, outside_;
};

// "/proc/self/fd/../../.." is "/" by its letters: each name below leads to the same file.
TEST_F(OwnProcNamesTest, ANameThatOnlyBeginsAsAnOpenFilesNameIsCheckedAsAnyOther) {
  test::RunInChild([&] {
    const std::string plain = start_ + "/Structures/App/form.pfx";
    const std::string dressed[] = {
        "/proc/self/fd/../../.." + plain,
        "/proc/self/fd/0/../../../.." + plain,
    };
    for (const char* base : {"start", "/"}) {
      SCOPED_TRACE(base);
      RegisterOwnFilesBase(std::string(base) == "/" ? "/" : start_);
      EXPECT_THROW(ReadOwnFile(plain), EPathError);
      for (const std::string& path : dressed) {
        SCOPED_TRACE(path);
        std::string read;
        EXPECT_THROW(read = ReadOwnFile(path), EPathError) << "read: " << read;
        EXPECT_THROW(OpenOwnFileToRead(path, true), EPathError);
      }
    }
  });
}

// The exemption itself still holds: an open file's own name is read under a base of "/".
TEST_F(OwnProcNamesTest, AnOpenFilesOwnNameIsStillRead) {
  test::RunInChild([&] {
    test::WriteFile(outside_ + "/data.csv", "a,b\n");
    const TDataFile file = TDataFile::Open(outside_ + "/data.csv", TDataPlaces::AnyPlace());
    RegisterOwnFilesBase("/");
    EXPECT_EQ(ReadOwnFile(file.ReadPath(), kOwnFileReadLimit, true), "a,b\n");
  });
}

// Two bases, one below the other (the program's folder and a worker folder inside it): a link
// planted in the outer base on the way to the inner one is a link below a base all the same.
TEST_F(OwnProcNamesTest, ALinkOnTheWayToAnInnerBaseIsRefused) {
  test::RunInChild([&] {
    RegisterOwnFilesBase(start_ + "/Structures/App");  // the inner one first: the order does not matter
    RegisterOwnFilesBase(start_);
    std::string read;
    EXPECT_THROW(read = ReadOwnFile(start_ + "/Structures/App/form.pfx"), EPathError) << "read: " << read;
  });
}

// The root folder as a base (a service started there) is no outer base of the program's other
// folders: a base kept behind a link of the system's stays served.
TEST_F(OwnProcNamesTest, TheRootFolderIsNoOuterBaseOfAnother) {
  test::RunInChild([&] {
    RegisterOwnFilesBase("/");
    RegisterOwnFilesBase(start_ + "/Structures/App");
    EXPECT_EQ(ReadOwnFile(start_ + "/Structures/App/form.pfx"), "planted");
    test::WriteFile(outside_ + "/Structures/x.txt", "x");  // below the root base alone: the walk refuses the link
    EXPECT_THROW(ReadOwnFile(start_ + "/Structures/x.txt"), EPathError);
  });
}

}  // namespace
}  // namespace qrv
