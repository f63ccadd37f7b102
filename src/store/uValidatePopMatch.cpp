/*
 * Tells whether a query row equals a stored row, asked from either side, by turning values into
 * strings and looking up joined keys. The constructor normalizes the query rows once into query_,
 * and Stored does the same for a form row on demand. Holes and RowKey give a stored row its group
 * and key, and QueryKey builds a query row's key for that group. QueryHolds builds a group when a
 * new hole pattern turns up, while RowsHold depends on FileRows or FileRow having filed the rows
 * first. Both use Equal where an unreadable query number may have to raise its error.
 */
#include "store/uValidatePopMatch.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

using structutil::Trim;

namespace {

// These bytes decide equality in the keys and in Equal, so values that compare equal must have one
// byte form.
std::string NumberBytes(double d) {
  if (d == 0) d = 0;  // -0 equals 0
  return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// The length in front keeps neighbouring values from running together: "ab" and "c" give 2:ab1:c,
// while "a" and "bc" give 1:a2:bc.
void AddPart(std::string& key, const std::string& part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

}  // namespace

TPopMatch::TPopMatch(TXDS& q, std::vector<TPopColumn> columns, const TGeneralFunctions& gf)
    : columns_(std::move(columns)), gf_(gf) {
  for (q.first(); !q.eof(); q.next()) {
    TValues& values = query_.emplace_back(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
      const TXField& field = q.Fields()[columns_[c].column];
      TValue& v = values[c];
      if (!columns_[c].number) {
        v.text = LowerCase(Trim(field.AsString()));
        continue;
      }
      // A failed conversion is kept, not raised, because it matters only if a comparison gets as
      // far as this column. Equal raises the kept text then.
      try {
        const double d = field.AsFloat();
        v.kind = std::isnan(d) ? TValue::Nothing : TValue::Number;
        v.text = NumberBytes(d);
      } catch (const std::exception& e) {
        v.kind = TValue::Unread;
        v.text = e.what();
      }
    }
  }
}

TPopMatch::TValues TPopMatch::Stored(TStoreData& store, int row) const {
  TValues values(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    const std::string stored = store.GetFieldValue(columns_[c].field, row);
    TValue& v = values[c];
    if (!columns_[c].number) {
      v.text = LowerCase(Trim(stored));
      continue;
    }
    double a = 0;
    // Tested before trimming, so a number field holding just blanks is not Empty and goes on to
    // the conversion.
    if (stored.empty())
      v.kind = TValue::Empty;
    else if (!TryStrToFloat(Trim(gf_.RemoveCommas(stored)), gf_.ShortDateFormat, a))
      v.kind = TValue::Nothing;
    else
      v = {std::isnan(a) ? TValue::Nothing : TValue::Number, NumberBytes(a)};
  }
  return values;
}

// One character per column: a row of three whose second is an empty number gives -e-. Empty text
// stays '-', since Stored marks only number columns Empty.
std::string TPopMatch::Holes(const TValues& stored) {
  std::string holes(stored.size(), '-');
  for (size_t c = 0; c < stored.size(); ++c)
    if (stored[c].kind == TValue::Empty) holes[c] = 'e';
  return holes;
}

// Empty numbers add nothing to the key, so keys are comparable only between rows with the same
// holes. On false the key is partial and must not be used.
bool TPopMatch::RowKey(const TValues& stored, std::string& key) {
  key.clear();
  for (const TValue& v : stored) {
    if (v.kind == TValue::Nothing) return false;
    if (v.kind != TValue::Empty) AddPart(key, v.text);
  }
  return true;
}

TPopMatch::TKeyed TPopMatch::QueryKey(const TValues& query, const std::string& holes, std::string& key) {
  key.clear();
  TKeyed keyed = TKeyed::Key;
  for (size_t c = 0; c < query.size(); ++c) {
    if (holes[c] == 'e') continue;
    if (query[c].kind == TValue::Unread) return TKeyed::Aside;
    // The loop goes on from here, because an unreadable value in a later column still has to turn
    // the answer into Aside.
    if (query[c].kind == TValue::Nothing) keyed = TKeyed::Never;
    AddPart(key, query[c].text);
  }
  return keyed;
}

bool TPopMatch::Equal(const TValues& query, const TValues& stored) {
  for (size_t c = 0; c < query.size(); ++c) {
    const TValue& s = stored[c];
    const TValue& q = query[c];
    if (s.kind == TValue::Empty) continue;
    // Tested before the query's value, so a stored number that does not convert ends the
    // comparison without raising the query's error.
    if (s.kind == TValue::Nothing) return false;
    if (q.kind == TValue::Unread) throw EConvertError(q.text);
    if (q.kind == TValue::Nothing || q.text != s.text) return false;
  }
  return true;
}

bool TPopMatch::HasUnread(const TValues& query) {
  return std::any_of(query.begin(), query.end(), [](const TValue& v) { return v.kind == TValue::Unread; });
}

bool TPopMatch::QueryHolds(TStoreData& store, int row) {
  const TValues stored = Stored(store, row);
  const std::string holes = Holes(stored);
  auto [it, made] = queryOfHoles_.try_emplace(holes);
  TGroup& group = it->second;
  std::string key;
  // query_ does not change after construction, so a group is built once per hole pattern and stays
  // valid. try_emplace keeps the lowest row index of a repeated key.
  if (made)
    for (size_t i = 0; i < query_.size(); ++i) {
      const TKeyed keyed = QueryKey(query_[i], holes, key);
      if (keyed == TKeyed::Aside) FileUnread(group, i, holes);
      if (keyed == TKeyed::Key) group.firstOfKey.try_emplace(key, i);
    }
  size_t first = query_.size();
  if (RowKey(stored, key))
    if (auto k = group.firstOfKey.find(key); k != group.firstOfKey.end()) first = k->second;
  // A query row before the first equal one that the comparison reads a bad value of fails it.
  const size_t unread = FirstUnreadReached(group, stored, first);
  // Equal is called here for the error it raises. Take query rows ("a", unreadable) and ("a", 5)
  // and stored row ("A", 5): first is 1, row 0 is found under the prefix 1:a, and the call throws
  // before row 1 can answer.
  if (unread < first && Equal(query_[unread], stored)) return true;
  return first < query_.size();
}

// Compared in order, a query row reads its first unreadable value at column c when the stored
// row's number there is one and every compared column before c is equal.
void TPopMatch::FileUnread(TGroup& group, size_t index, const std::string& holes) const {
  const TValues& query = query_[index];
  std::string prefix;
  for (size_t c = 0; c < query.size(); ++c) {
    if (holes[c] == 'e') continue;
    if (query[c].kind == TValue::Unread) {
      group.unreadAt[c].try_emplace(prefix, index);
      return;
    }
    // No stored number equals this value, so no comparison gets past this column to a later
    // unreadable one.
    if (query[c].kind == TValue::Nothing) return;
    AddPart(prefix, query[c].text);
  }
}

size_t TPopMatch::FirstUnreadReached(const TGroup& group, const TValues& stored, size_t first) {
  if (group.unreadAt.empty()) return first;
  std::string prefix;
  for (size_t c = 0; c < stored.size(); ++c) {
    const TValue& s = stored[c];
    if (s.kind == TValue::Empty) continue;
    if (s.kind == TValue::Nothing) break;
    if (s.kind == TValue::Number)
      if (const auto at = group.unreadAt.find(c); at != group.unreadAt.end())
        if (const auto row = at->second.find(prefix); row != at->second.end()) first = std::min(first, row->second);
    AddPart(prefix, s.text);
  }
  return first;
}

void TPopMatch::FileRows(TStoreData& store, const std::vector<int>& rows) {
  rowsOfHoles_.clear();
  for (int r : rows) FileRow(store, r);
}

void TPopMatch::FileRow(TStoreData& store, int row) {
  const TValues stored = Stored(store, row);
  std::string key;
  // A set is enough, since RowsHold asks only whether a key exists. Rows that can equal nothing
  // are left out.
  if (RowKey(stored, key)) rowsOfHoles_[Holes(stored)].insert(std::move(key));
}

bool TPopMatch::RowsHold(size_t index, TStoreData& store, const std::vector<int>& rows) const {
  const TValues& query = query_.at(index);
  // With an unreadable value the rows are walked in order, so an earlier equal row can answer true
  // before a later one raises the error. Otherwise the rows argument is not consulted and one
  // lookup per filed hole pattern decides.
  if (HasUnread(query)) {
    for (int r : rows)
      if (Equal(query, Stored(store, r))) return true;
    return false;
  }
  std::string key;
  for (const auto& [holes, keys] : rowsOfHoles_)
    if (QueryKey(query, holes, key) == TKeyed::Key && keys.count(key)) return true;
  return false;
}

bool TPopMatch::FollowsInserts() const {
  return std::all_of(columns_.begin(), columns_.end(), [](const TPopColumn& c) { return c.popFrame; });
}

}  // namespace qrv
