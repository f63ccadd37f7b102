// The scanner's runs (StepRun, StepRun with a walker's stops, TakeQuoted) read a text as its
// single steps do: every place they stop at is a place the steps pass, in the same state.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "database/uSqlScanner.h"

namespace qrv {
namespace {

// What decides how the text from a position on will be read. Two walks that agree on it at the
// same position must read the rest alike.
struct TState {
  TSqlPlace place;
  bool escapes;
  bool afterBackslash;
  bool operator==(const TState& o) const {
    return place == o.place && escapes == o.escapes && afterBackslash == o.afterBackslash;
  }
};

TState StateOf(const TSqlScanner& sc) {
  // LiteralEscapes counts only inside a literal or a quoted name. Elsewhere it is taken as false,
  // so that a value left over from an earlier literal cannot make equal states differ.
  const bool quoted = sc.Place() == TSqlPlace::Literal || sc.Place() == TSqlPlace::Quoted;
  return {sc.Place(), quoted && sc.LiteralEscapes(), sc.AfterBackslash()};
}

// The state at every place a walk of single steps passes, the end included.
std::map<size_t, TState> Steps(const std::string& sql, const TSqlDialect& dialect) {
  // Keyed by position. A step may take two characters, such as a doubled quote, and the position
  // between them has no entry; that is how a run ending there is found out.
  std::map<size_t, TState> states;
  TSqlScanner sc(sql, dialect);
  states[0] = StateOf(sc);
  while (!sc.AtEnd()) {
    sc.Step();
    states[sc.Pos()] = StateOf(sc);
  }
  return states;
}

const char* const kEngines[] = {"postgre", "mysql", "ms sql", "access", "oracle"};

// Doubled quotes and backslashes fall on the sixteenth and seventeenth characters of some
// literals, and others never close. The texts need not be valid for an engine, since runs are
// compared only with steps under the same dialect.
const char* const kTexts[] = {
    "insert into t (a, b) values (1, 'it''s', 'C:\\', E'a\\'b', \"n\"\"m\", $$x'$$, $q$ ' $q$);",
    "select 'a text longer than sixteen characters' || 'and one with a doubled '' past sixteen'",
    "select 'fifteen chars..''', '0123456789abcdef\\'', '0123456789abcde\\\\' from t",
    "select 'backslash at sixteen:\\' x', '\\\\\\'', 'x\\",
    "select 'never closed, and longer than sixteen",
    "select e'\\\\', E'\\'' , xe'a', 'b'e",
    "select [a]]b], `c``d` -- line 'x\n/* a /* b */ 'c' */ # h 'i\n'j'",
    "/*!40101 select 'a*/' */ /*! b */ select * from t where a = '*' -- \n--x '",
    "select (1) / 2 ; $ $a $1 $tag$ '' $tag$ ''",
};

TEST(SqlScannerRuns, EveryRunEndsWhereTheStepsPassInTheSameState) {
  const TSqlCodeStops* none = nullptr;
  for (const char* engine : kEngines) {
    const TSqlDialect dialect = TSqlDialect::ForEngine(engine);
    const TSqlCodeStops stops(dialect, "(),;$\\/*0");
    for (const std::string sql : kTexts) {
      const std::map<size_t, TState> steps = Steps(sql, dialect);
      // Walks mixing the calls in a different order each.
      for (unsigned walk = 0; walk < 12; ++walk) {
        const std::string where = std::string(engine) + ": " + sql + " (walk " + std::to_string(walk) + ")";
        TSqlScanner sc(sql, dialect);
        // The seed depends on the walk number alone, so a failing walk can be repeated from its
        // message.
        unsigned seed = walk;
        while (!sc.AtEnd()) {
          seed = seed * 1103515245u + 12345u;
          // Walks 0 to 3 repeat one kind of call, the others mix them. The choice uses the higher
          // bits because the low bits of such a generator repeat after a few rounds.
          const unsigned call = walk < 4 ? walk : (seed >> 16) % 4;
          const size_t at = sc.Pos();
          const TSqlPlace before = sc.Place();
          const bool inQuoted = before == TSqlPlace::Literal || before == TSqlPlace::Quoted;
          // TakeQuoted is called only inside quotes. Elsewhere call 3 falls through to the last
          // branch and becomes a run with stops, as call 2 is.
          if (call == 3 && inQuoted) {
            const TSqlQuotedRest rest = sc.TakeQuoted();
            const std::string taken = sql.substr(at, rest.size);
            EXPECT_EQ(sc.Pos(), at + rest.size) << where;
            EXPECT_TRUE(sc.AtEnd() || sc.Place() == TSqlPlace::Code) << where << " at " << at;
            EXPECT_EQ(rest.backslash, taken.find('\\') != std::string::npos) << where << " at " << at;
            bool doubled = false;  // a step of two characters that stays inside
            for (auto it = steps.lower_bound(at); it != steps.end() && it->first < sc.Pos(); ++it) {
              // In 'it''s' the step on the inner quotes moves two positions and stays in the
              // literal, which marks a doubled quote. A backslash pair also moves on inside, so
              // steps that start at or just after a backslash are left out.
              const auto next = std::next(it);
              if (next != steps.end() && next->first == it->first + 2 && next->second.place == before &&
                  sql[it->first] != '\\' && !it->second.afterBackslash)
                doubled = true;
            }
            EXPECT_EQ(rest.doubled, doubled) << where << " at " << at;
          } else if (call == 0) {
            sc.Step();
          } else {
            const TSqlCodeStops* with = call >= 2 ? &stops : none;
            const size_t n = with ? sc.StepRun(*with) : sc.StepRun();
            EXPECT_EQ(sc.Pos(), at + n) << where;
            // A run that starts on a stop takes that stop itself, so only a run starting on
            // another character must be free of them. Runs that enter or leave code are not
            // checked this way.
            if (with && before == TSqlPlace::Code && sc.Place() == TSqlPlace::Code && !(stops[sql[at]])) {
              for (size_t i = at; i < at + n; ++i) EXPECT_FALSE(stops[sql[i]]) << where << " at " << i;
            }
          }
          const auto it = steps.find(sc.Pos());
          // An assertion that ends the test, because the next line reads through the iterator.
          ASSERT_NE(it, steps.end()) << where << ": a run ends at " << sc.Pos() << ", between steps";
          EXPECT_TRUE(StateOf(sc) == it->second) << where << " at " << sc.Pos();
        }
      }
    }
  }
}

// A code run with stops ends before each stop; the stop comes alone, or as the token the
// scanner reads there.
TEST(SqlScannerRuns, StopsEndCodeRuns) {
  const TSqlDialect dialect = TSqlDialect::ForEngine("postgre");
  const TSqlCodeStops stops(dialect, "(),");
  const std::string sql = "(12, ab-c)'x'--y";
  TSqlScanner sc(sql, dialect);
  std::vector<std::string> pieces;
  while (!sc.AtEnd()) {
    const size_t at = sc.Pos();
    // The opening quote is taken by StepRun as a piece of its own, and TakeQuoted then returns the
    // rest with the closing quote, x'. The lone - is split off although it is no stop, since it
    // could have begun a comment; -- comes as one token.
    const size_t n = sc.Place() == TSqlPlace::Literal ? sc.TakeQuoted().size : sc.StepRun(stops);
    pieces.push_back(sql.substr(at, n));
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"(", "12", ",", " ab", "-", "c", ")", "'", "x'", "--", "y"}));
  EXPECT_EQ(sc.Place(), TSqlPlace::Comment);
}

}  // namespace
}  // namespace qrv
