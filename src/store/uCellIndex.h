#pragma once
// TCellIndex: the record store's cells found by field and row, by frame and by value without a
// pass over every cell per question. Every answer is the one a scan of the cells in list order
// gives (the first match by position).
//
// The store owns it and keeps it:
//   - cells appended at the end of the list are taken in at the next question;
//   - a change of order, of a cell's row or parent, or the removal of cells drops it (Drop); the
//     next few questions are answered by a pass over the cells, and one more rebuilds it in one
//     pass (each of those changes is a pass itself);
//   - a value written through the store moves its cell to its new value (CellWritten), so the
//     validation walk, which writes each row's value back between its checks, never rebuilds it;
//   - a cell taken out of its row in place (CellTakenOut, then blanked by the store) is unfiled
//     at once and skipped from then on, so a walk taking out cells row by row rebuilds nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "definitions/uStructTypes.h"

namespace qrv {

struct TFieldRec;

class TCellIndex {
 public:
  using TCells = std::vector<std::unique_ptr<TFieldRec>>;

  void Drop();

  // The first cell of that name (ignoring case) at the row; -1 when none.
  int First(const TCells& cells, std::string_view name, int row);
  // Every cell of that name at the row, in list order.
  const std::vector<int>& AllAt(const TCells& cells, std::string_view name, int row);
  // The first cell of the field definition at the row; -1 when none.
  int FirstOfField(const TCells& cells, const TFld* f, int row);
  // The first cell of the field definition at any row (deleted ones too); -1 when none.
  int FirstOfField(const TCells& cells, const TFld* f);
  // The cells of the field definition that are not deleted (row 0 or more).
  int LiveCellsOfField(const TCells& cells, const TFld* f);
  // The highest row among the frame's cells; 0 when none.
  int HighestRow(const TCells& cells, int frame);
  // The first cell of the frame at the row that belongs to a table; -1 when none.
  int FirstOfTableRow(const TCells& cells, int frame, int row);

  // By value: names trimmed and in lower case, values by their no-duplicates key; deleted
  // cells (row -1) are left out.
  // True when a cell of that name under that parent row, at a row other than `row`, holds it.
  bool OtherRowHolds(const TCells& cells, const std::string& name, const std::string& key, int row, int parent);
  // The first cell of that name in the frame holding it; -1 when none.
  int FirstHolding(const TCells& cells, const std::string& name, int frame, const std::string& key);

  // The cell's value or parent row was written in place (its row and name unchanged).
  void CellWritten(const TFieldRec& cell);
  // The cell at `pos` is about to be taken out of its row (still as it was): no answer names it
  // from now on. A taken-out cell is never filed again.
  void CellTakenOut(const TCells& cells, int pos);

  // For a reader that keeps its own view of some cells' values: every cell written in place
  // (CellWritten) or taken out of its row (CellTakenOut: the cell then names no field, its row is
  // read again) since the index was last dropped, with its row, oldest first. Each drop, and a
  // log grown past its cap, starts a new epoch (unique across stores) with an empty log; a
  // reader that finds another epoch than its own reads its cells again.
  struct TWrite {
    const TFieldRec* cell;
    int row;
  };
  uint64_t Epoch() const { return epoch_; }
  const std::vector<TWrite>& Written() const { return written_; }

  static std::string NameKey(std::string_view name);   // trimmed, lower case
  static std::string ValueKey(std::string_view value);  // trimmed, lower case

 private:
  // Positions in list order; those before `head` are taken out.
  struct TPositions {
    std::vector<int> at;
    size_t head = 0;
    int First(const TCells& cells);
  };
  struct TFieldCells : TPositions {
    int live = 0;  // cells at row 0 or more
  };
  struct TFirstAtRow {
    int pos = 0;
    int count = 0;  // cells of the field at the row
  };
  struct TValueEntry {
    int pos = 0;
    std::string byValue, byParent, byParentRow;  // the keys it is filed under
  };
  void CatchUp(const TCells& cells);
  void CatchUpValues(const TCells& cells);
  bool Scanning(const TCells& cells);
  template <class Match>
  static int FirstWhere(const TCells& cells, Match match);
  void Take(const TFieldRec& c, int pos);
  void FileValue(const TFieldRec& c, int pos);
  void UnfileValue(const TFieldRec& c);
  void LogWrite(const TFieldRec& cell);

  size_t taken_ = 0;        // cells [0, taken_) are filed by name, field, frame and row
  size_t valuesTaken_ = 0;  // and cells [0, valuesTaken_) by value
  static constexpr int kScansBeforeFiling = 32;
  int scans_ = 0;                // questions answered by a pass since the last drop
  std::vector<int> scanned_;     // AllAt's answer from a pass
  std::unordered_map<std::string, std::vector<int>> byNameRow_;
  std::unordered_map<const TFld*, std::unordered_map<int, TFirstAtRow>> byFieldRow_;
  std::unordered_map<const TFld*, TFieldCells> ofField_;
  std::unordered_map<int, std::map<int, int>> cellsOfFrameRow_;  // frame → row → cells
  std::unordered_map<uint64_t, TPositions> tableCellsOfRow_;  // frame and row → cells of a table
  // name, value key, frame → positions; name, value key, parent row → count (and with the row).
  std::unordered_map<std::string, std::set<int>> byValue_;
  std::unordered_map<std::string, int> byParentValue_, byParentValueRow_;
  std::unordered_map<const TFieldRec*, TValueEntry> filed_;
  static uint64_t NextEpoch();
  uint64_t epoch_ = NextEpoch();
  std::vector<TWrite> written_;
};

}  // namespace qrv
