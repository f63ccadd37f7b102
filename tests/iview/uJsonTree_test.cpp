/*
 * Builds small JSON trees, writes them out with ToString and compares the text, letting nlohmann
 * read some of it back as an independent check. An object keeps its pairs in the order they were
 * added, repeated names included, and values are shared pointers, so one value can hang in several
 * places.
 */
#include "iview/uJsonTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qrv {
namespace {

TEST(JsonTree, KeepsOrderAndRepeatedNamesAndEscapesEveryText) {
  TJSONObject row;
  row.AddPair("b", "say \"hi\"\n\\");
  row.AddPair("a", std::make_shared<TJSONNumber>(12.5));
  row.AddPair("b", "second");
  row.AddPair("n", TJSONValuePtr());
  const std::string text = row.ToString();
  EXPECT_EQ(text, R"({"b":"say \"hi\"\n\\","a":12.5,"b":"second","n":null})");
  // A real reader takes it (it keeps the last of a repeated name).
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["a"], 12.5);
  EXPECT_EQ(parsed["b"], "second");
  // Get returns the first b, unlike the reader above, which keeps the last.
  ASSERT_NE(row.Get("b"), nullptr);
  EXPECT_EQ(std::static_pointer_cast<TJSONString>(row.Get("b"))->Value, "say \"hi\"\n\\");
}

TEST(JsonTree, ArrayUnderTwoNamesIsWrittenTwiceAndReleasedOnce) {
  std::weak_ptr<TJSONArray> watch;
  {
    auto rows = std::make_shared<TJSONArray>();
    rows->Add("x").Add(std::make_shared<TJSONLiteral>(TJSONLiteral::True));
    watch = rows;
    TJSONObject data;
    data.AddPair("rows", rows);
    data.AddPair("copy", rows);
    // data now holds the only references, so the array must vanish with it.
    rows.reset();
    EXPECT_EQ(data.ToString(), R"({"rows":["x",true],"copy":["x",true]})");
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(JsonTree, AChangedMemberMovesToTheEndAndControlCharactersAreEscaped) {
  TJSONObject row;
  row.AddPair("a", "1").AddPair("b", "2").AddPair("c", "3");
  // Replacing drops a and appends it: a, b, c becomes b, c, a.
  row.ReplacePair("a", "9");
  row.ReplacePair("z", "new");  // a member that is not there is added
  EXPECT_TRUE(row.RemovePair("b"));
  EXPECT_FALSE(row.RemovePair("b"));
  EXPECT_EQ(row.ToString(), R"({"c":"3","a":"9","z":"new"})");
  TJSONArray cells;
  cells.Add("a\\b\n\t").Add("\r\x01\xC3\xA9/");
  EXPECT_EQ(cells.ToString(), "[\"a\\\\b\\n\\t\",\"\\r\\u0001\xC3\xA9/\"]");
}

TEST(JsonTree, InvalidUtf8IsReplacedNotFatal) {
  TJSONArray a;
  // A lone 0xFF byte is not valid UTF-8 and comes out as U+FFFD.
  a.Add(std::string("ok\xff"));
  EXPECT_EQ(nlohmann::json::parse(a.ToString())[0], "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qrv
