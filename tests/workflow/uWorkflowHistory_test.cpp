// The history rows of one approval step on a real PostgreSQL database.
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

struct HistoryRowsTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    // ctx can be empty after the base SetUp. Both workflow objects need its provider, so rt then
    // stays null.
    if (!ctx) return;
    TWorkflow wf(ctx->provider.get());
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
    rt = std::make_unique<TWorkflowRuntime>(ctx->provider.get());
    // These values must agree with the table created above and with the record and user filter in
    // Rows(), or Rows() finds nothing.
    rt->Ftransid = "pord";
    rt->Wrecordid = "42";
    rt->FUsername = "alice";
  }
  // "level:status:comments" per row in time order, and the seconds from the first row.
  std::string Rows() {
    // app_datetime is day-first text, so it is parsed before sorting; as text, 02-01-2025 would
    // sort before 31-12-2024. The zero point is the earliest row of the whole table, not just of
    // record 42.
    return db->Scalar(
        "select string_agg(app_level || ':' || app_desc || ':' || comments || ':' || extract(epoch from "
        "to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss') - (select min(to_timestamp(app_datetime, 'dd-mm-yyyy "
        "hh24:mi:ss')) from pordworkflow))::int, ' | ' order by to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss'), "
        "app_desc) from pordworkflow where recordid = 42 and updusername = 'alice'");
  }
  std::unique_ptr<TWorkflowRuntime> rt;
};

TEST_F(HistoryRowsTest, StepRowThenQueuedRowsOneSecondApart) {
  rt->LastAppLevel = 2;
  rt->WappInt = 4;
  // Each entry holds level, comments and status, so the first one reads back as 3:4 with its text
  // between offset and status.
  rt->AutoEntries = {{3, "Autoforwarded for B, C role.", 4}, {3, "Autoreturned", 3}};
  rt->WriteHistory("fine");
  EXPECT_EQ(Rows(), "2:4:fine:0 | 3:4:Autoforwarded for B, C role.:1 | 3:3:Autoreturned:2");
  // A new call starts again at the server's time.
  db->Exec("delete from pordworkflow");
  rt->LastNo = 0;
  rt->AutoEntries.clear();
  rt->InsertHistoryRow("x", 1, 0);
  rt->InsertReturnHistoryRow("y", 1);
  EXPECT_EQ(Rows(), "1:0:x:0 | 1:3:y:1");
}

TEST_F(HistoryRowsTest, DelegationWording) {
  struct Case {
    bool mandatory, forDelegator, approvedByDelegate;
    std::string roles;
    int status;
    std::string want;
  };
  rt->DelegatedUsers = "bob";
  rt->LastAppLevel = 1;
  // The prefix needs forDelegator, or mandatory with roles and no approvedByDelegate. The last
  // three cases each switch off one condition of the third.
  for (const auto& c : std::vector<Case>{
           {false, true, false, "", 5, "1:5:Rejected by alice for bob ok:0"},
           {false, true, false, "", 2, "1:2:Forwarded by alice for bob ok:0"},
           {true, false, false, "A", 4, "1:4:Approved by alice for bob ok:0"},
           {true, false, true, "A", 4, "1:4:ok:0"},
           {true, false, false, "", 4, "1:4:ok:0"},
           {false, false, false, "A", 4, "1:4:ok:0"},
       }) {
    db->Exec("delete from pordworkflow");
    rt->bMndtry = c.mandatory;
    rt->ProcessForDelegatedUser = c.forDelegator;
    rt->ApprovedByDelegatedUser = c.approvedByDelegate;
    rt->WRoles = c.roles;
    rt->WappInt = c.status;
    rt->WriteHistory("ok");
    EXPECT_EQ(Rows(), c.want) << c.status << c.mandatory << c.forDelegator;
  }
  db->Exec("delete from pordworkflow");
  rt->WAppDesc = "Return";
  rt->PriorAppLevel = 1;
  rt->DelegatedTask = true;
  // WAppDesc decides here: status is 3 although WappInt is still 4. The leading blank of the
  // comment survives after the prefix's own, giving two spaces, while the trailing one is dropped.
  rt->WriteHistory(" back ");
  EXPECT_EQ(Rows(), "2:3:Returned by alice  back:0");
}

TEST_F(HistoryRowsTest, NamesAndIdsThatMakeNoStatementAreRefused) {
  rt->Wrecordid = "42; drop table x";
  EXPECT_THROW(rt->InsertHistoryRow("x", 1, 0), EDatabaseError);
  // The valid id is restored first, so the next throw can come only from Ftransid.
  rt->Wrecordid = "42";
  rt->Ftransid = "po'rd";
  EXPECT_THROW(rt->InsertHistoryRow("x", 1, 0), EDatabaseError);
  rt->Ftransid = "pord";
  rt->InsertHistoryRow("O'Brien's note", 1, 0);
  EXPECT_EQ(db->Scalar("select comments from pordworkflow"), "O'Brien's note");
}

}  // namespace
}  // namespace qrv::test
