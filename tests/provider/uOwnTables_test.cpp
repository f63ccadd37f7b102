// The program's own tables: one list of making statements for every spelling of an engine's name.
#include "provider/uOwnTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv {
namespace {

std::vector<std::string> Statements(const std::string& engine) {
  std::vector<std::string> out;
  for (const TOwnTable& t : OwnTables(engine)) out.push_back(t.name + ": " + t.ddl);
  return out;
}

// The engine's name is taken in any case and with blanks around, alike by every maker: a name
// spelled otherwise never drops some tables and keeps others.
TEST(OwnTables, EverySpellingOfAnEnginesNameGivesTheSameTables) {
  struct Case {
    std::string spelled, engine;
  } const cases[] = {
      {"PostgrE", "postgre"}, {" postgre ", "postgre"}, {"MS SQL", "ms sql"},
      {"Oracle", "oracle"},   {"MariaDB ", "mariadb"},   {"MYSQL", "mysql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelled);
    const std::vector<std::string> tables = Statements(c.engine);
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(Statements(c.spelled), tables);
    EXPECT_EQ(FilesTableColumns(c.spelled), FilesTableColumns(c.engine));
    EXPECT_EQ(UploadJobsTableDDL(c.spelled, "t"), UploadJobsTableDDL(c.engine, "t"));
    EXPECT_EQ(FailedRecordsTableDDL(c.spelled, "t"), FailedRecordsTableDDL(c.engine, "t"));
    EXPECT_EQ(AppPingTableDDL(c.spelled, "t"), AppPingTableDDL(c.engine, "t"));
    EXPECT_EQ(OwnTableDDL(c.spelled, "ZNFASTDOCS"), OwnTableDDL(c.engine, "znfastdocs"));
    EXPECT_NE(OwnTableDDL(c.engine, "znfastdocs"), "");
  }
  EXPECT_TRUE(OwnTables("access").empty());
}

}  // namespace
}  // namespace qrv
