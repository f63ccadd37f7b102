// The desktop mail client: the outbox's .eml read back with Python's email package, and the
// "not installed" path.
#include "mail/MailTestSupport.h"
#include "platform/uCodePage.h"
#include "platform/uService.h"
#include "platform/uUserFeedback.h"

namespace qrv::test {
namespace {

// Checks mails that take the desktop client route, which here ends as an .eml file in a temporary
// folder. SetUp names that folder in the local properties, ClientNode builds a node that selects
// the route through msoutlook, and after SendMail a test reads the result with Outbox and
// ReadMail. SetLocalProps replaces the earlier properties, so a test that changes a setting has to
// repeat mailoutbox or it loses the outbox.
struct ClientTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    outbox = s->dir.File("outbox");
    ForceDirectories(outbox);
    s->SetLocalProps("<mailoutbox>" + outbox + "</mailoutbox>");
  }
  // Directory order is unspecified, so taking the first entry is only meaningful when a single
  // mail was written. Callers use at(0), which throws on an empty outbox and so fails the test.
  std::vector<std::string> Outbox() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(outbox)) {
      if (e.path().extension() == ".eml") out.push_back(e.path().string());
    }
    return out;
  }
  // The more argument is appended as raw markup after the standard fields, so a caller passes
  // complete elements.
  std::string ClientNode(const std::string& to, const std::string& subject, const std::string& more = "") {
    return Child("msoutlook", "True") + Child("mailto", to) + Child("cc", "") + Child("subject", subject) + more;
  }
  std::string outbox;
};

TEST_F(ClientTest, ANoticeGoesToTheOutboxWithAFramedHtmlBodyAndCopiesOfItsAttachments) {
  const std::string plain = s->dir.File("Terms.txt");
  WriteStringToFile(plain, "terms");
  s->parser->RegisterVar("who", 'c', "Bob");
  // The mailer is given pointers to these two lists, so they must stay alive until SendMail
  // returns.
  std::vector<std::string> head{"<p>top</p>"}, tail{"<p>end</p>"};
  auto m = s->Mail();
  m->fromworkflow = true;
  m->mlstlst = &head;
  m->mlenlst = &tail;
  MailNode node(ClientNode("boss@example.test", "For :who", Child("bcc", "audit@example.test") +
                                                          "<body><a>Approved</a><b>by :who</b></body>" +
                                                          Child("attach", plain)));
  EXPECT_EQ(m->SendMail(node.node()), "The mail has been sent");
  auto files = Outbox();
  ASSERT_EQ(files.size(), 1u);
  json mail = ReadMail(files[0]);
  EXPECT_EQ(mail["to"], "boss@example.test");
  EXPECT_EQ(mail["subject"], "For Bob");
  EXPECT_EQ(mail["from"], "sender@example.test");
  EXPECT_EQ(mail["body_type"], "text/html");
  // The head line comes first, then each child of body followed by <br> with :who replaced by Bob,
  // then the tail line. The head and tail lines each end in CRLF.
  EXPECT_EQ(mail["body"], "<p>top</p>\r\nApproved<br>by Bob<br><p>end</p>\r\n");
  ASSERT_EQ(mail["attachments"].size(), 1u);
  EXPECT_EQ(mail["attachments"][0]["filename"], "Terms.txt");
  EXPECT_EQ(mail["attachments"][0]["description"], "Test");
  EXPECT_EQ(AttachmentBytes(mail["attachments"][0]), "terms");
  EXPECT_TRUE(FileExists(plain));
}

TEST_F(ClientTest, WithoutReferencesTheNodeIsSentAsWrittenAndCompressionZipsTheCopies) {
  const std::string plain = s->dir.File("sheet.csv");
  WriteStringToFile(plain, "a,b\n");
  auto m = s->Mail();
  // With no ":" reference and no framing lists, the body stays plain text and each child becomes a
  // line ending in CRLF.
  MailNode node(ClientNode("x@example.test", "Plain subject", "<body><a>one</a><b>two</b></body>" +
                                                              Child("attach", plain) + Child("ChkCompress", "TRUE")));
  EXPECT_EQ(m->SendMail(node.node()), "The mail has been sent");
  json mail = ReadMail(Outbox().at(0));
  EXPECT_EQ(mail["subject"], "Plain subject");
  EXPECT_EQ(mail["body_type"], "text/plain");
  EXPECT_EQ(mail["body"], "one\r\ntwo\r\n");
  ASSERT_EQ(mail["attachments"].size(), 1u);
  // The archive takes the source's name with the extension changed, sheet.csv to sheet.zip, while
  // the entry inside keeps the full name. No archive is left beside the source.
  EXPECT_EQ(mail["attachments"][0]["filename"], "sheet.zip");
  EXPECT_EQ(ZipNames(AttachmentBytes(mail["attachments"][0]), s->dir.path()), (std::vector<std::string>{"sheet.csv"}));
  EXPECT_FALSE(FileExists(s->dir.File("sheet.zip")));
}

TEST_F(ClientTest, AMissingPlainFileIsTracedAndTheMailGoesWithoutIt) {
  const std::string plain = s->dir.File("first.txt");
  WriteStringToFile(plain, "1");
  // The missing file stands second, so the mail must still carry the first one. Through SMTP a
  // missing plain file fails the whole mail; here it only leaves a trace line.
  MailNode node(ClientNode("x@example.test", "x", Child("attach", plain + ";" + s->dir.File("gone.txt"))));
  EXPECT_EQ(s->Mail()->SendMail(node.node()), "The mail has been sent");
  json mail = ReadMail(Outbox().at(0));
  ASSERT_EQ(mail["attachments"].size(), 1u);
  EXPECT_EQ(mail["attachments"][0]["filename"], "first.txt");
  EXPECT_NE(s->Trace().find("DoAttachments : "), std::string::npos);
}

// A file the zip program cannot pack fails the mail as it does through SMTP: no item goes to
// the outbox, neither with the files before it nor without those after it, and the folders
// made for the archives are gone with the mail.
TEST_F(ClientTest, AFileThatCannotBeZippedFailsTheMail) {
  // The percent sign makes the middle file impossible to pack. Its position shows that neither the
  // file already packed nor the one still to come gets sent.
  const std::string first = s->dir.File("first.txt"), odd = s->dir.File("pay%roll.txt"), last = s->dir.File("last.txt");
  for (const std::string& f : {first, odd, last}) WriteStringToFile(f, "x");
  {
    // The mailer lives only inside this block, so the folder check below runs after it has been
    // destroyed.
    auto m = s->Mail();
    MailNode node(ClientNode("x@example.test", "x", Child("attach", first + ";" + odd + ";" + last) +
                                                    Child("ChkCompress", "true")));
    try {
      m->SendMail(node.node());
      FAIL() << "the mail was sent";
    } catch (const EMailError& e) {
      EXPECT_EQ(std::string(e.what()), "The file pay%roll.txt could not be compressed: The file name pay%roll holds a "
                                       "double quote or a percent sign");
    }
  }
  EXPECT_TRUE(Outbox().empty());
  // The Temp folder may not exist. With an error code the iterator then equals the end and the
  // loop runs zero times instead of throwing.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(s->gf().StartPath + "Temp", ec))
    EXPECT_NE(e.path().filename().string().rfind("zip-", 0), 0u) << e.path();
  for (const std::string& f : {first, odd, last}) EXPECT_TRUE(FileExists(f)) << f;
}

TEST_F(ClientTest, AnEmptyRecipientSendsNothingAndRaisesNothing) {
  auto m = s->Mail();
  MailNode node(ClientNode("", "x"));
  // An empty recipient is reported through the empty result and rStr, not by an exception, unlike
  // a recipient that is present but malformed.
  EXPECT_EQ(m->SendMail(node.node()), "");
  EXPECT_EQ(m->rStr, "To address can't be empty");
  EXPECT_TRUE(Outbox().empty());
}

TEST_F(ClientTest, WithoutAnOutboxTheClientIsNotInstalled) {
  s->SetLocalProps("");
  MailNode node(ClientNode("x@example.test", "x"));
  // Declared before the mailer, so it is destroyed after it and the Feedback pointer stays valid
  // for the mailer's whole life.
  TRecordingFeedback feedback;
  auto m = s->Mail();
  m->Feedback = &feedback;
  // With a feedback object attached, the message goes there and SendMail returns an empty string;
  // the mailer without one, further down, throws instead.
  EXPECT_EQ(m->SendMail(node.node()), "");
  EXPECT_EQ(feedback.Calls, (std::vector<std::string>{"message: MS Outlook not installed..."}));
  EXPECT_NE(s->ErrorLog().find("\\uXSMTP\\SendMailByClient - "), std::string::npos);

  // Unattended, the message is raised, so an unsent mail never passes for sent.
  try {
    s->Mail()->SendMail(node.node());
    FAIL();
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "MS Outlook not installed...");
  }
}

// The outbox labels a text attachment in the local code page as the SMTP path does: by the
// registered name of whatever spelling "ansicodepage" uses.
TEST_F(ClientTest, ATextAttachmentIsLabelledByTheRegisteredNameOfTheCodePage) {
  struct Case {
    const char* setting;
    const char* charset;
    std::string letters;
  };
  // Two spellings of one code page must give the same label. The letters are UTF-8 bytes, and the
  // last literal is split because the "d" after an escape is a hex digit and would be read as part
  // of it.
  const Case cases[] = {
      {"cp-1252", "windows-1252", "Zo\xC3\xAB \xE2\x82\xAC 5"},
      {"1252", "windows-1252", "Zo\xC3\xAB \xE2\x82\xAC 5"},
      {"iso-8859-2", "iso-8859-2", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    s->SetLocalProps("<mailoutbox>" + outbox + "</mailoutbox><ansicodepage>" + c.setting + "</ansicodepage>");
    const std::string file = s->dir.File("print.txt");
    // The file holds the letters in the target code page, so the text reads back correctly only if
    // the attachment's label matches its bytes.
    WriteStringToFile(file, Utf8ToAnsi(c.letters, c.charset));
    // Clears the previous case's mail so that at(0) below can only be the one just sent.
    for (const std::string& f : Outbox()) std::filesystem::remove(f);
    MailNode node(ClientNode("x@example.test", "print", Child("attach", file)));
    EXPECT_EQ(s->Mail()->SendMail(node.node()), "The mail has been sent");
    json mail = ReadMail(Outbox().at(0));
    ASSERT_EQ(mail["attachments"].size(), 1u);
    EXPECT_EQ(mail["attachments"][0]["charset"], c.charset);
    EXPECT_EQ(mail["attachments"][0]["text"], c.letters);
  }
  // A code page without a registered name fails the mail naming the setting; nothing is written.
  for (const std::string& f : Outbox()) std::filesystem::remove(f);
  // The setting is checked even though this mail has no attachment to label, so a bad value stops
  // every kind of mail shown here before anything is written.
  s->SetLocalProps("<mailoutbox>" + outbox + "</mailoutbox><ansicodepage>iso-8859-2//TRANSLIT</ansicodepage>");
  MailNode node(ClientNode("x@example.test", "print"));
  try {
    s->Mail()->SendMail(node.node());
    ADD_FAILURE() << "sent";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("ansicodepage \"iso-8859-2//TRANSLIT\""), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Outbox().empty());
}

// An item that is not one mailbox fails the outbox's mail too, and nothing is written.
TEST_F(ClientTest, AnItemThatIsNotOneMailboxWritesNothing) {
  // The comma separates recipients, so "Smith" is judged as an item of its own and is the one the
  // message names. Comparing the position with 0 requires the message to start with that text.
  MailNode node(ClientNode("Smith, John &lt;a@example.test&gt;", "x"));
  try {
    s->Mail()->SendMail(node.node());
    ADD_FAILURE() << "sent";
  } catch (const EMailError& e) {
    EXPECT_EQ(std::string(e.what()).find("The To address Smith is not a mailbox"), 0u) << e.what();
  }
  EXPECT_TRUE(Outbox().empty());
}

}  // namespace
}  // namespace qrv::test
