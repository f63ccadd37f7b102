/*
 * Writes lists as comma text and reads them back, then reads looser text that the writer itself
 * would not produce.
 */
#include "platform/uCommaText.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using Items = std::vector<std::string>;

TEST(CommaText, QuotesItemsWithBlanksCommasOrQuotesAndReadsThemBack) {
  const Items items{"a", "b c", "d,e", "f\"g"};
  EXPECT_EQ(ToCommaText(items), "a,\"b c\",\"d,e\",\"f\"\"g\"");
  EXPECT_EQ(FromCommaText(ToCommaText(items)), items);
}

TEST(CommaText, WritesAndReadsTheEdgeCases) {
  // An empty list and a list of one empty item must stay distinct, which is why the lone empty
  // item is written as two quotes.
  const Items cases[] = {{}, {""}, {"", ""}, {"x", ""}, {"tab\there"}, {"\"\""}, {"ä ö", "ü"}};
  for (const auto& items : cases) {
    SCOPED_TRACE(ToCommaText(items));
    EXPECT_EQ(FromCommaText(ToCommaText(items)), items);
  }
  EXPECT_EQ(ToCommaText({""}), "\"\"");
  EXPECT_EQ(ToCommaText({"x", ""}), "x,");
}

TEST(CommaText, ReadsTextOthersWrote) {
  struct Case {
    const char* text;
    Items items;
  };
  // Unquoted blanks separate items as commas do, a closing quote ends its item even without a
  // comma, and an unclosed quote runs to the end.
  const Case cases[] = {
      {"a b,c", {"a", "b", "c"}},
      {"  a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"open", {"open"}},
      {"\"a\"b,c", {"a", "b", "c"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FromCommaText(c.text), c.items);
  }
}

}  // namespace
}  // namespace qrv
