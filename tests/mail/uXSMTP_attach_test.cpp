// Attachments: the catalogue of print forms, PDF forms, reports and stored files, images,
// patterns, plain files, report views, and which made files are deleted after sending.
#include <set>

#include "mail/MailTestSupport.h"
#include "platform/uCodePage.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "session/uCompress.h"

namespace qrv::test {
namespace {

// Checks which files a mail's attach entry resolves to and which of them are still on disk
// afterwards. SetUp fills the catalogue tables, the stored files and the images for record 101.
// FormMail then builds a mailer whose callbacks log each request in calls and write a small file
// where the mailer asked for it. Send posts to a fresh address and hands back the received message
// as JSON, so a test can compare attachment names, the call log and the folders.
void WriteMade(const std::string& path, const std::string& text) {
  ForceDirectories(ExtractFileDir(path));
  WriteStringToFile(path, text);
}

// A set ignores order and folds duplicates together, so a file attached twice looks the same as
// one attached once. A test that cares about duplicates has to collect the names in a vector.
std::set<std::string> Names(const json& mail) {
  std::set<std::string> out;
  for (const auto& a : mail["attachments"]) out.insert(a["filename"].get<std::string>());
  return out;
}

struct AttachTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // again here before db and s are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The definition is stored compressed. Hex lets the binary data pass through an SQL literal,
    // and decode turns it back into bytes.
    const std::string form = "<root><ordr cat=\"tstruct\"><a1>ordr</a1><a2>Order</a2><a18>True</a18></ordr></root>";
    db->Exec("insert into tstructs values ('ordr', 'Order', decode('" + Hex(TCompress::CompressString(form)) +
             "', 'hex'), 1)");
    // The third print belongs to tcust, so it must not turn up in a mail for ordr. The two others
    // are attached under their captions in lower case: Delivery Note gives "delivery note", not
    // delivery_note.
    db->Exec("insert into prints values ('invoice', 'Invoice', 'tordr', 'doc', 1), "
             "('delivery_note', 'Delivery Note', 'tordr', 'doc', 1), ('other', 'Other', 'tcust', 'doc', 1)");
    db->Exec("insert into pdfprops values ('ordr', 'Order PDF', 'orderpdf')");
    // The last column decides the route: Sales (pdf) reaches the OnPrintPDFaws callback, while
    // Stock and Summary (xls) reach OnFastReportPrint.
    db->Exec("insert into znfastlink values ('ordr', 'Sales', 'pdf'), ('ordr', 'Stock', 'xls'), "
             "('ordr', 'Summary', 'xls')");
    attPath = s->dir.File("Stored");
    ForceDirectories(attPath + "/ordr");
    // The number before the dash is the record id, which is dropped from the attached name:
    // 101-Scan.PNG goes out as Scan.PNG. The 102 file proves that another record's files stay out.
    WriteStringToFile(attPath + "/ordr/101-Scan.PNG", "png bytes");
    WriteStringToFile(attPath + "/ordr/101-Notes.txt", "notes");
    WriteStringToFile(attPath + "/ordr/102-Other.txt", "other record");
    s->parser->RegisterVar("QrvAttachmentPath", 'c', attPath);
    images = s->gf().ZantorPath + "temp/ordr_101";
    WriteMade(images + "/front.jpg", "front");
    WriteMade(images + "/back.jpg", "back");
  }

  // The callbacks capture the fixture, so the mailer must not outlive the test. Each one logs
  // before it writes, and the file it writes is what the mailer then finds and attaches.
  std::unique_ptr<TXSMTP> FormMail() {
    auto m = s->Mail();
    m->RecId = "101";
    m->OnPrintDocForm = [this](bool, const std::string& type, const std::string& form, const std::string& file) {
      calls.push_back("print " + type + " " + form);
      WriteMade(file, "print " + form);
    };
    m->OnPrintPDFaws = [this](double id, const std::string& form, const std::string& file) {
      // The id arrives as a double and is cast so that the log reads "101" and not "101.000000".
      // The flag has to be read here, during the call, because it is false again once the mail is
      // sent.
      calls.push_back("pdf " + std::to_string(static_cast<int>(id)) + " " + form + " " +
                      (s->gf().CallGetOutputFormat ? "T" : "F"));
      // This callback gets its path without an extension and adds .pdf itself, unlike the two
      // other printing callbacks, which write to the path as given.
      WriteMade(file + ".pdf", "pdf " + form);
      return std::string();
    };
    m->OnFastReportPrint = [this](double, const std::string& form, const std::string& file, const std::string& spath) {
      calls.push_back("fast " + form + " " + (s->gf().CallGetOutputFormat ? "T" : "F") + spath);
      WriteMade(file, "fast " + form);
      return std::string();
    };
    m->OnGetImagesForAttachment = [this](const std::string& a, const std::string& r) {
      calls.push_back("images " + a + "|" + r);
      return images;
    };
    return m;
  }

  // The unique address keeps mails of other sends out of the result. ADD_FAILURE is used because
  // the fatal gtest macros cannot return from a function that has a return value; the caller gets
  // an empty object instead.
  json Send(TXSMTP& m, const std::string& attach, const std::string& more = "") {
    const std::string to = UniqueAddress();
    MailNode node(BasicNode(to, "files", Child("attach", attach) + more));
    m.SendMail(node.node());
    auto got = MailsFor(peer, to);
    if (got.size() != 1) {
      ADD_FAILURE() << "mail not received";
      return json::object();
    }
    return got[0].mail;
  }

  std::string attPath, images;
  std::vector<std::string> calls;
};

TEST_F(AttachTest, StarDotStarAttachesTheWholeCatalogueAndEveryImageAndDeletesWhatItMade) {
  auto m = FormMail();
  json mail = Send(*m, "*.*");
  EXPECT_EQ(Names(mail), (std::set<std::string>{"delivery note", "invoice", "order pdf.pdf", "sales.pdf", "stock.xls",
                                                "summary.xls", "Scan.PNG", "Notes.txt", "front.jpg", "back.jpg"}));
  // "*.*" asks for images with both wildcard patterns in one call, not once per image.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "images i__*.*|r__*.*"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "print R invoice"), calls.end());
  const std::string start = s->gf().StartPath;
  // Prints and copies of stored files land directly in the start folder, PDFs in PDF and the xls
  // reports in FastAttachments, so cleanup is checked in each place.
  for (const char* made : {"invoice", "delivery note", "PDF/order pdf.pdf", "PDF/sales.pdf", "FastAttachments/stock.xls",
                           "Scan.PNG", "Notes.txt"}) {
    EXPECT_FALSE(FileExists(start + made)) << made << " kept";
  }
  EXPECT_FALSE(FileExists(images + "/front.jpg"));
  EXPECT_TRUE(FileExists(attPath + "/ordr/101-Scan.PNG"));  // the stored file itself stays
}

// A print's file that stood in the start folder before the mail is sent and kept: only what
// this call made is deleted after the send.
TEST_F(AttachTest, AFileThatStoodBeforeItsPrintIsSentAndKept) {
  const std::string start = s->gf().StartPath;
  // The callback would write to this same path, so only the file's presence before the call tells
  // it apart from "delivery note", which the call creates and deletes.
  WriteMade(start + "invoice", "an earlier invoice");
  WriteMade(start + "PDF/order pdf.pdf", "an earlier pdf");
  auto m = FormMail();
  EXPECT_EQ(Names(Send(*m, "w__*")), (std::set<std::string>{"delivery note", "invoice"}));
  EXPECT_EQ(Names(Send(*FormMail(), "p__ord*")), (std::set<std::string>{"order pdf.pdf"}));
  EXPECT_TRUE(FileExists(start + "invoice"));
  EXPECT_TRUE(FileExists(start + "PDF/order pdf.pdf"));
  EXPECT_FALSE(FileExists(start + "delivery note")) << "made by the call, deleted after the send";
}

// One attach entry with the complete set of names it must yield; an extra attachment fails the
// case just as a missing one does.
struct PatternCase {
  const char* attach;
  std::set<std::string> names;
};
class PatternTable : public AttachTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTable, OnlyTheMatchingEntriesAreAttached) {
  auto m = FormMail();
  m->AttachImg = false;
  json mail = Send(*m, GetParam().attach);
  EXPECT_EQ(Names(mail), GetParam().names) << GetParam().attach;
}

// The prefix picks the source: w__ prints, p__ PDF forms, f__ reports and a__ stored files. In
// W__Invoice.DOC the extension plays no part in finding the print, yet the file is attached as
// invoice.doc, whereas w__* gives plain "invoice".
const PatternCase kPatterns[] = {
    {"w__*", {"delivery note", "invoice"}},
    {"f__*.pdf", {"sales.pdf"}},
    {"f__*.xls", {"stock.xls", "summary.xls"}},
    {"p__ord*", {"order pdf.pdf"}},
    {"w__deliv*", {"delivery note"}},
    {"a__*", {"Scan.PNG", "Notes.txt"}},
    {"W__Invoice.DOC", {"invoice.doc"}},  // case and extension ignored when matching
    {"P__ORDER PDF", {"order pdf.pdf"}},
};
INSTANTIATE_TEST_SUITE_P(Patterns, PatternTable, ::testing::ValuesIn(kPatterns));

TEST_F(AttachTest, APlainPathIsAttachedUnderItsOwnNameAndKept) {
  const std::string plain = s->dir.File("Plain Report.TXT");
  WriteStringToFile(plain, "plain");
  auto m = FormMail();
  // One list mixes a catalogue entry and a path, separated by a semicolon. The plain file keeps
  // its upper-case letters and stays on disk because the mailer did not make it.
  json mail = Send(*m, "w__invoice;" + plain);
  EXPECT_EQ(Names(mail), (std::set<std::string>{"invoice", "Plain Report.TXT"}));
  EXPECT_TRUE(FileExists(plain));
  EXPECT_FALSE(FileExists(s->gf().StartPath + "invoice"));
}

TEST_F(AttachTest, AMissingPlainFileFailsTheMail) {
  const std::string to = UniqueAddress();
  // For a mailer that is not opened on a report view, IVIEW AS HTML is looked up like any other
  // file name, so it fails with the same message.
  for (const std::string attach : {std::string("/no/such/File.pdf"), std::string("IVIEW AS HTML")}) {
    auto m = FormMail();
    MailNode node(BasicNode(to, "x", Child("attach", attach)));
    try {
      m->SendMail(node.node());
      ADD_FAILURE() << attach;
    } catch (const EMailError& e) {
      // The message carries the name in lower case, so /no/such/File.pdf is reported as
      // /no/such/file.pdf. The same text is left in rStr for callers that read it there.
      EXPECT_EQ(std::string(e.what()), "Cannot find file " + LowerCase(attach));
      EXPECT_EQ(m->rStr, e.what());
    }
  }
  EXPECT_TRUE(MailsFor(peer, to, 0).empty());
}

// A ":" list takes the files its variables name as bare names inside the start folder; a path
// the definition's own text gives is taken as it stands.
TEST_F(AttachTest, AFileAVariableNamesIsABareNameInsideTheStartFolder) {
  const std::string plain = s->dir.File("Plain Report.TXT");  // beside the start folder
  WriteStringToFile(plain, "plain");
  WriteStringToFile(s->gf().StartPath + "Inside.txt", "inside");
  struct Case {
    std::string who;
    std::string failure;  // "" when the mail goes out
  } cases[] = {
      {plain, "is not a plain file name"},
      {"../Plain Report.TXT", "is not a plain file name"},
      {"Inside.txt", ""},
  };
  // The same path is refused when it comes from the variable and accepted when written in the
  // list: with who set to Inside.txt both files go out, with who set to the full path nothing
  // does.
  for (const Case& c : cases) {
    s->parser->RegisterVar("who", 'c', c.who);
    const std::string to = UniqueAddress();
    MailNode node(BasicNode(to, "files", Child("attach", ":who ;" + plain)));
    auto m = FormMail();
    m->AttachImg = false;
    if (!c.failure.empty()) {
      try {
        m->SendMail(node.node());
        ADD_FAILURE() << c.who << ": sent";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
      }
      EXPECT_TRUE(MailsFor(peer, to, 0).empty()) << c.who;
      continue;
    }
    m->SendMail(node.node());
    const auto got = MailsFor(peer, to);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Names(got[0].mail), (std::set<std::string>{"Inside.txt", "Plain Report.TXT"}));
  }
  EXPECT_TRUE(FileExists(plain));
}

TEST_F(AttachTest, TheOutputFormatFlagFollowsTheReportEntriesExtensions) {
  struct Case {
    const char* attach;
    std::vector<std::string> calls;
  } cases[] = {
      {"f__sales.pdf;f__stock.xls", {"pdf 101 sales T", "fast stock.xls T"}},
      {"f__stock.xls;f__summary.xls", {"fast stock.xls T", "fast summary.xls F"}},
  };
  // The flag is T for the first report and whenever the extension differs from the one before.
  // With sales.pdf then stock.xls both calls see T; with stock.xls then summary.xls the repeated
  // xls gives F.
  for (const Case& c : cases) {
    // The log belongs to the fixture and would otherwise still hold the previous case's calls.
    calls.clear();
    auto m = FormMail();
    m->AttachImg = false;
    Send(*m, c.attach);
    EXPECT_EQ(calls, c.calls) << c.attach;
    EXPECT_FALSE(s->gf().CallGetOutputFormat);
  }
}

TEST_F(AttachTest, StoredAttachmentsFromTheTableAreListedByTheirRecord) {
  // With the folder variable empty, the names come from the ordrattach table instead.
  s->parser->RegisterVar("QrvAttachmentPath", 'c', "");
  db->Exec("create table ordrattach (recordid numeric(16), filename varchar(100), blobno numeric(3))");
  // Two rows with the same file name but different blobno values give one entry, and the row of
  // record 102 is left out.
  db->Exec("insert into ordrattach values (101, 'Contract.PDF', 1), (101, 'Contract.PDF', 2), (102, 'x.txt', 1)");
  auto m = FormMail();
  m->attach = "a__*";
  m->LoadAttachmentList(0);
  EXPECT_EQ(m->DelimFiles, "a__contract.pdf");
}

TEST_F(AttachTest, AReportViewMailWritesTheViewThroughTheRegisteredWriter) {
  TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(3);
  // Cells takes the column first and then the row. Row 0 holds the headings and column 0 stays
  // blank, so the first entry of ColNames belongs to grid column 1.
  grid.Cells(1, 0) = "recordid";
  grid.Cells(1, 1) = "1,001";
  grid.Cells(2, 1) = "North";
  auto m = s->Mail("iview", "salesview");
  m->sg = &grid;
  m->ColNames = {"recordid", "region"};
  m->CurRowno = 1;
  MailNode node(BasicNode(UniqueAddress(), "view", Child("attach", "IVIEW AS HTML")));
  // With no writer registered the mail must fail. This relies on every test that registers one
  // removing it again, since the registration outlasts the mailer.
  try {
    m->SendMail(node.node());
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "IVIEW AS HTML is not available in this program");
  }

  std::string written;
  // The writer captures local variables by reference, so it has to be unregistered before they go
  // out of scope.
  RegisterGridToHtml([&](const TGridHtmlJob& job) {
    written = job.FileName;
    WriteStringToFile(job.FileName, "<html>" + job.Grid->Cells(2, 1) + "</html>");
  });
  auto m2 = s->Mail("iview", "salesview");
  m2->sg = &grid;
  m2->ColNames = {"recordid", "region"};
  m2->CurRowno = 1;
  json mail = Send(*m2, "IVIEW AS HTML");
  RegisterGridToHtml(nullptr);
  // The file is named after the view the mailer was opened with and is made in the start folder,
  // from where it is deleted after the send.
  EXPECT_EQ(written, s->gf().StartPath + "salesview.htm");
  ASSERT_EQ(mail["attachments"].size(), 1u);
  EXPECT_EQ(mail["attachments"][0]["filename"], "salesview.htm");
  EXPECT_EQ(AttachmentBytes(mail["attachments"][0]), "<html>North</html>");
  EXPECT_FALSE(FileExists(written));
}

TEST_F(AttachTest, TheSmtpSwitchAttachesEachFileOnce) {
  auto m = FormMail();
  m->Send_Mail = "smtp";
  json mail = Send(*m, "*.*");
  // A vector keeps duplicates that Names would hide. Sorting removes any dependence on attachment
  // order, and as it compares bytes, upper-case names such as Scan.PNG come before back.jpg.
  std::vector<std::string> names;
  for (const auto& a : mail["attachments"]) names.push_back(a["filename"].get<std::string>());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Notes.txt", "Scan.PNG", "back.jpg", "delivery note", "front.jpg",
                                             "invoice", "order pdf.pdf", "sales.pdf", "stock.xls", "summary.xls"}));
}

// A report view's HTML file is UTF-16 with a byte-order mark: its part says so.
TEST_F(AttachTest, AUtf16HtmlAttachmentNamesItsCharset) {
  TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(3);
  grid.Cells(1, 0) = "recordid";
  grid.Cells(1, 1) = "1,001";
  grid.Cells(2, 1) = "Zürich";
  RegisterGridToHtml([&](const TGridHtmlJob& job) {
    const std::u16string wide = Utf8ToUtf16("<html>" + job.Grid->Cells(2, 1) + "</html>");
    // FF FE is the little-endian byte-order mark, so the loop below writes each unit's low byte
    // first: "<" (U+003C) becomes 3C 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    WriteStringToFile(job.FileName, bytes);
  });
  auto m = s->Mail("iview", "salesview");
  m->sg = &grid;
  m->ColNames = {"recordid", "region"};
  m->CurRowno = 1;
  json mail = Send(*m, "IVIEW AS HTML");
  RegisterGridToHtml(nullptr);
  ASSERT_EQ(mail["attachments"].size(), 1u);
  const json& a = mail["attachments"][0];
  EXPECT_EQ(a["content_type"], "text/html");
  EXPECT_EQ(a["charset"], "utf-16");
  EXPECT_EQ(a["text"], "<html>Zürich</html>");
  // The attachment's charset must not spill over to the mail body, which stays UTF-8.
  EXPECT_EQ(mail["body_charset"], "utf-8");
}

}  // namespace
}  // namespace qrv::test
