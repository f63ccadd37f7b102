// File, folder, spreadsheet and query-parameter functions in a temporary tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <zip.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "EvalFixture.h"
#include "evaluator/UParseLibrary.h"
#include "platform/uOwnFiles.h"
#include "session/uDoDebug.h"
#include "support/HangGuard.h"
#include "support/InChild.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Each test works in a temporary tree of its own and has two ways to see a failure: Evaluate
// returns false with ErrorMsg set, or the evaluation succeeds and the library function writes its
// error to errors.txt, which Log() reads. Which of the two applies differs from function to
// function, so a new test has to check the right one.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run side by side apart. The
    // remove_all that follows clears a tree left by an earlier run that had the same id.
    root = fs::temp_directory_path() / ("uparse_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "start");
    // A file name without a folder is resolved against this path: createfile({report.txt}) ends up
    // in start/report.txt.
    provider.gf().StartPath = (root / "start").string() + "/";
    provider.gf().DoDebug->Qrv_logfname = (root / "errors.txt").string();
  }
  // The error-code overloads keep cleanup from throwing. The owner permissions are added back to
  // the root folder itself, not to what lies below it.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  std::string P(const std::string& rel) const { return (root / rel).string(); }
  // A pass here says that the expression was evaluated, not that the file operation worked: a
  // createfile that cannot encode its text still evaluates, gives an empty value and leaves its
  // message in the log.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  // Binary mode keeps line ends and single bytes as they are on disk, which the comparisons with
  // \r\n depend on. A file that cannot be opened reads as an empty string, so a test that must
  // tell missing from empty asks fs::exists as well.
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Missing parent folders are made first. The temporary stream truncates an old file and is
  // closed at the end of the statement, so the text is on its way to the file system before the
  // next evaluation reads it.
  static void Write(const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // No log file counts as an empty log, so comparing with "" checks that nothing was reported.
  std::string Log() { return fs::exists(P("errors.txt")) ? Read(P("errors.txt")) : ""; }

  fs::path root;
  test::SessionOnlyProvider provider;
  // The evaluator keeps the provider's address, so the provider has to be declared before it:
  // members are built in this order and destroyed in reverse.
  TEVAL eval{&provider};
};

TEST_F(FilesTest, CreateFileAppendsOrOverwrites) {
  test::RunInChild([&] {
    Eval("createfile({report.txt}, {one}, {true})");
    Eval("createfile({report.txt}, {two}, {TRUE})");
    EXPECT_EQ(Read(P("start/report.txt")), "one\r\ntwo\r\n");
    Eval("createfile({report.txt}, {three}, {false})");
    EXPECT_EQ(Read(P("start/report.txt")), "three\r\n");
    // A variable argument; the folder is made with its parents; ANSI bytes.
    eval.RegisterVar("flag", 'c', "TRUE");
    eval.RegisterVar("target", 'c', P("deep/er/out.txt"));
    // The text comes in as UTF-8 and is stored in a one-byte code page: C3 A9 becomes the single
    // byte E9. {:target} and {:flag} take the values of the registered variables, and as the flag
    // is TRUE the next call adds its line instead of replacing this one.
    Eval("createfile({:target}, {caf\xC3\xA9}, {:flag})");
    Eval("createfile({:target}, {x}, {:flag})");
    EXPECT_EQ(Read(P("deep/er/out.txt")), "caf\xE9\r\nx\r\n");
    EXPECT_EQ(Log(), "");
    // A character the code page cannot hold is reported, not raised.
    EXPECT_EQ(Eval("createfile({:target}, {\xE2\x82\xAC\xE4\xB8\x80}, {true})"), "");
    EXPECT_NE(Log().find("Error in CreateFile : "), std::string::npos);
  });
}

TEST_F(FilesTest, CreateFileLeavesAFileInUseAlone) {
  test::RunInChild([&] {
    Write(P("busy.txt"), "kept");
    const int fd = ::open(P("busy.txt").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, not to the process. The test can
    // therefore hold it itself: when createfile opens the file anew, its own lock attempt
    // conflicts with this one.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Eval("createfile({" + P("busy.txt") + "}, {new}, {false})");
    ::close(fd);
    EXPECT_EQ(Read(P("busy.txt")), "kept");
    EXPECT_NE(Log().find("Error in CreateFile : " + P("busy.txt") + " File is being accessed by some other process."),
              std::string::npos);
  });
}

// Only a lock another holds makes the file "in use": a file made for the call is removed again
// then, and where locks are not to be had (a share answering ENOLCK) the text is written.
TEST_F(FilesTest, CreateFileTellsALockHeldElsewhereFromLocksNotToBeHad) {
  test::RunInChild([&] {
    // Both functions answer as flock does on failure, with -1 and a reason in errno, so the errno
    // value is the one thing that separates "in use" from "no locks here".
    struct TLockAnswer {
      static int HeldElsewhere(int) {
        errno = EWOULDBLOCK;
        return -1;
      }
      static int NoLocks(int) {
        errno = ENOLCK;
        return -1;
      }
    };
    struct Case {
      const char* what;
      TEvalLibrary::TFileLock lock;
      const char* before;  // nullptr: no file before the call
      const char* after;   // nullptr: no file after the call
      bool inUse;
    } const cases[] = {
        {"held elsewhere, a new file", &TLockAnswer::HeldElsewhere, nullptr, nullptr, true},
        {"held elsewhere, a file there", &TLockAnswer::HeldElsewhere, "kept", "kept", true},
        {"no locks on the share, a new file", &TLockAnswer::NoLocks, nullptr, "new\r\n", false},
        {"no locks on the share, a file there", &TLockAnswer::NoLocks, "old\r\n", "old\r\nnew\r\n", false},
    };
    const std::string file = P("shared.txt");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // File and log are removed for each case, since the append flag is true and an old text or
      // message would otherwise show up in the next result.
      fs::remove(file);
      fs::remove(P("errors.txt"));
      if (c.before != nullptr) Write(file, c.before);
      // The lock function is set through a static member and so outlasts this evaluator. The
      // setter hands back the previous one, which is put back straight after the call, before any
      // check.
      const TEvalLibrary::TFileLock was = TEvalLibrary::SetCreateFileLock(c.lock);
      Eval("createfile({" + file + "}, {new}, {true})");
      TEvalLibrary::SetCreateFileLock(was);
      // symlink_status does not follow links, so even a dangling link left at this path would
      // count as something left behind.
      if (c.after == nullptr)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      else
        EXPECT_EQ(Read(file), c.after);
      // The comparison works in both directions: the message has to be there for EWOULDBLOCK and
      // has to be absent for ENOLCK, where the text is written.
      EXPECT_EQ(Log().find(file + " File is being accessed by some other process.") != std::string::npos, c.inUse)
          << Log();
    }
  });
}

// Removing a file that does not exist is no error: the value is empty and nothing is logged.
TEST_F(FilesTest, RemoveFile) {
  EXPECT_EQ(Eval("removefile({" + P("nothing.txt") + "})"), "");
  EXPECT_EQ(Log(), "");
  Write(P("a.txt"), "x");
  Eval("removefile({" + P("a.txt") + "})");
  EXPECT_FALSE(fs::exists(P("a.txt")));
}

// With {true} an existing target is kept and the refusal is logged; with an empty flag the target
// is replaced. A missing source is logged too, and Evaluate still succeeds.
TEST_F(FilesTest, CloneFileKeepFlag) {
  test::RunInChild([&] {
    Write(P("src.txt"), "new");
    Write(P("dst.txt"), "old");
    Eval("clonefile({" + P("src.txt") + "}, {" + P("dst.txt") + "}, {true})");
    EXPECT_EQ(Read(P("dst.txt")), "old");
    EXPECT_NE(Log().find("Error in CloneFile : "), std::string::npos);
    Eval("clonefile({" + P("src.txt") + "}, {" + P("dst.txt") + "}, {})");
    EXPECT_EQ(Read(P("dst.txt")), "new");
    Eval("clonefile({" + P("src.txt") + "}, {" + P("made/here/dst.txt") + "}, {})");
    EXPECT_EQ(Read(P("made/here/dst.txt")), "new");
    Eval("clonefile({" + P("missing.txt") + "}, {" + P("x.txt") + "}, {})");
    EXPECT_NE(Log().find("Error in CloneFile : Source file :" + P("missing.txt") + " deos not exits"),
              std::string::npos);
  });
}

// An empty flag means the opposite of what it means to clonefile: there it replaces an existing
// target, here it leaves it. Replacing takes an explicit "false", whose case does not matter, and
// since this is a move the source is gone afterwards.
TEST_F(FilesTest, XCopyFileFlagSemantics) {
  test::RunInChild([&] {
    Write(P("src.txt"), "new");
    Write(P("dst.txt"), "old");
    // Any flag but "false" leaves an existing target, and the source, untouched and silent.
    Eval("xcopyfile({" + P("src.txt") + "}, {" + P("dst.txt") + "}, {})");
    EXPECT_EQ(Read(P("src.txt")), "new");
    EXPECT_EQ(Read(P("dst.txt")), "old");
    EXPECT_EQ(Log(), "");
    Eval("xcopyfile({" + P("src.txt") + "}, {" + P("dst.txt") + "}, {False})");
    EXPECT_FALSE(fs::exists(P("src.txt")));
    EXPECT_EQ(Read(P("dst.txt")), "new");
    // A free target: the file is moved, the folder made.
    Write(P("b.txt"), "b");
    Eval("xcopyfile({" + P("b.txt") + "}, {" + P("sub/b.txt") + "}, {true})");
    EXPECT_EQ(Read(P("sub/b.txt")), "b");
    Eval("xcopyfile({" + P("none.txt") + "}, {" + P("sub/n.txt") + "}, {})");
    EXPECT_NE(Log().find("Error in XCopy : Source file (" + P("none.txt") + ") does not exists."),
              std::string::npos);
  });
}

// A target that is one of the program's own files is refused before its folder is made.
TEST_F(FilesTest, XCopyFileToAnOwnFileMakesNoFolderForIt) {
  test::RunInChild([&] {
    Write(P("src.txt"), "source");
    // fresh/keys.pwd neither exists nor was registered by this test, so the refusal rests on its
    // name.
    Eval("xcopyfile({" + P("src.txt") + "}, {" + P("fresh/keys.pwd") + "}, {false})");
    EXPECT_NE(Log().find("Error in XCopy : The file " + P("fresh/keys.pwd") + " is one of the program's own files"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(fs::exists(P("fresh")));
    EXPECT_EQ(Read(P("src.txt")), "source");
  });
}

// Files directly in the source folder are copied over those of the same name, the source stays,
// and a missing target folder is made with its parents. Unlike xcopydir, a missing source makes
// Evaluate itself fail, so that case looks at ErrorMsg and not at the log.
TEST_F(FilesTest, CloneDirCopiesOnlyFiles) {
  Write(P("from/a.txt"), "a");
  Write(P("from/b.txt"), "b");
  Write(P("from/inner/c.txt"), "c");
  Write(P("to/a.txt"), "old");
  Eval("clonedir({" + P("from") + "/}, {" + P("to") + "})");
  EXPECT_EQ(Read(P("to/a.txt")), "a");
  EXPECT_EQ(Read(P("to/b.txt")), "b");
  EXPECT_FALSE(fs::exists(P("to/inner")));
  EXPECT_TRUE(fs::exists(P("from/a.txt")));
  Eval("clonedir({" + P("from") + "}, {" + P("new/target") + "})");
  EXPECT_EQ(Read(P("new/target/b.txt")), "b");
  EXPECT_FALSE(eval.Evaluate("clonedir({" + P("nowhere") + "}, {" + P("to") + "})"));
  EXPECT_EQ(eval.ErrorMsg, "Source directory does not found.");
}

// A FIFO as the target of createfile, clonefile, clonedir and copyfile is refused at once
// naming it, never waited on (each case ended by the hang guard); xcopyfile and copyfile never
// replace the program's own executable.
TEST_F(FilesTest, WritersRefuseAFifoTargetAtOnceAndNeverReplaceTheProgram) {
  test::RunInChild([&] {
    Write(P("src/a.txt"), "source\n");
    fs::create_directories(P("out"));
    // The FIFO has the same name as the file in src, so that clonedir, which is given folders
    // only, meets it as the target of a.txt.
    ASSERT_EQ(::mkfifo(P("out/a.txt").c_str(), 0600), 0);
    const std::string fifo = P("out/a.txt");
    struct Case {
      std::string expr;
      bool logged;  // copyfile reports nothing
    } const cases[] = {
        {"createfile({" + fifo + "}, {text}, {false})", true},
        {"createfile({" + fifo + "}, {text}, {true})", true},
        {"clonefile({" + P("src/a.txt") + "}, {" + fifo + "}, {false})", true},
        {"clonedir({" + P("src") + "}, {" + P("out") + "})", true},
        {"copyfile({" + P("src/a.txt") + "}, {" + fifo + "})", false},
    };
    // The fixed cases go into a vector because the two move cases are added only when a second
    // device is there.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A move across devices copies: xcopyfile and xcopydir from a folder on another device.
    const fs::path other = fs::path("/dev/shm") / ("uparse_files_" + std::to_string(::getpid()));
    struct stat shm {}, here {};
    // Within one device a move can be a plain rename that never opens the target, so these cases
    // need differing st_dev values. Where /dev/shm is missing or lies on the same device they are
    // left out and the rest still runs.
    const bool across = ::stat("/dev/shm", &shm) == 0 && ::stat(P("").c_str(), &here) == 0 &&
                        shm.st_dev != here.st_dev;
    if (across) {
      Write((other / "file.txt").string(), "moved\n");
      Write((other / "dir/a.txt").string(), "moved\n");
      all.push_back({"xcopyfile({" + (other / "file.txt").string() + "}, {" + fifo + "}, {false})", true});
      all.push_back({"xcopydir({" + (other / "dir").string() + "}, {" + P("out") + "})", true});
    }
    // A reader end that notices an open: once any writer opened the FIFO and let it go, its poll
    // tells a hang-up.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK lets the reading end open without a writer. From then on a writer's open would
    // succeed at once instead of waiting, so the hang guard alone would not notice it; the poll
    // after each case does.
    ASSERT_GE(reader, 0);
    for (const Case& c : all) {
      std::filesystem::remove(P("errors.txt"));
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        Eval(c.expr);
        return Log();
      });
      EXPECT_TRUE(run.Returned) << c.expr << ": " << run.Text;
      // POLLHUP is reported whether asked for or not, and POLLIN tells of bytes written. A result
      // of 0 with a zero timeout therefore means that no writer came and went and no data is
      // waiting.
      struct pollfd end {reader, POLLIN, 0};
      EXPECT_EQ(::poll(&end, 1, 0), 0) << c.expr << ": the FIFO was opened (events " << end.revents << ")";
      if (c.logged) {
        EXPECT_NE(run.Text.find(fifo + " is a FIFO: nothing is written to it"), std::string::npos) << c.expr << ": " << run.Text;
      }
      // Nor may the FIFO be swapped for a regular file, as a delete or a rename over it would do
      // without ever opening it.
      EXPECT_TRUE(fs::is_fifo(fifo)) << c.expr;
    }
    ::close(reader);
    if (across) {
      // Nothing refused is removed from where it was.
      EXPECT_EQ(Read((other / "file.txt").string()), "moved\n");
      EXPECT_EQ(Read((other / "dir/a.txt").string()), "moved\n");
      // A link at the target of a move across devices is never written through.
      Write(P("aim.txt"), "kept");
      fs::create_symlink(P("aim.txt"), P("out/link.txt"));
      std::filesystem::remove(P("errors.txt"));
      Eval("xcopyfile({" + (other / "file.txt").string() + "}, {" + P("out/link.txt") + "}, {false})");
      EXPECT_NE(Log().find(P("out/link.txt") + " is a symbolic link: nothing is written to it"), std::string::npos)
          << Log();
      EXPECT_EQ(Read(P("aim.txt")), "kept");
      EXPECT_EQ(Read((other / "file.txt").string()), "moved\n");
      // This folder lies outside the test's root, so TearDown does not reach it.
      fs::remove_all(other);
    }
    // The program's executables are its own files.
    RegisterProgramExecutables();
    // The link names the test binary that is running now. Its size is taken first as the measure
    // of whether it was touched.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const auto size = fs::file_size(exe);
    std::filesystem::remove(P("errors.txt"));
    Eval("xcopyfile({" + P("src/a.txt") + "}, {" + exe + "}, {false})");
    EXPECT_NE(Log().find("one of the program's own files"), std::string::npos) << Log();
    // copyfile logs nothing, so the unchanged size is the evidence here; the seven bytes of the
    // source would show at once.
    Eval("copyfile({" + P("src/a.txt") + "}, {" + exe + "})");
    EXPECT_EQ(fs::file_size(exe), size);
    EXPECT_EQ(Read(P("src/a.txt")), "source\n");
  });
}

// Subfolders move along and files of the same name are replaced, where clonedir takes just the top
// level and leaves the source. A missing source or an empty target is written to the log while the
// evaluation succeeds.
TEST_F(FilesTest, XCopyDirMovesEverything) {
  test::RunInChild([&] {
    Write(P("from/a.txt"), "a");
    Write(P("from/inner/c.txt"), "c");
    Write(P("to/a.txt"), "old");
    Eval("xcopydir({" + P("from") + "}, {" + P("to") + "})");
    EXPECT_EQ(Read(P("to/a.txt")), "a");
    EXPECT_EQ(Read(P("to/inner/c.txt")), "c");
    EXPECT_FALSE(fs::exists(P("from/a.txt")));
    Eval("xcopydir({" + P("nowhere") + "}, {" + P("to") + "})");
    EXPECT_NE(Log().find("XCopyDir Error : SourceDir (" + P("nowhere") + ") does not exist."), std::string::npos);
    Eval("xcopydir({" + P("from") + "}, {})");
    EXPECT_NE(Log().find("XCopyDir Error : TargetDir () does not exist."), std::string::npos);
  });
}

// The folder goes with its contents, with or without a slash at the end of its name, and a folder
// that never existed is passed over without a message.
TEST_F(FilesTest, DeleteDir) {
  Write(P("gone/a.txt"), "a");
  Write(P("gone/inner/b.txt"), "b");
  Eval("deletedir({" + P("gone") + "/})");
  EXPECT_FALSE(fs::exists(P("gone")));
  fs::create_directories(P("empty"));
  Eval("deletedir({" + P("empty") + "})");
  EXPECT_FALSE(fs::exists(P("empty")));
  Eval("deletedir({" + P("never") + "})");
  EXPECT_EQ(Log(), "");
}

// A start folder and a program folder with their own files, each in a folder of its own.
TEST_F(FilesTest, FolderFunctionsRefuseFoldersThatHoldOrLieAboveOwnFiles) {
  test::RunInChild([&] {
    // The same table serves to plant the files and to check after each call that their text is
    // unchanged.
    const std::map<std::string, std::string> own = {
        {"a/start/znapps.xml", "start connection"},
        {"b/prog/znapps.xml", "program connection"},
        {"b/prog/RapidImportLog/RapidImportErrorlog.txt", "log"},
    };
    // Runs before every case, so that damage done by one call cannot hide or cause a failure in
    // the next. The files are written before they are registered because the register goes by
    // device and inode; a later Write truncates an existing file in place and so keeps its inode.
    auto plant = [&] {
      fs::remove_all(P("out"));
      fs::remove(P("b/data.csv"));
      for (const auto& [rel, text] : own) Write(P(rel), text);
      Write(P("c/data.csv"), "code\r\n");
      RegisterOwnFile(P("a/start/znapps.xml"));
      RegisterOwnFile(P("b/prog/znapps.xml"));
      RegisterOwnFolder(P("b/prog/RapidImportLog"));
      // The register keeps device and inode: held open, they are not given to a later test's files.
      for (const char* rel : {"a/start/znapps.xml", "b/prog/znapps.xml", "b/prog/RapidImportLog",
                                     "b/prog/RapidImportLog/RapidImportErrorlog.txt"})
        ::open(P(rel).c_str(), O_PATH | O_CLOEXEC);
    };
    struct Case {
      std::string call, tag;
    };
    // The cases cover own files at several depths and on both sides: below the source, below or
    // directly in the target, and a registered folder named itself. Copying c into b is refused
    // although data.csv would not touch an own file, because b lies above prog.
    const std::vector<Case> cases = {
        {"xcopydir({" + P("a") + "}, {" + P("out") + "})", "XCopyDir Error : "},
        {"xcopydir({" + P("b") + "}, {" + P("out") + "})", "XCopyDir Error : "},
        {"xcopydir({" + P("c") + "}, {" + P("b") + "})", "XCopyDir Error : "},
        {"deletedir({" + P("a") + "})", "DeleteDir Error : "},
        {"deletedir({" + P("b") + "/})", "DeleteDir Error : "},
        {"deletedir({" + P("b/prog/RapidImportLog") + "})", "DeleteDir Error : "},
        {"clonedir({" + P("a") + "}, {" + P("out") + "})", "Error in CloneDir : "},
        {"clonedir({" + P("a/start") + "}, {" + P("b/prog") + "})", "Error in CloneDir : "},
        {"clonedir({" + P("c") + "}, {" + P("b") + "})", "Error in CloneDir : "},
    };
    for (const Case& c : cases) {
      plant();
      fs::remove(P("errors.txt"));
      Eval(c.call);
      for (const auto& [rel, text] : own) EXPECT_EQ(Read(P(rel)), text) << c.call << ": " << rel;
      // The message is checked in two pieces because the folder it names stands between them and
      // differs from case to case.
      EXPECT_NE(Log().find(c.tag + "The folder "), std::string::npos) << c.call << ": " << Log();
      EXPECT_NE(Log().find("it is not served to data"), std::string::npos) << c.call << ": " << Log();
      EXPECT_TRUE(fs::exists(P("c/data.csv"))) << c.call;
      EXPECT_FALSE(fs::exists(P("b/data.csv"))) << c.call;
    }
  });
}

TEST_F(FilesTest, GetCsvHeader) {
  test::RunInChild([&] {
    Write(P("h.csv"), "code,name,qty\r\nA1,alpha,5\r\n");
    EXPECT_EQ(Eval("getcsvheader({" + P("h.csv") + "})"), "code,name,qty");
    // The byte order mark is dropped from the header. The literal is split after \xBF because the
    // c of "caf" is a hex digit and would be read as part of the escape.
    Write(P("bom.csv"), "\xEF\xBB\xBF" "caf\xC3\xA9,x\n1,2\n");
    EXPECT_EQ(Eval("getcsvheader({" + P("bom.csv") + "})"), "caf\xC3\xA9,x");
    Write(P("ansi.csv"), "caf\xE9,y\n");
    EXPECT_EQ(Eval("getcsvheader({" + P("ansi.csv") + "})"), "caf\xC3\xA9,y");
    // The length has to be given, since the text holds zero bytes and would otherwise end at the
    // first: 2 bytes of mark plus 5 units of 2 bytes make 12.
    Write(P("u16.csv"), std::string("\xFF\xFE" "a\0,\0b\0\r\0\n\0", 12));
    EXPECT_EQ(Eval("getcsvheader({" + P("u16.csv") + "})"), "a,b");
    Write(P("empty.csv"), "");
    EXPECT_EQ(Eval("getcsvheader({" + P("empty.csv") + "})"), "");
    EXPECT_EQ(Log(), "");
    // Missing and empty files both give an empty header; the log entry is what tells them apart.
    EXPECT_EQ(Eval("getcsvheader({" + P("missing.csv") + "})"), "");
    EXPECT_NE(Log().find("GetCsvHeader Error : "), std::string::npos);
  });
}

// UTF-16 headers, both byte orders: a pair is one character; a lone surrogate is encoded as
// it stands, and a high one takes the unit after it into its character whatever that is.
TEST_F(FilesTest, GetCsvHeaderOfUtf16WithPairsAndLoneSurrogates) {
  // Builds the file bytes with the low byte of each unit first, after the mark FF FE; the other
  // helper does the reverse after FE FF. Both add the line end, so a surrogate that is last in a
  // case is still followed by a carriage return in the file.
  auto le = [](std::u16string units) {
    std::string b = "\xFF\xFE";
    for (char16_t u : units + u"\r\n") b += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return b;
  };
  auto be = [](std::u16string units) {
    std::string b = "\xFE\xFF";
    for (char16_t u : units + u"\r\n") b += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    return b;
  };
  struct Case {
    std::u16string units;
    std::string header;
  };
  // Worked example: D83D followed by 'a' gives 0x10000 + (0x3D << 10) + 0x61 - 0xDC00 = 0x11861,
  // which is F0 91 A1 A1 in UTF-8. D800 followed by 'A' gives 0x2441 the same way, or E2 91 81. In
  // the case ending in D800 the carriage return is not taken in: the surrogate stands alone as ED
  // A0 80.
  const std::vector<Case> cases = {
      {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {{0xD83D, 0xDE00, u','}, "\xF0\x9F\x98\x80,"},
      {{0xDC00, u'a'}, "\xED\xB0\x80" "a"},
      {{u'a', 0xD800}, "a\xED\xA0\x80"},
      {{0xD83D, u'a', u'b'}, "\xF0\x91\xA1\xA1" "b"},
      {{0xD800, u'A'}, "\xE2\x91\x81"},
  };
  for (const Case& c : cases)
    for (const std::string& bytes : {le(c.units), be(c.units)}) {
      Write(P("u16.csv"), bytes);
      EXPECT_EQ(Eval("getcsvheader({" + P("u16.csv") + "})"), c.header) << c.header;
    }
  EXPECT_EQ(Log(), "");
}

TEST_F(FilesTest, GetCsvHeaderLooksOnlyAtItsFirstMebibyte) {
  test::RunInChild([&] {
    constexpr size_t kLimit = 1048576;
    const std::string limitError = "GetCsvHeader Error : The first line of " + P("long.csv") +
                                   " does not end within its first 1048576 bytes";
    struct Case {
      std::string bytes, header;
    };
    // The line end has to lie within the limit: after 1048575 letters the newline is byte 1048576
    // and still counts, after 1048576 letters it is one too far. The end of the file closes the
    // line as well, so a file of exactly 1048576 letters is accepted. An empty header marks the
    // cases that must be refused.
    const std::vector<Case> cases = {
        {std::string(kLimit - 1, 'a') + "\n" + std::string(4096, 'b'), std::string(kLimit - 1, 'a')},
        {std::string(kLimit - 2, 'a') + "\r\n", std::string(kLimit - 2, 'a')},
        {std::string(kLimit - 1, 'a'), std::string(kLimit - 1, 'a')},  // the file ends before the limit
        {std::string(kLimit, 'a'), std::string(kLimit, 'a')},          // the file ends at the limit
        {std::string(kLimit, 'a') + "\n", ""},
        {std::string(3 * kLimit, 'a'), ""},
        {"\xEF\xBB\xBF" + std::string(kLimit, 'a') + "\n", ""},
    };
    for (const Case& c : cases) {
      std::filesystem::remove(P("errors.txt"));
      Write(P("long.csv"), c.bytes);
      const std::string header = Eval("getcsvheader({" + P("long.csv") + "})");
      EXPECT_EQ(header.size(), c.header.size()) << c.bytes.size();
      // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a mebibyte
      // each.
      EXPECT_TRUE(header == c.header) << c.bytes.size();
      EXPECT_EQ(Log().find(limitError) != std::string::npos, c.header.empty()) << c.bytes.size() << ": " << Log();
    }
  });
}

TEST_F(FilesTest, GetCsvHeaderRefusesDevicesAndFifosAtOnce) {
  test::RunInChild([&] {
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    ::alarm(60);  // a guard against a read that never ends
    // /dev/zero never yields a newline or an end, and opening a FIFO for reading waits for a
    // writer. Both have to be recognised by file type, before any reading.
    for (const std::string& path : {std::string("/dev/zero"), P("pipe")}) {
      std::filesystem::remove(P("errors.txt"));
      EXPECT_EQ(Eval("getcsvheader({" + path + "})"), "") << path;
      EXPECT_NE(Log().find("GetCsvHeader Error : The file " + path + " is not a regular file"), std::string::npos)
          << path << ": " << Log();
    }
    ::alarm(0);
  });
}

// A link is followed to the file it names, but a link whose own name is a password file's is
// refused, and every refusal names the path as given.
TEST_F(FilesTest, GetCsvHeaderThroughALinkNamesTheLinkAndRefusesAPasswordName) {
  test::RunInChild([&] {
    Write(P("data.csv"), "code,qty\r\n");
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    // The target is an ordinary csv that link.csv reads without trouble, so the refusal can come
    // only from the link's own name.
    fs::create_symlink(P("data.csv"), P("x.pwd"));
    fs::create_symlink(P("data.csv"), P("link.csv"));
    fs::create_symlink(P("pipe"), P("pipe.csv"));
    EXPECT_EQ(Eval("getcsvheader({" + P("link.csv") + "})"), "code,qty");
    EXPECT_EQ(Log(), "");
    struct Case {
      std::string link, refusal;
    };
    const std::vector<Case> cases = {
        {P("x.pwd"), "The file " + P("x.pwd") + " is one of the program's own files: it is not served to data"},
        {P("pipe.csv"), "The file " + P("pipe.csv") + " is not a regular file"},
    };
    ::alarm(60);  // a guard against a read that never ends
    for (const Case& c : cases) {
      fs::remove(P("errors.txt"));
      EXPECT_EQ(Eval("getcsvheader({" + c.link + "})"), "") << c.link;
      EXPECT_NE(Log().find("GetCsvHeader Error : " + c.refusal), std::string::npos) << c.link << ": " << Log();
    }
    ::alarm(0);
  });
}

// A one-sheet workbook: code,qty / A1,5.
void WriteWorkbook(const std::string& path) {
  // The parts form a chain: the package relationships lead to the workbook, whose rId1 leads to
  // the sheet. A change to one of these names or ids has to be made at both ends. Texts are stored
  // inline in the cells, so no shared string part is needed.
  const std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
       "<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>code</t></is></c>"
       "<c r=\"B1\" t=\"inlineStr\"><is><t>qty</t></is></c></row>"
       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>A1</t></is></c><c r=\"B2\"><v>5</v></c></row>"
       "</sheetData></worksheet>"},
  };
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it
    // and reads it when the archive is closed. The parts table must therefore live until zip_close
    // has returned.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written at this point, so a failure to create the file can show up here and not
  // at zip_open.
  ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FilesTest, ConvertExcelToCSVFileWritesTheCsv) {
  test::RunInChild([&] {
    fs::create_directories(P("in"));
    WriteWorkbook(P("in/items.xlsx"));
    // A missing target folder is reported: the caller finds no csv.
    Eval("ConvertExcelToCSVFile({" + P("in") + "}, {items.xlsx}, {" + P("out") + "/}, {items.csv})");
    EXPECT_NE(Log().find("ConvertExcelToCSVFile Error : "), std::string::npos);
    // Unlike createfile and clonefile, this function does not make the target folder, so the test
    // makes it before the second attempt.
    fs::create_directories(P("out"));
    Eval("ConvertExcelToCSVFile({" + P("in") + "}, {items.xlsx}, {" + P("out") + "/}, {items.csv})");
    // Each row ends in \r\n, the last one too, and the numeric cell comes out as plain 5.
    EXPECT_EQ(Read(P("out/items.csv")), "code,qty\r\nA1,5\r\n");
  });
}

TEST_F(FilesTest, ConvertExcelToCSVFileReportsFailures) {
  test::RunInChild([&] {
    Eval("convertexceltocsvfile({" + P("") + "}, {missing.xlsx}, {" + P("") + "}, {out.csv})");
    EXPECT_NE(Log().find("ConvertExcelToCSVFile Error : "), std::string::npos);
    EXPECT_FALSE(fs::exists(P("out.csv")));
  });
}

// The names come back without their colons, joined by commas in the order in which they stand in
// the query; a query without parameters gives an empty string. A name in braces, such as {lim}, is
// not listed.
TEST_F(FilesTest, ExtractQueryParams) {
  EXPECT_EQ(Eval("extractqueryparams({select * from items where code = :code and qty > :qty})"), "code,qty");
  EXPECT_EQ(Eval("extractqueryparams({select 1})"), "");
  eval.RegisterVar("lim", 'n', "5");
  EXPECT_EQ(Eval("extractqueryparams({select * from t where a = :a limit {lim}})"), "a");
  eval.RegisterVar("q", 'c', "select {lim from t");
  // Here the query is passed as the bare variable q, because its unclosed brace could not stand
  // inside a braced literal. That brace makes the evaluation itself fail, with the whole query in
  // ErrorMsg.
  EXPECT_FALSE(eval.Evaluate("extractqueryparams(q)"));
  EXPECT_EQ(eval.ErrorMsg, "Invalid sql select {lim from t");
}

}  // namespace
}  // namespace qrv
