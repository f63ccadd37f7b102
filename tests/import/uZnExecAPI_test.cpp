// The script-callable API call against the loopback HTTPS peer, logged on PostgreSQL.
#include "import/uImport.h"
#include "import/uZnExecAPI.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/uDoCoreAction.h"
#include "database/uDriver.h"
#include "evaluator/UParsePg.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

// Holds one test's project: the definitions table, a session on the same database and a list of
// traced lines. The session's message handler captures this object's address, so it must stay
// where it was built and not be copied or moved.
struct ApiEnv {
  ApiEnv(const test::PgTestDatabase& db, const test::HttpsPeer& peer) : database(db), pg(db), url(peer.url) {
    db.Exec("create table executeapidef (ExecAPIDefName varchar(50), ExecAPIURL varchar(500), "
            "ExecAPIParameterString varchar(500), ExecAPIHeaderString varchar(500), "
            "ExecAPIRequestString text, ExecAPIMethod varchar(10))");
    // Orders fills each column while Items leaves parameters, headers and request empty, so a
    // value carried over from Orders shows up in an Items call. Both URLs point at the loopback
    // peer.
    db.Exec("insert into executeapidef values ('Orders', '" + url + "/echo/orders', 'a=1', "
            "'x-def=orders', '{\"def\":1}', 'post'), ('Items', '" + url + "/echo/items', '', '', '', 'put')");
    // The properties have to be loaded before their root is taken as LocalProps on the next line.
    pg.gf().ZnProps.LoadXml("<root><httpcafile>" + peer.ca + "</httpcafile></root>");
    pg.gf().LocalProps = pg.gf().ZnProps.Root();
    pg.gf().DoDebug->Msg = [this](const std::string& l) { trace.push_back(l); };
    provider = TZnProvider::create(pg.dbm.get());
    // Proxy settings inherited from the shell could divert the loopback requests. They are removed
    // for the whole process and not put back.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
  // A new TZnExecAPI serves each call, so whatever one call leaves for the next lives in the
  // evaluator, the provider or the database, not in the API object.
  std::string Call(const std::string& def) {
    TZnExecAPI api(provider.get());
    api.MainParser = pg.eval.get();
    api.ActionName = "act";
    return api.ZnExecuteAPI(def);
  }
  // An answer that is not JSON makes parse throw, which fails the test.
  nlohmann::json Echo(const std::string& def) { return nlohmann::json::parse(Call(def)); }

  const test::PgTestDatabase& database;
  test::PgFennic pg;
  std::string url;
  std::unique_ptr<TZnProvider> provider;
  std::vector<std::string> trace;
};

TEST(ZnExecAPI, FromTheVariablesAloneWithARequestIdPerCall) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiEnv t(db, peer);
  t.pg.eval->RegisterVar("ExecAPIURL", 'c', t.url + "/echo/vars");
  t.pg.eval->RegisterVar("ExecAPIMethod", 'c', "get");
  // The empty name selects no definition, and /echo/vars occurs in neither row, so the request can
  // only come from the two variables above.
  nlohmann::json e = t.Echo("");
  EXPECT_EQ(e["method"], "GET");
  EXPECT_EQ(e["path"], "/echo/vars");
  t.Call("");
  // The log table was made by the first call; each call has its own request id.
  EXPECT_EQ(db.Scalar("select count(distinct requestid) from znapijobdetails"), "2");
  // Two rows exist by now; min folds them into the one value that Scalar compares.
  EXPECT_EQ(db.Scalar("select min(act_script_name) from znapijobdetails"), "act");
}

TEST(ZnExecAPI, AScriptVariableWinsOverTheDefinition) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiEnv t(db, peer);
  t.pg.eval->RegisterVar("ExecAPIMethod", 'c', "get");
  // The lower-case name finds the row stored as Orders. Its method is post, yet GET is sent, while
  // the path and header below still come from the row: a variable replaces one setting, not the
  // whole definition.
  const nlohmann::json e = t.Echo("orders");
  EXPECT_EQ(e["method"], "GET");
  // The parameter string a=1 is joined to the URL after a question mark.
  EXPECT_EQ(e["path"], "/echo/orders?a=1");
  EXPECT_EQ(e["headers"]["x-def"], "orders");
}

TEST(ZnExecAPI, ASecondDefinitionIsUsedAndAnEmptyNameReusesIt) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiEnv t(db, peer);
  nlohmann::json e = t.Echo("Orders");
  EXPECT_EQ(e["method"], "POST");
  EXPECT_EQ(e["body"], "{\"def\":1}");
  e = t.Echo("items");
  EXPECT_EQ(e["method"], "PUT");
  // No ?a=1 follows the path, so the empty parameter string of Items has replaced the one from
  // Orders.
  EXPECT_EQ(e["path"], "/echo/items");
  e = t.Echo("");
  EXPECT_EQ(e["path"], "/echo/items");
  // A value the script sets itself wins over a later definition.
  t.pg.eval->RegisterVar("ExecAPIURL", 'c', t.url + "/echo/script");
  e = t.Echo("orders");
  // The URL is the script's, but a=1 comes from Orders. The calls before this one used Items,
  // which has no parameters, so the definition was read afresh.
  EXPECT_EQ(e["path"], "/echo/script?a=1");
}

TEST(ZnExecAPI, AnUnknownDefinitionIsLoggedAndRaised) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiEnv t(db, peer);
  try {
    t.Call("x");
    // FAIL returns from the test without throwing, so the handler below cannot mistake it for the
    // expected error.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in ZnExecuteAPI-Specified ExecAPIDefName x is not found");
  }
  EXPECT_NE(t.pg.ErrorLog().find("\\uZnExecAPI\\ZnExecuteAPI - Specified ExecAPIDefName x is not found"),
            std::string::npos);
  // A count of 0 also shows that the table exists: it is made even when the definition is not
  // found.
  EXPECT_EQ(db.Scalar("select count(*) from znapijobdetails"), "0");
  // Through the action engine: the function's value is empty and errmsg holds the text.
  TDoCoreAction action(t.provider.get());
  action.CoreParser = t.pg.eval.get();
  RegisterImportEngine();
  BindZnExecuteAPI(action);
  // Evaluate returns true although the call fails: through the engine the error ends up in errmsg
  // and the log instead of reaching the script as an exception.
  ASSERT_TRUE(t.pg.eval->Evaluate("ZnExecuteAPI({x})")) << t.pg.eval->ErrorMsg;
  EXPECT_EQ(t.pg.eval->Value, "");
  EXPECT_EQ(action.errmsg, "Error in ZnExecuteAPI-Specified ExecAPIDefName x is not found");
  EXPECT_NE(t.pg.ErrorLog().find("\\uDoCoreAction\\ZnExecuteAPI - Error in ZnExecuteAPI-"), std::string::npos);
  // The action is declared after t and so destroyed first; clearing the handler keeps the
  // evaluator from holding one bound to a gone object.
  t.pg.eval->OnZnExecuteAPI = nullptr;
}

// A definition read that loses the connection reaches the caller as a lost connection, with the
// call's own words in front of the cause.
TEST(ZnExecAPI, ALostConnectionKeepsItsType) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiEnv t(db, peer);
  t.Call("orders");  // makes the log table
  db.Exec("alter table executeapidef rename to apidefs");
  // The view takes the table's old name, and its filter ends the session of whoever reads it. The
  // filter runs per row, so the two rows inserted by ApiEnv are needed for it to fire.
  db.Exec("create view executeapidef as select * from apidefs where pg_terminate_backend(pg_backend_pid())");
  try {
    t.Call("orders");
    FAIL() << "no failure";
  } catch (const EDatabaseError& e) {
    // Handlers are tried in order, so the database error must be caught ahead of the general one,
    // which stands for a failure that lost its type.
    EXPECT_TRUE(e.LostConnection) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("Error in ZnExecuteAPI-", 0), 0u) << e.what();
  } catch (const std::exception& e) {
    FAIL() << "retyped: " << e.what();
  }
}

// Only statement texts are compared, so no server is needed. An engine without a statement, such
// as access, yields an empty text and no exception.
TEST(ZnExecAPI, TheLogTableStatementsPerEngine) {
  EXPECT_EQ(TZnExecAPI::APITableDDL("mariadb"), TZnExecAPI::APITableDDL("mysql"));
  EXPECT_NE(TZnExecAPI::APITableDDL("oracle").find("requeststr nclob"), std::string::npos);
  EXPECT_NE(TZnExecAPI::APITableDDL("ms sql").find("responsestr VARCHAR(MAX)"), std::string::npos);
  EXPECT_NE(TZnExecAPI::APITableDDL("postgre").find("starttime timestamp"), std::string::npos);
  EXPECT_EQ(TZnExecAPI::APITableDDL("access"), "");
}

}  // namespace
}  // namespace qrv
