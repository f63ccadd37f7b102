// The chosen worksheet of a legacy .xls workbook (BIFF records in a compound file) as displayed
// texts.
#pragma once

#include <string>

#include "platform/uSheetCells.h"
#include "platform/uWorkbook.h"

namespace qrv {

TSheetCells ReadXlsSheet(const std::string& path, const TWorkbookCsvOptions& options);

}  // namespace qrv
