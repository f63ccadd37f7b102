/*
 * Runs small scripts, given as lists of lines, through EvalExps and checks the variables they
 * leave behind. Variables outlive a run within one test, so a later script can see or overwrite
 * what an earlier one set. A script that stops early does so by an exception, whose text the tests
 * compare or check for being non-empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "EvalFixture.h"

namespace qrv {
namespace {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from sharing one log file.
    logFile = (std::filesystem::temp_directory_path() /
               ("uparse_script_" + std::to_string(::getpid()) + ".txt")).string();
    provider.gf().DoDebug->Qrv_logfname = logFile;
  }
  void TearDown() override { std::filesystem::remove(logFile); }

  // The lines move into the fixture, so the pointer handed to EvalExps stays valid after the call.
  void Run(std::vector<std::string> lines) {
    script = std::move(lines);
    eval.EvalExps(&script);
  }
  // Returns the text of the exception that stopped the script. A script that runs to its end is
  // recorded as a failure and gives an empty string.
  std::string RunError(std::vector<std::string> lines) {
    try {
      Run(std::move(lines));
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "the script did not stop";
    return {};
  }

  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
  std::vector<std::string> script;
  std::string logFile;
};

TEST_F(ScriptTest, IfElse) {
  Run({"x := 1", "if x = 1", "  y := 2", "else", "  y := 3", "end"});
  EXPECT_EQ(eval.GetVarValue("y"), "2");
  Run({"x := 0", "if x = 1", "  y := 2", "else", "  y := 3", "end"});
  EXPECT_EQ(eval.GetVarValue("y"), "3");
  // Both elseif conditions hold, but only the first matching branch runs, so z is b and not c.
  Run({"x := 2", "if x = 1", "z := a", "elseif x = 2", "z := b", "elseif x = 2", "z := c", "else",
       "z := d", "end"});
  EXPECT_EQ(eval.GetVarValue("z"), "b");
}

TEST_F(ScriptTest, CommentsEmptyLinesAndStop) {
  Run({"// a comment", "", "a := 1", "{end of script}", "a := 2"});
  EXPECT_EQ(eval.GetVarValue("a"), "1");
  Run({"   ", "b := {x}"});
  EXPECT_EQ(eval.GetVarValue("b"), "x");
}

// The first loop makes three passes and ends with i at 3; the second makes none. The different
// texts for "after" show that each script went on past its own endloop.
TEST_F(ScriptTest, WhileLoops) {
  Run({"i := 0", "while i < 3", "i := i + 1", "endloop", "after := {yes}"});
  EXPECT_EQ(eval.GetVarValue("i"), "3");
  EXPECT_EQ(eval.GetVarValue("after"), "yes");
  Run({"i := 5", "while i < 3", "i := i + 1", "endloop", "after := {again}"});
  EXPECT_EQ(eval.GetVarValue("i"), "5");
  EXPECT_EQ(eval.GetVarValue("after"), "again");
}

TEST_F(ScriptTest, BreakActsEvenInAFalseBlock) {
  Run({"i := 0", "while i < 10", "i := i + 1", "if i = 100", "break", "end", "endloop"});
  EXPECT_EQ(eval.GetVarValue("i"), "1");  // keyword lines act in skipped blocks
  // The break acts on the first pass although i is 1 and not 4; j shows that the script resumes
  // after endloop.
  Run({"i := 0", "while i < 10", "i := i + 1", "if i = 4", "break", "end", "endloop", "j := i"});
  EXPECT_EQ(eval.GetVarValue("j"), "1");
}

// The inner condition is always true, so entering the loop would never end. Its endloop must not
// be mistaken for the end of the if block either.
TEST_F(ScriptTest, WhileInsideASkippedBlockIsPassedOver) {
  Run({"n := 0", "if 1 = 2", "while 1 = 1", "n := n + 1", "endloop", "end", "done := {y}"});
  EXPECT_EQ(eval.GetVarValue("done"), "y");
  EXPECT_EQ(eval.GetVarValue("n"), "0");
}

// A result that starts with "@error*" becomes the exception's text with its prefix kept, and the
// lines after it do not run.
TEST_F(ScriptTest, ErrorResultStopsTheScript) {
  EXPECT_EQ(RunError({"a := 1", "msg := {@error*Customer missing}", "a := 2"}),
            "@error*Customer missing");
  EXPECT_EQ(eval.GetVarValue("a"), "1");
}

// By default a failing line leaves its variable empty and the script goes on; with
// raiseonactionerr set it stops there. The second script uses new names because d and e are kept
// from the first.
TEST_F(ScriptTest, FailingLineUnderBothPolicies) {
  Run({"d := dtoc({not a date})", "e := {next}"});
  EXPECT_EQ(eval.GetVarValue("d"), "");
  EXPECT_EQ(eval.GetVarValue("e"), "next");
  eval.raiseonactionerr = true;
  const std::string message = RunError({"f := dtoc({not a date})", "g := {next}"});
  EXPECT_EQ(message, eval.ErrorMsg);
  EXPECT_FALSE(message.empty());  // the evaluation's own message
  EXPECT_EQ(eval.GetVarValue("g"), "");
}

// raiseonactionerr is left at its default here: the text the host puts in ErrorInActionExecution
// stops the script by itself, though the callback returns normally.
TEST_F(ScriptTest, HostActionErrorAlwaysStops) {
  eval.OnSave = [&](const std::string&) {
    provider.gf().ErrorInActionExecution = "could not save";
    return std::string();
  };
  EXPECT_EQ(RunError({"save({x})", "after := 1"}), "could not save");
  EXPECT_EQ(eval.GetVarValue("after"), "");
}

TEST_F(ScriptTest, AssignmentTypesAndBareExpressions) {
  int calls = 0;
  eval.OnSave = [&](const std::string&) {
    ++calls;
    return std::string("ok");
  };
  Run({"t := {abc}", "n := 2 * 3", "save({x})"});
  // Called for its side effect: it sets LastVarType to the type of the variable it read.
  eval.GetVarValue("t");
  EXPECT_EQ(eval.LastVarType, "c");
  eval.GetVarValue("n");
  EXPECT_EQ(eval.LastVarType, "n");
  EXPECT_EQ(calls, 1);
  // A line without an assignment is evaluated once, and its result is not stored under the line's
  // own text.
  EXPECT_EQ(eval.GetVarValue("save({x})"), "");
}

TEST_F(ScriptTest, EndloopWithoutLoopStops) {
  EXPECT_FALSE(RunError({"endloop"}).empty());
}

TEST_F(ScriptTest, ProgressCallback) {
  std::vector<std::string> progress;
  eval.SetProgress = [&](const std::string& s) { progress.push_back(s); };
  Run({"a := 1", "// c", "b := 2"});
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0], "Evaluating Line 0");
  EXPECT_EQ(progress[1], "");
  EXPECT_EQ(progress[2], "Evaluating Line 2");
}

}  // namespace
}  // namespace qrv
