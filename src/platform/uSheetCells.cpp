#include "platform/uSheetCells.h"
#include "platform/uWorkbook.h"

#include <algorithm>

#include <fmt/format.h>

namespace qrv {

TSheetTexts::Id TSheetTexts::Add(std::string_view text) {
  if (ends_.size() >= UINT32_MAX) throw EFileLimit("A worksheet holds more than 4294967295 texts");
  // a text of the buffer itself is copied first: appending may move the buffer
  if (!text.empty() && text.data() >= pool_.data() && text.data() < pool_.data() + pool_.size())
    return Add(std::string(text));
  pool_.append(text);
  ends_.push_back(pool_.size());
  return static_cast<Id>(ends_.size() - 1);
}

std::string_view TSheetTexts::operator[](Id id) const {
  const std::uint64_t begin = id == 0 ? 0 : ends_[id - 1];
  return std::string_view(pool_).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(ends_[id] - begin));
}

TSheetCells::TSheetCells(std::string workbook, const TFileLimits& limits)
    : workbook_(std::move(workbook)), limits_(limits) {}

TSheetTexts::Id TSheetCells::AddText(std::string_view text) {
  const TSheetTexts::Id id = texts.Add(text);
  CheckHeld();
  return id;
}

void TSheetCells::AddCell(long row, long col, TSheetTexts::Id text) {
  csvBytes_ += texts[text].size() + 1;  // the text and its separator
  CheckTextBytes(0);
  cells.push_back({row, col, text});
  CheckHeld();
}

void TSheetCells::AddCell(long row, long col, std::string_view text) {
  CheckTextBytes(text.size());
  AddCell(row, col, texts.Add(text));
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
  const std::uint64_t held = texts.HeldBytes() + cells.capacity() * sizeof(TSheetCell) + pending;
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
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
  size_t kept = 0;  // a position given twice keeps its last value
  for (size_t i = 0; i < cells.size(); ++i) {
    if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col) --kept;
    if (kept != i) cells[kept] = cells[i];
    ++kept;
  }
  cells.resize(kept);
  for (const TSheetCell& c : cells) {
    rows = std::max(rows, c.row);
    cols = std::max(cols, c.col);
  }
}

void FailWorkbook(const std::string& workbook, const std::string& reason) {
  throw EWorkbookError(fmt::format("Cannot read workbook '{}': {}", workbook, reason));
}

}  // namespace qrv
