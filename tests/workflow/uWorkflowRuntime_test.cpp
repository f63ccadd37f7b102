/*
 * Checks how a workflow runtime becomes active and what it then exposes. A runtime is created on a
 * provider and given a parser, and SetTransid looks for workflow attachments of the form. The
 * fixture attaches WK1 to pord, while ordr has no attachment and serves as the opposite case. The
 * last test takes the other route, in which a registered factory gives the session its runtime.
 */
#include "workflow/uWorkflowRuntime.h"

#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/WorkflowTestSupport.h"

namespace qrv::test {
namespace {

// A form with approval workflow switched on.
const char* const kWorkflowForm = R"(<root>
  <pord cat="tstruct"><a1>pord</a1><a2>Purchase</a2><a25>True</a25></pord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pordh</a5><a6>False</a6></dc1>
  <pamt cat="field"><a1>pamt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></pamt>
</root>)";

struct RuntimeTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    if (!ctx) return;
    db->Exec("create table pordh (pordhid numeric(16), pamt numeric(10))");
    StoreForm(*db, "pord", kWorkflowForm);
    db->Exec("insert into znattachworkflow (wkid, transid, wf_condition) values ('WK1', 'pord', '<root><a/></root>')");
    db->Exec("insert into znworkflow (name, caption, wno) values ('WK1', 'One', 1)");
    evalProvider = std::make_unique<TDBEvalProvider>(ctx->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), ctx->dbm.get());
  }
  // Declared before the parser, which holds a pointer to it, so that it is destroyed after the
  // parser.
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
};

TEST_F(RuntimeTest, FormWithoutAttachmentsStaysInactive) {
  TWorkflowRuntime rt(ctx->provider.get());
  rt.SetParser(parser.get());
  rt.SetTransid("ordr");
  EXPECT_FALSE(rt.Active());
  EXPECT_EQ(rt.Ftransid, "ordr");
  EXPECT_TRUE(rt.UserIdentity().empty());
  // The workflow variables exist even for a form without workflow, so expressions can name them.
  EXPECT_GE(parser->VarIndexOf("wf_applevel"), 0);
}

TEST_F(RuntimeTest, SetTransidRegistersTheWorkflowVariablesAndIdentity) {
  TWorkflow wf(ctx->provider.get());
  wf.AddUserFields({"dept"}, {"c"}, {"20"});
  ctx->gf().AppVars = std::vector<std::string>{"m_workflow=select 1"};
  TWorkflowRuntime rt(ctx->provider.get());
  rt.SetParser(parser.get());
  // A value left from earlier, in other letter case: SetTransid must set it back to 0.
  parser->RegisterVar("WF_Applevel", 'n', "7");
  // The attachment row says "pord", so the form name is matched regardless of case.
  rt.SetTransid("PORD");
  EXPECT_TRUE(rt.Active());
  EXPECT_EQ(parser->GetVarValue("wf_applevel"), "0");
  EXPECT_EQ(parser->GetVarValue("wf_maxlevel"), "0");
  EXPECT_GE(parser->VarIndexOf("wf_status"), 0);
  EXPECT_EQ(rt.UserIdentity(), (std::vector<std::string>{"ReportingTo", "dept", "Custom"}));
  XmlDoc d;
  d.LoadXml("<u><dept>Sales</dept><ReportingTo>x</ReportingTo></u>");
  rt.AddToUserFldList(d.Root());
  ASSERT_EQ(rt.UserFldData().size(), 1u);
  // ReportingTo is part of the identity, but just the added field dept is taken from the document.
  EXPECT_EQ(rt.UserFldData()[0]->FldData, std::vector<std::string>{"dept=Sales"});
  // Another form without attachments leaves it active.
  rt.SetTransid("ordr");
  EXPECT_TRUE(rt.Active());
}

TEST_F(RuntimeTest, SaveTransOnlyAsksForASave) {
  TWorkflowRuntime rt(ctx->provider.get());
  EXPECT_FALSE(rt.ToBeSaved());
  // The call raises the flag and writes no record.
  EXPECT_EQ(rt.SaveTrans(), "");
  EXPECT_TRUE(rt.ToBeSaved());
  EXPECT_EQ(db->Scalar("select count(*) from pordh"), "0");
}

TEST_F(RuntimeTest, ConditionDocumentOfTheForm) {
  TWorkflowRuntime rt(ctx->provider.get());
  // Set by hand, because SetTransid is not called here.
  rt.Wtransid = "pord";
  EXPECT_EQ(NodeXml(rt.GetConditionXML("pord")->Root()), "<root><a/></root>");
  EXPECT_EQ(rt.Wwkid, "WK1");
  rt.Wtransid = "ordr";
  // A form without attachment gives an empty root, not null.
  EXPECT_EQ(NodeXml(rt.GetConditionXML("ordr")->Root()), "<root/>");
}

TEST_F(RuntimeTest, SessionOfAWorkflowFormHoldsAnActiveRuntime) {
  RegisterWorkflowRuntime();
  auto call = ctx->Session("pord");
  auto plain = ctx->Session("ordr");
  // The factory is global, so it is cleared once both sessions are open; otherwise later tests
  // would get runtimes too.
  RegisterWorkflowFactory({});
  ASSERT_NE(call->WorkFlow, nullptr);
  EXPECT_TRUE(call->WorkFlowActive());
  EXPECT_FALSE(plain->WorkFlowActive());
}

}  // namespace
}  // namespace qrv::test
