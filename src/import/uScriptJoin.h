#pragma once
// Joining a thread's script into fewer statements before it is stored.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qrv {

// The script with each run of consecutive single-row inserts into one table with one column
// list ("insert into t (a,b) values (...);") joined into multi-row inserts of at most maxRows
// rows each, in the same order; every other line, and every insert whose values are not one
// plain parenthesised row, stays as it is and ends the run. Lines are never reordered.
std::vector<std::string> JoinConsecutiveInserts(const std::vector<std::string>& lines, size_t maxRows = 100);

// What the database tells about a table that inserts name.
struct TInsertTarget {
  // The table itself: two spellings of one table give one id.
  std::string id;
  // Nothing of the table (trigger, rule, policy, a default or check calling out) can see in
  // which order rows reach it and other tables.
  bool movable = false;
  // The ids of the tables its foreign keys point to.
  std::vector<std::string> refers;
  // The sequences its defaults and identity columns draw from.
  std::vector<std::string> sequences;
};
// The target an insert's table name denotes, or nullptr when it is unknown.
using TInsertTargetLookup = std::function<const TInsertTarget*(const std::string& table)>;

// The table names of the script's plain single-row inserts, each once, in order.
std::vector<std::string> InsertTables(const std::vector<std::string>& lines);

// The script with each run of consecutive plain single-row inserts whose values are literals
// (texts, numbers, null and the date conversions) into movable tables reordered table by table,
// the tables in the order they first appear in the run and every table's rows in their own order,
// so that JoinConsecutiveInserts can join them. A run stays as it is when two of its tables draw
// from one sequence or when a table's foreign key points to a table that first appears after it.
// Every other line stays in place and ends the run.
std::vector<std::string> GroupInsertRuns(const std::vector<std::string>& lines, const TInsertTargetLookup& lookup);

}  // namespace qrv
