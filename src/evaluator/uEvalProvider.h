// What the expression evaluator needs from its engine provider: the session context and, for the
// SQL functions, named queries on the project database. The provider implements this interface;
// until it does, TDBEvalProvider (uEvalDBProvider.h) implements it over the database manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TConnection;
class TDBManager;
class TGeneralFunctions;

// One query object of the SQL functions: a statement with ":name" parameters whose select result
// is held whole (buffered), so that the evaluator can move through its rows.
class TEvalQuery {
 public:
  virtual ~TEvalQuery() = default;

  virtual void SetSqlText(const std::string& sql) = 0;
  virtual const std::string& SqlText() const = 0;
  // The ":name" parameters of the statement, in the order in which they stand.
  virtual std::vector<std::string> ParamNames() = 0;
  // Binds parameter `index` (from 0); type letter "n" number, "d" date, any other text.
  virtual void AssignParam(int index, const std::string& value, const std::string& type) = 0;
  // Runs a select and keeps its rows while they hold at most maxBytes in all (kAllBytes: no
  // bound): false when the result has a row more, which is never held, nor any after it. Raises
  // the database's message on failure.
  static constexpr std::uint64_t kAllBytes = ~std::uint64_t{0};
  virtual bool Open(std::uint64_t maxBytes) = 0;
  // What the rows of the last Open hold, as the database layer counts them.
  virtual std::uint64_t HeldBytes() const = 0;
  // Runs any other statement; raises the database's message on failure.
  virtual void ExecSQL() = 0;
  virtual void Close() = 0;

  // The rows of the last Open.
  virtual int FieldIndex(const std::string& name) const = 0;  // ignoring case; -1 when missing
  virtual bool FieldIsNumeric(int field) const = 0;            // integer or floating-point column
  virtual int RecordCount() const = 0;
  // The text form of a value: NULL gives the empty text.
  virtual std::string FieldText(int row, int field) const = 0;
};

class TEvalProvider {
 public:
  virtual ~TEvalProvider() = default;
  virtual TGeneralFunctions& gf() = 0;
  // The connection's engine name in lower case ("postgre", "mysql", ...).
  virtual std::string DbType() const = 0;
  // A new query object on the provider's connection; `name` is its descriptive label.
  virtual std::unique_ptr<TEvalQuery> NewQuery(const std::string& name) = 0;
  // The connection and database manager behind the provider (borrowed); null when it has none.
  // The built-ins that write, number rows or run procedures work on them.
  virtual TConnection* Connection() const { return nullptr; }
  virtual TDBManager* DBManager() const { return nullptr; }
};

}  // namespace qrv
