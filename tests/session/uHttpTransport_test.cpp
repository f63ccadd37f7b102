// The HTTP client against the loopback HTTPS/HTTP peer of scripts/servers.sh: redirects that
// would carry a body or credentials to another host, or leave https, are refused, and answers
// are capped.
#include "session/uHttpTransport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "support/HangGuard.h"
#include "support/RawHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

std::string ErrorOf(const THttpRequest& r) {
  try {
    return "answered: " + HttpTransfer(r).Body;
  } catch (const EHttpError& e) {
    return e.what();
  }
}

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
};

TEST_F(HttpTransportTest, RedirectsThatWouldLeakAreRefused) {
  QRV_REQUIRE_HTTPS(peer);
  QRV_REQUIRE_HTTP(plain);
  const std::string plainPort = plain.substr(plain.rfind(':') + 1);
  const std::string otherHost = "http://localhost:" + plainPort;  // the same peer by another name
  struct Case {
    const char* what;
    std::string url;
    bool body;
    std::string header;
    const char* outcome;  // a part of the error, or of the answer after "answered: "
  };
  const Case cases[] = {
      {"https to http", peer.url + "/goto?" + plain + "/echo", false, "", "it leaves https for http"},
      {"a body to another host", plain + "/goto?" + otherHost + "/echo", true, "",
       "it would take the request's body or credentials to another host"},
      {"a token to another host", plain + "/goto?" + otherHost + "/echo", false, "Authorization: Bearer t-1",
       "it would take the request's body or credentials to another host"},
      {"a cookie to another port", plain + "/goto?" + peer.url + "/echo", false, "Cookie: sid=1",
       "it would take the request's body or credentials to another host"},
      {"a URL password to another host",
       "http://u:pw@127.0.0.1:" + plainPort + "/goto?" + otherHost + "/echo", false, "",
       "it would take the request's body or credentials to another host"},
      {"to another scheme", plain + "/goto?ftp://127.0.0.1/x", false, "", "it leaves http(s)"},
      {"a plain GET to another host", plain + "/goto?" + otherHost + "/echo", false, "", "answered: {"},
      {"a POST on the same host", plain + "/goto?" + plain + "/echo", true, "", "\"method\": \"POST\""},
      {"a token on the same host", peer.url + "/goto?" + peer.url + "/echo", false, "Authorization: Bearer t-2",
       "Bearer t-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpRequest r;
    r.Url = c.url;
    r.CaFile = peer.ca;
    r.MaxRedirects = 5;
    if (c.body) {
      r.Method = "POST";
      r.Body = "secret=1";
    }
    if (!c.header.empty()) r.Headers.push_back(c.header);
    const std::string got = ErrorOf(r);
    EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
  }
}

TEST_F(HttpTransportTest, AnAnswerOverTheLimitFailsNamingIt) {
  QRV_REQUIRE_HTTPS(peer);
  struct Case {
    std::uint64_t limit;
    int size;
    const char* outcome;
  };
  const Case cases[] = {
      {1000, 1001, "is longer than the limit httpmaxbodybytes = 1000 bytes"},
      {1000, 1000, "answered: xxx"},
      {kDefaultMaxHttpBodyBytes, 300000, "answered: xxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    THttpRequest r;
    r.Url = peer.url + "/big/" + std::to_string(c.size);
    r.CaFile = peer.ca;
    r.MaxBodyBytes = c.limit;
    const std::string got = ErrorOf(r);
    EXPECT_NE(got.find(c.outcome), std::string::npos) << got.substr(0, 200);
  }
}

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A server that takes the request and never answers, and one that announces a long answer and
// sends a byte now and then: each call ends by the limit it hits, soon after it, naming it.
TEST_F(HttpTransportTest, StalledAndTricklingServersEndByTheirLimit) {
  test::RawHttpServer server([](test::RawHttpServer::Exchange& x) {
    if (x.Path() == "/stall") return x.Stall();
    x.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    while (x.Wait(milliseconds(1500)) && x.Send("x")) {
    }
  });
  struct Case {
    const char* what;
    const char* path;
    long timeoutMs, readTimeoutMs, lowSpeedSec;
    long withinMs;
    const char* names;
  };
  const Case cases[] = {
      {"stalled, total time-out", "/stall", 2000, 0, 0, 2000, "(time-out 2000 ms)"},
      {"stalled, read time-out", "/stall", 60000, 1000, 0, 1000, "(read time-out 1000 ms)"},
      {"stalled, low-speed limit", "/stall", 60000, 0, 2, 2000, "(low-speed limit: 1 byte/s for 2 s)"},
      {"trickling, low-speed limit", "/trickle", 60000, 0, 3, 3000, "(low-speed limit: 1 byte/s for 3 s)"},
      {"trickling, total time-out", "/trickle", 2500, 0, 0, 2500, "(time-out 2500 ms)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpRequest r;
    r.Url = server.Url(c.path);
    r.TimeoutMs = c.timeoutMs;
    r.ReadTimeoutMs = c.readTimeoutMs;
    r.LowSpeedTimeSec = c.lowSpeedSec;
    const auto start = steady_clock::now();
    const std::string got = ErrorOf(r);
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_NE(got.find(c.names), std::string::npos) << got;
    EXPECT_GE(took, c.withinMs - 100);
    EXPECT_LT(took, c.withinMs + 3000);
  }
}

// A server that answers every request after 1.2 s with a redirect to itself: the call's
// time-out bounds all its hops together, each hop gets what is left of it, and the failure names
// the limit and the redirects followed.
TEST_F(HttpTransportTest, OneTimeOutBoundsTheCallWithAllItsRedirects) {
  test::RawHttpServer server([](test::RawHttpServer::Exchange& x) {
    if (x.Wait(milliseconds(1200))) x.Send(test::HttpAnswer("", 302, {"Location: /again"}));
  });
  struct Case {
    long timeoutMs;
    const char* names;
  };
  const Case cases[] = {
      {2000, "(time-out 2000 ms) after 1 redirect followed"},
      {4000, "(time-out 4000 ms) after 3 redirects followed"},
      {1000, "(time-out 1000 ms)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    THttpRequest r;
    r.Url = server.Url("/first");
    r.TimeoutMs = c.timeoutMs;
    r.MaxRedirects = 15;
    const auto start = steady_clock::now();
    const std::string got = ErrorOf(r);
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_NE(got.find(c.names), std::string::npos) << got;
    EXPECT_GE(took, c.timeoutMs - 100);
    EXPECT_LT(took, c.timeoutMs + 1000);
  }
}

// Every message naming a URL names it without the user name, password and query, which may
// hold credentials.
TEST_F(HttpTransportTest, MessagesNameTheUrlWithoutUserAndQuery) {
  test::RawHttpServer other([](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("elsewhere")); });
  test::RawHttpServer server([&](test::RawHttpServer::Exchange& x) {
    if (x.Path().rfind("/stall", 0) == 0) return x.Stall();
    if (x.Path().rfind("/go", 0) == 0)
      return (void)x.Send(test::HttpAnswer("", 302, {"Location: " + other.Url("/there?sig=q-4", "localhost")}));
    if (x.Path().rfind("/loop", 0) == 0) {
      if (x.Wait(milliseconds(600))) x.Send(test::HttpAnswer("", 302, {"Location: /loop?token=q-5"}));
      return;
    }
    x.Send(test::HttpAnswer(std::string(100, 'x')));
  });
  const std::string authority = "127.0.0.1:" + server.Port();
  struct Case {
    const char* what;
    std::string path;
    const char* body;
    long readTimeoutMs, timeoutMs;
    std::uint64_t maxBody;
    std::string names;
  };
  const Case cases[] = {
      {"read time-out", "/stall?key=q-1", nullptr, 300, 0, kDefaultMaxHttpBodyBytes,
       "The call to http://" + authority + "/stall timed out"},
      {"answer limit", "/big?token=q-2", nullptr, 0, 0, 10,
       "The answer of http://" + authority + "/big is longer than"},
      {"refused redirect", "/go?api_key=q-3", "b", 0, 0, kDefaultMaxHttpBodyBytes,
       "The redirect from http://" + authority + "/go to " + other.Url("/there", "localhost") + " is refused"},
      {"time-out between hops", "/loop?x=1", nullptr, 0, 1000, kDefaultMaxHttpBodyBytes, "(time-out 1000 ms)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpRequest r;
    r.Url = "http://sam:pw-0@" + authority + c.path;
    if (c.body) r.Body = c.body;
    r.ReadTimeoutMs = c.readTimeoutMs;
    r.TimeoutMs = c.timeoutMs;
    r.MaxBodyBytes = c.maxBody;
    r.MaxRedirects = 5;
    const std::string got = ErrorOf(r);
    EXPECT_NE(got.find(c.names), std::string::npos) << got;
    for (const char* hidden : {"sam", "pw-0", "q-1", "q-2", "q-3", "q-4", "q-5", "?"})
      EXPECT_EQ(got.find(hidden), std::string::npos) << hidden << " in " << got;
  }
}

// A header name or value from data never adds a header line or ends the head: the request is
// refused before anything is sent, naming the header and never showing its value.
TEST_F(HttpTransportTest, HeadersThatWouldBendTheRequestAreRefused) {
  test::RawHttpServer server([](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("ok")); });
  struct Case {
    std::string header;
    const char* outcome;
  };
  const Case cases[] = {
      {"X-Tenant: acme\r\nX-Injected: yes", "The HTTP header X-Tenant holds a line break or a NUL character"},
      {"X-Tenant: acme\r\n\r\nGET /smuggled HTTP/1.1", "The HTTP header X-Tenant holds a line break"},
      {"X-Tenant: acme\nX-Injected: yes", "The HTTP header X-Tenant holds a line break"},
      {std::string("X-Tenant: ac\0me", 15), "The HTTP header X-Tenant holds a line break or a NUL character"},
      {"X-Bad\r\nName: 1", "The HTTP header X-Bad holds a line break"},
      {"X Tenant: acme", "The HTTP header name \"X Tenant\" is not a token"},
      {" X-Tenant: acme", "is not a token"},
      {"X(Tenant): acme", "is not a token"},
      {": acme", "The HTTP header name \"\" is not a token"},
      {"X-Tenant acme", "An HTTP header line holds no \":\" after its name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    THttpRequest r;
    r.Url = server.Url("/");
    r.Headers = {"X-Fine: 1", c.header};
    const std::string got = ErrorOf(r);
    EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
    EXPECT_EQ(got.find("acme"), std::string::npos) << got;
  }
  EXPECT_TRUE(server.Heads().empty());
  // Token characters and a removed default header pass, and arrive as written.
  THttpRequest r;
  r.Url = server.Url("/");
  r.Headers = {"X-Mark!#$%&'*+.^_`|~9: a b\tc", "Accept:"};
  EXPECT_EQ(ErrorOf(r), "answered: ok");
  ASSERT_EQ(server.Heads().size(), 1u);
  const std::string head = server.Heads()[0];
  EXPECT_NE(head.find("\r\nX-Mark!#$%&'*+.^_`|~9: a b\tc"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept"), std::string::npos) << head;
}

// A header the caller names as a credential is one to the redirect check, whatever its case:
// a redirect that would take it to another host is refused and that host hears nothing.
TEST_F(HttpTransportTest, NamedCredentialHeadersDoNotFollowARedirectElsewhere) {
  test::RawHttpServer other([](test::RawHttpServer::Exchange& x) { x.Send(test::HttpAnswer("arrived")); });
  test::RawHttpServer first([&](test::RawHttpServer::Exchange& x) {
    const std::string to = x.Path() == "/same" ? "/here" : other.Url("/there", "localhost");
    x.Send(x.Path() == "/here" ? test::HttpAnswer("here") : test::HttpAnswer("", 302, {"Location: " + to}));
  });
  struct Case {
    const char* what;
    std::string path, header;
    std::vector<std::string> credentials;
    const char* outcome;
    size_t otherHeads;
  };
  const Case cases[] = {
      {"a named key", "/away", "X-Api-Key: k-1", {"x-api-key"}, "is refused: it would take", 0},
      {"named in another case", "/away", "x-api-key: k-1", {"X-API-KEY"}, "is refused: it would take", 0},
      {"a private token", "/away", "Private-Token: k-1", {"x-api-key", "private-token"}, "is refused", 0},
      {"an empty value carries nothing", "/away", "X-Api-Key:", {"x-api-key"}, "answered: arrived", 1},
      {"a header not named", "/away", "X-Trace: 1", {"x-api-key"}, "answered: arrived", 1},
      {"the same host", "/same", "X-Api-Key: k-1", {"x-api-key"}, "answered: here", 0},
  };
  size_t heard = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpRequest r;
    r.Url = first.Url(c.path);
    r.MaxRedirects = 5;
    r.Headers = {c.header};
    r.CredentialHeaders = c.credentials;
    const std::string got = ErrorOf(r);
    EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
    heard += c.otherHeads;
    EXPECT_EQ(other.Heads().size(), heard);
  }
  for (const std::string& h : other.Heads()) EXPECT_EQ(h.find("k-1"), std::string::npos) << h;
}

// The trusted roots are read by the file unit and given to curl as bytes: a CA file that is a FIFO
// fails the call at once (curl given the name would wait on it), a link to the bundle serves.
TEST_F(HttpTransportTest, TheTrustedRootsAreReadAsARegularFileOnly) {
  QRV_REQUIRE_HTTPS(peer);
  test::TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "ca.pem").c_str(), 0600), 0);
  std::filesystem::create_symlink(peer.ca, dir / "link.pem");
  for (const std::string ca : {dir / "ca.pem", dir / "link.pem"}) {
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      THttpRequest r;
      r.Url = peer.url + "/echo";
      r.CaFile = ca;
      return ErrorOf(r);
    });
    EXPECT_TRUE(run.Returned) << ca << ": " << run.Text;
    if (ca.ends_with("ca.pem"))
      EXPECT_NE(run.Text.find("The trusted roots cannot be read"), std::string::npos) << run.Text;
    else
      EXPECT_NE(run.Text.find("answered: "), std::string::npos) << run.Text;
  }
}

}  // namespace
}  // namespace qrv
