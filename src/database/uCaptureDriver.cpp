#include "database/uCaptureDriver.h"

namespace qrv {

void TCaptureCatalogue::Answer(std::string sqlPart, TDbResult result, int times) {
  rules_.push_back({std::move(sqlPart), std::move(result), {}, false, times});
}

void TCaptureCatalogue::Fail(std::string sqlPart, std::string message, bool lostConnection, int times) {
  rules_.push_back({std::move(sqlPart), {}, std::move(message), lostConnection, times});
}

TDbResult TCaptureCatalogue::Row(const std::vector<std::string>& names, const std::vector<TDbValue>& values,
                                 FieldKind kind) {
  TDbResult r;
  for (const auto& n : names) r.columns.push_back({n, kind, 0});
  r.rows.push_back(values);
  return r;
}

TDbResult TCaptureCatalogue::Run(const std::string& sql, const std::vector<TDbParam>& params, bool direct) {
  Statements.push_back({sql, params, direct});
  for (auto& rule : rules_) {
    if (rule.times == 0 || sql.find(rule.part) == std::string::npos) continue;
    if (rule.times > 0) --rule.times;
    if (!rule.error.empty()) {
      if (rule.lost) Lost = true;
      throw EDatabaseError(rule.error, rule.lost);
    }
    return rule.result;
  }
  return DefaultAnswer(sql);
}

// The connection-number claim runs at every connect: unless a rule answers it, each draw gives
// the next number, every number is free, and updates of connectinfo find their row.
TDbResult TCaptureCatalogue::DefaultAnswer(const std::string& sql) {
  auto has = [&](const char* part) { return sql.find(part) != std::string::npos; };
  if (has("nextval") || has("GetNextVal") || has("max(connectno)"))
    return Row({"connectno"}, {std::to_string(NextConnectNo++)}, FieldKind::Integer);
  if (has("pg_try_advisory_lock")) return Row({"held"}, {std::string("t")}, FieldKind::Boolean);
  if (has("get_lock(")) return Row({"held"}, {std::string("1")}, FieldKind::Integer);
  if (has("sp_getapplock") || has("dbms_lock.request") || has("as held from connectinfo"))
    return Row({"held"}, {std::string("0")}, FieldKind::Integer);
  TDbResult r;
  if (has("update connectinfo")) r.rowsAffected = 1;
  return r;
}

class TCaptureConnection final : public IDbConnection {
 public:
  explicit TCaptureConnection(std::shared_ptr<TCaptureCatalogue> c) : c_(std::move(c)) {}

  TDbResult Execute(const std::string& sql, const std::vector<TDbParam>& params) override {
    return c_->Run(sql, params, false);
  }
  // Recorded like a statement; the answering rule's columns without its rows.
  std::vector<TDbColumn> Describe(const std::string& sql, const std::vector<TDbParam>& params) override {
    return c_->Run(sql, params, false).columns;
  }
  void ExecuteDirect(const std::string& sql) override { c_->Run(sql, {}, true); }
  int64_t CopyIn(const std::string& sql, const TCopySource& source) override {
    std::string all, chunk;
    while (source(chunk)) all += chunk;
    c_->Run(sql, {TDbParam::Bytes(all)}, true);
    return 0;
  }
  void StartTransaction() override {
    c_->Run("begin", {}, true);
    inTransaction_ = true;
  }
  void Commit() override {
    inTransaction_ = false;
    c_->Run("commit", {}, true);
  }
  void Rollback() override {
    inTransaction_ = false;
    c_->Run("rollback", {}, true);
  }
  bool InTransaction() const override { return inTransaction_; }
  bool IsLost() const override { return c_->Lost; }
  std::string DriverName() const override { return c_->DriverName; }

 private:
  std::shared_ptr<TCaptureCatalogue> c_;
  bool inTransaction_ = false;
};

TDriverFactory CaptureDriverFactory(std::shared_ptr<TCaptureCatalogue> catalogue) {
  return [catalogue](const TConnectParams& p) -> std::unique_ptr<IDbConnection> {
    catalogue->Connects.push_back(p.engine);
    catalogue->Lost = false;
    return std::make_unique<TCaptureConnection>(catalogue);
  };
}

}  // namespace qrv
