#pragma once
// The interface's positional markers $1..$n turned into the "?" of engines that have no
// numbered markers (libmariadb, ODBC).

#include <string>
#include <vector>

#include "database/uSqlScanner.h"

namespace qrv {

struct TQuestionMarks {
  std::string sql;
  std::vector<int> order;  // 0-based parameter index of each "?", in text order
};

// Markers are read where the engine's lexer (TSqlScanner) finds code; inside quoted literals,
// quoted names, comments and dollar-quoted bodies they are left alone. $2 used twice binds the
// second value twice.
TQuestionMarks ToQuestionMarks(const std::string& sql, const TSqlDialect& dialect);

}  // namespace qrv
