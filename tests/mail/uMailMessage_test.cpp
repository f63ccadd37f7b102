// The composed message: address lists as RFC 5322 lists, envelope mailboxes, header lines that
// read back as written (encoded words, folding) and the charset of text attachments, the
// message read back with Python's email package.
#include "mail/uMailMessage.h"

#include "mail/MailTestSupport.h"
#include "session/uBase64.h"
#include "support/MemoryCap.h"

namespace qrv::test {
namespace {

TEST(AddressList, QuotedStringsCommentsAndAnglesKeepTheirSeparators) {
  struct Case {
    const char* list;
    std::vector<std::string> items, mailboxes;
  };
  const Case cases[] = {
      {"\"Smith, John\" <a@x>, b@y", {"\"Smith, John\" <a@x>", "b@y"}, {"a@x", "b@y"}},
      {"a@x (Smith, J.; sales), b@y", {"a@x (Smith, J.; sales)", "b@y"}, {"a@x", "b@y"}},
      {"\"a\\\"b, c\" <a@x>;b@y", {"\"a\\\"b, c\" <a@x>", "b@y"}, {"a@x", "b@y"}},
      {"\"x <no@t>, y\" <a@x>", {"\"x <no@t>, y\" <a@x>"}, {"a@x"}},
      {" Zo\xC3\xAB <z@x> ,, ; ", {"Zo\xC3\xAB <z@x>"}, {"z@x"}},
      {"(a, (nested, c)) <a@x>, <b@y>", {"(a, (nested, c)) <a@x>", "<b@y>"}, {"a@x", "b@y"}},
      {"one@x;two@y", {"one@x", "two@y"}, {"one@x", "two@y"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::vector<std::string> items = ParseAddressList(c.list);
    EXPECT_EQ(items, c.items);
    std::vector<std::string> boxes;
    for (const std::string& i : items) boxes.push_back(MailboxOf(i));
    EXPECT_EQ(boxes, c.mailboxes);
  }
}

TEST(AddressList, AnEnvelopeMailboxIsValidUtf8WithoutControlsOrSeparators) {
  struct Case {
    std::string mailbox;
    bool plain, ascii;
  };
  const Case cases[] = {
      {"a@x", true, true},
      {"zo\xC3\xAB@x", true, false},
      {"a\xE2\x80\xA8"
       "b@x",
       false, false},  // U+2028
      {"a\xE2\x80\xA9"
       "b@x",
       false, false},                 // U+2029
      {"a\xC2\x85@x", false, false},  // NEL, a C1 control
      {"a\xFF@x", false, false},      // not UTF-8
      {"a b@x", false, true},
      {"a\x7F@x", false, true},
      {"a>@x", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mailbox);
    EXPECT_EQ(IsPlainMailbox(c.mailbox), c.plain);
    EXPECT_EQ(IsAsciiMailbox(c.mailbox), c.ascii);
  }
  TMailMessage m;
  m.To = "ok@x";
  m.Cc = "\"Smith, John\" <j\xE2\x80\xA8@x>";
  try {
    EnvelopeRecipients(m);
    ADD_FAILURE();
  } catch (const EMailError& e) {
    EXPECT_NE(std::string(e.what()).find("The Cc address"), std::string::npos) << e.what();
  }
}

struct Composed {
  json mail;
  std::string text;
};

Composed ComposeAndRead(const TMailMessage& m, const std::string& path) {
  Composed c{json(), BuildMimeMessage(m)};
  WriteStringToFile(path, c.text);
  c.mail = ReadMail(path);
  return c;
}

// Every header line is ASCII and at most 78 characters where it has blanks to fold at.
void ExpectPlainShortHeaderLines(const std::string& text) {
  const std::string head = text.substr(0, text.find("\r\n\r\n"));
  std::size_t start = 0;
  for (std::size_t end; start <= head.size(); start = end + 2) {
    end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(start, end - start);
    EXPECT_LE(line.size(), 78u) << line;
    for (unsigned char ch : line) EXPECT_LT(ch, 0x80) << line;
  }
}

TEST(MimeMessage, NamesAndLongSubjectsReadBackAsWritten) {
  ScratchDir dir;
  std::string longSubject;
  for (int i = 0; longSubject.size() < 200; ++i) longSubject += "word" + std::to_string(i) + " ";
  longSubject.resize(200);
  std::string longUtf8;
  while (longUtf8.size() < 150)
    longUtf8 +=
        "Gr\xC3\xBC\xC3\x9F"
        "e an Zo\xC3\xAB, ";
  struct Case {
    std::string from, to, subject;
    json fromAddresses, toAddresses;
  };
  const Case cases[] = {
      {"Zo\xC3\xAB M\xC3\xBCller <s@example.test>",
       "\"Smith, John\" <a@example.test>, Zo\xC3\xAB <z@example.test>, b@example.test", longSubject,
       json::array({json::array({"Zoë Müller", "s@example.test"})}),
       json::array({json::array({"Smith, John", "a@example.test"}), json::array({"Zoë", "z@example.test"}),
                    json::array({"", "b@example.test"})})},
      {"s@example.test", "\"Zo\xC3\xAB, \\\"the\\\" boss\" <z@example.test>", longUtf8,
       json::array({json::array({"", "s@example.test"})}),
       json::array({json::array({"Zoë, \"the\" boss", "z@example.test"})})},
      {"sender@example.test", "a@example.test (Smith, J)", "x" + std::string(120, 'y'),
       json::array({json::array({"", "sender@example.test"})}), json::array({json::array({"", "a@example.test"})})},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    TMailMessage m;
    m.From = c.from;
    m.To = c.to;
    m.Subject = c.subject;
    m.BodyLines = {"body"};
    const Composed got = ComposeAndRead(m, dir.File("m" + std::to_string(++n) + ".eml"));
    EXPECT_EQ(got.mail["subject"], c.subject);
    EXPECT_EQ(got.mail["from_addresses"], c.fromAddresses);
    EXPECT_EQ(got.mail["to_addresses"], c.toAddresses);
    EXPECT_EQ(got.mail["body"], "body");
    if (n < 3) ExpectPlainShortHeaderLines(got.text);
  }
}

// A subject from data need not be UTF-8: bytes that start no character are cut into encoded
// words all the same, which carry them unchanged in lines of at most 78 characters. Each case
// runs in a child under a memory cap, so that an encoder that never ends fails the case.
TEST(MimeMessage, ASubjectThatIsNoUtf8IsEncodedByteForByte) {
  const std::string subjects[] = {
      "\xFF" + std::string(50, '\xA4'),
      std::string(100, '\x80'),
      "ok \xC3" + std::string(45, '\xBC') + " \xC3\xA9",
  };
  for (const std::string& subject : subjects) {
    const TCappedRun run = RunUnderMemoryCap(512ull << 20, [&] {
      TMailMessage m;
      m.From = "s@example.test";
      m.To = "a@example.test";
      m.Subject = subject;
      m.BodyLines = {"body"};
      const std::string text = BuildMimeMessage(m);
      const std::size_t from = text.find("\r\nSubject: ") + 2;
      std::size_t to = from;
      while ((to = text.find("\r\n", to)) != std::string::npos && text[to + 2] == ' ') to += 2;
      const std::string field = text.substr(from, to - from);
      std::string bytes;
      for (std::size_t at = 0; (at = field.find("=?UTF-8?B?", at)) != std::string::npos;) {
        at += 10;
        const std::size_t end = field.find("?=", at);
        bytes += DecodeBase64(field.substr(at, end - at));
        at = end;
      }
      for (std::size_t at = 0, end; at < field.size(); at = end + 2)
        if ((end = std::min(field.find("\r\n", at), field.size())) - at > 78) return std::string("a long line");
      return std::string(bytes == subject ? "kept" : "changed");
    });
    ASSERT_TRUE(run.Finished()) << run.Why();
    EXPECT_EQ(run.Text, "kept");
  }
}

// A text file in the local code page (a text print file) is labelled with it; UTF-8 and UTF-16
// keep their labels.
TEST(MimeMessage, TextAttachmentsNameTheirCharset) {
  ScratchDir dir;
  WriteStringToFile(dir.File("print.txt"), "Zo\xEB \x80 5\r\n");
  WriteStringToFile(dir.File("euro.txt"), "\xA4 5\r\n");
  WriteStringToFile(dir.File("page.htm"), "<p>Zo\xC3\xAB</p>");
  struct Case {
    const char* file;
    const char* codePage;
    const char* charset;
    const char* text;
  };
  const Case cases[] = {
      {"print.txt", "windows-1252", "windows-1252", "Zoë € 5\r\n"},
      {"euro.txt", "iso-8859-15", "iso-8859-15", "€ 5\r\n"},
      {"page.htm", "windows-1252", "utf-8", "<p>Zoë</p>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TMailMessage m;
    m.From = "s@example.test";
    m.To = "a@example.test";
    m.Subject = "print";
    m.AnsiCodePage = c.codePage;
    m.Attachments.push_back({dir.File(c.file), ""});
    const json mail = ComposeAndRead(m, dir.File("a" + std::to_string(++n) + ".eml")).mail;
    ASSERT_EQ(mail["attachments"].size(), 1u);
    EXPECT_EQ(mail["attachments"][0]["charset"], c.charset);
    EXPECT_EQ(mail["attachments"][0]["text"], c.text);
  }
}

}  // namespace
}  // namespace qrv::test
