// The action engine's mail task through the registered mail sender, against the SMTP peer;
// received mails are read back with Python's email package.
#include "mail/uMailSender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "MailTestSupport.h"
#include "platform/uPaths.h"
#include "actions/uDoCoreAction.h"
#include "actions/uMailFactory.h"
#include "print/uPrintDocs.h"

namespace qrv::test {
namespace {

// Runs one TDoCoreAction per test against the SMTP peer. SetUp registers the mail and print
// factories and points the settings row at the peer before it builds the action. A test then
// passes a mail node through SendMail or ExecTask and compares mstatus, errmsg and the mails that
// MailsFor returns. The fixture doesn't own the registrations, so TearDown replaces them with
// empty ones.
class MailTaskTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested again here before s and peer are used.
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMailSender();
    RegisterPrintDocs();
    // STARTTLS and a log-in: the mail password is in play.
    Props(peer.host, "587");
    s->UsePeer(peer, "587", true);
    act = std::make_unique<TDoCoreAction>(s->provider.get());
  }
  void TearDown() override {
    // The action was built on the session's provider, so it goes first. After a skipped SetUp it
    // is null and the reset does nothing.
    act.reset();
    RegisterMailFactory({});
    RegisterPrintFactory({});
  }
  // Clears the table first, so a second call in the same test replaces the settings. An empty
  // argument gives an empty attribute, not a missing one.
  void Props(const std::string& host, const std::string& port) {
    db->Exec("delete from znprops");
    db->Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"" + host + "\" port=\"" + port +
             "\"/></props></root>', 1)");
  }
  std::string Node(const std::string& to, const std::string& subject) {
    return "<mail>" + BasicNode(to, subject, "<mailfrom>desk@example.test</mailfrom><body><l>Dear :name</l></body>") +
           "</mail>";
  }
  // Turns the exception into text, so a test can compare the message and still read mstatus
  // afterwards. The fallback text makes a send that raised nothing fail the comparison.
  std::string SendError(XmlNode n) {
    try {
      act->SendMail(n);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }
  std::unique_ptr<TDoCoreAction> act;
};

TEST_F(MailTaskTest, AMailReachesThePeer) {
  // Fills the :name placeholder in the body: "Dear :name" has to arrive as "Dear Ann".
  act->CoreParser->RegisterVar("name", 'c', "Ann");
  const std::string to = UniqueAddress();
  MailNode n(BasicNode(to, "Order 7", "<mailfrom>desk@example.test</mailfrom><body><l>Dear :name</l></body>"));
  EXPECT_EQ(act->SendMail(n.node()), "");
  EXPECT_EQ(act->mstatus, 1);
  EXPECT_EQ(act->errmsg, "");
  const auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "Order 7");
  EXPECT_EQ(got[0].mail["from"], "desk@example.test");
  EXPECT_NE(got[0].mail["body"].get<std::string>().find("Dear Ann"), std::string::npos);
  EXPECT_EQ(got[0].meta["login"], peer.user);
  const std::string trace = s->Trace();
  // Proves that the trace was written at all; without it, the search for the password below would
  // also pass on an empty trace.
  EXPECT_NE(trace.find("Mail sent"), std::string::npos);
  EXPECT_EQ(trace.find(peer.password), std::string::npos) << "mail settings are never traced";
  EXPECT_EQ(s->ErrorLog().find(peer.password), std::string::npos);
}

TEST_F(MailTaskTest, AFormsMailGetsThePrintDispatcherAndTheTaskKeywordSends) {
  act->stype = "tstructs";
  act->sName = "ordr";
  act->RecId = "12";
  const std::string to = UniqueAddress();
  XmlDoc d;
  d.LoadXml("<a localnum=\"1\"><d task=\"email\">" + Node(to, "From the form") + "</d></a>");
  act->root = d.Root();
  // The mail isn't handed over directly here: ExecTask has to get from the task="email" keyword
  // under root to the mail node.
  EXPECT_EQ(act->ExecTask(0), "");
  EXPECT_EQ(act->mstatus, 1);
  const auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "From the form");
}

TEST_F(MailTaskTest, AFormsMailCarriesItsPdfLayoutAsAnAttachment) {
  // The form's PDF layout, stored as the definitions store it.
  db->Exec("drop table pdfprops");
  db->Exec("create table pdfprops (transid varchar(30), caption varchar(50), name varchar(30), props text, "
           "blobno numeric(3))");
  // The mail's catalogue names a PDF entry by its caption, which the layout's name matches here.
  db->Exec("insert into pdfprops values ('ordr', 'orderpdf', 'orderpdf', '<pdf name=\"orderpdf\">"
           "<reportheader height=\"20\"/><reportfooter height=\"20\"/><page><pageheader height=\"20\"/>"
           "<pagefooter height=\"20\"/><controls height=\"700\"><p1><c name=\"t\" type=\"textbox\" top=\"10\" "
           "left=\"10\" width=\"300\" height=\"15\" constant=\"ORDER CONFIRMED\"/></p1></controls></page>"
           "<datasource><sqls/><namevalue/></datasource></pdf>', 1)");
  act->stype = "tstructs";
  // Has to equal the transid of the pdfprops row above, "ordr".
  act->sName = "ordr";
  act->RecId = "12";
  const std::string to = UniqueAddress();
  XmlDoc d;
  // The part after "p__" names the layout: p__orderpdf leads to the row called orderpdf and
  // arrives as orderpdf.pdf.
  d.LoadXml("<a localnum=\"1\"><d task=\"email\"><mail>" +
            BasicNode(to, "With its PDF",
                      "<mailfrom>desk@example.test</mailfrom><body><l>See the order</l></body>"
                      "<attach>p__orderpdf</attach>") +
            "</mail></d></a>");
  act->root = d.Root();
  EXPECT_EQ(act->ExecTask(0), "");
  EXPECT_EQ(act->mstatus, 1) << act->errmsg;
  const auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u) << got[0].mail.dump();
  const auto& a = got[0].mail["attachments"][0];
  EXPECT_EQ(a["filename"], "orderpdf.pdf");
  const std::string pdf = s->dir.File("received.pdf");
  // The command-line tools below read a file, so the decoded attachment is stored in the session's
  // directory first.
  WriteStringToFile(pdf, AttachmentBytes(a));
  std::string text;
  if (FILE* f = ::popen(("pdftotext '" + pdf + "' - 2>&1").c_str(), "r")) {
    char buf[4096];
    // The buffer has no terminating null, so each block is appended with its length; a count of 0
    // ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    ::pclose(f);
  }
  EXPECT_NE(text.find("ORDER CONFIRMED"), std::string::npos) << text;
  // Every reader can open it: qpdf finds it sound, and a font written in Identity-H is in the file.
  const std::string check = RunCommand("qpdf --check '" + pdf + "' 2>&1; echo \"exit $?\"");
  // The shell's echo puts qpdf's exit status into the output, where 0 means neither errors nor
  // warnings.
  EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
  std::istringstream fonts(RunCommand("pdffonts '" + pdf + "' 2>&1"));
  for (std::string line; std::getline(fonts, line);)
    if (line.find("Identity-H") != std::string::npos) EXPECT_NE(line.find(" yes "), std::string::npos) << line;
}

TEST_F(MailTaskTest, MissingMailSettingsRaiseAndMarkTheMailFailed) {
  Props("", "587");
  // A host already held in the globals must not stand in for the empty one in the settings: the
  // send still has to raise.
  s->gf().MailHost = "kept.example.test";
  XmlDoc d;
  d.LoadXml(Node(UniqueAddress(), "x"));
  EXPECT_EQ(SendError(d.Root()), "Authentication details for sending mail are not found");
  EXPECT_EQ(act->mstatus, 2);
  EXPECT_EQ(act->errmsg, "Authentication details for sending mail are not found");
  EXPECT_NE(s->Trace().find("Error while sending mail :Authentication details for sending mail are not found"),
            std::string::npos);

  // The reverse case, a host without a port, gives the same error, so both values are required.
  Props(peer.host, "");
  EXPECT_EQ(SendError(d.Root()), "Authentication details for sending mail are not found");
}

TEST_F(MailTaskTest, TheComposersFailureIsRaised) {
  XmlDoc d;
  d.LoadXml(Node("reject-me@example.test", "x"));
  // The peer's reply text comes first, then its enhanced status code after a line break.
  EXPECT_EQ(SendError(d.Root()), "Recipient address rejected: no such user\r\n5.1.1");
  EXPECT_EQ(act->mstatus, 2);
  EXPECT_EQ(act->errmsg, "Recipient address rejected: no such user\r\n5.1.1");

  // The action has already been used with a factory registered, so this also shows that the
  // factory is looked up again for a later send.
  RegisterMailFactory({});
  d.LoadXml(Node(UniqueAddress(), "x"));
  EXPECT_EQ(SendError(d.Root()), "No mail sender is registered");
  EXPECT_EQ(act->mstatus, 2);
}

}  // namespace
}  // namespace qrv::test
