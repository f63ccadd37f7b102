#include "database/uPgDriver.h"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qrv {

namespace {

// Type oids of the catalogue (pg_type.h).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
              kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700;

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

int DeclaredSize(Oid type, int mod, int size) {
  switch (type) {
    case kVarchar:
    case kBpchar:
      return mod >= 4 ? mod - 4 : 0;
    case kNumeric:
      return mod >= 4 ? ((mod - 4) >> 16) & 0xffff : 0;
    default:
      return size > 0 ? size : 0;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// bytea arrives in the hex text form "\x0a1b...".
std::string DecodeByteaHex(const char* v, int len) {
  if (len < 2 || v[0] != '\\' || v[1] != 'x') return std::string(v, len);
  std::string out;
  out.reserve((len - 2) / 2);
  for (int i = 2; i + 1 < len; i += 2) out += static_cast<char>(HexDigit(v[i]) * 16 + HexDigit(v[i + 1]));
  return out;
}

// Parameters in libpq's arrays: text, numeric text (typed numeric, so that a numeric key column
// compared with it keeps its index and long decimals keep their digits) and bytea in binary. The
// values are the parameters' own texts, not copies (a parameter may carry a whole answer or
// file): the parameters outlive the arrays.
struct PgParams {
  explicit PgParams(const std::vector<TDbParam>& params)
      : values(params.size(), nullptr), types(params.size(), 0), lengths(params.size(), 0),
        formats(params.size(), 0) {
    for (size_t i = 0; i < params.size(); ++i) {
      const TDbParam& p = params[i];
      switch (p.kind) {
        case TDbParam::Kind::Null:
          break;
        case TDbParam::Kind::Text:
          // A text goes as a C string: a NUL would cut it silently where the server stores it.
          if (p.text.find('\0') != std::string::npos)
            throw EDatabaseError(fmt::format("The text value of parameter {} holds a NUL byte at byte {}, which "
                                             "PostgreSQL cannot store as text",
                                             i + 1, p.text.find('\0') + 1));
          values[i] = p.text.c_str();
          break;
        case TDbParam::Kind::Number:
          // numeric, not float8: a numeric key column compared with it keeps its index, and
          // long decimals keep their digits
          values[i] = p.text.c_str();
          types[i] = kNumeric;
          break;
        case TDbParam::Kind::Bytes:
          values[i] = p.text.data();
          lengths[i] = static_cast<int>(p.text.size());
          formats[i] = 1;
          types[i] = kBytea;
          break;
      }
    }
  }
  int Count() const { return static_cast<int>(values.size()); }
  std::vector<const char*> values;
  std::vector<Oid> types;
  std::vector<int> lengths;
  std::vector<int> formats;
};

class PgConnection final : public IDbConnection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) { PQsetNoticeProcessor(conn_, &PgConnection::OnNotice, this); }
  ~PgConnection() override { PQfinish(conn_); }

  void SetNoticeSink(std::function<void(const std::string&)> sink) override { noticeSink_ = std::move(sink); }

  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params) override {
    const PgParams p(params);
    PgResult res(PQexecParams(conn_, sql.c_str(), p.Count(), p.types.data(), p.values.data(), p.lengths.data(),
                              p.formats.data(), 0),
                 &PQclear);
    Check(res.get());
    return ToResult(res.get());
  }

  TDbResult ExecuteAtMost(const std::string& sql, const std::vector<TDbParam>& params,
                          const TReadBound& bound) override {
    const PgParams p(params);
    // Outside a transaction the statement can be cancelled once the limit is passed; inside
    // one a cancel would end the caller's transaction, so the rest is read and dropped.
    const bool mayCancel = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    if (!PQsendQueryParams(conn_, sql.c_str(), p.Count(), p.types.data(), p.values.data(), p.lengths.data(),
                           p.formats.data(), 0))
      Check(nullptr);
    PQsetSingleRowMode(conn_);
    TDbResult out;
    bool cancelled = false;
    PgResult failure(nullptr, &PQclear);
    while (PGresult* raw = PQgetResult(conn_)) {
      PgResult res(raw, &PQclear);
      const auto status = PQresultStatus(raw);
      if (status == PGRES_SINGLE_TUPLE) {
        if (out.more) continue;
        if (out.columns.empty()) out.columns = Columns(raw);
        if (!bound.KeepRow(out, HeldBytes(raw))) {
          if (mayCancel) cancelled = Cancel();
          continue;
        }
        AppendRows(raw, out);
        continue;
      }
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        if (out.columns.empty()) out.columns = Columns(raw);
        continue;
      }
      // The cancel this reader asked for ends the statement; that is no failure.
      const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
      if (cancelled && state != nullptr && std::strcmp(state, "57014") == 0) continue;
      // The last failure, as Execute answers: a lost connection is told as libpq tells it.
      failure = std::move(res);
    }
    if (failure) Check(failure.get());
    out.rowsAffected = static_cast<int64_t>(out.rows.size());
    return out;
  }

  std::vector<TDbColumn> Describe(const std::string& sql, const std::vector<TDbParam>& params) override {
    std::vector<Oid> types(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].kind == TDbParam::Kind::Number) types[i] = kNumeric;
      if (params[i].kind == TDbParam::Kind::Bytes) types[i] = kBytea;
    }
    // The unnamed statement: each prepare replaces it, so nothing is left behind.
    PgResult prepared(PQprepare(conn_, "", sql.c_str(), static_cast<int>(types.size()), types.data()), &PQclear);
    Check(prepared.get());
    PgResult res(PQdescribePrepared(conn_, ""), &PQclear);
    Check(res.get());
    return Columns(res.get());
  }

  void ExecuteDirect(const std::string& sql) override {
    PgResult res(PQexec(conn_, sql.c_str()), &PQclear);
    Check(res.get());
  }

  int64_t CopyIn(const std::string& sql, const TCopySource& source) override {
    PgResult start(PQexec(conn_, sql.c_str()), &PQclear);
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
      Check(start.get());
      throw EDatabaseError("The statement is no copy from stdin: " + sql);
    }
    std::string chunk;
    std::string failure;
    try {
      while (failure.empty() && source(chunk)) {
        if (!chunk.empty() && PQputCopyData(conn_, chunk.data(), static_cast<int>(chunk.size())) != 1)
          failure = Trimmed(PQerrorMessage(conn_));
        chunk.clear();
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    PQputCopyEnd(conn_, failure.empty() ? nullptr : failure.c_str());
    PgResult done(PQgetResult(conn_), &PQclear);
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    Check(done.get());
    const char* rows = PQcmdTuples(done.get());
    return rows && *rows ? std::stoll(rows) : 0;
  }

  void StartTransaction() override { ExecuteDirect("begin"); }
  void Commit() override { ExecuteDirect("commit"); }
  void Rollback() override { ExecuteDirect("rollback"); }

  bool InTransaction() const override {
    const auto s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }
  bool IsLost() const override { return PQstatus(conn_) == CONNECTION_BAD; }
  std::string DriverName() const override { return "dbx"; }

 private:
  void Check(PGresult* res) {
    const auto status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
      return;
    std::string state;
    std::string message;
    if (res) {
      const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      state = s ? s : "";
      message = Trimmed(PQresultErrorMessage(res));
    }
    if (message.empty()) message = Trimmed(PQerrorMessage(conn_));
    const bool lost = PQstatus(conn_) == CONNECTION_BAD || state.rfind("08", 0) == 0 ||
                      state == "57P01" || state == "57P02" || state == "57P03";
    throw EDatabaseError(message, lost, state);
  }

  static std::vector<TDbColumn> Columns(PGresult* res) {
    std::vector<TDbColumn> out;
    const int cols = PQnfields(res);
    out.reserve(cols);
    for (int c = 0; c < cols; ++c) {
      const Oid type = PQftype(res, c);
      out.push_back({PQfname(res, c), PgFieldKind(type), DeclaredSize(type, PQfmod(res, c), PQfsize(res, c))});
    }
    return out;
  }

  // Appends the rows of res to out.rows.
  // What the single row of `res` takes once appended (a bytea's text is longer than its bytes).
  static std::uint64_t HeldBytes(PGresult* res) {
    const int cols = PQnfields(res);
    std::uint64_t bytes = 0;
    for (int c = 0; c < cols; ++c) bytes += static_cast<std::uint64_t>(PQgetlength(res, 0, c));
    return RowHeldBytes(static_cast<std::size_t>(cols), bytes);
  }

  static void AppendRows(PGresult* res, TDbResult& out) {
    const int cols = PQnfields(res);
    const int rows = PQntuples(res);
    for (int r = 0; r < rows; ++r) {
      auto& row = out.rows.emplace_back();
      row.reserve(cols);
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
          continue;
        }
        const char* v = PQgetvalue(res, r, c);
        const int len = PQgetlength(res, r, c);
        if (PQftype(res, c) == kBytea)
          row.emplace_back(DecodeByteaHex(v, len));
        else
          row.emplace_back(std::string(v, len));
      }
    }
  }

  static TDbResult ToResult(PGresult* res) {
    TDbResult out;
    out.columns = Columns(res);
    out.rows.reserve(static_cast<size_t>(PQntuples(res)));
    AppendRows(res, out);
    const char* affected = PQcmdTuples(res);
    out.rowsAffected = affected && *affected ? std::stoll(affected) : PQntuples(res);
    return out;
  }

  // Asks the server to end the running statement; false when the request could not be sent.
  bool Cancel() {
    std::unique_ptr<PGcancel, decltype(&PQfreeCancel)> cancel(PQgetCancel(conn_), &PQfreeCancel);
    char why[256];
    return cancel && PQcancel(cancel.get(), why, sizeof why) == 1;
  }

  // libpq's notice processor: the sink's, never libpq's default, which writes standard error.
  static void OnNotice(void* self, const char* message) noexcept {
    auto* c = static_cast<PgConnection*>(self);
    if (!c->noticeSink_) return;
    try {
      c->noticeSink_(Trimmed(message));
    } catch (...) {
      // A notice that cannot be traced is dropped: it must not end the statement that caused it.
    }
  }

  PGconn* conn_;
  std::function<void(const std::string&)> noticeSink_;
};

}  // namespace

FieldKind PgFieldKind(unsigned int oid) {
  switch (oid) {
    case kInt2: return FieldKind::SmallInt;
    case kInt4: return FieldKind::Integer;
    case kInt8: return FieldKind::LargeInt;
    case kFloat4:
    case kFloat8: return FieldKind::Float;
    case kNumeric: return FieldKind::BCD;
    case kDate: return FieldKind::Date;
    case kTime: return FieldKind::Time;
    case kTimestamp:
    case kTimestamptz: return FieldKind::DateTime;
    case kVarchar: return FieldKind::String;
    case kBpchar: return FieldKind::FixedChar;
    case kText: return FieldKind::Memo;
    case kBytea: return FieldKind::Blob;
    case kBool: return FieldKind::Boolean;
    default: return FieldKind::Unknown;
  }
}

std::unique_ptr<IDbConnection> ConnectPostgres(const TConnectParams& p) {
  std::vector<const char*> keys, values;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  add("host", p.host);
  add("port", p.port);
  add("dbname", p.database);
  add("user", p.user);
  add("password", p.password);
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back("options");
  values.push_back("-c DateStyle=ISO,DMY");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!raw) throw EDatabaseError("Out of memory while connecting to PostgreSQL", true);
  if (PQstatus(raw) != CONNECTION_OK) {
    const std::string message = Trimmed(PQerrorMessage(raw));
    PQfinish(raw);
    throw EDatabaseError(message, true);
  }
  auto conn = std::make_unique<PgConnection>(raw);
  const char* scs = PQparameterStatus(raw, "standard_conforming_strings");
  if (!scs || std::strcmp(scs, "on") != 0)
    throw EDatabaseError(
        "The PostgreSQL server has standard_conforming_strings off; it must be on, so that "
        "backslashes in text literals are kept as written");
  // A pooler may drop startup options: set the date order again.
  conn->ExecuteDirect("set DateStyle = 'ISO, DMY'");
  return conn;
}

}  // namespace qrv
