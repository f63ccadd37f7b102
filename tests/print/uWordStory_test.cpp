#include "print/uWordStory.h"

#include <gtest/gtest.h>

#include <functional>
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

std::vector<int> Flat(const std::vector<TableSpan>& tables) {
  std::vector<int> out;
  for (const TableSpan& t : tables) {
    out.insert(out.end(), {t.id, t.start, t.end, static_cast<int>(t.rows.size())});
    for (const auto& row : t.rows) {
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
  auto cell = [&](int column) { return s.FindTable(1)->rows[0][column]; };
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
  };
  for (const auto& e : edits) {
    s.Tables();  // the spans are known before the edit
    e.edit();
    EXPECT_EQ(Flat(s.Tables()), Flat(Story(s).Tables())) << e.what << ": " << ToU8(s.Text(0, s.Length()));
  }
}

}  // namespace
}  // namespace qrv::word
