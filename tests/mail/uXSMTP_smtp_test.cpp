// The SMTP send: TLS by port, certificate checks, log-in rules, server refusals, and what
// the server received.
#include "mail/MailTestSupport.h"
#include "platform/uCodePage.h"
#include "platform/uText.h"

namespace qrv::test {
namespace {

struct SmtpCase {
  const char* label;
  bool otherHost;         // the address the certificate does not name
  const char* port;
  bool withLogin;
  const char* transparent;  // transparent_mailauth, nullptr = not registered
  bool allowPlain;
  bool wrongPassword;
  bool emptyPassword;
  // Expected: an error text it contains, or what the server saw.
  const char* error;
  int seenPort;
  bool seenTls;
  bool seenLogin;
};

class SmtpTable : public MailTest, public ::testing::WithParamInterface<SmtpCase> {};

TEST_P(SmtpTable, SendsOrFailsAsThePortAndSettingsSay) {
  const SmtpCase& c = GetParam();
  s->UsePeer(peer, c.port, c.withLogin);
  if (c.otherHost) s->gf().MailHost = peer.other;
  if (c.wrongPassword) s->gf().MailPassword = "not-" + peer.password;
  if (c.emptyPassword) s->gf().MailPassword = "";
  if (c.allowPlain) {
    s->SetLocalProps("<smtpallowplainlogin>True</smtpallowplainlogin><smtpcafile>" + peer.ca + "</smtpcafile>");
  }
  if (c.transparent) s->parser->RegisterVar("transparent_mailauth", 'c', c.transparent);
  const std::string to = UniqueAddress();
  auto mail = s->Mail();
  MailNode node(BasicNode(to, c.label, "<body><l>Hello</l></body>"));
  if (c.error) {
    try {
      mail->SendMail(node.node());
      FAIL() << "no error";
    } catch (const EMailError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  } else {
    EXPECT_EQ(mail->SendMail(node.node()), "");
    auto got = MailsFor(peer, to);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].meta["port"], c.seenPort);
    EXPECT_EQ(got[0].meta["tls"], c.seenTls);
    EXPECT_EQ(!got[0].meta["login"].is_null(), c.seenLogin);
    EXPECT_EQ(got[0].mail["subject"], c.label);
  }
  const std::string trace = s->Trace();
  EXPECT_EQ(trace.find(peer.password), std::string::npos) << "password in the trace";
  EXPECT_EQ(s->ErrorLog().find(peer.password), std::string::npos);
  if (c.withLogin && !c.error) {
    EXPECT_NE(trace.find("Host=" + s->gf().MailHost + " port=" + std::to_string(c.seenPort) + " user=" + peer.user),
              std::string::npos);
  }
}

// label, other host, port, login, transparent, allow plain, wrong pw, empty pw, error, port, tls, login
const SmtpCase kCases[] = {
    {"empty port", false, "", false, nullptr, false, false, false, nullptr, 25, true, false},
    {"port 25 offers STARTTLS", false, "25", true, nullptr, false, false, false, nullptr, 25, true, true},
    {"implicit TLS", false, "465", true, nullptr, false, false, false, nullptr, 465, true, true},
    {"STARTTLS on 587", false, "587", true, nullptr, false, false, false, nullptr, 587, true, true},
    {"plain 2525", false, "2525", false, nullptr, false, false, false, nullptr, 2525, false, false},
    {"587 without STARTTLS", true, "587", false, nullptr, false, false, false,
     "offers no STARTTLS, which this port requires", 0, false, false},
    {"wrong certificate name", true, "465", false, nullptr, false, false, false, "failed", 0, false, false},
    {"credentials without TLS", false, "2525", true, nullptr, false, false, false,
     "the mail settings do not allow a log-in without TLS", 0, false, false},
    {"plain log-in allowed", false, "2525", true, nullptr, true, false, false, nullptr, 2525, false, true},
    {"transparent_mailauth", false, "587", true, "True", false, false, false, nullptr, 587, true, false},
    {"no password", false, "587", true, nullptr, false, false, true, nullptr, 587, true, false},
    {"wrong password", false, "587", true, nullptr, false, true, false, "SMTP authentication failed", 0, false,
     false},
};

INSTANTIATE_TEST_SUITE_P(Ports, SmtpTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.label;
                           for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(MailTest, AWrongCertificateNameIsRefusedEvenWithTheRightCa) {
  s->UsePeer(peer, "465", false);
  s->gf().MailHost = peer.other;
  auto mail = s->Mail();
  MailNode node(BasicNode(UniqueAddress(), "x"));
  try {
    mail->SendMail(node.node());
    FAIL();
  } catch (const EMailError& e) {
    const std::string m = e.what();
    EXPECT_TRUE(m.find("certificate") != std::string::npos || m.find("SSL") != std::string::npos) << m;
  }
}

TEST_F(MailTest, ARejectedRecipientGivesTheReplyAndItsEnhancedStatusOnASecondLine) {
  auto mail = s->Mail();
  MailNode node(BasicNode("reject-me@example.test", "x"));
  try {
    mail->SendMail(node.node());
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(std::string(e.what()), "Recipient address rejected: no such user\r\n5.1.1");
  }
}

TEST_F(MailTest, TheServerGetsToCcAndBccButOnlyToAndCcInTheHeaders) {
  const std::string to = UniqueAddress(), cc = UniqueAddress(), bcc = UniqueAddress();
  auto mail = s->Mail();
  // bcc as the node's first child; two To addresses split at ";" and ",".
  MailNode node(Child("bcc", bcc) + Child("msoutlook", "") + Child("mailto", " " + to + "; x1@example.test, ") +
                Child("cc", cc) + Child("subject", "Grüße") + "<body><a>Line 1</a><b>Line 2</b><c>Line 3</c></body>");
  EXPECT_EQ(mail->SendMail(node.node()), "");
  auto got = MailsFor(peer, bcc);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["rcpt_tos"], json::array({to, "x1@example.test", cc, bcc}));
  EXPECT_EQ(got[0].meta["mail_from"], "sender@example.test");
  EXPECT_EQ(got[0].mail["bcc"], "");
  EXPECT_EQ(got[0].mail["subject"], "Grüße");
  EXPECT_EQ(got[0].mail["body_type"], "text/plain");
  EXPECT_EQ(got[0].mail["body"], "Line 1\r\nLine 2\r\nLine 3");
}

TEST_F(MailTest, QrvFromMailIdOfSpacesLeavesTheSessionSender) {
  s->parser->RegisterVar("Qrv_FromMailId", 'c', "   ");
  const std::string to = UniqueAddress();
  MailNode node(BasicNode(to, "x"));
  s->Mail()->SendMail(node.node());
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mail_from"], "sender@example.test");

  s->parser->RegisterVar("Qrv_FromMailId", 'c', " robot@example.test ");
  const std::string to2 = UniqueAddress();
  MailNode node2(BasicNode(to2, "x"));
  s->Mail()->SendMail(node2.node());
  auto got2 = MailsFor(peer, to2);
  ASSERT_EQ(got2.size(), 1u);
  EXPECT_EQ(got2[0].meta["mail_from"], "robot@example.test");
  EXPECT_EQ(got2[0].mail["from"], "robot@example.test");
}

// A line break or NUL in an address or header value, from the node or from a variable: the
// mail is refused before it is built, and the peer receives nothing for anyone.
TEST_F(MailTest, ALineBreakOrNulInAnAddressOrHeaderSendsNothing) {
  struct Case {
    const char* what;
    std::string mailto, cc, subject;  // node texts
    std::string who, fromId;          // the variable "who"; Qrv_FromMailId
  };
  const std::string to = UniqueAddress(), hidden = UniqueAddress();
  const std::string forged = "\r\nRCPT TO:<" + hidden + ">";
  const std::vector<Case> cases = {
      {"a :variable To", ":who", "", "x", to + forged, ""},
      {"the node's To", to + "&#13;&#10;Bcc: " + hidden, "", "x", "", ""},
      {"a :variable Cc", to, ":who", "x", hidden + "\r\nSubject: forged", ""},
      {"the sender", to, "", "x", "", "robot@example.test" + forged},
      {"the subject", to, "", ":who", "Hi\r\nBcc: " + hidden, ""},
      {"a NUL in To", ":who", "", "x", to + std::string(1, '\0') + hidden, ""},
  };
  for (const Case& c : cases) {
    s->parser->RegisterVar("who", 'c', c.who);
    s->parser->RegisterVar("Qrv_FromMailId", 'c', c.fromId);
    MailNode node(Child("msoutlook", "") + Child("mailto", c.mailto) + Child("cc", c.cc) +
                  Child("subject", c.subject) + "<body><a>Body</a></body>");
    try {
      s->Mail()->SendMail(node.node());
      ADD_FAILURE() << c.what << ": sent";
    } catch (const EMailError& e) {
      EXPECT_NE(std::string(e.what()).find("holds a line break or a NUL character"), std::string::npos)
          << c.what << ": " << e.what();
    }
    EXPECT_TRUE(MailsFor(peer, to, 0).empty()) << c.what;
    EXPECT_TRUE(MailsFor(peer, hidden, 0).empty()) << c.what;
  }
}

TEST_F(MailTest, APortThatIsNoNumberFailsBeforeConnecting) {
  s->gf().MailPort = "25x";
  MailNode node(BasicNode(UniqueAddress(), "x"));
  EXPECT_THROW(s->Mail()->SendMail(node.node()), std::exception);
}

// A display name in quotes keeps its comma: the peer gets one recipient, not a second one
// made of the name's first half.
TEST_F(MailTest, AQuotedCommaRecipientReachesExactlyOneMailbox) {
  const std::string to = UniqueAddress(), cc = UniqueAddress();
  MailNode node(Child("msoutlook", "") + Child("mailto", "\"Smith, John\" &lt;" + to + "&gt;") +
                Child("cc", cc + " (Jones, Ann; sales)") + Child("subject", "x"));
  EXPECT_EQ(s->Mail()->SendMail(node.node()), "");
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["rcpt_tos"], json::array({to, cc}));
  EXPECT_EQ(got[0].mail["to_addresses"], json::array({json::array({"Smith, John", to})}));
}

// A mailbox that is not ASCII goes out only with SMTPUTF8: refused naming its field by a
// server that does not offer it, sent with it by one that does (the peer's port 2526). A line
// separator in a mailbox is refused by both.
TEST_F(MailTest, ANonAsciiMailboxNeedsSmtpUtf8) {
  const std::string plain = UniqueAddress();
  const std::string wide = "zo\xC3\xAB." + UniqueAddress();
  struct Case {
    const char* port;
    std::string mailto, cc, fromId;
    const char* refusal;  // nullptr: sent
  };
  const Case cases[] = {
      {"2525", wide, "", "", "The mail's To address "},
      {"2525", plain, "Zo\xC3\xAB &lt;" + wide + "&gt;", "", "The mail's Cc address "},
      {"2525", plain, "", "zo\xC3\xAB@example.test", "The mail's From address "},
      {"2526", "a\xE2\x80\xA8" + plain, "", "", "The To address a\xE2\x80\xA8"},
      {"2526", "Zo\xC3\xAB &lt;" + wide + "&gt;", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mailto + " " + c.cc + " " + c.fromId);
    s->gf().MailPort = c.port;
    s->parser->RegisterVar("Qrv_FromMailId", 'c', c.fromId);
    MailNode node(Child("msoutlook", "") + Child("mailto", c.mailto) + Child("cc", c.cc) + Child("subject", "x"));
    try {
      s->Mail()->SendMail(node.node());
      EXPECT_EQ(c.refusal, nullptr) << "sent";
    } catch (const EMailError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).find(c.refusal), 0u) << e.what();
      if (std::string(c.port) == "2525")
        EXPECT_NE(
            std::string(e.what()).find(" is not ASCII, and the mail server " + peer.host + ":2525 offers no SMTPUTF8"),
            std::string::npos)
            << e.what();
    }
  }
  EXPECT_TRUE(MailsFor(peer, plain, 0).empty());
  auto got = MailsFor(peer, wide);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["port"], 2526);
  EXPECT_EQ(got[0].meta["smtputf8"], true);
  EXPECT_EQ(got[0].mail["to_addresses"], json::array({json::array({"Zoë", wide})}));
}

// Addresses and headers sent to a server without SMTPUTF8: an item that is not one mailbox is
// refused naming its field before anything goes out; names, comments, look-alikes of encoded
// words and overlong words arrive as written, in an ASCII header block of lines within 998
// octets.
TEST_F(MailTest, AddressesAndHeadersReachThePeerAsWrittenOrAreRefused) {
  const std::string word1200(1200, 'w');
  const std::string name45 = "\xC3\x85" + std::string(21, 'a') + "\xC3\xA9" + std::string(20, 'b');
  struct Case {
    std::string to;  // BOX stands for the case's own mailbox
    std::string cc, subject;
    const char* refusal;  // the start of the error; nullptr: sent
    std::string decodedTo;
  };
  const Case cases[] = {
      {"Smith, John <BOX>", "", "x", "The To address Smith is not a mailbox", ""},
      {"BOX", "\"x\" <a@example.test> <c@example.test>", "x",
       "The Cc address \"x\" <a@example.test> <c@example.test> is not a mailbox", ""},
      {"BOX (Zo\xC3\xAB M\xC3\xBCller)", "", "x", nullptr, "BOX (Zoë Müller)"},
      {"\"Zo\xC3\xAB\" M\xC3\xBCller <BOX>", "", "x", nullptr, "Zoë Müller <BOX>"},
      {name45 + " <BOX>", "", "x", nullptr, name45 + " <BOX>"},
      {"BOX", "", "=?UTF-8?B?SGk=?=", nullptr, "BOX"},
      {"BOX", "", "Re: " + word1200, nullptr, "BOX"},
  };
  for (const Case& c : cases) {
    const std::string box = UniqueAddress();
    auto mine = [&](std::string text) {
      for (std::size_t at; (at = text.find("BOX")) != std::string::npos;) text.replace(at, 3, box);
      return text;
    };
    const std::string to = mine(c.to);
    SCOPED_TRACE(to.substr(0, 60) + " | " + c.subject.substr(0, 30));
    MailNode node(Child("msoutlook", "") + Child("mailto", XmlEscaped(to)) + Child("cc", XmlEscaped(c.cc)) +
                  Child("subject", XmlEscaped(c.subject)));
    try {
      s->Mail()->SendMail(node.node());
      EXPECT_EQ(c.refusal, nullptr) << "sent";
    } catch (const EMailError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).find(c.refusal), 0u) << e.what();
      EXPECT_TRUE(MailsFor(peer, box, 0).empty());
      continue;
    }
    auto got = MailsFor(peer, box);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].meta["rcpt_tos"], json::array({box}));
    EXPECT_EQ(got[0].meta["smtputf8"], false);
    const json& mail = got[0].mail;
    EXPECT_EQ(mail["subject"], c.subject);
    EXPECT_EQ(DecodedHeader(mail, "To"), mine(c.decodedTo));
    EXPECT_TRUE(mail["headers_ascii"]);
    EXPECT_LE(mail["longest_line"].get<int>(), 998);
  }
}

// A text attachment in the local code page is labelled by the registered name of whatever
// spelling "ansicodepage" uses and reads back as the letters written; a code page without a
// registered name fails the mail naming the setting.
TEST_F(MailTest, ATextAttachmentIsLabelledByTheRegisteredNameOfTheCodePage) {
  struct Case {
    const char* setting;
    const char* charset;  // nullptr: refused
    std::string letters;
  };
  const Case cases[] = {
      {"cp-1252", "windows-1252", "Zo\xC3\xAB \xE2\x82\xAC 5"},
      {"1252", "windows-1252", "Zo\xC3\xAB \xE2\x82\xAC 5"},
      {"iso-8859-2", "iso-8859-2", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
      {"iso-8859-2//TRANSLIT", nullptr, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    s->SetLocalProps("<smtpcafile>" + peer.ca + "</smtpcafile><ansicodepage>" + c.setting + "</ansicodepage>");
    const std::string file = s->dir.File("print.txt");
    WriteStringToFile(file, Utf8ToAnsi(c.letters, c.charset ? c.charset : "iso-8859-2"));
    const std::string to = UniqueAddress();
    MailNode node(BasicNode(to, "print", Child("attach", file)));
    try {
      s->Mail()->SendMail(node.node());
      ASSERT_NE(c.charset, nullptr) << "sent";
    } catch (const std::exception& e) {
      ASSERT_EQ(c.charset, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("ansicodepage \"") + c.setting + "\""), std::string::npos)
          << e.what();
      EXPECT_TRUE(MailsFor(peer, to, 0).empty());
      continue;
    }
    auto got = MailsFor(peer, to);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
    EXPECT_EQ(got[0].mail["attachments"][0]["charset"], c.charset);
    EXPECT_EQ(got[0].mail["attachments"][0]["text"], c.letters);
  }
}

}  // namespace
}  // namespace qrv::test
