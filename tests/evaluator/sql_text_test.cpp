// {name} placeholders in SQL text: escaped inside literals, numbers or quoted lists elsewhere.
#include <gtest/gtest.h>

#include "EvalFixture.h"

namespace qrv {
namespace {

// Checks how ReplaceBraces puts variable values into SQL text, without a database. Tests register
// variables on eval, then compare the text from Replace or ask Refused whether the call threw. The
// outcome depends on where the placeholder stands, inside a literal or outside, and on the engine
// named in provider.dbType, which tests may change between calls.
class SqlTextTest : public ::testing::Test {
 protected:
  std::string Replace(const std::string& sql) { return eval.ReplaceBraces(sql); }
  bool Refused(const std::string& sql) {
    try {
      eval.ReplaceBraces(sql);
    } catch (const std::exception&) {
      return true;
    }
    return false;
  }
  // The provider is declared before eval because eval is given its address, and so it also
  // outlives eval.
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
};

TEST_F(SqlTextTest, ValuesInsideLiteralsAreEscaped) {
  eval.RegisterVar("name", 'c', "O'Brien");
  eval.RegisterVar("attack", 'c', "x' or '1'='1");
  eval.RegisterVar("slash", 'c', "a\\b");
  EXPECT_EQ(Replace("where name = '{name}'"), "where name = 'O''Brien'");
  EXPECT_EQ(Replace("where name = '{attack}'"), "where name = 'x'' or ''1''=''1'");
  // The value is a, one backslash, b. A plain literal keeps it as it is, while the E literal on
  // the next line needs the backslash doubled. There the escaped quote does not close the literal,
  // so the placeholder is still inside it.
  EXPECT_EQ(Replace("where name = '{slash}'"), "where name = 'a\\b'");
  EXPECT_EQ(Replace("where name = E'\\'{slash}'"), "where name = E'\\'a\\\\b'");
  // An unknown name becomes empty text inside a literal; outside one it is refused, as the next
  // test shows.
  EXPECT_EQ(Replace("where name = '{nosuch}'"), "where name = ''");
  EXPECT_EQ(Replace("where a = 'it''s {name}'"), "where a = 'it''s O''Brien'");
  // In MySQL a backslash escapes in plain literals too, so the same value is now doubled. The
  // evaluator picks up the new type without being rebuilt.
  provider.dbType = "mysql";
  EXPECT_EQ(Replace("where name = '{slash}'"), "where name = 'a\\\\b'");
}

TEST_F(SqlTextTest, UnquotedPlaceNeedsANumberOrAQuotedList) {
  eval.RegisterVar("qty", 'n', "12.5");
  // Registered as text, yet accepted without quotes: the form of the value decides, not the type
  // of the variable.
  eval.RegisterVar("neg", 'c', "-3e2");
  eval.RegisterVar("codes", 'c', "'A1', 'B''2'");
  eval.RegisterVar("attack", 'c', "1 or 1=1");
  // It begins and ends with a quote, but SQL stands between its literals, so checking the outer
  // characters alone would not be enough.
  eval.RegisterVar("broken", 'c', "'a'); drop table x; --'");
  eval.RegisterVar("ident", 'c', "items");
  EXPECT_EQ(Replace("qty > {qty} and x < {neg}"), "qty > 12.5 and x < -3e2");
  EXPECT_EQ(Replace("code in ({codes})"), "code in ('A1', 'B''2')");
  eval.RegisterVar("mixed", 'c', "10,'A1'");  // a list of literals, as the quoting functions make
  EXPECT_EQ(Replace("code in ({mixed})"), "code in (10,'A1')");
  EXPECT_TRUE(Refused("id = {attack}"));
  EXPECT_TRUE(Refused("code in ({broken})"));
  EXPECT_TRUE(Refused("select * from {ident}"));
  EXPECT_TRUE(Refused("id = {nosuch}"));
}

TEST_F(SqlTextTest, QuotesInCommentsIdentifiersAndDollarBodiesDoNotCount) {
  eval.RegisterVar("attack", 'c', "1; drop table items");
  // Taken alone this is a proper quoted literal, but its line break would end a -- comment and
  // turn the rest into SQL.
  eval.RegisterVar("list", 'c', "'a\n; drop table items; --'");
  eval.RegisterVar("v", 'c', "a'b");
  // If the apostrophe in don't opened a literal, the placeholder would seem to be inside it and
  // its value would be escaped instead of refused.
  EXPECT_TRUE(Refused("-- don't\nwhere id = {attack}"));
  EXPECT_TRUE(Refused("/* it's */ where id = {attack}"));
  EXPECT_TRUE(Refused("select \"o'x\" from t where id = {attack}"));
  EXPECT_TRUE(Refused("select $$it's$$, {attack}"));
  EXPECT_TRUE(Refused("select $q$it's$q$ where id = {attack}"));
  EXPECT_TRUE(Refused("select 1 -- {list}"));  // a quoted list may not end a comment
  // The opposite case: a counted apostrophe would make the real literal look closed at the
  // placeholder, and a'b would be refused.
  EXPECT_EQ(Replace("/* it's */ where x = '{v}'"), "/* it's */ where x = 'a''b'");
  EXPECT_EQ(Replace("-- don't\nwhere x = '{v}'"), "-- don't\nwhere x = 'a''b'");
  EXPECT_EQ(Replace("select $$it's$$ where x = '{v}'"), "select $$it's$$ where x = 'a''b'");
}

// A value never joins the text around it into another token: a negative number after a minus
// would open a line comment, a quoted list next to a quote would merge the literals.
TEST_F(SqlTextTest, ValuesNeverJoinTheNeighbouringText) {
  eval.RegisterVar("neg", 'n', "-5");
  eval.RegisterVar("negs", 'c', "-1,-2");
  // As plain literals these are two, the first ending in a backslash, with a comma between them.
  eval.RegisterVar("codes", 'c', "'a\\',' or 1=1 --'");
  eval.RegisterVar("pos", 'n', "5");
  struct Case {
    const char* sql;
    const char* expected;
  };
  // A space is added only where two tokens would merge: 10-{pos} stays 10-5, but 10-{neg} becomes
  // 10- -5. An N directly before a quote would turn the literal into a national one, and two
  // touching quotes would read as one escaped quote.
  const Case cases[] = {
      {"where qty > 10-{neg} and owner = 'me'", "where qty > 10- -5 and owner = 'me'"},
      {"where qty > 10 -{neg}", "where qty > 10 - -5"},
      {"where qty > 10-{pos}", "where qty > 10-5"},
      {"where qty in (0-{negs})", "where qty in (0- -1,-2)"},
      {"where qty > {neg}", "where qty > -5"},
      {"where code in (''{codes})", "where code in ('' 'a\\',' or 1=1 --')"},
      {"where code in (N{codes})", "where code in (N 'a\\',' or 1=1 --')"},
      {"where code in ({codes}'')", "where code in ('a\\',' or 1=1 --' '')"},
  };
  for (const Case& c : cases) EXPECT_EQ(Replace(c.sql), c.expected) << c.sql;
}

// The walk reads the text as the engine does, so a value never lands outside the literal the
// text gives it: the engine's own comment and quote forms, nested comments, and a backslash of
// the text right before the placeholder.
TEST_F(SqlTextTest, EngineLexicalFormsKeepTheValueInItsPlace) {
  eval.RegisterVar("attack", 'c', "1 or 1=1");
  eval.RegisterVar("quote", 'c', "' or 1=1 -- ");
  struct Case {
    const char* db;
    const char* sql;
    const char* expected;  // nullptr: refused
  };
  // Rows with {attack} place it outside quotes after an apostrophe that does not count, so they
  // must be refused. Rows with {quote} place it inside a literal: its quote is doubled, and a
  // backslash just before it is doubled too where the engine escapes with it, as in MySQL and E
  // literals, but not in a plain PostgreSQL literal.
  const Case cases[] = {
      {"mysql", "select 1 # don't\nfrom t where id = {attack}", nullptr},
      {"mysql", "select `it's` from t where id = {attack}", nullptr},
      {"ms sql", "select [it's] from t where id = {attack} and c = 'x'", nullptr},
      {"ms sql", "select [a] from t where x = N'{quote}'", "select [a] from t where x = N''' or 1=1 -- '"},
      {"mysql", "select \"a\\\"'\" from t where id = {attack} and c = 'x'", nullptr},
      {"mysql", "where path = 'C:\\{quote}'", "where path = 'C:\\\\'' or 1=1 -- '"},
      {"postgre", "where path = E'C:\\{quote}'", "where path = E'C:\\\\'' or 1=1 -- '"},
      {"postgre", "where path = 'C:\\{quote}'", "where path = 'C:\\'' or 1=1 -- '"},
      {"postgre", "/* a /* b */ it's */ where id = {attack} and c = 'x'", nullptr},
      {"postgre", "/* a /* b */ c */ where x = '{quote}'", "/* a /* b */ c */ where x = ''' or 1=1 -- '"},
      {"mysql", "select '#' from t where x = '{quote}'", "select '#' from t where x = ''' or 1=1 -- '"},
  };
  for (const Case& c : cases) {
    provider.dbType = c.db;
    if (c.expected)
      EXPECT_EQ(Replace(c.sql), c.expected) << c.db << ": " << c.sql;
    else
      EXPECT_TRUE(Refused(c.sql)) << c.db << ": " << c.sql;
  }
}

TEST_F(SqlTextTest, UnclosedPlaceholder) {
  try {
    Replace("select * from t where code = {code");
    // Reached only if nothing was thrown. FAIL records the failure and returns without throwing,
    // so the catch below cannot hide it.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid sql select * from t where code = {code");
  }
}

}  // namespace
}  // namespace qrv
