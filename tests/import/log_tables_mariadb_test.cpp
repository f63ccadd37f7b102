// The program's own log, job and work tables on a real MariaDB server, where a statement that
// makes a table commits the open transaction: a project without them meets each one first inside
// a caller's transaction (a form save whose event mails, prints, calls an API or imports). The
// table is made outside that transaction, its row is written inside it, and the caller's
// transaction stays open: its rollback leaves nothing.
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
#include "session/uDoDebug.h"
#include "workflow/uWorkflow.h"

namespace qrv {
namespace {

struct Project {
  Project(const test::MyServer& server, const std::string& engine, const test::HttpsPeer& peer) : peer(peer) {
    db = std::make_unique<test::MyTestDatabase>(server);
    db->Exec("create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))");
    db->Exec("create table held (id int)");
    s = test::OpenSession(engine, server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
    s->gf().ZnProps.LoadXml("<root><httpcafile>" + peer.ca + "</httpcafile></root>");
    s->gf().LocalProps = s->gf().ZnProps.Root();
    evalProvider = std::make_unique<TDBEvalProvider>(s->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), s->dbm.get());
  }
  // What the session's own connection sees, inside its transaction.
  std::string SessionScalar(const std::string& sql) {
    auto x = s->dbm->GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->eof() ? "" : x->Fields()[0].AsString();
  }
  const test::HttpsPeer& peer;
  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
};

// The store's save of a finished output, which its report runs call.
struct TOutputStore : TZnfastStore {
  using TZnfastStore::SaveFastReportInToDB;
  using TZnfastStore::TZnfastStore;
};

struct Site {
  const char* name;
  std::vector<std::string> tables;  // the tables it makes; the first gets the row
  // Makes the tables and writes the first one's row, as its callers do.
  std::function<void(Project&)> run;
};

const Site kSites[] = {
    {"mail (SendEMail)",
     {"EmailDetails", "EMailExceptionDetails"},
     [](Project& p) {
       p.parser->RegisterVar("EMailTo", 'c', "a@example.test");
       TSendEMail mail(p.s->qrv.get());
       mail.MainParser = p.parser.get();
       mail.OnSendMail = [](XmlNode) { return std::string(); };
       EXPECT_EQ(mail.SendEMail(""), "");
     }},
    {"print (ZnPrint of a missing definition)",
     {"ZnPrintDetails", "ZnPrintExceptionDetails"},
     [](Project& p) {
       TPrintDocs pd;
       pd.Qrv = p.s->qrv.get();
       pd.parser = p.parser.get();
       EXPECT_THROW(pd.ZnPrint("nosuchdef"), std::exception);
     }},
    {"API call (ZnExecuteAPI)",
     {"znapijobdetails"},
     [](Project& p) {
       p.parser->RegisterVar("ExecAPIURL", 'c', p.peer.url + "/echo/log");
       p.parser->RegisterVar("ExecAPIMethod", 'c', "get");
       TZnExecAPI api(p.s->qrv.get());
       api.MainParser = p.parser.get();
       api.ActionName = "act";
       EXPECT_NE(api.ZnExecuteAPI("").find("/echo/log"), std::string::npos);
     }},
    {"saved report output (SaveFastReportInToDB)",
     {"znfastdocs"},
     [](Project& p) {
       const std::string folder = p.s->folder.Path();
       std::ofstream(folder + "inv.pdf") << "bytes";
       TOutputStore store(p.s->qrv.get());
       store.SaveFastReportInToDB("sord", "1005", "pdf", folder, "inv.pdf");
     }},
    {"script import's job tables (checkForUploadZneJobsTables)",
     {"znimpjobs", "ZnImpDataUploadJobs", "ZnImpFailedRecords", "ZnImpAppPing"},
     [](Project& p) {
       TZnImport imp(p.s->qrv.get());
       imp.checkForUploadZneJobsTables();
       p.s->qrv->ExecSQL("insert into znimpjobs (jobid, status) values ('J1', 'inprogress')", "", "", false);
     }},
    {"workflow history table (createWorkTables)",
     {"sordWorkflow"},
     [](Project& p) {
       TWorkflow wf(p.s->qrv.get());
       EXPECT_TRUE(wf.createWorkTables("", "sordWorkflow", ""));
       p.s->qrv->ExecSQL("insert into sordWorkflow (recordid, comments) values (1, 'ok')", "", "", false);
     }},
};

class LogTablesMariaDb : public ::testing::TestWithParam<std::string> {};

TEST_P(LogTablesMariaDb, EachIsMadeOutsideACallersTransactionWhichItsRowJoins) {
  QRV_REQUIRE_MARIADB(server);
  QRV_REQUIRE_HTTPS(peer);
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(v);
  for (const Site& site : kSites) {
    SCOPED_TRACE(site.name);
    Project p(server, GetParam(), peer);
    const std::string cn = p.s->gf().connectionname;
    p.s->dbm->StartTransaction(cn);
    p.s->qrv->ExecSQL("insert into held values (1)", "", "", false);
    site.run(p);
    EXPECT_TRUE(p.s->dbm->InTransaction());
    EXPECT_EQ(p.db->Scalar("select count(*) from held"), "0") << "the caller's write was committed";
    for (const std::string& table : site.tables)
      EXPECT_EQ(p.db->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                             "lower(table_name) = lower('" + table + "')"),
                "1")
          << table << " was not made";
    EXPECT_EQ(p.SessionScalar("select count(*) from " + site.tables[0]), "1") << "its row, inside the transaction";
    p.s->dbm->RollBack(cn);
    EXPECT_EQ(p.db->Scalar("select count(*) from held"), "0");
    EXPECT_EQ(p.db->Scalar("select count(*) from " + site.tables[0]), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LogTablesMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
