// A statement's core: what a wrapper or an appended clause may stand next to.
#include <gtest/gtest.h>

#include "database/uSqlScript.h"

namespace qrv {
namespace {

TEST(StatementCore, LeavesOutTheBlanksCommentsAndSemicolonsAroundTheStatementOnly) {
  const struct {
    const char* db;
    const char* sql;
    const char* core;
  } cases[] = {
      {"postgre", "  select 1 ; -- done\n", "select 1"},
      {"postgre", "/* head */ select ';' /* tail */;;\n", "select ';'"},
      {"postgre", "select 1 -- it's\n from t; -- end", "select 1 -- it's\n from t"},
      {"postgre", "select $$;--$$ ;", "select $$;--$$"},
      {"postgre", "select \"a;--\"", "select \"a;--\""},
      {"postgre", "select 1; select 2;", "select 1; select 2"},
      {"postgre", "select 1 /* a /* nested */ still */", "select 1"},
      {"postgre", "select 1 # no comment here", "select 1 # no comment here"},
      {"mariadb", "select 1 # a comment here", "select 1"},
      {"mysql", "/*!40101 select 1 */ ;", "/*!40101 select 1 */"},
      {"ms sql", "select [a;--] from t -- x", "select [a;--] from t"},
      {"postgre", "select 'unended ; --", "select 'unended ; --"},
      {"postgre", "select 1 /* unended", "select 1"},
      {"postgre", " -- nothing but a comment\n ; ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatementCore(c.sql, TSqlDialect::ForEngine(c.db)), c.core) << c.db << ": " << c.sql;
}

}  // namespace
}  // namespace qrv
