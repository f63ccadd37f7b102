/*
 * Finds the PostgreSQL, MariaDB and Redis servers that environment variables point to, and gives a
 * test a throwaway database on either of the first two. A constructor creates the database under a
 * fresh name and loads its tables, the methods run SQL in it, and the destructor drops it. Each
 * SQL call opens and closes its own connection, so temporary tables, session settings and open
 * transactions do not carry over to the next call. The helpers return error text; constructors
 * turn it into exceptions, the methods into test failures, and destructors ignore it.
 */
#include "support/TestServers.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qrv::test {
namespace {

// An unset variable and an empty one look the same to the callers, which take both as "not
// configured".
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Quotes one value for a libpq connection string: o'x becomes 'o\'x', and an empty value becomes
// '', so it cannot swallow the keyword after it.
std::string QuoteConnValue(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Runs sql on conninfo; returns the error text, empty on success.
std::string RunSql(const std::string& conninfo, const std::string& sql, std::string* scalar = nullptr) {
  // libpq returns a connection object even for a failed attempt, so the failure path needs
  // PQfinish too, after the message has been copied out of it.
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string err = PQerrorMessage(conn);
    PQfinish(conn);
    return err.empty() ? "connection failed" : err;
  }
  PGresult* res = PQexec(conn, sql.c_str());
  std::string err;
  ExecStatusType st = PQresultStatus(res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    err = PQresultErrorMessage(res);
    // Empty text means success to the callers, so a failure without a message needs words of its
    // own.
    if (err.empty()) err = "statement failed";
  } else if (scalar) {
    // No row, or a statement that returns none, gives an empty string, while SQL NULL gives
    // "<null>". After an error the caller's string keeps its old value.
    if (st == PGRES_TUPLES_OK && PQntuples(res) > 0 && PQnfields(res) > 0) {
      *scalar = PQgetisnull(res, 0, 0) ? "<null>" : PQgetvalue(res, 0, 0);
    } else {
      scalar->clear();
    }
  }
  PQclear(res);
  PQfinish(conn);
  return err;
}

// Runs sql on database db of the MariaDB server; returns the error text, empty on success.
std::string RunMySql(const MyServer& s, const std::string& db, const std::string& sql, std::string* scalar = nullptr) {
  MYSQL* conn = mysql_init(nullptr);
  std::string err;
  // The password is empty, and an empty db connects without choosing one, as creating and dropping
  // databases requires. With client flags 0 the server accepts a single statement per call.
  if (!mysql_real_connect(conn, s.host.c_str(), s.user.c_str(), "", db.empty() ? nullptr : db.c_str(),
                          static_cast<unsigned>(std::atoi(s.port.c_str())), nullptr, 0)) {
    err = mysql_error(conn);
  } else if (mysql_set_character_set(conn, "utf8mb4") || mysql_real_query(conn, sql.data(), sql.size())) {
    err = mysql_error(conn);
  } else if (MYSQL_RES* res = mysql_store_result(conn)) {
    MYSQL_ROW row = mysql_fetch_row(res);
    // The column length is used instead of a terminating zero, so a value with zero bytes inside
    // arrives whole.
    if (scalar) *scalar = !row ? "" : row[0] ? std::string(row[0], mysql_fetch_lengths(res)[0]) : "<null>";
    mysql_free_result(res);
  } else if (scalar) {
    scalar->clear();
  }
  mysql_close(conn);
  return err;
}

// Runs a shell command; its exit status, and standard output in `out`.
int RunCommand(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the command and gives its wait status, in which exit code 1 reads as 256; the
  // caller compares with zero only.
  return pclose(p);
}

// The pid separates processes running at once, forked children included, the counter separates
// names within one process, and the clock digits help when a pid comes round again. A result such
// as qrvt_4242_0_123456 has only lower-case letters, digits and underscores, so SQL can use it
// unquoted.
std::string UniqueName() {
  static std::atomic<int> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "qrvt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(static_cast<unsigned long long>(now) % 1000000);
}

}  // namespace

// Host and port must both be set; the user alone falls back to a default.
std::optional<MyServer> FindMyServer() {
  MyServer s{Env("QRV_MYHOST"), Env("QRV_MYPORT"), Env("QRV_MYUSER")};
  if (s.host.empty() || s.port.empty()) return std::nullopt;
  if (s.user.empty()) s.user = "root";
  return s;
}

MyTestDatabase::MyTestDatabase(const MyServer& server, bool withProps)
    : MyTestDatabase(server, withProps, std::string(QRV_MARIADB_SQL_DIR) + "/platform_tables.sql") {}

MyTestDatabase::MyTestDatabase(const MyServer& server, bool withProps, const std::string& platformFile)
    : server_(server), name_(UniqueName()) {
  std::string err = RunMySql(server_, "", "create database " + name_ + " character set utf8mb4");
  if (!err.empty()) throw std::runtime_error("cannot create test database " + name_ + ": " + err);
  try {
    // The client reads the file's DELIMITER lines, which the server does not know.
    const std::string load = "mariadb --no-defaults --batch -h '" + server_.host + "' -P '" + server_.port +
                             "' -u '" + server_.user + "' '" + name_ + "' < '" + platformFile + "' 2>&1";
    // Holds the client's error messages too, since the command sends them to standard output; they
    // end up in the exception.
    std::string out;
    const int status = RunCommand(load, out);
    if (status != 0) throw std::runtime_error("cannot load " + platformFile + " into " + name_ + ": " + out);
    if (!withProps) {
      err = RunMySql(server_, name_, "drop table znprops");
      if (!err.empty()) throw std::runtime_error("cannot prepare test database " + name_ + ": " + err);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the new database is
    // dropped here before the error goes on.
    RunMySql(server_, "", "drop database if exists " + name_);
    throw;
  }
}

MyTestDatabase::~MyTestDatabase() { RunMySql(server_, "", "drop database if exists " + name_); }

// A failed statement marks the test as failed but does not end it; the statements after it still
// run.
void MyTestDatabase::Exec(const std::string& sql) const {
  std::string err = RunMySql(server_, name_, sql);
  if (!err.empty()) ADD_FAILURE() << "SQL failed: " << sql << "\n" << err;
}

std::string MyTestDatabase::Scalar(const std::string& sql) const {
  std::string value;
  std::string err = RunMySql(server_, name_, sql, &value);
  if (!err.empty()) ADD_FAILURE() << "SQL failed: " << sql << "\n" << err;
  return value;
}

std::string PgServer::ConnInfo(const std::string& dbname) const {
  return "host=" + QuoteConnValue(host) + " port=" + QuoteConnValue(port) + " user=" + QuoteConnValue(user) +
         " dbname=" + QuoteConnValue(dbname);
}

std::optional<PgServer> FindPgServer() {
  PgServer s{Env("QRV_PGHOST"), Env("QRV_PGPORT"), Env("QRV_PGUSER")};
  if (s.host.empty() || s.port.empty()) return std::nullopt;
  if (s.user.empty()) s.user = "postgres";
  return s;
}

std::optional<RedisServer> FindRedisServer() {
  std::string host = Env("QRV_REDIS_HOST");
  std::string port = Env("QRV_REDIS_PORT");
  if (host.empty() || port.empty()) return std::nullopt;
  return RedisServer{host, std::atoi(port.c_str())};
}

// Only the exact value 1 counts; "true" or "yes" reads as no.
bool ServersRequired() { return Env("QRV_REQUIRE_SERVERS") == "1"; }

// CREATE DATABASE goes through the "postgres" database, because the new one does not exist yet,
// and as a call of its own, because PostgreSQL refuses it inside a transaction.
PgTestDatabase::PgTestDatabase(const PgServer& server) : server_(server) {
  name_ = UniqueName();
  std::string err = RunSql(server_.ConnInfo("postgres"), "CREATE DATABASE " + name_);
  if (!err.empty()) throw std::runtime_error("cannot create test database " + name_ + ": " + err);
  // Every connection of the database manager claims its number here, as in
  // sql/postgres/platform_tables.sql.
  err = RunSql(ConnInfo(),
               "create table connectinfo (connectno numeric(4), lastupdated timestamp, lastnumber numeric(9), "
               "active char(1)); create table connecttemp (); "
               "create sequence connectnoseq minvalue 1 maxvalue 9999 start with 1 cycle");
  // The sequence wraps from 9999 to 1, so its numbers fit numeric(4).
  if (!err.empty()) {
    RunSql(server_.ConnInfo("postgres"), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    throw std::runtime_error("cannot create the connection-number tables in " + name_ + ": " + err);
  }
}

// FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
// The connection goes to "postgres" since a database cannot be dropped from within.
PgTestDatabase::~PgTestDatabase() {
  RunSql(server_.ConnInfo("postgres"), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

void PgTestDatabase::Exec(const std::string& sql) const {
  std::string err = RunSql(ConnInfo(), sql);
  if (!err.empty()) ADD_FAILURE() << "SQL failed: " << sql << "\n" << err;
}

std::string PgTestDatabase::Scalar(const std::string& sql) const {
  std::string value;
  std::string err = RunSql(ConnInfo(), sql, &value);
  if (!err.empty()) ADD_FAILURE() << "SQL failed: " << sql << "\n" << err;
  return value;
}

void PgTestDatabase::CopyIn(const std::string& copySql, const std::string& bytes) const {
  PGconn* conn = PQconnectdb(ConnInfo().c_str());
  std::string err;
  if (PQstatus(conn) != CONNECTION_OK) {
    err = PQerrorMessage(conn);
  } else {
    PGresult* res = PQexec(conn, copySql.c_str());
    // Data may be sent only once the server has answered the statement by entering copy-in state.
    const bool copying = PQresultStatus(res) == PGRES_COPY_IN;
    if (!copying) err = PQresultErrorMessage(res);
    PQclear(res);
    if (copying) {
      if (PQputCopyData(conn, bytes.data(), static_cast<int>(bytes.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        err = PQerrorMessage(conn);
      // The server reports a rejected row only after the data has ended, so the results are read
      // until null. The first error is kept.
      while ((res = PQgetResult(conn)) != nullptr) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && err.empty()) err = PQresultErrorMessage(res);
        PQclear(res);
      }
    }
  }
  PQfinish(conn);
  if (!err.empty()) ADD_FAILURE() << "COPY failed: " << copySql << "\n" << err;
}

}  // namespace qrv::test
