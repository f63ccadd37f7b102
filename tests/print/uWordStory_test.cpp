#include "print/uWordStory.h"

#include <gtest/gtest.h>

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
    if (c.tableKept) ASSERT_NE(s.FindTable(1), nullptr) << c.a << ".." << c.b;
  }
}

}  // namespace
}  // namespace qrv::word
