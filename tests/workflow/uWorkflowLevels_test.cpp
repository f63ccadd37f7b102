// Where a user stands in a workflow definition and the role bookkeeping of mandatory levels.
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

// The second list's roles must each occur in the first, whatever their case or order. With "a"
// against "a,c" the missing c makes it false. An empty second list asks for nothing and passes,
// while an empty first list covers no role.
TEST(WorkflowLevels, AllRolesIn) {
  for (const auto& [a, b, want] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"a,b", "B", true}, {"a", "a,c", false}, {"a", "", true}, {"", "a", false}, {"x,Y", "y,X", true}})
    EXPECT_EQ(TWorkflowRuntime::AllRolesIn(a, b), want) << a << " / " << b;
}

// Runs level lookups on a definition held in memory. The parser holds a pointer to evalProvider
// and rt one to the parser, so the members are declared in that order: destruction goes backwards
// and rt goes first.
struct LevelsTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    // A return inside the base SetUp does not end this one, so a missing ctx has to be caught here
    // before it is dereferenced.
    if (!ctx) return;
    evalProvider = std::make_unique<TDBEvalProvider>(ctx->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), ctx->dbm.get());
    rt = std::make_unique<TWorkflowRuntime>(ctx->provider.get());
    rt->SetParser(parser.get());
    // The definition goes straight into wfXML. Level 1 is mandatory and takes approval from A and
    // B, level 2 offers C a review, and level 3 takes approval from D.
    rt->wfXML = std::make_unique<XmlDoc>();
    rt->wfXML->LoadXml(
        "<root maxlevel=\"3\"><Level1 role=\"A,B\"><actions approve=\"y\"/><mndtry>Y</mndtry></Level1>"
        "<Level2 role=\"C\"><actions review=\"y\"/></Level2><Level3 role=\"D\"><actions approve=\"y\"/></Level3></root>");
  }
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
};

// Groups "X,A" meet level 1's "A,B" in A. That role moves to RemovedRoles, B stays in WRoles, and
// WappInt is 4 because a mandatory role is still outstanding.
TEST_F(LevelsTest, SaverOnAMandatoryLevelCoversHisRoles) {
  rt->FUsergroup = "X,A";
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, rt->FUsergroup), 1);
  EXPECT_TRUE(rt->bMndtry);
  EXPECT_EQ(rt->RemovedRoles, "A");
  EXPECT_EQ(rt->WRoles, "B");
  EXPECT_EQ(rt->WappInt, 4);
  // Emptied by hand so that the next lookup does not start with A still listed. D then sits on
  // level 3, the last one, and WappInt becomes 1.
  rt->RemovedRoles.clear();
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, "D"), 3);
  EXPECT_EQ(rt->WappInt, 1);
  EXPECT_EQ(rt->GetAppLevelForUser(1, "", "WK1", false, "C"), 2);
  EXPECT_EQ(rt->WappInt, 2);  // review only
}

// Eve's own group Z is on no level, so level 2 can come only from carl's group C. His group "old"
// ended yesterday.
TEST_F(LevelsTest, LevelReachedThroughADelegation) {
  rt->FUsername = "eve";
  rt->FUsergroup = "Z";
  db->Exec("insert into znuserlevelgroups values ('carl', 'C', null, null), ('carl', 'old', null, current_date - 1)");
  // Start and end are both today, which shows that a delegation of a single day counts.
  db->Exec("insert into zndelegateusers values ('carl', 'eve', current_date, current_date)");
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, rt->FUsergroup), 2);
  EXPECT_TRUE(rt->ProcessForDelegatedUser);
  // Nobody holds a level: the first level's roles stay outstanding when it is mandatory.
  db->Exec("delete from zndelegateusers");
  // Reset by hand, because the check at the end must show that a lookup without delegations leaves
  // the flag false.
  rt->ProcessForDelegatedUser = false;
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, rt->FUsergroup), 0);
  EXPECT_TRUE(rt->bMndtry);
  EXPECT_EQ(rt->WRoles, "A,B");
  EXPECT_FALSE(rt->ProcessForDelegatedUser);
}

// A delegator whose groups read exactly as the acting user's own list: the delegated lookup
// does not start another one for them.
TEST_F(LevelsTest, ADelegatorInTheUsersOwnGroupStartsNoFurtherLookup) {
  rt->FUsername = "eve";
  rt->FUsergroup = "Z";
  db->Exec("insert into znuserlevelgroups values ('carl', 'Z', null, null)");
  db->Exec("insert into zndelegateusers values ('carl', 'eve', current_date, current_date)");
  // Carl's only group is Z, the same text as eve's list, so the result is 0 although the
  // delegation is valid today.
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, rt->FUsergroup), 0);
  EXPECT_FALSE(rt->ProcessForDelegatedUser);
  // With C added, carl's groups no longer read like eve's list, and the same call now reaches
  // level 2 through him.
  db->Exec("insert into znuserlevelgroups values ('carl', 'C', null, null)");
  EXPECT_EQ(rt->GetAppLevelForUser(0, "", "WK1", false, rt->FUsergroup), 2);
  EXPECT_TRUE(rt->ProcessForDelegatedUser);
}

// A role in the first argument that WRoles lacks gets an automatic entry: "A,B,C" against "A,C"
// gives one for B. The user's own A is noted in RemovedRoles while WRoles keeps it.
TEST_F(LevelsTest, RolesWithoutApproversAreForwardedAutomatically) {
  rt->FUsergroup = "A";
  rt->FUsername = "ann";
  rt->maxlevel = 3;
  rt->WRoles = "A,C";
  rt->AutoForwardRoles("A,B,C", "pord", "1", 3, 4);
  ASSERT_EQ(rt->AutoEntries.size(), 1u);
  EXPECT_EQ(rt->AutoEntries[0].comments, "Autoapproved for B role.");
  EXPECT_EQ(rt->AutoEntries[0].status, 4);  // roles remain after the user's own
  EXPECT_EQ(rt->WRoles, "A,C");
  EXPECT_EQ(rt->RemovedRoles, "A");
  // A is the user's own role and B has no approver, so nobody is left on level 3, which equals
  // maxlevel.
  rt->WRoles = "A";
  rt->AutoForwardRoles("A,B", "pord", "1", 3, 2);
  EXPECT_EQ(rt->AutoEntries[1].comments, "Autoapproved for B role.");
  EXPECT_EQ(rt->AutoEntries[1].status, 1);  // nothing left on the last level: approved
  // When a delegate acts, the entry's comment names him and those he stands in for instead of the
  // role. Entries pile up across calls, hence index 2.
  rt->ApprovedByDelegatedUser = true;
  rt->DelegatedUsers = "bob";
  rt->WRoles = "A,C";
  rt->AutoForwardRoles("B", "pord", "1", 2, 2);
  EXPECT_EQ(rt->AutoEntries[2].comments, "Forwarded by ann for bob");
}

TEST_F(LevelsTest, CustomRolesOfALevel) {
  // Role A has two holders, so the custom query returns it twice; the expected "A,B" shows that
  // repeats are folded.
  db->Exec("insert into znuserlevelgroups values ('a', 'A', null, null), ('b', 'B', null, null), ('a2', 'A', null, "
           "null)");
  EXPECT_EQ(rt->GetCustomRoles("A,B"), "A,B");  // no custom query
  ctx->gf().AppVars = std::vector<std::string>{"m_workflow=x"};
  parser->RegisterVar("m_workflow", 'c',
                      "select usergroup from znuserlevelgroups where usergroup in (:to_role) order by username");
  // Naming the variable here switches the custom query on. The roles passed in take the place of
  // :to_role, so a role without holders, such as Q, yields an empty string and not the input.
  rt->identifylist = {"custom"};
  EXPECT_EQ(rt->GetCustomRoles("A,B"), "A,B");
  EXPECT_TRUE(rt->CustomList);
  EXPECT_EQ(rt->GetCustomRoles("B"), "B");
  EXPECT_EQ(rt->GetCustomRoles("Q"), "");
}

}  // namespace
}  // namespace qrv::test
