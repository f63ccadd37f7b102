#include "session/xcallservice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>

#include "platform/uOwnFiles.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"
#include "support/InChild.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace qrv {
namespace {

namespace fs = std::filesystem;

struct HttpRequest {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "text/xml; charset=utf-8";
};

// A one-thread HTTP/1.1 server on a loopback port; each connection carries one request.
class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<HttpRequest> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      HttpRequest req;
      if (Read(c, req)) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          requests_.push_back(req);
        }
        const HttpResponse r = handler_(req);
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Status\r\nContent-Type: " + r.contentType +
                          "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" +
                          r.body;
        for (size_t sent = 0; sent < out.size();) {
          const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      close(c);
    }
  }
  static bool Read(int c, HttpRequest& req) {
    std::string data;
    char buf[4096];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
    }
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    first >> req.method >> req.path;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      req.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    const size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    req.body = data.substr(headEnd + 4);
    while (req.body.size() < length) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      req.body.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<HttpRequest> requests_;
};

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/session/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture service description with its soap address pointing at `address`.
std::string Wsdl(const std::string& address) {
  std::string text = Fixture("xcall_service.wsdl");
  for (size_t pos; (pos = text.find("{address}")) != std::string::npos;) text.replace(pos, 9, address);
  return text;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string Answer(const std::string& operation, const std::string& resultXml) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<soap:Body><" + operation + "Response xmlns=\"http://qrv.test/xcall/\">" + resultXml + "</" + operation +
         "Response></soap:Body></soap:Envelope>";
}

const std::string kFault =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
    "<faultstring>Server was unable to process request. ---&gt; Unknown form 'x'</faultstring>"
    "<detail /></soap:Fault></soap:Body></soap:Envelope>";

// A service on loopback: GET of /Service.asmx?WSDL gives the description, POST of
// /Service.asmx runs `soap`.
class SoapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
  }
  void Start(std::function<HttpResponse(const HttpRequest&)> soap) {
    soap_ = std::move(soap);
    server_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& r) {
      if (r.method == "GET" && r.path == "/Service.asmx?WSDL") return HttpResponse{200, Wsdl(server_->Url("/Service.asmx"))};
      if (r.method == "POST" && r.path == "/Service.asmx") return soap_(r);
      return HttpResponse{404, "not found", "text/plain"};
    });
  }
  std::string WsdlUrl() const { return server_->Url("/Service.asmx?WSDL"); }
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ESoapError& e) {
      return e.what();
    }
    return "<no error>";
  }
  HttpRequest LastPost() {
    for (const auto& r : server_->Requests()) {
      if (r.method == "POST") last_ = r;
    }
    return last_;
  }

  std::function<HttpResponse(const HttpRequest&)> soap_;
  std::unique_ptr<LoopbackHttpServer> server_;
  HttpRequest last_;
};

TEST_F(SoapTest, XCallMainSendsASoap11EnvelopeAndReturnsTheResult) {
  const std::string result = "<result status=\"ok\">Gr\xC3\xBC\xC3\x9F" "e &amp; more</result>";
  Start([&](const HttpRequest&) {
    return HttpResponse{200, Answer("XCallMain", "<XCallMainResult>" + Escape(result) + "</XCallMainResult>")};
  });
  const std::string request = "<root><a0 x=\"1\">O'Brien & <Sons></a0></root>";
  auto client = GetServiceSoap(WsdlUrl());
  EXPECT_EQ(client->XCallMain(request), result);
  EXPECT_EQ(GetServiceSoap("HTTP" + WsdlUrl().substr(4))->XCallMain(request), result);

  HttpRequest post = LastPost();
  EXPECT_EQ(post.headers["soapaction"], "\"http://qrv.test/xcall/XCallMain\"");
  EXPECT_EQ(post.headers["content-type"], "text/xml; charset=utf-8");
  EXPECT_EQ(post.body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << post.body;
  EXPECT_EQ(post.body.find(request), std::string::npos) << "request sent unescaped";

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(post.body.c_str())) << post.body;
  const pugi::xml_node env = doc.document_element();
  EXPECT_STREQ(env.name(), "soap:Envelope");
  EXPECT_STREQ(env.attribute("xmlns:soap").value(), "http://schemas.xmlsoap.org/soap/envelope/");
  const pugi::xml_node call = env.child("soap:Body").first_child();
  EXPECT_STREQ(call.name(), "XCallMain");
  EXPECT_STREQ(call.attribute("xmlns").value(), "http://qrv.test/xcall/");
  EXPECT_EQ(std::string(call.child("a").text().get()), request);
}

TEST_F(SoapTest, HelloWorldAndMD5UseTheirOwnActions) {
  Start([](const HttpRequest& r) {
    const bool hello = r.headers.at("soapaction") == "\"http://qrv.test/xcall/HelloWorld\"";
    return HttpResponse{200, hello ? Answer("HelloWorld", "<HelloWorldResult>Hello World</HelloWorldResult>")
                                   : Answer("MD5", "<MD5Result>900150983cd24fb0d6963f7d28e17f72</MD5Result>")};
  });
  auto client = GetServiceSoap(WsdlUrl());
  EXPECT_EQ(client->HelloWorld(), "Hello World");
  pugi::xml_document hello;
  ASSERT_TRUE(hello.load_string(LastPost().body.c_str()));
  const pugi::xml_node call = hello.document_element().child("soap:Body").first_child();
  EXPECT_STREQ(call.name(), "HelloWorld");
  EXPECT_FALSE(call.first_child());

  EXPECT_EQ(client->MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(LastPost().headers["soapaction"], "\"http://qrv.test/xcall/MD5\"");
}

TEST_F(SoapTest, EmptyResultElementGivesEmptyText) {
  Start([](const HttpRequest&) { return HttpResponse{200, Answer("XCallMain", "")}; });
  EXPECT_EQ(GetServiceSoap(WsdlUrl())->XCallMain("<r/>"), "");
}

TEST_F(SoapTest, FaultRaisesItsText) {
  Start([](const HttpRequest&) { return HttpResponse{500, kFault}; });
  auto client = GetServiceSoap(WsdlUrl());
  EXPECT_EQ(ErrorOf([&] { client->XCallMain("<r/>"); }), "Server was unable to process request. ---> Unknown form 'x'");
}

TEST_F(SoapTest, HttpAndFormatErrorsRaise) {
  Start([](const HttpRequest& r) {
    if (r.body.find("<a>404</a>") != std::string::npos) return HttpResponse{404, "no such page", "text/plain"};
    if (r.body.find("<a>500</a>") != std::string::npos) return HttpResponse{500, "<html>error</html>", "text/html"};
    return HttpResponse{200, "this is no xml", "text/plain"};
  });
  auto client = GetServiceSoap(WsdlUrl());
  EXPECT_NE(ErrorOf([&] { client->XCallMain("404"); }).find("HTTP status 404"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { client->XCallMain("500"); }).find("HTTP status 500"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { client->XCallMain("other"); }).find("not a SOAP envelope"), std::string::npos);
}

// The settings' limits of XML hold for the description and for the answer, each refused naming
// the limit.
TEST_F(SoapTest, TheXmlLimitsOfTheSettingsHoldForTheDescriptionAndTheAnswer) {
  std::string many;
  Start([&](const HttpRequest&) { return HttpResponse{200, Answer("XCallMain", "<XCallMainResult>ok</XCallMainResult>" + many)}; });
  TSoapSettings settings;
  settings.xmlLimits.MaxNodes = CountXml(Wsdl(server_->Url("/Service.asmx")), pugi::parse_default).Nodes() - 1;
  for (std::uint64_t i = 0; i <= settings.xmlLimits.MaxNodes; ++i) many += "<x/>";
  EXPECT_EQ(ErrorOf([&] { GetServiceSoap(WsdlUrl(), settings); }),
            "The service description " + server_->Url("/Service.asmx") +
                " holds more nodes than the limit maxxmlnodes = " + std::to_string(settings.xmlLimits.MaxNodes) +
                " (elements, attributes and texts, counted before it is parsed)");
  settings.xmlLimits.MaxNodes += 1;
  auto client = GetServiceSoap(WsdlUrl(), settings);
  EXPECT_NE(ErrorOf([&] { client->XCallMain("<r/>"); }).find("The answer of the service at " + server_->Url("/Service.asmx") +
                                                             " holds more nodes than the limit maxxmlnodes"),
            std::string::npos);
}

// An answer of 240 MiB of "<a/>", within the limit of an answer's bytes, would make the parser
// build about 4 GiB: it is refused by its count of nodes before anything is built, naming the
// limit, while the call holds little more than the answer's own bytes. In a child under a 2 GiB
// cap, as a run's memory may be.
TEST_F(SoapTest, AnAnswerOfTooManyNodesIsRefusedBeforeItIsBuilt) {
  constexpr std::size_t kAnswerBytes = 240u << 20;
  Start([](const HttpRequest&) {
    std::string body;
    body.reserve(kAnswerBytes);
    while (body.size() < kAnswerBytes) body += "<a/>";
    return HttpResponse{200, std::move(body)};
  });
  auto client = GetServiceSoap(WsdlUrl());
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        try {
          return "answered " + client->XCallMain("<r/>");
        } catch (const ESoapError& e) {
          return e.what();
        }
      },
      120);
  std::printf("answer of 240 MiB: peak %llu MiB above the start, %.2f s of processor time\n",
              static_cast<unsigned long long>((run.PeakBytes - run.StartBytes) >> 20), run.CpuSeconds);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "The answer of the service at " + server_->Url("/Service.asmx") +
                          " holds more nodes than the limit maxxmlnodes = 16777216 (elements, attributes and texts, "
                          "counted before it is parsed)");
  EXPECT_LT(run.PeakBytes - run.StartBytes, test::ResidentBound(kAnswerBytes + (64u << 20))) << run.Why();
}

TEST_F(SoapTest, ServiceDescriptionFromAFile) {
  Start([](const HttpRequest&) { return HttpResponse{200, Answer("XCallMain", "<XCallMainResult>ok</XCallMainResult>")}; });
  std::string tmpl = (fs::temp_directory_path() / "qrv_soap_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  const std::string file = dir + "/service.wsdl";
  std::ofstream(file) << Wsdl(server_->Url("/Service.asmx"));
  EXPECT_EQ(GetServiceSoap(file)->XCallMain("<r/>"), "ok");
  EXPECT_EQ(GetServiceSoap("file://" + file)->XCallMain("<r/>"), "ok");
  EXPECT_EQ(GetServiceSoap("FILE://" + file)->XCallMain("<r/>"), "ok");
  fs::remove_all(dir);
}

TEST_F(SoapTest, UnusableServiceDescriptionsRaise) {
  Start([](const HttpRequest&) { return HttpResponse{200, ""}; });
  EXPECT_NE(ErrorOf([&] { GetServiceSoap(server_->Url("/missing?WSDL")); }).find("HTTP status 404"), std::string::npos);
  EXPECT_NE(ErrorOf([] { GetServiceSoap("/no/such/service.wsdl"); }).find("cannot be read"), std::string::npos);
  // A failure names the service without its user, password and query.
  for (const std::string& url : {server_->Url("/missing?key=Q-1"), std::string("http://sam:Pw-9@127.0.0.1:1/x?key=Q-1")}) {
    const std::string error = ErrorOf([&] { GetServiceSoap(url); });
    EXPECT_EQ(error.find("Pw-9"), std::string::npos) << error;
    EXPECT_EQ(error.find("Q-1"), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:"), std::string::npos) << error;
  }

  std::string tmpl = (fs::temp_directory_path() / "qrv_soap_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  std::string noPort = Wsdl("http://127.0.0.1:1/x");
  noPort.replace(noPort.find("<wsdl:port name=\"ServiceSoap\""), 29, "<wsdl:port name=\"OtherSoap\"");
  std::ofstream(dir + "/noport.wsdl") << noPort;
  EXPECT_NE(ErrorOf([&] { GetServiceSoap(dir + "/noport.wsdl"); }).find("no address for port ServiceSoap"), std::string::npos);
  std::ofstream(dir + "/broken.wsdl") << "<wsdl:definitions";
  EXPECT_NE(ErrorOf([&] { GetServiceSoap(dir + "/broken.wsdl"); }).find("is not XML"), std::string::npos);
  fs::remove_all(dir);
}

// A service description from a file is opened once and checked: a device, a FIFO or one of the
// program's own files is refused at once (each case ended by the hang guard), and one over the
// limit is not read.
TEST_F(SoapTest, ServiceDescriptionsThatAreNoPlainDataFilesAreRefusedAtOnce) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_soap_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  ASSERT_EQ(::mkfifo((dir + "/fifo.wsdl").c_str(), 0600), 0);
  std::ofstream(dir + "/own.xml") << Wsdl("http://127.0.0.1:1/x");
  std::ofstream(dir + "/big.wsdl") << Wsdl("http://127.0.0.1:1/x");
  // Registering changes the process's register: in a child only.
  test::RunInChild([&] {
    RegisterOwnFile(dir + "/own.xml");
    struct Case {
      std::string location, refusal;
      std::uint64_t limit;
    } const cases[] = {
        {"/dev/zero", "is not a regular file", 268435456},
        {dir + "/fifo.wsdl", "is not a regular file", 268435456},
        {"file://" + dir + "/fifo.wsdl", "is not a regular file", 268435456},
        {dir + "/own.xml", "one of the program's own files", 268435456},
        {dir + "/big.wsdl", "is larger than 100 bytes", 100},
    };
    for (const Case& c : cases) {
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        TSoapSettings settings;
        settings.maxBodyBytes = c.limit;
        return ErrorOf([&] { GetServiceSoap(c.location, settings); });
      });
      EXPECT_TRUE(run.Returned) << c.location << ": " << run.Text;
      EXPECT_NE(run.Text.find("cannot be read"), std::string::npos) << c.location << ": " << run.Text;
      EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.location << ": " << run.Text;
    }
  });
  test::RemoveAtExit(dir);
}

TEST_F(SoapTest, UnreachableEndpointRaises) {
  Start([](const HttpRequest&) { return HttpResponse{200, ""}; });
  std::string tmpl = (fs::temp_directory_path() / "qrv_soap_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  // A port that was just free: nothing listens there.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  std::ofstream(dir + "/s.wsdl") << Wsdl("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/Service.asmx");
  auto client = GetServiceSoap(dir + "/s.wsdl");
  EXPECT_NE(ErrorOf([&] { client->XCallMain("<r/>"); }), "<no error>");
  fs::remove_all(dir);
}

// A description read over https never moves the call to plain http: its endpoint is refused,
// naming both addresses without their secrets; every other pairing keeps the address it names.
TEST(SoapEndpoint, ADescriptionReadOverHttpsNeverNamesAnAddressWithoutHttps) {
  const std::string refused = " for port ServiceSoap: no call is sent there without https";
  struct Case {
    std::string location, address, refusal;
  } const cases[] = {
      {"https://h/S.asmx?WSDL", "http://sam:Pw-5@h/S.asmx?key=Q-5",
       "The service description https://h/S.asmx was read over https and names http://h/S.asmx" + refused},
      {"HTTPS://h/S.asmx?WSDL", "http://h:443/S.asmx",
       "The service description HTTPS://h/S.asmx was read over https and names http://h:443/S.asmx" + refused},
      {"https://h/S.asmx?WSDL", "ftp://h/S.asmx",
       "The service description https://h/S.asmx was read over https and names ftp://h/S.asmx" + refused},
      {"https://h/S.asmx?WSDL", "HTTPS://other:8443/S.asmx", ""},
      {"http://h/S.asmx?WSDL", "http://h/S.asmx", ""},
      {"http://h/S.asmx?WSDL", "https://h/S.asmx", ""},
      {"/srv/service.wsdl", "http://h/S.asmx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " naming " + c.address);
    try {
      EXPECT_EQ(ReadSoapEndpoint(Wsdl(c.address), c.location).first, c.address);
      EXPECT_EQ(c.refusal, "");
    } catch (const ESoapError& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
  }
}

TEST_F(SoapTest, OnlyHttpAndHttpsEndpointsAreUsed) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_soap_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  std::ofstream(dir + "/secret.txt") << "secret";
  std::ofstream(dir + "/s.wsdl") << Wsdl("file://" + dir + "/secret.txt");
  auto client = GetServiceSoap(dir + "/s.wsdl");
  EXPECT_NE(ErrorOf([&] { client->XCallMain("<r/>"); }), "<no error>");
  fs::remove_all(dir);
}

TEST_F(SoapTest, SlowServiceRunsIntoTheTimeout) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Start([&](const HttpRequest&) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    return HttpResponse{200, Answer("XCallMain", "<XCallMainResult>late</XCallMainResult>")};
  });
  // Long enough that the description's own fetch never runs into it on a loaded machine.
  TSoapSettings settings;
  settings.timeoutSec = 4;
  auto client = GetServiceSoap(WsdlUrl(), settings);
  EXPECT_NE(ErrorOf([&] { client->XCallMain("<r/>"); }).find("timed out"), std::string::npos);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  // The handler still holds references to mu and cv: stop the server before they go.
  server_.reset();
}

}  // namespace
}  // namespace qrv
