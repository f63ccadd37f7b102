// Every message that names a URL names it without its user information and its query: the
// remote call (service description and service), the FTP tasks, the API calls with their log
// table (the mail server: tests/mail/uSmtpClient_test.cpp), each with a URL "sam:Pw-...@host/...?key=Q-..." against the real
// loopback peers. Neither word may appear in a result, the error log, a trace line or a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"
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
