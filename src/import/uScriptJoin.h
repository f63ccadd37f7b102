#pragma once
// Joining a thread's script into fewer statements before it is stored.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qrv {

// The script with each run of consecutive single-row inserts into one table with one column
// list ("insert into t (a,b) values (...);") joined into multi-row inserts of at most maxRows
// rows each, in the same order; every other line, and every insert whose values are not one
// plain parenthesised row, stays as it is and ends the run. Lines are never reordered.
std::vector<std::string> JoinConsecutiveInserts(std::vector<std::string> lines, size_t maxRows = 100);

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
  // Per column (lower case), the type a quoted text of an insert is read as, in SQL; empty
  // where the type reads a text otherwise than an explicit cast does.
  std::vector<std::pair<std::string, std::string>> columnTypes;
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
std::vector<std::string> GroupInsertRuns(std::vector<std::string> lines, const TInsertTargetLookup& lookup);

// One table's rows taken out of a script: they are loaded into a scratch table (COPY text rows,
// the row's place first, then its values as texts) and one statement of the script inserts them
// from there, in their order.
struct TInsertBatch {
  std::string table;   // the scratch table, a temporary one
  size_t columns = 0;  // its value columns
  std::string rows;
};
// The scratch table's statement.
std::string InsertBatchTableSql(const TInsertBatch& batch);

// A part of a script as it is stored: its statements and the batches they insert from.
struct TScriptPart {
  TScriptPart(std::vector<std::string> l = {}) : lines(std::move(l)) {}  // NOLINT: a plain script converts
  std::vector<std::string> lines;
  std::vector<TInsertBatch> batches;
};

// The script with each run of at least minRows consecutive plain single-row inserts into one
// movable table with one column list taken out into a batch, where every value is a literal the
// batch's statement turns into the same value: a text (into a column lookup gives a type), a
// number (into a numeric column), null, true/false, or a date conversion whose template is the
// same over the run. Every other line stays as it is; nothing is reordered. Scratch tables are
// named scratchPrefix + their number, from 1.
TScriptPart BatchInserts(std::vector<std::string> lines, const TInsertTargetLookup& lookup,
                         const std::string& scratchPrefix, size_t minRows = 64);

}  // namespace qrv
