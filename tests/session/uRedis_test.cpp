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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/uErrors.h"
#include "session/uDoDebug.h"
#include "support/MemoryCap.h"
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

// A loopback peer that reads a command and answers it with `answer`, which sends with `send`
// (false once the client is gone or the peer is being destroyed) as slowly or as much as it
// likes. One connection at a time; destruction ends the answer being sent.
class RawRedisPeer {
 public:
  using Send = std::function<bool(const std::string&)>;
  explicit RawRedisPeer(std::function<void(const Send&)> answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawRedisPeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      if (::recv(c, buf, sizeof buf, 0) > 0) {
        answer_([&](const std::string& bytes) {
          for (size_t sent = 0; sent < bytes.size();) {
            if (stop_) return false;
            const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
          }
          return !stop_.load();
        });
      }
      ::close(c);
    }
  }
  std::function<void(const Send&)> answer_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Peers that would hold the call for as long as they like or take the process past its memory:
// each call fails within its time-out or limit, naming it, in a child under the cap.
TEST(RedisTest, AHostilePeerFailsTheCallNamingTheTimeOutOrTheLimit) {
  const std::string block(1u << 16, 'x');
  struct Case {
    const char* name;
    std::function<void(const RawRedisPeer::Send&)> answer;
    std::string error;  // after "... Redis server <address>"
    // The size cases get a time-out that a loaded machine under the sanitizers never meets
    // before the limit, so the limit is what they are refused for.
    int timeoutMs = 60000;
  } cases[] = {
      {"a byte every quarter second",
       [](const RawRedisPeer::Send& send) {
         for (char c : std::string("$24\r\nabcdefghijklmnopqrstuvwx\r\n")) {
           if (!send(std::string(1, c))) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(250));
         }
       },
       " did not answer within the time-out of 1000 ms", 1000},
      {"a bulk string of 1 TiB",
       [&](const RawRedisPeer::Send& send) {
         if (send("$1099511627776\r\n"))
           while (send(block)) {
           }
       },
       " has more than 67108864 bytes, the limit of a reply"},
      {"an array of 2^31 - 1 elements",
       [](const RawRedisPeer::Send& send) {
         if (send("*2147483647\r\n"))
           while (send("$1\r\nx\r\n")) {
           }
       },
       " holds more than 1048576 elements, the limit of a reply"},
      {"arrays of a million elements each",
       [](const RawRedisPeer::Send& send) {
         if (send("*2\r\n*1048576\r\n"))
           while (send("*1\r\n")) {
           }
       },
       " holds more than 1048576 elements, the limit of a reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer's thread is started in the child: a process forked while another thread starts
    // may inherit a lock that thread held and wait on it for good.
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
      RawRedisPeer peer(c.answer);
      TRedisSettings settings;
      settings.timeoutMs = c.timeoutMs;
      try {
        return "read " + std::to_string(GetValuesFromRedis(peer.Address(), "k", "", settings).size()) + " bytes";
      } catch (const ERedisError& e) {
        const std::string text = e.what();
        const std::string named = "Redis server " + peer.Address() + c.error;
        throw ERedisError(text.find(named) != std::string::npos ? "as expected: " + text : text);
      }
    });
    std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.name,
                static_cast<unsigned long long>(run.PeakBytes >> 20), run.CpuSeconds);
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_NE(run.Text.find("as expected: "), std::string::npos) << c.error << ": " << run.Why();
  }
  // an array header past what the reader takes at all fails the call too, never reads as empty:
  // the reader refuses it as a protocol error
  RawRedisPeer past([](const RawRedisPeer::Send& send) { send("*2147483648\r\n"); });
  EXPECT_EQ(ErrorOf([&] { GetValuesFromRedis(past.Address(), "k", ""); }), "Multi-bulk length out of range");
}

// A value of 60 MiB, within the limit of a reply, is read whole from the real server.
TEST(RedisTest, AValueWithinTheReplyLimitIsReadWhole) {
  QRV_REQUIRE_REDIS(server);
  const std::string key = KeyPrefix() + "large";
  std::string value(60u << 20, 'v');
  value[12345] = '\0';
  // 60 MiB each way: the time-out is not what this test is about, and a loaded machine under the
  // sanitizers takes more than the default for it.
  TRedisSettings slow;
  slow.timeoutMs = 120'000;
  SetValuesToRedis(Address(server), key, value, "", 0, slow);
  EXPECT_EQ(GetValuesFromRedis(Address(server), key, "", slow), value);
  Probe(server.host, server.port).Run({"DEL", key});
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
