// Every import thread parses its own definition object and fills its own buffer; nothing in the
// definitions may be shared between them.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qrv
