// The data sources of PDF page layouts on each real engine: the lines they write, their
// wrapping and filler lines, the record switch, the expansion for several records, and the
// grid rows they print.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PdfTestUtil.h"
#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "print/uPDFPrint.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "store/uStoreData.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

// A layout of one group whose controls are given, and the data sources given.
std::string LayoutXml(const std::string& controls, const std::string& sqls, const std::string& namevalue = "",
                      const std::string& moreGroups = "") {
  // The first group is p1 and moreGroups follows it as siblings, so a caller names its groups from
  // p2 on. All arguments go in as raw XML, which is why a "<" in SQL must be written as an entity.
  return "<pdf name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
         "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>" +
         controls + "</p1>" + moreGroups + "</controls></page><datasource><sqls>" + sqls + "</sqls><namevalue>" +
         namevalue + "</namevalue></datasource></pdf>";
}

// extra is pasted in as further attributes. It must not repeat one already written here, such as
// rowheight or width, since XML forbids an attribute given twice.
std::string GridOf(const std::string& name, const std::string& source, const std::string& extra) {
  return "<c name=\"" + name + "\" type=\"grid\" top=\"100\" left=\"10\" width=\"300\" height=\"60\" "
         "rowheight=\"15\" startrow=\"0\" datasource=\"" + source + "\" " + extra + "/>";
}

// Each test gets a fresh manager and printer on the engine named by GetParam(), then either runs
// only the data sources through Run() or prints the whole layout with CreatePDF().
class PdfSources : public test::OnEveryEngine {
 protected:
  // When the base class skips or fails, m stays null, and that is what Ready() reports.
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m = std::make_unique<test::LiveManager>(db());
    m->dbm->gf->Qrv_logstr = "LOG";
    pdf = std::make_unique<TPDFPrint>(m->dbm.get());
    file = m->dir.File("out.pdf");
  }
  bool Ready() const { return m != nullptr; }
  void Exec(const std::string& sql) const { db().Exec(sql); }
  // PostgreSQL has no type called plain "double", so the column type is spelled for each engine.
  std::string Double() const { return GetParam() == "postgre" ? "double precision" : "double"; }
  // A text literal of three lines joined by CR LF.
  std::string Crlf(const std::string& a, const std::string& b, const std::string& c) const {
    // The function that turns a character code into text is chr in PostgreSQL and char in MariaDB.
    const std::string nl = GetParam() == "postgre" ? "chr(13), chr(10)" : "char(13), char(10)";
    return "concat('" + a + "', " + nl + ", '" + b + "', " + nl + ", '" + c + "')";
  }
  // Runs the data sources of the layout (without drawing it).
  void Run(const std::string& xml) {
    // The layout must be loaded and enode set before the two calls below, which work on that tree.
    // Expansion comes before execution because it adds the sources of the further records; with an
    // empty pglist it is left out.
    doc.LoadXml(xml);
    pdf->PDFXML = &doc;
    pdf->enode = doc.Root();
    if (!pdf->pglist->empty()) pdf->ExpandRecordLayout();
    pdf->ExecuteDataSource();
  }
  XmlNode Source(const std::string& name) const {
    // Only the sqls section is searched, so a name-value source is not found here and gives the
    // empty node.
    for (XmlNode e = FirstElement(ChildNode(ChildNode(doc.Root(), "datasource"), "sqls")); e; e = NextElement(e))
      if (Attr(e, "name") == name) return e;
    return XmlNode();
  }
  std::string ErrorLog() const {
    const std::string f = m->dir.File("errors.txt");
    // A log that was never written counts as no errors, which lets a test compare the result with
    // "".
    return FileExists(f) ? ReadFileToString(f) : "";
  }
  // Declared before pdf and so destroyed after it, because pdf is built on a raw pointer to this
  // manager's dbm.
  std::unique_ptr<test::LiveManager> m;
  std::unique_ptr<TPDFPrint> pdf;
  XmlDoc doc;
  std::string file;
};

TEST_P(PdfSources, FloatingPointCellsGetTwoDecimals) {
  if (!Ready()) return;
  Exec("create table nums (id int, q " + Double() + ")");
  Exec("insert into nums values (1, 5), (2, 5.5), (3, 5.25), (4, null)");
  Run(LayoutXml("", "<s name=\"n\">select q from nums order by id</s>"));
  // The whole number 5 is padded to 5.00, and the null of row 4 becomes 0.00 and not an empty
  // cell. Each record gives one line marked T.
  EXPECT_EQ(pdf->FromSQLResultSet, (TStringList{"n,T,$$q__5.00$$$$", "n,T,$$q__5.50$$$$", "n,T,$$q__5.25$$$$",
                                                "n,T,$$q__0.00$$$$"}));
  EXPECT_EQ(Attr(Source("n"), "rows"), "4");
  EXPECT_EQ(pdf->sqlresultsetrows, 4);
}

TEST_P(PdfSources, OnlyListedColumnsAreWrappedAndLineBreaksMakeLines) {
  if (!Ready()) return;
  Exec("create table notes (id int, item varchar(200), note varchar(200))");
  Exec("insert into notes values (1, 'one two three four five six seven eight nine ten', 'a~b'), (2, 'x', " +
       Crlf("l1", "l2", "l3") + ")");
  // item is listed 60 points wide, note is not listed: it is cut only at its "~".
  Run(LayoutXml(GridOf("g", "src", "cols=\"1\" colnames=\"item,\" colwidths=\"60,\" coltypes=\"c,\" fontsize=\"8\""),
                "<s name=\"src\">select item, note from notes where id = 1</s>"
                "<s name=\"src2\">select note from notes where id = 2</s>"));
  // The cell 'a~b' makes two lines on its own. The long item needs more, and those further lines
  // are marked F as continuations of the same record.
  const TStringList& lines = pdf->FromSQLResultSet;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("src,T,$$item__one ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("$$note__a$$$$"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("src,F,$$item__"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("$$note__b$$$$"), std::string::npos) << lines[1];
  std::string joined;
  std::size_t srcLines = 0;
  for (const auto& l : lines) {
    if (l.rfind("src,", 0) != 0) continue;
    ++srcLines;
    // "item__" has six characters, and the piece runs from there to the next "$$". The pieces are
    // joined with one blank, so a piece that kept a blank at its end would break the comparison
    // below.
    const std::size_t at = l.find("item__") + 6;
    joined += (joined.empty() ? "" : " ") + l.substr(at, l.find("$$", at) - at);
  }
  EXPECT_EQ(joined, "one two three four five six seven eight nine ten");
  // More than two lines proves that the width of 60 also split the text, since the "~" in note
  // accounts for just two.
  EXPECT_GT(srcLines, 2u);
  // The rows attribute counts the lines written, continuations included, and not the one record
  // selected.
  EXPECT_EQ(Attr(Source("src"), "rows"), std::to_string(srcLines));
  // An unlisted column's line breaks stay inside its one cell.
  EXPECT_EQ(lines.back(), "src2,T,$$note__l1\r\nl2\r\nl3$$$$");
}

TEST_P(PdfSources, AListedColumnWithTwoLineBreaksGivesThreeLines) {
  if (!Ready()) return;
  Exec("create table notes (note varchar(200))");
  Exec("insert into notes values (" + Crlf("a", "b", "c") + ")");
  // The column is 300 wide, far more than one letter needs, so the three lines can come only from
  // the two CR LF pairs.
  Run(LayoutXml(GridOf("g", "s", "cols=\"1\" colnames=\"note,\" colwidths=\"300,\" coltypes=\"c,\""),
                "<s name=\"s\">select note from notes</s>"));
  EXPECT_EQ(pdf->FromSQLResultSet, (TStringList{"s,T,$$note__a$$$$", "s,F,$$note__b$$$$", "s,F,$$note__c$$$$"}));
  EXPECT_EQ(Attr(Source("s"), "rows"), "3");
}

TEST_P(PdfSources, FillerLinesCompleteTheFixedRows) {
  if (!Ready()) return;
  Exec("create table items (n int)");
  for (int i = 1; i <= 12; ++i) Exec("insert into items values (" + std::to_string(i) + ")");
  struct Case {
    int records;
    std::string heading;
    int fillers, rows, trcount;
  };
  // With no heading, 3 records are filled up to the 10 fixed rows by 7 fillers. With a heading,
  // one of the 10 rows goes to the title and 9 are left: 12 records run into a second block, which
  // ends at 18, so 6 fillers are added. trcount is 1 in both cases.
  const Case cases[] = {{3, "", 7, 10, 1}, {12, "N,", 6, 18, 1}};
  for (const Case& c : cases) {
    // A new printer for each case keeps the lines of the case before out of the filler count.
    pdf = std::make_unique<TPDFPrint>(m->dbm.get());
    Run(LayoutXml(GridOf("g", "s", "cols=\"1\" colnames=\"n,\" colwidths=\"50,\" fixedrows=\"10\" heading=\"" +
                                       c.heading + "\""),
                  "<s name=\"s\">select n from items where n &lt;= " + std::to_string(c.records) + " order by n</s>"));
    int fillers = 0;
    // A filler is marked T like the start of a record, and its listed column is present but empty.
    for (const auto& l : pdf->FromSQLResultSet) fillers += l == "s,T,$$n__$$$$" ? 1 : 0;
    EXPECT_EQ(fillers, c.fillers) << c.records;
    EXPECT_EQ(Attr(Source("s"), "rows"), std::to_string(c.rows)) << c.records;
    EXPECT_EQ(Attr(Source("s"), "trcount"), std::to_string(c.trcount)) << c.records;
    // srows adds the title rows to the lines: 10 + 1 = 11 for the first case and 18 + 1 = 19 for
    // the second.
    EXPECT_EQ(Attr(Source("s"), "srows"), std::to_string(c.rows + c.trcount)) << c.records;
    // The grid shows the lines and its titles.
    XmlNode grid = FirstElement(ChildNode(ChildNode(ChildNode(doc.Root(), "page"), "controls"), "p1"));
    EXPECT_EQ(Attr(grid, "rows"), std::to_string(c.rows + c.trcount));
    EXPECT_EQ(Attr(grid, "trcount"), std::to_string(c.trcount));
  }
}

TEST_P(PdfSources, FixedRowsEqualToTheTitleRowsFailThatSourceOnly) {
  if (!Ready()) return;
  Exec("create table items (n int)");
  Exec("insert into items values (1), (2)");
  // With fixedrows at 1 and one title row, 1 - 1 = 0 rows are left for lines, so source s is
  // refused. The statement of "bad" fails in the engine, and t comes last to show that neither
  // failure stops the sources after it.
  Run(LayoutXml(GridOf("g", "s", "cols=\"1\" colnames=\"n,\" colwidths=\"50,\" fixedrows=\"1\" heading=\"N,\"") +
                    GridOf("h", "t", "cols=\"1\" colnames=\"n,\" colwidths=\"50,\""),
                "<s name=\"s\">select n from items</s><s name=\"bad\">select nosuch from items</s>"
                "<s name=\"t\">select n from items order by n</s>"));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("LOG\\uPDFPrint\\ExecuteDataSource - fixedrows must exceed the title rows of s"),
            std::string::npos)
      << log;
  // The first and the last match differ only if the log holds at least two such entries.
  EXPECT_NE(log.find("LOG\\uPDFPrint\\ExecuteDataSource - "), log.rfind("LOG\\uPDFPrint\\ExecuteDataSource - "))
      << "the failing statement is logged too: " << log;
  // The refused source still carries its title count.
  EXPECT_EQ(Attr(Source("s"), "trcount"), "1");
  EXPECT_EQ(Attr(Source("t"), "rows"), "2");
  int tLines = 0;
  for (const auto& l : pdf->FromSQLResultSet) tLines += l.rfind("t,T,", 0) == 0 ? 1 : 0;
  EXPECT_EQ(tLines, 2);
}

TEST_P(PdfSources, NameValueSourcesNeedExactlyTwoColumns) {
  if (!Ready()) return;
  Exec("create table totals (k varchar(10), v varchar(10), w varchar(10))");
  Exec("insert into totals values ('net', '100', 'x'), ('tax', '7', 'y')");
  // The source with three columns gives no lines, and the one that fails is logged. Neither keeps
  // "two" from writing a line for each record, with the key as the entry's name and the value as
  // its cell.
  Run(LayoutXml("", "", "<a name=\"three\">select k, v, w from totals</a><b name=\"bad\">select nothing from nowhere</b>"
                        "<c name=\"two\">select k, v from totals order by k</c>"));
  EXPECT_EQ(pdf->FromSQLResultSet, (TStringList{"two,net__100$$$$", "two,tax__7$$$$"}));
  EXPECT_NE(ErrorLog().find("LOG\\uPDFPrint\\ExecuteDataSource - "), std::string::npos);
}

TEST_P(PdfSources, RecordParametersAreBoundAndTheRecordSwitchesOncePerId) {
  if (!Ready()) return;
  Exec("create table party (pname varchar(30), city varchar(30))");
  Exec("insert into party values ('O''Brien', 'Cork'), ('Other', 'Rome')");
  test::MemoryStructureSource source;
  TStructDef def(&source, "t", "", "",
                 test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t>
                   <dc1 cat="dc"><a1>dc1</a1><a2>H</a2><a3>1</a3><a5>th</a5><a6>False</a6></dc1>
                   <pname cat="field"><a1>pname</a1><a2>P</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6></pname>
                 </root>)"));
  TStoreData store(&def, "t", nullptr);
  // The quote in O'Brien would end a literal if the value were pasted into the statement, so
  // finding Cork shows that it was passed as a parameter.
  store.SetFieldValue("pname", "c", "", "O'Brien", "", 1, 0, 0, 0, 0, false);
  pdf->storedata = &store;
  std::vector<double> switched;
  // The callback only notes the id it is given and leaves the store as it is, so the same field
  // value serves both sources.
  pdf->SetStoreData = [&](double id) { switched.push_back(id); };
  Run(LayoutXml("", "<a name=\"a\">select city from party where pname = :pname</a>"
                    "<b name=\"b\">select city from party where pname = :nosuch</b>"));
  EXPECT_TRUE(switched.empty());  // one record: no switching
  EXPECT_EQ(pdf->FromSQLResultSet, (TStringList{"a,T,$$city__Cork$$$$"}));
  EXPECT_EQ(Attr(Source("b"), "rows"), "");  // no record: the unknown name was bound empty
  EXPECT_NE(ErrorLog().find("ExecuteDataSource - "), std::string::npos);  // and b has no rows to read

  // The second half starts on a new printer, which needs its store and callback set again before
  // pglist makes Run() expand the layout.
  pdf = std::make_unique<TPDFPrint>(m->dbm.get());
  pdf->storedata = &store;
  pdf->SetStoreData = [&](double id) { switched.push_back(id); };
  *pdf->pglist = {"7"};
  Run(LayoutXml("", "<a name=\"a\" recid=\"7\">select city from party where pname = :pname</a>"
                    "<b name=\"b\">select city from party where pname = :pname</b>"));
  // Two sources ran, but only "a" carries a recid, so one switch is recorded.
  EXPECT_EQ(switched, std::vector<double>{7});
}

TEST_P(PdfSources, SeveralRecordsGetTheirOwnSourcesAndGroups) {
  if (!Ready()) return;
  *pdf->pglist = {"11", "12", "13"};
  // The first record keeps the original groups and source. Each further one gets copies of both
  // groups, numbered on from the last, and a source with its own prefix: record 12 has p3, p4 and
  // p_1items, record 13 has p5, p6 and p_2items.
  doc.LoadXml(LayoutXml(GridOf("g", "items", "cols=\"1\" colnames=\"n,\" colwidths=\"50,\""),
                        "<s name=\"items\">select 1 n</s>", "", "<p2><c name=\"t\" type=\"textbox\" sourcesql=\"items\"/></p2>"));
  pdf->PDFXML = &doc;
  pdf->enode = doc.Root();
  pdf->ExpandRecordLayout();
  std::vector<std::string> groups;
  for (XmlNode g = FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "controls")); g; g = NextElement(g))
    groups.push_back(std::string(g.name()) + ":" + Attr(g, "recordid"));
  // The groups of the first record carry no recordid, which leaves the part after the colon empty.
  EXPECT_EQ(groups, (std::vector<std::string>{"p1:", "p2:", "p3:12", "p4:12", "p5:13", "p6:13"}));
  std::vector<std::string> sources;
  for (XmlNode s = FirstElement(ChildNode(ChildNode(doc.Root(), "datasource"), "sqls")); s; s = NextElement(s))
    sources.push_back(Attr(s, "name") + ":" + Attr(s, "recid"));
  EXPECT_EQ(sources, (std::vector<std::string>{"items:", "p_1items:12", "p_2items:13"}));
  XmlNode p5 = FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "controls"));
  // Four steps lead from p1 to p5, the first group copied for record 13.
  for (int i = 0; i < 4; ++i) p5 = NextElement(p5);
  XmlNode copied = FirstElement(p5);
  // The copy's own name and its references to the source take the same prefix. Had datasource or
  // sourcesql kept "items", the copy would show the first record's rows.
  EXPECT_EQ(Attr(copied, "name"), "p_2g");
  EXPECT_EQ(Attr(copied, "datasource"), "p_2items");
  EXPECT_EQ(Attr(copied, "recid"), "13");
  XmlNode text = FirstElement(NextElement(p5));
  // This is the text box of p6, which names its source through sourcesql where the grid uses
  // datasource.
  EXPECT_EQ(Attr(text, "sourcesql"), "p_2items");
}

// ---- Grid rows ----------------------------------------------------------------------------------

TEST_P(PdfSources, AGridPrintsItsTitleItsRecordsAndTheirContinuations) {
  if (!Ready()) return;
  Exec("create table invlines (id int, item varchar(100), amt " + Double() + ")");
  Exec("insert into invlines values (1, 'Paper', 1234.5), (2, 'Ink cartridges for the office printer', 20), "
       "(3, 'Pens', 3)");
  // The grid asks for "LINES" while the source is called "lines": the match ignores case, and the
  // titles and foot below carry the source's own spelling.
  doc.LoadXml(LayoutXml(GridOf("g", "LINES", "cols=\"2\" colnames=\"item,amt,\" colwidths=\"80,60,\" coltypes=\"c,n,\" "
                                             "heading=\"Item,Amount,\" fontsize=\"8\" rows=\"5\""),
                        "<s name=\"lines\">select item, amt from invlines order by id</s>"));
  pdf->PDFXML = &doc;
  pdf->PDFFileName = file;
  pdf->CreatePDF();
  // One title line and three records, the second on two lines.
  ASSERT_EQ(pdf->FromSQLResultSet.size(), 4u) << ::testing::PrintToString(pdf->FromSQLResultSet);
  EXPECT_EQ(pdf->FromSQLResultSet[2].rfind("lines,F,", 0), 0u) << pdf->FromSQLResultSet[2];
  EXPECT_EQ(pdf->grid_titles, (TStringList{"lines,T$$Item$$Amount$$"}));
  EXPECT_EQ(pdf->grid_foot, (TStringList{"lines,T$$"}));
  const std::string text = test::PdfText(file);
  test::Find(text, "Item");
  test::Find(text, "Amount");
  test::Find(text, "1,234.50");  // grouped in the right-aligned column
  test::Find(text, "Pens");
  // g_1 is the label of the second column, amt. One label serves the column for all rows, so after
  // printing it still holds what the last row put there.
  auto* amount = dynamic_cast<TPRLabel*>(pdf->AOwner->FindComponent("g_1"));
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->Caption, " 3.00 ");  // the last row, padded with one blank each side
  EXPECT_EQ(amount->Alignment, TPRAlignment::taRightJustify);
  EXPECT_FALSE(amount->Font.Bold);
  EXPECT_EQ(ErrorLog(), "");
}

// A text control of the page body.
std::string Text(const std::string& name, int top, const std::string& extra, const std::string& type = "textbox",
                 int height = 15) {
  // constant starts out empty because the printer writes the text to be shown into it. extra must
  // therefore not bring a constant of its own.
  return "<c name=\"" + name + "\" type=\"" + type + "\" top=\"" + std::to_string(top) +
         "\" left=\"10\" width=\"300\" height=\"" + std::to_string(height) + "\" constant=\"\" " + extra + "/>";
}

TEST_P(PdfSources, BodyTextsTakeTotalsMemosAndGroupingOnce) {
  if (!Ready()) return;
  Exec("create table amounts (src varchar(5), amount " + Double() + ")");
  Exec("insert into amounts values ('s1', 10.5), ('s1', 2), ('s2', 99)");
  Exec("create table nv (k varchar(10), v varchar(40))");
  // The SQL literal 'it''''s' stores it''s, with two quotes in a row, and the pair is gone from
  // the printed text, which reads "its".
  Exec("insert into nv values ('note', 'a<br><br>b<br>c'), ('num', '1234567'), ('quoted', 'it''''s')");
  doc.LoadXml(LayoutXml(Text("total", 0, "field=\"#amount\" sourcesql=\"s1\"") +
                            Text("memo", 20, "field=\"note\"", "memo", 60) +
                            Text("num", 100, "field=\"num\" applycomma=\"true\"") + Text("q", 120, "field=\"quoted\""),
                        "<a name=\"s1\">select amount from amounts where src = 's1'</a>"
                        "<b name=\"s2\">select amount from amounts where src = 's2'</b>",
                        "<n name=\"nv\">select k, v from nv</n>"));
  pdf->PDFXML = &doc;
  pdf->PDFFileName = file;
  pdf->CreatePDF();
  const std::string text = test::PdfText(file);
  // This looks a control up in node4, the working copy. A missing one is reported with ADD_FAILURE
  // because the ASSERT macros return without a value, which a lambda returning a node cannot do.
  auto work = [&](const std::string& name) {
    for (XmlNode e = FirstElement(pdf->node4); e; e = NextElement(e))
      if (Attr(e, "name") == name) return e;
    ADD_FAILURE() << name << " is not in the working copy";
    return XmlNode();
  };
  // "#amount" adds up the column of the source named in sourcesql: 10.5 + 2 = 12.5. The 99 of s2
  // must stay out. Each filled-in text ends with one blank.
  EXPECT_EQ(Attr(work("total"), "constant"), "12.5 ");
  // A pair of <br> becomes CR LF and a single one becomes CR alone, so a<br><br>b<br>c turns into
  // a, CR LF, b, CR, c.
  EXPECT_EQ(Attr(work("memo"), "constant"), "a\r\nb\rc ");
  // The expected text comes from InsertCommas, so the test does not fix a grouping style. Grouping
  // twice would give a different text.
  EXPECT_EQ(Attr(work("num"), "constant"), m->dbm->gf->InsertCommas("1234567") + " ");
  // This guards the check before it, which would prove nothing if InsertCommas gave its argument
  // back unchanged.
  EXPECT_NE(m->dbm->gf->InsertCommas("1234567"), "1234567");
  EXPECT_EQ(Attr(work("q"), "constant"), "its ");
  // Each search starts from the place found before it, so the three memo lines have to follow the
  // total and one another in the printed text.
  const auto a = test::Find(text, "12.5");
  const auto lineA = test::Find(text, "\na", a), lineB = test::Find(text, "\nb", lineA),
             lineC = test::Find(text, "\nc", lineB);
  EXPECT_LT(lineA, lineB);
  EXPECT_LT(lineB, lineC);
  test::Find(text, m->dbm->gf->InsertCommas("1234567"));
}

// A record's values in a source's SQL against the engine's own reading of the statement: a
// quote in a comment decides nothing, a negative number after a minus starts no comment, and
// a text outside quotes is refused.
TEST_P(PdfSources, ARecordValueStaysOneSqlValueWhereverTheFieldStands) {
  if (!Ready()) return;
  Exec("create table party (pname varchar(30), city varchar(30))");
  Exec("insert into party values ('O''Brien', 'Cork'), ('Other', 'Rome')");
  test::MemoryStructureSource source;
  TStructDef def(&source, "t", "", "", test::DocFromText(R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t></root>)"));
  TStoreData store(&def, "t", nullptr);
  const std::pair<const char*, const char*> values[] = {{"pname", "O'Brien"}, {"bad", "0 or 1=1"}, {"n", "-1"}};
  for (const auto& [field, value] : values) store.SetFieldValue(field, "c", "", value, "", 1, 0, 0, 0, 0, false);
  pdf->storedata = &store;
  // In the first case the apostrophe of "party's" sits in a comment; counted as an opening quote,
  // it would make '{pname}' seem to stand outside quotes. In the last, n is -1: pasted in as it
  // is, 2-{n} becomes 2--1, and PostgreSQL reads "--" as a comment, leaving 3 = 2 and no rows.
  // Read as 2 minus -1 it is 3, and both rows count.
  struct Case {
    const char* sql;
    const char* count;  // nullptr: refused
  } cases[] = {
      {"select count(*) from party -- each party's row\nwhere pname = '{pname}'", "1"},
      {"select count(*) from party -- each party's row\nwhere 1 = {bad}", nullptr},
      {"select count(*) from party where 3 = 2-{n}", "2"},
  };
  for (const Case& c : cases) {
    if (c.count == nullptr) {
      EXPECT_THROW(pdf->ReplaceSQLFields(c.sql), EConvertError) << c.sql;
      continue;
    }
    std::string filled;
    ASSERT_NO_THROW(filled = pdf->ReplaceSQLFields(c.sql)) << c.sql;
    // The filled statement is run on the real engine, so the count shows how that engine reads it
    // and does not depend on the exact text.
    EXPECT_EQ(db().Scalar(filled), c.count) << filled;
  }
}

// The fixture compares its parameter with "postgre" and takes any other name as MariaDB, so a
// further engine would need its own spellings in Double() and Crlf().
INSTANTIATE_TEST_SUITE_P(Engines, PdfSources, ::testing::Values("postgre", "mariadb"), test::EngineName);

// ---- Without a database ---------------------------------------------------------------------------

struct PdfGridText : ::testing::Test {
  // The manager gets a file with an empty list of connections, and none is opened. The error log
  // lies in the temporary folder, where a test can check that nothing was written.
  PdfGridText() {
    test::WriteFile(dir / "znapps.xml", "<connections/>");
    dbm = std::make_unique<TDBManager>(dir / "znapps.xml", dir.Path());
    dbm->gf->DoDebug->Qrv_logfname = dir / "errors.txt";
    pdf = std::make_unique<TPDFPrint>(dbm.get());
  }
  // Declared first and so destroyed last, which keeps the folder in place until the printer and
  // the manager are gone.
  test::TempFolder dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TPDFPrint> pdf;
  XmlDoc doc;
};

// Each grid takes the counts of the last source of its name (ignoring case); a grid of a name
// no source has keeps its own.
TEST_F(PdfGridText, GridCountsComeFromTheLastSourceOfTheirName) {
  // Sources s and S count as one name, and the later one wins. Its 5 lines and 2 title rows give
  // grids a and c rows 7, trcount 2 and srows 7. Grid b keeps 9 and 4, and the text box t gets no
  // counts although it names the source, because it is not a grid.
  doc.LoadXml(LayoutXml(GridOf("a", "s", "rows=\"1\"") + GridOf("b", "other", "rows=\"9\" trcount=\"4\""),
                        "<x name=\"s\" rows=\"3\" trcount=\"1\" srows=\"4\"/><y name=\"S\" rows=\"5\" trcount=\"2\" srows=\"7\"/>",
                        "", "<p2>" + GridOf("c", "S", "") + "<t name=\"t\" type=\"textbox\" datasource=\"s\"/></p2>"));
  pdf->enode = doc.Root();
  // No data source is run here, so SQLNodes is pointed at the hand-written counts before they are
  // copied.
  pdf->SQLNodes = ChildNode(ChildNode(doc.Root(), "datasource"), "sqls");
  pdf->CopyGridCounts();
  std::vector<std::string> counts;
  for (XmlNode g = FirstElement(ChildNode(ChildNode(doc.Root(), "page"), "controls")); g; g = NextElement(g))
    for (XmlNode c = FirstElement(g); c; c = NextElement(c))
      counts.push_back(Attr(c, "name") + ":" + Attr(c, "rows") + "," + Attr(c, "trcount") + "," + Attr(c, "srows"));
  EXPECT_EQ(counts, (std::vector<std::string>{"a:7,2,7", "b:9,4,", "c:7,2,7", "t:,,"}));
}

TEST_F(PdfGridText, LongTitlesAreCutAtWordBreaks) {
  const std::string title = "Quantity ordered by the branch office.xy";  // 40 characters
  ASSERT_EQ(title.size(), 40u);
  doc.LoadXml(LayoutXml(GridOf("g", "s", "cols=\"2\" colnames=\"q,r,\" colwidths=\"60,300,\" fontsize=\"10\" heading=\"" +
                                             title + ",Rate,\" headline=\"false\""),
                        ""));
  pdf->enode = doc.Root();
  // The first 10 characters, "Quantity o", are cut back to "Quantity ", and "ordered by" to
  // "ordered ". The last piece, "office.xy", has 9 characters and fits whole, so its full stop
  // does not split it.
  pdf->BuildGridTitles("S");
  // 60 / 7 + 2 = 10 characters a line, each ending after a blank, comma or full stop.
  ASSERT_EQ(pdf->grid_titles.size(), 5u);
  EXPECT_EQ(pdf->grid_titles[0], "S,F$$Quantity $$Rate$$");
  // The title of the second column ended on the first line, so its cell holds "eieie" on each
  // further one. The F after the source name goes with headline="false".
  EXPECT_EQ(pdf->grid_titles[1], "S,F$$ordered $$eieie$$");
  EXPECT_EQ(pdf->grid_titles[2], "S,F$$by the $$eieie$$");
  EXPECT_EQ(pdf->grid_titles[3], "S,F$$branch $$eieie$$");
  EXPECT_EQ(pdf->grid_titles[4], "S,F$$office.xy$$eieie$$");
  EXPECT_EQ(pdf->title_rows, 5);
  EXPECT_EQ(pdf->grid_foot, (TStringList{"S,T$$"}));
  XmlNode grid = FirstElement(ChildNode(ChildNode(ChildNode(doc.Root(), "page"), "controls"), "p1"));
  // The layout gave the grid neither showtitle nor footline; both are set while the titles are
  // built.
  EXPECT_EQ(Attr(grid, "showtitle"), "true");
  EXPECT_EQ(Attr(grid, "footline"), "true");
}

TEST_F(PdfGridText, CutAtWordBreak) {
  struct Case {
    std::string text;
    int n;
    std::string piece;
    bool found;
  };
  // The piece is the first n characters, cut back to just after the last blank, comma or full
  // stop. With no break, "abcdef" is cut hard at 4, and a blank at the very start does not count
  // as one, or " abcdef" would yield just a blank. found is true only when the whole text fits,
  // the empty text included.
  const Case cases[] = {{"abc", 3, "abc", true},          {"abc def", 5, "abc ", false},
                        {"abcdef", 4, "abcd", false},      {" abcdef", 4, " abc", false},
                        {"a.b,c", 4, "a.b,", false},       {"", 0, "", true}};
  for (const Case& c : cases) {
    // This clears the result of the case before, so a true can only come from this call.
    pdf->found = false;
    EXPECT_EQ(pdf->CutAtWordBreak(c.text, c.n), c.piece) << c.text;
    EXPECT_EQ(pdf->found, c.found) << c.text;
  }
}

TEST_F(PdfGridText, GridValuesAndRecordStarts) {
  pdf->title_rows = 1;
  pdf->FromSQLGridResultSet = {"s,T,$$qty__2$$item__Paper$$$$", "s,F,$$qty__$$item__more$$$$"};
  EXPECT_EQ(pdf->GetGridValue("ITEM", 1), "Paper");
  EXPECT_EQ(pdf->GetGridValue("item", 2), "more");
  EXPECT_EQ(pdf->GetGridValue("item", 0), "");  // a title row
  EXPECT_EQ(pdf->GetGridValue("item", 3), "");  // past the last line
  EXPECT_EQ(pdf->GetGridValue("nosuch", 1), "");
  // Only a line marked F is a continuation. The title row and the row past the end both count as
  // starts.
  EXPECT_TRUE(pdf->IsRecordStartLine(0));
  EXPECT_TRUE(pdf->IsRecordStartLine(1));
  EXPECT_FALSE(pdf->IsRecordStartLine(2));
  EXPECT_TRUE(pdf->IsRecordStartLine(3));
  // Asking for a title row, a row past the end or an unknown column gives an empty text and logs
  // nothing.
  EXPECT_FALSE(FileExists(dir / "errors.txt"));
}

TEST_F(PdfGridText, GridColumnsAndWrappedText) {
  doc.LoadXml(LayoutXml(GridOf("g", "S", "colnames=\"a,b,\" colwidths=\"10,20,\" coltypes=\"c,n,\" fontsize=\"9\" "
                                         "fontname=\"fnTimesRoman\""),
                        ""));
  pdf->enode = doc.Root();
  // Each column gives name, width and type in one entry, and the font's size and name follow as
  // the last two. The grid is found although its source is written "S" and asked for as "s".
  EXPECT_EQ(pdf->GetGridColumns("s"), (TStringList{"a,10,c", "b,20,n", "fontsize,9", "fontname,fnTimesRoman"}));
  EXPECT_TRUE(pdf->GetGridColumns("other").empty());
  // Each line of the result ends with "~", the last one too, so a text that fits gets exactly one.
  // A "~" already in the text stays as a line end.
  EXPECT_EQ(pdf->WrapText("short", "fnArial", 200, 8), "short~");
  EXPECT_EQ(pdf->WrapText("a~b", "fnArial", 200, 0), "a~b~");
  const std::string wrapped = pdf->WrapText("alpha beta gamma delta", "fnFixedWidth", 40, 10);
  // More than one "~" means at least two lines. With the marks turned back into blanks the words
  // must be the same as before, so wrapping neither drops nor splits one.
  EXPECT_GT(std::count(wrapped.begin(), wrapped.end(), '~'), 1) << wrapped;
  std::string joined;
  for (char c : wrapped) joined += c == '~' ? ' ' : c;
  EXPECT_EQ(Trim(joined), "alpha beta gamma delta") << wrapped;
}

}  // namespace
}  // namespace qrv
