// The data-upload job runner's neighbours on real PostgreSQL: the user's groups and the job
// rows the runner reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// The script is read whole through stream-buffer iterators, which skip no blanks or line breaks,
// so Exec receives the SQL text exactly as stored.
std::string PlatformTables() {
  std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A live session on a test database: platform tables, a temporary start folder with its connection
// file, an open connection and a provider over it. Declare it after the PgTestDatabase, as the
// tests do: locals are destroyed in reverse order, so the session closes before the database
// object goes.
struct Connected {
  explicit Connected(const test::PgTestDatabase& db) {
    db.Exec(PlatformTables());
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvactimp.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, hence the writable string. The
    // trailing slash lets file names be appended directly.
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before TDBManager is given its path. The element name "proj" is the name ConnectToDatabase
    // is called with below.
    std::ofstream(dir + "znapps.xml") << "<connections><proj><db>postgre</db><dbcon>" << db.server().host << ":"
                                      << db.server().port << "/" << db.name() << "</dbcon><dbuser>"
                                      << db.server().user << "</dbuser><pwd>unused</pwd></proj></connections>";
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    dbm->gf->DoDebug = std::make_unique<TDoDebug>();
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    dbm->ConnectToDatabase("proj");
    qrv = TZnProvider::create(dbm.get());
  }
  ~Connected() {
    // The provider was created on the manager's raw pointer, so it goes first. Both are reset by
    // hand because members are otherwise destroyed only after this body, when the folder would
    // already be gone.
    qrv.reset();
    dbm.reset();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
};

TEST(DataUploadJob, UserGroupsAreJoinedByCommas) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  Connected c(db);
  // Three cases in one insert: two groups for ann, one for bob, and no row for "nobody", which
  // must give an empty string.
  db.Exec("insert into znuserlevelgroups (username, usergroup) values ('ann', 'a'), ('ann', 'b'), ('bob', 'c')");
  TDoCoreAction act(c.qrv.get());
  EXPECT_EQ(act.GetUserGroup("nobody"), "");
  EXPECT_EQ(act.GetUserGroup("bob"), "c");
  const std::string ann = act.GetUserGroup("ann");
  // Either order of the two rows is accepted.
  EXPECT_TRUE(ann == "a,b" || ann == "b,a") << ann;
  // Pasted between quotes, this name would make the condition username = 'x' or '1'='1', true for
  // all three rows; as a bound value it equals no username.
  EXPECT_EQ(act.GetUserGroup("x' or '1'='1"), "") << "the name is bound, never SQL";
}

TEST(DataUploadJob, NoMatchingJobRowPostsNothing) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table if not exists ZnDataUploadJobs (jobid text, username text, status text, Ttransid text, actname text, "
          "temptablename text, selectscript text, primaryfield text, groupfield text)");
  Connected c(db);
  // Job id and user match what the test sets below; the status "done" is what keeps the row from
  // being taken, where the later tests use "inprogress".
  db.Exec("insert into ZnDataUploadJobs (jobid, username, status, Ttransid, actname, temptablename, selectscript, "
          "primaryfield, groupfield) values ('J1', 'admin', 'done', 'sord', 'a', 't', 'select 1', '', '')");
  c.dbm->gf->username = "admin";
  TDoCoreAction act(c.qrv.get());
  act.Import.ImpJobId = "J1";
  act.DoCSVImportJob();
  // Finding no row is no error: the message stays empty and the counter stays at zero.
  EXPECT_EQ(act.errmsg, "");
  EXPECT_EQ(act.Counts.TotCnt, 0);
  EXPECT_FALSE(act.isCSVDataUpload);
  EXPECT_EQ(act.cxds, nullptr) << "the work dataset is released at the end";
}

TEST(DataUploadJob, AJobRowWithAnotherSelectScriptIsRefused) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table if not exists ZnDataUploadJobs (jobid text, username text, status text, Ttransid text, actname text, "
          "temptablename text, selectscript text, primaryfield text, groupfield text)");
  Connected c(db);
  db.Exec("insert into ZnDataUploadJobs (jobid, username, status, Ttransid, actname, temptablename, selectscript, "
          "primaryfield, groupfield) values ('J1', 'admin', 'inprogress', 'sord', 'a', 't', "
          "'select x from t; drop table t', '', '')");
  c.dbm->gf->username = "admin";
  TDoCoreAction act(c.qrv.get());
  act.Import.ImpJobId = "J1";
  // The staged script is the beginning of the row's script, so comparing only a prefix would let
  // the added "drop table t" through.
  act.Import.ExpectedSelectScript = "select x from t";
  act.DoCSVImportJob();
  // The refusal arrives in errmsg; DoCSVImportJob does not throw for it.
  EXPECT_NE(act.errmsg.find("differs from the one this run staged"), std::string::npos) << act.errmsg;
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST(DataUploadJob, AJobRowIsRefusedWhenThisRunStagedNoScript) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec("create table if not exists ZnDataUploadJobs (jobid text, username text, status text, Ttransid text, actname text, "
          "temptablename text, selectscript text, primaryfield text, groupfield text)");
  // A real table t, so that running the row's second statement would leave a visible trace.
  db.Exec("create table t (x int)");
  Connected c(db);
  db.Exec("insert into ZnDataUploadJobs (jobid, username, status, Ttransid, actname, temptablename, selectscript, "
          "primaryfield, groupfield) values ('J1', 'admin', 'inprogress', 'sord', 'a', 't', "
          "'select x from t; drop table t', '', '')");
  c.dbm->gf->username = "admin";
  TDoCoreAction act(c.qrv.get());
  act.Import.ImpJobId = "J1";
  // ExpectedSelectScript was left unset: having nothing to compare with is a reason to refuse, not
  // to skip the check.
  act.DoCSVImportJob();
  EXPECT_NE(act.errmsg.find("No select script was staged by this run"), std::string::npos) << act.errmsg;
  // Would be "0" had the drop been executed.
  EXPECT_EQ(db.Scalar("select count(*) from pg_class where relname = 't'"), "1");
}

// A data-upload job whose post ends the backend of its connection and raises that failure as
// `handler` does, inside the post's catch: the failure the job ended with, when it is a database
// error (any other is a test failure).
struct TJobEnd {
  // Set only where an EDatabaseError is caught; a job that returns normally or throws another type
  // leaves it false.
  bool ended = false;
  // Taken from the exception's own LostConnection flag, not from its message.
  bool lost = false;
  std::string what;
};
// Swaps in an import engine that kills its own connection, runs one job through it, records how
// the job ended and puts the previous factory back.
TJobEnd JobWhosePostLosesTheConnection(const test::PgServer& server,
                                       std::function<void(const std::exception&)> handler) {
  test::PgTestDatabase db(server);
  db.Exec("create table if not exists ZnDataUploadJobs (jobid text, username text, status text, Ttransid text, actname text, "
          "temptablename text, selectscript text, primaryfield text, groupfield text)");
  Connected c(db);
  // The script "select 1" equals the ExpectedSelectScript set below, so the job passes the script
  // check and reaches the post.
  db.Exec("insert into ZnDataUploadJobs (jobid, username, status, Ttransid, actname, temptablename, selectscript, "
          "primaryfield, groupfield) values ('J1', 'admin', 'inprogress', 'sord', 'a', 't', 'select 1', '', '')");
  c.dbm->gf->username = "admin";
  c.dbm->gf->RaiseErrOnDBReconnect = true;

  struct LosingPost : IImportEngine {
    LosingPost(TZnProvider* p, std::function<void(const std::exception&)> h) : qrv(p), handler(std::move(h)) {}
    TImportCounters Counters() const override { return {}; }
    void RapidPost(const TImportRequest&, TValidate*) override {
      try {
        std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
        // The session asks the server to end itself, so open() fails on a connection that is
        // really gone, not on a simulated error.
        q->SetSqlText("select pg_terminate_backend(pg_backend_pid())");
        q->open();
      } catch (const std::exception& e) {
        // Runs while the exception is still being handled, so a handler can rethrow the current
        // one with other words. The dataset q has already been destroyed by the unwinding.
        handler(e);
      }
      // Reached when open() succeeds or when the handler returns without throwing.
      ADD_FAILURE() << "the backend was not terminated";
    }
    TZnProvider* qrv;
    std::function<void(const std::exception&)> handler;
  };
  // Kept because the registration outlives this function; without restoring it, later jobs would
  // get the losing engine too.
  const TImportFactory previous = ImportEngineSlot().Get();
  // The lambda holds its own copy of the handler and hands a further copy to the engine it makes.
  RegisterImportFactory([handler](TZnProvider* p) { return std::make_unique<LosingPost>(p, handler); });
  TDoCoreAction act(c.qrv.get());
  act.Import.ImpJobId = "J1";
  act.Import.ExpectedSelectScript = "select 1";
  TJobEnd end;
  try {
    act.DoCSVImportJob();
    ADD_FAILURE() << "the job did not end; errmsg: " << act.errmsg;
  } catch (const EDatabaseError& e) {
    // The message is copied into the result, since the exception ends with this catch block.
    end = {true, e.LostConnection, e.what()};
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a lost connection by its type: " << e.what();
  }
  RegisterImportFactory(previous);
  return end;
}

// A post whose handler gave the failure its own words while the connection under it is gone:
// the job ends on a failure that says "lost connection" by its type, with that message.
TEST(DataUploadJob, AJobEndedByALostConnectionSaysSoByItsType) {
  QRV_REQUIRE_PG(server);
  // This handler changes only the words. The exact comparison below shows that the job adds
  // nothing to them.
  const TJobEnd end = JobWhosePostLosesTheConnection(
      server, [](const std::exception&) { RethrowWithMessage("The share could not be read"); });
  EXPECT_TRUE(end.ended);
  EXPECT_TRUE(end.lost);
  EXPECT_EQ(end.what, "The share could not be read");
}

// A script line or a report reports its failure in its own error type, which a lost connection
// does not survive: the worker asks the connection, and the job still ends as a lost connection,
// with the line's message.
TEST(DataUploadJob, AScriptLineThatLostTheConnectionEndsTheJob) {
  QRV_REQUIRE_PG(server);
  // This handler throws a new EEvalError, which is not the type the helper accepts as a database
  // failure, so the job itself must turn it into one.
  const TJobEnd end = JobWhosePostLosesTheConnection(server, [](const std::exception& e) {
    throw EEvalError(std::string("Error in line 3 : ") + e.what());
  });
  EXPECT_TRUE(end.ended);
  EXPECT_TRUE(end.lost);
  // rfind with position 0 tests for a prefix; the driver's own text after it is left open.
  EXPECT_EQ(end.what.rfind("Error in line 3 : ", 0), 0u) << end.what;
}

}  // namespace
}  // namespace qrv
