// Workbook reader: one worksheet of an .xlsx or legacy .xls (BIFF5/BIFF8) workbook written as a
// csv file the way a spreadsheet program's "save as csv" writes it.
//
//   ConvertWorkbookToCsv("/in/items.xlsx", "/in/items.csv");
//
// Every cell becomes its displayed text: numbers through the cell's number format (built-in and
// custom; "General" as a standard-width column shows it), text through the format's text section,
// booleans as TRUE/FALSE, formulas by their saved results, dates and times from the format with
// the date serial converted exactly. Fields are separated by ",", quoted when they hold ",", '"'
// or a line break (inner quotes doubled), lines end in CR LF, text is UTF-8 without a byte-order
// mark. The grid starts at A1 and runs to the last row and column that hold a value, so empty
// cells and rows keep their place.
//
// A missing, corrupt, password-protected or unreadable workbook, a missing worksheet or a formula
// without a saved result raises EWorkbookError naming the workbook, as does a workbook over one
// of the options' limits (the text names the limit's setting), before its grid or csv is made. The csv is written to a
// temporary file and renamed into place; a failure never removes a csv it did not write.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uCsvWriter.h"     // CsvField
#include "platform/uFileLimits.h"
#include "platform/uNumberFormat.h"  // FormatCellNumber

namespace qrv {

class EWorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TWorkbookCsvOptions {
  // Worksheet to convert, matched without regard to case; empty: the sheet the workbook was
  // saved on (its active tab), or the first worksheet when that is none.
  std::string SheetName;
  // The short date pattern (d, m, y letters) that the built-in "system short date" formats show.
  std::string ShortDateFormat = "dd/mm/yyyy";
  // Cells of the grid, bytes of the csv (counted from the cells as they are read, then as it
  // is written), memory the reader holds for the sheet and that of the grid of texts, bytes of
  // one unpacked part (or of an .xls's workbook stream) and of one XML token.
  TFileLimits Limits;
  // A csv already at the csv path is replaced; when false the conversion fails naming it and
  // leaves it as it is (it is someone else's).
  bool ReplaceCsv = true;
  // The workbook's name in every failure's text; empty: the path it is opened at. A caller that
  // opens a file by its own name (an opened file's /proc/self/fd/N) shows the name it was given.
  std::string ShownName;
  // When not -1, an open folder (borrowed) the csv is written in, under the csv path's file
  // name, never by the path's folders again.
  int CsvFolderFd = -1;
  const std::string& Shown(const std::string& openedPath) const { return ShownName.empty() ? openedPath : ShownName; }
};

void ConvertWorkbookToCsv(const std::string& workbookPath, const std::string& csvPath,
                          const TWorkbookCsvOptions& options = {});

// The displayed texts of the chosen worksheet, rows of equal length (what the csv holds). The
// grid's memory (a string per cell, empty or not) is counted against `maxsheetbytes` before it
// is made.
std::vector<std::vector<std::string>> ReadWorksheetText(const std::string& workbookPath,
                                                        const TWorkbookCsvOptions& options = {});

}  // namespace qrv
