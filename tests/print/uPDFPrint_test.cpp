// PDF page layouts: page settings, bands, values, controls and the flow of the page body,
// each read back from the written file with poppler's tools.

#include "print/uPDFPrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "PdfTestUtil.h"
#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "platform/uBitmap.h"
#include "platform/uErrors.h"
#include "platform/uFileLimits.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// Placement of a control written by Text(). Tests fill it with a brace list in the order the
// members are declared, so {"textbox", 15, 400, 100} means 15 high, at left 400 and 100 wide; a
// list holding just the type keeps the other defaults.
struct TextBox {
  std::string type = "textbox";
  int height = 15, left = 10, width = 300;
};

// Writes one control element. Nothing is escaped: constant and extra go into the XML as they
// stand, so a caller has to pass text that is valid inside a double-quoted attribute, and extra
// has to be whole attributes. An attribute already written here must not come again in extra, or
// the element is no longer well-formed.
std::string Text(const std::string& name, int top, const std::string& constant, const std::string& extra = "",
                 const TextBox& box = {}) {
  return "<c name=\"" + name + "\" type=\"" + box.type + "\" top=\"" + std::to_string(top) + "\" left=\"" +
         std::to_string(box.left) + "\" width=\"" + std::to_string(box.width) + "\" height=\"" +
         std::to_string(box.height) + "\" constant=\"" + constant + "\" " + extra + "/>";
}

// Writes a one-column grid whose rows count includes the title row (trcount is 1): rows="3" leaves
// room for two values. A row is 20 high and takes 21 points in the placement, which the expected
// tops and splits further down are worked out from.
std::string Grid(const std::string& name, int top, int rows, const std::string& extra = "", int left = 10,
                 int height = 60) {
  return "<c name=\"" + name + "\" type=\"grid\" top=\"" + std::to_string(top) + "\" left=\"" + std::to_string(left) +
         "\" width=\"200\" height=\"" + std::to_string(height) + "\" rows=\"" +
         std::to_string(rows) + "\" trcount=\"1\" rowheight=\"20\" cols=\"1\" colnames=\"a,\" colwidths=\"100,\" startrow=\"0\" " +
         extra + "/>";
}

// A page layout with defaults for its five bands, so that a test sets only what it is about. The
// default heights add up to 780 points, which leaves room on the default page of 842 even with a
// point between bands.
struct Layout {
  // Goes into the root tag unescaped, after name="inv". The messages that name the layout get
  // "inv" from there.
  std::string root;  // attributes of the root
  int rh = 20, ph = 20, body = 700, pf = 20, rf = 20;
  std::string reportHeader, pageHeader, pageFooter, reportFooter;
  std::vector<std::string> groups;  // the controls of each group
  std::string Xml() const {
    std::string x = "<pdf name=\"inv\" " + root + "><reportheader height=\"" + std::to_string(rh) + "\">" +
                    reportHeader + "</reportheader><reportfooter height=\"" + std::to_string(rf) + "\">" +
                    reportFooter + "</reportfooter><page><pageheader height=\"" + std::to_string(ph) + "\">" +
                    pageHeader + "</pageheader><pagefooter height=\"" + std::to_string(pf) + "\">" + pageFooter +
                    "</pagefooter><controls height=\"" + std::to_string(body) + "\">";
    // Groups are wrapped as p1, p2 and so on, counted from 1. With no groups the controls element
    // stays empty, which the failure cases rely on when they edit this text.
    for (std::size_t i = 0; i < groups.size(); ++i)
      x += "<p" + std::to_string(i + 1) + ">" + groups[i] + "</p" + std::to_string(i + 1) + ">";
    return x + "</controls></page><datasource><sqls/><namevalue/></datasource></pdf>";
  }
};

// Gives each test its own folder, database manager and printer. Member order matters: pdf is built
// on a raw pointer to dbm and reads doc through another one, so it is declared after both and
// destroyed before them.
struct PDFPrint : ::testing::Test {
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  XmlDoc doc;
  std::unique_ptr<TPDFPrint> pdf;
  std::string file;

  PDFPrint() {
    test::WriteFile(dir / "znapps.xml", "<connections/>");
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    file = dir / "out.pdf";
  }
  // A record whose grid field "a" holds "ROWX<row>" in rows 1 to n: the values grids without a
  // data source show, one a printed data row.
  void GridRows(int n) {
    // A new store replaces the earlier one, and the printer only receives a plain pointer to it.
    // Call this before Build() and after any replacement of pdf, since a new TPDFPrint does not
    // know the store.
    store = std::make_unique<TStoreData>(&def, "t", nullptr);
    for (int r = 1; r <= n; ++r) store->SetFieldValue("a", "c", "", "ROWX" + std::to_string(r), "", r, 0, 0, 0, 0, false);
    pdf->storedata = store.get();
  }
  test::MemoryStructureSource source;
  // Holds the address of source and is in turn held by store, so these three members have to stay
  // in this order.
  TStructDef def{&source, "t", "", "", test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t></root>)")};
  std::unique_ptr<TStoreData> store;
  // Builds the layout into out.pdf and gives its text.
  std::string Build(const Layout& l) {
    // The build works on doc itself: page numbers, defaults and the sorted order of band controls
    // are written into it. Loading the XML afresh for each build keeps one layout's changes out of
    // the next, and tests read those changes from doc afterwards.
    doc.LoadXml(l.Xml());
    pdf->PDFXML = &doc;
    pdf->PDFFileName = file;
    pdf->CreatePDF();
    return test::PdfText(file);
  }
  // Finds a control of the page body after placement, when tops have been moved and continuation
  // grids added. A missing name is reported as a failure and gives an empty node, so the test goes
  // on to its next check.
  XmlNode Work(const std::string& name) const {
    for (XmlNode e = FirstElement(pdf->node4); e; e = NextElement(e))
      if (Attr(e, "name") == name) return e;
    ADD_FAILURE() << name << " is not in the working copy";
    return {};
  }
  // Looks in the named panel first, then among the owner's components, because grids and some
  // other parts are found there. A null result can mean a missing panel, a missing component or
  // one of another type, so a check for null only tells something when the panel is known to
  // exist.
  template <class T>
  T* On(const std::string& panel, const std::string& name) const {
    auto* p = pdf->AOwner->FindComponent(panel);
    if (!p) return nullptr;
    TPRComponent* c = p->FindComponent(name);
    if (!c) c = pdf->AOwner->FindComponent(name);
    return dynamic_cast<T*>(c);
  }
  static int Count(const std::string& text, const std::string& word) {
    int n = 0;
    // Moves on by one character after a hit, and matches parts of longer words: "ROWX1" would also
    // be counted in "ROWX10". Tests that count a numbered value therefore keep to a few rows.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  }
};

// ---- Page settings and bands -----------------------------------------------------------------

TEST_F(PDFPrint, PageSizesComeFromTypeAndOrientation) {
  struct Case {
    std::string root;
    int width, height;
  };
  // Type and orientation are matched without regard to case. Landscape swaps the sides of a known
  // size (letter 593 x 699 becomes 699 x 593) but leaves custom sizes as given. A custom page
  // without sizes is 612 x 1008, and an unknown type such as B5 gives 596 x 842 in either case,
  // with landscape swapping it.
  const Case cases[] = {
      {"ptype=\"LeTTer\" porient=\"LANDSCAPE\"", 699, 593},
      {"ptype=\"letter\"", 593, 699},
      {"ptype=\"custom\" porient=\"landscape\" customwidth=\"300\" customheight=\"500\"", 300, 500},
      {"ptype=\"custom\"", 612, 1008},
      {"ptype=\"B5\" porient=\"landscape\"", 842, 596},
      {"ptype=\"Tabloid\"", 596, 842},
      {"", 596, 842},
      {"ptype=\"A3\"", 842, 1191},
      {"ptype=\"legal\" porient=\"Landscape\"", 1008, 612},
  };
  for (const Case& c : cases) {
    // A fresh printer for each case, so that no page size is carried over from the case before.
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    Layout l;
    l.root = c.root;
    // With a body of 300 the five bands take 380 points and four gaps, which fits even the lowest
    // page in the table, 500 points high.
    l.body = 300;
    l.groups = {Text("t", 0, "Body")};
    Build(l);
    EXPECT_EQ(test::MediaBox(file), std::make_pair(double(c.width), double(c.height))) << c.root;
    // The rendered page has one pixel for each point, so the same numbers serve for both checks.
    EXPECT_EQ(test::RenderedSize(file), std::make_pair(c.width, c.height)) << c.root;
  }
}

// Building an A3 document must not change the defaults that another printer on the same database
// manager starts with: they stay at 596 x 842.
TEST_F(PDFPrint, ThePageSizeBelongsToTheDocument) {
  Layout l;
  l.root = "ptype=\"a3\"";
  l.groups = {Text("t", 0, "x")};
  Build(l);
  TPDFPrint other(dbm.get());
  EXPECT_EQ(other.PageDefaults.Width, 596);
  EXPECT_EQ(other.PageDefaults.Height, 842);
}

TEST_F(PDFPrint, AMissingBandOrABadNumberFailsTheBuild) {
  const std::string good = Layout{}.Xml();
  // Swaps the first occurrence of a piece of the good layout. The piece must match the output of
  // Xml() exactly, or find() gives npos and replace() throws std::out_of_range before anything is
  // built.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string x = good;
    x.replace(x.find(from), from.size(), to);
    return x;
  };
  // A missing band ends in the same EConvertError as an empty or fractional height. The custom
  // width is converted even though the layout's type is not custom, so "wide" fails here as well.
  const std::string cases[] = {
      with("<reportfooter height=\"20\"></reportfooter>", ""),
      with("<pageheader height=\"20\"></pageheader>", ""),
      with("<controls height=\"700\">", "<controls height=\"70.5\">"),
      with("<reportheader height=\"20\">", "<reportheader height=\"\">"),
      with("name=\"inv\"", "name=\"inv\" pshowrffirst=\"maybe\""),
      with("name=\"inv\"", "name=\"inv\" customwidth=\"wide\""),
  };
  for (const std::string& xml : cases) {
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    doc.LoadXml(xml);
    pdf->PDFXML = &doc;
    pdf->PDFFileName = file;
    EXPECT_THROW(pdf->CreatePDF(), EConvertError) << xml;
    // The error has to come before anything is written, so a failed build leaves no partial file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(PDFPrint, BandPanelsStackOnePointApart) {
  for (const bool rfFirst : {false, true}) {
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    Layout l;
    l.root = rfFirst ? "pshowrffirst=\"True\"" : "";
    l.rh = 40, l.ph = 30, l.body = 600;
    // The two footer heights are swapped together with their order, so the fourth panel is 30 high
    // in both rounds and one table of expected values serves for both.
    l.pf = rfFirst ? 20 : 30;
    l.rf = rfFirst ? 30 : 20;
    l.groups = {Text("t", 0, "x")};
    Build(l);
    const TPRLayoutPanel* p[] = {pdf->PRLayoutPanel1, pdf->PRLayoutPanel2, pdf->PRLayoutPanel3,
                                 pdf->PRLayoutPanel4, pdf->PRLayoutPanel5};
    const int t = p[0]->Top;
    // Each top is the one before plus that band's height plus 1: 40 + 1 = 41, 41 + 30 + 1 = 72, 72
    // + 600 + 1 = 673, 673 + 30 + 1 = 704. They are taken relative to the first panel, whose own
    // top is not fixed here.
    const int tops[] = {t, t + 41, t + 72, t + 673, t + 704};
    const int heights[] = {40, 30, 600, 30, 20};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(p[i]->Top, tops[i]) << i;
      EXPECT_EQ(p[i]->Height, heights[i]) << i;
    }
  }
}

// A layout of three groups, each of which gets a page of its own. The control with field="pageno"
// is given the constant "ignored" to show that the page number replaces it.
Layout ThreePages() {
  Layout l;
  l.reportHeader = Text("rh", 0, "REPORTHEAD");
  l.pageHeader = Text("ph", 0, "PAGEHEAD") + Text("pn", 0, "ignored", "field=\"pageno\"", {"textbox", 15, 400, 100});
  l.pageFooter = Text("pf", 0, "Page {pageno} of {pages}");
  l.reportFooter = Text("rf", 0, "REPORTFOOT");
  l.groups = {Text("a", 0, "BODYONE"), Text("b", 0, "BODYTWO"), Text("c", 0, "BODYTHREE")};
  return l;
}

TEST_F(PDFPrint, ReportBandsOnlyOnTheFirstAndLastPage) {
  Build(ThreePages());
  // Asserted rather than expected, since the texts of pages 2 and 3 are read next and mean nothing
  // if the count is wrong.
  ASSERT_EQ(test::PdfPages(file), 3);
  const std::string p1 = test::PdfText(file, 1), p2 = test::PdfText(file, 2), p3 = test::PdfText(file, 3);
  test::Find(p1, "REPORTHEAD");
  EXPECT_EQ(p2.find("REPORTHEAD"), std::string::npos);
  EXPECT_EQ(p3.find("REPORTHEAD"), std::string::npos);
  EXPECT_EQ(p1.find("REPORTFOOT"), std::string::npos);
  EXPECT_EQ(p2.find("REPORTFOOT"), std::string::npos);
  test::Find(p3, "REPORTFOOT");
  for (const std::string* p : {&p1, &p2, &p3}) test::Find(*p, "PAGEHEAD");
  test::Find(p2, "BODYTWO");
  // The page body lies between the header and the footer.
  EXPECT_LT(test::Find(p1, "PAGEHEAD"), test::Find(p1, "BODYONE"));
  // The footer is searched with its numbers filled in, so this line also fails if the page number
  // or the total is wrong.
  EXPECT_LT(test::Find(p1, "BODYONE"), test::Find(p1, "Page 1 of 3"));
}

TEST_F(PDFPrint, PageNumbersAreFilledPerPageFromTheKeptTemplate) {
  Build(ThreePages());
  for (int page = 1; page <= 3; ++page) {
    const std::string text = test::PdfText(file, page);
    test::Find(text, "Page " + std::to_string(page) + " of 3");
    test::Find(text, "PAGEHEAD");
  }
  XmlNode footer = FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "pagefooter"));
  // The template moves to the attribute cc, and constant is overwritten for each page. Without the
  // kept copy, the braces would be gone after page 1 and every later page would repeat its number.
  // After the build, constant holds the last page's text.
  EXPECT_EQ(Attr(footer, "cc"), "Page {pageno} of {pages}");
  EXPECT_EQ(Attr(footer, "constant"), "Page 3 of 3 ");
  XmlNode pageno = NextElement(FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "pageheader")));
  EXPECT_EQ(Attr(pageno, "constant"), "3 ");
  // The same control is drawn under the same name on each page, so it has to be looked up in the
  // panel of page 2; the value there stays 2 although the element has moved on to 3.
  EXPECT_EQ(On<TPRText>("Page_2_pnl_1", "pn")->Text, "2 ");
}

TEST_F(PDFPrint, ShowReportFooterFirstPutsItAboveThePageFooter) {
  for (const bool rfFirst : {false, true}) {
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    Layout l;
    if (rfFirst) l.root = "pshowrffirst=\"1\"";
    l.pageFooter = Text("pf", 0, "PAGEFOOT");
    l.reportFooter = Text("rf", 0, "REPORTFOOT");
    l.groups = {Text("a", 0, "BODY")};
    const std::string text = Build(l);
    const auto pageFoot = test::Find(text, "PAGEFOOT"), reportFoot = test::Find(text, "REPORTFOOT");
    // The order in the extracted text stands for the order on the page: the report footer comes
    // first exactly when the flag is set.
    EXPECT_EQ(reportFoot < pageFoot, rfFirst) << text;
  }
}

TEST_F(PDFPrint, TheBuildIsTraced) {
  std::vector<std::string> trace;
  // The handler has to be set before Build(), because the first line is traced as the build
  // starts.
  dbm->gf->DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  Layout l;
  l.pageHeader = R"(<c name="bx" type="box" top="0" left="0" width="10" height="10"/>)";
  l.groups = {Text("t", 0, "Body")};
  Build(l);
  // The lines come in the order of the work: the page's header and footer are made before its body
  // is printed. A text is traced with its filled value, including the blank the fill appends, and
  // a box only as "Shape". The empty page footer still has its line, while the empty report bands
  // leave none.
  const std::vector<std::string> expected = {">>Creating PDF Document ",
                                             "     Preparing Data Source from SQL",
                                             "     Creating Page Header for Page 1",
                                             "          bx= Shape",
                                             "     Creating Page Footer for Page 1",
                                             "     Printing Page 1",
                                             "          t= Body ",
                                             ">>PDF Created Successfully"};
  EXPECT_EQ(trace, expected);
}

// ---- Values ------------------------------------------------------------------------------------

TEST_F(PDFPrint, ResultLineLookupsAndTotals) {
  // Each line is a source name, a T or F, and then $$field__value pairs closed by $$$$; the nv
  // line has no T or F and no leading $$. Some lines have an empty source name.
  pdf->FromSQLResultSet = {"s1,T,$$amount__10.50$$item__Paper$$$$", "s1,F,$$amount__$$item__more$$$$",
                           "s1,T,$$amount__2$$item__Ink$$$$",        "s2,T,$$amount__100$$$$",
                           "nv,total__7$$$$",                        ",T,$$qty__3$$$$",
                           ",T,$$qty__4.5$$$$",                      ",T,$$zero__0$$$$"};
  // 10.50 + 2 = 12.5: the empty amount in the second s1 line adds nothing, and the s2 line is left
  // out. The column name is matched without regard to case but the source name is not, so "S1"
  // finds no lines and gives an empty total.
  EXPECT_EQ(pdf->GetColumnTotal("amount", "s1"), "12.5");
  EXPECT_EQ(pdf->GetColumnTotal("AMOUNT", "s1"), "12.5");
  EXPECT_EQ(pdf->GetColumnTotal("amount", "S1"), "");
  EXPECT_EQ(pdf->GetSQLValue("Total"), "7");
  // Several lines have an item; the first one wins. A name that is found nowhere gives an empty
  // text, not an error.
  EXPECT_EQ(pdf->GetSQLValue("item"), "Paper");
  // The source is passed with its comma here, unlike in GetColumnTotal.
  EXPECT_EQ(pdf->GetSQLSourceValue("amount", "s2,"), "100");
  EXPECT_EQ(pdf->GetSQLValue("missing"), "");
  std::string text = "Qty {#qty} total";
  pdf->ReplaceBraceFields(text);
  // {#qty} is the column's total, 3 + 4.5 = 7.5. The replacement ends the text with a blank, which
  // is why the expected texts here have one more space than the template.
  EXPECT_EQ(text, "Qty 7.5 total ");
  text = "{#zero}";
  pdf->ReplaceBraceFields(text);
  // A total of 0 prints as nothing, so only the appended blank is left.
  EXPECT_EQ(text, " ");
  text = "{ total } and {total}{unclosed";
  pdf->ReplaceBraceFields(text);
  // Blanks inside the braces do not count, and a brace that is never closed stays in the text as
  // written.
  EXPECT_EQ(text, "7 and 7{unclosed ");
  // A value is put in as it stands: braces in it are not filled again.
  pdf->FromSQLResultSet.push_back(",T,$$brace__{total}$$$$");
  text = "{brace} {total}";
  pdf->ReplaceBraceFields(text);
  EXPECT_EQ(text, "{total} 7 ");
  pdf->FromSQLResultSet.pop_back();
  pdf->FromSQLResultSet.push_back(",T,$$qty__many$$$$");
  // A value that is not a number fails the total instead of being skipped as an empty one is.
  EXPECT_THROW(pdf->GetColumnTotal("qty", ""), EConvertError);
}

// Texts reading values by keys that are parts of one another each get their own source's value;
// a data-source line holding more of the layout's keys than the limit fails naming it.
TEST_F(PDFPrint, TextsByOverlappingKeysAndALineHoldingTooMany) {
  doc.LoadXml("<pdf name=\"inv\"/>");
  pdf->enode = doc.Root();
  const std::size_t limit = TSourceLines::kMaxKeysInLine;
  // Builds keys that each contain the one before: p_1a, p_1aa, p_1aaa and so on. The source line
  // for key j therefore contains j of the layout's keys, and yet the control for j must get
  // exactly the value j.
  auto fill = [&](std::size_t keys, XmlDoc& group) {
    std::string controls, source = "p_1";
    TStringList lines;
    for (std::size_t j = 1; j <= keys; ++j) {
      source += "a";
      const std::string n = std::to_string(j);
      // The control writes its key as p_01a where the source line has p_1a, so the lookup also has
      // to match the two spellings of the number.
      controls += Text("t" + n, 0, "", "field=\"v" + n + "\" sourcesql=\"p_01" + source.substr(3) + "\"");
      lines.push_back(source + ",T,$$v" + n + "__" + n + "$$$$");
    }
    group.LoadXml("<p1>" + controls + "</p1>");
    pdf->FromSQLResultSet = lines;
    // node4 refers into the group's document, so the caller owns that document and keeps it alive
    // beyond this call.
    pdf->node4 = group.Root();
    pdf->FillControlValues();
  };
  XmlDoc within, past;
  fill(limit, within);
  std::size_t j = 0;
  for (XmlNode c = FirstElement(within.Root()); c; c = NextElement(c)) EXPECT_EQ(Attr(c, "constant"), std::to_string(++j) + " ");  // the fill ends a text with a space
  EXPECT_EQ(j, limit);
  try {
    fill(limit + 1, past);
    ADD_FAILURE() << "filled";
  } catch (const EFileLimit& e) {
    EXPECT_EQ(std::string(e.what()), "The data-source line 33 of the page layout inv holds more than the limit of 32 keys of a data-source line");
  }
}

TEST_F(PDFPrint, IsDigits) {
  const std::pair<std::string, bool> cases[] = {
      {" 123 ", true}, {"12.5", false}, {"", true}, {"1,234", false}, {"-1", false}, {"0042", true}};
  // Blanks around the text are ignored and an empty text counts as digits. A sign, a decimal point
  // or a thousands separator does not, so a caller that needs a value has to check for empty
  // itself.
  for (const auto& [text, digits] : cases) EXPECT_EQ(TPDFPrint::IsDigits(text), digits) << text;
}

TEST_F(PDFPrint, RecordValuesEnterSQLAsOneValue) {
  test::MemoryStructureSource source;
  TStructDef def(&source, "t", "", "", test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t></root>)"));
  TStoreData store(&def, "t", nullptr);
  const std::pair<const char*, const char*> values[] = {
      {"name", "O'Brien"}, {"code", "x' or '1'='1"}, {"num", "12.5"}, {"bad", "1 or 1=1"}};
  for (const auto& [field, value] : values) store.SetFieldValue(field, "c", "", value, "", 1, 0, 0, 0, 0, false);
  pdf->storedata = &store;
  // Inside quotes a value has its own quotes doubled, so O'Brien remains one literal. Outside
  // quotes a value is only put in if it is a number, as 12.5 is.
  EXPECT_EQ(pdf->ReplaceSQLFields("select * from t where name = '{name}' and n = {num}"),
            "select * from t where name = 'O''Brien' and n = 12.5");
  // Blanks inside the braces are ignored here too, and both spellings get the same doubled quotes.
  EXPECT_EQ(pdf->ReplaceSQLFields("where code = '{ code }' or code = '{code}'"),
            "where code = 'x'' or ''1''=''1' or code = 'x'' or ''1''=''1'");
  // The doubled quote already in the statement is kept as it is and does not upset the replacement
  // after it.
  EXPECT_EQ(pdf->ReplaceSQLFields("where a = 'it''s {num}'"), "where a = 'it''s 12.5'");
  try {
    // "1 or 1=1" is not a number and stands outside quotes, so the replacement throws, and the
    // message names the field.
    pdf->ReplaceSQLFields("where n = {bad}");
    ADD_FAILURE() << "a text outside quotes was inserted";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("bad"), std::string::npos) << e.what();
  }
  // The record's values also fill the texts.
  EXPECT_EQ(pdf->GetControlFieldValue("NAME"), "O'Brien");
}

// ---- Controls ----------------------------------------------------------------------------------

TEST_F(PDFPrint, BandControlsAreDrawnTopToBottom) {
  Layout l;
  l.ph = 100;
  // The controls are written out of order on purpose. They are sorted by top in the layout itself,
  // and seconda and secondb, both at 30, keep the order they were written in.
  l.pageHeader = Text("third", 60, "THIRD") + R"(<c name="bx" type="box" top="50" left="5" width="50" height="10" thick="3" linestyle="2"/>)" +
                 Text("first", 0, "FIRST") + Text("seconda", 30, "SECONDA") +
                 Text("secondb", 30, "SECONDB", "", {"textbox", 15, 350, 100});
  l.groups = {Text("a", 0, "BODY")};
  const std::string text = Build(l);
  std::vector<std::string> order;
  for (XmlNode e = FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "pageheader")); e; e = NextElement(e))
    order.push_back(Attr(e, "name"));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "seconda", "secondb", "bx", "third"}));
  EXPECT_LT(test::Find(text, "FIRST"), test::Find(text, "SECONDA"));
  EXPECT_LT(test::Find(text, "SECONDA"), test::Find(text, "SECONDB"));
  EXPECT_LT(test::Find(text, "SECONDB"), test::Find(text, "THIRD"));
  // A box is registered under its own name followed by the panel's name and a 1, not under its
  // name alone.
  const auto* box = On<TPRRect>("Page_1_pnl_1", "bxPage_1_pnl_11");
  ASSERT_NE(box, nullptr);
  // The thickness of 3 in the layout becomes a line width of 2.
  EXPECT_EQ(box->LineWidth, 2);
  EXPECT_EQ(box->LineStyle, TPenStyle::psDot);
}

TEST_F(PDFPrint, TextControlsByAlignmentValueAndFont) {
  dbm->gf->StartPath = dir.Path() + "/";  // the layout's picture stands in the start folder
  test::WriteFile(dir / "logo.bmp", "");
  TBitmap bmp;
  bmp.Width = bmp.Height = 2;
  // Two by two pixels at three bytes each make the 12 bytes of a black picture.
  bmp.Rgb.assign(12, 0);
  SaveBmp(bmp, dir / "logo.bmp");
  Layout l;
  l.ph = 300;
  // The alignment decides the kind of component: centred and right-aligned texts become labels,
  // left-aligned ones and those without an alignment become TPRText. A border makes a label even
  // when the alignment is unknown, as for "bordered".
  l.pageHeader = Text("centre", 0, "CENTRED", "al=\"center\"") + Text("left", 20, "LEFTWRAP", "al=\"Left\"") +
                 Text("plain", 40, "PLAIN") + Text("right", 60, "0.00", "al=\"RIGHT\"") +
                 Text("blank", 80, ".00", "al=\"right\"") + Text("multi", 100, ".00") +
                 Text("memo", 120, "MEMOTEXT", "", {"Memo"}) + Text("tb", 140, "MIXEDCASE", "", {"TextBox"}) +
                 Text("zero", 160, "Z", "fontsize=\"0\"") + Text("bordered", 180, "BOXED", "border=\"TRUE\" al=\"x\"") +
                 "<c name=\"logo\" type=\"image\" top=\"200\" left=\"10\" width=\"40\" height=\"40\" constant=\"" +
                 dir / "logo.bmp" + "\"/>";
  l.groups = {Text("a", 0, "BODY")};
  const std::string text = Build(l);
  const std::string pnl = "Page_1_pnl_1";
  ASSERT_NE(On<TPRLabel>(pnl, "centre"), nullptr);
  EXPECT_EQ(On<TPRLabel>(pnl, "centre")->Alignment, TPRAlignment::taCenter);
  EXPECT_NE(On<TPRText>(pnl, "left"), nullptr);
  EXPECT_NE(On<TPRText>(pnl, "plain"), nullptr);
  EXPECT_EQ(On<TPRLabel>(pnl, "right")->Alignment, TPRAlignment::taRightJustify);
  EXPECT_EQ(On<TPRLabel>(pnl, "right")->Caption, "0.00 ");
  // The zero value ".00" survives here only because the fill has added a blank, so it no longer
  // equals the text that is cut. TheValueCutOfARightAlignedText draws it without the fill.
  EXPECT_EQ(On<TPRLabel>(pnl, "blank")->Caption, ".00 ");
  EXPECT_EQ(On<TPRText>(pnl, "multi")->Text, ".00 ");
  // The type "Memo" is not drawn at all, while "TextBox" is taken like "textbox". The panel is
  // known to exist from the checks above, so null really means that the control is missing.
  EXPECT_EQ(On<TPRComponent>(pnl, "memo"), nullptr);
  EXPECT_EQ(text.find("MEMOTEXT"), std::string::npos);
  test::Find(text, "MIXEDCASE");
  // A font size of 0 becomes 12, whereas a missing one becomes 10.
  EXPECT_EQ(On<TPRText>(pnl, "zero")->Font.Size, 12);
  EXPECT_EQ(On<TPRText>(pnl, "plain")->Font.Size, 10);
  const auto* image = On<TPRImage>(pnl, "logoPage_1_pnl_1");
  ASSERT_NE(image, nullptr);
  // A picture is placed 5 points above its designed top (200 becomes 195), and the bordered label
  // below it 1 point lower (180 becomes 181).
  EXPECT_EQ(image->Top, 195);
  EXPECT_FALSE(image->Empty());
  EXPECT_NE(test::Capture("pdfimages -list '" + file + "'").find("     2     2  rgb"), std::string::npos);
  const auto* label = On<TPRLabel>(pnl, "bordered");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Top, 181);
  EXPECT_EQ(label->Left, 10);
  test::Find(text, "BOXED");
}

// A band's picture is read for every page that draws the band, and goes into the file once:
// every page shows the one image (a picture within the pixel limit, decoded and held again for
// each page, once made a file of many pages take gigabytes).
TEST_F(PDFPrint, ABandsPictureIsOneImageOnEveryPage) {
  dbm->gf->StartPath = dir.Path() + "/";
  SaveBmp(TBitmap(30, 20, clRed), dir / "logo.bmp");
  Layout l = ThreePages();
  // The file name is relative here, so the picture is found through StartPath, which needs its
  // closing slash.
  l.pageHeader += "<c name=\"logo\" type=\"image\" top=\"5\" left=\"450\" width=\"30\" height=\"20\" "
                  "constant=\"logo.bmp\"/>";
  Build(l);
  ASSERT_EQ(test::PdfPages(file), 3);
  // page num type width height color comp bpc enc interp object ID ...
  std::istringstream list(test::Capture("pdfimages -list '" + file + "'"));
  std::string line;
  std::set<std::string> objects;
  std::set<int> pages;
  for (int n = 0; std::getline(list, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    std::istringstream fields(line);
    int page = 0, num = 0;
    std::string type, width, height, colour, comp, bpc, enc, interp, object;
    fields >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >> object;
    EXPECT_EQ(width + "x" + height, "30x20") << line;
    pages.insert(page);
    // The object column is the number of the PDF object that holds the image. One number for all
    // three pages means that they refer to the same stored picture; a copy for each page would
    // give three.
    objects.insert(object);
  }
  EXPECT_EQ(pages, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(objects.size(), 1u) << test::Capture("pdfimages -list '" + file + "'");
}

TEST_F(PDFPrint, TheValueCutOfARightAlignedText) {
  // The fill appends a blank; the exact texts reach the label when it is drawn directly.
  doc.LoadXml("<pdf/>");
  pdf->enode = doc.Root();
  // DrawControl needs a panel to draw on. AddPDFPage creates it and sets active_pnl, and it is
  // called once enode points at the layout's root.
  pdf->AddPDFPage();
  XmlDoc controls;
  controls.LoadXml(R"(<b><c name="a" type="textbox" al="right" top="0" left="0" width="50" height="10" constant=".00"/>
    <c name="b" type="textbox" al="right" top="0" left="0" width="50" height="10" constant="0.00"/>
    <c name="c" type="textbox" top="0" left="0" width="50" height="10" constant=".00"/></b>)");
  for (XmlNode c = FirstElement(controls.Root()); c; c = NextElement(c)) pdf->DrawControl(pdf->active_pnl, c);
  // Only a right-aligned text that is exactly ".00" is cut to nothing. "0.00" stays, and so does
  // ".00" without an alignment.
  EXPECT_EQ(dynamic_cast<TPRLabel*>(pdf->active_pnl->FindComponent("a"))->Caption, "");
  EXPECT_EQ(dynamic_cast<TPRLabel*>(pdf->active_pnl->FindComponent("b"))->Caption, "0.00");
  EXPECT_EQ(dynamic_cast<TPRText*>(pdf->active_pnl->FindComponent("c"))->Text, ".00");
  // Defaults are written into the element.
  XmlNode a = FirstElement(controls.Root());
  EXPECT_EQ(Attr(a, "fontname"), "fnArial");
  EXPECT_EQ(Attr(a, "fontsize"), "10");
  EXPECT_EQ(Attr(a, "linecolor"), "clBlack");
}

TEST_F(PDFPrint, GridLayoutAndBookkeeping) {
  doc.LoadXml("<pdf/>");
  pdf->enode = doc.Root();
  pdf->AddPDFPage();
  XmlDoc controls;
  // The first two grids have one row, and that is the title row, so they count as empty; they
  // differ only in showemptyg. The elements are called g instead of c: the type attribute is what
  // decides.
  controls.LoadXml(R"(<b>
    <g name="hidden" type="grid" top="0" left="0" rows="1" trcount="1" showemptyg="false" cols="1" colnames="a," colwidths="10," rowheight="10"/>
    <g name="shown" type="grid" top="0" left="0" rows="1" trcount="1" cols="1" colnames="a," colwidths="10," rowheight="10"/>
    <g name="g" type="grid" top="40" left="20" rows="3" trcount="1" cols="2" colnames="a,b," colwidths="100,50," coltypes="c,N," rowheight="15" startrow="0" heading="A,B," datasource="s1"/>
    <g name="bad" type="grid" top="0" left="0" rows="3" trcount="1" cols="1" colnames="a," colwidths="wide," rowheight="10"/>
  </b>)");
  XmlNode hidden = FirstElement(controls.Root()), shown = NextElement(hidden), grid = NextElement(shown);
  pdf->DrawControl(pdf->active_pnl, hidden);
  pdf->DrawControl(pdf->active_pnl, shown);
  pdf->DrawControl(pdf->active_pnl, grid);
  EXPECT_EQ(pdf->AOwner->FindComponent("hidden"), nullptr);
  EXPECT_NE(pdf->AOwner->FindComponent("shown"), nullptr);
  // Without the attribute an empty grid is shown, and this default is written into the element.
  EXPECT_EQ(Attr(shown, "showemptyg"), "true");
  auto* g = dynamic_cast<TPRGridPanel*>(pdf->AOwner->FindComponent("g"));
  ASSERT_NE(g, nullptr);
  // The width is the two columns' 150 plus 10, and the height is three rows of 15.
  EXPECT_EQ(g->Width, 160);
  EXPECT_EQ(g->Height, 45);
  EXPECT_EQ(g->RowCount, 3);
  // The tag is the grid's position in the printer's parallel lists, counted from 0. The hidden
  // grid took no position, so "shown" has 0 and this grid 1.
  EXPECT_EQ(g->Tag, 1);
  auto* second = dynamic_cast<TPRLabel*>(pdf->AOwner->FindComponent("g_1"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Left, 103 - 2);  // right-aligned ("N") labels move 2 to the left
  EXPECT_EQ(dynamic_cast<TPRLabel*>(pdf->AOwner->FindComponent("g_0"))->Left, 2);
  // The first column is 100 wide and the second one's frame starts 1 point after it.
  EXPECT_EQ(dynamic_cast<TPRRect*>(pdf->AOwner->FindComponent("g_b_1"))->Left, 101);
  // The lists below must stay in step, with one entry for each grid drawn. A grid without a data
  // source therefore adds an empty text rather than nothing, or the positions after it would
  // shift.
  EXPECT_EQ(pdf->Grid_props, (TStringList{"1,a,", "2,a,b,"}));
  EXPECT_EQ(pdf->grid_count_pos, (TStringList{"shown=0", "g=1"}));
  EXPECT_EQ(pdf->grid_title_rcount, (TStringList{"1,1", "1,1"}));
  EXPECT_EQ(pdf->grid_Data_source, (TStringList{"", "s1"}));
  EXPECT_EQ(pdf->Grid_Title.back(), "A,B,");
  EXPECT_THROW(pdf->DrawControl(pdf->active_pnl, NextElement(grid)), EConvertError);
}

// A grid prints each of its rows with every cell again: one that the placement cannot split
// (rows of no height, a band's grid) is held to the cells one panel prints, and a grid of the
// page body to the rows a grid is split into pages from.
TEST_F(PDFPrint, AGridPastItsLimitsIsRefusedNamingItAndTheLayout) {
  doc.LoadXml("<pdf name=\"inv\"/>");
  pdf->enode = doc.Root();
  pdf->AddPDFPage();
  auto draw = [&](const std::string& name, int rows, int cols, int rowheight) {
    XmlDoc controls;
    std::string names, widths;
    for (int c = 0; c < cols; ++c) names += "c" + std::to_string(c) + ",", widths += "10,";
    controls.LoadXml("<b><g name=\"" + name + "\" type=\"Grid\" top=\"0\" left=\"0\" rows=\"" + std::to_string(rows) +
                     "\" trcount=\"1\" cols=\"" + std::to_string(cols) + "\" colnames=\"" + names +
                     "\" colwidths=\"" + widths + "\" rowheight=\"" + std::to_string(rowheight) + "\"/></b>");
    pdf->DrawControl(pdf->active_pnl, FirstElement(controls.Root()));
  };
  // 50000 rows of 2 columns are exactly 100000 cells, the last size allowed. A row height of 0
  // keeps the height of the grid out of the way.
  EXPECT_NO_THROW(draw("atlimit", 50000, 2, 0));
  EXPECT_EQ(dynamic_cast<TPRGridPanel*>(pdf->AOwner->FindComponent("atlimit"))->RowCount, 50000);
  struct Case {
    int rows, cols, rowheight;
    std::string text;
  };
  // The first case is one row over the limit. The third has only 4 cells, but 4 x 2^30 =
  // 4294967296 points do not fit 32 bits, so the height has to be worked out in a wider type to be
  // reported like this.
  const Case refused[] = {
      {50001, 2, 0, "The grid g of the page layout inv prints 50001 rows of 2 columns, more than the limit of 100000 cells of a printed grid"},
      {2000000000, 1, -1, "The grid g of the page layout inv prints 2000000000 rows of 1 columns, more than the limit of 100000 cells of a printed grid"},
      {4, 1, 1 << 30, "The grid g of the page layout inv is 4294967296 points high"},
  };
  for (const Case& c : refused) {
    try {
      draw("g", c.rows, c.cols, c.rowheight);
      ADD_FAILURE() << c.rows << " rows drawn";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.text);
    }
    EXPECT_EQ(pdf->AOwner->FindComponent("g"), nullptr);
  }
  EXPECT_EQ(pdf->grid_count_pos, (TStringList{"atlimit=0"}));  // nothing of a refused grid kept

  std::string wide;
  for (int c = 0; c < 100; ++c) wide += "10,";
  // Each case goes over one limit alone: 1000001 rows of one column are few enough cells, and
  // 100001 rows are few enough rows but make 10000100 cells with 100 columns. These go through the
  // whole build, since the limits of the page body are checked in its placement.
  const std::pair<std::string, std::string> placed[] = {
      {Grid("g", 0, 1000001), "The grid g of the page layout inv has 1000001 rows, more than the limit of 1000000 rows of a grid"},
      {"<c name=\"g\" type=\"grid\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" rows=\"100001\" trcount=\"1\" "
       "rowheight=\"20\" cols=\"100\" colnames=\"" + wide + "\" colwidths=\"" + wide + "\" startrow=\"0\"/>",
       "The grid g of the page layout inv has 100001 rows of 100 columns, more than the limit of 10000000 cells of a grid"}};
  for (const auto& [grid, text] : placed) {
    pdf = std::make_unique<TPDFPrint>(dbm.get());
    Layout l;
    l.groups = {grid};
    try {
      Build(l);
      ADD_FAILURE() << "built";
    } catch (const EFileLimit& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

TEST_F(PDFPrint, ADuplicateNameFailsNamingIt) {
  Layout l;
  // Names are compared without regard to case, so "Dup" clashes with "dup" in the same band.
  l.pageHeader = Text("dup", 0, "A") + Text("Dup", 5, "B");
  l.groups = {Text("a", 0, "BODY")};
  try {
    Build(l);
    ADD_FAILURE() << "built";
  } catch (const EPRComponentError& e) {
    EXPECT_NE(std::string(e.what()).find("Dup"), std::string::npos) << e.what();
  }
}

// ---- Placement of the page body ----------------------------------------------------------------

TEST_F(PDFPrint, ATextThatDoesNotFitMovesToANewPage) {
  Layout l;
  // The body is 700 high. The first text ends at 680 and stays; the second would end at 720, so it
  // moves to the top of a new page.
  l.groups = {Text("a", 650, "FIRSTTEXT", "", {"textbox", 30}) + Text("b", 690, "SECONDTEXT", "", {"textbox", 30})};
  Build(l);
  EXPECT_EQ(Attr(Work("a"), "top"), "650");
  EXPECT_EQ(Attr(Work("b"), "top"), "0");
  EXPECT_EQ(pdf->tot_page, 2);
  ASSERT_EQ(test::PdfPages(file), 2);
  test::Find(test::PdfText(file, 1), "FIRSTTEXT");
  test::Find(test::PdfText(file, 2), "SECONDTEXT");
}

TEST_F(PDFPrint, ALongGridContinuesOnTheNextPage) {
  Layout l;
  // The grid starts at 100 and each row takes 21 points: 28 rows end at 688, and a 29th would end
  // at 709, past the body's 700. So 28 rows stay on the first page.
  l.groups = {Grid("g", 100, 40, "", 10, 100) + Text("after", 250, "AFTERGRID")};
  GridRows(40);
  Build(l);
  XmlNode g = Work("g"), g1 = Work("g1");
  EXPECT_EQ(Attr(g, "rows"), "28");
  EXPECT_EQ(Attr(g1, "top"), "1");
  // The 12 rows left over and a title row of its own make 13. The continuation starts at row 27
  // because the first page has printed the title and 27 values.
  EXPECT_EQ(Attr(g1, "rows"), "13");
  EXPECT_EQ(Attr(g1, "startrow"), "27");
  EXPECT_EQ(Attr(g1, "gridcon"), "true");
  // The continuation is put straight after its grid under the same tag, so it stays in the same
  // group and before the controls that follow.
  EXPECT_EQ(std::string(NextElement(g).name()), std::string(g.name()));
  EXPECT_EQ(Attr(NextElement(g), "name"), "g1");
  // The follower moved by 13 x 21 + 2 - (100 + 100 + 7) and then lies below the continuation.
  EXPECT_EQ(Attr(Work("after"), "top"), "316");
  ASSERT_EQ(test::PdfPages(file), 2);
  const std::string p1 = test::PdfText(file, 1), p2 = test::PdfText(file, 2);
  // 28 rows on the first page, the title and 27 values; the continuation's 13 rows begin with
  // its own (empty) title row.
  EXPECT_EQ(Count(p1, "ROWX"), 27);
  test::Find(p1, "ROWX27");
  EXPECT_EQ(Count(p2, "ROWX"), 12);
  // The 40 rows include the title, so the last value printed is 39 even though the record has 40.
  test::Find(p2, "ROWX39");
  test::Find(p2, "AFTERGRID");
}

TEST_F(PDFPrint, FixedRowsSplitTheGridIntoPartsAtTheDesignedTop) {
  Layout l;
  l.groups = {Grid("g", 100, 40, "fixedrows=\"10\" srows=\"41\"")};
  GridRows(40);
  Build(l);
  std::vector<std::pair<std::string, std::string>> parts;
  for (XmlNode e = FirstElement(pdf->node4); e; e = NextElement(e)) parts.emplace_back(Attr(e, "top"), Attr(e, "rows"));
  // Each part spends one of its rows on a title: four parts of 10 print 36 values and the last
  // part of 4 prints 3, together the 39 values of a 40-row grid. Unlike a grid split by lack of
  // space, each part keeps the designed top of 100.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"100", "10"}, {"100", "10"}, {"100", "10"}, {"100", "10"}, {"100", "4"}};
  EXPECT_EQ(parts, expected);
  std::vector<std::string> names;
  for (XmlNode e = FirstElement(pdf->node4); e; e = NextElement(e)) names.push_back(Attr(e, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"g", "g1", "g12", "g13", "g14"}));  // a name grows by k's digits
  ASSERT_EQ(test::PdfPages(file), 5);
  EXPECT_EQ(Count(test::PdfText(file, 2), "ROWX"), 9);  // ten rows, the first its title row
  EXPECT_EQ(Count(test::PdfText(file, 5), "ROWX"), 3);
}

TEST_F(PDFPrint, AHiddenEmptyGridMovesTheFollowersUp) {
  Layout l;
  l.groups = {Text("beside", 100, "BESIDE", "", {"textbox", 30}) + Grid("g", 100, 1, "showemptyg=\"false\"") +
              Text("after", 300, "AFTER")};
  Build(l);
  // The follower moves from 300 to 130, where the text beside the hidden grid ends (100 + 30), so
  // it closes the gap without running into that text.
  EXPECT_EQ(Attr(Work("after"), "top"), "130");
  EXPECT_EQ(pdf->AOwner->FindComponent("g"), nullptr);
  // A grid whose top is not below the previous control's starts a page, drawn or not.
  ASSERT_EQ(test::PdfPages(file), 2);
  test::Find(test::PdfText(file, 1), "BESIDE");
  test::Find(test::PdfText(file, 2), "AFTER");
}

TEST_F(PDFPrint, GridsSideBySideShareThePage) {
  Layout l;
  l.groups = {Grid("g1", 100, 3) + Grid("g2", 100, 3, "", 300) + Text("after", 300, "AFTER")};
  GridRows(2);
  Build(l);
  // The second grid at the same top is linked to the first by name. That link keeps it on the
  // page, where a grid that is not below the control before it would otherwise start a new one.
  // The first grid has no link.
  EXPECT_EQ(Attr(Work("g2"), "paralelto"), "g1");
  EXPECT_FALSE(HasAttr(Work("g1"), "paralelto"));
  // Moved by the second grid only: 3 x 21 + 2 - (60 + 7).
  EXPECT_EQ(Attr(Work("after"), "top"), "298");
  ASSERT_EQ(test::PdfPages(file), 1);
  const std::string text = test::PdfText(file);
  EXPECT_EQ(Count(text, "ROWX1"), 2);  // a title row and two values in each grid
  EXPECT_EQ(Count(text, "ROWX2"), 2);
}

TEST_F(PDFPrint, ThreeGridsSideBySideShareThePage) {
  Layout l;
  l.groups = {Grid("g1", 100, 3) + Grid("g2", 100, 3, "", 150) + Grid("g3", 100, 3, "", 300)};
  GridRows(2);
  Build(l);
  // The link goes to the neighbour before it and not to the first grid of the row, so the grids
  // form a chain g3, g2, g1.
  EXPECT_EQ(Attr(Work("g3"), "paralelto"), "g2");
  EXPECT_EQ(Attr(Work("g3"), "pageno"), "1");
  ASSERT_EQ(test::PdfPages(file), 1);
  EXPECT_EQ(Count(test::PdfText(file), "ROWX2"), 3);
}

}  // namespace
}  // namespace qrv
