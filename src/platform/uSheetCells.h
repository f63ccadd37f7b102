// The cells of one worksheet as a reader hands them to the csv writer: each cell that holds a
// value with its displayed text, and the extent from A1 to the last of them.
#pragma once

#include <string>
#include <vector>

namespace qrv {

struct TSheetCell {
  long row;  // from 1
  long col;  // from 1
  std::string text;
};

struct TSheetCells {
  long rows = 0, cols = 0;
  std::vector<TSheetCell> cells;

  // Sorts the cells into row and column order, keeps the last of a position given twice and
  // sets the extent.
  void Finish();
};

// Raises EWorkbookError "Cannot read workbook '<workbook>': <reason>".
[[noreturn]] void FailWorkbook(const std::string& workbook, const std::string& reason);

}  // namespace qrv
