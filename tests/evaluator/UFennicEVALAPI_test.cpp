// HTTP API calls of the function library against the loopback HTTPS peer, logged on PostgreSQL.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "UParsePg.h"
#include "evaluator/UParseText.h"
#include "session/uDoDebug.h"
#include "support/MemoryCap.h"
#include "support/RawHttpServer.h"

namespace qrv {
namespace {

const char* kLogDdl =
    "create table znapijobdetails (jobid varchar(50), requestid varchar(50), url varchar(500), "
    "servicename varchar(50), method varchar(10), requeststr text, params varchar(2000), "
    "header varchar(2000), responsestr text, status varchar(20), starttime timestamp, endtime timestamp, "
    "schjobid varchar(50), sessionid varchar(30), username varchar(50), context varchar(10), "
    "act_script_name varchar(50), bparams text)";

struct ApiTest {
  ApiTest(const test::PgTestDatabase& db, const test::HttpsPeer& peer) : database(db), pg(db), url(peer.url) {
    db.Exec(kLogDdl);
    pg.gf().ZnProps.LoadXml("<root><httpcafile>" + peer.ca + "</httpcafile></root>");
    pg.gf().LocalProps = pg.gf().ZnProps.Root();
    pg.gf().username = "admin";
    pg.gf().SessionId = "web-1";
    pg.gf().DoDebug->Msg = [this](const std::string& l) { trace.push_back(l); };
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
  std::string Call(const std::string& id, const std::string& path, const std::string& method,
                   const std::string& params = {}, const std::string& headers = {}, const std::string& req = {},
                   const std::string& body = {}) {
    return pg.eval->ExecuteAPI(id, url + path, "svc", method, params, headers, req, "act1", body);
  }
  nlohmann::json Echo(const std::string& answer) { return nlohmann::json::parse(answer); }
  std::string Column(const std::string& id, const std::string& column) {
    return database.Scalar("select " + column + " from znapijobdetails where requestid = '" + id + "'");
  }

  const test::PgTestDatabase& database;
  test::PgFennic pg;
  std::string url;
  std::vector<std::string> trace;
};

TEST(FennicApi, MethodsAreSentAsNamed) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  struct Case {
    const char* method;
    const char* sent;
  };
  const Case cases[] = {{"GET", "GET"}, {"Post", "POST"}, {"delete", "POST"}, {"", "POST"},
                        {"put", "PUT"}, {"PATCH", "PATCH"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "m" + std::to_string(++n);
    const std::string answer = t.Call(id, "/echo", c.method, "", "", "{\"a\":1}");
    EXPECT_EQ(t.Echo(answer)["method"], c.sent) << c.method;
    EXPECT_EQ(t.Column(id, "status"), "Success");
    if (*c.method) EXPECT_EQ(t.Column(id, "method"), parse::Lower(c.method));
  }
}

TEST(FennicApi, GetEncodesItsQueryAndAnswersInLines) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  const std::string answer = t.Call("g1", "/echo", "get", "name=a b&x=1", "", "ignored", "b=2");
  const nlohmann::json echo = t.Echo(answer);
  EXPECT_EQ(echo["path"], "/echo?name=a%20b&x=1");
  EXPECT_EQ(echo["body"], "");
  EXPECT_EQ(answer.back(), '\n');
  EXPECT_EQ(t.Call("g2", "/lines", "get"), "first\nsecond\n");
  EXPECT_EQ(t.Column("g1", "url"), t.url + "/echo");
  EXPECT_EQ(t.Column("g1", "params"), "name=a b&x=1");
  EXPECT_EQ(t.Column("g1", "context"), "Web");
  EXPECT_EQ(t.Column("g1", "sessionid"), "web-1");
  EXPECT_EQ(t.Column("g1", "act_script_name"), "act1");
  EXPECT_EQ(t.Column("g1", "jobid"), "g1");
  EXPECT_EQ(t.Column("g1", "endtime >= starttime"), "t");
}

TEST(FennicApi, BodyAndHeaders) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  nlohmann::json e = t.Echo(t.Call("b1", "/echo", "post", "q=1", "", "{\"x\":1}"));
  EXPECT_EQ(e["path"], "/echo?q=1");
  EXPECT_EQ(e["body"], "{\"x\":1}");
  EXPECT_EQ(e["headers"]["content-type"], "application/json");
  EXPECT_EQ(e["headers"]["accept"], "*/*");
  EXPECT_EQ(e["headers"]["user-agent"], "Zantor");
  // BodyParamStr wins over ReqStr; a contenttype item sets the content type.
  e = t.Echo(t.Call("b2", "/echo", "post", "", "", "{\"x\":1}", "a=1,b=2 \"c=3 4\",contenttype=text/plain"));
  EXPECT_EQ(e["body"], "a=1&b=2&c=3 4");
  EXPECT_EQ(e["headers"]["content-type"], "text/plain");
  e = t.Echo(t.Call("b3", "/echo", "post", "", "contenttype=text/xml,accept=application/xml,x-source=erp", "<a/>"));
  EXPECT_EQ(e["headers"]["content-type"], "text/xml");
  EXPECT_EQ(e["headers"]["accept"], "application/xml");
  EXPECT_EQ(e["headers"]["x-source"], "erp");
  EXPECT_EQ(t.Column("b3", "header"), "contenttype=text/xml,accept=application/xml,x-source=erp");
  EXPECT_EQ(t.Column("b2", "bparams"), "a=1,b=2 \"c=3 4\",contenttype=text/plain");
  EXPECT_EQ(t.Column("b2", "requeststr"), "{\"x\":1}");
}

TEST(FennicApi, CredentialsNeverReachTheLog) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  t.pg.gf().DoDebug->AddSecret("s3cr3t-key");
  const nlohmann::json e = t.Echo(t.Call("c1", "/echo", "post", "", "Authorization=Bearer tok-42,Cookie=sid=77,x-k=1",
                                         "{\"key\":\"s3cr3t-key\"}"));
  EXPECT_EQ(e["headers"]["authorization"], "Bearer tok-42");
  EXPECT_EQ(e["headers"]["cookie"], "sid=77");
  const std::string header = t.Column("c1", "header");
  EXPECT_EQ(header, "Authorization=***,Cookie=***,x-k=1");
  const std::string stored = t.Column("c1", "requeststr") + t.Column("c1", "responsestr");
  EXPECT_EQ(stored.find("s3cr3t-key"), std::string::npos);
  EXPECT_EQ(stored.find("tok-42"), std::string::npos);
  for (const std::string& l : t.trace) EXPECT_EQ(l.find("tok-42"), std::string::npos) << l;
}

TEST(FennicApi, FailuresBecomeTheResultAndAFailRow) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  EXPECT_EQ(t.Call("f1", "/status/400", "post"), "Invalid request");
  EXPECT_EQ(t.Column("f1", "status"), "Fail");
  EXPECT_EQ(t.Column("f1", "responsestr"), "Invalid request");
  EXPECT_EQ(t.Call("f2", "/status/500", "get"), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(t.Call("f3", "/redirect/15", "get"), "arrived\n");
  EXPECT_EQ(t.Column("f3", "status"), "Success");
  EXPECT_NE(t.Call("f4", "/redirect/16", "get").find("redirect"), std::string::npos);
  EXPECT_EQ(t.Column("f4", "status"), "Fail");
  // A certificate for another host is refused.
  t.url = "https://localhost:" + peer.port;
  const std::string other = t.Call("f5", "/echo", "get");
  EXPECT_EQ(other.find("\"method\""), std::string::npos) << other;
  EXPECT_EQ(t.Column("f5", "status"), "Fail");
  t.url = peer.url;
  t.pg.eval->RegisterVar("Qrv_RequestTimeOut", 'c', "500");
  const auto start = std::chrono::steady_clock::now();
  const std::string late = t.Call("f6", "/slow/2000", "get");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_NE(late.find("timed out"), std::string::npos) << late;
  EXPECT_EQ(t.Column("f6", "status"), "Fail");
  t.pg.eval->RegisterVar("Qrv_RequestTimeOut", 'c', "soon");
  EXPECT_NE(t.Call("f7", "/echo", "get").find("soon"), std::string::npos);
  EXPECT_EQ(t.Column("f7", "status"), "Fail");
}

TEST(FennicApi, AScheduledScriptsCallNamesItsJob) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  t.pg.eval->ForZnScript = true;
  t.pg.eval->SchJobid = "job-9";
  t.pg.gf().d_sessionid = "script-3";
  // As an evaluator function, with the last two arguments left out.
  ASSERT_TRUE(t.pg.eval->Evaluate("ExecuteAPI({s1}, {" + t.url + "/echo}, {}, {get}, {}, {}, {})"))
      << t.pg.eval->ErrorMsg;
  EXPECT_EQ(t.Echo(t.pg.eval->Value)["method"], "GET");
  EXPECT_EQ(t.Column("s1", "schjobid"), "job-9");
  EXPECT_EQ(t.Column("s1", "context"), "Job");
  EXPECT_EQ(t.Column("s1", "sessionid"), "script-3");
}

// Keys and tokens named by a header, a query or body parameter, and the password of a URL:
// the log row holds "***" (or nothing of the URL's user part) and never the value.
TEST(FennicApi, KeysTokensAndUrlPasswordsAreMaskedInTheLog) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  const std::string userUrl = "https://sam:pw-url-0@" + t.url.substr(t.url.find("://") + 3);
  struct Case {
    const char* id;
    std::string url, method, params, headers, body;
    const char* column;
    std::string logged;
    const char* secret;
  };
  const Case cases[] = {
      {"k1", t.url, "post", "", "X-Api-Key=hdr-k-1,x-k=1", "", "header", "X-Api-Key=***,x-k=1", "hdr-k-1"},
      {"k2", t.url, "get", "api_key=qry-k-2&x=1", "", "", "params", "api_key=***&x=1", "qry-k-2"},
      {"k3", t.url, "post", "Token=qry-t-3", "", "", "params", "Token=***", "qry-t-3"},
      {"k4", t.url, "post", "", "", "a=1,access_token=bdy-t-4 \"password=bdy p5\"", "bparams",
       "a=1,access_token=*** \"password=***\"", "bdy-t-4"},
      {"k5", userUrl, "get", "", "", "", "url", t.url + "/echo", "pw-url-0"},
  };
  for (const Case& c : cases) {
    const std::string answer = t.pg.eval->ExecuteAPI(c.id, c.url + "/echo", "svc", c.method, c.params, c.headers,
                                                     "{}", "act1", c.body);
    EXPECT_EQ(t.Column(c.id, "status"), "Success") << c.id << ": " << answer;
    EXPECT_EQ(t.Column(c.id, c.column), c.logged) << c.id;
    const std::string row = t.Column(c.id, "concat_ws('|', url, params, bparams, header, requeststr, responsestr)");
    EXPECT_EQ(row.find(c.secret), std::string::npos) << c.id << ": " << row;
    for (const std::string& l : t.trace) EXPECT_EQ(l.find(c.secret), std::string::npos) << c.id << ": " << l;
  }
  EXPECT_EQ(t.Column("k4", "bparams").find("bdy p5"), std::string::npos);
  // the key still reaches the server
  EXPECT_EQ(t.Echo(t.Call("k6", "/echo", "post", "", "X-Api-Key=hdr-k-6"))["headers"]["x-api-key"], "hdr-k-6");
}

// "apimasknames" replaces the list of masked names; the credential headers stay masked.
TEST(FennicApi, TheMaskedNamesAreASetting) {
  QRV_REQUIRE_PG(server);
  QRV_REQUIRE_HTTPS(peer);
  test::PgTestDatabase db(server);
  ApiTest t(db, peer);
  t.pg.gf().ZnProps.LoadXml("<root><httpcafile>" + peer.ca + "</httpcafile><apimasknames>X-Tenant, sid</apimasknames></root>");
  t.pg.gf().LocalProps = t.pg.gf().ZnProps.Root();
  t.Call("n1", "/echo", "post", "sid=9&key=plain", "x-tenant=t1,Authorization=Basic abc,X-Api-Key=k");
  EXPECT_EQ(t.Column("n1", "header"), "x-tenant=***,Authorization=***,X-Api-Key=k");
  EXPECT_EQ(t.Column("n1", "params"), "sid=***&key=plain");
}

// API calls against a loopback server of the test's own, which can stall, trickle, redirect and
// keeps the raw head of every request.
struct RawApiTest {
  RawApiTest(const test::PgTestDatabase& db, test::RawHttpServer::Handler handler, const std::string& props = "")
      : database(db), pg(db), server(std::move(handler)) {
    db.Exec(kLogDdl);
    pg.gf().ZnProps.LoadXml("<root>" + props + "</root>");
    pg.gf().LocalProps = pg.gf().ZnProps.Root();
    pg.gf().username = "admin";
    pg.gf().DoDebug->Msg = [this](const std::string& l) { trace.push_back(l); };
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
  std::string Call(const std::string& id, const std::string& url, const std::string& method,
                   const std::string& headers = {}, const std::string& req = {}) {
    return pg.eval->ExecuteAPI(id, url, "svc", method, "", headers, req, "act1", "");
  }
  std::string Column(const std::string& id, const std::string& column) {
    return database.Scalar("select " + column + " from znapijobdetails where requestid = '" + id + "'");
  }
  std::string Row(const std::string& id) {
    return Column(id, "concat_ws('|', url, params, bparams, header, requeststr, responsestr)");
  }

  const test::PgTestDatabase& database;
  test::PgFennic pg;
  test::RawHttpServer server;
  std::vector<std::string> trace;
};

// With the limits of the local properties, a server that never answers and one that trickles
// end the call soon after the limit; the call's row ends "Fail" with the limit named.
TEST(FennicApi, StalledAndTricklingServersFailTheCallByTheDefaultLimits) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(
      db,
      [](test::RawHttpServer::Exchange& x) {
        if (x.Path() == "/stall") return x.Stall();
        x.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        while (x.Wait(std::chrono::milliseconds(1500)) && x.Send("x")) {
        }
      },
      "<httptimeout>3</httptimeout><httplowspeedtime>2</httplowspeedtime>");
  const test::THangUpGuard guard(t.server, std::chrono::seconds(30));
  struct Case {
    const char* id;
    const char* path;
    const char* names;
    long withinMs;
  };
  const Case cases[] = {
      {"t1", "/stall", "(low-speed limit: 1 byte/s for 2 s)", 2000},
      {"t2", "/trickle", "(low-speed limit: 1 byte/s for 2 s)", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = t.Call(c.id, t.server.Url(c.path), "get");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(got.find(c.names), std::string::npos) << got;
    EXPECT_LT(took, c.withinMs + 3000);
    EXPECT_EQ(t.Column(c.id, "status"), "Fail");
    EXPECT_EQ(t.Column(c.id, "responsestr"), got);
  }
  // The whole call's limit, with the low-speed limit out of the way.
  t.pg.gf().ZnProps.LoadXml("<root><httptimeout>2</httptimeout><httplowspeedtime>600</httplowspeedtime></root>");
  t.pg.gf().LocalProps = t.pg.gf().ZnProps.Root();
  const auto start = std::chrono::steady_clock::now();
  const std::string got = t.Call("t3", t.server.Url("/trickle"), "post", "", "{}");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_NE(got.find("(time-out 2000 ms)"), std::string::npos) << got;
  EXPECT_EQ(t.Column("t3", "status"), "Fail");
}

// Qrv_RequestTimeOut is the call's connect and read time-out: a server silent for longer
// ends the call, one that keeps sending within it does not.
TEST(FennicApi, TheRequestTimeOutIsAReadTimeOut) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(db, [](test::RawHttpServer::Exchange& x) {
    if (x.Path() == "/stall") return x.Stall();
    x.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    for (int i = 0; i < 4 && x.Wait(std::chrono::milliseconds(400)); ++i) x.Send("y");
  });
  const test::THangUpGuard guard(t.server, std::chrono::seconds(20));
  t.pg.eval->RegisterVar("Qrv_RequestTimeOut", 'c', "1500");
  EXPECT_EQ(t.Call("r1", t.server.Url("/steady"), "get"), "yyyy\n");
  const std::string got = t.Call("r2", t.server.Url("/stall"), "get");
  EXPECT_NE(got.find("timed out: no data for 1500 ms (read time-out 1500 ms)"), std::string::npos) << got;
  EXPECT_EQ(t.Column("r2", "status"), "Fail");
}

// httptimeout bounds the whole call with its redirects; a Qrv_RequestTimeOut above it is that
// bound instead. A server redirecting to itself every 1.2 s ends the call at the bound, naming
// it; a slow service answers within the variable's time.
TEST(FennicApi, OneDeadlineBoundsTheCallWithItsRedirects) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(
      db,
      [](test::RawHttpServer::Exchange& x) {
        if (x.Path() == "/slow") {
          x.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
          for (int i = 0; i < 6 && x.Wait(std::chrono::milliseconds(500)); ++i) x.Send("y");
          return;
        }
        if (x.Wait(std::chrono::milliseconds(1200))) x.Send(test::HttpAnswer("", 302, {"Location: /again"}));
      },
      "<httptimeout>2</httptimeout>");
  const test::THangUpGuard guard(t.server, std::chrono::seconds(40));
  struct Case {
    const char* id;
    const char* path;
    const char* requestTimeOut;
    const char* outcome;
    long withinMs;
  };
  const Case cases[] = {
      {"l1", "/loop", "", "(time-out 2000 ms) after 1 redirect followed", 2000},
      {"l2", "/loop", "4000", "(time-out 4000 ms) after 3 redirects followed", 4000},
      {"l3", "/slow", "1000", "(time-out 2000 ms)", 2000},
      {"l4", "/slow", "5000", "yyyyyy\n", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (*c.requestTimeOut) t.pg.eval->RegisterVar("Qrv_RequestTimeOut", 'c', c.requestTimeOut);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = t.Call(c.id, t.server.Url(c.path), "get");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
    EXPECT_GE(took, c.withinMs - 100);
    EXPECT_LT(took, c.withinMs + 1500);
    EXPECT_EQ(t.Column(c.id, "status"), got == c.outcome ? "Success" : "Fail");
  }
}

// A header value from data holding a line break never reaches the server as a header of its
// own, nor splits the request: the call fails naming the header.
TEST(FennicApi, AHeaderValueWithALineBreakIsRefused) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(db, [](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("{}")); });
  for (const char* value : {"acme\r\nX-Injected: yes", "acme\r\n\r\nGET /smuggled HTTP/1.1", "acme\nX-Injected: yes"}) {
    SCOPED_TRACE(value);
    const std::string got = t.Call("h1", t.server.Url("/"), "get", std::string("x-tenant=") + value);
    EXPECT_EQ(got, "The HTTP header x-tenant holds a line break or a NUL character");
    EXPECT_EQ(t.Column("h1", "status"), "Fail");
    db.Exec("delete from znapijobdetails");
  }
  EXPECT_NE(t.Call("h2", t.server.Url("/"), "get", "x tenant=acme").find("is not a token"), std::string::npos);
  EXPECT_TRUE(t.server.Heads().empty());
  EXPECT_EQ(t.Call("h3", t.server.Url("/"), "get", "x-tenant=acme"), "{}\n");
  ASSERT_EQ(t.server.Heads().size(), 1u);
  EXPECT_EQ(t.server.Heads()[0].find("X-Injected"), std::string::npos);
}

// A header whose name is masked in the log is a credential: a redirect to another host that
// would take it there is refused, and that host hears nothing.
TEST(FennicApi, AMaskedHeaderDoesNotFollowARedirectToAnotherHost) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::RawHttpServer other([](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("elsewhere")); });
  RawApiTest t(db, [&](test::RawHttpServer::Exchange& x) {
    x.Send(test::HttpAnswer("", 302, {"Location: " + other.Url("/take", "localhost")}));
  });
  for (const char* header : {"x-api-key=k-91", "Private-Token=k-91", "X-Auth-Token=k-91"}) {
    SCOPED_TRACE(header);
    const std::string got = t.Call("d1", t.server.Url("/go"), "get", header);
    EXPECT_NE(got.find("is refused: it would take the request's body or credentials to another host"),
              std::string::npos)
        << got;
    EXPECT_EQ(t.Column("d1", "status"), "Fail");
    db.Exec("delete from znapijobdetails");
  }
  EXPECT_TRUE(other.Heads().empty());
  // The redirect of a call whose headers are no credentials is followed.
  EXPECT_EQ(t.Call("d2", t.server.Url("/go"), "get", "x-source=erp"), "elsewhere\n");
  ASSERT_EQ(other.Heads().size(), 1u);
}

// The headers a call sets are for the origin it names: a redirect followed to another host, or
// to another port of the same host, carries none of them (key headers that no mask names among
// them), nor does a hop after it; one within the origin carries them all. The servers keep what
// they received.
TEST(FennicApi, ARedirectToAnotherOriginCarriesNoneOfTheCallsHeaders) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::RawHttpServer other([](test::RawHttpServer::Exchange& x) {
    if (x.Path() == "/on") {
      x.Send(test::HttpAnswer("", 302, {"Location: /take"}));
    } else {
      x.Send(test::HttpAnswer("elsewhere"));
    }
  });
  RawApiTest t(db, [&](test::RawHttpServer::Exchange& x) {
    const std::string path = x.Path();
    if (path == "/here") return void(x.Send(test::HttpAnswer("here")));
    const std::string to = path == "/same"   ? "/here"
                           : path == "/host" ? other.Url("/take", "localhost")
                                             : other.Url("/on");
    x.Send(test::HttpAnswer("", 302, {"Location: " + to}));
  });
  const std::string headers =
      "X-Subscription-Key=sub-5150,X-Api-Token=tok-5150,X-Token=xt-5150,x-source=erp,accept=application/xml,"
      "contenttype=text/plain";
  const std::vector<std::string> own = {"X-Subscription-Key: sub-5150", "X-Api-Token: tok-5150", "X-Token: xt-5150",
                                        "x-source: erp", "Accept: application/xml", "Content-Type: text/plain",
                                        "Cache-Control: no-cache"};
  EXPECT_EQ(t.Call("o1", t.server.Url("/same"), "get", headers), "here\n");
  ASSERT_EQ(t.server.Heads().size(), 2u);
  for (const std::string& h : own) EXPECT_NE(t.server.Heads()[1].find(h), std::string::npos) << h;
  struct Case {
    const char* what;
    const char* path;
    size_t heads;  // what the other server received
  } const cases[] = {{"another host", "/host", 1}, {"another port, then a hop within it", "/port", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.Call("o2", t.server.Url(c.path), "get", headers), "elsewhere\n");
    ASSERT_EQ(other.Heads().size(), c.heads);
    for (const std::string& head : other.Heads())
      for (const std::string& h : own) EXPECT_EQ(head.find(h), std::string::npos) << h << " in " << head;
  }
}

// Secrets in a JSON or form body and in the answer: the log row holds "***" for them, the
// server and the caller get them whole.
TEST(FennicApi, SecretsInBodiesAndAnswersAreMaskedInTheLog) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(db, [](test::RawHttpServer::Exchange& x) {
    if (x.Path() == "/form") return (void)x.Send(test::HttpAnswer("access_token=at-5&token_type=bearer"));
    x.Send(
        test::HttpAnswer("{\"access_token\": \"at-3\", \"nested\": {\"Refresh_Token\": [\"rt-7\", 1]}, "
                         "\"token_type\": \"bearer\", \"n\": 2}"));
  });
  struct Case {
    const char* id;
    const char* path;
    std::string headers, request;
    const char* requestLogged;
    const char* answerLogged;
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      {"j1",
       "/json",
       "",
       "{\"user\":\"u-1\",\"password\":\"p-1\",\"client_secret\" : \"c\\\"s-2\",\"pin\":7}",
       "{\"user\":\"u-1\",\"password\":\"***\",\"client_secret\" : \"***\",\"pin\":7}",
       "{\"access_token\": \"***\", \"nested\": {\"Refresh_Token\": \"***\"}, \"token_type\": \"bearer\", \"n\": 2}",
       {"p-1", "s-2", "at-3", "rt-7"}},
      {"j2",
       "/json",
       "",
       "[{\"secret\": 12345, \"a\": [1, {\"pwd\": null}]}]",
       "[{\"secret\": \"***\", \"a\": [1, {\"pwd\": \"***\"}]}]",
       nullptr,
       {"12345"}},
      {"j3",
       "/form",
       "contenttype=application/x-www-form-urlencoded",
       "grant_type=password&username=u&password=p-4&client_secret=cs-4",
       "grant_type=password&username=u&password=***&client_secret=***",
       "access_token=***&token_type=bearer",
       {"p-4", "cs-4", "at-5"}},
      {"j4", "/json", "private-token=pt-6", "{}", "{}", nullptr, {"pt-6", "at-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string answer = t.Call(c.id, t.server.Url(c.path), "post", c.headers, c.request);
    EXPECT_EQ(t.Column(c.id, "status"), "Success") << answer;
    EXPECT_EQ(t.Column(c.id, "requeststr"), c.requestLogged);
    if (c.answerLogged) EXPECT_EQ(t.Column(c.id, "responsestr"), c.answerLogged);
    const std::string row = t.Row(c.id);
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(row.find(secret), std::string::npos) << secret << " in " << row;
      for (const std::string& l : t.trace) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
  }
  EXPECT_EQ(t.Column("j4", "header"), "private-token=***");
  // The server got the body whole, and the caller the answer.
  EXPECT_NE(t.server.Heads()[3].find("\r\nprivate-token: pt-6"), std::string::npos) << t.server.Heads()[3];
  EXPECT_NE(t.Call("j5", t.server.Url("/json"), "post", "", "{}").find("\"at-3\""), std::string::npos);
}

// Only what the program sends is a secret of the session: a masked value of the answer, or of
// the request shorter than 4 characters, is masked in the log row and no later trace line, error
// log entry or job status loses the word.
TEST(FennicApi, OnlyMaskedValuesTheCallSendsBecomeSecrets) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  RawApiTest t(db, [](test::RawHttpServer::Exchange& x) {
    const std::string path = x.Path();
    x.Send(test::HttpAnswer(path == "/e" ? "{\"token\":\"e\"}" : "{\"token\":\"found\"}"));
  });
  struct Case {
    const char* id;
    const char* path;
    std::string headers, request;
    const char* column;
    const char* logged;
    std::string word;
    bool secret;
  };
  const Case cases[] = {
      {"s1", "/e", "", "{}", "responsestr", "{\"token\":\"***\"}", "e", false},
      {"s2", "/found", "", "{}", "responsestr", "{\"token\":\"***\"}", "found", false},
      {"s3", "/e", "", "{\"password\":\"abc\"}", "requeststr", "{\"password\":\"***\"}", "abc", false},
      {"s4", "/e", "x-api-key=k\xC3\xA9y", "{}", "header", "x-api-key=***", "k\xC3\xA9y", false},
      {"s5", "/e", "", "{\"password\":\"abcd\"}", "requeststr", "{\"password\":\"***\"}", "abcd", true},
      {"s6", "/e", "x-api-key=k-long", "{}", "header", "x-api-key=***", "k-long", true},
  };
  TDoDebug& debug = *t.pg.gf().DoDebug;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(t.Call(c.id, t.server.Url(c.path), "post", c.headers, c.request).substr(0, 10), "{\"token\":\"");
    EXPECT_EQ(t.Column(c.id, c.column), c.logged);
    const std::string line = "Error-Field " + c.word + " of the record";
    EXPECT_EQ(debug.Redact(line), c.secret ? "Error-Field *** of the record" : line);
    debug.Log(line);
    const std::string log = t.pg.ErrorLog();
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), debug.Redact(line) + "\n");
  }
}

// A request and an answer of sixteen thousand masked members each: the call, its log row and
// a later error-log line are written well within the guard, each value masked.
TEST(FennicApi, ManyMaskedMembersAreLoggedQuickly) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  // {"name":"<prefix>0-z",...}, or with every value "***" when no prefix is given
  const auto members = [](const char* name, const char* prefix) {
    std::string json = "{";
    for (int i = 0; i < 16000; ++i) {
      json += std::string(i ? "," : "") + "\"" + name + "\":\"";
      json += prefix ? prefix + std::to_string(i) + "-z\"" : std::string("***\"");
    }
    return json + "}";
  };
  const std::string answer = members("token", "t-");
  RawApiTest t(db, [&](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer(answer)); });
  const std::string request = members("password", "p-");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.Call("q1", t.server.Url("/many"), "post", "", request), answer);
  t.pg.gf().DoDebug->Log("Error-Field t-7-z p-7-z");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(t.Column("q1", "status"), "Success");
  EXPECT_EQ(t.Column("q1", "requeststr"), members("password", nullptr));
  EXPECT_EQ(t.Column("q1", "responsestr"), members("token", nullptr));
  const std::string row = t.Row("q1");
  EXPECT_EQ(row.find("-z"), std::string::npos) << row.substr(0, 200);
  const std::string log = t.pg.ErrorLog();
  EXPECT_NE(log.find("Error-Field t-7-z ***\n"), std::string::npos) << log;
}

// A GET answer of 64 MiB in lines is held once on its way to the result and its log row: the
// call, in a child with a connection of its own, peaks within three and a half times the answer
// (the answer as the result, the log row's text and the database client's message holding it),
// no copy per step.
TEST(FennicApi, AnAnswerIsHeldOnceOnItsWay) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  constexpr std::size_t kAnswerBytes = 64u << 20;
  std::string answer;
  answer.reserve(kAnswerBytes);
  while (answer.size() < kAnswerBytes) answer += "line of an answer " + std::to_string(answer.size()) + "\r\n";
  const std::string sent = test::HttpAnswer(answer);
  RawApiTest t(db, [&](test::RawHttpServer::Exchange& x) { x.Send(sent); });
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        test::PgFennic own(db);
        own.gf().ZnProps.LoadXml("<root/>");
        own.gf().LocalProps = own.gf().ZnProps.Root();
        const std::string result = own.eval->ExecuteAPI("big", t.server.Url("/big"), "svc", "get", "", "", "", "act1", "");
        return std::to_string(result.size());
      },
      120);
  std::printf("GET answer of 64 MiB: peak %llu MiB above the start, %.2f s of processor time\n",
              static_cast<unsigned long long>((run.PeakBytes - run.StartBytes) >> 20), run.CpuSeconds);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, std::to_string(answer.size() - std::count(answer.begin(), answer.end(), '\r')));
  EXPECT_EQ(t.Column("big", "length(responsestr)"), run.Text);
  EXPECT_LT(run.PeakBytes - run.StartBytes, test::ResidentBound(7 * kAnswerBytes / 2)) << run.Why();
}

// Inside an evaluation an answer is read only as far as the evaluation has room for it: past the
// room the call fails naming the budget's bytes, its log row says so, and the process never held
// the answer. The same answer within the room is the result.
TEST(FennicApi, AnAnswerPastTheEvaluationsRoomIsRefusedAsItIsRead) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  constexpr std::size_t kAnswerBytes = 64u << 20;
  const std::string sent = test::HttpAnswer(std::string(kAnswerBytes, 'a'));
  RawApiTest t(db, [&](test::RawHttpServer::Exchange& x) { x.Send(sent); });
  struct Case {
    std::uint64_t budget;
    std::string outcome;
  } const cases[] = {
      {8u << 20, "An evaluation builds or copies at most 8388608 bytes of values (maxevalbytes)"},
      {256u << 20, std::to_string(kAnswerBytes) + " bytes"},
  };
  int call = 0;
  for (const Case& c : cases) {
    const std::string id = "big" + std::to_string(++call);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        2ull << 30,
        [&]() -> std::string {
          test::PgFennic own(db);
          own.gf().ZnProps.LoadXml("<root/>");
          own.gf().LocalProps = own.gf().ZnProps.Root();
          own.eval->SetBudget(TEvalBudget{10'000'000, c.budget});
          own.eval->RegisterVar("u", 'c', t.server.Url("/big"));
          if (!own.eval->Evaluate("executeapi({" + id + "}, u, {svc}, {post}, {}, {}, {}, {act1}, {})"))
            return own.eval->ErrorMsg;
          return std::to_string(own.eval->Value.size()) + " bytes";
        },
        120);
    ASSERT_TRUE(run.Finished()) << run.Why();
    EXPECT_EQ(run.Text.substr(0, c.outcome.size()), c.outcome) << run.Text;
    if (c.budget < kAnswerBytes) {
      EXPECT_LT(run.PeakBytes - run.StartBytes, 32ull << 20) << run.Why();
      EXPECT_EQ(t.Column(id, "status"), "Fail");
      const std::string logged = t.Column(id, "responsestr");
      EXPECT_EQ(logged.rfind("The answer is longer than the ", 0), 0u) << logged;
      EXPECT_NE(logged.find(" bytes the evaluation has left (maxevalbytes)"), std::string::npos) << logged;
    } else {
      EXPECT_EQ(t.Column(id, "status"), "Success");
    }
  }
}

}  // namespace
}  // namespace qrv
