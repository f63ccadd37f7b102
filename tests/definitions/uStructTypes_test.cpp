// A grid field's row list: its version names its contents, also once it has been moved from.

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

}  // namespace
}  // namespace qrv
