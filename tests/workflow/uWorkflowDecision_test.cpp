// Approval decisions, returns and delegated tasks on a real PostgreSQL database: records are
// brought into each state by saves and decisions, the decisions taken as the overdue and
// bulk-approval jobs take them (the levels from the approval bar, ErrString raised).
#include "workflow/WorkflowRecordFixture.h"
#include "workflow/uWorkflowLists.h"

namespace qrv::test {
namespace {

struct DecisionTest : WorkflowRecordTest {
  void Save(int id, const std::string& user, const std::string& groups) {
    NewRecord(id);
    ASSERT_TRUE(Runtime(user, groups)->UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
    Age();
  }
  // The bar of the record for the user, then his decision at the levels it found.
  std::unique_ptr<TWorkflowRuntime> Act(const std::string& user, const std::string& groups, const std::string& act,
                                        int id, const std::string& comments = "") {
    auto rt = Runtime(user, groups);
    const std::string rid = std::to_string(id);
    rt->EnableToolbar("pord", rid, "pordh");
    rt->SetAction(act, "pordh", "pord", rid, comments, rt->Wapplevel, rt->EnblAppLevel, false);
    Age();
    return rt;
  }
  // As the jobs do: a refusal is raised.
  void Apply(const std::string& user, const std::string& groups, const std::string& act, int id) {
    auto rt = Act(user, groups, act, id);
    if (!rt->ErrString.empty()) throw std::runtime_error(rt->ErrString);
  }
  std::string Stamp(int id, int level) {
    return Q("select max(app_datetime) from pordworkflow where recordid = " + std::to_string(id) +
             " and app_level = " + std::to_string(level));
  }
  // Seen in time order: level:status:comment:user.
  std::string Steps(int id) {
    return Q("select string_agg(app_level || ':' || app_desc || ':' || coalesce(comments, '') || ':' || updusername, "
             "' | ' order by to_timestamp(app_datetime, 'dd-mm-yyyy hh24:mi:ss'), app_level) from pordworkflow where "
             "recordid = " + std::to_string(id));
  }
  void ThreeLevels() {
    Attach("WK1");
    AddUser("bob", "L2");
  }
  // The third workflow ends on a mandatory level with roles A and B.
  void MandatoryLast() {
    XmlDoc def;
    def.LoadXml("<root maxlevel=\"2\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"A,B\">"
                "<actions approve=\"y\" reject=\"y\"/><mndtry>y</mndtry></Level2></root>");
    TWorkflow(ctx->provider.get()).SaveWorkflow("WK3", "Last", def, {});
    Attach("WK3");
  }
};

// The approval that would move the record to a mandatory level naming no role is refused
// with the level named; the record stays where it was and its approver's task stays open.
TEST_F(DecisionTest, AnApprovalIntoAMandatoryLevelWithoutRolesIsRefusedNamingIt) {
  XmlDoc def;
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\">"
              "<actions approve=\"y\"/></Level2><Level3 role=\"\"><actions approve=\"y\"/><mndtry>Y</mndtry>"
              "</Level3></root>");
  TWorkflow(ctx->provider.get()).SaveWorkflow("WK4", "Stuck", def, {});
  Attach("WK4");
  AddUser("bob", "L2");
  Save(1, "alice", "L1");
  const std::string record = Record(1), tasks = Tasks(1);
  ASSERT_NE(tasks.find(">bob@"), std::string::npos) << tasks;
  auto bob = Act("bob", "L2", "approve", 1);
  EXPECT_EQ(bob->ErrString, "The mandatory workflow level Level3 names no role with an approver, so nobody can "
                            "approve it.");
  EXPECT_EQ(Record(1), record);
  EXPECT_EQ(Tasks(1), tasks);
  EXPECT_THROW(Apply("bob", "L2", "approve", 1), std::runtime_error);
}

TEST_F(DecisionTest, ApprovalsWalkTheLevelsAndALateDecisionChangesNothing) {
  ThreeLevels();
  Save(1, "alice", "L1");
  auto bob = Runtime("bob", "L2");
  ASSERT_TRUE(bob->EnableToolbar("pord", "1", "pordh"));
  EXPECT_EQ(bob->Wapplevel, 1);
  EXPECT_EQ(bob->EnblAppLevel, 2);
  bob->SetAction("approve", "pordh", "pord", "1", "fine", 1, 2, false);
  EXPECT_EQ(bob->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:2:4:1:");
  EXPECT_EQ(Tasks(1), "bob>carl@2,bob>dave@2,bob>lisa@2");
  Age();
  const std::string history = Steps(1);
  EXPECT_EQ(history, "0:0::alice | 1:4::alice | 2:4:fine:bob");

  // The same decision again, from the level bob saw before: refused, nothing written.
  bob->SetAction("approve", "pordh", "pord", "1", "again", 1, 2, false);
  EXPECT_EQ(bob->ErrString, "This transaction has been Approved by bob on " + Stamp(1, 2) + ".");
  EXPECT_EQ(Record(1), "WK1:2:4:1:");
  EXPECT_EQ(Steps(1), history);
  EXPECT_EQ(Tasks(1), "bob>carl@2,bob>dave@2,bob>lisa@2");

  auto carl = Act("carl", "L3", "approve", 1);
  EXPECT_EQ(carl->ErrString, "");
  EXPECT_EQ(carl->WAppDesc, "Approved");
  EXPECT_EQ(Record(1), "WK1:3:1:1:");
  EXPECT_EQ(Tasks(1), "");
  // A decision queued before the record was approved finds it finished.
  auto dave = Runtime("dave", "L3");
  dave->EnableToolbar("pord", "1", "pordh");
  dave->SetAction("approve", "pordh", "pord", "1", "", dave->Wapplevel, dave->EnblAppLevel, false);
  EXPECT_EQ(dave->ErrString, "This transaction has been Approved by carl on " + Stamp(1, 3) + ".");
  EXPECT_EQ(Record(1), "WK1:3:1:1:");
  EXPECT_THROW(Apply("dave", "L3", "approve", 1), std::runtime_error);
}

TEST_F(DecisionTest, EveryRefusalSaysWhy) {
  ThreeLevels();
  Attach("WK2");
  struct Case {
    std::string columns, user, groups;
    int lno;
    std::string error;
  };
  int id = 10;
  for (const auto& c : std::vector<Case>{
           {"'WK1', 2, 4, 1, ''", "carl", "L3", 1,
            "This transaction is at level 2, not at level 1 where the action was taken."},
           {"'WK2', 1, 4, 1, 'B'", "carl", "L3", 1,
            "This transaction at level 1 waits for the roles B, which the user does not hold."},
           {"'WK9', 1, 4, 1, ''", "bob", "L2", 1, "The definition of workflow WK9 is not found."},
       }) {
    ++id;
    X("insert into pordh (pordhid, wkid, app_level, app_desc, app_slevel, wfroles) values (" + std::to_string(id) +
      ", " + c.columns + ")");
    auto rt = Runtime(c.user, c.groups);
    rt->SetAction("approve", "pordh", "pord", std::to_string(id), "", c.lno, c.lno + 1, false);
    EXPECT_EQ(rt->ErrString, c.error) << c.columns;
    EXPECT_EQ(Q("select count(*) from pordworkflow where recordid = " + std::to_string(id)), "0");
    EXPECT_EQ(Q("select count(*) from zntasks where recordid = " + std::to_string(id)), "0");
  }
  auto rt = Runtime("bob", "L2");
  rt->SetAction("approve", "pordh", "pord", "99", "", 1, 2, false);
  EXPECT_EQ(rt->ErrString, "The record 99 of pordh is not found.");
  EXPECT_THROW(rt->SetAction("approve", "pordh", "pord", "1 or 1=1", "", 1, 2, false), EDatabaseError);
}

TEST_F(DecisionTest, MandatoryLevelNeedsEveryRole) {
  Attach("WK2");
  Save(1, "alice", "L1");
  EXPECT_EQ(Record(1), "WK2:1:4:1:A,B");
  EXPECT_EQ(Tasks(1), "alice>abe@1,alice>ann@1,alice>bea@1");
  // ann covers A: the level stays with B, only A's tasks close.
  auto ann = Act("ann", "A", "approve", 1);
  EXPECT_EQ(ann->ErrString, "");
  EXPECT_EQ(Record(1), "WK2:2:4:1:B");
  EXPECT_EQ(Tasks(1), "alice>bea@1");
  EXPECT_THROW(Apply("abe", "A", "approve", 1), std::runtime_error);
  Act("bea", "B", "approve", 1);
  EXPECT_EQ(Record(1), "WK2:2:4:1:");
  EXPECT_EQ(Tasks(1), "bea>carl@2,bea>dave@2,bea>lisa@2");
}

TEST_F(DecisionTest, MandatoryLastLevelIsApprovedByItsLastRole) {
  MandatoryLast();
  Save(1, "alice", "L1");
  EXPECT_EQ(Record(1), "WK3:1:4:1:A,B");
  auto ann = Act("ann", "A", "approve", 1);
  EXPECT_EQ(ann->WAppDesc, "Approve");
  EXPECT_EQ(Record(1), "WK3:2:4:1:B");
  auto bea = Act("bea", "B", "approve", 1);
  EXPECT_EQ(bea->ErrString, "");
  EXPECT_EQ(bea->WAppDesc, "Approved");
  EXPECT_EQ(Record(1), "WK3:2:1:1:");
  EXPECT_EQ(Tasks(1), "");
}

TEST_F(DecisionTest, RejectEndsTheApproval) {
  ThreeLevels();
  Save(1, "alice", "L1");
  X("insert into zndelegatedtasks (fromuser, sname, recordid, delegated, del_user) values ('bob', 'pord', 1, 'T', "
    "'erin')");
  auto bob = Act("bob", "L2", "REJECT", 1, "no");
  EXPECT_EQ(bob->ErrString, "");
  EXPECT_EQ(bob->WAppDesc, "Rejected");
  EXPECT_EQ(Record(1), "WK1:2:5:1:");
  EXPECT_EQ(Tasks(1), "");
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks"), "0");
  EXPECT_EQ(Steps(1), "0:0::alice | 1:4::alice | 2:5:no:bob");
}

TEST_F(DecisionTest, StatusWordsPromptAndSaveRequest) {
  ThreeLevels();
  struct Case {
    std::string act, comments, toSave;
    std::string desc, status, comment;
    bool saved;
  };
  int id = 0;
  for (const auto& c : std::vector<Case>{
           {"Review", "Enter any remarks and click on approve/reject/review/return", "TRUE", "Review", "2", "", true},
           {"review", "  Enter any remarks and click on approve/reject/review/return ", "t", "review", "2", "", true},
           {"ponder", " a remark ", "yes", "ponder", "-1", " a remark ", false},
       }) {
    Save(++id, "alice", "L1");
    script = [&] { parser->RegisterVar("ToSaveTrans", 'c', c.toSave); };
    auto bob = Act("bob", "L2", c.act, id, c.comments);
    script = nullptr;
    EXPECT_EQ(bob->ErrString, "") << c.act;
    EXPECT_EQ(bob->WAppDesc, c.desc) << c.act;
    EXPECT_EQ(Q("select app_desc from pordh where pordhid = " + std::to_string(id)), c.status) << c.act;
    EXPECT_EQ(Q("select coalesce(comments, '') from pordworkflow where app_level = 2 and recordid = " +
                std::to_string(id)),
              c.comment)
        << c.act;
    EXPECT_EQ(bob->ToBeSaved(), c.saved) << c.act;
  }
}

// A delegate decides for those who delegated to him only where one of them is an approver of
// the level: a delegation of a user who holds none of the pending roles lets nobody decide.
TEST_F(DecisionTest, AUserToWhomAnApproverDelegatedDecidesForHim) {
  Attach("WK2");
  Save(1, "alice", "L1");
  AddUser("zed", "Z");
  auto alone = Act("zed", "Z", "approve", 1);
  EXPECT_NE(alone->ErrString, "");
  const std::string refused = "The user zed may not decide level 2 of this transaction: he is no approver of it and "
                              "holds no open task on it.";
  // carl holds none of A, B: his delegate may not act on the level.
  X("insert into zndelegateusers values ('carl', 'zed', null, null)");
  const std::string record = Record(1), tasks = Tasks(1);
  auto forCarl = Runtime("zed", "Z");
  forCarl->SetAction("approve", "pordh", "pord", "1", "", 1, 2, false);
  EXPECT_EQ(forCarl->ErrString, refused);
  EXPECT_EQ(Record(1), record);
  EXPECT_EQ(Tasks(1), tasks);
  // ann approves for A: her delegate does.
  X("insert into zndelegateusers values ('ann', 'zed', null, null)");
  auto zed = Runtime("zed", "Z");
  zed->SetAction("approve", "pordh", "pord", "1", "", 1, 2, false);
  EXPECT_EQ(zed->ErrString, "");
  EXPECT_TRUE(zed->bRolesFound);
  EXPECT_EQ(Record(1), "WK2:2:4:1:B");
}

TEST_F(DecisionTest, LastLevelPassedAutomaticallyMakesAnOrphan) {
  ThreeLevels();
  Save(1, "alice", "L1");
  X("delete from znuserlevelgroups where usergroup = 'L3'");
  auto bob = Act("bob", "L2", "approve", 1);
  EXPECT_EQ(bob->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:2:9:1:");
  EXPECT_EQ(Steps(1), "0:0::alice | 1:4::alice | 2:4::bob | 3:4:Autoforwarded:bob");
}

TEST_F(DecisionTest, FormWithoutWorkflowDoesNothing) {
  NewRecord(1);
  auto rt = Runtime("bob", "L2");
  ASSERT_FALSE(rt->Active());
  rt->ErrString = "earlier";
  rt->SetAction("approve", "pordh", "pord", "1", "", 0, 1, false);
  EXPECT_EQ(rt->ErrString, "earlier");
  EXPECT_EQ(Q("select count(*) from pordworkflow"), "0");
}

// ---- Returns ----------------------------------------------------------------------------------

TEST_F(DecisionTest, ReturnGoesToThePreviousApprover) {
  ThreeLevels();
  Save(1, "alice", "L1");
  Act("bob", "L2", "approve", 1);
  auto carl = Act("carl", "L3", "return", 1, "redo");
  EXPECT_EQ(carl->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:1:3:1:");
  EXPECT_EQ(Tasks(1), "carl>bob@1");
  EXPECT_EQ(Steps(1), "0:0::alice | 1:4::alice | 2:4::bob | 3:3:redo:carl");
}

TEST_F(DecisionTest, ReturnFromAPartlyApprovedMandatoryLevel) {
  Attach("WK2");
  Save(1, "alice", "L1");
  Act("ann", "A", "approve", 1);
  ASSERT_EQ(Record(1), "WK2:2:4:1:B");
  // The level is not done: the record goes back past it to the approver before.
  auto bea = Act("bea", "B", "return", 1);
  EXPECT_EQ(bea->ErrString, "");
  EXPECT_EQ(Record(1), "WK2:0:3:1:");
  EXPECT_EQ(Tasks(1), "bea>alice@0");
}

TEST_F(DecisionTest, ReturnSkipsReturnRowsAndSkippedLevels) {
  ThreeLevels();
  NewRecord(1);
  X("update pordh set wkid = 'WK1', app_level = 2, app_desc = 4, app_slevel = 1, wfroles = '' where pordhid = 1");
  // alice's row has a null comment; bob's level was skipped by a jump; dave's row is a return.
  X("insert into pordworkflow (recordid, updusername, app_datetime, app_level, app_desc, comments) values "
    "(1, 'alice', '01-02-2026 10:00:00', 0, 0, ''), (1, 'alice', '01-02-2026 10:00:01', 1, 4, null), "
    "(1, 'bob', '01-02-2026 10:00:02', 2, 2, 'Skipped'), (1, 'dave', '02-02-2026 09:00:00', 2, 3, 'back')");
  X("insert into zntasks (fromwhom, towhom, sname, recordid, status, app_level) values ('bob', 'carl', 'pord', 1, 1, 2)");
  auto carl = Act("carl", "L3", "return", 1);
  EXPECT_EQ(carl->ErrString, "");
  EXPECT_EQ(carl->WFReturnUser, "alice");
  EXPECT_EQ(Record(1), "WK1:0:3:1:");
  EXPECT_EQ(Tasks(1), "carl>alice@0");
}

TEST_F(DecisionTest, ReturnPassesLevelsWhoseApproverLostTheRole) {
  ThreeLevels();
  Save(1, "alice", "L1");
  Act("bob", "L2", "approve", 1);
  X("delete from znuserlevelgroups where username = 'bob'");
  auto carl = Act("carl", "L3", "return", 1);
  EXPECT_EQ(carl->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:0:3:1:");
  // The levels passed make it an automatic task.
  EXPECT_EQ(Tasks(1), "Auto>alice@0");
  EXPECT_EQ(Steps(1), "0:0::alice | 1:4::alice | 2:4::bob | 3:3::carl | 2:3:Autoreturned:carl");
}

TEST_F(DecisionTest, ReturnBelowTheStartLevelGoesToTheCreator) {
  ThreeLevels();
  // Nobody holds level 1: zoe's record starts at level 0 and goes on to bob.
  X("delete from znuserlevelgroups where usergroup = 'L1'");
  AddUser("zoe", "Z");
  Save(1, "zoe", "Z");
  EXPECT_EQ(Record(1), "WK1:1:2:0:");
  auto bob = Act("bob", "L2", "return", 1);
  EXPECT_EQ(bob->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:-1:3:0:");
  EXPECT_EQ(Tasks(1), "Auto>zoe@-1");
  EXPECT_EQ(Q("select message from zntasks where status = 1"), "Purchase has been returned");
}

TEST_F(DecisionTest, ReturnWithoutEarlierApproverIsRefused) {
  ThreeLevels();
  AddUser("zoe", "Z");
  // A saver without a level writes no history: there is nobody to return to.
  Save(1, "zoe", "Z");
  EXPECT_EQ(Record(1), "WK1:0:0:0:");
  auto alice = Act("alice", "L1", "return", 1);
  EXPECT_EQ(alice->ErrString, "This transaction cannot be returned: there is no earlier approver.");
  EXPECT_EQ(Record(1), "WK1:0:0:0:");
  EXPECT_EQ(Steps(1), "");
  EXPECT_EQ(Tasks(1), "zoe>alice@0");
}

TEST_F(DecisionTest, DelegateReturningToARemovedUserSendsItToAdmin) {
  ThreeLevels();
  AddUser("bill", "L2");
  Save(1, "alice", "L1");
  Act("bob", "L2", "approve", 1);
  X("delete from znusers where username = 'bob'");
  X("insert into zndelegatedtasks (fromuser, sname, recordid, delegated, del_user, finalapprove, uroles) values "
    "('carl', 'pord', 1, 'T', 'erin', 'T', 'L3')");
  ctx->gf().username = "erin";
  auto erin = Act("erin", "", "return", 1);
  EXPECT_EQ(erin->ErrString, "");
  EXPECT_EQ(erin->WFReturnUser, "admin");
  EXPECT_EQ(Tasks(1), "erin>admin@1");
  EXPECT_EQ(Q("select message from zntasks where status = 1"), "Purchase has been returned by erin");
  EXPECT_EQ(Q("select fromuser || '>' || del_user || ':' || finalapprove from zndelegatedtasks"), "erin>admin:t");
}

// ---- Delegated tasks ----------------------------------------------------------------------------

TEST_F(DecisionTest, DelegateFinalFlag) {
  auto rt = Runtime("erin", "");
  EXPECT_FALSE(rt->IsDelegated("pord", "1"));
  EXPECT_TRUE(rt->DlgTaskFinalApprove);
  for (const auto& [flag, final] : std::vector<std::pair<std::string, bool>>{
           {"F", false}, {"f", false}, {"T", true}, {"", true}, {"x", true}}) {
    X("delete from zndelegatedtasks");
    X("insert into zndelegatedtasks values ('carl', 'pord', 1, 'T', 'erin', '" + flag + "', 'L3')");
    EXPECT_TRUE(rt->IsDelegated("pord", "1")) << flag;
    EXPECT_EQ(rt->DlgTaskFinalApprove, final) << flag;
    EXPECT_EQ(rt->DlgFromUserGroup, "L3");
  }
  rt->Ftransid = "pord";
  EXPECT_EQ(rt->GetUserOfDelegatedTask("erin", "1"), "carl");
  EXPECT_EQ(rt->GetUserOfDelegatedTask("fred", "1"), "fred");
  std::vector<std::string> users{"alice", "carl"}, none;
  rt->ReplaceByDelegates(users, "1");
  EXPECT_EQ(users, (std::vector<std::string>{"alice", "erin"}));
  rt->ReplaceByDelegates(none, "1");
  EXPECT_TRUE(none.empty());
}

TEST_F(DecisionTest, AdministratorHandOvers) {
  ThreeLevels();
  Save(1, "alice", "L1");
  Act("bob", "L2", "approve", 1);
  auto admin = Runtime("admin", "");
  // The first hand-over closes every open task and is written to the history once.
  EXPECT_EQ(admin->UpdateDelegatedTasks("pord", "Purchase", "carl", "erin", "1", false, "T"), "");
  EXPECT_EQ(Tasks(1), "carl>erin@0");
  EXPECT_EQ(Q("select message from zntasks where status = 1"), "Purchase: Your Action is Required");
  EXPECT_EQ(Q("select count(*) || ':' || max(updusername) || ':' || max(app_level) || ':' || max(app_desc) from "
              "pordworkflow where comments = 'Delegated by administrator'"),
            "1:carl:2:4");
  EXPECT_EQ(Q("select fromuser || '>' || del_user || ':' || finalapprove || ':' || uroles from zndelegatedtasks"),
            "carl>erin:T:L3");
  // A later one with "f" closes only the giver's task and adds no history row.
  X("insert into zntasks (fromwhom, towhom, sname, recordid, status, app_level) values ('bob', 'dave', 'pord', 1, 1, "
    "2)");
  EXPECT_EQ(admin->UpdateDelegatedTasks("pord", "Purchase", "dave", "fred", "1", false, "f"), "");
  EXPECT_EQ(Tasks(1), "carl>erin@0,dave>fred@0");
  EXPECT_EQ(Q("select count(*) from pordworkflow where comments = 'Delegated by administrator'"), "1");
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks"), "2");
  // Returned to somebody other than admin: no delegation row.
  EXPECT_EQ(admin->UpdateDelegatedTasks("pord", "Purchase", "erin", "bob", "1", true, "t"), "");
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks where del_user = 'bob'"), "0");
  EXPECT_EQ(Q("select message from zntasks where status = 1 and towhom = 'bob'"), "Purchase has been returned by erin");
}

// ---- Every decision keeps the record moving -----------------------------------------------------

struct WalkTest : DecisionTest {
  std::string Groups(const std::string& user) {
    return Q("select coalesce(string_agg(usergroup, ',' order by usergroup), '') from znuserlevelgroups where "
             "username = '" + user + "'");
  }
  // The users with an open task on the record whose approval bar offers them an action.
  std::vector<std::string> Actors(int id) {
    std::vector<std::string> out;
    for (const auto& user : CommaItems(Q("select string_agg(distinct towhom, ',') from zntasks where recordid = " +
                                         std::to_string(id) + " and status = 1"))) {
      auto rt = Runtime(user, Groups(user));
      if (rt->EnableToolbar("pord", std::to_string(id), "pordh") && !rt->WActList.empty()) out.push_back(user);
    }
    return out;
  }
  // Finally approved or rejected, or waiting for somebody who can act on it.
  void ExpectMoving(int id, const std::string& step) {
    const std::string status = Q("select app_desc from pordh where pordhid = " + std::to_string(id));
    if (status == "1" || status == "5") {
      EXPECT_EQ(Tasks(id), "") << step;
      return;
    }
    EXPECT_FALSE(Actors(id).empty()) << step << ": " << Record(id) << " tasks " << Tasks(id);
  }
  // The decision of the first user who can act, checked afterwards.
  void Decide(int id, const std::string& act, const std::string& step) {
    const std::vector<std::string> actors = Actors(id);
    ASSERT_FALSE(actors.empty()) << step;
    Apply(actors.front(), Groups(actors.front()), act, id);
    ExpectMoving(id, step);
  }
};

TEST_F(WalkTest, EveryDecisionLeavesAFinalStatusOrSomebodyToAct) {
  ThreeLevels();
  struct Case {
    const char* name;
    std::vector<std::string> acts;  // "jump" raises WF_AppLevel by three in the next step's event
    const char* status;
  };
  int id = 0;
  for (const Case& c : std::vector<Case>{
           {"approve", {"approve", "approve"}, "1"},
           {"reject", {"reject"}, "5"},
           {"review", {"review", "approve"}, "1"},
           {"return", {"approve", "return", "approve", "approve"}, "1"},
           {"delegate", {"delegate", "approve"}, "1"},
           {"jump on a decision", {"jump", "approve"}, "1"},
           {"reject on the last level", {"approve", "reject"}, "5"},
       }) {
    Save(++id, "alice", "L1");
    ExpectMoving(id, std::string(c.name) + " saved");
    for (size_t i = 0; i < c.acts.size(); ++i) {
      const std::string step = std::string(c.name) + " step " + std::to_string(i + 1);
      std::string act = c.acts[i];
      if (act == "jump") {
        jump = 3;
        act = "approve";
      }
      if (act == "delegate") {
        // The approver's task is handed to a delegate whose decision is final.
        const std::vector<std::string> actors = Actors(id);
        ASSERT_FALSE(actors.empty()) << step;
        ASSERT_EQ(Runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", actors.front(), "erin",
                                                             std::to_string(id), false, "T"),
                  "");
        ctx->gf().username = "erin";
        auto erin = Act("erin", "", "approve", id);
        ctx->gf().username.clear();
        ASSERT_EQ(erin->ErrString, "") << step;
        EXPECT_EQ(Q("select count(*) from zndelegatedtasks where recordid = " + std::to_string(id)), "0") << step;
        // The next level's approvers get the task and its notice.
        EXPECT_EQ(Tasks(id), "erin>carl@2,erin>dave@2,erin>lisa@2") << step;
        EXPECT_EQ(erin->maillist, (std::vector<std::string>{"carl", "dave", "lisa"})) << step;
        ExpectMoving(id, step);
        continue;
      }
      Decide(id, act, step);
      jump = 0;
    }
    EXPECT_EQ(Q("select app_desc from pordh where pordhid = " + std::to_string(id)), c.status) << c.name;
  }
}

// A task handed over on a mandatory level, by an administrator or by its holder, with a final
// flag or without: the delegate decides it with the roles the hand-over carries.
TEST_F(WalkTest, AHandedOverTaskOnAMandatoryLevelIsDecidedByTheDelegate) {
  XmlDoc def;
  def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\"><actions "
              "approve=\"y\" reject=\"y\"/><mndtry>y</mndtry></Level2><Level3 role=\"L3\"><actions approve=\"y\" "
              "reject=\"y\"/><mndtry>y</mndtry></Level3></root>");
  TWorkflow(ctx->provider.get()).SaveWorkflow("WK4", "Mandatory", def, {});
  Attach("WK4");
  AddUser("bob", "L2");
  auto delegations = [&](int id) {
    return Q("select count(*) from zndelegatedtasks where recordid = " + std::to_string(id));
  };
  // The delegate's approval, as the jobs take it; the refusal would be raised.
  // With "T" the hand-over closed every open task of the record, with "F" only the giver's.
  auto erinApproves = [&](int id, const std::string& step, const std::vector<std::string>& actors) {
    EXPECT_EQ(Actors(id), actors) << step << ": " << Tasks(id);
    ctx->gf().username = "erin";
    auto erin = Act("erin", "", "approve", id);
    ctx->gf().username.clear();
    EXPECT_EQ(erin->ErrString, "") << step;
    return erin;
  };
  int id = 0;
  for (const char* giver : {"admin", "holder"})
    for (const char* flag : {"T", "F"}) {
      const std::string step = std::string(giver) + " " + flag;
      auto handOver = [&](const std::string& from, const std::string& groups) {
        auto rt = std::string(giver) == "admin" ? Runtime("admin", "") : Runtime(from, groups);
        ASSERT_EQ(rt->UpdateDelegatedTasks("pord", "Purchase", from, "erin", std::to_string(id), false, flag), "");
      };
      // On the middle level: bob's task; erin's approval moves the record to the last level.
      Save(++id, "alice", "L1");
      ASSERT_EQ(Record(id), "WK4:1:4:1:L2") << step;
      handOver("bob", "L2");
      erinApproves(id, step + " middle", {"erin"});
      EXPECT_EQ(Record(id), "WK4:2:4:1:L3") << step;
      EXPECT_EQ(Tasks(id), "erin>carl@2,erin>dave@2,erin>lisa@2") << step;
      ExpectMoving(id, step + " middle");
      Apply("carl", "L3", "approve", id);
      EXPECT_EQ(Record(id), "WK4:3:1:1:") << step;
      EXPECT_EQ(delegations(id), "0") << step << " middle";
      // On the last level: carl's task; erin's approval is the final one.
      Save(++id, "alice", "L1");
      Apply("bob", "L2", "approve", id);
      ASSERT_EQ(Record(id), "WK4:2:4:1:L3") << step;
      handOver("carl", "L3");
      const bool all = std::string(flag) == "T";
      auto erin = erinApproves(id, step + " last", all ? std::vector<std::string>{"erin"}
                                                       : std::vector<std::string>{"dave", "erin", "lisa"});
      EXPECT_EQ(erin->WAppDesc, "Approved") << step;
      EXPECT_EQ(Record(id), "WK4:3:1:1:") << step;
      EXPECT_EQ(Tasks(id), "") << step;
      EXPECT_EQ(delegations(id), "0") << step << " last";
      // Approved again later, erin no longer stands in for anybody on it.
      auto later = Runtime("erin", "");
      EXPECT_FALSE(later->IsDelegated("pord", std::to_string(id))) << step;
    }
}

// On a level where several roles are pending, a final hand-over closes the tasks of the roles
// it carries only: the other roles' approvers still complete the level after the delegate.
TEST_F(WalkTest, AFinalHandOverOnALevelOfSeveralRolesLeavesTheOtherRolesTheirTasks) {
  Attach("WK2");
  Save(1, "alice", "L1");
  ASSERT_EQ(Record(1), "WK2:1:4:1:A,B");
  ASSERT_EQ(Runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "ann", "erin", "1", false, "T"), "");
  EXPECT_EQ(Tasks(1), "alice>bea@1,ann>erin@0");
  ExpectMoving(1, "handed over");
  ctx->gf().username = "erin";
  auto erin = Act("erin", "", "approve", 1);
  ctx->gf().username.clear();
  EXPECT_EQ(erin->ErrString, "");
  EXPECT_EQ(Record(1), "WK2:2:4:1:B");
  EXPECT_EQ(Actors(1), (std::vector<std::string>{"bea"}));
  Decide(1, "approve", "the other role");
  EXPECT_EQ(Record(1), "WK2:2:4:1:");
  EXPECT_EQ(Tasks(1), "bea>carl@2,bea>dave@2,bea>lisa@2");
  Decide(1, "approve", "last level");
  EXPECT_EQ(Record(1), "WK2:3:1:1:");
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks"), "0");
}

// On a level where several roles are pending, a hand-over without a final flag: the delegate's
// approval does the roles it carries, and with them the delegate's task ends; the level waits for
// the other roles' approvers only.
TEST_F(WalkTest, AHandOverWithoutAFinalFlagEndsTheDelegatesTaskWhenItsRolesAreDone) {
  Attach("WK2");
  Save(1, "alice", "L1");
  ASSERT_EQ(Record(1), "WK2:1:4:1:A,B");
  ASSERT_EQ(Runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "ann", "erin", "1", false, "F"), "");
  EXPECT_EQ(Tasks(1), "alice>abe@1,alice>bea@1,ann>erin@0");
  ctx->gf().username = "erin";
  auto erin = Act("erin", "", "approve", 1);
  ctx->gf().username.clear();
  EXPECT_EQ(erin->ErrString, "");
  EXPECT_EQ(Record(1), "WK2:2:4:1:B");
  EXPECT_EQ(Tasks(1), "alice>bea@1");
  ExpectMoving(1, "the delegate approved");
  Decide(1, "approve", "the other role");
  EXPECT_EQ(Tasks(1), "bea>carl@2,bea>dave@2,bea>lisa@2");
  Decide(1, "approve", "last level");
  EXPECT_EQ(Record(1), "WK2:3:1:1:");
  EXPECT_EQ(Tasks(1), "");
}

// On optional levels a hand-over without a final flag ends with the record's approval too.
TEST_F(WalkTest, AHandOverWithoutAFinalFlagOnAnOptionalLevelEndsWithTheApproval) {
  ThreeLevels();
  Save(1, "alice", "L1");
  Apply("bob", "L2", "approve", 1);
  ASSERT_EQ(Runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "carl", "erin", "1", false, "F"), "");
  EXPECT_EQ(Tasks(1), "bob>dave@2,carl>erin@0,bob>lisa@2");
  ctx->gf().username = "erin";
  auto erin = Act("erin", "", "approve", 1);
  ctx->gf().username.clear();
  EXPECT_EQ(erin->ErrString, "");
  EXPECT_EQ(Record(1), "WK1:3:1:1:");
  EXPECT_EQ(Tasks(1), "");
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks"), "0");
}

// A user who holds none of the pending roles is told so, not that somebody else decided.
TEST_F(WalkTest, ARefusalForMissingRolesNamesThem) {
  Attach("WK2");
  Save(1, "alice", "L1");
  ASSERT_EQ(Record(1), "WK2:1:4:1:A,B");
  auto carl = Act("carl", "L3", "approve", 1);
  EXPECT_EQ(carl->ErrString, "This transaction at level 1 waits for the roles A,B, which the user does not hold.");
  EXPECT_EQ(Record(1), "WK2:1:4:1:A,B");
  // A task handed over carries only the roles of the one who held it.
  ASSERT_EQ(Runtime("admin", "")->UpdateDelegatedTasks("pord", "Purchase", "carl", "erin", "1", false, "T"), "");
  auto erin = Act("erin", "", "approve", 1);
  EXPECT_EQ(erin->ErrString, "This transaction at level 1 waits for the roles A,B, which the user does not hold.");
}

TEST_F(WalkTest, AJumpOnSaveStopsBeforeTheLastLevel) {
  ThreeLevels();
  // Raised past the last level: the levels between are skipped, the last level still decides.
  NewRecord(1);
  jump = 3;
  ASSERT_TRUE(Runtime("alice", "L1")->UpdatePrimaryTable("pord", "pordh", "1"));
  Age();
  EXPECT_EQ(Record(1), "WK1:2:2:1:");
  EXPECT_EQ(Steps(1), "1:0::alice | 2:2:Skipped:alice");
  ExpectMoving(1, "saved");
  EXPECT_EQ(Actors(1), (std::vector<std::string>{"carl", "dave", "lisa"}));
  Decide(1, "approve", "approved");
  EXPECT_EQ(Record(1), "WK1:3:1:1:");
  // From the level before the last one a jump of any size skips nothing.
  NewRecord(2);
  ASSERT_TRUE(Runtime("alice", "L1")->UpdatePrimaryTable("pord", "pordh", "2"));
  Age();
  Apply("bob", "L2", "approve", 2);
  ASSERT_EQ(Record(2), "WK1:2:4:1:");
  jump = 5;
  Decide(2, "approve", "jump from level 2");
  EXPECT_EQ(Record(2), "WK1:3:1:1:");
}

TEST_F(WalkTest, ALoadedRuntimeReadsEachRecordsStartLevel) {
  ThreeLevels();
  // Record 1 starts at the last level; record 2 is alice's, started at level 1 and since
  // approved by bob.
  Save(1, "lisa", "L3");
  Save(2, "alice", "L1");
  Apply("bob", "L2", "approve", 2);
  ASSERT_EQ(Record(1), "WK1:3:1:3:");
  ASSERT_EQ(Record(2), "WK1:2:4:1:");
  auto fresh = Runtime("alice", "L1");
  EXPECT_FALSE(fresh->DoWorkflowProcess("pord", "pordh", "2"));
  auto used = Runtime("alice", "L1");
  used->DoWorkflowProcess("pord", "pordh", "1");
  EXPECT_EQ(used->StAppLevel, 3);
  EXPECT_FALSE(used->DoWorkflowProcess("pord", "pordh", "2"));
  EXPECT_EQ(used->StAppLevel, 1);
}

// One runtime serves the form's records in turn: each record's workflow, level, status and
// last level are its own, also after a record of another workflow or of none.
TEST_F(WalkTest, ARecordLoadedAfterAnotherStartsFromItsOwnWorkflowState) {
  ThreeLevels();
  MandatoryLast();
  X("insert into pordh (pordhid, wkid, app_level, app_desc, app_slevel, wfroles) values (1, 'WK1', 3, 1, 3, ''), "
    "(2, 'WK3', 1, 4, 1, 'A,B'), (3, null, 0, 0, 0, '')");
  struct Step {
    int id;
    const char *wkid, *status;
    int maxlevel, start;
  };
  auto rt = Runtime("alice", "L1");
  for (const Step& s : std::vector<Step>{{1, "WK1", "Approved", 3, 3}, {2, "WK3", "Approve", 2, 1},
                                         {3, "", "", 2, 0}, {1, "WK1", "Approved", 3, 3}, {2, "WK3", "Approve", 2, 1}}) {
    const std::string what = "record " + std::to_string(s.id);
    rt->DoWorkflowProcess("pord", "pordh", std::to_string(s.id));
    EXPECT_EQ(rt->RecordWorkflowId(), s.wkid) << what;
    EXPECT_EQ(rt->ApprovalStatus(), s.status) << what;
    EXPECT_EQ(rt->StAppLevel, s.start) << what;
    if (*s.wkid == 0) continue;  // not under approval: no last level is read
    EXPECT_EQ(rt->maxlevel, s.maxlevel) << what;
    EXPECT_EQ(parser->GetVarValue("WF_MaxLevel"), std::to_string(s.maxlevel)) << what;
  }
}

TEST_F(DecisionTest, HandOverFailureIsLoggedAndReturned) {
  auto rt = Runtime("admin", "");
  const std::string error = rt->UpdateDelegatedTasks("nope", "None", "carl", "erin", "1", false, "T");
  EXPECT_NE(error, "");
  std::ifstream log(ctx->gf().DoDebug->Qrv_logfname);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("\\uWorkflowRuntime\\UpdateDelegatedTasks - " + error), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
