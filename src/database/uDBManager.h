#pragma once
// The database manager of one connection (one per thread): it owns the session context
// `gf`, the connection list read from znapps.xml and the open connections, and gives out
// datasets, transactions by connection name, the server time and the application's texts
// for database errors.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/uConnect.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

// The session's dialect strings for a database type (compared lower-cased); every
// unknown type gets the Oracle forms. oradatestring replaces Oracle's date layout when set.
// ServerNow is the engine's clock as an expression (the server's local time, no time zone);
// ServerTimeSql the statement reading it.
struct TDialect {
  std::string SQLLower, SqlNull, forupdate, DbDateString, MsSql_Unicode_Char, nullcds, ServerTimeSql, ServerNow;
};
TDialect DialectFor(const std::string& dbtype, const std::string& oradatestring = {});

class TConnection;

class TDBManager {
 public:
  // Create: its own session context and the connection list; not connected.
  // connectionFile: znapps.xml of the current folder by default.
  explicit TDBManager(const std::string& connectionFile = {}, const std::string& pwdFolder = {});
  TDBManager(const TDBManager&) = delete;
  TDBManager& operator=(const TDBManager&) = delete;
  ~TDBManager();

  std::unique_ptr<TGeneralFunctions> gf;
  std::unique_ptr<TPConnect> Connect;
  TConnection* Connection = nullptr;  // the current connection
  std::string ErrorStr;               // the last connection error
  TDateTime ServerDateTime = 0;       // read at connect and by GetServerDateTime
  // Opens driver connections; tests put the capture driver here.
  TDriverFactory DriverFactory = OpenDriverConnection;

  // Connects the named connection and makes it current: the dialect strings of its type,
  // the connection number, the server time, the application properties and SetDefaults. A
  // failure leaves its text in ErrorStr and raises EDatabaseError with it; a database error keeps
  // its LostConnection, SqlState and NativeCode (a server out of reach is a lost connection).
  void ConnectToDatabase(const std::string& ConnectionName);
  // Claims the connection number c holds while it is open (the rule is in uConnectNo.h):
  // sets c.ConnectNo and resumes c.LastNo, reserving the first block of running numbers.
  // Any failure raises; the connection then fails as a whole.
  int ClaimConnectionNumber(TConnection& c);
  // A new record id of connection c (the current one when null): site number, connection
  // number (4 digits) and the next running number (8 digits), at most 15 digits. Raises when
  // there is no claimed number, when a block of running numbers cannot be reserved, and when
  // the running number is exhausted.
  double Gen_id(TConnection* c = nullptr);
  // Password rules of the session from the application properties' pwdsetting node.
  void SetDefaults();

  // The database type of the current connection, lower-cased ('' when none).
  std::string DbType() const;

  // A new unbuffered dataset named "xds" + a session number on the current connection; the
  // caller owns it. Raises the no-connection text when there is no connection.
  std::unique_ptr<TXDS> GetXDS();
  // x itself when given, else a new dataset held in `owned`.
  TXDS* GetXDS(TXDS* x, std::unique_ptr<TXDS>& owned);

  // ---- Transactions by connection name -------------------------------------------------
  void StartTransaction(const std::string& ConnectionName);
  void Commit(const std::string& ConnectionName);
  void RollBack(const std::string& ConnectionName);
  bool InTransaction() const;
  // Work that needs a transaction goes through TTransactionScope below, never through the
  // three calls above: those are for the openers that must own one (job claims, schema steps).

  // The server's date and time: up to 10 attempts, each failure logged; the 10th failure,
  // or any while RaiseErrOnDBReconnect is set, raises. Kept in ServerDateTime.
  TDateTime GetServerDateTime();
  // The time for record stamps: the server's time, read by GetServerDateTime at most once a
  // second and advanced between reads by the local monotonic clock.
  TDateTime StampDateTime();

  // ---- Errors ------------------------------------------------------------------------
  // One row of znerrorlog; its failure is logged, never raised.
  void update_errorlog(const std::string& sname, const std::string& errmsg);
  // The application's text for a database error: an Oracle user error (ORA-20000 to
  // ORA-20999) gives its own text, a constraint named in znconstraints its message; any
  // other text comes back unchanged.
  std::string GetZantorMsg(const std::string& ErrMsg);

  // ---- Large columns -------------------------------------------------------------------
  // Appends to stm the values of "select fname from table where <where> order by blobno";
  // where's markers are bound by position from the comma list prmval, the n-th by the n-th
  // letter of prmtype ("c" text, "n" number, any other a date-time); a prmval without ","
  // binds the first marker only.
  void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& prmval, const std::string& prmtype, std::string& stm);

  // Parts of at most 30000 bytes (text parts end on a whole character), numbered by blobno.
  static constexpr size_t kChunkSize = 30000;
  // Files named here are read and written as the platform's file unit reads and writes a file
  // that data names (uDataFiles.h): a file is read from its checked descriptor (a regular file,
  // none of the program's own files; a link in its last part followed to what it names), and
  // written without following its last part and without blocking, so a link, FIFO, device,
  // folder or own file at the name is refused at once and left as it is.
  // Rewrites the file with the joined parts (empty when no row); a failure is logged, not raised.
  void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename, const TBindValues& whereValues = {});
  // Stores the file in parts: the rows of where with blobno above 1 are deleted, the rest get
  // blobno 1 and the first part, each further part goes into a copy of that row.
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename, const TBindValues& whereValues = {});
  // When a row meets where, one update writes the whole stream into fname of those rows.
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 std::string_view stm, bool isblob, const TBindValues& whereValues = {});
  // WriteMemo (text) or WriteBlob (isblob) of a value held in memory, stored in the same parts.
  void WriteParts(const std::string& fname, const std::string& table, const std::string& where,
                  const std::string& data, bool isblob, const TBindValues& whereValues = {});
  // The joined bytes of the rows' values in blobno order ("" when no row); errors raise. For a
  // caller that writes them into a file it opened itself (within its places).
  std::string ReadBlobBytes(const std::string& fname, const std::string& table, const std::string& where,
                            const TBindValues& whereValues = {});
  // Opens the file for writing (refused as above before the rows are read), then rewrites it
  // with the joined bytes (empty when no row); errors raise.
  void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename, const TBindValues& whereValues = {});
  // Deletes the file (a link there as the link), then each row's value replaces it in turn (no
  // row leaves no file).
  void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename, bool HugeBlob, const TBindValues& whereValues = {});
  void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename, const TBindValues& whereValues = {});
  // The whole file into the blobno 1 row, after the other parts are deleted.
  void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename, bool HugeBlob, const TBindValues& whereValues = {});

  // ---- Pagination ----------------------------------------------------------------------
  // Page pagination_pageno (a -1 is first made 1) of pagination_pagesize rows of orgSql, or
  // with findCount one row whose column recno counts its rows; unchanged when either is 0.
  std::string ChangeSqlForPagination(const std::string& orgSql, bool findCount);

 private:
  void WriteChunked(const std::string& fname, const std::string& table, const std::string& where,
                    const TBindValues& whereValues, const std::string& data, bool isblob, bool oneRow);
  std::vector<std::string> ReadParts(const std::string& fname, const std::string& table, const std::string& where,
                                     const TBindValues& whereValues);
  friend class TTransactionScope;
  void Reconnect(TConnection& c);
  // The server's notices of a connection the manager opened go to the trace.
  void TraceNotices(IDbConnection& db);
  bool HoldConnectNo(TConnection& c, int n);
  void ReserveIdBlock(TConnection& c);
  // Writes back the last running number used and marks the number free; never raises.
  void ReleaseConnectionNumber(TConnection& c);
  void LoadAppProps();
  TConnection* Named(const std::string& ConnectionName, const char* unknownText) const;
  void Log(const std::string& tag, const std::string& message) const;
  std::string Redacted(const std::string& text) const;
  std::unique_ptr<TXDS> own_;  // the manager's own dataset
  // The last server time read and when, by the monotonic clock; none before the first read.
  TDateTime stampBase_ = 0;
  std::optional<std::chrono::steady_clock::time_point> stampRead_;
  int xdsCounter_ = 0;
};

// The one rule for work on a connection that needs a transaction: it joins the caller's when
// one is open and runs under a savepoint of its own, and opens, commits or rolls back its own
// only when none is open. Usage:
//   TTransactionScope t(dbm, connection);  // begins, or sets a savepoint
//   ... the work ...
//   t.Commit();                              // commits, or releases the savepoint
// Leaving the scope without Commit (a raise, a return) rolls back its own transaction, or the
// caller's to the savepoint: the caller's earlier writes stay uncommitted and its transaction
// stays usable, on PostgreSQL after a refused statement too. Savepoint names carry a counter of
// the connection, so a nested scope never reuses an outer name (MariaDB silently replaces an
// older savepoint of the same name). Savepoints by engine: PostgreSQL, MySQL and MariaDB set,
// roll back to and release them; Oracle sets and rolls back; SQL Server saves and rolls back
// a transaction name; Access has none, so a scope there joins the caller's transaction bare.
class TTransactionScope {
 public:
  enum class EKind {
    Transaction,  // opens a transaction of its own when none is open
    // Opens none: outside a transaction the work runs as it is (autocommit). Inside one it
    // gets a savepoint only on PostgreSQL, the engine on which a refused statement aborts the
    // whole transaction; elsewhere a refused statement undoes only itself.
    Statement,
  };
  // On the named connection, made current as StartTransaction makes it.
  TTransactionScope(TDBManager& dbm, const std::string& ConnectionName, EKind kind = EKind::Transaction);
  // On a connection record without a manager (datasets, probes).
  explicit TTransactionScope(TConnection& c, EKind kind = EKind::Statement);
  TTransactionScope(const TTransactionScope&) = delete;
  TTransactionScope& operator=(const TTransactionScope&) = delete;
  // Without Commit: RollBack, whose failure is swallowed (the work's own error is the one).
  ~TTransactionScope();

  // Commits the scope's own transaction or releases its savepoint. A failing commit rolls
  // back and raises.
  void Commit();
  // Rolls back the scope's own transaction, or the caller's to the savepoint (and releases
  // it). Raises when the engine refuses; the scope is closed either way.
  void RollBack();
  // True when the scope opened the transaction itself.
  bool Owned() const { return state_ == EState::Owned; }
  // True when the scope runs inside a transaction the caller holds open.
  bool Joined() const { return state_ == EState::Savepoint || state_ == EState::Bare; }

 private:
  enum class EState { None, Owned, Savepoint, Bare };
  void Open(EKind kind);
  void Run(const std::string& sql);
  TDBManager* dbm_ = nullptr;
  TConnection* c_ = nullptr;
  std::string name_;   // savepoint name
  std::string back_;   // its rollback statement
  std::string release_;
  EState state_ = EState::None;
};

// Runs work in a TTransactionScope of the named connection and commits it; a raise rolls back
// (to the savepoint) and goes on to the caller.
template <class F>
decltype(auto) InTransactionScope(TDBManager& dbm, const std::string& ConnectionName, F&& work) {
  TTransactionScope scope(dbm, ConnectionName);
  if constexpr (std::is_void_v<decltype(work())>) {
    work();
    scope.Commit();
  } else {
    auto r = work();
    scope.Commit();
    return r;
  }
}

}  // namespace qrv
