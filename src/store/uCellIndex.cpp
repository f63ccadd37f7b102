#include "store/uCellIndex.h"

#include <algorithm>
#include <atomic>

#include "platform/uText.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

std::string NameRowKey(std::string_view name, int row) {
  std::string k = LowerCase(name);
  k += '\x1f';
  k += std::to_string(row);
  return k;
}

uint64_t FrameRowKey(int frame, int row) {
  return static_cast<uint64_t>(static_cast<uint32_t>(frame)) << 32 | static_cast<uint32_t>(row);
}

std::string ValueFiling(const std::string& name, const std::string& key, int frame) {
  return name + '\x1f' + key + '\x1f' + std::to_string(frame);
}

std::string ParentFiling(const std::string& name, const std::string& key, int parent) {
  return name + '\x1f' + key + '\x1f' + std::to_string(parent);
}

std::string WithRow(const std::string& filing, int row) { return filing + '\x1f' + std::to_string(row); }

void Count(std::unordered_map<std::string, int>& counts, const std::string& key, int by) {
  const auto it = counts.try_emplace(key, 0).first;
  if ((it->second += by) == 0) counts.erase(it);
}

bool Deleted(const TFieldRec& c) { return c.RowNo == -1; }

void Unlist(std::vector<int>& positions, int pos) {
  const auto it = std::lower_bound(positions.begin(), positions.end(), pos);
  if (it != positions.end() && *it == pos) positions.erase(it);
}

}  // namespace

std::string TCellIndex::NameKey(std::string_view name) { return LowerCase(TrimView(name)); }

std::string TCellIndex::ValueKey(std::string_view value) { return LowerCase(TrimView(value)); }

void TCellIndex::Drop() { *this = TCellIndex(); }

// After a drop the first questions are answered by a pass over the cells, as cheap as a pass
// per question always was; only a list asked more often than that between two drops is filed.
// So a store that moves rows between single questions (a trim of many rows, each delete
// looking up the row's record id) pays no rebuild per move, and a walk of many questions pays
// one rebuild.
bool TCellIndex::Scanning(const TCells& cells) {
  if (taken_ > 0 || valuesTaken_ > 0) return false;
  return ++scans_ <= kScansBeforeFiling && !cells.empty();
}

template <class Match>
int TCellIndex::FirstWhere(const TCells& cells, Match match) {
  for (size_t i = 0; i < cells.size(); ++i)
    if (match(*cells[i])) return static_cast<int>(i);
  return -1;
}

// A list shorter than what was filed lost cells without a Drop: it is filed again whole.
void TCellIndex::CatchUp(const TCells& cells) {
  if (cells.size() < taken_ || cells.size() < valuesTaken_) Drop();
  for (; taken_ < cells.size(); ++taken_) Take(*cells[taken_], static_cast<int>(taken_));
}

// The values are filed only once a question by value is asked: a walk without such a check
// never pays for them.
void TCellIndex::CatchUpValues(const TCells& cells) {
  CatchUp(cells);
  for (; valuesTaken_ < cells.size(); ++valuesTaken_)
    FileValue(*cells[valuesTaken_], static_cast<int>(valuesTaken_));
}

int TCellIndex::TPositions::First(const TCells& cells) {
  while (head < at.size() && TakenOut(*cells[static_cast<size_t>(at[head])])) ++head;
  return head < at.size() ? at[head] : -1;
}

void TCellIndex::Take(const TFieldRec& c, int pos) {
  if (TakenOut(c)) return;
  byNameRow_[NameRowKey(c.FieldName, c.RowNo)].push_back(pos);
  if (c.fld) {
    ++byFieldRow_[c.fld].try_emplace(c.RowNo, TFirstAtRow{pos, 0}).first->second.count;
    TFieldCells& of = ofField_[c.fld];
    of.at.push_back(pos);
    if (c.RowNo >= 0) ++of.live;
  }
  std::map<int, int>& rows = cellsOfFrameRow_[c.FrameNo];
  if (!rows.empty() && std::prev(rows.end())->first == c.RowNo)
    ++std::prev(rows.end())->second;
  else
    ++rows[c.RowNo];
  if (!c.TableName.empty()) tableCellsOfRow_[FrameRowKey(c.FrameNo, c.RowNo)].at.push_back(pos);
}

void TCellIndex::FileValue(const TFieldRec& c, int pos) {
  if (Deleted(c) || TakenOut(c)) return;
  const std::string name = NameKey(c.FieldName), key = ValueKey(c.Value);
  TValueEntry e{pos, ValueFiling(name, key, c.FrameNo), ParentFiling(name, key, c.ParentRowNo), {}};
  e.byParentRow = WithRow(e.byParent, c.RowNo);
  byValue_[e.byValue].insert(pos);
  Count(byParentValue_, e.byParent, 1);
  Count(byParentValueRow_, e.byParentRow, 1);
  filed_[&c] = std::move(e);
}

void TCellIndex::UnfileValue(const TFieldRec& c) {
  const auto it = filed_.find(&c);
  if (it == filed_.end()) return;
  const TValueEntry& e = it->second;
  const auto set = byValue_.find(e.byValue);
  if (set != byValue_.end()) {
    set->second.erase(e.pos);
    if (set->second.empty()) byValue_.erase(set);
  }
  Count(byParentValue_, e.byParent, -1);
  Count(byParentValueRow_, e.byParentRow, -1);
  filed_.erase(it);
}

uint64_t TCellIndex::NextEpoch() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// The log is kept to a few times what the store holds, so a reader that starts again after the
// cap pays one pass per that many writes.
void TCellIndex::LogWrite(const TFieldRec& cell) {
  const size_t cap = std::max<size_t>(size_t{1} << 16, 4 * std::max(taken_, valuesTaken_));
  if (written_.size() >= cap) {
    written_.clear();
    epoch_ = NextEpoch();
  }
  written_.push_back({&cell, cell.RowNo});
}

void TCellIndex::CellWritten(const TFieldRec& cell) {
  LogWrite(cell);
  const auto it = filed_.find(&cell);
  if (it == filed_.end()) return;  // not filed yet: taken in with its value when caught up
  const int pos = it->second.pos;
  UnfileValue(cell);
  FileValue(cell, pos);
}

// Each filing of the cell is undone where it stands; the first cell of its field and row is
// looked for among the cells of its name at the row, and only when the field has a cell there
// under another name (none that the store makes) is the index dropped.
void TCellIndex::CellTakenOut(const TCells& cells, int pos) {
  const TFieldRec& c = *cells[static_cast<size_t>(pos)];
  LogWrite(c);  // a reader keeping values reads the cell's row again (TakenOut tells it why)
  UnfileValue(c);
  if (static_cast<size_t>(pos) >= taken_) return;  // not filed yet: skipped when taken in
  const auto named = byNameRow_.find(NameRowKey(c.FieldName, c.RowNo));
  if (named != byNameRow_.end()) Unlist(named->second, pos);
  if (c.fld) {
    auto& rows = byFieldRow_[c.fld];
    const auto at = rows.find(c.RowNo);
    if (at != rows.end() && --at->second.count == 0) {
      rows.erase(at);
    } else if (at != rows.end() && at->second.pos == pos) {
      int next = -1, sameName = 0;
      if (named != byNameRow_.end())
        for (int i : named->second)
          if (cells[static_cast<size_t>(i)]->fld == c.fld && sameName++ == 0) next = i;
      if (sameName < at->second.count) {
        Drop();
        return;
      }
      at->second.pos = next;
    }
    TFieldCells& of = ofField_[c.fld];
    if (c.RowNo >= 0) --of.live;
  }
  if (named != byNameRow_.end() && named->second.empty()) byNameRow_.erase(named);
  const auto frame = cellsOfFrameRow_.find(c.FrameNo);
  if (frame != cellsOfFrameRow_.end()) {
    const auto row = frame->second.find(c.RowNo);
    if (row != frame->second.end() && --row->second == 0) frame->second.erase(row);
  }
  // The table cells of the row skip it when asked (TPositions::First).
}

int TCellIndex::First(const TCells& cells, std::string_view name, int row) {
  const std::vector<int>& all = AllAt(cells, name, row);
  return all.empty() ? -1 : all.front();
}

const std::vector<int>& TCellIndex::AllAt(const TCells& cells, std::string_view name, int row) {
  static const std::vector<int> none;
  if (Scanning(cells)) {
    scanned_.clear();
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i]->RowNo == row && IEquals(cells[i]->FieldName, name)) scanned_.push_back(static_cast<int>(i));
    return scanned_;
  }
  CatchUp(cells);
  const auto it = byNameRow_.find(NameRowKey(name, row));
  return it == byNameRow_.end() ? none : it->second;
}

int TCellIndex::FirstOfField(const TCells& cells, const TFld* f, int row) {
  if (Scanning(cells)) return FirstWhere(cells, [&](const TFieldRec& c) { return c.fld == f && c.RowNo == row; });
  CatchUp(cells);
  const auto rows = byFieldRow_.find(f);
  if (rows == byFieldRow_.end()) return -1;
  const auto it = rows->second.find(row);
  return it == rows->second.end() ? -1 : it->second.pos;
}

int TCellIndex::FirstOfField(const TCells& cells, const TFld* f) {
  if (Scanning(cells)) return FirstWhere(cells, [&](const TFieldRec& c) { return c.fld == f && !TakenOut(c); });
  CatchUp(cells);
  const auto it = ofField_.find(f);
  return it == ofField_.end() ? -1 : it->second.First(cells);
}

int TCellIndex::LiveCellsOfField(const TCells& cells, const TFld* f) {
  if (Scanning(cells)) {
    int live = 0;
    for (const auto& c : cells) live += c->fld == f && c->RowNo >= 0;
    return live;
  }
  CatchUp(cells);
  const auto it = ofField_.find(f);
  return it == ofField_.end() ? 0 : it->second.live;
}

int TCellIndex::HighestRow(const TCells& cells, int frame) {
  if (Scanning(cells)) {
    int highest = 0;
    for (const auto& c : cells)
      if (c->FrameNo == frame) highest = std::max(highest, c->RowNo);
    return highest;
  }
  CatchUp(cells);
  const auto it = cellsOfFrameRow_.find(frame);
  return it == cellsOfFrameRow_.end() || it->second.empty() ? 0 : std::max(0, std::prev(it->second.end())->first);
}

int TCellIndex::FirstOfTableRow(const TCells& cells, int frame, int row) {
  if (Scanning(cells))
    return FirstWhere(cells, [&](const TFieldRec& c) {
      return c.FrameNo == frame && c.RowNo == row && !c.TableName.empty();
    });
  CatchUp(cells);
  const auto it = tableCellsOfRow_.find(FrameRowKey(frame, row));
  return it == tableCellsOfRow_.end() ? -1 : it->second.First(cells);
}

bool TCellIndex::OtherRowHolds(const TCells& cells, const std::string& name, const std::string& key, int row,
                               int parent) {
  if (Scanning(cells))
    return FirstWhere(cells, [&](const TFieldRec& c) {
             return !Deleted(c) && c.RowNo != row && c.ParentRowNo == parent && NameKey(c.FieldName) == name &&
                    ValueKey(c.Value) == key;
           }) >= 0;
  CatchUpValues(cells);
  const std::string filing = ParentFiling(name, key, parent);
  const auto all = byParentValue_.find(filing);
  if (all == byParentValue_.end()) return false;
  const auto mine = byParentValueRow_.find(WithRow(filing, row));
  return all->second > (mine == byParentValueRow_.end() ? 0 : mine->second);
}

int TCellIndex::FirstHolding(const TCells& cells, const std::string& name, int frame, const std::string& key) {
  if (Scanning(cells))
    return FirstWhere(cells, [&](const TFieldRec& c) {
      return !Deleted(c) && c.FrameNo == frame && NameKey(c.FieldName) == name && ValueKey(c.Value) == key;
    });
  CatchUpValues(cells);
  const auto it = byValue_.find(ValueFiling(name, key, frame));
  return it == byValue_.end() ? -1 : *it->second.begin();
}

}  // namespace qrv
