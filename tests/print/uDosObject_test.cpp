#include "print/uDosObject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/uDBManager.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "session/uGeneralFunctions.h"
#include "session/uXmlDoc.h"
#include "support/HangGuard.h"
#include "support/InChild.h"
#include "support/TempFolder.h"
#include "transaction/DbCallSaveSupport.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

const char* const kForm = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></note>
  <rate cat="field"><a1>rate</a1><a2>Rate</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></rate>
  <descr cat="field"><a1>descr</a1><a2>Descr</a2><a3>Character</a3><a4>60</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></descr>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>sinvl</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <amt cat="field"><a1>amt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amt>
</root>)";

std::string Pad(std::string s, std::size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; }
std::string Right(std::string s, std::size_t w) { return s.size() < w ? std::string(w - s.size(), ' ') + s : s; }

std::string Bytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A text print form over a record of a small form on real PostgreSQL. The session's set-up
// registers its connection file as one of the program's own: each test sets up, runs and tears
// down in a child (InChild), and the process's register stays as it was.
class DosObjectTest : public test::SaveSessionTest {
 protected:
  void SetUp() override {}
  void TearDown() override {}
  template <class Body>
  void InChild(Body&& body) {
    test::RunSetUpAndBodyInChild([&] { return Begin(); }, std::forward<Body>(body), [&] { End(); });
  }
  bool Begin() {
    test::SaveSessionTest::SetUp();
    if (!ctx) return false;
    session = Make(kForm);
    ctx->gf().IsService = false;
    ctx->gf().Qrv_logstr = "LOG";
    dos.dbm = ctx->dbm.get();
    dos.StoreData = session->StoreData.get();
    dos.validate = session->Validate.get();
    dos.DSourceNode = sources.root();
    return true;
  }
  void End() {
    session.reset();
    test::SaveSessionTest::TearDown();
    ctx.reset();
    db.reset();
  }
  void Set(const std::string& field, const std::string& value) { session->SubmitValue(field, value, "", 0, 0, 0); }
  void Sources(const std::string& xml) {
    doc.load_string(xml.c_str());
    dos.DSourceNode = doc.document_element();
  }
  std::string Prepare(const std::vector<std::string>& tmpl) {
    dos.FormatLines = tmpl;
    return dos.PrepareDoc();
  }
  // d prints this record with one SQL source, sql1, whose datasource element x holds.
  void OverSql(TDosObject& d, pugi::xml_document& x, const std::string& sql) {
    d.dbm = ctx->dbm.get();
    d.validate = session->Validate.get();
    d.StoreData = session->StoreData.get();
    x.load_string(("<datasource><sql>" + sql + "</sql></datasource>").c_str());
    d.DSourceNode = x.document_element();
  }
  std::string ErrorLog() {
    const std::string f = ctx->dir.File("errors.txt");
    return FileExists(f) ? ReadFileToString(f) : "";
  }
  std::unique_ptr<TDbCall> session;
  pugi::xml_document sources, doc;
  TDosObject dos;
};

TEST_F(DosObjectTest, ATemplateWithoutTagsIsPreTemplateText) {
  InChild([&] {
    const std::string preview = Prepare({"Hello", "World"});
    EXPECT_EQ(ReadFileToString(preview), Bytes({"", "Page No 1/1", "\f", ""}));
    EXPECT_EQ(ExtractFileName(preview).rfind("DPfile", 0), 0u);

    TDosObject printer;
    printer.dbm = ctx->dbm.get();
    printer.PrintMode = true;
    printer.FormatLines = {"Hello", "World"};
    const std::string out = printer.PrepareDoc();
    EXPECT_EQ(ReadFileToString(out), Bytes({"Hello", "World", "\x1b" "CB", "", "Page No 1/1", "\f", ""}));
  });
}

TEST_F(DosObjectTest, TagsInCapitalsIndentedAndATableOpenedInsideText) {
  InChild([&] {
    Set("custname", "Acme");
    for (const char* i : {"nut", "bolt"}) Set("item", i);
    for (const char* a : {"2", "10.5"}) Set("amt", a);
    Prepare({"  <PH>", "Head {custname      }", " </Ph> ", "<ph> trailing text is no tag", "Some <TABLE name=lines source=dc2>",
             "{item     }{amt  }", "{item     }{amt  }", "{item     }{amt  }", "</table>"});
    ASSERT_EQ(dos.pTableList.size(), 1u);
    EXPECT_EQ(dos.pTableList[0]->name, "lines");
    EXPECT_EQ(dos.pTableList[0]->source, "dc2");
    EXPECT_EQ(dos.pTableList[0]->td[0], "linesdc2{item     }{amt  }");
    EXPECT_EQ(dos.posttemplatelist, std::vector<std::string>{"<ph> trailing text is no tag"});
    EXPECT_EQ(dos.PrintString,
              (std::vector<std::string>{"Head " + Pad("Acme", 16), Pad("nut", 11) + Right("2", 7),
                                        Pad("bolt", 11) + Right("10.5", 7), "", "", "Page No 1/1", "\f", ""}));
  });
}

TEST_F(DosObjectTest, ValuesAreFittedAndWrappedUnderTheirColumn) {
  InChild([&] {
    Set("note", "abc");
    Set("rate", "123");
    Set("descr", "the quick brown fox jumps");
    EXPECT_EQ(dos.ReplaceLine("[{note}|{rate}]", ""), "[abc   |   123]");
    Set("note", "abcdef");
    EXPECT_EQ(dos.ReplaceLine("{note}", ""), "abcdef");
    EXPECT_EQ(dos.ReplaceLine("ab{descr   }|{rate}|end", ""),
              "abthe quick |   123|end\r\n  brown fox \r\n  jumps     ");
    Set("note", "aa bb cc");
    EXPECT_EQ(dos.ReplaceLine("{descr   } {note}", ""), "the quick  aa bb \r\nbrown fox  cc    \r\njumps     ");
    EXPECT_EQ(WrapText("say 'a b c d' now", 4), "say \r\n'a b c d' \r\nnow");
    EXPECT_EQ(WrapText("abcdefghijkl mn", 5), "abcdefghijkl \r\nmn");
    EXPECT_EQ(WrapText("ab\r\ncd ef", 3), "ab\r\ncd \r\nef");
  });
}

TEST_F(DosObjectTest, ABraceWithoutCloseAMissingFieldAndASourceNotOpen) {
  InChild([&] {
    EXPECT_EQ(dos.ReplaceLine("a {b c", ""), "a {b c");
    EXPECT_EQ(dos.ReplaceLine("x} {note}", ""), "x} {note}");  // "}" before "{": kept as written
    EXPECT_EQ(dos.ReplaceLine("[{nofield}]", ""), "[" + std::string(9, ' ') + "]");
    EXPECT_EQ(dos.ReplaceLine("[{sql2.total}]", ""), "[" + std::string(12, ' ') + "]");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("LOG\\uDosObject\\ReplaceValue - Fieldname 'nofield' is not found."), std::string::npos) << log;
    EXPECT_NE(log.find("LOG\\uDosObject\\ReplaceValue - 'sql2' not found."), std::string::npos) << log;
  });
}

TEST_F(DosObjectTest, SqlSourcesSkipBlankTextsAndBindTheRecordsValues) {
  InChild([&] {
    db->Exec("create table party (pname varchar(30), rate numeric(10,2))");
    db->Exec("insert into party values ('O''Brien', 7.5), ('Other', 1)");
    Set("custname", "O'Brien");
    Sources("<datasource><sql1>  </sql1><sql2>select pname, rate from party where pname = :custname</sql2></datasource>");
    Prepare({"<rh>", "{sql1.PNAME   }|{sql1.rate  }", "</rh>"});
    ASSERT_EQ(dos.pCDSList.size(), 1u);
    EXPECT_EQ(dos.PrintString[0], Pad("O'Brien", 15) + "|" + Right("7.5", 13));  // the width counts the source name
  });
}

TEST_F(DosObjectTest, ColumnTotalsRunOverTheRows) {
  InChild([&] {
    for (const char* i : {"nut", "bolt"}) Set("item", i);
    for (const char* a : {"10.5", "2"}) Set("amt", a);
    Prepare({"<table name=t source=dc2>", "<th>", "Brought:{#amt   }", "</th>", "{item     }{amt    }", "{item     }{amt    }",
             "<tf>", "Total:{#amt   }", "</tf>", "</table>"});
    ASSERT_EQ(dos.pTableList[0]->ppList.size(), 1u);  // th and tf share one total
    EXPECT_EQ(dos.pTableList[0]->ppList[0]->width, 8);
    EXPECT_EQ(dos.PrintString, (std::vector<std::string>{"Brought:       0", Pad("nut", 11) + Right("10.5", 9),
                                                         Pad("bolt", 11) + Right("2", 9), "Total:    12.5", "",
                                                         "Page No 1/1", "\f", ""}));
  });
}

TEST_F(DosObjectTest, LinesWithoutATableAndTablesWithoutAttributesAreReportedAndPassedOver) {
  InChild([&] {
    std::vector<std::string> trace;
    ctx->gf().DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
    Prepare({"<th>", "orphan header", "</th>", "<table source=dc2>", "</table>", "<table name=x>", "</table>"});
    EXPECT_EQ(trace, std::vector<std::string>{"A table header, footer or merge line before any table is dropped: orphan header"});
    ASSERT_EQ(dos.pTableList.size(), 2u);
    EXPECT_EQ(dos.pTableList[0]->source, "dc2");
    EXPECT_EQ(dos.pTableList[1]->name, "x");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("LOG\\uDosObject\\AddtoStrList - Table must have name"), std::string::npos) << log;
    EXPECT_NE(log.find("LOG\\uDosObject\\AddtoStrList - Table must have source"), std::string::npos) << log;
  });
}

// Merge lines laid over rows and the left-over merge lines, without a template reader.
TEST(DosObjectTables, MergeLinesOverFixedAndGrowingPages) {
  struct Case {
    bool grow;
    int rows;
    std::vector<std::string> expected;  // merged rows "M<m>" and plain rows "row"
  };
  auto rows = [](int n, std::vector<std::pair<int, int>> merged, std::vector<std::string> tail) {
    std::vector<std::string> out(n, "row");
    for (auto [r, m] : merged) out[r] = "M" + std::to_string(m) + "w";
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const Case cases[] = {
      {false, 25, rows(25, {{0, 0}, {1, 1}, {2, 2}, {10, 0}, {11, 1}, {12, 2}, {20, 0}, {21, 1}, {22, 2}}, {})},
      {false, 21, rows(21, {{0, 0}, {1, 1}, {2, 2}, {10, 0}, {11, 1}, {12, 2}, {20, 0}}, {"M1", "M2"})},
      {false, 0, rows(0, {}, {"M0", "M1", "M2"})},
      {true, 1, rows(1, {{0, 0}}, {"M1", "M2"})},
      // Rows that fill their last page leave no merge line over for a page of its own.
      {false, 20, rows(20, {{0, 0}, {1, 1}, {2, 2}, {10, 0}, {11, 1}, {12, 2}}, {})},
      {false, 10, rows(10, {{0, 0}, {1, 1}, {2, 2}}, {})},
  };
  for (const Case& c : cases) {
    TDosObject dos;
    dos.AutoGrow = c.grow;
    auto t = std::make_unique<TTable>();
    t->name = "t";
    t->td.assign(10, "trow");
    t->tdmerge = {"M0", "M1", "M2"};
    dos.pTableList.push_back(std::move(t));
    dos.runtblslist = {"t=" + std::to_string(c.rows)};
    dos.FillTableValues();
    EXPECT_EQ(dos.pTableList[0]->value, c.expected) << c.rows << (c.grow ? " growing" : " fixed");
  }
}

// With at least as many merge lines as row lines the merge lines run on from page to page;
// rows that end on a page's last line leave none over.
TEST(DosObjectTables, MergeLinesRunOnAndRowsFillingThePageLeaveNoneOver) {
  struct Case {
    int rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {"M0", "M1", "M2"}},
      {2, {"M0w", "M1w", "M2"}},
      {3, {"M0w", "M1w", "M2w"}},
      {4, {"M0w", "M1w", "M2w", "M0w", "M1", "M2"}},
      {6, {"M0w", "M1w", "M2w", "M0w", "M1w", "M2w"}},
  };
  for (const Case& c : cases) {
    TDosObject dos;
    auto t = std::make_unique<TTable>();
    t->name = "t";
    t->td.assign(2, "trow");
    t->tdmerge = {"M0", "M1", "M2"};
    dos.pTableList.push_back(std::move(t));
    dos.runtblslist = {"t=" + std::to_string(c.rows)};
    dos.FillTableValues();
    EXPECT_EQ(dos.pTableList[0]->value, c.expected) << c.rows;
  }
}

TEST_F(DosObjectTest, FixedPagesCountTheirPagesAndAutoSizeDropsTheEmptyLines) {
  InChild([&] {
    struct Case {
      int rows;
      bool autosize;
      int pages;
      std::size_t lines;
    };
    for (const Case& c : {Case{25, false, 3, 3 * (1 + 10 + 1 + 3) + 1}, Case{20, false, 2, 2 * 15 + 1},
                          Case{25, true, 3, 3 * 15 + 1 - 5}}) {
      TDosObject d;
      d.dbm = ctx->dbm.get();
      d.validate = session->Validate.get();
      d.StoreData = session->StoreData.get();
      d.AutoSize = c.autosize;
      pugi::xml_document x;
      x.load_string(("<datasource><sql>select g from generate_series(1, " + std::to_string(c.rows) +
                     ") g</sql></datasource>").c_str());
      d.DSourceNode = x.document_element();
      std::vector<std::string> tmpl{"<ph>", "HEAD", "</ph>", "<table name=t source=sql1>"};
      for (int i = 0; i < 10; ++i) tmpl.push_back("{sql1.g}");
      tmpl.insert(tmpl.end(), {"</table>", "<pf>", "FOOT", "</pf>"});
      d.FormatLines = tmpl;
      d.PrepareDoc();
      std::vector<std::string> pageLines;
      for (const auto& l : d.PrintString)
        if (l.rfind("Page No", 0) == 0) pageLines.push_back(l);
      std::vector<std::string> expected;
      for (int p = 1; p <= c.pages; ++p) expected.push_back("Page No " + std::to_string(p) + "/" + std::to_string(c.pages));
      EXPECT_EQ(pageLines, expected) << c.rows;
      EXPECT_EQ(d.totalpages, c.pages);
      EXPECT_EQ(d.PrintString.size(), c.lines) << c.rows << " autosize " << c.autosize;
      EXPECT_EQ(d.PrintString[1], Right("1", 8));
    }
  });
}

TEST_F(DosObjectTest, FixedPagesWithMergeLinesNeedNoPageForLeftOverMergeLines) {
  InChild([&] {
    struct Case {
      int rows, rowLines, pages;
    };
    // 20 rows on 10 lines a page with 3 merge lines: 2 pages; 6 rows on 3 lines a page (2 row
    // lines, 3 merge lines): 2 pages; no rows: the merge lines on one page.
    for (const Case& c : {Case{20, 10, 2}, Case{6, 2, 2}, Case{0, 2, 1}, Case{7, 2, 3}}) {
      TDosObject d;
      d.dbm = ctx->dbm.get();
      d.validate = session->Validate.get();
      d.StoreData = session->StoreData.get();
      pugi::xml_document x;
      x.load_string(("<datasource><sql>select g from generate_series(1, " + std::to_string(c.rows) +
                     ") g</sql></datasource>").c_str());
      d.DSourceNode = x.document_element();
      std::vector<std::string> tmpl{"<table name=t source=sql1>"};
      for (int i = 0; i < c.rowLines; ++i) tmpl.push_back("{sql1.g}");
      tmpl.insert(tmpl.end(), {"<tdmerge>", "A", "B", "C", "</tdmerge>", "</table>"});
      d.FormatLines = tmpl;
      d.PrepareDoc();
      EXPECT_EQ(d.totalpages, c.pages) << c.rows << " rows, " << c.rowLines << " row lines";
      const std::string last = "Page No " + std::to_string(c.pages) + "/" + std::to_string(c.pages);
      EXPECT_NE(std::find(d.PrintString.begin(), d.PrintString.end(), last), d.PrintString.end()) << c.rows;
    }
  });
}

TEST_F(DosObjectTest, HeaderAndFooterOrderAndGrowingPages) {
  InChild([&] {
    // Report header declared first: it is the first text of page 1; the report footer declared
    // after the page footer follows it.
    Prepare({"<rh>", "RH", "</rh>", "<ph>", "PH", "</ph>", "<pf>", "PF", "</pf>", "<rf>", "RF", "</rf>"});
    EXPECT_EQ(dos.PrintString, (std::vector<std::string>{"RH", "PH", "PF", "RF", "", "Page No 1/1", "\f", ""}));
    TDosObject other;
    other.dbm = ctx->dbm.get();
    other.FormatLines = {"<ph>", "PH", "</ph>", "<rh>", "RH", "</rh>", "<rf>", "RF", "</rf>", "<pf>", "PF", "</pf>"};
    other.PrepareDoc();
    EXPECT_EQ(other.PrintString, (std::vector<std::string>{"PH", "RH", "RF", "PF", "", "Page No 1/1", "\f", ""}));

    TDosObject grow;
    grow.dbm = ctx->dbm.get();
    grow.validate = session->Validate.get();
    grow.StoreData = session->StoreData.get();
    grow.AutoGrow = true;
    grow.LinesPerPage = "20";
    pugi::xml_document x;
    x.load_string("<datasource><sql>select g from generate_series(1, 40) g</sql></datasource>");
    grow.DSourceNode = x.document_element();
    grow.FormatLines = {"<table name=t source=sql1>", "{sql1.g}", "</table>"};
    grow.PrepareDoc();
    std::vector<std::string> expected;
    for (int page = 0; page < 3; ++page) {
      for (int r = page * 15 + 1; r <= std::min(40, page * 15 + 15); ++r) expected.push_back(Right(std::to_string(r), 8));
      expected.insert(expected.end(), {"", "Page No " + std::to_string(page + 1) + "/3", "\f"});
    }
    expected.push_back("");
    EXPECT_EQ(grow.PrintString, expected);
    EXPECT_EQ(grow.totalpageslno, "");
  });
}

// Each table walks the rows of its source from the first, also when another table read the
// same source before it; two columns of one row come from that row.
TEST_F(DosObjectTest, TablesOverOneSqlSourceEachStartAtItsFirstRow) {
  InChild([&] {
    for (const bool grow : {true, false}) {
      TDosObject d;
      pugi::xml_document x;
      OverSql(d, x, "select g, g * 10 as h from generate_series(1, 3) g");
      d.AutoGrow = grow;
      d.LinesPerPage = "100";
      d.FormatLines = {"<table name=a source=sql1>", "{sql1.g}|{sql1.h}", "{sql1.g}|{sql1.h}", "{sql1.g}|{sql1.h}",
                       "</table>", "<table name=b source=sql1>", "{sql1.h}", "{sql1.h}", "{sql1.h}", "</table>"};
      d.PrepareDoc();
      std::vector<std::string> expected;
      for (const char* g : {"1", "2", "3"}) expected.push_back(Right(g, 8) + "|" + Right(std::string(g) + "0", 8));
      for (const char* h : {"10", "20", "30"}) expected.push_back(Right(h, 8));
      expected.insert(expected.end(), {"", "Page No 1/1", "\f", ""});
      EXPECT_EQ(d.PrintString, expected) << (grow ? "growing" : "fixed") << " pages";
    }
  });
}

TEST_F(DosObjectTest, PrinterCommandsAndTheirCodes) {
  InChild([&] {
    EXPECT_EQ(TDosObject::ProcessCommand("#27  #69"), "\x1b" "E");
    EXPECT_EQ(TDosObject::ProcessCommand(" A B "), "AB");
    EXPECT_EQ(TDosObject::ProcessCommand("  "), "");
    EXPECT_EQ(TDosObject::RemoveSplCharInPreview("a\x0e" "b\x1bG\x1b" "Ec\x1bH\x14\x12"), "abc");
    dos.PrintMode = true;
    dos.LinesPerPage = "30";
    Prepare({"<commands>", "<ps>", "#27 #69", "</ps>", "<re>", "#12", "</re>", "</commands>", "<ph>", "PH", "</ph>"});
    EXPECT_EQ(dos.PrintString, (std::vector<std::string>{"\x1b" "C\x1e", "\x1b" "E", "PH", "\f", "", "Page No 1/1", "\f", ""}));
    TDosObject preview;
    preview.dbm = ctx->dbm.get();
    preview.FormatLines = {"<commands>", "<ps>", "#27 #69", "</ps>", "</commands>", "<ph>", "PH", "</ph>"};
    preview.PrepareDoc();
    EXPECT_EQ(preview.PrintString, (std::vector<std::string>{"PH", "", "Page No 1/1", "\f", ""}));
  });
}

// The form's file in the start folder is refused at once when a FIFO, a link or one of the
// program's own files stands at its name; nothing is written through or over it.
TEST_F(DosObjectTest, ServiceModeRefusesAFifoALinkOrAnOwnFileAtTheFormsFile) {
  InChild([&] {
    ctx->gf().IsService = true;
    const std::string start = ctx->gf().StartPath;
    const test::TempFolder outside;
    const std::string aim = outside.Path() + "/aim.txt";
    WriteStringToFile(aim, "kept");
    ASSERT_EQ(::mkfifo((start + "pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink(aim, start + "link.txt");
    WriteStringToFile(start + "own.txt", "own");
    RegisterOwnFile(start + "own.txt");
    struct Case {
      std::string form, refusal;
    } const cases[] = {{"pipe", "is a FIFO"}, {"link", "is a symbolic link"}, {"own", "is one of the program's own files"}};
    for (const Case& c : cases) {
      const test::TGuardedRun run = test::RunWithin([&]() -> std::string {
        TDosObject d;
        d.dbm = ctx->dbm.get();
        d.formname = c.form;
        d.FormatLines = {"x"};
        return "written " + d.PrepareDoc();
      });
      EXPECT_TRUE(run.Returned) << c.form << ": " << run.Text;
      EXPECT_NE(run.Text.find(start + c.form + ".txt " + c.refusal), std::string::npos) << c.form << ": " << run.Text;
    }
    EXPECT_EQ(ReadFileToString(aim), "kept");
    EXPECT_EQ(ReadFileToString(start + "own.txt"), "own");
  });
}

TEST_F(DosObjectTest, ServiceModeWritesTheFormsFileInTheCodePage) {
  InChild([&] {
    ctx->gf().IsService = true;
    Set("custname", "Zoë");
    dos.formname = "orders";
    const std::string out = Prepare({"<ph>", "Café {custname}", "</ph>"});
    EXPECT_EQ(out, ctx->gf().StartPath + "orders.txt");
    EXPECT_EQ(ReadFileToString(out), "Caf\xe9 Zo\xeb       \r\n\r\nPage No 1/1\r\n\f\r\n\r\n");

    TDosObject bad;
    bad.dbm = ctx->dbm.get();
    bad.formname = "../orders";
    bad.FormatLines = {"x"};
    EXPECT_THROW(bad.PrepareDoc(), std::runtime_error);
    TDosObject lacking;
    lacking.dbm = ctx->dbm.get();
    lacking.formname = "lacking";
    lacking.FormatLines = {"Ω"};
    try {
      lacking.PrepareDoc();
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("U+03A9"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(FileExists(ctx->gf().StartPath + "lacking.txt"));
  });
}

// ---- Printing through the installation's batch files --------------------------------------------

// The manager registers its connection file as one of the program's own: each test sets up and
// runs in a child (InChild).
class DosPrintOutTest : public ::testing::Test {
 protected:
  template <class Body>
  void InChild(Body&& body) {
    test::RunSetUpAndBodyInChild([&] { return Begin(); }, std::forward<Body>(body), [&] { dbm.reset(); });
  }
  bool Begin() {
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->StartPath = dir.Path() + "/";
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    dos.dbm = dbm.get();
    dos.Launcher = &launcher;
    dos.PrintString = {"line 1", "line 2"};
    return true;
  }
  void Write(const std::string& name, const std::string& text) { WriteStringToFile(dir / name, text); }
  std::vector<std::string> BatchLines(std::size_t call = 0) {
    std::vector<std::string> out;
    TDosObject::AddNewLines(launcher.Calls.at(call).BatchText, out);
    return out;
  }
  std::string Start() const { return dbm->gf->StartPath; }
  std::string DpFile() const {
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("DPfile", 0) == 0) return e.path().filename().string();
    return "";
  }
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  TRecordingLauncher launcher;
  TDosObject dos;
};

TEST_F(DosPrintOutTest, TheLocalBatchNamesTheNewTextFile) {
  InChild([&] {
    Write("Handle.bat", "@echo off\r\nTYPE C:\\Prints\\DPfile12.txt >PRN & copy DPFILE12.TXT x\r\nexit\r\n");
    dos.Print();
    ASSERT_EQ(launcher.Calls.size(), 1u);
    const std::string f = DpFile();
    EXPECT_EQ(ReadFileToString(dir / f), "line 1\r\nline 2\r\n");
    EXPECT_EQ(BatchLines(), (std::vector<std::string>{"@echo off", "type c:\\prints\\" + f + " >prn & copy " + f + " x", "exit"}));
    EXPECT_EQ(ExtractFileName(launcher.Calls[0].BatchPath).rfind("Handle", 0), 0u);
    EXPECT_EQ(launcher.Calls[0].WorkDir, Start());
    EXPECT_EQ(launcher.Calls[0].Params, std::vector<std::string>{Start()});
    EXPECT_FALSE(launcher.Calls[0].Wait);
    EXPECT_FALSE(FileExists(Start() + launcher.Calls[0].BatchPath));  // removed once read
    EXPECT_EQ(ReadFileToString(dir / "Handle.bat"),
              "@echo off\r\nTYPE C:\\Prints\\DPfile12.txt >PRN & copy DPFILE12.TXT x\r\nexit\r\n");

    Write("Handle.bat", "@echo off\r\nrem print\r\n");
    TRecordingLauncher second;
    dos.Launcher = &second;
    dos.Print();
    std::vector<std::string> lines;
    TDosObject::AddNewLines(second.Calls.at(0).BatchText, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("type DPfile", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 9), ".txt >prn");
  });
}

TEST_F(DosPrintOutTest, PrinterDetailsChooseTheNetworkBatch) {
  InChild([&] {
    Write("Handle.bat", "@echo off\r\ntype x >prn\r\n");
    Write("HandleNetworkPrint.bat", "cd %1\r\nold\r\n");
    Write("PrinterDetails.txt", " office-pc \r\n laser$ \r\n");
    dos.Print();
    ASSERT_EQ(launcher.Calls.size(), 1u);
    EXPECT_EQ(BatchLines()[1], "print /d:\\\\office-pc\\laser$ \"" + Start() + DpFile() + "\"");
    EXPECT_EQ(ParseBatchText(launcher.Calls[0].BatchText, {}).back().Share, "laser$");

    Write("PrinterDetails.txt", "office-pc\r\n");  // one line: ignored
    TRecordingLauncher one;
    dos.Launcher = &one;
    dos.Print();
    std::vector<std::string> lines;
    TDosObject::AddNewLines(one.Calls.at(0).BatchText, lines);
    EXPECT_EQ(lines[1].rfind("type DPfile", 0), 0u);
  });
}

TEST_F(DosPrintOutTest, ABadComputerOrShareNameStartsNothing) {
  InChild([&] {
    Write("Handle.bat", "@echo off\r\ntype x >prn\r\n");
    Write("HandleNetworkPrint.bat", "@echo off\r\nold\r\n");
    for (const char* details : {"office-pc\r\n  \r\n", "office&pc\r\nlaser\r\n"}) {
      Write("PrinterDetails.txt", details);
      dos.Print();
    }
    EXPECT_TRUE(launcher.Calls.empty());
    const std::string log = ReadFileToString(dir / "errors.txt");
    EXPECT_NE(log.find("Please provide the share name of the printer in the file ''PrinterDetails.txt'"), std::string::npos);
    EXPECT_NE(log.find("Please provide the computer name or the IP address"), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir.Path()))
      EXPECT_NE(e.path().filename().string().rfind("Handle", 0) == 0 && e.path().extension() == ".bat" &&
                    e.path().filename() != "Handle.bat" && e.path().filename() != "HandleNetworkPrint.bat",
                true)
          << e.path();
  });
}

TEST_F(DosPrintOutTest, TheRealLauncherSpoolsTheTextAndThreadsGetTheirOwnFiles) {
  InChild([&] {
    Write("Handle.bat", "cd %1\r\ntype dpfile1.txt >prn\r\n");
    const std::string spool = dir / "spool";
    ForceDirectories(spool);
    TSpawnLauncher real(TPrintSpool{spool, ""});
    dos.Launcher = &real;
    dos.PrintString = {"Caf\xe9", "\x1b" "E bold"};
    dos.Print();
    std::vector<std::string> spooled;
    for (const auto& e : fs::directory_iterator(spool)) spooled.push_back(ReadFileToString(e.path().string()));
    EXPECT_EQ(spooled, std::vector<std::string>{"Caf\xe9\r\n\x1b" "E bold\r\n"});

    TRecordingLauncher a, b;
    auto run = [this](TRecordingLauncher* l) {
      TDosObject d;
      d.dbm = dbm.get();
      d.Launcher = l;
      d.PrintString = {"x"};
      d.Print();
    };
    std::thread ta(run, &a), tb(run, &b);
    ta.join();
    tb.join();
    ASSERT_EQ(a.Calls.size(), 1u);
    ASSERT_EQ(b.Calls.size(), 1u);
    EXPECT_NE(a.Calls[0].BatchText, b.Calls[0].BatchText);
    EXPECT_NE(a.Calls[0].BatchPath, b.Calls[0].BatchPath);
  });
}

}  // namespace
}  // namespace qrv
