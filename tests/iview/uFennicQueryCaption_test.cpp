// Caption placeholders and the shown form of numbers.
#include <gtest/gtest.h>

#include "IviewTestEnv.h"

namespace qrv::test {
namespace {

using Captions = IviewTest;

// Surplus decimals are cut, not rounded: 1234.567 at two places gives 1234.56. Missing ones are
// filled with zeros, and commas in the input are dropped before formatting. With Millions off,
// groups after the first three digits have two, as in 12,34,567.50. A request for 30 places stops
// at 22.
TEST_F(Captions, NumbersAreCutFilledAndGrouped) {
  auto q = Query(IviewFixture("sales.xml"));
  struct Case {
    const char* value;
    int decimals;
    bool commas;
    bool millions;
    const char* expected;
  } cases[] = {
      {"1234.5", 2, false, true, "1234.50"},
      {"1234.567", 2, false, true, "1234.56"},
      {"1234", 2, false, true, "1234.00"},
      {"1234", 0, false, true, "1234"},
      {"1,234.5", 1, false, true, "1234.5"},
      {"-7.125", 1, false, true, "-7.1"},
      {"", 2, false, true, ""},
      {"1234567.5", 2, true, true, "1,234,567.50"},
      {"1234567.5", 2, true, false, "12,34,567.50"},
      {"0.5", 30, false, true, "0.5000000000000000000000"},
  };
  for (const Case& c : cases) {
    // Millions is a global setting, so it is set before each call to keep a case independent of
    // the previous one.
    gf().Millions = c.millions;
    EXPECT_EQ(q->FormatValue(c.value, c.decimals, c.commas), c.expected) << c.value << " " << c.decimals;
  }
  EXPECT_EQ(std::string("0.5000000000000000000000").size() - 2, 22u);

  EXPECT_EQ(q->FormatValue("abc", 2, true), "abc");
  const std::string log = s->ErrorLog();
  const std::string tag = "\\uFennicQuery\\FormatValue - ";
  ASSERT_NE(log.find(tag), std::string::npos);
  // First and last match coincide, so the whole test logged once, and the empty value in the table
  // was not treated as a failure.
  EXPECT_EQ(log.find(tag), log.rfind(tag));  // one line
}

TEST_F(Captions, PlaceholdersTakeRowValuesExpressionsAndTheFactor) {
  TFennicEVAL& parent = Parent();
  auto q = std::make_unique<TestQuery>(s->qrv.get());
  q->xml.LoadXml(IviewFixture("sales.xml"));
  q->Open("sales", "");
  // Values stand in column order, city first and amount second. Footers close the old group and
  // read OldValues; headers open the new one and read NewValues.
  q->OldValues = {"North ", "30", ""};
  q->NewValues = {" South", "5", ""};
  q->parser->RegisterVar("total", 'n', "9");
  q->parser->RegisterVar("region", 'c', "");
  struct Case {
    const char* heading;
    const char* caption;
    int factor;
    // Row values are trimmed, then padded with a blank on both sides in a footer but left bare in
    // a header. A variable whose value is empty shows its own name, as region does, and a brace
    // without its partner stays as text.
    const char* expected;
  } cases[] = {
      {"footercaption", "Total for {city}", 1, "Total for  North "},
      {"headercaption", "{city}", 1, "South"},
      {"footercaption", "{city} / {amount}", 1, " North  /  30 "},
      {"footercaption", "Sum {total}", 1, "Sum  9 "},
      {"headercaption", "Amount{factor}", 1000, "Amount  in 1000's "},
      {"columncaption", "Amount{factor}", 1, "Amount  in Actuals "},
      {"groupcaption", "{city}", 1, ""},  // no row value outside header and footer: evaluated
      {"columncaption", "{region}", 1, "region"},
      {"columncaption", "Open {city", 1, "Open {city"},
      {"columncaption", "x } {city", 1, "x } {city"},
  };
  for (const Case& c : cases) {
    q->Factor = c.factor;
    EXPECT_EQ(q->RePlaceCaption(c.heading, c.caption), c.expected) << c.heading << " " << c.caption;
  }
  // The query's own region is still empty, so the value now comes from the parent's evaluator
  // instead of falling back to the name.
  q->ParentParser = &parent;
  parent.RegisterVar("region", 'c', "Zone A");
  EXPECT_EQ(q->RePlaceCaption("columncaption", "{region}"), "Zone A");
  // With build set the caption comes back unchanged, placeholders included.
  q->build = true;
  EXPECT_EQ(q->RePlaceCaption("footercaption", "Total for {city}"), "Total for {city}");
}

}  // namespace
}  // namespace qrv::test
