// Parameter lists, the opened-statement rule, column type letters and the identifier check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/uDriver.h"
#include "provider/uZnQueryText.h"

namespace qrv {
namespace {

// The brackets make empty values, blanks and missing type letters visible: value "b" without a
// letter renders as "[b:]".
std::string Render(const std::vector<TSqlParam>& ps) {
  std::string r;
  for (const auto& p : ps) r += "[" + p.Value + ":" + p.Type + "]";
  return r;
}

TEST(SplitParamListTest, Cases) {
  struct Case {
    const char* values;
    const char* types;
    const char* expected;
  };
  // Letters pair with items by position. An empty item ends the list wherever it stands, so ",x"
  // gives no parameter at all and "x," gives just one.
  const Case cases[] = {
      {"", "", ""},
      {"", "n", ""},
      {"5,abc", "nc", "[5:n][abc:c]"},
      {"1,,3", "nnn", "[1:n]"},  // the list ends at its first empty item
      {"a,b", "c", "[a:c][b:]"},  // a missing letter binds as text
      {"03/04/2024", "d", "[03/04/2024:d]"},
      {" a , b", "cc", "[ a :c][ b:c]"},  // not trimmed
      {"x,", "cc", "[x:c]"},
      {",x", "cc", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(SplitParamList(c.values, c.types)), c.expected) << c.values;
  }
}

TEST(ExecSQLOpensTest, FirstSevenCharacters) {
  struct Case {
    const char* sql;
    const char* engine;
    bool opens;
  };
  // The first seven characters must be "select" and a blank, in any letter case; a newline, a tab
  // or a leading blank fails the test. For "ms sql" the letters "into" anywhere also prevent
  // opening, even inside "pointo" or a quoted literal. "MS SQL" in capitals is not recognised, so
  // that extra rule does not apply to it.
  const Case cases[] = {
      {"select 1", "postgre", true},
      {"SeLeCt 1", "postgre", true},
      {" select 1", "postgre", false},
      {"select\n1", "postgre", false},
      {"select\t1", "postgre", false},
      {"with a as (select 1) select * from a", "postgre", false},
      {"update t set a=1", "postgre", false},
      {"select", "postgre", false},
      {"select a into b from c", "postgre", true},
      {"select pointo from c", "ms sql", false},
      {"select 'INTO' from c", "ms sql", false},
      {"select a from c", "ms sql", true},
      {"select into from c", "MS SQL", true},  // the engine name is compared exactly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExecSQLOpens(c.sql, c.engine), c.opens) << c.sql << " on " << c.engine;
  }
  EXPECT_TRUE(StartsWithSelect("SELECT x"));
  EXPECT_FALSE(StartsWithSelect("selectx"));
}

// The function returns C strings, so STREQ is needed to compare their text and not their
// addresses.
TEST(ColumnTypeLetterTest, ByKind) {
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::SmallInt), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::Integer), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::LargeInt), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::Float), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::Currency), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::BCD), "n");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::Date), "d");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::Time), "d");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::DateTime), "d");
  EXPECT_STREQ(ColumnTypeLetter(FieldKind::TimeStamp), "d");
  // Kinds outside the number and date groups bind as text. AutoInc and FmtBCD belong here too,
  // unlike Integer and BCD above.
  for (FieldKind k : {FieldKind::String, FieldKind::WideString, FieldKind::Memo,
                      FieldKind::Blob, FieldKind::Boolean, FieldKind::Word, FieldKind::AutoInc,
                      FieldKind::FmtBCD, FieldKind::Guid, FieldKind::Unknown}) {
    EXPECT_STREQ(ColumnTypeLetter(k), "c") << FieldKindName(k);
  }
}

TEST(SqlIdentifierListTest, EveryItemMustBeAName) {
  EXPECT_NO_THROW(CheckSqlIdentifierList("cc", "column"));
  // A blank after the comma is accepted, but one inside an item ("b c") is not.
  EXPECT_NO_THROW(CheckSqlIdentifierList("cc, bcc", "column"));
  // A leading or trailing comma leaves an empty item, which fails like an empty list. A name may
  // not start with a digit, and punctuation such as ";" or "(" is refused.
  for (const char* bad : {"", "cc,", ",cc", "cc,b c", "cc,1x", "cc;drop table t", "count(*)"}) {
    EXPECT_THROW(CheckSqlIdentifierList(bad, "column"), EDatabaseError) << bad;
  }
}

}  // namespace
}  // namespace qrv
