// A grid field's row list: its version names its contents, also once it has been moved from;
// every change answers as the plain list of entries it stands for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "definitions/uStructTypes.h"

namespace qrv {
namespace {

std::string Lowered(const std::string& v) { return v; }

// An index kept over a list while its version is unchanged must not take a moved-from list for
// the contents it held: it is empty, finds nothing and names new contents; the list it went to
// keeps the version of what it holds.
TEST(RowList, AMovedFromListIsEmptyAndNamesNewContents) {
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "move assignment" : "move construction");
    TRowTextList from;
    from.Append(1, "bolt");
    from.Append(2, "nut");
    EXPECT_TRUE(from.OtherRowHolds(&Lowered, "nut", 1));
    EXPECT_EQ(from.FirstRowHolding(&Lowered, "nut"), 2);
    const std::uint64_t held = from.Version();
    const auto take = [&] {
      if (!assign) return TRowTextList(std::move(from));
      TRowTextList list;
      list = std::move(from);
      return list;
    };
    const TRowTextList to = take();
    EXPECT_EQ(to.Version(), held);
    EXPECT_EQ(to.Count(), 2);
    EXPECT_EQ(to.IndexOfRow(2), 1);
    EXPECT_EQ(to.FirstRowHolding(&Lowered, "nut"), 2);
    EXPECT_NE(from.Version(), held);
    EXPECT_EQ(from.Count(), 0);
    EXPECT_EQ(from.IndexOfRow(1), -1);
    EXPECT_FALSE(from.OtherRowHolds(&Lowered, "nut", 1));
    EXPECT_EQ(from.FirstRowHolding(&Lowered, "nut"), -1);
    from.Append(3, "washer");
    EXPECT_EQ(from.IndexOfRow(3), 0);
    EXPECT_EQ(from.FirstRowHolding(&Lowered, "washer"), 3);
  }
}

std::string Folded(const std::string& v) {
  std::string k = v;
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

// The list as the entries it stands for, every question answered by a scan.
struct PlainList {
  std::vector<std::pair<int, std::string>> e;
  int IndexOfRow(int row) const {
    for (size_t i = 0; i < e.size(); ++i)
      if (e[i].first == row) return static_cast<int>(i);
    return -1;
  }
  void ShiftRows(int from, int delta) {
    for (auto& [row, v] : e)
      if (row >= from) row += delta;
  }
  bool OtherRowHolds(const std::string& key, int row) const {
    for (const auto& [r, v] : e)
      if (r != row && Folded(v) == key) return true;
    return false;
  }
  int FirstRowHolding(const std::string& key) const {
    for (const auto& [r, v] : e)
      if (Folded(v) == key) return r;
    return -1;
  }
};

void ExpectSame(const TRowTextList& list, const PlainList& plain, int maxRow, const std::string& where) {
  ASSERT_EQ(list.Count(), static_cast<int>(plain.e.size())) << where;
  for (int i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list.Row(i), plain.e[i].first) << where << " place " << i;
    ASSERT_EQ(list.Value(i), plain.e[i].second) << where << " place " << i;
  }
  for (int row = -1; row <= maxRow + 1; ++row) ASSERT_EQ(list.IndexOfRow(row), plain.IndexOfRow(row)) << where << " row " << row;
  for (const std::string key : {"a", "b", "x", "", "zz"}) {
    ASSERT_EQ(list.FirstRowHolding(&Folded, key), plain.FirstRowHolding(key)) << where << " key " << key;
    for (int row : {1, 2, 3, maxRow})
      ASSERT_EQ(list.OtherRowHolds(&Folded, key, row), plain.OtherRowHolds(key, row)) << where << " key " << key;
  }
}

// Deletes and inserts with the renumbering a grid's row delete and insert make, at the front,
// in the middle and at the end, walked forward, backward and at one place, on rows that ascend
// (the usual grid), that have gaps, and that do not ascend (rows written out of order, one row
// twice); each state is compared with the plain list.
TEST(RowList, RenumberingDeletesAndInsertsAnswerAsThePlainList) {
  struct Case {
    const char* name;
    std::vector<int> rows;  // the entries' rows, in place order
  };
  const std::vector<Case> cases = {
      {"ascending", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"with gaps", {1, 2, 5, 6, 9, 12}},
      {"out of order", {3, 1, 2, 7, 5}},
      {"a row twice", {1, 2, 2, 3, 4}},
  };
  const std::vector<std::string> values = {"A", "a", "b", "B ", "", "a"};
  std::mt19937 rng(1290);
  for (const Case& c : cases) {
    for (int walk = 0; walk < 4; ++walk) {
      TRowTextList list;
      PlainList plain;
      for (size_t i = 0; i < c.rows.size(); ++i) {
        const std::string v = values[i % values.size()];
        list.Append(c.rows[i], v);
        plain.e.emplace_back(c.rows[i], v);
      }
      int maxRow = 14;
      ExpectSame(list, plain, maxRow, c.name);
      for (int step = 0; step < 40; ++step) {
        const std::string where = std::string(c.name) + " walk " + std::to_string(walk) + " step " + std::to_string(step);
        const int n = list.Count();
        // walk 0: the front; 1: forward through the middle; 2: backward from the end; 3: anywhere.
        int row = walk == 0 ? 1 : walk == 1 ? 1 + step / 3 : walk == 2 ? maxRow - step / 2 : static_cast<int>(rng() % 12);
        const bool insert = (rng() % 3 == 0) || n == 0;
        if (insert) {
          const std::string v = values[rng() % values.size()];
          const int p = plain.IndexOfRow(row);
          if (p >= 0) {
            list.ShiftRows(row, 1);
            plain.ShiftRows(row, 1);
            list.Insert(p, row, v);
            plain.e.insert(plain.e.begin() + p, {row, v});
          } else {
            list.Append(row, v);
            plain.e.emplace_back(row, v);
          }
          maxRow = std::max(maxRow, row) + 1;
        } else {
          const int p = plain.IndexOfRow(row);
          if (p < 0) continue;
          list.Delete(p);
          plain.e.erase(plain.e.begin() + p);
          list.ShiftRows(row + 1, -1);
          plain.ShiftRows(row + 1, -1);
        }
        if (step % 5 == 4) {
          const int p = static_cast<int>(rng() % std::max(1, list.Count()));
          if (p < list.Count()) {
            list.SetValue(p, values[step % values.size()]);
            plain.e[p].second = values[step % values.size()];
          }
        }
        ExpectSame(list, plain, maxRow, where);
      }
    }
  }
}

// A renumbering that would make two entries of ascending rows share a row still answers as the
// plain list, and so does a row set out of order.
TEST(RowList, ARenumberingOrRowThatBreaksTheAscentIsKeptEntryByEntry) {
  TRowTextList list;
  PlainList plain;
  // Rows 2 and 3 alone hold "x": once both are row 2, no other row holds it.
  const char* values[] = {"a", "x", "x", "b", "a"};
  for (int r = 1; r <= 5; ++r) {
    list.Append(r, values[r - 1]);
    plain.e.emplace_back(r, values[r - 1]);
  }
  EXPECT_TRUE(list.OtherRowHolds(&Folded, "x", 2));
  list.ShiftRows(3, -1);
  plain.ShiftRows(3, -1);
  EXPECT_FALSE(list.OtherRowHolds(&Folded, "x", 2));
  ExpectSame(list, plain, 6, "shifted onto row 2");
  list.SetRow(0, 9);
  plain.e[0].first = 9;
  ExpectSame(list, plain, 10, "row set out of order");
  list.Clear();
  plain.e.clear();
  list.Append(1, "a");
  plain.e.emplace_back(1, "a");
  ExpectSame(list, plain, 2, "cleared");
}

}  // namespace
}  // namespace qrv
