// The cells of one worksheet as a reader hands them to the csv writer: each cell that holds a
// value with its displayed text, and the extent from A1 to the last of them.
//
// A text is held once however many cells show it (a workbook's shared string is one text for
// all the cells that refer to it), and the sheet is bounded while it is read: each cell added
// counts its text against `maxcsvbytes` (the csv holds it once per cell), and the memory the
// reader holds - cells, texts and the structures the reader charges here (lists, styles,
// parsed formats, the buffers of a text or token being read) - against `maxsheetbytes`, each
// before it grows, by the size the growth takes; over either, EWorkbookError names the workbook
// and the limit, before the memory is taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uFileLimits.h"
#include "platform/uNumberFormat.h"

namespace qrv {

// Texts stored end to end in one buffer, each found by its number. A text may be read into the
// buffer piece by piece (the open text) and closed as the next text.
class TSheetTexts {
 public:
  using Id = std::uint32_t;
  Id Add(std::string_view text);
  std::string_view operator[](Id id) const;
  std::size_t Count() const { return ends_.size(); }
  // The memory the texts take, their bytes and their index.
  std::uint64_t HeldBytes() const { return pool_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }
  // The memory they would take once `bytes` more and one more text are added.
  std::uint64_t HeldAfter(std::uint64_t bytes) const;

  void AppendOpen(std::string_view piece);
  std::string_view OpenText() const;
  // Cuts the open text to its first `bytes`, e.g. after it was rewritten in place.
  void KeepOpen(std::size_t bytes);
  char* OpenData() { return pool_.data() + OpenStart(); }
  Id Close();
  // Closing a text grows the index (HeldAfter counts it).
  bool CloseGrows() const { return ends_.size() == ends_.capacity(); }

 private:
  std::size_t OpenStart() const { return ends_.empty() ? 0 : static_cast<std::size_t>(ends_.back()); }

  std::string pool_;
  std::vector<std::uint64_t> ends_;
};

// The capacity a buffer of `capacity` takes to hold `needed`: at least double, as the standard
// containers grow, so that appends stay linear.
inline std::size_t GrownCapacity(std::size_t capacity, std::size_t needed) {
  return needed <= capacity ? capacity : std::max(needed, 2 * capacity);
}

struct TSheetCell {
  long row;  // from 1
  long col;  // from 1
  TSheetTexts::Id text;
};

class TSheetCells {
 public:
  // `workbook` names the file in the limits' messages.
  TSheetCells(std::string workbook, const TFileLimits& limits);

  // The extent (after Finish), the cells and the texts they show. The texts are open to the
  // readers that fill them piece by piece; what they hold is counted by the texts themselves.
  long Rows() const { return rows_; }
  long Cols() const { return cols_; }
  const std::vector<TSheetCell>& Cells() const { return cells_; }
  TSheetTexts& Texts() { return texts_; }
  const TSheetTexts& Texts() const { return texts_; }

  // A text that cells may show later (a shared string), counted as held memory.
  TSheetTexts::Id AddText(std::string_view text);
  // The same read piece by piece into the texts (see TSheetTexts), so it is copied once.
  void AppendText(std::string_view piece);
  TSheetTexts::Id CloseText();
  // A cell showing a text added before, or a text of its own.
  void AddCell(long row, long col, TSheetTexts::Id text);
  void AddCell(long row, long col, std::string_view text);
  // A cell showing `text` through the text section of `format`, its size counted before it is made.
  void AddCell(long row, long col, const TNumberFormat& format, std::string_view text);
  // The same for the open text of the texts, which becomes the cell's text when it is shown
  // unchanged (so it is never copied) and is dropped otherwise.
  void AddOpenCell(long row, long col, const TNumberFormat& format);

  // The reader's own structures, charged against `maxsheetbytes` before they are taken, and
  // given back when they are freed.
  void Charge(std::uint64_t bytes);
  void Release(std::uint64_t bytes) { charged_ -= std::min(bytes, charged_); }
  // Appends to a buffer of the reader, charging the capacity it grows by before it grows.
  void Append(std::string& buffer, std::string_view piece);
  // Room for one more element of a list of the reader, charged the same way.
  template <class T>
  void ReserveOne(std::vector<T>& list) {
    if (list.size() < list.capacity()) return;
    const std::size_t next = GrownCapacity(list.capacity(), std::max<std::size_t>(list.size() + 1, 4));
    Charge((next - list.capacity()) * sizeof(T));
    list.reserve(next);
  }
  std::string_view Text(const TSheetCell& cell) const { return texts_[cell.text]; }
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
  long rows_ = 0, cols_ = 0;
  std::vector<TSheetCell> cells_;
  TSheetTexts texts_;
  std::uint64_t csvBytes_ = 0;
  std::uint64_t charged_ = 0;  // the reader's own structures
};

// The number formats of a workbook's cells, each parsed once per format id however many
// styles use it, their memory charged to the sheet.
class TSheetFormats {
 public:
  // `codes`: the workbook's own codes by id (ResolveFormatCode), read when a format is first used.
  TSheetFormats(TSheetCells& sheet, const std::map<int, std::string>& codes, std::string shortDateFormat)
      : sheet_(sheet), codes_(codes), shortDateFormat_(std::move(shortDateFormat)) {}
  // The format of `id`; a negative id is General.
  const TNumberFormat& Of(int id);

 private:
  TSheetCells& sheet_;
  const std::map<int, std::string>& codes_;
  std::string shortDateFormat_;
  std::map<int, TNumberFormat> parsed_;
};

// Memory a node of a std::map or std::set takes besides its value (its links and colour).
constexpr std::uint64_t kTreeNodeBytes = 48;
// Memory a string takes outside itself.
inline std::uint64_t HeapBytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

// The most sheets and cell formats (styles, XF records) a workbook has.
constexpr std::size_t kMaxSheets = 65536;
constexpr std::size_t kMaxCellFormats = 65536;

// Raises EWorkbookError "Cannot read workbook '<workbook>': <reason>".
[[noreturn]] void FailWorkbook(const std::string& workbook, const std::string& reason);

}  // namespace qrv
