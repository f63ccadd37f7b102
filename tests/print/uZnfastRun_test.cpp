// Report-designer runs on real PostgreSQL and MariaDB: templates stored in zantorreports, their
// queries run on the session's connection, outputs read back with pdftotext, python-docx,
// openpyxl, Python's HTML parser and the RTF reader.

#include "print/uZnfastRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/EvalFixture.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uCodePage.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uRichText.h"
#include "platform/uText.h"
#include "print/PdfTestUtil.h"
#include "provider/ProviderTestEnv.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, which the batch file comparisons rely on. A file that
// cannot be opened gives an empty string, so a missing file shows up as a failed content check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line reads them. Earlier content is replaced.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The two fields are the ones Load fills: custid feeds the {custid} placeholder of the template's
// query, pdf_password the protection of the exported PDF.
const char* const kForm = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <custid cat="field"><a1>custid</a1><a2>Customer</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custid>
  <pdf_password cat="field"><a1>pdf_password</a1><a2>Password</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></pdf_password>
</root>)";

// A template of one data band listing the customer's orders; `title` goes into a title band.
std::string Template(const std::string& title, const std::string& sql =
                                                   "select item, amount from zorders where custid = {custid} order by item") {
  // The query has two names: bands and memos bind to it by "q1", while the bracketed expressions
  // use its username "Orders". Both have to stay in step when the template is changed.
  return "<report><query kind=\"dbx\" name=\"q1\" username=\"Orders\"><sql>" + sql +
         "</sql></query><page name=\"Page1\"><band kind=\"title\" name=\"t1\"><memo name=\"mt\">" + title +
         "</memo></band><band kind=\"masterdata\" name=\"b1\" dataset=\"q1\"><memo name=\"m1\" dataset=\"q1\" "
         "datafield=\"item\">[Orders.\"item\"]</memo><memo name=\"m2\" left=\"220\" dataset=\"q1\" "
         "datafield=\"amount\">[Orders.\"amount\"]</memo></band></page></report>";
}

// Each test gets its own tables, record store and runner, set up as a dispatcher would do it. The
// runner and its helpers are joined by raw pointers, so the fixture owns them all and keeps them
// alive for the whole test.
class ZnfastRunTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // When the engine is not ready, SetUp stops here and run, store and eval stay null. That is
    // why each test starts with the same check before it touches them.
    if (!Ready()) return;
    Exec("create table zantorreports (caption varchar(50), design " + Blob() + ", blobno numeric(3))");
    Exec("create table znfastlink (transid varchar(5), caption varchar(50), output varchar(50), efont varchar(1), "
         "hasserverimage varchar(5))");
    Exec("create table zorders (custid numeric(10), item varchar(30), amount numeric(10))");
    // Every customer has items of its own, so an item name found in an output tells which record
    // was printed. Customer 1 has two rows, which shows that the data band repeats.
    Exec("insert into zorders values (1, 'apples', 10), (1, 'pears', 11), (2, 'plums', 20), (3, 'lemons', 30)");
    start = s_->folder.Path();
    // Paths are joined by plain concatenation throughout, so start and out must both end in a
    // slash.
    out = start + "out/";
    // The runner's engine spools prints into the system's temporary folder: the test's own here.
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
    ForceDirectories(start + "tmp");
    ::setenv("TMPDIR", (start + "tmp").c_str(), 1);
    // TearDown touches TMPDIR only when this is set; after an early return from SetUp the
    // environment was not changed and must stay as it is.
    tmpChanged = true;
    def = std::make_unique<TStructDef>(&source, "sinv", "", "", test::DocFromText(kForm));
    store = std::make_unique<TStoreData>(def.get(), "sinv", nullptr);
    eval = std::make_unique<TFennicEVAL>(&evalProvider);
    run = std::make_unique<TZnfastRun>(&qrv());
    run->storedata = store.get();
    run->Structname = "sinv";
    run->fastpath = out;
    run->Places = TDataPlaces::Folders({start});
    run->Launcher = &launcher;
    // The runner calls this to move to another record of a list. Going through Load also logs the
    // id, so a test can check which records were fetched and in which order.
    run->SetRecid = [this](double id) { Load(id); };
    // Record 1 is the default for tests that choose none. This call is logged too, so loads
    // already holds one entry when a test begins.
    Load(1);
  }

  // The dispatcher's part: the record of that id into the store.
  void Load(double id) {
    loads.push_back(id);
    // The cast to a whole number gives "1005"; std::to_string on the double would give
    // "1005.000000".
    const std::string text = std::to_string(static_cast<long long>(id));
    store->SetFieldValue("custid", "n", "", text, "", 1, 0, 0, 0, 0, false);
    // For an id without a password the map lookup yields an empty string, and storing it
    // overwrites the password of the record loaded before.
    store->SetFieldValue("pdf_password", "c", "", passwords[id], "", 1, 0, 0, 0, 0, false);
    store->LastSavedRecordId = id;
  }
  void AddTemplate(const std::string& caption, const std::string& xml) const {
    // The caption goes into the statement as it stands, so a caption with a quote needs an insert
    // of its own with the engine's escaping.
    Exec("insert into zantorreports values ('" + caption + "', " + Bytes(test::CompressBlob(xml)) + ", 1)");
  }
  void SetOutput(const std::string& caption, const std::string& output, const std::string& efont = "") const {
    // The row belongs to the runner's Structname "sinv". The closing 'f' leaves server images off;
    // the image test inserts its own row with 't'.
    Exec("insert into znfastlink values ('sinv', '" + caption + "', '" + output + "', '" + efont + "', 'f')");
  }
  // Runs `report` and gives the produced file.
  std::string Run(const std::string& report, const std::string& outfile = "") {
    // Both names are set anew on each call because a run rewrites them: outfile becomes the
    // produced name, and the report name can take a record id prefix.
    run->Reportname = report;
    run->outfile = outfile;
    run->PrintZnreport();
    // The path is put together after the run, since the run may change the folder as well, for
    // example to "PDF/" or to the folder of prepared pages.
    return run->fastpath + run->outfile;
  }
  // Turns the exception into its text so that a test can compare it; "no error" stands for a run
  // that went through.
  std::string Fails(const std::string& report) {
    try {
      Run(report);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  // The template work files left in the output folder.
  int TemplateFiles() const {
    int n = 0;
    std::error_code ec;
    // With the error code argument a missing output folder gives an empty walk and a count of 0
    // instead of an exception. Subfolders are included, since a run may write into "PDF/".
    for (const auto& e : fs::recursive_directory_iterator(out, ec)) n += e.path().extension() == ".fr3";
    return n;
  }
  // The message of a batch file made with this PrinterDetails.txt.
  std::string PrinterFails(const std::string& details) {
    WriteFile(start + "PrinterDetails.txt", details);
    try {
      run->CreatePrintBatchFile(start + "DPfile1.txt");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  // Templates fetched from zantorreports and loaded (each fetch's check load included).
  int Loads() const { return s_->TraceCount("Blob count for the report :"); }
  // The output of a script of the system's python3 (with python-docx and openpyxl) on file.
  std::string Python(const std::string& script, const std::string& file) const {
    const std::string path = start + "read.py";
    WriteFile(path, script);
    // Error output is merged into the result, so a Python traceback appears in the failure message
    // of the test that prints the text.
    return test::Capture("PYENV_VERSION=system python3 '" + path + "' '" + file + "' 2>&1");
  }

  void TearDown() override {
    // A variable that was set gets its old value back, and one that was unset is removed again. An
    // empty value and no value are different states, hence the optional.
    if (tmpChanged && oldTmp) ::setenv("TMPDIR", oldTmp->c_str(), 1);
    if (tmpChanged && !oldTmp) ::unsetenv("TMPDIR");
    ProviderEngineTest::TearDown();
  }
  std::string start, out;
  std::optional<std::string> oldTmp;
  bool tmpChanged = false;
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> def;
  std::unique_ptr<TStoreData> store;
  test::SessionOnlyProvider evalProvider;
  std::unique_ptr<TFennicEVAL> eval;
  TRecordingLauncher launcher;
  std::unique_ptr<TZnfastRun> run;
  std::map<double, std::string> passwords;
  std::vector<double> loads;
};

// The lines of the PDF's text, blank lines left out.
std::vector<std::string> PdfLines(const std::string& file, const std::string& password = "") {
  // The reader check is skipped for an encrypted file opened without its password. pdftotext then
  // yields its error text in place of the page text, and a search for an item finds nothing.
  if (!password.empty() || !test::IsEncrypted(file)) test::ExpectReadersAccept(file, password);
  const std::string text =
      test::Capture("pdftotext " + (password.empty() ? std::string() : "-upw '" + password + "' ") + "'" + file + "' - 2>&1");
  std::vector<std::string> lines;
  std::size_t startAt = 0;
  // Only text that ends in a newline becomes a line; what follows the last one is dropped.
  // "apples\n\npears\n" gives two lines, apples and pears.
  for (std::size_t p; (p = text.find('\n', startAt)) != std::string::npos; startAt = p + 1) {
    const std::string line = Trim(text.substr(startAt, p - startAt));
    if (!line.empty() && line != "\f") lines.push_back(line);
  }
  return lines;
}

// Looks for a part of a line, because an item and its amount may come out of pdftotext on the same
// line.
bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST_P(ZnfastRunTest, OneRecordLoadsOncePreparesAndExportsOnePdf) {
  if (!Ready()) return;
  AddTemplate("invoice", Template("Invoice of {custid}"));
  SetOutput("invoice", "pdf");
  const std::vector<std::string> none;
  // An empty list counts as no list: the run prints the record already in the store, which is
  // record 1 from SetUp.
  run->Reclist = &none;
  const std::string file = Run("Invoice");
  // The template is stored as "invoice" and asked for as "Invoice". It is found regardless of
  // case, and the file name keeps the caller's spelling.
  EXPECT_EQ(run->outfile, "Invoice.pdf");
  EXPECT_EQ(run->Output_Format, "pdf");
  EXPECT_EQ(Loads(), 1);
  const auto lines = PdfLines(file);
  EXPECT_TRUE(Holds(lines, "apples") && Holds(lines, "pears")) << file;
  EXPECT_FALSE(Holds(lines, "plums"));
  EXPECT_EQ(s_->TraceCount("Invoice is loaded from zantorreports"), 1);
  EXPECT_EQ(s_->TraceCount("PDF Exported"), 1);
  EXPECT_EQ(s_->TraceCount("Outfile: Invoice.pdf"), 1);
  EXPECT_EQ(TemplateFiles(), 0);
  EXPECT_TRUE(launcher.Calls.empty());
}

TEST_P(ZnfastRunTest, RecordListLoadsTheTemplateOnceAndPutsEveryRecordIntoOneDocument) {
  if (!Ready()) return;
  AddTemplate("invoice", Template("Customer"));
  SetOutput("invoice", "pdf");
  // The repeated 2 separates loading from printing: record 2 is set once but printed twice, so
  // plums appears two times in the document.
  const std::vector<std::string> ids = {"3", "2", "2", "1"};
  run->Reclist = &ids;
  // Drops the entry that SetUp's Load(1) left, so the comparison sees just the loads of this run.
  loads.clear();
  const std::string file = Run("invoice", "all.pdf");
  EXPECT_EQ(loads, (std::vector<double>{3, 2, 1}));  // equal neighbours load once
  EXPECT_EQ(Loads(), 1);
  const auto lines = PdfLines(file);
  // Collects the known items in the order in which they stand in the text, so the comparison
  // checks record order and repeats together.
  std::vector<std::string> items;
  for (const auto& l : lines)
    for (const char* item : {"lemons", "plums", "apples", "pears"})
      if (l.find(item) != std::string::npos) items.push_back(item);
  EXPECT_EQ(items, (std::vector<std::string>{"lemons", "plums", "plums", "apples", "pears"}));

  // The next run of the same runner starts a document of its own.
  run->Reclist = nullptr;
  // Without a list the runner takes the store as it is, so the test has to load the record itself.
  Load(3);
  const auto again = PdfLines(Run("invoice", "one.pdf"));
  EXPECT_TRUE(Holds(again, "lemons"));
  EXPECT_FALSE(Holds(again, "plums"));
}

TEST_P(ZnfastRunTest, ReportsOfOneRecordListMustShareTheirOutputFormat) {
  if (!Ready()) return;
  AddTemplate("inva", Template("A"));
  AddTemplate("invb", Template("B"));
  AddTemplate("invc", Template("C"));
  SetOutput("inva", "pdf");
  SetOutput("invb", "html");
  const std::vector<std::string> ids = {"1", "2"};
  // The blanks and capitals of " InvA " are there to show that list entries are trimmed and
  // lower-cased before use; the trace below names the report as "inva".
  const std::vector<std::string> forms = {" InvA ", "invb"};
  run->Reclist = &ids;
  run->F_PrintFormList = &forms;
  // "x" has no template of its own; with a form list set, the reports come from the list and not
  // from this name.
  EXPECT_EQ(Fails("x"), " The Selected Print Documents should have similar output format. ");
  EXPECT_EQ(s_->TraceCount("Multiple printdocument - inva"), 1);
  EXPECT_EQ(TemplateFiles(), 0);

  // A first report without a setting is not compared; the second's format is the run's.
  const std::vector<std::string> unset = {"invc", "invb"};
  run->F_PrintFormList = &unset;
  const std::string file = Run("x", "both");
  EXPECT_EQ(run->Output_Format, "html");
  EXPECT_EQ(run->outfile, "both.html");
  EXPECT_TRUE(fs::exists(file));

  const std::vector<std::string> gap = {"invc", " "};
  run->F_PrintFormList = &gap;
  EXPECT_EQ(Fails("x"), "Print form not defined to create the print document.");
  const std::vector<std::string> emptyId = {"1", ""};
  run->Reclist = &emptyId;
  // The form list with its blank entry is still set, so both lists are faulty here. Getting the
  // record message shows that record ids are checked before forms.
  EXPECT_EQ(Fails("x"), "Recordid not defined to create the print document.");
}

TEST_P(ZnfastRunTest, OutputNamesFollowTheFormatAndTheGivenName) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Names"));
  struct Case {
    const char* format;
    const char* outfile;
    const char* expected;
  } cases[] = {
      {"pdf", "/elsewhere/inv.pdf", "inv.pdf"},
      {"html", "/elsewhere/inv.pdf", "inv.pdf.html"},
      {"docx", "x.docx", "x.docx"},
      {"xlsx", "", "inv.xlsx"},
      {"msword", "", "inv.doc"},
  };
  for (const auto& c : cases) {
    Exec("delete from znfastlink");
    SetOutput("inv", c.format);
    // Output_Format keeps the word of the last run. Clearing it makes the format come from the row
    // just inserted and not from the case before.
    run->Output_Format.clear();
    const std::string file = Run("inv", c.outfile);
    EXPECT_EQ(run->outfile, c.expected) << c.format;
    EXPECT_TRUE(fs::exists(file)) << file;
    // Any folder in the wished name is dropped: "/elsewhere/inv.pdf" is written as "inv.pdf" into
    // the folder the runner was given.
    EXPECT_EQ(run->fastpath, out);
  }
  // A word without an export produces nothing and keeps the wished name.
  Exec("delete from znfastlink");
  SetOutput("inv", "csv");
  run->Output_Format.clear();
  Run("inv", "keep.csv");
  EXPECT_EQ(run->outfile, "keep.csv");
  EXPECT_FALSE(fs::exists(out + "keep.csv"));
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, ExportedFilesReadBackWithTheirReaders) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Read back"));
  // Replaces the one output row and clears the remembered format, so the same template can be
  // exported in several formats within one test.
  const auto produce = [&](const char* format, const char* name) {
    Exec("delete from znfastlink");
    SetOutput("inv", format);
    run->Output_Format.clear();
    return Run("inv", name);
  };
  const std::string docx = produce("docx", "r.docx");
  // Joins the paragraphs with the table cells, so the check does not depend on where in the
  // document the export places the memos.
  const std::string docxText =
      Python("import sys, docx\nd = docx.Document(sys.argv[1])\n"
             "print('|'.join([p.text for p in d.paragraphs] + [c.text for t in d.tables for r in t.rows for c in r.cells]))\n",
             docx);
  EXPECT_NE(docxText.find("apples"), std::string::npos) << docxText;
  EXPECT_NE(docxText.find("pears"), std::string::npos);

  const std::string xlsx = produce("xlsx", "r.xlsx");
  const std::string cells = Python(
      "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "print('|'.join(str(c.value) for row in ws.iter_rows() for c in row if c.value is not None))\n",
      xlsx);
  EXPECT_NE(cells.find("apples"), std::string::npos) << cells;
  EXPECT_NE(cells.find("pears"), std::string::npos);

  const std::string html = produce("html", "r.html");
  const std::string text = Python(
      "import sys\nfrom html.parser import HTMLParser\nclass P(HTMLParser):\n"
      "    def __init__(self):\n        super().__init__(); self.t = []\n"
      "    def handle_data(self, d):\n        d = d.strip()\n        d and self.t.append(d)\n"
      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close(); print('|'.join(p.t))\n",
      html);
  EXPECT_NE(text.find("apples"), std::string::npos) << text;

  const std::string rtf = produce("msword", "r");
  EXPECT_EQ(run->outfile, "r.doc");
  // The msword format is exported as RTF under a .doc name, so the RTF reader is the one to read
  // it back.
  const std::string rtfText = ReadRtf(ReadFile(rtf)).Text();
  EXPECT_NE(rtfText.find("apples"), std::string::npos) << rtfText;
}

TEST_P(ZnfastRunTest, RecordIdPrefixesTheGivenNameOrTheReportName) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Id"));
  SetOutput("inv", "pdf");
  run->parser = eval.get();
  eval->RegisterVar("qrv_fastreportwithrecid", 'c', "True");
  // The prefix comes from the store's LastSavedRecordId, which Load sets: id 1005 and "inv.pdf"
  // give "1005-inv.pdf".
  Load(1005);
  EXPECT_TRUE(fs::exists(Run("inv", "/x/inv.pdf")));
  EXPECT_EQ(run->outfile, "1005-inv.pdf");
  Run("inv", "");
  EXPECT_EQ(run->outfile, "1005-inv.pdf");  // the report name took the prefix
  eval->RegisterVar("qrv_fastreportwithrecid", 'c', "f");
  // Run assigns the plain report name again, so the prefix of the previous run is not carried over
  // once the variable says "f".
  Run("inv", "inv.pdf");
  EXPECT_EQ(run->outfile, "inv.pdf");
}

TEST_P(ZnfastRunTest, ServicePdfWithoutItsExtensionGoesIntoThePdfFolder) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Service"));
  SetOutput("inv", "pdf");
  s_->gf().IsService = true;
  // The doubled slashes are deliberate: the folder must come out normalised before "PDF/" is
  // added, which gives the path checked below.
  run->fastpath = start + "/out//";
  const std::string file = Run("inv", "statement");
  EXPECT_EQ(run->fastpath, out + "PDF/");
  EXPECT_EQ(run->outfile, "statement.pdf");
  EXPECT_TRUE(Holds(PdfLines(file), "apples"));
  // This folder already ends in "pdf", so just the closing slash is added.
  run->fastpath = out + "mypdf";
  Run("inv", "statement");
  EXPECT_EQ(run->fastpath, out + "mypdf/");
  run->fastpath = out;
  // With the .pdf ending given by the caller, the service run stays in the output folder as it
  // was.
  Run("inv", "given.pdf");
  EXPECT_EQ(run->fastpath, out);
}

TEST_P(ZnfastRunTest, PreparedPagesAreSavedForTheUserAndClient) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Prepared"));
  SetOutput("inv", "pdf");
  const std::string prepared = start + "prepared/";
  fs::create_directories(prepared);
  s_->gf().FrPrintPath = prepared;
  s_->gf().username = "admin";
  run->exportfp3 = true;
  // An id of 0 is left out of the name: user "admin" and "report" give "admin_report.fp3", without
  // the folder and the old ending.
  run->storedata->LastSavedRecordId = 0;
  Run("inv", "D:/x/report.pdf");
  EXPECT_EQ(run->outfile, "admin_report.fp3");
  EXPECT_EQ(run->fastpath, prepared);
  XmlDoc doc;
  doc.LoadXml(ReadFile(prepared + "admin_report.fp3"));  // the prepared pages as XML
  EXPECT_NE(ReadFile(prepared + "admin_report.fp3").find("apples"), std::string::npos);
  // With a client address and id 7 the name grows to address, dash, user, id and report name, so
  // prepared pages of different clients, users and records do not share a file.
  s_->gf().ClientIP = "10.1.2.3";
  run->storedata->LastSavedRecordId = 7;
  Run("inv", "report.pdf");
  EXPECT_EQ(run->outfile, "10.1.2.3-admin_7_report.fp3");
  EXPECT_TRUE(fs::exists(prepared + run->outfile));
  EXPECT_EQ(s_->TraceCount("Outfile: "), 0);
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, DosPrintWritesAUniqueTextFileAndRunsItsBatchFileInTheStartFolder) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Dot matrix"));
  SetOutput("inv", "dos");
  run->DoFastPrint = true;
  // The batch file has to run in the start folder. Comparing the current folder before and after
  // shows that the print does not leave the process in another one.
  const std::string cwd = CurrentFolder();
  Run("inv", "x.txt");
  EXPECT_EQ(run->outfile, "");
  EXPECT_EQ(CurrentFolder(), cwd);
  ASSERT_EQ(launcher.Calls.size(), 1u);
  const auto& call = launcher.Calls[0];
  EXPECT_EQ(call.WorkDir, start);
  // The call's parameters fill in the batch text's %1. Step 0 changes the folder and step 1
  // prints, so the text file's name is found in steps[1].
  const auto steps = ParseBatchText(call.BatchText, call.Params);
  ASSERT_EQ(steps.size(), 2u);
  const std::string text = start + steps[1].Path;
  EXPECT_TRUE(steps[1].Path.starts_with("DPfile") && steps[1].Path.ends_with(".txt")) << steps[1].Path;
  // The text file is written in an ANSI code page, so it is converted to UTF-8 before the search.
  EXPECT_NE(AnsiToUtf8(ReadFile(text), kDefaultAnsiCodePage).find("apples"), std::string::npos);
  EXPECT_FALSE(fs::exists(call.BatchPath));  // the batch file is gone once read
  EXPECT_EQ(s_->TraceCount("DOS Exported"), 1);

  Run("inv", "");
  ASSERT_EQ(launcher.Calls.size(), 2u);
  EXPECT_NE(ParseBatchText(launcher.Calls[1].BatchText, {})[1].Path, steps[1].Path);  // a file per print

  // One line names the computer but no share. The run fails while making the batch file, so the
  // launcher still has two calls afterwards.
  WriteFile(start + "PrinterDetails.txt", "printhost\r\n");
  EXPECT_EQ(Fails("inv"), "Printer information not found in the file ''PrinterDetails.txt'");
  EXPECT_EQ(launcher.Calls.size(), 2u);
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, DosPrintThroughTheRunnersOwnLauncherLandsInThePrintSpool) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Dot matrix"));
  SetOutput("inv", "dos");
  run->DoFastPrint = true;
  // With no launcher given the runner falls back on its own, so this test covers the real route
  // from batch file to spool folder.
  run->Launcher = nullptr;
  Run("inv", "x.txt");
  EXPECT_EQ(s_->TraceCount("Exeception on  : "), 0);
  std::vector<std::string> spooled;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(start + "PrintSpool", ec)) spooled.push_back(e.path().filename().string());
  // The size is asserted, not merely expected, because the next lines index spooled[0]. A missing
  // spool folder ends up here as a count of 0.
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_TRUE(spooled[0].starts_with("DPfile") && spooled[0].ends_with(".txt")) << spooled[0];
  // The spooled file is the one the batch line named, the text file of the start folder.
  ASSERT_TRUE(fs::exists(start + spooled[0]));
  EXPECT_EQ(ReadFile(start + "PrintSpool/" + spooled[0]), ReadFile(start + spooled[0]));
  EXPECT_NE(AnsiToUtf8(ReadFile(start + spooled[0]), kDefaultAnsiCodePage).find("apples"), std::string::npos);
}

TEST_P(ZnfastRunTest, DosPreviewKeepsTenExportFiltersAndPrintingKeepsTheWishedName) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Preview"));
  SetOutput("inv", "dos");
  EXPECT_EQ(run->frxReport->ExportFilters.size(), 12u);
  // The format is dos but DoFastPrint is off, so the run makes a preview: two of the twelve export
  // filters go, and nothing is launched.
  Run("inv", "p.txt");
  EXPECT_EQ(run->outfile, "");
  EXPECT_EQ(run->frxReport->ExportFilters.size(), 10u);
  EXPECT_EQ(run->frxReport->ExportFilters.back(), run->frxCSVExport);
  EXPECT_EQ(s_->TraceCount("DOS Preview created."), 1);
  EXPECT_TRUE(launcher.Calls.empty());

  Exec("delete from znfastlink");
  SetOutput("inv", "pdf");
  run->Output_Format.clear();
  run->IsDirectPrint = true;
  run->ShowPrintDialogForPrint = false;
  Run("inv", "/wished/p.pdf");
  // Direct printing makes no export file, so the wished name comes back untouched, folder
  // included.
  EXPECT_EQ(run->outfile, "/wished/p.pdf");
  EXPECT_FALSE(run->frxReport->PrintOptions.ShowDialog);
  // Spooled into a folder of the program's own (qrv-report-spool-XXXXXX, 0700), the copy 0600.
  std::vector<std::string> spooled;
  for (const auto& f : fs::directory_iterator(start + "tmp")) {
    // The temporary folder may hold other entries, so just the spool folders are looked at,
    // recognised by the fixed start of their names.
    if (f.path().filename().string().rfind("qrv-report-spool-", 0) != 0) continue;
    EXPECT_EQ(fs::symlink_status(f.path()).permissions(), fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(f.path())) {
      spooled.push_back(e.path().string());
      EXPECT_EQ(fs::status(e.path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  ASSERT_EQ(spooled.size(), 1u);
  test::ExpectReadersAccept(spooled[0]);
  EXPECT_EQ(s_->TraceCount("PDF Exported"), 0);
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, APdfPasswordBelongsToItsRecordOnly) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Secret"));
  SetOutput("inv", "pdf");
  // The blanks around the password are trimmed before use; the file opens with "s3cret" below.
  passwords[1] = " s3cret ";
  Load(1);
  const std::string locked = Run("inv", "locked.pdf");
  EXPECT_FALSE(Holds(PdfLines(locked), "apples"));
  EXPECT_TRUE(Holds(PdfLines(locked, "s3cret"), "apples"));
  // Record 2 has no password, so its empty value must replace the one of record 1. Were the old
  // one kept, the text could not be read without it.
  Load(2);
  const std::string open = Run("inv", "open.pdf");
  EXPECT_TRUE(Holds(PdfLines(open), "plums"));
  // The password must not reach the trace, not even as part of a longer line.
  for (const auto& line : s_->trace) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_P(ZnfastRunTest, PrepareErrorFailsWithTheEngineTextAndLeavesNoTemplateFile) {
  if (!Ready()) return;
  AddTemplate("bad", Template("Bad", "select item from missing_table where custid = {custid}"));
  SetOutput("bad", "pdf");
  const std::string message = Fails("bad");
  EXPECT_NE(message.find("missing_table"), std::string::npos) << message;
  EXPECT_EQ(s_->TraceCount("Exeception on  : "), 1);
  EXPECT_EQ(TemplateFiles(), 0);
  EXPECT_FALSE(fs::exists(out + "bad.pdf"));
  // No template row: the engine's text of the empty template.
  SetOutput("none", "pdf");
  // There is an output row for this name but no template, so the run gets past the format and
  // fails on the empty template.
  EXPECT_NE(Fails("none"), "no error");
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, TheProducedFileIsKeptInZnfastdocs) {
  if (!Ready()) return;
  AddTemplate("inv", Template("Kept"));
  SetOutput("inv", "pdf");
  run->SavefrToDB = true;
  Load(42);
  Run("inv", "kept.pdf");
  // The second run with the same record and file name must replace the stored file, which is why
  // the count below stays at 1.
  Run("inv", "kept.pdf");
  EXPECT_EQ(Scalar("select count(*) from znfastdocs where transid = 'sinv' and recordid = '42' and frfilename = 'kept.pdf'"),
            "1");
}

TEST_P(ZnfastRunTest, AReportNameThatIsNoBareFileNameIsRefused) {
  if (!Ready()) return;
  // The template does exist under this name, so the failure comes from the name itself and not
  // from a missing row.
  AddTemplate("../inv", Template("Escape"));
  SetOutput("../inv", "pdf");
  EXPECT_NE(Fails("../inv"), "no error");
  // From the output folder, "../inv.pdf" would end up in the start folder, so this is the place to
  // look for a stray file.
  EXPECT_FALSE(fs::exists(start + "inv.pdf"));
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, TheTemplateConditionHoldsTheReportNameAsALiteral) {
  if (!Ready()) return;
  // o'neil\x: a quote, and a backslash that MariaDB's literals read as an escape.
  Exec(std::string("insert into zantorreports values ('o''neil") + (Pg() ? "\\" : "\\\\") + "x', " +
       Bytes(test::CompressBlob(Template("Quoted"))) + ", 1)");
  // This second row gives the quoted condition below something to find: if the name were read as
  // SQL, its "or" part would match every row and a template would load.
  AddTemplate("plain", Template("Plain"));
  EXPECT_TRUE(Holds(PdfLines(Run("O'Neil\\x", "q.pdf")), "Quoted"));
  EXPECT_NE(Fails("x' or '1'='1"), "no error");  // selects no template
  EXPECT_EQ(TemplateFiles(), 0);
}

TEST_P(ZnfastRunTest, ImagePathsComeFromTheEvaluatorAndAnUnreachableImageServerFailsTheRun) {
  if (!Ready()) return;
  EXPECT_EQ(run->GetImageServerPath(), "");  // no evaluator
  EXPECT_EQ(run->GetImagePath(), "");
  run->parser = eval.get();
  // The blanks around the path are trimmed and a closing slash is added, so the values can be
  // joined directly.
  eval->RegisterVar("QrvImageServer", 'c', " " + start + "images ");
  eval->RegisterVar("QrvImagePath", 'c', "inv");
  EXPECT_EQ(run->GetImageServerPath(), start + "images/");
  EXPECT_EQ(run->GetImagePath(), "inv/");
  EXPECT_EQ(run->MapNetWorkDrive(start), start + "inv/");
  // When the structure has an image path of its own, the evaluator's path is ignored and
  // MapNetWorkDrive returns the folder unchanged.
  def->HasImgPath = true;
  EXPECT_EQ(run->GetImagePath(), "");
  EXPECT_EQ(run->MapNetWorkDrive(start), start);
  // Switched back so that the runs below use the evaluator's image path again.
  def->HasImgPath = false;

  AddTemplate("inv", Template("Images"));
  Exec("insert into znfastlink values ('sinv', 'inv', 'pdf', '', 't')");
  s_->gf().sMapUserName = "u";
  s_->gf().sMapPassword = "p";
  // The folder "images/inv" does not exist yet, so the run is refused. Creating it is the one
  // change before the second run succeeds.
  EXPECT_EQ(Fails("inv"), "You do not have the access for the path which is used in the report.");
  fs::create_directories(start + "images/inv");
  EXPECT_EQ(Fails("inv"), "no error");
}

TEST_P(ZnfastRunTest, LocalBatchFileIsNewPerCallAndRunsAsAPrintOfTheTextFile) {
  if (!Ready()) return;
  // The whole trace is compared below, so the lines written during SetUp have to go first.
  s_->trace.clear();
  const std::string a = run->CreatePrintBatchFile(start + "DPfileX1.txt");
  const std::string b = run->CreatePrintBatchFile(start + "DPfileX1.txt");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("Handle") && a.ends_with(".bat")) << a;
  // The batch text changes into the folder passed as its first parameter and then prints the file
  // by its bare name, so it depends on the caller passing that folder.
  EXPECT_EQ(ReadFile(start + a), "cd %1\r\ntype DPfileX1.txt >prn\r\n");
  EXPECT_EQ(s_->trace, (std::vector<std::string>{"Dos-filename :" + start + "DPfileX1.txt", "Connecting Local printer... ",
                                             "Dos-filename :" + start + "DPfileX1.txt", "Connecting Local printer... "}));
  const auto steps = ParseBatchText(ReadFile(start + a), {});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].Kind, TBatchStep::TKind::ChangeDir);
  // Parsed without parameters, %1 becomes empty and the change of folder has no target.
  EXPECT_EQ(steps[0].Path, "");
  EXPECT_EQ(steps[1].Kind, TBatchStep::TKind::Print);
  EXPECT_EQ(steps[1].Path, "DPfileX1.txt");
  EXPECT_FALSE(std::filesystem::exists(start + "Handle.bat"));
}

TEST_P(ZnfastRunTest, NetworkBatchFilePrintsToTheShareOfPrinterDetails) {
  if (!Ready()) return;
  s_->trace.clear();
  WriteFile(start + "PrinterDetails.txt", "10.0.0.7\r\nLaser_1\r\n");
  const std::string batch = run->CreatePrintBatchFile(start + "DPfile5.txt");
  EXPECT_TRUE(batch.starts_with("HandleNetworkPrint")) << batch;
  // A network print names the text file by its full path and has no change of folder, so it parses
  // to a single step.
  EXPECT_EQ(ReadFile(start + batch), "print /d:\\\\10.0.0.7\\Laser_1 " + start + "DPfile5.txt\r\n");
  EXPECT_EQ(s_->trace[1], "Connecting Network printer... ");
  const auto steps = ParseBatchText(ReadFile(start + batch), {});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Host, "10.0.0.7");
  EXPECT_EQ(steps[0].Share, "Laser_1");
  EXPECT_EQ(steps[0].Path, start + "DPfile5.txt");
}

TEST_P(ZnfastRunTest, FaultyPrinterDetailsGiveTheirMessages) {
  if (!Ready()) return;
  s_->trace.clear();
  EXPECT_EQ(PrinterFails("10.0.0.7\r\n"), "Printer information not found in the file ''PrinterDetails.txt'");
  EXPECT_EQ(PrinterFails(" \r\nLaser\r\n"),
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
  // Host and share become part of a batch command line, so characters with a meaning there, such
  // as "&", blanks, quotes and "|", are refused with the same message as an empty entry.
  EXPECT_EQ(PrinterFails("host&del x\r\nLaser\r\n"),
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
  EXPECT_EQ(PrinterFails("host\r\n\t\r\n"), "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  EXPECT_EQ(PrinterFails("host\r\nshare\"|x\r\n"),
            "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  EXPECT_EQ(s_->trace.back(), "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
  // None of the five refused files may leave a batch file behind in the start folder.
  for (const auto& e : std::filesystem::directory_iterator(start))
    EXPECT_FALSE(e.path().extension() == ".bat") << e.path();
}

// A TEST_P body runs only once its suite is instantiated with parameters, so without this line the
// tests above would not be run on any engine.
QRV_ON_EVERY_ENGINE(ZnfastRunTest);

}  // namespace
}  // namespace qrv
