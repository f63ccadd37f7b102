/*
 * Wraps a buffered TXDS dataset as the evaluator's query object and builds such objects on the
 * provider's connection. Calls pass straight to the dataset, except that Open puts a byte bound on
 * one run and FieldText turns a row number into cursor moves. The cursor is shared state, so each
 * read of a value may leave the dataset on another row.
 */
#include "evaluator/uEvalDBProvider.h"

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParseText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

class TXDSQuery : public TEvalQuery {
 public:
  explicit TXDSQuery(std::unique_ptr<TXDS> ds) : ds_(std::move(ds)) {}

  void SetSqlText(const std::string& sql) override { ds_->SetSqlText(sql); }
  const std::string& SqlText() const override { return ds_->SqlText(); }
  std::vector<std::string> ParamNames() override { return ds_->GetParamNames(); }
  void AssignParam(int index, const std::string& value, const std::string& type) override {
    ds_->AssignParam(index, value, type);
  }
  // The bound holds for this open only. It goes back to kAllRows on the failing path too, because
  // the same dataset may be opened again later without a bound.
  bool Open(std::uint64_t maxBytes) override {
    ds_->MaxBytes = maxBytes;
    try {
      ds_->open();
    } catch (...) {
      ds_->MaxBytes = TXDS::kAllRows;
      throw;
    }
    ds_->MaxBytes = TXDS::kAllRows;
    return !ds_->MoreRows();
  }
  std::uint64_t HeldBytes() const override { return ds_->HeldBytes(); }
  void ExecSQL() override { ds_->execsql(); }
  void Close() override { ds_->close(); }

  int FieldIndex(const std::string& name) const override {
    const std::vector<TXField>& fields = ds_->Fields();
    for (size_t i = 0; i < fields.size(); ++i)
      if (parse::SameText(fields[i].FieldName(), name)) return static_cast<int>(i);
    return -1;
  }
  bool FieldIsNumeric(int field) const override {
    switch (ds_->Fields()[field].DataType()) {
      case FieldKind::SmallInt: case FieldKind::Integer: case FieldKind::Word:
      case FieldKind::LargeInt: case FieldKind::AutoInc: case FieldKind::Float:
      case FieldKind::Currency: case FieldKind::BCD: case FieldKind::FmtBCD:
        return true;
      default:
        return false;
    }
  }
  int RecordCount() const override { return ds_->Active() ? ds_->RecordCount() : 0; }
  std::string FieldText(int row, int field) const override {
    MoveTo(row);
    return ds_->Fields()[field].AsString();
  }

 private:
  // The evaluator keeps its own cursor; the dataset's follows it (forward reads stay cheap).
  void MoveTo(int row) const {
    // RecNo counts from 1 and row from 0. From row 5, a read of row 7 takes two steps forward,
    // while a read of row 2 goes back to the first row and takes two steps from there.
    int current = ds_->RecNo() - 1;
    if (row < current || ds_->eof()) {
      ds_->first();
      current = 0;
    }
    while (current < row && !ds_->eof()) {
      ds_->next();
      ++current;
    }
  }

  std::unique_ptr<TXDS> ds_;
};

}  // namespace

TDBEvalProvider::TDBEvalProvider(TConnection* connection, TGeneralFunctions* gfun)
    : connection_(connection), gf_(gfun) {}

TDBEvalProvider::TDBEvalProvider(TDBManager* dbm)
    : dbm_(dbm), connection_(nullptr), gf_(dbm->gf.get()) {}

// Read from the manager at each call, so a connection replaced there is followed; connection_
// serves only a provider built without a manager.
TConnection* TDBEvalProvider::Connection() const { return dbm_ ? dbm_->Connection : connection_; }

std::string TDBEvalProvider::DbType() const {
  // The session's engine name wins; the connection is asked only when that name is empty.
  if (!gf_->dbase.empty()) return gf_->dbase;
  const TConnection* c = Connection();
  return c ? parse::Lower(c->DbType) : std::string();
}

std::unique_ptr<TEvalQuery> TDBEvalProvider::NewQuery(const std::string& name) {
  auto ds = TXDS::create(name, nullptr, Connection(), gf_);
  ds->SetCDSName(name);
  return std::make_unique<TXDSQuery>(std::move(ds));
}

}  // namespace qrv
