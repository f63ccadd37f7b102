// A project made by the update alone, on PostgreSQL and on MariaDB: a report view stored through
// the provider runs on the real engine, and a mail definition mails its result as HTML through
// the SMTP test peer.
#include <gtest/gtest.h>

#include <functional>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "iview/UConvSGridToHtml.h"
#include "iview/uIviewMailEngine.h"
#include "mail/MailTestSupport.h"
#include "mail/uMailView.h"
#include "mail/uSendEMail.h"
#include "session/uXmlDoc.h"
#include "support/Browser.h"
#include "update/SalesViewFixture.h"
#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// What a browser shows of an HTML file's bytes.
std::string BrowserText(const std::string& bytes, const std::string& folder) {
  // The folder is joined without a separator, so it must end in one. It must also be absolute for
  // the file address and hold no single quote, because the command quotes both paths that way.
  const std::string file = folder + "mailed.htm", out = folder + "mailed.txt";
  WriteStringToFile(file, bytes);
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + file + "' > '" + out +
                          "' 2>/dev/null";
  // A non-fatal check is used because the function returns a value. After a failed run the text is
  // whatever was written, or empty when there is no output file.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  return FileExists(out) ? ReadFileToString(out) : "";
}

class UpdateMadeProject : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto smtp = test::FindSmtpPeer();
    // Both outcomes return from SetUp, so the code below can rely on a peer. Where servers are
    // required, a missing one fails the test instead of skipping it.
    if (!smtp) {
      if (test::ServersRequired()) FAIL() << "SMTP test peer not set";
      GTEST_SKIP() << "no SMTP test peer";
    }
    peer_ = *smtp;
    // The MariaDB branch fills the session of this object in place, while the PostgreSQL branch
    // replaces the whole object.
    u_ = std::make_unique<test::UpdateSession>();
    if (GetParam() == "postgre") {
      QRV_REQUIRE_PG(server);
      pg_ = std::make_unique<test::PgTestDatabase>(server);
      // The one table made by hand before the update; the run below does the rest of the set-up.
      Exec("create table znprops (name varchar(15), caption varchar(50), props text, blobno numeric(3))");
      u_ = test::PgUpdateSession(*pg_);
    } else {
      QRV_REQUIRE_MARIADB(server);
      my_ = std::make_unique<test::MyTestDatabase>(server);
      Exec("create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))");
      u_->s = test::OpenSession("mariadb", server.host + ":" + server.port + "/" + my_->name(), nullptr, server.user, "");
      u_->s->dbm->Connection->ProjectName = my_->name();
    }
    u_->gf().userroles = "default";  // as the host: every stored definition
    // With an empty project version the run starts at the oldest rows. It must end without
    // failures, since the test body works on the tables it leaves.
    auto m = u_->Manager("", "3.2");
    ASSERT_EQ(m->execUpdate(), 0);
    ASSERT_EQ(m->FailedSteps(), std::vector<std::string>{});
  }
  void TearDown() override {
    // Both registrations outlive a test, so they are cleared here for the next one. This also runs
    // when SetUp skipped or failed.
    RegisterMailReportEngine(nullptr);
    RegisterGridToHtml(nullptr);
  }
  // The engine is chosen by which database pointer is set, so one of them must exist before the
  // first call.
  void Exec(const std::string& sql) const { pg_ ? pg_->Exec(sql) : my_->Exec(sql); }
  std::string Scalar(const std::string& sql) const { return pg_ ? pg_->Scalar(sql) : my_->Scalar(sql); }

  test::SmtpPeer peer_;
  std::unique_ptr<test::PgTestDatabase> pg_;
  std::unique_ptr<test::MyTestDatabase> my_;
  // Declared last and so destroyed first: the session goes before the database it is connected to.
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(UpdateMadeProject, AReportViewRunsAndAMailDefinitionMailsIt) {
  TGeneralFunctions& gf = u_->gf();
  gf.AppName = "proj";
  gf.IsService = true;
  gf.username = "alice";
  gf.ZantorPath = gf.StartPath + "base/";
  ForceDirectories(gf.ZantorPath + "temp");
  gf.MailFrom = "sender@example.test";
  gf.MailHost = peer_.host;
  gf.MailPort = "2525";
  gf.ZnProps.LoadXml("<root><smtpcafile>" + peer_.ca + "</smtpcafile></root>");
  // LocalProps is a node of the ZnProps document, so it is taken after loading, and loading again
  // would call for taking it again.
  gf.LocalProps = gf.ZnProps.Root();

  for (const std::string& sql : test::SalesTableStatements()) Exec(sql);
  // the view as the designer stores it
  XmlDoc view;
  view.LoadXml(test::SalesViewDocument(true));
  u_->s->qrv->SetStructure("iviews", "salesview", "Sales by city", view, false);

  RegisterIviewMailEngine();
  RegisterGridToHtmlWriter();
  // The parser keeps using this provider, so it is declared first and outlives the parser.
  TDBEvalProvider evalProvider(u_->s->dbm.get());
  TFennicEVAL parser(&evalProvider, u_->s->dbm.get());
  const std::string to = test::UniqueAddress();
  parser.RegisterVar("EMailWhat", 'c', "iview");
  parser.RegisterVar("EMailIviewName", 'c', "salesview");
  parser.RegisterVar("EMailTo", 'c', to);
  parser.RegisterVar("EMailSubject", 'c', "Sales");
  parser.RegisterVar("EMailAttachment", 'c', "IVIEW AS HTML");
  TSendEMail runner(u_->s->qrv.get());
  runner.MainParser = &parser;
  // Set when the runner announces the report view's properties, and used when a mail goes out. The
  // first callback must therefore come before the second, as the pointer is null until then.
  TSendEMail* told = nullptr;
  runner.OnSetIviewProps = [&](void* r, const std::string&) { told = static_cast<TSendEMail*>(r); };
  runner.OnSendMail = [&](XmlNode n) {
    TXSMTP m;
    m.Znpro = u_->s->qrv.get();
    m.Parser = &parser;
    m.StructType = "iview";
    m.StructName = "salesview";
    told->AssignIviewProps(m);
    m.CurRowno = 1;
    return m.SendMail(n);
  };
  // An empty result means success; otherwise the error log is shown with the failure.
  EXPECT_EQ(runner.SendEMail(""), "") << u_->s->ErrorLog();

  auto got = test::MailsFor(peer_, to);
  ASSERT_EQ(got.size(), 1u) << u_->s->ErrorLog();
  EXPECT_EQ(got[0].mail["subject"], "Sales");
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(got[0].mail["attachments"][0]["filename"], "salesview.htm");
  const std::string html = BrowserText(test::AttachmentBytes(got[0].mail["attachments"][0]), u_->s->folder.Path());
  // The last figure is the sum of the others, 10.00 + 20.00 + 5.00 = 35.00, so the check covers
  // the total as well as the rows.
  for (const char* text : {"Sales by city", "City", "Amount", "North", "10.00", "20.00", "South", "5.00", "35.00"})
    EXPECT_NE(html.find(text), std::string::npos) << text << "\n" << html;
  // The query has no filter, which works because the database is new and this mail is the only one
  // logged.
  EXPECT_EQ(Scalar("select concat(TotalLines, '/', SuccLines, '/', Status) from EmailDetails"), "1/1/Success");
}

INSTANTIATE_TEST_SUITE_P(Engines, UpdateMadeProject, ::testing::Values("postgre", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
