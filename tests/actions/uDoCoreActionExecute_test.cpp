// The action interpreter and the task dispatcher on real PostgreSQL.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "actions/ActionTestEnv.h"
#include "support/MemoryCap.h"
#include "platform/uPaths.h"
#include "platform/uStringGrid.h"
#include "evaluator/uEvalDBProvider.h"

namespace qrv {
namespace {

using test::ActionPgTest;
using Strings = std::vector<std::string>;

class InterpreterTest : public ActionPgTest {};

TEST_F(InterpreterTest, ElseifRunsItsTasksTheElseNotAndAfterEndAllRun) {
  Load("branches.xml");
  act->CoreParser->RegisterVar("v", 'c', "yes");
  EXPECT_EQ(act->Execute(), "after");
  EXPECT_EQ(CommandValues("refresh"), (Strings{"elseif", "after"}));
  EXPECT_EQ(gf().execActName, "") << "named only while the action runs";
  EXPECT_EQ(TraceCount("Starting Action Execution - branches"), 1);
  EXPECT_EQ(TraceCount("Action Execution over - branches"), 1);

  // The plain if holds: neither the elseif nor the else run.
  act->cmdnode = "{\"command\":[";
  act->CoreParser->RegisterVar("v", 'c', "no");
  EXPECT_EQ(act->Execute(), "after");
  EXPECT_EQ(CommandValues("refresh"), (Strings{"if", "after"}));
  // Neither holds: the else runs.
  act->cmdnode = "{\"command\":[";
  act->CoreParser->RegisterVar("v", 'c', "maybe");
  act->Execute();
  EXPECT_EQ(CommandValues("refresh"), (Strings{"else", "after"}));
}

// An action of 150,000 tasks runs each once, in order, in one walk over its nodes; in a child
// whose processor time is guarded as a hang is.
TEST_F(InterpreterTest, AnActionOfAHundredAndFiftyThousandTasksIsWalkedOnce) {
  constexpr int kTasks = 150'000;
  std::string xml = "<many localnum=\"1\">";
  for (int i = 0; i < kTasks; ++i) {
    const std::string n = "d" + std::to_string(i);
    xml += "<" + n + " op=\"5\" task=\"refresh\"><p><v>" + std::to_string(i) + "</v></p></" + n + ">";
  }
  LoadText(xml + "</many>");
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&] {
        act->Execute();
        const Strings values = CommandValues("refresh");
        return std::to_string(values.size()) + " " + values.front() + " " + values.back();
      },
      60);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "150000 0 149999");
}

TEST_F(InterpreterTest, AndAfterFalseAndOrAfterTrueAreNotEvaluated) {
  Load("skipped.xml");
  act->CoreParser->RegisterVar("v", 'c', "yes");
  EXPECT_EQ(act->Execute(), "or");
  EXPECT_EQ(CommandValues("refresh"), (Strings{"or"}));
  EXPECT_EQ(TraceCount("Evaluating w = probe-and"), 0);
  EXPECT_EQ(TraceCount("Evaluating w = probe-or"), 0);
  EXPECT_EQ(TraceCount("Evaluating v = yes"), 1);
}

TEST_F(InterpreterTest, TextConditionsCompareTexts) {
  TFennicEVAL& p = *act->CoreParser;
  p.RegisterVar("empty", 'c', "");
  p.RegisterVar("ten", 'c', "10");
  p.RegisterVar("name", 'c', "Anna Maria");
  p.RegisterVar("b", 'c', "15");
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"empty = ''", true},           {"unknown = ''", true},       {"ten = ''", false},
      {"ten < 9", true},              {"ten > 9", false},           {"ten <= 10", true},
      {"ten >= 9", false},            {"ten <> 10", false},         {"ten <> 11", true},
      {"name Contains Maria", true},  {"name Contains maria", false}, {"name Not Contains Bob", true},
      {"b Between 10,20", true},      {"b Between 16,20", false},   {"ten Between 10,10", true},
      {"ten", false},                 {"", true},                   {"ten = 10 = 11", true},
  };
  for (const Case& c : cases) {
    XmlNode n = Node("<c op=\"0\"/>");
    SetNodeText(n, c.text);
    EXPECT_EQ(act->EvalCondition(n), c.holds) << c.text;
    EXPECT_EQ(act->GetCResult(n), c.holds) << c.text;
  }
}

TEST_F(InterpreterTest, ExprsetConditionsHoldOnTAndOne) {
  TFennicEVAL& p = *act->CoreParser;
  p.RegisterVar("v", 'c', "yes");
  p.RegisterVar("d", 'd', "05/06/2024");
  EXPECT_TRUE(act->EvalCondition(Node(R"x(<c op="0" exprset="v - iif(v = {yes}, {T}, {F})"/>)x")));
  EXPECT_FALSE(act->EvalCondition(Node(R"x(<c op="0" exprset="v - iif(v = {no}, {T}, {F})"/>)x")));
  // A comparison's own result holds too.
  EXPECT_TRUE(act->EvalCondition(Node(R"x(<c op="0" exprset="v - v = {yes}"/>)x")));
  EXPECT_FALSE(act->EvalCondition(Node(R"x(<c op="0" exprset="v - v = {no}"/>)x")));
  // A date variable's literals are read as dates, the answers {T} and {F} stay answers.
  EXPECT_TRUE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-iif(d > {01/06/2024}, {T}, {F})"/>)x")));
  EXPECT_FALSE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-iif(d > {01/07/2024}, {T}, {F})"/>)x")));
  EXPECT_TRUE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-d > {01/06/2024}"/>)x")));
  EXPECT_FALSE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-d > {01/07/2024}"/>)x")));
  // A date variable's literals are all read as dates (the answers come from variables).
  p.RegisterVar("yes", 'c', "t");
  p.RegisterVar("no", 'c', "F");
  EXPECT_TRUE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-iif(d > {01/06/2024}, yes, no)"/>)x")));
  EXPECT_FALSE(act->EvalCondition(Node(R"x(<c op="0" exprset="d-iif(d > {01/07/2024}, yes, no)"/>)x")));
}

TEST_F(InterpreterTest, BreakOnErrorRaisesTheFailMessage) {
  Load("stops.xml");
  try {
    act->Execute();
    FAIL() << "raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The save could not run");
  }
  EXPECT_EQ(CommandValues("refresh"), (Strings{"first"}));
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\Execute - SaveFromAction is not assigned"), std::string::npos)
      << s->ErrorLog();
  EXPECT_EQ(gf().execActName, "");

  // Without breakonerror the error text itself ends the walk.
  doc.Root().remove_attribute("breakonerror");
  act->cmdnode = "{\"command\":[";
  try {
    act->Execute();
    FAIL() << "raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SaveFromAction is not assigned");
  }
  EXPECT_EQ(CommandValues("refresh"), (Strings{"first"}));
  EXPECT_NE(Messages().find("SaveFromAction is not assigned,"), std::string::npos);
}

TEST_F(InterpreterTest, ExceptionsStopsTheWalkWithoutAnError) {
  Load("stops.xml");
  doc.Root().remove_attribute("breakonerror");
  act->SaveFromAction = [] { return std::string("Exceptions"); };
  EXPECT_EQ(act->Execute(), "Exceptions");
  EXPECT_EQ(CommandValues("refresh"), (Strings{"first"}));
}

TEST_F(InterpreterTest, AnErrorMarkerResultIsCarriedNotRaised) {
  Load("stops.xml");
  doc.Root().remove_attribute("breakonerror");
  doc.Root().remove_child("d2");
  act->SaveFromAction = []() -> std::string { throw std::runtime_error("@error*Customer is blocked"); };
  EXPECT_EQ(act->Execute(), "@error*Customer is blocked");
  EXPECT_NE(Messages().find("@error*Customer is blocked,"), std::string::npos);
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\Execute - @error*Customer is blocked"), std::string::npos);
  EXPECT_EQ(act->Error_msg, "");

  // A later task that runs clears it.
  LoadText(R"(<a localnum="1"><d op="5" task="save"/><e op="5" task="refresh"><p><v>later</v></p></e></a>)");
  EXPECT_EQ(act->Execute(), "later");
}

TEST_F(InterpreterTest, ErrorsOfTheWalkItself) {
  LoadText("<empty/>");
  EXPECT_THROW(act->Execute(), std::runtime_error) << "the first child is read before the count";
  LoadText(R"(<a><x op="five"/></a>)");
  EXPECT_THROW(act->Execute(), std::runtime_error);
  LoadText(R"(<a><x/></a>)");
  EXPECT_THROW(act->Execute(), std::runtime_error);
}

TEST_F(InterpreterTest, EveryWalkRunsAllItsNodesAfterAnOpenTask) {
  gf().userroles = "default";
  Load("opens.xml");
  EXPECT_EQ(act->Execute(), "open,so,pop,");
  EXPECT_TRUE(act->Moved_To_Other_Page);
  EXPECT_TRUE(CommandValues("refresh").empty()) << "the open ends its own walk";
  Load("branches.xml");
  act->CoreParser->RegisterVar("v", 'c', "yes");
  for (int run = 0; run < 2; ++run) {
    act->cmdnode = "{\"command\":[";
    EXPECT_EQ(act->Execute(), "after");
    EXPECT_EQ(CommandValues("refresh"), (Strings{"elseif", "after"})) << run;
  }
}

// ---- Dispatch ---------------------------------------------------------------------------------

class DispatchTest : public ActionPgTest {
 protected:
  // Runs one task node as the single do node of an action.
  std::string Run(const std::string& taskNode) {
    LoadText("<a localnum=\"1\">" + taskNode + "</a>");
    return act->Execute();
  }
};

TEST_F(DispatchTest, KeywordsMatchInAnyCaseButExactly) {
  EXPECT_EQ(Run(R"(<d op="5" task="REFRESH"><p><v>x</v></p></d>)"), "x");
  EXPECT_EQ(act->act, "refresh");
  EXPECT_EQ(act->name, "d");
  EXPECT_EQ(Run(R"(<d op="5" task=" refresh"><p><v>y</v></p></d>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="no such task"/>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="ftp upload/download"/>)"), "") << "without its blank it matches nothing";
  EXPECT_EQ(CommandValues("refresh"), (Strings{"x"}));
  EXPECT_EQ(Run(R"(<d op="5" task="ftp upload/download "/>)"),
            "Provided FTP Details not correct... Please check and try again...");
}

TEST_F(DispatchTest, ThePrintKeywordsReachTheirTasks) {
  // Without a form the print tasks stop before they need a print dispatcher.
  struct Case {
    const char* task;
    const char* result;
    const char* message;
  };
  for (const Case& c : {Case{"pdf", "", "No PDF Template has been selected."},
                        Case{"print form", "opendocument,", "Print form Template should not be left empty"},
                        Case{"preview form", "opendocument,", "Print form Template should not be left empty"},
                        Case{"preview form", "opendocument,", ""}}) {
    act->msgnode.clear();
    const std::string source = *c.message ? "" : "<source>unknown</source><previewformlist>f</previewformlist>";
    EXPECT_EQ(Run(std::string("<d op=\"5\" task=\"") + c.task + "\"><p>" + source + "</p></d>"), c.result)
        << c.task;
    if (*c.message)
      EXPECT_NE(act->msgnode.find(c.message), std::string::npos) << c.task << ": " << act->msgnode;
  }
}

TEST_F(DispatchTest, TheImportKeywordsReachTheirTasks) {
  // Without a file named by __file the file tasks stop at once; the grid import answers it.
  for (const char* task : {"csv import", "excel import"}) {
    try {
      Run(std::string("<d op=\"5\" task=\"") + task + "\"><p/></d>");
      ADD_FAILURE() << task;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "File not found") << task;
    }
  }
  EXPECT_EQ(Run(R"(<d op="5" task="import into grid"><p/></d>)"), "File not found");
}

TEST_F(DispatchTest, HostEventTasks) {
  int deletes = 0;
  act->DeleteDataInAction = [&] {
    ++deletes;
    return std::string("done");
  };
  EXPECT_EQ(Run(R"(<d op="5" task="delete row"/>)"), "refresh");
  EXPECT_EQ(CommandValues("refreshpage"), (Strings{"done"}));
  act->DeleteDataInAction = [] { return std::string("in use"); };
  EXPECT_EQ(Run(R"(<d op="5" task="delete transaction"/>)"), "in use");
  EXPECT_EQ(CommandValues("refreshpage"), (Strings{"done"}));

  act->CancelDataInAction = [] { return std::string("not allowed"); };
  EXPECT_EQ(Run(R"(<d op="5" task="cancel transaction"/>)"), "not allowed");
  EXPECT_EQ(CommandValues("refreshpage"), (Strings{"done", "not allowed"}));

  std::string posted;
  act->PostIviewFromAction = [&](XmlNode n) {
    posted = n.name();
    return std::string("Row 3 failed");
  };
  try {
    Run(R"(<d op="5" task="post"><prm/></d>)");
    FAIL() << "raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Row 3 failed");
  }
  EXPECT_EQ(posted, "prm") << "the parameter node";
  act->PostIviewFromAction = [](XmlNode) { return std::string("done"); };
  EXPECT_EQ(Run(R"(<d op="5" task="post"><prm/></d>)"), "done");

  for (const char* task : {"save", "cancel transaction"}) {
    act->SaveFromAction = nullptr;
    act->CancelDataInAction = nullptr;
    try {
      Run(std::string("<d op=\"5\" task=\"") + task + "\"/>");
      ADD_FAILURE() << task;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is not assigned"), std::string::npos) << e.what();
    }
  }
  // set value and fill need a record store; without one they do nothing.
  EXPECT_EQ(Run(R"(<d op="5" task="set value"/>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="fill"/>)"), "");
}

TEST_F(DispatchTest, ClientCommandsOfThePlainTasks) {
  EXPECT_EQ(Run(R"(<d op="5" task="refresh"><p><v></v></p></d>)"), "refresh");
  EXPECT_EQ(Run(R"(<d op="5" task="new"/>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="close window"/>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="clear form"/>)"), "");
  EXPECT_EQ(Run(R"(<d op="5" task="xml import"/>)"), "XML file Imported");
  EXPECT_EQ(Run(R"(<d op="5" task="data syncronize"/>)"), "");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"refresh","cmdval":"refresh"},{"cmd":"new","cmdval":"new"},
      {"cmd":"close","cmdval":"close window"},{"cmd":"clear","cmdval":"clear form"}])"));
  // "refresh" needs a parameter node with a child.
  EXPECT_THROW(Run(R"(<d op="5" task="refresh"/>)"), std::runtime_error);

  EXPECT_EQ(Run(R"(<d op="5" task="dbf import"/>)"), "");
  EXPECT_TRUE(CommandValues("openfile").empty());
  WriteStringToFile(Dir() + "Results.txt", "report");
  Run(R"(<d op="5" task="dbf import"/>)");
  EXPECT_EQ(CommandValues("openfile"), (Strings{"Results.txt"}));
}

// ---- User-defined tasks ---------------------------------------------------------------------

class ScriptTest : public ActionPgTest {};

TEST_F(ScriptTest, AScriptRunsAndReportsItsFiles) {
  LoadText(R"(<a localnum="1"><d op="5" task="Scripts"><p><es><l>x := {one}</l><l>y := x + {two}</l></es></p></d></a>)");
  act->CoreParser->ExpSqlFileName = "out.csv";
  act->CoreParser->FilesGeneratedByFunctions = "a.txt,b.txt,";
  gf().CopyTrans = true;
  EXPECT_EQ(act->Execute(), "");
  EXPECT_EQ(act->CoreParser->GetVarValue("y"), "onetwo");
  EXPECT_EQ(CommandValues("openfile"), (Strings{"out.csv,a.txt,b.txt"}));
  EXPECT_EQ(CommandValues("copytrans"), (Strings{"true"}));
}

TEST_F(ScriptTest, ScriptErrorsReachTheDispatcher) {
  LoadText(R"(<a localnum="1" breakonerror="yes"><d op="5" task="user defined task"><p><es>
      <l>x := {@error*Stock is short}</l><l>y := {reached}</l></es></p></d></a>)");
  EXPECT_THROW(act->Execute(), std::runtime_error);
  EXPECT_EQ(act->CoreParser->GetVarValue("y"), "") << "breakonerror makes the script stop";
  EXPECT_TRUE(act->CoreParser->raiseonactionerr);
}

TEST_F(ScriptTest, BindingsLiveDuringTheTaskAndGoWithTheAction) {
  gf().userroles = "x,default";
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  auto lent = std::make_unique<TFennicEVAL>(&provider, s->dbm.get());
  act->SetParser(lent.get());
  LoadText(R"(<a localnum="1"><d op="5" task="user defined task"><p><es>
      <l>r := OpenTstruct({so}, {PopUp}, {}, {})</l></es></p></d></a>)");
  act->Execute();
  EXPECT_EQ(lent->GetVarValue("r"), "user defined task,so,PopUp,") << "the event keeps the caps and maps nothing";
  EXPECT_EQ(CommandValues("opentstruct"), (Strings{"so"}));
  ASSERT_TRUE(lent->OnOpenTstruct);
  ASSERT_TRUE(lent->OnSetCaption);
  ASSERT_TRUE(lent->OnViewAttachment);
  act->ReSetParser();
  act.reset();
  EXPECT_FALSE(lent->OnOpenTstruct);
  EXPECT_FALSE(lent->OnOpenIview);
  EXPECT_FALSE(lent->OnDownLoadAttachment);
  EXPECT_FALSE(lent->OnSetCaption);
  // Raised after the action is gone: nothing reaches freed memory.
  ASSERT_TRUE(lent->Evaluate("OpenTstruct({so}, {x}, {}, {})"));
  EXPECT_EQ(lent->Value, "");
}

TEST_F(ScriptTest, RowSectionsRunOverTheSelectedRowsOfAView) {
  Load("rows.xml");
  XmlNode rows = Node(R"(<rows>
      <row><rowno>1</rowno><code>A</code><amt>10</amt></row>
      <row><rowno>2</rowno><code>B</code><amt>20</amt></row>
      <row><rowno>3</rowno><code>C</code><amt>40</amt></row>
      <row><rowno>4</rowno><code>D</code><amt>80</amt></row></rows>)");
  XmlNode cols = Node(R"(<cols><CODE><a4>Character</a4></CODE><amt><a4>n</a4></amt><rowno/></cols>)");
  act->rnode = rows;
  act->enode = cols;
  act->stype = "iviews";
  act->SelectedRowList = std::make_unique<TStringGrid>();
  act->SelectedRowList->Cells(0, 0) = "4";
  act->SelectedRowList->Cells(0, 1) = "1";
  act->SelectedRowList->Cells(0, 2) = "2";
  act->Execute();
  TFennicEVAL& p = *act->CoreParser;
  EXPECT_EQ(p.GetVarValue("total"), "110");
  EXPECT_EQ(p.GetVarValue("seen"), "DAB");
  EXPECT_EQ(p.GetVarValue("finished"), "yes");
  EXPECT_EQ(p.GetVarValue("before"), "") << "lines before the first marker belong to no section";
  EXPECT_EQ(p.VarIndexOf("rowno"), -1) << "a column without a type is not registered";

  // For a form the markers are plain lines: the whole text runs once.
  act->stype = "tstructs";
  act->Execute();
  EXPECT_EQ(p.GetVarValue("before"), "dropped");

  // A row number that is no integer stops the rows.
  act->stype = "iviews";
  act->SelectedRowList->Cells(0, 1) = "x";
  EXPECT_THROW(act->Execute(), std::runtime_error);
}

}  // namespace
}  // namespace qrv
