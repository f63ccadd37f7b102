// Approvers of a level on a real PostgreSQL database: users of roles by date and activity,
// the custom approver query, delegations and the identity match.
#include <algorithm>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

// Runs the approver lookup of TWorkflowRuntime against real tables and checks who comes back. The
// fixture's SetUp fills users a to h, whose flags and group dates sit on the edges of the lookup,
// then builds an evaluator and hands it to the runtime. The tests steer a lookup through the
// runtime's public fields, such as identifylist and bMndtry, and through variables registered with
// the evaluator. GetRoleUsers writes its result into the caller's list and, on request, into
// WRoles. Lists are sorted before comparison where their order is not part of the check.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct ApproversTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    // The base SetUp can return without a context; the lines below dereference it.
    if (!ctx) return;
    evalProvider = std::make_unique<TDBEvalProvider>(ctx->dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), ctx->dbm.get());
    // user, actflag, group, start and end of the group row (days from today; "null" open)
    for (const auto& [user, flag, group, start, end] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
             {"a", "'t'", "A", "null", "null"},
             {"b", "'T'", "A", "current_date - 3", "current_date + 3"},
             {"c", "null", "A", "null", "current_date"},
             {"d", "''", "B", "current_date", "null"},
             {"e", "'F'", "A", "null", "null"},
             {"f", "'x'", "A", "null", "null"},
             {"g", "'t'", "A", "null", "current_date - 1"},
             {"h", "'t'", "A", "current_date + 1", "null"}}) {
      // The flag brings its own SQL quotes, so that null can be told from the empty string.
      db->Exec("insert into znusers (username, actflag) values ('" + user + "', " + flag + ")");
      // The dates go in unquoted as SQL expressions, so the server computes them from its own
      // current day.
      db->Exec("insert into znuserlevelgroups values ('" + user + "', '" + group + "', " + start + ", " + end + ")");
    }
    rt = std::make_unique<TWorkflowRuntime>(ctx->provider.get());
    rt->SetParser(parser.get());
  }
  // Both dates are SQL expressions too; the default null leaves that end of the delegation open.
  void Delegate(const std::string& from, const std::string& to, const std::string& fromdate = "null",
                const std::string& todate = "null") {
    db->Exec("insert into zndelegateusers values ('" + from + "', '" + to + "', " + fromdate + ", " + todate + ")");
  }
  // The runtime gets the parser, and the parser the provider, as raw pointers. Members are
  // destroyed in reverse order, so this declaration order lets each user go before what it points
  // to.
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
};

TEST_F(ApproversTest, UsersOfRolesAreActiveAndHoldTheRoleToday) {
  // The stale entry shows that the lookup replaces the list instead of appending to it.
  std::vector<std::string> list{"stale"};
  rt->GetRoleUsers("A,B", list, true);
  // Both ends of a membership count: c's ends today and d's starts today. A null or empty flag is
  // active, while F and x are not; g ended yesterday and h starts tomorrow.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> roles;
  // Splits WRoles at its commas. For "A,B" s is 0, then 2, then 4, which is past the size 3 and
  // ends the loop.
  for (size_t s = 0, e; s <= rt->WRoles.size(); s = e + 1) {
    e = rt->WRoles.find(',', s);
    if (e == std::string::npos) e = rt->WRoles.size();
    roles.push_back(rt->WRoles.substr(s, e - s));
  }
  EXPECT_EQ(Sorted(roles), (std::vector<std::string>{"A", "B"}));
  // With false as the last argument the lookup leaves WRoles alone.
  rt->WRoles = "kept";
  rt->GetRoleUsers("B,,A", list, false);
  // The empty item ends the role list: A after it is not looked up, so a, b and c are missing.
  EXPECT_EQ(list, std::vector<std::string>{"d"});
  EXPECT_EQ(rt->WRoles, "kept");
  rt->GetRoleUsers("", list, true);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(rt->WRoles, "");
  rt->GetRoleUsers("x') or ('1'='1", list, false);
  EXPECT_TRUE(list.empty());
}

TEST_F(ApproversTest, IdentityColumnsNarrowTheBuiltInLookup) {
  db->Exec("alter table znusers add branch varchar(20)");
  db->Exec("update znusers set branch = 'N' where username in ('a', 'd')");
  // Branch in the list finds this variable and the column whatever the case; a and d carry its
  // value N.
  parser->RegisterVar("branch", 'c', "N");
  // The other three entries drop nobody: nocolumn is no column of the table, and custom has no
  // query variable to run here.
  rt->identifylist = {"ReportingTo", "Branch", "custom", "nocolumn"};
  std::vector<std::string> list;
  rt->GetRoleUsers("A,B", list, false);
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a", "d"}));
  rt->identifylist = {"bad name"};
  // A name that cannot be a plain column name is an error, unlike a well-formed name without a
  // column.
  EXPECT_THROW(rt->GetRoleUsers("A", list, false), EDatabaseError);
}

TEST_F(ApproversTest, CustomApproverQueryGetsTheRolesAndVariables) {
  ctx->gf().AppVars = std::vector<std::string>{"m_workflow=x"};
  // The variable's value is the query itself. It tests neither dates nor activity, so its result
  // differs visibly from the built-in lookup.
  parser->RegisterVar("m_workflow", 'c',
                      "select username, usergroup from znuserlevelgroups where (usergroup in (:to_role) or usergroup "
                      "in (:grp)) and username <> :skip");
  parser->RegisterVar("skip", 'c', "a");
  std::vector<std::string> trace;
  ctx->gf().DoDebug->Msg = [&trace](const std::string& l) { trace.push_back(l); };
  std::vector<std::string> list;
  rt->GetRoleUsers("A", list, false);  // without "custom" the built-in lookup runs
  EXPECT_FALSE(rt->CustomList);
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a", "b", "c"}));
  rt->identifylist = {"Custom"};
  rt->GetRoleUsers("B", list, true);
  EXPECT_TRUE(rt->CustomList);
  EXPECT_EQ(list, std::vector<std::string>{"d"});
  EXPECT_EQ(rt->WRoles, "B");
  // The role list reaches the query as a quoted list in parentheses, ready to follow "in".
  EXPECT_NE(std::find(trace.begin(), trace.end(), "grp = ('B')"), trace.end());
  rt->GetRoleUsers("A", list, false);
  // The flags and dates that hide e, f, g and h from the built-in lookup do not matter here; a is
  // left out by :skip.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"b", "c", "e", "f", "g", "h"}));
}

TEST_F(ApproversTest, DelegatorsLeaveAMandatoryLevel) {
  rt->FUsername = "alice";
  Delegate("b", "alice", "current_date - 1", "current_date");
  Delegate("d", "alice", "null", "current_date - 1");  // expired
  // The next three fields are the state the removal works from: a mandatory level, the delegators'
  // names and the request to check them.
  rt->bMndtry = true;
  rt->DelegatedUsers = "b";
  rt->ChkDelegateUser = true;
  std::vector<std::string> list;
  rt->GetRoleUsers("A,B", list, true);
  // b goes because he delegated to alice; d stays, his delegation having ended yesterday.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(rt->ApprovedByDelegatedUser);
  EXPECT_FALSE(rt->ChkDelegateUser);
  // b held A, so that role counts as done and B is left, although a and c remain in the list.
  EXPECT_EQ(rt->WRoles, "B");
  // Once per call; without rebuilding a delegator among the approvers empties the list.
  rt->GetRoleUsers("A", list, false);
  // a, b and c: the first call cleared ChkDelegateUser, so b is no longer taken out.
  EXPECT_EQ(list.size(), 3u);
  rt->RemoveDelegatorApprovers(list, false);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(rt->ApprovedByDelegatedUser);
}

TEST_F(ApproversTest, DelegationChains) {
  Delegate("a", "b");
  Delegate("b", "c", "current_date", "current_date + 1");
  Delegate("x", "x");
  Delegate("old", "c", "null", "current_date - 1");
  // The chain is followed beyond the direct delegator, nearest first: b gave to c, and a gave to
  // b. The expired row of old adds nothing.
  EXPECT_EQ(rt->getdelegationusers("c", "ToUser"), "b,a");
  EXPECT_EQ(rt->getdelegationusers("a", "FromUser"), "b,c");
  // A user who delegated to himself is named once and the walk ends there.
  EXPECT_EQ(rt->getdelegationusers("x", "ToUser"), "x");
  EXPECT_EQ(rt->getdelegationusers("old", "FromUser"), "");
  // The second argument names a column, and other text raises an error.
  EXPECT_THROW(rt->getdelegationusers("a", "touser or 1=1"), EDatabaseError);
}

TEST_F(ApproversTest, IdentityMatchOnTheUsersTable) {
  TWorkflow wf(ctx->provider.get());
  wf.AddUserFields({"dept"}, {"c"}, {"20"});
  db->Exec("insert into znattachworkflow (wkid, transid) values ('WK1', 'pord')");
  // The identity fields are read for the form, so its workflow row has to be there before.
  rt->SetTransid("pord");
  ASSERT_EQ(rt->UserIdentity(), (std::vector<std::string>{"ReportingTo", "dept"}));
  db->Exec("insert into znusers (username, reportingto, dept) values ('u', 'm1,m4', 'S'), ('m1', 'boss', 'S'), "
           "('m2', 'boss', 'S'), ('m3', '', 'X,S'), ('m4', 'boss', 'T')");
  std::vector<std::string> list{"m1", "m2", "m4"};
  rt->checkmatcriteria(list, "u", {"ReportingTo"}, "approve");
  EXPECT_EQ(list, std::vector<std::string>{});  // u reports to "m1,m4", no single row
  db->Exec("update znusers set reportingto = 'm1' where username = 'u'");
  list = {"m1", "m2", "m4"};
  rt->checkmatcriteria(list, "u", {"ReportingTo"}, "approve");
  EXPECT_EQ(list, std::vector<std::string>{"m1"});
  // One entry is kept for each remaining approver. It holds dept although the match was on
  // ReportingTo.
  ASSERT_EQ(rt->UserFldData().size(), 1u);
  EXPECT_EQ(rt->UserFldData()[0]->FldData, std::vector<std::string>{"dept=S"});

  // The evaluator's value decides: the column as a comma list holds it.
  db->Exec("update znusers set reportingto = 'm1,m3' where username = 'u'");
  parser->RegisterVar("dept", 'c', "S");
  list = {"m1", "m2", "m3", "m4"};
  rt->checkmatcriteria(list, "u", {"dept"}, "approve");
  // m3 holds "X,S", which contains S; m4 holds T and drops out.
  EXPECT_EQ(list, (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(rt->UserFldData().size(), 3u);
  list = {"m1", "m2", "m3", "m4"};
  rt->checkmatcriteria(list, "u", {"ReportingTo", "dept"}, "approve");
  // Both criteria must hold: m2 has the department but is not in "m1,m3", and m4 fails both.
  EXPECT_EQ(list, (std::vector<std::string>{"m1", "m3"}));
  // The entry reads S although m3, who is kept, has "X,S" in his column.
  EXPECT_EQ(rt->UserFldData()[1]->FldData, std::vector<std::string>{"dept=S"});
  // On a return the candidate's reporting line must name the user.
  db->Exec("update znusers set reportingto = 'u' where username = 'm2'");
  list = {"m1", "m2"};
  rt->checkmatcriteria(list, "u", {"ReportingTo"}, "Return");
  // The direction is reversed here: m2 reports to u, while m1 reports to boss.
  EXPECT_EQ(list, std::vector<std::string>{"m2"});
  EXPECT_EQ(rt->getreportingto("m2"), "u");
  EXPECT_EQ(rt->getreportingto("nobody"), "");
}

}  // namespace
}  // namespace qrv::test
