// The dispatcher's PDF and report-designer prints on real PostgreSQL and MariaDB: templates and
// layouts stored by the test, outputs read back with pdftotext and pdfinfo.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "print/PdfTestUtil.h"
#include "print/ReportTemplateFixture.h"
#include "print/uPrintDocs.h"
#include "print/uZnfastRun.h"
#include "provider/ProviderTestEnv.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A page layout named "lay" whose one grid shows the record's grid field "a".
std::string GridLayout() {
  // The grid cannot fit on one page: 40 rows of height 20 need 800, while the area for controls is
  // 700 high.
  return "<pdf name=\"lay\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
         "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
         "<c name=\"g\" type=\"grid\" top=\"100\" left=\"10\" width=\"200\" height=\"60\" rows=\"40\" trcount=\"1\" "
         "rowheight=\"20\" cols=\"1\" colnames=\"a,\" colwidths=\"100,\" startrow=\"0\"/></p1></controls></page>"
         "<datasource><sqls/><namevalue/></datasource></pdf>";
}

// "inv.pdf|stmt.pdf" gives two parts, and text without a bar gives one. Empty text gives no parts
// at all, so a print that made no file differs from one with an empty name.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t from = 0;
  for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1)
    parts.push_back(text.substr(from, bar - from));
  parts.push_back(text.substr(from));
  return parts;
}

// Prints directly for one record held in memory, without a queue. SetUp stores several good
// templates and a failing one, and the tests compare the returned names, the files in their
// folders and the raised messages.
class PrintDocsReports : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    Exec("create table zantorreports (caption varchar(50), design " + Blob() + ", blobno numeric(3))");
    Exec("create table znfastlink (transid varchar(5), caption varchar(50), output varchar(50), efont varchar(1), "
         "hasserverimage varchar(5))");
    Exec("create table pdfprops (transid varchar(30), caption varchar(50), name varchar(30), props " + Memo() +
         ", blobno numeric(3))");
    Exec("create table zorders (custid numeric(10), item varchar(30))");
    // The record's custid is 1, so a report that selects by it shows apples; plums belongs to
    // another customer.
    Exec("insert into zorders values (1, 'apples'), (2, 'plums')");
    for (const char* form : {"inv", "stmt", "note"})
      AddTemplate(form, test::InvoiceTemplate(std::string("Title ") + form));
    // Its query reads a table that does not exist, so the template loads like the others and fails
    // only when the report runs.
    AddTemplate("bad", test::InvoiceTemplate("Bad", "missing_table"));
    start = s_->folder.Path();
    // The record store is built on this definition through a plain pointer, so the definition
    // comes first and must outlive it.
    def = std::make_unique<TStructDef>(&source, "sinv", "", "", test::DocFromText(test::kInvoiceForm));
    store = std::make_unique<TStoreData>(def.get(), "sinv", nullptr);
    store->SetFieldValue("custid", "n", "", "1", "", 1, 0, 0, 0, 0, false);
    eval = std::make_unique<TFennicEVAL>(&evalProvider);
    pd.Qrv = &qrv();
    pd.storedata = store.get();
    pd.parser = eval.get();
    pd.Transid = "sinv";
  }
  void AddTemplate(const std::string& caption, const std::string& xml) const {
    Exec("insert into zantorreports values ('" + caption + "', " + Bytes(test::CompressBlob(xml)) + ", 1)");
    Exec("insert into znfastlink values ('sinv', '" + caption + "', 'pdf', '', 'f')");
  }
  // Turns an exception into its message. A call that does not raise gives "no error", which then
  // shows up in the failed comparison.
  template <class TCall>
  std::string Fails(TCall&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  bool Shows(const std::string& file, const std::string& text) const {
    return test::PdfText(file).find(text) != std::string::npos;
  }

  std::string start;
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> def;
  std::unique_ptr<TStoreData> store;
  test::SessionOnlyProvider evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  // Held by value and declared last, so it is destroyed before the record store and evaluator it
  // points to.
  TPrintDocs pd;
};

TEST_P(PrintDocsReports, TwoReportFormsGiveTwoFilesJoinedByABar) {
  if (!Ready()) return;
  // With two report names the given file name is not used: each output is named after its form.
  const std::string made = pd.FastReportPrint(0, "inv,stmt", "out.pdf", "");
  EXPECT_TRUE(pd.MultiPrintDocs);
  ASSERT_EQ(Split(made), (std::vector<std::string>{"inv.pdf", "stmt.pdf"})) << made;
  EXPECT_TRUE(Shows(start + "Printdocs/inv.pdf", "Title inv"));
  EXPECT_TRUE(Shows(start + "Printdocs/stmt.pdf", "Title stmt"));
  EXPECT_TRUE(Shows(start + "Printdocs/stmt.pdf", "apples"));
  // The first line appears once and the second twice, so both reports went through one runner.
  EXPECT_EQ(s_->TraceCount("ZNFast Report Creating."), 1);
  EXPECT_EQ(s_->TraceCount("FastReport Created sucessfully "), 2);
  // One name: the given file, and the flag goes down again.
  EXPECT_EQ(pd.FastReportPrint(0, "note.pdf", "single.pdf", ""), "single.pdf");
  EXPECT_FALSE(pd.MultiPrintDocs);
  EXPECT_TRUE(Shows(start + "Printdocs/single.pdf", "Title note"));
}

TEST_P(PrintDocsReports, AFailingRunInTheMiddleRaisesForReportsAndKeepsTheEarlierFilesForPdf) {
  if (!Ready()) return;
  // The names are printed in order: inv is finished, bad raises, and stmt is never started. The
  // file already made stays on disk.
  const std::string message = Fails([&] { pd.FastReportPrint(0, "inv,bad,stmt", "out.pdf", ""); });
  EXPECT_NE(message.find("missing_table"), std::string::npos) << message;
  EXPECT_EQ(s_->TraceCount("Exception on Creating Znfast : bad .\r Error : "), 1);
  EXPECT_EQ(s_->TraceCount("Exception on Creating FastReport."), 1);
  EXPECT_TRUE(fs::exists(start + "Printdocs/inv.pdf"));
  EXPECT_FALSE(fs::exists(start + "Printdocs/stmt.pdf"));
  EXPECT_EQ(pd.znfast, nullptr);  // the next run makes a new runner

  // PDFPrint does not pass the error on. It stops at the failing form and returns the names made
  // before it.
  EXPECT_EQ(pd.PDFPrint(0, "inv,bad,stmt", "out"), "inv.pdf");
  EXPECT_TRUE(pd.MultiPrintDocs);
  // The count runs on from the report call above, so 2 means one more failure was traced here.
  EXPECT_EQ(s_->TraceCount("Exception on Creating Znfast : bad .\r Error : "), 2);
  EXPECT_TRUE(Shows(start + "PDF/inv.pdf", "Title inv"));
  EXPECT_FALSE(fs::exists(start + "PDF/stmt.pdf"));
}

TEST_P(PrintDocsReports, OutputFoldersInAndOutOfServiceMode) {
  if (!Ready()) return;
  struct Case {
    bool service;
    bool pdf;  // PDFPrint, else FastReportPrint
    std::string form, file, made, where;
  };
  fs::create_directories(start + "given");
  // Outside service mode each kind of print has its default folder, Printdocs or PDF, and a folder
  // given with the file name takes precedence. In service mode the rules differ by kind: the
  // report goes to a PDF folder below the given one, while PDFPrint falls back to the start
  // folder's PDF.
  const Case cases[] = {
      {false, false, "inv", "a.pdf", "a.pdf", "Printdocs/a.pdf"},
      {false, false, "inv", start + "given/b.pdf", "b.pdf", "given/b.pdf"},
      {true, false, "inv.pdf", start + "given/c.pdf", "c.pdf", "given/PDF/c.pdf"},
      {true, false, "inv", "d.pdf", "d.pdf", "d.pdf"},
      {false, true, "inv", "e", "e.pdf", "PDF/e.pdf"},
      {false, true, "inv", start + "given/f.pdf", "f.pdf", "given/f.pdf"},
      {true, true, "inv", start + "given/g", "g.pdf", "PDF/g.pdf"},  // the given folder is not used
  };
  for (const Case& c : cases) {
    s_->gf().IsService = c.service;
    const std::string made = c.pdf ? pd.PDFPrint(0, c.form, c.file) : pd.FastReportPrint(0, c.form, c.file, "");
    EXPECT_EQ(made, c.made) << c.file;
    // Searching for the title in the expected place proves both the location and that the right
    // template was printed.
    EXPECT_TRUE(Shows(start + c.where, "Title inv")) << c.where;
  }
  EXPECT_FALSE(fs::exists(start + "given/PDF/g.pdf"));
}

TEST_P(PrintDocsReports, PrintJobAndScriptFoldersInServiceMode) {
  if (!Ready()) return;
  s_->gf().IsService = true;
  const std::string jobs = start + "jobs/";
  fs::create_directories(jobs);
  pd.FromZnPrint = true;
  EXPECT_EQ(pd.FastReportPrint(0, "inv.pdf", "j.pdf", jobs), "j.pdf");  // a given folder stays
  EXPECT_TRUE(Shows(jobs + "j.pdf", "Title inv"));
  ASSERT_NE(pd.FileNames, nullptr);
  // A print job records the full path, whereas the call itself returns just the file name.
  EXPECT_EQ(*pd.FileNames, (std::vector<std::string>{jobs + "j.pdf"}));
  pd.FromZnPrint = false;
  pd.ForZnScript = true;
  EXPECT_EQ(pd.FastReportPrint(0, "inv.pdf", "s.pdf", ""), "s.pdf");
  EXPECT_TRUE(Shows(start + "PDF/s.pdf", "Title inv"));
  EXPECT_EQ(pd.FileNames->size(), 1u);  // only print jobs collect their files
}

TEST_P(PrintDocsReports, AFormNameFromTheRecordNeverLeavesTheOutputFolder) {
  if (!Ready()) return;
  // The form name ":outname" is resolved from this record field, so the list of reports comes from
  // data. The unacceptable name is placed in the middle to show what happens before and after it.
  store->SetFieldValue("outname", "c", "", "inv,../stmt,note", "", 1, 0, 0, 0, 0, false);
  const std::string message = Fails([&] { pd.FastReportPrint(0, ":outname", "out.pdf", ""); });
  // The check is made per name when its turn comes, so inv has already been printed when the
  // second name is refused.
  EXPECT_EQ(message, "The report name \"../stmt\" is not a bare file name");
  EXPECT_TRUE(fs::exists(start + "Printdocs/inv.pdf"));
  // The same list through PDFPrint gives no exception, just the one file made before the refused
  // name; note is not reached either.
  EXPECT_EQ(pd.PDFPrint(0, ":outname", "out"), "inv.pdf");
  EXPECT_FALSE(fs::exists(start + "stmt.pdf"));
  EXPECT_FALSE(fs::exists(start + "PDF/note.pdf"));
}

TEST_P(PrintDocsReports, TheStartPathIsGivenBackAfterTheCall) {
  if (!Ready()) return;
  const std::string other = start + "other/";
  fs::create_directories(other);
  EXPECT_EQ(pd.FastReportPrint(0, "inv", "x.pdf", other), "x.pdf");
  // The folder argument acts as the start path during the call, so the usual Printdocs folder
  // appears below it.
  EXPECT_TRUE(fs::exists(other + "Printdocs/x.pdf"));
  EXPECT_EQ(s_->gf().StartPath, start);
  // A record value that is no bare file name fails the name check.
  store->SetFieldValue("outname", "c", "", "../x.pdf", "", 1, 0, 0, 0, 0, false);
  const std::string message = Fails([&] { pd.FastReportPrint(0, "inv", ":outname", other); });
  EXPECT_NE(message.find("is not a bare file name"), std::string::npos) << message;
  EXPECT_EQ(s_->gf().StartPath, start);
  // This failure arises at another point than the name check above, and the start path must be
  // restored on that way out too.
  EXPECT_EQ(Fails([&] { pd.FastReportPrint(0, "nosuch", "x.pdf", other); }), "Printform Not Found.");
  EXPECT_EQ(s_->gf().StartPath, start);
}

TEST_P(PrintDocsReports, AnEmptySecondItemEndsTheList) {
  if (!Ready()) return;
  EXPECT_EQ(pd.FastReportPrint(0, "inv,,stmt", "out.pdf", ""), "inv.pdf");
  // The flag follows from the commas in the list and not from the number of files made, which is
  // one here.
  EXPECT_TRUE(pd.MultiPrintDocs);
  EXPECT_FALSE(fs::exists(start + "Printdocs/stmt.pdf"));
  EXPECT_EQ(s_->TraceCount("FastReport Creating."), 1);
}

TEST_P(PrintDocsReports, PdfNamesOneCommaSharesTheFileThreeNamesGetTheirOwn) {
  if (!Ready()) return;
  // With exactly one comma both reports are written to the given name, and that name is returned
  // once per report. With two commas, as below, each report gets its own file and the flag goes
  // up.
  EXPECT_EQ(pd.PDFPrint(0, "inv,stmt", "both"), "both.pdf|both.pdf");
  EXPECT_FALSE(pd.MultiPrintDocs);
  EXPECT_TRUE(Shows(start + "PDF/both.pdf", "Title stmt"));  // the second run wrote over the first
  EXPECT_EQ(pd.PDFPrint(0, "inv,stmt,note", "each"), "inv.pdf|stmt.pdf|note.pdf");
  EXPECT_TRUE(pd.MultiPrintDocs);
  for (const char* form : {"inv", "stmt", "note"})
    EXPECT_TRUE(Shows(start + "PDF/" + form + ".pdf", std::string("Title ") + form)) << form;
}

TEST_P(PrintDocsReports, ALayoutMakesThePdfAndAFortyRowGridSpansTwoPages) {
  if (!Ready()) return;
  // The layout can be placed in the SQL literal as it is, because its XML uses no apostrophes.
  Exec("insert into pdfprops values ('sinv', 'Layout', 'lay', '" + GridLayout() + "', 1)");
  test::MemoryStructureSource gridSource;
  TStructDef gridDef{&gridSource, "t", "", "", test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t></root>)")};
  TStoreData rows(&gridDef, "t", nullptr);
  // Fills the grid field "a" in rows 1 to 40 with numbered texts, so that the text of a page shows
  // which rows it holds.
  for (int r = 1; r <= 40; ++r) rows.SetFieldValue("a", "c", "", "ROWX" + std::to_string(r), "", r, 0, 0, 0, 0, false);
  pd.storedata = &rows;
  // ".pdf" anywhere in the name: nothing is added.
  EXPECT_EQ(pd.PDFPrint(0, "LAY", "grid.PDF.v1"), "");
  const std::string file = start + "PDF/grid.PDF.v1";
  // An assertion, because the checks below ask for the text of page 2 and make no sense if it is
  // not there.
  ASSERT_EQ(test::PdfPages(file), 2);
  // The title row and 27 values on the first page, the rest of the grid's 40 rows on the second.
  EXPECT_NE(test::PdfText(file, 1).find("ROWX27"), std::string::npos);
  EXPECT_NE(test::PdfText(file, 2).find("ROWX39"), std::string::npos);
  EXPECT_FALSE(fs::exists(start + "PDF/grid.PDF.v1.pdf"));
  // No line from the report runner: a matching layout is drawn directly and the report templates
  // are not tried.
  EXPECT_EQ(s_->TraceCount("ZNFast Report Creating."), 0);
  EXPECT_EQ(Fails([&] { pd.PDFPrint(0, "nosuch", "x"); }), "PDF Doc Not Found.");
  EXPECT_EQ(Fails([&] { pd.PDFPrint(0, "", "x"); }), "Form/File Name not defined to create PDF file");
  // A record id of 0 was accepted in the calls before. With this flag set, both kinds of print
  // require a real one and raise.
  pd.CallFromIview = true;
  EXPECT_EQ(Fails([&] { pd.PDFPrint(0, "lay", "x"); }), "Recordid not defind to create PDF file");
  EXPECT_EQ(Fails([&] { pd.FastReportPrint(0, "inv", "x", ""); }), "Recordid not defined to create print document.");
}

QRV_ON_EVERY_ENGINE(PrintDocsReports);

}  // namespace
}  // namespace qrv
