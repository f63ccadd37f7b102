#include "platform/uXlsReader.h"
#include "platform/uNumberFormat.h"
#include "platform/uText.h"

#include <freexl.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

namespace qrv {
namespace {

// The library gives values and date types, not the number formats, so numbers show as General
// and dates in the short date pattern.

std::string FreexlError(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET: return "its character set is not supported";
    case FREEXL_INVALID_CHARACTER: return "it holds text that cannot be converted";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "the worksheet cannot be read";
    default: return fmt::format("the file is damaged or not a workbook (code {})", code);
  }
}

}  // namespace

TSheetCells ReadXlsSheet(const std::string& path, const TWorkbookCsvOptions& options) {
  const void* handle = nullptr;
  int rc = freexl_open(path.c_str(), &handle);
  std::unique_ptr<const void, int (*)(const void*)> guard(handle, [](const void* h) {
    return h ? freexl_close(h) : 0;
  });
  if (rc != FREEXL_OK) FailWorkbook(path, FreexlError(rc));
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    FailWorkbook(path, "the workbook is password-protected");
  unsigned int sheetCount = 0;
  freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
  std::optional<unsigned short> chosen;
  for (unsigned short i = 0; i < sheetCount && !chosen; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, i, &name) != FREEXL_OK) continue;
    if (options.SheetName.empty() || IEquals(name ? name : "", options.SheetName)) chosen = i;
  }
  if (!chosen) {
    if (options.SheetName.empty()) FailWorkbook(path, "the workbook has no worksheet");
    FailWorkbook(path, fmt::format("it has no worksheet named \"{}\"", options.SheetName));
  }
  if ((rc = freexl_select_active_worksheet(handle, *chosen)) != FREEXL_OK) FailWorkbook(path, FreexlError(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if ((rc = freexl_worksheet_dimensions(handle, &rows, &cols)) != FREEXL_OK) FailWorkbook(path, FreexlError(rc));

  TSheetCells sheet;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue value;
      if ((rc = freexl_get_cell_value(handle, r, c, &value)) != FREEXL_OK) FailWorkbook(path, FreexlError(rc));
      std::string text;
      switch (value.type) {
        case FREEXL_CELL_INT: text = std::to_string(value.value.int_value); break;
        case FREEXL_CELL_DOUBLE: text = FormatCellNumber(value.value.double_value, "General"); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: text = value.value.text_value ? value.value.text_value : ""; break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
          const char* iso = value.value.text_value ? value.value.text_value : "";
          const std::string pattern = value.type == FREEXL_CELL_DATE ? options.ShortDateFormat
                                      : value.type == FREEXL_CELL_TIME ? std::string("hh:mm:ss")
                                                                      : options.ShortDateFormat + " hh:mm:ss";
          auto serial = SerialFromIso(iso, false);
          text = serial ? FormatCellNumber(*serial, pattern, false) : iso;
          break;
        }
        default: continue;
      }
      sheet.cells.push_back({long(r) + 1, long(c) + 1, std::move(text)});
    }
  }
  sheet.Finish();
  return sheet;
}

}  // namespace qrv
