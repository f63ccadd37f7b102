/*
 * Checks the file helpers of TGeneralFunctions on real files: deleting by path or pattern,
 * removing read-only files, testing for empty folders and locked files, path access and loading
 * the local properties. The fixture builds a throwaway tree in the temp folder and makes its start
 * folder the StartPath of the context. It also collects the trace messages, so a test can tell a
 * refusal from a path that matched nothing.
 */
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/uOwnFiles.h"
#include "session/uGeneralFunctions.h"
#include "support/HangGuard.h"
#include "support/InChild.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("gf_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "start");
    start = root / "start";
    // The trailing slash belongs to the value: the tests append names and patterns to it directly.
    gf.StartPath = start.string() + "/";
    gf.DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
  }
  void TearDown() override {
    std::error_code ec;
    // Without write permission on root its entries could not be removed; ec keeps a failure here
    // from hiding the test's own result.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  // Makes missing parent folders first, then leaves a file of the single byte x, replacing earlier
  // content.
  void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // A substring search over all messages since the test began or last cleared traces.
  bool Traced(const std::string& part) const {
    for (const auto& t : traces)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path root, start;
  TGeneralFunctions gf;
  std::vector<std::string> traces;
};

TEST_F(FileHelpersTest, DeleteFilesFromFolderRefusesAnEmptyPath) {
  Touch(start / "a.txt");
  Touch(start / "sub" / "b.txt");
  // Relative paths are taken from the start folder, so an empty one would resolve to that folder
  // itself. Blanks alone count as empty.
  gf.DeleteFilesFromFolder("");
  gf.DeleteFilesFromFolder("   ");
  EXPECT_TRUE(fs::exists(start / "a.txt"));
  EXPECT_TRUE(fs::exists(start / "sub" / "b.txt"));
  EXPECT_TRUE(Traced("refused"));
}

TEST_F(FileHelpersTest, DeleteFilesFromFolderRefusesTheStartFolderItself) {
  Touch(start / "a.txt");
  // Different spellings of one place: with and without slash, dot, catch-all patterns and a parent
  // step. sub is not on disk in this test, so sub/.. cannot be resolved by looking it up.
  for (const std::string& p : {gf.StartPath, start.string(), gf.StartPath + ".", gf.StartPath + "*",
                               gf.StartPath + "*.*", gf.StartPath + "sub/..", std::string("*")}) {
    gf.DeleteFilesFromFolder(p);
    ASSERT_TRUE(fs::exists(start / "a.txt")) << p;
  }
  EXPECT_TRUE(fs::exists(start));
}

TEST_F(FileHelpersTest, DeleteFilesFromFolderRefusesWhatHoldsTheStartFolder) {
  Touch(start / "a.txt");
  Touch(root / "x.tmp");
  Touch(root / "other" / "y.txt");
  // Seen from the start folder, .. is root. The patterns st* and ?tart match the name start, so a
  // pattern is judged by what it matches and not by its text.
  for (const std::string& p : {std::string(".."), root.string(), root.string() + "/", root.string() + "/*",
                               root.string() + "/st*", root.string() + "/?tart"}) {
    gf.DeleteFilesFromFolder(p);
    ASSERT_TRUE(fs::exists(start / "a.txt")) << p;
  }
  EXPECT_TRUE(fs::exists(root / "x.tmp"));
  // entries beside the start folder that do not hold it may go
  gf.DeleteFilesFromFolder(root.string() + "/*.tmp");
  gf.DeleteFilesFromFolder("../other");
  EXPECT_FALSE(fs::exists(root / "x.tmp"));
  EXPECT_FALSE(fs::exists(root / "other"));
  EXPECT_TRUE(fs::exists(start / "a.txt"));
}

TEST_F(FileHelpersTest, DeleteFilesFromFolderRefusesARoot) {
  // a pattern at the root is refused before anything is listed (it names nothing anyway)
  gf.DeleteFilesFromFolder("/qrv_gf_no_such_entry_*");
  // Nothing matches the pattern, so the message is the proof that it was refused rather than
  // merely fruitless.
  EXPECT_TRUE(Traced("refused /qrv_gf_no_such_entry_*"));
}

TEST_F(FileHelpersTest, DeleteFilesFromFolderPatternFileAndFolder) {
  Touch(start / "a.tmp");
  Touch(start / "b.tmp");
  Touch(start / "keep.txt");
  Touch(start / "temp" / "x.log");
  Touch(start / "temp" / "y.log");
  Touch(start / "temp" / "keep.dat");
  Touch(start / "gone" / "deep" / "z.txt");
  Touch(start / "single.txt");

  gf.DeleteFilesFromFolder(gf.StartPath + "*.tmp");
  EXPECT_FALSE(fs::exists(start / "a.tmp"));
  EXPECT_FALSE(fs::exists(start / "b.tmp"));
  EXPECT_TRUE(fs::exists(start / "keep.txt"));

  gf.DeleteFilesFromFolder("temp/*.log");  // relative to the start folder
  EXPECT_FALSE(fs::exists(start / "temp" / "x.log"));
  EXPECT_TRUE(fs::exists(start / "temp" / "keep.dat"));

  gf.DeleteFilesFromFolder((start / "temp").string() + "/*");  // the contents of a sub-folder
  EXPECT_TRUE(fs::is_directory(start / "temp"));
  EXPECT_TRUE(fs::is_empty(start / "temp"));

  gf.DeleteFilesFromFolder(gf.StartPath + "gone");  // a folder with its contents
  EXPECT_FALSE(fs::exists(start / "gone"));

  gf.DeleteFilesFromFolder(gf.StartPath + "single.txt");
  EXPECT_FALSE(fs::exists(start / "single.txt"));

  EXPECT_NO_THROW(gf.DeleteFilesFromFolder(gf.StartPath + "missing/*.x"));
  EXPECT_NO_THROW(gf.DeleteFilesFromFolder(gf.StartPath + "missing.x"));
  EXPECT_TRUE(fs::exists(start / "keep.txt"));
}

TEST_F(FileHelpersTest, DeleteFilesFromFolderRefusesWhatIsHoldsOrLiesAboveOwnFiles) {
  test::RunInChild([&] {
    // root/b lies beside the start folder, so the rule that guards the start folder cannot explain
    // the refusals below.
    const fs::path prog = root / "b" / "prog";
    const std::vector<fs::path> own = {prog / "znapps.xml", prog / "RapidImportLog" / "RapidImportErrorlog.txt"};
    for (const fs::path& f : own) Touch(f);
    gf.exepath = prog.string() + "/";
    RegisterOwnFile((prog / "znapps.xml").string());
    RegisterOwnFolder((prog / "RapidImportLog").string());
    // The register keeps device and inode: held open, they are not given to a later test's files.
    for (const fs::path& p : {own[0], own[1], prog / "RapidImportLog"}) ::open(p.c_str(), O_PATH | O_CLOEXEC);
    Touch(prog / "x.tmp");
    Touch(root / "b" / "other" / "y.txt");
    const std::string b = (root / "b").string(), p = prog.string();
    for (const std::string& path : {b, b + "/", b + "/*", b + "/pr*", p, p + "/", p + "/*.*", p + "/*.xml",
                                    p + "/RapidImportLog", p + "/RapidImportLog/*.txt"}) {
      // Cleared per path: an earlier refusal must not count for this one.
      traces.clear();
      gf.DeleteFilesFromFolder(path);
      for (const fs::path& f : own) ASSERT_TRUE(fs::exists(f)) << path << ": " << f;
      EXPECT_TRUE(Traced("DeleteFilesFromFolder refused")) << path;
    }
    // What holds no own file still goes.
    gf.DeleteFilesFromFolder(p + "/*.tmp");
    gf.DeleteFilesFromFolder(b + "/other");
    EXPECT_FALSE(fs::exists(prog / "x.tmp"));
    EXPECT_FALSE(fs::exists(root / "b" / "other"));
    for (const fs::path& f : own) EXPECT_TRUE(fs::exists(f)) << f;
  });
}

TEST_F(FileHelpersTest, DeleteReadOnlyFileOnlyDeletesReadOnlyFiles) {
  Touch(start / "ro.txt");
  Touch(start / "rw.txt");
  // Mode 0440, with no write bit for anyone.
  fs::permissions(start / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(gf.DeleteReadOnlyFile((start / "ro.txt").string()));
  EXPECT_FALSE(fs::exists(start / "ro.txt"));
  EXPECT_TRUE(Traced("ro.txt"));
  EXPECT_FALSE(gf.DeleteReadOnlyFile((start / "rw.txt").string()));
  EXPECT_TRUE(fs::exists(start / "rw.txt"));
  EXPECT_FALSE(gf.DeleteReadOnlyFile((start / "missing.txt").string()));
}

// A read-only file of the program's own (a password file, the connection file) is never the
// data file a read-only removal may take.
TEST_F(FileHelpersTest, DeleteReadOnlyFileNeverRemovesAnOwnFile) {
  Touch(start / "admin.pwd");
  fs::permissions(start / "admin.pwd", fs::perms::owner_read);
  RegisterOwnFile((start / "admin.pwd").string());
  EXPECT_FALSE(gf.DeleteReadOnlyFile((start / "admin.pwd").string()));
  EXPECT_TRUE(fs::exists(start / "admin.pwd"));
  // The mode is compared as well, since making the file writable before turning it down would
  // leave a trace here.
  EXPECT_EQ(fs::status(start / "admin.pwd").permissions(), fs::perms::owner_read);
}

// A link to a read-only file is no read-only file: the file it names keeps its mode.
TEST_F(FileHelpersTest, DeleteReadOnlyFileNeverChangesTheModeThroughALink) {
  Touch(root / "elsewhere/ro.txt");
  fs::permissions(root / "elsewhere/ro.txt", fs::perms::owner_read);
  fs::create_symlink(root / "elsewhere/ro.txt", start / "link.txt");
  // chmod follows symbolic links, so clearing the read-only state by way of the link would change
  // the file in elsewhere.
  EXPECT_FALSE(gf.DeleteReadOnlyFile("link.txt"));
  EXPECT_EQ(fs::status(root / "elsewhere/ro.txt").permissions(), fs::perms::owner_read);
  EXPECT_TRUE(fs::exists(root / "elsewhere/ro.txt"));
}

TEST_F(FileHelpersTest, IsDirectoryEmptyIgnoresAndDeletesThumbsDb) {
  // A folder that does not exist counts as empty.
  EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty((root / "nothere").string()));
  fs::create_directories(root / "d");
  EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty((root / "d").string()));
  Touch(root / "d" / "Thumbs.db");
  // The question has a side effect: Thumbs.db alone does not count, and it is deleted on the way.
  EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty((root / "d").string()));
  EXPECT_FALSE(fs::exists(root / "d" / "Thumbs.db"));
  Touch(root / "d" / "thumbs.db");
  Touch(root / "d" / "other");
  EXPECT_FALSE(TGeneralFunctions::IsDirectoryEmpty((root / "d").string()));
  EXPECT_TRUE(fs::exists(root / "d" / "other"));
}

TEST_F(FileHelpersTest, IsFileInUseWhileAnotherHolderLocksIt) {
  const std::string f = (start / "busy.txt").string();
  EXPECT_FALSE(TGeneralFunctions::IsFileInUse(f));  // missing
  Touch(f);
  EXPECT_FALSE(TGeneralFunctions::IsFileInUse(f));
  int fd = ::open(f.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description, so this lock conflicts with a second open of
  // the file even within the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(TGeneralFunctions::IsFileInUse(f));
  ::flock(fd, LOCK_UN);
  EXPECT_FALSE(TGeneralFunctions::IsFileInUse(f));
  ::close(fd);
}

// What is no plain file of data (a FIFO, a link, an own file) counts as in use at once, never
// opened for writing; the file a link leads to is left unlocked.
TEST_F(FileHelpersTest, IsFileInUseCountsAFifoALinkAndAnOwnFileAsInUse) {
  test::RunInChild([&] {
    const fs::path aim = root / "aim.txt", fifo = start / "pipe.txt", link = start / "link.txt", own = start / "own.txt";
    Touch(aim);
    Touch(own);
    RegisterOwnFile(own.string());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(aim, link);
    for (const fs::path& f : {fifo, link, own}) {
      // Opening a FIFO for writing blocks until a reader comes. The guard turns such a hang into a
      // false Returned, kept apart from a wrong answer in Text.
      const test::TGuardedRun run = test::RunWithin(
          [&]() -> std::string { return TGeneralFunctions::IsFileInUse(f.string()) ? "in use" : "free"; });
      EXPECT_TRUE(run.Returned) << f;
      EXPECT_EQ(run.Text, "in use") << f;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    const int fd = ::open(aim.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB fails at once if a lock is still held on aim, so 0 shows that asking about the link
    // left none.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  });
}

TEST_F(FileHelpersTest, AccessiblePathWithoutMapping) {
  EXPECT_TRUE(gf.IsAccessiblePath("/no/such/share"));  // no map account: nothing to map
  // With a map account set, the path is really looked up: the start folder passes and a missing
  // one does not.
  gf.sMapUserName = "svc";
  gf.sMapPassword = "secret";
  EXPECT_TRUE(gf.IsAccessiblePath(gf.StartPath));
  EXPECT_FALSE(gf.IsAccessiblePath((root / "no" / "such").string() + "/"));
  EXPECT_FALSE(gf.DisconnectMap(gf.StartPath, true));
}

TEST_F(FileHelpersTest, LoadLocalPropsAndTheTraceSwitch) {
  test::RunInChild([&] {
    const std::string file = (start / "znprops.xml").string();
    gf.DoDebug->filename = (start / "tracemsg.txt").string();
    gf.IsService = true;

    Touch(start / "znprops.xml");
    // Touch wrote an x, which is not XML; truncating leaves zero bytes.
    std::ofstream(file, std::ios::trunc).close();  // empty: counts as <root/>
    gf.LoadLocalProps(file);
    ASSERT_TRUE(gf.LocalProps);
    EXPECT_EQ(std::string(gf.LocalProps.name()), "root");
    EXPECT_FALSE(gf.DoDebug->Active());
    EXPECT_EQ(gf.GetRegistry("trace"), "");

    // TRUE in capitals turns the trace on too, once IsService is set.
    std::ofstream(file, std::ios::trunc) << "<root><trace>TRUE</trace><pagesize>25</pagesize></root>";
    gf.IsService = false;
    gf.LoadLocalProps(file);
    EXPECT_FALSE(gf.DoDebug->Active());  // only in service mode
    gf.IsService = true;
    gf.LoadLocalProps(file);
    EXPECT_TRUE(gf.DoDebug->Active());
    EXPECT_EQ(gf.GetRegistry("pagesize"), "25");

    // The closing tag does not match the open one, so parsing fails. A load has to succeed as a
    // whole before it may replace the current properties.
    std::ofstream(file, std::ios::trunc) << "<root><unclosed></root>";
    EXPECT_ANY_THROW(gf.LoadLocalProps(file));
    EXPECT_ANY_THROW(gf.LoadLocalProps((start / "missing.xml").string()));
    EXPECT_EQ(gf.GetRegistry("pagesize"), "25");  // the last good properties stay
  });
}

}  // namespace
}  // namespace qrv
