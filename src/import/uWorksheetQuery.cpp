// A worksheet read once into headings and rows.
#include "import/uWorksheetQuery.h"

#include <stdexcept>
#include <utility>

#include "import/uImportText.h"

namespace qrv {

TWorksheetQuery::TWorksheetQuery(const std::string& workbookPath, const TWorkbookCsvOptions& options) {
  std::vector<std::vector<std::string>> grid = ReadWorksheetText(workbookPath, options);
  // A sheet with no rows leaves headings and rows empty, so Eof() is true at once and FindField
  // gives -1.
  if (grid.empty()) return;
  headings_ = std::move(grid.front());
  // Headings are stored trimmed because FindField trims just the name it is asked for, not the
  // headings it compares with.
  for (std::string& h : headings_) h = imp::Trim(h);
  rows_.assign(std::make_move_iterator(grid.begin() + 1), std::make_move_iterator(grid.end()));
}

TWorksheetQuery::TWorksheetQuery(std::vector<std::string> headings, std::vector<std::vector<std::string>> rows)
    : headings_(std::move(headings)), rows_(std::move(rows)) {}

int TWorksheetQuery::FindField(const std::string& name) const {
  const std::string want = imp::Lower(imp::Trim(name));
  // When two headings differ only in letter case, the leftmost one is found.
  for (size_t i = 0; i < headings_.size(); ++i)
    if (imp::Lower(headings_[i]) == want) return static_cast<int>(i);
  return -1;
}

std::string TWorksheetQuery::FieldByName(const std::string& name) const {
  const int i = FindField(name);
  if (i < 0) throw std::runtime_error("Field '" + name + "' not found");
  // The heading is checked first, so an unknown name raises even when there is no current row.
  if (Eof()) return "";
  const std::vector<std::string>& r = rows_[row_];
  // A row may be shorter than the heading row; its missing cells read as empty text.
  return static_cast<size_t>(i) < r.size() ? r[static_cast<size_t>(i)] : std::string();
}

}  // namespace qrv
