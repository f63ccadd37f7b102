#pragma once
// Storage of a grid field's "row=value" entries by position, made for walks that delete or
// insert as they go: the entries sit in one array with a gap at the place last changed, so a
// walk deleting or inserting at places that move steadily (forward, backward, or at one place)
// moves each entry a bounded number of times instead of shifting the whole tail per change.
// Adding a number to the rows of every entry from a place on (the renumbering after a delete
// or an insert) costs nothing beyond moving the gap there: the entries past the gap keep their
// rows relative to one shared offset.
//
// The front needs no gap: a delete there leaves its slot as room before the first entry, an
// insert there takes room back (room as large as the list is made when none is left), room past
// twice the list's length joins the gap, and a renumbering of every entry adds to one offset of
// all rows. A delete or an insert at the end pops or pushes past the last entry. So the gap stays
// where the edits near the end are, and edits at the front and the end by turns cost a bounded
// number of steps each (amortised) instead of moving the gap the list's length every time.
//
// Rows written out of order are kept grouped (Group()): each entry names the group of its row,
// and the groups sit in a tree ordered by row whose renumbering from a row on (ShiftGroupRows)
// adds the number to one subtree, so it costs the log of the rows, not one step per entry. Each
// group keeps its entries in a heap by place, for the first entry of a row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qrv {

template <class T>
class TRowSlots {
 public:
  int Count() const { return static_cast<int>(rows_.size() - head_ - GapSize()); }
  int Row(int pos) const {
    const std::size_t at = Physical(pos);
    if (grouped_) return GroupRow(rows_[at]);
    return rows_[at] + Offset(at);
  }
  const T& Value(int pos) const { return values_[Physical(pos)]; }
  T& Value(int pos) { return values_[Physical(pos)]; }

  void SetRow(int pos, int row) {
    const std::size_t at = Physical(pos);
    if (grouped_) {
      Leave(ids_[at]);
      rows_[at] = Join(ids_[at], row);
      return;
    }
    rows_[at] = row - Offset(at);
  }
  void Append(int row, T v) {
    if (gapEnd_ == rows_.size()) {
      // No entry past the gap: the gap is the spare room at the end.
      Put(row, std::move(v));
      return;
    }
    const int id = grouped_ ? NewId(rows_.size()) : -1;
    rows_.push_back(grouped_ ? Join(id, row) : row - base_ - tailShift_);
    values_.push_back(std::move(v));
    if (grouped_) ids_.push_back(id);
  }
  void Insert(int pos, int row, T v) {
    if (pos < 0 || pos > Count()) throw std::out_of_range("List index out of bounds");
    if (pos == Count() && gapEnd_ < rows_.size()) {
      Append(row, std::move(v));
      return;
    }
    if (pos == 0 && gapBegin_ > 0) {
      // The gap lies past the first entry: the entry goes into the room before the list, made
      // as large as the list when none is left, so the gap stays where the other end's edits are.
      if (head_ == 0) MakeRoomBefore();
      const std::size_t at = --head_;
      if (grouped_) {
        ids_[at] = NewId(at);
        row = Join(ids_[at], row);
      } else {
        row -= base_;
      }
      rows_[at] = row;
      values_[at] = std::move(v);
      return;
    }
    MoveGap(static_cast<std::size_t>(pos));
    Put(row, std::move(v));
  }
  void Delete(int pos) {
    if (pos < 0 || pos >= Count()) throw std::out_of_range("List index out of bounds");
    if (pos == Count() - 1 && gapEnd_ < rows_.size()) {
      // The last entry lies past the gap: it goes without moving the gap.
      if (grouped_) Forget(ids_.back());
      rows_.pop_back();
      values_.pop_back();
      if (grouped_) ids_.pop_back();
      return;
    }
    if (pos == 0 && head_ < gapBegin_) {
      // The first entry lies before the gap: its slot becomes room before the list.
      values_[head_] = T();
      if (grouped_) Forget(ids_[head_]);
      ++head_;
      if (head_ == gapBegin_) MoveGap(0);
      else if (head_ > 2 * std::max<std::size_t>(kLeastRoom, static_cast<std::size_t>(Count()))) GiveRoomToGap();
      return;
    }
    MoveGap(static_cast<std::size_t>(pos));
    values_[gapEnd_] = T();
    if (grouped_) Forget(ids_[gapEnd_]);
    ++gapEnd_;
  }
  // Every entry from `pos` on gets `delta` added to its row (not while grouped).
  void ShiftRowsFrom(int pos, int delta) {
    if (pos < 0 || pos > Count()) throw std::out_of_range("List index out of bounds");
    if (pos == Count()) return;
    if (pos == 0) {
      base_ += delta;
      return;
    }
    MoveGap(static_cast<std::size_t>(pos));
    tailShift_ += delta;
  }
  void Clear() {
    rows_.clear();
    values_.clear();
    head_ = gapBegin_ = gapEnd_ = 0;
    base_ = tailShift_ = 0;
    grouped_ = false;
    ids_.clear();
    where_.clear();
    heapAt_.clear();
    groups_.clear();
    freeGroups_.clear();
    root_ = kNone;
  }

  // From now on entries are kept by the group of their row (until Clear).
  void Group() {
    if (grouped_) return;
    std::vector<int> rows(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i) rows[static_cast<std::size_t>(i)] = Row(i);
    grouped_ = true;
    base_ = tailShift_ = 0;
    ids_.assign(rows_.size(), kNone);
    for (int i = 0; i < Count(); ++i) {
      const std::size_t at = Physical(i);
      ids_[at] = NewId(at);
      rows_[at] = Join(ids_[at], rows[static_cast<std::size_t>(i)]);
    }
  }
  bool Grouped() const { return grouped_; }
  // While grouped: the group of the entry at `pos`, and the group of `row` (-1 when no entry
  // holds it). A group keeps its number while it has entries.
  int GroupAt(int pos) const { return rows_[Physical(pos)]; }
  int GroupOfRow(int row) const { return FindGroup(row); }
  // While grouped: the place of the first entry of `row`; -1 when none.
  int FirstPlaceOfRow(int row) const {
    const int g = FindGroup(row);
    return g == kNone ? -1 : Place(groups_[static_cast<std::size_t>(g)].heap.front());
  }
  // While grouped: every entry whose row is `from` or more gets `delta` added to its row. Rows
  // that come to be equal join one group; `moved(pos, fromGroup, toGroup)` is called for each
  // entry that changes group. False when no entry's row is `from` or more.
  template <class Moved>
  bool ShiftGroupRows(int from, int delta, Moved&& moved) {
    auto [low, high] = Split(root_, from);
    if (high == kNone) {
      root_ = Join2(low, high);
      return false;
    }
    AddToTree(high, delta);
    std::vector<int> band;  // the groups a lowering passes or reaches, put back one by one
    if (delta < 0) {
      auto [below, reached] = Split(low, from + delta);
      low = below;
      InOrder(reached, band);
    }
    root_ = Join2(low, high);
    for (const int g : band) {
      Node& n = groups_[static_cast<std::size_t>(g)];
      n.left = n.right = n.parent = kNone;
      n.tag = 0;
      const int same = FindGroup(n.row);
      if (same == kNone) InsertNode(g);
      else MergeGroups(same, g, moved);
    }
    return true;
  }

 private:
  static constexpr std::size_t kLeastRoom = 16;
  std::size_t GapSize() const { return gapEnd_ - gapBegin_; }
  std::size_t Physical(int pos) const {
    if (pos < 0 || pos >= Count()) throw std::out_of_range("List index out of bounds");
    const auto p = static_cast<std::size_t>(pos) + head_;
    return p < gapBegin_ ? p : p + GapSize();
  }
  // What the slot at `at` holds is its row less this (not while grouped).
  int Offset(std::size_t at) const { return at < gapEnd_ ? base_ : base_ + tailShift_; }
  // A deleted entry's id leaves its group and names no slot any more.
  void Forget(int id) {
    Leave(id);
    where_[static_cast<std::size_t>(id)] = kNone;
  }
  // The entry at physical `from` moved to physical `to` (the offsets are 0 while grouped).
  // An empty gap moves by changing the side of the entries it passes, in place: a value moved
  // onto itself would be left empty.
  void MoveSlot(std::size_t from, std::size_t to, int rowChange) {
    rows_[to] = rows_[from] + rowChange;
    if (from == to) return;
    values_[to] = std::move(values_[from]);
    if (!grouped_) return;
    ids_[to] = ids_[from];
    where_[static_cast<std::size_t>(ids_[to])] = static_cast<int>(to);
  }
  // The gap moved to begin at logical place `pos`; the entries it passes change side. At the
  // front it takes in the room before the list.
  void MoveGap(std::size_t pos) {
    pos += head_;
    while (gapBegin_ > pos) {
      --gapBegin_;
      --gapEnd_;
      MoveSlot(gapBegin_, gapEnd_, -tailShift_);
    }
    while (gapBegin_ < pos) {
      MoveSlot(gapEnd_, gapBegin_, tailShift_);
      ++gapBegin_;
      ++gapEnd_;
    }
    if (gapBegin_ == head_) head_ = gapBegin_ = 0;
  }
  // One entry put at the gap's start; a full gap grows to the size of the list first.
  void Put(int row, T v) {
    if (GapSize() == 0) Grow();
    const std::size_t at = gapBegin_++;
    if (grouped_) {
      ids_[at] = NewId(at);
      row = Join(ids_[at], row);
    } else {
      row -= base_;
    }
    rows_[at] = row;
    values_[at] = std::move(v);
  }
  // Room for as many entries as the list holds put before its first entry: a pass over the list
  // once its length of inserts at the front.
  void MakeRoomBefore() {
    const std::size_t room = std::max<std::size_t>(kLeastRoom, static_cast<std::size_t>(Count()));
    rows_.insert(rows_.begin(), room, 0);
    values_.insert(values_.begin(), room, T());
    head_ += room;
    gapBegin_ += room;
    gapEnd_ += room;
    if (!grouped_) return;
    ids_.insert(ids_.begin(), room, kNone);
    for (int i = 0; i < Count(); ++i) {
      const std::size_t at = Physical(i);
      where_[static_cast<std::size_t>(ids_[at])] = static_cast<int>(at);
    }
  }
  // The room before the list, grown past twice its length by deletes at the front, joins the
  // gap, and the gap keeps room for the list's length: the entries move down, at most half as
  // many as the deletes since the room was made or last given, so each delete costs a bounded
  // number of moves and the slots stay within a few times the list's length.
  void GiveRoomToGap() {
    for (std::size_t at = head_; at < gapBegin_; ++at) MoveSlot(at, at - head_, 0);
    gapBegin_ -= head_;
    head_ = 0;
    const std::size_t keep = std::max<std::size_t>(kLeastRoom, static_cast<std::size_t>(Count()));
    if (GapSize() <= keep) return;
    const std::size_t cut = GapSize() - keep;
    for (std::size_t at = gapEnd_; at < rows_.size(); ++at) MoveSlot(at, at - cut, 0);
    gapEnd_ -= cut;
    rows_.resize(rows_.size() - cut);
    values_.resize(values_.size() - cut);
    if (grouped_) ids_.resize(rows_.size());
  }
  void Grow() {
    const std::size_t tail = rows_.size() - gapEnd_;
    const std::size_t room = std::max<std::size_t>(kLeastRoom, rows_.size());
    rows_.resize(rows_.size() + room);
    values_.resize(values_.size() + room);
    if (grouped_) ids_.resize(rows_.size(), kNone);
    for (std::size_t k = 0; k < tail; ++k) MoveSlot(rows_.size() - room - 1 - k, rows_.size() - 1 - k, 0);
    gapEnd_ += room;
  }

  // ---- grouped rows ----
  static constexpr int kNone = -1;
  struct Node {
    int left = kNone, right = kNone, parent = kNone;
    std::uint32_t priority = 0;
    int row = 0;  // the group's row once the tags of its ancestors are added
    int tag = 0;  // added to the rows of the whole subtree below, not yet passed down
    std::vector<int> heap;  // the group's entry ids, least place first
  };

  int NewId(std::size_t at) {
    where_.push_back(static_cast<int>(at));
    heapAt_.push_back(kNone);
    return static_cast<int>(where_.size() - 1);
  }
  int Place(int id) const {
    const auto at = static_cast<std::size_t>(where_[static_cast<std::size_t>(id)]);
    return static_cast<int>((at < gapBegin_ ? at : at - GapSize()) - head_);
  }
  int GroupRow(int g) const {
    int row = groups_[static_cast<std::size_t>(g)].row;
    for (int p = groups_[static_cast<std::size_t>(g)].parent; p != kNone; p = groups_[static_cast<std::size_t>(p)].parent)
      row += groups_[static_cast<std::size_t>(p)].tag;
    return row;
  }
  int FindGroup(int row) const {
    int at = root_, above = 0;
    while (at != kNone) {
      const Node& n = groups_[static_cast<std::size_t>(at)];
      const int mine = n.row + above;
      if (mine == row) return at;
      above += n.tag;
      at = row < mine ? n.left : n.right;
    }
    return kNone;
  }
  // The entry `id` put into the group of `row` (made when none); returns the group.
  int Join(int id, int row) {
    int g = FindGroup(row);
    if (g == kNone) {
      if (freeGroups_.empty()) {
        groups_.emplace_back();
        g = static_cast<int>(groups_.size() - 1);
      } else {
        g = freeGroups_.back();
        freeGroups_.pop_back();
        groups_[static_cast<std::size_t>(g)] = Node();
      }
      Node& n = groups_[static_cast<std::size_t>(g)];
      n.row = row;
      n.priority = NextPriority();
      InsertNode(g);
    }
    HeapPush(g, id);
    return g;
  }
  // The entry `id` taken out of its group; a group left empty is dropped.
  void Leave(int id) {
    const int g = rows_[static_cast<std::size_t>(where_[static_cast<std::size_t>(id)])];
    HeapErase(g, id);
    if (!groups_[static_cast<std::size_t>(g)].heap.empty()) return;
    const int row = GroupRow(g);
    auto [low, rest] = Split(root_, row);
    auto [mine, high] = Split(rest, row + 1);
    (void)mine;
    root_ = Join2(low, high);
    groups_[static_cast<std::size_t>(g)].heap.shrink_to_fit();
    freeGroups_.push_back(g);
  }
  template <class Moved>
  void MergeGroups(int kept, int gone, Moved& moved) {
    if (groups_[static_cast<std::size_t>(kept)].heap.size() < groups_[static_cast<std::size_t>(gone)].heap.size()) {
      // The larger group keeps its entries: each entry changes group at most log n times.
      const int row = GroupRow(kept);
      auto [low, rest] = Split(root_, row);
      auto [mine, high] = Split(rest, row + 1);
      (void)mine;
      root_ = Join2(low, high);
      Node& g = groups_[static_cast<std::size_t>(gone)];
      g.left = g.right = g.parent = kNone;
      g.tag = 0;
      g.row = row;
      InsertNode(gone);
      std::swap(kept, gone);
    }
    const std::vector<int> ids = std::move(groups_[static_cast<std::size_t>(gone)].heap);
    groups_[static_cast<std::size_t>(gone)].heap.clear();
    for (const int id : ids) {
      const auto at = static_cast<std::size_t>(where_[static_cast<std::size_t>(id)]);
      moved(Place(id), gone, kept);
      rows_[at] = kept;
      HeapPush(kept, id);
    }
    freeGroups_.push_back(gone);
  }

  // The heap of a group: ids ordered by place, heapAt_ naming each id's index in it.
  bool Before(int a, int b) const { return Place(a) < Place(b); }
  void HeapSet(std::vector<int>& h, std::size_t k, int id) {
    h[k] = id;
    heapAt_[static_cast<std::size_t>(id)] = static_cast<int>(k);
  }
  void HeapUp(std::vector<int>& h, std::size_t k) {
    const int id = h[k];
    while (k > 0 && Before(id, h[(k - 1) / 2])) {
      HeapSet(h, k, h[(k - 1) / 2]);
      k = (k - 1) / 2;
    }
    HeapSet(h, k, id);
  }
  void HeapDown(std::vector<int>& h, std::size_t k) {
    const int id = h[k];
    for (;;) {
      std::size_t c = 2 * k + 1;
      if (c >= h.size()) break;
      if (c + 1 < h.size() && Before(h[c + 1], h[c])) ++c;
      if (!Before(h[c], id)) break;
      HeapSet(h, k, h[c]);
      k = c;
    }
    HeapSet(h, k, id);
  }
  void HeapPush(int g, int id) {
    std::vector<int>& h = groups_[static_cast<std::size_t>(g)].heap;
    h.push_back(id);
    HeapUp(h, h.size() - 1);
  }
  void HeapErase(int g, int id) {
    std::vector<int>& h = groups_[static_cast<std::size_t>(g)].heap;
    const auto k = static_cast<std::size_t>(heapAt_[static_cast<std::size_t>(id)]);
    heapAt_[static_cast<std::size_t>(id)] = kNone;
    const int last = h.back();
    h.pop_back();
    if (k == h.size()) return;
    h[k] = last;
    HeapUp(h, k);
    HeapDown(h, static_cast<std::size_t>(heapAt_[static_cast<std::size_t>(last)]));
  }

  // The tree of groups by row (a treap: ordered by row, a heap by random priority).
  std::uint32_t NextPriority() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }
  void SetParent(int child, int parent) {
    if (child != kNone) groups_[static_cast<std::size_t>(child)].parent = parent;
  }
  void AddToTree(int t, int delta) {
    if (t == kNone) return;
    groups_[static_cast<std::size_t>(t)].row += delta;
    groups_[static_cast<std::size_t>(t)].tag += delta;
  }
  void PushDown(int t) {
    Node& n = groups_[static_cast<std::size_t>(t)];
    if (n.tag == 0) return;
    AddToTree(n.left, n.tag);
    AddToTree(n.right, n.tag);
    n.tag = 0;
  }
  // The tree `t` split into the groups below `row` and the others; both roots parentless.
  std::pair<int, int> Split(int t, int row) {
    auto parts = SplitBelow(t, row);
    SetParent(parts.first, kNone);
    SetParent(parts.second, kNone);
    return parts;
  }
  std::pair<int, int> SplitBelow(int t, int row) {
    if (t == kNone) return {kNone, kNone};
    PushDown(t);
    Node& n = groups_[static_cast<std::size_t>(t)];
    if (n.row < row) {
      auto [a, b] = SplitBelow(n.right, row);
      groups_[static_cast<std::size_t>(t)].right = a;
      SetParent(a, t);
      return {t, b};
    }
    auto [a, b] = SplitBelow(n.left, row);
    groups_[static_cast<std::size_t>(t)].left = b;
    SetParent(b, t);
    return {a, t};
  }
  // Two trees joined, every row of `a` below every row of `b`.
  int Join2(int a, int b) {
    const int t = JoinBelow(a, b);
    SetParent(t, kNone);
    return t;
  }
  int JoinBelow(int a, int b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (groups_[static_cast<std::size_t>(a)].priority > groups_[static_cast<std::size_t>(b)].priority) {
      PushDown(a);
      const int r = JoinBelow(groups_[static_cast<std::size_t>(a)].right, b);
      groups_[static_cast<std::size_t>(a)].right = r;
      SetParent(r, a);
      return a;
    }
    PushDown(b);
    const int l = JoinBelow(a, groups_[static_cast<std::size_t>(b)].left);
    groups_[static_cast<std::size_t>(b)].left = l;
    SetParent(l, b);
    return b;
  }
  // The parentless single group `g` (its row set) put into the tree; no group holds its row.
  void InsertNode(int g) {
    auto [low, high] = Split(root_, groups_[static_cast<std::size_t>(g)].row);
    root_ = Join2(Join2(low, g), high);
  }
  void InOrder(int t, std::vector<int>& out) {
    if (t == kNone) return;
    PushDown(t);
    InOrder(groups_[static_cast<std::size_t>(t)].left, out);
    out.push_back(t);
    InOrder(groups_[static_cast<std::size_t>(t)].right, out);
  }

  // Before the gap: the row less base_; past it: the row less base_ and tailShift_; grouped: the
  // group. Slots before head_ and in the gap hold no entry.
  std::vector<int> rows_;
  std::vector<T> values_;
  std::size_t head_ = 0, gapBegin_ = 0, gapEnd_ = 0;
  int base_ = 0, tailShift_ = 0;
  bool grouped_ = false;
  std::vector<int> ids_;     // grouped: the entry id of each slot
  std::vector<int> where_;   // grouped: the slot of each entry id (kNone once deleted)
  std::vector<int> heapAt_;  // grouped: each entry id's index in its group's heap
  std::vector<Node> groups_;
  std::vector<int> freeGroups_;
  int root_ = kNone;
  std::uint32_t seed_ = 2463534242u;
};

}  // namespace qrv
