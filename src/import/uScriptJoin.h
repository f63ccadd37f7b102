#pragma once
// Joining a thread's script into fewer statements before it is stored.

#include <cstddef>
#include <string>
#include <vector>

namespace qrv {

// The script with each run of consecutive single-row inserts into one table with one column
// list ("insert into t (a,b) values (...);") joined into multi-row inserts of at most maxRows
// rows each, in the same order; every other line, and every insert whose values are not one
// plain parenthesised row, stays as it is and ends the run. Lines are never reordered.
std::vector<std::string> JoinConsecutiveInserts(const std::vector<std::string>& lines, size_t maxRows = 100);

}  // namespace qrv
