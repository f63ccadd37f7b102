/*
 * Pins, as exact strings, the SQL fragments that the workflow helpers build for each database
 * engine. No database is opened, so any change of wording, spacing or quoting in a helper shows up
 * here. Quoted name lists feed the role parameter replacement, while the status expression turns
 * app_desc codes into words.
 */
#include "workflow/uWorkflowSql.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// A quote is doubled on both engines shown, but a backslash only for mariadb, where it is an
// escape character inside literals: a\b becomes a\\b.
TEST(WorkflowSql, QuotedListPerEngine) {
  EXPECT_EQ(QuotedList("postgre", {"O'Brien", "a\\b"}), "'O''Brien','a\\b'");
  EXPECT_EQ(QuotedList("mariadb", {"O'Brien", "a\\b"}), "'O''Brien','a\\\\b'");
  EXPECT_EQ(QuotedList("mysql", {}), "");
  EXPECT_EQ(SqlNumberText("ms sql", "recordid"), "cast(recordid as varchar(20))");
  EXPECT_EQ(SqlNumberText("postgre", "recordid"), "recordid");
}

// Every closed "(:name)" takes the same list whatever its name, and leaves one trace line. An
// empty list becomes (' ') so that the "in" stays valid SQL. A bare :r and an unclosed "(:open"
// are left alone and untraced.
TEST(WorkflowSql, ReplaceRoleParams) {
  struct Case {
    std::string sql, inlist, want;
    std::vector<std::string> trace;
  };
  for (const auto& c : std::vector<Case>{
           {"select a from u where n in (:name)", "'x','y'", "select a from u where n in ('x','y')", {"name = ('x','y')"}},
           {"select a from u where n in (:name)", "", "select a from u where n in (' ')", {"name = (' ')"}},
           {"where a in (:r) or b in (:s)", "'q'", "where a in ('q') or b in ('q')", {"r = ('q')", "s = ('q')"}},
           // a list that itself holds "(:" is not read again
           {"where a in (:r)", "'(:x)'", "where a in ('(:x)')", {"r = ('(:x)')"}},
           {"where a = :r and b in (:open", "'q'", "where a = :r and b in (:open", {}},
       }) {
    std::vector<std::string> trace;
    EXPECT_EQ(ReplaceRoleParams(c.sql, c.inlist, [&](const std::string& l) { trace.push_back(l); }), c.want) << c.sql;
    EXPECT_EQ(trace, c.trace) << c.sql;
  }
}

// Code 0 reads Created when the two given expressions are equal, otherwise Modified. Code 3 is
// 'Returned' for ms sql and 'Return' elsewhere.
TEST(WorkflowSql, HistoryStatusPerEngine) {
  EXPECT_EQ(HistoryStatusExpr("mysql", "T", "F"),
            "if(T = F and app_desc = 0,'Created',if(app_desc = 0,'Modified',if(app_desc = 1,'Approved',if(app_desc = "
            "2,'Forwarded',if(app_desc = 3,'Return',if(app_desc = 4,'Approved',if(app_desc = 5,'Rejected','')))))))");
  EXPECT_EQ(HistoryStatusExpr("mariadb", "T", "F"), HistoryStatusExpr("mysql", "T", "F"));
  EXPECT_EQ(HistoryStatusExpr("ms sql", "T", "F"),
            "case when T = F and app_desc = 0 then 'Created' when app_desc = 0 then 'Modified' when app_desc = 1 then "
            "'Approved' when app_desc = 2 then 'Forwarded' when app_desc = 3 then 'Returned' when app_desc = 4 then "
            "'Approved' when app_desc = 5 then 'Rejected' end");
  EXPECT_EQ(HistoryStatusExpr("postgre", "T", "F"),
            "cast(case when T = F and app_desc = 0 then 'Created' when app_desc = 0 then 'Modified' when app_desc = 1 "
            "then 'Approved' when app_desc = 2 then 'Forwarded' when app_desc = 3 then 'Return' when app_desc = 4 then "
            "'Approved' when app_desc = 5 then 'Rejected' end as varchar(10))");
  EXPECT_EQ(HistoryStatusExpr("oracle", "T", "F"),
            "decode(T,F,decode(app_desc,0,'Created',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected'),"
            "decode(app_desc,0,'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected'))");
}

}  // namespace
}  // namespace qrv
