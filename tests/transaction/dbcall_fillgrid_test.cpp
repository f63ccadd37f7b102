// Fill grids through the session on a real PostgreSQL database: append and replace modes, ids
// of source keys, the grouped copy, emptying a grid, multi-select rows and the fills run on save.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DbCallTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uDoDebug.h"
#include "platform/uErrors.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

// The tests' access to the session's fill helpers.
struct TDbCallFillProbe {
  static std::vector<std::vector<std::pair<std::string, std::string>>> Grouped(TDbCall& c, const std::string& map,
                                                                             const std::string& group, int rows) {
    // The source values are read from the session's store through this callback, by field name and
    // row, so a test has to put the rows there first.
    return c.GroupedRows(TDbCall::ParseFillMap(map), group, rows,
                         [&c](const std::string& name, int row) { return c.StoreData->GetFieldValue(name, row); });
  }
  static std::string NodeValue(XmlNode row, const std::string& name) { return TDbCall::GetRowNodeValue(row, name); }
};

namespace {

using Probe = TDbCallFillProbe;

// dc1 is a plain frame, dc2 the grid being filled and dc3 a source grid for the grouped copy. All
// four fill grids target dc2. They differ in `a18`, the append or replace mode, and in `a13`,
// which marks fgsave alone to run on save. Of the queries, only the one of fgapp selects
// `acct__id` beside `acct`.
const char* const kFillForm = R"(<root>
  <fgfm cat="tstruct"><a1>fgfm</a1><a2>Fill</a2></fgfm>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>fgh</a5><a6>False</a6></dc1>
  <code cat="field"><a1>code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>fgl</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>False</a9><a12>True</a12><a15>True</a15></item>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <acct cat="field"><a1>acct</a1><a2>Account</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17></acct>
  <dc3 cat="dc"><a1>dc3</a1><a2>Source</a2><a3>3</a3><a5>fgs</a5><a6>True</a6></dc3>
  <grp cat="field"><a1>grp</a1><a2>Group</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></grp>
  <amt cat="field"><a1>amt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amt>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></note>
  <fgapp cat="fillgrid"><a1>fgapp</a1><a4>Append stock</a4><a5>select item, qty, acct, acct__id from fgstock order by qty</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty><acct>acct</acct></a7><a18>Append rows to grid</a18></fgapp>
  <fgrep cat="fillgrid"><a1>fgrep</a1><a4>Replace stock</a4><a5>select item, qty, acct from fgstock order by qty</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty><acct>acct</acct></a7><a18>Initialize grid and add</a18></fgrep>
  <fgsave cat="fillgrid"><a1>fgsave</a1><a4>On save</a4><a5>select item from fgstock where qty = 1</a5><a6>dc2</a6><a7><item>item</item></a7><a13>True</a13></fgsave>
  <fgshow cat="fillgrid"><a1>fgshow</a1><a4>Shown only</a4><a5>select item from fgstock where qty = 2</a5><a6>dc2</a6><a7><item>item</item></a7></fgshow>
</root>)";

class FillGridTest : public test::SessionTest {
 protected:
  void SetUp() override {
    test::SessionTest::SetUp();
    // The base SetUp may have skipped or failed without throwing, in which case there may be no
    // database to create tables in.
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table fgstock (item varchar(20), qty numeric(10), acct varchar(20), acct__id numeric(16))");
    db->Exec("create table fgh (fghid numeric(16), code varchar(20))");
    db->Exec("create table fgl (fglid numeric(16), fghid numeric(16), fglrow integer, item varchar(20), "
             "qty numeric(10), acct varchar(20))");
    db->Exec("create table fgs (fgsid numeric(16), fghid numeric(16), fgsrow integer, grp varchar(20), "
             "amt numeric(10,2), note varchar(20))");
    // The two rows are told apart by qty, which sets their order and lets fgsave and fgshow select
    // one each. The null id on "nut" is there for the source key test.
    db->Exec("insert into fgstock values ('bolt', 1, 'ac1', 55), ('nut', 2, 'ac2', null)");
    ctx->gf().DoDebug->SetActive(true);
    ctx->gf().DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
    call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = test::DocFromText(kFillForm);
    call->SetTransid("fgfm");
  }
  void Put(const std::string& field, int row, const std::string& value) {
    call->StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  std::string Column(const std::string& field, int frame) {
    // Each row adds its value and a semicolon, so one comparison checks number, order and content.
    // An empty value still leaves its semicolon.
    std::string s;
    for (int r = 1; r <= call->StoreData->GetRowCount(frame); ++r) s += call->StoreData->GetFieldValue(field, r) + ";";
    return s;
  }
  // Counts whole messages that are equal, so a test can show that something was traced once and
  // not once per row.
  int Traced(const std::string& s) const { return static_cast<int>(std::count(traces.begin(), traces.end(), s)); }
  int TracedStart(const std::string& s) const {
    // `rfind` with position 0 can match at the start alone, which makes this a prefix test for
    // messages with a varying tail.
    return static_cast<int>(
        std::count_if(traces.begin(), traces.end(), [&s](const std::string& t) { return t.rfind(s, 0) == 0; }));
  }

  std::vector<std::string> traces;
  std::unique_ptr<TDbCall> call;
};

TEST_F(FillGridTest, AppendModeStartsAfterAValidRowAndReplacesAnInvalidOne) {
  // The item decides the case, since qty is 3 in both. With an empty item row 1 is not valid and
  // the fill starts on it; with "kept" it stays and the fill starts at row 2.
  struct Case {
    const char* item;
    int activerow;
    const char* items;
  } cases[] = {{"", 1, "bolt;nut;"}, {"kept", 2, "kept;bolt;nut;"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // One session serves both cases, so the rows of the first must be gone before the second.
    call->Clear();
    Put("item", 1, c.item);
    Put("qty", 1, "3");
    // The fill grid is found by its caption here; other tests use its name.
    call->DoFillgrid("Append stock");
    EXPECT_EQ(call->activerow, c.activerow);
    EXPECT_EQ(Column("item", 2), c.items);
    // This counts the rows fetched, not those in the grid: in the second case the grid holds
    // three.
    EXPECT_EQ(call->fg_record_count, 2);
    EXPECT_EQ(call->act_fgname, "2,fgapp");
    EXPECT_EQ(call->fillgrid_targetdc, "dc2");
  }
}

TEST_F(FillGridTest, ReplaceModeDeletesEveryRowFirst) {
  // Five old rows against two fetched ones: if the fill merely wrote over them, old3 to old5 would
  // remain.
  for (int r = 1; r <= 5; ++r) Put("item", r, "old" + std::to_string(r));
  call->DoFillgrid("fgrep");
  EXPECT_EQ(Traced("Deleting existing rows from Target DC"), 1);
  EXPECT_EQ(Column("item", 2), "bolt;nut;");
  EXPECT_EQ(call->activerow, -1);
}

TEST_F(FillGridTest, ASourceKeyTakesItsIdFromTheCompanionColumn) {
  call->DoFillgrid("fgapp");
  auto* first = call->StoreData->GetFieldRec("acct", 1);
  auto* second = call->StoreData->GetFieldRec("acct", 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Value, "ac1");
  // The value comes from `acct` and the id from the extra column `acct__id` of the same query row,
  // 55 for "bolt".
  EXPECT_EQ(first->IdValue, 55);
  EXPECT_EQ(second->IdValue, 0) << "a null id leaves the field to be recomputed";
  // The evaluator's variable follows the rows as they are filled and ends with the last one.
  EXPECT_EQ(call->Parser->GetVarValue("item"), "nut");
}

TEST_F(FillGridTest, AnUnknownNameIsBuiltOnDemandOrIgnored) {
  // No exception is expected for a name that is not in the form, and the session's fill state
  // stays empty.
  call->DoFillgrid("no such grid");
  EXPECT_EQ(call->VisibleDCs, "");
  EXPECT_EQ(call->act_fgname, "");
}

TEST_F(FillGridTest, GroupedCopyTotalsEachGroupAndKeepsACommaValueWhole) {
  // "A" occurs twice and must be added up. "A,1" starts with the same letter and holds a comma, so
  // it would be split or merged if the group values were handled as a comma-separated list.
  const char* groups[] = {"A", "B", "A", "A,1"};
  const char* amts[] = {"10", "5", "2.5", "7"};
  for (int r = 1; r <= 4; ++r) {
    Put("grp", r, groups[r - 1]);
    Put("amt", r, amts[r - 1]);
    Put("note", r, "x");
  }
  const auto rows = Probe::Grouped(*call, "item=grp,qty=amt,acct=note", "grp", 4);
  ASSERT_EQ(rows.size(), 3u);
  using Row = std::vector<std::pair<std::string, std::string>>;
  // Groups come in order of first appearance. The numeric field is totalled, 10 + 2.5 = 12.5,
  // while note, neither the group nor numeric, comes out empty although each row held "x".
  EXPECT_EQ(rows[0], (Row{{"item", "A"}, {"qty", "12.5"}, {"acct", ""}}));
  EXPECT_EQ(rows[1], (Row{{"item", "B"}, {"qty", "5"}, {"acct", ""}}));
  EXPECT_EQ(rows[2], (Row{{"item", "A,1"}, {"qty", "7"}, {"acct", ""}}));
  EXPECT_EQ(Traced("Group Filed Value : 'A','B','A,1',"), 1);

  call->FillValues("", "item=grp,qty=amt", "grp", 3);
  EXPECT_EQ(Column("item", 2), "A;B;A,1;");
  EXPECT_EQ(Column("qty", 2), "12.5;5;7;");
}

TEST_F(FillGridTest, AGroupTotalThatIsNotFiniteFailsNamingTheFieldAndTheGroup) {
  // Each amount is finite by itself. 1 + 1e308 still fits a double, but adding the second 1e308
  // gives about 2e308, above the largest double of about 1.8e308, so the total becomes Infinity.
  const char* amts[] = {"1", "1e308", "1e308"};
  for (int r = 1; r <= 3; ++r) {
    Put("grp", r, "A");
    Put("amt", r, amts[r - 1]);
  }
  try {
    Probe::Grouped(*call, "item=grp,qty=amt", "grp", 3);
    FAIL() << "no exception";
  } catch (const ENotFinite& e) {
    EXPECT_STREQ(e.what(), "The total of amt for 'A' holds Infinity, not a finite number");
  }
}

TEST_F(FillGridTest, InitGridEmptiesOnlyGridFrames) {
  // Frame 1 is not a grid and there is no frame 0, so neither call may record a deletion.
  call->InitGrid(1);
  call->InitGrid(0);
  EXPECT_TRUE(call->StoreData->ins_del_rows.empty());
  call->InitGrid(2);
  ASSERT_EQ(call->StoreData->ins_del_rows.size(), 1u) << "an empty grid still gets its one deletion";
  EXPECT_EQ(call->StoreData->ins_del_rows[0].rfind("DC2=d*", 0), 0u) << call->StoreData->ins_del_rows[0];

  for (int r = 1; r <= 3; ++r) Put("item", r, "i" + std::to_string(r));
  // With rows present the call must also take them out of the store, not just record the deletion.
  call->InitGrid(2);
  EXPECT_EQ(call->StoreData->RowCount(2), 0);
}

TEST_F(FillGridTest, MultiSelectWithoutAppendOverwritesFromRowOneAndKeepsExtraRows) {
  for (int r = 1; r <= 3; ++r) Put("item", r, "old" + std::to_string(r));
  // One row is picked against three in the grid. The item tag is in upper case, so the field must
  // be found whatever its case, and `acct__id` supplies the key's id.
  auto doc = test::DocFromText("<sel><row><ITEM>picked</ITEM><acct>ac9</acct><acct__id>77</acct__id></row></sel>");
  pfg fg = nullptr;
  // The structure owns the fill grids; the plain pointer is valid as long as `call` keeps that
  // structure.
  for (auto& f : call->Struct->fgs)
    if (f->fname == "fgrep") fg = f.get();
  ASSERT_NE(fg, nullptr);
  call->DoMultiSelectFillGrid(fg, doc->Root());
  // Although fgrep is in replace mode, this path does not empty the grid: row 1 is overwritten and
  // rows 2 and 3 keep their values.
  EXPECT_EQ(Column("item", 2), "picked;old2;old3;");
  EXPECT_EQ(call->StoreData->GetFieldRec("acct", 1)->IdValue, 77);
}

TEST_F(FillGridTest, RowNodeValueFindsTheChildInAnyCase) {
  auto doc = test::DocFromText("<row><Qty>4</Qty><ITEM>b</ITEM><item>a</item></row>");
  // "Item" equals neither tag exactly and both match it without regard to case. The expected
  // answer is that of `item`, not of `ITEM`, which comes first.
  EXPECT_EQ(Probe::NodeValue(doc->Root(), "Item"), "a");
  EXPECT_EQ(Probe::NodeValue(doc->Root(), "QTY"), "4");
  // A missing child gives an empty string, not an error.
  EXPECT_EQ(Probe::NodeValue(doc->Root(), "rate"), "");
}

TEST_F(FillGridTest, OnlyFillGridsMarkedForSaveRunOnSave) {
  call->ExecuteFrameFillGrids(2);
  // The trace comes once for each of the four fill grids, before the save mark is tested, so it
  // does not show that a fill ran. The SQL traces below do.
  EXPECT_EQ(Traced("Executing fillgrid for frameno 2"), 4);
  EXPECT_EQ(TracedStart("Sql text : select item from fgstock where qty = 1"), 1);
  EXPECT_EQ(TracedStart("Sql text : select item from fgstock where qty = 2"), 0);
  // "bolt" alone shows that neither fgapp nor fgrep ran, since either would also have added "nut".
  EXPECT_EQ(Column("item", 2), "bolt;");
}

TEST_F(FillGridTest, TheEvaluatorReachesTheFillAndTheValidatorTheSaveFills) {
  // The callbacks are checked before use, because calling an empty std::function would throw and
  // hide which connection is missing. The validator's one is checked for being set and not called
  // here.
  ASSERT_TRUE(static_cast<bool>(call->Parser->OnDoFillGrid));
  ASSERT_TRUE(static_cast<bool>(call->Parser->OnInitGrid));
  ASSERT_TRUE(static_cast<bool>(call->Validate->ExecuteFillGrid));
  call->Parser->OnDoFillGrid("fgrep");
  EXPECT_EQ(Column("item", 2), "bolt;nut;");
  call->Parser->OnInitGrid(2);
  EXPECT_EQ(call->StoreData->RowCount(2), 0);
}

}  // namespace
}  // namespace qrv
