#pragma once
// The rows of one worksheet as the classic worksheet readers walk them: the first row of the
// sheet gives the column headings, the rows below it come in sheet order, and a column is
// found by its heading (letter case ignored). The workbook is read once, when the query opens.

#include <string>
#include <vector>

#include "platform/uWorkbook.h"

namespace qrv {

class TWorksheetQuery {
 public:
  TWorksheetQuery() = default;
  // The chosen worksheet of the workbook; raises EWorkbookError like the workbook reader.
  explicit TWorksheetQuery(const std::string& workbookPath, const TWorkbookCsvOptions& options = {});
  // Headings and data rows given directly (rows shorter than the headings read empty).
  TWorksheetQuery(std::vector<std::string> headings, std::vector<std::vector<std::string>> rows);

  void First() { row_ = 0; }
  void Next() {
    if (row_ < rows_.size()) ++row_;
  }
  bool Eof() const { return row_ >= rows_.size(); }
  int RecNo() const { return static_cast<int>(row_) + 1; }
  int RecordCount() const { return static_cast<int>(rows_.size()); }

  int FieldCount() const { return static_cast<int>(headings_.size()); }
  const std::string& FieldName(int i) const { return headings_.at(static_cast<size_t>(i)); }
  // Position of the heading, -1 when the sheet has none of that name.
  int FindField(const std::string& name) const;
  // The current row's text of the column headed `name`; raises "Field '<name>' not found" for
  // a heading the sheet lacks, and reads empty past the last row.
  std::string FieldByName(const std::string& name) const;

 private:
  std::vector<std::string> headings_;
  std::vector<std::vector<std::string>> rows_;
  size_t row_ = 0;
};

}  // namespace qrv
