// Two threads printing text forms from one start folder through the real launcher: every
// print gets its own text file and batch, so each spooled copy holds exactly one print's text.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "database/uDBManager.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "print/uDosObject.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

TEST(DosPrintThreads, ConcurrentPrintsSpoolTheirOwnTextEach) {
  test::TempFolder dir;
  // The batch changes to the folder passed as its argument and types dpfile1.txt from there, so
  // two prints sharing one folder could spool each other's text.
  WriteStringToFile(dir / "Handle.bat", "cd %1\r\ntype dpfile1.txt >prn\r\n");
  const std::string spool = dir / "spool";
  ForceDirectories(spool);
  constexpr int kPrints = 25;

  // The start folder, Handle.bat and the spool are what the two threads share; manager, launcher
  // and error log are one per thread.
  auto run = [&](char who) {
    TDBManager dbm(dir / "znapps.xml", dir.Path());
    dbm.gf->StartPath = dir.Path() + "/";
    dbm.gf->DoDebug->Qrv_logfname = dir / (std::string("errors-") + who + ".txt");
    TSpawnLauncher launcher(TPrintSpool{spool, ""});
    for (int i = 0; i < kPrints; ++i) {
      TDosObject dos;
      dos.dbm = &dbm;
      dos.Launcher = &launcher;
      dos.PrintString = {std::string(1, who) + " print " + std::to_string(i), "second line"};
      dos.Print();
    }
  };
  std::thread a(run, 'a'), b(run, 'b');
  // Both joins come before the spool is read, and they keep the locals captured by reference alive
  // while the threads run.
  a.join();
  b.join();

  std::set<std::string> expected, spooled;
  for (char who : {'a', 'b'})
    for (int i = 0; i < kPrints; ++i)
      expected.insert(std::string(1, who) + " print " + std::to_string(i) + "\r\nsecond line\r\n");
  int files = 0;
  for (const auto& e : fs::directory_iterator(spool)) {
    ++files;
    spooled.insert(ReadFileToString(e.path().string()));
  }
  // The count backs up the set, which would hide a text spooled twice: 25 prints from each of two
  // threads must give 50 files.
  EXPECT_EQ(files, 2 * kPrints);
  EXPECT_EQ(spooled, expected);
  for (char who : {'a', 'b'}) EXPECT_FALSE(FileExists(dir / (std::string("errors-") + who + ".txt")));
}

}  // namespace
}  // namespace qrv
