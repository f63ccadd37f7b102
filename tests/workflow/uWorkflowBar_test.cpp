// The approval bar of a loaded record on a real PostgreSQL database: whether it shows, the
// actions offered to the user, the status text and whether the form stays editable.
#include "workflow/WorkflowRecordFixture.h"

namespace qrv::test {
namespace {

using Actions = std::vector<std::string>;

// Checks what the approval bar tells a user about a record: offered actions, levels, status text
// and editability. SetUp attaches a workflow and has alice save record 1, which leaves bob with an
// open task. Bar loads that record for a user, and Decide acts on the levels the bar found, moving
// the record on for a later look. The status tests replace the history by rows with fixed times
// and call GetStatus directly. The current user is shared state in the context, which Bar and
// Decide overwrite.
struct BarTest : WorkflowRecordTest {
  void SetUp() override {
    WorkflowRecordTest::SetUp();
    if (!ctx) return;
    Attach("WK1");
    // bob must hold L2 before the save below, since the tasks are written when the record is
    // saved; a user added later has the role but no task.
    AddUser("bob", "L2");
    NewRecord(1);
    ASSERT_TRUE(Runtime("alice", "L1")->UpdatePrimaryTable("pord", "pordh", "1"));
    Age();
  }
  // The bar of record 1 for the user.
  std::unique_ptr<TWorkflowRuntime> Bar(const std::string& user, const std::string& groups, bool shown = true) {
    auto rt = Runtime(user, groups);
    // This user name stays set after the call, so a test that goes on as somebody else must set it
    // again.
    ctx->gf().username = user;
    EXPECT_EQ(rt->EnableToolbar("pord", "1", "pordh"), shown) << user;
    return rt;
  }
  // Takes the decision at the levels the bar has just read, for bob on the new record 1 and 2. A
  // refusal lands in ErrString and fails the assertion.
  void Decide(const std::string& user, const std::string& groups, const std::string& act) {
    auto rt = Bar(user, groups);
    rt->SetAction(act, "pordh", "pord", "1", "", rt->Wapplevel, rt->EnblAppLevel, false);
    ASSERT_EQ(rt->ErrString, "");
    Age();
  }
  // Replaces the whole history, so the texts depend on the given rows and not on the time of the
  // run.
  void History(const std::string& rows) {
    X("delete from pordworkflow");
    X("insert into pordworkflow (recordid, updusername, app_datetime, app_level, app_desc, comments) values " + rows);
  }
};

TEST_F(BarTest, ApproverWithAnOpenTaskGetsTheLevelsActions) {
  auto bob = Bar("bob", "L2");
  EXPECT_EQ(bob->WActList, (Actions{"approve", "reject", "review", "return"}));
  // Wapplevel is the level the record has reached, and EnblAppLevel the one bob would decide.
  EXPECT_EQ(bob->Wapplevel, 1);
  EXPECT_EQ(bob->EnblAppLevel, 2);
  // The times are stored as text with the day first, so the maximum is taken after conversion: as
  // text, 31-12-2026 would sort behind 01-01-2027.
  EXPECT_EQ(bob->StrStatus, "Approved by alice on " +
                                Q("select to_char(max(to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss')), "
                                  "'dd/mm/yyyy hh24:mi') from pordworkflow") +
                                ". Pending with bob.");
  EXPECT_TRUE(bob->EnabledTrans);
}

TEST_F(BarTest, UsersWithoutRoleOrTaskGetNoActions) {
  // carl's role is two levels on; bill holds the role but has no task.
  AddUser("bill", "L2");
  for (const auto& [user, group] : std::vector<std::pair<std::string, std::string>>{{"carl", "L3"}, {"bill", "L2"}}) {
    // Bar also expects the bar to show: these users see the status but get nothing to click.
    auto rt = Bar(user, group);
    EXPECT_TRUE(rt->WActList.empty()) << user;
  }
}

TEST_F(BarTest, RejectedRecordIsReadOnly) {
  Decide("bob", "L2", "reject");
  auto rt = Runtime("carl", "L3");
  // A rejected record returns before the action list is touched, so an entry from earlier survives
  // and a caller must not read it as an offer.
  rt->WActList = {"kept"};
  ASSERT_TRUE(rt->EnableToolbar("pord", "1", "pordh"));
  EXPECT_FALSE(rt->EnabledTrans);
  EXPECT_EQ(rt->WActList, (Actions{"kept"}));
  // Finding the prefix at position 0 is a starts-with test, which leaves the varying time out.
  EXPECT_EQ(rt->StrStatus.rfind("Rejected by bob on ", 0), 0u) << rt->StrStatus;
}

TEST_F(BarTest, DelegatesApproveOrRejectAndWithoutALevelAreReadOnly) {
  // The last value is the role handed over: L2 is bob's level, and ZZ belongs to no level.
  X("insert into zndelegatedtasks values ('bob', 'pord', 1, 'T', 'erin', 'T', 'L2'), ('bob', 'pord', 1, 'T', "
    "'fred', 'T', 'ZZ')");
  auto erin = Bar("erin", "");
  // A delegate is not offered review and return, which bob himself gets.
  EXPECT_EQ(erin->WActList, (Actions{"approve", "reject"}));
  // erin has no group of her own; the level comes from the L2 in her row.
  EXPECT_EQ(erin->EnblAppLevel, 2);
  auto fred = Bar("fred", "");
  EXPECT_TRUE(fred->WActList.empty());
  EXPECT_FALSE(fred->EnabledTrans);
}

TEST_F(BarTest, JustBelowTheStartLevelCreatorsAndOthers) {
  Decide("bob", "L2", "return");
  // The record reads as workflow, level, status, start level and open roles: back at level 0 with
  // status 3, returned, below its start level 1.
  ASSERT_EQ(Record(1), "WK1:0:3:1:");
  // al2 holds alice's role and was given a task by hand.
  AddUser("al2", "L1");
  X("insert into zntasks (fromwhom, towhom, sname, recordid, status, app_level) values ('bob', 'al2', 'pord', 1, 1, 0)");
  // No return is offered below the start level.
  EXPECT_EQ(Bar("al2", "L1")->WActList, (Actions{"approve", "reject", "review"}));
  // alice created the record, so her role L1 gives her no action on it.
  EXPECT_TRUE(Bar("alice", "L1")->WActList.empty());
  X("insert into zndelegateusers values ('carl', 'alice', null, null)");
  // A delegation from carl lifts that, and return is offered as well.
  EXPECT_EQ(Bar("alice", "L1")->WActList, (Actions{"approve", "reject", "review", "return"}));
}

TEST_F(BarTest, EditableUntilTheUserHasActed) {
  // carl acts two levels on: with no action here the form is editable until he has closed a task.
  EXPECT_TRUE(Bar("carl", "L3")->EnabledTrans);
  // Status 0 marks the task as closed, which counts as carl having acted.
  X("insert into zntasks (fromwhom, towhom, sname, recordid, status, app_level) values ('alice', 'carl', 'pord', 1, "
    "0, 1)");
  EXPECT_FALSE(Bar("carl", "L3")->EnabledTrans);
  // The attachment's option outweighs the closed task.
  X("update znattachworkflow set wf_edit = 'T'");
  EXPECT_TRUE(Bar("carl", "L3")->EnabledTrans);
  // Below his level's start nobody but the attachment's option makes it editable.
  X("update znattachworkflow set wf_edit = 'F'");
  EXPECT_FALSE(Bar("dave", "X")->EnabledTrans);
}

TEST_F(BarTest, StatusTextOfTheLatestLevel) {
  // Three rows share the latest level 2, and alice's row at level 0 stays out of the text.
  History("(1, 'alice', '01-02-2026 09:00:00', 0, 0, ''), (1, 'u1', '01-02-2026 09:10:00', 2, 4, ''), "
          "(1, 'u2', '01-02-2026 09:20:00', 2, 4, 'approved by u2 for u9'), (1, 'u3', '03-02-2026 08:05:00', 2, 2, "
          "null)");
  for (const auto& u : {"p1", "p2", "p3", "p4"}) {
    AddUser(u, "X");
    X(std::string("insert into zntasks (towhom, sname, recordid, status) values ('") + u + "', 'pord', 1, 1)");
  }
  // Closes bob's task from the save, so that p1 to p4 are the pending users.
  X("update zntasks set status = 0 where towhom = 'bob'");
  auto rt = Runtime("carl", "L3");
  const std::string t = "03/02/2026 08:05";
  // Every step gets the latest time, so u1's 09:10 on the first becomes 08:05 on the third. u2's
  // comment stands in for the usual wording, and the fourth pending user shrinks to dots.
  EXPECT_EQ(rt->GetStatus("pord", "1"), "Approved by u1 on " + t + ", approved by u2 for u9 on " + t +
                                            ", Forwarded by u3 on " + t + ". Pending with p1,p2,p3...");
  // The last row's status 2 is called Review here but Forwarded in the text.
  EXPECT_EQ(rt->AppStatus, "Review");
  X("update zntasks set status = 0 where towhom <> 'p2'");
  X("delete from pordworkflow");
  // Without history the pending part stands alone and keeps its leading space.
  EXPECT_EQ(rt->GetStatus("pord", "1"), " Pending with p2.");
}

TEST_F(BarTest, StatusTextOfAutomaticStepsAndAModifiedRecord) {
  History("(1, 'alice', '01-02-2026 09:00:00', 0, 0, ''), (1, 'alice', '01-02-2026 10:00:00', 0, 0, ''), "
          "(1, 'alice', '01-02-2026 11:00:00', 0, 0, '')");
  X("update zntasks set status = 0");
  auto rt = Runtime("carl", "L3");
  // Repeated saves at level 0 read as one modification with the last time, and with no open task
  // the pending part is left out.
  EXPECT_EQ(rt->GetStatus("pord", "1"), "Modified by alice on 01/02/2026 11:00.");
  // A comment starting with one of the automatic words names the system instead of alice, and "for
  // B role." is cut off.
  History("(1, 'alice', '01-02-2026 09:00:00', 2, 2, 'Autoforwarded'), (1, 'alice', '01-02-2026 09:00:01', 2, 4, "
          "'Autoapproved for B role.'), (1, 'alice', '01-02-2026 09:00:02', 2, 3, 'Autoreturned')");
  EXPECT_EQ(rt->GetStatus("pord", "1"), "Autoforwarded by system on 01/02/2026 09:00, Autoapproved by system on "
                                        "01/02/2026 09:00, Autoreturned by system on 01/02/2026 09:00.");
}

TEST_F(BarTest, CustomerSeesUnderProcessUntilTheRecordIsFinished) {
  AddUser("cust", "C");
  X("update znusers set roletype = 'Customer' where username = 'cust'");
  ctx->gf().username = "cust";
  auto rt = Runtime("cust", "C");
  EXPECT_EQ(rt->GetStatus("pord", "1"), "Under Process");
  // GetStatus itself fills the action list for a customer, which is why the list is cleared before
  // the later calls.
  EXPECT_EQ(rt->WActList, (Actions{"view comments"}));
  // bob's approval of his level leaves the record in progress.
  Decide("bob", "L2", "approve");
  // Decide has left bob as the current user.
  ctx->gf().username = "cust";
  rt->WActList.clear();
  EXPECT_EQ(rt->GetStatus("pord", "1"), "Under Process");
  Decide("carl", "L3", "approve");
  ctx->gf().username = "cust";
  rt->WActList.clear();
  // carl's level is the last one, so the customer now sees the real status.
  EXPECT_EQ(rt->GetStatus("pord", "1").rfind("Approved by carl on ", 0), 0u);
  EXPECT_TRUE(rt->WActList.empty());
}

TEST_F(BarTest, RecordsNotUnderApprovalShowNoBar) {
  NewRecord(2);
  auto rt = Runtime("bob", "L2");
  // Record 2 was created but not saved through the workflow, record 3 does not exist, and WK9
  // below has no definition: the bar stays hidden for all three.
  EXPECT_FALSE(rt->EnableToolbar("pord", "2", "pordh"));
  EXPECT_EQ(rt->Wapplevel, -1);
  EXPECT_FALSE(rt->EnableToolbar("pord", "3", "pordh"));
  X("update pordh set wkid = 'WK9' where pordhid = 2");
  EXPECT_FALSE(rt->EnableToolbar("pord", "2", "pordh"));
}

TEST_F(BarTest, ActionListOfALevel) {
  auto rt = Bar("bob", "L2");
  rt->GetActList(2);
  // The call replaces the four actions that bob's bar had put there.
  EXPECT_EQ(rt->WActList, (Actions{"approve", "reject"}));
  rt->GetActList(5);
  // The workflow has three levels; a number beyond them empties the list.
  EXPECT_TRUE(rt->WActList.empty());
}

}  // namespace
}  // namespace qrv::test
