// Workbooks the import tests read: written with a spreadsheet writer, one sheet "Orders" of
// text cells, read back through the project's workbook reader.
#pragma once

#include <xlsxwriter.h>

#include <string>
#include <vector>

namespace qrv::test {

// The writer's status once the book is closed: LXW_NO_ERROR when it was written whole.
inline lxw_error WriteWorkbookStatus(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Orders");
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
  return workbook_close(wb);
}

inline std::string WriteWorkbook(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  WriteWorkbookStatus(path, rows);
  return path;
}

}  // namespace qrv::test
