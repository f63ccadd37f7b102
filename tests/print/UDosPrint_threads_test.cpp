// Text prints in eight threads at once, each renderer resetting the starting page in the one
// starting-page file of the shared start folder when it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/uIniFile.h"
#include "platform/uProcessLauncher.h"
#include "print/DosPrintTestUtil.h"
#include "print/UDosPrint.h"

namespace qrv {
namespace {

// The folder helper supplies dir and StartPath(), which the test body uses without declaring them.
class DosPrintThreadsTest : public ::testing::Test, public test::DosPrintFolder {};

TEST_F(DosPrintThreadsTest, EightThreadsPrintingTextFormsKeepEveryKeyOfTheStartingPageFile) {
  const std::string ini = dir / "FENNIC5RM.INI";
  std::string text = "; printer settings\r\n[fennic5rm]\r\nstartingpageno=7\r\n";
  // With startingpageno these thirty make the 31 keys counted after each print.
  for (int k = 0; k < 30; ++k) text += "setting" + std::to_string(k) + "=value " + std::to_string(k) + "\r\n";
  text += "[printer]\r\nport=lpt1\r\n";
  test::WriteFile(ini, text);
  constexpr int kThreads = 8, kPrints = 200;
  std::vector<std::string> failures[kThreads];
  // The threads share the ini file and the folder; launcher, printer, database manager, log file
  // and failure list are separate for each t, so the failure lists need no lock.
  auto run = [&](int t) {
    TRecordingLauncher launcher;
    TRecordingPrinter printer{TPrinterSetup{}};
    TDBManager dbm(dir / "znapps.xml", dir.Path());
    dbm.gf->StartPath = StartPath();
    dbm.gf->DoDebug->Qrv_logfname = dir / ("errors" + std::to_string(t) + ".txt");
    // A print adds at most four failures, so a thread stops with no more than eight entries.
    for (int p = 0; p < kPrints && failures[t].size() < 5; ++p) {
      std::string out;
      {
        TDosPrint r(&dbm, printer, launcher);
        for (int line = 0; line < 20; ++line) r.PrintString("thread " + std::to_string(t) + " line " + std::to_string(line));
        r.SaveToFile("");
        // The path is copied out because the renderer that holds it ends with this block.
        out = r.FileSavePath;
      }  // the renderer's end resets the starting page
      std::filesystem::remove(out);
      // Other threads may be resetting the page number during this load, so a half-written file
      // would show up here as missing keys.
      const TIniFile back = TIniFile::Load(ini);
      const std::string at = "thread " + std::to_string(t) + " print " + std::to_string(p) + ": ";
      if (back.ReadString("fennic5rm", "startingpageno") != "0") failures[t].push_back(at + "startingpageno");
      if (back.Keys("fennic5rm").size() != 31) failures[t].push_back(at + std::to_string(back.Keys("fennic5rm").size()) + " keys");
      if (back.ReadString("fennic5rm", "setting29") != "value 29") failures[t].push_back(at + "setting29");
      if (back.ReadString("printer", "port") != "lpt1") failures[t].push_back(at + "printer port");
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
  // The failure lists are read after every thread has ended.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(failures[t].empty()) << testing::PrintToString(failures[t]);
  // The whole file is compared, comment line and line ends included: the 7 became 0 and nothing
  // else moved.
  EXPECT_EQ(test::ReadFile(ini), "; printer settings\r\n[fennic5rm]\r\nstartingpageno=0\r\n" +
                                     text.substr(text.find("setting0")));
  // No part file is left beside it, and no renderer logged a failure.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find("~ini"), std::string::npos) << name;
    // rfind from position 0 matches a prefix, so the mere existence of a thread's log file fails
    // the test and prints its content.
    EXPECT_EQ(name.rfind("errors", 0), std::string::npos) << name << ": " << test::ReadFile(e.path().string());
  }
}

}  // namespace
}  // namespace qrv
