// Consecutive inserts of a script joined into multi-row statements.

#include "import/uScriptJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv {
namespace {

using Lines = std::vector<std::string>;

TEST(JoinConsecutiveInserts, JoinsRunsOfOneTableAndColumnListInOrder) {
  struct Case {
    const char* what;
    Lines in, out;
  } cases[] = {
      {"one table",
       {"insert into t (a,b) values (1,'x');", "insert into t (a,b) values (2,null);"},
       {"insert into t (a,b) values (1,'x'),(2,null);"}},
      {"another column list starts a new run",
       {"insert into t (a,b) values (1,'x');", "insert into t (a) values (2);", "insert into t (a) values (3);"},
       {"insert into t (a,b) values (1,'x');", "insert into t (a) values (2),(3);"}},
      {"another statement ends the run and is kept in place",
       {"insert into t (a) values (1);", "update u set n = n + 1 where uid=5", "insert into t (a) values (2);"},
       {"insert into t (a) values (1);", "update u set n = n + 1 where uid=5", "insert into t (a) values (2);"}},
      {"master and detail rows alternate",
       {"insert into h (hid) values (1);", "insert into d (did,hid) values (2,1);", "insert into d (did,hid) values (3,1);",
        "insert into h (hid) values (4);", "insert into d (did,hid) values (5,4);"},
       {"insert into h (hid) values (1);", "insert into d (did,hid) values (2,1),(3,1);", "insert into h (hid) values (4);",
        "insert into d (did,hid) values (5,4);"}},
      {"quotes, brackets and separators inside texts",
       {"insert into t (a,b) values (1,'it''s ); (x), -- /* ');", "insert into t (a,b) values (to_date('1','D'),'\\');"},
       {"insert into t (a,b) values (1,'it''s ); (x), -- /* '),(to_date('1','D'),'\\');"}},
      {"two statements on one line stay alone",
       {"insert into t (a) values (1);", "insert into t (a) values (2); insert into t (a) values (3);"},
       {"insert into t (a) values (1);", "insert into t (a) values (2); insert into t (a) values (3);"}},
      {"escape strings, comments and dollar quotes stay alone",
       {"insert into t (a) values (1);", "insert into t (a) values (E'\\'');", "insert into t (a) values (1 -- c\n);",
        "insert into t (a) values ($$x$$);", "insert into t (a) values (2);"},
       {"insert into t (a) values (1);", "insert into t (a) values (E'\\'');", "insert into t (a) values (1 -- c\n);",
        "insert into t (a) values ($$x$$);", "insert into t (a) values (2);"}},
      {"not a plain insert",
       {"insert into t (a) select 1;", "insert into t (a) values (1) on conflict do nothing;", "insert into t (a) values (1)"},
       {"insert into t (a) select 1;", "insert into t (a) values (1) on conflict do nothing;", "insert into t (a) values (1)"}},
      {"a quoted name in the head stays alone",
       {"insert into \"t\" (a) values (1);", "insert into \"t\" (a) values (2);"},
       {"insert into \"t\" (a) values (1);", "insert into \"t\" (a) values (2);"}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinConsecutiveInserts(c.in), c.out) << c.what;
}

TEST(JoinConsecutiveInserts, AtMostMaxRowsPerStatement) {
  Lines in;
  for (int i = 1; i <= 7; ++i) in.push_back("insert into t (a) values (" + std::to_string(i) + ");");
  EXPECT_EQ(JoinConsecutiveInserts(in, 3),
            (Lines{"insert into t (a) values (1),(2),(3);", "insert into t (a) values (4),(5),(6);",
                   "insert into t (a) values (7);"}));
  EXPECT_EQ(JoinConsecutiveInserts(in, 1), in);
  EXPECT_EQ(JoinConsecutiveInserts(in).size(), 1u);
}

}  // namespace
}  // namespace qrv
