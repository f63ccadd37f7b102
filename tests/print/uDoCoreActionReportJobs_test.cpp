// The report-job queue of an action object (a small job host) on real PostgreSQL through the
// registered print dispatcher: a stored report-designer template exported as HTML, the HTML
// read back from its table with Python's HTML parser.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "actions/uPrintFactory.h"
#include "mail/MailTestSupport.h"
#include "platform/uPaths.h"
#include "print/uPrintDocs.h"
#include "provider/ProviderTestEnv.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// The structure the requests name as transid. Its one field, custid, is what the {custid} in the
// template's query is filled from, so the customer of the printed record decides which orders the
// report shows.
const char* const kForm = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <custid cat="field"><a1>custid</a1><a2>Customer</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custid>
</root>)";

// A template whose title shows `title` above the record's customer's orders.
std::string Template(const std::string& title) {
  // The title goes into the XML as it stands, so it must hold no character that needs escaping
  // there.
  return "<report><query kind=\"dbx\" name=\"q1\" username=\"Orders\"><sql>select item from zorders where custid = "
         "{custid} order by item</sql></query><page name=\"Page1\"><band kind=\"title\" name=\"t1\"><memo name=\"mt\">" +
         title + "</memo></band><band kind=\"masterdata\" name=\"b1\" dataset=\"q1\"><memo name=\"m1\" dataset=\"q1\" "
         "datafield=\"item\">[Orders.\"item\"]</memo></band></page></report>";
}

// Two lower-case digits a byte, high half first: 0x9c gives d[9] and d[12], "9c". The loop
// variable is unsigned because a plain char may be signed, and a byte from 0x80 up would then
// index before the start of the digits.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// A value as an SQL literal, with empty standing for null. Quotes are not doubled, so the value
// must hold no single quote.
std::string Q(const std::string& v) { return v.empty() ? "null" : "'" + v + "'"; }

// The text of an HTML document as Python's HTML parser sees it, runs of blanks made one.
std::string HtmlText(const std::string& html, const std::string& scratch) {
  // The scratch folder must end with its separator, as the file names are appended directly. Both
  // names are fixed, so each call overwrites the files of the one before.
  const std::string file = scratch + "page.html";
  WriteStringToFile(file, html);
  const std::string script =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    out = []\n"
      "    def handle_data(self, d): self.out.append(d)\n"
      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()\n"
      "print(' '.join(' '.join(p.out).split()))\n";
  WriteStringToFile(scratch + "text.py", script);
  // PYENV_VERSION makes a pyenv shim, where one is installed, use the system's interpreter. print
  // ends its line with a newline, which the loop below takes off so that callers can compare exact
  // text.
  std::string out = RunCommand("PYENV_VERSION=system python3 '" + scratch + "text.py' '" + file + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A queue table rptjobs, one stored template "inv" and two printable records, set up anew for each
// test. Tests add requests with Request, run a pass on act, then read the outcome back as flat
// strings through Row, Stored and StoredText.
class ReportJobs : public ActionPgTest {
 protected:
  void SetUp() override {
    ActionPgTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be looked
    // for here before act and db are used.
    if (HasFatalFailure() || !act) return;
    RegisterPrintDocs();
    gf().IsService = true;
    db->Exec("create table zantorreports (caption varchar(50), design bytea, blobno numeric(3))");
    db->Exec("create table znfastlink (transid varchar(5), caption varchar(50), output varchar(50), "
             "efont varchar(1), hasserverimage varchar(5))");
    db->Exec("create table zorders (custid numeric(10), item varchar(30))");
    db->Exec("insert into zorders values (1, 'apples'), (2, 'plums')");
    // The template is stored compressed. Hex and decode carry its binary bytes through the text of
    // the SQL statement into the bytea column.
    db->Exec("insert into zantorreports values ('inv', decode('" + Hex(CompressBlob(Template("Title inv"))) +
             "', 'hex'), 1)");
    db->Exec("insert into znfastlink values ('sinv', 'inv', 'pdf', '', 'f')");
    db->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
             "workflow varchar(5), username varchar(30), createdon varchar(40), createdby varchar(30), "
             "updatedon varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    db->Exec("create table sinvh (sinvhid numeric(16), custid numeric(10), createdon timestamp, "
             "createdby varchar(30), modifiedon timestamp, username varchar(30), siteno numeric(5), "
             "cancel varchar(1), cancelremarks varchar(100), mapname varchar(40), sourceid numeric(16))");
    // Record 10 belongs to customer 1, whose order is apples, and record 20 to customer 2, whose
    // order is plums. The item in a report therefore tells which record was printed.
    db->Exec("insert into sinvh (sinvhid, custid, createdby, sourceid, cancel) values (10, 1, 'bob', 0, 'F'), "
             "(20, 2, 'bob', 0, 'F')");
    XmlDoc form;
    form.LoadXml(kForm);
    s->qrv->SetStructure("tstructs", "sinv", "Invoice", form, false);
    // Status is 0 for a request still to be made, 1 for one done and 2 for one failed. The 4000
    // characters of errormessage are the limit that the test with the overlong message runs into.
    db->Exec("create table rptjobs (jobid numeric(10), status numeric(1), iviewname varchar(10), transid varchar(5), "
             "recordid numeric(16), printform varchar(30), filepath varchar(200), printfilename varchar(60), "
             "tablename varchar(60), errormessage varchar(4000), senton timestamp, schjobid varchar(30))");
    act->Qrv_ReportJob_Table = "rptjobs";
    // Passes write this into schjobid, which is why the rows read back contain "s9".
    act->SchJobid = "s9";
    out = Dir() + "Printdocs/";
  }
  void TearDown() override {
    // Puts an empty factory in place of what SetUp registered, before the base class takes its own
    // objects down.
    RegisterPrintFactory({});
    ActionPgTest::TearDown();
  }
  // Adds a pending request. Mind the argument order: the table comes before the folder and the
  // file name, unlike the column list below. Empty strings are stored as null, and errormessage,
  // senton and schjobid are left for the pass to fill.
  void Request(int id, const std::string& iview, const std::string& transid, int recordid,
               const std::string& printform = "", const std::string& table = "", const std::string& path = "",
               const std::string& file = "") {
    db->Exec("insert into rptjobs (jobid, status, iviewname, transid, recordid, printform, filepath, printfilename, "
             "tablename) values (" + std::to_string(id) + ", 0, " + Q(iview) + ", " + Q(transid) + ", " +
             std::to_string(recordid) + ", " + Q(printform) + ", " + Q(path) + ", " + Q(file) + ", " + Q(table) + ")");
  }
  // The request as "status|message|schjobid|sent", for instance "1||s9|true" for one that is done.
  // In SQL a null operand makes the whole concatenation null, so a null message is shown as
  // <null>, which also keeps it apart from an empty one.
  std::string Row(int id) const {
    return db->Scalar("select status || '|' || coalesce(errormessage, '<null>') || '|' || schjobid || '|' || "
                      "(senton is not null) from rptjobs where jobid = " + std::to_string(id));
  }
  // The stored report as "iviewname|blobno|html", with <null> for a report that has no HTML.
  std::string Stored(const std::string& table, int id) const {
    return db->Scalar("select iviewname || '|' || blobno || '|' || coalesce(htmlcode, '<null>') from " + table +
                      " where jobid = " + std::to_string(id));
  }
  std::string StoredText(const std::string& table, int id) {
    return HtmlText(db->Scalar("select htmlcode from " + table + " where jobid = " + std::to_string(id)), Dir());
  }
  bool Logged(const std::string& text) const { return s->ErrorLog().find(text) != std::string::npos; }
  bool Traced(const std::string& prefix) const { return s->TraceCount(prefix) > 0; }

  std::string out;
};

// One pass over five requests that differ in which names are filled in. All five must end at
// status 1, even the one that makes nothing, so the checks that follow look at what each left
// behind.
TEST_F(ReportJobs, EachKindOfRequest) {
  std::vector<std::string> views;
  act->LoadIview = [&](const std::string& name, TFennicEVAL* p, TXDS* q, bool html) {
    // Reading tablename through the query shows that the event gets it standing on the current
    // request. The parser handed over must be the action's own.
    views.push_back(name + "|" + (p == act->OwnParser() ? "own" : "other") + "|" +
                    q->fieldbyname("tablename").AsString() + "|" + (html ? "html" : "plain"));
  };
  Request(1, "sales", "sinv", 10, "inv", "viewhtml");  // both: a report-view request
  Request(2, "", "", 0);                               // neither: done, nothing made
  Request(3, "", "sinv", 10, "inv", "rpthtml");        // stored; the file goes
  Request(4, "", "sinv", 20, "inv", "", "", "keep");   // no table: the file stays
  Request(5, "", "sinv", 20, "inv", "rpthtml", "sub", "second");  // a folder without its separator
  act->LoadHtmlReport();
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(Row(id), "1||s9|true") << id;
  EXPECT_EQ(views, (std::vector<std::string>{"sales|own|viewhtml|html"}));
  // For a report-view request the table name is only passed on to the event; the pass itself
  // creates no such table.
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_name = 'viewhtml'"), "0");

  EXPECT_EQ(db->Scalar("select count(*) from rpthtml"), "2");
  EXPECT_EQ(Stored("rpthtml", 3).substr(0, 7), "sinv|1|");
  // "Report" comes from the exported page, not from the template, whose own text is the title and
  // the item.
  EXPECT_EQ(StoredText("rpthtml", 3), "Report Title inv apples");
  EXPECT_EQ(StoredText("rpthtml", 5), "Report Title inv plums");
  // Once the HTML is in the table its file is removed. Only request 4, which names no table, keeps
  // its file.
  EXPECT_FALSE(fs::exists(out + "inv.html"));
  EXPECT_FALSE(fs::exists(out + "sub/second.html"));
  // The second request found the table: no second creation was tried.
  EXPECT_FALSE(Traced("TablesCreated"));
  EXPECT_FALSE(Logged("SaveFastReportHtmlInToDB"));

  ASSERT_TRUE(fs::exists(out + "keep.html"));
  EXPECT_EQ(HtmlText(ReadFileToString(out + "keep.html"), Dir()), "Report Title inv plums");
  // The pass must leave the action as it found it for the next one: no leftover database objects,
  // and the parser in use is its own again.
  EXPECT_TRUE(act->DbObjs.empty());
  EXPECT_EQ(act->CoreParser, act->OwnParser());
  ASSERT_NE(act->cxds, nullptr);
}

// A request whose form does not load (its stored definition damaged) or whose host event raises
// fails alone at status 2 with its message; the sound request after them is made and the pass
// returns.
TEST_F(ReportJobs, ARequestThatRaisesFailsAloneAndThePassGoesOn) {
  db->Exec("insert into tstructs (name, caption, props, blobno) values ('sbad', 'Damaged', '\\x0102'::bytea, 1)");
  act->LoadIview = [](const std::string&, TFennicEVAL*, TXDS*, bool) { throw std::runtime_error("the view failed"); };
  Request(1, "", "sbad", 10, "inv", "rpthtml");
  Request(3, "sales", "", 0);
  Request(4, "", "sinv", 10, "inv", "rpthtml");
  EXPECT_NO_THROW(act->LoadHtmlReport());
  // rfind with position 0 matches only at the start, so this asks whether the row begins with
  // "2|". The next check rules out "2||", a failure with an empty message.
  EXPECT_EQ(Row(1).rfind("2|", 0), 0u) << Row(1);
  EXPECT_NE(Row(1).rfind("2||", 0), 0u) << "no message";
  EXPECT_EQ(Row(3), "2|the view failed|s9|true");
  EXPECT_EQ(Row(4), "1||s9|true");
  EXPECT_EQ(StoredText("rpthtml", 4), "Report Title inv apples");
}

// Report-view requests handed to a host that counts each request it is given.
struct Counting {
  std::mutex m;
  std::map<std::string, int> made;
  TLoadIview Host() {
    return [this](const std::string&, TFennicEVAL*, TXDS* q, bool) {
      std::lock_guard<std::mutex> lock(m);
      ++made[q->fieldbyname("jobid").AsString()];
    };
  }
};

// The number of entries shows that no request was missed, and the count of 1 in each that none was
// made twice. Either check alone would let the other mistake through.
TEST_F(ReportJobs, TwoPassesAtOnceMakeEachReportOnce) {
  for (int id = 1; id <= 100; ++id) Request(id, "sales", "", 0);
  Counting c;
  act->LoadIview = c.Host();
  // The second pass runs on another thread, and a PostgreSQL connection must not be used by two
  // threads at once, so it gets its own session and action.
  auto s2 = OpenPgSession(*db);
  TDoCoreAction other(s2->qrv.get());
  other.Qrv_ReportJob_Table = "rptjobs";
  other.LoadIview = c.Host();
  std::thread second([&] { other.LoadHtmlReport(); });
  act->LoadHtmlReport();
  // The map is read below without the lock, which is sound only after the other thread has ended.
  second.join();
  ASSERT_EQ(c.made.size(), 100u);
  for (const auto& [id, n] : c.made) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(db->Scalar("select count(*) from rptjobs where status = 1"), "100");
}

// A child process makes requests 1 and 2 and is killed while it holds 3. The parent's pass must
// then make 4 and 5 only, and end 3 as failed instead of making it again, since nobody can tell
// how far it got.
TEST_F(ReportJobs, ThePassKilledInARequestLeavesItFailedNamingItsRun) {
  for (int id = 1; id <= 5; ++id) Request(id, "sales", "", 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child must not talk over the connection it inherited, as the parent goes on using it. It
    // leaves through _exit, so neither the fixture's destructors nor the test runner's exit work
    // happens twice.
    auto s2 = OpenPgSession(*db);
    TDoCoreAction other(s2->qrv.get());
    other.Qrv_ReportJob_Table = "rptjobs";
    other.LoadIview = [](const std::string&, TFennicEVAL*, TXDS* q, bool) {
      if (q->fieldbyname("jobid").AsString() == "3") pause();  // killed half way through request 3
    };
    other.LoadHtmlReport();
    _exit(0);
  }
  // Waits up to 500 times 20 ms, ten seconds, for requests 1 and 2 to be done. If the time runs
  // out the test simply goes on, and the checks at the end fail.
  for (int i = 0; i < 500 && db->Scalar("select count(*) from rptjobs where status = 1") != "2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Killed only once it holds request 3: before that the request is simply pending.
  for (int i = 0; i < 500 && db->Scalar("select count(*) from qrv_queueclaims where rowtext = '3'") != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The server process of a killed client can live on for a moment. The run key of a claim is that
  // process's id, so the parent waits, up to five seconds, until no claim belongs to a live one;
  // before that the run would not yet count as ended.
  for (int i = 0; i < 250 && db->Scalar("select count(*) from pg_stat_activity where pid in (select "
                                         "cast(runkey as integer) from qrv_queueclaims)") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Counting c;
  act->LoadIview = c.Host();
  act->LoadHtmlReport();
  EXPECT_EQ(c.made, (std::map<std::string, int>{{"4", 1}, {"5", 1}}));
  const std::string failed = Row(3);
  // The prefix is 25 characters long, and the run's key follows it. The "|" in the next check is
  // Row's separator, so the message must end right there.
  EXPECT_EQ(failed.substr(0, 25), "2|Left unfinished by run ") << failed;
  EXPECT_NE(failed.find(", which has ended|"), std::string::npos) << failed;
  EXPECT_NE(s->ErrorLog().find("ends it failed"), std::string::npos);
  EXPECT_EQ(db->Scalar("select count(*) from rptjobs where status = 1"), "4");
}

// The message is 5000 two-byte characters, 10000 bytes. The column takes 4000 characters, so the
// cut must fall at byte 8000: counting bytes instead would keep 2000 characters, and could split
// one in other texts.
TEST_F(ReportJobs, AFailureTooLongForItsColumnEndsFailedWithTheMessageCut) {
  Request(1, "sales", "", 0);
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "\xc3\xa9";
  act->LoadIview = [&](const std::string&, TFennicEVAL*, TXDS*, bool) -> void { throw std::runtime_error(longText); };
  act->LoadHtmlReport();
  EXPECT_EQ(Row(1), "2|" + longText.substr(0, 8000) + "|s9|true");
}

TEST_F(ReportJobs, NamesFromTheRequestAreRefused) {
  struct Case {
    std::string table, path, file, message;
  };
  // Each case spoils one name and gives a part of the message expected in that request's row. The
  // first is checked as a table name, the others by where the output would land.
  const std::vector<Case> cases = {
      {"rpt; drop table rptjobs", "", "", "Invalid report table name \"rpt; drop table rptjobs\""},
      {"rpthtml", "../..", "", "is outside"},
      {"rpthtml", Dir(), "", "is outside"},  // the start folder itself is not the output folder
      {"rpthtml", "", "../up", "../up"},
  };
  int id = 0;
  for (const Case& c : cases) Request(++id, "", "sinv", 10, "inv", c.table, c.path, c.file);
  act->LoadHtmlReport();
  id = 0;
  for (const Case& c : cases) {
    const std::string row = Row(++id);
    EXPECT_EQ(row.substr(0, 2), "2|") << row;
    EXPECT_NE(row.find(c.message), std::string::npos) << row;
  }
  // All four rows are still there, so the text after the semicolon was never run as a statement.
  EXPECT_EQ(db->Scalar("select count(*) from rptjobs"), "4");
  // The output folder is Printdocs inside the start folder, so "../up" and the start folder given
  // as path would both have put their file here, one level up.
  EXPECT_FALSE(fs::exists(Dir() + "up.html"));
  EXPECT_FALSE(fs::exists(Dir() + "inv.html"));

  // A bad name for the queue table itself has no row in which to record a failure, so it is raised
  // to the caller.
  for (const char* bad : {"", "rptjobs x"}) {
    act->Qrv_ReportJob_Table = bad;
    EXPECT_THROW(act->LoadHtmlReport(), std::exception) << bad;
    EXPECT_THROW(act->DeleteProcessedRecord(), std::exception) << bad;
  }
}

// The same missing print form is run three times: outside service mode, in it with an event to
// tell, and in it without one. Only service mode turns the failure into status 2.
TEST_F(ReportJobs, PrintFailuresOutsideAndInsideServiceMode) {
  Request(1, "", "sinv", 10, "nosuch", "rpthtml");
  act->LoadHtmlReport();
  EXPECT_EQ(Row(1), "1||s9|true");  // outside service mode only the logs know
  EXPECT_TRUE(Logged("\\uDoCoreAction\\PrintFastReportAsHTML - Printform Not Found."));
  EXPECT_EQ(s->TraceCount("Printing FastReport as HTML. Error : Printform Not Found."), 1);

  // Back to status 0 makes the request pending again for the next pass.
  db->Exec("update rptjobs set status = 0");
  act->ForZnService = true;
  act->jobid = "1";
  std::vector<std::string> told;
  act->OnAddExportJobsException = [&](const std::string& recid, const std::string& msg) {
    told.push_back(recid + "|" + msg);
  };
  act->LoadHtmlReport();
  EXPECT_EQ(Row(1), "2|Printform Not Found.|s9|true");
  // The event is given the record id, 10, and not the job id, 1.
  EXPECT_EQ(told, (std::vector<std::string>{"10|Printform Not Found."}));

  db->Exec("update rptjobs set status = 0");
  act->OnAddExportJobsException = nullptr;
  act->LoadHtmlReport();
  // Without the event the original failure is still recorded, with the missing event added after
  // it.
  EXPECT_EQ(Row(1), "2|Printform Not Found. - OnAddExportJobsException is not assigned|s9|true");

  // No LoadIview is set in this test, so a report-view request fails with a message of its own.
  Request(2, "sales", "", 0);
  act->jobid = "2";
  act->LoadHtmlReport();
  EXPECT_EQ(Row(2), "2|LoadIview is not assigned|s9|true");
}

TEST_F(ReportJobs, StoringAFileAndEmptyingTheQueue) {
  // SaveFastReportHtmlInToDB is called directly here, without a pass, so the job id and the name
  // it writes into the row are set by hand.
  act->jobid = "7";
  act->sName = "sinv";
  const std::string empty = Dir() + "empty.html";
  WriteStringToFile(empty, "");
  act->SaveFastReportHtmlInToDB("rpthtml", empty);
  // An empty file still gets its row, with null for the HTML, and is removed like any other.
  EXPECT_EQ(Stored("rpthtml", 7), "sinv|1|<null>");
  EXPECT_FALSE(fs::exists(empty));

  try {
    // The call above removed this file, so the same path now serves as the missing one.
    act->SaveFastReportHtmlInToDB("rpthtml", empty);
    ADD_FAILURE() << "a missing file is raised";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Fastreport (" + empty + ") file does not exist.");
  }

  // A table that cannot be made: logged, and the file stays.
  const std::string kept = Dir() + "kept.html";
  WriteStringToFile(kept, "<p>x</p>");
  act->SaveFastReportHtmlInToDB("bad-name", kept);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(Logged("\\uDoCoreAction\\SaveFastReportHtmlInToDB - Invalid report table name"));
  EXPECT_TRUE(Traced("Firing SQL JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2). Error : "));

  // One request that will end done and one already failed: emptying the queue must take both.
  Request(1, "", "", 0);
  Request(2, "", "", 0);
  db->Exec("update rptjobs set status = 2 where jobid = 2");
  act->LoadHtmlReport();  // frees the work query; the queue is still emptied
  act->DeleteProcessedRecord();
  EXPECT_EQ(db->Scalar("select count(*) from rptjobs"), "0");
}

// The HTML stored is the report's own output in the start folder: a link there or a file
// outside is refused naming it, nothing is stored and the file stays.
TEST_F(ReportJobs, AnOutputThatIsALinkOrLiesOutsideIsNeitherStoredNorRemoved) {
  act->sName = "sinv";
  // The secret file lies in a folder of its own, and the link to it in the start folder. The
  // link's path alone would look acceptable, so it must be refused for being a link, and the file
  // itself for where it lies.
  const TempFolder outside;
  const std::string secret = outside.Path() + "secret.html";
  WriteStringToFile(secret, "<p>secret</p>");
  const std::string link = Dir() + "link.html";
  fs::create_symlink(secret, link);
  struct Case {
    std::string file, refusal;
  } const cases[] = {{link, link + " is a symbolic link"}, {secret, secret + " lies outside"}};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    act->jobid = std::to_string(++id);
    try {
      act->SaveFastReportHtmlInToDB("rpthtml", c.file);
      ADD_FAILURE() << "stored";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    // is_symlink looks at the link and does not follow it, so this holds only while the link
    // itself is still there.
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_EQ(ReadFileToString(secret), "<p>secret</p>");
  // The refusal comes before the table is created, so not even an empty one is left.
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_name = 'rpthtml'"), "0");
}

// Two passes at once over report-view requests on every engine, each a session of its own.
class ReportJobsEngines : public ProviderEngineTest {};

TEST_P(ReportJobsEngines, TwoPassesAtOnceMakeEachReportOnce) {
  // An engine that is not ready ends the test here with nothing checked.
  if (!Ready()) return;
  // The type for senton differs between engines, so the base class supplies its name; the other
  // columns are declared alike for all.
  Exec("create table rptjobs (jobid numeric(10), status numeric(1), iviewname varchar(10), transid varchar(5), "
       "recordid numeric(16), printform varchar(30), filepath varchar(200), printfilename varchar(60), "
       "tablename varchar(60), errormessage varchar(4000), senton " + Timestamp() + " null, schjobid varchar(30))");
  for (int id = 1; id <= 100; ++id)
    Exec("insert into rptjobs (jobid, status, iviewname, transid, recordid) values (" + std::to_string(id) +
         ", 0, 'sales', '', 0)");
  s_->gf().IsService = true;
  auto s2 = OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
  s2->gf().IsService = true;
  Counting c;
  // Each action works on its own session, and both share the one counter, which has to see every
  // request from either side.
  TDoCoreAction a(&qrv()), b(s2->qrv.get());
  for (TDoCoreAction* act : {&a, &b}) {
    act->Qrv_ReportJob_Table = "rptjobs";
    act->LoadIview = c.Host();
  }
  std::thread second([&] { b.LoadHtmlReport(); });
  a.LoadHtmlReport();
  second.join();
  ASSERT_EQ(c.made.size(), 100u);
  for (const auto& [id, n] : c.made) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(Scalar("select count(*) from rptjobs where status = 1"), "100");
}

// A TEST_P runs only once its suite is instantiated with parameters, here one for each engine.
QRV_ON_EVERY_ENGINE(ReportJobsEngines);

}  // namespace
}  // namespace qrv::test
