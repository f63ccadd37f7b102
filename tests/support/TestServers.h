// Access to the throwaway servers that scripts/test.sh starts for a test run.
//
// scripts/test.sh exports QRV_PGHOST / QRV_PGPORT / QRV_PGUSER for PostgreSQL,
// QRV_REDIS_HOST / QRV_REDIS_PORT for Redis and QRV_MYHOST / QRV_MYPORT / QRV_MYUSER for
// MariaDB, and sets QRV_REQUIRE_SERVERS=1. A test that needs a
// server calls the Require... macro first: without the server it is skipped when run by hand,
// and fails when run by the test script (so a CI run never passes by skipping).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qrv::test {

struct PgServer {
  std::string host;
  std::string port;
  std::string user;
  // libpq conninfo for database `dbname` on this server.
  std::string ConnInfo(const std::string& dbname) const;
};

struct RedisServer {
  std::string host;
  int port = 6379;
};

struct MyServer {
  std::string host;
  std::string port;
  std::string user;
};

std::optional<PgServer> FindPgServer();
std::optional<RedisServer> FindRedisServer();
std::optional<MyServer> FindMyServer();
bool ServersRequired();

// Lower-case hex of raw bytes, for bytea literals (decode('...', 'hex')).
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A database of its own for one test, created on construction and dropped on destruction.
class PgTestDatabase {
 public:
  explicit PgTestDatabase(const PgServer& server);
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  std::string ConnInfo() const { return server_.ConnInfo(name_); }
  const PgServer& server() const { return server_; }
  // Runs SQL on the test database (no result); fails the test with the server's message.
  void Exec(const std::string& sql) const;
  // Runs a query and returns the first column of the first row ("" when no row, "<null>" for null).
  std::string Scalar(const std::string& sql) const;
  // Runs `copy ... from stdin` with the given bytes as its input, so the server reads no file.
  void CopyIn(const std::string& copySql, const std::string& bytes) const;

 private:
  PgServer server_;
  std::string name_;
};

// A MariaDB database of its own for one test, made as a project's is: sql/mariadb/
// platform_tables.sql loaded by the server's command-line client. It holds what the
// connection-number claim reads (connectinfo, the sequence connectno of the "mariadb" claim, the
// function nextval with its table for the "mysql" claim, which names the function with the
// database in front) and, with `withProps`, the file's znprops; without, the test makes its own.
class MyTestDatabase {
 public:
  explicit MyTestDatabase(const MyServer& server, bool withProps = false);
  // Made from another platform file than the project's. A failing setup drops the database
  // before it raises.
  MyTestDatabase(const MyServer& server, bool withProps, const std::string& platformFile);
  ~MyTestDatabase();
  MyTestDatabase(const MyTestDatabase&) = delete;
  MyTestDatabase& operator=(const MyTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  const MyServer& server() const { return server_; }
  void Exec(const std::string& sql) const;
  std::string Scalar(const std::string& sql) const;

 private:
  MyServer server_;
  std::string name_;
};

// The HTTPS peer of scripts/servers.sh (https_start): its base URL and the CA that signed
// its certificate, which names only 127.0.0.1.
struct HttpsPeer {
  std::string url;
  std::string ca;
  std::string port;
};
inline std::optional<HttpsPeer> FindHttpsPeer() {
  const char* url = std::getenv("QRV_HTTPS_URL");
  const char* ca = std::getenv("QRV_HTTPS_CA");
  const char* port = std::getenv("QRV_HTTPS_PORT");
  if (!url || !*url || !ca || !*ca || !port) return std::nullopt;
  return HttpsPeer{url, ca, port};
}

// The plain-HTTP side of the same peer (its SOAP service among the paths).
inline std::optional<std::string> FindHttpPeer() {
  const char* url = std::getenv("QRV_HTTP_URL");
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

// The FTP peer of scripts/servers.sh (ftp_start): vsftpd with TLS required, its served folder
// on disk and the CA that signed its certificate for 127.0.0.1.
struct FtpPeer {
  std::string host, port, user, password, root, ca;
  std::string plainPort;  // the same user and folder served without TLS; "" when not started
  std::string Address() const { return host + ":" + port; }
};
inline std::optional<FtpPeer> FindFtpPeer() {
  auto env = [](const char* n) { const char* v = std::getenv(n); return std::string(v ? v : ""); };
  FtpPeer p{env("QRV_FTP_HOST"), env("QRV_FTP_PORT"), env("QRV_FTP_USER"),
            env("QRV_FTP_PASSWORD"), env("QRV_FTP_ROOT"), env("QRV_FTP_CA"), env("QRV_FTP_PLAIN_PORT")};
  if (p.host.empty() || p.port.empty() || p.root.empty()) return std::nullopt;
  return p;
}

}  // namespace qrv::test

#define QRV_REQUIRE_HTTP(var)                                                      \
  auto var##_opt = ::qrv::test::FindHttpPeer();                                    \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "HTTP test peer not set";        \
    GTEST_SKIP() << "no HTTP test peer (run scripts/test.sh)";                     \
  }                                                                                \
  const std::string& var = *var##_opt

#define QRV_REQUIRE_FTP(var)                                                       \
  auto var##_opt = ::qrv::test::FindFtpPeer();                                     \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "FTP test peer not set";         \
    GTEST_SKIP() << "no FTP test peer (run scripts/test.sh)";                      \
  }                                                                                \
  const ::qrv::test::FtpPeer& var = *var##_opt

#define QRV_REQUIRE_HTTPS(var)                                                     \
  auto var##_opt = ::qrv::test::FindHttpsPeer();                                   \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "HTTPS test peer not set";       \
    GTEST_SKIP() << "no HTTPS test peer (run scripts/test.sh)";                    \
  }                                                                                \
  const ::qrv::test::HttpsPeer& var = *var##_opt

#define QRV_REQUIRE_MARIADB(var)                                                   \
  auto var##_opt = ::qrv::test::FindMyServer();                                    \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "MariaDB test server not set";   \
    GTEST_SKIP() << "no MariaDB test server (run scripts/test.sh)";                \
  }                                                                                \
  const ::qrv::test::MyServer& var = *var##_opt

#define QRV_REQUIRE_PG(var)                                                        \
  auto var##_opt = ::qrv::test::FindPgServer();                                    \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "PostgreSQL test server not set"; \
    GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";             \
  }                                                                                \
  const ::qrv::test::PgServer& var = *var##_opt

#define QRV_REQUIRE_REDIS(var)                                                     \
  auto var##_opt = ::qrv::test::FindRedisServer();                                 \
  if (!var##_opt) {                                                                \
    if (::qrv::test::ServersRequired()) FAIL() << "Redis test server not set";     \
    GTEST_SKIP() << "no Redis test server (run scripts/test.sh)";                  \
  }                                                                                \
  const ::qrv::test::RedisServer& var = *var##_opt
