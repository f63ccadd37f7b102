// A grid field's row list: its version names its contents, also once it has been moved from;
// every change answers as the plain list of entries it stands for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// One edit of a list, as the grid's own walks and a definition's writes make them.
struct Edit {
  char kind;  // A append row a; i insert row a as a grid does; d delete row a as a grid does;
              // I, D the same at the row of place a (-1 the last place, -2 the one before);
              // S place a set to row b; H rows from a shifted by b; V place a given a value;
              // X place a deleted alone; N row b put in at place a alone; C cleared; K keys asked;
              // E the row after the last put in at the end
  int a = 0, b = 0;
};

// The edit made on both; false when it does not apply (a place the list lacks).
bool Apply(Edit e, TRowTextList& list, PlainList& plain, const std::string& value) {
  const int n = list.Count();
  if (e.kind == 'I' || e.kind == 'D') {
    const int place = e.a < 0 ? n + e.a : e.a;
    if (place < 0 || place >= n) return false;
    e = {static_cast<char>(e.kind - 'A' + 'a'), plain.e[place].first};
  }
  switch (e.kind) {
    case 'A':
      list.Append(e.a, value);
      plain.e.emplace_back(e.a, value);
      return true;
    case 'i': {
      const int p = plain.IndexOfRow(e.a);
      if (p < 0) return true;  // as a grid: no row there, nothing to renumber
      list.ShiftRows(e.a, 1);
      plain.ShiftRows(e.a, 1);
      list.Insert(p, e.a, value);
      plain.e.insert(plain.e.begin() + p, {e.a, value});
      return true;
    }
    case 'd': {
      const int p = plain.IndexOfRow(e.a);
      if (p < 0) return true;
      list.Delete(p);
      plain.e.erase(plain.e.begin() + p);
      list.ShiftRows(e.a + 1, -1);
      plain.ShiftRows(e.a + 1, -1);
      return true;
    }
    case 'S':
      if (e.a >= n) return false;
      list.SetRow(e.a, e.b);
      plain.e[e.a].first = e.b;
      return true;
    case 'H': {
      const std::uint64_t before = list.Version();
      const bool touches = std::any_of(plain.e.begin(), plain.e.end(), [&](const auto& x) { return x.first >= e.a; });
      list.ShiftRows(e.a, e.b);
      plain.ShiftRows(e.a, e.b);
      EXPECT_EQ(list.Version() != before, touches && e.b != 0) << "shift from " << e.a << " by " << e.b;
      return true;
    }
    case 'V':
      if (e.a >= n) return false;
      list.SetValue(e.a, value);
      plain.e[e.a].second = value;
      return true;
    case 'X':
      if (e.a >= n) return false;
      list.Delete(e.a);
      plain.e.erase(plain.e.begin() + e.a);
      return true;
    case 'N':
      if (e.a > n) return false;
      list.Insert(e.a, e.b, value);
      plain.e.insert(plain.e.begin() + e.a, {e.b, value});
      return true;
    case 'E': {
      const int row = plain.e.empty() ? 1 : plain.e.back().first + 1;
      list.Insert(n, row, value);
      plain.e.emplace_back(row, value);
      return true;
    }
    case 'C':
      list.Clear();
      plain.e.clear();
      return true;
    default:
      return true;
  }
}

// Rows, values and the first place of every row; once keys were asked (K), the questions by key
// too, so that the counts by key are also checked when they start in the middle of a walk.
void ExpectSameAs(const TRowTextList& list, const PlainList& plain, bool keys, const std::string& where) {
  int lo = 0, hi = 2;
  for (const auto& x : plain.e) lo = std::min(lo, x.first), hi = std::max(hi, x.first);
  ASSERT_EQ(list.Count(), static_cast<int>(plain.e.size())) << where;
  for (int i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list.Row(i), plain.e[i].first) << where << " place " << i;
    ASSERT_EQ(list.Value(i), plain.e[i].second) << where << " place " << i;
  }
  for (int row = lo - 1; row <= hi + 1; ++row) ASSERT_EQ(list.IndexOfRow(row), plain.IndexOfRow(row)) << where << " row " << row;
  if (!keys) return;
  for (const std::string key : {"a", "b", "x", ""}) {
    ASSERT_EQ(list.FirstRowHolding(&Folded, key), plain.FirstRowHolding(key)) << where << " key " << key;
    for (int row = lo - 1; row <= hi + 1; ++row)
      ASSERT_EQ(list.OtherRowHolds(&Folded, key, row), plain.OtherRowHolds(key, row)) << where << " key " << key << " row " << row;
  }
}

// Edit sequences on rows written out of order and in order, with deletes and inserts at the
// front, the end and the middle, alternating between them, renumberings that make rows meet and
// that pass other rows, and rows set anew; after each edit the list answers as the plain one.
TEST(RowList, EditSequencesAnswerAsThePlainList) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
  };
  const std::vector<Edit> outOfOrder = {{'A', 12}, {'A', 5}, {'A', 7}, {'A', 1}, {'A', 3}, {'A', 9}};
  auto with = [](std::vector<Edit> head, const std::vector<Edit>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<Case> cases = {
      {"out of order, front deletes", with(outOfOrder, {{'K'}, {'D', 0}, {'D', 0}, {'D', 0}, {'D', 0}, {'D', 0}, {'D', 0}})},
      {"out of order, end deletes", with(outOfOrder, {{'D', -1}, {'D', -1}, {'K'}, {'D', -1}, {'D', -1}, {'D', -1}})},
      {"out of order, deletes of rows no entry or one holds", with(outOfOrder, {{'K'}, {'d', 12}, {'d', 4}, {'d', 6}, {'d', 2}, {'d', 30}})},
      {"out of order, inserts front, end, middle", with(outOfOrder, {{'I', 0}, {'I', -1}, {'I', 3}, {'K'}, {'I', 3}, {'I', 0}, {'I', -2}})},
      {"out of order, alternating front and end",
       with(outOfOrder, {{'K'}, {'D', 0}, {'D', -1}, {'I', 0}, {'D', -1}, {'D', 0}, {'I', -1}, {'D', 0}, {'D', -1}})},
      {"ascending, alternating front and end",
       {{'A', 1}, {'A', 2}, {'A', 3}, {'A', 4}, {'A', 5}, {'A', 6}, {'K'}, {'D', 0}, {'D', -1}, {'I', 0}, {'D', -1}, {'D', 0}, {'I', 2}, {'D', -1}, {'D', 0}}},
      {"ascending, middle inserts and deletes", {{'A', 1}, {'A', 2}, {'A', 3}, {'A', 4}, {'K'}, {'I', 2}, {'I', 2}, {'D', 3}, {'D', 1}, {'A', 5}, {'D', 2}}},
      {"a row twice, deleted until the rows meet",
       {{'A', 3}, {'A', 3}, {'A', 1}, {'A', 2}, {'A', 4}, {'K'}, {'d', 2}, {'d', 2}, {'d', 2}, {'d', 2}, {'D', 0}}},
      {"a lowering that passes rows and meets them",
       with(outOfOrder, {{'K'}, {'H', 7, -4}, {'H', 4, -2}, {'H', 2, -5}, {'H', -3, 6}, {'D', 0}, {'D', 0}, {'D', -1}})},
      {"a lowering before keys are asked, then keys",
       with(outOfOrder, {{'H', 5, -2}, {'H', 3, -1}, {'K'}, {'H', 100, 1}, {'H', 1, 0}, {'D', 1}})},
      {"rows set anew, one emptied and one joined",
       with(outOfOrder, {{'K'}, {'S', 0, 5}, {'S', 1, 2}, {'S', 0, 2}, {'d', 2}, {'d', 2}, {'I', 3}, {'S', 2, 40}})},
      {"places deleted and put in alone", with(outOfOrder, {{'K'}, {'X', 0}, {'N', 0, 7}, {'N', 6, 7}, {'X', 3}, {'d', 7}, {'d', 7}})},
      {"cleared, then written in order", with(outOfOrder, {{'K'}, {'C'}, {'A', 1}, {'A', 2}, {'A', 3}, {'D', 0}, {'I', 1}, {'A', 1}, {'D', 0}})},
  };
  // 40 rows edited at the front and the end by turns, long enough for the room left before the
  // first row to outgrow the list and join the gap; then, with the gap moved to the middle, room
  // before the first row taken back by inserts at the front while the rows are renumbered, made
  // anew when none is left, and given to the gap by deletes at the front.
  auto frontAndEnd = [](bool ordered) {
    std::vector<Edit> edits;
    for (int k = 0; k < 40; ++k) edits.push_back({'A', ordered ? k + 1 : (k * 7) % 41 + 1});
    edits.push_back({'K'});
    for (int k = 0; k < 60; ++k) edits.insert(edits.end(), {{'D', 0}, {'E'}});
    const Edit alone = ordered ? Edit{'X', 0} : Edit{'N', 0, 3};
    for (int k = 0; k < 10; ++k) edits.insert(edits.end(), {{'I', 20}, {'D', 0}, {'D', -1}, {'D', 0}, {'I', 0}, {'E'}, {'I', 0}, {'X', 0}, alone});
    for (int k = 0; k < 26; ++k) edits.push_back({'D', 0});
    for (int k = 0; k < 40; ++k) edits.push_back({'I', 0});
    for (int k = 0; k < 30; ++k) edits.insert(edits.end(), {{'I', 0}, {'D', -1}, {'I', -1}});
    for (int k = 0; k < 30; ++k) edits.insert(edits.end(), {{'D', 0}, {'D', -2}});
    return edits;
  };
  // 16 rows fill the room the first row makes exactly: the gap is empty when it next moves.
  std::vector<Edit> sixteen;
  for (int k = 0; k < 16; ++k) sixteen.push_back({'A', k + 1});
  cases.push_back({"16 rows, then a delete at the front", with(sixteen, {{'D', 0}, {'D', 0}})});
  cases.push_back({"16 rows, then an insert in the middle", with(sixteen, {{'I', 8}, {'D', 3}})});
  cases.push_back({"16 rows out of order, then a delete at the front", with(with({{'A', 20}}, {sixteen.begin(), sixteen.end() - 1}), {{'D', 0}, {'I', 5}})});
  cases.push_back({"ascending, 40 rows edited at the front and the end by turns", frontAndEnd(true)});
  cases.push_back({"out of order, 40 rows edited at the front and the end by turns", frontAndEnd(false)});
  const std::vector<std::string> values = {"A", "a", "b", "B ", "", "x", "a"};
  for (const Case& c : cases) {
    TRowTextList list;
    PlainList plain;
    bool keys = false;
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
      const std::string where = std::string(c.name) + " edit " + std::to_string(i);
      keys = keys || c.edits[i].kind == 'K';
      ASSERT_TRUE(Apply(c.edits[i], list, plain, values[i % values.size()])) << where;
      ExpectSameAs(list, plain, keys, where);
    }
  }
}

// A long random walk of every edit with a fixed seed: rows out of order and in order, rows
// repeated, renumberings by any amount, lists cleared and keys asked part way.
TEST(RowList, ARandomWalkOfEditsAnswersAsThePlainList) {
  std::mt19937 rng(129033);
  const std::vector<std::string> values = {"A", "a", "b", "B ", "", "x"};
  for (int walk = 0; walk < 8; ++walk) {
    TRowTextList list;
    PlainList plain;
    bool keys = false;
    // Walks 6 and 7 start from 60 rows, in order and not, and edit only the front and the end.
    for (int k = 0; walk >= 6 && k < 60; ++k) Apply(Edit{'A', walk == 6 ? k + 1 : (k * 11) % 61}, list, plain, values[k % values.size()]);
    for (int step = 0; step < 600; ++step) {
      const int n = list.Count();
      const int span = 2 * n + 4;
      const auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
      Edit e{'A'};
      if (walk >= 6) {
        // Walk 6 puts rows in alone only below the first, so that its rows keep ascending.
        const int below = plain.e.empty() ? 1 : plain.e.front().first - 1;
        const Edit ends[] = {{'D', 0}, {'D', -1}, {'I', 0}, {'E'}, {'X', 0}, {'N', 0, walk == 6 ? below : pick(span)}, {'V', 0}, {'K'}};
        e = ends[pick(8)];
      } else switch (pick(walk < 3 ? 12 : 10)) {
        case 0: case 1: e = {'A', walk % 2 == 0 ? n + 1 : pick(span) - 2}; break;
        case 2: case 3: e = {'D', pick(2) ? pick(3) : -1 - pick(3)}; break;
        case 4: e = {'I', pick(2) ? 0 : -1}; break;
        case 5: e = {'d', pick(span)}; break;
        case 6: e = {'i', pick(span)}; break;
        case 7: e = {'H', pick(span), pick(9) - 5}; break;
        case 8: e = {'S', pick(n + 1), pick(span)}; break;
        case 9: e = {'V', pick(n + 1)}; break;
        case 10: e = {pick(2) ? 'X' : 'N', pick(n + 1), pick(span)}; break;
        default: e = {step % 150 == 149 ? 'C' : 'K'}; break;
      }
      if (step == 300) keys = true;
      keys = keys || e.kind == 'K';
      Apply(e, list, plain, values[static_cast<std::size_t>(pick(6))]);
      ExpectSameAs(list, plain, keys, "walk " + std::to_string(walk) + " step " + std::to_string(step) + " edit " + e.kind);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qrv
