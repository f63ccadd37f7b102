// An action's "pdf" task and its script function through the registered print dispatcher on
// real PostgreSQL: a page layout stored by the test, the PDF read back with pdftotext, the
// copy into the print-file folder and the refusals that become client messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "actions/ActionTestEnv.h"
#include "actions/uPrintFactory.h"
#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uPaths.h"
#include "print/PdfTestUtil.h"
#include "print/uPrintDocs.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A page layout named "lay" whose one grid shows the record's field "a".
const char* const kLayout =
    "<pdf name=\"lay\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
    "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
    "<c name=\"g\" type=\"grid\" top=\"100\" left=\"10\" width=\"200\" height=\"60\" rows=\"5\" trcount=\"1\" "
    "rowheight=\"20\" cols=\"1\" colnames=\"a,\" colwidths=\"100,\" startrow=\"0\"/></p1></controls></page>"
    "<datasource><sqls/><namevalue/></datasource></pdf>";

// Each test runs the task through Pdf or calls DoPdf directly, then looks at the returned text,
// the client messages, the client commands and the files on disk.
class ActionPrint : public test::ActionPgTest {
 protected:
  void SetUp() override {
    test::ActionPgTest::SetUp();
    // A fatal failure in the base only leaves the base's own SetUp, so it is checked here before
    // the database and the action are used.
    if (HasFatalFailure() || !act) return;
    RegisterPrintDocs();
    db->Exec("create table pdfprops (transid varchar(30), caption varchar(50), name varchar(30), props text, "
             "blobno numeric(3))");
    // The layout contains no single quote, so it can stand in the SQL literal as it is. The row's
    // "sale" and "lay" have to match the action's transid and the form name in the tests.
    db->Exec(std::string("insert into pdfprops values ('sale', 'Layout', 'lay', '") + kLayout + "', 1)");
    def = std::make_unique<TStructDef>(
        &source, "t", "", "", test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t></root>)"));
    store = std::make_unique<TStoreData>(def.get(), "t", nullptr);
    // This is the text the layout's grid prints; finding it in a PDF shows that the record's data
    // got there.
    store->SetFieldValue("a", "c", "", "INVOICELINE", "", 1, 0, 0, 0, 0, false);
    act->StoreData = store.get();
    act->transid = "sale";
    act->RecId = "12";
    // The command list starts as an open JSON array to which the task appends. A test that runs
    // the task twice resets it to this same beginning.
    act->cmdnode = "{\"command\":[";
  }
  void TearDown() override {
    // The dispatcher registered in SetUp is replaced by an empty one, so that it does not stay for
    // later tests.
    RegisterPrintFactory({});
    test::ActionPgTest::TearDown();
  }
  // Wraps the given parameters in an action with a single task and runs it. With showpdf the
  // result is the PDF's full path; without it, or on a refusal, it is empty.
  std::string Pdf(const std::string& children) {
    LoadText("<a localnum=\"1\"><d op=\"5\" task=\"pdf\"><p>" + children + "</p></d></a>");
    return act->Execute();
  }
  bool HasMessage(const std::string& text) const { return act->msgnode.find(text) != std::string::npos; }

  // The definition is built on the source and the store on the definition, so this order destroys
  // each before what it was built on.
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> def;
  std::unique_ptr<TStoreData> store;
};

TEST_F(ActionPrint, AnEmptyFormListIsRefusedWithAMessage) {
  // The list holds one blank, which counts as empty. The refusal comes before the output folder is
  // made.
  EXPECT_EQ(Pdf("<pdfformlist> </pdfformlist><pdffilename>x</pdffilename>"), "");
  EXPECT_TRUE(HasMessage("No PDF Template has been selected.")) << act->msgnode;
  EXPECT_FALSE(fs::exists(Dir() + "PDF"));
}

TEST_F(ActionPrint, AFileNameWithFoldersGivesItsNameInThePdfFolder) {
  // Of c:\out\inv only the last part is used, and the extension is added: PDF/inv.pdf in the
  // test's folder.
  const std::string result = Pdf("<pdfformlist>lay</pdfformlist><pdffilename>c:\\out\\inv</pdffilename>"
                                 "<showpdf>t</showpdf>");
  const std::string file = Dir() + "PDF/inv.pdf";
  EXPECT_EQ(result, file) << act->msgnode;
  EXPECT_NE(test::PdfText(file).find("INVOICELINE"), std::string::npos);
  // The client gets a path relative to that folder, with a backslash; inside the JSON text that
  // backslash is doubled.
  EXPECT_EQ(CommandValues("openfile"), (std::vector<std::string>{"PDF\\inv.pdf"}));
  EXPECT_NE(act->cmdnode.find("\"cmdval\":\"PDF\\\\inv.pdf\""), std::string::npos) << act->cmdnode;
  // Without showpdf the file is made and nothing is opened.
  act->cmdnode = "{\"command\":[";
  // A name that already has ".PDF" in it, even in the middle, is kept as given and gets no second
  // extension.
  EXPECT_EQ(Pdf("<pdfformlist>lay</pdfformlist><pdffilename>second.PDF.v1</pdffilename>"), "");
  EXPECT_TRUE(fs::exists(Dir() + "PDF/second.PDF.v1"));
  EXPECT_TRUE(CommandValues("openfile").empty());
}

TEST_F(ActionPrint, ThePrintFilePathGetsACopyNamedByTheRecord) {
  const std::string copies = Dir() + "copies";
  // The blanks around the path check that it is trimmed before use.
  act->CoreParser->RegisterVar("Qrv_PrintFilePath", 'c', " " + copies + " ");
  Pdf("<pdfformlist>lay</pdfformlist><pdffilename>inv</pdffilename>");
  // The copy goes into a subfolder named by the transid, with the record id in front of the file
  // name: sale, 12 and inv.pdf give sale/12_inv.pdf.
  const std::string copy = copies + "/sale/12_inv.pdf";
  ASSERT_TRUE(fs::exists(copy)) << act->msgnode;
  EXPECT_NE(test::PdfText(copy).find("INVOICELINE"), std::string::npos);
}

TEST_F(ActionPrint, TheScriptFunctionAndANameFromAVariable) {
  act->CoreParser->RegisterVar("outname", 'c', "fromvar");
  // The leading colon makes the name a variable to look up, so ":outname" becomes "fromvar" and
  // then fromvar.pdf.
  EXPECT_EQ(act->DoPdf("", "lay", ":outname", "t", "", "", ""), Dir() + "PDF/fromvar.pdf") << act->msgnode;
  EXPECT_NE(test::PdfText(Dir() + "PDF/fromvar.pdf").find("INVOICELINE"), std::string::npos);
  // A name from a variable must be a bare name: nothing is written outside the folder.
  act->CoreParser->RegisterVar("outname", 'c', "../escaped");
  EXPECT_EQ(act->DoPdf("", "lay", ":outname", "t", "", "", ""), "");
  EXPECT_TRUE(HasMessage("not a bare file name")) << act->msgnode;
  // From the PDF folder, "../escaped" would lead to this place.
  EXPECT_FALSE(fs::exists(Dir() + "escaped.pdf"));
}

TEST_F(ActionPrint, ASignatureWithoutASignerFailsTheTaskAfterThePdf) {
  // No signer is set yet, so the task fails: despite showpdf there is neither a path in the result
  // nor a command to open the file.
  EXPECT_EQ(Pdf("<pdfformlist>lay</pdfformlist><pdffilename>signed</pdffilename><showpdf>t</showpdf>"
                "<dsign>t</dsign>"),
            "");
  EXPECT_TRUE(HasMessage("Digital signature not available")) << act->msgnode;
  EXPECT_TRUE(CommandValues("openfile").empty());
  // A signer's refusal is the failure's text.
  act->msgnode.clear();
  std::string signedFile;
  // The signer gets the transid, the form name and the full path of the PDF. The text it returns
  // here is reported as the reason of the failure.
  act->OnUpdateDigiSign = [&](const std::string& t, const std::string& form, const std::string& file) {
    signedFile = t + ":" + form + ":" + file;
    return std::string("no certificate");
  };
  Pdf("<pdfformlist>lay</pdfformlist><pdffilename>signed</pdffilename><dsign>t</dsign>");
  EXPECT_EQ(signedFile, "sale:lay:" + Dir() + "PDF/signed.pdf");
  EXPECT_TRUE(HasMessage("Error in Digital signature : no certificate")) << act->msgnode;
  // The refusal reaches the client as a message only; the action's error text stays empty.
  EXPECT_EQ(act->Error_msg, "");
}

TEST_F(ActionPrint, WithoutARecordTheTaskReportsIt) {
  // Takes away the id that SetUp gave the action.
  act->RecId.clear();
  EXPECT_EQ(Pdf("<pdfformlist>lay</pdfformlist><pdffilename>none</pdffilename><showpdf>t</showpdf>"), "");
  EXPECT_TRUE(HasMessage("Recordid not defind to create PDF file")) << act->msgnode;
  EXPECT_FALSE(fs::exists(Dir() + "PDF/none.pdf"));
}

}  // namespace
}  // namespace qrv
