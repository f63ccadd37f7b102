// A record of a workflow form saved through the transaction session with the real workflow
// runtime: the save's workflow step places the saver, passes the level nobody can act on and
// writes the record's columns, history and tasks inside the caller's transaction; an edit of an
// approved record that may be approved again starts its approval anew.
#include "definitions/StructTestSupport.h"
#include "platform/uFormatSettings.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"
#include "workflow/WorkflowRecordFixture.h"

namespace qrv::test {
namespace {

using SessionSaveTest = WorkflowRecordTest;

TEST_F(SessionSaveTest, ASavedRecordEntersItsWorkflow) {
  Attach("WK1");
  X("alter table pordh add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
  ctx->gf().usergroup = "L1";
  std::string form = kPurchaseForm;
  form.replace(form.find("<a2>Purchase</a2>"), 17, "<a2>Purchase</a2><a25>True</a25>");
  // A session as the program makes one, with the real runtime.
  auto session = [&] {
    RegisterWorkflowRuntime();
    auto call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = DocFromText(form);
    call->SetTransid("pord");
    RegisterWorkflowFactory({});
    return call;
  };
  auto first = session();
  TDbCall& call = *first;
  ASSERT_TRUE(call.WorkFlowActive());

  call.SubmitValue("pamt", "20", "", 0, 0, 0);
  EXPECT_EQ(call.ValidateAndSave(), "");
  EXPECT_TRUE(call.WorkFlowProcessed);
  const int id = static_cast<int>(call.LastSavedId);
  ASSERT_EQ(call.LastSavedId, id) << "record ids here fit an int";
  EXPECT_EQ(Record(id), "WK1:2:2:1:");
  EXPECT_EQ(History(id), "1:0::0 | 2:2:Autoforwarded:1");
  EXPECT_EQ(Tasks(id), "Auto>carl@2,Auto>dave@2,Auto>lisa@2");
  EXPECT_TRUE(ctx->dbm->InTransaction());

  // Edited by its creator once it has moved past his level, it stays where it is.
  call.StoreData->LoadTrans(call.LastSavedId);
  call.SubmitValue("pamt", "30", "20", 0, 0, 0);
  EXPECT_EQ(call.ValidateAndSave(), "");
  EXPECT_FALSE(call.WorkFlowProcessed);
  EXPECT_EQ(Q("select pamt from pordh where pordhid = " + std::to_string(id)), "30");
  EXPECT_EQ(Record(id), "WK1:2:2:1:");

  // Approved, and its workflow allows approval again: an edit resets it before the walk.
  X("update pordh set app_level = 3, app_desc = 1 where pordhid = " + std::to_string(id));
  X("update zntasks set status = 2 where recordid = " + std::to_string(id));
  Age();
  auto second = session();
  TDbCall& edit = *second;
  edit.StoreData->LoadTrans(id);
  edit.SubmitValue("pamt", "40", "30", 0, 0, 0);
  EXPECT_EQ(edit.ValidateAndSave(), "");
  EXPECT_TRUE(edit.WorkFlowProcessed);
  EXPECT_EQ(Record(id), "WK1:2:2:1:");
  EXPECT_EQ(History(id), "1:0::0 | 2:2:Autoforwarded:1");
  EXPECT_EQ(Tasks(id), "Auto>carl@2,Auto>dave@2,Auto>lisa@2");
  EXPECT_EQ(Tasks(id, 2), "");
}

}  // namespace
}  // namespace qrv::test
