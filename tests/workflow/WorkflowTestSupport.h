// A session database with the platform tables (the workflow tables among them) and the
// test forms of the session tests.
#pragma once

#include <fstream>
#include <sstream>

#include "transaction/DbCallTestSupport.h"

namespace qrv::test {

inline std::string PlatformTablesSql() {
  std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/platform_tables.sql", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct WorkflowTest : ::testing::Test {
  void SetUp() override {
    auto found = FindPgServer();
    if (!found) {
      if (ServersRequired()) FAIL() << "PostgreSQL test server not set";
      GTEST_SKIP() << "no PostgreSQL test server (run scripts/test.sh)";
    }
    db = std::make_unique<PgTestDatabase>(*found);
    CreateSessionTables(*db);
    db->Exec(PlatformTablesSql());
    ctx = std::make_unique<SessionContext>(*db);
  }
  std::unique_ptr<PgTestDatabase> db;
  std::unique_ptr<SessionContext> ctx;
};

}  // namespace qrv::test
