// Loading, deleting and cancelling a saved record through the session on a real PostgreSQL
// database: edit locks, the rows noted per frame, the tree and lock refusals, the after-delete
// and after-cancel verdicts and a repeated cancellation.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DbCallTestSupport.h"
#include "database/uDriver.h"
#include "definitions/uMDMap.h"
#include "evaluator/UFennicEVAL.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "transaction/uTreeObj.h"

namespace qrv {
namespace {

// Three frames on one header table and a grid table; only the third frame is a grid.
const char* const kLoadForm = R"(<root%TREE%>
  <lfrm cat="tstruct"><a1>lfrm</a1><a2>Loaded</a2></lfrm>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>lfh</a5><a6>False</a6></dc1>
  <code cat="field"><a1>code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>
  <dc2 cat="dc"><a1>dc2</a1><a2>More</a2><a3>2</a3><a5>lfh</a5><a6>False</a6></dc2>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></note>
  <dc3 cat="dc"><a1>dc3</a1><a2>Lines</a2><a3>3</a3><a5>lfl</a5><a6>True</a6></dc3>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
</root>)";

// Fills the %TREE% mark, six characters long, in the root tag. With tree set, the root gets the
// attribute tree="lf", matching the lftree tables of the tree test; otherwise the mark disappears.
std::string LoadForm(bool tree) {
  std::string xml = kLoadForm;
  xml.replace(xml.find("%TREE%"), 6, tree ? " tree=\"lf\"" : "");
  return xml;
}

// The approval state a higher layer's workflow runtime reports, and the calls it receives.
struct StubWorkflow : IWorkflowRuntime {
  // The stub keeps a reference to the test's vector, not a copy, so the vector must outlive the
  // session that owns the stub.
  explicit StubWorkflow(std::string status, std::vector<std::string>& calls) : status_(std::move(status)), calls_(calls) {}
  void SetTransid(const std::string&) override {}
  bool Active() const override { return true; }
  void SetParser(TFennicEVAL*) override {}
  void SetSchema(const std::string&) override {}
  std::string ApprovalStatus() const override { return status_; }
  void DeleteWFData(const std::string& t, const std::string& r) override { calls_.push_back("delete " + t + " " + r); }
  void UpdateCancelInZnTasks(const std::string& t, const std::string& r) override {
    calls_.push_back("cancel " + t + " " + r);
  }
  std::string status_;
  std::vector<std::string>& calls_;
};

// Fixture with one saved record, 100: a header row and four grid lines. Tests build a fresh
// TDbCall with Form() for each operation and check the tables by SQL.
class LoadTest : public test::SessionTest {
 protected:
  void SetUp() override {
    test::SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table zntranscontrol (username varchar(50), transid varchar(5), "
             "sessionid varchar(30), recordid numeric(16), loadedon timestamp)");
    db->Exec("create table lfh (lfhid numeric(16), code varchar(20), note varchar(20), cancel varchar(1), "
             "cancelremarks varchar(100), username varchar(30), modifiedon timestamp, sourceid numeric(16))");
    db->Exec("create table lfl (lflid numeric(16), lfhid numeric(16), lflrow integer, qty numeric(10), "
             "cancel varchar(1), cancelremarks varchar(100), username varchar(30), modifiedon timestamp, sourceid numeric(16))");
    // Seven values for eight columns: PostgreSQL leaves the last one, sourceid, null.
    db->Exec("insert into lfh values (100, 'A1', 'n', 'F', null, 'alice', null)");
    for (int r = 1; r <= 4; ++r)
      db->Exec("insert into lfl values (" + std::to_string(100 + r) + ", 100, " + std::to_string(r) + ", " +
               std::to_string(r * 10) + ", 'F', null, 'alice', null)");
    TGeneralFunctions& g = ctx->gf();
    // Loading takes an edit lock only in this mode. The session id differs from the S-U1 of
    // LockedByU1, so that lock counts as someone else's.
    g.Qrv_LockOnRead = true;
    g.SessionId = "S-ME";
  }
  void TearDown() override {
    // The registered factory outlives the test, and its lambda refers to a local vector of that
    // test, so it is replaced by an empty one.
    RegisterWorkflowFactory({});
  }

  // Builds an unloaded session for record type lfrm. Settings such as the user name or the
  // workflow factory are made before this call in the tests that need them.
  std::unique_ptr<TDbCall> Form(bool tree = false) {
    auto call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = test::DocFromText(LoadForm(tree));
    call->SetTransid("lfrm");
    return call;
  }
  // Another session's lock of record 100.
  void LockedByU1() {
    db->Exec("insert into zntranscontrol values ('u1', 'lfrm', 'S-U1', 100, now())");
  }
  // Lists the locks as user:record, sorted by user. string_agg over no rows is null, which
  // coalesce turns into an empty text.
  std::string Locks() {
    return db->Scalar("select coalesce(string_agg(username || ':' || recordid, ',' order by username), '') "
                      "from zntranscontrol");
  }
  // Returns the message of the exception op throws, or an empty text when it throws none, so an
  // expected empty text means success.
  static std::string Raised(const std::function<void()>& op) {
    try {
      op();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(LoadTest, EditLockIsTakenOnceAndPortalUsersTakeNone) {
  // When u1 already holds the record, alice is told so through RecordLocked and no second lock row
  // appears, but the data still loads. User names beginning with portal, in either case shown,
  // neither take a lock nor see the record as locked.
  struct Case {
    const char* user;
    bool otherHolds;
    bool locked;
    const char* locks;
  } cases[] = {
      {"alice", false, false, "alice:100"},
      {"alice", true, true, "u1:100"},
      {"Portal1", false, false, ""},
      {"PORTALx", true, false, "u1:100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    db->Exec("delete from zntranscontrol");
    if (c.otherHolds) LockedByU1();
    ctx->gf().username = c.user;
    auto call = Form();
    call->LoadData(100);
    EXPECT_EQ(call->RecordLocked, c.locked);
    EXPECT_EQ(Locks(), c.locks);
    EXPECT_EQ(call->StoreData->GetFieldValue("code", 1), "A1");
  }
}

TEST_F(LoadTest, RowsAreNotedPerFrame) {
  for (bool web : {false, true}) {
    SCOPED_TRACE(web);
    auto call = Form();
    if (web)
      call->LoadDataForWeb(100);
    else
      call->LoadData(100);
    // Frames that are not grids are noted with a star and the grid with its row count, 4.
    // NewMaxRows starts at 0 for the grid because loading adds no new rows.
    EXPECT_EQ(call->maxrows, (std::vector<std::string>{"*", "*", "4"}));
    EXPECT_EQ(call->NewMaxRows, (std::vector<std::string>{"*", "*", "0"}));
    EXPECT_TRUE(call->fnames.empty());
    EXPECT_EQ(call->Parser->GetVarValue("recordid"), "100");
  }
}

TEST_F(LoadTest, DeleteRemovesTheRecordAndItsLock) {
  auto call = Form();
  call->LoadData(100);
  // Makes sure the load took the lock; otherwise the empty list after the deletion would prove
  // nothing.
  ASSERT_EQ(Locks(), "alice:100");
  call->DeleteData(100);
  EXPECT_EQ(db->Scalar("select count(*) from lfh"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from lfl"), "0");
  EXPECT_EQ(Locks(), "");
}

TEST_F(LoadTest, ARecordOpenedByAnotherUserIsNotDeleted) {
  LockedByU1();
  auto call = Form();
  EXPECT_EQ(Raised([&] { call->DeleteData(100); }),
            "This transaction cannot be deleted,it is already opened by user - u1");
  // The refusal comes before the lines are touched, so all four are still there.
  EXPECT_EQ(db->Scalar("select count(*) from lfl"), "4");
}

TEST_F(LoadTest, ANodeWithChildrenIsRefusedBeforeTheLockAndTheTreeStaysWhole) {
  db->Exec("create table lftree (treeid numeric(16), parent numeric(16), recordid numeric(16), "
           "treeorder numeric(10), treelevel numeric(3), name varchar(50), gori varchar(1), "
           "transid varchar(10), ptable varchar(30), pfield varchar(30))");
  db->Exec("create table lftreelink (parent numeric(16), child numeric(16))");
  // Node 1 stands for record 100, and node 2 names it as parent, which is the child that blocks
  // the deletion.
  db->Exec("insert into lftree values (1, 0, 100, 1, 1, 'A1', 'g', 'lfrm', 'lfh', 'code'), "
           "(2, 1, 200, 2, 2, 'B', 'i', 'lfrm', 'lfh', 'code')");
  // Both obstacles are present at once, a child node and another user's lock. The tree message
  // raised below shows which check runs first.
  LockedByU1();
  auto call = Form(true);
  ASSERT_NE(call->TreeObj, nullptr);
  EXPECT_EQ(Raised([&] { call->DeleteData(100); }), "Unable to delete Node. Children Exists");
  EXPECT_EQ(db->Scalar("select count(*) from lftree"), "2");
  EXPECT_EQ(db->Scalar("select count(*) from lfh"), "1");
}

TEST_F(LoadTest, AfterDeleteVerdict) {
  struct Case {
    const char* value;
    const char* raised;
    const char* left;
  } cases[] = {
      {"", "", "0"}, {"t", "", "0"}, {"T", "", "0"}, {"_done", "", "0"}, {"Still in use", "Still in use", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    db->Exec("delete from lfh");
    db->Exec("insert into lfh values (100, 'A1', 'n', 'F', null, 'alice', null)");
    auto call = Form();
    call->Parser->RegisterVar("afterdeletestatus", 'c', c.value);
    std::string raised;
    try {
      // Only EDatabaseError is caught, so a refusal raised as an unrelated exception type fails
      // the test.
      call->DeleteData(100);
    } catch (const EDatabaseError& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, c.raised);
    // The caller rolls back a refused deletion; here nothing is rolled back.
    EXPECT_EQ(db->Scalar("select count(*) from lfh"), c.left);
  }
}

TEST_F(LoadTest, CancellingMarksTheRecordOnceWithItsRemark) {
  auto call = Form();
  call->CancelTransaction(100, "wrong party");
  EXPECT_EQ(db->Scalar("select cancel || ':' || cancelremarks from lfh"), "T:wrong party");
  EXPECT_EQ(call->ProvideLink->CancelRemarks, "wrong party");

  auto again = Form();
  // This verdict would be raised if the second cancellation ran its course. Nothing is raised and
  // the first remark stays, so a record already cancelled is left before that point.
  again->Parser->RegisterVar("aftercancelstatus", 'c', "refused");
  EXPECT_EQ(Raised([&] { again->CancelTransaction(100, "second"); }), "");
  EXPECT_EQ(db->Scalar("select cancelremarks from lfh"), "wrong party");
}

TEST_F(LoadTest, AfterCancelVerdictAndCancelOfAHeldRecord) {
  auto call = Form();
  call->Parser->RegisterVar("aftercancelstatus", 'c', "Period closed");
  EXPECT_EQ(Raised([&] { call->CancelTransaction(100, "r"); }), "Period closed");

  // The first cancellation marked the record even though its verdict was raised, so the mark is
  // cleared to let the next one run.
  db->Exec("update lfh set cancel='F', cancelremarks=null");
  auto held = Form();
  // Loads through the store alone, which leaves MDMap null. CancelData must then mark the record
  // without any generation maps.
  held->StoreData->LoadTrans(100);
  ASSERT_EQ(held->MDMap, nullptr);
  held->CancelData(100, "held");
  EXPECT_EQ(db->Scalar("select cancel || ':' || cancelremarks from lfh"), "T:held");
}

TEST_F(LoadTest, TargetsOfACancelledSourceCarryThisCancellationsRemark) {
  // Adds to both tables the columns that a cancellation and the link from source to target use.
  for (const char* t : {"sordh", "trgth"})
    db->Exec(std::string("alter table ") + t + " add cancel varchar(1), add cancelremarks varchar(100), "
             "add username varchar(30), add modifiedon timestamp, add sourceid numeric(16), add mapname varchar(20)");
  db->Exec("insert into sordh (sordhid, sno, samt, cancel) values (300, 'S1', 40, 'F')");
  // The target points to its source through sourceid 300 and to the map through mapname g1; the
  // cancellation has to find it by these.
  db->Exec("insert into trgth (trgthid, tcust, tamt, cancel, sourceid, mapname) values (900, 'c1', 40, 'F', 300, 'g1')");
  auto call = ctx->Session("sord");
  ctx->dbm->StartTransaction("pg");
  call->CancelTransaction(300, "duplicate entry");
  ctx->dbm->Commit("pg");
  EXPECT_EQ(db->Scalar("select cancel || ':' || cancelremarks from sordh"), "T:duplicate entry");
  EXPECT_EQ(db->Scalar("select cancel || ':' || cancelremarks from trgth"), "T:duplicate entry");
}

// A status is reduced to the word the maps see: Approved gives approve, rejected gives reject and
// Pending an empty word. Deleting calls DeleteWFData, while cancelling calls
// UpdateCancelInZnTasks.
TEST_F(LoadTest, TheRecordsApprovalDecidesTheMapsWordAndTheWorkflowIsTold) {
  struct Case {
    const char* status;
    bool cancel;
    const char* word;
    const char* call;
  } cases[] = {
      {"Approved", false, "approve", "delete lfrm 100"},
      {"rejected", true, "reject", "cancel lfrm 100"},
      {"Pending", false, "", "delete lfrm 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    db->Exec("delete from lfh");
    db->Exec("insert into lfh values (100, 'A1', 'n', 'F', null, 'alice', null)");
    // Declared before the session so that it is destroyed after the stub that writes to it.
    std::vector<std::string> calls;
    const std::string status = c.status;
    // The factory has to be registered before Form() creates the session. The status is captured
    // by value, the vector by reference so the test can read the calls.
    RegisterWorkflowFactory([&calls, status](TZnProvider*) -> std::unique_ptr<IWorkflowRuntime> {
      return std::make_unique<StubWorkflow>(status, calls);
    });
    auto call = Form();
    if (c.cancel)
      call->CancelTransaction(100, "r");
    else
      call->DeleteData(100);
    // The link and the map object each hold the word, and both have to agree.
    EXPECT_EQ(call->ProvideLink->WorkFlow, c.word);
    EXPECT_EQ(call->MDMap->WorkFlow, c.word);
    EXPECT_EQ(calls, (std::vector<std::string>{c.call}));
  }
}

}  // namespace
}  // namespace qrv
