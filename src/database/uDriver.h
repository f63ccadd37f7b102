#pragma once
// The driver interface under the database layer: one open connection to one engine,
// statements with typed positional parameters, results held in memory as text.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uFieldKind.h"

namespace qrv {

// A database error carrying the engine's own message.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message, bool lostConnection = false,
                          std::string sqlState = {}, unsigned nativeCode = 0)
      : std::runtime_error(message), LostConnection(lostConnection), SqlState(std::move(sqlState)),
        NativeCode(nativeCode) {}
  bool LostConnection;  // the connection is gone; the statement never ran to its end
  std::string SqlState;
  unsigned NativeCode;  // the engine's own error number where it has one (MySQL/MariaDB), else 0
};

// Whether a failure says that the connection to the server is gone: an EDatabaseError with
// LostConnection. A failure of any other type is not one, whatever its text says; none (a null
// pointer) is not one either.
bool IsLostConnection(const std::exception& e);
bool IsLostConnection(const std::exception_ptr& failure);

// Whether a failure is this process running out of memory: a std::bad_alloc, or a driver's own
// out-of-memory error (the MySQL/MariaDB client's CR_OUT_OF_MEMORY, 2008; libpq's "out of
// memory", which carries no SQL state). A server that runs out of memory is not one.
bool IsOutOfMemory(const std::exception& e);

// Whether a failure is a refused duplicate of a unique key: by the SQL state (23505), the
// MySQL/MariaDB error number (1062, 1586) or MS SQL's (2627, 2601); a failure that gives no
// engine number and no state but the general integrity state 23000 is judged by its text
// ("unique" or "duplicate", any case).
bool IsDuplicateKey(const std::exception& e);

// Whether a failure ended the whole transaction on the server, its savepoints with it: the
// deadlock of MySQL/MariaDB (1213), whose victim the server rolls back whole. PostgreSQL's
// deadlock undoes only the statement, which a savepoint before it undoes too.
bool EndedTheTransaction(const std::exception& e);

// Inside a handler: raises the failure being handled again under another message. An
// EDatabaseError keeps its type, LostConnection, SqlState and NativeCode; any other failure is raised as a
// std::runtime_error.
[[noreturn]] void RethrowWithMessage(const std::string& message);
// Inside a handler: raises the failure being handled again as an E with `message`, but an
// EDatabaseError as itself under that message (RethrowWithMessage), so that a lost connection
// stays one for the callers that decide on it.
template <class E>
[[noreturn]] void RethrowAs(const std::string& message) {
  try {
    throw;
  } catch (const EDatabaseError&) {
    RethrowWithMessage(message);
  } catch (...) {
  }
  throw E(message);
}

// One positional parameter value.
struct TDbParam {
  enum class Kind { Null, Text, Number, Bytes };
  Kind kind = Kind::Null;
  std::string text;  // Text and Bytes; for a Number its exact decimal text
  double number = 0;

  static TDbParam Null() { return {}; }
  // Text of unspecified type: the server infers the type from where it stands.
  static TDbParam Text(std::string v) { return {Kind::Text, std::move(v), 0}; }
  // A number; `literal` (a checked numeric literal) keeps digits a double would lose.
  static TDbParam Number(double v, std::string literal = {});
  static TDbParam Bytes(std::string v) { return {Kind::Bytes, std::move(v), 0}; }
  bool operator==(const TDbParam& o) const {
    return kind == o.kind && text == o.text && number == o.number;
  }
};

struct TDbColumn {
  std::string name;
  FieldKind kind = FieldKind::Unknown;
  int size = 0;  // declared size (characters, or precision of a numeric); 0 when none
};

// A value as the engine writes it in text (dates year first, booleans "t"/"f", bytes raw);
// nullopt is NULL.
using TDbValue = std::optional<std::string>;

struct TDbResult {
  std::vector<TDbColumn> columns;
  std::vector<std::vector<TDbValue>> rows;
  int64_t rowsAffected = 0;
  bool more = false;  // ExecuteAtMost kept what its bound allows and the statement had another row
  std::uint64_t heldBytes = 0;  // ExecuteAtMost: what the rows kept hold (RowHeldBytes each)
};

// The memory one row of `columns` values, `valueBytes` long in all, takes in a TDbResult,
// counted from above.
inline std::uint64_t RowHeldBytes(std::size_t columns, std::uint64_t valueBytes) {
  return sizeof(std::vector<TDbValue>) + columns * sizeof(TDbValue) + valueBytes;
}

// How much of a result ExecuteAtMost keeps: at most `rows` rows, holding at most `bytes`.
struct TReadBound {
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};
  std::uint64_t rows = kAll;
  std::uint64_t bytes = kAll;
  bool Unbounded() const { return rows == kAll && bytes == kAll; }
  // Whether the next row, holding `rowBytes`, is kept in `out` (counted in its heldBytes); the
  // first row that is not sets `more`, and no later one is kept either.
  bool KeepRow(TDbResult& out, std::uint64_t rowBytes) const {
    if (out.more) return false;
    if (out.rows.size() >= rows || rowBytes > bytes - out.heldBytes) {
      out.more = true;
      return false;
    }
    out.heldBytes += rowBytes;
    return true;
  }
};

struct TConnectParams {
  std::string engine;    // the database type as read ("postgre", "oracle", ...)
  std::string host;      // empty: the client's default
  std::string port;
  std::string database;
  std::string user;
  std::string password;  // never logged
  std::string driver;    // "dbx", "ado"; empty: by the engine
  int timeout = 0;       // statement time-out in seconds on the "ado" family; 0: none
};

// Fills `chunk` with the next part of a copy's data; false when there is no more.
using TCopySource = std::function<bool(std::string& chunk)>;

class IDbConnection {
 public:
  virtual ~IDbConnection() = default;
  // Runs one statement with $1..$n (or the engine's marker) bound from params.
  virtual TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params) = 0;
  // As Execute, keeping only the rows of the result within `bound` (its rows and the bytes they
  // hold): the next row sets `more`, and what the server still sends is dropped as it comes, so
  // the memory held stays within the bound however many rows the statement yields (outside a
  // transaction the statement may be cancelled there). This default reads the whole result
  // first; the drivers of the engines that run here read row by row.
  virtual TDbResult ExecuteAtMost(const std::string& sql, const std::vector<TDbParam>& params,
                                  const TReadBound& bound);
  // The result columns of the statement, learnt by preparing it with params' types, without
  // running it: no row is read and nothing is changed. A statement the server refuses raises.
  virtual std::vector<TDbColumn> Describe(const std::string& sql, const std::vector<TDbParam>& params) = 0;
  // Sends the text unchanged, without parameters; several statements are allowed except on
  // libmariadb, which takes one (a routine body goes whole).
  virtual void ExecuteDirect(const std::string& sql) = 0;
  // Runs a "copy ... from stdin" statement with the data from `source`; the rows copied.
  // The server never opens a file: the data always comes from this program.
  virtual int64_t CopyIn(const std::string& copySql, const TCopySource& source) = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // True once the connection to the server is known to be lost.
  virtual bool IsLost() const = 0;
  // "dbx" or "ado": the family the rest of the system tests for.
  virtual std::string DriverName() const = 0;
  // Hands each notice the server sends (PostgreSQL's "relation ... already exists, skipping"
  // and the like) to `sink`, as one trimmed text; without a sink they are dropped. A notice
  // never reaches standard output or standard error. Engines without notices ignore it.
  virtual void SetNoticeSink(std::function<void(const std::string&)> sink) { (void)sink; }
};

using TDriverFactory = std::function<std::unique_ptr<IDbConnection>(const TConnectParams&)>;

// Connects with the driver of the engine (lower-cased): family "ado" (the default of "ms sql"
// and "access", or asked for by `driver`) goes through ODBC; "postgre" through libpq, "mysql"
// and "mariadb" through libmariadb; "oracle" raises EDatabaseError naming the engine.
std::unique_ptr<IDbConnection> OpenDriverConnection(const TConnectParams& params);

}  // namespace qrv
