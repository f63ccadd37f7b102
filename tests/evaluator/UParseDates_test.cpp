// Day counts and integer functions.
#include <gtest/gtest.h>

#include "EvalFixture.h"

namespace qrv {
namespace {

class DatesTest : public ::testing::Test {
 protected:
  // A failed evaluation is recorded and the test goes on, so the returned Value means something
  // only when no failure was reported.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
};

TEST_F(DatesTest, Catalogue) {
  // Worked numbers: 15 January to 31 March with {f} lets the end day 31 roll on to 1 April, so
  // 3*30 + (1-15) = 76; with {TRUE} the 31 becomes 30, so 2*30 + 15 = 75. 15 to 21 January 2024
  // runs from Monday to Sunday and holds five weekdays, less the 1 given as third argument: 4.
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"days360({31/01/2024}, {31/03/2024}, {t})", "60"},
      {"days360({31/01/2024}, {31/03/2024}, {})", "60"},
      {"days360({15/01/2024}, {31/03/2024}, {f})", "76"},
      {"days360({15/01/2024}, {31/03/2024}, {TRUE})", "75"},
      {"days360({31/03/2024}, {15/01/2024}, {t})", "-75"},
      {"days360({01/02/2024}, {01/03/2024}, {t})", "30"},
      {"networkdays({15/01/2024}, {21/01/2024}, 1, {})", "4"},
      {"networkdays({15/01/2024}, {21/01/2024}, 0, {t})", "5"},
      {"networkdays({21/01/2024}, {15/01/2024}, 2, {})", "-2"},
      {"qrvceil(2.1)", "3"},
      {"qrvceil({-2.1})", "-2"},
      {"qrvceil(4)", "4"},
      {"qrvfloor(2.9)", "2"},
      {"qrvfloor({-2.1})", "-3"},
      {"mod({-7}, 3)", "-1"},
      {"mod(7, 3)", "1"},
      {"mod(7, {-3})", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
  EXPECT_EQ(eval.ExpressionType, 'n');
}

TEST_F(DatesTest, ConversionAndDivisionErrorsFail) {
  for (const char* expr : {"mod(7, 0)", "mod({x}, 3)", "days360({xx}, {31/03/2024}, {t})",
                           "networkdays({15/01/2024}, {21/01/2024}, {1.5}, {})", "qrvceil({a})"})
    EXPECT_FALSE(eval.Evaluate(expr)) << expr;
  EXPECT_FALSE(eval.Evaluate("qrvceil(1e12)"));
}

TEST_F(DatesTest, Isnumeral) {
  EXPECT_TRUE(eval.Isnumeral("12.50"));
  EXPECT_TRUE(eval.Isnumeral("-3"));
  EXPECT_TRUE(eval.Isnumeral(""));
  EXPECT_FALSE(eval.Isnumeral("1e5"));
  EXPECT_FALSE(eval.Isnumeral("1,000"));
  // These two bytes are the UTF-8 form of the one-half sign: numeric in Unicode, yet no digit.
  EXPECT_FALSE(eval.Isnumeral("\xC2\xBD"));
}

}  // namespace
}  // namespace qrv
