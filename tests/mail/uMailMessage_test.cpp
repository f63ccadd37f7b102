// The composed message: address lists as RFC 5322 lists, envelope mailboxes, header lines that
// read back as written (encoded words, folding) and the charset of text attachments, the
// message read back with Python's email package.
#include "mail/uMailMessage.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <thread>

#include "mail/MailTestSupport.h"
#include <fmt/format.h>

#include "platform/uCodePage.h"
#include "platform/uErrors.h"
#include "platform/uOwnFiles.h"
#include "platform/uText.h"
#include "session/uBase64.h"
#include "session/uLocalProps.h"
#include "session/uXmlDoc.h"
#include "support/InChild.h"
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
    EXPECT_EQ(IsAscii(c.mailbox), c.ascii);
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

// A mail of the subject "x" from s@example.test to `to`.
TMailMessage MailTo(const std::string& to) {
  TMailMessage m;
  m.From = "s@example.test";
  m.To = to;
  m.Subject = "x";
  return m;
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

// An item that is not one mailbox fails the mail before any text is made, naming the field
// and the item; so does the envelope.
TEST(AddressList, AnItemThatIsNotOneMailboxFailsNamingTheFieldAndTheItem) {
  struct Case {
    const char* field;
    std::string list;
    std::string error;  // the start of the message
  };
  const Case cases[] = {
      {"To", "Smith, John <a@x>", "The To address Smith is not a mailbox: it has no \"@\" outside quotes"},
      {"Cc", "ok@x, \"x\" <a@b> <c@d>", "The Cc address \"x\" <a@b> <c@d> is not a mailbox: it holds two angle addresses"},
      {"Bcc", "@x", "The Bcc address @x is not a mailbox: its local part is empty"},
      {"To", "Ann <@x>", "The To address Ann <@x> is not a mailbox: its local part is empty"},
      {"To", "\"a@b\" <c@d> junk", "The To address \"a@b\" <c@d> junk is not a mailbox: it holds text after its angle address"},
      {"To", "\"a@b\"", "The To address \"a@b\" is not a mailbox: it has no \"@\" outside quotes"},
      {"To", "Ann <a@x", "The To address Ann <a@x is not a mailbox: its angle address is not closed"},
      {"To", "a@", "The To address a@ is not a mailbox: its domain is empty"},
      {"From", "Sales", "The From address Sales is not a mailbox: it has no \"@\" outside quotes"},
      // Readers decode an encoded word in a mailbox, and show a group apart from its mailboxes.
      {"To", "=?UTF-8?B?SGk=?=@x.org", "The To address =?UTF-8?B?SGk=?=@x.org is not a mailbox: its local part is an encoded word"},
      {"Cc", "Ann <=?UTF-8?B?SGk=?=@x.org>", "The Cc address Ann <=?UTF-8?B?SGk=?=@x.org> is not a mailbox: its local part is an encoded word"},
      {"To", "a@=?UTF-8?B?eC5vcmc=?=", "The To address a@=?UTF-8?B?eC5vcmc=?= is not a mailbox: its domain is an encoded word"},
      {"To", "Team:a@x", "The To address Team:a@x is not a mailbox: it is a group"},
      {"Bcc", "Team: <a@x>", "The Bcc address Team: <a@x> is not a mailbox: it is a group"},
      {"From", "Team: a@x", "The From address Team: a@x is not a mailbox: it is a group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TMailMessage m;
    m.From = "s@example.test";
    (std::string(c.field) == "To" ? m.To : std::string(c.field) == "Cc" ? m.Cc : std::string(c.field) == "Bcc" ? m.Bcc : m.From) = c.list;
    if (m.To.empty()) m.To = "a@example.test";
    for (int path = 0; path < 2; ++path) {
      try {
        if (path == 0) {
          BuildMimeMessage(m);
        } else if (std::string(c.field) == "From") {
          EnvelopeMailbox(m.From, "From");
        } else {
          EnvelopeRecipients(m);
        }
        ADD_FAILURE() << "accepted by path " << path;
      } catch (const EMailError& e) {
        EXPECT_EQ(std::string(e.what()).find(c.error), 0u) << e.what();
      }
    }
  }
  // A quoted local part may hold "@" and the mailbox's own "@" is the last one outside quotes.
  EXPECT_EQ(EnvelopeMailbox("Ann <\"a@b\"@x>", "To"), "\"a@b\"@x");
  EXPECT_EQ(EnvelopeMailbox("", "From"), "");  // the null sender
}

// A display name whose words hold specials ("@", ",", ":", "<", ...) goes out as a quoted string:
// the mailbox a reader shows is the one the envelope mails.
TEST(MimeMessage, TheMailboxShownIsTheMailboxMailed) {
  ScratchDir dir;
  struct Case {
    std::string to;
    json addresses;  // [display name, mailbox] as Python's email reads them
  };
  const Case cases[] = {
      {"shown@evil.test <hidden@x.test>", json::array({json::array({"shown@evil.test", "hidden@x.test"})})},
      {"John.Smith@evil.test <j@x.test>", json::array({json::array({"John.Smith@evil.test", "j@x.test"})})},
      {"J. Smith <j@x.test>", json::array({json::array({"J. Smith", "j@x.test"})})},
      {"a\\b [x] <k@x.test>", json::array({json::array({"a\\b [x]", "k@x.test"})})},
      {"x) <m@x.test>", json::array({json::array({"x)", "m@x.test"})})},
      {"Ann \"B@c\" Lee <n@x.test>", json::array({json::array({"Ann B@c Lee", "n@x.test"})})},
      {"Plain Name <p@x.test>", json::array({json::array({"Plain Name", "p@x.test"})})},
      {"Zo\xC3\xAB@evil.test <q@x.test>", json::array({json::array({"Zoë@evil.test", "q@x.test"})})},
      {"r@[127.0.0.1]", json::array({json::array({"", "r@[127.0.0.1]"})})},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const TMailMessage m = MailTo(c.to);
    const Composed got = ComposeAndRead(m, dir.File("w" + std::to_string(++n) + ".eml"));
    EXPECT_EQ(got.mail["to_addresses"], c.addresses) << got.text;
    std::vector<std::string> shown;
    for (const auto& a : got.mail["to_addresses"]) shown.push_back(a[1]);
    EXPECT_EQ(EnvelopeRecipients(m), shown);
  }
}

// Display names and comments that are not ASCII go out as encoded words, a quoted name
// without its quotes, a name of up to 45 bytes as one word; the header block is ASCII.
TEST(MimeMessage, NamesAndCommentsThatAreNotAsciiReadBackAsWritten) {
  ScratchDir dir;
  const std::string name45 = "\xC3\x85" + std::string(21, 'a') + "\xC3\xA9" + std::string(20, 'b');  // 45 bytes
  ASSERT_EQ(name45.size(), 45u);
  struct Case {
    std::string to;
    std::string decoded;  // the To header as decoded
    json addresses;
    int words;  // encoded words in the To header
  };
  const Case cases[] = {
      {"x@a.test (Zo\xC3\xAB M\xC3\xBCller)", "x@a.test (Zoë Müller)", json::array({json::array({"", "x@a.test"})}), 1},
      {"\"Zo\xC3\xAB\" M\xC3\xBCller <a@b.test>", "Zoë Müller <a@b.test>", json::array({json::array({"Zoë Müller", "a@b.test"})}), 1},
      {name45 + " <c@d.test>", name45 + " <c@d.test>", json::array({json::array({name45, "c@d.test"})}), 1},
      {"\"Zo\xC3\xAB\" (sales) <a@b.test>, b@c.test (J\xC3\xB6rg (\xC3\xA4))", "Zoë (sales) <a@b.test>, b@c.test (Jörg (ä))",
       json::array({json::array({"Zoë", "a@b.test"}), json::array({"", "b@c.test"})}), 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const TMailMessage m = MailTo(c.to);
    const Composed got = ComposeAndRead(m, dir.File("n" + std::to_string(++n) + ".eml"));
    EXPECT_EQ(DecodedHeader(got.mail, "To"), c.decoded);
    EXPECT_EQ(got.mail["to_addresses"], c.addresses);
    EXPECT_TRUE(got.mail["headers_ascii"]);
    ExpectPlainShortHeaderLines(got.text);
    const std::string head = got.text.substr(0, got.text.find("\r\nSubject:"));
    int words = 0;
    for (std::size_t at = 0; (at = head.find("=?UTF-8?", at)) != std::string::npos; ++at) ++words;
    EXPECT_EQ(words, c.words) << head;
  }
}

// A text that looks like an encoded word is encoded itself, and a word too long for a header
// line goes as encoded words: both read back as written and no line passes 998 octets.
TEST(MimeMessage, LookalikeAndOverlongWordsReadBackAsWritten) {
  ScratchDir dir;
  const std::string word1200(1200, 'w');
  struct Case {
    std::string subject, to;
    json addresses;
  };
  const Case cases[] = {
      {"=?UTF-8?B?SGk=?=", "a@b.test", json::array({json::array({"", "a@b.test"})})},
      {"Re: x=?iso-8859-1?q?a?=y and more", "a@b.test", json::array({json::array({"", "a@b.test"})})},
      {word1200, "a@b.test", json::array({json::array({"", "a@b.test"})})},
      {"short " + word1200 + " end", "a@b.test", json::array({json::array({"", "a@b.test"})})},
      {"x", "=?UTF-8?B?SGk=?= <a@b.test>", json::array({json::array({"=?UTF-8?B?SGk=?=", "a@b.test"})})},
      {"x", "\"" + word1200 + "\" <a@b.test>", nullptr},
      {"x", "a@b.test (" + word1200 + ")", json::array({json::array({"", "a@b.test"})})},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject.substr(0, 40) + " " + c.to.substr(0, 40));
    TMailMessage m;
    m.From = "s@example.test";
    m.To = c.to;
    m.Subject = c.subject;
    m.Attachments.push_back({dir.File("a.pdf"), c.subject});
    WriteStringToFile(dir.File("a.pdf"), "%PDF");
    const Composed got = ComposeAndRead(m, dir.File("w" + std::to_string(++n) + ".eml"));
    EXPECT_EQ(got.mail["subject"], c.subject);
    EXPECT_EQ(got.mail["attachments"][0]["description"], c.subject);
    if (!c.addresses.is_null()) EXPECT_EQ(got.mail["to_addresses"], c.addresses);
    if (c.to.find('(') != std::string::npos) EXPECT_EQ(DecodedHeader(got.mail, "To"), c.to);
    EXPECT_LE(got.mail["longest_line"].get<int>(), 998);
    EXPECT_TRUE(got.mail["headers_ascii"]);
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
  WriteStringToFile(dir.File("ja.txt"), Utf8ToAnsi("\xE2\x91\xA0\xEF\xBD\x9E\xE2\x88\xA5 \xEF\xBD\xB1\r\n", "932"));  // ①～∥ ｱ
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
      {"ja.txt", "932", "windows-31j", "①～∥ ｱ\r\n"},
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

// The Windows pages 949 and 950 hold letters that no registered charset holds: a mail that would
// label text with them fails naming the code page, and the setting that names it fails naming
// the setting.
TEST(MimeMessage, ACodePageWithoutARegisteredNameFailsTheMail) {
  ScratchDir dir;
  WriteStringToFile(dir.File("ko.txt"), Utf8ToAnsi("\xEB\x98\xA0\xEB\xB0\xA9\xEA\xB0\x81\xED\x95\x98\r\n", "949"));  // 똠방각하
  for (const char* codePage : {"949", "950", "cp949", "cp950"}) {
    SCOPED_TRACE(codePage);
    TMailMessage m;
    m.From = "s@example.test";
    m.To = "a@example.test";
    m.AnsiCodePage = codePage;
    m.Attachments.push_back({dir.File("ko.txt"), ""});
    try {
      BuildMimeMessage(m);
      ADD_FAILURE() << "composed";
    } catch (const EMailError& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("The code page {} has no registered charset name for a mail", codePage));
    }
    XmlDoc props;
    props.LoadXml(std::string("<root><ansicodepage>") + codePage + "</ansicodepage></root>");
    try {
      LocalMailCharset(props.Root());
      ADD_FAILURE() << "labelled";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("ansicodepage \"") + codePage + "\" has no registered charset name"),
                std::string::npos)
          << e.what();
    }
  }
}

// An attachment is read from the file that was opened and checked: a FIFO, a device or one of
// the program's own files fails the mail at once, naming it; a file that is gone fails as an
// input error naming it.
TEST(MimeMessage, AnAttachmentThatIsNoPlainFileOfDataFailsAtOnce) {
  test::RunInChild([&] {
    ScratchDir dir;
    const std::string fifo = dir.File("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteStringToFile(dir.File("own.txt"), "connection settings");
    RegisterOwnFile(dir.File("own.txt"));
    alarm(60);  // a FIFO that were opened for reading would hold the test
    for (const std::string& file : {fifo, std::string("/dev/zero"), dir.File("own.txt")}) {
      SCOPED_TRACE(file);
      TMailMessage m;
      m.From = "s@example.test";
      m.To = "a@example.test";
      m.Subject = "attached";
      m.Attachments.push_back({file, ""});
      try {
        BuildMimeMessage(m);
        ADD_FAILURE() << "composed";
      } catch (const EMailError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
      }
    }
    TMailMessage gone;
    gone.From = "s@example.test";
    gone.To = "a@example.test";
    gone.Attachments.push_back({dir.File("gone.txt"), ""});
    EXPECT_THROW(BuildMimeMessage(gone), EInOutError);
    alarm(0);
  });
}

// A file past the mail's own limit fails its mail naming the file and the limit before a byte
// of it is held (a sparse file: nothing is written to the disk).
TEST(MimeMessage, AnAttachmentPastTheMailLimitFailsNamingIt) {
  ScratchDir dir;
  const std::string big = dir.File("big.bin");
  WriteStringToFile(big, "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxMailAttachmentBytes + 1)), 0);
  try {
    ReadAttachment(big);
    ADD_FAILURE() << "read";
  } catch (const EMailError& e) {
    EXPECT_EQ(std::string(e.what()), "The attachment " + big + " has more than 268435456 bytes, the most a mail attaches");
  }
  ASSERT_EQ(::truncate(big.c_str(), 5), 0);
  EXPECT_EQ(ReadAttachment(big), std::string(5, '\0'));
}

// From here on every read(2) of `count` bytes in this process fails with `err` (a seccomp filter;
// for a child of the test only).
void FailReadsOf(std::uint64_t count, int err) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(count), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    throw std::runtime_error(std::string("no seccomp filter: ") + std::strerror(errno));
}

// The file position of the descriptor this process holds open on `path`, -1 while none is open.
long long OpenPosition(const std::string& path) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    if (std::filesystem::read_symlink(e.path(), ec) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key;
    long long pos = -1;
    if (info >> key >> pos && key == "pos:") return pos;
  }
  return -1;
}

// A file of exactly the limit that grows past it while it is read fails with the attachment's
// limit, as one past it from the start does; a read that fails names its reason.
TEST(MimeMessage, AnAttachmentThatGrowsPastTheLimitOrCannotBeReadSaysSo) {
  ScratchDir dir;
  const std::string big = dir.File("growing.bin");
  const std::string limit = "The attachment " + big + " has more than 268435456 bytes, the most a mail attaches";
  bool grown = false;
  // The file grows once its reader has begun; a reader done before that is tried again.
  for (int attempt = 0; attempt < 5 && !grown; ++attempt) {
    WriteStringToFile(big, "");
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxMailAttachmentBytes)), 0);
    std::atomic<bool> done{false};
    std::thread grower([&] {
      while (!done && OpenPosition(big) <= 0) std::this_thread::yield();
      if (!done) grown = ::truncate(big.c_str(), static_cast<off_t>(kMaxMailAttachmentBytes + (1 << 20))) == 0;
    });
    std::string error = "<read whole>";
    try {
      ReadAttachment(big);
    } catch (const EMailError& e) {
      error = e.what();
    }
    done = true;
    grower.join();
    if (grown) {
      EXPECT_EQ(error, limit);
    }
  }
  EXPECT_TRUE(grown) << "the file never grew while it was read";

  // A read the kernel fails: in a child whose reads of a whole chunk (the file unit reads 64 KiB
  // at a time) fail with EIO.
  const std::string plain = dir.File("plain.bin");
  WriteStringToFile(plain, std::string(100, 'p'));
  const test::TCappedRun run = test::RunUnderMemoryCap(1ull << 30, [&] {
    FailReadsOf(65536, EIO);
    return ReadAttachment(plain);
  });
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "Cannot read file " + plain + ": " + std::strerror(EIO));
}

// An attachment named by data is read only from a file of the start folder, by its opened
// file's resolved path: a link there to a file outside is refused naming the link, while the
// same link given by the definition's own text is followed.
TEST(MimeMessage, AnAttachmentNamedByDataThatLinksOutOfTheStartFolderIsRefused) {
  ScratchDir dir;
  const std::string start = dir.File("start") + "/";
  ForceDirectories(start);
  ForceDirectories(dir.File("outside"));
  WriteStringToFile(dir.File("outside/secret.txt"), "OUTSIDE-SECRET");
  WriteStringToFile(start + "plain.txt", "plain text");
  ASSERT_EQ(::symlink(dir.File("outside/secret.txt").c_str(), (start + "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((start + "plain.txt").c_str(), (start + "inside.txt").c_str()), 0);
  auto compose = [&](const std::string& file, bool byData) {
    TMailMessage m;
    m.From = "s@example.test";
    m.To = "a@example.test";
    m.Subject = "attached";
    m.Attachments.push_back({file, ""});
    if (byData) m.DataNamed = {file};
    m.DataPlace = start;
    return BuildMimeMessage(m);
  };
  try {
    compose(start + "link.txt", true);
    ADD_FAILURE() << "attached";
  } catch (const EMailError& e) {
    EXPECT_NE(std::string(e.what()).find(start + "link.txt"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("lies outside the folders"), std::string::npos) << e.what();
  }
  EXPECT_NE(compose(start + "inside.txt", true).find(EncodeBase64("plain text")), std::string::npos);
  EXPECT_NE(compose(start + "link.txt", false).find(EncodeBase64("OUTSIDE-SECRET")), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
