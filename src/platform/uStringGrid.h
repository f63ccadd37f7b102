#pragma once
// The string grid that stands wherever a form used a grid control: a plain data model.

#include <functional>
#include <string>
#include <vector>

#include "platform/uColors.h"

namespace qrv {

// A plain string grid: cells by column and row, fixed rows, column widths (-1 hides one).
struct TStringGrid {
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  void SetColCount(int n);
  void SetRowCount(int n);
  // Grows the grid when the cell lies outside it.
  std::string& Cells(int col, int row);
  // "" outside the grid.
  const std::string& Cells(int col, int row) const;

  int FixedRows = 0;
  std::vector<int> ColWidths;  // one per column
  // The width of column c; a column past the last answers DefaultColWidth.
  int ColWidth(int c) const;
  // The height of row r: its own when set, else DefaultRowHeight.
  int RowHeight(int r) const;
  void SetRowHeight(int r, int height);
  int DefaultColWidth = 64;
  std::string FontName = "Tahoma";  // the font of the grid's cells

  // The current cell.
  int Col = 0;
  int Row = 0;
  int DefaultRowHeight = 24;
  TColor FixedColor = static_cast<TColor>(0xFF00000Fu);  // clBtnFace
  // Lines drawn between the cells of the fixed and of the other rows and columns.
  bool FixedVertLine = true, FixedHorzLine = true, VertLine = true, HorzLine = true;
  // Asked before a cell becomes current; clearing CanSelect keeps the current cell.
  std::function<void(int col, int row, bool& CanSelect)> OnSelectCell;
  // Moves the current cell unless OnSelectCell refuses; true when it moved.
  bool SelectCell(int col, int row);

 private:
  int colCount_ = 0;
  int rowCount_ = 0;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> rowHeights_;  // 0: the default
};

}  // namespace qrv
