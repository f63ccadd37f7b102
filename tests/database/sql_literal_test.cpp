// Literal escaping, numeric literals, identifiers and the ":name" marker walk.

#include <gtest/gtest.h>

#include "database/uDriver.h"
#include "database/uSqlLiteral.h"

namespace qrv {
namespace {

TEST(QuoteLiteral, EscapesPerEngine) {
  // A quote is doubled on each engine here, a backslash only on the MySQL family. There a\'b must
  // become a\\''b: with the quote alone doubled, the server would read \' as an escaped quote and
  // the next quote would end the literal early.
  struct Case {
    const char* engine;
    std::string value;
    std::string expected;
  } cases[] = {
      {"postgre", "O'Brien", "'O''Brien'"},
      {"postgre", R"(C:\temp\x)", R"('C:\temp\x')"},
      {"oracle", R"(a\'b)", R"('a\''b')"},
      {"ms sql", "it's", "'it''s'"},
      {"access", R"(\)", R"('\')"},
      {"mysql", R"(C:\temp\x)", R"('C:\\temp\\x')"},
      {"mariadb", R"(a\'b)", R"('a\\''b')"},
      {"postgre", "tab\tline\nüñï", "'tab\tline\nüñï'"},
      {"postgre", "", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteLiteral(c.engine, c.value), c.expected) << c.engine << " " << c.value;
}

TEST(QuoteLiteral, RefusesNul) {
  // The length 3 keeps the NUL inside the string; without it the value would be just "a" and
  // nothing would be refused.
  EXPECT_THROW(QuoteLiteral("postgre", std::string("a\0b", 3)), EDatabaseError);
}

TEST(SqlListLiteral, ItemsBecomeNumbersOrLiterals) {
  // Blanks around an item are dropped, numbers stay bare and other items become literals, so 1,
  // -2.5,x gives 1,-2.5,'x'. An empty value gives one blank literal, so the list is never left
  // empty.
  struct Case {
    const char* engine;
    std::string value;
    std::string expected;
  } cases[] = {
      {"postgre", "", "' '"},
      {"postgre", "'A','B'", "'A','B'"},
      {"postgre", "1, -2.5,x", "1,-2.5,'x'"},
      {"postgre", "'a,b',c", "'a,b','c'"},  // a comma inside quotes stays in its item
      {"postgre", "'O'Brien'", "'O''Brien'"},
      {"postgre", "x') or ('1'='1", "'x'') or (''1''=''1'"},
      {"mariadb", R"(a\',b)", R"('a\\'',b')"},  // no backslash escapes the literal
  };
  for (const auto& c : cases) EXPECT_EQ(SqlListLiteral(c.engine, c.value), c.expected) << c.engine << " " << c.value;
}

// What the brace filler lets stand where SQL stands: literals only, each item whole, a
// backslash only in the doubled form where the engine reads it as an escape.
TEST(IsLiteralList, NumbersAndQuotedLiteralsOnly) {
  // With backslashes set, 'a\'',1 is refused because it has two readings: with escapes the literal
  // closes before the comma, without them the doubled quote keeps it open to the end.
  struct Case {
    std::string value;
    bool backslashes, ok;
  } cases[] = {
      {"1", false, true},          {"'a'", false, true},         {"1, 'a' ,-2.5", false, true},
      {"'a,b',''", false, true},   {"'it''s',3", false, true},   {R"('a\\b')", true, true},
      {"", false, false},          {"1,", false, false},         {"'a' 'b'", false, false},
      {"1 or 1=1", false, false},  {"'a',b", false, false},      {"'a'--", false, false},
      {"'unclosed", false, false}, {R"('a\'',1)", true, false}, {R"('a\')", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLiteralList(c.value, c.backslashes), c.ok) << c.value;
  EXPECT_TRUE(IsQuotedList(R"('a\\b','c')", true));
  EXPECT_FALSE(IsQuotedList(R"('a\'b')", true));
}

TEST(IsNumericLiteral, AcceptsOnlyPlainNumbers) {
  // Digits are required on both sides of the point and after the exponent letter. The rule is
  // strict because a number goes into the statement without quotes.
  for (const char* ok : {"0", "12", "-3", "+4", "1.5", "-0.25", "1e5", "1E-5", "2.5e+10"})
    EXPECT_TRUE(IsNumericLiteral(ok)) << ok;
  for (const char* bad : {"", "1,5", ".5", "5.", "1e", "e5", "1 ", " 1", "1.2.3", "0x10", "1;drop", "--1", "NaN"})
    EXPECT_FALSE(IsNumericLiteral(bad)) << bad;
}

TEST(IsSqlIdentifier, OneOptionalSchemaPrefix) {
  for (const char* ok : {"t", "_x", "ZnErrorLog", "a1$#", "proj.table1"}) EXPECT_TRUE(IsSqlIdentifier(ok)) << ok;
  // At most one dot is allowed, with a full name on either side; names that bring their own quotes
  // are refused too.
  for (const char* bad : {"", "1t", "a b", "a.b.c", ".t", "t.", "t;drop", "t--", "\"t\"", "t'"})
    EXPECT_FALSE(IsSqlIdentifier(bad)) << bad;
  EXPECT_THROW(CheckSqlIdentifier("x y", "table"), EDatabaseError);
}

TEST(ParseSqlParams, MarkersOutsideQuotesWithRepeats) {
  // A repeated marker gets a number of its own: a is both $1 and $3, so names has one entry for
  // each placeholder, in order. The cast x::int is left as it stands.
  const TParsedSql p = ParseSqlParams("select ':a', x::int from t where a=:a and b=:b or c=:a");
  EXPECT_EQ(p.names, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(p.sql, "select ':a', x::int from t where a=$1 and b=$2 or c=$3");
}

TEST(ParseSqlParams, SkipsIdentifiersCommentsAndDollarBodies) {
  // In E'\' :f' the backslash escapes the second quote, so :f is still inside the literal. Only :x
  // and :w stand in code.
  const TParsedSql p = ParseSqlParams(
      "select \"a:b\", 'it''s :no' -- :c\n from t /* :d */ where x = :x and y = $q$ :e $q$ and z = E'\\' :f' and w=:w");
  EXPECT_EQ(p.names, (std::vector<std::string>{"x", "w"}));
  // The second argument is the number given to the first marker, for a fragment that follows
  // parameters already numbered.
  EXPECT_EQ(ParseSqlParams("a = :x", 4).sql, "a = $4");
}

TEST(ParseSqlParams, ColonWithoutNameIsText) {
  // A name may start with a digit, so b:1 does hold a marker called 1, while := and the time
  // inside quotes do not.
  const TParsedSql p = ParseSqlParams("select '10:30', a := 1, b:1 from t");
  EXPECT_EQ(p.names, (std::vector<std::string>{"1"}));
  EXPECT_TRUE(ParseSqlParams("select 1 :").names.empty());
}

}  // namespace
}  // namespace qrv
