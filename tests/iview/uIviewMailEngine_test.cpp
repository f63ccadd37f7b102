// Report-view mails with the real report-view engine: a view stored in iviews run by the mail
// definitions runner on PostgreSQL, mailed as HTML through the SMTP test peer and read back by
// a browser; the grid lines and row height the view asks for; the hand-over to the mail object.
#include <filesystem>

#include "iview/UConvSGridToHtml.h"
#include "iview/uIviewMailEngine.h"
#include "mail/MailTestSupport.h"
#include "mail/uSendEMail.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "support/Browser.h"

namespace qrv::test {
namespace {

// A view of the sales table; `master` adds settings to its definition node.
std::string SalesView(const std::string& sql, const std::string& master = "") {
  // Both texts are pasted into the XML unescaped, so master has to be well-formed elements and sql
  // must not contain < or &.
  return "<root><salesview cat=\"iview\"><a0>salesview</a0><a2>Sales by city</a2><a3>ordr</a3><a51>-1</a51>"
         "<a11>true</a11><a32>1</a32>" + master + "</salesview>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + sql + "</a2><a4>reportsql</a4></q1>"
         "<recordid cat=\"querycol\"><a1>q1</a1><a2>recordid</a2><a3>Id</a3><a4>n</a4><a17>40</a17><a5>0</a5>"
         "</recordid>"
         "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
         "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
         "<a8>true</a8></amount></root>";
}

const char* const kAllSales = "select recordid, city, amount from sales order by city, amount";

// Gives a test a PostgreSQL database with the view tables and four sales, and registers the report
// engine for the mail runner. A test stores a view, takes a Runner and swaps in its own OnSendMail
// when it wants to see the mail.
struct IviewMail : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    // The base set-up may skip or fail, and then db cannot be relied on.
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table iviews (name varchar(50), caption varchar(250), props text, blobno numeric(3))");
    db->Exec("create table lviews (name varchar(50), caption varchar(250), props text, blobno numeric(3), "
             "username varchar(50), transid varchar(50))");
    db->Exec("create table sales (recordid numeric(16), city varchar(20), amount numeric(12,2))");
    db->Exec("insert into sales values (1, 'North', 10), (2, 'North', 20), (3, 'South', 5), (4, 'West', 7)");
    RegisterIviewMailEngine();
  }
  // The registrations are made through free functions and not held by the fixture, so clearing
  // them keeps this test's engine from reaching the next one.
  void TearDown() override {
    RegisterMailReportEngine(nullptr);
    RegisterGridToHtml(nullptr);
  }
  void StoreView(const std::string& text) {
    db->Exec("delete from iviews");
    // Dollar quoting lets the definition keep its quotes undoubled; the text must not itself
    // contain $x$.
    db->Exec("insert into iviews (name, caption, props, blobno) values ('salesview', 'Sales', $x$" + text + "$x$, 1)");
  }
  // A runner for view `salesview` with the parameter text given, whose mails go nowhere.
  std::unique_ptr<TSendEMail> Runner(const std::string& params = "") {
    s->parser->RegisterVar("EMailWhat", 'c', "iview");
    // The stored name is salesview in lower case, so a run also depends on the lookup ignoring
    // case.
    s->parser->RegisterVar("EMailIviewName", 'c', "SalesView");
    if (!params.empty()) s->parser->RegisterVar("EMailParams", 'c', params);
    auto r = std::make_unique<TSendEMail>(s->provider.get());
    r->MainParser = s->parser.get();
    r->OnSendMail = [](XmlNode) { return std::string(); };
    return r;
  }
  // PostgreSQL folds unquoted names to lower case and the comparison here is exact, so table must
  // be given in lower case.
  int TableCount(const std::string& table) {
    return std::stoi(db->Scalar("select count(*) from information_schema.tables where table_name = '" + table + "'"));
  }
};

// What a browser shows of an HTML attachment.
std::string BrowserText(const std::string& bytes, const std::string& folder) {
  const std::string file = folder + "/mailed.htm";
  WriteStringToFile(file, bytes);
  const std::string out = folder + "/mailed.txt";
  // The browser parses the file and prints the resulting document, so the checks see the page as
  // it loads. The path stands in single quotes for the shell, so folder must not contain one.
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + file + "' > '" + out +
                          "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  return FileExists(out) ? ReadFileToString(out) : "";
}

TEST_F(IviewMail, TheViewRunsOnTheDatabaseAndGoesOutAsHtml) {
  // The parameter text North|South becomes two rows of a table named from the parameter and the
  // session count, cityselection plus SesCount. The view's query reaches them through the name
  // qrvselectionc.
  StoreView(SalesView("select recordid, city, amount from sales where city in (select selection from qrvselectionc) "
                      "order by city, amount",
                      "<a50>30</a50>"));
  RegisterGridToHtmlWriter();
  const std::string to = UniqueAddress();
  s->parser->RegisterVar("EMailTo", 'c', to);
  s->parser->RegisterVar("EMailSubject", 'c', "Sales");
  s->parser->RegisterVar("EMailAttachment", 'c', "IVIEW AS HTML");
  auto runner = Runner("city(c)=North|South");
  TSendEMail* told = nullptr;
  // The runner hands itself over as a void pointer here, before the mail goes out. The send
  // handler below needs told to be set already, since it fills the mail object through it.
  runner->OnSetIviewProps = [&](void* r, const std::string&) { told = static_cast<TSendEMail*>(r); };
  runner->OnSendMail = [&](XmlNode n) {
    auto m = s->Mail("iview", "salesview");
    told->AssignIviewProps(*m);
    m->CurRowno = 1;
    return m->SendMail(n);
  };
  EXPECT_EQ(runner->SendEMail(""), "");
  const std::string table = "cityselection" + std::to_string(s->gf().SesCount);
  EXPECT_EQ(db->Scalar("select string_agg(selection, ',' order by selection) from " + table), "North,South");

  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(got[0].mail["attachments"][0]["filename"], "salesview.htm");
  const std::string dom = BrowserText(AttachmentBytes(got[0].mail["attachments"][0]), s->dir.path());
  // 35.00 is the total of the three selected rows, 10 + 20 + 5. West's 7 would make it 42, so the
  // selection has to apply to the total as well. The height of 30 comes from the a50 setting.
  for (const char* text : {"<title>Sales by city</title>", "City", "Amount", "North", "10.00", "20.00", "South", "5.00",
                           "35.00", "height=\"30\""})
    EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
  EXPECT_EQ(dom.find("West"), std::string::npos);
  EXPECT_EQ(db->Scalar("select TotalLines || '/' || SuccLines || '/' || Status from EmailDetails"), "1/1/Success");
  EXPECT_EQ(runner->iviewparams, "city(c)=North|South");

  // The expressions' getcell reads the grid of the run.
  auto& cell = runner->AssignIviewProps(*s->Mail())->OnGetCell;
  ASSERT_TRUE(cell);
  // Finds the row whose city is South and returns its amount; with no such row the result is empty
  // text, not an error.
  EXPECT_EQ(cell("amount", "city", "South"), "5.00");
  EXPECT_EQ(cell("amount", "city", "West"), "");

  runner.reset();  // the engine goes, and its selection table with it
  EXPECT_EQ(TableCount(table), 0);
}

// The view's headings b9-b11 go into the mail as the view writes them, a placeholder filled.
TEST_F(IviewMail, TheViewsHeadingsShowTheirTextWithPlaceholdersFilled) {
  // {1+1} is evaluated to 2, and the number brings a space of its own after the one in the text,
  // hence the two spaces expected below. b11 is left out, so the third heading stays empty.
  StoreView(SalesView(kAllSales, "<b9>Sales by region</b9><b10>Rows {1+1}</b10>"));
  s->parser->RegisterVar("EMailTo", 'c', UniqueAddress());
  s->parser->RegisterVar("EMailSubject", 'c', "Sales");
  s->parser->RegisterVar("EMailAttachment", 'c', "IVIEW AS HTML");
  RegisterGridToHtmlWriter();
  auto runner = Runner();
  TSendEMail* told = nullptr;
  runner->OnSetIviewProps = [&](void* r, const std::string&) { told = static_cast<TSendEMail*>(r); };
  std::vector<std::string> heads;
  runner->OnSendMail = [&](XmlNode n) {
    auto m = s->Mail("iview", "salesview");
    told->AssignIviewProps(*m);
    m->CurRowno = 1;
    const std::string sent = m->SendMail(n);
    heads = {m->Heading1, m->Heading2, m->Heading3};
    return sent;
  };
  EXPECT_EQ(runner->SendEMail(""), "");
  // heads stays empty if the send handler was not reached, and the indexing below would then be
  // out of range.
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0], "Sales by region");
  EXPECT_EQ(Trim(heads[1]), "Rows  2");
  EXPECT_EQ(heads[2], "");
}

TEST_F(IviewMail, GridLinesAndRowHeightFollowTheView) {
  struct Case {
    const char* master;
    bool vert, horz;
    int height;
  } cases[] = {
      {"", true, false, 24},
      {"<a64>true</a64>", false, false, 24},  // only the fixed lines are left
      {"<a10>true</a10><a50>18</a50>", true, true, 18},
      {"<a64>true</a64><a10>true</a10><a50>40</a50>", false, true, 40},
  };
  // a64 removes the vertical lines, a10 adds the horizontal ones and a50 replaces the height of
  // 24. The fixed lines stay the same in all four cases.
  for (const Case& c : cases) {
    StoreView(SalesView(kAllSales, c.master));
    auto runner = Runner();
    runner->SendEMail("");
    const TStringGrid* g = runner->Grid();
    ASSERT_NE(g, nullptr) << c.master;
    EXPECT_TRUE(g->FixedVertLine) << c.master;
    EXPECT_FALSE(g->FixedHorzLine) << c.master;
    EXPECT_EQ(g->VertLine, c.vert) << c.master;
    EXPECT_EQ(g->HorzLine, c.horz) << c.master;
    EXPECT_EQ(g->DefaultRowHeight, c.height) << c.master;
    EXPECT_EQ(g->Cells(2, 1), "North") << c.master;
  }
}

TEST_F(IviewMail, TheMailObjectGetsTheRealEngine) {
  StoreView(SalesView(kAllSales));
  auto runner = Runner();
  runner->x__headtext2 = "Second";
  runner->SendEMail("");
  // m is declared after runner and so destroyed first, which matters because it ends up holding
  // pointers to the runner's grid and parser.
  TXSMTP m;
  TFennicEVAL* p = runner->AssignIviewProps(m);
  auto* view = dynamic_cast<TFennicQueryMailView*>(m.iview);
  ASSERT_NE(view, nullptr);
  // The pointer comparisons here and below prove that the mail object works on the engine's own
  // parser and grid, not on copies.
  EXPECT_EQ(p, view->Engine().parser.get());
  EXPECT_EQ(m.Parser, p);
  // The caption comes from a2 of the definition; the caption column of the stored row says just
  // Sales.
  EXPECT_EQ(m.StructCaption, "Sales by city");
  EXPECT_EQ(m.Heading2, "Second");
  EXPECT_EQ(m.ColNames, (std::vector<std::string>{"recordid", "city", "amount"}));
  EXPECT_EQ(m.AssTStruct, "ordr");
  EXPECT_EQ(m.sg, runner->Grid());
  ASSERT_NE(m.cols, nullptr);
  ASSERT_EQ(m.cols->size(), 3u);
  EXPECT_EQ((*m.cols)[2].columnname, "amount");
  EXPECT_EQ(view->Engine().StringGrid(), runner->Grid());
}

TEST_F(IviewMail, AReportErrorIsAFailedMail) {
  // The column does not exist, so the database rejects the query. The error has to surface before
  // the send handler runs, reach the caller with its prefix, and leave one exception row and a log
  // line.
  StoreView(SalesView("select nosuch from sales"));
  auto runner = Runner();
  bool sent = false;
  runner->OnSendMail = [&](XmlNode) {
    sent = true;
    return std::string();
  };
  try {
    runner->SendEMail("");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Error in SendEMail-"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(sent);
  EXPECT_EQ(db->Scalar("select count(*) from EMailExceptionDetails"), "1");
  EXPECT_NE(s->ErrorLog().find("\\uSendEmail\\SendMailFromSql - "), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
