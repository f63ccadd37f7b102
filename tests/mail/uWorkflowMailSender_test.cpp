// Workflow notice mails sent through TXSMTP to the loopback SMTP peer; the ZnWorkflowMail row;
// the action buttons and their packed links.
#include <set>

#include "mail/MailTestSupport.h"
#include "mail/uWorkflowMailSender.h"
#include "workflow/uWorkflowNotice.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Decode(const std::string& packed) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : packed) {
    acc = (acc << 6) | static_cast<unsigned>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

TEST(LinkParam, PacksSixBitsPerSymbol) {
  EXPECT_EQ(EncodeLinkParam("", kAlphabet), "");
  EXPECT_EQ(EncodeLinkParam("Man", kAlphabet), "TWFu");
  EXPECT_EQ(EncodeLinkParam("Many", kAlphabet).size(), 6u);
  EXPECT_EQ(EncodeLinkParam("Many!", kAlphabet).size(), 7u);
  EXPECT_EQ(EncodeLinkParam("Ma", kAlphabet), "TWE");
  EXPECT_EQ(Decode(EncodeLinkParam("pg,ordr,101,wk1,2,1,approve,t,bob", kAlphabet)),
            "pg,ordr,101,wk1,2,1,approve,t,bob");
  EXPECT_EQ(Decode(EncodeLinkParam("Zoë", kAlphabet)), "Zoë");  // UTF-8 bytes
}

struct NoticeTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table ZnUsers (username varchar(50), email varchar(100))");
    db->Exec("create table ZnWorkflowMail (SName varchar(30), Recordid numeric(16), UpdUserName varchar(50), "
             "App_dateTime timestamp, App_level numeric(3), Status numeric(1), ErrMsg varchar(2000))");
    s->gf().connectionname = "pg";
    s->parser->RegisterVar("docno", 'c', "INV-7");
    s->parser->RegisterVar("WF_AppLevel", 'n', "2");
    RegisterWorkflowMailSender();
    n.Parser = s->parser.get();
    n.Wtransid = "ordr";
    n.Wrecordid = "101";
    n.Wwkid = "wk1";
    n.Wapplevel = 2;
    n.WLevel = "Level1";
    n.chkauth = "t";
    n.chkmsoutlook = "f";
    n.fromurl = "https://portal.example.test/act.aspx";
    n.Mmailsub = "Order :docno";
    n.getmailcont = "Please act on :docno\nStatus: :QRV_WORKFLOWSTATUS.";
    n.FUsername = "alice";
    steps.GetStatus = [](const std::string&, const std::string&) { return "Waiting at level 1"; };
    steps.GetCreatedUsers = [this](const std::string&, const std::string&, std::vector<std::string>& l) {
      l.push_back("carol");
    };
    steps.DelegationUsers = [](const std::string& user) { return user == "carol" ? "dave,carol" : ""; };
    User("alice", "alice@example.test");  // the acting user sends the notices
  }
  void TearDown() override { SetWorkflowMailSenderFactory(TWorkflowMailSenderFactory()); }
  void User(const std::string& name, const std::string& mail) {
    db->Exec("insert into ZnUsers values ('" + name + "', '" + mail + "')");
  }
  std::string Row() {
    return db->Scalar("select SName || '|' || Recordid || '|' || UpdUserName || '|' || App_level || '|' || Status || "
                      "'|' || coalesce(ErrMsg, '') from ZnWorkflowMail");
  }
  TWorkflowNotice n;
  TWorkflowNoticeSteps steps;
};

std::vector<std::string> Links(const std::string& html) {
  std::vector<std::string> out;
  for (std::size_t p = html.find("?enc="); p != std::string::npos; p = html.find("?enc=", p + 1)) {
    const std::size_t end = html.find('"', p);
    out.push_back(Decode(html.substr(p + 5, end - p - 5)));
  }
  return out;
}

TEST_F(NoticeTest, EachRecipientGetsButtonsWithLinksOfTheirOwn) {
  const std::string bob = UniqueAddress(), eve = UniqueAddress();
  User("alice", "alice@example.test");
  User("bob", bob);
  User("eve", eve);
  n.maillist = {"bob", "eve"};
  n.WActList = {"Approve", "Return"};
  n.applname = "demo";
  s->gf().schemaname = "";
  SendMailWorkflow(*s->provider, n, steps);
  for (const auto& [user, address] : {std::pair{std::string("bob"), bob}, std::pair{std::string("eve"), eve}}) {
    auto got = MailsFor(peer, address);
    ASSERT_EQ(got.size(), 1u) << user;
    const json& m = got[0].mail;
    EXPECT_EQ(m["subject"], "Order INV-7");
    EXPECT_EQ(m["from"], "alice@example.test");
    EXPECT_EQ(m["body_type"], "text/html");
    const std::string html = m["body"];
    EXPECT_NE(html.find("Please act on INV-7<br>Status: Waiting at level 1.<br>"), std::string::npos) << html;
    EXPECT_EQ(Links(html), (std::vector<std::string>{"pg,ordr,101,wk1,2,1,approve,t," + user,
                                                     "pg,ordr,101,wk1,2,1,return,t," + user}));
  }
  EXPECT_EQ(Row(), "ordr|101|alice|2|0|");
  EXPECT_EQ(s->gf().schemaname, "demo");
}

TEST_F(NoticeTest, ApproveAndReturnGiveTwoButtonsAndASpacerAfterTheFirstOnly) {
  n.WActList = {"approve", "return", "other"};
  BuildActionButtonsHtml(*s->provider, n, "bob");
  std::string text;
  for (const auto& l : n.menlist) text += l + "\n";
  EXPECT_EQ(n.menlist.front(), "<br/>");
  EXPECT_EQ(n.menlist.back(), "</html>");
  EXPECT_EQ(Links(text).size(), 2u);
  const std::size_t spacer = text.find("<td width=\"10\" height=\"28\">");
  ASSERT_NE(spacer, std::string::npos);
  EXPECT_EQ(text.find("<td width=\"10\"", spacer + 1), std::string::npos);
  EXPECT_LT(text.find("#339933"), spacer);
  EXPECT_GT(text.find("#616161"), spacer);
  EXPECT_NE(text.find("<span >Approve</span></a>"), std::string::npos);
  EXPECT_EQ(n.mstlist.front(), "<html>");
  EXPECT_EQ(n.mstlist.back(), "<body>");
}

TEST_F(NoticeTest, TheStatusGoesInOnceOrFirstWithAnEmptyLine) {
  n.getmailcont = "A :qrv_WorkflowStatus and :QRV_WORKFLOWSTATUS";
  n.mcontlist = {n.getmailcont};
  InsertWorkflowStatus(n, "Approved");
  EXPECT_EQ(n.mcontlist, (std::vector<std::string>{"A Approved and :QRV_WORKFLOWSTATUS"}));

  const std::string bob = UniqueAddress();
  User("bob", bob);
  n.maillist = {"bob"};
  n.getmailcont = "Record :docno";
  SendMailWorkflow(*s->provider, n, steps);
  auto got = MailsFor(peer, bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].mail["body"].get<std::string>().find("<body>\r\nWaiting at level 1<br><br>Record INV-7<br>"),
            std::string::npos)
      << got[0].mail["body"];
}

TEST_F(NoticeTest, TheStoredTextEndsItsLinesWithCrLfLfOrCr) {
  int i = 0;
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string bob = UniqueAddress(), user = "bob" + std::to_string(++i);
    User(user, bob);
    n.maillist = {user};
    n.getmailcont = std::string("Please act on :docno") + end + "Status: :QRV_WORKFLOWSTATUS.";
    SendMailWorkflow(*s->provider, n, steps);
    auto got = MailsFor(peer, bob);
    ASSERT_EQ(got.size(), 1u);
    const std::string html = got[0].mail["body"];
    EXPECT_NE(html.find("Please act on INV-7<br>Status: Waiting at level 1.<br>"), std::string::npos)
        << testing::PrintToString(std::string(end)) << html;
  }
}

TEST_F(NoticeTest, NoRecipientsAndNoFinalStatusSendNothingAndRecordNothing) {
  SendMailWorkflow(*s->provider, n, steps);
  EXPECT_EQ(db->Scalar("select count(*) from ZnWorkflowMail"), "0");
}

TEST_F(NoticeTest, AJustApprovedRecordTellsItsCreatorsAndDelegatesWithoutButtons) {
  const std::string carol = UniqueAddress(), dave = UniqueAddress();
  User("carol", carol);
  User("dave", dave);
  n.AppStatus = "Approved";
  n.WActList = {"approve"};
  SendMailWorkflow(*s->provider, n, steps);
  EXPECT_EQ(n.maillist, (std::vector<std::string>{"carol", "dave"}));
  for (const std::string& a : {carol, dave}) {
    auto got = MailsFor(peer, a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Links(got[0].mail["body"]).empty());
  }
}

TEST_F(NoticeTest, AFailureAtTheSecondRecipientIsRecordedAndRaised) {
  const std::string bob = UniqueAddress();
  User("bob", bob);  // zed has no address
  n.maillist = {"bob", "zed"};
  try {
    SendMailWorkflow(*s->provider, n, steps);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error : To address can't be empty");
  }
  EXPECT_EQ(MailsFor(peer, bob).size(), 1u);
  EXPECT_EQ(Row(), "ordr|101|alice|2|1|Error : To address can't be empty");

  n.maillist = {"bob"};
  n.chkmsoutlook = "x";  // no msoutlook child: the sender refuses every notice
  EXPECT_THROW(SendMailWorkflow(*s->provider, n, steps), std::exception);
  EXPECT_EQ(db->Scalar("select count(*) || ':' || max(Status) from ZnWorkflowMail"), "1:1");
}

TEST_F(NoticeTest, AnActingUserWithoutAddressFailsTheNoticeUnlessTheSenderIsSet) {
  const std::string bob = UniqueAddress();
  User("bob", bob);
  User("zoe", "");
  n.maillist = {"bob"};
  for (const char* acting : {"zoe", "nobody"}) {
    n.FUsername = acting;
    const std::string text = std::string("Error : The user ") + acting + " has no e-mail address to send the notice from";
    try {
      SendMailWorkflow(*s->provider, n, steps);
      FAIL() << acting;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), text);
    }
    EXPECT_EQ(db->Scalar("select UpdUserName || '|' || Status || '|' || ErrMsg from ZnWorkflowMail"),
              "alice|1|" + text);
  }
  EXPECT_TRUE(MailsFor(peer, bob).empty());

  // The mail settings' own sender stands in for the missing address.
  s->parser->RegisterVar("Qrv_FromMailId", 'c', "workflow@example.test");
  SendMailWorkflow(*s->provider, n, steps);
  auto got = MailsFor(peer, bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["from"], "workflow@example.test");
  EXPECT_EQ(Row(), "ordr|101|alice|2|0|");
}

// The runtime's own notice: its settings loaded from the workflow's row, its status text and
// creators from the record's history, the owner's print handlers in every mail.
struct RuntimeNoticeTest : NoticeTest {
  void SetUp() override {
    NoticeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("alter table ZnUsers add actflag varchar(1), add roletype varchar(20)");
    db->Exec("create table znworkflow (name varchar(15), appemail varchar(1), mailcontent text, chkms varchar(1), "
             "url varchar(250), mailsub varchar(250), attach varchar(250), auth varchar(1), cc varchar(100), "
             "bcc varchar(100), chkRem varchar(1))");
    db->Exec("insert into znworkflow values ('wk1', 'T', 'Order :docno' || chr(10) || 'Now: :qrv_workflowstatus', "
             "'f', 'https://portal.example.test/act.aspx', 'Order :docno for :amt', 'w__invoice;p__order pdf', 't', '', '', "
             "'f')");
    db->Exec("create table ordrworkflow (recordid numeric(16), comments varchar(200), updusername varchar(50), "
             "app_level numeric(3), app_desc numeric(1), app_datetime varchar(20))");
    db->Exec("insert into ordrworkflow values (101, '', 'carol', 0, 0, '01-02-2026 09:00:00'), "
             "(101, '', 'bob', 1, 1, '02-02-2026 10:30:00')");
    db->Exec("create table zntasks (towhom varchar(50), fromwhom varchar(50), sname varchar(30), recordid numeric(16), "
             "status numeric(1), app_level numeric(3))");
    db->Exec("create table zndelegateusers (fromuser varchar(50), touser varchar(50), fromdate date, todate date)");
    db->Exec("insert into zndelegateusers values ('carol', 'dave', null, null)");
    db->Exec("insert into prints values ('invoice', 'Invoice', 'tordr', 'doc', 1)");
    db->Exec("insert into pdfprops values ('ordr', 'Order PDF', 'orderpdf')");
    s->parser->RegisterVar("amt", 'n', "1200");
    rt = std::make_unique<TWorkflowRuntime>(s->provider.get());
    rt->SetParser(s->parser.get());
    rt->LoadMailSettings("wk1");
    rt->Wtransid = "ordr";
    rt->Wrecordid = "101";
    rt->Wwkid = "wk1";
    rt->Wapplevel = 2;
    rt->WLevel = "Level2";
    rt->FUsername = "alice";
    rt->OnPrintDocForm = [this](bool, const std::string& type, const std::string& form, const std::string& file) {
      calls.push_back("print " + type + " " + form);
      WriteStringToFile(file, "print " + form);
    };
    rt->OnPrintPDF = [this](const std::string& form, const std::string& file) {
      calls.push_back("pdf " + form);
      ForceDirectories(ExtractFilePath(file));
      WriteStringToFile(file, "pdf " + form);
    };
    rt->FormatNumber = [](const std::string& name, const std::string& value) { return "<" + name + "=" + value + ">"; };
  }
  std::unique_ptr<TWorkflowRuntime> rt;
  std::vector<std::string> calls;
};

TEST_F(RuntimeNoticeTest, TheRuntimeSendsWithItsSettingsAndTheOwnersPrintHandlers) {
  const std::string bob = UniqueAddress();
  User("alice", "alice@example.test");
  User("bob", bob);
  rt->maillist = {"bob"};
  rt->WActList = {"Approve", "Reject"};
  rt->AppStatus = "Approve";
  rt->SendMailWorkflow();
  auto got = MailsFor(peer, bob);
  ASSERT_EQ(got.size(), 1u);
  const json& m = got[0].mail;
  EXPECT_EQ(m["subject"], "Order INV-7 for <amt=1200>");
  EXPECT_EQ(m["from"], "alice@example.test");
  const std::string html = m["body"];
  EXPECT_NE(html.find("Order INV-7<br>Now: Approved by bob on 02/02/2026 10:30."), std::string::npos) << html;
  EXPECT_EQ(Links(html), (std::vector<std::string>{"pg,ordr,101,wk1,2,2,approve,t,bob",
                                                   "pg,ordr,101,wk1,2,2,reject,t,bob"}));
  EXPECT_EQ(Links("\"" + rt->LastLink() + "\""), (std::vector<std::string>{"pg,ordr,101,wk1,2,2,reject,t,bob"}));
  std::set<std::string> names;
  for (const auto& a : m["attachments"]) names.insert(a["filename"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"invoice", "order pdf"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"print R invoice", "pdf order pdf"}));
  EXPECT_EQ(Row(), "ordr|101|alice|2|0|");
}

TEST_F(RuntimeNoticeTest, AnApprovedRecordGoesToItsCreatorAndHerDelegateWithoutButtons) {
  const std::string carol = UniqueAddress(), dave = UniqueAddress();
  User("carol", carol);
  User("dave", dave);
  rt->WActList = {"approve"};
  rt->AppStatus = "approved";
  rt->SendMailWorkflow();
  EXPECT_EQ(rt->maillist, (std::vector<std::string>{"carol", "dave"}));
  EXPECT_EQ(rt->DelegatedUsers, "dave");
  EXPECT_TRUE(rt->WActList.empty());
  for (const std::string& a : {carol, dave}) {
    auto got = MailsFor(peer, a);
    ASSERT_EQ(got.size(), 1u) << a;
    EXPECT_TRUE(Links(got[0].mail["body"]).empty());
  }
}

TEST_F(RuntimeNoticeTest, AFailedNoticeIsRecordedAndRaisedByTheRuntime) {
  rt->maillist = {"zed"};  // no address
  try {
    rt->SendMailWorkflow();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error : To address can't be empty");
  }
  EXPECT_EQ(Row(), "ordr|101|alice|2|1|Error : To address can't be empty");
  EXPECT_EQ(rt->maillist, (std::vector<std::string>{"zed"}));
}

}  // namespace
}  // namespace qrv::test
