// Approval decisions on PostgreSQL and MariaDB, taken as the bulk-approval job takes them and by
// two sessions at once: a decision is made once, only by an approver of its level or the holder
// of the record's open task (his own, handed over, delegated or returned to him), and each
// request gets its own outcome.
#include <chrono>
#include <thread>

#include "workflow/WorkflowEngines.h"

namespace qrv::test {
namespace {

class WorkflowDecisions : public WorkflowEngineTest {
 protected:
  // A session of the test database waits for a row lock of the record table; false after a
  // few seconds. MariaDB shows a wait of a prepared statement as a running one: its statement
  // on the table seen twice, a tenth of a second apart, is one that waits.
  bool ASessionWaitsForALock() const {
    const std::string sql =
        Pg() ? "select count(*) from pg_stat_activity where wait_event_type = 'Lock' and datname = current_database()"
             : "select coalesce(group_concat(concat(id, ':', info)), '') from information_schema.processlist where db = "
               "database() and id <> connection_id() and info like '%pordh%'";
    std::string seen;
    for (int i = 0; i < 50; ++i) {
      const std::string now = db().Scalar(sql);
      if (Pg() ? now != "0" : !now.empty() && now == seen) return true;
      seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string Refusal(const std::string& user, int level) const {
    return "2:The user " + user + " may not decide level " + std::to_string(level) +
           " of this transaction: he is no approver of it and holds no open task on it.";
  }
};

TEST_P(WorkflowDecisions, OfTwoDecisionsAtOnceOneIsAppliedAndTheOtherRefused) {
  Saved(1);
  const std::string history = Steps(1);
  auto other = Open();
  TParser otherParser = Parser(*other);
  const std::string name = s->gf().connectionname, otherName = other->gf().connectionname;
  s->dbm->StartTransaction(name);
  auto first = Runtime(*s, parser, "bob", "L2");
  first->SetAction("approve", "pordh", "pord", "1", "", 1, 2, false);
  ASSERT_EQ(first->ErrString, "");
  std::string refusal, raised;
  std::thread second([&] {
    try {
      other->dbm->StartTransaction(otherName);
      auto rt = Runtime(*other, otherParser, "bob", "L2");
      rt->SetAction("approve", "pordh", "pord", "1", "", 1, 2, false);
      refusal = rt->ErrString;
      if (refusal.empty())
        other->dbm->Commit(otherName);
      else
        other->dbm->RollBack(otherName);
    } catch (const std::exception& e) {
      raised = e.what();
    }
  });
  // The second waits on the first's row; the first commits.
  EXPECT_TRUE(ASessionWaitsForALock());
  s->dbm->Commit(name);
  second.join();
  EXPECT_EQ(raised, "");
  // MariaDB reads the history in the snapshot the second transaction began with, which has no
  // step of the first.
  const std::string stamp = db().Scalar("select max(app_datetime) from pordworkflow where recordid = 1 and app_level = 2");
  EXPECT_EQ(refusal, Pg() ? "This transaction has been Approved by bob on " + stamp + "."
                          : "This transaction is at level 2, not at level 1 where the action was taken.");
  EXPECT_EQ(Record(1), "2:4");
  EXPECT_EQ(Steps(1), history + " | 2:4:bob");
}

// A user who is no approver of the level and holds no open task on the record: refused, and
// nothing of the decision recorded.
TEST_P(WorkflowDecisions, AUserWithoutTheLevelsRoleIsRefused) {
  AddUser("zed", "Z");
  Saved(1);  // waits for L2
  Saved(2);
  Request(2, 0, "bob", 1);
  act->BulkApprove();
  ASSERT_EQ(Record(2), "2:4");  // now it waits for L3
  struct Case {
    const char* name;
    int id, level;
    const char* user;
    std::string record;
  } cases[] = {
      {"no role of the workflow", 1, 1, "zed", "1:4"},
      {"the last level's approval by the level before", 2, 2, "bob", "2:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string history = Steps(c.id), tasks = Tasks(c.id);
    db().Exec("delete from qrv_bulkapproval where recordid = " + std::to_string(c.id));
    Request(c.id, 4, c.user, c.level);
    act->BulkApprove();
    EXPECT_EQ(Requests(c.id), Refusal(c.user, c.level + 1));
    EXPECT_EQ(Record(c.id), c.record);
    EXPECT_EQ(Steps(c.id), history);
    EXPECT_EQ(Tasks(c.id), tasks);
  }
}

TEST_P(WorkflowDecisions, HandedOverDelegatedReturnedAndOwnTasksAreDecided) {
  AddUser("erin", "E");
  AddUser("fred", "F");
  AddUser("gail", "L2");
  for (int id = 1; id <= 4; ++id) Saved(id);
  // Record 4: gail's role ends after her task was written; the task is still hers.
  db().Exec("delete from znuserlevelgroups where username = 'gail'");
  // Record 1: bob's task handed over to erin, whose decision is final.
  auto admin = Runtime(*s, parser, "admin", "");
  ASSERT_EQ(admin->UpdateDelegatedTasks("pord", "Purchase", "bob", "erin", "1", false, "t"), "");
  ASSERT_EQ(Tasks(1), "bob>erin@0");
  Age();
  // Record 2: bob delegates his work to fred after his task was written.
  db().Exec("insert into zndelegateusers (fromuser, touser) values ('bob', 'fred')");
  // Record 3: approved by bob, returned by carl, approved by bob again.
  Request(3, 0, "bob", 1);
  act->BulkApprove();
  Age();
  db().Exec("delete from qrv_bulkapproval");
  Request(3, 3, "carl", 2);
  act->BulkApprove();
  Age();
  ASSERT_EQ(Record(3), "1:3");
  ASSERT_EQ(Tasks(3), "carl>bob@1,carl>fred@1");  // bob's delegate gets one too
  ASSERT_EQ(Tasks(4), "alice>bob@1,alice>gail@1");
  db().Exec("delete from qrv_bulkapproval");
  Request(1, 0, "erin", 1);
  Request(2, 0, "fred", 1);
  Request(3, 4, "bob", 1);
  Request(4, 0, "gail", 1);
  act->BulkApprove();
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Requests(id), "1:");
    EXPECT_EQ(Record(id), "2:4");
  }
  EXPECT_EQ(Steps(1).substr(Steps(1).rfind(" | ") + 3), "2:4:erin");
  EXPECT_EQ(Steps(2).substr(Steps(2).rfind(" | ") + 3), "2:4:fred");
  EXPECT_EQ(Steps(3).substr(Steps(3).rfind(" | ") + 3), "2:4:bob");
  EXPECT_EQ(Steps(4).substr(Steps(4).rfind(" | ") + 3), "2:4:gail");
}

// Two requests of one record: the first decides it, the second is refused; each request reads
// its own outcome.
TEST_P(WorkflowDecisions, TwoRequestsOfOneRecordEachGetTheirOwnOutcome) {
  Saved(1);
  Request(1, 0, "bob", 1);
  Request(1, 4, "bob", 1);
  act->BulkApprove();
  EXPECT_EQ(Record(1), "2:4");
  const std::string stamp = db().Scalar("select max(app_datetime) from pordworkflow where recordid = 1 and app_level = 2");
  const std::string outcomes = Requests(1);
  const std::string refused = "2:This transaction has been Approved by bob on " + stamp + ".";
  EXPECT_TRUE(outcomes == "1: | " + refused || outcomes == refused + " | 1:") << outcomes;
}

INSTANTIATE_TEST_SUITE_P(Engines, WorkflowDecisions, ::testing::Values("postgre", "mariadb"), EngineName);

}  // namespace
}  // namespace qrv::test
