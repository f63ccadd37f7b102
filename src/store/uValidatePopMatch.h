#pragma once
// TPopMatch: the firm-bind fill's question "does a query row equal this sub row" and its
// converse, answered through hashes instead of a walk of every pair. Over the compared columns,
// in order: a number stored empty equals any value; a number stored that does not convert equals
// nothing; another number equals a column of the same number (a column that cannot be read as
// one fails the question); any other field equals the column's text, both trimmed, ignoring case.
//
// A stored empty number makes a row a pattern with holes, so rows are grouped by which of their
// numbers are empty (the form's number columns bound the groups) and each group is hashed on the
// rest. A query row holding a value that cannot be read as a number fails the question at the
// stored rows that the column by column comparison would read it for, and only there.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qrv {

class TGeneralFunctions;
class TStoreData;
class TXDS;

// One compared column: the query's column and the form field it meets.
struct TPopColumn {
  int column = 0;
  std::string field;
  bool number = false;
  bool popFrame = false;  // the field is the pop frame's own, so its values move with their rows
};

class TPopMatch {
 public:
  // Reads every query row's compared values once; the query's position is left at its end.
  TPopMatch(TXDS& q, std::vector<TPopColumn> columns, const TGeneralFunctions& gf);

  // Whether some query row equals stored row `row`, the query rows tried in their order.
  bool QueryHolds(TStoreData& store, int row);
  // The stored rows the converse question is asked of; FileRow adds one.
  void FileRows(TStoreData& store, const std::vector<int>& rows);
  void FileRow(TStoreData& store, int row);
  // Whether some of `rows` (the filed ones) equals query row `index` (0 first), tried in order.
  bool RowsHold(size_t index, TStoreData& store, const std::vector<int>& rows) const;
  // Whether a row inserted into the pop frame leaves the filed rows' values as they were: not so
  // when a compared field is another frame's, read at the shifted row numbers.
  bool FollowsInserts() const;

 private:
  struct TValue {
    enum Kind { Text, Number, Empty, Nothing, Unread } kind = Text;
    std::string text;  // Text: trimmed lower case; Number: the value's bytes; Unread: the error
  };
  using TValues = std::vector<TValue>;
  enum class TKeyed { Key, Never, Aside };
  struct TGroup {
    std::unordered_map<std::string, size_t> firstOfKey;  // a key's first query row
    // Query rows with a compared value that could not be read, by its column and the key of
    // the compared columns before it: the first such row a stored row reaches fails it.
    std::unordered_map<size_t, std::unordered_map<std::string, size_t>> unreadAt;
  };

  TValues Stored(TStoreData& store, int row) const;
  static std::string Holes(const TValues& stored);
  static bool RowKey(const TValues& stored, std::string& key);
  static TKeyed QueryKey(const TValues& query, const std::string& holes, std::string& key);
  static bool Equal(const TValues& query, const TValues& stored);
  void FileUnread(TGroup& group, size_t index, const std::string& holes) const;
  // The first query row before `first` whose unreadable value the stored row reaches; `first`
  // when none.
  static size_t FirstUnreadReached(const TGroup& group, const TValues& stored, size_t first);
  static bool HasUnread(const TValues& query);

  std::vector<TPopColumn> columns_;
  const TGeneralFunctions& gf_;
  std::vector<TValues> query_;
  std::unordered_map<std::string, TGroup> queryOfHoles_;  // the query rows' keys, by a row's holes
  std::unordered_map<std::string, std::unordered_set<std::string>> rowsOfHoles_;  // the filed rows' keys
};

}  // namespace qrv
