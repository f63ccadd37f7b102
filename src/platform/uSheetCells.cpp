/*
 * Collects a worksheet's cells and texts under two running limits and orders the cells for the
 * csv. Text goes into one pool, whole or piece by piece as an open tail that Close turns into a
 * numbered text, and cells refer to it by that number. TSheetCells checks growth of the pool and
 * the cell list against the memory limit before it happens. Finish comes after the last cell,
 * since it sorts, drops repeated positions and sets the extent.
 */
#include "platform/uSheetCells.h"
#include "platform/uNumberFormat.h"
#include "platform/uWorkbook.h"

#include <algorithm>

#include <fmt/format.h>

namespace qrv {

TSheetTexts::Id TSheetTexts::Add(std::string_view text) {
  // a text of the buffer itself is copied first: appending may move the buffer
  if (!text.empty() && text.data() >= pool_.data() && text.data() < pool_.data() + pool_.size())
    return Add(std::string(text));
  AppendOpen(text);
  return Close();
}

std::uint64_t TSheetTexts::HeldAfter(std::uint64_t bytes) const {
  // With capacity 100, 90 bytes used and 20 more to come, the pool is counted at 200, not 110.
  const std::uint64_t pool = GrownCapacity(pool_.capacity(), static_cast<std::size_t>(pool_.size() + bytes));
  const std::uint64_t ends = GrownCapacity(ends_.capacity(), ends_.size() + 1);
  return pool + ends * sizeof(std::uint64_t);
}

// The buffer grows by the capacity HeldAfter counted, never by more.
void TSheetTexts::AppendOpen(std::string_view piece) {
  pool_.reserve(GrownCapacity(pool_.capacity(), pool_.size() + piece.size()));
  pool_.append(piece);
}

std::string_view TSheetTexts::OpenText() const { return std::string_view(pool_).substr(OpenStart()); }

void TSheetTexts::KeepOpen(std::size_t bytes) { pool_.resize(OpenStart() + bytes); }

TSheetTexts::Id TSheetTexts::Close() {
  if (ends_.size() >= UINT32_MAX) throw EFileLimit("A worksheet holds more than 4294967295 texts");
  ends_.reserve(GrownCapacity(ends_.capacity(), ends_.size() + 1));
  ends_.push_back(pool_.size());
  return static_cast<Id>(ends_.size() - 1);
}

std::string_view TSheetTexts::operator[](Id id) const {
  // A text begins where the one before it ends: with ends 3, 3, 8, text 1 is empty and text 2 is
  // bytes 3 to 7.
  const std::uint64_t begin = id == 0 ? 0 : ends_[id - 1];
  return std::string_view(pool_).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(ends_[id] - begin));
}

TSheetCells::TSheetCells(std::string workbook, const TFileLimits& limits)
    : workbook_(std::move(workbook)), limits_(limits) {}

TSheetTexts::Id TSheetCells::AddText(std::string_view text) {
  // CheckHeld adds what is already held, so only the growth is passed; it is 0 while the spare
  // capacity suffices.
  CheckHeld(texts_.HeldAfter(text.size()) - texts_.HeldBytes());
  return texts_.Add(text);
}

void TSheetCells::AppendText(std::string_view piece) {
  CheckHeld(texts_.HeldAfter(piece.size()) - texts_.HeldBytes());
  texts_.AppendOpen(piece);
}

TSheetTexts::Id TSheetCells::CloseText() {
  if (texts_.CloseGrows()) CheckHeld(texts_.HeldAfter(0) - texts_.HeldBytes());
  return texts_.Close();
}

void TSheetCells::AddCell(long row, long col, TSheetTexts::Id text) {
  // Counted per cell, not per text: a shared text of 5 bytes shown by 3 cells adds 18 bytes.
  csvBytes_ += texts_[text].size() + 1;  // the text and its separator
  CheckTextBytes(0);
  if (cells_.size() == cells_.capacity()) {
    // The first growth makes room for 16 cells, later ones double it.
    const std::size_t next = GrownCapacity(cells_.capacity(), std::max<std::size_t>(cells_.size() + 1, 16));
    CheckHeld((next - cells_.capacity()) * sizeof(TSheetCell));
    cells_.reserve(next);
  }
  cells_.push_back({row, col, text});
}

void TSheetCells::AddCell(long row, long col, std::string_view text) {
  // Checked before the text is stored; the call below then counts it with its separator.
  CheckTextBytes(text.size());
  AddCell(row, col, AddText(text));
}

void TSheetCells::AddCell(long row, long col, const TNumberFormat& format, std::string_view text) {
  if (format.ShowsTextUnchanged()) return AddCell(row, col, text);
  // the shown text is made, then copied into the texts
  const std::uint64_t shown = format.ShownTextBytes(text.size());
  CheckTextBytes(shown);
  // The shown text and its copy in the pool exist at the same time, so both are counted.
  CheckHeld(shown + texts_.HeldAfter(shown) - texts_.HeldBytes());
  AddCell(row, col, std::string_view(format.ShowText(text)));
}

void TSheetCells::AddOpenCell(long row, long col, const TNumberFormat& format) {
  if (format.ShowsTextUnchanged()) return AddCell(row, col, CloseText());
  const std::uint64_t shown = format.ShownTextBytes(texts_.OpenText().size());
  CheckTextBytes(shown);
  CheckHeld(shown);
  const std::string text = format.ShowText(texts_.OpenText());
  // The open bytes must go before the shown text is added, or Close would join both into one text.
  // The view into them is no longer needed, as ShowText's result is a string of its own.
  texts_.KeepOpen(0);
  AddCell(row, col, std::string_view(text));
}

void TSheetCells::Charge(std::uint64_t bytes) {
  // Checked first, so a failure leaves charged_ as it was.
  CheckHeld(bytes);
  charged_ += bytes;
}

void TSheetCells::Append(std::string& buffer, std::string_view piece) {
  const std::size_t next = GrownCapacity(buffer.capacity(), buffer.size() + piece.size());
  if (next != buffer.capacity()) {
    Charge(next - buffer.capacity());
    buffer.reserve(next);
  }
  buffer.append(piece);
}

// Both checks run for every cell and text: the message is made only when a limit is passed.
void TSheetCells::CheckTextBytes(std::uint64_t pending) const {
  if (csvBytes_ + pending <= limits_.MaxCsvBytes) return;
  try {
    CheckFileLimit(csvBytes_ + pending, limits_.MaxCsvBytes, "maxcsvbytes", "The csv of " + workbook_,
                   "bytes or more");
  } catch (const EFileLimit& e) {
    FailWorkbook(workbook_, e.what());
  }
}

void TSheetCells::CheckHeld(std::uint64_t pending) const {
  // Texts and cells count by capacity, so unused room is included; reaching the limit exactly
  // still passes.
  const std::uint64_t held = texts_.HeldBytes() + cells_.capacity() * sizeof(TSheetCell) + charged_ + pending;
  if (held <= limits_.MaxSheetBytes) return;
  try {
    CheckFileLimit(held, limits_.MaxSheetBytes, "maxsheetbytes", "The worksheet of " + workbook_,
                   "bytes of memory or more");
  } catch (const EFileLimit& e) {
    FailWorkbook(workbook_, e.what());
  }
}

void TSheetCells::Finish() {
  auto before = [](const TSheetCell& a, const TSheetCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // Cells that arrived in order need neither the sort nor its buffer.
  if (!std::is_sorted(cells_.begin(), cells_.end(), before)) {
    CheckHeld(cells_.size() * sizeof(TSheetCell));  // the sort's buffer
    // The sort must be stable: cells of one position stay in the order they were added, which lets
    // the last one win below.
    std::stable_sort(cells_.begin(), cells_.end(), before);
  }
  size_t kept = 0;  // a position given twice keeps its last value
  for (size_t i = 0; i < cells_.size(); ++i) {
    // Stepping back makes the later cell overwrite the earlier: (1,1) a, (1,1) b, (1,2) c becomes
    // b, c with kept at 2.
    if (kept > 0 && cells_[kept - 1].row == cells_[i].row && cells_[kept - 1].col == cells_[i].col) --kept;
    if (kept != i) cells_[kept] = cells_[i];
    ++kept;
  }
  cells_.resize(kept);
  // Columns need the full scan, since the last cell in order has the highest row but not always
  // the highest column. Without cells the extent stays 0 by 0.
  for (const TSheetCell& c : cells_) {
    rows_ = std::max(rows_, c.row);
    cols_ = std::max(cols_, c.col);
  }
}

const TNumberFormat& TSheetFormats::Of(int id) {
  if (auto it = parsed_.find(id); it != parsed_.end()) return it->second;
  TNumberFormat format(id < 0 ? "General" : ResolveFormatCode(id, codes_, shortDateFormat_));
  sheet_.Charge(kTreeNodeBytes + sizeof(std::pair<const int, TNumberFormat>) + format.HeldBytes());
  // Map nodes do not move, so a reference returned earlier stays valid as more formats are added.
  return parsed_.emplace(id, std::move(format)).first->second;
}

void FailWorkbook(const std::string& workbook, const std::string& reason) {
  throw EWorkbookError(fmt::format("Cannot read workbook '{}': {}", workbook, reason));
}

}  // namespace qrv
