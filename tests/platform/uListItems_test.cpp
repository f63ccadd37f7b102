// Text lists cut at a separator in one pass.
#include "platform/uListItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryCap.h"

namespace qrv {
namespace {

using Items = std::vector<std::string>;

TEST(ListItems, ItemsStopAtTheFirstEmptyOneAndAllItemsKeepEveryPosition) {
  struct TCase {
    std::string text, separator;
    // The two results differ only once an item is empty: "a,,c" gives just "a" to the first and
    // all three positions to the second. The separator is matched from the left, so "a$$b$$$c"
    // leaves "$c", and an empty separator cuts nothing.
    Items toFirstEmpty, all;
  } cases[] = {
      {"", ",", {}, {""}},
      {"a", ",", {"a"}, {"a"}},
      {"a,b,c", ",", {"a", "b", "c"}, {"a", "b", "c"}},
      {"a,,c", ",", {"a"}, {"a", "", "c"}},
      {",a", ",", {}, {"", "a"}},
      {"a,b,", ",", {"a", "b"}, {"a", "b", ""}},
      {" a , b", ",", {" a ", " b"}, {" a ", " b"}},
      {"x~=y~z", "~", {"x", "=y", "z"}, {"x", "=y", "z"}},
      {"a$$b$$$c", "$$", {"a", "b", "$c"}, {"a", "b", "$c"}},
      {"a,b", "", {"a,b"}, {"a,b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "' at '" + c.separator + "'");
    EXPECT_EQ(ItemsToFirstEmpty(c.text, c.separator), c.toFirstEmpty);
    EXPECT_EQ(AllItems(c.text, c.separator), c.all);
  }
}

// A list of a million items is cut in one pass (in a child under a 2 GiB cap).
TEST(ListItems, AMillionItemsAreCutInOnePass) {
  std::string text;
  // The first item gets no comma before it; a leading one would make an empty first item, and
  // ItemsToFirstEmpty would return nothing.
  for (int i = 0; i < 1'000'000; ++i) text += (i ? ",i" : "i") + std::to_string(i);
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
    const Items items = ItemsToFirstEmpty(text);
    // The vectors live in the child, so the findings come back as one string.
    return std::to_string(items.size()) + " " + items.back() + " " + std::to_string(AllItems(text, ",").size());
  }, 60);
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "1000000 i999999 1000000");
}

}  // namespace
}  // namespace qrv
