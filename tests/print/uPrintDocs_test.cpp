/*
 * Drives the print dispatcher through its file and form name rules, its attachment to a
 * transaction and its moves between records, and checks how print settings are read from text. The
 * fixture gives the dispatcher a record store and an evaluator holding different values under the
 * same names, so a result shows which of the two was consulted. CallFromIview and the session's
 * IsService flag steer that choice. Where the dispatcher makes its own session, Qrv and Transid
 * are set before AttachTransaction, and SetStoreData comes after it.
 */
#include "print/uPrintDocs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "support/TempFolder.h"
#include "transaction/DbCallSaveSupport.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

// The third field's tag is longname, but the tests refer to it by its a1 text, a name of 27
// characters. That is longer than the 25 characters kept of a variable name and shorter than the
// 100 allowed for a field name.
const char* const kForm = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <branch cat="field"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></branch>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <longname cat="field"><a1>branchcodeofthecustomerabcd</a1><a2>Long</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></longname>
</root>)";

// A dispatcher on a session of a real PostgreSQL database: a provider, the record store of a
// small form and an evaluator; trace lines are collected.
class PrintDocsTest : public test::SaveSessionTest {
 protected:
  void SetUp() override {
    test::SaveSessionTest::SetUp();
    // The base set-up can leave ctx null; the steps below dereference it, so the members then keep
    // their null defaults.
    if (!ctx) return;
    ctx->gf().DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    session = Make(kForm);
    store = session->StoreData.get();
    eval = std::make_unique<TFennicEVAL>(&evalProvider);
    pd.Qrv = ctx->provider.get();
    pd.storedata = store;
    pd.parser = eval.get();
  }
  // Members are destroyed in reverse order, so pd goes first, while the session and evaluator its
  // raw pointers refer to still exist. For the same reason eval stands after evalProvider, whose
  // address it was given.
  std::unique_ptr<TDbCall> session;
  TStoreData* store = nullptr;
  test::SessionOnlyProvider evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  std::vector<std::string> trace;
  TPrintDocs pd;
};

TEST_F(PrintDocsTest, CreateSetsTheDefaultsAndDestroyLeavesACallersSessionAlone) {
  auto fresh = std::make_unique<TPrintDocs>();
  EXPECT_TRUE(fresh->ShowPrintDialogForPrint);
  EXPECT_FALSE(fresh->CallFromIview || fresh->bCreateDBCall || fresh->AutoSize || fresh->formail);
  EXPECT_TRUE(fresh->RecidList.empty() && fresh->F_PrintformList.empty() && fresh->ScriptVars.empty());
  EXPECT_EQ(fresh->v_Recordid, 0);
  EXPECT_EQ(fresh->dbCall, nullptr);
  EXPECT_EQ(fresh->FileNames, nullptr);

  TDbCall callers;
  // bCreateDBCall is still false here; it turns true when AttachTransaction makes the session
  // itself. This session lives on the stack, so the dispatcher's destructor must not delete it.
  fresh->dbCall = &callers;
  fresh->RecidList = {"1", "2"};
  fresh.reset();
  EXPECT_EQ(callers.transid(), "");  // still alive (a freed session fails under the sanitizer)
}

TEST_F(PrintDocsTest, SetStoreDataWithoutASessionOnlyTraces) {
  pd.SetStoreData(1234.5);
  // The whole trace is compared. The hook was installed before the fixture built its session, so a
  // trace line added to that set-up would fail this test too.
  EXPECT_EQ(trace, (std::vector<std::string>{"Executing - set storedata", "dbcall is not assigned",
                                             "Unable to load record to storedata for 1234.5"}));
  EXPECT_EQ(pd.storedata, store);
}

TEST_F(PrintDocsTest, AttachTransactionWithoutTransidRaisesAndCreatesNothing) {
  // A try block is used because the message is checked as well as the throw. The checks after it
  // show that the failed call left the dispatcher as it was.
  try {
    pd.AttachTransaction();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Transaction is not attached.");
  }
  EXPECT_EQ(pd.dbCall, nullptr);
  EXPECT_FALSE(pd.bCreateDBCall);
  EXPECT_EQ(pd.storedata, store);
}

TEST_F(PrintDocsTest, NameReferences) {
  // The field holds "north" and the variable of the same name "fromvar", so the expected text
  // tells the two sources apart. The custname field gets no value, which makes it the blank field
  // of the later cases.
  store->SubmitValue("branch", 1, "north", "", 0, 0, 0);
  store->SubmitValue("branchcodeofthecustomerabcd", 1, "longfield", "", 0, 0, 0);
  eval->RegisterVar("branch", 'c', "fromvar");
  eval->RegisterVar("branchcodeofthecustomerab", 'c', "cutvar");  // the first 25 characters
  eval->RegisterVar("custname", 'c', "varcust");
  const std::string longRef = ":branchcodeofthecustomerabcd";
  struct Case {
    const char* name;
    bool fromIview;
    bool service;
    std::string (TPrintDocs::*rule)(const std::string&);
    std::string arg;
    std::string expected;
  };
  // For ReportFileName a reference counts at the start or right after eight characters: "invoice_"
  // is eight long, so "invoice_:branch" gives "invoice_north". "inv:branch" has its colon fourth
  // and "invoices_:branch" tenth, and both come back unchanged.
  const Case cases[] = {
      {"field of row 1", false, false, &TPrintDocs::DocFileName, ":branch", "north"},
      {"variable", true, false, &TPrintDocs::DocFileName, ":branch", "fromvar"},
      {"form name of a print form", false, false, &TPrintDocs::DocFormName, ":branch", "north"},
      {"plain text", false, false, &TPrintDocs::DocFileName, "inv.txt", "inv.txt"},
      {"report file from a field", false, false, &TPrintDocs::ReportFileName, ":branch", "north"},
      {"8-character prefix kept", false, false, &TPrintDocs::ReportFileName, "invoice_:branch", "invoice_north"},
      {"':' elsewhere as written", false, false, &TPrintDocs::ReportFileName, "inv:branch", "inv:branch"},
      {"':' at 10 as written", false, false, &TPrintDocs::ReportFileName, "invoices_:branch", "invoices_:branch"},
      {"field names up to 100", false, false, &TPrintDocs::ReportFileName, longRef, "longfield"},
      {"variable names cut at 25", true, false, &TPrintDocs::ReportFileName, longRef, "cutvar"},
      {"form name cut at 25", true, false, &TPrintDocs::ReportFormName, longRef, "cutvar"},
      {"blank field, service: the variable", false, true, &TPrintDocs::ReportFormName, ":custname", "varcust"},
      {"blank field, not a service", false, false, &TPrintDocs::ReportFormName, ":custname", ""},
      {"report form name as written", false, false, &TPrintDocs::ReportFormName, "sales", "sales"},
  };
  for (const Case& c : cases) {
    // Both flags are set for each case, so no case inherits the source chosen by the one before.
    pd.CallFromIview = c.fromIview;
    ctx->gf().IsService = c.service;
    EXPECT_EQ((pd.*c.rule)(c.arg), c.expected) << c.name;
  }
}

TEST_F(PrintDocsTest, AFileNameFromAReferenceMustBeABareName) {
  for (const char* bad : {"../x", "sub/x", "c:\\x", ".."}) {
    store->SubmitValue("branch", 1, bad, "", 0, 0, 0);
    for (auto rule : {&TPrintDocs::DocFileName, &TPrintDocs::ReportFileName}) {
      try {
        (pd.*rule)(":branch");
        // ADD_FAILURE does not leave the test, so the remaining names and rules are still tried
        // after one is wrongly accepted.
        ADD_FAILURE() << bad << " accepted";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("field \"branch\""), std::string::npos) << e.what();
      }
    }
  }
  // From here references read variables. The prefixed form shows that the referenced value is
  // checked even when fixed text stands before it.
  pd.CallFromIview = true;
  eval->RegisterVar("fname", 'c', "../x");
  EXPECT_THROW(pd.ReportFileName("invoice_:fname"), std::runtime_error);
  EXPECT_EQ(pd.DocFormName(":fname"), "../x");  // a form name names a definition, not a file
}

TEST(PrintProps, ReadingTheSettings) {
  struct Case {
    const char* name;
    std::string first, second;  // read in turn into one settings record
    bool autosize, autogrow;
    std::string lines, grid;
  };
  // A pair counts once a comma closes it: in the second case "autogrow=false" has none, so the
  // true from the first string stays. Keys are trimmed and lower-cased, values only lower-cased,
  // which is why " true" does not switch a flag on. As the comma ends a pair, grid tables are
  // listed with semicolons and stored with commas.
  const Case cases[] = {
      {"each pair closed", "autosize=true,autogrow=yes,", "", true, false, "", ""},
      {"text after the last comma unread", "autogrow=true,", "autosize=true,autogrow=false", true, true, "", ""},
      {"key in mixed case with blanks", " AutoSize =true,LinesPerPage=72,", "", true, false, "72", ""},
      {"value with a blank before true", "autosize= true,", "", false, false, "", ""},
      {"value lower-cased, not trimmed", "autosize=TRUE,linesperpage= 60 ,", "", true, false, " 60 ", ""},
      {"grid tables", "gridtables=Lines;Taxes,", "", false, false, "", "lines,taxes"},
      {"later pair wins, empty props keeps all", "linesperpage=10,linesperpage=20,", "", false, false, "20", ""},
      {"pair without = and unknown key ignored", "autosize,colour=red,autogrow=true,", "", false, true, "", ""},
  };
  for (const Case& c : cases) {
    TPrintSettings s;
    ReadPrintProps(c.first, s);
    ReadPrintProps(c.second, s);
    EXPECT_EQ(s.AutoSize, c.autosize) << c.name;
    EXPECT_EQ(s.AutoGrow, c.autogrow) << c.name;
    EXPECT_EQ(s.LinesPerPage, c.lines) << c.name;
    EXPECT_EQ(s.GridTables, c.grid) << c.name;
  }
  TPrintSettings all;
  ReadPrintProps("customPaperheight=11,CustomPaperWidth=8,noofcopies=2,papersize=A4,pageheadtable=Head,"
                 "defaultdecimals=2,showprintdialog=true,printername=LP1,",
                 all);
  // Joining the values checks seven settings at once: 11, 8, 2, a4, head, 2 and lp1, in that
  // order.
  EXPECT_EQ(all.CustomPaperHeight + all.CustomPaperWidth + all.NoOfCopy + all.PaperSize + all.PageHeadTable +
                all.DefaultDecimals + all.PrinterName,
            "1182a4head2lp1");
  EXPECT_TRUE(all.ShowPrintDialog);
}

TEST(PrintProps, DoPrintLetsThePrintGoOnWhenEmptyOrT) {
  EXPECT_TRUE(DoPrintAllows(""));
  EXPECT_TRUE(DoPrintAllows("T"));
  EXPECT_FALSE(DoPrintAllows("f"));
  EXPECT_FALSE(DoPrintAllows("true"));
}

TEST(PrintFactory, TheProgramsDispatcherIsMadeThroughTheFactory) {
  RegisterPrintDocs();
  auto p = CreatePrintDocs();
  EXPECT_NE(dynamic_cast<TPrintDocs*>(p.get()), nullptr);
  // An empty factory makes CreatePrintDocs throw. It stays registered when the test ends, so code
  // running later in the same process must register again before creating a dispatcher.
  RegisterPrintFactory({});
  EXPECT_THROW(CreatePrintDocs(), std::logic_error);
}

// A dispatcher that attaches its own session on real PostgreSQL and moves between records.
struct PrintDocsSessionTest : test::SaveSessionTest {};

TEST_F(PrintDocsSessionTest, SetStoreDataMovesTheAttachedSessionToTheRecord) {
  ctx->dbm->StartTransaction("pg");
  auto saver = Make(test::kInvoice);
  Header(*saver, "A1", "Acme");
  ASSERT_EQ(saver->ValidateAndSave(), "");
  const double first = saver->LastSavedId;
  auto saver2 = Make(test::kInvoice);
  Header(*saver2, "A2", "Zed");
  ASSERT_EQ(saver2->ValidateAndSave(), "");
  const double second = saver2->LastSavedId;

  TPrintDocs pd;
  pd.Qrv = ctx->provider.get();
  pd.Transid = "sinv";
  pd.AttachTransaction();
  ASSERT_NE(pd.dbCall, nullptr);
  EXPECT_TRUE(pd.bCreateDBCall);
  // storedata now points into the store of the session just attached, so it is valid only as long
  // as that session.
  EXPECT_EQ(pd.storedata, pd.dbCall->StoreData.get());
  pd.SetStoreData(first);
  EXPECT_EQ(pd.storedata->GetFieldValue("custname", 1), "Acme");
  // Moving on to a second record shows that the values of the first are replaced, not kept.
  pd.SetStoreData(second);
  EXPECT_EQ(pd.storedata->GetFieldValue("custname", 1), "Zed");
  EXPECT_EQ(pd.ReportFileName("invoice_:invno"), "invoice_A2");
}

}  // namespace
}  // namespace qrv
