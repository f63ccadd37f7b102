// The real program against a real PostgreSQL: command line, claiming, staging, statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "ImportTestEnv.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

const char* kOrders =
    "ordno,custname,orddate,item,qty,notes\n"
    "A1,Acme,01/02/2025,bolt,10,first\n"
    "A1,Acme,01/02/2025,nut,20,\"two, lines\nhere\"\n"
    "B7,Beta,03/02/2025,gear,1,\n";

TEST(ImportRun, NoParameters) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  EXPECT_EQ(env.RunBinary({}), 0);
  const std::string log = env.ErrorLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.find("\\uMain\\FormShow -Project name is empty\n"), std::string::npos) << log;
  EXPECT_EQ(env.JobStatus("J1"), "<null>");
}

TEST(ImportRun, HeaderJobIsStaged) {
  QRV_REQUIRE_PG(server);
  PgTestDatabase db(server);
  ImportEnv env(db);
  env.AddDef({});
  env.AddJob({.jobid = "J1", .filename = "orders.csv"}, kOrders);
  EXPECT_EQ(env.RunBinary({"proj", "admin"}), 0);
  EXPECT_EQ(env.JobStatus("J1"), "Error") << env.ErrorLog();
  const std::string table = db.Scalar("select temptablename from znDataUploadJobs where jobid = 'J1'");
  EXPECT_EQ(db.Scalar("select string_agg(ordno || '|' || coalesce(notes, '<null>') || '|' || threadorder, ';' order by qrv_lineno) from " + table),
            "A1|first|0;A1|two, lines\nhere|0;B7|<null>|0");
  EXPECT_TRUE(Exists(env.InFolder() + "Fail/orders.csv"));
}

}  // namespace
}  // namespace qrv::test
