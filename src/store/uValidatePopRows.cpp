/*
 * Finds the rows of a frame whose key fields match wanted values, through a filing that maps each
 * joined key to its ascending, 1-based row numbers. WantKey and RowKey build the two sides of the
 * match from the same parts, so equal strings mean matching rows. Matching and MatchingConverted
 * share a filing and let CatchUp bring it up to date from the store's write log and cell list
 * before each lookup. MatchingWhile keeps a separate filing that is rebuilt when the store or the
 * caller's contents string changes. RowMatches tests a single row without any filing.
 */
#include "store/uValidatePopRows.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// One value's part of a key: equal parts for values that match. A number is its converted
// value (0 and -0 alike), a text its lower case behind its length.
// A row's key, or a wanted one, under `exact` keys when a value does not convert.
const std::string kUnconverted(1, '\x02');

// Text keeps its case here, unlike in KeyPart. A number part is always 'n' and the bytes of a
// double, a fixed length, so parts can be joined without a separator.
std::optional<std::string> ExactPart(const TGeneralFunctions& gf, const std::string& value, bool number) {
  if (!number) return std::to_string(value.size()) + ':' + value;
  double d = 0;
  try {
    d = StrToFloat(value, gf.ShortDateFormat);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (std::isnan(d)) return std::nullopt;
  if (d == 0) d = 0;
  std::string part(1 + sizeof d, 'n');
  std::copy_n(reinterpret_cast<const char*>(&d), sizeof d, part.begin() + 1);
  return part;
}

std::optional<std::string> KeyPart(const TGeneralFunctions& gf, const std::string& value, bool number, bool stored) {
  if (!number) {
    std::string part = LowerCase(value);
    return std::to_string(part.size()) + ':' + part;
  }
  // Only a stored empty number is refused here. A wanted empty one goes on to strtofloatz, which
  // settles what it counts as.
  if (stored && value.empty()) return std::nullopt;
  double d = 0;
  try {
    d = gf.strtofloatz(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (std::isnan(d)) return std::nullopt;
  if (d == 0) d = 0;
  std::string part(1 + sizeof d, 'n');
  std::copy_n(reinterpret_cast<const char*>(&d), sizeof d, part.begin() + 1);
  return part;
}

// The first value that does not convert decides the result: an exact key gives kUnconverted,
// another gives nullopt. Real parts begin with a digit or 'n', so no joined key can equal
// kUnconverted. An empty key list gives an empty key, which every row shares.
std::optional<std::string> WantKey(const TGeneralFunctions& gf, const std::vector<TPopKey>& keys) {
  std::string key;
  for (const TPopKey& k : keys) {
    const std::optional<std::string> part = k.exact ? ExactPart(gf, k.want, k.number) : KeyPart(gf, k.want, k.number, false);
    if (!part) return k.exact ? std::optional<std::string>(kUnconverted) : std::nullopt;
    key += *part;
  }
  return key;
}

// Wanted values are left out of the name, so one filing serves every value sought in the same
// fields. Frame 2 with an exact number key Fund gives 2, \x1f, fund, \x1e, nx. The order of the
// keys counts, as it does in the joined key.
std::string FilingName(int frame, const std::vector<TPopKey>& keys) {
  std::string name = std::to_string(frame);
  for (const TPopKey& k : keys) name += '\x1f' + LowerCase(k.name) + (k.number ? "\x1en" : "\x1et") + (k.exact ? "x" : "");
  return name;
}

bool IsKeyCell(const TFieldRec& cell, const std::vector<TPopKey>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const TPopKey& k) { return IEquals(cell.FieldName, k.name); });
}

}  // namespace

// Must join its parts in the same order and under the same rules as WantKey, or filed rows would
// no longer be found. nullopt means that the row is filed under no key.
std::optional<std::string> TPopRows::RowKey(TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys, int row) {
  std::string key;
  for (const TPopKey& k : keys) {
    const std::string value = store.GetFieldValue(k.name, row);
    const std::optional<std::string> part = k.exact ? ExactPart(gf, value, k.number) : KeyPart(gf, value, k.number, true);
    if (!part) return k.exact ? std::optional<std::string>(kUnconverted) : std::nullopt;
    key += *part;
  }
  return key;
}

bool TPopRows::RowMatches(TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys, int row) {
  const std::optional<std::string> want = WantKey(gf, keys);
  if (!want) return false;
  const std::optional<std::string> have = RowKey(store, gf, keys, row);
  return have && *have == *want;
}

// Row r has its key at keyOfRow[r - 1], and a row with a key is listed once in that key's group.
// Refile relies on both.
void TPopRows::FileAll(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys) {
  f.keyOfRow.clear();
  f.rowsOfKey.clear();
  f.store = &store;
  const int rows = store.GetRowCount(frame);
  for (int r = 1; r <= rows; ++r) {
    f.keyOfRow.push_back(RowKey(store, gf, keys, r));
    if (f.keyOfRow.back()) f.rowsOfKey[*f.keyOfRow.back()].push_back(r);
  }
  // These marks are taken after the rows are read, so CatchUp starts from the state the reading
  // left behind.
  f.written = store.CellIndex().Written().size();
  f.cells = store.FieldList.size();
  f.epoch = store.CellIndex().Epoch();
}

// The rows are refiled together: each group that rows leave or join is rewritten once, so a
// key written under every row of a parent (a parent's change passed on) is not a pass per row.
void TPopRows::Refile(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, const std::vector<TPopKey>& keys,
                      std::vector<int>& rows) {
  // Ascending order carries over into leaving and joining, and set_difference and inplace_merge
  // below both need sorted input.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::unordered_map<std::string, std::vector<int>> leaving, joining;  // ascending rows
  for (int row : rows) {
    // Rows past the filed end are skipped here, because CatchUp files them afterwards as new rows.
    if (row < 1 || row > static_cast<int>(f.keyOfRow.size())) continue;
    std::optional<std::string> now = RowKey(store, gf, keys, row);
    std::optional<std::string>& was = f.keyOfRow[row - 1];
    if (now == was) continue;
    if (was) leaving[*was].push_back(row);
    if (now) joining[*now].push_back(row);
    was = std::move(now);
  }
  for (const auto& [key, gone] : leaving) {
    // The group is sure to exist, since a row with an old key was listed under it.
    const auto group = f.rowsOfKey.find(key);
    std::vector<int> kept;
    std::set_difference(group->second.begin(), group->second.end(), gone.begin(), gone.end(), std::back_inserter(kept));
    // An emptied group has to go: MatchingConverted takes the mere presence of kUnconverted as a
    // sign that some row still holds an unconverted value.
    if (kept.empty())
      f.rowsOfKey.erase(group);
    else
      group->second = std::move(kept);
  }
  for (const auto& [key, come] : joining) {
    std::vector<int>& group = f.rowsOfKey[key];
    const size_t before = group.size();
    group.insert(group.end(), come.begin(), come.end());
    // Merges two sorted runs: a group of 1, 4, 7 joined by 3, 5 becomes 1, 3, 4, 5, 7. Callers
    // thus keep getting rows in ascending order.
    std::inplace_merge(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(before), group.end());
  }
}

// Takes in what changed since the filing: values written in place and cells appended refile
// their rows, new rows at the end are filed; anything else files the frame again.
void TPopRows::CatchUp(TFiling& f, TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys) {
  const TCellIndex& index = store.CellIndex();
  // A different store or epoch, or a log or cell list shorter than its mark, means the marks no
  // longer tell old entries from new ones.
  if (f.store != &store || f.epoch != index.Epoch() || index.Written().size() < f.written ||
      store.FieldList.size() < f.cells) {
    FileAll(f, store, gf, frame, keys);
    return;
  }
  std::vector<int> changed;
  for (; f.written < index.Written().size(); ++f.written) {
    const TCellIndex::TWrite w = index.Written()[f.written];
    // A cell taken out of its row keeps no name: its row is read again whatever it held.
    if (TakenOut(*w.cell) || IsKeyCell(*w.cell, keys)) changed.push_back(w.row);
  }
  // Appended cells are found by their position in FieldList, separately from the log of writes. A
  // cell that belongs to a new row is harmless here, as Refile passes over it.
  for (; f.cells < store.FieldList.size(); ++f.cells) {
    const TFieldRec& cell = *store.FieldList[f.cells];
    if (IsKeyCell(cell, keys)) changed.push_back(cell.RowNo);
  }
  Refile(f, store, gf, keys, changed);
  const int rows = store.GetRowCount(frame);
  // The epoch is compared again because Refile and GetRowCount have gone through the store since
  // the first test. Fewer rows than filed would leave keys for rows that are gone.
  if (rows < static_cast<int>(f.keyOfRow.size()) || f.epoch != index.Epoch()) {
    FileAll(f, store, gf, frame, keys);
    return;
  }
  // Each new row number is higher than those already filed, so adding it at the back keeps its
  // group ascending.
  for (int r = static_cast<int>(f.keyOfRow.size()) + 1; r <= rows; ++r) {
    f.keyOfRow.push_back(RowKey(store, gf, keys, r));
    if (f.keyOfRow.back()) f.rowsOfKey[*f.keyOfRow.back()].push_back(r);
  }
}

// The result refers into the filing, or to a shared empty list. A later call may rewrite or erase
// that group, so callers that go on changing rows should copy it first.
const std::vector<int>& TPopRows::Matching(TStoreData& store, const TGeneralFunctions& gf, int frame, const std::vector<TPopKey>& keys) {
  static const std::vector<int> none;
  const std::optional<std::string> want = WantKey(gf, keys);
  if (!want) return none;
  TFiling& f = filings_[FilingName(frame, keys)];
  CatchUp(f, store, gf, frame, keys);
  const auto it = f.rowsOfKey.find(*want);
  return it == f.rowsOfKey.end() ? none : it->second;
}

// The write log is not consulted here, so the caller must pass a different contents string
// whenever key values or rows have changed. With the same string and store, the earlier filing
// answers as it stands.
const std::vector<int>& TPopRows::MatchingWhile(const std::string& contents, TStoreData& store, const TGeneralFunctions& gf,
                                                int frame, const std::vector<TPopKey>& keys) {
  static const std::vector<int> none;
  const std::optional<std::string> want = WantKey(gf, keys);
  if (!want) return none;
  // The suffix keeps this filing apart from the one Matching uses for the same keys, which CatchUp
  // alters without touching contents.
  TFiling& f = filings_[FilingName(frame, keys) + "\x1dunlogged"];
  if (f.store != &store || f.contents != contents) {
    FileAll(f, store, gf, frame, keys);
    f.contents = contents;
  }
  const auto it = f.rowsOfKey.find(*want);
  return it == f.rowsOfKey.end() ? none : it->second;
}

// Null means that the wanted exact value, or that of some filed row, did not convert, so no list
// is given. A pointer to an empty list means that everything converted and no row matched.
const std::vector<int>* TPopRows::MatchingConverted(TStoreData& store, const TGeneralFunctions& gf, int frame,
                                                    const std::vector<TPopKey>& keys) {
  static const std::vector<int> none;
  const std::optional<std::string> want = WantKey(gf, keys);
  if (want == kUnconverted) return nullptr;
  TFiling& f = filings_[FilingName(frame, keys)];
  CatchUp(f, store, gf, frame, keys);
  if (f.rowsOfKey.count(kUnconverted)) return nullptr;
  const auto it = f.rowsOfKey.find(*want);
  return it == f.rowsOfKey.end() ? &none : &it->second;
}

}  // namespace qrv
