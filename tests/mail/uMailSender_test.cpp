// The action engine's mail task through the registered mail sender, against the SMTP peer;
// received mails are read back with Python's email package.
#include "mail/uMailSender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MailTestSupport.h"
#include "actions/uDoCoreAction.h"
#include "actions/uMailFactory.h"
#include "print/uPrintDocs.h"

namespace qrv::test {
namespace {

class MailTaskTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMailSender();
    RegisterPrintDocs();
    // STARTTLS and a log-in: the mail password is in play.
    Props(peer.host, "587");
    s->UsePeer(peer, "587", true);
    act = std::make_unique<TDoCoreAction>(s->provider.get());
  }
  void TearDown() override {
    act.reset();
    RegisterMailFactory({});
    RegisterPrintFactory({});
  }
  void Props(const std::string& host, const std::string& port) {
    db->Exec("delete from znprops");
    db->Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"" + host + "\" port=\"" + port +
             "\"/></props></root>', 1)");
  }
  std::string Node(const std::string& to, const std::string& subject) {
    return "<mail>" + BasicNode(to, subject, "<mailfrom>desk@example.test</mailfrom><body><l>Dear :name</l></body>") +
           "</mail>";
  }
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
  EXPECT_EQ(act->ExecTask(0), "");
  EXPECT_EQ(act->mstatus, 1);
  const auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "From the form");
}

TEST_F(MailTaskTest, MissingMailSettingsRaiseAndMarkTheMailFailed) {
  Props("", "587");
  s->gf().MailHost = "kept.example.test";
  XmlDoc d;
  d.LoadXml(Node(UniqueAddress(), "x"));
  EXPECT_EQ(SendError(d.Root()), "Authentication details for sending mail are not found");
  EXPECT_EQ(act->mstatus, 2);
  EXPECT_EQ(act->errmsg, "Authentication details for sending mail are not found");
  EXPECT_NE(s->Trace().find("Error while sending mail :Authentication details for sending mail are not found"),
            std::string::npos);

  Props(peer.host, "");
  EXPECT_EQ(SendError(d.Root()), "Authentication details for sending mail are not found");
}

TEST_F(MailTaskTest, TheComposersFailureIsRaised) {
  XmlDoc d;
  d.LoadXml(Node("reject-me@example.test", "x"));
  EXPECT_EQ(SendError(d.Root()), "Recipient address rejected: no such user\r\n5.1.1");
  EXPECT_EQ(act->mstatus, 2);
  EXPECT_EQ(act->errmsg, "Recipient address rejected: no such user\r\n5.1.1");

  RegisterMailFactory({});
  d.LoadXml(Node(UniqueAddress(), "x"));
  EXPECT_EQ(SendError(d.Root()), "No mail sender is registered");
  EXPECT_EQ(act->mstatus, 2);
}

}  // namespace
}  // namespace qrv::test
