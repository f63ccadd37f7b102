// The classic readers' map list: its entries, the plain and quoted column readers and the
// values a target finds in a line or a dataset row.

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/uXDS.h"
#include "import/uImport.h"
#include "transaction/DbCallTestSupport.h"

namespace qrv {
namespace {

using test::SessionTest;

// GetCsvField counts columns from 1, so column 0 and a column past the last both give an empty
// string instead of an error. Quotes mean nothing to it: in a,"x,y",c the inner comma also splits,
// which leaves "x as column 2.
TEST_F(SessionTest, PlainColumnsSplitAtEverySeparator) {
  TImport imp(ctx->provider.get());
  struct Case {
    const char* line;
    int n;
    const char* value;
  };
  for (const Case& c : {Case{"a,b,c", 1, "a"}, Case{"a,b,c", 2, "b"}, Case{"a,b,c", 3, "c"}, Case{"a,,c", 2, ""},
                        Case{"a,\"b\",c", 2, "\"b\""}, Case{"a,\"x,y\",c", 2, "\"x"}, Case{"a,b,c", 4, ""},
                        Case{"a,b,c", 0, ""}, Case{"", 1, ""}}) {
    SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.n));
    EXPECT_EQ(imp.GetCsvField(c.line, c.n), c.value);
  }
  imp.seperator = ";";
  EXPECT_EQ(imp.GetCsvField("a;b,c", 2), "b,c");
  imp.seperator = ";;";  // a longer separator never matches
  EXPECT_EQ(imp.GetCsvField("a;;b", 2), "");
}

TEST_F(SessionTest, QuotedColumnsKeepInnerSeparatorsAndHalveQuoteRuns) {
  TImport imp(ctx->provider.get());
  const std::string line = R"("a","x,y","c")";
  // The raw piece keeps its quotes and, from the second column on, the separator in front of it.
  // LineColumn, checked below, takes both off.
  EXPECT_EQ(imp.GetQuotedCsvField(line, 1), R"("a")");
  EXPECT_EQ(imp.GetQuotedCsvField(line, 2), R"(,"x,y")");
  EXPECT_EQ(imp.GetQuotedCsvField(line, 3), R"(,"c")");
  EXPECT_EQ(imp.GetQuotedCsvField(line, 4), "");

  // The readers read quoted columns only with texttype cleared and Qcsv other than "no".
  imp.OneLine = line;
  EXPECT_EQ(imp.LineColumn(2), "\"x");
  imp.Qcsv = "yes";
  imp.FileType = "excel";
  // Qcsv alone is not enough: while FileType is "excel" the line is still split plainly.
  EXPECT_EQ(imp.LineColumn(2), "\"x");
  imp.FileType.clear();
  EXPECT_EQ(imp.LineColumn(1), "a");
  EXPECT_EQ(imp.LineColumn(2), "x,y");
  EXPECT_EQ(imp.LineColumn(3), "c");
  EXPECT_EQ(imp.LineColumn(4), "");

  imp.OneLine = R"("a","say ""hi"" and ""bye""","c")";
  EXPECT_EQ(imp.LineColumn(2), R"(say "hi" and "bye")");
  // Behind the opening quote the value itself begins with a doubled one: without the outer quotes
  // it is ""q"" first, and halving each pair gives "q" first.
  imp.OneLine = R"("""q"" first","b")";
  EXPECT_EQ(imp.LineColumn(1), R"("q" first)");

  imp.seperator = ";";
  imp.OneLine = R"("p";"q,r")";
  EXPECT_EQ(imp.LineColumn(1), "p");
  EXPECT_EQ(imp.LineColumn(2), "q,r");
}

TEST(UnquoteCsvValue, EachQuoteRunIsHalved) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each run is halved on its own and rounded down: one quote gives none, two or three give one,
  // four give two.
  for (const Case& c : {Case{"abc", "abc"}, Case{"a\"b", "ab"}, Case{"a\"\"b", "a\"b"}, Case{"a\"\"\"b", "a\"b"},
                        Case{"a\"\"\"\"b", "a\"\"b"}, Case{"\"\"x\"\"y\"", "\"x\"y"}, Case{"", ""}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TImport::UnquoteCsvValue(c.in), c.out);
  }
}

TEST_F(SessionTest, GetMapListTakesEntriesOrTheColumnNamesOfTheEvent) {
  TImport imp(ctx->provider.get());
  imp.GetMapList("invno=col_1,custname=col_3");
  EXPECT_EQ(imp.CSFList, (TStrings{"invno=col_1", "custname=col_3"}));
  // The names end in a comma, which must not add an empty entry to the list.
  imp.GetColNames = [] { return std::string("code,name,"); };
  imp.GetMapList("");
  EXPECT_EQ(imp.CSFList, (TStrings{"code=code", "name=name"}));
  // With neither text nor event the earlier list is emptied, not kept.
  imp.GetColNames = nullptr;
  imp.GetMapList("");
  EXPECT_TRUE(imp.CSFList.empty());
}

TEST_F(SessionTest, ALineValueComesFromTheFirstEntryOfItsBareTarget) {
  TImport imp(ctx->provider.get());
  // Two entries aim at amount. The first wins although its case and spacing differ, so the value
  // is column 3, "9", and not column 2, "8".
  imp.CSFList = {"nomap", "qty,2 = col_1", " Amount = col_ 3 ", "amount=col_2", "note=+1+1"};
  imp.OneLine = "7,8,9";
  EXPECT_EQ(imp.GetFieldValueFromLine("AMOUNT"), "9");
  EXPECT_EQ(imp.GetFieldValueFromLine("qty"), "");  // its entry carries a row item
  EXPECT_EQ(imp.GetFieldValueFromLine("missing"), "");
  EXPECT_THROW(imp.GetFieldValueFromLine("note"), std::exception);  // not a column
  EXPECT_EQ(TImport::MapColumnNo("col_12"), 12);
  std::string left, right;
  EXPECT_FALSE(TImport::SplitMapEntry("nomap", left, right));
  // Only the first "=" divides an entry, so the right side may hold more of them.
  ASSERT_TRUE(TImport::SplitMapEntry(" a = b=c ", left, right));
  EXPECT_EQ(left, "a");
  EXPECT_EQ(right, "b=c");
}

TEST_F(SessionTest, ADataSetValueIsTheColumnOfTheEntrysSourceOrWithMapInFileItsTarget) {
  TImport imp(ctx->provider.get());
  auto ds = ctx->dbm->GetXDS();
  ds->SetSqlText("select 'x' as code, 'y' as name");
  ds->open();
  // The first entry decides both times: its source "name" gives y, and with MapInFile its target
  // "code" gives x.
  imp.CSFList = {"code=name", "code=code"};
  EXPECT_EQ(imp.GetFieldValueFromDataSet("CODE", *ds), "y");
  imp.MapInFile = true;
  EXPECT_EQ(imp.GetFieldValueFromDataSet("code", *ds), "x");
  EXPECT_EQ(imp.GetFieldValueFromDataSet("other", *ds), "");
}

}  // namespace
}  // namespace qrv
