/*
 * Exercises a named holder of a callable: empty at first, filled by Set, read by Get and emptied
 * by setting an empty value. Slots also appear in a global table for as long as they live, and Get
 * hands out a copy that later changes do not touch, which the threaded test relies on.
 */
#include "platform/uSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace qrv {
namespace {

TEST(Slot, EmptyUntilSetAndEmptiedByAnEmptyValue) {
  TSlot<std::function<int(int)>> slot("doubler");
  EXPECT_STREQ(slot.Name(), "doubler");
  EXPECT_FALSE(slot.IsSet());
  EXPECT_FALSE(slot.Get());

  slot.Set([](int x) { return 2 * x; });
  EXPECT_TRUE(slot.IsSet());
  EXPECT_EQ(slot.Get()(21), 42);

  slot.Set({});
  EXPECT_FALSE(slot.IsSet());
  EXPECT_FALSE(slot.Get());
}

TEST(Slot, EverySlotIsInTheTableWhileItExists) {
  auto listed = [](const ISlot* s) {
    const std::vector<const ISlot*> all = AllSlots();
    return std::find(all.begin(), all.end(), s) != all.end();
  };
  const size_t before = AllSlots().size();
  const ISlot* gone = nullptr;
  {
    TSlot<std::function<void()>> slot("scoped");
    gone = &slot;
    EXPECT_TRUE(listed(&slot));
    EXPECT_EQ(AllSlots().size(), before + 1);
  }
  // The slot is destroyed by now, so its address is only compared and never dereferenced.
  EXPECT_FALSE(listed(gone));
  EXPECT_EQ(AllSlots().size(), before);
}

TEST(Slot, ACopyTakenBeforeAChangeKeepsWhatItHeld) {
  TSlot<std::function<int()>> slot("value");
  slot.Set([] { return 1; });
  const std::function<int()> before = slot.Get();
  slot.Set([] { return 2; });
  EXPECT_EQ(before(), 1);
  EXPECT_EQ(slot.Get()(), 2);
}

TEST(Slot, ReadersAndAWriterOnSeveralThreads) {
  TSlot<std::function<int()>> slot("shared");
  slot.Set([] { return 7; });
  std::vector<std::thread> readers;
  // Each reader writes its own element, and the main thread reads them after the joins. An element
  // still 0 means that reader never got a function.
  std::vector<int> seen(4, 0);
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&slot, &seen, i] {
      for (int n = 0; n < 1000; ++n) {
        // Testing and calling the same copy keeps a Set in between from changing what is called.
        if (auto f = slot.Get()) seen[i] = f();
      }
    });
  }
  for (int n = 0; n < 1000; ++n) slot.Set([] { return 7; });
  for (std::thread& t : readers) t.join();
  for (int v : seen) EXPECT_EQ(v, 7);
}

}  // namespace
}  // namespace qrv
