// Collating the rows of a group column in one pass: the result of CollateGroups' pairwise walk
// (each row compared with every later one, a merged row removed and the rows below moved up)
// for the lists where each row's group value stays what it was, which are all the lists a
// print produces. Rows are slots that keep their records (a run of rows without records is one
// slot weighing its rows); a removed slot's place is counted
// by a tree of alive slots, and the rows and serial numbers of the slots left are written
// once at the end.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "print/UDocObject.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Slots 1..n, each weighing the rows it stands for; Position(s): the last row slot s covers,
// that is the weight of the slots up to it.
class TAliveSlots {
 public:
  explicit TAliveSlots(const std::vector<int>& weight) : tree_(weight.size(), 0) {
    const int n = static_cast<int>(weight.size()) - 1;
    for (int s = 1; s <= n; ++s) {
      tree_[s] += weight[s];
      const int up = s + (s & -s);
      if (up <= n) tree_[up] += tree_[s];
    }
  }
  std::int64_t Position(int s) const {
    std::int64_t n = 0;
    for (; s > 0; s -= s & -s) n += tree_[s];
    return n;
  }
  void Remove(int s, int rows) {
    for (; s < static_cast<int>(tree_.size()); s += s & -s) tree_[s] -= rows;
  }

 private:
  std::vector<std::int64_t> tree_;
};

bool IsSerialName(const std::string& name) { return IStartsWith(TrimView(name), "s."); }

bool IsBadSerial(const Tfieldrec& f) {
  int n = 0;
  const std::string v = Trim(f.value);
  return IsSerialName(f.Fieldname) && !v.empty() && !TryStrToInt(v, n);
}

// The serial number moved up by `by` rows, as that many single moves of an int write it (one
// that passes the least int goes on from the greatest).
void MoveSerialUp(Tfieldrec& f, std::int64_t by) {
  if (by <= 0 || Trim(f.value).empty()) return;
  const std::int64_t n = static_cast<std::int64_t>(StrToInt(Trim(f.value))) - by;
  f.value = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
}

// A row of the group frame holding records, or a run of rows between them holding none.
struct TSlot {
  int row = 0;      // the slot's last row as the list gave it
  int weight = 1;   // rows it stands for
  std::vector<Tfieldrec*> records;  // in list order
  const std::string* group = nullptr;  // the last group value among them
  bool badSerial = false;              // a serial number that is no integer
};

// Slots in rising order, the alive ones found from the back: the last alive one.
class TLastAlive {
 public:
  void Add(int s) { slots_.push_back(s); }
  int Last(const std::vector<bool>& removed) {
    while (!slots_.empty() && removed[slots_.back()]) slots_.pop_back();
    return slots_.empty() ? 0 : slots_.back();
  }

 private:
  std::vector<int> slots_;
};

}  // namespace

bool Tprintdocument::CollateGroupsInOnePass() {
  const int frame = groupframeno;
  std::unordered_set<std::string> summed(sumlist.begin(), sumlist.end());
  summed.insert(Avglist.begin(), Avglist.end());
  std::vector<Tfieldrec*> rows;  // the frame's records of positive rows, by row, in list order
  for (const auto& f : Fieldlist) {
    const bool group = IEquals(f->Fieldname, GroupFieldName);
    if (group && f->rowno > 0 && (f->FrameNo != frame || f->singular)) return false;
    if (f->FrameNo != frame) continue;
    // Values the walk reads while it moves rows: a group value or a serial number summed.
    const bool serial = IsSerialName(f->Fieldname);
    if ((group && serial) || ((group || serial) && summed.contains(LowerCase(f->Fieldname)))) return false;
    if (f->rowno > 0) rows.push_back(f.get());
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Tfieldrec* a, const Tfieldrec* b) { return a->rowno < b->rowno; });

  // Slot 0 unused. Rows without records become one slot per run, so a row number far beyond
  // the records costs nothing.
  std::vector<TSlot> slot(1);
  for (Tfieldrec* f : rows) {
    if (slot.back().row != f->rowno) {
      if (f->rowno - slot.back().row > 1) slot.push_back({f->rowno - 1, f->rowno - slot.back().row - 1, {}, nullptr, false});
      slot.push_back({f->rowno, 1, {}, nullptr, false});
    }
    slot.back().records.push_back(f);
    if (IEquals(f->Fieldname, GroupFieldName)) slot.back().group = &f->value;
    if (IsBadSerial(*f)) slot.back().badSerial = true;
  }
  const int slots = static_cast<int>(slot.size()) - 1;
  std::vector<int> weight(slot.size(), 0);
  for (int s = 1; s <= slots; ++s) weight[s] = slot[s].weight;

  TLastAlive lastGroup, lastBad;
  int lastGroupSlot = 0;
  for (int s = 1; s <= slots; ++s) {
    if (slot[s].group) {
      lastGroup.Add(s);
      lastGroupSlot = s;
    }
    if (slot[s].badSerial) lastBad.Add(s);
  }
  auto keyOf = [&](int s) { return slot[s].group ? UpperCase(*slot[s].group) : std::string(); };
  std::unordered_map<std::string, std::vector<int>> slotsOfKey;
  for (int s = 1; s <= lastGroupSlot; ++s) slotsOfKey[keyOf(s)].push_back(s);

  TAliveSlots alive(weight);
  std::vector<bool> removed(slot.size(), false);
  bool written = false;
  auto finish = [&] {
    written = true;
    for (int s = 1; s <= slots; ++s) {
      if (removed[s]) continue;
      const std::int64_t row = alive.Position(s);
      for (Tfieldrec* f : slot[s].records) {
        if (IsSerialName(f->Fieldname)) MoveSerialUp(*f, slot[s].row - row);
        f->rowno = static_cast<int>(row);
      }
    }
    FieldsChanged();
  };
  // Removing the last `count` rows of slot s, one at a time at the first of them: a serial number that is no integer in a
  // row below fails the walk's first move, which leaves the list as it stands then.
  auto removeRows = [&](int s, int count) {
    if (lastBad.Last(removed) > s) {
      const std::int64_t first = alive.Position(s) - count + 1;
      finish();
      RemoveGroupRow(frame, static_cast<int>(first));  // throws at the number
    }
    weight[s] -= count;
    alive.Remove(s, count);
    if (weight[s] > 0) return;
    const std::int64_t row = alive.Position(s) + 1;  // the row it stood on when removed
    for (Tfieldrec* f : slot[s].records) {
      if (IsSerialName(f->Fieldname)) MoveSerialUp(*f, slot[s].row - row);
      f->rowno = static_cast<int>(-row);
    }
    removed[s] = true;
  };
  try {
    for (int s = 1; s <= slots && s <= lastGroup.Last(removed); ++s) {
      if (removed[s]) continue;
      if (weight[s] > 1) removeRows(s, weight[s] - 1);  // a run of rows without a value: one is left
      const std::vector<int>& same = slotsOfKey[keyOf(s)];
      std::unordered_map<std::string, Tfieldrec*> targets;  // the slot's first record of each name
      for (Tfieldrec* f : slot[s].records) targets.try_emplace(f->Fieldname, f);
      for (int m : same) {
        if (m <= s || removed[m]) continue;
        if (m > lastGroup.Last(removed)) break;
        for (Tfieldrec* f : slot[m].records) {
          if (!summed.contains(LowerCase(f->Fieldname))) continue;
          const auto target = targets.find(f->Fieldname);
          if (target != targets.end()) AddGroupRowValue(*target->second, *f);
        }
        removeRows(m, weight[m]);
      }
    }
  } catch (...) {
    if (!written) finish();  // the rows as the walk leaves them where the sum failed
    throw;
  }
  finish();
  return true;
}

}  // namespace qrv
