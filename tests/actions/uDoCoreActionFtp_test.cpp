// The FTP tasks against the vsftpd peer and the remote call against the HTTP peer's SOAP
// service (scripts/servers.sh), on a PostgreSQL session.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "actions/ActionTestEnv.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uPaths.h"
#include "session/uFtpClient.h"
#include "session/uLocalProps.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

const char* const kDetails = "Provided FTP Details not correct... Please check and try again...";

class FtpTaskTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    QRV_REQUIRE_FTP(peer);
    p = peer;
    ActionPgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    remote = "a_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fs::path(p.root) / remote);
    fs::permissions(fs::path(p.root) / remote, fs::perms::all);
    client.CaFile = p.ca;
    act->ftp = &client;
  }
  void TearDown() override {
    std::error_code ec;
    if (!remote.empty()) fs::remove_all(fs::path(p.root) / remote, ec);
    ActionPgTest::TearDown();
  }
  std::string Served(const std::string& name) const { return p.root + "/" + remote + "/" + name; }
  // A parameter node with the peer's login and the given further children.
  XmlNode Params(const std::string& children, const std::string& password = "") {
    return Node("<prm><ftpaddress>" + p.Address() + "</ftpaddress><username>" + p.user +
                "</username><password>" + (password.empty() ? p.password : password) + "</password>" + children +
                "</prm>");
  }
  static std::string C(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
  }
  XmlNode Transfer(const std::string& load, const std::string& s, const std::string& t, const std::string& del = "") {
    return Params(C("sfilepath", s) + C("tfilepath", t) + C("Load", load) + C("delete", del));
  }

  test::FtpPeer p;
  TFtpClient client;
  std::string remote;
};

TEST_F(FtpTaskTest, UploadDownloadDeleteAndMakeFolder) {
  WriteStringToFile(Dir() + "up.txt", "payload");
  EXPECT_EQ(act->doFtpJob(Transfer("upload", Dir() + "up.txt", remote + "/up.txt")), "File uploaded successfully");
  EXPECT_EQ(ReadFileToString(Served("up.txt")), "payload");
  EXPECT_FALSE(client.Connected()) << "every task ends disconnected";
  EXPECT_TRUE(FileExists(Dir() + "up.txt"));

  EXPECT_EQ(act->doFtpJob(Transfer("download", remote + "/up.txt", Dir() + "down.txt")), "File downloaded successfully");
  EXPECT_EQ(ReadFileToString(Dir() + "down.txt"), "payload");

  EXPECT_EQ(act->doftpfoldercreate(Params(C("sfilepath", remote) + C("foldername", "made"))), "");
  EXPECT_TRUE(fs::is_directory(Served("made")));
  EXPECT_EQ(act->doftpfiledel(Params(C("sfilepath", remote + "/") + C("filename", "up.txt"))), "");
  EXPECT_FALSE(fs::exists(Served("up.txt")));
  EXPECT_FALSE(client.Connected());
}

TEST_F(FtpTaskTest, LoadModesAndTheDeleteFlag) {
  WriteStringToFile(Dir() + "a.txt", "a");
  EXPECT_EQ(act->doFtpJob(Transfer("Upload", Dir() + "a.txt", remote + "/a.txt", "True")), "File uploaded successfully");
  EXPECT_TRUE(fs::exists(Served("a.txt")));
  EXPECT_FALSE(FileExists(Dir() + "a.txt")) << "\"True\" removes the uploaded local file";
  EXPECT_EQ(act->doFtpJob(Transfer("copy", remote + "/a.txt", Dir() + "b.txt")), "");
  EXPECT_FALSE(FileExists(Dir() + "b.txt"));

  EXPECT_EQ(act->doFtpJob(Transfer("DOWNLOAD", remote + "/a.txt", Dir() + "b.txt", "true")),
            "File downloaded successfully");
  EXPECT_TRUE(fs::exists(Served("a.txt"))) << "\"true\" is not \"True\": the remote file stays";
  EXPECT_EQ(act->doFtpJob(Transfer("download", remote + "/a.txt", Dir() + "c.txt", "True")),
            "File downloaded successfully");
  EXPECT_FALSE(fs::exists(Served("a.txt")));
  EXPECT_EQ(ReadFileToString(Dir() + "c.txt"), "a");
}

TEST_F(FtpTaskTest, MissingSettingsAndAMissingLocalFile) {
  for (const char* missing : {"ftpaddress", "username", "password", "sfilepath", "tfilepath", "Load"}) {
    XmlNode n = Transfer("upload", Dir() + "x.txt", remote + "/x.txt");
    n.remove_child(missing);
    EXPECT_EQ(act->doFtpJob(n), kDetails) << missing;
  }
  EXPECT_EQ(act->doftpfiledel(Params(C("sfilepath", remote + "/"))), kDetails);
  EXPECT_EQ(act->doftpfoldercreate(Params(C("foldername", "x"))), kDetails);

  const std::string nowhere = Dir() + "nowhere.txt";
  EXPECT_EQ(act->doFtpJob(Transfer("upload", nowhere, remote + "/n.txt")), "File " + nowhere + " not found");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\FileOut - File " + nowhere + " not found"), std::string::npos);
}

TEST_F(FtpTaskTest, PathsWithAColonAreVariables) {
  WriteStringToFile(Dir() + "v.txt", "from a variable");
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  // The other form's value names the variable of this action that holds the path.
  other.RegisterVar("src", 'c', "srcpath");
  act->CoreParser->RegisterVar("srcpath", 'c', Dir() + "v.txt");
  act->OnGetparser = [&](const std::string& form) { return form == "sales" ? &other : nullptr; };
  act->CoreParser->RegisterVar("c:\\target", 'c', remote + "/v.txt");
  EXPECT_EQ(act->doFtpJob(Transfer("upload", ":sales.src", "c:\\target")), "File uploaded successfully");
  EXPECT_EQ(ReadFileToString(Served("v.txt")), "from a variable");
  EXPECT_EQ(act->doFtpJob(Transfer("upload", ":sales.none", remote + "/w.txt")), kDetails)
      << "an unknown variable leaves the path empty";
}

// Local files named by a variable stay inside the start folder (or "ftplocalfolder"):
// anything else is refused before a connection, and nothing is sent or written.
TEST_F(FtpTaskTest, LocalFilesNamedByVariablesStayInsideTheirFolder) {
  test::TempFolder outside;
  WriteStringToFile(outside.Path() + "secret.txt", "password=x");
  WriteStringToFile(Dir() + "in.txt", "inside");
  struct Case {
    const char* what;
    const char* load;
    std::string value;  // of the variable naming the local file
    bool refused;
  };
  const Case cases[] = {
      {"an upload of a file elsewhere", "upload", outside.Path() + "secret.txt", true},
      {"an upload climbing out", "upload",
       "../" + fs::path(outside.Path()).parent_path().filename().string() + "/secret.txt", true},
      {"a download climbing out", "download", "../evil.txt", true},
      {"a download to a file elsewhere", "download", outside.Path() + "evil.txt", true},
      {"an upload of a bare name", "upload", "in.txt", false},
      {"a download to a path inside", "download", Dir() + "got.txt", false},
  };
  WriteStringToFile(Served("in.txt"), "served");
  // ":sales.file": the other form's variable names this action's variable "localfile"
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  other.RegisterVar("file", 'c', "localfile");
  act->OnGetparser = [&](const std::string& form) { return form == "sales" ? &other : nullptr; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    act->CoreParser->RegisterVar("localfile", 'c', c.value);
    const bool up = std::string(c.load) == "upload";
    const std::string r = up ? act->doFtpJob(Transfer(c.load, ":sales.file", remote + "/up.txt"))
                             : act->doFtpJob(Transfer(c.load, remote + "/in.txt", ":sales.file"));
    if (c.refused) {
      EXPECT_TRUE(r.find("lies outside the folders") != std::string::npos ||
                  r.find("is outside the places") != std::string::npos)
          << r;
      EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\doFtpJob - " + r), std::string::npos);
      EXPECT_FALSE(fs::exists(Served("up.txt")));
    } else {
      EXPECT_EQ(r, up ? "File uploaded successfully" : "File downloaded successfully");
    }
  }
  EXPECT_EQ(ReadFileToString(Served("up.txt")), "inside");
  EXPECT_EQ(ReadFileToString(Dir() + "got.txt"), "served");
  EXPECT_FALSE(fs::exists(outside.Path() + "evil.txt"));
  EXPECT_FALSE(fs::exists(fs::path(Dir()).parent_path().parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists(Served("s.txt")));
  // "ftplocalfolder" names the folder instead, for a path the task's own text gives as well
  gf().ZnProps.LoadXml("<root><ftplocalfolder>" + outside.Path() + "</ftplocalfolder></root>");
  gf().LocalProps = gf().ZnProps.Root();
  act->CoreParser->RegisterVar("localfile", 'c', "secret.txt");
  EXPECT_EQ(act->doFtpJob(Transfer("upload", ":sales.file", remote + "/s.txt")), "File uploaded successfully");
  EXPECT_EQ(ReadFileToString(Served("s.txt")), "password=x");
  EXPECT_NE(act->doFtpJob(Transfer("upload", Dir() + "in.txt", remote + "/t.txt")).find("lies outside the folders"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Served("t.txt")));
}

// Every file below `dir`: its bytes, a link's target, or what else stands there; not the session's
// error log, which takes each refusal's line.
std::map<std::string, std::string> FilesBelow(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "errors.txt") continue;
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(st)) files[it->path().string()] = ReadFileToString(it->path().string());
    else if (!fs::is_directory(st)) files[it->path().string()] = "(not a file)";
  }
  return files;
}

// A download's local target, written in the task itself or named by a variable, is a data file of
// the start folder: the connection file, a stored password, the error log, a link and a FIFO are
// refused before anything is received; every file stays as it was and no part file is left.
TEST_F(FtpTaskTest, ADownloadNeverReplacesAnOwnFileALinkOrAFifo) {
  const std::string planted = "<connections><pg><pwd>Planted-Pw-4711</pwd></pg></connections>";
  WriteStringToFile(Dir() + "znapps.xml", planted);
  WriteStringToFile(Dir() + "admin.pwd", "stored");
  fs::create_directories(Dir() + "RapidImportLog");
  WriteStringToFile(Dir() + "RapidImportLog/RapidImportErrorlog.txt", "an earlier error\n");
  RegisterProgramFiles(Dir());  // as the program does for its start folder
  test::TempFolder outside;
  WriteStringToFile((outside.Path() + "secret.txt"), "outside");
  fs::create_symlink((outside.Path() + "secret.txt"), Dir() + "link.txt");
  ASSERT_EQ(::mkfifo((Dir() + "fifo.txt").c_str(), 0600), 0);
  WriteStringToFile(Served("in.txt"), "downloaded bytes");
  struct Case {
    std::string target, refusal;
  } const cases[] = {
      {"znapps.xml", "one of the program's own files"},
      {Dir() + "znapps.xml", "one of the program's own files"},
      {"admin.pwd", "one of the program's own files"},
      {"RapidImportLog/RapidImportErrorlog.txt", "one of the program's own files"},
      {"errors.txt", "one of the program's own files"},  // the session's error log
      {"link.txt", "is a symbolic link"},
      {"fifo.txt", "is a FIFO"},
      {(outside.Path() + "secret.txt"), "outside the places"},
  };
  act->doFtpJob(Transfer("download", remote + "/in.txt", "fifo.txt"));  // the error log stands from here
  const auto startBefore = FilesBelow(Dir()), outsideBefore = FilesBelow(outside.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string r = act->doFtpJob(Transfer("download", remote + "/in.txt", c.target));
    EXPECT_NE(r.find(c.refusal), std::string::npos) << r;
  }
  EXPECT_EQ(FilesBelow(Dir()), startBefore);
  EXPECT_EQ(FilesBelow(outside.Path()), outsideBefore);
  EXPECT_TRUE(fs::exists(Served("in.txt")));
}

// An upload's local file written in the task itself is held to the start folder as a variable's
// is: a file elsewhere, a link or an own file is refused, and with "delete" it stays.
TEST_F(FtpTaskTest, AnUploadOfAFileOutsideThePlacesIsRefusedAndKept) {
  WriteStringToFile(Dir() + "znapps.xml", "<connections/>");
  RegisterProgramFiles(Dir());
  test::TempFolder outside;
  WriteStringToFile((outside.Path() + "secret.txt"), "outside");
  fs::create_symlink((outside.Path() + "secret.txt"), Dir() + "link.txt");
  struct Case {
    std::string local, refusal;
  } const cases[] = {
      {(outside.Path() + "secret.txt"), "lies outside the folders"},
      {fs::relative(outside.Path(), Dir()).string() + "/secret.txt", "lies outside the folders"},
      {Dir() + "link.txt", "is a symbolic link"},
      {Dir() + "znapps.xml", "one of the program's own files"},
  };
  const auto startBefore = FilesBelow(Dir()), outsideBefore = FilesBelow(outside.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    const std::string r = act->doFtpJob(Transfer("upload", c.local, remote + "/up.txt", "True"));
    EXPECT_NE(r.find(c.refusal), std::string::npos) << r;
    EXPECT_FALSE(fs::exists(Served("up.txt")));
  }
  EXPECT_EQ(FilesBelow(Dir()), startBefore);
  EXPECT_EQ(FilesBelow(outside.Path()), outsideBefore);
}

// The program's own files in the start folder are never uploaded (nor deleted after it), nor
// overwritten by a download, when a variable names them; the file stays as it was.
TEST_F(FtpTaskTest, TheProgramsOwnFilesNamedByAVariableAreRefused) {
  const std::string planted = "<connections><pg><pwd>Planted-Pw-4711</pwd></pg></connections>";
  WriteStringToFile(Dir() + "znapps.xml", planted);
  RegisterProgramFiles(Dir());  // as the program does for its start folder
  WriteStringToFile(Served("in.txt"), "served");
  struct Case {
    const char* what;
    std::string value;
    bool upload;
  } const cases[] = {
      {"an upload of the connection file", "znapps.xml", true},
      {"an upload through another spelling", "./sub/../znapps.xml", true},
      {"a download over the connection file", Dir() + "znapps.xml", false},
  };
  fs::create_directories(Dir() + "sub");
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  other.RegisterVar("file", 'c', "localfile");
  act->OnGetparser = [&](const std::string& form) { return form == "sales" ? &other : nullptr; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    act->CoreParser->RegisterVar("localfile", 'c', c.value);
    const std::string r = c.upload ? act->doFtpJob(Transfer("upload", ":sales.file", remote + "/up.txt", "True"))
                                   : act->doFtpJob(Transfer("download", remote + "/in.txt", ":sales.file"));
    EXPECT_NE(r.find("one of the program's own files"), std::string::npos) << r;
    EXPECT_FALSE(fs::exists(Served("up.txt")));
    EXPECT_EQ(ReadFileToString(Dir() + "znapps.xml"), planted);
  }
}

// A local file named by a variable is read once, from the file that was checked: a FIFO or a
// device is refused at once, and after an upload with the delete flag only that very file goes.
TEST_F(FtpTaskTest, AnUploadNamedByAVariableReadsOnlyARegularFile) {
  ASSERT_EQ(::mkfifo((Dir() + "pipe.txt").c_str(), 0600), 0);
  // The node of /dev/zero (made by root; elsewhere the case is skipped).
  const bool device = ::mknod((Dir() + "zero.txt").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  other.RegisterVar("file", 'c', "localfile");
  act->OnGetparser = [&](const std::string& form) { return form == "sales" ? &other : nullptr; };
  ::alarm(60);  // a guard against a read that never ends
  for (const char* name : {"pipe.txt", "zero.txt"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "zero.txt" && !device) continue;
    act->CoreParser->RegisterVar("localfile", 'c', name);
    const std::string r = act->doFtpJob(Transfer("upload", ":sales.file", remote + "/up.txt", "True"));
    EXPECT_NE(r.find("is not a regular file"), std::string::npos) << r;
    EXPECT_FALSE(fs::exists(Served("up.txt")));
  }
  ::alarm(0);
  EXPECT_TRUE(fs::exists(fs::symlink_status(Dir() + "pipe.txt")));
  EXPECT_EQ(fs::exists(fs::symlink_status(Dir() + "zero.txt")), device);
}

// A folder whose files cannot be removed: read-only, and immutable as well for root (whom the
// mode does not stop); the flag is taken off again at the end.
class TUndeletableFolder {
 public:
  explicit TUndeletableFolder(const std::string& path) : path_(path) {
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() == 0) SetImmutable(true);
  }
  ~TUndeletableFolder() {
    if (immutable_) SetImmutable(false);
    fs::permissions(path_, fs::perms::owner_all);
  }
  // False when files in it can still be made (and so removed) here.
  bool Holds() const {
    const std::string probe = path_ + "/probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  void SetImmutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
    }
    ::close(fd);
  }
  std::string path_;
  bool immutable_ = false;
};

// A delete after the upload that fails gives the same result and the same log line whether the
// task's text or a variable names the local file.
TEST_F(FtpTaskTest, AFailedDeleteAfterTheUploadReadsTheSameForEitherName) {
  fs::create_directories(Dir() + "ro");
  WriteStringToFile(Dir() + "ro/text.txt", "by the text");
  WriteStringToFile(Dir() + "ro/var.txt", "by a variable");
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  other.RegisterVar("file", 'c', "localfile");
  act->OnGetparser = [&](const std::string& form) { return form == "sales" ? &other : nullptr; };
  act->CoreParser->RegisterVar("localfile", 'c', "ro/var.txt");
  std::string byText, byVariable;
  {
    TUndeletableFolder ro(Dir() + "ro");
    if (!ro.Holds()) GTEST_SKIP() << "files of a read-only folder can be removed here";
    byText = act->doFtpJob(Transfer("upload", Dir() + "ro/text.txt", remote + "/text.txt", "True"));
    byVariable = act->doFtpJob(Transfer("upload", ":sales.file", remote + "/var.txt", "True"));
  }
  EXPECT_EQ(ReadFileToString(Served("text.txt")), "by the text");
  EXPECT_EQ(ReadFileToString(Served("var.txt")), "by a variable");
  EXPECT_TRUE(FileExists(Dir() + "ro/text.txt"));
  EXPECT_TRUE(FileExists(Dir() + "ro/var.txt"));
  ASSERT_NE(byText.find(Dir() + "ro/text.txt"), std::string::npos) << byText;
  std::string expected = byText;
  expected.replace(expected.find("text.txt"), 8, "var.txt");
  EXPECT_EQ(byVariable, expected);
  for (const std::string& r : {byText, byVariable})
    EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\FileOut - " + r), std::string::npos) << r << "\n" << s->ErrorLog();
}

// The task never sends its password to a server without TLS unless "ftpallowplainlogin".
TEST_F(FtpTaskTest, APlainServerGetsNoPasswordUnlessTheSettingAllowsIt) {
  ASSERT_FALSE(p.plainPort.empty()) << "no plain FTP peer (QRV_FTP_PLAIN_PORT)";
  WriteStringToFile(Dir() + "p.txt", "plain");
  const std::string task = "<prm><ftpaddress>" + p.host + ":" + p.plainPort + "</ftpaddress><username>" + p.user +
                           "</username><password>" + p.password + "</password>" + C("sfilepath", Dir() + "p.txt") +
                           C("tfilepath", remote + "/p.txt") + C("Load", "upload") + "</prm>";
  const std::string refused = act->doFtpJob(Node(task));
  EXPECT_NE(refused.find("offers no TLS, so the password is not sent"), std::string::npos) << refused;
  EXPECT_EQ(refused.find(p.password), std::string::npos);
  EXPECT_FALSE(fs::exists(Served("p.txt")));
  gf().ZnProps.LoadXml("<root><ftpallowplainlogin>True</ftpallowplainlogin></root>");
  gf().LocalProps = gf().ZnProps.Root();
  EXPECT_EQ(act->doFtpJob(Node(task)), "File uploaded successfully");
  EXPECT_EQ(ReadFileToString(Served("p.txt")), "plain");
}

TEST_F(FtpTaskTest, FailuresAreTheResultAndTheMessageWithoutThePassword) {
  LoadText("<act><t1 task=\"ftp upload/download \"><prm><ftpaddress>" + p.Address() + "</ftpaddress><username>" +
           p.user + "</username><password>Bad-" + p.password + "</password><sfilepath>" + remote +
           "/none.txt</sfilepath><tfilepath>" + Dir() + "none.txt</tfilepath><Load>download</Load></prm></t1>"
           "<t2 task=\"ftp upload/download\"/></act>");
  SetAttr(act->root, "localnum", "2");
  const std::string r = act->ExecTask(0);
  EXPECT_NE(r, "");
  EXPECT_NE(r, "File downloaded successfully");
  EXPECT_NE(Messages().find(TDoCoreAction::JsonText(r)), std::string::npos) << "the answer is also a message";
  EXPECT_EQ(s->ErrorLog().find("Bad-" + p.password), std::string::npos);
  EXPECT_EQ(act->doFtpJob(Transfer("download", remote + "/none.txt", Dir() + "none.txt")).find(p.password),
            std::string::npos);
  EXPECT_FALSE(client.Connected()) << "a failed transfer ends disconnected too";
  EXPECT_EQ(act->ExecTask(1), "") << "the keyword without its trailing blank is no task";
}

TEST_F(FtpTaskTest, WithoutAHostClientTheTaskMakesItsOwn) {
  act->ftp = nullptr;
  WriteStringToFile(Dir() + "o.txt", "own");
  // The own client trusts the system's roots only, which do not hold the test CA.
  const std::string r = act->doFtpJob(Transfer("upload", Dir() + "o.txt", remote + "/o.txt"));
  EXPECT_NE(r, "File uploaded successfully");
  EXPECT_NE(r, "");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\FileOut - "), std::string::npos);
  EXPECT_FALSE(fs::exists(Served("o.txt")));
}

class RemoteCallTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    QRV_REQUIRE_HTTP(url);
    base = url;
    ActionPgTest::SetUp();
  }
  // The request lines in n's first child, the service description in `name`.
  XmlNode Call(const std::vector<std::string>& lines, const std::string& wsdl) {
    std::string x = "<prm><lines>";
    for (size_t i = 0; i < lines.size(); ++i) {
      XmlDoc d;
      d.CreateRoot("l" + std::to_string(i));
      SetNodeText(d.Root(), lines[i]);
      x += d.Xml();
    }
    return Node(x + "</lines><name>" + wsdl + "</name></prm>");
  }
  std::string base;
};

TEST_F(RemoteCallTest, VariablesFillTheRequestAndTheAnswerIsTheResult) {
  act->CoreParser->RegisterVar("cust", 'c', "O'Brien & <co>");
  const std::string r = act->doXCall(Call({"<req>", "<cust>:cust</cust>", "<none>:nothing</none>",
                                           "<keep>as is</keep>", "</req>"},
                                          base + "/soap/Service.asmx?WSDL"),
                                     1, "");
  EXPECT_EQ(r, "echo:<req><cust>O'Brien &amp; &lt;co&gt;</cust><none/><keep>as is</keep></req>");
  EXPECT_TRUE(act->HTTPRIO1 != nullptr);
  EXPECT_EQ(s->TraceCount("XCall Value : " + r), 1);
}

TEST_F(RemoteCallTest, AFaultOrABadRequestIsTheResult) {
  EXPECT_EQ(act->doXCall(Call({"<req><fault>Unknown form x</fault></req>"}, base + "/soap/Service.asmx?WSDL"), 1, ""),
            "Unknown form x");
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\doXCall - Unknown form x"), std::string::npos);
  const std::string bad = act->doXCall(Call({"<req>", "<open>"}, base + "/soap/Service.asmx?WSDL"), 1, "");
  EXPECT_NE(bad, "");
  EXPECT_EQ(bad.rfind("echo:", 0), std::string::npos);
  EXPECT_NE(act->doXCall(Call({"<req/>"}, base + "/nothing-here?WSDL"), 1, ""), "");
}

TEST_F(RemoteCallTest, TheTaskKeywordRunsTheCall) {
  LoadText("<act localnum=\"1\"><t1 task=\"xcall\" id=\"r7\"><prm><lines><l0>&lt;q&gt;1&lt;/q&gt;</l0></lines><name>" +
           base + "/soap/Service.asmx?WSDL</name></prm></t1></act>");
  EXPECT_EQ(act->ExecTask(0), "echo:<q>1</q>");
}

// The local property ftpmaxdownloadbytes caps a download task: the task answers the limit's
// message and no file is left.
TEST_F(FtpTaskTest, ADownloadTaskIsCappedByTheLocalProperty) {
  WriteStringToFile(Served("big.txt"), std::string(5000, 'b'));
  gf().ZnProps.LoadXml("<root><ftpmaxdownloadbytes>1000</ftpmaxdownloadbytes></root>");
  gf().LocalProps = gf().ZnProps.Root();
  EXPECT_EQ(act->doFtpJob(Transfer("download", remote + "/big.txt", Dir() + "big.txt")),
            "The file " + remote + "/big.txt is larger than the limit ftpmaxdownloadbytes = 1000 bytes");
  EXPECT_FALSE(FileExists(Dir() + "big.txt"));
  gf().ZnProps.LoadXml("<root><ftpmaxdownloadbytes>5000</ftpmaxdownloadbytes></root>");
  gf().LocalProps = gf().ZnProps.Root();
  EXPECT_EQ(act->doFtpJob(Transfer("download", remote + "/big.txt", Dir() + "big.txt")),
            "File downloaded successfully");
  EXPECT_EQ(ReadFileToString(Dir() + "big.txt").size(), 5000u);
}

}  // namespace
}  // namespace qrv
