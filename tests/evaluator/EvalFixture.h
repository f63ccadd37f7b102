// A session context and provider without a database for evaluator tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "evaluator/UParse.h"
#include "session/uGeneralFunctions.h"

namespace qrv::test {

class SessionOnlyProvider : public TEvalProvider {
 public:
  SessionOnlyProvider() : gf_(std::make_unique<TGeneralFunctions>()) {}
  TGeneralFunctions& gf() override { return *gf_; }
  std::string DbType() const override { return dbType; }
  std::unique_ptr<TEvalQuery> NewQuery(const std::string&) override {
    throw std::runtime_error("no database in this test");
  }

  std::string dbType = "postgre";

 private:
  std::unique_ptr<TGeneralFunctions> gf_;
};

}  // namespace qrv::test
