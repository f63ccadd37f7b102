/*
 * Checks the calls for files the program keeps for itself: reading, removing, renaming, replacing,
 * setting a mode, and streaming over a descriptor. Their common rule is to act on the name given,
 * so a link there is refused or handled as a link, and its target must stay as it was. Reads that
 * might block on a FIFO, and the replacement that changes the process's register, run in a guarded
 * child and return text to compare.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/uDataFiles.h"
#include "platform/uOwnFiles.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Places one entry of each kind a name may stand for side by side: a file, a link to a file
// outside, a folder and a FIFO.
class OwnFileUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_ / "own.txt", "own text");
    fs::create_directories(dir_ / "outside");
    test::WriteFile(dir_ / "outside/secret.txt", "outside");
    fs::create_symlink(dir_ / "outside/secret.txt", dir_ / "link.txt");
    fs::create_directories(dir_ / "folder");
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
  }
  // What reading `name` gives, or "refused: " and the text, in a child (a FIFO must not hold it).
  std::string Read(const std::string& name, bool follow = false) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      try {
        return ReadOwnFile(dir_ / name, kOwnFileReadLimit, follow);
      } catch (const EDataFileError& e) {
        return std::string("refused: ") + e.what();
      }
    });
    // A child that did not return in time gets its own prefix, so a blocked read cannot pass for a
    // refusal.
    return run.Returned ? run.Text : "waited: " + run.Text;
  }
  test::TempFolder dir_;
};

TEST_F(OwnFileUnitTest, AnOwnFileIsReadOnlyAsARegularFileAtItsName) {
  struct Case {
    std::string name;
    bool follow;
    std::string want;
  } const cases[] = {
      {"own.txt", false, "own text"},
      {"link.txt", false, "refused: The file <d>/link.txt is a symbolic link: it is not read"},
      {"link.txt", true, "outside"},
      {"fifo", false, "refused: The file <d>/fifo is a FIFO: it is not read"},
      {"folder", false, "refused: The file <d>/folder is a folder: it is not read"},
      {"missing", false, "refused: Cannot open file <d>/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string want = c.want;
    // The temporary folder's path is known only at run time, so "<d>" holds its place in the
    // expected texts.
    if (auto at = want.find("<d>"); at != std::string::npos) want.replace(at, 3, dir_.Path());
    EXPECT_EQ(Read(c.name, c.follow), want) << c.name;
  }
  // This device never reaches an end, so the call has to refuse it rather than read on.
  EXPECT_THROW(ReadOwnFile("/dev/zero"), EDataFileError);
  // The file is 8 bytes long: a limit of 7 refuses it, a limit of 8 still reads it.
  EXPECT_THROW(ReadOwnFile(dir_ / "own.txt", 7), EDataFileError);
  EXPECT_EQ(ReadOwnFile(dir_ / "own.txt", 8), "own text");
  // Starts with old content to show that a missing file empties the result instead of leaving it.
  std::string bytes = "stale";
  EXPECT_FALSE(ReadOwnFileIfAny(dir_ / "missing", bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_TRUE(ReadOwnFileIfAny(dir_ / "own.txt", bytes));
  EXPECT_EQ(bytes, "own text");
  // Only a missing file gives false; anything else that cannot be read is still an error.
  EXPECT_THROW(ReadOwnFileIfAny(dir_ / "folder", bytes), EDataFileError);
}

TEST_F(OwnFileUnitTest, RemovingAndRenamingTouchOnlyTheNameGiven) {
  EXPECT_TRUE(RemoveOwnFile(dir_ / "link.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link.txt")));
  EXPECT_EQ(test::ReadFile(dir_ / "outside/secret.txt"), "outside");
  EXPECT_FALSE(RemoveOwnFile(dir_ / "link.txt"));
  EXPECT_THROW(RemoveOwnFile(dir_ / "folder"), EDataFileError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));

  // A link at the new name is replaced as a name, what it named stays.
  fs::create_symlink(dir_ / "outside/secret.txt", dir_ / "new.txt");
  // The second argument is a bare name in the same folder, not a path.
  EXPECT_TRUE(RenameOwnFile(dir_ / "own.txt", "new.txt"));
  EXPECT_EQ(test::ReadFile(dir_ / "new.txt"), "own text");
  EXPECT_FALSE(fs::is_symlink(dir_ / "new.txt"));
  EXPECT_EQ(test::ReadFile(dir_ / "outside/secret.txt"), "outside");
  test::WriteFile(dir_ / "other.txt", "other");
  // With replacing turned off, a taken name gives false and both files stay as they are.
  EXPECT_FALSE(RenameOwnFile(dir_ / "new.txt", "other.txt", false));
  EXPECT_EQ(test::ReadFile(dir_ / "other.txt"), "other");
  EXPECT_THROW(RenameOwnFile(dir_ / "new.txt", "folder"), EDataFileError);
  EXPECT_THROW(RenameOwnFile(dir_ / "new.txt", "../escaped.txt"), EDataFileError);
  EXPECT_TRUE(fs::exists(dir_ / "new.txt"));
}

// A replaced own file is whole or unchanged: written beside it, renamed onto its name (a link there
// replaced as a name), registered as own; in a child, since it changes the process's register.
TEST_F(OwnFileUnitTest, AReplacedOwnFileIsWrittenBesideAndRenamedOntoItsName) {
  const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
    ReplaceOwnFile(dir_ / "link.txt", "new own text");
    std::string text = test::ReadFile(dir_ / "link.txt") + ";" + test::ReadFile(dir_ / "outside/secret.txt") + ";";
    text += fs::is_symlink(dir_ / "link.txt") ? "link;" : "file;";
    text += IsOwnFile(dir_ / "link.txt") ? "own;" : "data;";
    try {
      // A rename cannot put a file onto a folder, so this failure comes late enough to show
      // whether the part file is cleaned up.
      ReplaceOwnFile(dir_ / "folder", "x");
      text += "written onto a folder";
    } catch (const EDataFileError& e) {
      text += "refused";
    }
    return text;
  });
  EXPECT_TRUE(run.Returned) << run.Text;
  EXPECT_EQ(run.Text, "new own text;outside;file;own;refused");
  for (const auto& e : fs::directory_iterator(dir_.Path()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
}

TEST_F(OwnFileUnitTest, AModeIsSetOnTheFileNeverThroughALink) {
  SetOwnFileMode(dir_ / "own.txt", 0600);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "own.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Fixes the target's mode regardless of the umask, so the comparison with 0644 below is exact.
  ASSERT_EQ(::chmod((dir_ / "outside/secret.txt").c_str(), 0644), 0);
  EXPECT_THROW(SetOwnFileMode(dir_ / "link.txt", 0777), EDataFileError);
  ASSERT_EQ(::stat((dir_ / "outside/secret.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Streams over a descriptor read and write past their buffer, seek, and tell a failed write.
TEST_F(OwnFileUnitTest, StreamsOverADescriptorReadWriteSeekAndFail) {
  std::string lines;
  // Makes 208890 bytes in all, so that buffers have to be flushed and refilled many times.
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
  {
    TFdOutStream out(TFd(::open((dir_ / "big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
                     dir_ / "big.txt");
    out << lines;
    // Closing explicitly lets a failed write be reported; the end of the test relies on the same
    // call to raise the error.
    out.Close();
  }
  EXPECT_EQ(test::ReadFile(dir_ / "big.txt"), lines);
  TFdInStream in(OpenOwnFileToRead(dir_ / "big.txt"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) ++count;
  EXPECT_EQ(count, 20000);
  // The loop ended by failing at the end of the file, and seekg does nothing while the fail bit is
  // set.
  in.clear();
  in.seekg(5);
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "0");
  EXPECT_EQ(in.tellg(), std::streampos(7));

  const int fd = ::open((dir_ / "own.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // A plain int is only borrowed, whereas a TFd hands over ownership; the check after the block
    // would get -1 had the stream closed it.
    TFdInStream borrowed(fd);
    ASSERT_TRUE(std::getline(borrowed, line));
    EXPECT_EQ(line, "own text");
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "a borrowed descriptor stays open";
  ::close(fd);

  // Every write to this device fails with ENOSPC, which stands in for a full disk.
  TFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full.get() < 0) GTEST_SKIP() << "no /dev/full here";
  TFdOutStream out(std::move(full), "the full file");
  out << lines;
  try {
    out.Close();
    ADD_FAILURE() << "a write to a full device passed";
  } catch (const EDataFileError& e) {
    // The system's error code must come through unchanged, along with the name the stream was
    // given for its messages.
    EXPECT_EQ(e.Code(), ENOSPC);
    EXPECT_NE(std::string(e.what()).find("Cannot write file the full file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qrv
