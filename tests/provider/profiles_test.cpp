// User profiles and their images on real PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

// Runs each test once per engine with fresh profile tables. Client files go into the inbox folder,
// while GetUserProfile writes its results to the session's folder above it, so input and output
// cannot be mistaken for each other.
class ProfileTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // A return inside the base SetUp ends only that function, so this one has to ask before it
    // touches the database or the session.
    if (!Ready()) return;
    // The large column types differ between the engines; Memo() and Blob() supply the matching
    // type name.
    Exec("create table znuserprofile (username varchar(50), userprofile " + Memo() + ", blobno numeric(3))");
    Exec("create table znuserprofileimage (username varchar(50), userimage " + Blob() + ", blobno numeric(3))");
    inbox_ = s_->folder.Path() + "in/";
    ForceDirectories(inbox_);
    s_->gf().username = "Anna";
  }
  // A profile file in the client's folder; returns its path.
  std::string Profile(const std::string& xml) {
    // Each call overwrites the same file, so a returned path holds only the latest profile.
    WriteStringToFile(inbox_ + "profile.xml", xml);
    return inbox_ + "profile.xml";
  }
  std::string Rows(const std::string& table) { return Scalar("select count(*) from " + table); }
  std::string inbox_;
};
QRV_ON_EVERY_ENGINE(ProfileTest);

TEST_P(ProfileTest, StoredTwiceKeepsOneSetOfParts) {
  std::string image(70000, '\0');
  // Steps of 7 run through all 256 byte values, zero included, so an image treated as text or cut
  // at a zero byte would not compare equal later.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  WriteStringToFile(inbox_ + "pic.png", image);
  const std::string big = "<p imagefile=\"pic.png\" imgfileext=\"png\"><t>" + std::string(70000, 'x') + "</t></p>";
  EXPECT_EQ(qrv().SaveUserProfile(Profile(big)), "done");
  // Content of about 70000 bytes is split over three rows, for the profile and the image alike.
  EXPECT_EQ(Rows("znuserprofile"), "3");
  EXPECT_EQ(Rows("znuserprofileimage"), "3");
  EXPECT_EQ(s_->TraceCount("Profile Updated"), 1);
  EXPECT_EQ(s_->TraceCount("Image Updated for Profile"), 1);
  const std::string small = R"(<p imagefile="pic.png" imgfileext="png"><t>short</t></p>)";
  // Another case of the same user name must replace the stored rows. The short profile then leaves
  // 1 row, not 4, and the image stays at 3, not 6.
  s_->gf().username = "ANNA";
  EXPECT_EQ(qrv().SaveUserProfile(Profile(small)), "done");
  EXPECT_EQ(Rows("znuserprofile"), "1");
  EXPECT_EQ(Rows("znuserprofileimage"), "3");

  s_->gf().username = "anna";
  auto doc = qrv().GetUserProfile();
  // The image file is named after the user name as currently set plus the profile's imgfileext.
  // Its path is added to the returned document as imgfilename, but the XML file written beside it
  // keeps the stored text without that attribute.
  const std::string written = s_->folder.Path() + "anna.png";
  EXPECT_EQ(doc->Xml(), R"(<p imagefile="pic.png" imgfileext="png" imgfilename=")" + written +
                            R"("><t>short</t></p>)");
  EXPECT_EQ(ReadFileToString(written), image);
  EXPECT_EQ(ReadFileToString(s_->folder.Path() + "anna.xml"), small);
}

TEST_P(ProfileTest, ProfileWithoutImageAndImageWithoutExtension) {
  EXPECT_EQ(qrv().SaveUserProfile(Profile("<p><a>1</a></p>")), "done");
  EXPECT_EQ(Rows("znuserprofileimage"), "0");
  EXPECT_EQ(s_->TraceCount("Image Updated for Profile"), 0);
  EXPECT_EQ(qrv().GetUserProfile()->Xml(), "<p><a>1</a></p>");
  // A named image that is not there: the profile alone is stored.
  EXPECT_EQ(qrv().SaveUserProfile(Profile(R"(<p imagefile="none.png"/>)")), "done");
  EXPECT_EQ(Rows("znuserprofileimage"), "0");

  WriteStringToFile(inbox_ + "pic", "img");
  EXPECT_EQ(qrv().SaveUserProfile(Profile(R"(<p imagefile="pic"/>)")), "done");
  auto doc = qrv().GetUserProfile();
  // Without imgfileext the extension is empty but the dot remains, so the file is called "Anna.".
  EXPECT_EQ(Attr(doc->Root(), "imgfilename"), s_->folder.Path() + "Anna.");
  EXPECT_EQ(ReadFileToString(s_->folder.Path() + "Anna."), "img");
}

TEST_P(ProfileTest, MissingFilesAndProfiles) {
  // A missing file is reported through the returned text, and a missing profile through a document
  // whose root is "error"; neither throws.
  EXPECT_EQ(qrv().SaveUserProfile(inbox_ + "none.xml"), inbox_ + "none.xml does not exists");
  auto doc = qrv().GetUserProfile();
  EXPECT_EQ(std::string(doc->Root().name()), "error");
  EXPECT_NE(NodeText(doc->Root()), "");
  EXPECT_EQ(Rows("znuserprofile"), "0");
}

// The client's profile file is a file data names: a FIFO or a stored password file is refused
// at once, read through a link too, and nothing is stored.
TEST_P(ProfileTest, AProfileThatIsAFifoOrAnOwnFileIsRefusedAtOnce) {
  const std::string fifo = inbox_ + "pipe.xml", pwd = inbox_ + "keys.pwd", link = inbox_ + "link.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The content is well-formed XML, so a refusal must come from which file it is and not from a
  // parse error.
  WriteStringToFile(pwd, "<p><secret/></p>");
  std::filesystem::create_symlink(pwd, link);
  struct Case {
    std::string file, refusal;
    bool guarded;  // a FIFO is tried in a child under the hang guard, before any database work
  } const cases[] = {{fifo, "not a regular file", true},
                     {pwd, "one of the program's own files", false},
                     {link, "one of the program's own files", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Opening a FIFO that has no writer can block forever, hence the guard with its time limit.
    // Only the chosen branch of the conditional runs, so each file is tried once.
    const test::TGuardedRun run = c.guarded ? test::RunWithin([&] { return qrv().SaveUserProfile(c.file); })
                                            : test::TGuardedRun{true, qrv().SaveUserProfile(c.file)};
    EXPECT_TRUE(run.Returned) << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << run.Text;
  }
  EXPECT_EQ(Rows("znuserprofile"), "0");
}

TEST_P(ProfileTest, NamesOutsideTheirFolderAreRefusedBeforeAnyWrite) {
  // The file really exists one level above the inbox. A missing image would still let the profile
  // be stored and answer "done", so only an existing one shows that the path itself is refused.
  WriteStringToFile(s_->folder.Path() + "secret.png", "s");
  struct Case {
    const char* user;
    const char* profile;
  } cases[] = {
      {"../x", "<p/>"},
      {"a/b", "<p/>"},
      {"Anna", R"(<p imagefile="../secret.png"/>)"},
      {"Anna", R"(<p imagefile="/etc/hostname"/>)"},
  };
  for (const auto& c : cases) {
    s_->gf().username = c.user;
    const std::string result = qrv().SaveUserProfile(Profile(c.profile));
    EXPECT_NE(result, "done") << c.user << " " << c.profile;
    // The two counts are strings, so "+" joins them: "00" means that both tables are empty.
    EXPECT_EQ(Rows("znuserprofile") + Rows("znuserprofileimage"), "00") << c.user << " " << c.profile;
  }
  EXPECT_EQ(s_->TraceCount("Error - "), 4);

  s_->gf().username = "Anna";
  WriteStringToFile(inbox_ + "pic.png", "img");
  // The extension is stored unchecked and matters only when GetUserProfile builds the image's file
  // name; that is where the refusal is expected, with the offending name in its text.
  ASSERT_EQ(qrv().SaveUserProfile(Profile(R"(<p imagefile="pic.png" imgfileext="/../../escaped"/>)")), "done");
  auto doc = qrv().GetUserProfile();
  EXPECT_EQ(std::string(doc->Root().name()), "error");
  EXPECT_NE(NodeText(doc->Root()).find("escaped"), std::string::npos) << NodeText(doc->Root());
  // The user name is also part of the written file's name, so reading checks it as well and must
  // leave nothing outside the folder.
  s_->gf().username = "../Anna";
  EXPECT_EQ(std::string(qrv().GetUserProfile()->Root().name()), "error");
  EXPECT_FALSE(std::filesystem::exists(s_->folder.Path() + "../Anna.xml"));
}

}  // namespace
}  // namespace qrv
