// The evaluator's provider interface over a database connection and its session context:
// query objects are buffered TXDS datasets on that connection.
#pragma once

#include <memory>
#include <string>

#include "evaluator/uEvalProvider.h"

namespace qrv {

class TConnection;
class TDBManager;
class TGeneralFunctions;

class TDBEvalProvider : public TEvalProvider {
 public:
  // Both are borrowed and must outlive the provider and its evaluators.
  TDBEvalProvider(TConnection* connection, TGeneralFunctions* gfun);
  // The manager's session context and its current connection (borrowed).
  explicit TDBEvalProvider(TDBManager* dbm);

  TGeneralFunctions& gf() override { return *gf_; }
  std::string DbType() const override;
  std::unique_ptr<TEvalQuery> NewQuery(const std::string& name) override;
  TConnection* Connection() const override;
  TDBManager* DBManager() const override { return dbm_; }

 private:
  TDBManager* dbm_ = nullptr;
  TConnection* connection_;
  TGeneralFunctions* gf_;
};

}  // namespace qrv
