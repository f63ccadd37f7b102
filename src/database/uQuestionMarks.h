#pragma once
// The interface's positional markers $1..$n turned into the "?" of engines that have no
// numbered markers (libmariadb, ODBC).

#include <string>
#include <vector>

namespace qrv {

struct TQuestionMarks {
  std::string sql;
  std::vector<int> order;  // 0-based parameter index of each "?", in text order
};

// Markers inside quoted literals, quoted names and comments are left alone. With
// `backslashEscapes` a backslash escapes the next character inside a literal (MySQL/MariaDB);
// `hashComments` also ends a line at "#" (MySQL/MariaDB). $2 used twice binds the second value
// twice.
TQuestionMarks ToQuestionMarks(const std::string& sql, bool backslashEscapes, bool hashComments);

}  // namespace qrv
