// The page state of a paged view: the "<view>.lst" file written at the end of a page and read
// back at the start of the next one.
#include <gtest/gtest.h>

#include <filesystem>

#include "IviewTestEnv.h"
#include "platform/uErrors.h"
#include "platform/uPaths.h"

namespace qrv::test {
namespace {

// Carries a paged view's totals from one page to the next through a text file and checks both
// directions. StateQuery makes two members of the query reachable, so a test can set the state by
// hand. The fixture points StartPath at an emptied temporary folder, and Make opens a view that
// has no SQL to run. Tests then call StoreSubtotals, wipe or change the fields, call
// RestoreSubtotals and compare. The last test runs two real pages instead, with a new query object
// for each, so page 2 has to get its totals from the file.
struct StateQuery : TestQuery {
  using TestQuery::TestQuery;
  using TFennicQuery::Grandtotals;
  using TFennicQuery::RunningGrpValue;
};

struct PageState : IviewTest {
  void SetUp() override {
    IviewTest::SetUp();
    // A skip in the base SetUp ends that function alone, so this one has to stop by itself before
    // it touches gf().
    if (IsSkipped()) return;
    dir = std::filesystem::temp_directory_path() / ("h52state" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    gf().StartPath = dir.string() + "/";
    gf().AppName = "demo";
    gf().IsService = true;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    IviewTest::TearDown();
  }
  // The tags l0, l1 and so on give one subtotal level each, grouped by city. Open gets the name
  // sales, and that name, not the v inside the document, becomes the file name sales.lst.
  std::unique_ptr<StateQuery> Make(int levels) {
    std::string text = "<root><v cat=\"iview\"><a0>v</a0></v>"
                       "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>c</a4></city>"
                       "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a4>n</a4></amount>";
    for (int i = 0; i < levels; ++i) text += "<l" + std::to_string(i) + " cat=\"subtotals\"><a1>city</a1></l" + std::to_string(i) + ">";
    auto q = std::make_unique<StateQuery>(s->qrv.get());
    q->xml.LoadXml(text + "</root>");
    q->Open("sales", "");
    return q;
  }
  std::filesystem::path dir;
};

TEST_F(PageState, TwoLevelsAreWrittenInOrderAndComeBack) {
  auto q = Make(2);
  auto& totals = *q->parser->TotalsList;
  totals = {{"", "30"}, {"a b", "5"}};
  q->GetOldValues() = {"North", "20"};
  q->RunningTotals = {"2"};
  q->Grandtotals = {"", "42.5"};
  q->RunningGrpValue = "x y";
  q->DbRow = 7;
  q->StoreSubtotals();
  const std::string file = gf().StartPath + "sales.lst";
  // List items are joined with commas and an item with a blank is quoted, while the single value x
  // y is written bare. The empty first item still leaves its comma, as in s0=,30, or 30 would come
  // back in the city column.
  EXPECT_EQ(ReadFileToString(file),
            "s0=,30\r\ns1=\"a b\",5\r\no=North,20\r\nr=2\r\ng=,42.5\r\nRunningGrpValue=x y\r\nDbRow=7\r\n");

  // The fields get values that differ from the stored ones, so a match afterwards can come from
  // the file alone.
  totals = {{}, {}};
  q->GetOldValues().clear();
  q->RunningTotals.clear();
  q->Grandtotals.clear();
  q->RunningGrpValue.clear();
  q->DbRow = 1;
  q->RestoreSubtotals();
  EXPECT_EQ(totals, (std::vector<std::vector<std::string>>{{"", "30"}, {"a b", "5"}}));
  EXPECT_EQ(q->GetOldValues(), (std::vector<std::string>{"North", "20"}));
  EXPECT_EQ(q->RunningTotals, std::vector<std::string>{"2"});
  EXPECT_EQ(q->Grandtotals, (std::vector<std::string>{"", "42.5"}));
  EXPECT_EQ(q->RunningGrpValue, "x y");
  EXPECT_EQ(q->DbRow, 7);
}

TEST_F(PageState, NoLevelsNoSLinesAndAwkwardItemsRoundTripInTheAnsiCodePage) {
  auto q = Make(0);
  q->parser->TotalsList->clear();
  const std::vector<std::string> items = {"a,b", "c d", "say \"hi\"", "caf\xC3\xA9", ""};
  q->GetOldValues() = items;
  q->Grandtotals = {"1", "2"};
  q->StoreSubtotals();
  const std::string bytes = ReadFileToString(gf().StartPath + "sales.lst");
  // rfind with position 0 tests the start of the file: with no levels the o line comes first. A
  // quote inside an item is doubled, the accented e takes the one byte E9, and the empty last item
  // is the comma at the end.
  EXPECT_EQ(bytes.rfind("o=\"a,b\",\"c d\",\"say \"\"hi\"\"\",caf\xE9,\r\n", 0), 0u) << bytes;
  EXPECT_EQ(bytes.find("\xC3\xA9"), std::string::npos);  // no UTF-8, no byte-order mark
  q->GetOldValues().clear();
  q->RestoreSubtotals();
  EXPECT_EQ(q->GetOldValues(), items);
  EXPECT_EQ(q->Grandtotals, (std::vector<std::string>{"1", "2"}));
}

TEST_F(PageState, AValueWithALineBreakComesBackJoined) {
  auto q = Make(1);
  // The break is dropped but the item count holds, so 9 stays in the second column.
  q->GetOldValues() = {"first\nsecond", "9"};
  q->StoreSubtotals();
  q->GetOldValues().clear();
  q->RestoreSubtotals();
  EXPECT_EQ(q->GetOldValues(), (std::vector<std::string>{"firstsecond", "9"}));
}

TEST_F(PageState, ServiceAndDesktopFoldersMissingFileAndABadRowNumber) {
  auto q = Make(1);
  gf().IsService = false;
  q->DbRow = 12;
  q->StoreSubtotals();
  const std::string desk = gf().StartPath + "Params/demo/sales.lst";
  ASSERT_TRUE(FileExists(desk));
  EXPECT_FALSE(FileExists(gf().StartPath + "sales.lst"));

  gf().IsService = true;
  q->DbRow = 3;
  q->RestoreSubtotals();  // no file in the start folder: nothing changes
  EXPECT_EQ(q->DbRow, 3);

  WriteStringToFile(gf().StartPath + "sales.lst", "o=a\r\nr=\r\ng=\r\nDbRow=ab\r\n");
  EXPECT_THROW(q->RestoreSubtotals(), EConvertError);
  EXPECT_EQ(ReadFileToString(gf().StartPath + "sales.lst"), "o=a\r\nr=\r\ng=\r\nDbRow=ab\r\n");
}

TEST_F(PageState, AViewNameThatLeavesItsFolderHasNoFile) {
  auto q = Make(0);
  q->xml.LoadXml("<root><v cat=\"iview\"><a0>v</a0></v></root>");
  q->Open("../escape", "");
  // The name would resolve to the parent of the start folder; the store raises an error and writes
  // no file there.
  EXPECT_THROW(q->StoreSubtotals(), EInOutError);
  EXPECT_FALSE(FileExists(dir.parent_path().string() + "/escape.lst"));
}

// Two pages of a paged view with a grand total: page 1 keeps its totals for page 2, and page 1
// never reads a state file left from before.
// Service sessions share the start folder: each session's pages read only its own totals, in
// a file named by its session id (which never leads out of the folder).
TEST_F(PageState, EachServiceSessionKeepsItsOwnFile) {
  struct Case {
    const char* session;
    const char* grand;
    const char* file;
  };
  // Dots and slashes in a session id become %2E and %2F, so ../x/y turns into one plain file name
  // inside the folder.
  const Case cases[] = {
      {"web-1", "111", "sales-web-1.lst"},
      {"web-2", "222", "sales-web-2.lst"},
      {"../x/y", "333", "sales-%2E%2E%2Fx%2Fy.lst"},
  };
  // The stores come before the first restore: with one shared file the last total, 333, would come
  // back for web-1 too.
  for (const Case& c : cases) {
    gf().SessionId = c.session;
    auto q = Make(0);
    q->Grandtotals = {"", c.grand};
    q->StoreSubtotals();
  }
  EXPECT_FALSE(FileExists(gf().StartPath + "sales.lst"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    EXPECT_NE(ReadFileToString(gf().StartPath + c.file).find(std::string("g=,") + c.grand), std::string::npos);
    gf().SessionId = c.session;
    auto q = Make(0);
    q->RestoreSubtotals();
    EXPECT_EQ(q->Grandtotals, (std::vector<std::string>{"", c.grand}));
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3u);
}

TEST_F(PageState, SecondPageGoesOnFromTheFirstPagesTotals) {
  const std::string view =
      "<root><v cat=\"iview\"><a0>v</a0><a51>-1</a51><a11>true</a11><a32>1</a32></v>"
      "<q1 cat=\"sql\"><a1>q1</a1><a2>select city, amount from sales order by city, amount</a2><a4>reportsql</a4></q1>"
      "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city>"
      "<amount cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>"
      "<a8>true</a8><a10>true</a10></amount></root>";
  // A leftover state with total 1000 and row 50. If page 1 read it, its stored total would be 1030
  // instead of 30.
  WriteStringToFile(gf().StartPath + "v.lst", "o=,\r\nr=\r\ng=,1000\r\nRunningGrpValue=\r\nDbRow=50\r\n");
  gf().IViewSQLPagination = true;
  gf().pagination_pagesize = 2;
  gf().DisplayTotRows = true;
  auto run = [&](int page) {
    gf().pagination_pageno = page;
    TStringGrid grid;
    TFixedAdvanceMeasurer measure;
    StateQuery q(s->qrv.get());
    q.Measurer = &measure;
    q.SetStringGrid(&grid);
    q.ParamsGiven = true;
    q.bPerfData = false;
    q.pageno = page;
    q.xml.LoadXml(view);
    q.Open("v", "");
    q.pagesize = 2;
    q.ExecuteQuery();
    std::vector<std::string> amounts;
    for (int r = grid.FixedRows; r < grid.RowCount(); ++r)
      if (!grid.Cells(2, r).empty()) amounts.push_back(grid.Cells(2, r));

    return std::make_pair(amounts, q.DbRow);
  };
  const auto [first, row1] = run(1);
  EXPECT_EQ(first, (std::vector<std::string>{"10.00", "20.00"}));  // not the last page: no grand total
  // Rows 1 and 2 were shown, so DbRow stands at 3 for the next page.
  EXPECT_EQ(row1, 3);
  EXPECT_NE(ReadFileToString(gf().StartPath + "v.lst").find("g=,30\r\n"), std::string::npos);
  const auto [second, row2] = run(2);
  // 30 from the file plus 5 and 7 gives 42.
  EXPECT_EQ(second, (std::vector<std::string>{"5.00", "7.00", "42.00"}));
  EXPECT_EQ(row2, 5);
}

}  // namespace
}  // namespace qrv::test
