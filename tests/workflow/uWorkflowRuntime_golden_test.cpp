// The statements of the task inbox and the history on the engines without a server here,
// through the statement-capturing driver.
#include <gtest/gtest.h>

#include "provider/ProviderTestEnv.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {
namespace {

// The parameter is the engine name. The test and the session share one capture catalogue, so a
// test can read back each statement the session sent and can queue rows for it to receive.
struct GoldenTest : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    capture = std::make_shared<TCaptureCatalogue>();
    s = test::OpenSession(GetParam(), "capture/db", capture);
    // Whatever the opening of the session executed is dropped, so that Sql() searches the test's
    // own statements.
    capture->Statements.clear();
  }
  // The last statement that holds `part`.
  std::string Sql(const std::string& part) const {
    // The search runs from the newest statement backwards, so a repeated query yields its latest
    // text. With no match the result is empty and the comparison fails showing the wanted text.
    for (auto it = capture->Statements.rbegin(); it != capture->Statements.rend(); ++it)
      if (it->sql.find(part) != std::string::npos) return it->sql;
    return "";
  }
  std::shared_ptr<TCaptureCatalogue> capture;
  std::unique_ptr<test::ProviderSession> s;
};

struct Golden {
  std::string history, delegation;
};

// Each name other than "ms sql" gets the Oracle texts, so an engine added to this suite needs a
// branch of its own here.
Golden Expected(const std::string& engine) {
  // Code 0 reads 'Created' on the row with the record's earliest stamp and 'Modified' on later
  // ones. The record id is bound twice because the subquery for that earliest stamp needs it too.
  if (engine == "ms sql")
    return {"select app_level as LevelNo, CONVERT(datetime, app_datetime, 101) as DateTime, updusername as Username, "
            "case when CONVERT(datetime, app_datetime, 101) = (select min(CONVERT(datetime, app_datetime, 101)) from "
            "s.pordworkflow where recordid = $1) and app_desc = 0 then 'Created' when app_desc = 0 then 'Modified' "
            "when app_desc = 1 then 'Approved' when app_desc = 2 then 'Forwarded' when app_desc = 3 then 'Returned' "
            "when app_desc = 4 then 'Approved' when app_desc = 5 then 'Rejected' end as Status, comments as Comments "
            "from s.pordworkflow where recordid = $2 order by CONVERT(datetime, app_datetime, 101) desc",
            "select * from zndelegatedtasks where sname+'_'+cast(recordid as varchar(20)) in ('pord_5') and fromuser "
            "= $1 order by sname, recordid"};
  // The outer decode compares the stamp with the earliest one and picks the first code table on a
  // match, the second otherwise. The tables differ in code 0 alone. Code 3 reads 'Return' here but
  // 'Returned' on ms sql.
  return {"select app_level as LevelNo, TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') as DateTime, updusername as "
          "Username, decode(TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss'),(select min(TO_DATE(app_datetime,'dd-mm-yyyy "
          "hh24:mi:ss')) from s.pordworkflow where recordid = "
          "$1),decode(app_desc,0,'Created',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected'),decode("
          "app_desc,0,'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected')) as Status, comments "
          "as Comments from s.pordworkflow where recordid = $2 order by TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') "
          "desc",
          "select * from zndelegatedtasks where sname||'_'||recordid in ('pord_5') and fromuser = $1 order by sname, "
          "recordid"};
}

TEST_P(GoldenTest, HistoryAndInboxStatements) {
  TWorkflowRuntime rt(s->qrv.get());
  rt.SetSchema("s.");
  rt.GetViewHistoryCDS("pord", "5");
  // The row must be queued before the inbox is read. Its sname and recordid form the key 'pord_5'
  // that the delegation statement looks for.
  capture->Answer("from zntasks a", TCaptureCatalogue::Row({"sname", "recordid", "message", "caption", "fromwhom"},
                                                           {std::string("pord"), std::string("5"), std::string("m"),
                                                            std::string("Purchase"), std::string("Auto")}));
  // The apostrophe appears unchanged in the document, and the delegation statement carries the
  // user as $1, so the expected SQL needs no doubled quote.
  auto doc = rt.GetUserPendingTasks("O'Brien");
  // No rows are queued for zndelegatedtasks, so the task stays with the user himself and delg is
  // F.
  EXPECT_EQ(NodeXml(doc->Root()),
            "<root><row><msg>m</msg><sname>pord</sname><rid>5</rid><cap>Purchase</cap><fromwhom>Auto</fromwhom>"
            "<towhom>O'Brien</towhom><delg>F</delg></row></root>");
  const Golden want = Expected(GetParam());
  EXPECT_EQ(Sql("from s.pordworkflow"), want.history);
  EXPECT_EQ(Sql("from zndelegatedtasks"), want.delegation);
  rt.DeleteTransaction("pord", "5");
  EXPECT_EQ(Sql("delete from"), "delete from s.pordworkflow where recordid = $1");
}

// SetSchema is not called here, which is why the history insert names pordworkflow without a
// prefix.
TEST_P(GoldenTest, ApproverStatements) {
  TWorkflowRuntime rt(s->qrv.get());
  std::vector<std::string> list;
  // Roles are written into the statement as literals, so O'B becomes 'O''B'. Both validity dates
  // are bound values, and a missing start or end date leaves that side open.
  rt.GetRoleUsers("A,O'B", list, false);
  std::vector<std::string> candidates{"m1"};
  // "ReportingTo" turns into an exists test on the row of user u, while "dept" compares the
  // candidate's own column with $3. Commas are put round both sides so that whole entries match:
  // ',m10,' does not contain ',m1,'.
  rt.checkmatchwithglobal(candidates, "u", {"ReportingTo", "dept"}, "approve");
  rt.Wrecordid = "5";
  rt.Ftransid = "pord";
  rt.InsertHistoryRow("c", 1, 0);
  const std::string plus = GetParam() == "ms sql" ? "+" : "||";
  EXPECT_EQ(Sql("from znuserlevelgroups a"),
            "select a.username, a.usergroup from znuserlevelgroups a, znusers b where a.username = b.username and "
            "(lower(b.actflag) = 't' or b.actflag is null or b.actflag = '') and a.usergroup in ('A','O''B') and "
            "((a.startdate is not null and $1 >= a.startdate) or (a.startdate is null)) and ((a.enddate is not null "
            "and $2 <= a.enddate) or (a.enddate is null))");
  EXPECT_EQ(Sql("from znusers b"),
            "select b.username from znusers b where b.username = $1 and exists (select 1 from znusers o where "
            "o.username = $2 and ','" + plus + "o.reportingto" + plus + "',' like '%,'" + plus + "b.username" + plus +
                "',%') and ','" + plus + "b.dept" + plus + "',' like '%,'" + plus + "$3" + plus + "',%'");
  // The stamp is a bound value here, so both engines share one insert text.
  EXPECT_EQ(Sql("insert into pordworkflow"),
            "insert into pordworkflow (recordid, updusername, app_datetime, app_level, app_desc, comments) values ($1, "
            "$2, $3, $4, $5, $6)");
}

// The history-ordering statements of decisions, returns and the approval bar, with each
// engine's reading of the stamps.
struct OrderingGolden : GoldenTest {};

TEST_P(OrderingGolden, HistoryOrderingStatements) {
  TWorkflowRuntime rt(s->qrv.get());
  rt.SetSchema("s.");
  rt.Ftransid = rt.Wtransid = "pord";
  rt.Wrecordid = "5";
  // GetCreatedUsers looks for the earliest entry on one level, the $3 of its statement, so the
  // level is set before the call.
  rt.StAppLevel = 1;
  rt.GetStatus("pord", "5");
  std::vector<std::string> creators;
  rt.GetCreatedUsers("pord", "5", creators);
  rt.GetLevelStatus("pord", "5", 2);
  // No history rows are queued, so the return ends with the error text. The lookup for the earlier
  // approver has been sent by then and can be checked below.
  rt.ProcessWorkFlowReturn(1);
  EXPECT_EQ(rt.ErrString, "This transaction cannot be returned: there is no earlier approver.");
  // Stamps are converted before they are compared. As day-first text, "10-02-2026" would sort
  // after "09-03-2026" although it is a month earlier. MySQL and MariaDB share the last form.
  const std::string t = GetParam() == "ms sql"   ? "CONVERT(datetime, app_datetime, 101)"
                        : GetParam() == "oracle" ? "TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss')"
                                                 : "STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s')";
  EXPECT_EQ(Sql(" as dt from"), "select comments, updusername, app_level, app_desc, " + t +
                                    " as dt from s.pordworkflow where recordid = $1 order by dt desc");
  EXPECT_EQ(Sql("select updusername from s.pordworkflow"),
            "select updusername from s.pordworkflow where recordid = $1 and " + t + " = (select min(" + t +
                ") from s.pordworkflow where recordid = $2 and app_level = $3)");
  EXPECT_EQ(Sql("select * from s.pordworkflow"),
            "select * from s.pordworkflow where recordid = $1 and app_level = $2 order by " + t + " desc");
  // Returns and skipped entries do not count as approvals. The null test is needed because
  // comments <> 'Skipped' is not true for a null comment. The filter stands in the outer query and
  // in the subquery, so that the newest stamp is taken from the same rows the outer query may
  // return.
  const std::string counts =
      "app_desc <> 3 and (comments is null or comments <> 'Skipped') and app_level <= ";
  EXPECT_EQ(Sql("select updusername, comments, app_level"),
            "select updusername, comments, app_level from s.pordworkflow where recordid = $1 and " + counts + "$2 and " +
                t + " = (select max(" + t + ") from s.pordworkflow where recordid = $3 and " + counts + "$4)");
}

// Test names may hold letters, digits and underscores, so the blank in "ms sql" has to go.
INSTANTIATE_TEST_SUITE_P(Engines, GoldenTest, ::testing::Values("ms sql", "oracle"),
                         [](const auto& info) { return info.param == "ms sql" ? std::string("mssql") : info.param; });

INSTANTIATE_TEST_SUITE_P(Engines, OrderingGolden, ::testing::Values("ms sql", "oracle", "mysql", "mariadb"),
                         [](const auto& info) { return info.param == "ms sql" ? std::string("mssql") : info.param; });

}  // namespace
}  // namespace qrv
