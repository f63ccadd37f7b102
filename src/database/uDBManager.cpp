/*
 * Runs the database side of a session: it opens connections, claims their numbers, makes record
 * ids, bounds transactions, tells the server time, translates errors, moves large columns and
 * rewrites statements for paging. Most work goes through datasets made by GetXDS on the current
 * Connection, while number claims, id reservations and savepoints go straight to the driver.
 * ConnectToDatabase has to succeed before ids can be made, since it opens the driver connection
 * and claims the number. Settings that depend on the engine are copied into the shared gf, so they
 * follow the connection opened last.
 */
#include "database/uDBManager.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cctype>
#include <optional>

#include "database/uConnectNo.h"
#include "database/uSqlLiteral.h"
#include "database/uSqlScript.h"
#include "platform/uListItems.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uErrors.h"
#include "platform/uText.h"
#include "session/uXmlDoc.h"

namespace qrv {

namespace {

// At most `n` characters of UTF-8 text, never cutting a character in two.
std::string CutChars(const std::string& s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. With "aéb" and n = 2
    // the count reaches 2 at the "b", byte 3, so the result is "aé", three bytes long.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == n) return s.substr(0, i);
  }
  return s;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

// `name` occurs in `text` as a whole word.
bool ContainsName(const std::string& text, const std::string& name) {
  // A hit inside a longer word is passed over and the search goes on one character later: for
  // "fk_ab" in "fk_ab2 fk_ab" the first hit is followed by "2", the second one counts.
  for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
    const bool before = p == 0 || !IsNameChar(text[p - 1]);
    const size_t end = p + name.size();
    const bool after = end >= text.size() || !IsNameChar(text[end]);
    if (before && after) return true;
  }
  return false;
}

}  // namespace

TDialect DialectFor(const std::string& dbtype, const std::string& oradatestring) {
  const std::string t = LowerCase(dbtype);
  if (t == "ms sql")
    return {"lower", "isnull", " with(holdlock,rowlock) ", "CONVERT(VARCHAR(23), ':value', 101)", "N",
            "select cast('' as varchar(250)) as lval where 1=2", "select getdate()", "getdate()"};
  if (t == "mysql" || t == "mariadb")
    return {"lower", "ifnull", " for update ", "date_format(':value', '%Y-%m-%d %T')", "",
            "select cast('' as char(250)) as lval from dual where 1=2", "select now()", "now()"};
  if (t == "postgre")
    return {"lower", "coalesce", " for update ", "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "",
            "select cast('' as varchar(250)) as lval where 1=2", "select localtimestamp", "localtimestamp"};
  // Access SQL has no row-lock clause.
  if (t == "access")
    return {"lcase", "isnull", "", "format(':value', 'dd/mm/yyyy hh:nn:ss')", "",
            "select top 1 '' as lval from msysobjects where 1=2", "select now()", "now()"};
  // Any type not matched above, an empty one included, gets the Oracle dialect. The session's own
  // date format goes in as a quoted literal, so a quote inside it cannot end the string early.
  const std::string date = oradatestring.empty() ? "to_date(':value','dd/mm/yyyy hh24:mi:ss')"
                                                 : "to_date(':value'," + QuoteLiteral("oracle", oradatestring) + ")";
  return {"lower", "nvl", " for update ", date, "", "select cast(null as varchar2(250)) lval from dual where 1=2",
          "select sysdate from dual", "sysdate"};
}

TDBManager::TDBManager(const std::string& connectionFile, const std::string& pwdFolder)
    : gf(std::make_unique<TGeneralFunctions>()), Connect(std::make_unique<TPConnect>(connectionFile, pwdFolder)) {
  // Registered before any connection is tried, so that the log and the error texts can be redacted
  // from the start.
  for (const auto& c : Connect->Connections) {
    gf->DoDebug->AddSecret(c->DbPwd());
    gf->DoDebug->AddSecret(c->StoredPwd());
  }
}

TDBManager::~TDBManager() {
  // The manager's own dataset works on one of these connections and goes first. The numbers are
  // released next, while the driver connections are still open to run the update.
  own_.reset();
  for (const auto& c : Connect->Connections) ReleaseConnectionNumber(*c);
  // Connections close before the session context they log into.
  Connect.reset();
}

void TDBManager::Log(const std::string& tag, const std::string& message) const {
  gf->DoDebug->LogQuietly(gf->Qrv_logstr, tag, message);
}

std::string TDBManager::Redacted(const std::string& text) const { return gf->DoDebug->Redact(text); }

std::string TDBManager::DbType() const { return Connection ? LowerCase(Connection->DbType) : std::string(); }

// ---- Connecting ---------------------------------------------------------------------------

namespace {

// The first column of the first row, or nullopt for no row or NULL.
std::optional<std::string> FirstValue(const TDbResult& r) {
  if (r.rows.empty() || r.rows[0].empty()) return std::nullopt;
  return r.rows[0][0];
}

// The counter's number; 0 for one outside 1..9999 (MS SQL's GetNextVal hands out 0 on its
// first call and 10000 before it starts again at 1).
int ReadConnectNo(const std::string& text) {
  int64_t v = 0;
  if (!TryStrToInt64(Trim(text), v)) throw EDatabaseError("The connection-number counter gave \"" + text + "\"");
  return v < 1 || v > kMaxConnectNo ? 0 : static_cast<int>(v);
}

}  // namespace

// Statements go to the driver directly: a claim must not reconnect half-way, and a reconnect
// that takes the number again must not reconnect once more.
bool TDBManager::HoldConnectNo(TConnection& c, int n) {
  const std::string t = LowerCase(c.DbType);
  const auto v = FirstValue(c.Db->Execute(ConnectNoHoldSql(t, n), {}));
  // No row or a NULL answer counts as not held, so the claim moves on to another number.
  return v && ConnectNoHeld(t, LowerCase(Trim(*v)));
}

int TDBManager::ClaimConnectionNumber(TConnection& c) {
  if (!c.Db) throw EDatabaseError(kNoConnection, true);
  const std::string t = LowerCase(c.DbType);
  // Cleared first and set again only at the very end: if anything below raises, the record has no
  // number and Gen_id refuses to make ids.
  c.ConnectNo = 0;
  int n = 0;
  int candidate = 0;
  std::string outside;  // the last number drawn outside the cycle
  bool inside = false;
  // One turn per possible number. A draw outside the cycle uses up a turn too, so the loop ends
  // even when the counter never gives a usable number.
  for (int attempt = 0; attempt < kMaxConnectNo && n == 0; ++attempt) {
    if (t == "access" && attempt > 0) {
      // Access would draw the same maximum again, so later turns step by hand from the number just
      // refused: 41 gives 42, and 9999 gives 9999 % 9999 + 1 = 1.
      candidate = candidate % kMaxConnectNo + 1;
    } else {
      std::optional<std::string> v;
      try {
        v = FirstValue(c.Db->Execute(ConnectNoDrawSql(t, c.DbName), {}));
      } catch (const std::exception& e) {
        if (t == "mysql" || t == "mariadb") Log("\\uDBManager\\GetMySqlConnectNo - ", e.what());
        throw;
      }
      if (t == "access")
        candidate = (v ? ReadConnectNo(*v) : 0) % kMaxConnectNo + 1;
      else if (!v)
        throw EDatabaseError("The connection-number counter gave no number");
      else
        candidate = ReadConnectNo(*v);
      // On Access the candidate is at least 1 here, so zero means a drawn value exists and *v can
      // be read.
      if (candidate == 0) {
        outside = Trim(*v);
        continue;
      }
    }
    inside = true;
    if (HoldConnectNo(c, candidate)) n = candidate;
  }
  // Two failures are told apart: the counter never gave a number within the range, or it did and
  // each one tried was held.
  if (n == 0 && !inside)
    throw EDatabaseError(fmt::format("The connection-number counter gave {}, outside 1 to {}", outside, kMaxConnectNo));
  if (n == 0)
    throw EDatabaseError(
        fmt::format("No connection number is free: every number from 1 to {} is held by an open connection",
                    kMaxConnectNo));
  const TDbResult info = c.Db->Execute(ConnectInfoReadSql(n), {});
  double last = 0;
  int64_t rows = 0;
  if (!info.rows.empty() && info.rows[0].size() >= 2) {
    if (info.rows[0][0]) last = StrToFloat(Trim(*info.rows[0][0]), FormatSettings());
    if (info.rows[0][1]) TryStrToInt64(Trim(*info.rows[0][1]), rows);
  }
  // The stored lastnumber is where the former holder's numbers may have ended. If it is 3000, ids
  // start at 3001 and the row now reserves up to 4000; near the top the end is capped at 99999999.
  const double end = std::min(last + kIdBlock, kMaxRunningNo);
  c.Db->Execute(rows > 0 ? ConnectInfoUpdateSql(t, n, end, 'Y') : ConnectInfoInsertSql(t, n, end), {});
  // Set only after the row is written, so no id can come from a block that connectinfo does not
  // show as reserved.
  c.LastNo = last;
  c.IdBlockEnd = end;
  c.ConnectNo = n;
  return n;
}

void TDBManager::ReserveIdBlock(TConnection& c) {
  if (c.IdBlockEnd >= kMaxRunningNo)
    throw EDatabaseError(fmt::format(
        "The record ids of connection number {} are exhausted: its running number has reached {:.0f}", c.ConnectNo,
        kMaxRunningNo));
  // Continues from the end of the old block, not from LastNo; with an end of 4000 the row is moved
  // to 5000.
  const double end = std::min(c.IdBlockEnd + kIdBlock, kMaxRunningNo);
  const std::string sql = ConnectInfoReserveSql(c.ConnectNo, end);
  int64_t rows = 0;
  try {
    if (c.Db->InTransaction()) {
      // The caller's transaction may still roll back, while ids of the block outlive it: the
      // reservation is committed on a connection of its own.
      std::unique_ptr<IDbConnection> side = DriverFactory(c.Params());
      rows = side->Execute(sql, {}).rowsAffected;
    } else {
      rows = c.Db->Execute(sql, {}).rowsAffected;
    }
  } catch (const EDatabaseError& e) {
    Log("\\uDBManager\\Gen_id - ", e.what());
    throw;
  }
  // An update that matched no row reserved nothing. Going on would hand out numbers that the next
  // holder of this connection number would give out again.
  if (rows < 1)
    throw EDatabaseError(fmt::format("The row of connection number {} is missing from connectinfo", c.ConnectNo));
  // Moved only after the update succeeded; a failed reservation leaves the old end, and the next
  // Gen_id tries again.
  c.IdBlockEnd = end;
}

double TDBManager::Gen_id(TConnection* c) {
  if (!c) c = Connection;
  if (!c || !c->Db) throw EDatabaseError(kNoConnection, true);
  if (c->ConnectNo < 1 || c->ConnectNo > kMaxConnectNo)
    throw EDatabaseError("The connection " + c->ConnectionName + " holds no connection number");
  c->SiteNo = gf->SiteNo;
  if (c->SiteNo < 0 || c->SiteNo > kMaxSiteNo)
    throw EDatabaseError(fmt::format("The site number {} does not fit in a record id of 15 digits", c->SiteNo));
  // LastNo equals IdBlockEnd when the block is used up: with an end of 4000, id 4000 is given
  // without an update and the next call reserves up to 5000 first. A failure here leaves LastNo
  // unchanged.
  if (c->LastNo >= c->IdBlockEnd) ReserveIdBlock(*c);
  c->LastNo += 1;
  // Site 2, connection 37 and running number 1501 give 2003700001501. The largest id has 15
  // digits, which a double still holds exactly.
  return c->SiteNo * 1e12 + c->ConnectNo * 1e8 + c->LastNo;
}

void TDBManager::ReleaseConnectionNumber(TConnection& c) {
  const int n = c.ConnectNo;
  // Cleared before the update is tried, so whatever happens below the record makes no more ids
  // under this number, and a second release does nothing.
  c.ConnectNo = 0;
  // A lost or rolled-back release leaves the reserved block end: a gap, never a repeat.
  if (!c.Db || n <= 0 || c.Db->IsLost() || c.Db->InTransaction()) return;
  try {
    // Writing LastNo instead of the block end gives the unused rest back: with 2417 used of a
    // block up to 3000, the next holder starts at 2418.
    c.Db->Execute(ConnectInfoUpdateSql(LowerCase(c.DbType), n, c.LastNo, 'N'), {});
  } catch (const std::exception& e) {
    Log("\\uDBManager\\ReleaseConnectionNumber - ", e.what());
  }
}

// The sink belongs to the driver connection, so it has to be set again for each new one, at
// connect and at reconnect.
void TDBManager::TraceNotices(IDbConnection& db) {
  db.SetNoticeSink([this](const std::string& notice) {
    if (gf->DoDebug) gf->DoDebug->Msg(notice);
  });
}

void TDBManager::ConnectToDatabase(const std::string& ConnectionName) {
  ErrorStr.clear();
  TConnection* c = nullptr;
  // The time read before may come from another server, so StampDateTime must not count on from it.
  stampRead_.reset();
  try {
    c = Connect->GetConnectionRecord(ConnectionName);
    if (!c) {
      throw EDatabaseError(Connect->FileFound
                               ? "The connection \"" + Trim(ConnectionName) + "\" is not defined in " + Connect->FileName
                               : "The connection file " + Connect->FileName + " was not found");
    }
    // Added again before the driver gets the parameters, because a password set on the record
    // after construction is not yet known and the driver's error text might repeat it.
    gf->DoDebug->AddSecret(c->DbPwd());
    gf->DoDebug->AddSecret(c->StoredPwd());
    own_.reset();
    // A record that is still open from an earlier connect gives its number back through the old
    // driver connection, which is closed only on the next line.
    ReleaseConnectionNumber(*c);
    c->Db.reset();
    c->dbtimeout = gf->defaultdbtimeout;
    c->Db = DriverFactory(c->Params());
    TraceNotices(*c->Db);
    c->OnReconnect = [this](TConnection& x) { Reconnect(x); };
    c->OnServerTime = [this] { return StampDateTime(); };
    if (c->Driver.empty()) c->Driver = c->Db->DriverName();
    // Must be set before the calls at the end of this block: the server time and the application
    // properties are read by datasets that GetXDS binds to Connection.
    Connection = c;
    Connect->Connection = c;

    gf->dbase = LowerCase(c->DbType);
    gf->schemaname = c->ProjectName;
    const TDialect d = DialectFor(gf->dbase, gf->GetRegistry("oradatestring"));
    // LoadAppProps puts this function name into its condition, so the dialect is copied before it
    // runs.
    gf->SQLLower = d.SQLLower;
    gf->SqlNull = d.SqlNull;
    gf->forupdate = d.forupdate;
    gf->DbDateString = d.DbDateString;
    gf->MsSql_Unicode_Char = d.MsSql_Unicode_Char;
    gf->nullcds = d.nullcds;
    c->SiteNo = gf->SiteNo;

    c->ConnectNo = ClaimConnectionNumber(*c);
    gf->SesCount = c->ConnectNo;
    GetServerDateTime();
    LoadAppProps();
    SetDefaults();
  } catch (const std::exception& e) {
    ErrorStr = Redacted(e.what());
    // Undoes a half-made connect: closing the driver connection ends the session and with it the
    // lock on the number. A different connection that was current before stays current if the
    // failure came before the switch.
    own_.reset();
    if (c) {
      c->Db.reset();
      c->ConnectNo = 0;
    }
    if (Connection == c) Connection = nullptr;
    if (Connect->Connection == c) Connect->Connection = nullptr;
    Log("\\uDBManager\\ConnectToDatabase - ", ErrorStr);
    // A database error keeps what callers decide on: a server out of reach is a lost connection.
    if (dynamic_cast<const EDatabaseError*>(&e) != nullptr) RethrowWithMessage(ErrorStr);
    throw EDatabaseError(ErrorStr);
  }
}

// Runs inside a dataset's statement (the manager's own among them): only the driver
// connection is replaced, every dataset keeps its connection record.
void TDBManager::Reconnect(TConnection& c) {
  // The old session is closed before the new one opens, because a session that still held the
  // number's lock would make HoldConnectNo below fail.
  c.Db.reset();
  c.Db = DriverFactory(c.Params());
  TraceNotices(*c.Db);
  // The lock that held the number went with the old session.
  if (c.ConnectNo > 0 && !HoldConnectNo(c, c.ConnectNo)) {
    c.Db.reset();
    throw EDatabaseError(
        fmt::format("Connection number {} was taken by another connection while this one was lost", c.ConnectNo),
        true);
  }
}

void TDBManager::LoadAppProps() {
  std::string props;
  ReadMemo("props", "znprops", gf->SQLLower + "(name) = :name", "app", "c", props);
  gf->AppXML.Clear();
  // The node points into the document just cleared, so it is emptied as well and not left pointing
  // at freed content when there are no properties to load.
  gf->GlobalProps = XmlNode();
  if (Trim(props).empty()) return;
  gf->AppXML.LoadXml(props);
  gf->GlobalProps = FirstElement(gf->AppXML.Root());
}

void TDBManager::SetDefaults() {
  XmlNode pwd = FindNode(gf->GlobalProps, "pwdsetting");
  if (!pwd) pwd = FindNode(gf->AppXML.Root(), "pwdsetting");
  // Without the node the password rules keep the values they had. With it, a missing or
  // non-numeric entry becomes 0.
  if (!pwd) return;
  gf->pwdalphanum = LowerCase(Trim(ChildTextI(pwd, "ispwdalphanum"))) == "t";
  int n = 0;
  gf->pwdminchars = TryStrToInt(Trim(ChildTextI(pwd, "pwdminchars")), n) ? n : 0;
  gf->pwdprevnos = TryStrToInt(Trim(ChildTextI(pwd, "pwdprevnos")), n) ? n : 0;
}

// ---- Datasets -----------------------------------------------------------------------------

std::unique_ptr<TXDS> TDBManager::GetXDS() {
  return std::make_unique<TXDS>("xds" + std::to_string(++xdsCounter_), nullptr, Connection, gf.get());
}

// Gives the caller's dataset when there is one. Otherwise it makes a new one that `owned` keeps
// alive, so the returned pointer must not be used after `owned` is gone.
TXDS* TDBManager::GetXDS(TXDS* x, std::unique_ptr<TXDS>& owned) {
  if (x) return x;
  owned = GetXDS();
  return owned.get();
}

// ---- Transactions -------------------------------------------------------------------------

TConnection* TDBManager::Named(const std::string& ConnectionName, const char* unknownText) const {
  TConnection* c = Connect->GetConnectionRecord(ConnectionName);
  if (!c) throw EDatabaseError(unknownText);
  return c;
}

void TDBManager::StartTransaction(const std::string& ConnectionName) {
  TConnection* c = Named(ConnectionName, "Invalid project name in StartTransaction.");
  // The manager's dataset is bound to the connection it was made for; it is dropped here and made
  // again when the server time is next read.
  if (Connection != c) own_.reset();
  Connection = c;
  gf->DoDebug->Msg("Starting Transaction");
  try {
    if (!c->Db) throw EDatabaseError(kNoConnection, true);
    c->Db->StartTransaction();
  } catch (const std::exception& e) {
    Log("\\uDBManager\\StartTransaction - ", e.what());
    throw;
  }
  gf->DoDebug->Msg("End of Starting Transaction");
}

namespace {

// The named locks of the transaction that just ended go with it; one that cannot be released
// ends with the session anyway.
void ReleaseTransactionLocks(TConnection& c) {
  std::vector<std::string> locks;
  // Taking the list over empties it on the record at once, so the locks are forgotten even without
  // a connection and are not released a second time.
  locks.swap(c.TransactionLocks);
  if (!c.Db) return;
  for (const std::string& name : locks) {
    try {
      c.Db->Execute("select release_lock($1)", {TDbParam::Text(name)});
    } catch (const std::exception&) {
    }
  }
}

// Ends the transaction by `end`; its locks are released however the end goes.
template <class End>
void EndReleasing(TConnection& c, End end) {
  try {
    end();
  } catch (...) {
    ReleaseTransactionLocks(c);
    throw;
  }
  // MySQL and MariaDB keep named locks past the end of a transaction, so they are released by
  // hand. This comes after the commit, so that a session waiting for the lock finds the committed
  // rows.
  ReleaseTransactionLocks(c);
}

void CommitReleasing(TConnection& c) { EndReleasing(c, [&] { c.Db->Commit(); }); }

void RollbackReleasing(TConnection& c) { EndReleasing(c, [&] { c.Db->Rollback(); }); }

}  // namespace

void TDBManager::Commit(const std::string& ConnectionName) {
  TConnection* c = Named(ConnectionName, "Invalid project name in DbAccess.SetProjectName.");
  const bool open = c->Db && c->Db->InTransaction();
  // A transaction the server ended itself (a deadlock, an implicit commit) still leaves its
  // named locks to release.
  if (!open && LowerCase(c->DbType) != "oracle") return ReleaseTransactionLocks(*c);
  if (Connection != c) own_.reset();
  Connection = c;
  try {
    if (!c->Db) throw EDatabaseError(kNoConnection, true);
    CommitReleasing(*c);
  } catch (const std::exception& e) {
    Log("\\uDBManager\\Commit - ", e.what());
    throw;
  }
}

void TDBManager::RollBack(const std::string& ConnectionName) {
  TConnection* c = Named(ConnectionName, "Invalid project name in DbAccess.SetProjectName.");
  if (Connection != c) own_.reset();
  Connection = c;
  // Nothing to undo is no error, but the named connection has already become the current one.
  if (!c->Db || !c->Db->InTransaction()) return ReleaseTransactionLocks(*c);
  try {
    RollbackReleasing(*c);
  } catch (const std::exception& e) {
    Log("\\uDBManager\\RollBack - ", e.what());
    throw;
  }
}

bool TDBManager::InTransaction() const { return Connection && Connection->Db && Connection->Db->InTransaction(); }

// ---- The transaction rule -------------------------------------------------------------------

TTransactionScope::TTransactionScope(TDBManager& dbm, const std::string& ConnectionName, EKind kind)
    : dbm_(&dbm), name_(ConnectionName) {
  c_ = dbm.Named(ConnectionName, "Invalid project name in StartTransaction.");
  if (dbm.Connection != c_) dbm.own_.reset();
  dbm.Connection = c_;
  Open(kind);
}

TTransactionScope::TTransactionScope(TConnection& c, EKind kind) : c_(&c) { Open(kind); }

void TTransactionScope::Run(const std::string& sql) {
  if (!c_->Db) throw EDatabaseError(kNoConnection, true);
  c_->Db->ExecuteDirect(sql);
}

// Decides what the scope has to undo. Without an open transaction a Statement scope does nothing,
// and another kind starts a transaction and owns it. Inside an open one a savepoint is set where
// the engine has one. state_ changes only after the start or the savepoint succeeded, so a failure
// leaves nothing to undo.
void TTransactionScope::Open(EKind kind) {
  if (!c_->Db && kind == EKind::Statement) return;  // the work itself meets the missing connection
  if (!c_->Db) throw EDatabaseError(kNoConnection, true);
  if (!c_->Db->InTransaction()) {
    if (kind == EKind::Statement) return;
    if (dbm_)
      dbm_->StartTransaction(name_);
    else
      c_->Db->StartTransaction();
    state_ = EState::Owned;
    return;
  }
  const std::string t = LowerCase(c_->DbType);
  // Elsewhere a refused statement undoes only itself and leaves the transaction usable.
  if (kind == EKind::Statement && t != "postgre") return;
  // The counter lives on the connection and goes up with each savepoint, so nested scopes get
  // different names: qrv_sp_1 outside, qrv_sp_2 inside. Rolling back the inner one leaves the
  // outer savepoint in place.
  const std::string sp = "qrv_sp_" + std::to_string(++c_->SavepointNo);
  std::string set;
  if (t == "postgre" || t == "mysql" || t == "mariadb") {
    set = "savepoint " + sp;
    back_ = "rollback to savepoint " + sp;
    release_ = "release savepoint " + sp;
  } else if (t == "oracle") {
    set = "savepoint " + sp;
    // release_ stays empty for Oracle and MS SQL, which have no statement to release a savepoint;
    // Commit and RollBack skip that step when it is empty.
    back_ = "rollback to savepoint " + sp;
  } else if (t == "ms sql") {
    set = "save transaction " + sp;
    back_ = "rollback transaction " + sp;
  }
  // An engine without savepoints here, such as Access, cannot undo a part of the transaction:
  // Commit and RollBack of a Bare scope do nothing and leave the outcome to the outer transaction.
  if (set.empty()) {
    state_ = EState::Bare;
    return;
  }
  Run(set);
  state_ = EState::Savepoint;
}

void TTransactionScope::Commit() {
  // state_ keeps its value until the work is done, because the RollBack in the handlers below
  // reads it to know what to undo.
  const EState was = state_;
  if (was == EState::Owned) {
    try {
      if (dbm_)
        dbm_->Commit(name_);
      else
        CommitReleasing(*c_);
    } catch (...) {
      try {
        RollBack();
      } catch (...) {
        // the commit's own error is the one to raise
      }
      throw;
    }
  } else if (was == EState::Savepoint && !release_.empty() && c_->Db && c_->Db->InTransaction()) {
    // (a statement that committed implicitly, DDL on MySQL/MariaDB, took the savepoint with it)
    try {
      Run(release_);
    } catch (...) {
      try {
        RollBack();
      } catch (...) {
      }
      throw;
    }
  }
  // From here on the destructor has nothing to undo.
  state_ = EState::None;
}

void TTransactionScope::RollBack() {
  const EState was = state_;
  // Cleared before the work, so that a rollback that raises is not tried a second time by the
  // destructor.
  state_ = EState::None;
  if (was == EState::Owned) {
    if (dbm_)
      dbm_->RollBack(name_);
    else if (c_->Db && c_->Db->InTransaction())
      RollbackReleasing(*c_);
    else
      ReleaseTransactionLocks(*c_);
  } else if (was == EState::Savepoint) {
    // A savepoint ends with its transaction, so when that is gone there is nothing to return to.
    if (!c_->Db || c_->Db->IsLost() || !c_->Db->InTransaction()) return;
    Run(back_);
    // Rolling back to a savepoint leaves the savepoint itself defined; releasing it keeps such
    // leftovers from piling up in a long transaction.
    if (!release_.empty()) Run(release_);
  }
}

// A scope left without Commit, by an early return or an exception, is rolled back here. Errors are
// logged or dropped, since raising from a destructor during another exception would end the
// program.
TTransactionScope::~TTransactionScope() {
  if (state_ == EState::None) return;
  try {
    RollBack();
  } catch (const std::exception& e) {
    if (dbm_) dbm_->Log("\\uDBManager\\RollBack - ", e.what());
  } catch (...) {
  }
}

// ---- Server time --------------------------------------------------------------------------

TDateTime TDBManager::GetServerDateTime() {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    try {
      // The dataset is kept between calls and made again only when the current connection has
      // changed since.
      if (!own_ || own_->Connection() != Connection) own_ = GetXDS();
      own_->close();
      own_->SetSqlText(DialectFor(DbType()).ServerTimeSql);
      own_->open();
      if (own_->isempty() || own_->FieldCount() == 0) throw EDatabaseError("The server gave no date and time");
      ServerDateTime = own_->Fields()[0].AsDateTime();
      own_->close();
      // The server's time and the local steady clock are noted together; StampDateTime adds the
      // time passed since to this base.
      stampBase_ = ServerDateTime;
      stampRead_ = std::chrono::steady_clock::now();
      return ServerDateTime;
    } catch (const std::exception& e) {
      Log("\\uDBManager\\GetServerDateTime - ", e.what());
      // A failed read is tried again, ten times in all, unless the session wants the error at once
      // or there is no connection to try on.
      if (attempt >= kAttempts || gf->RaiseErrOnDBReconnect || !Connection) throw;
    }
  }
}

TDateTime TDBManager::StampDateTime() {
  using namespace std::chrono;
  const steady_clock::time_point now = steady_clock::now();
  // At most one query per second: within the second, 250 ms after the reading adds 250 / 86400000
  // of a day to the base. The steady clock is used because setting the machine's clock does not
  // move it.
  if (!stampRead_ || now - *stampRead_ >= seconds(1)) return GetServerDateTime();
  const double elapsedMs = duration<double, std::milli>(now - *stampRead_).count();
  return stampBase_ + elapsedMs / 86400000.0;
}

// ---- Errors -------------------------------------------------------------------------------

void TDBManager::update_errorlog(const std::string& sname, const std::string& errmsg) {
  // An error while writing the log is itself only logged, so the caller's original error is not
  // replaced by this one.
  try {
    const TDateTime now = GetServerDateTime();
    auto x = GetXDS();
    x->Append("znerrorlog");
    // The columns are 15 wide and the message 250; the user name keeps one spare.
    x->Submit("username", CutChars(gf->username, 14), "c");
    x->Submit("eventdate", DateTimeToStr(now, gf->ShortDateFormat), "d");
    x->Submit("sname", CutChars(sname, 15), "c");
    x->Submit("actname", CutChars(gf->execActName, 15), "c");
    // Redacted before it is cut: a secret cut in half at the limit would no longer be recognised.
    x->Submit("errormsg", CutChars(Redacted(errmsg), 249), "c");
    x->Post();
  } catch (const std::exception& e) {
    Log("\\uDBManager\\update_errorlog - ", e.what());
  }
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ORA-" (any case) and `digits` digits at `at`.
bool OraCodeAt(std::string_view text, size_t at, size_t digits) {
  // The length check comes first, so a code at the very end of the text is never read past it;
  // with 5 digits the code takes 9 characters.
  if (at + 4 + digits > text.size()) return false;
  if (LowerChar(text[at]) != 'o' || LowerChar(text[at + 1]) != 'r' || LowerChar(text[at + 2]) != 'a' ||
      text[at + 3] != '-')
    return false;
  for (size_t i = 0; i < digits; ++i)
    if (!IsDigit(text[at + 4 + i])) return false;
  return true;
}

}  // namespace

// The text of the first user-defined Oracle error ("ORA-20nnn: text"): from the code to the
// first point of its line after which only white space comes before the next "ORA-nnnnn" code
// or the end of the message. Plain scans, linear in the message's length: the message may be
// tens of kilobytes of a value the server echoes. nullopt when no code is followed so.
std::optional<std::string> OraUserMessage(std::string_view text) {
  size_t failedFrom = std::string_view::npos, failedTo = 0;  // ends already known not to match
  for (size_t at = 0; at + 10 <= text.size(); ++at) {
    // "ORA-20001:" takes ten characters: the digits start at offset 4 and must begin with 20, and
    // the colon is at offset 9.
    if (!OraCodeAt(text, at, 5) || text[at + 4] != '2' || text[at + 5] != '0' || text[at + 9] != ':') continue;
    size_t from = at + 10;
    while (from < text.size() && IsSpace(text[from])) ++from;
    // whether a match can end at a point depends only on the point: an earlier code whose
    // line was tried in vain tells for every later code on that line
    if (failedFrom != std::string_view::npos && from >= failedFrom && from <= failedTo) continue;
    size_t lineEnd = from;
    while (lineEnd < text.size() && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;
    size_t next = from;  // the first character at or after the end tried that is no white space
    for (size_t end = from; end <= lineEnd; ++end) {
      // `next` only moves forward along the line, so white space is not scanned again for each end
      // and a long message stays linear.
      if (next < end) next = end;
      while (next < text.size() && IsSpace(text[next])) ++next;
      if (next == text.size() || OraCodeAt(text, next, 5)) return std::string(text.substr(from, end - from));
    }
    failedFrom = from;
    failedTo = lineEnd;
  }
  return std::nullopt;
}

std::string TDBManager::GetZantorMsg(const std::string& ErrMsg) {
  // The text of a user-defined Oracle error wins and needs no query. An empty one falls through to
  // the search for a constraint name.
  if (const std::optional<std::string> user = OraUserMessage(ErrMsg); user && !Trim(*user).empty()) return Trim(*user);
  if (!Connection || !Connection->Db) return ErrMsg;
  try {
    // A missing table must not abort the caller's transaction.
    TTransactionScope guard(*Connection, TTransactionScope::EKind::Statement);
    auto x = GetXDS();
    std::string found;
    try {
      x->SetSqlText("select constraint_name, msg from znconstraints");
      x->open();
      const std::string text = LowerCase(ErrMsg);
      // Stops at the first constraint that occurs in the error as a whole word, case ignored, and
      // has a message; one with an empty msg does not end the search.
      for (; !x->eof() && found.empty(); x->next()) {
        const std::string name = LowerCase(Trim(x->Fields()[0].AsString()));
        if (!name.empty() && ContainsName(text, name)) found = x->Fields()[1].AsString();
      }
    } catch (const std::exception&) {
      // On PostgreSQL a failed statement makes the transaction refuse all others, so the scope
      // goes back to its savepoint before the original text is returned.
      guard.RollBack();
      return ErrMsg;
    }
    guard.Commit();
    return found.empty() ? ErrMsg : found;
  } catch (const std::exception&) {
    return ErrMsg;
  }
}

// ---- Large columns ------------------------------------------------------------------------

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& prmval, const std::string& prmtype, std::string& stm) {
  // Both names are joined into the statement and cannot be bound as parameters, hence the checks.
  // The condition goes in as SQL text, with its values in prmval.
  CheckSqlIdentifier(fname, "column");
  CheckSqlIdentifier(table, "table");
  std::string column = fname;
  if (DbType() == "ms sql" && Connection && Connection->MsDBverno == "Above 2012" && LowerCase(table) != "tstructs")
    column = "cast(" + fname + " as varchar(max)) as " + fname;
  auto x = GetXDS();
  x->SetSqlText("select " + column + " from " + table + (where.empty() ? "" : " where " + where) +
                " order by blobno");
  auto letter = [&](size_t i) -> std::string {
    // One type letter per parameter: a missing one means "c", and anything but c or n becomes "d".
    // "cnx" gives c, n, d, and a fourth parameter gets c.
    const char t = i < prmtype.size() ? LowerChar(prmtype[i]) : 'c';
    if (t == 'c' || t == 'n') return std::string(1, t);
    return "d";
  };
  // Without a comma the whole text, even an empty one, is the value of the first parameter. With
  // one it is a list, so a single value containing a comma is split too, and the values end at the
  // first empty item.
  if (prmval.find(',') == std::string::npos) {
    if (x->ParamCount() > 0) x->AssignParam(0, prmval, letter(0));
  } else {
    const std::vector<std::string> items = ItemsToFirstEmpty(prmval);
    const int count = x->ParamCount();
    for (int i = 0; i < count && i < static_cast<int>(items.size()); ++i) {
      const std::string& item = items[static_cast<size_t>(i)];
      x->AssignParam(i, item, letter(static_cast<size_t>(i)));
    }
  }
  x->open();
  // The rows' pieces are appended in blobno order to whatever stm already holds; the caller passes
  // an empty string to get the column alone.
  for (; !x->eof(); x->next()) stm += x->Fields()[0].RawText();
}

// ---- Chunked large columns -----------------------------------------------------------------

namespace {

// Parts of at most `size` bytes; text parts are not cut inside a UTF-8 character.
std::vector<std::string> SplitParts(const std::string& data, size_t size, bool bytes) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // The body runs once even for empty data, so there is at least one part and WriteChunked can
  // rely on parts[0].
  do {
    size_t len = std::min(size, data.size() - pos);
    // If the byte after the cut continues a character, the cut moves back to that character's
    // start: "aé" with size 2 becomes "a" and "é". Binary data is cut exactly at the size.
    if (!bytes && pos + len < data.size())
      while (len > 0 && (static_cast<unsigned char>(data[pos + len]) & 0xC0) == 0x80) --len;
    parts.push_back(data.substr(pos, len));
    pos += len;
  } while (pos < data.size());
  return parts;
}

std::string Cond(const std::string& where, const std::string& extra) {
  if (where.empty()) return extra.empty() ? "" : " where " + extra;
  // The brackets keep an "or" in the condition together: "a = 1 or b = 2" with "blobno > 1"
  // becomes "(a = 1 or b = 2) and blobno > 1", not a filter on the second half only.
  return " where (" + where + ")" + (extra.empty() ? "" : " and " + extra);
}

// Binds the condition's values after the statement's own markers.
void BindTail(TXDS& x, const TBindValues& values) {
  // Counts from the end: with 3 parameters and 1 condition value the value goes to index 2. The
  // condition must therefore come last in the statement and have one marker for each value.
  const int first = x.ParamCount() - static_cast<int>(values.size());
  for (size_t i = 0; i < values.size(); ++i) x.AssignParam(first + static_cast<int>(i), values[i].Value, values[i].Type);
}

// All of a file a caller names, read from its checked descriptor (a regular file, never one of
// the program's own files; a link in its last part is followed to the file it names).
std::string ReadNamedFile(const std::string& path) {
  return ReadDataFile(TDataFile::OpenNamed(path, TDataPlaces::AnyPlace()));
}

}  // namespace

// Gives one entry per row in blobno order. An empty list means that no row matched, which
// WriteMemo and the last-row ReadBlob use to tell a missing row from an empty column.
std::vector<std::string> TDBManager::ReadParts(const std::string& fname, const std::string& table,
                                               const std::string& where, const TBindValues& whereValues) {
  CheckSqlIdentifier(fname, "column");
  CheckSqlIdentifier(table, "table");
  auto x = GetXDS();
  x->SetSqlText("select " + fname + " from " + table + Cond(where, "") + " order by blobno");
  BindTail(*x, whereValues);
  x->open();
  std::vector<std::string> parts;
  for (; !x->eof(); x->next()) parts.push_back(x->Fields()[0].RawText());
  return parts;
}

// Replaces a column's value in rows that already exist: the first part goes into the row with
// blobno 1, and each further part into a copy of that row. When no row matches the condition
// nothing is written, since the inserts select from that first row as well.
void TDBManager::WriteChunked(const std::string& fname, const std::string& table, const std::string& where,
                              const TBindValues& whereValues, const std::string& data, bool isblob, bool oneRow) {
  CheckSqlIdentifier(fname, "column");
  CheckSqlIdentifier(table, "table");
  const std::vector<std::string> parts =
      oneRow ? std::vector<std::string>{data} : SplitParts(data, kChunkSize, isblob);
  auto x = GetXDS();
  auto run = [&](const std::string& sql, auto&& bindOwn) {
    x->SetSqlText(sql);
    bindOwn();
    BindTail(*x, whereValues);
    x->execsql();
  };
  auto setPart = [&](const std::string& part) {
    if (isblob)
      x->parambyname("qrvpart").SetAsBlob(part);
    else
      x->parambyname("qrvpart").SetAsString(part);
  };
  // Old continuation rows go first; otherwise a shorter new value would keep the tail of the
  // longer old one.
  run("delete from " + table + Cond(where, "blobno > 1"), [] {});
  // Rows left by the delete may have a NULL or zero blobno; they get 1 so that the statements
  // below find them.
  run("update " + table + " set blobno = 1" + Cond(where, ""), [] {});
  run("update " + table + " set " + fname + " = :qrvpart" + Cond(where, "blobno = 1"), [&] { setPart(parts[0]); });
  if (parts.size() < 2) return;
  // Returns no rows and serves only to learn the table's columns.
  x->SetSqlText("select * from " + table + " where 1=2");
  x->open();
  std::string names, values;
  for (const auto& f : x->Fields()) {
    const std::string n = LowerCase(f.FieldName());
    CheckSqlIdentifier(n, "column");
    names += (names.empty() ? "" : ",") + n;
    // With columns id, doc, blobno and fname "doc" the select list becomes id,:qrvpart,:qrvno, so
    // all other columns are copied from the first row. These markers come before the condition's,
    // as BindTail needs.
    values += (values.empty() ? "" : ",") + (n == LowerCase(fname) ? ":qrvpart" : n == "blobno" ? ":qrvno" : n);
  }
  x->close();
  for (size_t i = 1; i < parts.size(); ++i) {
    run("insert into " + table + " (" + names + ") select " + values + " from " + table + Cond(where, "blobno = 1"),
        [&] {
          setPart(parts[i]);
          // Part 0 is already in row 1, so the part with index 1 gets blobno 2.
          x->parambyname("qrvno").SetAsInteger(static_cast<int64_t>(i + 1));
        });
  }
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename, const TBindValues& whereValues) {
  try {
    // Read in full before the file is opened, so a failed query leaves an existing file untouched.
    // An error is only logged and does not reach the caller.
    const std::string text = ReadBlobBytes(fname, table, where, whereValues);
    TFd fd = OpenDataFileToWrite(filename, TWriteMode::kTruncate);
    WriteAllToFd(fd.get(), text, filename);
  } catch (const std::exception& e) {
    Log("\\uDBManager\\ReadMemo - ", e.what());
  }
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, const TBindValues& whereValues) {
  WriteChunked(fname, table, where, whereValues, ReadNamedFile(filename), false, false);
}

void TDBManager::WriteParts(const std::string& fname, const std::string& table, const std::string& where,
                            const std::string& data, bool isblob, const TBindValues& whereValues) {
  WriteChunked(fname, table, where, whereValues, data, isblob, false);
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                           std::string_view stm, bool isblob, const TBindValues& whereValues) {
  // Without a matching row nothing is written and nothing is raised.
  if (ReadParts(fname, table, where, whereValues).empty()) return;
  auto x = GetXDS();
  x->WriteStream(fname, table, where, std::string(stm), isblob, whereValues);
}

std::string TDBManager::ReadBlobBytes(const std::string& fname, const std::string& table, const std::string& where,
                                      const TBindValues& whereValues) {
  std::string bytes;
  for (const auto& p : ReadParts(fname, table, where, whereValues)) bytes += p;
  return bytes;
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename, const TBindValues& whereValues) {
  // Errors reach the caller here, unlike in the ReadMemo that writes a file. No matching row gives
  // an empty file.
  TFd fd = OpenDataFileToWrite(filename, TWriteMode::kTruncate);
  WriteAllToFd(fd.get(), ReadBlobBytes(fname, table, where, whereValues), filename);
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename, bool /*HugeBlob*/, const TBindValues& whereValues) {
  // The old file is removed before the read, so when no row matches there is no file at all
  // instead of an outdated one.
  RemoveDataFile(filename, TDataPlaces::AnyPlace());
  const std::vector<std::string> parts = ReadParts(fname, table, where, whereValues);
  if (parts.empty()) return;
  // Each row's value replaced the one before: the last one stands.
  TFd fd = OpenDataFileToWrite(filename, TWriteMode::kTruncate);
  WriteAllToFd(fd.get(), parts.back(), filename);
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, const TBindValues& whereValues) {
  WriteChunked(fname, table, where, whereValues, ReadNamedFile(filename), true, false);
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, bool /*HugeBlob*/, const TBindValues& whereValues) {
  // The last argument keeps the whole file in the single row with blobno 1 instead of chunks,
  // which suits the ReadBlob that takes only the last row.
  WriteChunked(fname, table, where, whereValues, ReadNamedFile(filename), true, true);
}

// ---- Pagination ---------------------------------------------------------------------------

std::string TDBManager::ChangeSqlForPagination(const std::string& orgSql, bool findCount) {
  // A page number of -1 asks for the first page, and the 1 is stored back for later calls. Zero
  // for page or size turns paging off and gives the statement back unchanged.
  if (gf->pagination_pageno == -1) gf->pagination_pageno = 1;
  const int page = gf->pagination_pageno;
  const int size = gf->pagination_pagesize;
  if (page == 0 || size == 0) return orgSql;
  const std::string t = DbType();
  const TSqlDialect dialect = TSqlDialect::ForEngine(LowerCase(t));
  // What is put around the statement must not fall into a comment that ends it or follow a ";".
  const std::string sql(StatementCore(orgSql, dialect));
  const size_t orderAt = LastTopLevelOrderBy(sql, dialect);
  // The statement without its order clause, which may end in a comment of its own.
  const auto withoutOrder = [&] { return std::string(StatementCore(std::string_view(sql).substr(0, orderAt), dialect)); };
  if (findCount) {
    // A derived table on MS SQL may not keep its order clause.
    const std::string body = t == "ms sql" && orderAt != std::string::npos ? withoutOrder() : sql;
    return "select count(*) as recno from (" + body + ") qrvcount";
  }
  // Page 3 with size 20 gives from = 40 and to = 60, that is rows 41 to 60. The cast comes before
  // the multiplication so that large pages do not overflow an int.
  const long long from = static_cast<long long>(page - 1) * size;
  const long long to = from + size;
  if (t == "postgre" || t == "mysql" || t == "mariadb")
    return sql + " limit " + std::to_string(size) + " offset " + std::to_string(from);
  if (t == "ms sql") {
    if (orderAt == std::string::npos)
      throw EDatabaseError("Order by clause is must for SQL pagination. Please check the defined SQL");
    // row_number needs an order, so the statement's own clause moves into over(). "select id from
    // t order by id", page 2 of 10, becomes a select of row_number() over (order by id) as
    // qrvrownum, id from t, filtered to rows 11 to 20.
    const std::string order = sql.substr(orderAt);
    std::string body = withoutOrder();
    const size_t sel = LowerCase(body).find("select");
    // The text after the first six characters is reused below, so the statement must begin with
    // "select"; one that starts with "with" is refused.
    if (sel != 0) throw EDatabaseError("Only a select statement can be read by pages: " + orgSql);
    body = "select row_number() over (" + order + ") as qrvrownum, " + Trim(body.substr(6));
    return "select * from (" + body + ") qrvpage where qrvrownum > " + std::to_string(from) +
           " and qrvrownum <= " + std::to_string(to) + " order by qrvrownum";
  }
  if (t == "access") return orgSql;  // Access SQL has no row numbers or offsets
  // Oracle numbers rows as they pass the filter, so "rownum > 40" alone would never be true. The
  // inner select stops at the upper bound and names the number qrvrownum, and the outer one drops
  // the rows before the page.
  return "select * from (select qrvpage.*, rownum qrvrownum from (" + sql + ") qrvpage where rownum <= " +
         std::to_string(to) + ") where qrvrownum > " + std::to_string(from);
}

}  // namespace qrv
