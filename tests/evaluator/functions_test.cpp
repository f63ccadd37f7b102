/*
 * Checks the built-in functions one expression at a time, with a fixed clock and a log file that
 * belongs to the running test. The provider's debug object writes to that file, so a test can tell
 * a plain result from one where a function fell back to a default and logged why. Other tests look
 * at failures that end the evaluation, at the arguments host events receive, and at subclasses
 * that override CallFunction and work on the result after the base has run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "EvalFixture.h"
#include "platform/uFormatSettings.h"

namespace qrv {
namespace {

class FunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time from writing to each
    // other's log.
    logFile = (std::filesystem::temp_directory_path() /
               ("uparse_log_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                  .string();
    // A file left by an earlier run would add its lines to the ones counted here.
    std::filesystem::remove(logFile);
    provider.gf().DoDebug->Qrv_logfname = logFile;
    // Fixes now at 17 May 2024, 09:30, so that date(), time() and the fallback of ctod have exact
    // values to compare with.
    provider.gf().SetClock([] { return EncodeDate(2024, 5, 17) + EncodeTime(9, 30, 0); });
  }
  void TearDown() override { std::filesystem::remove(logFile); }

  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  // Returns the lines that are not blank. A file that was never created gives an empty list, so
  // "nothing logged" needs no separate check.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(logFile);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
    return lines;
  }

  // Must stay above eval, which is built with its address.
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
  std::string logFile;
};

struct Case {
  const char* expr;
  const char* value;
};

TEST_F(FunctionsTest, Catalogue) {
  // An empty condition counts as true for iif, while 0 does not. val reads brackets as a minus
  // sign and drops the thousands comma: (1,234.5) is -1234.5. Replacement goes from the left
  // without overlap, so {aaa} with {aa} replaced by {b} is "ba", and an empty search text changes
  // nothing. getlength counts characters, not bytes: {héllo} is 5.
  const Case cases[] = {
      {"UPPER({abc})", "ABC"},
      {"upper({abc})", "ABC"},
      {"upper({é})", "é"},
      {"lower({AbC})", "abc"},
      {"power(2, 0.5)", "1.4142"},
      {"abs({-2.5})", "2.5"},
      {"val({(1,234.5)})", "-1234.5"},
      {"val()", "0"},
      {"iif(, {a}, {b})", "a"},
      {"iif(0, {a}, {b})", "b"},
      {"iif(1 > 2, {in}, {out})", "out"},
      {"findandreplace({a-b-c}, {-}, {+})", "a+b+c"},
      {"findandreplace({aaa}, {aa}, {b})", "ba"},
      {"findandreplace({abc}, {}, {x})", "abc"},
      {"extractnum({Rs. 1,234.50})", "."},
      {"extractnum({abc 12.5 kg})", "12.5"},
      {"formatdatetime({yyyy-mm-dd}, {15/03/2024})", "2024-03-15"},
      {"getlength({})", "0"},
      {"getlength({héllo})", "5"},
      {"convertmd5({})", "d41d8cd98f00b204e9800998ecf8427e"},
      {"convertmd5({abc})", "900150983cd24fb0d6963f7d28e17f72"},
      {"convertmd5({message digest})", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"trim({  a b  })", "a b"},
      {"trimspace({ a b c })", "abc"},
      {"save({x})", ""},
      {"buildtreelink({x})", ""},
      {"isempty({ null })", "T"},
      {"isemptyvalue({/  /}, {d})", "T"},
      {"makedate(15, 3, 2024)", "15/03/2024"},
      {"dayofdate({15/03/2024})", "15"},
      {"monthofdate({15/03/2024})", "3"},
      {"yearofdate({15/03/2024})", "2024"},
      {"date()", "17/05/2024"},
      {"time()", "09:30:00"},
      {"str({1.50})", "1.5"},
      {"eval({2*3})", "6"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
  // None of the cases above may log, not even those with empty or missing arguments such as val().
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(FunctionsTest, NumberStringAndDateMethods) {
  // timeelapsed writes hours, a point and two-digit minutes, less a trailing zero: 2 h 5 min is
  // 2.05, 2 h 50 min is 2.5, and a day and an hour is 25. addtomonth keeps to the last day of a
  // shorter month, so 31 January plus one month is 28 or 29 February. substr counts from 1, takes
  // 0 as 1 and cuts a length that runs past the end: position 5 of {abcdef} for 10 gives "ef".
  const Case cases[] = {
      {"round(2.345, 2)", "2.35"},
      {"round({-2.346}, 2)", "-2.34"},
      {"round(5, 2)", "5"},
      {"round(0, 2)", "0"},
      {"rnd(12.37, 5)", "12.4"},
      {"rnd(12.36, 5)", "12.35"},
      {"rnd(12.379, 5)", "12.4"},
      {"stuff({abc}, {X}, 4)", ""},
      {"stuff({abc}, {X}, 1)", "Xabc"},
      {"stuff({abc}, {X}, 0)", "Xabc"},
      {"stuff({abc}, {X}, 2)", "aXbc"},
      {"stuff({abc}, {}, 2)", ""},
      {"substr({null}, 1, 2)", ""},
      {"substr({abcdef}, 2, 3)", "bcd"},
      {"substr({abcdef}, 0, 2)", "ab"},
      {"substr({abcdef}, 7, 2)", ""},
      {"substr({abcdef}, 5, 10)", "ef"},
      {"addtodate({28/02/2024}, 2)", "01/03/2024"},
      {"dayselapsed({10/03/2024}, {15/03/2024})", "5"},
      {"dayselapsed({15/03/2024}, {10/03/2024})", "-5"},
      {"timeelapsed({15/03/2024 10:00:00}, {15/03/2024 12:05:00})", "2.05"},
      {"timeelapsed({15/03/2024 10:00:00}, {15/03/2024 12:50:00})", "2.5"},
      {"timeelapsed({15/03/2024 10:00:00}, {16/03/2024 11:00:00})", "25"},
      {"addtotime({10:00}, 2)", ""},
      {"addtomonth({31/01/2023}, 1)", "28/02/2023"},
      {"addtomonth({31/01/2024}, 1)", "29/02/2024"},
      {"addtomonth({31/03/2023}, 1)", "30/04/2023"},
      {"addtomonth({15/03/2023}, {-3})", "15/12/2022"},
      {"lastdayofmonth({10/02/2024})", "29/02/2024"},
      {"lastdayofmonth({10/02/2023})", "28/02/2023"},
      {"validencodedate(2023, 4, 31)", "30/04/2023"},
      {"mandy({15/03/2024})", "Mar 2024"},
      {"cmonthyear({15/03/2024})", "March 2024"},
      {"dtoc({15/03/2024 10:30:00})", "15/03/2024"},
      {"ctod({ 15/03/2024 })", "15/03/2024"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
}

TEST_F(FunctionsTest, FallBacksLogOneLineEach) {
  struct FallBack {
    const char* expr;
    const char* value;
    // The start of the expected log line, naming the routine that fell back; the rest of the line
    // is not checked.
    const char* tag;
  };
  // These inputs cannot be used, yet the evaluation succeeds with a default that depends on the
  // function: empty for makedate, the clock's date for ctod, 01/01/1990 for addtodate and 0 for
  // the numeric ones.
  const FallBack cases[] = {
      {"makedate(31, 2, 2024)", "", "\\uParse\\CallFunction - "},
      {"val({12 kg})", "0", "\\uParse\\CallFunction - "},
      {"addtodate({nodate}, 2)", "01/01/1990", "\\uParse\\CallFunction - "},
      {"ctod({garbage})", "17/05/2024", "\\uParse\\CTOD - "},
      {"dayselapsed({x}, {15/03/2024})", "0", "\\uParse\\DaysElapsed - "},
      {"timeelapsed({x}, {15/03/2024})", "0", "\\uParse\\TimeElapsed - "},
      {"power({-8}, 0.5)", "0", "\\uParse\\EvaluatePower - "},
      {"{12x} * 2", "0", "\\uParse\\Val - "},
  };
  for (const FallBack& c : cases) {
    // Starts each case without a log, so that the single line expected below comes from this
    // expression.
    std::filesystem::remove(logFile);
    EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    const auto lines = LogLines();
    // Has to stop the test on a mismatch, since the next check reads lines[0].
    ASSERT_EQ(lines.size(), 1u) << c.expr;
    // rfind from position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(lines[0].rfind(c.tag, 0), 0u) << lines[0];
  }
}

TEST_F(FunctionsTest, ConversionFailuresFailTheEvaluation) {
  // Unlike the fallbacks above, these make Evaluate return false. makedate shows the difference:
  // 31 February is made of numbers and gives an empty value, but a day of "x" is no number and
  // fails.
  const char* failing[] = {"makedate(x, 2, 2024)", "dtoc({not a date})", "round({x}, 2)",
                           "regvar({z}, {}, {5})"};
  // Registered for the comparison after the loop, where d as the last operand makes it one of
  // dates.
  eval.RegisterVar("d", 'd', "01/01/2024");
  for (const char* expr : failing) EXPECT_FALSE(eval.Evaluate(expr)) << expr;
  EXPECT_FALSE(eval.Evaluate("{xx} < d"));  // compared as dates: {xx} is no date
  // The kind comes from the last typed operand: text here, so "/" gives no result.
  EXPECT_EQ(Eval("10 / {abc}"), "");
  // val is stricter with the same text: it gives 0 and logs a line.
  EXPECT_EQ(Eval("{12 kg} * 2"), "24");  // a number is read up to its first blank
}

TEST_F(FunctionsTest, RegVarAndIsVarEmpty) {
  // regvar works by its effect and gives an empty value itself. The type {number} is stored as n,
  // the comma is dropped from 1,500, and Total is found again as total.
  EXPECT_EQ(Eval("regvar({Total}, {number}, {1,500})"), "");
  EXPECT_EQ(eval.GetVarValue("total"), "1500");
  EXPECT_EQ(eval.LastVarType, "n");
  // The argument is the variable's name as text, not its value; a name that was never registered
  // counts as empty, as the next line shows.
  EXPECT_EQ(Eval("isvarempty({total})"), "F");
  EXPECT_EQ(Eval("isvarempty({nosuch})"), "T");
}

TEST_F(FunctionsTest, SubclassFunctionOfABuiltInNameRunsAfterIt) {
  // sqlregvar of the base evaluator does nothing without a database; the subclass's own runs.
  struct Library : TEVAL {
    using TEVAL::TEVAL;
    void CallFunction(const std::string& FName, TParamArray& A, int n, std::string& r) override {
      r.clear();
      TEVAL::CallFunction(FName, A, n, r);
      // Comes after the base call, so this value replaces whatever the base left in r.
      if (FName == "sqlregvar") r = "own";
    }
  };
  Library lib(&provider);
  ASSERT_TRUE(lib.Evaluate("sqlregvar({select 1}, {t})"));
  EXPECT_EQ(lib.Value, "own");
}

TEST_F(FunctionsTest, HostEventsGetTheirArgumentsInOrder) {
  // Each handler writes the arguments it got here, joined in order, so a swapped or lost one
  // changes the text.
  std::string seen;
  eval.OnOpenTstruct = [&](const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d) {
    seen = a + "|" + b + "|" + c + "|" + d;
    return std::string("opened");
  };
  eval.OnPdf = [&](const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e, const std::string& f,
                   const std::string& g) {
    seen = a + b + c + d + e + f + g;
    return std::string("pdf");
  };
  // This event returns its value through r rather than as a return value, and the expression still
  // receives it.
  eval.OnSQLGet = [&](const std::string& q, const std::string& f, std::string& r) { r = q + "." + f; };
  // Returns nothing, so the call's value is empty and only seen shows that the handler ran.
  eval.OnDownLoadAttachment = [&](const std::string& a, const std::string&, const std::string&,
                                  const std::string& d) { seen = a + d; };
  EXPECT_EQ(Eval("opentstruct({inv}, {t}, {F}, {a=1})"), "opened");
  EXPECT_EQ(seen, "inv|t|F|a=1");
  EXPECT_EQ(Eval("pdf(1,2,3,4,5,6,7)"), "pdf");
  EXPECT_EQ(seen, "1234567");
  EXPECT_EQ(Eval("sqlget({q}, {code})"), "q.code");
  EXPECT_EQ(Eval("downloadattachment({t}, 2, 3, {p})"), "");
  EXPECT_EQ(seen, "tp");
  // The owner's own named queries take over firesql and findrecord.
  eval.OnFireSQL = [&](const std::string& q, const std::string& sql) { seen = q + ":" + sql; };
  eval.OnFindRecord = [&](const std::string& q, const std::string& f, const std::string& v,
                          std::string& found) { found = q + f + v; };
  EXPECT_EQ(Eval("firesql({q}, {select 1})"), "");
  EXPECT_EQ(seen, "q:select 1");
  EXPECT_EQ(Eval("findrecord({q}, {code}, {A1})"), "qcodeA1");
  EXPECT_TRUE(eval.QueryList.empty());
}

TEST_F(FunctionsTest, SubclassResultWinsAndFirstRegistrationWins) {
  struct Library : TEVAL {
    explicit Library(TEvalProvider* p) : TEVAL(p) {
      // The 'n' here is ignored: upper keeps its first type, which the ExpressionType check below
      // sees as 'c'.
      RegisterFnc("upper", 'n');  // a second registration of a known name changes nothing
      RegisterFnc("greet", 'c');
    }
    void CallFunction(const std::string& FName, TParamArray& A, int n, std::string& r) override {
      r.clear();
      TEVAL::CallFunction(FName, A, n, r);
      // The base has already put its result in r, so the subclass can build on it: "X" becomes
      // "own:X".
      if (FName == "upper") r = "own:" + r;
      // The base has no greet of its own, so the value comes from this line alone.
      if (FName == "greet") r = "hello " + A[1];
    }
  };
  Library lib(&provider);
  ASSERT_TRUE(lib.Evaluate("upper({x})"));
  EXPECT_EQ(lib.Value, "own:X");
  EXPECT_EQ(lib.ExpressionType, 'c');
  ASSERT_TRUE(lib.Evaluate("greet({bob})"));
  EXPECT_EQ(lib.Value, "hello bob");
}

}  // namespace
}  // namespace qrv
