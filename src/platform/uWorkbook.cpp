#include "platform/uWorkbook.h"
#include "platform/uCsvWriter.h"
#include "platform/uSheetCells.h"
#include "platform/uXlsReader.h"
#include "platform/uPaths.h"
#include "platform/uXlsxReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <optional>

#include <fmt/format.h>

namespace qrv {
namespace {

enum class Container { Zip, Compound, Other };

Container Sniff(const std::string& path, const std::string& shown) {
  TFd fd;
  try {
    fd = OpenOwnFileToRead(path, true);
  } catch (const EDataFileError& e) {
    FailWorkbook(shown, fmt::format("the file cannot be opened ({})", e.Code() != 0 ? std::strerror(e.Code()) : e.what()));
  }
  char head[8] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof head)) {
    const ssize_t n = ::read(fd.get(), head + got, sizeof head - static_cast<size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  if (got >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return Container::Zip;
  if (got == 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return Container::Compound;
  return Container::Other;
}

// A grid from A1 to the last cell: a sheet with one cell in A1 and one in its last column and
// row would be billions of empty cells, so its extent is checked before anything is made of it.
void CheckExtent(const std::string& path, const TSheetCells& sheet, const TFileLimits& limits) {
  const std::uint64_t rows = static_cast<std::uint64_t>(sheet.Rows());
  const std::uint64_t cols = static_cast<std::uint64_t>(sheet.Cols());
  const std::string what = fmt::format("The worksheet of {} ({} rows, {} columns)", path, rows, cols);
  try {
    CheckFileLimit(rows * cols, limits.MaxSheetCells, "maxsheetcells", what, "cells");
  } catch (const EFileLimit& e) {
    FailWorkbook(path, e.what());
  }
}

// The grid of texts holds a string for every cell, empty or not, and the characters of the
// longer texts besides: its memory is counted before it is made.
void CheckGridBytes(const std::string& path, const TSheetCells& sheet, const TFileLimits& limits) {
  const std::uint64_t rows = static_cast<std::uint64_t>(sheet.Rows());
  const std::uint64_t cols = static_cast<std::uint64_t>(sheet.Cols());
  std::uint64_t bytes = rows * (sizeof(std::vector<std::string>) + cols * sizeof(std::string));
  const std::size_t inPlace = std::string().capacity();  // texts this short live inside the string
  for (const TSheetCell& c : sheet.Cells()) {
    const std::size_t size = sheet.Text(c).size();
    if (size > inPlace) bytes += size + 1;
  }
  try {
    CheckFileLimit(bytes, limits.MaxSheetBytes, "maxsheetbytes",
                   fmt::format("The grid of the worksheet of {} ({} rows, {} columns)", path, rows, cols),
                   "bytes of memory");
  } catch (const EFileLimit& e) {
    FailWorkbook(path, e.what());
  }
}

void WriteCsv(const std::string& path, const TSheetCells& sheet, TPendingCsv& out, const TFileLimits& limits) {
  // every cell gives at least its separator and its text, every line its CR LF
  std::uint64_t least = static_cast<std::uint64_t>(sheet.Rows()) * (static_cast<std::uint64_t>(sheet.Cols()) + 1);
  for (const TSheetCell& c : sheet.Cells()) least += sheet.Text(c).size();
  std::uint64_t written = 0;
  auto check = [&](std::uint64_t bytes) {
    try {
      CheckFileLimit(bytes, limits.MaxCsvBytes, "maxcsvbytes", "The csv of " + path, "bytes or more");
    } catch (const EFileLimit& e) {
      FailWorkbook(path, e.what());
    }
  };
  check(least);
  // field by field: a row is never held whole, a text is written from where the sheet holds it;
  // the separators of a run of empty cells go out together
  static const std::string kSeparators(1u << 16, ',');
  auto separators = [&](std::uint64_t count) {
    written += count;
    check(written);
    for (; count > 0; count -= std::min<std::uint64_t>(count, kSeparators.size()))
      out.Append(std::string_view(kSeparators).substr(0, std::min<std::uint64_t>(count, kSeparators.size())));
  };
  auto cell = sheet.Cells().begin();
  for (long r = 1; r <= sheet.Rows(); ++r) {
    for (long c = 1; c <= sheet.Cols();) {
      const bool here = cell != sheet.Cells().end() && cell->row == r;
      // the columns up to the row's next cell, or to the row's end
      const long next = here ? cell->col : sheet.Cols() + 1;
      if (next > c) {
        separators(static_cast<std::uint64_t>(next - c) - (c == 1 ? 1 : 0));
        c = next;
        continue;
      }
      if (c > 1) separators(1);
      const std::string_view text = sheet.Text(*cell++);
      written += CsvFieldBytes(text);
      check(written);
      out.AppendField(text);
      ++c;
    }
    written += 2;
    check(written);
    out.Append("\r\n");
  }
}

TSheetCells ReadSheetCellsOf(const std::string& workbookPath, const TWorkbookCsvOptions& options) {
  switch (Sniff(workbookPath, options.Shown(workbookPath))) {
    case Container::Zip:
      return ReadXlsxSheet(workbookPath, options);
    case Container::Compound:
      return ReadXlsSheet(workbookPath, options);  // or the encrypted package of an .xlsx
    case Container::Other:
      break;
  }
  FailWorkbook(options.Shown(workbookPath), "the file is damaged or not a workbook");
}

TSheetCells ReadSheetCells(const std::string& workbookPath, const TWorkbookCsvOptions& options) {
  TSheetCells sheet = ReadSheetCellsOf(workbookPath, options);
  CheckExtent(options.Shown(workbookPath), sheet, options.Limits);
  return sheet;
}


}  // namespace

std::vector<std::vector<std::string>> ReadWorksheetText(const std::string& workbookPath,
                                                        const TWorkbookCsvOptions& options) {
  const TSheetCells sheet = ReadSheetCells(workbookPath, options);
  CheckGridBytes(options.Shown(workbookPath), sheet, options.Limits);
  std::vector<std::vector<std::string>> grid(static_cast<size_t>(sheet.Rows()),
                                             std::vector<std::string>(static_cast<size_t>(sheet.Cols())));
  for (const TSheetCell& c : sheet.Cells())
    grid[static_cast<size_t>(c.row - 1)][static_cast<size_t>(c.col - 1)] = std::string(sheet.Text(c));
  return grid;
}

void ConvertWorkbookToCsv(const std::string& workbookPath, const std::string& csvPath,
                          const TWorkbookCsvOptions& options) {
  try {
    const TSheetCells sheet = ReadSheetCells(workbookPath, options);
    std::optional<TPendingCsv> opened;
    if (options.CsvFolderFd >= 0)
      opened.emplace(options.CsvFolderFd, ExtractFileName(csvPath), csvPath);
    else
      opened.emplace(csvPath);
    TPendingCsv& csv = *opened;
    WriteCsv(options.Shown(workbookPath), sheet, csv, options.Limits);
    // A failure before this leaves whatever csv is there: this conversion did not write it.
    if (options.ReplaceCsv)
      csv.Commit();
    else
      csv.CommitNew();
  } catch (const EWorkbookError&) {
    throw;
  } catch (const std::exception& e) {
    FailWorkbook(options.Shown(workbookPath), e.what());
  }
}

}  // namespace qrv
