// The script function znprint through the action engine and the registered print dispatcher
// on real PostgreSQL: a report view written as HTML (read back by a headless browser), the run
// logged under the action's name, and a failure logged and raised with its message.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <cstdlib>
#include <string>

#include "actions/ActionTestEnv.h"
#include "actions/uPrintFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "print/uPrintDocs.h"
#include "support/Browser.h"
#include "support/HangGuard.h"

namespace qrv {
namespace {

const char* const kView =
    "<root><zview cat=\"iview\"><a0>zview</a0><a2>Fruit</a2><a51>-1</a51><a32>1</a32></zview>"
    "<q1 cat=\"sql\"><a1>q1</a1><a2>select item from zorders where item in (select selection from qrvselectionc) "
    "order by item</a2><a4>reportsql</a4></q1>"
    "<item cat=\"querycol\"><a1>q1</a1><a2>item</a2><a3>Item</a3><a4>c</a4><a17>100</a17><a5>0</a5></item></root>";

class ActionZnPrint : public test::ActionPgTest {
 protected:
  void SetUp() override {
    test::ActionPgTest::SetUp();
    if (HasFatalFailure() || !act) return;
    RegisterPrintDocs();
    gf().IsService = true;
    db->Exec("create table iviews (name varchar(50), caption varchar(250), props text, blobno numeric(3))");
    db->Exec(std::string("insert into iviews values ('zview', 'Fruit', '") + kView + "', 1)");
    db->Exec("create table zorders (item varchar(30))");
    db->Exec("insert into zorders values ('apples'), ('plums'), ('figs')");
  }
  void TearDown() override {
    RegisterPrintFactory({});
    test::ActionPgTest::TearDown();
  }
};

TEST_F(ActionZnPrint, TheScriptFunctionRunsTheDefinitionAndAnswersItsFile) {
  TFennicEVAL& p = *act->CoreParser;
  p.RegisterVar("ZnPrintWhat", 'c', "iview");
  p.RegisterVar("ZnPrintIviewName", 'c', "zview");
  p.RegisterVar("ZnPrintParams", 'c', "item(c)=plums|figs");
  p.RegisterVar("ZnPrintSaveTo", 'c', Dir() + "html/fruit.html");
  // The action's name is its task node's.
  LoadText(R"(<a localnum="1"><fruitact op="5" task="user defined task"><p><es><l>r := znprint({})</l></es></p>
      </fruitact></a>)");
  act->Execute();
  const std::string made = p.GetVarValue("r");
  EXPECT_EQ(made, Dir() + "html/fruit.html") << act->msgnode;
  const std::string out = Dir() + "dom.txt";
  const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + made + "' > '" +
                          out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
  const std::string dom = ReadFileToString(out);
  EXPECT_NE(dom.find("plums"), std::string::npos) << dom;
  EXPECT_NE(dom.find("figs"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("apples"), std::string::npos) << dom;
  EXPECT_EQ(db->Scalar("select act_script_name || '|' || context || '|' || status from ZnPrintDetails"),
            "fruitact|Web|Success");
}

// The view's HTML file goes only to a file of the places prints may write (the start folder
// and printfolders): a save-to naming the connection file, a link out of the start folder, a
// FIFO or a folder elsewhere, and a caption that leaves the start folder, are each refused at
// once; the own and the outside files stay as they were and nothing is made outside.
TEST_F(ActionZnPrint, TheViewsHtmlIsWrittenOnlyToADataFileOfThePrintPlaces) {
  std::string escaping = kView;
  escaping.replace(escaping.find("<a2>Fruit"), 9, "<a2>../escape");
  for (size_t at; (at = escaping.find("zview")) != std::string::npos;) escaping.replace(at, 5, "zesc");
  db->Exec("insert into iviews values ('zesc', '../escape', '" + escaping + "', 1)");
  const std::string dir = Dir();
  const test::TempFolder outside;
  const std::string aim = outside.Path() + "aim.html";
  WriteStringToFile(aim, "OUTSIDE");
  ASSERT_EQ(::symlink(aim.c_str(), (dir + "out.html").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "pipe.html").c_str(), 0600), 0);
  const std::string connection = ReadFileToString(dir + "znapps.xml");
  ASSERT_FALSE(connection.empty());
  struct Case {
    std::string view, saveTo, refusal;
  } const cases[] = {
      {"zview", dir + "znapps.xml", "one of the program's own files"},
      {"zview", dir + "out.html", "is a symbolic link"},
      {"zview", dir + "pipe.html", "is a FIFO"},
      {"zview", outside.Path() + "made/x.html", "outside the start folder and the folders of printfolders"},
      {"zesc", "", "is no plain file name"},
  };
  TFennicEVAL& p = *act->CoreParser;
  // The run the cases make, with a name of the places, writes its file.
  p.RegisterVar("ZnPrintWhat", 'c', "iview");
  p.RegisterVar("ZnPrintIviewName", 'c', "zview");
  p.RegisterVar("ZnPrintParams", 'c', "item(c)=plums|figs");
  p.RegisterVar("ZnPrintSaveTo", 'c', dir + "fine.html");
  EXPECT_EQ(act->ZnPrint(""), dir + "fine.html");
  EXPECT_NE(ReadFileToString(dir + "fine.html").find("plums"), std::string::npos);
  for (const Case& c : cases) {
    p.RegisterVar("ZnPrintWhat", 'c', "iview");
    p.RegisterVar("ZnPrintIviewName", 'c', c.view);
    // Two values make the selection table the view's query reads: the view runs for real, so
    // a refusal here is the writer's, not a failing query's.
    p.RegisterVar("ZnPrintParams", 'c', "item(c)=plums|figs");
    p.RegisterVar("ZnPrintSaveTo", 'c', c.saveTo);
    const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
      return "made " + act->ZnPrint("");
    });
    EXPECT_TRUE(run.Returned) << c.saveTo << ": " << run.Text;
    EXPECT_NE(run.Text.find(c.refusal), std::string::npos) << c.saveTo << ": " << run.Text;
  }
  EXPECT_EQ(ReadFileToString(dir + "znapps.xml"), connection);
  EXPECT_EQ(ReadFileToString(aim), "OUTSIDE");
  EXPECT_TRUE(std::filesystem::is_fifo(dir + "pipe.html"));
  EXPECT_FALSE(std::filesystem::exists(outside.Path() + "made"));
  EXPECT_FALSE(std::filesystem::exists(dir + "../escape.html"));
}

// A print that stops after its selection table is made (a caption refused as a file name, a
// query that fails) drops the table all the same: the session's next print with the same values
// runs, and no selection table stays behind.
TEST_F(ActionZnPrint, APrintThatStopsEarlyLeavesNoSelectionTableBehind) {
  std::string escaping = kView;
  escaping.replace(escaping.find("<a2>Fruit"), 9, "<a2>../escape");
  for (size_t at; (at = escaping.find("zview")) != std::string::npos;) escaping.replace(at, 5, "zesc");
  db->Exec("insert into iviews values ('zesc', '../escape', '" + escaping + "', 1)");
  std::string failing = kView;
  failing.replace(failing.find("from zorders"), 12, "from zmissing");
  for (size_t at; (at = failing.find("zview")) != std::string::npos;) failing.replace(at, 5, "zbad");
  db->Exec("insert into iviews values ('zbad', 'Fruit', '" + failing + "', 1)");
  const std::string dir = Dir();
  const auto leftTables = [&] {
    return db->Scalar("select count(*) from information_schema.tables where table_name like 'itemselection%'");
  };
  TFennicEVAL& p = *act->CoreParser;
  const auto print = [&](const std::string& view, const std::string& saveTo) {
    p.RegisterVar("ZnPrintWhat", 'c', "iview");
    p.RegisterVar("ZnPrintIviewName", 'c', view);
    p.RegisterVar("ZnPrintParams", 'c', "item(c)=plums|figs");
    p.RegisterVar("ZnPrintSaveTo", 'c', saveTo);
    return act->ZnPrint("");
  };
  struct Case {
    std::string view, saveTo, refusal;
  } const cases[] = {
      {"zesc", "", "is no plain file name"},
      {"zbad", dir + "bad.html", "zmissing"},
  };
  for (const Case& c : cases) {
    try {
      print(c.view, c.saveTo);
      ADD_FAILURE() << c.view << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.view << ": " << e.what();
    }
    EXPECT_EQ(leftTables(), "0") << c.view;
    EXPECT_EQ(print("zview", dir + "fine.html"), dir + "fine.html") << c.view << ": " << act->msgnode;
    EXPECT_NE(ReadFileToString(dir + "fine.html").find("plums"), std::string::npos) << c.view;
    EXPECT_EQ(leftTables(), "0") << c.view;
  }
}

TEST_F(ActionZnPrint, AFailureIsLoggedAndRaisedWithItsMessage) {
  try {
    act->ZnPrint("");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in ZnPrint-ZnPrintWhat is not found in definition");
  }
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\ZnPrint - Error in ZnPrint-"), std::string::npos) << s->ErrorLog();
}

}  // namespace
}  // namespace qrv
