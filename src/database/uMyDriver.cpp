/*
 * Runs statements on MySQL and MariaDB through libmariadb and returns their results as text.
 * ConnectMySql sets up the handle, connects, checks the server's sql_mode and hands out a
 * connection that owns the handle. A statement without parameters goes through Query as plain
 * text; one with parameters goes through Prepared, which rewrites the markers, binds the values
 * and reads rows with FetchRows and Column. Both read a result to its end even past the bound,
 * because the handle takes no new command while rows are pending. Client errors on an open
 * connection go through Fail, which also records a lost session.
 */
#include "database/uMyDriver.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>


#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "database/uQuestionMarks.h"
#include "database/uSqlLiteral.h"
#include "platform/uDataFiles.h"
#include "platform/uText.h"

namespace qrv {

namespace {

constexpr unsigned kBinaryCharset = 63;

// Errors after which the session is gone.
bool IsLostError(unsigned code) {
  // Commands out of sync counts as lost although the server may still be up: the handle's exchange
  // with it is no longer in step.
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
         code == CR_CONN_HOST_ERROR || code == CR_SERVER_LOST_EXTENDED || code == ER_CONNECTION_KILLED ||
         code == ER_SERVER_SHUTDOWN || code == CR_COMMANDS_OUT_OF_SYNC;
}

FieldKind MyFieldKind(const MYSQL_FIELD& f) {
  // The protocol uses the same type codes for character and byte columns, and the character set
  // tells them apart: VARCHAR in utf8mb4 becomes String, VARBINARY becomes VarBytes, and TEXT and
  // BLOB become Memo and Blob.
  const bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT: return FieldKind::SmallInt;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return FieldKind::Integer;
    case MYSQL_TYPE_LONGLONG: return FieldKind::LargeInt;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return FieldKind::Float;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return FieldKind::BCD;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return FieldKind::Date;
    case MYSQL_TYPE_TIME: return FieldKind::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return FieldKind::DateTime;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING: return binary ? FieldKind::VarBytes : FieldKind::String;
    case MYSQL_TYPE_STRING: return binary ? FieldKind::Bytes : FieldKind::FixedChar;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: return binary ? FieldKind::Blob : FieldKind::Memo;
    default: return FieldKind::Unknown;
  }
}

// Characters of a character column, precision of a decimal; lengths arrive in bytes.
int DeclaredSize(const MYSQL_FIELD& f, FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
    case FieldKind::FixedChar: {
      // The byte length is divided by the widest character of the set: VARCHAR(20) in utf8mb4
      // arrives as 80, and 80 / 4 gives 20. An unknown set counts as one byte per character.
      const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
      const unsigned width = cs && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
      return static_cast<int>(f.length / width);
    }
    case FieldKind::Bytes:
    case FieldKind::VarBytes: return static_cast<int>(f.length);
    case FieldKind::BCD: {
      // The length includes room for the decimal point and, unless the column is unsigned, for the
      // sign. A signed DECIMAL(10,2) arrives as 12, and 12 - 1 - 1 gives 10.
      const int digits = static_cast<int>(f.length) - (f.decimals > 0 ? 1 : 0) - ((f.flags & UNSIGNED_FLAG) ? 0 : 1);
      return std::max(digits, 0);
    }
    default: return 0;
  }
}

std::vector<TDbColumn> Columns(MYSQL_RES* meta) {
  std::vector<TDbColumn> out;
  const unsigned n = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    const FieldKind kind = MyFieldKind(fields[i]);
    out.push_back({fields[i].name, kind, DeclaredSize(fields[i], kind)});
  }
  return out;
}

// A decimal without an exponent: it goes as a decimal and keeps its digits.
bool IsPlainDecimal(const std::string& s) { return IsNumericLiteral(s) && s.find_first_of("eE") == std::string::npos; }

using MyResult = std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)>;

// Owns the MYSQL handle from construction to destruction. Statements share that one handle, so
// each method must leave it with no result pending.
class MyConnection final : public IDbConnection {
 public:
  explicit MyConnection(MYSQL* conn) : conn_(conn) {}
  ~MyConnection() override { mysql_close(conn_); }

  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params) override {
    // Without parameters the text goes out unchanged: ToQuestionMarks is not applied.
    if (params.empty()) return Query(sql);
    return Prepared(sql, params);
  }

  TDbResult ExecuteAtMost(const std::string& sql, const std::vector<TDbParam>& params,
                          const TReadBound& bound) override {
    if (params.empty()) return Query(sql, bound);
    return Prepared(sql, params, bound);
  }

  std::vector<TDbColumn> Describe(const std::string& sql, const std::vector<TDbParam>&) override {
    // The markers are rewritten as in Prepared, so both prepare the same text. The parameters are
    // ignored because MySQL prepares a statement without being told their types.
    const TQuestionMarks stmt = ToQuestionMarks(sql, TSqlDialect::ForEngine("mysql"));
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(mysql_stmt_init(conn_), &mysql_stmt_close);
    if (!st) Fail();
    if (mysql_stmt_prepare(st.get(), stmt.sql.data(), stmt.sql.size()) != 0) Fail(st.get());
    MyResult meta(mysql_stmt_result_metadata(st.get()), &mysql_free_result);
    // Missing metadata means either an error or a statement that yields no columns, such as an
    // update; the error number decides which.
    if (!meta) {
      if (mysql_stmt_errno(st.get()) != 0) Fail(st.get());
      return {};
    }
    return Columns(meta.get());
  }

  // The result is dropped, but Query still reads it to the end and raises its errors.
  void ExecuteDirect(const std::string& sql) override { Query(sql); }

  int64_t CopyIn(const std::string&, const TCopySource&) override {
    throw EDatabaseError("Copying from the program is not available on MySQL/MariaDB");
  }

  void StartTransaction() override { Query("start transaction"); }
  void Commit() override { Query("commit"); }
  void Rollback() override { Query("rollback"); }

  bool InTransaction() const override {
    // The status below is the client's copy from the server's last answer, so after a loss it
    // could still show a transaction that is gone.
    if (lost_) return false;
    unsigned int status = 0;
    if (mariadb_get_infov(conn_, MARIADB_CONNECTION_SERVER_STATUS, &status)) return false;
    return (status & SERVER_STATUS_IN_TRANS) != 0;
  }
  bool IsLost() const override { return lost_; }
  std::string DriverName() const override { return "dbx"; }

 private:
  [[noreturn]] void Fail(unsigned code, const char* message, const char* state) {
    // Once set, lost_ stays set, so each later error raised here carries LostConnection whatever
    // its own code. The code and state are passed on because IsDuplicateKey, IsOutOfMemory and
    // EndedTheTransaction decide by them.
    if (IsLostError(code)) lost_ = true;
    std::string text = message && *message ? message : "MySQL/MariaDB statement failed";
    throw EDatabaseError(text, lost_, state ? state : "", code);
  }
  [[noreturn]] void Fail() { Fail(mysql_errno(conn_), mysql_error(conn_), mysql_sqlstate(conn_)); }
  // A statement handle keeps its own error, so failures of mysql_stmt_ calls are read from it and
  // not from the connection.
  [[noreturn]] void Fail(MYSQL_STMT* st) { Fail(mysql_stmt_errno(st), mysql_stmt_error(st), mysql_stmt_sqlstate(st)); }

  // Without a bound the whole result is read at once; with one row by row (mysql_use_result),
  // the rows past it read and dropped.
  TDbResult Query(const std::string& sql, const TReadBound& bound = {}) {
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) Fail();
    TDbResult out;
    MyResult res(bound.Unbounded() ? mysql_store_result(conn_) : mysql_use_result(conn_), &mysql_free_result);
    if (!res) {
      // A null result is normal for a statement without columns. If the server announced columns,
      // reading them failed.
      if (mysql_field_count(conn_) != 0) Fail();
      out.rowsAffected = static_cast<int64_t>(mysql_affected_rows(conn_));
    } else {
      out.columns = Columns(res.get());
      const unsigned n = mysql_num_fields(res.get());
      while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
        // Past the bound the loop goes on fetching without storing: in a row-by-row read, unread
        // rows would make the next command fail as out of sync.
        if (out.more) continue;
        // Values may contain zero bytes, so their lengths come from here and not from a
        // terminator. The array belongs to the current row and is asked for again after each
        // fetch.
        const unsigned long* lengths = mysql_fetch_lengths(res.get());
        std::uint64_t bytes = 0;
        for (unsigned c = 0; c < n; ++c) bytes += row[c] ? lengths[c] : 0;
        if (!bound.KeepRow(out, RowHeldBytes(n, bytes))) continue;
        auto& r = out.rows.emplace_back();
        r.reserve(n);
        for (unsigned c = 0; c < n; ++c) {
          if (row[c])
            r.emplace_back(std::string(row[c], lengths[c]));
          else
            r.emplace_back(std::nullopt);
        }
      }
      // A row-by-row read ends at the end of the rows or at an error (a lost connection).
      if (!bound.Unbounded() && mysql_errno(conn_) != 0) Fail();
      // Counts the rows kept: a bound of 2 on a result of 5 rows gives 2, with `more` set.
      out.rowsAffected = static_cast<int64_t>(out.rows.size());
    }
    // A routine call answers with a status result after its own.
    while (mysql_next_result(conn_) == 0) MyResult(mysql_store_result(conn_), &mysql_free_result);
    // mysql_next_result ends the loop both when nothing is left and on an error, so a failure in a
    // later result of a routine shows only here.
    if (mysql_errno(conn_) != 0) Fail();
    return out;
  }

  TDbResult Prepared(const std::string& sql, const std::vector<TDbParam>& params, const TReadBound& bound = {}) {
    const TQuestionMarks stmt = ToQuestionMarks(sql, TSqlDialect::ForEngine("mysql"));
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(mysql_stmt_init(conn_), &mysql_stmt_close);
    if (!st) Fail();
    if (mysql_stmt_prepare(st.get(), stmt.sql.data(), stmt.sql.size()) != 0) Fail(st.get());
    // `order` has one entry per question mark, the zero-based index of its parameter. A statement
    // using $2, $1, $2 has the entries 1, 0, 1 and binds the second value twice.
    if (mysql_stmt_param_count(st.get()) != stmt.order.size())
      throw EDatabaseError("The statement's markers do not match its parameters: " + sql);
    const size_t n = stmt.order.size();
    std::vector<MYSQL_BIND> binds(n);
    // The binds point into `lengths`, `doubles` and the texts of `params`. Both vectors get their
    // full size here because growing them later would leave those pointers dangling before the
    // execute.
    std::vector<unsigned long> lengths(n, 0);
    std::vector<double> doubles(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const int k = stmt.order[i];
      if (k < 0 || k >= static_cast<int>(params.size()))
        throw EDatabaseError("The statement names parameter $" + std::to_string(k + 1) + " of " +
                             std::to_string(params.size()) + ": " + sql);
      const TDbParam& p = params[k];
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      lengths[i] = static_cast<unsigned long>(p.text.size());
      switch (p.kind) {
        case TDbParam::Kind::Null:
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        case TDbParam::Kind::Number:
          // "12.50" goes as a decimal with its digits intact. A text with an exponent, such as
          // "1e+30", goes as the double instead.
          if (IsPlainDecimal(p.text)) {
            b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            b.buffer = const_cast<char*>(p.text.data());
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
          } else {
            doubles[i] = p.number;
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &doubles[i];
          }
          break;
        case TDbParam::Kind::Text:
        case TDbParam::Kind::Bytes:
          // Bytes go as a blob so that the server does not treat them as text in the connection's
          // character set.
          b.buffer_type = p.kind == TDbParam::Kind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
          b.buffer = const_cast<char*>(p.text.data());
          b.buffer_length = lengths[i];
          b.length = &lengths[i];
          break;
      }
    }
    // `n` can be 0 even though parameters were passed, when the statement names none of them.
    if (n && mysql_stmt_bind_param(st.get(), binds.data())) Fail(st.get());
    if (mysql_stmt_execute(st.get()) != 0) Fail(st.get());
    TDbResult out;
    MyResult meta(mysql_stmt_result_metadata(st.get()), &mysql_free_result);
    if (!meta) {
      if (mysql_stmt_errno(st.get()) != 0) Fail(st.get());
      out.rowsAffected = static_cast<int64_t>(mysql_stmt_affected_rows(st.get()));
      return out;
    }
    out.columns = Columns(meta.get());
    // The columns must be filled before this call, because FetchRows sizes its buffers by them.
    FetchRows(st.get(), meta.get(), out, bound);
    out.rowsAffected = static_cast<int64_t>(out.rows.size());
    return out;
  }

  // Numbers and dates come as text through a buffer of fixed size; text, decimals and blobs in
  // a buffer of their own length, so long values come whole.
  static constexpr unsigned long kFixedText = 64;

  static bool VariableLength(enum_field_types t) {
    switch (t) {
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_YEAR:
      case MYSQL_TYPE_FLOAT:
      case MYSQL_TYPE_DOUBLE:
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE:
      case MYSQL_TYPE_TIME:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP: return false;
      default: return true;
    }
  }

  // Binds each column once and fetches row by row into the same buffers, copying out the rows the
  // bound keeps. Columns of variable length are bound without a buffer: the fetch reports just
  // their length, and Column then reads the value.
  void FetchRows(MYSQL_STMT* st, MYSQL_RES* meta, TDbResult& out, const TReadBound& bound) {
    const size_t cols = out.columns.size();
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<MYSQL_BIND> binds(cols);
    std::vector<unsigned long> lengths(cols, 0);
    std::vector<my_bool> nulls(cols, 0);
    std::vector<bool> variable(cols);
    std::vector<std::string> fixed(cols);
    for (size_t c = 0; c < cols; ++c) {
      std::memset(&binds[c], 0, sizeof binds[c]);
      variable[c] = VariableLength(fields[c].type);
      binds[c].buffer_type = MYSQL_TYPE_STRING;
      binds[c].length = &lengths[c];
      binds[c].is_null = &nulls[c];
      if (!variable[c]) {
        fixed[c].assign(kFixedText, '\0');
        binds[c].buffer = fixed[c].data();
        binds[c].buffer_length = kFixedText;
      }
    }
    if (mysql_stmt_bind_result(st, binds.data())) Fail(st);
    // Without a bound the client takes in the whole result first; with one, each fetch below reads
    // from the connection.
    if (bound.Unbounded() && mysql_stmt_store_result(st)) Fail(st);
    for (;;) {
      const int rc = mysql_stmt_fetch(st);
      if (rc == MYSQL_NO_DATA) break;
      // Only 1 is an error. A truncation code is expected here, since the variable columns have no
      // buffer to hold their values.
      if (rc == 1) Fail(st);
      if (out.more) continue;
      std::uint64_t bytes = 0;
      // The size is known before any long value is read, so a row over the bound is refused
      // without allocating memory for it.
      for (size_t c = 0; c < cols; ++c) bytes += nulls[c] ? 0 : (variable[c] ? lengths[c] : std::min(lengths[c], kFixedText));
      if (!bound.KeepRow(out, RowHeldBytes(cols, bytes))) continue;
      auto& row = out.rows.emplace_back();
      row.reserve(cols);
      for (size_t c = 0; c < cols; ++c) {
        if (nulls[c]) {
          row.emplace_back(std::nullopt);
        } else if (!variable[c]) {
          row.emplace_back(fixed[c].substr(0, std::min(lengths[c], kFixedText)));
        } else {
          row.emplace_back(Column(st, static_cast<unsigned>(c), lengths[c]));
        }
      }
    }
  }

  // Reads one value of the row fetched last, so it must run before the next mysql_stmt_fetch.
  // `length` is what that fetch reported, which makes the buffer fit the whole value; an empty
  // value needs no second read.
  std::string Column(MYSQL_STMT* st, unsigned c, unsigned long length) {
    std::string value(length, '\0');
    if (value.empty()) return value;
    MYSQL_BIND b;
    std::memset(&b, 0, sizeof b);
    unsigned long got = 0;
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = value.data();
    b.buffer_length = length;
    b.length = &got;
    if (mysql_stmt_fetch_column(st, &b, c, 0)) Fail(st);
    value.resize(std::min(got, length));
    return value;
  }

  MYSQL* conn_;
  bool lost_ = false;
};

std::string SocketPath(const std::string& host) {
  // A folder such as /run/mysqld becomes /run/mysqld/mysqld.sock; any other path is taken as the
  // socket itself.
  if (ProbePath(host, true).IsFolder()) return host + "/mysqld.sock";
  return host;
}

}  // namespace

// A failed connect, a refused login included, is raised with LostConnection set, so
// IsLostConnection holds for it as well.
std::unique_ptr<IDbConnection> ConnectMySql(const TConnectParams& p) {
  static std::once_flag once;
  // mysql_library_init must not run in two threads at once, so the first connection does it and
  // others wait.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  const std::string engine = p.engine.empty() ? "mysql" : LowerCase(p.engine);
  MYSQL* raw = mysql_init(nullptr);
  if (!raw) throw EDatabaseError("Out of memory while connecting to the " + engine + " database", true);
  // Takes ownership before anything else can throw, so each failure below closes the handle.
  auto conn = std::make_unique<MyConnection>(raw);
  my_bool off = 0;
  // A silent reconnect would drop the open transaction and session settings without an error, and
  // lost_ would stay false. Options take effect only if set before mysql_real_connect.
  mysql_optionsv(raw, MYSQL_OPT_RECONNECT, &off);
  mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // A host that begins with a slash selects a local socket, and the port is then ignored. Port 0
  // leaves the choice to the client's default.
  const bool socket = !p.host.empty() && p.host[0] == '/';
  const std::string sock = socket ? SocketPath(p.host) : std::string();
  const unsigned port = !socket && !p.port.empty() ? static_cast<unsigned>(std::stoul(p.port)) : 0;
  // Found rows: an update that matches a row reports it even when its values stay the same.
  if (!mysql_real_connect(raw, socket || p.host.empty() ? nullptr : p.host.c_str(),
                          p.user.empty() ? nullptr : p.user.c_str(), p.password.c_str(),
                          p.database.empty() ? nullptr : p.database.c_str(), port,
                          socket ? sock.c_str() : nullptr, CLIENT_FOUND_ROWS))
    throw EDatabaseError("Cannot connect to the " + engine + " database: " + mysql_error(raw), true);
  // Runs on the new session, so it sees the mode that later statements will have. An empty or NULL
  // mode passes the check.
  const TDbResult mode = conn->Execute("select @@sql_mode", {});
  const std::string modes = mode.rows.empty() || !mode.rows[0][0] ? "" : UpperCase(*mode.rows[0][0]);
  if (modes.find("NO_BACKSLASH_ESCAPES") != std::string::npos)
    throw EDatabaseError("The " + engine +
                         " server runs with sql_mode NO_BACKSLASH_ESCAPES; it must be off, so that backslashes "
                         "in text literals are kept as written");
  return conn;
}

}  // namespace qrv
