#include "print/uWordStory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <unordered_set>

#include <pugixml.hpp>

#include "session/uXmlDoc.h"

namespace qrv::word {

Xml MakeXml(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

void AtomBuffer::MoveGap(std::size_t pos) {
  if (pos < start_) {
    std::move_backward(cells_.begin() + static_cast<std::ptrdiff_t>(pos), cells_.begin() + static_cast<std::ptrdiff_t>(start_),
                       cells_.begin() + static_cast<std::ptrdiff_t>(start_ + gap_));
  } else if (pos > start_) {
    std::move(cells_.begin() + static_cast<std::ptrdiff_t>(start_ + gap_), cells_.begin() + static_cast<std::ptrdiff_t>(pos + gap_),
              cells_.begin() + static_cast<std::ptrdiff_t>(start_));
  }
  start_ = pos;
}

// A new buffer with a gap of `room` at the gap's place: the atoms move once.
void AtomBuffer::Grow(std::size_t room) {
  std::vector<Atom> grown;
  grown.reserve(size() + room);
  for (std::size_t i = 0; i < start_; ++i) grown.push_back(std::move(cells_[i]));
  grown.resize(start_ + room);
  for (std::size_t i = start_ + gap_; i < cells_.size(); ++i) grown.push_back(std::move(cells_[i]));
  cells_ = std::move(grown);
  gap_ = room;
}

void AtomBuffer::reserve(std::size_t n) {
  if (n > cells_.size()) Grow(gap_ + (n - cells_.size()));
}

void AtomBuffer::clear() {
  cells_.clear();
  start_ = gap_ = 0;
}

void AtomBuffer::push_back(Atom a) {
  MoveGap(size());
  if (gap_ == 0) Grow(size() / 2 + 16);
  cells_[start_++] = std::move(a);
  --gap_;
}

void AtomBuffer::Insert(std::size_t pos, std::vector<Atom> added) {
  if (added.empty()) return;
  MoveGap(pos);
  // The gap grows by half the atoms, so inserts cost amortised constant time per atom.
  if (gap_ < added.size()) Grow(added.size() + size() / 2 + 16);
  for (Atom& a : added) cells_[start_++] = std::move(a);
  gap_ -= added.size();
}

void AtomBuffer::Erase(std::size_t a, std::size_t b) {
  if (a >= b) return;
  MoveGap(b);
  for (std::size_t i = a; i < b; ++i) cells_[i] = Atom{};
  start_ = a;
  gap_ += b - a;
}

std::vector<std::vector<CellSpan>> TableSpan::Rows() const {
  std::vector<std::vector<CellSpan>> out(rows_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (std::size_t c = 0; c < rows_[r].size(); ++c) out[r].push_back(Cell(r, c));
  return out;
}

void TableSpan::MoveShiftTo(std::size_t row) {
  row = std::min(row, rows_.size());
  if (shift_ != 0) {
    // The rows between the old and the new start of the shift take it in, or give it back.
    const int by = row > shiftFrom_ ? shift_ : -shift_;
    for (std::size_t r = std::min(row, shiftFrom_); r < std::max(row, shiftFrom_); ++r)
      for (CellSpan& c : rows_[r]) {
        c.start += by;
        c.end += by;
      }
  }
  shiftFrom_ = row;
}

void TableSpan::ShiftRowsFrom(std::size_t row, int n) {
  MoveShiftTo(row);
  shift_ += n;
}

std::vector<CellSpan>& TableSpan::ExactRow(std::size_t row) {
  if (row >= shiftFrom_) MoveShiftTo(row + 1);
  return rows_[row];
}

void TableSpan::InsertRows(std::size_t at, std::vector<std::vector<CellSpan>> rows) {
  if (shiftFrom_ > at) {
    shiftFrom_ += rows.size();
  } else {
    // They go among the shifted rows: held less the shift.
    for (auto& row : rows)
      for (CellSpan& c : row) {
        c.start -= shift_;
        c.end -= shift_;
      }
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
}

void TableSpan::EraseRows(std::size_t a, std::size_t b) {
  if (shiftFrom_ > a) {
    if (shiftFrom_ < b)
      MoveShiftTo(a);
    else
      shiftFrom_ -= b - a;
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(a), rows_.begin() + static_cast<std::ptrdiff_t>(b));
}

namespace {

// The first row of t for which below(row) is false (below holds for a leading run of rows).
template <typename Below>
std::size_t FirstRow(const TableSpan& t, Below below) {
  std::size_t lo = 0, hi = t.RowCount();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (below(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Every position of a table lying after an edit moves by n.
void ShiftTable(TableSpan& t, int n) {
  t.start += n;
  t.end += n;
  t.ShiftRowsFrom(0, n);
}

}  // namespace

namespace {

Atom Mark(AtomKind kind, Xml props, int table) {
  Atom a;
  a.kind = kind;
  a.props = props ? props : MakeXml("");
  a.table = table;
  return a;
}

}  // namespace

Story::Story() { atoms.push_back(Mark(AtomKind::ParaEnd, nullptr, 0)); }

Story::Story(const Story& other) : atoms(other.atoms), tables(other.tables), nextTable_(other.nextTable_) {}

Story& Story::operator=(const Story& other) {
  if (this != &other) {
    atoms = other.atoms;
    tables = other.tables;
    nextTable_ = other.nextTable_;
    mapHasAtoms_ = false;
    for (auto& w : anchors_)
      if (auto a = w.lock()) a->start = a->end = 0;
    Changed(0);
  }
  return *this;
}

void Story::Erase(int a, int b) {
  a = std::clamp(a, 0, Length());
  b = std::clamp(b, a, Length());
  if (a == b) return;
  const bool rowsKnown = tablesVersion_ == version && EraseRowSpans(a, b);
  // Whole rows of a table that keeps one leave every table its atoms.
  mapHasAtoms_ = mapHasAtoms_ && rowsKnown;
  atoms.Erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  Deleted(a, b);
  Changed(a);
  if (rowsKnown) tablesVersion_ = version;
}

void Story::InsertAtoms(int pos, const std::vector<Atom>& added) {
  pos = std::clamp(pos, 0, Length());
  const bool rowsKnown = tablesVersion_ == version && InsertRowSpans(pos, added);
  atoms.Insert(static_cast<std::size_t>(pos), added);
  Inserted(pos, static_cast<int>(added.size()));
  Changed(pos);
  if (rowsKnown) tablesVersion_ = version;
}

namespace {

// The rows of a run of atoms that are whole rows of table `id`, starting at `pos`; empty when
// the atoms are anything else (or a row of them would end the table before their end).
std::vector<std::vector<CellSpan>> WholeRows(const std::vector<Atom>& added, int pos, int id) {
  std::vector<std::vector<CellSpan>> rows(1);
  int cellStart = pos;
  for (std::size_t i = 0; i < added.size(); ++i) {
    const Atom& at = added[i];
    if (at.table != id || (at.tableEnd && i + 1 != added.size())) return {};
    if (at.kind != AtomKind::CellEnd) continue;
    const int end = pos + static_cast<int>(i) + 1;
    rows.back().push_back(CellSpan{cellStart, end});
    cellStart = end;
    if (at.RowEnd() && i + 1 != added.size()) rows.emplace_back();
  }
  if (added.empty() || !added.back().RowEnd()) return {};
  return rows;
}

}  // namespace

// Called before the atoms go in, with the spans current: true when they are whole rows put
// between two rows of a table or after its last (whose end mark no longer ends the table), and
// the spans now hold them as a fresh reading would.
bool Story::InsertRowSpans(int pos, const std::vector<Atom>& added) {
  if (added.empty() || added.front().table == 0) return false;
  const int id = added.front().table;
  auto after = std::upper_bound(tablesCache_.begin(), tablesCache_.end(), pos,
                                [](int p, const TableSpan& t) { return p < t.start; });
  if (after == tablesCache_.begin()) return false;
  TableSpan& t = *std::prev(after);
  if (t.id != id || pos > t.end) return false;
  const std::size_t row = FirstRow(t, [&t, pos](std::size_t r) { return t.RowStart(r) < pos; });
  if (row != t.RowCount()) {
    // Between rows, or before the first. A piece of the same table before it whose end mark
    // was moved on since the reading joins the two: read them again.
    if (t.RowStart(row) != pos || added.back().tableEnd) return false;
    if (row == 0 && pos > 0 && atoms[pos - 1].table == id && !atoms[pos - 1].tableEnd) return false;
  } else {
    if (pos != t.end || atoms[pos - 1].tableEnd) return false;
  }
  std::vector<std::vector<CellSpan>> rows = WholeRows(added, pos, id);
  if (rows.empty()) return false;
  const int n = static_cast<int>(added.size());
  t.ShiftRowsFrom(row, n);
  t.end += n;
  t.InsertRows(row, std::move(rows));
  for (; after != tablesCache_.end(); ++after) ShiftTable(*after, n);
  return true;
}

std::u32string Story::Text(int a, int b) const {
  std::u32string out;
  a = std::clamp(a, 0, Length());
  b = std::clamp(b, a, Length());
  for (int i = a; i < b; ++i) {
    const Atom& at = atoms[i];
    out += at.kind == AtomKind::Char ? at.ch : at.kind == AtomKind::ParaEnd ? U'\r' : U'\a';
  }
  return out;
}

void Story::Changed(int from) {
  // A bump of `version` by hand changed something this log cannot place.
  if (version != loggedVersion_) changes_.emplace_back(version, 0);
  ++version;
  changes_.emplace_back(version, from);
  loggedVersion_ = version;
  // Enough for the edits of a printed page between two searches or layouts: a merged entry
  // answers with its lowest position, which makes them start over from there.
  constexpr std::size_t kKept = 4096;
  if (changes_.size() > kKept) {
    // The oldest half becomes one entry: its latest version with the lowest position.
    const std::size_t half = kKept / 2;
    std::pair<int, int> merged = changes_[half - 1];
    for (std::size_t i = 0; i < half; ++i) merged.second = std::min(merged.second, changes_[i].second);
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(half));
    changes_.insert(changes_.begin(), merged);
  }
}

void Story::PropertiesChanged(int from) {
  const bool spansKnown = tablesVersion_ == version;
  Changed(std::clamp(from, 0, Length()));
  if (spansKnown) tablesVersion_ = version;
}

int Story::UnchangedBefore(int since) const {
  if (since == version) return Length();
  if (since < historyStart_ || since > version || version != loggedVersion_) return 0;
  int low = Length();
  for (auto it = changes_.rbegin(); it != changes_.rend() && it->first > since; ++it) low = std::min(low, it->second);
  return low;
}

template <typename Move>
void Story::MoveTableSpans(int versionBefore, int from, int uniformFrom, int delta, Move move) {
  if (tablesVersion_ != versionBefore) return;  // not current: the next Tables() reads the atoms
  // Positions up to `from` stay: only the tables and rows that reach past it move; the rows
  // wholly from `uniformFrom` on all by delta, as one shift.
  auto first = std::partition_point(tablesCache_.begin(), tablesCache_.end(),
                                    [from](const TableSpan& t) { return t.end <= from; });
  for (auto t = first; t != tablesCache_.end(); ++t) {
    if (t->start >= uniformFrom) {
      ShiftTable(*t, delta);
      continue;
    }
    t->start = move(t->start);
    t->end = move(t->end);
    std::size_t row = FirstRow(*t, [&t, from](std::size_t r) { return t->RowEnd(r) <= from; });
    for (; row < t->RowCount() && t->RowStart(row) < uniformFrom; ++row)
      for (CellSpan& c : t->ExactRow(row)) {
        c.start = move(c.start);
        c.end = move(c.end);
      }
    t->ShiftRowsFrom(row, delta);
  }
  tablesVersion_ = version;
}

void Story::Inserted(int pos, int n) {
  for (auto it = anchors_.begin(); it != anchors_.end();) {
    auto a = it->lock();
    if (!a) {
      it = anchors_.erase(it);
      continue;
    }
    if (a->start > pos) a->start += n;
    if (a->end > pos) a->end += n;
    ++it;
  }
}

void Story::Deleted(int a, int b) {
  for (auto it = anchors_.begin(); it != anchors_.end();) {
    auto an = it->lock();
    if (!an) {
      it = anchors_.erase(it);
      continue;
    }
    auto move = [&](int p) { return p <= a ? p : p >= b ? p - (b - a) : a; };
    an->start = move(an->start);
    an->end = move(an->end);
    ++it;
  }
}

std::shared_ptr<Story::Anchor> Story::NewAnchor(int start, int end) {
  auto a = std::make_shared<Anchor>();
  a->start = start;
  a->end = end;
  anchors_.push_back(a);
  return a;
}

int Story::ParagraphEnd(int pos) const {
  for (int i = std::clamp(pos, 0, Length() - 1); i < Length(); ++i)
    if (atoms[i].IsMark()) return i;
  return Length() - 1;
}

int Story::ParagraphStart(int pos) const {
  for (int i = std::min(pos, Length()) - 1; i >= 0; --i)
    if (atoms[i].IsMark()) return i + 1;
  return 0;
}

int Story::InsertText(int pos, const std::u32string& text, Xml format) {
  pos = std::clamp(pos, 0, Length() - 1);
  const int table = atoms[pos].table;
  if (!format) {
    if (pos > 0 && atoms[pos - 1].kind == AtomKind::Char)
      format = atoms[pos - 1].props;
    else if (atoms[pos].kind == AtomKind::Char)
      format = atoms[pos].props;
    else
      format = MakeXml("");
  }
  const Xml paraProps = atoms[ParagraphEnd(pos)].props;
  std::vector<Atom> added;
  for (char32_t c : text) {
    if (c == U'\n') continue;
    if (c == U'\r') {
      added.push_back(Mark(AtomKind::ParaEnd, paraProps, table));
      continue;
    }
    Atom a;
    a.ch = c;
    a.props = format;
    a.table = table;
    added.push_back(std::move(a));
  }
  const int n = static_cast<int>(added.size());
  atoms.Insert(static_cast<std::size_t>(pos), std::move(added));
  Inserted(pos, n);
  // The atoms join the container of the atom at pos: a span starting at pos now starts with them.
  const int before = version;
  Changed(pos);
  MoveTableSpans(before, pos, pos + 1, n, [pos, n](int p) { return p > pos ? p + n : p; });
  return n;
}

void Story::SplitParagraph(int pos, Xml props) {
  pos = std::clamp(pos, 0, Length() - 1);
  if (!props) props = atoms[ParagraphEnd(pos)].props;
  atoms.Insert(static_cast<std::size_t>(pos), {Mark(AtomKind::ParaEnd, props, atoms[pos].table)});
  Inserted(pos, 1);
  const int before = version;
  Changed(pos);
  MoveTableSpans(before, pos, pos + 1, 1, [pos](int p) { return p > pos ? p + 1 : p; });
}

// Only atoms of [a, b) go, so only they are decided; the kept ones close up inside [a, b) and the
// rest of the span becomes the buffer's gap.
void Story::Delete(int a, int b) {
  a = std::clamp(a, 0, Length());
  b = std::clamp(b, a, Length());
  if (a == b) return;
  std::vector<char> keep(static_cast<std::size_t>(b - a), 1);
  for (int i = a; i < b; ++i) {
    const Atom& at = atoms[i];
    if (at.kind == AtomKind::Char) {
      keep[i - a] = 0;
    } else if (at.kind == AtomKind::CellEnd) {
      const TableSpan* t = FindTable(at.table);
      keep[i - a] = !(t && t->start >= a && t->end <= b);
    } else {
      keep[i - a] = i == Length() - 1;
    }
  }
  // A paragraph mark must stay where the next remaining atom lies in another container.
  int nextKept = b < Length() ? b : -1;
  for (int i = b - 1; i >= a; --i) {
    if (!keep[i - a] && atoms[i].kind == AtomKind::ParaEnd &&
        (nextKept < 0 || atoms[nextKept].table != atoms[i].table))
      keep[i - a] = 1;
    if (keep[i - a]) nextKept = i;
  }
  // Positions move to the count of remaining atoms before them.
  std::vector<int> before(static_cast<std::size_t>(b - a) + 1, a);
  for (int i = a; i < b; ++i) before[i - a + 1] = before[i - a] + keep[i - a];
  const int removed = (b - a) - (before.back() - a);
  const int length = Length();
  auto moved = [&](int p) {
    p = std::clamp(p, 0, length);
    return p <= a ? p : p >= b ? p - removed : before[p - a];
  };
  for (auto it = anchors_.begin(); it != anchors_.end();) {
    auto an = it->lock();
    if (!an) {
      it = anchors_.erase(it);
      continue;
    }
    an->start = moved(an->start);
    an->end = moved(an->end);
    ++it;
  }
  // Only characters and paragraph marks went: every table keeps its cells, unless a run of them
  // outside the table lay between two atoms of one table piece, which the deletion joins.
  bool cellsKept = true;
  for (int i = a; i < b && cellsKept;) {
    if (keep[i - a]) {
      ++i;
      continue;
    }
    const int from = i;
    const int leftTable = from > 0 ? atoms[from - 1].table : 0;
    bool other = false;
    for (; i < b && !keep[i - a]; ++i) {
      if (atoms[i].kind == AtomKind::CellEnd) cellsKept = false;
      other = other || atoms[i].table != leftTable;
    }
    if (other && from > 0 && i < Length()) {
      const Atom& left = atoms[from - 1];
      cellsKept = cellsKept && !(left.table != 0 && left.table == atoms[i].table && !left.tableEnd);
    }
  }
  // Table properties stay for the tables that still have atoms: a piece reaching out of the
  // span, or an atom of it the span keeps.
  // When every entry of the map had atoms, only a table with a piece inside the span can lose
  // them; otherwise every entry is decided.
  std::unordered_set<int> present;
  std::vector<int> inside;
  const bool everyEntryHasAtoms = mapHasAtoms_ && tables.size() == mapSize_;
  if (!tables.empty()) {
    const std::vector<TableSpan>& spans = Tables();
    if (everyEntryHasAtoms) {
      for (auto t = std::partition_point(spans.begin(), spans.end(), [a](const TableSpan& x) { return x.end <= a; });
           t != spans.end() && t->start < b; ++t)
        if (t->start >= a && t->end <= b) inside.push_back(t->id);
      if (!inside.empty())
        for (const TableSpan& t : spans)
          if (t.start < a || t.end > b) present.insert(t.id);
    } else {
      for (const TableSpan& t : spans)
        if (t.start < a || t.end > b) present.insert(t.id);
    }
    for (int i = a; i < b; ++i)
      if (keep[i - a] && atoms[i].table != 0) present.insert(atoms[i].table);
  }
  int to = a;
  for (int i = a; i < b; ++i)
    if (keep[i - a]) {
      if (to != i) atoms[to] = std::move(atoms[i]);
      ++to;
    }
  atoms.Erase(static_cast<std::size_t>(to), static_cast<std::size_t>(b));
  if (everyEntryHasAtoms) {
    for (int id : inside)
      if (!present.count(id)) tables.erase(id);
  } else {
    for (auto it = tables.begin(); it != tables.end();) it = present.count(it->first) ? std::next(it) : tables.erase(it);
  }
  mapHasAtoms_ = true;
  mapSize_ = tables.size();
  const int versionBefore = version;
  Changed(a);
  if (cellsKept) MoveTableSpans(versionBefore, a, b, -removed, moved);
}

Fragment Story::Copy(int a, int b) const {
  a = std::clamp(a, 0, Length());
  b = std::clamp(b, a, Length());
  Fragment f;
  f.atoms.reserve(static_cast<std::size_t>(b - a));
  for (int i = a; i < b; ++i) f.atoms.push_back(atoms[i]);
  std::map<int, int> lastCellEnd;
  for (int i = 0; i < static_cast<int>(f.atoms.size()); ++i)
    if (f.atoms[i].kind == AtomKind::CellEnd) lastCellEnd[f.atoms[i].table] = i;
  for (int i = 0; i < static_cast<int>(f.atoms.size()); ++i) {
    Atom& at = f.atoms[i];
    if (at.table == 0) continue;
    auto last = lastCellEnd.find(at.table);
    if (last == lastCellEnd.end() || i > last->second) {
      at.table = 0;  // part of a cell: plain text
      continue;
    }
    if (i == last->second) {
      at.tableEnd = true;
      if (!at.rowProps) at.rowProps = MakeXml("");
    }
    auto props = tables.find(at.table);
    if (props != tables.end()) f.tables[at.table] = props->second;
  }
  return f;
}

int Story::Paste(int pos, const Fragment& fragment) {
  pos = std::clamp(pos, 0, Length() - 1);
  const bool mapHadAtoms = mapHasAtoms_ && tables.size() == mapSize_;
  const int target = atoms[pos].table;
  const Xml paraProps = atoms[ParagraphEnd(pos)].props;
  std::map<int, int> ids;
  std::vector<Atom> added;
  for (Atom at : fragment.atoms) {
    if (at.table != 0 && target == 0) {
      auto it = ids.find(at.table);
      if (it == ids.end()) {
        const int id = NewTableId();
        auto props = fragment.tables.find(at.table);
        tables[id] = props != fragment.tables.end() ? props->second : TableProps{};
        it = ids.emplace(at.table, id).first;
      }
      at.table = it->second;
    } else if (at.table != 0) {
      // A table pasted into a cell keeps its text as paragraphs of the cell.
      at.table = target;
      if (at.kind == AtomKind::CellEnd) {
        at.kind = AtomKind::ParaEnd;
        at.cellProps = at.rowProps = nullptr;
        at.tableEnd = false;
      }
    } else {
      at.table = target;
      if (at.kind == AtomKind::CellEnd) at.kind = AtomKind::ParaEnd;
    }
    // Text right before a table ends its paragraph first.
    const Atom* prev = !added.empty() ? &added.back() : pos > 0 ? &atoms[pos - 1] : nullptr;
    if (at.table != target && prev && prev->kind == AtomKind::Char && prev->table == target)
      added.push_back(Mark(AtomKind::ParaEnd, paraProps, target));
    added.push_back(std::move(at));
  }
  const int n = static_cast<int>(added.size());
  atoms.Insert(static_cast<std::size_t>(pos), std::move(added));
  if (mapHadAtoms) mapSize_ = tables.size();  // the entries made here have the pasted atoms
  Inserted(pos, n);
  const int before = version;
  Changed(pos);
  if (target != 0)
    MoveTableSpans(before, pos, pos + 1, n, [pos, n](int p) { return p > pos ? p + n : p; });
  else
    PastedTableSpans(before, pos, n);
  return n;
}

// Outside tables the pasted atoms hold only tables of new ids (or none), so no table before or
// after them reaches into them: their own reading goes between the known spans.
void Story::PastedTableSpans(int versionBefore, int pos, int n) {
  if (tablesVersion_ != versionBefore || n == 0) return;
  if (pos > 0 && atoms[pos - 1].table != 0 && atoms[pos - 1].table == atoms[pos].table && !atoms[pos - 1].tableEnd)
    return;
  std::vector<TableSpan> pasted = ReadTableSpans(pos, pos + n);
  auto after = std::partition_point(tablesCache_.begin(), tablesCache_.end(),
                                    [pos](const TableSpan& t) { return t.start < pos; });
  for (auto t = after; t != tablesCache_.end(); ++t) ShiftTable(*t, n);
  const std::size_t at = static_cast<std::size_t>(after - tablesCache_.begin()), k = pasted.size();
  tablesCache_.insert(after, std::make_move_iterator(pasted.begin()), std::make_move_iterator(pasted.end()));
  tablesVersion_ = version;
  if (k == 0 || indexedOrder_ != spansOrder_) return;
  // The index of first pieces follows: the tables after the pasted ones moved up by k.
  for (std::size_t i = tablesCache_.size(); i-- > at + k;) {
    auto first = firstSpanOf_.find(tablesCache_[i].id);
    if (first != firstSpanOf_.end() && first->second == i - k) first->second = i;
  }
  for (std::size_t i = at; i < at + k; ++i) {
    auto [first, added] = firstSpanOf_.try_emplace(tablesCache_[i].id, i);
    if (!added && first->second > i) first->second = i;
  }
}

// Called before whole rows [a, b) of one table go, with the spans current: true when the table
// keeps a row and the spans now hold what a fresh reading after the erasure finds.
bool Story::EraseRowSpans(int a, int b) {
  auto after = std::upper_bound(tablesCache_.begin(), tablesCache_.end(), a,
                                [](int p, const TableSpan& t) { return p < t.start; });
  if (after == tablesCache_.begin()) return false;
  TableSpan& t = *std::prev(after);
  if (a >= t.end || b > t.end) return false;
  const std::size_t rows = t.RowCount();
  const std::size_t first = FirstRow(t, [&t, a](std::size_t r) { return t.RowStart(r) < a; });
  std::size_t last = first;
  while (last < rows && t.RowEnd(last) <= b) ++last;
  if (first == rows || t.RowStart(first) != a || last == first || t.RowEnd(last - 1) != b) return false;
  if (first == 0 && last == rows) return false;
  // The rows left before the erased ones end the table only when their end mark says so or
  // what follows is not of this table.
  if (last == rows && b != t.end) return false;
  if (last == rows && !atoms[a - 1].tableEnd && b < Length() && atoms[b].table == t.id) return false;
  const int n = b - a;
  t.ShiftRowsFrom(last, -n);
  t.EraseRows(first, last);
  t.end -= n;
  for (; after != tablesCache_.end(); ++after) ShiftTable(*after, -n);
  return true;
}

const std::vector<TableSpan>& Story::Tables() const {
  if (tablesVersion_ == version) return tablesCache_;
  tablesCache_ = ReadTableSpans(0, Length());
  tablesVersion_ = version;
  ++spansOrder_;
  return tablesCache_;
}

// The tables of the atoms [a, b) read as if nothing lay around them.
std::vector<TableSpan> Story::ReadTableSpans(int a, int b) const {
  std::vector<TableSpan> out;
  TableSpan* cur = nullptr;
  int cellStart = 0;
  for (int i = a; i < b; ++i) {
    const Atom& at = atoms[i];
    if (at.table == 0) {
      cur = nullptr;
      continue;
    }
    if (!cur || cur->id != at.table) {
      out.emplace_back(at.table, i);
      cur = &out.back();
      cur->StartRow();
      cellStart = i;
    }
    cur->end = i + 1;
    if (at.kind != AtomKind::CellEnd) continue;
    cur->AddCell(CellSpan{cellStart, i + 1});
    cellStart = i + 1;
    if (at.tableEnd) {
      cur = nullptr;
    } else if (at.RowEnd()) {
      cur->StartRow();
    }
  }
  for (TableSpan& t : out) t.DropEmptyLastRow();
  return out;
}

const TableSpan* Story::TableAt(int pos) const {
  Tables();
  for (const TableSpan& t : tablesCache_)
    if (t.start <= pos && pos < t.end) return &t;
  return nullptr;
}

const TableSpan* Story::FindTable(int id) const {
  Tables();
  if (indexedOrder_ != spansOrder_) {
    firstSpanOf_.clear();
    for (std::size_t i = 0; i < tablesCache_.size(); ++i) firstSpanOf_.try_emplace(tablesCache_[i].id, i);
    indexedOrder_ = spansOrder_;
  }
  const auto it = firstSpanOf_.find(id);
  return it == firstSpanOf_.end() ? nullptr : &tablesCache_[it->second];
}

bool IsWordChar(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
  if (c == kObjectChar || (c >= 0x2000 && c <= 0x206F) || (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return false;
  return true;
}

namespace {

struct Matcher {
  const Story& s;
  const std::u32string& p;
  int limit;
  // For a "*" at k: the least j from which every match of p[k+1..] fails, limit + 1 while none
  // is known. A match of p[k+1..] from j does not depend on where the search started, so a
  // later start never tries those again: a search costs linear time per "*", not quadratic.
  mutable std::vector<int> starFailsFrom = std::vector<int>(p.size(), limit + 1);

  bool WordAt(int i) const { return i >= 0 && i < limit && s.atoms[i].kind == AtomKind::Char && IsWordChar(s.atoms[i].ch); }
  char32_t At(int i) const {
    const Atom& a = s.atoms[i];
    return a.kind == AtomKind::Char ? a.ch : a.kind == AtomKind::ParaEnd ? U'\r' : U'\a';
  }
  // The end of the shortest match of p[k..] from i, -1 when none.
  int Match(std::size_t k, int i) const {
    if (k == p.size()) return i;
    const char32_t c = p[k];
    if (c == U'*') {
      for (int j = i; j < starFailsFrom[k]; ++j) {
        const int e = Match(k + 1, j);
        if (e >= 0) return e;
      }
      starFailsFrom[k] = std::min(starFailsFrom[k], i);
      return -1;
    }
    if (c == U'>') return WordAt(i - 1) && !WordAt(i) ? Match(k + 1, i) : -1;
    if (c == U'<') return WordAt(i) && !WordAt(i - 1) ? Match(k + 1, i) : -1;
    if (i >= limit || At(i) != c) return -1;
    return Match(k + 1, i + 1);
  }
};

}  // namespace

// A pattern that starts with a character can only match where that character stands. The
// run of atoms a search last found without it stays known while the edits keep those atoms,
// so a search that starts inside it (a marker search from the document's start after each
// page) goes on from its end.
bool Story::Find(const std::u32string& pattern, int a, int b, int& from, int& to) const {
  if (pattern.empty()) return false;
  a = std::clamp(a, 0, Length());
  b = std::clamp(b, a, Length());
  const Matcher m{*this, pattern, b};
  const char32_t lead = pattern[0];
  const bool literal = lead != U'*' && lead != U'<' && lead != U'>';
  int cleanFrom = a, cleanTo = a;  // the run without `lead` known before this search
  if (literal && withoutLead_.ch == lead) {
    cleanFrom = withoutLead_.from;
    cleanTo = std::min(withoutLead_.to, UnchangedBefore(withoutLead_.version));
  }
  const bool inside = cleanFrom <= a && a <= cleanTo;
  int i = inside ? std::max(a, cleanTo) : a;
  int firstLead = -1;
  bool found = false;
  for (; i < b; ++i) {
    if (literal && m.At(i) != lead) continue;
    if (firstLead < 0) firstLead = i;
    const int e = m.Match(0, i);
    if (e >= 0) {
      from = i;
      to = e;
      found = true;
      break;
    }
  }
  if (literal) {
    const int end = firstLead >= 0 ? firstLead : b;
    const int start = inside ? cleanFrom : a;
    if (inside || end - start >= cleanTo - cleanFrom) withoutLead_ = LeadFree{lead, version, start, end};
  }
  return found;
}

std::u32string ToU32(const std::string& s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n == 0) {
      out += c;
      ++i;
      continue;
    }
    bool ok = n > 0 && i + static_cast<std::size_t>(n) < s.size();
    char32_t cp = ok ? (c & (0x3F >> n)) : 0;
    for (int k = 1; ok && k <= n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += 0xFFFD;
      ++i;
      continue;
    }
    out += cp;
    i += n + 1;
  }
  return out;
}

std::string ToU8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Children of the property elements in the order the file format requires (the ones this
// program sets, and those that may stand around them).
const std::vector<std::string>& ChildOrder(const std::string& element) {
  static const std::vector<std::string> rPr = {
      "w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps", "w:strike",
      "w:dstrike", "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid",
      "w:vanish", "w:webHidden", "w:color", "w:spacing", "w:w", "w:kern", "w:position", "w:sz",
      "w:szCs", "w:highlight", "w:u", "w:effect", "w:bdr", "w:shd", "w:fitText", "w:vertAlign",
      "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout", "w:specVanish", "w:oMath"};
  static const std::vector<std::string> pPr = {
      "w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl",
      "w:numPr", "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens",
      "w:kinsoku", "w:wordWrap", "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE",
      "w:autoSpaceDN", "w:bidi", "w:adjustRightInd", "w:snapToGrid", "w:spacing", "w:ind",
      "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc", "w:textDirection",
      "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr",
      "w:sectPr", "w:pPrChange"};
  static const std::vector<std::string> tcPr = {
      "w:cnfStyle", "w:tcW", "w:gridSpan", "w:hMerge", "w:vMerge", "w:tcBorders", "w:shd",
      "w:noWrap", "w:tcMar", "w:textDirection", "w:tcFitText", "w:vAlign", "w:hideMark"};
  static const std::vector<std::string> none;
  if (element == "w:rPr") return rPr;
  if (element == "w:pPr") return pPr;
  if (element == "w:tcPr") return tcPr;
  return none;
}

std::string Print(const pugi::xml_node& n) {
  std::ostringstream out;
  n.print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace

std::string SetPropChild(const std::string& props, const char* element, const char* child, const Attrs& attrs) {
  pugi::xml_document doc;
  pugi::xml_node root;
  if (!props.empty() && ParseXml(doc, props, "", {}, pugi::parse_default)) root = doc.first_child();
  if (!root) {
    doc.reset();
    root = doc.append_child(element);
  }
  if (pugi::xml_node old = root.child(child)) root.remove_child(old);
  const auto& order = ChildOrder(element);
  auto rank = [&](const char* name) {
    auto it = std::find(order.begin(), order.end(), name);
    return it == order.end() ? static_cast<int>(order.size()) : static_cast<int>(it - order.begin());
  };
  const int mine = rank(child);
  pugi::xml_node beforeNode;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
    if (rank(c.name()) > mine) {
      beforeNode = c;
      break;
    }
  pugi::xml_node added = beforeNode ? root.insert_child_before(child, beforeNode) : root.append_child(child);
  for (const auto& [name, value] : attrs) added.append_attribute(name.c_str()) = value.c_str();
  return Print(root);
}

std::string GetPropAttr(const std::string& props, const char* child, const char* attr) {
  if (props.empty()) return "";
  pugi::xml_document doc;
  if (!ParseXml(doc, props, "", {}, pugi::parse_default)) return "";
  return doc.first_child().child(child).attribute(attr).value();
}

namespace {

// "Page break before" on the paragraph whose mark this is.
bool BreaksBefore(const Atom& mark) {
  if (!mark.props || mark.props->find("w:pageBreakBefore") == std::string::npos) return false;
  const std::string v = GetPropAttr(*mark.props, "w:pageBreakBefore", "w:val");
  return v != "0" && v != "false" && v != "off";
}

}  // namespace

namespace {

// The walk of the layout from a resume point to the end of the story.
// It stops at the first paragraph or row start from `upto` on: what follows is laid out when
// asked for.
void LayoutFrom(LayoutResult& r, const Story& story, const LayoutParams& params, const LayoutResult::Resume& at,
                int upto) {
  const int n = story.Length();
  r.firstLine.resize(n);
  r.lastLine.resize(n);
  r.pageOfLine.resize(at.lines);
  const int perPage = std::max(1, params.linesPerPage);
  int page = at.page, onPage = at.onPage;
  auto addLine = [&] {
    if (onPage == perPage) {
      ++page;
      onPage = 0;
    }
    r.pageOfLine.push_back(page);
    ++onPage;
    return static_cast<int>(r.pageOfLine.size()) - 1;
  };
  // True where the walk stops.
  auto resume = [&](int pos, std::size_t table, int row) {
    r.resumes.push_back(LayoutResult::Resume{pos, static_cast<int>(r.pageOfLine.size()), page, onPage, table, row});
    if (pos < upto) return false;
    r.laidTo = pos;
    return true;
  };
  auto lines = [](int chars, int perLine) { return std::max(1, (chars + perLine - 1) / std::max(1, perLine)); };
  const std::vector<TableSpan>& tables = story.Tables();
  std::size_t nextTable = at.table;
  int firstRow = at.row;
  int i = at.pos;
  while (i < n) {
    if (firstRow >= 0 || (nextTable < tables.size() && tables[nextTable].start == i)) {
      if (firstRow < 0 && resume(i, nextTable, -1)) return;
      const std::size_t tableIndex = nextTable;
      const TableSpan& t = tables[nextTable++];
      int placedTo = t.start;
      for (std::size_t ri = firstRow < 0 ? 0 : static_cast<std::size_t>(firstRow); ri < t.RowCount(); ++ri) {
        const std::size_t cells = t.CellCount(ri);
        if (cells == 0) continue;
        const int rowStart = t.RowStart(ri), rowEndPos = t.RowEnd(ri);
        if (ri > 0 && resume(rowStart, tableIndex, static_cast<int>(ri))) return;
        placedTo = rowEndPos;
        const Atom& rowEnd = story.atoms[rowEndPos - 1];
        const bool exact = rowEnd.rowProps && GetPropAttr(*rowEnd.rowProps, "w:trHeight", "w:hRule") == "exact";
        int height = 1;
        if (!exact) {
          for (std::size_t ci = 0; ci < cells; ++ci) {
            const CellSpan c = t.Cell(ri, ci);
            const Atom& mark = story.atoms[c.end - 1];
            const std::string tcPr = mark.cellProps ? *mark.cellProps : "";
            const std::string w = GetPropAttr(tcPr, "w:tcW", "w:w");
            const std::string type = GetPropAttr(tcPr, "w:tcW", "w:type");
            int perLine = params.charsPerLine / std::max<int>(1, static_cast<int>(cells));
            if (!w.empty() && (type.empty() || type == "dxa") && std::atof(w.c_str()) > 0)
              perLine = static_cast<int>(std::atof(w.c_str()) / 20.0 / params.pointsPerChar);
            int cellLines = 0, seg = 0;
            for (int k = c.start; k < c.end; ++k) {
              const Atom& a = story.atoms[k];
              if (a.kind == AtomKind::Char && a.ch != U'\v' && a.ch != U'\f') {
                ++seg;
              } else {
                cellLines += lines(seg, perLine);
                seg = 0;
              }
            }
            height = std::max(height, cellLines);
          }
        }
        const bool breakBefore = BreaksBefore(story.atoms[story.ParagraphEnd(rowStart)]);
        if (onPage > 0 && (breakBefore || onPage + height > perPage)) {
          ++page;
          onPage = 0;
        }
        const int first = addLine();
        for (int h = 1; h < height; ++h) addLine();
        for (int k = rowStart; k < rowEndPos; ++k) {
          r.firstLine[k] = first;
          r.lastLine[k] = first + height - 1;
        }
      }
      if (firstRow > 0) placedTo = std::max(placedTo, t.RowEnd(static_cast<std::size_t>(firstRow) - 1));
      firstRow = -1;
      if (placedTo < t.end) {
        r.unplaced.emplace_back(placedTo, t.end);
        std::fill(r.firstLine.begin() + placedTo, r.firstLine.begin() + t.end, 0);
        std::fill(r.lastLine.begin() + placedTo, r.lastLine.begin() + t.end, 0);
      }
      i = t.end;
      continue;
    }
    if (resume(i, nextTable, -1)) return;
    // One paragraph: segments between line and page breaks.
    const int end = story.ParagraphEnd(i);
    if (onPage > 0 && BreaksBefore(story.atoms[end])) {
      ++page;
      onPage = 0;
    }
    int segStart = i;
    for (int k = i; k <= end; ++k) {
      const Atom& a = story.atoms[k];
      const bool brk = a.kind == AtomKind::Char && (a.ch == U'\v' || a.ch == U'\f');
      if (!brk && k != end) continue;
      const int chars = k - segStart;
      const int segLines = lines(chars, params.charsPerLine);
      int first = -1;
      for (int l = 0; l < segLines; ++l) {
        const int li = addLine();
        if (first < 0) first = li;
      }
      for (int c = segStart; c < k; ++c) {
        const int li = first + std::min(segLines - 1, (c - segStart) / std::max(1, params.charsPerLine));
        r.firstLine[c] = r.lastLine[c] = li;
      }
      r.firstLine[k] = r.lastLine[k] = first + segLines - 1;
      if (a.kind == AtomKind::Char && a.ch == U'\f') {
        ++page;
        onPage = 0;
      }
      segStart = k + 1;
    }
    i = end + 1;
  }
  r.laidTo = n;
}

}  // namespace

bool LayoutResult::Placed(int a, int b) const {
  auto run = std::partition_point(unplaced.begin(), unplaced.end(), [a](const std::pair<int, int>& u) { return u.second <= a; });
  return run == unplaced.end() || run->first >= b;
}

LayoutResult Layout(const Story& story, const LayoutParams& params) {
  LayoutResult r;
  LayoutFrom(r, story, params, LayoutResult::Resume{}, std::numeric_limits<int>::max());
  return r;
}

void Relayout(LayoutResult& r, const Story& story, const LayoutParams& params, int unchangedBefore, int upto) {
  auto next = std::partition_point(r.resumes.begin(), r.resumes.end(),
                                   [unchangedBefore](const LayoutResult::Resume& x) { return x.pos < unchangedBefore; });
  if (next == r.resumes.begin()) {
    r = LayoutResult{};
    LayoutFrom(r, story, params, LayoutResult::Resume{}, upto);
    return;
  }
  const LayoutResult::Resume at = *std::prev(next);
  if (at.row >= 0) {
    // The rows before it are as they were; the row itself must still start there.
    const std::vector<TableSpan>& tables = story.Tables();
    const std::size_t row = static_cast<std::size_t>(at.row);
    if (at.table >= tables.size() || row >= tables[at.table].RowCount() || tables[at.table].CellCount(row) == 0 ||
        tables[at.table].RowStart(row) != at.pos) {
      r = LayoutResult{};
      LayoutFrom(r, story, params, LayoutResult::Resume{}, upto);
      return;
    }
  }
  r.resumes.erase(std::prev(next), r.resumes.end());
  while (!r.unplaced.empty() && r.unplaced.back().first >= at.pos) r.unplaced.pop_back();
  LayoutFrom(r, story, params, at, upto);
}

}  // namespace qrv::word
