// The budget of an evaluation is asked before a value is built: each builder of a value from
// data is refused past the room its call has, before it allocates that value. Running out of
// memory inside an evaluation is that evaluation's limit, also where a function swallowed it
// or a driver reports it (a host event that runs out of memory: hostile_test.cpp).
//
// The allocator of this test program counts the largest allocation since a reset, and can be
// told to find no memory for an allocation of at least a given size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "EvalFixture.h"
#include "UFennicEVALFixture.h"
#include "database/uDriver.h"
#include "evaluator/UFennicEVAL.h"
#include "support/TempFolder.h"

namespace {
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_failFrom{SIZE_MAX};  // an allocation of at least this finds no memory
}  // namespace

// As the standard operator new: a failed allocation asks the new-handler, or raises.
void* operator new(std::size_t n) {
  for (;;) {
    if (n < g_failFrom.load(std::memory_order_relaxed)) {
      std::size_t seen = g_largest.load(std::memory_order_relaxed);
      while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
      }
      if (void* p = std::malloc(n ? n : 1)) return p;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qrv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One select's rows, answered to every statement: a column "c" of the given values.
class TRowsQuery : public TEvalQuery {
 public:
  explicit TRowsQuery(const std::vector<std::string>* rows, std::function<void()> onOpen)
      : rows_(rows), onOpen_(std::move(onOpen)) {}
  void SetSqlText(const std::string& sql) override { sql_ = sql; }
  const std::string& SqlText() const override { return sql_; }
  std::vector<std::string> ParamNames() override { return {}; }
  void AssignParam(int, const std::string&, const std::string&) override {}
  bool Open(std::uint64_t) override {
    if (onOpen_) onOpen_();
    return true;
  }
  std::uint64_t HeldBytes() const override { return 0; }
  void ExecSQL() override {}
  void Close() override {}
  int FieldIndex(const std::string& name) const override { return name == "c" ? 0 : -1; }
  bool FieldIsNumeric(int) const override { return false; }
  int RecordCount() const override { return static_cast<int>(rows_->size()); }
  std::string FieldText(int row, int) const override { return (*rows_)[static_cast<size_t>(row)]; }

 private:
  const std::vector<std::string>* rows_;
  std::function<void()> onOpen_;
  std::string sql_;
};

class TRowsProvider : public test::SessionOnlyProvider {
 public:
  std::unique_ptr<TEvalQuery> NewQuery(const std::string&) override {
    return std::make_unique<TRowsQuery>(&rows, onOpen);
  }
  std::vector<std::string> rows;
  std::function<void()> onOpen;  // runs at each Open: a failure of the driver
};

// What one call of the watched function met: the room the budget had for it, whether it gave a
// value (and its size) or raised, and the largest allocation it made.
struct TCallSeen {
  std::uint64_t room = 0;
  bool returned = false;
  size_t resultBytes = 0;
  std::string raised;
  std::string limit;
  size_t largest = 0;
};

class TWatchingEval : public TFennicEVAL {
 public:
  TWatchingEval(TEvalProvider* provider, std::string watched) : TFennicEVAL(provider), watched_(std::move(watched)) {}
  void CallFunction(const std::string& FName, TParamArray& FParam, int ParamCount, std::string& Result) override {
    if (FName != watched_) return TFennicEVAL::CallFunction(FName, FParam, ParamCount, Result);
    seen = TCallSeen{};
    seen.room = BytesRoom();
    g_largest = 0;
    try {
      TFennicEVAL::CallFunction(FName, FParam, ParamCount, Result);
      seen.returned = true;
      seen.resultBytes = Result.size();
    } catch (const EEvalLimit& e) {
      seen.raised = e.what();
      seen.limit = e.Limit();
      seen.largest = g_largest;
      throw;
    }
    seen.largest = g_largest;
  }
  TCallSeen seen;

 private:
  std::string watched_;
};

constexpr std::uint64_t kBudgetBytes = 1 << 19;  // below the widest pad (kMaxPadWidth)

struct TBuilder {
  const char* function;
  // The expression whose call of `function` builds a value of `bytes` (`past`: one more than the
  // room), given the room its call has; it may set up the provider, the store or files.
  std::function<std::string(std::uint64_t room, bool past)> expression;
};

TEST(BudgetBuilders, EachIsRefusedJustPastItsRoomBeforeItAllocates) {
  const test::TempFolder folder;
  TRowsProvider provider;
  test::MemoryStore store;
  // Literal arguments are the call's own tokens: they reach it without a charge, so the call's
  // room is the whole budget, the same for every size.
  const TBuilder builders[] = {
      {"pad", [](std::uint64_t room, bool past) { return "pad({x}, " + std::to_string(room + past) + ", {*})"; }},
      {"leftpad",
       [](std::uint64_t room, bool past) { return "leftpad({x}, " + std::to_string(room + past) + ", {*})"; }},
      // 1,000 hits of "a" replaced by a text of room / 1000 bytes, and the rest in the b's.
      {"findandreplace",
       [](std::uint64_t room, bool past) {
         const std::uint64_t each = room / 1000, rest = room % 1000 + past;
         return "findandreplace({" + std::string(1000, 'a') + std::string(rest, 'b') + "}, {a}, {" +
                std::string(each, 'w') + "})";
       }},
      // two rows of one byte and the delimiter between them
      {"getdelimitedstr",
       [&provider](std::uint64_t room, bool past) {
         provider.rows = {"1", "2"};
         return "getdelimitedstr({select c from t}, {c}, {" + std::string(room - 2 + past, 'd') + "})";
       }},
      // a value of one byte, the comma and a value of the rest
      {"getallvalues",
       [&store](std::uint64_t room, bool past) {
         store.cells.clear();
         store.Add("f", "c", 1, "x");
         store.Add("f", "c", 2, std::string(room - 2 + past, 'y'));
         return std::string("getallvalues({f}, {f}, {f})");
       }},
      // a file of 3k bytes is read (charged) and its Base64 text of 4k bytes built: 7k in all
      {"fileencode64",
       [&folder](std::uint64_t room, bool past) {
         const std::string file = folder / "bytes";
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(room / 7 * 3 + past, 'z');
         return "fileencode64({" + file + "})";
       }},
  };
  for (const TBuilder& b : builders) {
    SCOPED_TRACE(b.function);
    TEvalBudget budget;
    budget.MaxBytes = kBudgetBytes;
    // The room of the call, as a small value finds it.
    std::uint64_t room = 0;
    {
      TWatchingEval eval(&provider, b.function);
      eval.SetBudget(budget);
      eval.SetStoreData(&store);
      eval.Evaluate(b.expression(7000, false));
      room = eval.seen.room;
    }
    ASSERT_EQ(room, kBudgetBytes) << "literal arguments were charged";
    if (std::string(b.function) == "fileencode64") room = room / 7 * 7;  // whole groups of 3 bytes
    for (const bool past : {false, true}) {
      SCOPED_TRACE(past ? "just past its room" : "just within its room");
      TWatchingEval eval(&provider, b.function);
      eval.SetBudget(budget);
      eval.SetStoreData(&store);
      const std::string expr = b.expression(room, past);
      eval.Evaluate(expr);
      EXPECT_EQ(eval.seen.room, kBudgetBytes);
      const std::uint64_t built = std::string(b.function) == "fileencode64" ? room / 7 * 4 : room;
      if (!past) {
        EXPECT_TRUE(eval.seen.returned) << eval.seen.raised;
        EXPECT_EQ(eval.seen.resultBytes, built);
        continue;
      }
      EXPECT_FALSE(eval.seen.returned);
      EXPECT_EQ(eval.seen.limit, "maxevalbytes") << eval.seen.raised;
      EXPECT_FALSE(eval.Evaluate(expr));
      EXPECT_THAT(eval.ErrorMsg, StartsWith("An evaluation builds or copies at most 524288 bytes"));
      // Refused before the value was made: no allocation of its size (fileencode64 has read
      // its file, three quarters of it).
      EXPECT_LT(eval.seen.largest, built) << "largest allocation";
    }
  }
}

// A function that catches the std::bad_alloc of an allocation that found no memory and goes on
// still fails its evaluation.
TEST(BudgetMemory, AMemoryFailureAFunctionSwallowsFailsTheEvaluation) {
  test::SessionOnlyProvider provider;
  TFennicEVAL eval(&provider);
  constexpr size_t kHuge = 1u << 30;
  eval.OnGetCell = [](const std::string&, const std::string&, const std::string&) -> std::string {
    try {
      g_failFrom = kHuge;
      std::string huge(kHuge, 'h');
      return huge.substr(0, 1);
    } catch (const std::bad_alloc&) {
      g_failFrom = SIZE_MAX;
      return "swallowed";
    }
  };
  EXPECT_FALSE(eval.Evaluate("getcell({x}, {y}, {z}) + {!}")) << eval.Value;
  EXPECT_EQ(eval.ErrorMsg, "Not enough memory to evaluate getcell({x}, {y}, {z}) + {!}");
  ASSERT_TRUE(eval.Evaluate("{fine}")) << eval.ErrorMsg;
}

// A driver that finds no memory for a result is the same limit, not a failure of the function.
TEST(BudgetMemory, ADriversOutOfMemoryIsTheMemoryLimit) {
  TRowsProvider provider;
  TFennicEVAL eval(&provider);
  provider.rows = {"1"};
  for (const EDatabaseError& failure :
       {EDatabaseError("MySQL client ran out of memory", false, "HY000", 2008), EDatabaseError("out of memory")}) {
    SCOPED_TRACE(failure.what());
    provider.onOpen = [&failure] { throw failure; };
    EXPECT_FALSE(eval.Evaluate("getdelimitedstr({select c from t}, {c}, {,})")) << eval.Value;
    EXPECT_THAT(eval.ErrorMsg, StartsWith("Not enough memory to evaluate getdelimitedstr("));
  }
  // A server that refuses the statement is a failure of the function: its empty value.
  provider.onOpen = [] { throw EDatabaseError("relation \"t\" does not exist", false, "42P01"); };
  ASSERT_TRUE(eval.Evaluate("getdelimitedstr({select c from t}, {c}, {,})")) << eval.ErrorMsg;
  EXPECT_EQ(eval.Value, "");
}

// The list of the variables met: each once, in the order met, also after its owner cleared or
// replaced it, and a name it was given stays.
TEST(BudgetVariablesMet, AreListedOnceInOrderWhateverTheOwnerDidToTheList) {
  test::SessionOnlyProvider provider;
  TEVAL eval(&provider);
  eval.RegisterVar("a", 'n', "1");
  eval.RegisterVar("b", 'n', "2");
  eval.Varsused.clear();
  ASSERT_TRUE(eval.Evaluate("b + a + b + a"));
  EXPECT_EQ(eval.Varsused, (std::vector<std::string>{"b", "a"}));
  eval.Varsused.clear();
  ASSERT_TRUE(eval.Evaluate("a + b"));
  EXPECT_EQ(eval.Varsused, (std::vector<std::string>{"a", "b"}));
  eval.Varsused = {"b", "x"};
  ASSERT_TRUE(eval.Evaluate("a + b"));
  EXPECT_EQ(eval.Varsused, (std::vector<std::string>{"b", "x", "a"}));
  TUsedNames saved;
  saved.swap(eval.Varsused);
  ASSERT_TRUE(eval.Evaluate("b"));
  EXPECT_EQ(eval.Varsused, (std::vector<std::string>{"b"}));
  EXPECT_EQ(saved, (std::vector<std::string>{"b", "x", "a"}));
}

}  // namespace
}  // namespace qrv
