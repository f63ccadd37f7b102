// The script function znprint through the action engine and the registered print dispatcher
// on real PostgreSQL: a report view written as HTML (read back by a headless browser), the run
// logged under the action's name, and a failure logged and raised with its message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "actions/ActionTestEnv.h"
#include "actions/uPrintFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "print/uPrintDocs.h"
#include "support/Browser.h"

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
