// A prepared numeric expression runs without touching the heap once it is warm.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "EvalFixture.h"

namespace {
std::atomic<long> g_allocations{0};
}

// A request for zero bytes becomes one byte, since malloc(0) may return null and would be mistaken
// for exhausted memory.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete must release with free, because the memory comes from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qrv {
namespace {

TEST(PreparedAllocations, NonePerRun) {
  test::SessionOnlyProvider provider;
  TEVAL eval(&provider);
  const int qty = eval.RegisterVar("qty", 'n', "12");
  eval.RegisterVar("price", 'n', "7.5");
  const int h = eval.Prepare("(qty * price - 3) * 2 + qty / 4");
  ASSERT_GE(h, 0);
  ASSERT_TRUE(eval.EvalPrepared(h));
  EXPECT_EQ(eval.Value, "177");
  eval.SetVarValue(qty, 'n', "13");
  // This run comes after the value changed, so storage needed for the new result exists before
  // counting starts. By hand: (13 * 7.5 - 3) * 2 + 13 / 4 = 192.25.
  ASSERT_TRUE(eval.EvalPrepared(h));  // warm
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; ++i) eval.EvalPrepared(h);
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(eval.Value, "192.25");
}

}  // namespace
}  // namespace qrv
