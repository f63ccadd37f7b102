// The first platform tables made for real on MariaDB, for both connection types that reach it:
// the mysql statements as the steps write them, so a table or column that exists fails and
// counts, and nothing fails for its syntax.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

class FirstTablesMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db_ = std::make_unique<test::MyTestDatabase>(server);
    // Connecting reads the application properties.
    db_->Exec("create table znprops (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))");
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db_->name(), nullptr, server.user, "");
  }
  // Runs the steps; every statement that fails must fail on an existing table or column, which
  // counts as no failure.
  int Run() {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, test::FirstTableSteps());
    u_->ClearTrace();
    const int failures = m->execUpdate();
    int errors = 0;
    for (const auto& line : u_->TraceFrom("Firing SQL")) {
      if (line.find(" <error> ") == std::string::npos) continue;
      ++errors;
      EXPECT_TRUE(line.find("already exists") != std::string::npos ||
                  line.find("Duplicate column") != std::string::npos)
          << line;
    }
    EXPECT_EQ(failures, 0) << errors << " statements failed";
    return errors;
  }
  std::string ColumnType(const std::string& table, const std::string& column) {
    return db_->Scalar("select column_type from information_schema.columns where table_schema = database() and "
                       "table_name = '" + table + "' and column_name = '" + column + "'");
  }
  std::unique_ptr<test::MyTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(FirstTablesMariaDb, OnlyExistingTablesAndColumnsFail) {
  const int first = Run();
  EXPECT_GT(first, 0);  // update33 and update736 repeat columns that update32 made
  EXPECT_EQ(ColumnType("tstructs", "props"), "longblob");  // form definitions are stored compressed
  EXPECT_EQ(ColumnType("prints", "TEMPLATE"), "longblob");
  EXPECT_EQ(ColumnType("znusers", "password"), "varchar(50)");
  EXPECT_EQ(ColumnType("znusers", "email"), "varchar(50)");
  EXPECT_EQ(ColumnType("connections", "logintime"), "datetime");
  EXPECT_EQ(ColumnType("formsize", "tlhw"), "varchar(25)");
  EXPECT_EQ(ColumnType("msgservice", "ipaddress"), "varchar(15)");
  const int second = Run();
  EXPECT_GT(second, first);  // now every table and column exists
}

// A project whose form definitions sit in a text column gets a binary one with the same bytes,
// and then stores a compressed definition.
TEST_P(FirstTablesMariaDb, ATextDefinitionColumnBecomesBinaryKeepingItsBytes) {
  db_->Exec("create table tstructs (name varchar(15), caption varchar(50), props longtext, blobno numeric(3))");
  db_->Exec("insert into tstructs values ('so', 'Sales', '<root>ü€</root>', 1)");
  const std::string before = db_->Scalar("select hex(props) from tstructs");
  auto m = u_->Manager("9.7.0.0", "3.0");
  test::KeepRows(*m, {"AddFieldsForTstructProps"});
  EXPECT_EQ(m->execUpdate(), 0);
  EXPECT_EQ(ColumnType("tstructs", "props"), "longblob");
  EXPECT_EQ(db_->Scalar("select hex(props) from tstructs"), before);
  db_->Exec("update tstructs set props = unhex('1F8B0800FF00')");
  EXPECT_EQ(db_->Scalar("select hex(props) from tstructs"), "1F8B0800FF00");
  // a second run leaves it
  auto again = u_->Manager("9.7.0.0", "3.0");
  test::KeepRows(*again, {"AddFieldsForTstructProps"});
  u_->ClearTrace();
  EXPECT_EQ(again->execUpdate(), 0);
  EXPECT_EQ(u_->TraceFrom("Firing SQL alter table tstructs modify").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, FirstTablesMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
