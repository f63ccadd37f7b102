// The cells of one worksheet as a reader hands them to the csv writer: each cell that holds a
// value with its displayed text, and the extent from A1 to the last of them.
//
// A text is held once however many cells show it (a workbook's shared string is one text for
// all the cells that refer to it), and the sheet is bounded while it is read: each cell added
// counts its text against `maxcsvbytes` (the csv holds it once per cell) and the memory held
// by cells and texts against `maxsheetbytes`; over either, EWorkbookError names the workbook
// and the limit, before the sheet is whole in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uFileLimits.h"

namespace qrv {

// Texts stored end to end in one buffer, each found by its number.
class TSheetTexts {
 public:
  using Id = std::uint32_t;
  Id Add(std::string_view text);
  std::string_view operator[](Id id) const;
  std::size_t Count() const { return ends_.size(); }
  // The memory the texts take, their bytes and their index.
  std::uint64_t HeldBytes() const { return pool_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

 private:
  std::string pool_;
  std::vector<std::uint64_t> ends_;
};

struct TSheetCell {
  long row;  // from 1
  long col;  // from 1
  TSheetTexts::Id text;
};

class TSheetCells {
 public:
  // `workbook` names the file in the limits' messages.
  TSheetCells(std::string workbook, const TFileLimits& limits);

  long rows = 0, cols = 0;
  std::vector<TSheetCell> cells;
  TSheetTexts texts;

  // A text that cells may show later (a shared string), counted as held memory.
  TSheetTexts::Id AddText(std::string_view text);
  // A cell showing a text added before, or a text of its own.
  void AddCell(long row, long col, TSheetTexts::Id text);
  void AddCell(long row, long col, std::string_view text);
  std::string_view Text(const TSheetCell& cell) const { return texts[cell.text]; }
  // Raise the failures of the limits while a text of `pending` bytes is being read: for a cell
  // against `maxcsvbytes`, for a text to hold against `maxsheetbytes`.
  void CheckTextBytes(std::uint64_t pending) const;
  void CheckHeld(std::uint64_t pending = 0) const;

  // Sorts the cells into row and column order, keeps the last of a position given twice and
  // sets the extent.
  void Finish();

 private:
  std::string workbook_;
  TFileLimits limits_;
  std::uint64_t csvBytes_ = 0;
};

// Raises EWorkbookError "Cannot read workbook '<workbook>': <reason>".
[[noreturn]] void FailWorkbook(const std::string& workbook, const std::string& reason);

}  // namespace qrv
