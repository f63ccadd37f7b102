// The session's services on real PostgreSQL: the evaluator's hooks (refreshing, new and copied
// transactions, rows filled on load), the workflow hook, popups, the image and auto-number
// steps of validation and saving, and the approval bar.

#include <gtest/gtest.h>

#include <fstream>

#include "DbCallTestSupport.h"
#include "database/uDriver.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// One header frame and two grids, whose formulas give the numbers the tests expect: total is
// amount*2, lineamt is qty*3, and tag copies docno and fails its check when docno is BAD. photo
// must be given (a9 False) while logo may be empty. A change to a formula or a flag here shifts
// expectations all through the tests.
const char* const kServiceForm = R"(<root>
  <svc cat="tstruct"><a1>svc</a1><a2>Service</a2></svc>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>svch</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>AutoGenerate</a6><a9>True</a9><a12>True</a12><a15>True</a15><a58>etag</a58></docno>
  <cust cat="field"><a1>cust</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></cust>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <total cat="field"><a1>total</a1><a2>Total</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>Calculate</a6><a13>amount*2</a13><a9>True</a9><a12>True</a12><a15>True</a15></total>
  <tag cat="field"><a1>tag</a1><a2>Tag</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>Calculate</a6><a13>docno</a13><a14>iif(docno = {BAD}, {F}, {T})</a14><a9>True</a9><a12>True</a12><a15>True</a15></tag>
  <wff cat="field"><a1>Qrv_WorkFlowFields</a1><a2>Workflow fields</a2><a3>Character</a3><a4>200</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>False</a12><a15>True</a15></wff>
  <photo cat="field"><a1>photo</a1><a2>Photo</a2><a3>Image</a3><a4>0</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></photo>
  <logo cat="field"><a1>logo</a1><a2>Logo</a2><a3>Image</a3><a4>0</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></logo>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>svcl</a5><a6>True</a6></dc2>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <lineamt cat="field"><a1>lineamt</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>Calculate</a6><a13>qty*3</a13><a9>True</a9><a12>True</a12><a15>True</a15></lineamt>
  <dc3 cat="dc"><a1>dc3</a1><a2>Batches</a2><a3>3</a3><a5>svcb</a5><a6>True</a6></dc3>
  <sub3_qty cat="field"><a1>sub3_qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_qty>
  <batch cat="field"><a1>batch</a1><a2>Batch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></batch>
</root>)";

// Makes the tables that the form's frames name, plus one image table for each image field, named
// after the form and the field. Grid tables carry their own id, the header's id and a row column.
struct ServicesTest : test::SessionTest {
  void SetUp() override {
    test::SessionTest::SetUp();
    // Without a database there is nothing to prepare. A return here leaves just this SetUp, so the
    // derived fixtures have to repeat the check after calling it.
    if (!db) return;
    db->Exec("create table svch (svchid numeric(16), docno varchar(20), cust varchar(30), amount numeric(10), "
             "total numeric(10), tag varchar(20), photo varchar(50), logo varchar(50), sourceid numeric(16), "
             "cancel varchar(1), cancelremarks varchar(100))");
    db->Exec("create table svcl (svclid numeric(16), svchid numeric(16), svclrow integer, qty numeric(10), "
             "lineamt numeric(10))");
    db->Exec("create table svcb (svcbid numeric(16), svchid numeric(16), svcbrow integer, sub3_qty numeric(10), "
             "batch varchar(10))");
    for (const char* t : {"svcphoto", "svclogo"})
      db->Exec(std::string("create table ") + t +
               " (recordid numeric(16), blobno numeric(3), ftype varchar(10), img bytea)");
    test::StoreForm(*db, "svc", kServiceForm);
  }
  std::unique_ptr<TDbCall> Svc() { return ctx->Session("svc"); }
  // Put writes to the store with an explicit row and goes past the session's own SubmitValue.
  // Tests whose formula reads a header variable therefore register that variable themselves.
  static void Put(TDbCall& c, const std::string& f, int row, const std::string& v) {
    c.StoreData->SubmitValue(f, row, v, "", 0, 0, 0);
  }
  static std::string Get(TDbCall& c, const std::string& f, int row) { return c.StoreData->GetFieldValue(f, row); }
  static bool HasCell(TDbCall& c, const std::string& f, int row) { return c.StoreData->GetFieldRec(f, row) != nullptr; }
};

// ---- Refreshing ------------------------------------------------------------------------------

TEST_F(ServicesTest, RefreshFieldOfAHeaderFieldWorksOnRowOneOnly) {
  auto call = Svc();
  Put(*call, "amount", 1, "21");
  call->Parser->RegisterVar("amount", 'n', "21");
  // A header field lives on row 1. Rows 2 and -1 and an unknown name are ignored with an empty
  // answer and leave no cell behind, while row 0 is accepted and fills row 1: 21*2 = 42.
  EXPECT_EQ(call->RefreshField("total", 2), "");
  EXPECT_FALSE(HasCell(*call, "total", 1));
  EXPECT_FALSE(HasCell(*call, "total", 2));
  EXPECT_EQ(call->RefreshField("total", -1), "");
  EXPECT_EQ(call->RefreshField("nosuch", 0), "");
  EXPECT_FALSE(HasCell(*call, "total", 1));
  EXPECT_EQ(call->RefreshField("total", 0), "");
  EXPECT_EQ(Get(*call, "total", 1), "42");
  // The evaluator's function reaches the same handler.
  Put(*call, "amount", 1, "5");
  // The formula reads the evaluator's variable, so the new amount is registered as well as stored:
  // 5*2 = 10.
  call->Parser->RegisterVar("amount", 'n', "5");
  ASSERT_TRUE(call->Parser->Evaluate("refreshfield({total}, 1)")) << call->Parser->ErrorMsg;
  EXPECT_EQ(Get(*call, "total", 1), "10");
}

TEST_F(ServicesTest, RefreshFieldOfAGridFieldAtEveryRowOrAtOne) {
  auto call = Svc();
  for (int r = 1; r <= 3; ++r) Put(*call, "qty", r, std::to_string(r));
  // Row 0 means the whole grid here: quantities 1, 2 and 3 give 3, 6 and 9.
  call->RefreshField("lineamt", 0);
  EXPECT_EQ(Get(*call, "lineamt", 1) + "," + Get(*call, "lineamt", 2) + "," + Get(*call, "lineamt", 3), "3,6,9");
  // Two quantities change but one row is refreshed. Row 2 becomes 10*3 = 30, while row 1 keeps its
  // 3 although its quantity is now 7, which shows that the refresh did not spread.
  Put(*call, "qty", 1, "7");
  Put(*call, "qty", 2, "10");
  call->Validate->RegRow(2, 2);
  call->RefreshField("lineamt", 2);
  EXPECT_EQ(Get(*call, "lineamt", 1) + "," + Get(*call, "lineamt", 2) + "," + Get(*call, "lineamt", 3), "3,30,9");
}

TEST_F(ServicesTest, RefreshFrameRecomputesEveryRowAndKeepsASavedRecordsNumbers) {
  test::AddSequenceRow(*db, "INV", "T", 16, 2, "", "svc", "docno");
  struct Case {
    double savedId;
    bool keepsNumber;
  };
  // With a saved id of 7 the record keeps its number X1. With an id of 0 it counts as new and
  // draws a number from the sequence, which starts with INV. tag must equal docno both times, so
  // the number has to be settled before tag is computed from it.
  for (const Case& c : {Case{7, true}, Case{0, false}}) {
    auto call = Svc();
    Put(*call, "docno", 1, "X1");
    Put(*call, "amount", 1, "21");
    call->StoreData->LastSavedRecordId = c.savedId;
    call->RefreshFrame(1);
    EXPECT_EQ(Get(*call, "total", 1), "42") << c.savedId;
    const std::string docno = Get(*call, "docno", 1);
    if (c.keepsNumber) {
      EXPECT_EQ(docno, "X1");
    } else {
      EXPECT_NE(docno, "X1");
      EXPECT_EQ(docno.rfind("INV", 0), 0u) << docno;
    }
    EXPECT_EQ(Get(*call, "tag", 1), docno);
  }
  // The grid frame through the evaluator's function: every live row.
  auto call = Svc();
  Put(*call, "qty", 1, "2");
  Put(*call, "qty", 2, "5");
  // Both rows are recomputed with qty*3, so 2 and 5 give 6 and 15.
  ASSERT_TRUE(call->Parser->Evaluate("refreshframe(2)")) << call->Parser->ErrorMsg;
  EXPECT_EQ(Get(*call, "lineamt", 1) + "," + Get(*call, "lineamt", 2), "6,15");
  call->RefreshFrame(9);  // no such frame: nothing
}

// ---- New and copied transactions ----------------------------------------------------------------

TEST_F(ServicesTest, NewTransEmptiesTheTransaction) {
  auto call = Svc();
  Put(*call, "cust", 1, "Acme");
  Put(*call, "qty", 1, "3");
  // Leftovers of an earlier record are planted: a noted row insertion and a record id of 55. After
  // newtrans the store has no id text at all, while the evaluator's recordid reads "0" and not an
  // empty text.
  call->StoreData->ins_del_rows.push_back("DC2=i1");
  call->Parser->RegisterVar("recordid", 'n', "55");
  ctx->gf().NewTrans = false;
  ASSERT_TRUE(call->Parser->Evaluate("newtrans()")) << call->Parser->ErrorMsg;
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_TRUE(call->StoreData->ins_del_rows.empty());
  EXPECT_TRUE(call->StoreData->RecordIdText().empty());
  EXPECT_EQ(call->Parser->GetVarValue("recordid"), "0");
  EXPECT_TRUE(ctx->gf().NewTrans);
  // A session without a form has nothing to empty.
  TDbCall bare;
  bare.NewTrans();
}

struct CopyTest : ServicesTest {
  void SetUp() override {
    ServicesTest::SetUp();
    if (!db) return;
    // The stored values agree with the form's formulas (10 = 5*2, 6 = 2*3, 12 = 4*3, tag = docno),
    // so a copy looks the same whether a value is taken over or computed again.
    db->Exec("insert into svch (svchid, docno, cust, amount, total, tag) values (100, 'D-9', 'Acme', 5, 10, 'D-9')");
    db->Exec("insert into svcl values (201, 100, 1, 2, 6), (202, 100, 2, 4, 12)");
  }
  // Every cell is found through its field's row index.
  static void ExpectIndexedCells(TDbCall& c) {
    // Looks each cell up by its field and row and expects the very same object back. An index that
    // still points to a replaced cell would give another pointer, or none. Cells without a field
    // or with a negative row are passed over.
    for (const auto& cell : c.StoreData->FieldList) {
      if (!cell->fld || cell->RowNo < 0) continue;
      EXPECT_EQ(c.StoreData->GetFieldRec(cell->fld, cell->RowNo), cell.get()) << cell->FieldName << " " << cell->RowNo;
    }
  }
};

TEST_F(CopyTest, CopyTransTakesTheValuesOfTheSavedRecordAsANewTransaction) {
  auto call = Svc();
  // A value already there: the session's cells do not line up with the copy's.
  Put(*call, "qty", 1, "9");
  call->StoreData->ins_del_rows.push_back("DC2=i1");
  TFennicEVAL& p = *call->Parser;
  // The record source and the flag are noted before the copy, because the evaluator is used for
  // the copy too and must be handed back with both unchanged.
  IRecordAccess* const source = p.StructDef();
  const bool onStructDef = p.WorkOnStructDef;
  ctx->gf().CopyTrans = false;
  ctx->gf().DoDebug->isservice = false;
  ASSERT_TRUE(p.Evaluate("copytrans(100)")) << p.ErrorMsg;
  EXPECT_TRUE(ctx->gf().CopyTrans) << test::ReadFile(ctx->gf().DoDebug->Qrv_logfname);
  TDbCall& c = *call;
  EXPECT_EQ(Get(c, "cust", 1), "Acme");
  EXPECT_EQ(Get(c, "amount", 1), "5");
  EXPECT_EQ(Get(c, "docno", 1), "D-9");
  // The 9 that was in row 1 is replaced by the copied line's 2, and the second line adds row 2.
  EXPECT_EQ(Get(c, "qty", 1), "2");
  EXPECT_EQ(Get(c, "qty", 2), "4");
  // The copy is a new record, so no cell may still refer to record 100: the ids are 0 and an old
  // value is empty or "0". An id left behind would tie the new transaction to the record it was
  // copied from.
  for (const auto& cell : c.StoreData->FieldList) {
    EXPECT_EQ(cell->RecordId, 0) << cell->FieldName;
    EXPECT_EQ(cell->OldIdValue, 0) << cell->FieldName;
    EXPECT_TRUE(cell->OldValue.empty() || cell->OldValue == "0") << cell->FieldName << " " << cell->OldValue;
  }
  EXPECT_EQ(c.StoreData->LastSavedRecordId, 0);
  EXPECT_TRUE(c.StoreData->ins_del_rows.empty());
  ExpectIndexedCells(c);
  // The shared evaluator is the session's again: its record source and its hooks.
  EXPECT_EQ(p.StructDef(), source);
  EXPECT_EQ(p.WorkOnStructDef, onStructDef);
  ASSERT_TRUE(p.OnSetSequnce);
  // The hook is called and not merely tested for being set, since a hook can be set and still lead
  // to an object that is gone.
  p.OnSetSequnce("svc", "docno", "INV");
}

TEST_F(CopyTest, CopyTransOfAMissingRecordIsLoggedAndLeavesTheSessionUsable) {
  auto call = Svc();
  Put(*call, "cust", 1, "Old");
  Put(*call, "qty", 1, "3");
  TGeneralFunctions& g = ctx->gf();
  // With isservice off the failure goes to the log file, which is read back below.
  g.DoDebug->isservice = false;
  g.CopyTrans = false;
  // The failed copy is not raised to the caller. CopyTrans stays false and the session keeps its
  // old values, and the log entry is what tells that something went wrong.
  EXPECT_NO_THROW(call->CopyTrans(999));
  EXPECT_FALSE(g.CopyTrans);
  EXPECT_EQ(Get(*call, "cust", 1), "Old");
  ExpectIndexedCells(*call);
  const std::string log = test::ReadFile(g.DoDebug->Qrv_logfname);
  // The backslashes are doubled because a single one before the u would start a universal
  // character name in C++.
  EXPECT_NE(log.find("\\uDbcall\\CopyTrans - "), std::string::npos) << log;
}

// ---- Rows filled on load ------------------------------------------------------------------------

TEST_F(ServicesTest, FillOnLoadSubmitsEveryRowAndNotesTheColumns) {
  db->Exec("create table svcsrc (qty numeric(10), lineamt numeric(10))");
  db->Exec("insert into svcsrc values (1, 3), (2, 6), (5, 15)");
  auto call = Svc();
  // The query's :minq is filled from this variable. Quantities above 1 are 2 and 5, which become
  // rows 1 and 2, so there is no row 3.
  call->Parser->RegisterVar("minq", 'n', "1");
  ASSERT_TRUE(call->Parser->OnFillOnLoad);
  call->Parser->OnFillOnLoad("select qty, lineamt from svcsrc where qty > :minq order by qty");
  EXPECT_EQ(Get(*call, "qty", 1) + "," + Get(*call, "qty", 2), "2,5");
  EXPECT_EQ(Get(*call, "lineamt", 2), "15");
  EXPECT_FALSE(HasCell(*call, "qty", 3));
  // The column names are kept in the order of the select list.
  EXPECT_EQ(call->Validate->FillOnLoadFlds, (TStrings{"qty", "lineamt"}));
  // The failing query must reach the caller as a runtime_error that still names the table.
  // EDatabaseError has a handler of its own, placed first, so that an error passed on unchanged
  // fails the test and is not taken for the expected one.
  try {
    call->Parser->OnFillOnLoad("select qty from svcnosuch");
    FAIL() << "no error";
  } catch (const EDatabaseError&) {
    FAIL() << "raised as a database error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("svcnosuch"), std::string::npos) << e.what();
  }
}

// ---- Workflow hook and approval bar -------------------------------------------------------------

class StateWorkflow : public IWorkflowRuntime {
 public:
  void SetTransid(const std::string&) override {}
  bool Active() const override { return false; }
  void SetParser(TFennicEVAL*) override {}
  void SetSchema(const std::string&) override {}
  // Notes the three arguments, joined by bars, and gives the answer the test has chosen, so a test
  // can check both what was asked and what follows from a refusal.
  bool EnableToolbar(const std::string& t, const std::string& r, const std::string& p) override {
    asked = t + "|" + r + "|" + p;
    return show;
  }
  // State hands out a copy, so a change to the state member is seen by the session at its next
  // call and not before.
  TWorkflowState State() const override { return state; }
  std::string ApprovalStatus() const override { return state.AppStatus; }
  TWorkflowState state;
  bool show = true;
  std::string asked;
};

struct WorkflowServicesTest : ServicesTest {
  void SetUp() override {
    ServicesTest::SetUp();
    if (!db) return;
    // One script action per approval event, each noting its letter.
    std::string actions = "<actions>";
    // Each event gets a script that appends its letter and a semicolon to the variable seen.
    // Afterwards seen tells which events ran and how often: "A;" is one run of On Approve.
    for (const auto& [event, letter] : std::vector<std::pair<std::string, std::string>>{
             {"On Approve", "A"}, {"On Create", "C"}, {"On Every Approve", "E"}, {"On Reject", "R"}, {"On Return", "T"}})
      actions += "<a" + letter + " apply=\"" + event + "\"><d op=\"5\" task=\"scripts\"><p><es><l>seen := seen + {" +
                 letter + ";}</l></es></p></d></a" + letter + ">";
    std::string xml = kServiceForm;
    // The actions go in front of the last closing root tag, so they become part of the form's own
    // document.
    xml.insert(xml.rfind("</root>"), actions + "</actions>");
    // The factory has to be in place before the session is set up, as that is when the session
    // gets its runtime. It is cleared again after SetTransid, so sessions made later with Svc have
    // no workflow.
    RegisterWorkflowFactory([](TZnProvider*) { return std::make_unique<StateWorkflow>(); });
    call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = test::DocFromText(xml);
    call->SetTransid("svc");
    RegisterWorkflowFactory({});
    call->Parser->RegisterVar("seen", 'c', "");
    // The cast holds because the factory above makes nothing but StateWorkflow objects. The
    // session owns the object; wf just points to it and must not be used after call is released.
    wf = static_cast<StateWorkflow*>(call->WorkFlow.get());
  }
  // Members are destroyed in reverse order of declaration, so log has to stay above call.
  test::TraceLog log;  // outlives the session, which traces its release
  std::unique_ptr<TDbCall> call;
  StateWorkflow* wf = nullptr;
};

TEST_F(WorkflowServicesTest, ApprovalStatusDecidesTheEventAndThePostingDecision) {
  TGeneralFunctions& g = ctx->gf();
  g.DoDebug->isservice = false;
  g.DoDebug->SetActive(true);
  log.Attach(g);
  // Makes ProvideLink and MDMap, whose WorkFlow members are set in the loop below.
  call->CreateMapObjects();
  struct Case {
    const char* status;
    const char* decision;  // of the poster and the posting maps afterwards
    const char* event;     // the letter of the event that ran
  };
  // The status is matched with its case: "Approved" decides and runs the event, "approved" does
  // neither. Modified runs the same event as Created. Approve and Return run their events but
  // leave the decision alone, which shows as the "-" set before each case.
  const Case cases[] = {{"Approved", "approve", "A;"}, {"Rejected", "reject", "R;"}, {"approved", "-", ""},
                        {"Created", "-", "C;"},        {"Modified", "-", "C;"},      {"Approve", "-", "E;"},
                        {"Return", "-", "T;"},         {"", "-", ""},                {"Review", "-", ""}};
  for (const Case& c : cases) {
    call->Parser->RegisterVar("seen", 'c', "");
    call->ProvideLink->WorkFlow = "-";
    call->MDMap->WorkFlow = "-";
    wf->state.AppStatus = c.status;
    log.lines.clear();
    ASSERT_TRUE(wf->WorkFlowAction);
    // The session has put its handler into the runtime's hook. Calling it here plays the part of a
    // runtime reporting a new status.
    wf->WorkFlowAction();
    EXPECT_EQ(call->ProvideLink->WorkFlow, c.decision) << c.status;
    EXPECT_EQ(call->MDMap->WorkFlow, c.decision) << c.status;
    EXPECT_EQ(log.Count(std::string("Workflow status : ") + c.status), 1) << c.status;
    EXPECT_EQ(call->Parser->GetVarValue("seen"), c.event) << c.status;
  }
}

TEST_F(WorkflowServicesTest, ApprovalBarDescribesTheUsersActions) {
  wf->state.WActList = {"Approve", "reject"};
  wf->state.StrStatus = "Pending with bob";
  wf->state.AppStatus = "Pending";
  wf->state.Wapplevel = 2;
  wf->state.EnblAppLevel = 3;
  wf->state.AllowCancel = true;
  ASSERT_TRUE(call->EnableApprovalBar(100));
  EXPECT_EQ(wf->asked, "svc|100|svch");
  XmlNode n = call->ApprovalNode;
  ASSERT_TRUE(n);
  EXPECT_STREQ(n.name(), "approval");
  // Each known action becomes one letter and a tilde, in the order of the list, whatever its case:
  // approve gives a and reject gives r.
  EXPECT_EQ(Attr(n, "btn"), "a~r~");
  EXPECT_EQ(Attr(n, "status"), "Pending with bob");
  EXPECT_EQ(Attr(n, "appstatus"), "Pending");
  EXPECT_EQ(Attr(n, "lno"), "2");
  EXPECT_EQ(Attr(n, "elno"), "3");
  EXPECT_EQ(Attr(n, "allowedit"), "false");
  EXPECT_EQ(Attr(n, "allowcancel"), "true");
  EXPECT_EQ(Attr(n, "readonlyform"), "false");
  // The definition's document is not touched.
  EXPECT_EQ(call->Struct->XML()->Xml().find("approval"), std::string::npos);

  // Case is ignored but blanks are not trimmed. " Approve" and "approve " match no action and
  // leave no letter, so just return (t) and REVIEW (v) remain.
  wf->state.WActList = {" Approve", "return", "REVIEW", "approve "};
  ASSERT_TRUE(call->EnableApprovalBar(100));
  EXPECT_EQ(call->ApprovalNode, n);  // the same node, made once
  EXPECT_EQ(Attr(n, "btn"), "t~v~");

  struct Case {
    const char* status;
    bool allowEdit, enabled;
    const char* readonly;
  };
  // The form is read-only when the transaction is not enabled, or when the record is approved and
  // editing is not allowed. The first case also shows that "approved" in lower case counts here.
  // Pending without the right to edit stays open as long as the transaction is enabled.
  for (const Case& c : {Case{"approved", false, true, "true"}, Case{"Approved", true, true, "false"},
                        Case{"Pending", false, false, "true"}, Case{"Pending", false, true, "false"},
                        Case{"Approved", true, false, "true"}}) {
    wf->state.AppStatus = c.status;
    wf->state.AllowEdit = c.allowEdit;
    wf->state.EnabledTrans = c.enabled;
    ASSERT_TRUE(call->EnableApprovalBar(100));
    EXPECT_EQ(Attr(n, "readonlyform"), c.readonly) << c.status << c.allowEdit << c.enabled;
  }

  // Not shown: False, the node as it was.
  wf->show = false;
  // The action list is changed so that a rewritten bar would show r. The t and v seen afterwards
  // prove that the node was left alone.
  wf->state.WActList = {"reject"};
  EXPECT_FALSE(call->EnableApprovalBar(100));
  EXPECT_EQ(Attr(n, "btn"), "t~v~");
  // Without a workflow runtime there is no bar.
  auto plain = Svc();
  EXPECT_FALSE(plain->EnableApprovalBar(100));
  EXPECT_FALSE(plain->ApprovalNode);
}

// A loaded record's bar also tells whether the user acts for a delegating user, and a
// cancelled record shows neither its status nor an action.
TEST_F(WorkflowServicesTest, ALoadedRecordGetsTheLoadsApprovalBar) {
  db->Exec("create table zntranscontrol (username varchar(50), transid varchar(5), "
           "sessionid varchar(30), recordid numeric(16), loadedon timestamp)");
  db->Exec("insert into svch (svchid, docno, cust, cancel) values (100, 'D-1', 'Acme', 'F'), "
           "(101, 'D-2', 'Acme', 'T')");
  // "skip" is not an action the bar knows, so it adds no letter and the buttons read a and t.
  wf->state.WActList = {"approve", "return", "skip"};
  wf->state.StrStatus = "Pending with bob";
  wf->state.AppStatus = "Pending";
  wf->state.ForDelegatingUser = true;
  call->LoadData(100);
  EXPECT_EQ(wf->asked, "svc|100|svch");
  XmlNode n = call->ApprovalNode;
  ASSERT_TRUE(n);
  EXPECT_EQ(Attr(n, "btn"), "a~t~");
  EXPECT_EQ(Attr(n, "status"), "Pending with bob");
  EXPECT_EQ(Attr(n, "dlgusr"), "true");
  // The names are collected in document order, because reading attributes by name would not show a
  // change of place. dlgusr stands between elno and allowedit.
  std::vector<std::string> order;
  for (pugi::xml_attribute a : n.attributes()) order.push_back(a.name());
  EXPECT_EQ(order, (std::vector<std::string>{"btn", "status", "appstatus", "lno", "elno", "dlgusr", "allowedit",
                                             "allowcancel", "readonlyform"}));

  // n is read again after Clear and a second load, so the node has to survive both and be filled
  // anew.
  call->Clear();
  wf->state.ForDelegatingUser = false;
  call->LoadData(101);
  EXPECT_TRUE(call->StoreData->Cancelled);
  EXPECT_EQ(Attr(n, "btn"), "");
  EXPECT_EQ(Attr(n, "status"), "");
  EXPECT_EQ(Attr(n, "appstatus"), "Pending");
  EXPECT_EQ(Attr(n, "dlgusr"), "false");
  // The session's own service keeps the status of a cancelled record.
  EXPECT_TRUE(call->EnableApprovalBar(101));
  EXPECT_EQ(Attr(n, "status"), "Pending with bob");
}

// ---- Popups -----------------------------------------------------------------------------------

TEST_F(ServicesTest, DoPopupFillsThePopupOfItsFrame) {
  db->Exec("create table batches (qty numeric(10), batch varchar(10))");
  db->Exec("insert into batches values (2, 'A'), (2, 'B'), (3, 'C')");
  auto call = Svc();
  TStructDef& d = *call->Struct;
  // The form has no popup, so one is built by hand. Frame 3 becomes the popup of grid frame 2,
  // opened from qty and filled by a query that takes the parent's quantity as :qty.
  auto pg = std::make_unique<TPopgrid>();
  pg->FrameNo = 3;
  pg->ParentFrameNo = 2;
  pg->Parent = "dc2";
  pg->ParentField = "qty";
  pg->FirmBind = true;
  pg->keyCols = "batch";
  pg->AutoFill = std::make_unique<TStrings>(TStrings{"select batch from batches where qty = :qty order by batch"});
  // The lists count from 0 and frame numbers from 1, so frames[2] is frame 3 and frames[1] its
  // parent. PopIndex and PopParent of 0 refer to the popup grid added just below; these links must
  // agree with it.
  d.frames[2]->Popup = true;
  d.frames[2]->PopIndex = 0;
  d.frames[1]->PopParent = 0;
  d.GetField("qty")->IsParentField = true;
  d.GetField("qty")->PopIndex = 0;
  d.popgrids.push_back(std::move(pg));
  // pg is empty once it has been moved, so later changes go through this reference. It stays valid
  // because the list holds pointers to the grids.
  TPopgrid& pop = *d.popgrids[0];

  EXPECT_FALSE(call->DoPopup(2, 1));  // frame 2 has no popup
  Put(*call, "qty", 1, "2");
  // The quantity of 2 selects batches A and B and leaves out C, which belongs to 3.
  EXPECT_TRUE(call->DoPopup(3, 0)) << call->Validate->ErrorStr;
  EXPECT_TRUE(d.frames[2]->HasDataRows);
  EXPECT_EQ(Get(*call, "batch", 1) + "," + Get(*call, "batch", 2), "A,B");

  // Without firm binding the parent fields must be set at the row.
  pop.FirmBind = false;
  d.frames[2]->HasDataRows = true;
  // Row 4 has no quantity, so the popup is refused before anything is filled. The flag was set by
  // hand, and finding it still true shows that the refusal did not reset it.
  EXPECT_FALSE(call->DoPopup(3, 4));
  EXPECT_TRUE(d.frames[2]->HasDataRows);  // nothing changed
  // Now row 2 has its parent value and the same kind of call is accepted.
  Put(*call, "qty", 2, "3");
  pop.AutoFill = std::make_unique<TStrings>(TStrings{"select batch from batches where qty = 3"});
  EXPECT_TRUE(call->DoPopup(3, 2)) << call->Validate->ErrorStr;
  EXPECT_TRUE(d.frames[2]->HasDataRows);
  // The frame's flag follows the fill's answer.
  d.frames[2]->HasDataRows = false;
  pop.AutoFill = std::make_unique<TStrings>(TStrings{"select batch from batches where qty = 3 and batch = 'C'"});
  // Which answer comes back is left open. The check is that the flag, reset to false above, ends
  // up the same as the answer.
  const bool filled = call->DoPopup(3, 2);
  EXPECT_EQ(d.frames[2]->HasDataRows, filled);
}

// ---- Image fields -------------------------------------------------------------------------------

TEST_F(ServicesTest, CheckImageFieldsRequiresTheMandatoryImages) {
  auto call = Svc();
  EXPECT_NO_THROW(call->CheckImageFields());  // no request document
  struct Case {
    const char* request;
    bool raises;
  };
  // photo is required and logo is not. The value may stand under data or in a row of varlist. An
  // element without text, a missing element and the name Photo with a capital each count as not
  // given, as element names are matched with their case.
  const Case cases[] = {
      {"<root><data><photo>p.jpg</photo><logo/></data></root>", false},
      {"<root><varlist><row><photo>p.jpg</photo></row></varlist></root>", false},
      {"<root><data><photo></photo><logo>l.jpg</logo></data></root>", true},
      {"<root><data><logo>l.jpg</logo></data></root>", true},
      {"<root><data><Photo>p.jpg</Photo></data></root>", true},
      {"<root><other/></root>", true},
  };
  for (const Case& c : cases) {
    XmlDoc request;
    request.LoadXml(c.request);
    call->XMLData = &request;
    if (!c.raises) {
      EXPECT_NO_THROW(call->CheckImageFields()) << c.request;
      continue;
    }
    try {
      call->CheckImageFields();
      ADD_FAILURE() << "no error for " << c.request;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Image field photo can not be left empty.");
    }
  }
  // A form without image fields checks nothing.
  XmlDoc request;
  request.LoadXml("<root/>");
  auto plain = ctx->Session("ordr");
  plain->XMLData = &request;
  EXPECT_NO_THROW(plain->CheckImageFields());
  call->XMLData = nullptr;
}

TEST_F(ServicesTest, SaveImageFieldsStoresGivenImagesAndDeletesEmptiedOnes) {
  db->Exec("insert into svch (svchid, docno) values (100, 'D-1')");
  // Record 101 is there as a control: emptying the logo of record 100 must not touch it.
  db->Exec("insert into svclogo values (100, 1, 'png', null), (101, 1, 'png', null)");
  db->Exec("insert into svcphoto values (100, 1, 'gif', null)");
  // The request gives the bare name p.jpg, and the file is placed in StartPath for the save to
  // find. The stream in the next statement lives in its own block, so the file is written and
  // closed before the save reads it.
  const std::string file = ctx->gf().StartPath + "p.jpg";
  { std::ofstream(file, std::ios::binary) << "JPEGDATA"; }
  auto call = Svc();
  // LastSavedId names the record that the images belong to.
  call->LastSavedId = 100;

  // No request document: the caller sent no images, the stored ones stay.
  call->SaveImageFields();
  EXPECT_EQ(db->Scalar("select count(*) from svclogo"), "2");
  EXPECT_EQ(db->Scalar("select ftype from svcphoto"), "gif");

  XmlDoc request;
  // photo names a file and logo is present but empty. The first replaces the stored image: still
  // one row, now jpg with the file's bytes in place of gif. The second deletes the stored logo of
  // record 100.
  request.LoadXml("<root><data><photo>p.jpg</photo><logo></logo></data></root>");
  call->XMLData = &request;
  call->SaveImageFields();
  EXPECT_EQ(db->Scalar("select count(*) from svclogo where recordid = 100"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from svclogo where recordid = 101"), "1");
  EXPECT_EQ(db->Scalar("select count(*) from svcphoto"), "1");
  // The image is stored as bytes, so convert_from turns it into text for the comparison. The type
  // comes from the file name's extension.
  EXPECT_EQ(db->Scalar("select ftype || ':' || convert_from(img, 'UTF8') from svcphoto where recordid = 100"),
            "jpg:JPEGDATA");
  EXPECT_FALSE(FileExists(file));  // collected and removed after the save

  // Images kept in a folder of their own are not stored by the session.
  call->StoreData->QrvImagePath = "/srv/images";
  // The same document is loaded anew, so XMLData needs no new value. The empty photo would delete
  // the stored row, but with QrvImagePath set the row stays. With imagesavetodb on, the same
  // request does delete it, although the path is still set.
  request.LoadXml("<root><data><photo></photo></data></root>");
  call->SaveImageFields();
  EXPECT_EQ(db->Scalar("select count(*) from svcphoto"), "1");
  call->imagesavetodb = true;
  call->SaveImageFields();
  EXPECT_EQ(db->Scalar("select count(*) from svcphoto"), "0");

  // A file that cannot be stored fails the save.
  request.LoadXml("<root><data><photo>missing.jpg</photo></data></root>");
  try {
    call->SaveImageFields();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not save image...");
  }
  // The session merely points to the request, which is declared after it and so destroyed before
  // it. The pointer is cleared while both still exist.
  call->XMLData = nullptr;
}

// ---- Workflow fields and posted auto numbers -----------------------------------------------------

TEST_F(ServicesTest, RegWFFieldsPublishesTheNamedFields) {
  auto call = Svc();
  Put(*call, "cust", 1, "Acme");
  Put(*call, "amount", 1, "12");
  // The list holds pairs of variable and field, parted by commas, with blanks around the names
  // dropped. An entry without an equals sign, a variable, a field or a known field is skipped and
  // the reading goes on. An empty entry ends it: wflate stands behind two commas and is not
  // published, although cust exists.
  Put(*call, "Qrv_WorkFlowFields", 1, " wfcust = cust ,novar,=cust,wfnone=,wfx=nosuch,wfamt=amount,,wflate=cust");
  TFennicEVAL& p = *call->Parser;
  call->RegWFFields();
  EXPECT_EQ(p.GetVarValue("wfcust"), "Acme");
  // LastVarType speaks of the variable read last, so it is checked straight after each read. The
  // type follows the field's: c for the character field, n for the numeric one.
  EXPECT_EQ(p.LastVarType, "c");
  EXPECT_EQ(p.GetVarValue("wfamt"), "12");
  EXPECT_EQ(p.LastVarType, "n");
  for (const char* skipped : {"novar", "wfnone", "wfx", "wflate"}) EXPECT_EQ(p.VarIndexOf(skipped), -1) << skipped;
  // A form without the list registers nothing.
  auto plain = ctx->Session("ordr");
  plain->RegWFFields();
}

TEST_F(ServicesTest, PostAutoGenFieldsWritesTheNumberAndItsDependants) {
  // Posting updates a row that is already saved, so record 100 has to exist, here with its number
  // and tag still empty.
  db->Exec("insert into svch (svchid, docno, tag) values (100, '', '')");
  auto call = Svc();
  TGeneralFunctions& g = ctx->gf();
  // Adds an entry to the shared list and returns a plain pointer to it. The list owns the entries
  // through unique_ptr, so the pointers stay valid when it grows.
  auto entry = [&](const std::string& transid, const std::string& field, const std::string& rtype) {
    auto r = std::make_unique<TAutoGenRec>();
    r->Transid = transid;
    r->FieldName = field;
    r->RType = rtype;
    g.AutoGenData.push_back(std::move(r));
    return g.AutoGenData.back().get();
  };
  // The number comes from a parent entry; "mod" entries are not posted.
  TAutoGenRec* parent = entry("par", "pno", "mod");
  parent->Value = "INV-17";
  TAutoGenRec* e = entry("svc", "docno", "auto");
  // This entry has no value of its own. The two parent names lead to the entry above, and table,
  // record id and row say where its INV-17 is to be written.
  e->ParentTransid = "par";
  e->ParentFldName = "pno";
  e->TableName = "svch";
  e->RecordId = 100;
  e->Rowno = 1;
  call->PostAutoGenFields();
  // tag is computed from docno, so it has to be posted along with the number. The session's own
  // cell gets the number and the record id as well.
  EXPECT_EQ(db->Scalar("select docno || '/' || tag from svch where svchid = 100"), "INV-17/INV-17");
  EXPECT_EQ(Get(*call, "docno", 1), "INV-17");
  EXPECT_EQ(call->StoreData->GetFieldRec("docno", 1)->RecordId, 100);

  // A dependant that fails its check raises a database error with the validator's text.
  parent->Value = "BAD";
  try {
    call->PostAutoGenFields();
    FAIL() << "no error";
  } catch (const EDatabaseError& err) {
    EXPECT_FALSE(std::string(err.what()).empty());
    EXPECT_EQ(err.what(), call->Validate->ErrorStr);
  }
  // The entries belong to the shared functions object and not to the session, so releasing the
  // session would not remove them.
  g.AutoGenData.clear();
}

}  // namespace
}  // namespace qrv
