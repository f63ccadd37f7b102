// The report engine stand-in: templates, prepared pages from queries on a real PostgreSQL or
// MariaDB connection, and every export read back by a real reader (pdftotext, pdffonts,
// python-docx, openpyxl, Python's HTML parser, the RTF reader).

#include "print/uReportEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>

#include "platform/uRichText.h"
#include "print/PdfTestUtil.h"
#include "print/ReportRunnerSupport.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

using test::Capture;
using test::ReadFile;
using test::WriteFile;

// The two memos reach the same query in different ways: m1 through an expression with the query's
// user name, m2 through the dataset and datafield attributes. The parameter's default of 1 lets
// both rows of the test table through.
const char* const kCustomers = R"(<report>
  <query kind="dbx" name="q1" username="Customers">
    <sql>select name, city from cust where id &gt;= :first order by id</sql>
    <param name="first" datatype="integer" value="1"/>
  </query>
  <page name="Page1">
    <band kind="title" name="t1" height="30"><memo name="title">Customer list</memo></band>
    <band kind="masterdata" name="b1" dataset="q1">
      <memo name="m1" left="0">[Customers."name"]</memo>
      <memo name="m2" left="250" dataset="q1" datafield="city"/>
    </band>
  </page>
</report>)";

class ReportEngine : public test::ReportRunnerTest {
 protected:
  void SetUp() override {
    test::ReportRunnerTest::SetUp();
    // A skip or a fatal failure in the base set-up returns only from that function, so it has to
    // be tested here before the database and the runner are used.
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec("create table cust (id numeric(10), name varchar(30), city varchar(30))");
    // The rows are chosen to be awkward for exports: "Zürich" needs more than ASCII, and "<&>" has
    // to be escaped in the markup formats and come back unchanged.
    db().Exec("insert into cust values (1, 'Ann', 'Zürich'), (2, 'Bob <&> Co', 'Paris')");
    // A borrowed pointer: run->frxReport owns the engine. Tests that put a new engine there must
    // set this member again, or it points to a destroyed object.
    engine = run->frxReport.get();
    Load(kCustomers);
  }
  void Load(const std::string& xml) {
    WriteFile(Dir() + "/t.fr3", xml);
    engine->LoadFromFile(Dir() + "/t.fr3");
    // The check covers all of Errors, so a test that provoked an error has to clear the list
    // before it loads again. A failed ASSERT leaves only Load, not the test that called it.
    ASSERT_TRUE(engine->Errors.empty()) << engine->ErrorsText();
  }
  // With clear true the new pages replace those already prepared; with false they are added after
  // them.
  void Prepare(bool clear = true) { ASSERT_TRUE(engine->PrepareReport(clear)) << engine->ErrorsText(); }
  template <class F>
  std::string Export(F& filter, const std::string& name) {
    // The filter gets a bare name and a folder ending in a slash, and the path returned is built
    // from the same two parts. The dialog and progress settings are off so that an export cannot
    // wait for a user.
    filter.FileName = name;
    filter.DefaultPath = Dir() + "/";
    filter.ShowDialog = false;
    filter.ShowProgress = false;
    engine->Export(filter);
    return Dir() + "/" + name;
  }
  std::string Python(const std::string& script, const std::string& file) {
    WriteFile(Dir() + "/read.py", script);
    // Standard error is merged into the captured text, so a Python failure appears in the failed
    // comparison instead of as an unexplained empty result.
    return Capture("PYENV_VERSION=system python3 '" + Dir() + "/read.py' '" + file + "' 2>&1");
  }
  IReportEngine* engine = nullptr;
};

TEST_P(ReportEngine, PreparingRunsTheBandsQueryOnTheSessionsConnection) {
  Prepare();
  ASSERT_EQ(engine->PreviewPages().Count(), 1);
  engine->PreviewPages().SaveToFile(Dir() + "/r.fp3");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Dir() + "/r.fp3").c_str()));
  std::vector<std::string> texts;
  // The items are read in file order: the title first, then the two memos of each row, left to
  // right.
  for (auto item : doc.child("preparedreport").child("page").children()) texts.push_back(item.text().get());
  EXPECT_EQ(texts, (std::vector<std::string>{"Customer list", "Ann", "Zürich", "Bob <&> Co", "Paris"}));
  // The template calls the query q1; finding it as Q1 shows that the lookup ignores case.
  auto* q = dynamic_cast<TfrxQuery*>(engine->FindObject("Q1"));
  ASSERT_NE(q, nullptr);
  q->ParamByName("first")->SetText("2");
  // One page is there already and the run adds one, giving 2; the clearing run below brings the
  // count back to 1.
  Prepare(false);
  EXPECT_EQ(engine->PreviewPages().Count(), 2) << "the pages are added to those prepared";
  Prepare(true);
  EXPECT_EQ(engine->PreviewPages().Count(), 1);
}

TEST_P(ReportEngine, PdfWithAndWithoutEmbeddedFonts) {
  Prepare();
  for (bool embed : {true, false}) {
    TfrxPDFExport pdf;
    pdf.EmbeddedFonts = embed;
    const std::string file = Export(pdf, embed ? "e.pdf" : "n.pdf");
    const std::string text = test::PdfText(file);
    EXPECT_NE(text.find("Customer list"), std::string::npos) << text;
    EXPECT_NE(text.find("Zürich"), std::string::npos) << text;
    EXPECT_NE(text.find("Bob <&> Co"), std::string::npos) << text;
    const std::string fonts = Capture("pdffonts '" + file + "' 2>&1");
    ASSERT_NE(fonts.find("Liberation"), std::string::npos) << fonts;
    // pdffonts: name type encoding emb sub uni object ID
    std::istringstream lines(fonts);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
      // The heading lines of the pdffonts table do not name the font and are passed over; the row
      // count checked after the loop keeps the test from passing without having looked at a font.
      if (line.find("Liberation") == std::string::npos) continue;
      ++rows;
      EXPECT_NE(line.find(embed ? " yes " : " no "), std::string::npos) << line;
    }
    EXPECT_GT(rows, 0);
    test::ExpectReadersAccept(file);
  }
}

// Text the standard encoding cannot hold is written with the font in the file, whatever the
// export asks for.
TEST_P(ReportEngine, TextBeyondTheStandardEncodingEmbedsItsFont) {
  db().Exec("update cust set city = '\xCE\x9F\xCE\xB4\xCE\xAD\xCF\x83\xCF\x83\xCE\xB1' where id = 1");  // Οδέσσα
  Prepare();
  TfrxPDFExport pdf;
  // The filter asks for no embedding, yet the fonts must come out embedded, because the Greek city
  // name needs it.
  pdf.EmbeddedFonts = false;
  const std::string file = Export(pdf, "greek.pdf");
  test::ExpectReadersAccept(file);
  EXPECT_NE(test::PdfText(file).find("\xCE\x9F\xCE\xB4\xCE\xAD\xCF\x83\xCF\x83\xCE\xB1"), std::string::npos)
      << test::PdfText(file);
  const auto fonts = test::PdfFonts(file);
  // The loop below would pass on an empty list, so at least one font is required first.
  ASSERT_FALSE(fonts.empty());
  for (const auto& f : fonts) EXPECT_TRUE(f.embedded) << f.name;
}

TEST_P(ReportEngine, APdfPasswordIsNeededToOpenTheFile) {
  Prepare();
  TfrxPDFExport pdf;
  pdf.UserPassword = "s3cret";
  const std::string file = Export(pdf, "p.pdf");
  EXPECT_EQ(test::PdfText(file).find("Customer list"), std::string::npos);
  const std::string opened = Capture("pdftotext -upw s3cret '" + file + "' - 2>&1");
  EXPECT_NE(opened.find("Customer list"), std::string::npos) << opened;
  // The password must not stand in the file as readable text.
  EXPECT_EQ(ReadFile(file).find("s3cret"), std::string::npos);
  test::ExpectReadersAccept(file, "s3cret");
  // The same filter object is used again with the password cleared, which shows that the earlier
  // protection does not carry over to the next export.
  pdf.UserPassword = "";
  const std::string open = Export(pdf, "o.pdf");
  EXPECT_NE(test::PdfText(open).find("Customer list"), std::string::npos);
  test::ExpectReadersAccept(open);
}

TEST_P(ReportEngine, DocxReadsBackWithPythonDocx) {
  Prepare();
  TfrxDOCXExport docx;
  const std::string file = Export(docx, "r.docx");
  const std::string out = Python("import sys, docx\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)\n", file);
  // A band becomes one paragraph, with its memos joined by a single space.
  EXPECT_EQ(out, "Customer list\nAnn Zürich\nBob <&> Co Paris\n");
}

// U+FFFE and U+FFFF are text to the database and forbidden in XML: the Word and workbook
// exports write U+FFFD for them, and the files open.
TEST_P(ReportEngine, CharactersXmlForbidsAreWrittenAsReplacementCharacters) {
  // The literal is split before B and C because a hexadecimal escape takes in all hex digits that
  // follow, and both letters are hex digits. The adjacent pieces are joined again by the compiler.
  db().Exec("update cust set name = 'A\xEF\xBF\xBE" "B\xEF\xBF\xBF" "C' where id = 1");
  Prepare();
  TfrxDOCXExport docx;
  const std::string word = Export(docx, "odd.docx");
  EXPECT_EQ(Python("import sys, docx\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)\n", word),
            "Customer list\nA\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C Zürich\nBob <&> Co Paris\n");
  TfrxXLSXExport xlsx;
  const std::string book = Export(xlsx, "odd.xlsx");
  EXPECT_EQ(Python("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                   "for row in ws.iter_rows(values_only=True): print('|'.join(v or '' for v in row))\n",
                   book),
            "Customer list|\nA\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C|Zürich\nBob <&> Co|Paris\n");
}

// Memos with different left positions land in different columns. The title fills only the first,
// so openpyxl gives None for the second cell; the script prints that as empty text, hence the bar
// at the end of "Customer list|".
TEST_P(ReportEngine, XlsxReadsBackWithOpenpyxl) {
  Prepare();
  TfrxXLSXExport xlsx;
  const std::string file = Export(xlsx, "r.xlsx");
  const std::string out = Python(
      "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows(values_only=True): print('|'.join(v or '' for v in row))\n",
      file);
  EXPECT_EQ(out, "Customer list|\nAnn|Zürich\nBob <&> Co|Paris\n");
}

TEST_P(ReportEngine, HtmlReadsBackWithAnHtmlParser) {
  Prepare();
  TfrxHTMLExport html;
  const std::string file = Export(html, "r.html");
  // The script prints a mark for each paragraph and text only while inside a span, so the result
  // shows one paragraph per band and one span per memo. The parser decodes character references
  // itself, so getting "<&>" back proves that it was escaped in the file.
  const std::string out = Python(
      "import sys\nfrom html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "  def __init__(s): super().__init__(); s.inspan = False\n"
      "  def handle_starttag(s, t, a): s.inspan = t == 'span'; print('<' + t + '>') if t == 'p' else None\n"
      "  def handle_endtag(s, t): s.inspan = False\n"
      "  def handle_data(s, d): print(d) if s.inspan else None\n"
      "P().feed(open(sys.argv[1], encoding='utf-8').read())\n",
      file);
  EXPECT_EQ(out, "<p>\nCustomer list\n<p>\nAnn\nZürich\n<p>\nBob <&> Co\nParis\n");
}

TEST_P(ReportEngine, RtfReadsBackWithTheRtfReader) {
  Prepare();
  TfrxRTFExport rtf;
  const std::string file = Export(rtf, "r.doc");
  // Text() puts line breaks between paragraphs but none after the last, unlike the Word test,
  // where the script's print adds one.
  EXPECT_EQ(ReadRtf(ReadFile(file)).Text(), "Customer list\nAnn Zürich\nBob <&> Co Paris");
}

TEST_P(ReportEngine, DotMatrixTextIsInTheAnsiCodePage) {
  Prepare();
  Prepare(false);
  TfrxDotMatrixExport text;
  text.PageBreaks = false;
  // In the ANSI code page ü is the single byte FC, where UTF-8 would take two. The escape needs no
  // split here, as r is not a hex digit.
  const std::string page = "Customer list\r\nAnn Z\xFCrich\r\nBob <&> Co Paris\r\n";
  EXPECT_EQ(ReadFile(Export(text, "a.txt")), page + page);
  text.PageBreaks = true;
  // The form feed stands between pages and not after the last one; the second Prepare(false) above
  // supplies the second page.
  EXPECT_EQ(ReadFile(Export(text, "b.txt")), page + "\f" + page);
}

TEST_P(ReportEngine, PrintSpoolsAPdfAndThePreviewDoesNothingInServiceMode) {
  Prepare();
  engine->PrintOptions.ShowDialog = false;
  ASSERT_TRUE(engine->Print());
  ASSERT_TRUE(engine->Print());
  std::vector<std::string> spooled;
  for (const auto& e : std::filesystem::directory_iterator(Dir() + "/spool")) spooled.push_back(e.path().string());
  ASSERT_EQ(spooled.size(), 2u) << "a print never replaces another";
  // A directory is listed in no fixed order, so spooled[0] may be either print. That does not
  // matter here, since both hold the same pages.
  EXPECT_NE(test::PdfText(spooled[0]).find("Ann"), std::string::npos);
  for (const std::string& f : spooled) test::ExpectReadersAccept(f);
  engine->ShowPreparedReport();

  std::vector<std::string> seen;
  TReportEngineOptions o;
  // Outside service mode, asking for the preview leaves one trace line. The list it goes to is
  // declared before the engine and therefore outlives it.
  o.IsService = false;
  o.Trace = [&](const std::string& s) { seen.push_back(s); };
  auto desk = NewReportEngine(o);
  desk->ShowPreparedReport();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_P(ReportEngine, PrepareFailuresLeaveTheirTextInErrors) {
  struct Case {
    const char* xml;
    const char* text;
  } cases[] = {
      {R"(<report><page name="P"><band kind="masterdata" name="b" dataset="nosuch"/></page></report>)",
       "Could not find dataset \"nosuch\""},
      {R"(<report><query kind="dbx" name="q"><sql>select nosuchcolumn from cust</sql></query>
          <page name="P"><band kind="masterdata" name="b" dataset="q"/></page></report>)",
       "q: "},
      {R"(<report><query kind="dbx" name="q"><sql>select name from cust</sql></query>
          <page name="P"><band kind="masterdata" name="b" dataset="q"><memo name="m">[q."zip"]</memo></band></page></report>)",
       "Field \"zip\" not found in dataset \"q\""},
  };
  // These templates load without error; their faults come out only when the report is prepared.
  // For the failing SQL only the prefix "q: " is checked, since the rest of the message differs
  // between the two databases.
  for (const Case& c : cases) {
    Load(c.xml);
    EXPECT_FALSE(engine->PrepareReport(true)) << c.xml;
    EXPECT_NE(engine->ErrorsText().find(c.text), std::string::npos) << engine->ErrorsText();
    // Load asserts that Errors is empty, so the texts of this case have to go before the next
    // template is loaded.
    engine->Errors.clear();
  }
}

// The pages prepared before an export are counted as they are made, and so are the bytes of
// their items (a band of no height puts every row on one page).
TEST_P(ReportEngine, PreparedPagesStopAtTheirLimits) {
  // At a height of 400 the two rows do not fit on one page, so the design makes two. That passes a
  // limit of 2, which shows the limit itself is still allowed.
  const std::string tall =
      R"(<report><query kind="dbx" name="q1"><sql>select name from cust order by id</sql></query>
         <page name="P"><band kind="masterdata" name="b" dataset="q1" height="400"><memo name="m">[q1."name"]</memo>
         </band></page></report>)";
  // Two rows of a 100,000-character memo come to a little over 200,000 bytes: within 250,000, but
  // past 150,000 at the second row.
  const std::string flat =
      R"(<report><query kind="dbx" name="q1"><sql>select name from cust order by id</sql></query>
         <page name="P"><band kind="masterdata" name="b" dataset="q1" height="0"><memo name="m">)" +
      std::string(100'000, 'x') + R"(</memo></band></page></report>)";
  const struct {
    // This is a reference so that the address comparison below can tell which of the two designs a
    // case uses.
    const std::string& xml;
    std::uint64_t pages, bytes;
    const char* error;  // "" when it is prepared
  } cases[] = {
      {tall, 2, 1'000'000, ""},
      {tall, 1, 1'000'000, "The prepared report has 2 pages, more than the limit maxreportpages = 1"},
      {flat, 1, 250'000, ""},
      {flat, 1, 150'000, "bytes, more than the limit maxreportbytes = 150000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.bytes) + " bytes");
    TReportEngineOptions o;
    o.Session = dbm->gf.get();
    o.MaxPages = c.pages;
    o.MaxPageBytes = c.bytes;
    // The assignment destroys the engine made in the set-up. The pointer and DBXComponents must
    // therefore be set again before the query can run.
    run->frxReport = NewReportEngine(o);
    engine = run->frxReport.get();
    engine->DBXComponents = &dbx;
    Load(c.xml);
    EXPECT_EQ(engine->PrepareReport(true), !*c.error);
    if (*c.error) {
      EXPECT_NE(engine->ErrorsText().find(c.error), std::string::npos) << engine->ErrorsText();
    } else {
      // The comparison gives 1 for the flat design and 0 for the tall one, so one page is expected
      // for the first and two for the second.
      EXPECT_EQ(engine->PreviewPages().Count(), 2 - static_cast<int>(&c.xml == &flat)) << engine->ErrorsText();
    }
  }
}

// A query's rows are read while they fit in the report's bytes: a query of more is refused naming
// the query and the limit, before its rows are held; one within them prints.
TEST_P(ReportEngine, AQuerysRowsStopAtTheReportsBytes) {
  const auto report = [this](int rows) {
    const std::string n = std::to_string(rows);
    // Rows are generated without filling a table: PostgreSQL has the generate_series function, and
    // MariaDB offers tables named like seq_1_to_100 through its Sequence engine.
    const std::string series = GetParam() == "postgre" ? "generate_series(1, " + n + ") n" : "seq_1_to_" + n;
    return R"(<report><query kind="dbx" name="q1"><sql>select * from )" + series + R"(</sql></query>
         <page name="P"><band kind="masterdata" name="b" dataset="q1" height="0"><memo name="m">x</memo>
         </band></page></report>)";
  };
  const struct {
    int rows;
    const char* error;  // "" when it is prepared
  } cases[] = {
      {200'000, "q1: the rows of the query hold more than the limit maxreportbytes = 1000000 bytes"},
      {100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    TReportEngineOptions o;
    o.Session = dbm->gf.get();
    o.MaxPageBytes = 1'000'000;
    run->frxReport = NewReportEngine(o);
    engine = run->frxReport.get();
    engine->DBXComponents = &dbx;
    Load(report(c.rows));
    EXPECT_EQ(engine->PrepareReport(true), !*c.error) << engine->ErrorsText();
    if (*c.error) EXPECT_NE(engine->ErrorsText().find(c.error), std::string::npos) << engine->ErrorsText();
  }
}

TEST_P(ReportEngine, UnreadableTemplatesLeaveATextAndAMissingOneLoadsEmpty) {
  for (const char* bytes : {"", "not xml", "<other/>", "<report><table/></report>"}) {
    WriteFile(Dir() + "/bad.fr3", bytes);
    engine->Errors.clear();
    engine->LoadFromFile(Dir() + "/bad.fr3");
    EXPECT_FALSE(engine->ErrorsText().empty()) << bytes;
    // Nothing of the design loaded before may remain after a failed load; in the first round that
    // was the customer template.
    EXPECT_EQ(engine->ComponentCount(), 0);
  }
  engine->Errors.clear();
  // A missing file is not an error, but it still counts as a load: the design is emptied and
  // LoadCount goes up by one.
  const unsigned loads = engine->LoadCount();
  engine->LoadFromFile(Dir() + "/gone.fr3");
  EXPECT_TRUE(engine->Errors.empty());
  EXPECT_EQ(engine->ComponentCount(), 0);
  EXPECT_EQ(engine->LoadCount(), loads + 1);
}

// GetParam() returns one of these two names; the query-rows test compares it with "postgre" to
// choose its SQL.
INSTANTIATE_TEST_SUITE_P(Engines, ReportEngine, ::testing::Values("postgre", "mariadb"), test::EngineName);

TEST(ReportEngineObjects, TheTemplatesObjectsAndFreeingOne) {
  test::TempFolder dir;
  WriteFile(dir / "t.fr3", kCustomers);
  auto e = NewReportEngine();
  e->LoadFromFile(dir / "t.fr3");
  ASSERT_TRUE(e->Errors.empty()) << e->ErrorsText();
  std::vector<std::string> names;
  for (auto* o : e->GetAllObjects()) names.push_back(o->Name);
  // Objects come in document order, a parent before its children, seven in all.
  EXPECT_EQ(names, (std::vector<std::string>{"q1", "Page1", "t1", "title", "b1", "m1", "m2"}));
  auto* q = dynamic_cast<TfrxQuery*>(e->FindObject("q1"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Type(), TfrxObjectType::DBXQuery);
  EXPECT_EQ(q->UserName, "Customers");
  ASSERT_EQ(q->Params.size(), 1u);
  EXPECT_EQ(q->Params[0].DataType, TfrxParamType::ftInteger);
  // A dataset is found by its user name, whatever the case, as well as by its object name on the
  // next line.
  EXPECT_EQ(e->DataSets().Find("customers"), q);
  EXPECT_EQ(e->EnabledDataSets().Find("q1"), q);
  auto* band = dynamic_cast<TfrxBand*>(e->FindObject("b1"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->Type(), TfrxObjectType::MasterData);
  EXPECT_EQ(band->DataSetName, "q1");
  EXPECT_EQ(band->Objects.size(), 2u);
  // Freeing the query also takes it out of the dataset list and leaves six objects. q dangles from
  // here on, so the checks go by name and count.
  e->FreeComponent(q);
  EXPECT_EQ(e->FindObject("q1"), nullptr);
  EXPECT_EQ(e->DataSets().Count(), 0);
  EXPECT_EQ(e->ComponentCount(), 6);
}

TEST(ReportEngineObjects, ExportFiltersBelongToTheirEngine) {
  auto a = NewReportEngine();
  auto b = NewReportEngine();
  auto& pdf = a->CreateExportFilter<TfrxPDFExport>();
  for (int i = 0; i < 11; ++i) a->CreateExportFilter<TfrxOtherExport>(TfrxExportKind::CSV);
  // One PDF filter and eleven CSV filters make 12. Cutting the list to 10 drops the last two CSV
  // entries, and the PDF filter stays at the front.
  EXPECT_EQ(a->ExportFilters.size(), 12u);
  EXPECT_TRUE(b->ExportFilters.empty());
  EXPECT_EQ(a->ExportFilters.front(), &pdf);
  while (a->ExportFilters.size() > 10) a->ExportFilters.pop_back();
  EXPECT_EQ(a->ExportFilters.size(), 10u);
  EXPECT_EQ(pdf.Kind(), TfrxExportKind::PDF);  // still owned and alive
}

TEST(ReportEngineObjects, AnExportWithoutAWriterFails) {
  test::TempFolder dir;
  auto e = NewReportEngine();
  TfrxOtherExport csv(TfrxExportKind::CSV);
  csv.FileName = dir / "r.csv";
  EXPECT_THROW(e->Export(csv), EReportEngineError);
  // The export has to fail before it creates its file, so that no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "r.csv"));
}

std::string Times(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Objects nested past 256 levels fail the template's load naming the limit, in a child process
// under a 2 GiB memory cap; 200 levels load; and 300,000 objects load in linear time (each name
// is checked once against those loaded).
TEST(ReportEngineObjects, NestingPastTheLimitFailsTheLoadAndManyObjectsLoad) {
  test::TempFolder dir;
  struct Case {
    const char* what;
    std::string design;
    std::string expected;
  };
  // The expected numbers follow from the designs. One page, 200 bands and a memo make 202 objects;
  // a million memos with their page and band pass the limit by two. In the last case 17 MiB is
  // 17,825,792 bytes, and the 39 characters of tags around the blanks bring it to 17,825,831.
  const Case cases[] = {
      {"bands nested 1,000,000 deep",
       "<report><page name=\"P\">" + Times("<band>", 1'000'000) + Times("</band>", 1'000'000) + "</page></report>",
       "error: t.fr3: its objects nest deeper than the limit of 256 levels"},
      {"bands nested 200 deep",
       "<report><page name=\"P\">" + Times("<band>", 200) + "<memo name=\"m\"/>" + Times("</band>", 200) +
           "</page></report>",
       "202 objects"},
      {"300,000 memos", [] {
         // The names run from m0 to m299999. The closing memo M7 clashes with m7, as names are
         // compared without regard to case, and standing last it is reached only after all the
         // others have loaded.
         std::string d = "<report><page name=\"P\"><band name=\"b\">";
         for (int i = 0; i < 300'000; ++i) d += "<memo name=\"m" + std::to_string(i) + "\"/>";
         return d + "<memo name=\"M7\"/></band></page></report>";
       }(),
       "error: t.fr3: Duplicate name \"M7\""},
      {"a band of 1,000,000 memos", "<report><page name=\"P\"><band name=\"b\">" + Times("<memo/>", 1'000'000) +
                              "</band></page></report>",
       "error: t.fr3: it has more objects than the limit of 1000000 objects of a report design"},
      {"a design of 17 MiB", "<report><page name=\"P\">" + std::string(17u << 20, ' ') + "</page></report>",
       "error: t.fr3: the file has 17825831 bytes, more than the limit of 16777216 bytes of a report design"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "t.fr3", c.design);
    const test::TCappedRun run = test::RunUnderMemoryCap(
        2ull << 30,
        [&]() -> std::string {
          auto e = NewReportEngine();
          e->LoadFromFile(dir / "t.fr3");
          if (!e->Errors.empty()) {
            const std::string text = e->ErrorsText();
            // The text is cut to start at the file name, because the temporary folder in front of
            // it changes from run to run.
            return "error: " + text.substr(text.find("t.fr3"));
          }
          return std::to_string(e->ComponentCount()) + " objects";
        },
        120);
    // A child that did not return normally has no result to compare, so its reason is reported and
    // the test stops here.
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    // Only as many characters as the expected text has are compared, so a message may go on after
    // it.
    EXPECT_EQ(run.Text.substr(0, c.expected.size()), c.expected);
  }
}

}  // namespace
}  // namespace qrv
