#include "session/uRedis.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/uErrors.h"
#include "session/uDoDebug.h"
#include "support/TestServers.h"

extern char** environ;

namespace qrv {
namespace {

namespace fs = std::filesystem;

std::string Address(const test::RedisServer& s) { return s.host + ":" + std::to_string(s.port); }

// A key prefix of this process and test, so that parallel test runs never meet.
std::string KeyPrefix() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return "qrvtest:" + std::to_string(getpid()) + ":" + info->name() + ":";
}

// Direct access to the server for checks, over hiredis.
class Probe {
 public:
  Probe(const std::string& host, int port, const std::string& password = {})
      : c_(redisConnect(host.c_str(), port)) {
    if (c_ && !c_->err && !password.empty()) Run({"AUTH", password});
  }
  ~Probe() { redisFree(c_); }
  bool ok() const { return c_ && !c_->err; }
  // Integer replies as numbers, strings as text, nil as "<nil>".
  std::string Run(std::vector<std::string> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!r) return "<io error>";
    std::string out = r->type == REDIS_REPLY_INTEGER ? std::to_string(r->integer)
                      : r->type == REDIS_REPLY_NIL   ? "<nil>"
                                                     : std::string(r->str ? r->str : "", r->len);
    freeReplyObject(r);
    return out;
  }

 private:
  redisContext* c_;
};

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A second redis-server of this test, protected by a password; stopped on destruction.
class PasswordRedis {
 public:
  explicit PasswordRedis(const std::string& password) : port_(FreeLoopbackPort()) {
    std::string tmpl = (fs::temp_directory_path() / "qrv_redis_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    std::vector<std::string> args = {"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                     "--requirepass", password, "--save", "", "--appendonly", "no",
                                     "--dir", dir_, "--logfile", dir_ + "/r.log"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    for (int i = 0; pid_ && i < 250 && !Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~PasswordRedis() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  bool Ready() {
    Probe p("127.0.0.1", port_);
    return p.ok() && p.Run({"PING"}).find("NOAUTH") != std::string::npos;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = 0;
  std::string dir_;
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERedisError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(RedisTest, SetWithoutTimeoutHasNoExpiry) {
  QRV_REQUIRE_REDIS(server);
  const std::string key = KeyPrefix() + "k";
  SetValuesToRedis(Address(server), key, "v1", "", 0);
  Probe p(server.host, server.port);
  EXPECT_EQ(p.Run({"GET", key}), "v1");
  EXPECT_EQ(p.Run({"TTL", key}), "-1");
  EXPECT_EQ(GetValuesFromRedis(Address(server), key, ""), "v1");
  p.Run({"DEL", key});
}

TEST(RedisTest, SetWithTimeoutExpires) {
  QRV_REQUIRE_REDIS(server);
  const std::string key = KeyPrefix() + "k";
  SetValuesToRedis(Address(server), key, "v", "", 60);
  Probe p(server.host, server.port);
  const int ttl = std::stoi(p.Run({"TTL", key}));
  EXPECT_GT(ttl, 50);
  EXPECT_LE(ttl, 60);
  // A later set without timeout stores the value without expiry again.
  SetValuesToRedis(Address(server), key, "w", "", 0);
  EXPECT_EQ(p.Run({"TTL", key}), "-1");
  // A negative timeout is sent as it is, which removes the key.
  SetValuesToRedis(Address(server), key, "x", "", -1);
  EXPECT_EQ(p.Run({"EXISTS", key}), "0");
}

TEST(RedisTest, ValuesKeepEveryByte) {
  QRV_REQUIRE_REDIS(server);
  const std::string key = KeyPrefix() + "k with blank";
  const std::string value = std::string("line 1\r\nline \"2\" caf\xC3\xA9 ") + std::string(1, '\0') + "end";
  SetValuesToRedis(Address(server), key, value, "", 0);
  EXPECT_EQ(GetValuesFromRedis(Address(server), key, ""), value);
  Probe(server.host, server.port).Run({"DEL", key});
}

TEST(RedisTest, MissingKeyReadsEmpty) {
  QRV_REQUIRE_REDIS(server);
  EXPECT_EQ(GetValuesFromRedis(Address(server), KeyPrefix() + "never-set", ""), "");
}

TEST(RedisTest, PatternDeleteRemovesOnlyMatchingKeys) {
  QRV_REQUIRE_REDIS(server);
  const std::string p = KeyPrefix();
  for (const char* k : {"job:1", "job:2", "job:30", "jobs", "other:1"}) {
    SetValuesToRedis(Address(server), p + k, "x", "", 0);
  }
  DeleteKeyFromRedis(Address(server), p + "job:*", "");
  Probe probe(server.host, server.port);
  for (const char* k : {"job:1", "job:2", "job:30"}) EXPECT_EQ(probe.Run({"EXISTS", p + k}), "0") << k;
  for (const char* k : {"jobs", "other:1"}) EXPECT_EQ(probe.Run({"EXISTS", p + k}), "1") << k;
  EXPECT_NO_THROW(DeleteKeyFromRedis(Address(server), p + "nothing:*", ""));
  DeleteKeyFromRedis(Address(server), p + "jobs", "");  // a plain name is a pattern of one key
  EXPECT_EQ(probe.Run({"EXISTS", p + "jobs"}), "0");
  EXPECT_EQ(probe.Run({"EXISTS", p + "other:1"}), "1");
  probe.Run({"DEL", p + "other:1"});
}

TEST(RedisTest, ServerErrorsAreRaised) {
  QRV_REQUIRE_REDIS(server);
  const std::string key = KeyPrefix() + "list";
  Probe p(server.host, server.port);
  p.Run({"RPUSH", key, "a"});
  EXPECT_NE(ErrorOf([&] { GetValuesFromRedis(Address(server), key, ""); }).find("WRONGTYPE"), std::string::npos);
  p.Run({"DEL", key});
}

TEST(RedisTest, PasswordServer) {
  PasswordRedis secured("s3cr\xC3\xA9t pass");
  if (!secured.Ready()) {
    if (test::ServersRequired()) FAIL() << "the password redis-server did not start";
    GTEST_SKIP() << "redis-server could not be started";
  }
  const std::string key = KeyPrefix() + "k";
  const std::string stored = PlainToStoredPassword("s3cr\xC3\xA9t pass");

  EXPECT_NE(ErrorOf([&] { SetValuesToRedis(secured.Address(), key, "v", "", 0); }).find("NOAUTH"),
            std::string::npos);
  const std::string wrong = ErrorOf([&] { GetValuesFromRedis(secured.Address(), key, PlainToStoredPassword("nope")); });
  EXPECT_NE(wrong, "<no error>");
  EXPECT_EQ(wrong.find("nope"), std::string::npos);

  TDoDebug debug;
  TRedisSettings settings;
  settings.debug = &debug;
  SetValuesToRedis(secured.Address(), key, "v", stored, 60, settings);
  EXPECT_EQ(GetValuesFromRedis(secured.Address(), key, stored, settings), "v");
  EXPECT_EQ(debug.Redact("pwd s3cr\xC3\xA9t pass and " + stored), "pwd *** and ***");
  // A password written by hand, without the stored form, is taken as it is.
  EXPECT_EQ(GetValuesFromRedis(secured.Address(), key, "s3cr\xC3\xA9t pass"), "v");
  DeleteKeyFromRedis(secured.Address(), key, stored);
  Probe p("127.0.0.1", secured.port(), "s3cr\xC3\xA9t pass");
  EXPECT_EQ(p.Run({"EXISTS", key}), "0");
}

TEST(RedisTest, NoServerRaisesTheConnectError) {
  const std::string addr = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  EXPECT_NE(ErrorOf([&] { SetValuesToRedis(addr, "k", "v", "", 0); }).find("refused"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { GetValuesFromRedis(addr, "k", ""); }).find("refused"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { DeleteKeyFromRedis(addr, "k*", ""); }).find("refused"), std::string::npos);
}

TEST(RedisTest, NoClientGivesTheNotReadyTexts) {
  EXPECT_EQ(ErrorOf([] { SetValuesToRedis("", "k", "v", "", 0); }), "InMemory DB Redis not ready to connect...");
  EXPECT_EQ(ErrorOf([] { GetValuesFromRedis("", "k", ""); }), "Inmemory DB Redis not ready to connect...");
  EXPECT_EQ(ErrorOf([] { DeleteKeyFromRedis("", "k", ""); }), "Inmemory DB Redis not ready to connect...");
}

TEST(RedisTest, HostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"localhost", "localhost", 6379}, {"10.0.0.5:6380", "10.0.0.5", 6380},
      {"[::1]:7000", "::1", 7000},      {"[::1]", "::1", 6379},
      {"redis.example:1", "redis.example", 1},
  };
  for (const auto& c : cases) {
    const TRedisAddress a = ParseRedisHost(c.text);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
  for (const char* bad : {"host:", "host:abc", "host:0", "host:65536", "host:63 79"}) {
    EXPECT_THROW(ParseRedisHost(bad), ERedisError) << bad;
  }
}

TEST(StoredPasswordTest, RoundTripsAndHidesThePassword) {
  for (const std::string plain : {"", "a", "postgres", "p@ss w\xC3\xB6rd with a long tail 0123456789", "~qh1~"}) {
    const std::string stored = PlainToStoredPassword(plain);
    EXPECT_EQ(stored.rfind(kStoredPasswordMark, 0), 0u);
    if (plain.size() > 2) {
      EXPECT_EQ(stored.find(plain, kStoredPasswordMark.size()), std::string::npos) << stored;
    }
    EXPECT_EQ(StoredPasswordToPlain(stored), plain);
  }
  EXPECT_NE(PlainToStoredPassword("aaaa"), PlainToStoredPassword("aaab"));
}

TEST(StoredPasswordTest, TextWithoutTheMarkIsThePasswordItself) {
  EXPECT_EQ(StoredPasswordToPlain("plain secret"), "plain secret");
  EXPECT_EQ(StoredPasswordToPlain(""), "");
}

TEST(StoredPasswordTest, DamagedStoredFormRaisesWithoutShowingIt) {
  try {
    StoredPasswordToPlain("~qh1~not*base64");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()).find("base64"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qrv
