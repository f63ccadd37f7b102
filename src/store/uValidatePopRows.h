#pragma once
// TPopRows: the rows of a store frame found by the values of some of their cells, as a pop grid
// finds a parent row's sub rows and a sub row its parent row. A number field matches a value
// equal as a number (a stored empty value, or one that does not convert, matches nothing); any
// other field the same text ignoring case, untrimmed.
//
// The rows are filed by those values at the first question and kept after it: a value written
// in place (the store's write log) or a cell appended refiles only its row, and only a change of
// rows or of their order (a new epoch of the store's cell index) files them all again. So the
// walk, which writes each sub row's values back between two questions, never refiles them all.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrv {

class TGeneralFunctions;
class TStoreData;

struct TPopKey {
  std::string name;  // the cell's field name
  std::string want;  // the value the row must hold
  bool number = false;
  // As the session's sub-row calls compare: a text exactly, a number converted by StrToFloat
  // (a value that does not convert is not answered here: see MatchingConverted).
  bool exact = false;
};

class TPopRows {
 public:
  // Rows 1 .. GetRowCount(frame) whose cells match every key, ascending. The list stays valid
  // until the next call.
  const std::vector<int>& Matching(TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys);
  // Matching for keys that are all `exact`; null when a wanted value or a value of some row
  // does not convert to a number, where the caller's own walk decides what to report.
  const std::vector<int>* MatchingConverted(TStoreData& store, const TGeneralFunctions& gf, int frame,
                                            const std::vector<TPopKey>& keys);
  // Matching for a store whose writes nobody logs (a rapid import's, read from the definition's
  // row buffer): the filing is kept while `contents`, a name of everything the answer reads, is
  // the same, and made again when it changes.
  const std::vector<int>& MatchingWhile(const std::string& contents, TStoreData& store, const TGeneralFunctions& gf,
                                        int frame, const std::vector<TPopKey>& keys);
  // Whether the row's cells match every key: the same rule for one row, read without filing.
  static bool RowMatches(TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys, int row);

 private:
  struct TFiling {
    const TStoreData* store = nullptr;
    uint64_t epoch = 0;
    size_t written = 0, cells = 0;  // the write log and the cells taken in
    std::string contents;           // MatchingWhile's name of what was filed
    std::vector<std::optional<std::string>> keyOfRow;  // [row - 1]; none: matches nothing
    std::unordered_map<std::string, std::vector<int>> rowsOfKey;
  };
  static std::optional<std::string> RowKey(TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys, int row);
  static void FileAll(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys);
  static void Refile(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys,
                     std::vector<int>& rows);
  static void CatchUp(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys);

  std::unordered_map<std::string, TFiling> filings_;  // by frame and key fields
};

}  // namespace qrv
