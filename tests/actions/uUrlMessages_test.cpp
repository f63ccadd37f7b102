// Every message that names a URL names it without its user information and its query: the
// remote call (service description and service), the FTP tasks, the API calls with their log
// table (the mail server: tests/mail/uSmtpClient_test.cpp), each with a URL "sam:Pw-...@host/...?key=Q-..." against the real
// loopback peers. Neither word may appear in a result, the error log, a trace line or a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
#include "session/uBase64.h"
#include "session/uFtpClient.h"
#include "session/uHttpTransport.h"

namespace qrv {
namespace {

const char* kApiLogDdl =
    "create table znapijobdetails (jobid varchar(50), requestid varchar(50), url varchar(500), "
    "servicename varchar(50), method varchar(10), requeststr text, params varchar(2000), "
    "header varchar(2000), responsestr text, status varchar(20), starttime timestamp, endtime timestamp, "
    "schjobid varchar(50), sessionid varchar(30), username varchar(50), context varchar(10), "
    "act_script_name varchar(50), bparams text)";

class UrlMessagesTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    QRV_REQUIRE_HTTP(url);
    QRV_REQUIRE_FTP(ftpPeer);
    http = url;
    ftp = ftpPeer;
    ActionPgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec(kApiLogDdl);
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
  }
  // http://127.0.0.1:port
  std::string HostPort() const { return http.substr(std::string("http://").size()); }
  // The URL of `path` on the HTTP peer with the user information and query of `tag`.
  std::string Secret(const std::string& tag, const std::string& path) const {
    return "http://sam:Pw-" + tag + "@" + HostPort() + path + "?key=Q-" + tag;
  }
  // A service description whose port's address is `address`.
  std::string Wsdl(const std::string& name, const std::string& address) {
    const std::string file = Dir() + name;
    WriteStringToFile(file, "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
                            "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" targetNamespace=\"http://t.org/\">"
                            "<service name=\"Service\"><port name=\"ServiceSoap\" binding=\"b\">"
                            "<soap:address location=\"" + address + "\"/></port></service></definitions>");
    return file;
  }
  // The remote call of `wsdl` with the request <q>`request`</q>.
  XmlNode Call(const std::string& wsdl, const std::string& request = "1") {
    return Node("<prm><lines><l0>&lt;q&gt;" + request + "&lt;/q&gt;</l0></lines><name>" + wsdl + "</name></prm>");
  }
  // Everything the run wrote: the error log, the trace and the API log table.
  std::string Written() {
    std::string all = s->ErrorLog();
    for (const std::string& l : s->trace) all += l + "\n";
    all += db->Scalar("select coalesce(string_agg(t::text, '|'), '') from znapijobdetails t");
    return all;
  }
  // The message of one path: it names the URL as `shown` and holds neither word of `tag`.
  void Expect(const std::string& what, const std::string& tag, const std::string& message,
              const std::string& shown) {
    SCOPED_TRACE(what);
    EXPECT_NE(message, "");
    if (!shown.empty()) EXPECT_NE(message.find(shown), std::string::npos) << message;
    for (const std::string& word : {"Pw-" + tag, "Q-" + tag}) {
      EXPECT_EQ(message.find(word), std::string::npos) << message;
      const std::string written = Written();
      EXPECT_EQ(written.find(word), std::string::npos) << written;
    }
  }

  std::string http;
  test::FtpPeer ftp;
};

TEST_F(UrlMessagesTest, NoMessageNamesAUrlWithItsUserInformationOrQuery) {
  // The remote call: its service description, then the service its description names.
  Expect("description answering 404", "d1", act->doXCall(Call(Secret("d1", "/status/404")), 1, ""),
         "The service description " + http + "/status/404 cannot be read: HTTP status 404");
  Expect("description not reached", "d2",
         act->doXCall(Call("http://sam:Pw-d2@127.0.0.1:1/x.wsdl?key=Q-d2"), 1, ""), "http://127.0.0.1:1/x.wsdl");
  Expect("service answering 404", "s1", act->doXCall(Call(Wsdl("s1.wsdl", Secret("s1", "/status/404"))), 1, ""),
         "The service at " + http + "/status/404 answered with HTTP status 404");
  Expect("service answering no envelope", "s2", act->doXCall(Call(Wsdl("s2.wsdl", Secret("s2", "/lines"))), 1, ""),
         "The answer of the service at " + http + "/lines is not a SOAP envelope");
  // A fault whose text quotes the request as the server saw it (the test service answers the
  // fault the request names).
  const std::string quoted = Secret("s4", "/soap/Service.asmx");
  Expect("service answering a fault quoting its address", "s4",
         act->doXCall(Call(Wsdl("s4.wsdl", quoted), "&lt;fault&gt;cannot serve POST " + quoted + "&lt;/fault&gt;"), 1, ""),
         "cannot serve POST http://***@" + HostPort() + "/soap/Service.asmx?***");
  Expect("service not reached", "s3",
         act->doXCall(Call(Wsdl("s3.wsdl", "http://sam:Pw-s3@127.0.0.1:1/Service.asmx?key=Q-s3")), 1, ""),
         "http://127.0.0.1:1/Service.asmx");

  // The FTP tasks: a server without TLS, and one not reached.
  TFtpClient client;
  client.CaFile = ftp.ca;
  act->ftp = &client;
  WriteStringToFile(Dir() + "up.txt", "up");
  const auto ftpTask = [&](const std::string& address) {
    return Node("<prm><ftpaddress>" + address + "</ftpaddress><username>" + ftp.user + "</username><password>" +
                ftp.password + "</password><sfilepath>" + Dir() + "up.txt</sfilepath><tfilepath>up.txt</tfilepath>"
                "<Load>upload</Load></prm>");
  };
  ASSERT_FALSE(ftp.plainPort.empty()) << "no plain FTP peer (QRV_FTP_PLAIN_PORT)";
  Expect("ftp server without TLS", "f1", act->doFtpJob(ftpTask("ftp://sam:Pw-f1@" + ftp.host + ":" + ftp.plainPort)),
         "The FTP server ftp://" + ftp.host + ":" + ftp.plainPort + " offers no TLS");
  Expect("ftp server not reached", "f2", act->doFtpJob(ftpTask("ftp://sam:Pw-f2@127.0.0.1:1/?key=Q-f2")), "");
  const std::string del = act->doftpfiledel(Node("<prm><ftpaddress>ftp://sam:Pw-f3@127.0.0.1:1</ftpaddress><username>" +
                                                 ftp.user + "</username><password>x</password><sfilepath>/</sfilepath>"
                                                 "<filename>a.txt</filename></prm>"));
  Expect("ftp delete not reached", "f3", del, "");

  // The API calls: failures of the call itself and the log row of each.
  TFennicEVAL& e = *act->CoreParser;
  const auto api = [&](const std::string& id, const std::string& url) {
    return e.ExecuteAPI(id, url, "svc", "get", "", "", "", "act1", "");
  };
  Expect("api answering 404", "a1", api("a1", Secret("a1", "/status/404")), "");
  Expect("api not reached", "a2", api("a2", "http://sam:Pw-a2@127.0.0.1:1/x?key=Q-a2"), "");
  Expect("api redirect refused", "a3",
         api("a3", "http://sam:Pw-a3@" + HostPort() + "/goto?http%3A%2F%2Fsam%3APw-a3b%40127.0.0.2%3A1%2Fx%3Fkey%3DQ-a3"),
         "The redirect from " + http + "/goto to http://127.0.0.2:1/x is refused");
  e.RegisterVar("Qrv_RequestTimeOut", 'c', "300");
  Expect("api read time-out", "a4", api("a4", Secret("a4", "/slow/3000")),
         "The call to " + http + "/slow/3000 timed out");
  e.RegisterVar("Qrv_RequestTimeOut", 'c', "");
  gf().ZnProps.LoadXml("<root><httpmaxbodybytes>10</httpmaxbodybytes></root>");
  gf().LocalProps = gf().ZnProps.Root();
  Expect("api answer too long", "a5", api("a5", Secret("a5", "/big/100")),
         "The answer of " + http + "/big/100 is longer than the limit");
  EXPECT_EQ(db->Scalar("select url from znapijobdetails where requestid = 'a1'"), http + "/status/404");

}

// A server's text quoting the log-in of the URL, as written (percent-encoded) or as sent
// (decoded), or one parameter of a query of three: no spelling of it leaves the call, neither in
// the call's result nor in the error log, the trace or the API log. Each case has secrets of its
// own ("Pw%2D7<nn>", "Q-7<nn>", none inside another), so that a secret an earlier case registered
// hides nothing here.
TEST_F(UrlMessagesTest, NoSpellingOfAUrlsSecretsLeavesTheCall) {
  QRV_REQUIRE_HTTPS(tls);
  const auto tag = [](int n) { return std::to_string(10 + n); };
  const auto login = [&](int n) { return "sam:Pw%2D7" + tag(n) + "@"; };
  const auto query = [&](int n) { return "?a=one1&key=Q-7" + tag(n) + "&c=three"; };
  const auto check = [&](const std::string& what, int n, const std::string& result, const std::string& shown) {
    SCOPED_TRACE(what);
    EXPECT_NE(result.find(shown), std::string::npos) << result;
    const std::string written = Written();
    const std::string t = tag(n);
    for (const std::string& word : {"Pw%2D7" + t, "Pw-7" + t, "Q-7" + t, "Q%2D7" + t, EncodeBase64("sam:Pw-7" + t)}) {
      EXPECT_EQ(result.find(word), std::string::npos) << word << " in " << result;
      EXPECT_EQ(written.find(word), std::string::npos) << word << " in " << written;
    }
  };
  // The remote call: the service answers with a fault whose text the request names.
  const auto xcall = [&](const std::string& wsdl, const std::string& quoted) {
    return act->doXCall(Call(wsdl, "&lt;fault&gt;cannot serve " + quoted + "&lt;/fault&gt;"), 1, "");
  };
  const auto service = [&](int n, const std::string& q) {
    std::string address = "http://" + login(n) + HostPort() + "/soap/Service.asmx" + q;
    for (size_t p = 0; (p = address.find('&', p)) != std::string::npos; p += 5) address.replace(p, 1, "&amp;");
    return Wsdl("s" + tag(n) + ".wsdl", address);
  };
  check("the log-in as sent", 1, xcall(service(1, query(1)), "sam:Pw-711"), "cannot serve ***");
  check("the log-in as written", 2, xcall(service(2, query(2)), "sam:Pw%2D712"), "cannot serve ***");
  check("the password alone", 3, xcall(service(3, query(3)), "Pw-713 refused"), "cannot serve *** refused");
  check("one parameter of three", 4, xcall(service(4, query(4)), "key=Q-714"), "cannot serve ***");
  check("one value of three", 5, xcall(service(5, query(5)), "Q-715 refused"), "cannot serve *** refused");
  check("a value as written", 6, xcall(service(6, "?a=one1&key=Q%2D716&c=three"), "Q%2D716"), "cannot serve ***");
  check("a value as sent", 7, xcall(service(7, "?a=one1&key=Q%2D717&c=three"), "Q-717"), "cannot serve ***");
  // The service description's own address, quoted by the service its description names.
  check("the description's log-in", 8,
        xcall("http://" + login(8) + HostPort() + "/soap/Service.asmx" + query(8) + "&WSDL", "sam:Pw-718"),
        "cannot serve ***");

  // The API call: the server refuses, quoting in its status line the log-in it was sent or one
  // parameter of the query as it received them.
  TFennicEVAL& e = *act->CoreParser;
  const std::string peer = tls.url.substr(std::string("https://").size());
  const auto api = [&](int n, const std::string& path) {
    return e.ExecuteAPI("a" + tag(n), "https://" + login(n) + peer + path + query(n), "svc", "get", "", "", "", "act1",
                        "");
  };
  gf().ZnProps.LoadXml("<root><httpcafile>" + tls.ca + "</httpcafile></root>");
  gf().LocalProps = gf().ZnProps.Root();
  check("the api's log-in", 9, api(9, "/refuse/login"), "HTTP/1.1 403 no account ***");
  check("the api's parameter", 10, api(10, "/refuse/param/key"), "HTTP/1.1 403 bad ***");
  EXPECT_EQ(db->Scalar("select status from znapijobdetails where requestid = 'a20'"), "Fail");
  // A server that echoes what it got: its answer is the call's result, and the log row holds
  // none of the URL's secrets.
  const std::string echoed = api(11, "/echo");
  EXPECT_NE(echoed.find("key=Q-721"), std::string::npos) << echoed;
  check("the api's answer in the log", 11, "", "");
  EXPECT_EQ(db->Scalar("select status from znapijobdetails where requestid = 'a21'"), "Success");
}

// Every spelling of a URL's secrets, and none of its short values on their own.
TEST(UrlSecrets, KnowsEverySpellingOfThePasswordAndOfEachParameter) {
  const std::vector<std::string> got = UrlSecrets("http://sam:Pw%2D77@host/S.asmx?a=1&key=Q%2D77&c=x+y+z#top");
  const auto has = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) != got.end(); };
  for (const std::string& s : {std::string("Pw%2D77"), std::string("Pw-77"), EncodeBase64("sam:Pw-77"),
                               std::string("a=1&key=Q%2D77&c=x+y+z#top"),
                               std::string("a=1&key=Q-77&c=x y z#top"), std::string("key=Q%2D77"),
                               std::string("key=Q-77"), std::string("Q%2D77"), std::string("Q-77"),
                               std::string("c=x+y+z"), std::string("x+y+z"), std::string("x y z")})
    EXPECT_TRUE(has(s)) << s;
  for (const std::string& s : {"1", "a=1", "sam", "top"}) EXPECT_FALSE(has(s)) << s;
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i - 1].size(), got[i].size()) << "the longest first";
  EXPECT_EQ(WithoutUrlSecrets("sam:Pw%2D77 / sam:Pw-77 / key=Q-77 / Q%2D77 / a=1", "http://sam:Pw%2D77@h/?a=1&key=Q%2D77"),
            "*** / *** / *** / *** / a=1");
}

// The user information ends at the authority's last "@": a password holding one unencoded is
// still taken off whole.
TEST(LoggedUrl, TakesOffTheWholeUserInformationAndTheQuery) {
  EXPECT_EQ(LoggedUrl("http://sam:P@ss@host:8/p?k=v"), "http://host:8/p");
  EXPECT_EQ(UrlPassword("http://sam:P@ss@host:8/p?k=v"), "P@ss");
  EXPECT_EQ(LoggedUrl("http://host/p@x?k=v"), "http://host/p@x");
  EXPECT_EQ(LoggedUrl("sam:Pw@host?k=v"), "host");
  EXPECT_EQ(WithoutUrlSecrets("cannot reach sam:Pw@host (k=v)", "http://sam:Pw@host/?k=v"), "cannot reach ***@host (***)");
}

}  // namespace
}  // namespace qrv
