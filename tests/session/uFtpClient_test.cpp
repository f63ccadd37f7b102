// The FTP client against the vsftpd peer of scripts/servers.sh (TLS required there).
#include "session/uFtpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/uPaths.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// SetUp gives a test a client that is configured but not connected, a local folder, and a folder
// of its own in the tree the server serves. Tests act through the client and then look at the
// served files on disk, so a wrong answer from the client cannot hide a wrong file.
class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_FTP(peer);
    p = peer;
    local = fs::temp_directory_path() / ("qrvftpc" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(local);
    // A name relative to the log-in folder; it works both as an FTP path and, under p.root, as a
    // path on disk.
    remote = "c_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fs::path(p.root) / remote);
    // The server may write under another account than the test's, so the folder is opened to all
    // before any put or delete.
    fs::permissions(fs::path(p.root) / remote, fs::perms::all);
    c.CaFile = p.ca;
    c.SetHost(p.Address());
    c.SetUsername(p.user);
    c.SetPassword(p.password);
  }
  void TearDown() override {
    c.Disconnect();
    std::error_code ec;
    // TearDown also runs after a SetUp that ended early. With remote still empty, p.root / remote
    // would name the whole served tree, so an empty name must not reach remove_all.
    if (!local.empty()) fs::remove_all(local, ec);
    if (!remote.empty()) fs::remove_all(fs::path(p.root) / remote, ec);
  }
  std::string Local(const std::string& name) const { return (local / name).string(); }
  // The local folder is the place the transfers' local files lie in.
  TDataPlaces Here() const { return TDataPlaces::Folders({local.string()}); }
  std::string Served(const std::string& name) const { return p.root + "/" + remote + "/" + name; }
  // Runs f and gives the text of its EFtpError. Another kind of exception passes through and fails
  // the test, so a returned text also shows that the failure had the right type.
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EFtpError& e) {
      return e.what();
    }
    return "<no error>";
  }

  test::FtpPeer p;
  TFtpClient c;
  fs::path local;
  std::string remote;
};

TEST_F(FtpClientTest, PutGetDeleteAndFoldersOverOneConnection) {
  // The explicit length of 20 keeps the zero byte and the 0xff behind it: 8 + 2 + 8 + 2. Without
  // it the string would end at the zero.
  const std::string bytes("line one\r\nline two\0\xff", 20);
  WriteStringToFile(Local("up.bin"), bytes);
  c.Connect();
  ASSERT_TRUE(c.Connected());
  c.Put(Local("up.bin"), remote + "/up.bin", Here());
  EXPECT_EQ(ReadFileToString(Served("up.bin")), bytes);
  // Seven bytes over the twenty stored before: leftovers of the old content would show.
  WriteStringToFile(Local("up.bin"), "shorter");
  c.Put(Local("up.bin"), remote + "/up.bin", Here());
  EXPECT_EQ(ReadFileToString(Served("up.bin")), "shorter") << "a put replaces, never appends";

  WriteStringToFile(Local("down.bin"), "an old and longer local file");
  c.Get(remote + "/up.bin", Local("down.bin"), Here());
  EXPECT_EQ(ReadFileToString(Local("down.bin")), "shorter") << "a get overwrites";

  c.ChangeDir(remote);
  c.MakeDir("made");
  EXPECT_TRUE(fs::is_directory(Served("made")));
  c.Delete("up.bin");
  EXPECT_FALSE(fs::exists(Served("up.bin"))) << "names after a folder change are taken in that folder";
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
}

TEST_F(FtpClientTest, AbsolutePathsAreTheServers) {
  WriteStringToFile(Local("a.txt"), "abs");
  // No Connect before this: the transfer opens the connection itself.
  c.Put(Local("a.txt"), Served("a.txt"), Here());
  EXPECT_EQ(ReadFileToString(Served("a.txt")), "abs");
}

TEST_F(FtpClientTest, FailuresRaiseWithoutThePassword) {
  const std::string missing = ErrorOf([&] { c.Get(remote + "/none.txt", Local("none.txt"), Here()); });
  EXPECT_NE(missing, "<no error>");
  EXPECT_FALSE(fs::exists(Local("none.txt"))) << "a failed get leaves no file";
  EXPECT_FALSE(fs::exists(Local("none.txt.part")));
  EXPECT_NE(ErrorOf([&] { c.ChangeDir(remote + "/nowhere"); }), "<no error>");
  // The name is refused whole and quoted in the message. The remote folder is empty at this point,
  // so an RMD that got through would succeed and the next check would see it.
  EXPECT_EQ(ErrorOf([&] { c.Delete(remote + "/x\r\nRMD " + remote); }), "Invalid FTP name " + remote + "/x\r\nRMD " + remote);
  EXPECT_TRUE(fs::exists(Served(""))) << "no second command reaches the server";

  TFtpClient wrong;
  wrong.CaFile = p.ca;
  wrong.SetHost(p.Address());
  wrong.SetUsername(p.user);
  // The wrong password contains the right one, so the search below finds either of them in the
  // message.
  wrong.SetPassword("Wrong-" + p.password);
  const std::string login = ErrorOf([&] { wrong.Connect(); });
  EXPECT_NE(login, "<no error>");
  EXPECT_EQ(login.find(p.password), std::string::npos);
  EXPECT_FALSE(wrong.Connected());
}

TEST_F(FtpClientTest, TheServersCertificateIsVerified) {
  TFtpClient untrusting;  // the system's roots do not hold the test CA
  untrusting.SetHost(p.Address());
  untrusting.SetUsername(p.user);
  untrusting.SetPassword(p.password);
  EXPECT_NE(ErrorOf([&] { untrusting.Connect(); }), "<no error>");
  TFtpClient otherName;  // the certificate names 127.0.0.1 only
  otherName.CaFile = p.ca;
  // Same server and a trusted CA, so the host name is what makes this connection fail.
  otherName.SetHost("localhost:" + p.port);
  otherName.SetUsername(p.user);
  otherName.SetPassword(p.password);
  EXPECT_NE(ErrorOf([&] { otherName.Connect(); }), "<no error>");
}

// A server that offers no TLS never gets the password, unless plain log-ins are allowed.
TEST_F(FtpClientTest, APasswordIsNeverSentToAServerWithoutTls) {
  ASSERT_FALSE(p.plainPort.empty()) << "no plain FTP peer (QRV_FTP_PLAIN_PORT)";
  struct Case {
    const char* what;
    bool allowPlain;
    bool logsIn;
  };
  const Case cases[] = {{"TLS required", false, false}, {"plain log-in allowed", true, true}};
  // A fresh client per case, so the log-in state of the first cannot decide the second.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TFtpClient plain;
    plain.CaFile = p.ca;
    plain.AllowPlainLogin = k.allowPlain;
    plain.SetHost(p.host + ":" + p.plainPort);
    plain.SetUsername(p.user);
    plain.SetPassword(p.password);
    WriteStringToFile(Local("up.txt"), "payload");
    const std::string error = ErrorOf([&] { plain.Put(Local("up.txt"), remote + "/up.txt", Here()); });
    if (k.logsIn) {
      EXPECT_EQ(error, "<no error>");
      EXPECT_EQ(ReadFileToString(Served("up.txt")), "payload");
      fs::remove(Served("up.txt"));
    } else {
      EXPECT_NE(error.find("offers no TLS, so the password is not sent"), std::string::npos) << error;
      EXPECT_EQ(error.find(p.password), std::string::npos);
      EXPECT_FALSE(plain.Connected());
      EXPECT_FALSE(fs::exists(Served("up.txt")));
    }
  }
}

// A download over the size limit stops there, fails naming the limit and leaves nothing of
// itself; a file at the limit and the next call pass.
TEST_F(FtpClientTest, ADownloadOverTheLimitStopsAndLeavesNothing) {
  const std::string big(1 << 20, 'x');
  WriteStringToFile(Served("big.bin"), big);
  WriteStringToFile(Served("edge.bin"), std::string(65536, 'e'));
  WriteStringToFile(Local("kept.bin"), "old");
  // 16 times smaller than big.bin (1048576 bytes), and exactly the size of edge.bin.
  c.MaxDownloadBytes = 65536;
  c.ChangeDir(remote);
  // One target does not exist yet and one does: the first must stay absent, the second must keep
  // its old content.
  for (const char* target : {"new.bin", "kept.bin"}) {
    SCOPED_TRACE(target);
    const std::string got = ErrorOf([&] { c.Get("big.bin", Local(target), Here()); });
    EXPECT_EQ(got, "The file big.bin is larger than the limit ftpmaxdownloadbytes = 65536 bytes");
    for (const auto& e : fs::directory_iterator(local))
      EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
  }
  EXPECT_FALSE(fs::exists(Local("new.bin")));
  EXPECT_EQ(ReadFileToString(Local("kept.bin")), "old");
  c.Get("edge.bin", Local("edge.bin"), Here());
  EXPECT_EQ(fs::file_size(Local("edge.bin")), 65536u);
}

}  // namespace
}  // namespace qrv
