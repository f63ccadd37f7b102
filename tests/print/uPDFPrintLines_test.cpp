// The data-source lines of a PDF layout and their indexed lookups, held against the walk over
// every line that each lookup stands for.

#include "print/uPDFPrintLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "print/uPDFPrintUtil.h"

namespace qrv {
namespace {

using pdfprint::FindEntry;
using pdfprint::LineEntries;

// Each lookup as a walk over all lines, in their order.
std::string WalkFirst(const TStringList& lines, const std::string& name) {
  std::string value;
  for (const std::string& line : lines)
    if (FindEntry(LineEntries(line), name, std::string::npos, std::string::npos, value)) return value;
  return "";
}

std::string WalkWithKey(const TStringList& lines, const std::string& name, const std::string& key) {
  std::string value;
  for (const std::string& line : lines) {
    if (line.find(key) == std::string::npos) continue;
    std::string rest = LineEntries(line);
    if (rest.size() > 500) rest.resize(500);
    if (FindEntry(rest, name, 500, 100, value)) return value;
  }
  return "";
}

std::string WalkColumn(const TStringList& lines, const std::string& source, const std::string& name) {
  std::string values;
  for (const std::string& line : lines) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.substr(0, comma) != source) continue;
    std::string value;
    if (FindEntry(line.substr(comma + 1, 500), name, 500, 100, value)) values += value + "|";
  }
  return values;
}

std::string Joined(const std::vector<std::string_view>& values) {
  std::string out;
  for (std::string_view v : values) out += std::string(v) + "|";
  return out;
}

std::string First(TSourceLines& lines, const std::string& name) {
  std::string value;
  return lines.FirstValue(name, value) ? value : "(none)";
}

std::string WithKey(TSourceLines& lines, const std::string& name, const std::string& key) {
  std::string value;
  return lines.ValueWithKey(name, key, value) ? value : "(none)";
}

TEST(SourceLines, EachLookupGivesWhatTheWalkOverTheLinesGives) {
  const std::string longCell(600, 'x');
  TSourceLines lines;
  lines = {"s1,T,$$amount__10.50$$Item__Paper$$item__second$$$$",
           "s1,F,$$amount__$$item__more$$$$",
           "S1,T,$$amount__4$$$$",
           "p_1items,T,$$qty__2$$note__p_2items$$$$",
           "p_2items,T,$$qty__5$$$$",
           "p_1items2,T,$$qty__9$$extra__e$$$$",
           "nv,total__7$$$$",
           "nocomma__1$$$$",
           "s3,T,$$pad__" + longCell + "$$late__L$$$$",
           "s4,T,$$long__" + std::string(150, 'v') + "$$$$",
           "s5,T,$$open__unclosed"};
  struct Case {
    const char* name;
    const char* key;
    std::string first, withKey;
  };
  const Case cases[] = {
      {"ITEM", "s1,", "Paper", "Paper"},                // first of a name in a line, case ignored
      {"amount", "S1,", "10.50", "4"},                  // the key is compared as it is
      {"qty", "p_2items", "2", "2"},                    // a line holding the key in a cell
      {"extra", "p_1items", "e", "e"},                  // a later line of a longer source name
      {"total", "nv", "7", "7"},                        // a name-value line has no marker
      {"nocomma", "nocomma", "1", "1"},                 // nothing before its first entry is dropped
      {"late", "s3", "L", "(none)"},                    // past 500 characters for the key's lookup
      {"long", "s4", std::string(150, 'v'), std::string(100, 'v')},  // a value cut to 100 for it
      {"open", "s5", "(none)", "(none)"},               // an entry not closed by "$$"
      {"missing", "s1", "(none)", "(none)"},
      {"qty", "nosuchkey", "2", "(none)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(First(lines, c.name), c.first) << c.name;
    EXPECT_EQ(WithKey(lines, c.name, c.key), c.withKey) << c.name << " " << c.key;
  }
  EXPECT_EQ(Joined(lines.ColumnValues("s1", "AMOUNT")), "10.50||");  // exact source, a line each
  EXPECT_EQ(Joined(lines.ColumnValues("s1", "item")), "Paper|more|");
  EXPECT_EQ(Joined(lines.ColumnValues("S1", "amount")), "4|");
  EXPECT_EQ(Joined(lines.ColumnValues("nocomma__1$$$$", "nocomma")), "");
  EXPECT_EQ(Joined(lines.ColumnValues("s3", "late")), "");  // past 500 characters after the name
  EXPECT_EQ(Joined(lines.ColumnValues("s4", "long")), std::string(100, 'v') + "|");
  EXPECT_EQ(lines.LinesOf("S1").size(), 3u);  // source names ignoring case
  EXPECT_EQ(lines.LinesOf("nocomma__1$$$$").size(), 1u);
  EXPECT_TRUE(lines.LinesOf("p_1").empty());
}

// Every change of the lines drops what was indexed, and keys indexed together find what keys
// indexed alone find.
TEST(SourceLines, LookupsFollowEveryChangeOfTheLines) {
  TSourceLines lines;
  lines = {"a,T,$$v__1$$$$"};
  std::string value;
  ASSERT_TRUE(lines.FirstValue("v", value));
  EXPECT_EQ(Joined(lines.ColumnValues("a", "v")), "1|");
  lines.KeepTotal("a", "v", "1");
  lines.pop_back();
  lines.push_back("a,T,$$v__2$$$$");
  EXPECT_EQ(First(lines, "v"), "2");
  EXPECT_EQ(WithKey(lines, "v", "a,"), "2");
  EXPECT_EQ(Joined(lines.ColumnValues("a", "v")), "2|");
  EXPECT_EQ(lines.LinesOf("a").size(), 1u);
  EXPECT_EQ(lines.KnownTotal("a", "v"), nullptr);
  lines.push_back("b,T,$$v__3$$w__4$$$$");
  EXPECT_EQ(First(lines, "w"), "4");
  EXPECT_EQ(Joined(lines.ColumnValues("b", "v")), "3|");
  EXPECT_EQ(WithKey(lines, "w", "a,"), "(none)");
  EXPECT_EQ(WithKey(lines, "w", "b,"), "4");
  lines.clear();
  EXPECT_EQ(First(lines, "v"), "(none)");
  EXPECT_TRUE(lines.LinesOf("a").empty());
}

// Keys that are parts of one another, of a line's source name or of its cells, at its end, absent,
// repeated or empty: each asked alone and all answered in one pass give what the walk gives.
TEST(SourceLines, OverlappingKeysFindWhatTheWalkFinds) {
  const TStringList plain = {"p_1a,T,$$v__a1$$w__a1w$$$$",
                             "p_1aa,T,$$v__aa1$$$$",
                             "p_1aaa,T,$$v__aaa1$$u__only$$$$",
                             "p_1p_1p_1,T,$$v__ppp$$$$",
                             "x,T,$$v__x1$$note__ends p_1z$$$$p_1end",
                             "y,T,$$V__y1$$v__y2$$$$",
                             "p_1a,T,$$v__second$$w__$$$$",
                             "z,T,$$t__$$$$"};
  const std::vector<std::string> keys = {"p_1a", "p_1aa", "p_1aaa", "p_1aaaa", "p_1", "p_1p_1", "p_1p_1p_1",
                                         "p_1p_1p_1p_1", "p_1end", "p_1z", "a,T", "$$v__", "", "1a", "y,", "z,",
                                         "p_1a", "a1$$w"};
  const std::vector<std::string> names = {"v", "V", "w", "u", "t", "note", "absent", ""};
  TSourceLines together;
  together = plain;
  std::vector<TSourceLines::TKeyLookup> lookups;
  for (const std::string& key : keys)
    for (const std::string& name : names) lookups.push_back({name, key});
  ASSERT_FALSE(together.IndexKeys(lookups));
  for (const std::string& key : keys)
    for (const std::string& name : names) {
      const std::string walked = WalkWithKey(plain, name, key);
      TSourceLines alone;
      alone = plain;
      std::string value;
      EXPECT_EQ(alone.ValueWithKey(name, key, value) ? value : "", walked) << name << " / " << key;
      EXPECT_EQ(together.ValueWithKey(name, key, value) ? value : "", walked) << name << " / " << key;
    }
  struct Case {
    const char *name, *key, *value;
  };
  const Case pinned[] = {
      {"v", "p_1aa", "aa1"},     // not the line of "p_1a": it does not hold the longer key
      {"V", "p_1a", "a1"},       // the first line holding it, a name in any case
      {"u", "p_1a", "only"},     // a later line of a longer source name
      {"v", "p_1p_1", "ppp"},    // a key repeated inside a line
      {"v", "p_1end", "x1"},     // a key after the line's entries
      {"v", "p_1z", "x1"},       // a key inside a cell
      {"v", "y,", "y1"},         // the first entry of a name in its line
      {"v", "", "a1"},           // an empty key is in every line
      {"w", "a1$$w", "a1w"},     // a key across two entries
  };
  for (const Case& c : pinned) EXPECT_EQ(WithKey(together, c.name, c.key), c.value) << c.name << " / " << c.key;
  EXPECT_EQ(WithKey(together, "t", "z,"), "");  // found, empty
  EXPECT_EQ(WithKey(together, "v", "p_1aaaa"), "(none)");
}

// A line may hold up to kMaxKeysInLine keys, each met many times; one more and the pass gives
// that line, keeping nothing of what it read.
TEST(SourceLines, ALineHoldingMoreKeysThanTheLimitIsRefused) {
  const std::size_t limit = TSourceLines::kMaxKeysInLine;
  std::string nested = "p_1", repeated;
  for (std::size_t j = 0; j <= limit; ++j) nested += "a";
  for (int j = 0; j < 100; ++j) repeated += "p_1";
  TStringList plain;
  for (int i = 0; i < 1000; ++i) plain.push_back((i % 2 ? nested : repeated) + ",T,$$v__" + std::to_string(i) + "$$$$");
  std::vector<TSourceLines::TKeyLookup> nestedKeys, repeatedKeys;
  for (std::size_t j = 1; j <= limit; ++j) {
    nestedKeys.push_back({"v", nested.substr(0, 3 + j)});
    std::string key;
    for (std::size_t r = 0; r < j; ++r) key += "p_1";
    repeatedKeys.push_back({"v", key});
  }
  TSourceLines lines;
  lines = plain;
  ASSERT_FALSE(lines.IndexKeys(nestedKeys));
  ASSERT_FALSE(lines.IndexKeys(repeatedKeys));
  for (const auto& l : nestedKeys) EXPECT_EQ(WithKey(lines, "v", l.key), "1") << l.key;
  for (const auto& l : repeatedKeys) EXPECT_EQ(WithKey(lines, "v", l.key), "0") << l.key;

  TSourceLines refused;
  refused = plain;
  std::vector<TSourceLines::TKeyLookup> oneMore = nestedKeys;
  oneMore.push_back({"v", nested});
  EXPECT_EQ(refused.IndexKeys(oneMore), std::optional<std::size_t>(1));
  oneMore = repeatedKeys;
  oneMore.push_back({"v", repeated.substr(0, 3 * (limit + 1))});
  EXPECT_EQ(refused.IndexKeys(oneMore), std::optional<std::size_t>(0));
  for (const auto& l : oneMore) EXPECT_EQ(WithKey(refused, "v", l.key), WalkWithKey(plain, "v", l.key)) << l.key;
}

// Random lines over a few sources, names and keys that overlap (one a part of another, a key
// inside a cell): the indexed answers, keys indexed in one pass, against the walks.
TEST(SourceLines, RandomLinesGiveTheWalksAnswers) {
  std::mt19937 random(129);
  const std::vector<std::string> sources = {"p_1a", "p_1ab", "p_11a", "P_1A", "nv", "x"};
  const std::vector<std::string> names = {"a", "A", "ab", "b", "c"};
  const std::vector<std::string> cells = {"", "1", "2.5", "p_1a", "ab$", "_", "p_11", "zz"};
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int round = 0; round < 50; ++round) {
    TStringList plain;
    for (int i = 0, n = static_cast<int>(random() % 30); i < n; ++i) {
      std::string line = pick(sources) + (random() % 4 ? (random() % 2 ? ",T," : ",F,") : ",");
      line += "$$";
      for (int e = 0, m = static_cast<int>(random() % 5); e < m; ++e) line += pick(names) + "__" + pick(cells) + "$$";
      if (random() % 3) line += "$$";
      plain.push_back(line);
    }
    TSourceLines lines;
    lines = plain;
    std::vector<std::string> keys = {"p_1", "p_1a", "p_1ab", "p_11a", "a,", "1a", "$$", "p_1a,T"};
    if (round % 2) {
      std::vector<TSourceLines::TKeyLookup> lookups;
      for (const std::string& key : keys)
        for (const std::string& name : names) lookups.push_back({name, key});
      ASSERT_FALSE(lines.IndexKeys(lookups));
    }
    for (const std::string& name : names) {
      std::string value;
      if (lines.FirstValue(name, value)) EXPECT_EQ(value, WalkFirst(plain, name));
      else EXPECT_EQ(WalkFirst(plain, name), "");
      for (const std::string& key : keys) {
        const bool found = lines.ValueWithKey(name, key, value);
        EXPECT_EQ(found ? value : "", WalkWithKey(plain, name, key)) << name << " " << key << " round " << round;
      }
      for (const std::string& source : sources)
        EXPECT_EQ(Joined(lines.ColumnValues(source, name)), WalkColumn(plain, source, name)) << source << " " << name;
    }
  }
}

}  // namespace
}  // namespace qrv
