#pragma once
// Storage of a grid field's "row=value" entries by position, made for walks that delete or
// insert as they go: the entries sit in one array with a gap at the place last changed, so a
// walk deleting or inserting at places that move steadily (forward, backward, or at one place)
// moves each entry a bounded number of times instead of shifting the whole tail per change.
// Adding a number to the rows of every entry from a place on (the renumbering after a delete
// or an insert) costs nothing beyond moving the gap there: the entries past the gap keep their
// rows relative to one shared offset.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qrv {

template <class T>
class TRowSlots {
 public:
  int Count() const { return static_cast<int>(rows_.size() - GapSize()); }
  int Row(int pos) const {
    const std::size_t at = Physical(pos);
    return at < gapEnd_ ? rows_[at] : rows_[at] + tailShift_;
  }
  const T& Value(int pos) const { return values_[Physical(pos)]; }
  T& Value(int pos) { return values_[Physical(pos)]; }

  void SetRow(int pos, int row) {
    const std::size_t at = Physical(pos);
    rows_[at] = at < gapEnd_ ? row : row - tailShift_;
  }
  void Append(int row, T v) {
    if (gapEnd_ == rows_.size()) {
      // No entry past the gap: the gap is the spare room at the end.
      Put(row, std::move(v));
      return;
    }
    rows_.push_back(row - tailShift_);
    values_.push_back(std::move(v));
  }
  void Insert(int pos, int row, T v) {
    if (pos < 0 || pos > Count()) throw std::out_of_range("List index out of bounds");
    MoveGap(static_cast<std::size_t>(pos));
    Put(row, std::move(v));
  }
  void Delete(int pos) {
    if (pos < 0 || pos >= Count()) throw std::out_of_range("List index out of bounds");
    MoveGap(static_cast<std::size_t>(pos));
    values_[gapEnd_] = T();
    ++gapEnd_;
  }
  // Every entry from `pos` on gets `delta` added to its row.
  void ShiftRowsFrom(int pos, int delta) {
    if (pos < 0 || pos > Count()) throw std::out_of_range("List index out of bounds");
    MoveGap(static_cast<std::size_t>(pos));
    tailShift_ += delta;
  }
  void Clear() {
    rows_.clear();
    values_.clear();
    gapBegin_ = gapEnd_ = 0;
    tailShift_ = 0;
  }

 private:
  std::size_t GapSize() const { return gapEnd_ - gapBegin_; }
  std::size_t Physical(int pos) const {
    if (pos < 0 || pos >= Count()) throw std::out_of_range("List index out of bounds");
    const auto p = static_cast<std::size_t>(pos);
    return p < gapBegin_ ? p : p + GapSize();
  }
  // The gap moved to begin at logical place `pos`; the entries it passes change side.
  void MoveGap(std::size_t pos) {
    while (gapBegin_ > pos) {
      --gapBegin_;
      --gapEnd_;
      rows_[gapEnd_] = rows_[gapBegin_] - tailShift_;
      values_[gapEnd_] = std::move(values_[gapBegin_]);
    }
    while (gapBegin_ < pos) {
      rows_[gapBegin_] = rows_[gapEnd_] + tailShift_;
      values_[gapBegin_] = std::move(values_[gapEnd_]);
      ++gapBegin_;
      ++gapEnd_;
    }
  }
  // One entry put at the gap's start; a full gap grows to the size of the list first.
  void Put(int row, T v) {
    if (GapSize() == 0) Grow();
    rows_[gapBegin_] = row;
    values_[gapBegin_] = std::move(v);
    ++gapBegin_;
  }
  void Grow() {
    const std::size_t tail = rows_.size() - gapEnd_;
    const std::size_t room = std::max<std::size_t>(16, rows_.size());
    rows_.resize(rows_.size() + room);
    values_.resize(values_.size() + room);
    for (std::size_t k = 0; k < tail; ++k) {
      const std::size_t from = rows_.size() - room - 1 - k, to = rows_.size() - 1 - k;
      rows_[to] = rows_[from];
      values_[to] = std::move(values_[from]);
    }
    gapEnd_ += room;
  }

  std::vector<int> rows_;  // before the gap: the row; past it: the row less tailShift_
  std::vector<T> values_;
  std::size_t gapBegin_ = 0, gapEnd_ = 0;
  int tailShift_ = 0;
};

}  // namespace qrv
