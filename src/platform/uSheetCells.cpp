#include "platform/uSheetCells.h"
#include "platform/uWorkbook.h"

#include <algorithm>

#include <fmt/format.h>

namespace qrv {

void TSheetCells::Finish() {
  auto before = [](const TSheetCell& a, const TSheetCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
  size_t kept = 0;  // a position given twice keeps its last value
  for (size_t i = 0; i < cells.size(); ++i) {
    if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col) --kept;
    if (kept != i) cells[kept] = std::move(cells[i]);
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
