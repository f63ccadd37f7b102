#pragma once
// The filter of a client dataset: a condition over the columns of its rows, written as
//   Key = 'text' and Num >= 3 or (Name like 'ab%' and not Code in ('a', 'b')) or X is null
// Comparisons = <> < > <= >=, like with % and _ (case-sensitive, as every text comparison
// here), in (list), is [not] null, joined by and, or, not and parentheses. A column compared
// with a value is compared as a number when the column is numeric and as a date-time when it
// is a date column (the value read in the session's date format); any other pair as text, the
// column read as its text form. A NULL column matches only is null.

#include <memory>
#include <string>

#include "database/uXDS.h"

namespace qrv {

class TCdsFilter {
 public:
  // Raises EDatabaseError naming the text when it is no filter.
  static std::unique_ptr<TCdsFilter> Parse(const std::string& text);
  ~TCdsFilter();

  // Whether the current row of the dataset whose fields `findField` looks up passes; a column
  // the dataset lacks raises.
  bool Matches(const std::function<TXField*(const std::string&)>& findField, const FormatSettings& fs) const;

  struct Node;

 private:
  explicit TCdsFilter(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
};

}  // namespace qrv
