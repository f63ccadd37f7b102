/*
 * Runs SQL through an ODBC driver manager and hands back rows, column descriptions and errors in
 * the program's own database types. ConnectOdbc builds the connection string, opens the connection
 * and, on "postgre", checks a server setting before handing the object out. Each statement then
 * takes a fresh statement handle, is sent as text or prepared and bound, and has its result read
 * column by column as UTF-16 or raw bytes. Failures pass through one place that reads the handle's
 * diagnostics, so it must run while that handle is still allocated. A connection found lost stays
 * marked as lost.
 */
#include "database/uOdbcDriver.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "database/uQuestionMarks.h"
#include "database/uSqlLiteral.h"
#include "platform/uCodePage.h"
#include "platform/uText.h"

namespace qrv {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

std::u16string ToUtf16(const std::string& s) { return Utf8ToUtf16(s); }

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A surrogate without its partner is handed to AppendUtf8 as it stands.
std::string ToUtf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    AppendUtf8(out, cp);
  }
  return out;
}

SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

struct TDiag {
  std::string state;
  std::string message;
};

// Walks the diagnostic records from 1 until none is left. The state comes from the first record,
// which decides whether the connection counts as lost; the messages of all records are joined with
// "; ".
TDiag Diagnose(SQLSMALLINT type, SQLHANDLE h) {
  TDiag d;
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT len = 0;
    if (!Ok(SQLGetDiagRecW(type, h, rec, state, &native, text, 1024, &len))) break;
    if (d.state.empty()) d.state = ToUtf8(reinterpret_cast<char16_t*>(state), 5);
    if (!d.message.empty()) d.message += "; ";
    // len is the message's full length even when the buffer cut it, so it is capped at the 1023
    // units that fit before the terminator.
    d.message += ToUtf8(reinterpret_cast<char16_t*>(text), std::min<SQLSMALLINT>(len, 1023));
  }
  if (d.message.empty()) d.message = "ODBC call failed";
  return d;
}

// Communication failures and a closed connection.
bool IsLostState(const std::string& s) { return s.rfind("08", 0) == 0 || s == "HYT01"; }

// A type without a case of its own, such as a GUID, becomes Unknown; its values are still read, as
// text.
FieldKind OdbcFieldKind(SQLSMALLINT type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT: return FieldKind::SmallInt;
    case SQL_INTEGER: return FieldKind::Integer;
    case SQL_BIGINT: return FieldKind::LargeInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return FieldKind::Float;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return FieldKind::BCD;
    case SQL_TYPE_DATE: return FieldKind::Date;
    case SQL_TYPE_TIME: return FieldKind::Time;
    case SQL_TYPE_TIMESTAMP: return FieldKind::DateTime;
    case SQL_VARCHAR: return FieldKind::String;
    case SQL_WVARCHAR: return FieldKind::WideString;
    case SQL_CHAR: return FieldKind::FixedChar;
    case SQL_WCHAR: return FieldKind::FixedWideChar;
    case SQL_LONGVARCHAR: return FieldKind::Memo;
    case SQL_WLONGVARCHAR: return FieldKind::WideMemo;
    case SQL_BINARY: return FieldKind::Bytes;
    case SQL_VARBINARY: return FieldKind::VarBytes;
    case SQL_LONGVARBINARY: return FieldKind::Blob;
    case SQL_BIT: return FieldKind::Boolean;
    default: return FieldKind::Unknown;
  }
}

bool IsBinary(SQLSMALLINT type) { return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY; }

// A decimal without an exponent: it goes as a decimal and keeps its digits.
bool IsPlainDecimal(const std::string& s) { return IsNumericLiteral(s) && s.find_first_of("eE") == std::string::npos; }

// Precision and scale of a plain decimal text.
std::pair<SQLULEN, SQLSMALLINT> DecimalShape(const std::string& s) {
  // "12.50" gives 4 digits and scale 2, "-3" gives 1 and 0. Sign and point are not counted as
  // digits.
  const size_t point = s.find('.');
  SQLULEN digits = 0;
  for (char c : s) digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
  const SQLSMALLINT scale = point == std::string::npos ? 0 : static_cast<SQLSMALLINT>(s.size() - point - 1);
  return {std::max<SQLULEN>(digits, 1), scale};
}

// A value with a separator, a brace or spaces at its ends goes in braces; others as they are,
// since not every driver takes braces off.
std::string Braced(const std::string& v) {
  const bool plain = v.find_first_of(";{}=") == std::string::npos && !v.empty() && v.front() != ' ' && v.back() != ' ';
  if (plain) return v;
  std::string out = "{";
  for (char c : v) {
    out += c;
    // A closing brace inside braces is doubled so that it does not end the value: a}b; becomes
    // {a}}b;}.
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Owns both handles from construction on, connected or not, so a failed connect is cleaned up by
// destroying the object.
class OdbcConnection final : public IDbConnection {
 public:
  OdbcConnection(SQLHENV env, SQLHDBC dbc, int timeout, const TSqlDialect& dialect)
      : env_(env), dbc_(dbc), timeout_(timeout), dialect_(dialect) {}
  ~OdbcConnection() override {
    // A connection must be disconnected before its handle is freed, and the environment goes last
    // because the connection was allocated from it.
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  void SetConnected() { connected_ = true; }

  // Without parameters the text goes out unchanged, question marks included. With parameters the
  // markers are rewritten, the statement is prepared and each marker is bound on its own.
  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params) override {
    Statement st(*this);
    if (params.empty()) {
      std::u16string text = ToUtf16(sql);
      // SQL_NO_DATA is accepted here because ODBC 3 answers it for an update or delete that
      // touches no row; Collect then reports no rows affected.
      Check(SQLExecDirectW(st.h, W(text), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT, st.h, true);
      return Collect(st.h);
    }
    const TQuestionMarks marks = ToQuestionMarks(sql, dialect_);
    std::u16string text = ToUtf16(marks.sql);
    Check(SQLPrepareW(st.h, W(text), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT, st.h);
    const size_t n = marks.order.size();
    // SQLBindParameter stores addresses that are read only at SQLExecute. These vectors get their
    // full size now and must not grow or go out of scope before then; the same holds for the texts
    // in params.
    std::vector<std::u16string> wide(n);
    std::vector<SQLLEN> ind(n, 0);
    std::vector<double> doubles(n, 0);
    for (size_t i = 0; i < n; ++i) {
      // order maps marker positions to zero-based parameters: {1, 0, 1} binds params[1], params[0]
      // and params[1] to markers 1, 2 and 3.
      const int k = marks.order[i];
      if (k < 0 || k >= static_cast<int>(params.size()))
        throw EDatabaseError("The statement names parameter $" + std::to_string(k + 1) + " of " +
                             std::to_string(params.size()) + ": " + sql);
      Check(Bind(st.h, static_cast<SQLUSMALLINT>(i + 1), params[k], wide[i], ind[i], doubles[i]), SQL_HANDLE_STMT,
            st.h);
    }
    Check(SQLExecute(st.h), SQL_HANDLE_STMT, st.h, true);
    return Collect(st.h);
  }

  // Prepares the statement and reads its columns without executing it, so the parameter values are
  // not needed.
  std::vector<TDbColumn> Describe(const std::string& sql, const std::vector<TDbParam>&) override {
    Statement st(*this);
    const TQuestionMarks marks = ToQuestionMarks(sql, dialect_);
    std::u16string text = ToUtf16(marks.sql);
    Check(SQLPrepareW(st.h, W(text), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT, st.h);
    std::vector<SQLSMALLINT> types;
    return Columns(st.h, types);
  }

  void ExecuteDirect(const std::string& sql) override { Execute(sql, {}); }

  int64_t CopyIn(const std::string&, const TCopySource&) override {
    throw EDatabaseError("Copying from the program is not available through ODBC");
  }

  // ODBC has no call to begin a transaction: with autocommit off, the next statement opens one.
  // The flag is set only once the switch has succeeded.
  void StartTransaction() override {
    Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_);
    inTransaction_ = true;
  }
  void Commit() override { End(SQL_COMMIT); }
  void Rollback() override { End(SQL_ROLLBACK); }
  bool InTransaction() const override { return inTransaction_ && !lost_; }
  bool IsLost() const override { return lost_; }
  std::string DriverName() const override { return "ado"; }

 private:
  // Keeps one statement handle for the length of a call and frees it on every way out, exceptions
  // included. It cannot be copied, since two owners would free the same handle.
  struct Statement {
    explicit Statement(OdbcConnection& c) {
      if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc_, &h))) c.Fail(SQL_HANDLE_DBC, c.dbc_);
      // The result is ignored, so a driver that does not support time-outs still runs the
      // statement. A timeout of 0 or less leaves the driver's default.
      if (c.timeout_ > 0)
        SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(c.timeout_)), 0);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT h = SQL_NULL_HSTMT;
  };

  void End(SQLSMALLINT how) {
    const bool was = inTransaction_;
    inTransaction_ = false;
    // The transaction ends before autocommit comes back on: switching it on commits open work,
    // which would turn a rollback into a commit. Without a started transaction only the switch is
    // made.
    if (was) Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, how), SQL_HANDLE_DBC, dbc_);
    Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, dbc_);
  }

  // Binds one marker by the parameter's kind. Bytes and decimals are bound in place, from the
  // parameter's own text; wide, ind and number are the caller's storage for what has to be
  // converted or measured.
  static SQLRETURN Bind(SQLHSTMT st, SQLUSMALLINT pos, const TDbParam& p, std::u16string& wide, SQLLEN& ind,
                        double& number) {
    switch (p.kind) {
      case TDbParam::Kind::Null:
        ind = SQL_NULL_DATA;
        return SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &ind);
      case TDbParam::Kind::Number:
        if (IsPlainDecimal(p.text)) {
          const auto [precision, scale] = DecimalShape(p.text);
          ind = static_cast<SQLLEN>(p.text.size());
          return SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, precision, scale,
                                  const_cast<char*>(p.text.data()), ind, &ind);
        }
        // A number with an exponent, such as "1e5", has no plain decimal form and goes as a
        // double. No length indicator is needed for a fixed-size type.
        number = p.number;
        return SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &number, 0, nullptr);
      case TDbParam::Kind::Bytes:
        ind = static_cast<SQLLEN>(p.text.size());
        // The column size is held at 1 or more even for an empty value; ind still carries the true
        // length of 0.
        return SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                std::max<SQLULEN>(p.text.size(), 1), 0, const_cast<char*>(p.text.data()), ind, &ind);
      case TDbParam::Kind::Text:
        break;
    }
    wide = ToUtf16(p.text);
    // The indicator counts bytes while the column size counts UTF-16 units: "abc" has ind 6 and
    // size 3.
    ind = static_cast<SQLLEN>(wide.size() * sizeof(char16_t));
    // 4000 units still go as SQL_WVARCHAR, 4001 as the long type.
    const SQLSMALLINT type = wide.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    return SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_WCHAR, type, std::max<SQLULEN>(wide.size(), 1), 0,
                            W(wide), ind, &ind);
  }

  // The columns of the statement's result, with each column's ODBC type in `types`.
  std::vector<TDbColumn> Columns(SQLHSTMT st, std::vector<SQLSMALLINT>& types) {
    std::vector<TDbColumn> out;
    SQLSMALLINT cols = 0;
    Check(SQLNumResultCols(st, &cols), SQL_HANDLE_STMT, st);
    // ODBC numbers columns from 1, this vector from 0, hence the c - 1 wherever it is indexed.
    types.assign(cols, 0);
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLWCHAR name[256] = {};
      SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeColW(st, c, name, 256, &nameLen, &type, &size, &scale, &nullable), SQL_HANDLE_STMT, st);
      types[c - 1] = type;
      const FieldKind kind = OdbcFieldKind(type);
      // Only text and decimals report a size. Other kinds get 0, as does a size of 2^30 or more,
      // which drivers may give for unbounded columns.
      const bool sized = kind == FieldKind::String || kind == FieldKind::WideString || kind == FieldKind::FixedChar ||
                         kind == FieldKind::FixedWideChar || kind == FieldKind::BCD;
      out.push_back({ToUtf8(reinterpret_cast<char16_t*>(name), std::min<SQLSMALLINT>(nameLen, 255)), kind,
                     sized && size < 1u << 30 ? static_cast<int>(size) : 0});
    }
    return out;
  }

  TDbResult Collect(SQLHSTMT st) {
    TDbResult out;
    std::vector<SQLSMALLINT> types;
    out.columns = Columns(st, types);
    const SQLSMALLINT cols = static_cast<SQLSMALLINT>(types.size());
    // No columns means the statement returned no result set. A driver that does not know the row
    // count answers -1, so only a positive count is taken over.
    if (cols == 0) {
      SQLLEN rows = 0;
      if (Ok(SQLRowCount(st, &rows)) && rows > 0) out.rowsAffected = rows;
      return out;
    }
    for (;;) {
      const SQLRETURN rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, st, true);
      auto& row = out.rows.emplace_back();
      row.reserve(cols);
      // Columns are read in ascending order, once each, because SQLGetData need not support any
      // other order.
      for (SQLSMALLINT c = 1; c <= cols; ++c) {
        TDbValue v = Value(st, c, IsBinary(types[c - 1]));
        // Bits are fetched as text, "0" or "1", and renamed here; a null stays null.
        if (v && types[c - 1] == SQL_BIT) v = *v == "0" ? "f" : "t";
        row.push_back(std::move(v));
      }
    }
    out.rowsAffected = static_cast<int64_t>(out.rows.size());
    return out;
  }

  // One value in parts of any length.
  TDbValue Value(SQLHSTMT st, SQLUSMALLINT c, bool binary) {
    std::string bytes;
    std::u16string wide;
    char buffer[8192];
    // Each SQLGetData call on the same column continues where the last one stopped.
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(st, c, binary ? SQL_C_BINARY : SQL_C_WCHAR, buffer, sizeof buffer, &ind);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, st, true);
      if (ind == SQL_NULL_DATA) return std::nullopt;
      // A full buffer less a wide terminator, or the rest.
      const size_t room = binary ? sizeof buffer : sizeof buffer - sizeof(char16_t);
      // ind is the number of bytes that were left before this call, not the number delivered. A
      // binary value of 20000 bytes reports 20000, 11808 and 3616, and yields 8192, 8192 and 3616.
      // Wide text yields at most 8190 bytes a call, as the terminator takes two.
      const size_t got = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room ? room : static_cast<size_t>(ind);
      if (binary)
        bytes.append(buffer, got);
      else
        wide.append(reinterpret_cast<const char16_t*>(buffer), got / sizeof(char16_t));
      // A cut part returns SQL_SUCCESS_WITH_INFO; plain success marks the last one.
      if (rc == SQL_SUCCESS) break;
    }
    // Text is converted only once it is whole, since a surrogate pair may be split between two
    // parts.
    return binary ? bytes : ToUtf8(wide.data(), wide.size());
  }

  void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, bool noDataOk = false) {
    if (Ok(rc) || (noDataOk && rc == SQL_NO_DATA)) return;
    Fail(type, h);
  }

  [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h) {
    const TDiag d = Diagnose(type, h);
    // Never reset: after one lost state, later errors are reported as lost too, whatever their own
    // state.
    if (IsLostState(d.state)) lost_ = true;
    throw EDatabaseError(d.message, lost_, d.state);
  }

  SQLHENV env_;
  SQLHDBC dbc_;
  int timeout_;
  TSqlDialect dialect_;  // the engine behind the driver, for the markers of a statement
  bool connected_ = false;
  bool inTransaction_ = false;
  bool lost_ = false;
};

}  // namespace

std::string OdbcDriverFor(const std::string& engine) {
  if (engine == "ms sql") return "FreeTDS";
  if (engine == "access") return "MDBTools";
  if (engine == "postgre") return "PostgreSQL Unicode";
  return {};
}

std::string OdbcConnectionString(const TConnectParams& p) {
  // An engine without a driver would give "DRIVER={};" here; ConnectOdbc refuses it before
  // calling.
  std::string out = "DRIVER={" + OdbcDriverFor(LowerCase(p.engine)) + "};";
  auto add = [&](const char* key, const std::string& v) {
    if (!v.empty()) out += std::string(key) + "=" + Braced(v) + ";";
  };
  add("SERVER", p.host);
  add("PORT", p.port);
  add("DATABASE", p.database);
  add("UID", p.user);
  add("PWD", p.password);
  // booleans as bit columns, so that they read "t" and "f" as on the libpq driver
  if (LowerCase(p.engine) == "postgre") out += "BoolsAsChar=0;";
  return out;
}

std::unique_ptr<IDbConnection> ConnectOdbc(const TConnectParams& p) {
  const std::string engine = LowerCase(p.engine);
  const std::string driver = OdbcDriverFor(engine);
  // Each refusal built here carries the lost flag, though no connection was made yet.
  auto refuse = [&](const std::string& why) -> EDatabaseError {
    return EDatabaseError("Cannot connect to the " + engine + " database: " + why, true);
  };
  if (driver.empty()) throw refuse("no ODBC driver is known for this engine");
  SQLHENV env = SQL_NULL_HENV;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) throw refuse("the ODBC driver manager cannot start");
  // The version must be set before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    // Nothing owns the environment yet, so it is freed by hand; from the construction of conn on,
    // the object frees both handles.
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw refuse("the ODBC driver manager cannot start");
  }
  auto conn = std::make_unique<OdbcConnection>(env, dbc, p.timeout, TSqlDialect::ForEngine(LowerCase(p.engine)));
  std::string text = OdbcConnectionString(p);
  std::u16string wide = ToUtf16(text);
  // The string holds the password, so this copy is overwritten once converted. The wide copy has
  // to last until SQLDriverConnectW has read it.
  std::fill(text.begin(), text.end(), '\0');
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, W(wide), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
  std::fill(wide.begin(), wide.end(), u'\0');
  if (!Ok(rc)) {
    const TDiag d = Diagnose(SQL_HANDLE_DBC, dbc);
    // IM002 means that no data source or driver of that name was found; the text "Can't open lib"
    // is unixODBC failing to load the driver's library.
    if (d.state == "IM002" || d.state == "01000" || d.message.find("Can't open lib") != std::string::npos)
      throw refuse("the ODBC driver \"" + driver + "\" is not installed (" + d.message + ")");
    throw refuse(d.message);
  }
  // Set before the session queries below, so that an exception from them still disconnects.
  conn->SetConnected();
  if (engine == "postgre") {
    const TDbResult scs = conn->Execute("show standard_conforming_strings", {});
    // A missing row, a null or anything but "on" refuses the connection.
    if (scs.rows.empty() || !scs.rows[0][0] || *scs.rows[0][0] != "on")
      throw EDatabaseError(
          "The PostgreSQL server has standard_conforming_strings off; it must be on, so that backslashes in text "
          "literals are kept as written");
    conn->ExecuteDirect("set DateStyle = 'ISO, DMY'");
  }
  return conn;
}

}  // namespace qrv
