/*
 * Checks how an evaluator registers, cleans, looks up, copies and tests its variables, along with
 * its number and padding helpers. Each test builds a TEVAL on the fixture's provider, whose
 * session object supplies the built-in and application variables. Tests that depend on session
 * fields therefore set them before they construct the evaluator. A variable is then followed
 * through parallel lists that share the index RegisterVar returns.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"

namespace qrv {
namespace {

// GoogleTest makes a new fixture for each test, so session changes do not leak between tests. gf
// refers into provider and must stay declared after it.
class ValuesTest : public ::testing::Test {
 protected:
  test::SessionOnlyProvider provider;
  TGeneralFunctions& gf = provider.gf();
};

TEST_F(ValuesTest, NumericValuesAreCleanedAndKeepTheirFirstType) {
  TEVAL eval(&provider);
  const int idx = eval.RegisterVar("Amount", 'N', "1,234.50");
  EXPECT_EQ(eval.Varlist[idx], "amount");
  EXPECT_EQ(eval.VarTypeStr[idx], 'n');
  EXPECT_EQ(eval.ValueList[idx], "1234.50");
  // 'T' marks a number that was given as text; empty text is stored as "0" with 'F', so the two
  // zeros stay distinguishable.
  EXPECT_EQ(eval.ZeroValue[idx], 'T');
  // Re-registering keeps the index and the first type letter, and changes the value.
  EXPECT_EQ(eval.RegisterVar("AMOUNT", 'c', "abc"), idx);
  EXPECT_EQ(eval.VarTypeStr[idx], 'n');
  EXPECT_EQ(eval.ValueList[idx], "abc");  // cleaned by the letter given, not the stored one
  // An empty name registers nothing; the -1 returned is an index that SetVarValue ignores.
  EXPECT_EQ(eval.RegisterVar("", 'c', "x"), -1);
}

TEST_F(ValuesTest, EmptyNumberIsZeroNotGiven) {
  TEVAL eval(&provider);
  const int idx = eval.RegisterVar("qty", 'n', "");
  EXPECT_EQ(eval.ValueList[idx], "0");
  EXPECT_EQ(eval.ZeroValue[idx], 'F');
  EXPECT_EQ(eval.IsVarEmpty("qty"), "T");
  eval.SetVarValue(idx, 'n', "5");
  EXPECT_EQ(eval.IsVarEmpty("qty"), "F");
  eval.SetVarValue(idx, 'n', "0");
  EXPECT_EQ(eval.IsVarEmpty("qty"), "T");  // the flag stays "F"
  EXPECT_EQ(eval.IsVarEmpty("nosuch"), "T");
  eval.SetVarValue(-1, 'n', "5");  // does nothing
}

TEST_F(ValuesTest, LookupIgnoresCase) {
  gf.username = "alice";
  TEVAL eval(&provider);
  EXPECT_EQ(eval.GetVarValue("USERNAME"), "alice");
  // GetVarValue leaves the type letter behind as a side effect, and an unknown name clears it, so
  // it has to be read before the next lookup.
  EXPECT_EQ(eval.LastVarType, "c");
  EXPECT_EQ(eval.GetVarValue("nosuch"), "");
  EXPECT_EQ(eval.LastVarType, "");
  EXPECT_NE(eval.FindFunction("UPPER"), nullptr);
  EXPECT_EQ(eval.FindFunction("upper")->FType, 'c');
  EXPECT_EQ(eval.FindFunction("nosuch"), nullptr);
}

TEST_F(ValuesTest, EmptinessTests) {
  TEVAL eval(&provider);
  EXPECT_EQ(eval.IsEmptyValue("  NULL ", "c"), "T");
  EXPECT_EQ(eval.IsEmptyValue("/  /", "D"), "T");
  // Judged by its text alone, 0 is a value. IsVarEmpty can still call a stored 0 empty.
  EXPECT_EQ(eval.IsEmptyValue("0", "n"), "F");
  EXPECT_EQ(eval.IsEmpty("   "), "T");
  EXPECT_EQ(eval.IsEmpty("x"), "F");
}

TEST_F(ValuesTest, BuiltInVariablesThenApplicationVariables) {
  gf.companyname = "acme";
  gf.SesCount = 7;
  gf.IsService = true;
  gf.AppVars = std::vector<std::string>{"rate=1,200.5", "region=North", "qrv_datemode=1"};
  gf.AppVarTypes = "n";
  TEVAL eval(&provider);
  const char* builtins[] = {"approvalno", "recordid", "approvalstatus", "companyname", "username",
                            "usergroup", "usergroupno", "groupno", "userroles", "usercategory",
                            "userdepartment", "dbrep", "crrep", "fennicpath", "zantorpath",
                            "connectionname", "_maincurr", "_subcurr", "_currdecimal", "finyrst",
                            "finyred", "afinyrst", "afinyred", "basecurrencyid", "_millions",
                            "_connectno", "siteno", "qrv_timezone", "qrv_language", "qrv_datemode",
                            "qrv_service", "qrv_md5pwd"};
  // 32 built-ins plus rate and region make 34; qrv_datemode reuses its built-in index. The
  // assertion stops the test before the loop could index past the end.
  ASSERT_GE(eval.Varlist.size(), 34u);
  for (size_t i = 0; i < std::size(builtins); ++i) EXPECT_EQ(eval.Varlist[i], builtins[i]) << i;
  EXPECT_EQ(eval.GetVarValue("companyname"), "acme");
  EXPECT_EQ(eval.GetVarValue("_connectno"), "7");
  EXPECT_EQ(eval.GetVarValue("qrv_service"), "T");
  // Day 0 of the TDateTime count, shown because the test sets no year start.
  EXPECT_EQ(eval.GetVarValue("finyrst"), "30/12/1899");
  EXPECT_EQ(eval.Varlist[32], "rate");
  EXPECT_EQ(eval.GetVarValue("rate"), "1200.5");
  EXPECT_EQ(eval.LastVarType, "n");
  eval.GetVarValue("region");
  EXPECT_EQ(eval.LastVarType, "c");  // AppVarTypes is shorter than the list
  // qrv_datemode is a built-in registered first, so the application line only sets its value.
  EXPECT_EQ(gf.datemode, "8907mode");
}

TEST_F(ValuesTest, CommaDecimalSeparatorDropsThePoint) {
  gf.LocDecimalSeparator = ',';
  gf.LocThousandSeparator = '.';
  TEVAL eval(&provider);
  const int idx = eval.RegisterVar("x", 'n', "12.5");
  // The point is the thousand separator here, so it is dropped and 12.5 becomes 125.
  EXPECT_EQ(eval.ValueList[idx], "125");
  EXPECT_EQ(eval.GetNumber("Rs. 1,234.50"), "1,23450");
}

TEST_F(ValuesTest, AssignCopiesVariablesOnly) {
  TEVAL main(&provider);
  main.RegisterVar("total", 'n', "10");
  test::SessionOnlyProvider other;
  TEVAL worker(&other);
  worker.RegisterVar("own", 'c', "x");
  // Assign replaces the whole list, so "own" disappears; a null source leaves the list as it was.
  worker.Assign(&main);
  EXPECT_EQ(worker.GetVarValue("total"), "10");
  EXPECT_EQ(worker.GetVarValue("own"), "");
  EXPECT_EQ(worker.Varlist.size(), main.Varlist.size());
  ASSERT_TRUE(worker.Evaluate("total * 2"));
  EXPECT_EQ(worker.Value, "20");
  worker.Assign(nullptr);
  EXPECT_EQ(worker.GetVarValue("total"), "10");
}

TEST_F(ValuesTest, NumberDigitsAndPads) {
  TEVAL eval(&provider);
  // The point of "Rs." survives because it is the decimal separator; only the comma is dropped.
  EXPECT_EQ(eval.GetNumber("Rs. 1,234.50"), ".1234.50");
  // A text longer than the width is returned whole, not cut.
  EXPECT_EQ(TEVAL::Lpad("abc", 2, '0'), "abc");
  EXPECT_EQ(TEVAL::Lpad("7", 3, '0'), "007");
  EXPECT_EQ(TEVAL::Rpad("7", 3, '\0'), "7  ");
}

TEST_F(ValuesTest, VarsUsedInExprListsOccurrencesInOrder) {
  TEVAL eval(&provider);
  // Text in braces is a literal and is skipped, and f and c are not in the given list, which
  // leaves a, b, a and the b inside the call.
  EXPECT_EQ(eval.VarsUsedInExpr(" a + b*a + {a} + f(b, c)", {"a", "b"}), "a,b,a,b,");
  EXPECT_EQ(eval.VarsUsedInExpr("{a + b}", {"a", "b"}), "");
}

TEST_F(ValuesTest, WebServiceParameterMode) {
  gf.MobileWSFlag = true;
  TEVAL eval(&provider);
  // Names listed here are accepted without being registered, and Evaluate files ParamName under
  // them in Dict. A name that is neither listed nor registered fails.
  eval.slParams = {"pcode"};
  eval.ParamName = "p1";
  eval.RegisterVar("qty", 'n', "2");
  ASSERT_TRUE(eval.Evaluate("pcode + qty + 12"));
  EXPECT_EQ(eval.Dict.at("pcode"), "p1");
  EXPECT_FALSE(eval.Evaluate("other + 1"));
  EXPECT_EQ(eval.ErrorMsg, "other is not defined");
  EXPECT_GE(eval.Prepare("other + 1"), 0);  // never tested while preparing
}

}  // namespace
}  // namespace qrv
