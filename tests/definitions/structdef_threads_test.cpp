// Every import thread parses its own definition object and fills its own buffer; nothing in the
// definitions may be shared between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "StructTestSupport.h"

namespace qrv {
namespace {

TEST(StructDefThreads, ThreadsParseAndFillTheirOwnObjects) {
  const std::string xml = test::ReadFixture("sales.xml");
  constexpr int kThreads = 8;
  std::vector<int> rowCounts(kThreads, 0);
  std::vector<std::string> lastValues(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      test::MemoryStructureSource src;
      src.session.IsService = true;
      src.session.FastDataFlag = true;
      TStructDef def(&src, "sales", "", "", test::DocFromText(xml));
      for (int r = 1; r <= 200; ++r) {
        def.SetFieldValue("qty", r, std::to_string(r * t), "", r, 0, 0);
        def.SetFieldValue("item", r, "i", "", 0, 0, 0);
      }
      def.DeleteRow(4, 1);
      rowCounts[t] = def.GetRowCount(4);
      lastValues[t] = def.GetFieldValue("qty", 199);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(rowCounts[t], 199);
    EXPECT_EQ(lastValues[t], std::to_string(200 * t));
  }
}

// An index over a grid field's values is kept while the list's version is unchanged: a version
// must name one list's contents only, whichever thread made it. Each thread here changes its lists
// past a block of numbers.
TEST(StructDefThreads, ListsChangedOnManyThreadsNeverShareAVersion) {
  constexpr int kThreads = 4;
  constexpr int kChanges = 70'000;
  std::vector<std::vector<std::uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TRowTextList a, b;
      seen[t].push_back(a.Version());
      seen[t].push_back(b.Version());
      for (int i = 0; i < kChanges; ++i) {
        TRowTextList& list = i % 2 ? a : b;
        if (i % 1000 == 999)
          list.Clear();
        else
          list.Append(i, std::to_string(i));
        seen[t].push_back(list.Version());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::uint64_t> all;
  for (const auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads) * (kChanges + 2));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a version was given twice";
  EXPECT_GT(all.front(), 0u);
}

}  // namespace
}  // namespace qrv
