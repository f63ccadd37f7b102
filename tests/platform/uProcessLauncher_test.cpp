#include "platform/uProcessLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/HangGuard.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(BatchText, LinesEndWithCrLfLfOrCr) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string e = end;
    const auto steps = ParseBatchText("cd %1" + e + e + "type DPfile7.txt >prn" + e, {"/srv/start"});
    ASSERT_EQ(steps.size(), 2u) << testing::PrintToString(e);
    EXPECT_EQ(steps[0].Kind, TBatchStep::TKind::ChangeDir);
    EXPECT_EQ(steps[0].Path, "/srv/start");
  }
}

TEST(BatchText, MapsEachKnownLineForm) {
  const auto steps = ParseBatchText(
      "zip \"Report\"   \"Report.pdf\"\r\n"
      "cd %1\r\n"
      "\r\n"
      "type DPfile7.txt >prn\r\n"
      "cd /d /srv/print dir\r\n"
      "type \"DPFile.txt\" > LPT1\r\n"
      "print /d:\\\\print-srv.local\\HP$ \"/srv/start/DPfile3.txt\"\r\n"
      "print /d:\\\\10.0.0.7\\lp_1 /srv/start/DPfile4.txt\r\n",
      {"/srv/start"});
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[0].Kind, TBatchStep::TKind::Run);
  EXPECT_EQ(steps[0].Argv, (Args{"zip", "Report", "Report.pdf"}));
  EXPECT_EQ(steps[1].Kind, TBatchStep::TKind::ChangeDir);
  EXPECT_EQ(steps[1].Path, "/srv/start");
  EXPECT_EQ(steps[2].Kind, TBatchStep::TKind::Print);
  EXPECT_EQ(steps[2].Path, "DPfile7.txt");
  EXPECT_EQ(steps[2].Share, "");
  EXPECT_EQ(steps[3].Path, "/srv/print dir");
  EXPECT_EQ(steps[4].Path, "DPFile.txt");
  EXPECT_EQ(steps[5].Host, "print-srv.local");
  EXPECT_EQ(steps[5].Share, "HP$");
  EXPECT_EQ(steps[5].Path, "/srv/start/DPfile3.txt");
  EXPECT_EQ(steps[6].Host, "10.0.0.7");
  EXPECT_EQ(steps[6].Share, "lp_1");
}

TEST(BatchText, RefusesEveryOtherLineNamingIt) {
  const char* lines[] = {
      "zip \"a\"   \"a.txt\"; rm -rf /",
      "zip \"a\" \"a.txt\" | tee x",
      "zip \"$(reboot)\"   \"a.txt\"",
      "zip `id`   a.txt",
      "zip a b & del x",
      "zip \"a\"   \"-TT=sh\"",
      "zip a",
      "type a.txt >c:\\out.txt",
      "type a.txt",
      "type a.txt >prn >prn",
      "del /q *.*",
      "echo off",
      "type \"a>b\" >prn",
      "print /d:\\\\host\\share name file.txt",
      "print /d:\\\\ho st\\share file.txt",
      "print /d:\\\\host\\.. file.txt",
      "print /d:\\\\host file.txt",
      "cd %PATH%",
      "zip \"open   a.txt",
      "type a.txt <prn",
      "type a.txt ^>prn",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    try {
      ParseBatchText(std::string("cd %1\r\n") + line + "\r\n", {"/tmp"});
      FAIL();
    } catch (const EProcessError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The batch file line \"") + line +
                    "\" is not a command this system runs");
    }
  }
}

TEST(BatchText, AParameterWithSpecialCharactersRefusesTheLine) {
  EXPECT_THROW(ParseBatchText("cd %1", {"/tmp; rm x"}), EProcessError);
  EXPECT_THROW(ParseBatchText("type %1 >prn", {"a.txt >c"}), EProcessError);
  EXPECT_EQ(ParseBatchText("cd %1", {"/my dir"})[0].Path, "/my dir");
  EXPECT_EQ(ParseBatchText("cd %2", {"/a"})[0].Path, "");
}

TEST(SpawnLauncher, TheZipBatchMakesTheArchiveItNames) {
  test::TempFolder dir;
  test::WriteFile(dir / "Report.pdf", std::string(5000, 'x'));
  test::WriteFile(dir / "CompressFile.bat", "zip \"Report\"   \"Report.pdf\"");
  TSpawnLauncher launcher;
  launcher.RunBatchFile(dir / "CompressFile.bat", {}, dir.Path(), true);
  ASSERT_TRUE(fs::exists(dir / "Report.zip"));

  TSpawnLauncher check;
  EXPECT_EQ(check.Start({"unzip", "-tq", "Report.zip"}, dir.Path(), true), 0);
}

TEST(SpawnLauncher, TheFolderFormPacksEveryFileOfTheFolder) {
  test::TempFolder dir;
  fs::create_directory(dir / "Images");
  test::WriteFile(dir / "Images/a.jpg", "a");
  test::WriteFile(dir / "Images/b", "b");
  test::WriteFile(dir / "CompressFile.bat", "zip \"Images\"   \"Images\\*.*\"\r\n");
  TSpawnLauncher launcher;
  launcher.RunBatchFile("CompressFile.bat", {}, dir.Path(), true);
  ASSERT_TRUE(fs::exists(dir / "Images.zip"));
  TSpawnLauncher check;
  EXPECT_EQ(check.Start({"unzip", "-tq", "Images.zip", "Images/a.jpg", "Images/b"}, dir.Path(), true),
            0);
}

TEST(SpawnLauncher, PrintBatchesCopyTheirFileToTheSpool) {
  test::TempFolder dir;
  const std::string start = dir / "start";
  fs::create_directory(start);
  test::WriteFile(start + "/DPfile7.txt", "\x1b" "F page one\r\n\x0c\r\n");
  test::WriteFile(start + "/Handle.bat", "cd %1\r\ntype DPfile7.txt >prn\r\n");
  test::WriteFile(start + "/HandleNetworkPrint.bat",
                  "cd %1\r\nprint /d:\\\\srv1\\Laser \"" + start + "/DPfile7.txt\"\r\n");
  TSpawnLauncher launcher({dir / "spool", ""});
  launcher.OpenFile("Handle.bat", {start}, start);
  launcher.OpenFile("Handle.bat", {start}, start);
  launcher.OpenFile("HandleNetworkPrint.bat", {start}, start);
  EXPECT_EQ(test::ReadFile(dir / "spool/DPfile7.txt"), "\x1b" "F page one\r\n\x0c\r\n");
  EXPECT_TRUE(fs::exists(dir / "spool/DPfile7~1.txt"));
  EXPECT_EQ(test::ReadFile(dir / "spool/Laser/DPfile7.txt"), "\x1b" "F page one\r\n\x0c\r\n");
}

// A print file or batch file that is a FIFO is refused at once, never waited on.
TEST(SpawnLauncher, AFifoAsThePrintFileOrTheBatchIsRefusedAtOnce) {
  test::TempFolder dir;
  const std::string start = dir / "start";
  fs::create_directory(start);
  ASSERT_EQ(::mkfifo((start + "/DPfile7.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((start + "/Fifo.bat").c_str(), 0600), 0);
  test::WriteFile(start + "/Handle.bat", "cd %1\r\ntype DPfile7.txt >prn\r\n");
  for (const char* batch : {"Handle.bat", "Fifo.bat"}) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      TSpawnLauncher launcher({dir / "spool", ""});
      try {
        launcher.RunBatchFile(batch, {start}, start, true);
        return "ran";
      } catch (const EProcessError& e) {
        return e.what();
      }
    });
    EXPECT_TRUE(run.Returned) << batch << ": " << run.Text;
    EXPECT_NE(run.Text.find("Cannot open the"), std::string::npos) << batch << ": " << run.Text;
  }
  EXPECT_FALSE(fs::exists(dir / "spool/DPfile7.txt"));
}

TEST(SpawnLauncher, ARefusedLineRunsNothingOfTheBatch) {
  for (const char* tail : {"a.txt;touch hacked", "a.txt | touch hacked", "\"$(touch hacked)\"",
                           "`touch hacked`"}) {
    SCOPED_TRACE(tail);
    test::TempFolder dir;
    test::WriteFile(dir / "a.txt", "x");
    test::WriteFile(dir / "Handle.bat", std::string("type a.txt >prn\r\nzip \"a\"   \"a.txt\"\r\nzip b ") +
                                            tail + "\r\n");
    TSpawnLauncher launcher({dir / "spool", ""});
    EXPECT_THROW(launcher.RunBatchFile("Handle.bat", {}, dir.Path(), true), EProcessError);
    EXPECT_FALSE(fs::exists(dir / "spool"));
    EXPECT_FALSE(fs::exists(dir / "a.zip"));
    EXPECT_FALSE(fs::exists(dir / "hacked"));
  }
}

// Records the programs the batch file starts instead of running them.
class TQueueLauncher : public TSpawnLauncher {
 public:
  using TSpawnLauncher::TSpawnLauncher;
  int Start(const Args& argv, const std::string& workDir, bool wait) override {
    Started.push_back(argv);
    return 0;
  }
  std::vector<Args> Started;
};

TEST(SpawnLauncher, AConfiguredQueueGetsTheFileRawThroughLp) {
  test::TempFolder dir;
  test::WriteFile(dir / "DPFile.txt", "x");
  test::WriteFile(dir / "DPFile.bat", "cd " + dir.Path() + "\r\ntype \"DPFile.txt\" >prn\r\n");
  TQueueLauncher launcher({dir / "spool", "office"});
  launcher.RunBatchFile(dir / "DPFile.bat", {}, "", false);
  ASSERT_EQ(launcher.Started.size(), 1u);
  EXPECT_EQ(launcher.Started[0], (Args{"lp", "-d", "office", "-o", "raw", dir / "DPFile.txt"}));
  EXPECT_FALSE(fs::exists(dir / "spool"));
  launcher.OpenFile(dir / "preview.pdf", {}, "");
  EXPECT_EQ(launcher.Started[1], (Args{"xdg-open", dir / "preview.pdf"}));
}

TEST(SpawnLauncher, ExitStatusAndStartFailures) {
  TSpawnLauncher launcher;
  EXPECT_EQ(launcher.Start({"sh", "-c", "exit 3"}, "", true), 3);
  EXPECT_EQ(launcher.Start({"true"}, "/", false), 0);
  EXPECT_THROW(launcher.Start({"no-such-program-qrv"}, "", true), EProcessError);
  EXPECT_THROW(launcher.RunBatchFile("/no/such.bat", {}, "", true), EProcessError);
  test::TempFolder dir;
  test::WriteFile(dir / "p.bat", "type missing.txt >prn");
  TSpawnLauncher spool({dir / "spool", ""});
  EXPECT_THROW(spool.RunBatchFile(dir / "p.bat", {}, dir.Path(), true), EProcessError);
}

TEST(RecordingLauncher, RecordsCallsWithTheBatchTextAndRunsNothing) {
  test::TempFolder dir;
  test::WriteFile(dir / "Handle.bat", "cd %1\r\ntype x >prn\r\n");
  TRecordingLauncher launcher;
  launcher.ExitCode = 4;
  EXPECT_EQ(launcher.Start({"zip", "a", "a.txt"}, dir.Path(), true), 4);
  launcher.OpenFile("Handle.bat", {"/start"}, dir.Path());
  ASSERT_EQ(launcher.Calls.size(), 2u);
  EXPECT_EQ(launcher.Calls[0].Argv, (Args{"zip", "a", "a.txt"}));
  EXPECT_TRUE(launcher.Calls[0].Wait);
  EXPECT_EQ(launcher.Calls[1].BatchPath, "Handle.bat");
  EXPECT_EQ(launcher.Calls[1].BatchText, "cd %1\r\ntype x >prn\r\n");
  EXPECT_EQ(launcher.Calls[1].Params, (Args{"/start"}));
  EXPECT_FALSE(launcher.Calls[1].Wait);
}

}  // namespace
}  // namespace qrv
