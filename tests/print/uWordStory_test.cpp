#include "print/uWordStory.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace qrv::word {
namespace {

Atom Mark(AtomKind kind, int table = 0, char32_t c = 0) {
  Atom a;
  a.kind = kind;
  a.ch = c;
  a.props = MakeXml("");
  a.table = table;
  return a;
}

Atom Char(char32_t c, int table = 0) { return Mark(AtomKind::Char, table, c); }

// "ab", a paragraph mark, a one-row table of the cells "x" and "y", then "cd" and the story's
// last mark: "ab\rx\ay\acd\r". The table map also holds an entry no atom uses.
Story Sample() {
  Story s;
  Atom rowEnd = Mark(AtomKind::CellEnd, 1);
  rowEnd.rowProps = MakeXml("");
  rowEnd.tableEnd = true;
  s.InsertAtoms(0, {Char(U'a'), Char(U'b'), Mark(AtomKind::ParaEnd), Char(U'x', 1), Mark(AtomKind::CellEnd, 1),
                    Char(U'y', 1), rowEnd, Char(U'c'), Char(U'd')});
  s.tables[1] = TableProps{"<w:tblPr/>", ""};
  s.tables[7] = TableProps{};
  return s;
}

// A deletion removes the characters of its span; cell marks go only with their whole table, a
// paragraph mark only where the text after it stays in its container, the last mark never.
// Positions held by anchors move to what remains before them.
TEST(WordStory, DeleteKeepsTheMarksTheStructureNeedsAndMovesAnchors) {
  struct TCase {
    int a, b;
    const char* text;
    bool tableKept;
    int anchorStart, anchorEnd;  // of an anchor on [5, 8)
  } const cases[] = {
      {0, 2, "\rx\ay\acd\r", true, 3, 6},     // at the front
      {1, 8, "ad\r", false, 1, 1},            // over the whole table: its marks and properties go
      {4, 8, "ab\rx\a\ad\r", true, 5, 6},     // inside the table: its cell marks stay
      {2, 3, "ab\rx\ay\acd\r", true, 5, 8},   // the mark before the table stays
      {8, 10, "ab\rx\ay\ac\r", true, 5, 8},   // at the end: the last mark stays
      {3, 3, "ab\rx\ay\acd\r", true, 5, 8},   // an empty span changes nothing
      {-5, 99, "\r", false, 0, 0},            // a span past both ends is cut to the story
  };
  for (const TCase& c : cases) {
    Story s = Sample();
    const auto anchor = s.NewAnchor(5, 8);
    const int version = s.version;
    s.Delete(c.a, c.b);
    EXPECT_EQ(ToU8(s.Text(0, s.Length())), c.text) << c.a << ".." << c.b;
    EXPECT_EQ(s.tables.count(1), c.tableKept ? 1u : 0u) << c.a << ".." << c.b;
    EXPECT_EQ(s.tables.count(7), c.a == c.b ? 1u : 0u) << c.a << ".." << c.b;  // unused: dropped by a deletion
    EXPECT_EQ(anchor->start, c.anchorStart) << c.a << ".." << c.b;
    EXPECT_EQ(anchor->end, c.anchorEnd) << c.a << ".." << c.b;
    EXPECT_EQ(s.version, c.a == c.b ? version : version + 1);
    EXPECT_EQ(s.FindTable(1) != nullptr, c.tableKept) << c.a << ".." << c.b;
  }
}

// One row of table `id` with a cell per character; the last mark ends the row (and the table).
std::vector<Atom> Row(int id, const std::u32string& cells, bool tableEnd) {
  std::vector<Atom> row;
  for (char32_t c : cells) {
    row.push_back(Char(c, id));
    row.push_back(Mark(AtomKind::CellEnd, id));
  }
  row.back().rowProps = MakeXml("");
  row.back().tableEnd = tableEnd;
  return row;
}

std::vector<int> Flat(const std::vector<TableSpan>& tables) {
  std::vector<int> out;
  for (const TableSpan& t : tables) {
    out.insert(out.end(), {t.id, t.start, t.end, static_cast<int>(t.RowCount())});
    for (const auto& row : t.Rows()) {
      out.push_back(static_cast<int>(row.size()));
      for (const CellSpan& c : row) out.insert(out.end(), {c.start, c.end});
    }
  }
  return out;
}

// After every edit the tables a story hands out are those a fresh reading of its atoms finds,
// whether the edit moved the known spans or made them be read again.
TEST(WordStory, TableSpansFollowEachEditAsAFreshReadingFindsThem) {
  Story s = Sample();
  auto cell = [&](int column) { return s.FindTable(1)->Cell(0, column); };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"text at the table's start", [&] { s.InsertText(s.FindTable(1)->start, U"pq"); }},
      {"text at the second cell's start", [&] { s.InsertText(cell(1).start, U"r"); }},
      {"text with a paragraph in a cell", [&] { s.InsertText(cell(0).start + 1, U"s\rt"); }},
      {"text right after the table", [&] { s.InsertText(s.FindTable(1)->end, U"u"); }},
      {"text in the body before the table", [&] { s.InsertText(0, U"vw"); }},
      {"a paragraph split in a cell", [&] { s.SplitParagraph(cell(1).start + 1); }},
      {"a deletion inside a cell", [&] { s.Delete(cell(0).start + 1, cell(0).start + 3); }},
      {"a cell's whole text deleted", [&] { s.Delete(cell(1).start, cell(1).end); }},
      {"a deletion over two cells", [&] { s.Delete(cell(0).start + 1, cell(1).end); }},
      {"a deletion from the body into the table", [&] { s.Delete(1, cell(0).start + 1); }},
      {"rows added as atoms", [&] { s.InsertAtoms(s.FindTable(1)->end, {Char(U'k', 1), Mark(AtomKind::CellEnd, 1)}); }},
      {"a deletion of the body after the table", [&] { s.Delete(s.FindTable(1)->end, s.Length()); }},
      {"a second table after the first", [&] { s.InsertAtoms(s.Length() - 1, Row(2, U"z", true)); }},
      {"a row before the first", [&] { s.InsertAtoms(s.FindTable(1)->start, Row(1, U"ef", false)); }},
      {"a row between two rows", [&] { s.InsertAtoms(s.FindTable(1)->RowStart(1), Row(1, U"g", false)); }},
      {"a row after the last, its end mark moved on",
       [&] {
         const int end = s.FindTable(1)->end;
         s.atoms[end - 1].tableEnd = false;
         s.InsertAtoms(end, Row(1, U"hi", true));
       }},
      {"a row after a last row that still ends the table", [&] { s.InsertAtoms(s.FindTable(2)->end, Row(2, U"j", true)); }},
      {"a row between two pieces of a table, the first's end mark moved on",
       [&] {
         const int end = s.FindTable(2)->end;
         s.atoms[end - 1].tableEnd = false;
         s.InsertAtoms(end, Row(2, U"k", false));
       }},
      {"a row of the second table into the first", [&] { s.InsertAtoms(s.FindTable(1)->RowStart(1), Row(2, U"l", false)); }},
      {"a row ending the table put before the last", [&] { s.InsertAtoms(s.FindTable(1)->RowStart(s.FindTable(1)->RowCount() - 1), Row(1, U"w", true)); }},
      {"a row inside a cell", [&] { s.InsertAtoms(s.FindTable(1)->Cell(0, 0).start + 1, Row(1, U"m", false)); }},
      {"a row at the second table's start", [&] { s.InsertAtoms(s.FindTable(2)->start, Row(2, U"n", false)); }},
      {"text in the first table's last row", [&] { s.InsertText(s.FindTable(1)->RowStart(s.FindTable(1)->RowCount() - 1), U"o"); }},
      {"a deletion in the first table's first row", [&] { s.Delete(s.FindTable(1)->Cell(0, 0).start, s.FindTable(1)->Cell(0, 0).end); }},
      {"a copy of the first table pasted at the story's start", [&] {
         const TableSpan& t = *s.FindTable(1);
         s.Paste(0, s.Copy(t.start, t.end));
       }},
      {"a copy of two rows and the text after them pasted after the second table",
       [&] {
         const TableSpan& t = *s.FindTable(1);
         const Fragment f = s.Copy(t.Rows()[1].front().start, t.end + 2);
         s.Paste(s.FindTable(2)->end, f);
       }},
      {"a copy of a table pasted into a cell", [&] {
         const TableSpan& t = *s.FindTable(2);
         s.Paste(s.FindTable(1)->Rows()[0][0].start, s.Copy(t.start, t.end));
       }},
      {"a middle row erased", [&] { const auto row = s.FindTable(1)->Rows()[1]; s.Erase(row.front().start, row.back().end); }},
      {"the first row erased", [&] { const auto row = s.FindTable(1)->Rows()[0]; s.Erase(row.front().start, row.back().end); }},
      {"the last row erased, the row before marked as the end first",
       [&] {
         const TableSpan& t = *s.FindTable(1);
         const auto row = t.Rows().back();
         s.atoms[t.Rows()[t.Rows().size() - 2].back().end - 1].tableEnd = true;
         s.Erase(row.front().start, row.back().end);
       }},
      {"two rows erased at once", [&] {
         std::vector<Atom> rows = Row(1, U"ab", false);
         const std::vector<Atom> second = Row(1, U"cd", false);
         rows.insert(rows.end(), second.begin(), second.end());
         const int start = s.FindTable(1)->Rows()[0].front().start;
         s.InsertAtoms(start, rows);
         s.Tables();
         s.Erase(start, start + static_cast<int>(rows.size()));
       }},
      {"a second piece of the first table after a character", [&] {
         std::vector<Atom> piece = Row(1, U"p", true);
         piece.insert(piece.begin(), Char(U'-'));
         s.InsertAtoms(s.FindTable(1)->end, piece);
       }},
      {"the character between two pieces of one table deleted: they join", [&] {
         const int end = s.FindTable(1)->end;
         s.atoms[end - 1].tableEnd = false;
         s.Delete(end, end + 1);
       }},
      {"the last row of a piece erased, its end not moved: the next piece joins",
       [&] {
         s.InsertAtoms(s.FindTable(1)->Rows()[0].front().start, Row(1, U"o", false));
         s.Tables();
         s.InsertAtoms(s.FindTable(1)->end, Row(1, U"q", true));
         s.Tables();
         const auto row = s.FindTable(1)->Rows().back();
         s.Erase(row.front().start, row.back().end);
       }},
      {"text outside tables deleted", [&] { s.Delete(0, 1); }},
  };
  for (const auto& e : edits) {
    s.Tables();  // the spans are known before the edit
    e.edit();
    const Story fresh(s);
    EXPECT_EQ(Flat(s.Tables()), Flat(fresh.Tables())) << e.what << ": " << ToU8(s.Text(0, s.Length()));
    // Each table found by id is its first piece.
    for (const TableSpan& t : fresh.Tables())
      EXPECT_EQ(s.FindTable(t.id)->start, fresh.FindTable(t.id)->start) << e.what << ": table " << t.id;
  }
}

// Edits that go back and forth over a long table (the atoms keep a gap at the last edit, the
// rows after it a pending shift): after each, the text is that of a plain string taking the
// same edits, and the spans are what a fresh reading finds.
TEST(WordStory, EditsBackAndForthOverALongTableKeepTextAndSpansExact) {
  Story s;
  std::vector<Atom> atoms = {Char(U'a'), Char(U'b'), Mark(AtomKind::ParaEnd)};
  for (int r = 0; r < 40; ++r) {
    const std::vector<Atom> row = Row(1, U"xy", r == 39);
    atoms.insert(atoms.end(), row.begin(), row.end());
  }
  atoms.insert(atoms.end(), {Char(U'c'), Char(U'd')});
  s.InsertAtoms(0, atoms);
  std::u32string model = s.Text(0, s.Length());
  std::mt19937 random(129);
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int steps = 0;
  auto check = [&](const std::string& what) {
    ++steps;
    ASSERT_EQ(ToU8(s.Text(0, s.Length())), ToU8(model)) << "step " << steps << ": " << what;
    const Story fresh(s);
    ASSERT_EQ(Flat(s.Tables()), Flat(fresh.Tables())) << "step " << steps << ": " << what;
  };
  for (int i = 0; i < 400; ++i) {
    const TableSpan& t = *s.FindTable(1);  // the spans are known before each edit
    const std::size_t row = pick(t.RowCount()), column = pick(2);
    const CellSpan c = t.Cell(row, column);
    const int at = c.start + static_cast<int>(pick(static_cast<std::size_t>(c.end - c.start)));
    switch (pick(i < 200 ? 6 : 7)) {
      case 0:
      case 1: {
        const std::u32string text = i % 3 == 0 ? U"long" : U"t";
        s.InsertText(at, text);
        model.insert(static_cast<std::size_t>(at), text);
        check("text in row " + std::to_string(row));
        break;
      }
      case 2:
        if (c.end - 1 > c.start + 1) {
          const int a = c.start + 1, b = c.end - 1;  // characters only, the cell's first one kept
          s.Delete(a, b);
          model.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
          check("deletion in row " + std::to_string(row));
        }
        break;
      case 3: {
        s.SplitParagraph(at);
        model.insert(static_cast<std::size_t>(at), U"\r");
        check("split in row " + std::to_string(row));
        break;
      }
      case 4: {
        const int start = t.RowStart(row);
        const std::vector<Atom> added = Row(1, U"gh", false);
        s.InsertAtoms(start, added);
        model.insert(static_cast<std::size_t>(start), U"g\ah\a");
        check("row before row " + std::to_string(row));
        break;
      }
      case 5:
        if (t.RowCount() > 2 && row + 1 < t.RowCount()) {
          const int a = t.RowStart(row), b = t.RowEnd(row);
          s.Erase(a, b);
          model.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
          check("row " + std::to_string(row) + " erased");
        }
        break;
      default: {
        // Before the table: every row moves.
        s.InsertText(1, U"z");
        model.insert(1, U"z");
        check("text before the table");
        break;
      }
    }
  }
  EXPECT_GT(steps, 300);
}

// A search that starts where an earlier one found no marker character goes on from where that
// run ended, as long as the edits since kept it: after every edit, each search finds what the
// same search finds in a fresh copy of the story.
TEST(WordStory, MarkerSearchesAfterEditsFindWhatAFreshStoryFinds) {
  Story s;
  s.InsertText(0, U"plain text without markers\rmore plain text\rand ~name here\rlast ~x");
  std::mt19937 random(7);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::u32string texts[] = {U"ab", U"~v", U"c d", U"~", U"\r"};
  for (int i = 0; i < 300; ++i) {
    const int at = pick(s.Length() - 1);
    switch (pick(5)) {
      case 0:
      case 1:
        s.InsertText(at, texts[pick(5)]);
        break;
      case 2:
        s.Delete(at, at + 1 + pick(4));
        break;
      case 3:
        // Changed by hand with the version bumped, as the package reader does; then (or not) an
        // edit at the end.
        if (s.atoms[at].kind == AtomKind::Char) s.atoms[at].ch = U'~';
        ++s.version;
        if (i % 2 == 0) s.InsertText(s.Length() - 1, U"e");
        break;
      default:
        break;  // searches again over an unchanged story
    }
    const Story fresh(s);
    // Mostly the marker search, between edits; now and then others (another lead, none).
    std::vector<std::u32string> patterns = {U"~*>"};
    if (i % 10 == 0) patterns = {U"t", U"~*>", U"*~"};
    for (const std::u32string& pattern : patterns)
      for (int start : {0, pick(s.Length()), 0}) {
        int from = -1, to = -1, freshFrom = -1, freshTo = -1;
        const bool found = s.Find(pattern, start, s.Length(), from, to);
        ASSERT_EQ(found, fresh.Find(pattern, start, s.Length(), freshFrom, freshTo)) << i << " from " << start;
        if (found) {
          ASSERT_EQ(from, freshFrom) << i << " from " << start << ": " << ToU8(s.Text(0, s.Length()));
          ASSERT_EQ(to, freshTo) << i << " from " << start;
          // The search goes on after what it found, as a range that found text does.
          const bool again = s.Find(pattern, to, s.Length(), from, to);
          ASSERT_EQ(again, fresh.Find(pattern, freshTo, s.Length(), freshFrom, freshTo)) << i;
          if (again) ASSERT_EQ(from, freshFrom) << i;
        }
      }
  }
}

// More edits between two searches than the change log keeps: the oldest merge into one that
// still names the lowest position, so a marker put early among them is found.
TEST(WordStory, AMarkerPutBeforeManyLaterEditsIsFound) {
  Story s;
  s.InsertText(0, std::u32string(2000, U'a') + U" ~end");
  int from = 0, to = 0;
  ASSERT_TRUE(s.Find(U"~*>", 0, s.Length(), from, to));
  ASSERT_EQ(from, 2001);
  s.InsertText(10, U"~early ");
  for (int i = 0; i < 10000; ++i) s.InsertText(s.Length() - 1, U"b");
  ASSERT_TRUE(s.Find(U"~*>", 0, s.Length(), from, to));
  EXPECT_EQ(ToU8(s.Text(from, to)), "~early");
}

// A deletion drops the properties of exactly the tables it leaves without atoms: also a table
// whose every cell goes keeps them while the paragraph mark of one of its cells stays.
TEST(WordStory, ADeletionKeepsThePropertiesOfTablesThatKeepAtoms) {
  struct TCase {
    const char* what;
    int a, b;
    std::vector<int> kept;
  } const cases[] = {
      {"the whole second table: its paragraph mark stays", 9, 15, {1, 2}},
      {"a character of the first table: the rest stays", 3, 4, {1, 2}},
      {"the second table's last row", 11, 15, {1, 2}},
      {"the whole first table", 3, 7, {2}},
      {"the first table and the paragraph after it", 3, 9, {2}},
      {"both tables, the second's paragraph mark stays", 2, 16, {2}},
  };
  for (const TCase& c : cases) {
    // "ab\r", table 1 "x\ay\a", "c\r", table 2 "p\rq\ar\a", "de" and the last mark.
    Story s = Sample();
    std::vector<Atom> second = Row(2, U"q", false);
    second.insert(second.begin(), {Char(U'p', 2), Mark(AtomKind::ParaEnd, 2)});
    const std::vector<Atom> r = Row(2, U"r", true);
    second.insert(second.end(), r.begin(), r.end());
    s.InsertAtoms(8, {Mark(AtomKind::ParaEnd)});
    s.InsertAtoms(9, second);
    s.InsertAtoms(16, {Char(U'e')});
    s.tables[2] = TableProps{};
    s.tables.erase(7);
    ASSERT_EQ(ToU8(s.Text(0, s.Length())), "ab\rx\ay\ac\rp\rq\ar\ade\r");
    s.Tables();
    s.Delete(c.a, c.b);
    std::vector<int> kept;
    for (const auto& [id, props] : s.tables) kept.push_back(id);
    EXPECT_EQ(kept, c.kept) << c.what << ": " << ToU8(s.Text(0, s.Length()));
  }
}

// A layout taken up after the first change since the last one is the layout made afresh: after
// edits of every kind, also a change made by hand that only bumps the version.
TEST(WordStory, ALayoutTakenUpAfterEachEditIsTheFreshOne) {
  const LayoutParams params{3, 4, 6.0};
  Story s = Sample();
  s.InsertText(0, U"a long first paragraph\rsecond\vline\r");
  s.InsertText(s.Length() - 1, U"\r");
  s.InsertAtoms(s.Length() - 1, Row(2, U"uvw", false));
  s.InsertAtoms(s.Length() - 1, Row(2, U"xyz", true));
  s.InsertText(s.Length() - 1, U"closing words");
  auto exact = [&](std::size_t row) {
    s.atoms[s.FindTable(2)->Rows()[row].back().end - 1].rowProps =
        MakeXml("<w:trPr><w:trHeight w:val=\"200\" w:hRule=\"exact\"/></w:trPr>");
    s.version++;
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"text in a cell of the last table's second row", [&] { s.InsertText(s.FindTable(2)->Rows()[1][1].start, U"longer text"); }},
      {"a row added after the last", [&] {
         const int end = s.FindTable(2)->end;
         s.atoms[end - 1].tableEnd = false;
         s.InsertAtoms(end, Row(2, U"rs", true));
       }},
      {"a row added between rows", [&] { s.InsertAtoms(s.FindTable(2)->Rows()[1].front().start, Row(2, U"st", false)); }},
      {"a row erased", [&] { const auto row = s.FindTable(2)->Rows()[0]; s.Erase(row.front().start, row.back().end); }},
      {"the last row erased, the end moved first", [&] {
         const TableSpan& t = *s.FindTable(2);
         s.atoms[t.Rows()[t.Rows().size() - 2].back().end - 1].tableEnd = true;
         s.Erase(t.Rows().back().front().start, t.Rows().back().back().end);
       }},
      {"a page break in the first paragraph", [&] { s.InsertText(3, U"\f"); }},
      {"text deleted across a paragraph mark", [&] { s.Delete(5, 30); }},
      {"the first table pasted at the end", [&] {
         const TableSpan& t = *s.FindTable(1);
         s.Paste(s.Length() - 1, s.Copy(t.start, t.end));
       }},
      {"a paragraph split in the body", [&] { s.SplitParagraph(2); }},
      {"long text in the last table's first row", [&] { s.InsertText(s.FindTable(2)->Rows()[0][0].start, U"long text"); }},
      {"that row made one of exact height by hand", [&] { exact(0); }},
      {"long text in the second row", [&] { s.InsertText(s.FindTable(2)->Rows()[1][0].start, U"long text"); }},
      {"another made so by hand, then text at the end", [&] {
         exact(1);
         s.InsertText(s.Length() - 1, U"z");
       }},
      {"text at the very end", [&] { s.InsertText(s.Length() - 1, U"more words at the end"); }},
      {"long text in the first table", [&] { s.InsertText(s.FindTable(1)->Rows()[0][0].start, U"long text"); }},
      {"that cell made wider, its change noted", [&] {
         const int mark = s.FindTable(1)->Rows()[0][0].end - 1;
         s.atoms[mark].cellProps = MakeXml("<w:tcPr><w:tcW w:w=\"2400\" w:type=\"dxa\"/></w:tcPr>");
         s.PropertiesChanged(mark);
       }},
      {"a page break asked before the text at the end, its change noted", [&] {
         const int mark = s.Length() - 1;
         s.atoms[mark].props = MakeXml("<w:pPr><w:pageBreakBefore/></w:pPr>");
         s.PropertiesChanged(mark);
       }},
      {"a character of the first table after its end mark: a piece no cell closes",
       [&] { s.InsertAtoms(s.FindTable(1)->end, {Char(U'q', 1)}); }},
      {"text before that piece", [&] { s.InsertText(0, U"p"); }},
      {"the story assigned from another", [&] { s = Sample(); }},
      {"text at the start after the assignment", [&] { s.InsertText(0, U"xx"); }},
  };
  LayoutResult kept = Layout(s, params);
  // Also one laid out only as far as asked after each edit, and now and then to the end.
  LayoutResult part = Layout(s, params);
  int version = s.version;
  int step = 0;
  for (const auto& e : edits) {
    s.Tables();
    const int before = s.version;
    e.edit();
    Relayout(kept, s, params, s.UnchangedBefore(version));
    version = s.version;
    const LayoutResult fresh = Layout(s, params);
    EXPECT_EQ(kept.firstLine, fresh.firstLine) << e.what;
    EXPECT_EQ(kept.lastLine, fresh.lastLine) << e.what;
    EXPECT_EQ(kept.pageOfLine, fresh.pageOfLine) << e.what;
    EXPECT_EQ(kept.unplaced, fresh.unplaced) << e.what;
    EXPECT_EQ(kept.laidTo, s.Length()) << e.what;

    const int upto = 1 + (++step * 7) % s.Length();
    Relayout(part, s, params, s.UnchangedBefore(before), upto);
    if (step % 3 == 0) Relayout(part, s, params, s.Length());  // nothing changed: the rest
    const int laid = step % 3 == 0 ? s.Length() : upto;
    ASSERT_GE(part.laidTo, laid) << e.what;
    for (int i = 0; i < laid; ++i) {
      ASSERT_EQ(part.firstLine[i], fresh.firstLine[i]) << e.what << " at " << i;
      ASSERT_EQ(part.lastLine[i], fresh.lastLine[i]) << e.what << " at " << i;
      ASSERT_EQ(part.pageOfLine[part.lastLine[i]], fresh.pageOfLine[fresh.lastLine[i]]) << e.what << " at " << i;
    }
    EXPECT_EQ(part.Placed(0, laid), fresh.Placed(0, laid)) << e.what;
  }
}

}  // namespace
}  // namespace qrv::word
