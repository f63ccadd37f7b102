// The data-source lines of a PDF layout and their indexed lookups, held against the walk over
// every line that each lookup stands for.

#include "print/uPDFPrintLines.h"

#include <gtest/gtest.h>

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
    if (round % 2) lines.IndexKeys(keys);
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
