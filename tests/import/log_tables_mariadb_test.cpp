// The program's own log, job and work tables meet a caller's transaction (a form save whose
// event mails, prints, calls an API, stores a report output, imports or writes a workflow's
// history) on real PostgreSQL and MariaDB servers. On MariaDB a statement that makes a table
// commits the open transaction, and a table made on another connection cannot be read inside a
// transaction that has read anything: the tables stand from the start of the run, and one still
// missing there is refused naming it, never made behind the caller's back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "import/uZnExecAPI.h"
#include "import/uZnImport.h"
#include "mail/uSendEMail.h"
#include "print/uPrintDocs.h"
#include "print/uZnfastStore.h"
#include "provider/ProviderTestEnv.h"
#include "provider/uOwnTables.h"
#include "platform/uText.h"
#include "session/uDoDebug.h"
#include "workflow/uWorkflow.h"

namespace qrv {
namespace {

// The store's save of a finished output, which its report runs call.
struct TOutputStore : TZnfastStore {
  using TZnfastStore::SaveFastReportInToDB;
  using TZnfastStore::TZnfastStore;
};

class LogTables : public test::ProviderEngineTest {
 public:
  using ProviderEngineTest::qrv;
  using ProviderEngineTest::s_;

 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    Exec("create table held (id int)");
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() + ", blobno numeric(3))");
    // The print definitions: the one the print site names is not among them.
    Exec("create table ZnPrintDef (ZnPrintDefName varchar(100), ZnPrintWhat varchar(30), ZnPrintTransid varchar(10), "
         "ZnPrintFilterString varchar(200), ZnPrintFormNames varchar(1000), ZnPrintIVIewName varchar(10), "
         "ZnPrintParams varchar(1000), SQL_editor_ZnPrintSQLText varchar(1000), ZnPrintSaveTo varchar(1000))");
    // The form sord has a workflow attached: its history table is one of the program's own.
    Exec("create table znattachworkflow (wkid varchar(30), transid varchar(30))");
    Exec("insert into znattachworkflow values ('wf1', 'sord')");
    evalProvider = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), s_->dbm.get());
  }
  void UsePeer(const test::HttpsPeer& p) {
    peer = &p;
    s_->gf().ZnProps.LoadXml("<root><httpcafile>" + p.ca + "</httpcafile></root>");
    s_->gf().LocalProps = s_->gf().ZnProps.Root();
  }
  // What the session's own connection sees, inside its transaction.
  std::string SessionScalar(const std::string& sql) {
    auto x = s_->dbm->GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->eof() ? "" : x->Fields()[0].AsString();
  }
  // The caller's transaction before site i runs: opened, reading first (a form save always
  // has), then writing a row of its own.
  void OpenCallersTransaction(std::size_t i) {
    s_->dbm->StartTransaction(s_->gf().connectionname);
    EXPECT_EQ(SessionScalar("select count(*) from held"), std::to_string(i));
    qrv().ExecSQL("insert into held values (" + std::to_string(i + 1) + ")", "", "", false);
  }
  // Its end: still open after the site, its row unseen by another connection until the commit.
  void CommitCallersTransaction(std::size_t i) {
    ASSERT_TRUE(s_->dbm->InTransaction()) << "the caller's transaction was ended";
    EXPECT_EQ(Scalar("select count(*) from held"), std::to_string(i)) << "the caller's write was committed";
    s_->dbm->Commit(s_->gf().connectionname);
    EXPECT_EQ(Scalar("select count(*) from held"), std::to_string(i + 1));
  }
  bool TableStands(const std::string& table) const {
    return Scalar("select count(*) from information_schema.tables where lower(table_name) = lower('" + table +
                  "') and table_schema = " + (Pg() ? "current_schema()" : "database()")) == "1";
  }


 public:
  const test::HttpsPeer* peer = nullptr;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
};

struct Site {
  const char* name;
  const char* table;    // the own table its row goes to
  const char* outcome;  // a select of the row's outcome, one value: "" when none is stored
  // Runs the site; `sound`: its table stands, so the site's own checks hold.
  std::function<void(LogTables&, bool sound)> run;
};

// Each site as its callers run it; `outcome` reads its row's outcome after the caller's commit.
std::vector<Site> Sites() {
  return {
      {"mail (SendEMail)", "EmailDetails", "select max(status) from EmailDetails",
       [](LogTables& t, bool sound) {
         t.parser->RegisterVar("EMailTo", 'c', "a@example.test");
         TSendEMail mail(&t.qrv());
         mail.MainParser = t.parser.get();
         mail.OnSendMail = [](XmlNode) { return std::string(); };
         const std::string sent = mail.SendEMail("");
         if (sound) EXPECT_EQ(sent, "");
       }},
      {"print (ZnPrint of a missing definition)", "ZnPrintDetails", "select max(status) from ZnPrintDetails",
       [](LogTables& t, bool sound) {
         TPrintDocs pd;
         pd.Qrv = &t.qrv();
         pd.parser = t.parser.get();
         EXPECT_THROW(pd.ZnPrint("nosuchdef"), std::exception);
       }},
      {"API call (ZnExecuteAPI)", "znapijobdetails",
       "select max(concat(status, '|', case when responsestr like '%/echo/log%' then 'response' else 'none' end)) "
       "from znapijobdetails",
       [](LogTables& t, bool sound) {
         t.parser->RegisterVar("ExecAPIURL", 'c', t.peer->url + "/echo/log");
         t.parser->RegisterVar("ExecAPIMethod", 'c', "get");
         TZnExecAPI api(&t.qrv());
         api.MainParser = t.parser.get();
         api.ActionName = "act";
         const std::string answer = api.ZnExecuteAPI("");
         if (sound) EXPECT_NE(answer.find("/echo/log"), std::string::npos);
       }},
      {"saved report output (SaveFastReportInToDB)", "znfastdocs",
       "select max(concat(frfilename, '|', case when frreport is null then 'no output' else 'output' end)) "
       "from znfastdocs",
       [](LogTables& t, bool sound) {
         const std::string folder = t.s_->folder.Path();
         std::ofstream(folder + "inv.pdf") << "bytes";
         TOutputStore store(&t.qrv());
         store.SaveFastReportInToDB("sord", "1005", "pdf", folder, "inv.pdf");
       }},
      {"script import's job table (checkForUploadZneJobsTables)", "znimpjobs",
       "select max(concat(jobid, '|', status)) from znimpjobs",
       [](LogTables& t, bool sound) {
         TZnImport imp(&t.qrv());
         imp.checkForUploadZneJobsTables();
         t.qrv().ExecSQL("insert into znimpjobs (jobid, status) values ('J1', 'inprogress')", "", "", false);
       }},
      {"workflow history table (createWorkTables)", "sordWorkflow",
       "select max(concat(recordid, '|', comments)) from sordWorkflow",
       [](LogTables& t, bool sound) {
         TWorkflow wf(&t.qrv());
         const bool made = wf.createWorkTables("", "sordWorkflow", "");
         if (sound) EXPECT_TRUE(made);
         t.qrv().ExecSQL("insert into sordWorkflow (recordid, comments) values (1, 'ok')", "", "", false);
       }},
  };
}

const char* const kOutcomes[] = {"Success", "Specified ZnPrintDefName nosuchdef is not found",
                                 "Success|response", "inv.pdf|output", "J1|inprogress", "1|ok"};

TEST_P(LogTables, MadeAtTheStartOfARunEachTakesItsRowWithItsOutcomeInACallersTransactionThatReadFirst) {
  if (!Ready()) return;
  QRV_REQUIRE_HTTPS(https);
  UsePeer(https);
  // The start of the run, on an empty project.
  EXPECT_EQ(MakeOwnTables(qrv(), nullptr), std::vector<std::string>{});
  EXPECT_EQ(TWorkflow::MakeHistoryTables(qrv(), nullptr), std::vector<std::string>{});
  for (const char* table : {"EmailDetails", "EMailExceptionDetails", "ZnPrintDetails", "ZnPrintExceptionDetails",
                            "znapijobdetails", "znfastdocs", "znimpjobs", "ZnImpDataUploadJobs", "ZnImpFailedRecords",
                            "ZnImpAppPing", "ZnDataUploadJobs", "ZnFailedRecords", "znappping", "qrv_files",
                            "sordWorkflow"})
    EXPECT_TRUE(TableStands(table)) << table;
  const std::vector<Site> sites = Sites();
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    SCOPED_TRACE(site.name);
    OpenCallersTransaction(i);
    site.run(*this, true);
    EXPECT_NE(SessionScalar("select count(*) from " + std::string(site.table)), "0") << "its row, inside";
    // Another connection sees none of the caller's rows before the commit.
    EXPECT_EQ(Scalar("select count(*) from " + std::string(site.table)), "0");
    CommitCallersTransaction(i);
    EXPECT_EQ(Scalar(site.outcome).rfind(kOutcomes[i], 0), 0u) << Scalar(site.outcome);
  }
  EXPECT_EQ(s_->ErrorLog().find("is missing"), std::string::npos) << s_->ErrorLog();
}

// A database changed under a running program: a table gone inside the caller's transaction.
// On MariaDB it is refused, naming the table and the reason, and nothing is committed without
// its outcome; on PostgreSQL it is made inside the transaction under a savepoint, and its row
// commits with the caller's.
TEST_P(LogTables, OneStillMissingInsideACallersTransactionIsRefusedByNameOnMariaDb) {
  if (!Ready()) return;
  QRV_REQUIRE_HTTPS(https);
  UsePeer(https);
  const std::vector<Site> sites = Sites();
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    SCOPED_TRACE(site.name);
    OpenCallersTransaction(i);
    try {
      site.run(*this, Pg());
    } catch (const std::exception& e) {
      // The caller's own write into the missing table fails, naming it.
      EXPECT_FALSE(Pg()) << e.what();
      EXPECT_NE(LowerCase(e.what()).find(LowerCase(site.table)), std::string::npos) << e.what();
    }
    CommitCallersTransaction(i);
    if (Pg()) {
      EXPECT_EQ(Scalar(site.outcome).rfind(kOutcomes[i], 0), 0u) << Scalar(site.outcome);
    } else {
      EXPECT_FALSE(TableStands(site.table));
      const std::string named = "The table " + std::string(site.table) +
                                " is missing and is not made inside the open transaction on " + GetParam();
      EXPECT_NE(LowerCase(s_->ErrorLog()).find(LowerCase(named)), std::string::npos) << s_->ErrorLog();
    }
  }
}

QRV_ON_EVERY_ENGINE(LogTables);

}  // namespace
}  // namespace qrv
