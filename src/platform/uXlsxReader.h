// The chosen worksheet of an .xlsx workbook (an Office Open XML package) as displayed texts.
#pragma once

#include <string>

#include "platform/uSheetCells.h"
#include "platform/uWorkbook.h"

namespace qrv {

TSheetCells ReadXlsxSheet(const std::string& path, const TWorkbookCsvOptions& options);

}  // namespace qrv
