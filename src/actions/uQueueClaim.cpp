#include "actions/uQueueClaim.h"

#include <new>
#include <set>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uRunLock.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uText.h"

namespace qrv {

namespace {

// The advisory-lock space of queue passes (the import's runs use their own); the key within it
// is the pass's backend process id.
constexpr long long kPassLockSpace = 1364350545;  // "QRVQ"
constexpr char kSep = '\x1f';
constexpr char kNull = '\x1e';

std::string Encode(const std::vector<TDbValue>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += kSep;
    out += values[i] ? *values[i] : std::string(1, kNull);
  }
  return out;
}

std::vector<TDbValue> Decode(const std::string& text) {
  std::vector<TDbValue> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(kSep, start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back(part == std::string(1, kNull) ? TDbValue() : TDbValue(part));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string Shown(const std::vector<TDbValue>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "|" : "") + values[i].value_or("");
  return out;
}

std::string Text(const TDbResult& r, size_t row = 0, size_t col = 0) {
  if (r.rows.size() <= row || r.rows[row].size() <= col || !r.rows[row][col]) return {};
  return *r.rows[row][col];
}

// "k1 = $n and k2 is null ..." for a row's key values, with the values appended to `params`
// (numbered after the ones already there).
std::string KeyWhere(const std::vector<std::string>& keys, const std::vector<TDbValue>& values,
                     std::vector<TDbParam>& params) {
  std::string where;
  for (size_t i = 0; i < keys.size(); ++i) {
    where += i ? " and " : "";
    if (i < values.size() && values[i]) {
      params.push_back(TDbParam::Text(*values[i]));
      where += keys[i] + " = $" + std::to_string(params.size());
    } else {
      where += keys[i] + " is null";
    }
  }
  return where;
}

}  // namespace

TQueueClaim::TQueueClaim(TDBManager& dbm, TQueueSpec spec, TQueueLog log)
    : dbm_(dbm), spec_(std::move(spec)), log_(std::move(log)), engine_(dbm.DbType()) {
  CheckSqlIdentifier(spec_.table, "queue table");
  for (const std::string& k : spec_.keys) CheckSqlIdentifier(k, "queue key");
  if (spec_.keys.empty()) throw std::logic_error("A queue claim needs the columns that name a row");
  if (!dbm_.Connection || !dbm_.Connection->Db) throw EDatabaseError("The queue " + spec_.queue + " has no connection");
  const bool pg = engine_ == "postgre";
  if (!pg && engine_ != "mysql" && engine_ != "mariadb") return;
  own_ = dbm_.DriverFactory(dbm_.Connection->Params());
  if (pg) {
    runKey_ = Text(own_->Execute("select pg_backend_pid()", {}));
    // Held until the connection ends: the marks of a killed pass are free with it.
    if (!runKey_.empty())
      own_->Execute("select pg_advisory_lock(" + std::to_string(kPassLockSpace) + ", " + runKey_ + ")", {});
    try {
      WatchForLostClient(*own_);
    } catch (const EDatabaseError&) {
      // an older server: a killed pass's session ends when it next reads
    }
  } else {
    // Each statement of the claim sees what other passes committed before it.
    own_->Execute("set session transaction isolation level read committed", {});
    runKey_ = Text(own_->Execute("select connection_id()", {}));
    if (!runKey_.empty() && !MyTakeRunLock(*own_, runKey_))
      throw EDatabaseError("The queue " + spec_.queue + " cannot hold its run's lock");
  }
  if (runKey_.empty()) {
    // A driver that answers no rows (the statement-capturing one): rows are taken without marks.
    own_.reset();
    return;
  }
  if (!IsNumericLiteral(runKey_)) throw EDatabaseError("The queue " + spec_.queue + " cannot name its run");
  const std::string schema = pg ? "current_schema()" : "database()";
  try {
    if (own_->Execute("select 1 from information_schema.tables where table_name = 'qrv_queueclaims' and "
                      "table_schema = " + schema, {})
            .rows.empty())
      own_->Execute(
        "create table if not exists qrv_queueclaims (queuename varchar(200) not null, rowkey varchar(32) not null, "
        "rowtext text, runid varchar(200), runkey varchar(30), claimedon timestamp null, "
        "primary key (queuename, rowkey))",
        {});
  } catch (const EDatabaseError&) {
    // Two first passes may make it at the same moment: the one that lost finds it made.
  }
  runId_ = MakeRunId(runKey_);
}

TQueueClaim::~TQueueClaim() {
  if (!own_) return;
  try {
    // (own_ is the claim's own connection: what is open on it is the claim's)
    if (own_->InTransaction()) own_->Rollback();
    own_->Execute("delete from qrv_queueclaims where queuename = $1 and runid = $2",
                  {TDbParam::Text(spec_.queue), TDbParam::Text(runId_)});
  } catch (const std::exception&) {
    // The marks stay with a run whose lock ends now: the next pass settles them.
  }
}

std::string TQueueClaim::LeftByText(const std::string& run) {
  return "Left unfinished by run " + run + ", which has ended";
}

std::string TQueueClaim::KeyDigest(int param) const {
  const std::string p = "$" + std::to_string(param);
  return engine_ == "postgre" ? "md5(cast(" + p + " as text))" : "md5(" + p + ")";
}

std::string TQueueClaim::RowCondition(const TClaimedRow& row, std::vector<std::string>& values) const {
  std::string out;
  values.clear();
  for (size_t i = 0; i < spec_.keys.size(); ++i) {
    out += i ? " and " : "";
    if (i < row.values.size() && row.values[i]) {
      out += spec_.keys[i] + " = :k" + std::to_string(i);
      values.push_back(*row.values[i]);
    } else {
      out += spec_.keys[i] + " is null";
    }
  }
  return out;
}

void TQueueClaim::OpenRow(TXDS& q, const std::string& select, const TClaimedRow& row) const {
  std::vector<std::string> key;
  const std::string where = RowCondition(row, key);
  q.close();
  q.SetSqlText(select + " and " + where);
  for (size_t i = 0; i < key.size(); ++i) q.AssignParam(static_cast<int>(i), key[i], "c");
  q.open();
}

bool TQueueClaim::Begin(TXDS& q, const std::string& select, const TClaimedRow& row,
                        const std::function<void(const std::string& leftBy)>& failLeft) {
  if (!row.fromRun.empty()) {
    try {
      failLeft(LeftByText(row.fromRun));
      Done(row);
    } catch (const std::exception& e) {
      // Its mark stays until the claim ends, so this pass does not take it up as pending.
      if (log_) log_("The status of row " + row.text + " of the queue " + spec_.table + " left by run " + row.fromRun +
                     " cannot be written: " + e.what());
    }
    return false;
  }
  OpenRow(q, select, row);
  if (q.eof()) {
    Done(row);
    return false;
  }
  return true;
}

bool TQueueClaim::RunEnded(const std::string& key) {
  if (!IsNumericLiteral(key)) return false;
  if (engine_ == "postgre") return PgRunLockFree(*own_, kPassLockSpace, key);
  return MyRunLockFree(*own_, key);
}

void TQueueClaim::SettleEndedRuns(std::vector<std::pair<std::string, std::string>>& retaken,
                                  std::vector<TClaimedRow>& out) {
  const TDbResult runs = own_->Execute(
      "select distinct runid, runkey from qrv_queueclaims where queuename = $1 and runid <> $2",
      {TDbParam::Text(spec_.queue), TDbParam::Text(runId_)});
  for (size_t r = 0; r < runs.rows.size(); ++r) {
    const std::string run = Text(runs, r, 0);
    if (!RunEnded(Text(runs, r, 1))) continue;
    // Another pass settling the same run right now takes other marks.
    const TDbResult marks = own_->Execute(
        "select rowkey, rowtext from qrv_queueclaims where queuename = $1 and runid = $2 for update skip locked",
        {TDbParam::Text(spec_.queue), TDbParam::Text(run)});
    for (size_t m = 0; m < marks.rows.size(); ++m) {
      const std::vector<TDbValue> values = Decode(Text(marks, m, 1));
      const std::vector<TDbParam> mark = {TDbParam::Text(spec_.queue), TDbParam::Text(Text(marks, m, 0)),
                                          TDbParam::Text(run)};
      if (spec_.retake) {
        if (!spec_.rescueSet.empty()) {
          std::vector<TDbParam> params;
          const std::string where = KeyWhere(spec_.keys, values, params);
          own_->Execute("update " + spec_.table + " set " + spec_.rescueSet + " where " + where +
                            (spec_.rescueWhere.empty() ? "" : " and (" + spec_.rescueWhere + ")"),
                        params);
        }
        own_->Execute("delete from qrv_queueclaims where queuename = $1 and rowkey = $2 and runid = $3", mark);
        retaken.emplace_back(Text(marks, m, 1), run);
        continue;
      }
      own_->Execute(
          "update qrv_queueclaims set runid = $4, runkey = $5 where queuename = $1 and rowkey = $2 and runid = $3",
          {mark[0], mark[1], mark[2], TDbParam::Text(runId_), TDbParam::Text(runKey_)});
      if (!spec_.unfinished.empty()) {
        std::vector<TDbParam> params;
        const std::string where = KeyWhere(spec_.keys, values, params);
        // Its status was written before the run ended: nothing is left to fail.
        if (own_->Execute("select 1 from " + spec_.table + " where " + where + " and (" + spec_.unfinished + ")", params)
                .rows.empty())
          continue;
      }
      TClaimedRow row{values, Shown(values), run};
      if (log_)
        log_("Row " + row.text + " of the queue " + spec_.table + " was left by run " + run +
             ", which has ended; run " + runId_ + " ends it failed");
      out.push_back(std::move(row));
    }
  }
}

std::string TQueueClaim::PendingSelect() const {
  std::string keys;
  for (const std::string& k : spec_.keys) keys += (keys.empty() ? "" : ", ") + k;
  return "select " + keys + " from " + spec_.table + " where (" + spec_.pending + ")" +
         (spec_.order.empty() ? "" : " order by " + spec_.order);
}

bool TQueueClaim::Mark(const std::vector<TDbValue>& r, TClaimedRow& row,
                       const std::vector<std::pair<std::string, std::string>>& retaken) {
  const std::string insert =
      engine_ == "postgre"
          ? "insert into qrv_queueclaims (queuename, rowkey, rowtext, runid, runkey, claimedon) values ($1, " +
                KeyDigest(2) + ", $2, $3, $4, now()) on conflict do nothing"
          : "insert ignore into qrv_queueclaims (queuename, rowkey, rowtext, runid, runkey, claimedon) values ($1, " +
                KeyDigest(2) + ", $2, $3, $4, now())";
  const std::string text = Encode(r);
  const TDbResult marked = own_->Execute(insert, {TDbParam::Text(spec_.queue), TDbParam::Text(text),
                                                  TDbParam::Text(runId_), TDbParam::Text(runKey_)});
  // A pass that marked it first holds it.
  if (marked.rowsAffected < 1) return false;
  row = TClaimedRow{r, Shown(r), ""};
  for (const auto& [t, run] : retaken)
    if (t == text) row.fromRun = run;
  if (!row.fromRun.empty() && log_)
    log_("Row " + row.text + " of the queue " + spec_.table + " was left by run " + row.fromRun +
         ", which has ended; run " + runId_ + " takes it up again");
  if (!spec_.claimSet.empty()) {
    // Of a key naming several rows only the waiting ones are claimed: a row at a final status
    // keeps it.
    std::vector<TDbParam> params = spec_.params;
    const std::string where = KeyWhere(spec_.keys, r, params);
    own_->Execute("update " + spec_.table + " set " + spec_.claimSet + " where (" + spec_.pending + ") and " + where,
                  params);
  }
  return true;
}

// own_ is a connection of its own (no caller's transaction is ever open on it): it begins,
// commits and rolls back its transactions itself.
template <class F>
void TQueueClaim::InTransaction(F&& work) {
  own_->StartTransaction();
  try {
    work();
    own_->Commit();
  } catch (...) {
    try {
      if (own_->InTransaction()) own_->Rollback();
    } catch (...) {
      // the failure to report is the first one
    }
    throw;
  }
}

std::vector<TClaimedRow> TQueueClaim::Take() {
  std::vector<TClaimedRow> out;
  if (!own_) {
    const TDbResult rows = dbm_.Connection->Db->Execute(PendingSelect(), spec_.params);
    for (const auto& r : rows.rows) out.push_back({r, Shown(r), ""});
    return out;
  }
  InTransaction([&] {
    std::vector<std::pair<std::string, std::string>> retaken;
    SettleEndedRuns(retaken, out);
    const TDbResult rows = own_->Execute(PendingSelect() + " for update skip locked", spec_.params);
    for (const auto& r : rows.rows) {
      TClaimedRow row;
      if (Mark(r, row, retaken)) out.push_back(std::move(row));
    }
  });
  for (const TClaimedRow& r : out) held_.insert(Encode(r.values));
  return out;
}

bool TQueueClaim::Holds(const std::vector<TDbValue>& values) const {
  return !own_ || held_.count(Encode(values)) > 0;
}

std::optional<TClaimedRow> TQueueClaim::Next() {
  if (!own_) {
    if (!plain_) {
      plain_ = true;
      const TDbResult rows = dbm_.Connection->Db->Execute(PendingSelect(), spec_.params);
      for (const auto& r : rows.rows) left_.push_back({r, Shown(r), ""});
    }
  } else if (!settled_) {
    settled_ = true;
    InTransaction([&] {
      std::vector<std::pair<std::string, std::string>> retaken;
      SettleEndedRuns(retaken, left_);
    });
  }
  if (!left_.empty()) {
    TClaimedRow row = std::move(left_.front());
    left_.erase(left_.begin());
    return row;
  }
  if (!own_) return std::nullopt;
  std::optional<TClaimedRow> out;
  InTransaction([&] {
    const TDbResult rows = own_->Execute(PendingSelect() + " for update skip locked", spec_.params);
    if (rows.rows.empty()) return;
    std::set<std::string> marked;
    for (const auto& m : own_->Execute("select rowtext from qrv_queueclaims where queuename = $1",
                                       {TDbParam::Text(spec_.queue)})
                             .rows)
      if (!m.empty() && m[0]) marked.insert(*m[0]);
    for (const auto& r : rows.rows) {
      const std::string text = Encode(r);
      // A row this pass had and left pending waits for the next pass.
      if (marked.count(text) || seen_.count(text)) continue;
      TClaimedRow row;
      if (Mark(r, row, {})) {
        seen_.insert(text);
        out = std::move(row);
        return;
      }
    }
  });
  return out;
}

std::string RaisedText(const std::exception_ptr& raised) {
  try {
    std::rethrow_exception(raised);
  } catch (const std::bad_alloc&) {
    return "Not enough memory to do the row (std::bad_alloc)";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "An exception of no standard type";
  }
}

namespace {

template <class F>
void Tell(const TQueueLog& log, F&& line) noexcept {
  if (!log) return;
  try {
    log(line());
  } catch (...) {
    // a trace that cannot be written never ends the pass
  }
}

}  // namespace

ERowOutcome RunQueueRow(const std::string& queue, const std::string& row, const std::function<void()>& work,
                        const std::function<void(const std::string& message)>& fail, const TQueueLog& log) {
  std::string message;
  try {
    work();
    return ERowOutcome::Done;
  } catch (...) {
    try {
      message = RaisedText(std::current_exception());
    } catch (...) {
      message.clear();  // no memory even for the text: the row fails with an empty message
    }
  }
  Tell(log, [&] { return "Row " + row + " of the queue " + queue + " failed: " + message; });
  try {
    if (fail) fail(message);
    return ERowOutcome::Failed;
  } catch (...) {
    std::string why;
    try {
      why = RaisedText(std::current_exception());
    } catch (...) {
    }
    Tell(log, [&] { return "The failed status of row " + row + " of the queue " + queue + " cannot be written: " + why; });
    return ERowOutcome::FailUnwritten;
  }
}

ERowOutcome TQueueClaim::Run(const TClaimedRow& row, const std::function<void()>& work,
                             const std::function<void(const std::string& message)>& fail) {
  const ERowOutcome outcome = RunQueueRow(spec_.table, row.text, work, fail, log_);
  if (outcome != ERowOutcome::FailUnwritten) Done(row);
  return outcome;
}

void TQueueClaim::Done(const TClaimedRow& row) {
  if (!own_) return;
  try {
    own_->Execute("delete from qrv_queueclaims where queuename = $1 and rowkey = " + KeyDigest(2) + " and runid = $3",
                  {TDbParam::Text(spec_.queue), TDbParam::Text(Encode(row.values)), TDbParam::Text(runId_)});
  } catch (const std::exception& e) {
    // The mark goes with the run's others at its end.
    if (log_) log_("The mark of row " + row.text + " of the queue " + spec_.table + " stays: " + e.what());
  }
}

}  // namespace qrv
