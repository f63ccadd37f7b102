#pragma once
// The text model behind the word-processor stand-in: a story is a flat sequence of atoms, one
// per character position. Characters carry their run properties (w:rPr as XML text); the mark
// ending a paragraph carries its paragraph properties; the mark ending a cell also carries the
// cell's properties and, at the end of a row or table, those of the row. Atoms of a table carry
// its id, whose table properties live in the story's table map. Positions held by ranges are
// anchors that edits move.

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrv::word {

using Xml = std::shared_ptr<const std::string>;
Xml MakeXml(std::string text);

inline constexpr char32_t kObjectChar = 0xFFFC;  // a drawing or other run object

enum class AtomKind : unsigned char { Char, ParaEnd, CellEnd };

struct Atom {
  AtomKind kind = AtomKind::Char;
  char32_t ch = 0;      // Char: the character ('\t' tab, '\v' line break, '\f' page break)
  int table = 0;        // 0 outside tables
  Xml props;            // Char: rPr; marks: pPr
  Xml object;           // Char kObjectChar: the run child's XML
  Xml cellProps;        // CellEnd: tcPr
  Xml rowProps;         // CellEnd ending a row: trPr (possibly empty text)
  bool tableEnd = false;
  bool IsMark() const { return kind != AtomKind::Char; }
  bool RowEnd() const { return rowProps != nullptr; }
};

struct TableProps {
  std::string tblPr, tblGrid;
};

// The story's atoms with a gap at the last edit: an insert or erase moves only the atoms
// between the previous edit and this one, so edits near each other cost their own size.
class AtomBuffer {
 public:
  std::size_t size() const { return cells_.size() - gap_; }
  bool empty() const { return size() == 0; }
  // Room held, the gap included.
  std::size_t capacity() const { return cells_.size(); }
  void reserve(std::size_t n);
  Atom& operator[](std::size_t i) { return cells_[i < start_ ? i : i + gap_]; }
  const Atom& operator[](std::size_t i) const { return cells_[i < start_ ? i : i + gap_]; }
  Atom& back() { return (*this)[size() - 1]; }
  const Atom& back() const { return (*this)[size() - 1]; }
  void push_back(Atom a);
  void pop_back() { Erase(size() - 1, size()); }
  void clear();
  void Insert(std::size_t pos, std::vector<Atom> added);
  void Erase(std::size_t a, std::size_t b);

 private:
  void MoveGap(std::size_t pos);
  void Grow(std::size_t room);
  std::vector<Atom> cells_;
  std::size_t start_ = 0, gap_ = 0;
};

// A copied piece: atoms with the table properties they need.
struct Fragment {
  std::vector<Atom> atoms;
  std::map<int, TableProps> tables;
};

struct CellSpan {
  int start = 0, end = 0;  // end: one past the cell's end mark
};

// A table piece and its cells. The rows after the story's last edit in the table may hold their
// positions with a shift still to add: read them through Cell, RowStart and RowEnd.
class TableSpan {
 public:
  TableSpan() = default;
  TableSpan(int id, int start) : id(id), start(start), end(start) {}
  int id = 0;
  int start = 0, end = 0;

  std::size_t RowCount() const { return rows_.size(); }
  std::size_t CellCount(std::size_t row) const { return rows_[row].size(); }
  CellSpan Cell(std::size_t row, std::size_t column) const {
    CellSpan c = rows_[row][column];
    if (row >= shiftFrom_) {
      c.start += shift_;
      c.end += shift_;
    }
    return c;
  }
  int RowStart(std::size_t row) const { return Cell(row, 0).start; }
  int RowEnd(std::size_t row) const { return Cell(row, rows_[row].size() - 1).end; }
  // The table's rows as plain positions (a copy).
  std::vector<std::vector<CellSpan>> Rows() const;

  // For the story's edits: rows from `row` on move by n; cost: the rows between `row` and the
  // row where the last shift began.
  void ShiftRowsFrom(std::size_t row, int n);
  // The cells of a row with its positions made exact, to edit in place.
  std::vector<CellSpan>& ExactRow(std::size_t row);
  // Rows with exact positions put before row `at` (the rows from `at` on keep theirs).
  void InsertRows(std::size_t at, std::vector<std::vector<CellSpan>> rows);
  void EraseRows(std::size_t a, std::size_t b);
  // While reading: a cell added to the last row, a row started, an empty last row dropped.
  void AddCell(CellSpan c) { rows_.back().push_back(c); }
  void StartRow() { rows_.emplace_back(); }
  void DropEmptyLastRow() {
    if (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
  }

 private:
  void MoveShiftTo(std::size_t row);
  std::vector<std::vector<CellSpan>> rows_;
  // Rows from shiftFrom_ on lie shift_ later than rows_ says.
  std::size_t shiftFrom_ = 0;
  int shift_ = 0;
};

class Story {
 public:
  Story();  // one empty paragraph
  // Copies hold the text, not the anchors of the ranges on the original.
  Story(const Story& other);
  Story& operator=(const Story& other);

  AtomBuffer atoms;
  std::map<int, TableProps> tables;
  int NewTableId() { return nextTable_++; }
  void NoteTableId(int id) {
    if (id >= nextTable_) nextTable_ = id + 1;
  }

  int Length() const { return static_cast<int>(atoms.size()); }
  std::u32string Text(int a, int b) const;

  // Inserts text at pos (inside the container of the atom at pos). "\r" starts a paragraph.
  // Format: the run properties given, else those of the character before pos in the same
  // paragraph, else of the character at pos. Returns the number of atoms inserted.
  int InsertText(int pos, const std::u32string& text, Xml format = nullptr);
  // Inserts a paragraph mark at pos with the properties of the paragraph there.
  void SplitParagraph(int pos, Xml props = nullptr);
  // Removes [a, b): cell marks stay unless their whole table lies inside; the story's last
  // mark stays; a paragraph mark before a table or a cell end stays.
  void Delete(int a, int b);
  // Removes the atoms [a, b) as they are (rows and tables by the table objects).
  void Erase(int a, int b);
  // Inserts atoms as they are at pos.
  void InsertAtoms(int pos, const std::vector<Atom>& added);
  // After a change of properties only (of characters, marks or cells from `from` on; no atom
  // added, removed or moved to another table or row): bumps the version, the known table spans
  // stay.
  void PropertiesChanged(int from);
  Fragment Copy(int a, int b) const;
  // Returns the number of atoms inserted.
  int Paste(int pos, const Fragment& fragment);

  // The atom index of the mark ending the paragraph at pos.
  int ParagraphEnd(int pos) const;
  int ParagraphStart(int pos) const;
  // Tables in order, with their cells (valid until the next change).
  const std::vector<TableSpan>& Tables() const;
  const TableSpan* TableAt(int pos) const;  // the innermost (only) table holding pos
  const TableSpan* FindTable(int id) const;

  // Anchors: positions moved by edits.
  struct Anchor {
    int start = 0, end = 0;
  };
  std::shared_ptr<Anchor> NewAnchor(int start, int end);

  // The wildcard search; true with [from, to) of the match.
  bool Find(const std::u32string& pattern, int a, int b, int& from, int& to) const;

  // Bumped by every change.
  int version = 0;
  // The atoms before the position returned are as they were at version `since`: Length() when
  // nothing changed since, 0 when that is not known (a change that bumped `version` itself, or
  // a version from before this story's history).
  int UnchangedBefore(int since) const;

 private:
  void Inserted(int pos, int n);
  void Deleted(int a, int b);
  // Every edit of the member functions: the atoms before `from` stay as they were.
  void Changed(int from);
  // After an edit that kept every table's rows and cells (characters and paragraph marks in
  // or out of a table), the cached spans, current before the edit, move their positions.
  // `move` keeps every position up to `from` and adds `delta` to every one from `uniformFrom` on.
  template <typename Move>
  void MoveTableSpans(int versionBefore, int from, int uniformFrom, int delta, Move move);
  bool InsertRowSpans(int pos, const std::vector<Atom>& added);
  void PastedTableSpans(int versionBefore, int pos, int n);
  bool EraseRowSpans(int a, int b);
  std::vector<TableSpan> ReadTableSpans(int a, int b) const;
  std::vector<std::weak_ptr<Anchor>> anchors_;
  int nextTable_ = 1;
  mutable int tablesVersion_ = -1;
  mutable std::vector<TableSpan> tablesCache_;
  // The place of each table's first piece in tablesCache_, valid while the cache holds the
  // same tables in the same order (spansOrder_ counts the changes of that).
  mutable std::unordered_map<int, std::size_t> firstSpanOf_;
  mutable int spansOrder_ = 0;
  mutable int indexedOrder_ = -1;
  // (version after an edit, lowest position it touched), oldest first; old entries are merged.
  std::vector<std::pair<int, int>> changes_;
  int loggedVersion_ = 0;
  int historyStart_ = 0;
  // At `version` the atoms [from, to) held no atom that the pattern character `ch` matches.
  struct LeadFree {
    char32_t ch = 0;
    int version = 0, from = 0, to = 0;
  };
  mutable LeadFree withoutLead_;
  // Every entry of `tables` had atoms when the map held mapSize_ entries (known after a deletion).
  bool mapHasAtoms_ = false;
  std::size_t mapSize_ = 0;
};

// Word characters: letters, digits and "_".
bool IsWordChar(char32_t c);

// UTF-8 <-> code points (invalid bytes become U+FFFD).
std::u32string ToU32(const std::string& s);
std::string ToU8(const std::u32string& s);

// Property XML helpers: `props` is a w:pPr / w:rPr / w:tcPr element text (or empty). Sets the
// child `child` (replacing one of that name) with attribute w:val (omitted when val is empty).
using Attrs = std::vector<std::pair<std::string, std::string>>;
std::string SetPropChild(const std::string& props, const char* element, const char* child, const Attrs& attrs);
inline std::string SetPropChild(const std::string& props, const char* element, const char* child,
                                const std::string& val) {
  return SetPropChild(props, element, child, val.empty() ? Attrs{} : Attrs{{"w:val", val}});
}
// The attribute of a child, "" when missing.
std::string GetPropAttr(const std::string& props, const char* child, const char* attr);

// Layout: per position the page of its line; the lines of positions.
struct LayoutResult {
  std::vector<int> firstLine, lastLine;  // per atom
  std::vector<int> pageOfLine;           // per line, from 1
  int Pages() const { return pageOfLine.empty() ? 1 : pageOfLine.back(); }
  // Where a later layout may take the walk up: the start of a paragraph (row -1) or of a
  // table's row, with the walk's state there; in order of position.
  struct Resume {
    int pos = 0, lines = 0, page = 1, onPage = 0;
    std::size_t table = 0;
    int row = -1;
  };
  std::vector<Resume> resumes;
  // Runs [first, second) of atoms no line holds (a table piece's atoms after its last cell);
  // every other atom's lines grow with its position.
  std::vector<std::pair<int, int>> unplaced;
  bool Placed(int a, int b) const;
  // The atoms before laidTo are laid out (all when it is the story's length); the last resume
  // point is where the walk stopped.
  int laidTo = 0;
};
struct LayoutParams {
  int linesPerPage = 46;
  int charsPerLine = 80;
  double pointsPerChar = 6.0;
};
LayoutResult Layout(const Story& story, const LayoutParams& params);
// The same result as Layout for a story whose atoms before `unchangedBefore` are those `r` was
// made of: the walk is taken up at the last paragraph or row start before that position. It
// lays out at least the atoms before `upto`, stopping at the next paragraph or row start.
void Relayout(LayoutResult& r, const Story& story, const LayoutParams& params, int unchangedBefore,
              int upto = std::numeric_limits<int>::max());

}  // namespace qrv::word
