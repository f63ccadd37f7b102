// The HTTP client against the loopback HTTPS/HTTP peer of scripts/servers.sh: redirects that
// would carry a body or credentials to another host, or leave https, are refused, and answers
// are capped.
#include "session/uHttpTransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace qrv
