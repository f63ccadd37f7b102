// The save path of a record of a workflow form on a real PostgreSQL database: the workflow
// chosen, the saving user placed, levels passed, the record's columns, history and tasks, and
// the hooks of edit, delete and cancel. Each case runs inside one transaction of its own.
#include "workflow/WorkflowRecordFixture.h"

namespace qrv::test {
namespace {

using SaveTest = WorkflowRecordTest;

// alice passes level 1 by saving. Level 2 has no users and is forwarded in the name of Auto, so
// the three users of L3 get the tasks, marked with 2, the last level passed.
TEST_F(SaveTest, OptionalLevelWithoutUsersIsAutoforwarded) {
  Attach("WK1");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), "WK1:2:2:1:");
  EXPECT_EQ(History(1), "1:0::0 | 2:2:Autoforwarded:1");
  EXPECT_EQ(Tasks(1), "Auto>carl@2,Auto>dave@2,Auto>lisa@2");
  EXPECT_EQ(Q("select max(message) from zntasks"), "Purchase : Your Action is Required");
  EXPECT_GE(actions, 1);
  EXPECT_EQ(rt->AppStatus, "Review");
}

TEST_F(SaveTest, NoApproverLeftMakesAnOrphan) {
  Attach("WK1");
  // With level 2 empty already, this leaves nobody after alice. The walk runs through all three
  // levels and ends at 3:9 instead of the 3:1 of an approval, and no task is written.
  db->Exec("delete from znuserlevelgroups where usergroup = 'L3'");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), "WK1:3:9:1:");
  EXPECT_EQ(Tasks(1), "");
}

TEST_F(SaveTest, SaverOnTheLastLevelApprovesAndForcedApprovalRestarts) {
  Attach("WK1");
  NewRecord(1);
  // lisa belongs to the last level, so her save needs no approval from levels 1 and 2: the history
  // goes from 0 straight to 3, and no tasks arise.
  auto rt = Runtime("lisa", "L3");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), "WK1:3:1:3:");
  EXPECT_EQ(History(1), "0:0::0 | 3:1::1");
  EXPECT_EQ(Tasks(1), "");
  EXPECT_EQ(rt->AppStatus, "Approved");

  NewRecord(2);
  // The variable's name contains the workflow id, so it applies to WK1. With it lisa's own place
  // no longer counts: the record stays at level 0 and alice, the user of level 1, gets the task.
  parser->RegisterVar("Qrv_WK1ForceUsersAppr", 'c', "TRUE");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "2"));
  EXPECT_EQ(Record(2), "WK1:0:0:0:");
  EXPECT_EQ(Tasks(2), "lisa>alice@0");
}

TEST_F(SaveTest, LevelJumpsRequestedByTheFormsActions) {
  Attach("WK1");
  // A user on level 2 keeps that level from being forwarded automatically, so a jump of 1 stops at
  // bob.
  AddUser("bob", "L2");
  struct Case {
    int jump;
    std::string record, history, tasks;
  };
  int id = 0;
  for (const auto& c : std::vector<Case>{
           {1, "WK1:1:4:1:", "0:0::0 | 1:4::1", "alice>bob@1"},
           {99, "WK1:3:1:1:", "0:0::0 | 3:1::1", ""},
           // past the last level: the levels before it are skipped and its approvers decide
           {3, "WK1:2:2:1:", "1:0::0 | 2:2:Skipped:1", "alice>carl@2,alice>dave@2,alice>lisa@2"},
       }) {
    NewRecord(++id);
    auto rt = Runtime("alice", "L1");
    // Set after the runtime exists, so the save itself reads it.
    jump = c.jump;
    EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
    EXPECT_EQ(Record(id), c.record) << c.jump;
    EXPECT_EQ(History(id), c.history) << c.jump;
    EXPECT_EQ(Tasks(id), c.tasks) << c.jump;
  }
}

TEST_F(SaveTest, LevelJumpWithinTheLevelsSkipsTwo) {
  XmlDoc five;
  five.LoadXml("<root maxlevel=\"5\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\">"
               "<actions approve=\"y\"/></Level2><Level3 role=\"L3\"><actions approve=\"y\"/></Level3><Level4 "
               "role=\"L4\"><actions approve=\"y\"/></Level4><Level5 role=\"L5\"><actions approve=\"y\"/></Level5>"
               "</root>");
  TWorkflow(ctx->provider.get()).SaveWorkflow("WK5", "Five", five, {});
  Attach("WK5");
  AddUser("bob", "L2");
  AddUser("dora", "L4");
  AddUser("eve", "L5");
  NewRecord(1);
  // From level 1 a jump of 3 leads to level 4. Levels 2 and 3 both have users, yet they are
  // recorded as skipped and get no tasks; dora on level 4 decides, and eve on level 5 is not
  // reached.
  jump = 3;
  EXPECT_TRUE(Runtime("alice", "L1")->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), "WK5:3:2:1:");
  EXPECT_EQ(History(1), "1:0::0 | 2:2:Skipped:1 | 3:2:Skipped:2");
  EXPECT_EQ(Tasks(1), "alice>dora@3");
}

TEST_F(SaveTest, MandatoryLevelKeepsTheRolesStillToApprove) {
  Attach("WK2");
  NewRecord(1);
  auto rt = Runtime("ann", "A");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  // ann holds role A of the mandatory level 2, so her save counts as the approval of A. The last
  // field keeps B, the role still missing, and its user bea gets the task.
  EXPECT_EQ(Record(1), "WK2:2:4:2:B");
  EXPECT_EQ(Tasks(1), "ann>bea@2");

  // Only A has users: B is forwarded automatically and the tasks go to A's users.
  db->Exec("delete from znuserlevelgroups where usergroup = 'B'");
  NewRecord(2);
  auto saver = Runtime("alice", "L1");
  EXPECT_TRUE(saver->UpdatePrimaryTable("pord", "pordh", "2"));
  // alice comes from level 1 and approves for neither role. B is forwarded, A stays in the last
  // field, and both its users get a task.
  EXPECT_EQ(Record(2), "WK2:2:2:1:A");
  EXPECT_EQ(History(2), "1:0::0 | 2:2:Autoforwarded for B role.:1");
  EXPECT_EQ(Tasks(2), "alice>abe@1,alice>ann@1");
}

// A mandatory level that names no role: nobody can approve it, so the save fails naming it
// instead of walking into it for ever; the record keeps its columns.
TEST_F(SaveTest, AMandatoryLevelWithoutRolesFailsTheSaveNamingIt) {
  // The role attribute is present but empty, and a further level follows that the walk could
  // otherwise reach.
  const char* middle =
      "<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"\"><actions "
      "approve=\"y\"/><mndtry>Y</mndtry></Level2><Level3 role=\"L3\"><actions approve=\"y\"/></Level3></root>";
  // The role attribute is absent and the level is the last one. The flag is in lower case here and
  // in upper case above; both count as mandatory.
  const char* last =
      "<root maxlevel=\"2\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2><actions review=\"y\"/>"
      "<mndtry>y</mndtry></Level2></root>";
  int id = 0;
  for (const char* text : {middle, last}) {
    XmlDoc def;
    def.LoadXml(text);
    const std::string wkid = "WK" + std::to_string(5 + ++id);
    TWorkflow(ctx->provider.get()).SaveWorkflow(wkid, "Empty" + std::to_string(id), def, {});
    // Leaves the new workflow as the only one attached, so the save cannot choose another.
    db->Exec("delete from znattachworkflow");
    Attach(wkid);
    NewRecord(id);
    const std::string before = Record(id);
    auto rt = Runtime("alice", "L1");
    try {
      rt->UpdatePrimaryTable("pord", "pordh", std::to_string(id));
      // Reached if the save returns normally. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "the save passed a mandatory level nobody can approve";
    } catch (const EWorkflowLevelError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The mandatory workflow level Level2 names no role with an approver, so nobody can approve it.");
    }
    EXPECT_EQ(Record(id), before) << text;  // nothing written
    EXPECT_EQ(Tasks(id), "");
  }
}

TEST_F(SaveTest, AttachmentConditionWrittenAsAComparison) {
  parser->RegisterVar("pamt", 'n', "20");
  // With 20 the first condition is false and the second true, so WK1 is chosen although WK2 was
  // attached first.
  Attach("WK2", "pamt < 10");
  Attach("WK1", "pamt > 10");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(rt->Wwkid, "WK1");
  EXPECT_EQ(Record(1), "WK1:2:2:1:");  // level 2 has nobody: passed on to level 3
  parser->RegisterVar("pamt", 'n', "5");
  // Choosing again after the change to 5: now 5 < 10 holds, and Wwkid moves to WK2.
  EXPECT_TRUE(rt->ValidWorkFlow("pord"));
  EXPECT_EQ(rt->Wwkid, "WK2");
}

TEST_F(SaveTest, AttachmentConditionsChooseTheWorkflow) {
  parser->RegisterVar("pamt", 'n', "20");
  // The condition may also return a letter; T here and t in the next row both mean that the
  // attachment applies.
  Attach("WK2", "iif(pamt < 10, {T}, {F})");
  Attach("WK1", "iif(pamt > 10, {t}, {f})");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(rt->Wwkid, "WK1");
  // No applying row any more: the record leaves its workflow.
  parser->RegisterVar("pamt", 'n', "10");
  // 10 is neither below nor above 10, so both attachments drop out. The save returns false and
  // clears the workflow id and level it had written before.
  EXPECT_FALSE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), ":0:0:1:");

  // The multi-condition row names the workflow by its caption; "&lt;" reads as "<".
  db->Exec("delete from znattachworkflow");
  db->Exec("insert into znattachworkflow (wkid, transid, wf_condition) values ('', 'pord', '<root><s><l1>qrvworkflow "
           ":= iif(pamt &amp;lt; 15, {mandatory}, {Three})</l1></s></root>')");
  NewRecord(2);
  // pamt is still 10, and 10 < 15 gives "mandatory". The row's own wkid is empty, so WK2 must have
  // been found through that caption.
  auto multi = Runtime("alice", "L1");
  EXPECT_TRUE(multi->UpdatePrimaryTable("pord", "pordh", "2"));
  EXPECT_EQ(multi->Wwkid, "WK2");
}

// What a save cannot decide is named: a condition the evaluator cannot evaluate (no longer "no
// workflow applies"), and a workflow of more levels than a record's level holds (at the edge).
TEST_F(SaveTest, AConditionThatCannotBeEvaluatedOrTooManyLevelsFailTheSaveNamingThem) {
  XmlDoc def;
  def.LoadXml(Fixture("three_levels.xml"));
  struct Case {
    const char* name;
    const char* condition;
    const char* maxlevel;
    const char* refused;  // the error; "" when saved
  } cases[] = {
      {"a condition that holds", "pamt > 10", "3", ""},
      {"a condition that cannot be evaluated", "iif(pamt > 10, {T}, {F}", "3",
       "The condition of workflow WK5 for pord (iif(pamt > 10, {T}, {F}) cannot be evaluated: Missing argument list "
       "of the function iif"},
      {"999 levels", "", "999", ""},
      {"1000 levels", "", "1000", "The workflow WK5 has 1000 levels, more than the limit of 999."},
  };
  parser->RegisterVar("pamt", 'n', "20");
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->Exec("delete from znattachworkflow");
    // Just the attribute changes from case to case and the level elements stay the same, so the
    // limit is judged by the declared number: 999 passes, 1000 is refused.
    SetAttr(def.Root(), "maxlevel", c.maxlevel);
    // The same id is saved in every case, so each definition replaces the one before.
    TWorkflow(ctx->provider.get()).SaveWorkflow("WK5", "Five", def, {});
    Attach("WK5", c.condition);
    NewRecord(++id);
    auto rt = Runtime("alice", "L1");
    if (*c.refused == '\0') {
      EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", std::to_string(id)));
      // A prefix check: the level reached does not matter here, just that WK5 was written.
      EXPECT_EQ(Record(id).rfind("WK5:", 0), 0u) << Record(id);
      continue;
    }
    try {
      rt->UpdatePrimaryTable("pord", "pordh", std::to_string(id));
      ADD_FAILURE() << "saved";
    } catch (const EWorkflowLevelError& e) {
      EXPECT_EQ(std::string(e.what()), c.refused);
    }
    // The columns of a record that was never placed in a workflow read as an empty string.
    EXPECT_EQ(Record(id), "") << "the record's workflow columns are not written";
  }
}

TEST_F(SaveTest, EditDeleteAndCancelHooks) {
  Attach("WK1");
  AddUser("bob", "L2");
  NewRecord(1);
  NewRecord(2);
  auto rt = Runtime("alice", "L1");
  EXPECT_TRUE(rt->DoWorkflowProcess("pord", "pordh", "2"));  // not under approval yet
  ASSERT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Record(1), "WK1:1:4:1:");
  // Edited in a later session: by its creator at its start level it re-enters, by another not.
  EXPECT_TRUE(Runtime("alice", "L1")->DoWorkflowProcess("pord", "pordh", "1"));
  EXPECT_FALSE(Runtime("carl", "L3")->DoWorkflowProcess("pord", "pordh", "1"));
  // The form name is given in capitals and still finds the workflow's options.
  rt->CheckOptionsAfterApproval("PORD", "WK1");
  EXPECT_TRUE(rt->AllowReApprove);
  EXPECT_FALSE(rt->AllowEdit);

  db->Exec("insert into zndelegatedtasks (fromuser, sname, recordid, del_user) values ('carl', 'pord', 1, 'x')");
  rt->UpdateCancelInZnTasks("pord", "1");
  // Cancelling moves the task to status 2 and keeps it, and the history stays too. DeleteWFData
  // below removes both.
  EXPECT_EQ(Tasks(1, 2), "alice>bob@1");
  EXPECT_NE(History(1), "");
  rt->DeleteWFData("pord", "1");
  EXPECT_EQ(Q("select count(*) from zntasks"), "0");
  EXPECT_EQ(History(1), "");
  // The delegation row inserted above outlasts both the cancel and the delete.
  EXPECT_EQ(Q("select count(*) from zndelegatedtasks"), "1");

  // An approved record edited under re-approval is reset before the walk.
  NewRecord(3);
  auto last = Runtime("lisa", "L3");
  ASSERT_TRUE(last->UpdatePrimaryTable("pord", "pordh", "3"));
  // The table comes first and the form second, the reverse of UpdatePrimaryTable; both are
  // strings, so the compiler does not notice a swap.
  EXPECT_TRUE(last->ResetWorkFlowProcess("pordh", "pord", "3"));
  EXPECT_EQ(Record(3), ":0:0:0:");
  EXPECT_EQ(History(3), "");
  EXPECT_THROW(last->DeleteWFData("pord", "3 or 1=1"), EDatabaseError);
}

TEST_F(SaveTest, TasksOfApproversAndTheirDelegates) {
  Attach("WK1");
  // Leaves carl and dave as the approvers of level 3, so that the delegates can be told apart.
  db->Exec("delete from znuserlevelgroups where username = 'lisa'");
  TWorkflow wf(ctx->provider.get());
  wf.AddUserFields({"dept"}, {"c"}, {"20"});
  // Four cases: erin's period runs from yesterday to tomorrow and counts; old's ended yesterday
  // and does not; carl is an approver himself; fred has no dates but comes after carl in dave's
  // list.
  db->Exec("insert into zndelegateusers values ('carl', 'erin', current_date - 1, current_date + 1), ('dave', "
           "'carl', null, null), ('dave', 'fred', null, null), ('carl', 'old', null, current_date - 1)");
  // The blanks are trimmed, and the text appears in parentheses after the form's caption in the
  // task message.
  parser->RegisterVar("wf_message", 'c', " urgent ");
  parser->RegisterVar("dept", 'c', "S");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  ASSERT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  // carl's delegate erin gets a row; dave's first delegate is an approver, so none of his do.
  EXPECT_EQ(Tasks(1), "Auto>carl@2,Auto>dave@2,Auto>erin@2");
  // The mail list holds the same people as the tasks, the delegate included.
  EXPECT_EQ(rt->maillist, (std::vector<std::string>{"carl", "dave", "erin"}));
  EXPECT_EQ(Q("select max(message) || '|' || min(dept) || '|' || min(dueact) from zntasks"),
            "Purchase (urgent)  : Your Action is Required|S|5");
  // A second save of another record closes nothing of the first.
  NewRecord(2);
  ASSERT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "2"));
  EXPECT_EQ(Tasks(1), "Auto>carl@2,Auto>dave@2,Auto>erin@2");
}

TEST_F(SaveTest, ReportingLineLevelAndReapprovalOnlyWhenTheConditionHolds) {
  XmlDoc def;
  def.LoadXml("<root maxlevel=\"2\"><Level1 role=\"L1\"><actions approve=\"y\"/></Level1><Level2 role=\"L2\">"
              "<actions approve=\"y\"/><identification>reportingto</identification></Level2></root>");
  TWorkflow wf(ctx->provider.get());
  wf.SaveWorkflow("WK3", "Line", def, {});
  Attach("WK3", "iif(pamt > 10, {T}, {F})");
  // Level 2 finds its approver through the saver's reportingto, not through the users of role L2.
  // That is why boss gets the task without belonging to any group.
  db->Exec("update znusers set reportingto = 'boss' where username = 'alice'");
  parser->RegisterVar("pamt", 'n', "20");
  NewRecord(1);
  auto rt = Runtime("alice", "L1");
  ASSERT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Tasks(1), "alice>boss@1");
  parser->RegisterVar("pamt", 'n', "5");
  // 5 fails the condition pamt > 10, so the reset returns false and leaves the record, its history
  // and the open task as they were.
  EXPECT_FALSE(rt->ResetWorkFlowProcess("pordh", "pord", "1"));
  EXPECT_EQ(Record(1), "WK3:1:4:1:");
  EXPECT_NE(History(1), "");
  EXPECT_EQ(Tasks(1), "alice>boss@1");
}

TEST_F(SaveTest, NamesThatMakeNoStatementAreRefused) {
  Attach("WK1");
  NewRecord(1);
  auto rt = Runtime("O'Brien", "L1");
  // A table name with a blank, an id with a second statement and an empty id: each must be refused
  // before anything reaches the database.
  for (const auto& [table, id] : std::vector<std::pair<std::string, std::string>>{
           {"pordh x", "1"}, {"pordh", "1; delete from pordh"}, {"pordh", ""}})
    EXPECT_THROW(rt->UpdatePrimaryTable("pord", table, id), EDatabaseError) << table << id;
  rt->SetSchema("a b.");
  EXPECT_THROW(rt->DeleteWFData("pord", "1"), EDatabaseError);
  rt->SetSchema("");
  // Puts O'Brien in alice's place on level 1. After the refusals this shows the other side: a
  // quote is valid in a user name, and the save must go through with it.
  db->Exec("update znuserlevelgroups set username = 'O''Brien' where username = 'alice'");
  db->Exec("insert into znusers (username, actflag) values ('O''Brien', 't')");
  EXPECT_TRUE(rt->UpdatePrimaryTable("pord", "pordh", "1"));
  EXPECT_EQ(Tasks(1), "Auto>carl@2,Auto>dave@2,Auto>lisa@2");
  EXPECT_EQ(Q("select updusername from pordworkflow where app_level = 1"), "O'Brien");
}

}  // namespace
}  // namespace qrv::test
