// The program's start on a project that lacks its own tables, on PostgreSQL and MariaDB: the
// scheduled pass makes every one of them before its first job, so no caller meets one missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ImportTestEnv.h"
#include "ScheduledPass.h"
#include "provider/uOwnTables.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// A project of one engine in a folder of its own, named "proj" in the folder's znapps.xml.
class OwnTablesAtStart : public ::testing::TestWithParam<std::string> {
 protected:
  bool Pg() const { return GetParam() == "postgre"; }
  void SetUp() override {
    if (Pg()) {
      QRV_REQUIRE_PG(server);
      pg_ = std::make_unique<test::PgTestDatabase>(server);
      env_ = std::make_unique<test::ImportEnv>(*pg_);
      dir_ = env_->Dir();
    } else {
      QRV_REQUIRE_MARIADB(server);
      my_ = std::make_unique<test::MyTestDatabase>(server, true);
      my_->Exec("insert into znprops (name, props, blobno) values ('app', "
                "'<root><app><appvars><company value=\"Acme\"/></appvars></app></root>', 1)");
      dir_ = folder_.Path() + "/";
      test::WriteText(dir_ + "znapps.xml", "<connections><proj><db>mariadb</db><dbcon>" + server.host + ":" +
                                               server.port + "/" + my_->name() + "</dbcon><dbuser>" + server.user +
                                               "</dbuser></proj></connections>");
      test::WriteText(dir_ + "znprops.xml", "<root><threadstartdelay>0</threadstartdelay></root>");
    }
  }
  void Exec(const std::string& sql) const { Pg() ? pg_->Exec(sql) : my_->Exec(sql); }
  std::string Scalar(const std::string& sql) const { return Pg() ? pg_->Scalar(sql) : my_->Scalar(sql); }
  bool Stands(const std::string& table) const {
    return Scalar("select count(*) from information_schema.tables where lower(table_name) = lower('" + table +
                  "') and table_schema = " + (Pg() ? "current_schema()" : "database()")) == "1";
  }

  test::TempFolder folder_;
  std::unique_ptr<test::PgTestDatabase> pg_;
  std::unique_ptr<test::MyTestDatabase> my_;
  std::unique_ptr<test::ImportEnv> env_;
  std::string dir_;
};

TEST_P(OwnTablesAtStart, APassMakesEveryOwnTableTheProjectLacks) {
  if (dir_.empty()) return;  // the engine's server is not here (skipped above)
  const std::vector<TOwnTable> own = OwnTables(GetParam());
  ASSERT_FALSE(own.empty());
  for (const TOwnTable& t : own)
    if (Stands(t.name)) Exec("drop table " + t.name);
  for (const TOwnTable& t : own) ASSERT_FALSE(Stands(t.name)) << t.name;
  test::RunScheduledPassIn(dir_);
  for (const TOwnTable& t : own)
    EXPECT_TRUE(Stands(t.name)) << t.name << " is missing after the start; the error log: "
                                << test::ReadText(dir_ + "RapidImportLog/RapidImportErrorlog.txt");
}

INSTANTIATE_TEST_SUITE_P(Engines, OwnTablesAtStart, ::testing::Values("postgre", "mariadb"));

}  // namespace
}  // namespace qrv
