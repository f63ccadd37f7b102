/*
 * Keeps the cell texts as rows of equal length, with widths and heights beside them. Writing
 * access and SetRowHeight enlarge the grid on demand, while reading never changes it.
 */
#include "platform/uStringGrid.h"

#include <algorithm>

namespace qrv {

void TStringGrid::SetColCount(int n) {
  colCount_ = std::max(n, 0);
  ColWidths.resize(colCount_, DefaultColWidth);
  for (auto& row : rows_) row.resize(colCount_);
}

void TStringGrid::SetRowCount(int n) {
  rowCount_ = std::max(n, 0);
  // New rows start at the current column count, so every row stays colCount_ long and the const
  // Cells can index unchecked.
  rows_.resize(rowCount_, std::vector<std::string>(colCount_));
  rowHeights_.resize(rowCount_, 0);
}

int TStringGrid::ColWidth(int c) const {
  return c >= 0 && c < static_cast<int>(ColWidths.size()) ? ColWidths[c] : DefaultColWidth;
}

int TStringGrid::RowHeight(int r) const {
  return r >= 0 && r < static_cast<int>(rowHeights_.size()) && rowHeights_[r] > 0 ? rowHeights_[r]
                                                                                   : DefaultRowHeight;
}

void TStringGrid::SetRowHeight(int r, int height) {
  if (r < 0) return;
  if (r >= rowCount_) SetRowCount(r + 1);
  rowHeights_[r] = height;
}

std::string& TStringGrid::Cells(int col, int row) {
  // Growth may move the strings, so a reference from an earlier call must not be kept across it.
  if (col >= colCount_) SetColCount(col + 1);
  if (row >= rowCount_) SetRowCount(row + 1);
  return rows_.at(row).at(col);
}

bool TStringGrid::SelectCell(int col, int row) {
  // Without a handler the move is allowed.
  bool can = true;
  if (OnSelectCell) OnSelectCell(col, row, can);
  if (!can) return false;
  Col = col;
  Row = row;
  return true;
}

const std::string& TStringGrid::Cells(int col, int row) const {
  static const std::string empty;
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return empty;
  return rows_[row][col];
}

}  // namespace qrv
