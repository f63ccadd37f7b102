// The workflow runtime inside a transaction session: the state it shows the session and the
// approval hook the session gives it.
#include "definitions/uMDMap.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

const char* const kApprovalForm = R"(<root>
  <aprv cat="tstruct"><a1>aprv</a1><a2>Approval</a2><a25>True</a25></aprv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>aprvh</a5><a6>False</a6></dc1>
  <aamt cat="field"><a1>aamt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></aamt>
</root>)";

struct SessionHooksTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    if (!ctx) return;
    db->Exec("create table aprvh (aprvhid numeric(16), aamt numeric(10))");
    StoreForm(*db, "aprv", kApprovalForm);
    db->Exec("insert into znattachworkflow (wkid, transid, wf_condition) values ('WK1', 'aprv', '<root/>')");
    // The factory must be registered before the session opens, as the session gets its runtime
    // from it; clearing it afterwards keeps it from other tests.
    RegisterWorkflowRuntime();
    call = ctx->Session("aprv");
    RegisterWorkflowFactory({});
    // Gives null if the session holds no runtime of this type, so each test asserts rt before
    // using it.
    rt = dynamic_cast<TWorkflowRuntime*>(call->WorkFlow.get());
  }
  std::unique_ptr<TDbCall> call;
  // Not owned: the object belongs to call and is valid as long as call keeps it.
  TWorkflowRuntime* rt = nullptr;
};

TEST_F(SessionHooksTest, StateShowsTheRuntimesFields) {
  ASSERT_NE(rt, nullptr);
  rt->AppStatus = "Pending";
  rt->StrStatus = "Pending with bob";
  rt->Wapplevel = 2;
  rt->EnblAppLevel = 3;
  rt->AllowEdit = true;
  rt->EnabledTrans = false;
  rt->WActList = {"approve", "return"};
  const TWorkflowState s = call->WorkFlow->State();
  EXPECT_EQ(s.AppStatus, "Pending");
  EXPECT_EQ(s.StrStatus, "Pending with bob");
  EXPECT_EQ(s.Wapplevel, 2);
  EXPECT_EQ(s.EnblAppLevel, 3);
  EXPECT_TRUE(s.AllowEdit);
  // Never set above, so it shows the default.
  EXPECT_FALSE(s.AllowCancel);
  EXPECT_FALSE(s.EnabledTrans);
  EXPECT_EQ(s.WActList, (std::vector<std::string>{"approve", "return"}));
}

TEST_F(SessionHooksTest, TheApprovalHookSetsThePostingDecision) {
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(call->WorkFlowActive());
  // The hook writes to ProvideLink and MDMap, so these objects are created before it is called.
  call->CreateMapObjects();
  ASSERT_TRUE(rt->WorkFlowAction);
  rt->AppStatus = "Rejected";
  rt->WorkFlowAction();
  EXPECT_EQ(call->ProvideLink->WorkFlow, "reject");
  EXPECT_EQ(call->MDMap->WorkFlow, "reject");
  // The hook reads AppStatus at each call: "Rejected" gave "reject", and the changed status must
  // replace that with "approve" in both objects.
  rt->AppStatus = "Approved";
  rt->WorkFlowAction();
  EXPECT_EQ(call->ProvideLink->WorkFlow, "approve");
  EXPECT_EQ(call->MDMap->WorkFlow, "approve");
}

}  // namespace
}  // namespace qrv::test
