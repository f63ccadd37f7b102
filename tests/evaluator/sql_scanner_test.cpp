// One reading of SQL text per engine for every filler: the ":name" parameters of a statement,
// the "$n" markers turned into "?", and the {name} placeholders of definition SQL all find a
// spot in the same place (code, a literal, or no SQL at all).
#include <gtest/gtest.h>

#include "database/uQuestionMarks.h"
#include "database/uSqlLiteral.h"
#include "database/uSqlScript.h"
#include "evaluator/UParse.h"
#include "import/uScriptJoin.h"

namespace qrv {
namespace {

enum class Spot {
  Code,
  Literal,         // inside a literal that reads no backslash escapes
  EscapedLiteral,  // inside a literal that reads them
  None,            // a comment, a quoted name, a dollar-quoted body
};

struct Case {
  const char* db;
  const char* sql;  // "@" marks the spot
  Spot spot;
};

const Case kCases[] = {
    {"postgre", "where name = @", Spot::Code},
    {"postgre", "where name = '@'", Spot::Literal},
    {"postgre", "where a = 'it''s @'", Spot::Literal},
    {"postgre", "where a = 'it''s' and b = @", Spot::Code},
    {"postgre", "-- don't\nwhere x = @", Spot::Code},
    {"postgre", "-- don't @\nwhere x = 1", Spot::None},
    {"postgre", "/* it's */ where x = @", Spot::Code},
    {"postgre", "/* it's @ */ where x = 1", Spot::None},
    {"postgre", "/* a /* b */ @ */ where x = 1", Spot::None},
    {"postgre", "select $$it's$$ where x = @", Spot::Code},
    {"postgre", "select $q$ it's @ $q$ from t", Spot::None},
    {"postgre", "select \"o'x\" from t where x = @", Spot::Code},
    {"postgre", "select \"@\" from t", Spot::None},
    {"postgre", "where p = 'C:\\' and x = @", Spot::Code},
    {"postgre", "where p = E'\\' @' and x = 1", Spot::EscapedLiteral},
    {"postgre", "select a[@], `b` from t", Spot::Code},
    {"mysql", "where name = '@'", Spot::EscapedLiteral},
    {"mysql", "where a = 'it\\'s @'", Spot::EscapedLiteral},
    {"mysql", "where a = 'C:\\\\' and b = @", Spot::Code},
    {"mysql", "select 1 # don't @\nfrom t", Spot::None},
    {"mysql", "select 1 # don't\nfrom t where x = @", Spot::Code},
    {"mysql", "select `it's` from t where x = @", Spot::Code},
    {"mysql", "select `@` from t", Spot::None},
    {"mysql", "select \"a\\\"'\" from t where x = @", Spot::Code},
    {"mysql", "select $q$ @ $q$ from t", Spot::Code},
    {"mariadb", "select '#' from t where x = @", Spot::Code},
    {"mysql", "/*!40101 select x from t where a = @ */", Spot::Code},
    {"mariadb", "/*!select x from t where a = @ */", Spot::Code},
    {"mysql", "/*!40101 select 1 */ /* it's @ */ from t", Spot::None},
    {"mysql", "/*!50003 select 'it''s */' */ from t where x = @", Spot::Code},
    {"mysql", "/* !40101 @ */ where x = 1", Spot::None},
    {"mysql", "select 1 --1\nfrom t where x = @", Spot::Code},
    {"mysql", "select 1 -- it's @\nfrom t", Spot::None},
    {"mysql", "select 1 --\tit's @\nfrom t", Spot::None},
    {"mariadb", "select 3--@", Spot::Code},
    {"postgre", "select 3--@", Spot::None},
    {"postgre", "/*!40101 @ */ where x = 1", Spot::None},
    {"ms sql", "select [it's] from t where x = @", Spot::Code},
    {"ms sql", "select [a]]@] from t", Spot::None},
    {"ms sql", "where x = N'@'", Spot::Literal},
    {"ms sql", "where a = E'\\' and b = @", Spot::Code},
    {"ms sql", "/* a /* b */ @ */ where x = 1", Spot::None},
    {"access", "select `it's` from t where x = @", Spot::Code},
    {"access", "select [it's] from t where x = @", Spot::Code},
    {"oracle", "/* a /* b */ @ */ where x = 1", Spot::Code},
    {"oracle", "where a = E'\\' and b = @", Spot::Code},
};

const char* const kValues[] = {"O'Brien", "x' or '1'='1", "a\\b"};

std::string At(std::string text, const std::string& what) { return text.replace(text.find('@'), 1, what); }

std::string Escaped(const std::string& value, bool backslashes) {
  std::string out;
  for (char c : value) {
    if (c == '\'' || (c == '\\' && backslashes)) out += c;
    out += c;
  }
  return out;
}

std::string where_(const Case& c) { return std::string(c.db) + ": " + c.sql; }

TEST(SqlScanner, EveryFillerFindsTheSpotInTheSamePlace) {
  for (const Case& c : kCases) {
    const TSqlDialect dialect = TSqlDialect::ForEngine(c.db);
    const bool code = c.spot == Spot::Code;
    for (const std::string value : kValues) {
      const std::string where = std::string(c.db) + ": " + c.sql + " with " + value;
      const std::string literal = QuoteLiteral(c.db, value);

      EXPECT_EQ(ReplaceSqlParams(At(c.sql, ":p"), dialect, [&](int, const std::string&) { return literal; }),
                At(c.sql, code ? literal : ":p"))
          << where;

      const TQuestionMarks marks = ToQuestionMarks(At(c.sql, "$1"), dialect);
      EXPECT_EQ(marks.sql, At(c.sql, code ? "?" : "$1")) << where;
      EXPECT_EQ(marks.order, code ? std::vector<int>{0} : std::vector<int>{}) << where;

      // As the print and mail fillers do: a quoted literal where the text gives no quotes.
      auto braces = [&] {
        return TEVAL::ReplaceBraces(c.db, At(c.sql, "{p}"), [&](const std::string& name, bool inLiteral) {
          EXPECT_EQ(name, "p");
          return inLiteral ? value : literal;
        });
      };
      // A list of the engine's literals reads as one, with its values.
      std::vector<std::string> items;
      EXPECT_TRUE(ReadQuotedList(literal + ", " + literal, dialect, &items)) << where;
      EXPECT_EQ(items, (std::vector<std::string>{value, value})) << where;
      EXPECT_TRUE(IsLiteralList(literal + ",1", dialect)) << where;
      switch (c.spot) {
        case Spot::Code:
          EXPECT_EQ(braces(), At(c.sql, literal)) << where;
          break;
        case Spot::Literal:
        case Spot::EscapedLiteral:
          EXPECT_EQ(braces(), At(c.sql, Escaped(value, c.spot == Spot::EscapedLiteral))) << where;
          break;
        case Spot::None:
          EXPECT_THROW(braces(), EEvalError) << where;
          break;
      }
    }

    // A statement end at the spot splits a script exactly where it stands in code.
    const std::vector<std::string> statements = ScriptStatements(At(c.sql, "; select 2 "), dialect);
    EXPECT_EQ(!statements.empty() && statements.back().rfind("select 2", 0) == 0, code) << where_(c);
    EXPECT_LE(statements.size(), code ? 2u : 1u) << where_(c);
    // The first statement ends at the spot only where it stands in code.
    const std::string ended = At(c.sql, "; select 2 ");
    EXPECT_EQ(FirstStatementEnd(ended, dialect) == std::string(c.sql).find('@'), code) << where_(c);
    // The last top-level "order by" is found at the spot only where it stands in code.
    const std::string ordered = At(c.sql, "order by z ");
    EXPECT_EQ(LastTopLevelOrderBy(ordered, dialect), code ? std::string(c.sql).find('@') : std::string::npos) << where_(c);
    // The import's script (PostgreSQL): a row with a statement end in code is never joined;
    // elsewhere the ";" changes nothing.
    if (std::string(c.db) == "postgre") {
      auto joins = [&](const std::string& at) {
        const std::string line = "insert into t (a) values ((select 1 " + At(c.sql, at) + "));";
        return JoinConsecutiveInserts({line, line}).size() == 1;
      };
      EXPECT_EQ(joins(";"), !code && joins("x")) << where_(c);
    }
  }
}

}  // namespace
}  // namespace qrv
