// Values that records bring into captions, headings and pivot headings, through the HTML,
// grid, XML and grid-to-HTML outputs: each is shown as it stands, never evaluated as a
// placeholder expression and never read as markup. The pages are read back by html5lib.
#include <gtest/gtest.h>

#include "DocTestEnv.h"
#include "iview/UConvSGridToHtml.h"

namespace qrv::test {
namespace {

using Values = std::vector<std::string>;

// A record's value that would be an expression, a hidden column, an SQL call or markup.
const Values kHostile = {"{6*7+1000}", "{secret}", "{firesql(t, note)}", "<b>x</b>", "&lt;b&gt;",
                         "q\" onmouseover=\"alert(1)"};
// As many harmless values of the same lengths and blanks, in the same order: the pages they
// give are the pages' own markup.
Values Plain() {
  Values out;
  for (size_t i = 0; i < kHostile.size(); ++i) {
    std::string v = kHostile[i];
    for (char& c : v)
      if (c != ' ') c = static_cast<char>('a' + i);
    out.push_back(v);
  }
  return out;
}

// The elements of a page in document order, whether any element carries an event attribute,
// then its text (no-break spaces read as blanks).
const char* kPageReader = R"(
import sys, html5lib
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-16') if data[:2] == b'\xff\xfe' else data.decode('utf-8-sig')
doc = html5lib.parse(text, namespaceHTMLElements=False)
print(' '.join(e.tag for e in doc.iter() if isinstance(e.tag, str)))
print('events' if any(k.lower().startswith('on') and k.lower() != 'onload' for e in doc.iter() for k in e.attrib) else 'none')
print('\n'.join(t.replace('\xa0', ' ') for t in doc.itertext()))
)";

struct Page {
  std::string elements, events, text;
};

Page ReadPage(const std::string& bytes) {
  const std::string out = Python(kPageReader, bytes);
  Page p;
  const size_t a = out.find('\n'), b = out.find('\n', a + 1);
  if (a == std::string::npos || b == std::string::npos) {
    ADD_FAILURE() << "the page reader failed: " << out;
    return p;
  }
  p.elements = out.substr(0, a);
  p.events = out.substr(a + 1, b - a - 1);
  p.text = out.substr(b + 1);
  return p;
}

struct RecordValues : HtmlRun {
  void SetUp() override {
    HtmlRun::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    db->Exec("create table hv_fired (n int)");
  }
  // One row per value: the value is the grouped city and the pivot value "<value>^<value>";
  // secret is a hidden column, note the SQL a firesql placeholder would run.
  void Fill(const Values& values) {
    db->Exec("drop table if exists hv");
    db->Exec("create table hv (id int, city varchar(60), m varchar(130), secret varchar(20), note varchar(80), "
             "amount numeric(8))");
    for (size_t i = 0; i < values.size(); ++i) {
      std::string v = values[i];
      for (size_t p = v.find('\''); p != std::string::npos; p = v.find('\'', p + 2)) v.insert(p, "'");
      db->Exec("insert into hv values (" + std::to_string(i) + ", '" + v + "', '" + v + "^" + v +
               "', 'TOPSECRET', 'insert into hv_fired values (1)', " + std::to_string(i + 1) + ")");
    }
  }
  // Grouped by city with a heading and a footer caption of the city, master headings naming
  // it, and a row height (a definition's value inside an attribute) holding a quote.
  static std::string Grouped() {
    return "<root><v cat=\"iview\"><a0>v</a0><a2>Cities</a2><a51>-1</a51><a32>1</a32><a11>true</a11>"
           "<a50>20\" onmouseover=\"y</a50><b9>Head {city}</b9><b10>{city}</b10></v>"
           "<q1 cat=\"sql\"><a1>q1</a1><a2>select city, secret, note, amount from hv order by id</a2>"
           "<a4>reportsql</a4></q1>" +
           Col("city", "City", "c", 400) + Col("secret", "Secret", "c", 50, "<a21>true</a21>") +
           Col("note", "Note", "c", 50, "<a21>true</a21>") + Col("amount", "Amount", "n", 80, "<a8>true</a8>") +
           "<l0 cat=\"subtotals\"><a1>city</a1><a13>0</a13><a12>city</a12><a4>In {city}</a4><a5>Total {city}</a5>"
           "</l0></root>";
  }
  // The pivot value makes a group heading (before "^") and a column heading (after it).
  static std::string Pivoted() {
    return "<root><v cat=\"iview\"><a0>v</a0><a2>Pivot</a2><a51>-1</a51><a32>1</a32></v>"
           "<q1 cat=\"sql\"><a1>q1</a1><a2>select secret as k, m as pivot, amount from hv order by id</a2>"
           "<a4>reportsql</a4></q1>" +
           Col("k", "Key", "c", 400) + Col("pivot", "Quarter", "c", 400) + Col("amount", "Amount", "n", 400, "<a5>0</a5>") +
           "</root>";
  }
  std::unique_ptr<TestQuery> RunGrid(const std::string& text, TStringGrid& grid) {
    auto g = std::make_unique<TestQuery>(s->qrv.get());
    g->Measurer = &measure;
    g->SetStringGrid(&grid);
    g->ParamsGiven = true;
    g->bPerfData = false;
    g->xml.LoadXml(text);
    g->Open("v", "");
    g->ExecuteQuery();
    return g;
  }
  // The grouped and the pivoted view's documents that `run` makes, read by `reader` (python3): each
  // shows every value as it stands and no total of the hidden amounts, and no placeholder's SQL
  // ran. The text read from the grouped one.
  std::string ExpectBothShowEveryValue(const char* reader, const std::function<std::string(const std::string&)>& run) {
    std::string grouped;
    for (const std::string& view : {Grouped(), Pivoted()}) {
      const std::string text = Python(reader, run(view));
      for (const std::string& v : kHostile) EXPECT_NE(text.find(v), std::string::npos) << v << "\n" << text;
      EXPECT_EQ(text.find("1042"), std::string::npos) << text;
      if (grouped.empty()) grouped = text;
    }
    EXPECT_EQ(Fired(), "0");
    return grouped;
  }
  std::string RunXml(const std::string& text) {
    auto x = std::make_unique<TestQuery>(s->qrv.get());
    x->SetStringGrid(nullptr);
    x->ParamsGiven = true;
    x->bPerfData = false;
    x->xml.LoadXml(text);
    x->Open("v", "");
    x->ExecuteQuery();
    return x->Data.Xml();
  }
  // The grid-to-HTML page of a grid run, with titles and headings that hold the values too.
  std::string GridPage(TestQuery& engine, const TStringGrid& grid, const std::string& value, bool sheet) {
    TConvertStrGridToHTML w;
    w.iview = &engine;
    w.ZnProvider = s->qrv.get();
    w.StringGrid = std::make_unique<TStringGrid>(grid);
    w.IsSendToXL = sheet;
    w.XlExpWithCaption = "true";
    w.QueryCaption = value;
    w.Heading1 = w.Heading2 = w.Heading3 = value;
    w.Footer1 = w.Footer2 = w.Details = value;
    w.showdetails = true;
    w.pivot = engine.pivot;
    for (const auto& c : engine.Cols) w.cols.push_back(c.get());
    const std::string file = (dir / "grid.htm").string();
    w.SaveAsHtmlFile("v", file);
    return ReadFileToString(file);
  }
  std::string RunJson(const std::string& text) {
    auto x = std::make_unique<TestQuery>(s->qrv.get());
    x->dbm->gf->MobileWSFlag = true;
    x->InitJsonVars();
    x->ShowAsJson = true;
    x->SetStringGrid(nullptr);
    x->ParamsGiven = true;
    x->bPerfData = false;
    x->xml.LoadXml(text);
    x->Open("v", "");
    x->ExecuteQuery();
    return x->JsonData->ToString();
  }
  std::string Fired() {
    auto x = s->dbm->GetXDS();
    x->SetSqlText("select count(*) from hv_fired");
    x->open();
    return x->Fields()[0].AsString();
  }
  // The shown cells: hidden columns (and the code column) have the width -1.
  static std::string GridText(const TStringGrid& g) {
    std::string out;
    for (int r = 0; r < g.RowCount(); ++r)
      for (int c = 0; c < g.ColCount(); ++c)
        if (g.ColWidth(c) != -1) out += g.Cells(c, r) + "\n";
    return out;
  }
};

// What every output must show: the value as it stands, no evaluated placeholder, no hidden value.
void ExpectShownAsItStands(const std::string& text, const std::string& where) {
  for (const std::string& v : kHostile) EXPECT_NE(text.find(v), std::string::npos) << where << ": " << v << "\n" << text;
  EXPECT_EQ(text.find("1042"), std::string::npos) << where;
  EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << where;
}

TEST_F(RecordValues, CaptionsAndHeadingsOfTheHtmlPageShowTheValueAsItStands) {
  for (const std::string& view : {Grouped(), Pivoted()}) {
    Fill(Plain());
    const Page plain = ReadPage(Run(view));
    Fill(kHostile);
    const std::string doc = Run(view);
    const Page page = ReadPage(doc);
    // The values bring no element and no attribute: the page has the plain page's elements.
    EXPECT_EQ(page.elements, plain.elements) << doc;
    EXPECT_EQ(page.events, "none") << doc;
    if (view == Grouped()) {
      ExpectShownAsItStands(page.text, "html page");
      for (const std::string& v : kHostile) {
        EXPECT_NE(page.text.find("In  " + v + " "), std::string::npos) << v;
        EXPECT_NE(page.text.find("Total  " + v + " "), std::string::npos) << v;
      }
    } else {
      // The key column is the hidden value's text itself: only the placeholders are checked.
      for (const std::string& v : kHostile) EXPECT_NE(page.text.find(v), std::string::npos) << v;
      EXPECT_EQ(page.text.find("1042"), std::string::npos);
    }
  }
  EXPECT_EQ(Fired(), "0");
}

TEST_F(RecordValues, CaptionsOfTheGridAndTheGridToHtmlPageShowTheValueAsItStands) {
  for (const std::string& view : {Grouped(), Pivoted()}) {
    Fill(Plain());
    TStringGrid plainGrid;
    auto plainRun = RunGrid(view, plainGrid);
    const Page plainPage = ReadPage(GridPage(*plainRun, plainGrid, "plain0", false));
    const Page plainSheet = ReadPage(GridPage(*plainRun, plainGrid, "plain0", true));

    Fill(kHostile);
    TStringGrid grid;
    auto run = RunGrid(view, grid);
    const std::string cells = GridText(grid);
    for (const std::string& v : kHostile) EXPECT_NE(cells.find(v), std::string::npos) << v << "\n" << cells;
    EXPECT_EQ(cells.find("1042"), std::string::npos) << cells;
    if (view == Grouped()) {
      EXPECT_EQ(cells.find("TOPSECRET"), std::string::npos) << cells;
      for (const std::string& v : kHostile) EXPECT_NE(cells.find("In  " + v + " \n"), std::string::npos) << v;
    }
    for (bool sheet : {false, true}) {
      const std::string doc = GridPage(*run, grid, kHostile[3] + kHostile[5], sheet);
      const Page page = ReadPage(doc);
      EXPECT_EQ(page.elements, sheet ? plainSheet.elements : plainPage.elements) << sheet;
      EXPECT_EQ(page.events, "none") << doc;
      for (const std::string& v : kHostile) EXPECT_NE(page.text.find(v), std::string::npos) << v << "\n" << page.text;
      EXPECT_EQ(page.text.find("1042"), std::string::npos);
    }
  }
  EXPECT_EQ(Fired(), "0");
}

TEST_F(RecordValues, CaptionsOfTheXmlDocumentShowTheValueAsItStands) {
  Fill(kHostile);
  const char* reader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print('\n'.join(t for t in root.itertext()))
)";
  const std::string grouped = ExpectBothShowEveryValue(reader, [&](const std::string& v) { return RunXml(v); });
  // The document carries the hidden columns' cells for its reader to hide; no caption shows them.
  for (const std::string& v : kHostile) {
    EXPECT_NE(grouped.find("In  " + v + " "), std::string::npos) << v << "\n" << grouped;
    EXPECT_NE(grouped.find("Total  " + v + " "), std::string::npos) << v;
  }
  EXPECT_EQ(grouped.find("  TOPSECRET"), std::string::npos);
}

TEST_F(RecordValues, CaptionsOfTheJsonDocumentShowTheValueAsItStands) {
  Fill(kHostile);
  gf().Applanguage = "English";
  const char* reader = R"(
import sys, json
def walk(v):
    if isinstance(v, dict):
        for x in v.values(): yield from walk(x)
    elif isinstance(v, list):
        for x in v: yield from walk(x)
    elif isinstance(v, str):
        yield v
print('\n'.join(walk(json.load(open(sys.argv[1])))))
)";
  ExpectBothShowEveryValue(reader, [&](const std::string& v) { return RunJson(v); });
}

// Placeholders of the definition are filled once: a variable or expression whose value holds
// braces is shown as it stands, and the caption's own text after it is still filled.
TEST_F(RecordValues, AFilledValueIsNeverFilledAgain) {
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->xml.LoadXml(IviewFixture("sales.xml"));
  q->Open("sales", "");
  q->OldValues = {"{amount}", "30", ""};
  q->NewValues = {"{6*7+1000}", "5", ""};
  q->parser->RegisterVar("brace", 'c', "{city}");
  EXPECT_EQ(q->RePlaceCaption("footercaption", "Total {city} of {amount}"), "Total  {amount}  of  30 ");
  EXPECT_EQ(q->RePlaceCaption("headercaption", "{city}"), "{6*7+1000}");
  EXPECT_EQ(q->RePlaceCaption("headercaption", "{brace}"), "{city}");
  EXPECT_EQ(q->RePlaceCaption("groupcaption", "{brace} and {1+2}"), " {city}  and  3 ");
}

}  // namespace
}  // namespace qrv::test
