/*
 * Exercises the path helpers on plain strings first, then the calls that touch the file system.
 * Tests that write do so in a TempDir of their own, so they share no files and can run in any
 * order. A refused name raises EPathError and failed I/O raises EInOutError, each checked to name
 * what it refused. Calls that could block on a FIFO run under test::RunWithin, so a wait shows as
 * a failed check.
 */
#include "platform/uPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/uErrors.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A new folder for one test, removed with all it holds when the object goes out of scope, also
// when an ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen letters over the six X in place, so it needs a string it can
    // change.
    std::string tmpl = (fs::temp_directory_path() / "qrv_paths_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failed cleanup there; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Paths, NameParts) {
  struct Case { const char* path; const char* name; const char* filePath; const char* dir; const char* ext; };
  // The last slash splits folder from name, so "dir/" has an empty name and the dot in "a.b/c"
  // starts no extension. "/x" keeps "/" as its folder, since dropping that slash would leave the
  // empty string, a relative path.
  const Case cases[] = {
      {"a/b/c.txt", "c.txt", "a/b/", "a/b", ".txt"},
      {"/data/Log.TXT", "Log.TXT", "/data/", "/data", ".TXT"},
      {"c.tar.gz", "c.tar.gz", "", "", ".gz"},
      {"a.b/c", "c", "a.b/", "a.b", ""},
      {"/x", "x", "/", "/", ""},
      {"dir/", "", "dir/", "dir", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("a/b.c/file.csv", ".txt"), "a/b.c/file.txt");
  // The dot of "b.c" belongs to a folder: the extension is added to the name, not put in place of
  // ".c/file".
  EXPECT_EQ(ChangeFileExt("a/b.c/file", ".txt"), "a/b.c/file.txt");
  EXPECT_EQ(ChangeFileExt("file.csv", ""), "file");
}

TEST(Paths, JoinAndTrailingDelimiter) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b"), "/a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b/"), "/a/b/");
  // An empty path stays empty, as a slash added to it would name the root folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/b//"), "/a/b");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(JoinPath("/a", "b.txt"), "/a/b.txt");
  EXPECT_EQ(JoinPath("/a/", "b.txt"), "/a/b.txt");
  EXPECT_EQ(JoinPath("", "b.txt"), "b.txt");
  // An absolute second part replaces the folder, so JoinPath confines nothing; SafeJoinInside is
  // the call that refuses such names.
  EXPECT_EQ(JoinPath("/a", "/abs/b"), "/abs/b");
  EXPECT_EQ(JoinPath("rel", "RapidImportLog/x.txt"), "rel/RapidImportLog/x.txt");
}

TEST(Paths, ProgramAndCurrentFolder) {
  std::string prog = ProgramFolder();
  ASSERT_FALSE(prog.empty());
  EXPECT_EQ(prog.back(), '/');
  // The build must leave a file of this name in the program's folder, or this check fails.
  EXPECT_TRUE(FileExists(prog + "platform_uPaths_test"));
  std::string cur = CurrentFolder();
  EXPECT_EQ(cur.back(), '/');
  EXPECT_TRUE(DirectoryExists(cur));
}

TEST(Paths, ExistenceAndFolders) {
  TempDir t;
  EXPECT_TRUE(DirectoryExists(t.path()));
  EXPECT_FALSE(FileExists(t.path()));
  EXPECT_TRUE(ForceDirectories(t / "x/y/z"));
  EXPECT_TRUE(DirectoryExists(t / "x/y/z"));
  WriteStringToFile(t / "f.txt", "data");
  EXPECT_TRUE(FileExists(t / "f.txt"));
  EXPECT_FALSE(DirectoryExists(t / "f.txt"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST(Paths, BareFileNames) {
  const char* bare[] = {"a.txt", "Image 1.JPG", ".hidden", "a..b"};
  const char* notBare[] = {"", ".", "..", "a/b", "/etc/passwd", "../x"};
  for (const char* n : bare) EXPECT_TRUE(IsBareFileName(n)) << n;
  for (const char* n : notBare) EXPECT_FALSE(IsBareFileName(n)) << n;
  // The length is given because a string made from the bare literal would stop at the NUL and be
  // "a", a valid name.
  EXPECT_FALSE(IsBareFileName(std::string("a\0b", 3)));
}

TEST(Paths, InsideFolderCheck) {
  TempDir t;
  ForceDirectories(t / "store/sub");
  ForceDirectories(t / "store2");
  ::symlink((t / "store2").c_str(), (t / "store/escape").c_str());
  struct Case { std::string path; bool inside; };
  // No a.txt is created here, so the answer must also hold for files that do not exist yet.
  const Case cases[] = {
      {t / "store/a.txt", true},
      {t / "store/sub/a.txt", true},
      {t / "store/sub/../a.txt", true},
      {t / "store/../store2/a.txt", false},
      {t / "store2/a.txt", false},          // a sibling whose name starts the same
      {t / "store", false},                 // the folder itself
      {t / "store/", false},
      {t / "store/escape/a.txt", false},    // a link out of the folder
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPathInside(t / "store", c.path), c.inside) << c.path;
  EXPECT_TRUE(IsPathInside(t / "store/", t / "store/a.txt"));
}

TEST(Paths, SafeJoinRefusesNamesThatLeaveTheFolder) {
  TempDir t;
  ForceDirectories(t / "store");
  EXPECT_EQ(SafeJoinInside(t / "store", "a.jpg"), t / "store/a.jpg");
  // "sub/a.jpg" would stay inside the folder but is refused too: only a bare name is accepted.
  const char* refused[] = {"../a.jpg", "sub/a.jpg", "", "..", "/etc/passwd"};
  for (const char* n : refused) EXPECT_THROW(SafeJoinInside(t / "store", n), EPathError) << n;
  ::symlink("/etc/passwd", (t / "store/link").c_str());
  // "link" passes as a bare name, so this refusal has to come from looking at where it leads.
  EXPECT_THROW(SafeJoinInside(t / "store", "link"), EPathError);
  try {
    SafeJoinInside(t / "store", "../a.jpg");
  } catch (const EPathError& e) {
    EXPECT_NE(std::string(e.what()).find("../a.jpg"), std::string::npos);
  }
}

TEST(Paths, WholeFileIo) {
  TempDir t;
  WriteStringToFile(t / "a.bin", std::string("x\0y", 3));
  EXPECT_EQ(ReadFileToString(t / "a.bin"), std::string("x\0y", 3));
  WriteStringToFile(t / "a.bin", "new");
  EXPECT_EQ(ReadFileToString(t / "a.bin"), "new");
  AppendToFile(t / "log.txt", "one\n");
  AppendToFile(t / "log.txt", "two\n");
  EXPECT_EQ(ReadFileToString(t / "log.txt"), "one\ntwo\n");
  struct stat st;
  ASSERT_EQ(::stat((t / "log.txt").c_str(), &st), 0);
  // The mask comes to 0037: group read is allowed, while group write or execute and any right for
  // others fail. Mode 0640 gives 0, mode 0644 gives 4.
  EXPECT_EQ(st.st_mode & 0077 & ~0040, 0u) << "log files are not readable by others";
}

TEST(Paths, IoFailuresRaiseNamingTheFile) {
  TempDir t;
  // The parent folders are absent too, so the writers below fail as well: they make no folders on
  // the way.
  const std::string missing = t / "no/such/file.txt";
  try {
    ReadFileToString(missing);
    FAIL();
  } catch (const EInOutError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("I/O error"), std::string::npos) << msg;
    EXPECT_NE(msg.find(missing), std::string::npos) << msg;
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  EXPECT_THROW(AppendToFile(missing, "x\n"), EInOutError);
  EXPECT_THROW(AppendToFile(t.path(), "x\n"), EInOutError);  // a folder
  EXPECT_THROW(WriteStringToFile(missing, "x"), EInOutError);
}

// The whole-file writers never write through a link planted at the name nor wait on a FIFO, and
// the reader reads regular files only; each case ends at once (the guard tells a wait).
TEST(Paths, WholeFileIoNeverFollowsALinkItWritesNorWaitsOnAFifo) {
  TempDir t;
  WriteStringToFile(t / "target.txt", "kept");
  fs::create_symlink(t / "target.txt", t / "link.txt");
  // Nothing holds the other end of this FIFO, so a plain blocking open would wait for good.
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  for (const std::string name : {"link.txt", "fifo"}) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      std::string text;
      // The unary plus turns each lambda into a function pointer, giving both the one type the
      // braced list needs.
      for (auto attempt : {+[](const std::string& p) { WriteStringToFile(p, "planted"); },
                           +[](const std::string& p) { AppendToFile(p, "planted\n"); }}) {
        try {
          attempt(t / name);
          text += "written;";
        } catch (const EInOutError&) {
          text += "refused;";
        }
      }
      return text;
    });
    EXPECT_TRUE(run.Returned) << name << ": " << run.Text;
    EXPECT_EQ(run.Text, "refused;refused;") << name;
  }
  EXPECT_EQ(ReadFileToString(t / "target.txt"), "kept");
  EXPECT_EQ(ReadFileToString(t / "link.txt"), "kept") << "a link is read through as before";
  const test::TGuardedRun read = test::RunWithin([&]() -> std::string {
    try {
      return "read: " + ReadFileToString(t / "fifo");
    } catch (const EInOutError& e) {
      return std::string("refused: ") + e.what();
    }
  });
  EXPECT_TRUE(read.Returned) << read.Text;
  EXPECT_NE(read.Text.find("refused: The file " + (t / "fifo") + " is a FIFO"), std::string::npos) << read.Text;
}

TEST(Paths, UniqueFilesAreCreatedWithTheirPrefixAndSuffix) {
  TempDir dir;
  const std::string a = CreateUniqueFile(dir.path(), "Preview", ".txt");
  const std::string b = CreateUniqueFile(dir.path(), "Preview", ".txt");
  EXPECT_NE(a, b);
  for (const std::string& f : {a, b}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(f));
    EXPECT_EQ(ExtractFilePath(f), IncludeTrailingPathDelimiter(dir.path()));
    EXPECT_TRUE(ExtractFileName(f).starts_with("Preview"));
    // Six characters stand between prefix and suffix: 11 for "Preview.txt" plus 6 makes 17.
    EXPECT_EQ(ExtractFileName(f).size(), std::string("Preview.txt").size() + 6);
    EXPECT_EQ(ExtractFileExt(f), ".txt");
  }
  EXPECT_THROW(CreateUniqueFile(dir.path() + "/missing", "x", ".txt"), EInOutError);
}

}  // namespace
}  // namespace qrv
