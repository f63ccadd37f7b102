#pragma once
// The string grid that stands wherever a form used a grid control: a plain data model.

#include <string>
#include <vector>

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

 private:
  int colCount_ = 0;
  int rowCount_ = 0;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qrv
