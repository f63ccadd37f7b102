// The transaction session on real PostgreSQL: building a form's objects, the map objects, the
// record lookups, Clear and the release order.

#include <gtest/gtest.h>

#include <algorithm>

#include "DbCallTestSupport.h"
#include "actions/uDoCoreAction.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uTreeObj.h"

namespace qrv {
namespace {

using test::SessionTest;

// A plain TEST without the session fixture: neither Dbm nor znprovider is set, so every value
// checked here comes from construction alone.
TEST(DbCallCreate, DefaultsBuildNoEngineObject) {
  TDbCall call;
  EXPECT_TRUE(call.ClearFields);
  EXPECT_TRUE(call.dataval);
  EXPECT_EQ(call.DependentFgs, ",");
  // The text opens a JSON object and an array and closes neither, so it only becomes valid JSON
  // once the entries and the closing brackets have been appended.
  EXPECT_EQ(call.cmdnode, "{\"command\":[");
  EXPECT_EQ(call.activerow, -1);
  EXPECT_EQ(call.fg_record_count, -1);
  // The four flags are joined with "or", so one of them being true fails the line without telling
  // which.
  EXPECT_FALSE(call.FromSync || call.RefreshInLoadDc || call.DoFillRefresh || call.IsScheduled);
  EXPECT_EQ(call.transid(), "");
  EXPECT_EQ(call.Parser, nullptr);
  EXPECT_EQ(call.Struct, nullptr);
  EXPECT_EQ(call.StoreData, nullptr);
  EXPECT_EQ(call.Validate, nullptr);
  EXPECT_EQ(call.MDMap, nullptr);
  EXPECT_EQ(call.ProvideLink, nullptr);
  EXPECT_EQ(call.WorkQuery, nullptr);
  // An empty transid on a fresh session builds nothing and needs no manager.
  call.SetTransid("");
  EXPECT_EQ(call.Parser, nullptr);
}

TEST_F(SessionTest, PlainFormRegistersVariablesAndSharesOneEvaluator) {
  auto call = ctx->Session("ordr");
  // Asserted, not just expected, because the next line dereferences the evaluator.
  ASSERT_NE(call->Parser, nullptr);
  TFennicEVAL& p = *call->Parser;
  EXPECT_EQ(p.GetVarValue("recordid"), "0");
  EXPECT_EQ(p.GetVarValue("username"), "alice");
  // Numeric fields start at "0"; a calculated character field is registered empty.
  for (const char* name : {"amount", "total", "rate", "qty"}) EXPECT_EQ(p.GetVarValue(name), "0") << name;
  // The index shows that the variable exists. The empty value on the next line would not be enough
  // to tell a registered empty variable from one that was never registered.
  EXPECT_NE(p.VarIndexOf("label"), -1);
  EXPECT_EQ(p.GetVarValue("label"), "");
  EXPECT_EQ(p.VarIndexOf("custname"), -1);  // neither numeric nor calculated

  // The validator works with the session's evaluator and does not own it.
  ASSERT_NE(call->Validate, nullptr);
  EXPECT_EQ(call->Validate->Parser, call->Parser.get());
  EXPECT_FALSE(call->Validate->FreeParser);
  EXPECT_EQ(call->MainValidate, call->Validate.get());
  // Compared by address: the validator must use the session's own definition and store, not
  // copies, or values submitted to the store would not be the ones it validates.
  EXPECT_EQ(call->Validate->sdef, call->Struct.get());
  EXPECT_EQ(call->Validate->StoreData(), call->StoreData.get());

  // The store carries the form's settings.
  TStoreData& store = *call->StoreData;
  EXPECT_EQ(store.PrimaryTableName(), call->Struct->PrimaryTable);
  EXPECT_EQ(store.UserName, "alice");
  EXPECT_EQ(store.ImgPath, ctx->gf().StartPath);
  EXPECT_FALSE(store.TrackChanges());
  EXPECT_TRUE(store.TrackFieldsList.empty());
  EXPECT_FALSE(store.HasWorkFlow);
  EXPECT_EQ(store.MDMap, nullptr);  // until the map objects are made
  // The session's validator is not the import engine's: nothing adds to its lists on its own.
  EXPECT_FALSE(call->Validate->AutoAddToList);
  EXPECT_FALSE(call->Validate->FromMap);
  EXPECT_EQ(call->FrameNames, call->Struct->framenames);
  EXPECT_EQ(call->TableNames, call->Struct->tables);

  // Expressions are prepared in the shared evaluator: the calculate routine computes with it.
  pFld total = call->Struct->GetField("total");
  pFld remark = call->Struct->GetField("remark");
  ASSERT_TRUE(total && remark);
  // Zero counts as a prepared expression, so the test is "not negative" rather than "positive".
  // The two fields cover the two kinds: Exprn on the calculated field, ValExprn on the other.
  EXPECT_GE(total->Exprn, 0);
  EXPECT_GE(remark->ValExprn, 0);
  // Building the form left amount at "0". Setting it to 21 in p, and getting 42 for total below,
  // shows that the routine reads this evaluator and not one of its own.
  p.RegisterVar("amount", 'n', "21");
  // EnterFieldProc is not told which field it works on, so the validator's current field has to be
  // set first. The result is then read from the validator's FieldValue, not from the return value.
  call->Validate->fld = total;
  ASSERT_TRUE(total->EnterFieldProc);
  EXPECT_TRUE(total->EnterFieldProc(1, true));
  EXPECT_EQ(call->Validate->FieldValue, "42");

  // No workflow runtime or tree keeper is registered: the form works without them.
  EXPECT_EQ(call->WorkFlow, nullptr);
  EXPECT_EQ(call->TreeObj, nullptr);
  EXPECT_FALSE(call->WorkFlowActive());
}

// Each row pairs a field with whether building the form must have given it an EnterFieldProc. In
// this table memo is the one field that must be left without a routine, so code that calls
// EnterFieldProc has to test it first.
TEST_F(SessionTest, EntryRoutineBoundPerModeOfEntry) {
  auto call = ctx->Session("ordr");
  struct Case {
    const char* field;
    bool bound;
  };
  // The reader keeps modes in lower case, so "Calculate" and "Select" bind like their lower forms.
  const Case cases[] = {{"docno", true},  {"custname", true}, {"total", true}, {"label", true},
                        {"city", true},   {"party", true},    {"rate", true},  {"memo", false},
                        {"orddate", true}, {"qty", true}};
  for (const Case& c : cases) {
    pFld f = call->Struct->GetField(c.field);
    // A missing field ends the whole test here, because the next line reads through the pointer.
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(static_cast<bool>(f->EnterFieldProc), c.bound) << c.field << " mode " << f->ModeofEntry;
  }
  // Both city and party have a routine bound, yet only city is marked FromList, so the flag cannot
  // be derived from the binding.
  EXPECT_TRUE(call->Struct->GetField("city")->FromList);
  EXPECT_FALSE(call->Struct->GetField("party")->FromList);
}

TEST_F(SessionTest, EventListFromTheActionsNode) {
  auto call = ctx->Session("ordr");
  ASSERT_TRUE(call->ActNode);
  // The size is asserted before the entries are indexed. The order matters too: the entries are
  // expected in a fixed sequence, and an action without an element keeps an empty Element.
  ASSERT_EQ(call->EventList.size(), 2u);
  EXPECT_EQ(call->EventList[0].Event, "After DBLoad");
  EXPECT_EQ(call->EventList[0].Element, "");
  EXPECT_EQ(call->EventList[0].Action, "onload");
  EXPECT_EQ(call->EventList[1].Event, "After save transaction");
  EXPECT_EQ(call->EventList[1].Element, "dc2");
  EXPECT_EQ(call->EventList[1].Action, "onsave");

  // A form without an actions node is a normal case: ActNode stays empty and so does the list,
  // with no error raised.
  auto other = ctx->Session("sord");
  EXPECT_FALSE(other->ActNode);
  EXPECT_TRUE(other->EventList.empty());
}

TEST_F(SessionTest, SameOrEmptyTransidRebuildsNothing) {
  auto call = ctx->Session("ordr");
  // The addresses are noted before the repeated calls, so that a rebuilt object would show up as a
  // changed pointer.
  TFennicEVAL* parser = call->Parser.get();
  TStructDef* def = call->Struct.get();
  TStoreData* store = call->StoreData.get();
  call->SetTransid("ordr");
  call->SetTransid("");
  EXPECT_EQ(call->Parser.get(), parser);
  EXPECT_EQ(call->Struct.get(), def);
  EXPECT_EQ(call->StoreData.get(), store);
  EXPECT_EQ(call->transid(), "ordr");

  // Another form replaces the whole set.
  call->SetTransid("sord");
  EXPECT_EQ(call->transid(), "sord");
  EXPECT_EQ(call->Struct->Transid, "sord");
  // The validator refers to the evaluator without owning it. After a change of form it must point
  // to the new evaluator, since the session has replaced the one it used before.
  EXPECT_EQ(call->Validate->Parser, call->Parser.get());
}

TEST_F(SessionTest, CaptionLooksTheFormUpByItsDescription) {
  // The doubled quote is SQL's way of writing one quote, so the stored caption is O'Brien form.
  db->Exec("insert into transdefmaster values ('ordr', 'Sales Order'), ('sord', 'O''Brien form')");
  TDbCall call;
  call.Dbm = ctx->dbm.get();
  call.znprovider = ctx->provider.get();
  // The stored caption is "Sales Order", so the match ignores case, while caption() still returns
  // the text exactly as it was given. The form is built as part of this call, as the Struct check
  // below shows.
  call.SetCaption("sales ORDER");
  EXPECT_EQ(call.caption(), "sales ORDER");
  EXPECT_EQ(call.transid(), "ordr");
  ASSERT_NE(call.Struct, nullptr);
  // An unknown caption, or one that tries to change the statement, leaves the form as it was.
  call.SetCaption("x' or '1'='1");
  EXPECT_EQ(call.transid(), "ordr");
  // A quote inside a real caption must be treated as data and still find its row. This call also
  // moves a session already built for ordr on to sord.
  call.SetCaption("o'brien FORM");
  EXPECT_EQ(call.transid(), "sord");
}

TEST_F(SessionTest, LookupsWithoutKeyRunNoQuery) {
  // The table goes away only after the session has been built, so what follows tests the lookups
  // and not the building of the form.
  auto call = ctx->Session("ordr");
  // Any statement would fail now.
  db->Exec("drop table ordh");
  EXPECT_FALSE(call->IsRecFound(0));
  EXPECT_EQ(call->GetRecordId("", "x"), 0);
  EXPECT_EQ(call->GetRecordId("", "x", "c"), 0);
  EXPECT_FALSE(call->IsFound(""));
  // The work query is created on demand: the lookups without a key returned before they needed
  // one.
  EXPECT_EQ(call->WorkQuery, nullptr);
  // With a real key the statement does run and fails on the dropped table. This is the
  // counter-check that gives the quiet results above their meaning.
  EXPECT_THROW(call->IsRecFound(5), std::exception);
}

TEST_F(SessionTest, LookupsInThePrimaryTable) {
  db->Exec("insert into ordh (ordhid, custname, amount, orddate) values "
           "(101, 'O''Brien', 10, '2025-02-01'), (102, 'Acme', 20, '2025-02-03')");
  auto call = ctx->Session("ordr");
  EXPECT_TRUE(call->IsRecFound(101));
  EXPECT_FALSE(call->IsRecFound(999));

  // The result is the record's key, here ordhid 101, and 0 stands for "not found".
  EXPECT_EQ(call->GetRecordId("custname", "O'Brien"), 101);
  // The whole text is compared as a single value, so the "or" in it does not become a condition
  // that matches every row.
  EXPECT_EQ(call->GetRecordId("custname", "x' or '1'='1"), 0);
  EXPECT_EQ(call->GetRecordId("custname", "Nobody"), 0);

  // Fields are separated by commas, values by "~", and the third argument holds one type letter
  // per field. Here custname is compared with Acme as "c" and amount with 20 as "n", which gives
  // record 102.
  EXPECT_EQ(call->GetRecordId("custname,amount", "Acme~20", "cn"), 102);
  // All pairs must hold in the same row: Acme exists in 102 and the amount 10 in 101, but no row
  // has both.
  EXPECT_EQ(call->GetRecordId("custname,amount", "Acme~10", "cn"), 0);
  // The "d" value is read day first: 01/02/2025 finds the row stored as 2025-02-01.
  EXPECT_EQ(call->GetRecordId("custname,orddate", "O'Brien~01/02/2025", "cd"), 101);
  // Where a number stands only a number may be written.
  EXPECT_THROW(call->GetRecordId("amount", "1 or 1=1", "n"), std::exception);
  // Names are identifiers.
  EXPECT_THROW(call->GetRecordId("custname;drop table ordh", "x"), std::exception);

  // IsFound is given only a field name and takes the value to look for from the store, so the
  // value has to be submitted first.
  call->StoreData->SubmitValue("custname", 1, "O'Brien", "", 0, 0, 0);
  EXPECT_TRUE(call->IsFound("custname"));
  // Submitting the same field again replaces its value: IsFound now searches for "Else", which no
  // row holds.
  call->StoreData->SubmitValue("custname", 1, "Else", "", 0, 0, 0);
  EXPECT_FALSE(call->IsFound("custname"));
}

TEST_F(SessionTest, ClearEmptiesStoreAndRowBookkeeping) {
  auto call = ctx->Session("ordr");
  call->StoreData->SubmitValue("custname", 1, "Acme", "", 0, 0, 0);
  call->StoreData->NoAutoGenStr = ";docno;";
  call->maxrows = {"*", "3"};
  call->NewMaxRows = {"*", "0"};
  call->fnames = {"custname"};
  // The map objects are made before Clear so that there is an MDMap whose data list can be checked
  // afterwards.
  call->CreateMapObjects();
  call->Clear();
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_EQ(call->StoreData->NoAutoGenStr, "");
  EXPECT_TRUE(call->maxrows.empty());
  EXPECT_TRUE(call->NewMaxRows.empty());
  EXPECT_TRUE(call->fnames.empty());
  EXPECT_TRUE(call->MDMap->DataList().empty());
  // Clear drops the entered data but not the form, so the session can take the next record without
  // being built again.
  EXPECT_EQ(call->transid(), "ordr");
}

TEST_F(SessionTest, TwoGenerationMapsToOneTargetShareOneMDMap) {
  auto call = ctx->Session("sord");
  // Building the form does not make the map objects; they appear only when CreateMapObjects is
  // called.
  EXPECT_EQ(call->MDMap, nullptr);
  EXPECT_EQ(call->ProvideLink, nullptr);
  call->ExcludeMapIds = "";
  call->CreateMapObjects();
  ASSERT_NE(call->MDMap, nullptr);
  ASSERT_NE(call->ProvideLink, nullptr);
  auto& list = call->ProvideLink->StoreDataList;
  ASSERT_EQ(list.size(), 2u);  // g3 is not active
  EXPECT_EQ(list[0]->TargetTransId, "trgt");
  EXPECT_EQ(list[1]->TargetTransId, "trgt");
  // Both generation entries point to the one MDMap the session owns. Separate objects would each
  // load the posting definitions of trgt.
  EXPECT_EQ(list[0]->MDMap, call->MDMap.get());
  EXPECT_EQ(list[1]->MDMap, call->MDMap.get());
  // The stores post through the same object: the form's own and each target's.
  EXPECT_EQ(call->StoreData->MDMap, call->MDMap.get());
  for (const auto& rec : list) {
    ASSERT_NE(rec->StoreData, nullptr);
    EXPECT_EQ(rec->StoreData->MDMap, call->MDMap.get());
  }
  // The target's posting map is loaded once.
  const auto& defs = call->MDMap->GetDefList();
  // Two active maps lead to trgt, yet its definition must be counted once.
  const auto targetDefs = std::count_if(defs.begin(), defs.end(), [](const auto& d) { return d->Transid == "trgt"; });
  EXPECT_EQ(targetDefs, 1);
  // Loaded twice, the second load would add the balance pair again to the same definition.
  for (const auto& d : defs)
    if (d->Transid == "trgt") EXPECT_EQ(d->target.size(), 2u);  // the key and "balance"

  TProvideLink& link = *call->ProvideLink;
  EXPECT_EQ(link.ParentStoreData, call->StoreData.get());
  EXPECT_EQ(link.WorkFlow, "approve");  // no active workflow
  EXPECT_EQ(link.ShowSubForm, ",,");
  EXPECT_EQ(call->MDMap->WorkFlow, "");
  EXPECT_TRUE(call->MDMap->SetInitOld);
  EXPECT_FALSE(call->MDMap->HasWorkFlow);

  // Once only.
  TMDMap* md = call->MDMap.get();
  // A second call must keep the object made by the first, because the stores and the generation
  // entries hold plain pointers to it.
  call->CreateMapObjects();
  EXPECT_EQ(call->MDMap.get(), md);
  EXPECT_EQ(call->MDMap->GetDefList().size(), defs.size());
}

TEST_F(SessionTest, DestroyReleasesInOrderAndLeavesTheSharedEvaluatorToTheSession) {
  test::TraceLog log;
  TGeneralFunctions& g = ctx->gf();
  g.DoDebug->isservice = false;
  // Tracing is switched on, and the log attached, before the session exists, so that the lines
  // written during its destruction are captured.
  g.DoDebug->SetActive(true);
  log.Attach(g);
  {
    auto call = ctx->Session("sord");
    call->CreateMapObjects();
    // Lines from building the session are dropped. What follows comes from the end of this block,
    // where the session goes out of scope and is destroyed.
    log.lines.clear();
  }
  // The order is part of the contract: the validator is released before the evaluator and the
  // definition it points to, so it never holds a pointer to something already gone.
  const std::vector<std::string> expected = {
      "Freeing Store data", "Freeing DD Map",   "Freeing Provide Link", "Freeing Validate",
      "Freeing Parser",     "Freeing workquery", "Freeing Struct",      "Freeing EventList",
      "Freeing Tree Obj",   "Freeing Workflow Obj", "Done - Workflow Obj", "Freeing Poststr",
      "Freeing Maxrows",    "Freeing Fnames",   "Freeing NewMaxRows",  "Freeing tlines",
      "Freeing DbCall Completed"};
  // Other trace lines are filtered out, so new messages do not break the test. A missing, repeated
  // or misplaced line from the expected list still does, because whole sequences are compared.
  std::vector<std::string> seen;
  for (const auto& l : log.lines)
    if (std::find(expected.begin(), expected.end(), l) != expected.end()) seen.push_back(l);
  EXPECT_EQ(seen, expected);
}

// A workflow runtime registered by a higher layer is created and attached.
class FakeWorkflow : public IWorkflowRuntime {
 public:
  // The log is not owned. It has to outlive the runtime, which is why the test declares its vector
  // before the sessions that hold the runtime.
  explicit FakeWorkflow(std::vector<std::string>* calls) : calls_(calls) {}
  // Receiving a form id is the only thing that makes this runtime active, so Active() tells
  // whether the session attached it.
  void SetTransid(const std::string& t) override {
    calls_->push_back("transid " + t);
    active_ = true;
  }
  bool Active() const override { return active_; }
  // Only the presence of the evaluator is recorded, since its address differs from run to run.
  void SetParser(TFennicEVAL* p) override { calls_->push_back(p ? "parser" : "no parser"); }
  void SetSchema(const std::string& s) override { calls_->push_back("schema " + s); }

 private:
  std::vector<std::string>* calls_;
  bool active_ = false;
};

TEST_F(SessionTest, RegisteredWorkflowIsAttachedOnlyForWorkflowForms) {
  std::vector<std::string> calls;
  // The factory is registered for the whole program, not for one session, and its lambda refers to
  // a local vector.
  RegisterWorkflowFactory([&calls](TZnProvider*) { return std::make_unique<FakeWorkflow>(&calls); });
  auto call = ctx->Session("ordr");
  // The factory is taken out again as soon as the session is built. Otherwise later sessions, in
  // other tests too, would get this runtime and write to a vector that no longer exists.
  RegisterWorkflowFactory({});
  ASSERT_NE(call->WorkFlow, nullptr);
  // The form has no workflow: the runtime is made, but not attached.
  EXPECT_EQ(calls, (std::vector<std::string>{"parser", "schema "}));
  EXPECT_FALSE(call->WorkFlowActive());
  EXPECT_FALSE(call->StoreData->HasWorkFlow);
  call->CreateMapObjects();
  EXPECT_EQ(call->ProvideLink->WorkFlow, "approve");

  // A workflow form attaches the runtime; an active workflow leaves the poster's decision open.
  calls.clear();
  std::string wf = test::kPlainForm;
  // 14 is the length of "<a2>Order</a2>", so the element is swapped for itself plus the a25 flag
  // that makes this a workflow form. If the text were not found, replace would throw instead of
  // leaving the form unchanged.
  wf.replace(wf.find("<a2>Order</a2>"), 14, "<a2>Order</a2><a25>True</a25>");
  RegisterWorkflowFactory([&calls](TZnProvider*) { return std::make_unique<FakeWorkflow>(&calls); });
  TDbCall wfCall;
  wfCall.Dbm = ctx->dbm.get();
  wfCall.znprovider = ctx->provider.get();
  wfCall.sxml = test::DocFromText(wf);
  wfCall.SetTransid("ordr");
  RegisterWorkflowFactory({});
  // Compared with the plain form, the id now arrives, and it does so after the evaluator and
  // before the schema. The comparison is of the whole sequence, so a change in that order fails
  // here.
  EXPECT_EQ(calls, (std::vector<std::string>{"parser", "transid ordr", "schema "}));
  EXPECT_TRUE(wfCall.WorkFlowActive());
  EXPECT_TRUE(wfCall.StoreData->HasWorkFlow);
  wfCall.CreateMapObjects();
  EXPECT_EQ(wfCall.ProvideLink->WorkFlow, "");
  EXPECT_TRUE(wfCall.MDMap->HasWorkFlow);
}


// Every operation is a stub; the fake exists only to keep the settings it was made with, so that a
// test can read what the session passed to the factory.
struct FakeTree : ITreeKeeper {
  explicit FakeTree(const TTreeKeeperSettings& s) : settings(s) {}
  void TreeAdd(const std::string&, const std::string&, const std::string&, const std::string&,
               const std::string&, double, double, double) override {}
  void TreeEdit(double, const std::string&) override {}
  void TreeDel(double, double, double) override {}
  void SortN(const std::string&, const std::string&, double, double, const std::string&,
             const std::string&) override {}
  std::string FixTreeLink() override { return ""; }
  double GetPRecordid(double) override { return 0; }
  void UpdateParentid(double, double, const std::string&, const std::string&) override {}
  bool duplicate(const std::string&, double) override { return false; }
  bool isChildExists(double, double) override { return false; }
  TTreeKeeperSettings settings;
};

// A session of the order form made a tree form over "acc", before its objects are built.
std::unique_ptr<TDbCall> UnbuiltTreeCall(test::SessionContext& ctx) {
  std::string tree = test::kPlainForm;
  // The 6 is the length of "<root>". The tree attribute is the only difference from the plain
  // order form.
  tree.replace(tree.find("<root>"), 6, "<root tree=\"acc\">");
  auto call = std::make_unique<TDbCall>();
  call->Dbm = ctx.dbm.get();
  call->znprovider = ctx.provider.get();
  call->sxml = test::DocFromText(tree);
  // SetTransid is left to the caller, who may first need to set a TreeKeeperFactory.
  return call;
}

TEST_F(SessionTest, TreeKeeperOnlyForTreeForms) {
  auto plain = ctx->Session("ordr");
  auto treeCall = UnbuiltTreeCall(*ctx);
  // The factory must be in place before SetTransid, because that call makes the tree keeper.
  treeCall->TreeKeeperFactory = [](const TTreeKeeperSettings& s) { return std::make_unique<FakeTree>(s); };
  treeCall->SetTransid("ordr");

  EXPECT_EQ(plain->TreeObj, nullptr);
  // The cast gives null both when there is no keeper and when it is of another kind, so the
  // assertion below covers both cases.
  auto* keeper = dynamic_cast<FakeTree*>(treeCall->TreeObj.get());
  ASSERT_NE(keeper, nullptr);
  // The table names are derived from the attribute: "acc" becomes "acctree" and "acctreelink".
  EXPECT_EQ(keeper->settings.TreeTable, "acctree");
  EXPECT_EQ(keeper->settings.TreeLink, "acctreelink");
  EXPECT_EQ(keeper->settings.qrv, ctx->provider.get());
  EXPECT_EQ(keeper->settings.DBM, ctx->dbm.get());
}

TEST_F(SessionTest, ATreeFormKeepsItsTreeThroughTheTreeObjOfItsTables) {
  auto call = UnbuiltTreeCall(*ctx);
  // No TreeKeeperFactory is set here, so the session falls back to a TTreeObj, with the same
  // derived table names and the session's own provider and connection.
  call->SetTransid("ordr");
  auto* obj = dynamic_cast<TTreeObj*>(call->TreeObj.get());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->TreeTable, "acctree");
  EXPECT_EQ(obj->TreeLink, "acctreelink");
  EXPECT_EQ(obj->qrv, ctx->provider.get());
  EXPECT_EQ(obj->DBM, ctx->dbm.get());
}

TEST_F(SessionTest, GivenDocumentReplacesTheStoredDefinition) {
  std::string other = test::kPlainForm;
  other.replace(other.find("<a2>Order</a2>"), 14, "<a2>Other order</a2>");
  TDbCall call;
  call.Dbm = ctx->dbm.get();
  call.znprovider = ctx->provider.get();
  // The document has to be set before SetTransid, which reads the definition. The changed caption
  // then shows which of the two definitions for ordr was used.
  call.sxml = test::DocFromText(other);
  call.SetTransid("ordr");
  EXPECT_EQ(call.Struct->Caption, "Other order");
  EXPECT_EQ(call.Parser->GetVarValue("amount"), "0");
}

TEST_F(SessionTest, SecondEntryBuildsOnDemandWithoutFieldsOrTree) {
  bool treeMade = false;
  // A tree form is used on purpose: with a plain form, a missing tree keeper would say nothing
  // about this way of building.
  auto made = UnbuiltTreeCall(*ctx);
  TDbCall& call = *made;
  call.TreeKeeperFactory = [&treeMade](const TTreeKeeperSettings& s) {
    treeMade = true;
    return std::make_unique<FakeTree>(s);
  };
  // Without an action the list arguments have no effect, so arbitrary text can be passed for them.
  call.CreateObjects(nullptr, "ordr", "ignored", "ignored", "ignored", "ignored");
  EXPECT_EQ(call.transid(), "ordr");
  ASSERT_NE(call.Struct, nullptr);
  EXPECT_EQ(call.Struct->Parser, call.Parser.get());
  EXPECT_EQ(call.StoreData->Parser, call.Parser.get());
  EXPECT_EQ(call.Validate->Parser, call.Parser.get());
  EXPECT_EQ(call.TreeObj, nullptr);
  // Checked besides TreeObj, since a keeper that was made and then dropped would leave the pointer
  // null as well.
  EXPECT_FALSE(treeMade);
  // No field registration: numeric fields are not variables yet.
  EXPECT_EQ(call.Parser->VarIndexOf("amount"), -1);
  EXPECT_EQ(call.Parser->GetVarValue("recordid"), "0");
  EXPECT_EQ(call.EventList.size(), 2u);
  // The setter with the same id builds nothing more.
  TFennicEVAL* parser = call.Parser.get();
  call.SetTransid("ordr");
  EXPECT_EQ(call.Parser.get(), parser);
}

TEST_F(SessionTest, SecondEntryPassesItsListsToThePartialLoad) {
  TDbCall call;
  call.Dbm = ctx->dbm.get();
  call.znprovider = ctx->provider.get();
  call.sxml = test::DocFromText(test::kPlainForm);
  TDoCoreAction action(ctx->provider.get());
  // The action is what makes the session use the lists; "fload" together with a filled first list
  // selects the partial load checked below.
  action.act = "fload";
  call.CreateObjects(&action, "ordr", "amount,total", "", "", "");
  TStructDef& def = *call.Struct;
  EXPECT_TRUE(def.quickload);
  EXPECT_TRUE(def.GetPList);
  EXPECT_FALSE(def.GetDependants);
  // The listed fields become the evaluator's variables with their expressions prepared; the
  // definition read with the document holds each field once.
  EXPECT_GE(call.Parser->VarIndexOf("amount"), 0);
  EXPECT_GE(call.Parser->VarIndexOf("total"), 0);
  ASSERT_NE(def.GetField("total"), nullptr);
  EXPECT_GE(def.GetField("total")->Exprn, 0);
  EXPECT_EQ(call.Parser->VarIndexOf("custname"), -1);
  // All 12 fields stay in the definition although only two were listed. Had the partial load added
  // amount and total again, there would be 14.
  EXPECT_EQ(def.flds.size(), 12u);
  EXPECT_EQ(def.fcount, 12);
}

TEST_F(SessionTest, StoreTakesTheDefinitionsChangeTracking) {
  struct Case {
    const char* name;
    const char* header;  // the form's change-tracking settings
    bool tracked;
    std::vector<std::string> fields;
  };
  // The third case lists "Alice" while the session user is "alice", so user names are matched
  // without regard to case. When the list names only somebody else, tracking is off and the field
  // list stays empty, even though the form does list a field.
  const Case cases[] = {
      {"not tracked", "", false, {}},
      {"tracked fields", "<a6 track=\"t\" ausers=\"t\"><a22><l>custname</l><l>amount</l></a22></a6>", true,
       {"custname", "amount"}},
      {"tracked for the session user", "<a6 track=\"t\"><a21><l>Alice</l></a21><a22><l>remark</l></a22></a6>",
       true, {"remark"}},
      {"tracked for another user only", "<a6 track=\"t\"><a21><l>bob</l></a21><a22><l>remark</l></a22></a6>",
       false, {}},
  };
  for (const Case& c : cases) {
    std::string form = test::kPlainForm;
    form.replace(form.find("<a2>Order</a2>"), 14, std::string("<a2>Order</a2>") + c.header);
    // Each case needs a session of its own: setting the same id again on a built session would not
    // read the new document.
    TDbCall call;
    call.Dbm = ctx->dbm.get();
    call.znprovider = ctx->provider.get();
    call.sxml = test::DocFromText(form);
    call.SetTransid("ordr");
    ASSERT_NE(call.StoreData, nullptr) << c.name;
    EXPECT_EQ(call.Struct->track, c.tracked) << c.name;
    EXPECT_EQ(call.StoreData->TrackChanges(), c.tracked) << c.name;
    EXPECT_EQ(call.StoreData->TrackFieldsList, c.fields) << c.name;
  }
}

// The validator's firesql, sqlget and findrecord events are unassigned in a new session, so the
// shared evaluator keeps running those functions on its own query list; an assigned handler is
// what a lent evaluator calls instead.
TEST_F(SessionTest, EvaluatorSqlFunctionsStayWithTheEvaluatorUntilTheValidatorAssignsHandlers) {
  db->Exec("create table party (pname varchar(20), rate numeric(10,2))");
  db->Exec("insert into party values ('Acme', 2.5), ('Zed', 4)");
  auto call = ctx->Session("ordr");
  TValidate& v = *call->Validate;
  TFennicEVAL& p = *call->Parser;
  EXPECT_FALSE(v.OnFireSql || v.SQLGETValue || v.OnFindRecord);
  EXPECT_FALSE(p.OnFireSQL || p.OnSQLGet || p.OnFindRecord);
  ASSERT_TRUE(p.OnSetSequnce);

  // The lambda returns a value, so it has to use EXPECT: a fatal assertion can only leave a
  // function that returns void. After a failed evaluation it still returns whatever Value holds.
  auto eval = [&p](const std::string& e) {
    EXPECT_TRUE(p.Evaluate(e)) << e << ": " << p.ErrorMsg;
    return p.Value;
  };
  // The first argument names the query for the later calls. Ordering by pname fixes Acme as the
  // first row, which the next sqlget relies on.
  eval("firesql({q}, {select pname, rate from party order by pname})");
  EXPECT_EQ(eval("sqlget({q}, {pname})"), "Acme");
  // The search ignores case and also moves the query to the row it finds: the same sqlget that
  // gave Acme now gives Zed.
  EXPECT_EQ(eval("findrecord({q}, {pname}, {zed})"), "T");
  EXPECT_EQ(eval("sqlget({q}, {pname})"), "Zed");
  EXPECT_EQ(eval("findrecord({q}, {pname}, {nobody})"), "F");

  std::vector<std::string> seen;
  v.SQLGETValue = [&seen](const std::string& q, const std::string& f, std::string& r) {
    seen.push_back(q + "." + f);
    r = "from the validator";
  };
  // Setting the handler on the validator does not reach the evaluator by itself; handing the
  // evaluator over again is what installs it.
  v.SetParser(&p);
  ASSERT_TRUE(p.OnSQLGet);
  EXPECT_FALSE(p.OnFireSQL || p.OnFindRecord);  // unassigned ones are not put in
  EXPECT_EQ(eval("sqlget({q}, {pname})"), "from the validator");
  // One entry only: the two earlier sqlget calls ran before the handler was installed and were
  // answered by the evaluator itself.
  EXPECT_EQ(seen, (std::vector<std::string>{"q.pname"}));
  // The other two functions still run in the evaluator, side by side with the replaced sqlget.
  // Using the name q again gives it the new result.
  eval("firesql({q}, {select pname from party where pname = 'Acme'})");
  EXPECT_EQ(eval("findrecord({q}, {pname}, {acme})"), "T");
}

}  // namespace
}  // namespace qrv
