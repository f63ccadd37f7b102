// An action's "preview form" task through the registered print dispatcher on real PostgreSQL:
// a text print form of the record and its copy into the print-file folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintFactory.h"
#include "platform/uPaths.h"
#include "print/PrintFormFixture.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

// Adds the print dispatcher to the print form fixture for the length of one test, registering it
// after the base is set up and emptying it before the base is torn down.
struct ActionPrintForm : test::PrintFormTest {
  void SetUp() override {
    test::PrintFormTest::SetUp();
    if (!ctx) return;
    RegisterPrintDocs();
  }
  void TearDown() override {
    RegisterPrintFactory({});
    test::PrintFormTest::TearDown();
  }
};

TEST_F(ActionPrintForm, APreviewOfATextFormIsCopiedUnderTheRecordsId) {
  // The return in SetUp does not stop the test body, so the missing context is checked again here.
  if (!ctx) return;
  std::filesystem::create_directories(start + "Docs");
  WriteStringToFile(start + "Docs/inv.txt", "<ph>\r\n{custname}\r\n</ph>\r\n");
  // The form is called invtext and its template inv.txt; the output below is named after the form.
  Definition("invtext", "D", "inv.txt", "<props>linesperpage=10,</props>");
  auto session = Make(test::kInvoice);
  Header(*session, "T1", "Texty");
  TDoCoreAction act(ctx->provider.get());
  act.stype = "tstructs";
  act.transid = "sinv";
  act.RecId = "12";
  // A plain pointer into the session, which is declared before the action and so outlives it.
  act.StoreData = session->StoreData.get();
  act.cmdnode = "{\"command\":[";
  act.CoreParser->RegisterVar("Qrv_PrintFilePath", 'c', start + "copies");
  XmlDoc doc;
  doc.LoadXml("<a localnum=\"1\"><d op=\"5\" task=\"preview form\"><p><previewformlist>invtext</previewformlist>"
              "</p></d></a>");
  // The action works on the nodes of doc, which therefore has to live until Execute is done.
  act.root = doc.Root();
  EXPECT_EQ(act.Execute(), "opendocument," + start + "invtext.txt") << act.msgnode;
  // Built from the action's transid and record id: sinv and 12 give sinv/12_invtext.txt.
  const std::string copy = start + "copies/sinv/12_invtext.txt";
  ASSERT_TRUE(FileExists(copy)) << act.msgnode;
  EXPECT_NE(ReadFileToString(copy).find("Texty"), std::string::npos);
  // The client command carries the bare form name, without the folder and extension that the
  // returned text has.
  EXPECT_NE(act.cmdnode.find("{\"cmd\":\"openfile\",\"cmdval\":\"invtext\",\"preview\":\"yes\"}"), std::string::npos)
      << act.cmdnode;
}

}  // namespace
}  // namespace qrv
