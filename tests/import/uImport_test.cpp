// The import engine object: the session InitDbCall builds, the buffer and
// variable helpers of the rapid post, and the factory through which the action engine reaches it.

#include <gtest/gtest.h>

#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "import/uImport.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/DbCallTestSupport.h"

namespace qrv {
namespace {

using test::SessionTest;

TEST_F(SessionTest, InitDbCallAsServiceWithoutScheduleMakesNoMapObjects) {
  ctx->gf().IsService = true;
  ctx->gf().GenMapTrans = true;
  TImport imp(ctx->provider.get());
  imp.fTransType = "sord";
  imp.InitDbCall();
  ASSERT_NE(imp.DbCall, nullptr);
  EXPECT_EQ(imp.DbCall->transid(), "sord");
  EXPECT_EQ(imp.DbCall->znprovider, ctx->provider.get());
  EXPECT_EQ(imp.DbCall->Dbm, ctx->dbm.get());
  EXPECT_TRUE(imp.DbCall->Validate->FromMap);
  EXPECT_TRUE(imp.DbCall->Validate->AutoAddToList);
  EXPECT_EQ(imp.DbCall->MDMap, nullptr);
  EXPECT_EQ(imp.DbCall->StoreData->MDMap, nullptr);
  EXPECT_EQ(imp.DbCall->ProvideLink, nullptr);
  EXPECT_FALSE(ctx->gf().GenMapTrans);

  // A second call replaces the session: a mark set on the first is not on the new one (a
  // comparison of addresses would depend on the allocator handing out the freed block again).
  imp.DbCall->Validate->AutoAddToList = false;
  imp.fTransType = "ordr";
  imp.InitDbCall();
  EXPECT_TRUE(imp.DbCall->Validate->AutoAddToList);
  EXPECT_EQ(imp.DbCall->transid(), "ordr");
}

TEST_F(SessionTest, InitDbCallScheduledMakesMapObjectsAndMarksGenMapTrans) {
  ctx->gf().IsService = true;
  TImport imp(ctx->provider.get());
  imp.isScheduled = true;
  imp.fTransType = "sord";
  imp.InitDbCall();
  ASSERT_NE(imp.DbCall->MDMap, nullptr);
  ASSERT_NE(imp.DbCall->ProvideLink, nullptr);
  EXPECT_EQ(imp.DbCall->ProvideLink->StoreDataList.size(), 2u);
  EXPECT_TRUE(ctx->gf().GenMapTrans);
  EXPECT_EQ(imp.DbCall->StoreData->MDMap, imp.DbCall->MDMap.get());
  EXPECT_TRUE(imp.DbCall->Validate->AutoAddToList);
  EXPECT_TRUE(imp.DbCall->Validate->FromMap);

  // A form without generation maps gets the objects but leaves GenMapTrans off.
  imp.fTransType = "ordr";
  imp.InitDbCall();
  ASSERT_NE(imp.DbCall->ProvideLink, nullptr);
  EXPECT_TRUE(imp.DbCall->ProvideLink->StoreDataList.empty());
  EXPECT_FALSE(ctx->gf().GenMapTrans);
}

TEST_F(SessionTest, SetFieldVarRegistersOnceThenSetsByIndex) {
  TImport imp(ctx->provider.get());
  imp.fTransType = "ordr";
  imp.InitDbCall();
  TFennicEVAL& p = *imp.DbCall->Parser;
  pFld cust = imp.DbCall->Struct->GetField("custname");
  ASSERT_NE(cust, nullptr);
  ASSERT_LT(cust->Parser_Idx, 0);

  imp.SetFieldVar(cust, "Acme");
  const int idx = cust->Parser_Idx;
  ASSERT_GE(idx, 0);
  EXPECT_EQ(idx, p.VarIndexOf("custname"));
  EXPECT_EQ(p.GetVarValue("custname"), "Acme");
  const size_t vars = p.Varlist.size();

  imp.SetFieldVar(cust, "Beta");
  EXPECT_EQ(cust->Parser_Idx, idx);
  EXPECT_EQ(p.Varlist.size(), vars);
  EXPECT_EQ(p.GetVarValue("custname"), "Beta");

  // Later values go through the kept index, not through the name.
  const int other = p.RegisterVar("scratch", 'c', "");
  cust->Parser_Idx = other;
  imp.SetFieldVar(cust, "Gamma");
  EXPECT_EQ(p.GetVarValue("scratch"), "Gamma");
  EXPECT_EQ(p.GetVarValue("custname"), "Beta");

  // A numeric field registers with its type: an empty value reads "0".
  pFld amount = imp.DbCall->Struct->GetField("amount");
  amount->Parser_Idx = -1;
  imp.SetFieldVar(amount, "");
  EXPECT_EQ(p.GetVarValue("amount"), "0");

  imp.SetFieldVar(nullptr, "x");  // nothing for a missing field
}

TEST_F(SessionTest, SetFieldValueAndVarFillsBufferAndVariable) {
  TImport imp(ctx->provider.get());
  imp.fTransType = "ordr";
  imp.InitDbCall();
  TStructDef& def = *imp.DbCall->Struct;
  pFld qty = def.GetField("qty");
  imp.SetFieldValueAndVar(qty, 2, "7", "5", 11, 12, 13);
  EXPECT_EQ(def.GetFieldValue(qty, 2), "7");
  EXPECT_EQ(def.GetIDValue(qty, 2), 11);
  EXPECT_EQ(def.GetRecordId(qty, 2), 13);
  EXPECT_EQ(imp.DbCall->Parser->GetVarValue("qty"), "7");
  imp.SetFieldValueAndVar(nullptr, 1, "x", "", 0, 0, 0);
}

TEST_F(SessionTest, ActionEngineReachesTheImportThroughTheFactory) {
  RegisterImportFactory({});
  EXPECT_THROW(CreateImportEngine(ctx->provider.get()), std::logic_error);
  RegisterImportEngine();
  std::unique_ptr<IImportEngine> engine = CreateImportEngine(ctx->provider.get());
  auto* imp = dynamic_cast<TImport*>(engine.get());
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->qrv, ctx->provider.get());
  imp->InsCnt = 2;
  imp->FailedCount = 1;
  EXPECT_EQ(engine->Counters().InsCnt, 2);
  EXPECT_EQ(engine->Counters().FailedCount, 1);
  RegisterImportFactory({});
}

}  // namespace
}  // namespace qrv
