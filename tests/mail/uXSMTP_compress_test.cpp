// Renaming and compressing attachments before they are sent; archives read back with unzip.
#include <filesystem>
#include <set>

#include "mail/MailTestSupport.h"
#include "platform/uProcessLauncher.h"
#include "platform/uStringGrid.h"
#include "session/uLocalProps.h"

namespace qrv::test {
namespace {

std::vector<std::string> NameList(const json& mail) {
  std::vector<std::string> out;
  for (const auto& a : mail["attachments"]) out.push_back(a["filename"].get<std::string>());
  return out;
}

struct CompressTest : MailTest {
  std::string Plain(const std::string& name, const std::string& bytes) {
    const std::string path = s->dir.File(name);
    WriteStringToFile(path, bytes);
    return path;
  }
  json Send(TXSMTP& m, const std::string& more) {
    const std::string to = UniqueAddress();
    MailNode node(BasicNode(to, "files", more));
    m.SendMail(node.node());
    auto got = MailsFor(peer, to);
    if (got.size() != 1) {
      ADD_FAILURE() << "mail not received";
      return json::object();
    }
    return got[0].mail;
  }
  const json* Find(const json& mail, const std::string& name) {
    for (const auto& a : mail["attachments"]) {
      if (a["filename"] == name) return &a;
    }
    return nullptr;
  }
};

TEST_F(CompressTest, TheRenameListRenamesByPositionAndAnEmptyEntryKeepsTheName) {
  const std::string a = Plain("a1.txt", "a"), b = Plain("b1.txt", "b"), c = Plain("c1.txt", "c");
  s->parser->RegisterVar("third", 'c', "Quarterly");
  json mail = Send(*s->Mail(), Child("attach", a + ";" + b + ";" + c) + Child("attachrenamelist", "first;;:third"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"first.txt", "b1.txt", "Quarterly.txt"}));
  EXPECT_TRUE(FileExists(s->dir.File("first.txt")));  // plain files are renamed, not deleted
}

TEST_F(CompressTest, ARenameToANameWithAFolderIsRefused) {
  const std::string a = Plain("a1.txt", "a");
  json mail = Send(*s->Mail(), Child("attach", a) + Child("attachrenamelist", "../elsewhere.txt"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"a1.txt"}));
  EXPECT_NE(s->Trace().find("Failed to rename the file from a1.txt to "), std::string::npos);
}

// A plain file is renamed only onto a free name: a link standing at the new name (one that
// leads nowhere, so the name reads as free) is kept, and the file keeps its own name.
TEST_F(CompressTest, APlainFileIsNeverRenamedOntoALinkAtTheNewName) {
  const std::string a = Plain("a1.txt", "a");
  std::filesystem::create_symlink(s->dir.File("nowhere/x.txt"), s->dir.File("first.txt"));
  json mail = Send(*s->Mail(), Child("attach", a) + Child("attachrenamelist", "first"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"a1.txt"}));
  EXPECT_NE(s->Trace().find("Failed to rename the file from a1.txt to "), std::string::npos) << s->Trace();
  EXPECT_TRUE(std::filesystem::is_symlink(s->dir.File("first.txt")));
  EXPECT_EQ(ReadFileToString(a), "a");
}

// The copy of a file named by data under its new name is made new: a link planted at the new
// name (to a file not there yet) is never written through.
TEST_F(CompressTest, TheRenamedCopyOfADataNamedFileIsNeverWrittenThroughALink) {
  const std::string start = s->gf().StartPath;
  WriteStringToFile(start + "sales.txt", "sales");
  const std::string planted = s->dir.File("elsewhere/planted.txt");
  ForceDirectories(s->dir.File("elsewhere"));
  std::filesystem::create_symlink(planted, start + "renamed.txt");
  s->parser->RegisterVar("who", 'c', "sales.txt");
  json mail = Send(*s->Mail(), Child("attach", ":who") + Child("attachrenamelist", "renamed"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"sales.txt"}));
  EXPECT_NE(s->Trace().find("Failed to rename the file from sales.txt to "), std::string::npos) << s->Trace();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted)));
  EXPECT_TRUE(std::filesystem::is_symlink(start + "renamed.txt"));
  EXPECT_EQ(ReadFileToString(start + "sales.txt"), "sales");
}

// The program's own files are never zipped and sent, whoever names them; a rename never
// takes an own file's name.
TEST_F(CompressTest, TheProgramsOwnFilesAreNeitherZippedNorRenamedInto) {
  const std::string own = s->file;  // the connection file, with its password
  const std::string to = UniqueAddress();
  MailNode node(BasicNode(to, "x", Child("attach", own) + Child("ChkCompress", "true")));
  try {
    s->Mail()->SendMail(node.node());
    FAIL() << "the connection file was zipped and sent";
  } catch (const EMailError& e) {
    EXPECT_NE(std::string(e.what()).find("one of the program's own files"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(MailsFor(peer, to, 0).empty());
  EXPECT_FALSE(FileExists(ChangeFileExt(own, ".zip")));
  RegisterProgramFiles(s->dir.path());  // tracemsg.txt of that folder, not written yet
  const std::string a = Plain("a1.txt", "a");
  json mail = Send(*s->Mail(), Child("attach", a) + Child("attachrenamelist", "tracemsg"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"a1.txt"}));
  EXPECT_FALSE(FileExists(s->dir.File("tracemsg.txt")));
}

struct HtmlSizeCase {
  std::size_t bytes;
  const char* expected;
};
class HtmlSizeTable : public CompressTest, public ::testing::WithParamInterface<HtmlSizeCase> {};

TEST_P(HtmlSizeTable, ALargeReportViewHtmlFileIsZippedWithoutBeingAsked) {
  TStringGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(2);
  grid.Cells(1, 1) = "7";
  const std::size_t size = GetParam().bytes;
  RegisterGridToHtml([size](const TGridHtmlJob& job) { WriteStringToFile(job.FileName, std::string(size, 'x')); });
  auto m = s->Mail("iview", "salesview");
  m->sg = &grid;
  m->ColNames = {"recordid"};
  m->CurRowno = 1;
  json mail = Send(*m, Child("attach", "IVIEW AS HTML"));
  RegisterGridToHtml(nullptr);
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{GetParam().expected}));
  if (const json* zip = Find(mail, "salesview.zip")) {
    EXPECT_EQ(ZipNames(AttachmentBytes(*zip), s->dir.path()), (std::vector<std::string>{"salesview.htm"}));
  }
  EXPECT_FALSE(FileExists(s->gf().StartPath + "salesview.zip"));
  EXPECT_FALSE(FileExists(s->gf().StartPath + "salesview.htm"));
}
INSTANTIATE_TEST_SUITE_P(Sizes, HtmlSizeTable,
                         ::testing::Values(HtmlSizeCase{525000, "salesview.htm"}, HtmlSizeCase{525001, "salesview.zip"}));

TEST_F(CompressTest, ALargePdfIsZippedOnlyWhenAskedAndAZipGoesAsItIs) {
  const std::string pdf = Plain("big.pdf", std::string(600000, 'p'));
  const std::string zip = Plain("bundle.zip", "PK-not-really");
  json plain = Send(*s->Mail(), Child("attach", pdf));
  EXPECT_EQ(NameList(plain), (std::vector<std::string>{"big.pdf"}));

  json packed = Send(*s->Mail(), Child("attach", pdf + ";" + zip) + Child("ChkCompress", "True"));
  EXPECT_EQ(NameList(packed), (std::vector<std::string>{"big.zip", "bundle.zip"}));
  ASSERT_TRUE(Find(packed, "big.zip"));
  EXPECT_EQ(ZipNames(AttachmentBytes(*Find(packed, "big.zip")), s->dir.path()), (std::vector<std::string>{"big.pdf"}));
  EXPECT_EQ(AttachmentBytes(*Find(packed, "bundle.zip")), "PK-not-really");
  EXPECT_TRUE(FileExists(pdf));
  EXPECT_TRUE(FileExists(zip));
  EXPECT_FALSE(FileExists(s->dir.File("big.zip")));
}

TEST_F(CompressTest, AnImageFolderIsOneArchiveAndAnEmptyOneNone) {
  const std::string folder = s->gf().ZantorPath + "temp/ordr_101";
  ForceDirectories(folder);
  WriteStringToFile(folder + "/front.jpg", "front");
  WriteStringToFile(folder + "/back.jpg", "back");
  auto m = s->Mail();
  m->OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return folder; };
  json mail = Send(*m, Child("attach", "i__*.*") + Child("ChkCompress", "true"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"ordr_101.zip"}));
  if (const json* zip = Find(mail, "ordr_101.zip")) {
    auto names = ZipNames(AttachmentBytes(*zip), s->dir.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"ordr_101/front.jpg", "ordr_101/back.jpg"}));
  }
  EXPECT_FALSE(FileExists(folder + ".zip"));

  const std::string empty = s->gf().ZantorPath + "temp/ordr_102";
  ForceDirectories(empty);
  auto m2 = s->Mail();
  m2->OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return empty; };
  json none = Send(*m2, Child("attach", "i__*.*") + Child("ChkCompress", "true"));
  EXPECT_TRUE(none["attachments"].empty());
}

TEST_F(CompressTest, TheBatchLineIsWrittenExactlyInAFileOfItsOwn) {
  const std::string htm = Plain("report.htm", "<html/>");
  const std::string folder = s->gf().ZantorPath + "temp/ordr_101";
  ForceDirectories(folder);
  WriteStringToFile(folder + "/front.jpg", "front");
  TRecordingLauncher launcher;
  auto m = s->Mail();
  m->Launcher = &launcher;
  m->OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return folder; };
  MailNode node(BasicNode(UniqueAddress(), "x", Child("attach", htm + ";i__*.*") + Child("ChkCompress", "true")));
  // Nothing runs the zip program, so the archives are missing and the send fails.
  EXPECT_THROW(m->SendMail(node.node()), std::exception);
  ASSERT_EQ(launcher.Calls.size(), 2u);
  EXPECT_EQ(launcher.Calls[0].BatchText, "zip \"ordr_101\"   \"ordr_101\\*.*\"\r\n");
  EXPECT_EQ(launcher.Calls[1].BatchText, "zip \"report\"   \"report.htm\"\r\n");
  // Each archive is made in a folder of its own, made for the call under Temp/.
  EXPECT_NE(launcher.Calls[0].WorkDir, launcher.Calls[1].WorkDir);
  for (const auto& c : launcher.Calls) {
    EXPECT_EQ(ExtractFilePath(ExcludeTrailingPathDelimiter(c.WorkDir)), s->gf().StartPath + "Temp/") << c.WorkDir;
    EXPECT_EQ(ExtractFileName(ExcludeTrailingPathDelimiter(c.WorkDir)).rfind("zip-", 0), 0u) << c.WorkDir;
  }
  EXPECT_TRUE(launcher.Calls[0].Wait);
  EXPECT_NE(launcher.Calls[0].BatchPath, launcher.Calls[1].BatchPath);
  for (const auto& c : launcher.Calls) {
    EXPECT_EQ(ExtractFilePath(c.BatchPath), s->gf().StartPath + "Temp/");
    EXPECT_EQ(ExtractFileName(c.BatchPath).rfind("CompressFile", 0), 0u);
    EXPECT_FALSE(FileExists(c.BatchPath));
  }
}

TEST_F(CompressTest, ANameWithAQuoteOrPercentIsNotPassedToTheZipProgram) {
  for (const char* name : {"we\"ird.txt", "100%.txt"}) {
    const std::string odd = Plain(name, "x");
    TRecordingLauncher launcher;
    auto m = s->Mail();
    m->Launcher = &launcher;
    MailNode node(BasicNode(UniqueAddress(), "x", Child("attach", odd) + Child("ChkCompress", "true")));
    EXPECT_THROW(m->SendMail(node.node()), std::exception);
    EXPECT_TRUE(launcher.Calls.empty()) << name;
  }
  EXPECT_NE(s->Trace().find("WriteBatchAndExecute error : The file name we\"ird holds a double quote"),
            std::string::npos);
}

// The folders made for the archives of the mails, left behind.
std::vector<std::string> ZipFolders(const std::string& start) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(start + "Temp", ec))
    if (e.path().filename().string().rfind("zip-", 0) == 0) out.push_back(e.path().string());
  return out;
}

// An archive already beside the file, or one a rename from data names, is neither written
// into, sent in the place of the mail's own archive, nor deleted; the mail's own archive is.
TEST_F(CompressTest, AnArchiveThatWasThereIsNeitherSentNorTouched) {
  struct Case {
    const char* name;
    const char* file;
    const char* existing;  // the archive already in the folder
    const char* rename;    // the variable a rename entry names, "" for none
    const char* sent;      // the attachment's name
    const char* inside;    // what the sent archive holds
  } cases[] = {
      {"beside", "report.txt", "report.zip", "", "report.zip", "report.txt"},
      {"renamed from data", "sales.htm", "payroll.zip", "payroll", "payroll.zip", "payroll.htm"},
      {"renamed to the archive", "summary.txt", "bonus.zip", "bonus.zip", "summary.zip", "summary.txt"},
  };
  for (const Case& c : cases) {
    Plain(c.file, "fresh data");
    const std::string old = Plain(c.existing, "PK-old-archive-with-other-data");
    std::string more = Child("attach", s->dir.File(c.file)) + Child("ChkCompress", "true");
    if (*c.rename) {
      s->parser->RegisterVar("newname", 'c', c.rename);
      more += Child("attachrenamelist", ":newname");
    }
    json mail = Send(*s->Mail(), more);
    EXPECT_EQ(NameList(mail), (std::vector<std::string>{c.sent})) << c.name;
    if (const json* zip = Find(mail, c.sent)) {
      EXPECT_NE(AttachmentBytes(*zip), "PK-old-archive-with-other-data") << c.name;
      EXPECT_EQ(ZipNames(AttachmentBytes(*zip), s->dir.path()), (std::vector<std::string>{c.inside})) << c.name;
    }
    EXPECT_EQ(ReadFileToString(old), "PK-old-archive-with-other-data") << c.name;
    EXPECT_TRUE(ZipFolders(s->gf().StartPath).empty()) << c.name;  // the mail's own archive is gone
  }
}

// A name the zip program is not given fails the mail with its reason: the archive already
// beside the file is not sent in its place, and stays.
TEST_F(CompressTest, ARefusedNameFailsTheMailAndSendsNoOtherArchive) {
  Plain("pay%roll.txt", "fresh");
  const std::string old = Plain("pay%roll.zip", "PK-old");
  const std::string to = UniqueAddress();
  MailNode node(BasicNode(to, "x", Child("attach", s->dir.File("pay%roll.txt")) + Child("ChkCompress", "true")));
  try {
    s->Mail()->SendMail(node.node());
    FAIL() << "the mail went out";
  } catch (const EMailError& e) {
    EXPECT_EQ(std::string(e.what()), "The file pay%roll.txt could not be compressed: The file name pay%roll holds a "
                                     "double quote or a percent sign");
  }
  EXPECT_TRUE(MailsFor(peer, to, 0).empty());
  EXPECT_EQ(ReadFileToString(old), "PK-old");
  EXPECT_TRUE(ZipFolders(s->gf().StartPath).empty());
}

// An image folder anywhere is packed under its own name; an archive beside it stays as it was.
TEST_F(CompressTest, AnImageFolderBesideAnArchiveOfItsNameIsPackedApart) {
  const std::string folder = s->gf().ZantorPath + "temp/sub/ordr_103";
  ForceDirectories(folder);
  WriteStringToFile(folder + "/front.jpg", "front");
  WriteStringToFile(folder + ".zip", "PK-old-images");
  auto m = s->Mail();
  m->OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return folder; };
  json mail = Send(*m, Child("attach", "i__*.*") + Child("ChkCompress", "true"));
  EXPECT_EQ(NameList(mail), (std::vector<std::string>{"ordr_103.zip"}));
  if (const json* zip = Find(mail, "ordr_103.zip")) {
    EXPECT_EQ(ZipNames(AttachmentBytes(*zip), s->dir.path()), (std::vector<std::string>{"ordr_103/front.jpg"}));
  }
  EXPECT_EQ(ReadFileToString(folder + ".zip"), "PK-old-images");
  EXPECT_FALSE(FileExists(s->gf().ZantorPath + "temp/ordr_103.zip"));
  EXPECT_TRUE(FileExists(folder + "/front.jpg"));
  EXPECT_TRUE(ZipFolders(s->gf().StartPath).empty());
}

}  // namespace
}  // namespace qrv::test
