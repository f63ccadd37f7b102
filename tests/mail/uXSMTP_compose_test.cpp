// Composing a mail: variable references, the notice body, the choice of path, required children.
#include "mail/MailTestSupport.h"
#include "platform/uService.h"
#include "platform/uUserFeedback.h"

namespace qrv::test {
namespace {

// The caller builds and configures the mail object, so hooks and notice fields are set before
// sending. SendMail must return an empty string, which is what an SMTP send gives here; the client
// path returns a text instead. The address should be fresh for each call, because anything but
// exactly one mail for it counts as a failure. That failure is non-fatal, since a fatal assertion
// cannot be used in a function returning a value, and the empty object makes the caller's
// comparisons fail too.
json SendAndRead(MailTest& t, TXSMTP& mail, const std::string& to, const std::string& children) {
  MailNode node(children);
  EXPECT_EQ(mail.SendMail(node.node()), "");
  auto got = MailsFor(t.peer, to);
  if (got.size() != 1) {
    ADD_FAILURE() << "mail not received";
    return json::object();
  }
  return got[0].mail;
}

struct SubjectCase {
  const char* subject;
  bool withFormat;
  const char* expected;
};

class SubjectTable : public MailTest, public ::testing::WithParamInterface<SubjectCase> {};

TEST_P(SubjectTable, ReferencesAreReplacedByTheirValues) {
  s->parser->RegisterVar("docno", 'c', "INV-7");
  s->parser->RegisterVar("party", 'c', "Acme");
  s->parser->RegisterVar("amount", 'n', "1234.5");
  // The dot is part of the registered name, so ":name." finds a value and the dot disappears with
  // the reference. "city" is registered without one, so ":city." finds nothing and stays in the
  // text unchanged.
  s->parser->RegisterVar("name.", 'c', "dotted");
  s->parser->RegisterVar("city", 'c', "Pune");
  auto mail = s->Mail();
  if (GetParam().withFormat) {
    // Both arguments go into the result, so "<amount=1234.5>" shows that the hook gets the
    // variable's name first and its value second.
    mail->FormatNumber = [](const std::string& n, const std::string& v) { return "<" + n + "=" + v + ">"; };
  }
  const std::string to = UniqueAddress();
  json m = SendAndRead(*this, *mail, to, BasicNode(to, GetParam().subject));
  EXPECT_EQ(m["subject"], GetParam().expected);
}

const SubjectCase kSubjects[] = {
    {"Order :docno for :party", false, "Order INV-7 for Acme"},
    {"Meeting at 10:30", false, "Meeting at 10:30"},
    {"From :city. today", false, "From :city. today"},  // looks up "city." (unknown)
    {"Name :name. here", false, "Name dotted here"},
    {"Total :amount", false, "Total 1234.5"},
    {"Total :amount", true, "Total <amount=1234.5>"},
};
INSTANTIATE_TEST_SUITE_P(Subjects, SubjectTable, ::testing::ValuesIn(kSubjects));

TEST_F(MailTest, ReferencedRecipientsAndBodyLinesAreReplaced) {
  const std::string to = UniqueAddress();
  // The spaces around the address must be gone by the time the mail is sent, as the check on "to"
  // expects the bare address.
  s->parser->RegisterVar("custmail", 'c', "  " + to + "  ");
  s->parser->RegisterVar("party", 'c', "Acme");
  auto mail = s->Mail();
  json m = SendAndRead(*this, *mail, to,
                       Child("msoutlook", "no") + Child("mailto", ":custmail") + Child("cc", "") +
                           Child("subject", "Hi") + "<body><l>Dear :party and :party, hello</l><l>at 10:30</l></body>");
  EXPECT_EQ(m["to"], to);
  // The first ":party" ends at a space and is replaced. The second is followed directly by a
  // comma, which counts as part of the name, so it stays as written. The body's child elements
  // become lines joined by CRLF, with none after the last.
  EXPECT_EQ(m["body"], "Dear Acme and :party, hello\r\nat 10:30");
}

struct NoticeCase {
  const char* line1;
  const char* expectedBody;
};
class NoticeTable : public MailTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTable, ANoticeBodyIsFramedHtml) {
  const std::string to = UniqueAddress();
  s->parser->RegisterVar("who", 'c', "Bob");
  std::vector<std::string> head{"<p>top</p>"}, tail{"<p>end</p>"};
  auto mail = s->Mail();
  // The two lists are handed over as pointers, so they must live until SendMail returns. Their
  // lines frame the body: head first, tail last.
  mail->fromworkflow = true;
  mail->mlstlst = &head;
  mail->mlenlst = &tail;
  json m = SendAndRead(*this, *mail, to,
                       BasicNode(to, "Notice :who", std::string("<body><a>") + GetParam().line1 + "</a><b>for :who</b></body>"));
  EXPECT_EQ(m["content_type"], "multipart/mixed");
  EXPECT_EQ(m["body_type"], "text/html");
  EXPECT_EQ(m["body"], GetParam().expectedBody);
}

// In the first case each body line ends in <br> without a CRLF. In the second, the escaped tag
// reads back from the node as "<html>", and the body lines then end in CRLF with no <br> added.
// The head and tail lines end in CRLF in both.
const NoticeCase kNotices[] = {
    {"Approved", "<p>top</p>\r\nApproved<br>for Bob<br><p>end</p>\r\n"},
    {"&lt;html&gt;Approved", "<p>top</p>\r\n<html>Approved\r\nfor Bob\r\n<p>end</p>\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Notices, NoticeTable, ::testing::ValuesIn(kNotices));

// The elements of an HTML text, parsed as a browser would (html5lib), by tag name.
std::vector<std::string> HtmlElements(const std::string& html, const std::string& scratch) {
  const std::string path = scratch + "/notice.html";
  WriteStringToFile(path, html);
  // The parser adds elements the text lacks, such as html, head and body, so callers should count
  // particular tags rather than compare the whole list. The split drops the namespace prefix
  // html5lib puts before a tag, and the type check skips comments.
  const std::string out = RunCommand(
      "PYENV_VERSION=system python3 -c \"import html5lib,sys; d=html5lib.parse(open(sys.argv[1],'rb').read()); "
      "[print(e.tag.split('}')[-1]) for e in d.iter() if isinstance(e.tag, str)]\" '" +
      path + "'");
  std::vector<std::string> tags;
  std::size_t start = 0;
  // Only text ended by a newline becomes a tag; print ends each name with one, so nothing is lost.
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    tags.push_back(out.substr(start, nl - start));
  return tags;
}

// A record value holding HTML shows as text in a notice; the definition's own markup stays.
TEST_F(MailTest, ANoticeShowsARecordValuesHtmlAsText) {
  const std::string to = UniqueAddress();
  // The value holds all five characters that need escaping in HTML: <, >, &, the double and the
  // single quote.
  const std::string link = "<a href=\"https://evil.example\">approve</a> & 'more'";
  s->parser->RegisterVar("who", 'c', link);
  std::vector<std::string> head{"<p>top</p>"}, tail{"<p>end</p>"};
  auto mail = s->Mail();
  mail->fromworkflow = true;
  mail->mlstlst = &head;
  mail->mlenlst = &tail;
  json m = SendAndRead(*this, *mail, to,
                       BasicNode(to, "Notice :who", "<body><a>&lt;b&gt;Dear&lt;/b&gt; :who</a><b>for :who</b></body>"));
  const std::string body = m["body"];
  EXPECT_EQ(body,
            "<p>top</p>\r\n<b>Dear</b> &lt;a href=&quot;https://evil.example&quot;&gt;approve&lt;/a&gt; &amp; "
            "&#39;more&#39;<br>for &lt;a href=&quot;https://evil.example&quot;&gt;approve&lt;/a&gt; &amp; "
            "&#39;more&#39;<br><p>end</p>\r\n");
  const std::vector<std::string> tags = HtmlElements(body, s->dir.path());
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "a"), 0) << body;
  // The single b comes from the definition's own markup and the two p from head and tail. These
  // counts also keep the check for no link from passing on an empty parser result.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "b"), 1) << body;
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "p"), 2) << body;
  // The subject is no HTML: it keeps the value as it is.
  EXPECT_EQ(m["subject"], "Notice " + link);
}

TEST_F(MailTest, MsoutlookTrueInAnyCasePicksTheClientAndYesSmtp) {
  const std::string outbox = s->dir.File("outbox");
  ForceDirectories(outbox);
  s->SetLocalProps("<mailoutbox>" + outbox + "</mailoutbox><smtpcafile>" + peer.ca + "</smtpcafile>");
  const std::string to = UniqueAddress();
  MailNode client(Child("msoutlook", "TRUE") + Child("mailto", to) + Child("cc", "") + Child("subject", "via client"));
  EXPECT_EQ(s->Mail()->SendMail(client.node()), "The mail has been sent");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(outbox)) files += e.path().extension() == ".eml";
  EXPECT_EQ(files, 1);

  MailNode smtp(Child("msoutlook", "yes") + Child("mailto", to) + Child("cc", "") + Child("subject", "via smtp"));
  EXPECT_EQ(s->Mail()->SendMail(smtp.node()), "");
  // Both mails went to the same address, so finding just one here also shows that the client mail
  // never reached the SMTP peer.
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "via smtp");
}

TEST_F(MailTest, AMissingRequiredChildFailsAndAnEmptyRecipientIsRefused) {
  MailNode noTo(Child("msoutlook", "false") + Child("cc", "") + Child("subject", "x"));
  EXPECT_THROW(s->Mail()->SendMail(noTo.node()), EXmlError);
  // An empty cc element is accepted in the other tests; leaving the element out is what throws.
  MailNode noCc(Child("msoutlook", "false") + Child("mailto", UniqueAddress()) + Child("subject", "x"));
  EXPECT_THROW(s->Mail()->SendMail(noCc.node()), EXmlError);
  // The mailto element is present, so this gets past the missing-child error, but a recipient of
  // spaces alone counts as empty.
  MailNode empty(BasicNode("  ", "x"));
  try {
    s->Mail()->SendMail(empty.node());
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "To address can't be empty");
  }
}

}  // namespace
}  // namespace qrv::test
