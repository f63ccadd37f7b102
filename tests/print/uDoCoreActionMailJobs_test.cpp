// The mail-job queue of an action object (a small job host: the action with its fields and
// events set) on real PostgreSQL, through the registered mail sender and print dispatcher to
// the SMTP peer; received mails are read back with Python's email package.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uMailFactory.h"
#include "actions/uPrintFactory.h"
#include "mail/MailTestSupport.h"
#include "mail/uMailSender.h"
#include "print/uPrintDocs.h"
#include "provider/ProviderTestEnv.h"
#include "session/uLocalProps.h"

namespace qrv::test {
namespace {

const char* const kOrderForm = R"(<root>
  <ordr cat="tstruct"><a1>ordr</a1><a2>Order</a2></ordr>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordrh</a5><a6>False</a6></dc1>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <doubled cat="field"><a1>doubled</a1><a2>Doubled</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>calculate</a6><a9>True</a9><a12>True</a12><a13>amount * 2</a13><a15>True</a15></doubled>
</root>)";

// Whether the peer holds a mail for rcpt. A send is acknowledged after the peer stored it, so
// once the job returned there is nothing to wait for.
bool Received(const SmtpPeer& peer, const std::string& rcpt) { return !MailsInPlace(peer, {rcpt}).empty(); }

// How many mails the peer holds for each of `rcpts`.
std::map<std::string, int> ReceivedCounts(const SmtpPeer& peer, const std::vector<std::string>& rcpts) {
  std::map<std::string, int> n;
  for (const TInboxMail& m : MailsInPlace(peer, rcpts))
    for (const auto& r : m.meta["rcpt_tos"]) ++n[r.get<std::string>()];
  return n;
}

std::string Q(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class MailJobs : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMailSender();
    RegisterPrintDocs();
    // STARTTLS with the session's own log-in.
    db->Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"" + peer.host +
             "\" port=\"587\"/></props></root>', 1)");
    s->UsePeer(peer, "587", true);
    db->Exec("create table znusers (username varchar(30), email varchar(60))");
    db->Exec("insert into znusers values ('alice', 'alice@example.test')");
    db->Exec("create table qrv_mailjobs (jobid numeric(10), jobdate timestamp, status numeric(1), transid varchar(5), "
             "recordid numeric(16), iviewname varchar(10), mailfrom varchar(30), mailto varchar(200), "
             "mailcc varchar(200), subject varchar(200), body varchar(2000), attachments varchar(200), "
             "errormessage varchar(4000), senton timestamp, schjobid varchar(30))");
    act = std::make_unique<TDoCoreAction>(s->provider.get());
    act->SchJobid = "sch7";
  }
  void TearDown() override {
    act.reset();
    RegisterMailFactory({});
    RegisterPrintFactory({});
  }
  // A pending row; jobdate orders the rows as their job numbers do.
  void Job(int id, const std::string& to, const std::string& subject, const std::string& transid = "",
           int recordid = 0, const std::string& iview = "", const std::string& from = "", int status = 0) {
    db->Exec("insert into qrv_mailjobs (jobid, jobdate, status, transid, recordid, iviewname, mailfrom, mailto, "
             "mailcc, subject, body, attachments) values (" + std::to_string(id) + ", timestamp '2026-01-01' + " +
             std::to_string(id) + " * interval '1 minute', " + std::to_string(status) + ", " + Q(transid) + ", " +
             std::to_string(recordid) + ", " + Q(iview) + ", " + Q(from) + ", " + Q(to) + ", '', " + Q(subject) +
             ", 'Body of " + std::to_string(id) + "', '')");
  }
  std::string Row(int id) {
    return db->Scalar("select status || '|' || coalesce(errormessage, '<null>') || '|' || coalesce(schjobid, '') || "
                      "'|' || (senton is not null) from qrv_mailjobs where jobid = " + std::to_string(id));
  }
  void AddOrderForm() {
    db->Exec("drop table tstructs");
    db->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
             "workflow varchar(5), username varchar(30), createdon varchar(40), createdby varchar(30), "
             "updatedon varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    db->Exec("create table ordrh (ordrhid numeric(16), custname varchar(20), amount numeric(10,2), "
             "doubled numeric(10,2), createdon timestamp, createdby varchar(30), modifiedon timestamp, "
             "username varchar(30), siteno numeric(5), cancel varchar(1), cancelremarks varchar(100), "
             "mapname varchar(40), sourceid numeric(16))");
    XmlDoc form;
    form.LoadXml(kOrderForm);
    s->provider->SetStructure("tstructs", "ordr", "Order", form, false);
    db->Exec("insert into ordrh (ordrhid, custname, amount, doubled, createdby, sourceid, cancel) values "
             "(1, 'Ann', 10, 0, 'bob', 0, 'F'), (2, 'Bo', 3.5, 0, 'bob', 0, 'F')");
  }
  // A second job host on the same database, as a second pass of another process would be.
  struct Host {
    std::unique_ptr<MailSession> s;
    std::unique_ptr<TDoCoreAction> act;
  };
  Host OtherHost() {
    Host h;
    h.s = std::make_unique<MailSession>(*db);
    h.s->UsePeer(peer, "587", true);
    h.act = std::make_unique<TDoCoreAction>(h.s->provider.get());
    h.act->SchJobid = "sch8";
    return h;
  }
  // count pending rows to recipients of their own; their addresses in job order.
  std::vector<std::string> ManyJobs(int count) {
    std::vector<std::string> to;
    for (int i = 1; i <= count; ++i) {
      to.push_back(UniqueAddress());
      Job(i, to.back(), "mail " + std::to_string(i));
    }
    return to;
  }
  std::unique_ptr<TDoCoreAction> act;
};

TEST_F(MailJobs, TwoPassesAtOnceSendEachMailOnce) {
  const std::vector<std::string> to = ManyJobs(200);
  Host other = OtherHost();
  std::thread second([&] { other.act->BulkEmail(); });
  act->BulkEmail();
  second.join();
  const std::map<std::string, int> got = ReceivedCounts(peer, to);
  for (const std::string& a : to) EXPECT_EQ(got.count(a) ? got.at(a) : 0, 1) << a;
  EXPECT_EQ(db->Scalar("select count(*) from qrv_mailjobs where status = 1"), "200");
}

TEST_F(MailJobs, APassKilledInTheMiddleLeavesNoMailSentTwiceAndAtMostOneRowFailed) {
  const std::vector<std::string> to = ManyJobs(60);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A pass of its own process, on connections of its own.
    Host h = OtherHost();
    h.act->BulkEmail();
    _exit(0);
  }
  for (int i = 0; i < 600 && std::stoi(db->Scalar("select count(*) from qrv_mailjobs where status = 1")) < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st)) << "the pass ended before it was killed";
  const std::string sent = db->Scalar("select count(*) from qrv_mailjobs where status = 1");
  EXPECT_NE(sent, "60");
  // Its session's end frees the run's lock.
  for (int i = 0; i < 250 && db->Scalar("select count(*) from pg_stat_activity where pid in (select "
                                         "cast(runkey as integer) from qrv_queueclaims)") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  act->BulkEmail();
  // The row the killed pass was sending may have gone out: it ends failed naming that pass,
  // never sent again; every other row is sent once.
  const int failed = std::stoi(db->Scalar("select count(*) from qrv_mailjobs where status = 2"));
  EXPECT_LE(failed, 1);
  EXPECT_EQ(std::stoi(db->Scalar("select count(*) from qrv_mailjobs where status = 1")), 60 - failed);
  const std::map<std::string, int> got = ReceivedCounts(peer, to);
  int unsent = 0;
  for (const std::string& a : to) {
    const int n = got.count(a) ? got.at(a) : 0;
    EXPECT_LE(n, 1) << a;
    unsent += n == 0;
  }
  EXPECT_LE(unsent, failed);
  if (failed == 1) EXPECT_NE(s->ErrorLog().find("ends it failed"), std::string::npos);
}

TEST_F(MailJobs, AFailureTooLongForItsColumnEndsFailedWithTheMessageCut) {
  Job(1, UniqueAddress(), "view", "", 0, "sales");
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "\xc3\xa9";  // 5,000 characters of two bytes each
  act->LoadIview = [&](const std::string&, TFennicEVAL*, TXDS*, bool) -> void { throw std::runtime_error(longText); };
  act->BulkEmail();
  EXPECT_EQ(db->Scalar("select status from qrv_mailjobs where jobid = 1"), "2");
  EXPECT_EQ(db->Scalar("select errormessage from qrv_mailjobs where jobid = 1"), longText.substr(0, 8000));
}

TEST_F(MailJobs, NoPendingRowSendsNothingAndWritesNothing) {
  const std::string to = UniqueAddress();
  Job(1, to, "already sent", "", 0, "", "", 1);
  act->BulkEmail();
  EXPECT_EQ(Row(1), "1|<null>||false");
  EXPECT_FALSE(Received(peer, to));
  ASSERT_NE(act->cxds, nullptr);  // a later job finds a work query again
  EXPECT_FALSE(act->cxds->Active());
}

TEST_F(MailJobs, FormPlainAndViewRowsEachGetTheirEvaluator) {
  AddOrderForm();
  act->CoreParser->RegisterVar("who", 'c', "own");
  std::vector<std::string> views;
  act->LoadIview = [&](const std::string& name, TFennicEVAL* p, TXDS* q, bool html) {
    views.push_back(name + "|" + (p == act->OwnParser() ? "own" : "other") + "|" +
                    q->fieldbyname("jobid").AsString() + "|" + (html ? "html" : "plain"));
  };
  struct Case {
    int id;
    std::string transid, iview, subject, received;
    int recordid;
  };
  const std::vector<Case> cases = {
      {1, "ordr", "sales", "Order :custname :doubled", "Order Ann 20.00", 1},  // both: a form mail
      {2, "", "", "Plain :who", "Plain own", 0},
      {3, "ordr", "", "Order :custname :doubled", "Order Bo 7.00", 2},  // the form's objects again
      {4, "", "sales", "View :who", "View own", 0},
  };
  std::vector<std::string> to;
  for (const Case& c : cases) {
    to.push_back(UniqueAddress());
    Job(c.id, to.back(), c.subject, c.transid, c.recordid, c.iview);
  }
  act->BulkEmail();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Row(cases[i].id), "1||sch7|true") << cases[i].id;
    const auto got = MailsFor(peer, to[i]);
    ASSERT_EQ(got.size(), 1u) << cases[i].id;
    EXPECT_EQ(got[0].mail["subject"], cases[i].received);
    EXPECT_EQ(got[0].mail["to"], to[i]);
    EXPECT_EQ(got[0].mail["from"], "alice@example.test");  // the session user's address
    EXPECT_NE(got[0].mail["body"].get<std::string>().find("Body of " + std::to_string(cases[i].id)),
              std::string::npos);
  }
  EXPECT_EQ(views, (std::vector<std::string>{"sales|own|4|plain"}));
  EXPECT_TRUE(act->DbObjs.empty());
  EXPECT_EQ(act->CoreParser, act->OwnParser());
  EXPECT_EQ(act->StoreData, nullptr);
}

// A row whose form does not load (its stored definition damaged) or whose host event raises
// fails alone at status 2 with its message; the sound row after them is sent and the pass
// returns.
TEST_F(MailJobs, ARowThatRaisesFailsAloneAndThePassGoesOn) {
  AddOrderForm();
  db->Exec("insert into tstructs (name, caption, props, blobno) values ('sbad', 'Damaged', '\\x0102'::bytea, 1)");
  act->LoadIview = [](const std::string&, TFennicEVAL*, TXDS*, bool) { throw std::runtime_error("the view failed"); };
  const std::string bad1 = UniqueAddress(), bad3 = UniqueAddress(), sound = UniqueAddress();
  Job(1, bad1, "damaged", "sbad", 1);
  Job(3, bad3, "view", "", 0, "sales");
  Job(4, sound, "Order :custname", "ordr", 1);
  EXPECT_NO_THROW(act->BulkEmail());
  EXPECT_EQ(Row(1).rfind("2|", 0), 0u) << Row(1);
  EXPECT_NE(Row(1).rfind("2||", 0), 0u) << "no message";
  EXPECT_EQ(Row(3), "2|the view failed|sch7|true");
  EXPECT_EQ(Row(4), "1||sch7|true");
  EXPECT_FALSE(Received(peer, bad1));
  EXPECT_FALSE(Received(peer, bad3));
  const auto got = MailsFor(peer, sound);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "Order Ann");
}

TEST_F(MailJobs, OptionalColumnsAndFailures) {
  const std::string a = UniqueAddress(), hidden = UniqueAddress();
  Job(1, a, "no bcc column");
  Job(2, "reject-me@example.test", "refused");
  act->BulkEmail();
  EXPECT_EQ(Row(1), "1||sch7|true");
  EXPECT_EQ(Row(2), "2|Recipient address rejected: no such user\r\n5.1.1|sch7|true");
  EXPECT_EQ(s->Trace().find("<bcc"), std::string::npos);
  EXPECT_EQ(s->Trace().find("<attachrenamelist"), std::string::npos);
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\PrepareMailNode - Recipient address rejected"), std::string::npos);
  EXPECT_EQ(act->errmsg, "");  // outside service mode nothing stays for a host

  db->Exec("alter table qrv_mailjobs add mailbcc varchar(200)");
  const std::string b = UniqueAddress();
  Job(3, b, "with bcc");
  db->Exec("update qrv_mailjobs set mailbcc = " + Q(hidden) + " where jobid = 3");
  act->BulkEmail();
  EXPECT_EQ(Row(3), "1||sch7|true");
  const auto got = MailsFor(peer, b);
  ASSERT_EQ(got.size(), 1u);
  std::vector<std::string> rcpts;
  for (const auto& r : got[0].meta["rcpt_tos"]) rcpts.push_back(r);
  EXPECT_EQ(rcpts, (std::vector<std::string>{b, hidden}));
}

// Rows whose addresses or subject hold a line break: each fails naming it, and the peer
// receives nothing, neither for the row's recipient nor for the one the text tried to add.
TEST_F(MailJobs, ALineBreakInARowsAddressOrSubjectSendsNothing) {
  db->Exec("alter table qrv_mailjobs add mailbcc varchar(200)");
  const std::string to = UniqueAddress(), hidden = UniqueAddress();
  struct Case {
    const char* column;
    std::string value;
    std::string field;  // as the failure names it
  } cases[] = {
      {"mailto", to + "\r\nRCPT TO:<" + hidden + ">", "To"},
      {"mailcc", hidden + "\nBcc: " + hidden, "Cc"},
      {"mailbcc", "x@example.test\r\nRCPT TO:<" + hidden + ">", "Bcc"},
      {"subject", "Hello\r\nBcc: " + hidden, "Subject"},
  };
  int id = 0;
  for (const Case& c : cases) {
    Job(++id, to, "row " + std::to_string(id));
    db->Exec(std::string("update qrv_mailjobs set ") + c.column + " = " + Q(c.value) + " where jobid = " +
             std::to_string(id));
  }
  // The sender's address, from the user the row names.
  db->Exec("insert into znusers values ('eve', " + Q("eve@example.test\r\nRCPT TO:<" + hidden + ">") + ")");
  Job(++id, to, "from eve", "", 0, "", "eve");
  act->BulkEmail();
  id = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Row(++id), "2|The mail's " + c.field + " holds a line break or a NUL character|sch7|true") << c.column;
  }
  EXPECT_EQ(Row(++id), "2|The mail's From holds a line break or a NUL character|sch7|true");
  EXPECT_FALSE(Received(peer, to));
  EXPECT_FALSE(Received(peer, hidden));
}

// A row's attachments are bare names inside the start folder: a path elsewhere, a way out of
// it or a link leading out fails the row naming the file, and the file stays unsent; so does
// a name that is no regular file (a FIFO), at once. A bare name attaches; a new name of the
// row's rename list attaches a copy, the file staying put.
TEST_F(MailJobs, ARowAttachesOnlyFilesInsideTheStartFolderAndNeverMovesThem) {
  AddOrderForm();
  db->Exec("alter table qrv_mailjobs add attachrenamelist varchar(200)");
  const std::string start = s->gf().StartPath;
  const std::string secret = s->file;  // the connection file
  WriteStringToFile(start + "Report.txt", "report");
  std::filesystem::create_symlink(secret, start + "link.xml");
  ASSERT_EQ(::mkfifo((start + "pipe.txt").c_str(), 0600), 0);
  struct Case {
    std::string attachments, rename;
    std::string failure;  // "" when the mail goes out
    std::string attached;
  } cases[] = {
      {secret, "", "is not a plain file name", ""},
      {"../" + ExtractFileName(secret), "", "is not a plain file name", ""},
      {"link.xml", "", "leads outside the folder", ""},
      {"pipe.txt", "", start + "pipe.txt is not a regular file", ""},
      {"Report.txt", "", "", "Report.txt"},
      {"Report.txt", "Sent copy", "", "Sent copy.txt"},
  };
  std::vector<std::string> to;
  int id = 0;
  for (const Case& c : cases) {
    to.push_back(UniqueAddress());
    Job(++id, to.back(), "files", "ordr", 1);  // a form mail: plain entries are files
    db->Exec("update qrv_mailjobs set attachments = " + Q(c.attachments) + ", attachrenamelist = " + Q(c.rename) +
             " where jobid = " + std::to_string(id));
  }
  ::alarm(120);  // a guard against a read that never ends
  act->BulkEmail();
  ::alarm(0);
  id = 0;
  for (const Case& c : cases) {
    const std::string row = Row(++id);
    if (!c.failure.empty()) {
      EXPECT_EQ(row.substr(0, 2), "2|") << c.attachments;
      EXPECT_NE(row.find(c.failure), std::string::npos) << row;
      EXPECT_FALSE(Received(peer, to[id - 1])) << c.attachments;
      continue;
    }
    EXPECT_EQ(row, "1||sch7|true") << c.attachments;
    const auto got = MailsFor(peer, to[id - 1]);
    ASSERT_EQ(got.size(), 1u) << c.attachments;
    ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
    EXPECT_EQ(got[0].mail["attachments"][0]["filename"], c.attached);
    EXPECT_EQ(AttachmentBytes(got[0].mail["attachments"][0]), "report");
  }
  EXPECT_EQ(ReadFileToString(start + "Report.txt"), "report");
  EXPECT_FALSE(FileExists(start + "Sent copy.txt"));
}

// The program's own files in the start folder are never mailed, though a row names them as
// bare names there: the connection file, a stored password file and the trace file each fail
// their row naming the file; the row beside them mails its own file.
TEST_F(MailJobs, ARowNeverMailsTheProgramsOwnFiles) {
  AddOrderForm();
  const std::string start = s->gf().StartPath;
  const std::string planted = "<connections><pg><pwd>Planted-Pw-4711</pwd></pg></connections>";
  WriteStringToFile(start + "znapps.xml", planted);
  WriteStringToFile(start + "postgres.pwd", "Planted-Pw-4711");
  RegisterProgramFiles(start);  // as the program does for its start folder
  s->gf().DoDebug->filename = start + "trace.txt";
  s->gf().DoDebug->Msg("Planted-Trace-Line");
  WriteStringToFile(start + "Report.txt", "report");
  const std::string names[] = {"znapps.xml", "postgres.pwd", "trace.txt", "Report.txt"};
  std::vector<std::string> to;
  int id = 0;
  for (const std::string& name : names) {
    to.push_back(UniqueAddress());
    Job(++id, to.back(), "files", "ordr", 1);
    db->Exec("update qrv_mailjobs set attachments = " + Q(name) + " where jobid = " + std::to_string(id));
  }
  act->BulkEmail();
  for (int i = 0; i < 3; ++i) {
    const std::string row = Row(i + 1);
    EXPECT_EQ(row.substr(0, 2), "2|") << names[i];
    EXPECT_NE(row.find(start + names[i]), std::string::npos) << row;
    EXPECT_NE(row.find("one of the program's own files"), std::string::npos) << row;
    EXPECT_FALSE(Received(peer, to[i])) << names[i];
  }
  EXPECT_EQ(Row(4), "1||sch7|true");
  const auto got = MailsFor(peer, to[3]);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(AttachmentBytes(got[0].mail["attachments"][0]), "report");
  // This test's own mails, each read whole and each attachment decoded (its bytes go in Base64).
  for (const std::string& rcpt : to)
    for (const TReceived& m : MailsFor(peer, rcpt, 0)) {
      EXPECT_EQ(ReadFileToString(m.file).find("Planted-"), std::string::npos) << m.file;
      for (const auto& a : m.mail["attachments"])
        EXPECT_EQ(AttachmentBytes(a).find("Planted-"), std::string::npos) << a["filename"] << " in " << m.file;
    }
  EXPECT_EQ(ReadFileToString(start + "znapps.xml"), planted);
  EXPECT_TRUE(FileExists(start + "postgres.pwd"));
}

TEST_F(MailJobs, ASenderWithoutAPasswordSendsWithTheSessionsLogin) {
  db->Exec("insert into znusers values ('amy', 'amy@example.test'), ('ben', 'ben@example.test')");
  // An unknown user: the session user's address; the password column is added on the way.
  const std::string toC = UniqueAddress();
  Job(3, toC, "from nobody", "", 0, "", "ghost");
  act->BulkEmail();
  EXPECT_EQ(db->Scalar("select data_type || character_maximum_length from information_schema.columns "
                       "where table_name = 'znusers' and column_name = 'emailpassword'"),
            "character varying30");
  const auto c = MailsFor(peer, toC);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].mail["from"], "alice@example.test");
  EXPECT_EQ(c[0].meta["login"], peer.user);

  db->Exec("update znusers set emailpassword = 'Amy-Secret-9' where username = 'amy'");
  const std::string toA = UniqueAddress(), toB = UniqueAddress();
  Job(1, toA, "from amy", "", 0, "", "amy");
  Job(2, toB, "from ben", "", 0, "", "ben");
  act->BulkEmail();
  // Amy's own log-in is tried, and the peer refuses it.
  EXPECT_EQ(db->Scalar("select status from qrv_mailjobs where jobid = 1"), "2");
  EXPECT_FALSE(Received(peer, toA));
  const auto b = MailsFor(peer, toB);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(Row(2), "1||sch7|true");
  EXPECT_EQ(b[0].meta["login"], peer.user);
  EXPECT_EQ(b[0].mail["from"], "ben@example.test");
  // The settings as they stood before the pass.
  EXPECT_EQ(s->gf().MailUserId, peer.user);
  EXPECT_EQ(s->gf().MailPassword, peer.password);
  EXPECT_EQ(s->gf().MailFrom, "sender@example.test");
  for (const std::string& text : {s->Trace(), s->ErrorLog(), db->Scalar("select errormessage from qrv_mailjobs")})
    EXPECT_EQ(text.find("Amy-Secret-9"), std::string::npos);
}

TEST_F(MailJobs, InServiceModeOnlyTheJobsRowIsSentAndAFailureGoesToTheHost) {
  AddOrderForm();
  const std::string mine = UniqueAddress(), other = UniqueAddress();
  Job(5, other, "not this job");
  Job(6, mine, "record :custname", "ordr", 999);  // no such record
  act->ForZnService = true;
  act->jobid = "6";
  std::vector<std::string> told;
  act->OnAddExportJobsException = [&](const std::string& recid, const std::string& msg) {
    told.push_back(recid + "|" + msg);
  };
  act->BulkEmail();
  EXPECT_EQ(Row(5), "0|<null>||false");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].substr(0, 4), "999|");
  const std::string msg = told[0].substr(4);
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(Row(6), "2|" + msg + "|sch7|true");

  // A host that assigned no event: the row says so beside its own message.
  db->Exec("update qrv_mailjobs set status = 0 where jobid = 6");
  act->OnAddExportJobsException = nullptr;
  act->BulkEmail();
  EXPECT_EQ(Row(6), "2|" + msg + " - OnAddExportJobsException is not assigned|sch7|true");
  EXPECT_FALSE(Received(peer, other));
}

TEST_F(MailJobs, AViewRowWithoutTheHostsEventFails) {
  const std::string to = UniqueAddress();
  Job(1, to, "view", "", 0, "sales");
  act->BulkEmail();
  EXPECT_EQ(Row(1), "2|LoadIview is not assigned|sch7|true");
}

// The same queue on MariaDB: two passes at once, each a session of its own.
TEST(MailJobsMariaDb, TwoPassesAtOnceSendEachMailOnce) {
  QRV_REQUIRE_MARIADB(server);
  const auto found = FindSmtpPeer();
  if (!found) {
    if (ServersRequired()) FAIL() << "SMTP test peer not set";
    GTEST_SKIP() << "no SMTP test peer";
  }
  const SmtpPeer peer = *found;
  MyTestDatabase db(server);
  db.Exec("create table znprops (name varchar(50), caption varchar(100), props longtext, blobno int)");
  db.Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"" + peer.host +
          "\" port=\"587\"/></props></root>', 1)");
  db.Exec("create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))");
  db.Exec("create table znusers (username varchar(30), email varchar(60))");
  db.Exec("insert into znusers values ('alice', 'alice@example.test')");
  db.Exec("create table qrv_mailjobs (jobid numeric(10), jobdate datetime, status numeric(1), transid varchar(5), "
          "recordid numeric(16), iviewname varchar(10), mailfrom varchar(30), mailto varchar(200), "
          "mailcc varchar(200), subject varchar(200), body varchar(2000), attachments varchar(200), "
          "errormessage varchar(4000), senton datetime null, schjobid varchar(30))");
  std::vector<std::string> to;
  for (int i = 1; i <= 200; ++i) {
    to.push_back(UniqueAddress());
    db.Exec("insert into qrv_mailjobs (jobid, jobdate, status, transid, iviewname, mailfrom, mailto, mailcc, subject, "
            "body, attachments) values (" + std::to_string(i) + ", now(), 0, '', '', '', '" + to.back() +
            "', '', 'mail " + std::to_string(i) + "', 'Body', '')");
  }
  RegisterMailSender();
  RegisterPrintDocs();
  struct Host {
    std::unique_ptr<ProviderSession> s;
    std::unique_ptr<TDoCoreAction> act;
  };
  auto host = [&] {
    Host h;
    h.s = OpenSession("mariadb", server.host + ":" + server.port + "/" + db.name(), nullptr, server.user, "");
    TGeneralFunctions& g = h.s->gf();
    g.IsService = true;
    g.username = "alice";
    g.MailFrom = "sender@example.test";
    g.MailHost = peer.host;
    g.MailPort = "587";
    g.MailUserId = peer.user;
    g.MailPassword = peer.password;
    g.ZnProps.LoadXml("<root><smtpcafile>" + peer.ca + "</smtpcafile></root>");
    g.LocalProps = g.ZnProps.Root();
    h.act = std::make_unique<TDoCoreAction>(h.s->qrv.get());
    return h;
  };
  Host a = host(), b = host();
  std::string raised;
  std::thread second([&] {
    try {
      b.act->BulkEmail();
    } catch (const std::exception& e) {
      raised = e.what();
    }
  });
  EXPECT_NO_THROW(a.act->BulkEmail());
  second.join();
  EXPECT_EQ(raised, "");
  EXPECT_EQ(db.Scalar("select count(*) from qrv_mailjobs where status = 2"), "0")
      << db.Scalar("select errormessage from qrv_mailjobs where status = 2 limit 1");
  const std::map<std::string, int> got = ReceivedCounts(peer, to);
  for (const std::string& r : to) EXPECT_EQ(got.count(r) ? got.at(r) : 0, 1) << r;
  EXPECT_EQ(db.Scalar("select count(*) from qrv_mailjobs where status = 1"), "200");
  a.act.reset();
  b.act.reset();
  RegisterMailFactory({});
  RegisterPrintFactory({});
}

// The queue on every engine, each pass a job host of its own on the test database.
class MailEngines : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto found = FindSmtpPeer();
    if (!found) {
      if (ServersRequired()) FAIL() << "SMTP test peer not set";
      GTEST_SKIP() << "no SMTP test peer";
    }
    peer = *found;
    const std::string ts = db().timestamp;
    db().Exec("create table znprops (name varchar(50), caption varchar(100), props " + db().memo + ", blobno int)");
    db().Exec("insert into znprops values ('app', 'App', '<root><props><mail host=\"" + peer.host +
              "\" port=\"587\"/></props></root>', 1)");
    db().Exec("create table tstructs (name varchar(30), caption varchar(50), props " + db().blob +
              ", blobno numeric(3))");
    db().Exec("create table znusers (username varchar(30), email varchar(60))");
    db().Exec("insert into znusers values ('alice', 'alice@example.test')");
    db().Exec("create table qrv_mailjobs (jobid numeric(10), jobdate " + ts + " null, status numeric(1), "
              "transid varchar(5), recordid numeric(16), iviewname varchar(10), mailfrom varchar(30), "
              "mailto varchar(200), mailcc varchar(200), subject varchar(200), body varchar(2000), "
              "attachments varchar(200), errormessage varchar(4000), senton " + ts + " null, schjobid varchar(30))");
    RegisterMailSender();
    RegisterPrintDocs();
  }
  void TearDown() override {
    RegisterMailFactory({});
    RegisterPrintFactory({});
  }
  struct Host {
    std::unique_ptr<ProviderSession> s;
    std::unique_ptr<TDoCoreAction> act;
  };
  Host NewHost(const std::string& schJobid) {
    Host h;
    h.s = OpenSession(GetParam(), db().dbcon, nullptr, db().user, GetParam() == "postgre" ? "unused" : "");
    TGeneralFunctions& g = h.s->gf();
    g.IsService = true;
    g.username = "alice";
    g.MailFrom = "sender@example.test";
    g.MailHost = peer.host;
    g.MailPort = "587";
    g.MailUserId = peer.user;
    g.MailPassword = peer.password;
    g.ZnProps.LoadXml("<root><smtpcafile>" + peer.ca + "</smtpcafile></root>");
    g.LocalProps = g.ZnProps.Root();
    h.act = std::make_unique<TDoCoreAction>(h.s->qrv.get());
    h.act->SchJobid = schJobid;
    return h;
  }
  // A row to a recipient of its own, in job order; its address.
  std::string Job(int id, int status, const std::string& error = "") {
    const std::string to = UniqueAddress();
    db().Exec("insert into qrv_mailjobs (jobid, jobdate, status, transid, iviewname, mailfrom, mailto, mailcc, "
              "subject, body, attachments, errormessage, schjobid) values (" + std::to_string(id) + ", now(), " +
              std::to_string(status) + ", '', '', '', '" + to + "', '', 'mail " + std::to_string(id) +
              "', 'Body', '', " +
              (error.empty() ? "null" : Q(error)) + ", " + (status ? "'old'" : "null") + ")");
    return to;
  }
  std::string Row(int id) const {
    return db().Scalar("select concat_ws('|', status, coalesce(errormessage, '<null>'), coalesce(schjobid, '')) from "
                       "qrv_mailjobs where jobid = " + std::to_string(id));
  }
  int Got(const std::string& to) const {
    const std::map<std::string, int> got = ReceivedCounts(peer, {to});
    return got.count(to) ? got.at(to) : 0;
  }
  SmtpPeer peer;
};

TEST_P(MailEngines, RowsAtAFinalStatusAreNeverSentAgainAndOneInProgressEndsFailedNamingItsRun) {
  // A pass that has ended held rows 1 and 3 after writing their outcome, and row 4 while it was
  // sending it; row 2 it had not begun.
  const std::string to1 = Job(1, 1), to2 = Job(2, 0), to3 = Job(3, 2, "old failure"), to4 = Job(4, 0);
  for (const char* row : {"1", "3", "4"}) MarkHeldByEndedRun(db(), "mail", row);
  Host h = NewHost("sch9");
  h.act->BulkEmail();
  EXPECT_EQ(Row(1), "1|<null>|old");
  EXPECT_EQ(Row(3), "2|old failure|old");
  EXPECT_EQ(Row(2), "1||sch9");
  EXPECT_EQ(Row(4), "2|Left unfinished by run gone/1/2147480000/1, which has ended|sch9");
  EXPECT_EQ(Got(to2), 1);
  EXPECT_EQ(Got(to1) + Got(to3) + Got(to4), 0);
  EXPECT_NE(h.s->ErrorLog().find("Row 4 of the queue qrv_mailjobs was left by run gone/1/2147480000/1, which has "
                                 "ended; run "),
            std::string::npos)
      << h.s->ErrorLog();
  // A further pass finds nothing to do.
  Host again = NewHost("sch10");
  again.act->BulkEmail();
  EXPECT_EQ(Got(to2), 1);
  EXPECT_EQ(db().Scalar("select count(*) from qrv_mailjobs where schjobid = 'sch10'"), "0");
}

TEST_P(MailEngines, APassKilledInTheMiddleLeavesNoMailSentTwiceAndItsOwnRowFailedNamingIt) {
  std::vector<std::string> to;
  for (int i = 1; i <= 60; ++i) to.push_back(Job(i, 0));
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A pass of its own process, on connections of its own.
    Host h = NewHost("sch8");
    h.act->BulkEmail();
    _exit(0);
  }
  for (int i = 0; i < 600 && std::stoi(db().Scalar("select count(*) from qrv_mailjobs where status = 1")) < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st)) << "the pass ended before it was killed";
  EXPECT_NE(db().Scalar("select count(*) from qrv_mailjobs where status = 1"), "60");
  // Its session's end frees the run's lock.
  const std::string sessions =
      GetParam() == "postgre"
          ? "select count(*) from pg_stat_activity where pid in (select cast(runkey as integer) from qrv_queueclaims)"
          : "select count(*) from information_schema.processlist where id in (select runkey from qrv_queueclaims)";
  for (int i = 0; i < 250 && db().Scalar(sessions) != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Host h = NewHost("sch9");
  h.act->BulkEmail();
  // Every row ends sent or, the one the killed pass was sending, failed naming that pass.
  EXPECT_EQ(db().Scalar("select count(*) from qrv_mailjobs where status = 0"), "0");
  const int failed = std::stoi(db().Scalar("select count(*) from qrv_mailjobs where status = 2"));
  EXPECT_LE(failed, 1);
  EXPECT_EQ(db().Scalar("select count(*) from qrv_mailjobs where status = 2 and errormessage like 'Left unfinished by "
                        "run %, which has ended'"),
            std::to_string(failed));
  int received = 0;
  for (const std::string& a : to) {
    const int n = Got(a);
    EXPECT_LE(n, 1) << a;
    received += n;
  }
  EXPECT_GE(received, 59);
  EXPECT_EQ(std::stoi(db().Scalar("select count(*) from qrv_mailjobs where status = 1")), 60 - failed);
}

QRV_ON_EVERY_ENGINE(MailEngines);

}  // namespace
}  // namespace qrv::test
