// Collating the rows of a group column in one pass: the result of CollateGroups' pairwise walk
// (each row compared with every later one, a merged row removed and the rows below moved up)
// for the lists where each row's group value stays what it was, which are all the lists a
// print produces. Rows are slots that keep their records; a removed slot's place is counted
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

// Alive slots 1..n; Position(s): the row slot s stands on, that is the alive slots up to it.
class TAliveSlots {
 public:
  explicit TAliveSlots(int n) : tree_(static_cast<std::size_t>(n) + 1, 0) {
    for (int s = 1; s <= n; ++s) {
      tree_[s] += 1;
      const int up = s + (s & -s);
      if (up <= n) tree_[up] += tree_[s];
    }
  }
  int Position(int s) const {
    int n = 0;
    for (; s > 0; s -= s & -s) n += tree_[s];
    return n;
  }
  void Remove(int s) {
    for (; s < static_cast<int>(tree_.size()); s += s & -s) --tree_[s];
  }

 private:
  std::vector<int> tree_;
};

bool IsSerialName(const std::string& name) { return LowerCase(Trim(name)).starts_with("s."); }

// The serial number moved up by `by` rows, as that many single moves write it.
void MoveSerialUp(Tfieldrec& f, int by) {
  if (by > 0 && !Trim(f.value).empty()) f.value = std::to_string(StrToInt(Trim(f.value)) - by);
}

}  // namespace

bool Tprintdocument::CollateGroupsInOnePass() {
  const int frame = groupframeno;
  std::unordered_set<std::string> summed(sumlist.begin(), sumlist.end());
  summed.insert(Avglist.begin(), Avglist.end());
  // A slot per row of the frame, up to its highest; a list with rows far beyond its records
  // is left to the pairwise walk.
  int slots = 0;
  std::size_t records = 0;
  for (const auto& f : Fieldlist) {
    const bool group = IEquals(f->Fieldname, GroupFieldName);
    if (group && f->rowno > 0 && (f->FrameNo != frame || f->singular)) return false;
    if (f->FrameNo != frame) continue;
    const std::string lower = LowerCase(f->Fieldname);
    // Values the walk reads while it moves rows: a group value or a serial number summed,
    // a serial number that is no integer or too near the least one.
    if (group && (summed.contains(lower) || IsSerialName(f->Fieldname))) return false;
    if (IsSerialName(f->Fieldname)) {
      int n = 0;
      if (summed.contains(lower)) return false;
      if (!Trim(f->value).empty() && (!TryStrToInt(Trim(f->value), n) || n < INT_MIN / 2)) return false;
    }
    if (f->rowno > 0) {
      slots = std::max(slots, f->rowno);
      ++records;
    }
  }
  if (static_cast<std::size_t>(slots) > 4 * records + 16) return false;

  std::vector<std::vector<Tfieldrec*>> rowRecords(static_cast<std::size_t>(slots) + 1);
  std::vector<const std::string*> groupValue(static_cast<std::size_t>(slots) + 1, nullptr);
  for (const auto& f : Fieldlist) {
    if (f->FrameNo != frame || f->rowno <= 0) continue;
    rowRecords[f->rowno].push_back(f.get());
    if (IEquals(f->Fieldname, GroupFieldName)) groupValue[f->rowno] = &f->value;
  }
  std::vector<int> groupSlots;  // slots holding a group value, rising
  std::unordered_map<std::string, std::vector<int>> slotsOfKey;
  for (int s = 1; s <= slots; ++s) {
    if (groupValue[s]) groupSlots.push_back(s);
  }
  const int lastGroupSlot = groupSlots.empty() ? 0 : groupSlots.back();
  for (int s = 1; s <= lastGroupSlot; ++s)
    slotsOfKey[groupValue[s] ? UpperCase(*groupValue[s]) : std::string()].push_back(s);

  TAliveSlots alive(slots);
  std::vector<bool> removed(static_cast<std::size_t>(slots) + 1, false);
  std::size_t lastGroup = groupSlots.size();  // groupSlots[lastGroup - 1]: the last alive one
  auto finish = [&] {
    for (int s = 1; s <= slots; ++s) {
      if (removed[s]) continue;
      const int row = alive.Position(s);
      for (Tfieldrec* f : rowRecords[s]) {
        if (IsSerialName(f->Fieldname)) MoveSerialUp(*f, s - row);
        f->rowno = row;
      }
    }
    FieldsChanged();
  };
  try {
    for (int s = 1; s <= slots && lastGroup > 0 && s <= groupSlots[lastGroup - 1]; ++s) {
      if (removed[s]) continue;
      const std::vector<int>& same = slotsOfKey[groupValue[s] ? UpperCase(*groupValue[s]) : std::string()];
      std::unordered_map<std::string, Tfieldrec*> targets;  // the slot's first record of each name
      for (Tfieldrec* f : rowRecords[s]) targets.try_emplace(f->Fieldname, f);
      for (int m : same) {
        if (m <= s) continue;
        if (lastGroup == 0 || m > groupSlots[lastGroup - 1]) break;
        const int row = alive.Position(m);
        for (Tfieldrec* f : rowRecords[m]) {
          if (!summed.contains(LowerCase(f->Fieldname))) continue;
          const auto target = targets.find(f->Fieldname);
          if (target != targets.end()) AddGroupRowValue(*target->second, *f);
        }
        for (Tfieldrec* f : rowRecords[m]) {
          if (IsSerialName(f->Fieldname)) MoveSerialUp(*f, m - row);
          f->rowno = -row;
        }
        removed[m] = true;
        alive.Remove(m);
        while (lastGroup > 0 && removed[groupSlots[lastGroup - 1]]) --lastGroup;
      }
    }
  } catch (...) {
    finish();  // the rows as the walk leaves them where the sum failed
    throw;
  }
  finish();
  return true;
}

}  // namespace qrv
