// The run log of the print definitions and their report-view output: the log tables' DDL per
// engine (Oracle and MS SQL as golden text through the capturing driver), the status a run
// ends with, view parameters and selection tables, and a view written as HTML on real
// PostgreSQL and MariaDB, read back by a headless browser.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "iview/uFennicQuery.h"
#include "platform/uPaths.h"
#include "platform/uStringGrid.h"
#include "print/uPrintDocs.h"
#include "provider/ProviderTestEnv.h"
#include "support/Browser.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// This text is compared character for character, so the case, spacing and order of the columns
// count. Against the other engines' form it has varchar2, date and nclob where they have varchar,
// a time type and their own long text type.
const char* const kOracleDetails =
    "create table ZnPrintDetails (id varchar2(30), sessionid varchar2(30), username varchar2(50), calledon date, "
    "context varchar2(50), act_script_name varchar2(25), znprintdefname varchar2(100), znprintwhat varchar2(30), "
    "znprinttransid varchar2(10), znprintfilterstring varchar2(200), znprintformnames varchar2(1000), "
    "znprintiviewname varchar2(10), znprintsqltext nclob, znprintsaveto varchar2(1000), "
    "znprintparams varchar2(1000), totallines numeric(5), succlines numeric(5), status varchar2(500))";
// Differs from kOtherExceptions only in varchar2 for varchar; the lengths and the numeric columns
// are the same.
const char* const kOracleExceptions =
    "create table ZnPrintExceptionDetails (Id varchar2(30), Transid varchar2(5), Recordid numeric(15), "
    "IviewName varchar2(10), FormNames varchar2(200), FileName varchar2(500), Lineno numeric(5), "
    "ErrorMsg varchar2(1000))";
// Also the base from which the MySQL and PostgreSQL texts are derived, so a change here moves
// their expected text too. The pieces VARCHAR(MAX) and "calledon datetime" must stay spelled as
// they are, since With searches for them.
const char* const kMsSqlDetails =
    "create table ZnPrintDetails (id varchar(30), sessionid varchar(30), username varchar(50), calledon datetime, "
    "context varchar(50), act_script_name varchar(25), znprintdefname varchar(100), znprintwhat varchar(30), "
    "znprinttransid varchar(10), znprintfilterstring varchar(200), znprintformnames varchar(1000), "
    "znprintiviewname varchar(10), znprintsqltext VARCHAR(MAX), znprintsaveto varchar(1000), "
    "znprintparams varchar(1000), totallines numeric(5), succlines numeric(5), status varchar(500))";
// One text serves every engine but Oracle: the table has no date and no long text column, the two
// places where those engines differ.
const char* const kOtherExceptions =
    "create table ZnPrintExceptionDetails (Id varchar(30), Transid varchar(5), Recordid numeric(15), "
    "IviewName varchar(10), FormNames varchar(200), FileName varchar(500), Lineno numeric(5), "
    "ErrorMsg varchar(1000))";

// Replaces the first occurrence only. The piece must be present: if it is not found, replace gets
// npos as its position and throws std::out_of_range, so a stale derivation breaks the test instead
// of passing unnoticed.
std::string With(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Calls the two static functions directly, so no session or driver is needed.
TEST(ZnPrintLogDDL, EachEngineHasItsFormAndMariadbTakesTheMysqlOne) {
  const std::string mysql = With(kMsSqlDetails, "VARCHAR(MAX)", "text");
  // Built on the MySQL text, so PostgreSQL has both changes: text for the long column and
  // timestamp for calledon.
  const std::string pg = With(mysql, "calledon datetime", "calledon timestamp");
  struct Case {
    const char* engine;
    std::string details, exceptions;
  } const cases[] = {
      {"oracle", kOracleDetails, kOracleExceptions}, {"ms sql", kMsSqlDetails, kOtherExceptions},
      {"mysql", mysql, kOtherExceptions},            {"mariadb", mysql, kOtherExceptions},
      {"postgre", pg, kOtherExceptions},             {"access", "", ""},
  };
  // An engine without a form of its own, here access, gets two empty strings rather than an error.
  for (const Case& c : cases) {
    EXPECT_EQ(TPrintDocs::ZnPrintDetailsDDL(c.engine), c.details) << c.engine;
    EXPECT_EQ(TPrintDocs::ZnPrintExceptionDDL(c.engine), c.exceptions) << c.engine;
  }
}

// The test above covers the texts; this one covers what checkForZnPrintTables does with them:
// which are sent, and in which order.
TEST(ZnPrintLogDDL, TheCheckSendsTheEnginesStatementsAndNoneForAnOtherEngine) {
  struct Case {
    const char* engine;
    std::vector<std::string> creates;
  } const cases[] = {{"oracle", {kOracleDetails, kOracleExceptions}},
                     {"ms sql", {kMsSqlDetails, kOtherExceptions}},
                     {"access", {}}};
  for (const Case& c : cases) {
    auto capture = std::make_shared<TCaptureCatalogue>();
    // The check probes for a table with a query that holds "where 1=2". Making that query fail is
    // what leads it to create both tables.
    capture->Fail("where 1=2", "no such table");  // neither table is found
    auto s = test::OpenSession(c.engine, "capture", capture);
    TPrintDocs pd;
    pd.Qrv = s->qrv.get();
    // Drops what was recorded before the check, so the list read below holds the check's own
    // statements.
    capture->Statements.clear();
    pd.checkForZnPrintTables();
    std::vector<std::string> creates;
    for (const auto& st : capture->Statements)
      if (st.sql.rfind("create table", 0) == 0) creates.push_back(st.sql);
    // Compares whole vectors, so the details table must be created before the exceptions table,
    // and an unknown engine must create nothing.
    EXPECT_EQ(creates, c.creates) << c.engine;

    // A failed probe is the normal sign of a missing table and must not be traced as an error.
    EXPECT_EQ(s->TraceCount(" Error in checkForZnPrintTables"), 0) << c.engine;
  }
}

// A view of the orders: customer and item, the customers chosen by a selection table.
const char* const kOrdersView =
    "<root><zview cat=\"iview\"><a0>zview</a0><a2>Orders by item</a2><a51>-1</a51><a32>1</a32></zview>"
    "<q1 cat=\"sql\"><a1>q1</a1><a2>select custid, item from zorders where item in (select selection from "
    "qrvselectionc) order by item</a2><a4>reportsql</a4></q1>"
    "<custid cat=\"querycol\"><a1>q1</a1><a2>custid</a2><a3>Customer</a3><a4>n</a4><a17>60</a17><a5>0</a5></custid>"
    "<item cat=\"querycol\"><a1>q1</a1><a2>item</a2><a3>Item</a3><a4>c</a4><a17>100</a17><a5>0</a5></item>"
    "</root>";

// Gives each test a view definition, the orders it reads, an evaluator and a print object wired to
// one session. Tests set script variables on eval, or fields on pd, and then call pd.
class ZnPrintViewTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // Returning here does not stop the test body, which is why each test repeats the check before
    // it touches s_ or pd.
    if (!Ready()) return;
    s_->gf().IsService = true;
    Exec("create table iviews (name varchar(50), caption varchar(250), props " + Memo() + ", blobno numeric(3))");
    Exec("create table zorders (custid numeric(10), item varchar(30))");
    // The customer number 0 is deliberate: it lets a test look up a zero key and tell it from a
    // key that is not found.
    Exec("insert into zorders values (1, 'apples'), (2, 'plums'), (3, 'pears'), (0, 'figs')");
    std::string props = kOrdersView;
    std::string quoted = "'";
    // Doubles each single quote, so that the XML can stand inside an SQL literal. The closing
    // quote is added in the insert below.
    for (char c : props) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    Exec("insert into iviews (name, caption, props, blobno) values ('zview', 'Orders', " + quoted + "', 1)");
    start = s_->folder.Path();
    evalProvider = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    eval = std::make_unique<TFennicEVAL>(evalProvider.get(), s_->dbm.get());
    // pd gets plain pointers to the session's provider and to eval, and does not own them through
    // these fields.
    pd.Qrv = &qrv();
    pd.parser = eval.get();
  }
  // What a browser makes of a written file.
  std::string Dom(const std::string& file) const {
    // The same file is overwritten by each call, so a result must be read before the next call, as
    // is done here.
    const std::string out = start + "dom.txt";
    // The quotes keep a name with blanks, such as "Orders by item.html", one argument for the
    // shell.
    const std::string cmd = test::HeadlessBrowser() + " --dump-dom 'file://" + file + "' > '" +
                            out + "' 2>/dev/null";
    // An EXPECT and not an ASSERT, because ASSERT cannot be used in a function that returns a
    // value. After a failure the function goes on and returns whatever text there is.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "chromium could not run (scripts/setup-deps.sh installs it)";
    return FileExists(out) ? ReadFileToString(out) : "";
  }
  // Counts within the current schema or database only. The stored name is lowered before the
  // comparison, so the name must be passed in lower case.
  int Tables(const std::string& name) const {
    return std::stoi(Scalar("select count(*) from information_schema.tables where table_schema = " +
                            std::string(Pg() ? "current_schema()" : "database()") + " and lower(table_name) = '" +
                            name + "'"));
  }

  std::string start;
  std::unique_ptr<TDBEvalProvider> evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  // Declared last and so destroyed first, while the evaluator it points to still exists.
  TPrintDocs pd;
};

TEST_P(ZnPrintViewTest, TheViewIsWrittenAsHtmlWithItsParameters) {
  if (!Ready()) return;
  eval->RegisterVar("ZnPrintWhat", 'c', "IView");
  eval->RegisterVar("ZnPrintIviewName", 'c', "ZView");
  eval->RegisterVar("ZnPrintParams", 'c', "item(c)=plums|apples");
  // Neither html nor deep exists yet; the run has to make both folders.
  eval->RegisterVar("ZnPrintSaveTo", 'c', start + "html/deep/orders.html");
  const std::string made = pd.ZnPrint("");
  EXPECT_EQ(made, start + "html/deep/orders.html");
  const std::string dom = Dom(made);
  EXPECT_NE(dom.find("Orders by item"), std::string::npos) << dom;
  for (const char* chosen : {"apples", "plums"}) EXPECT_NE(dom.find(chosen), std::string::npos) << dom;
  for (const char* left : {"pears", "figs"}) EXPECT_EQ(dom.find(left), std::string::npos) << left;
  // The view counts as one line tried and one printed, although it shows two orders. No form is
  // involved, so the last part is empty.
  EXPECT_EQ(Scalar("select concat(totallines, '/', succlines, '/', status, '/', znprintformnames) from ZnPrintDetails"),
            "1/1/Success/");
  // The view's engine drops the selection table with the view.
  EXPECT_EQ(Tables("itemselection" + std::to_string(s_->gf().SesCount)), 0);
}

TEST_P(ZnPrintViewTest, WithoutASaveNameTheCaptionNamesTheFileInTheStartFolder) {
  if (!Ready()) return;
  eval->RegisterVar("ZnPrintWhat", 'c', "iview");
  eval->RegisterVar("ZnPrintIviewName", 'c', "zview");
  eval->RegisterVar("ZnPrintParams", 'c', "item(c)=figs|apples");
  EXPECT_EQ(pd.ZnPrint(""), "\"" + start + "Orders by item.html\"");  // a blank: the item is quoted
  // The plain path is used here, since the quotes around the returned item are not part of the
  // file's name.
  const std::string dom = Dom(start + "Orders by item.html");
  EXPECT_NE(dom.find("figs"), std::string::npos) << dom;
  EXPECT_NE(dom.find("apples"), std::string::npos) << dom;
}

TEST_P(ZnPrintViewTest, ViewParametersBecomeVariablesOrSelectionTables) {
  if (!Ready()) return;
  pd.iview = std::make_unique<TFennicQuery>(&qrv());
  // The leading blank and the blank piece after the last ~ are there to be dropped: five pieces go
  // in and four come out.
  pd.iviewparams = " customer(c)=a|b|c~fromdate(d)=01/04/2023~qty(n)=5~plain=yes~ ";
  EXPECT_EQ(pd.SplitIviewParams(),
            (std::vector<std::string>{"customer(c)=a|b|c", "fromdate(d)=01/04/2023", "qty(n)=5", "plain=yes"}));
  pd.SetIviewParams();
  // The parameters land in the view's own evaluator, not in the fixture's eval.
  TFennicEVAL& view = *pd.iview->parser;
  struct Want {
    const char* name;
    const char* value;
    const char* type;
  } const wants[] = {{"fromdate", "01/04/2023", "d"}, {"qty", "5", "n"}, {"plain", "yes", "c"}, {"customer", "", ""}};
  for (const Want& w : wants) {
    EXPECT_EQ(view.GetVarValue(w.name), w.value) << w.name;
    // LastVarType describes the latest GetVarValue call, so it must be read right after it. The
    // customer parameter has several values and became a table, so its variable has neither value
    // nor type.
    EXPECT_EQ(view.LastVarType, w.type) << w.name;
  }
  const std::string table = "customerselection" + std::to_string(s_->gf().SesCount);
  EXPECT_EQ(Scalar("select " + Agg("selection", ",", "selection") + " from " + table), "a,b,c");
  EXPECT_NE(s_->gf().selectTable.find(table + ","), std::string::npos);
  // A value can never become SQL, and a name must be an identifier.
  pd.CreateSelectionTable("customer", "c", "x') or ('1'='1|d");
  // The quotes are doubled for this query only; the row holds the value exactly as it was passed.
  EXPECT_EQ(Scalar("select count(*) from " + table + " where selection = 'x'') or (''1''=''1'"), "1");
  EXPECT_THROW(pd.CreateSelectionTable("a b", "c", "1|2"), std::exception);
}

TEST_P(ZnPrintViewTest, GetcellReadsTheViewsGridAndFindsNothingAsEmpty) {
  if (!Ready()) return;
  EXPECT_EQ(pd.GetIviewCell("item", "custid", "1"), "");  // no view running
  pd.iview = std::make_unique<TFennicQuery>(&qrv());
  TFennicQuery& q = *pd.iview;
  TStringGrid grid;
  std::unique_ptr<TXDS> fonts = s_->dbm->GetXDS();
  fonts->Setbuffered(true);
  q.fontCDS = fonts->CDS();
  q.dbm = s_->dbm.get();
  q.SetStringGrid(&grid);
  q.ParamsGiven = true;
  q.bPerfData = false;
  pd.iviewparams = "item(c)=apples|plums|figs";
  // Must come before ExecuteQuery, because the view's SQL selects from the table that this call
  // creates.
  pd.SetIviewParams();
  q.Open("zview", "");
  q.ExecuteQuery();
  struct Case {
    const char* col;
    const char* keyCol;
    const char* key;
    const char* cell;
  } const cases[] = {{"item", "custid", "2", "plums"}, {"item", "custid", " 0 ", "figs"},
                     {"custid", "item", "apples", "1"}, {"item", "custid", "9", ""},
                     {"nosuch", "custid", "2", ""},     {"item", "nosuch", "2", ""}};
  // Either column can serve as the key, and blanks around the key are ignored: " 0 " finds figs.
  // An unknown key, result column or key column gives an empty text.
  for (const Case& c : cases) EXPECT_EQ(pd.GetIviewCell(c.col, c.keyCol, c.key), c.cell) << c.col << c.key;
  pd.iview.reset();  // before the grid and fonts it borrows
}

TEST_P(ZnPrintViewTest, TheRunsStatusIsSuccessFailOrTheErrorCut) {
  if (!Ready()) return;
  // ZnPrint is not called here, so the test itself makes the log tables and the dataset that the
  // log methods use.
  pd.checkForZnPrintTables();
  pd.dxds = s_->dbm->GetXDS();
  struct Case {
    bool failed;
    std::string error, status;
  } const cases[] = {{false, "", "Success"},
                     {true, "", "Fail"},
                     {true, "short", "short"},
                     {false, std::string(499, 'x') + "yz", std::string(499, 'x') + "y"}};
  int n = 0;
  for (const Case& c : cases) {
    // The id ties the two calls together: the insert writes the row, and the status update must
    // find the same one.
    pd.NowStringId = "run" + std::to_string(++n);
    pd.b_Failed = c.failed;
    pd.CurLine = 3;
    pd.SuccLine = 2;
    pd.InsertPrintDetails();
    pd.UpdatePrintStatus(c.error);
    EXPECT_EQ(Scalar("select status from ZnPrintDetails where id = '" + pd.NowStringId + "'"), c.status);
  }
  EXPECT_EQ(Scalar("select concat(totallines, '/', succlines, '/', context) from ZnPrintDetails where id = 'run1'"),
            "3/2/Web");
  // A message longer than its column is cut to it.
  pd.v_Transid = "sinv";
  pd.InsertPrintException(std::string(1200, 'm'));
  // Only this test's single exception row exists, so no condition is needed: 1200 characters went
  // in and 1000 were kept.
  EXPECT_EQ(Scalar("select length(ErrorMsg) from ZnPrintExceptionDetails"), "1000");
}

QRV_ON_EVERY_ENGINE(ZnPrintViewTest);

}  // namespace
}  // namespace qrv
