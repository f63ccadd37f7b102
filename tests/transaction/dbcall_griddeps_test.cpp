// Grid dependents and popup sub rows through the session on a real PostgreSQL database: the
// child rows of a parent row, the sub-row script functions, decimals of parent values and the
// listing of dependents of a filled frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DbCallTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uDoDebug.h"
#include "store/uStoreData.h"
#include "support/MemoryCap.h"

namespace qrv {

// Forwards to TDbCall::FormatDecimals so that a test can call the padding step alone. It stands
// outside the anonymous namespace because a type in there is local to this source file and no
// header could refer to it.
struct TDbCallFillProbe {
  static std::string Decimals(TDbCall& c, pFld f, const std::string& v) { return c.FormatDecimals(f, v); }
};

namespace {

using Probe = TDbCallFillProbe;

// Frame 2 and frame 3 are plain grids here; MakePopup links them afterwards. The sub3_ fields
// repeat a field of frame 2, and val has no decimals while sub3_val has two, a difference the
// numeric matching test depends on.
const char* const kPopForm = R"(<root>
  <pdfm cat="tstruct"><a1>pdfm</a1><a2>Pop</a2></pdfm>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pdh</a5><a6>False</a6></dc1>
  <docno cat="field"><a1>docno</a1><a2>Doc</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></docno>
  <hdrtot cat="field"><a1>hdrtot</a1><a2>Total</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></hdrtot>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pdl</a5><a6>True</a6></dc2>
  <code cat="field"><a1>code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></code>
  <val cat="field"><a1>val</a1><a2>Value</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></val>
  <dc3 cat="dc"><a1>dc3</a1><a2>Breakup</a2><a3>3</a3><a5>pdp</a5><a6>True</a6></dc3>
  <sub3_code cat="field"><a1>sub3_code</a1><a2>Code</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_code>
  <sub3_val cat="field"><a1>sub3_val</a1><a2>Value</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_val>
  <part cat="field"><a1>part</a1><a2>Part</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></part>
  <amt cat="field"><a1>amt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amt>
</root>)";

// Fixture that builds a TDbCall by hand around kPopForm and fills its store directly, so the tests
// call single steps of the session without saving or loading a record.
class GridDepsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    test::SessionTest::SetUp();
    // A skip or fatal failure in the base setup does not stop this function by itself, and db and
    // ctx are needed from here on.
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table pdh (pdhid numeric(16), docno varchar(20), hdrtot numeric(10,2))");
    db->Exec("create table pdl (pdlid numeric(16), pdhid numeric(16), pdlrow integer, code varchar(20), val numeric(10))");
    db->Exec("create table pdp (pdpid numeric(16), pdhid numeric(16), pdprow integer, sub3_code varchar(20), "
             "sub3_val numeric(10,2), part varchar(20), amt numeric(10))");
    ctx->gf().DoDebug->SetActive(true);
    // Collects the debug messages in traces, where RefreshDuringALoadOnlyTraces reads how far a
    // refresh went.
    ctx->gf().DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
    call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    // The connection, provider and form document are set before SetTransid; the tests use Struct,
    // StoreData and Parser only after it.
    call->sxml = test::DocFromText(kPopForm);
    call->SetTransid("pdfm");
  }
  // Frame 3 becomes the popup grid of frame 2, opening at `code`, keyed by parentField.
  void MakePopup(const std::string& parentField) {
    TStructDef& d = *call->Struct;
    auto g = std::make_unique<TPopgrid>();
    g->FrameNo = 3;
    g->ParentFrameNo = 2;
    g->PopAt = d.GetField("code")->orderno;
    g->ParentField = parentField;
    // The new entry is expected at index 0, which is the PopIndex given to the frame and its
    // fields below and the first argument of GetParentValue and GetActualRows in the tests. Call
    // this at most once per test, because a second entry would not get index 0.
    d.popgrids.push_back(std::move(g));
    for (auto& f : d.frames)
      if (f->FrameNo == 3) {
        f->Popup = true;
        f->PopIndex = 0;
      }
    for (auto& f : d.flds)
      if (f->FrameNo == 3) f->PopIndex = 0;
  }
  void Put(const std::string& field, int row, const std::string& value) {
    call->StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // Child rows: the parent key and a part and amount per row.
  void Children(const std::vector<std::string>& keys, const std::string& keyField) {
    // Keys {"1", "2", "1"} give the rows (1, a, 10), (2, b, 20) and (1, c, 30). The parts are
    // single letters counted from a, which suits short lists only.
    for (size_t i = 0; i < keys.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      Put(keyField, r, keys[i]);
      Put("part", r, std::string(1, static_cast<char>('a' + i)));
      Put("amt", r, std::to_string(10 * r));
    }
  }
  static void SetDeps(pFld f, const std::vector<std::string>& names) {
    f->Dependents = std::make_unique<TStrings>(names);
  }

  // Declared before call and therefore destroyed after it, so a message sent while call is torn
  // down still finds the vector.
  std::vector<std::string> traces;
  std::unique_ptr<TDbCall> call;
};

TEST_F(GridDepsTest, ChildRowsOfAParentRowAnswerTheSubRowFunctions) {
  MakePopup("code");
  Put("code", 1, "1");
  Put("code", 2, "2");
  Children({"1", "2", "1"}, "sub3_code");
  std::vector<std::string> parents;
  call->GetParentValue(0, 1, parents);
  EXPECT_EQ(parents, (std::vector<std::string>{"sub3_code=1"}));
  EXPECT_EQ(call->GetActualRows(0, parents), "1,3");

  TFennicEVAL& p = *call->Parser;
  // The second argument counts among the parent's own children: the second child of parent row 1
  // is grid row 3, whose part is c. OnGetSubRow goes the other way and returns the grid row, 3,
  // not the position 2.
  EXPECT_EQ(p.OnGetSubValue("part", 2, 1), "c");
  EXPECT_EQ(p.OnGetSubValue("part", 3, 1), "");
  EXPECT_EQ(p.OnGetSubRow("part", "c", 1), 3);
  // Amounts are compared as numbers, so 30.0 finds 30. The part b exists but belongs to parent row
  // 2, hence -1 on the next check.
  EXPECT_EQ(p.OnGetSubRow("amt", "30.0", 1), 3);
  EXPECT_EQ(p.OnGetSubRow("part", "b", 1), -1);
  // Rows 1 and 3 add up to 10 + 30 = 40; parent row 2 has only the 20 of grid row 2.
  EXPECT_EQ(p.OnGetSubTotal("amt", 1), 40);
  EXPECT_EQ(p.OnGetSubTotal("amt", 2), 20);
  // T asks for quoted items and an empty delimiter falls back to a comma. The quoted join also
  // sets UsedQuotedStr.
  EXPECT_EQ(p.OnGetSubDelimitedStr("part", "", "T", 1), "'a','c'");
  EXPECT_TRUE(ctx->gf().UsedQuotedStr);
  EXPECT_EQ(p.OnGetSubDelimitedStr("part", "", "f", 1), "a,c");
  EXPECT_EQ(p.OnGetSubDelimitedStr("part", "|", "", 1), "a|c");
}

// 2,500 sub rows joined with a delimiter of a megabyte would make 2.5 GB: the owner's join is
// refused naming the evaluation's budget before it is built, not when memory runs out.
TEST_F(GridDepsTest, ASubRowJoinPastTheBudgetIsRefusedBeforeItIsBuilt) {
  MakePopup("code");
  Put("code", 1, "1");
  for (int r = 1; r <= 2500; ++r) {
    Put("sub3_code", r, "1");
    Put("part", r, "p");
  }
  // The cap of 2 GiB is below the size of the full join, 2,499 delimiters of 1 MiB or about 2.6
  // GB. Building it first would therefore run out of memory instead of giving the budget message.
  const test::TCappedRun run = test::RunUnderMemoryCap(
      2ull << 30,
      [&]() -> std::string {
        TFennicEVAL& p = *call->Parser;
        p.RegisterVar("d", 'c', std::string(1 << 20, 'd'));
        // Braces enclose text in a script, so {part} passes the field's name and {f} asks for no
        // quotes, while d is the variable registered above.
        if (p.Evaluate("getsubdelimitedstr({part}, d, {f}, 1)")) return "built " + std::to_string(p.Value.size());
        return p.ErrorMsg;
      },
      120);
  ASSERT_TRUE(run.Finished()) << run.Why();
  // rfind with position 0 tests for a prefix, so whatever follows the budget text is left open.
  EXPECT_EQ(run.Text.rfind("An evaluation builds or copies at most 268435456 bytes of values (maxevalbytes)", 0), 0u)
      << run.Text.substr(0, 200);
}

TEST_F(GridDepsTest, ANumericParentValueMatchesWithItsSubFieldsDecimals) {
  MakePopup("val");
  Put("val", 1, "5");
  Children({"5", "5.0", "5.00", "6"}, "sub3_val");
  std::vector<std::string> parents;
  call->GetParentValue(0, 1, parents);
  // The parent value 5 is written with the two decimals of sub3_val, not the none of val. The
  // copies 5, 5.0 and 5.00 then match as numbers, and 6 does not.
  EXPECT_EQ(parents, (std::vector<std::string>{"sub3_val=5.00"}));
  EXPECT_EQ(call->GetActualRows(0, parents), "1,2,3");
}

// The session compares copies its own way: texts exactly, numbers converted; a value that does
// not convert fails the lookup when a row's walk reaches it. Each list is asked twice, and again
// after writes between the lookups.
TEST_F(GridDepsTest, SubRowsAreFoundByTheirCopiesAsTheSessionComparesThem) {
  MakePopup("code,val");
  const char* const copies[][2] = {{"A", "5"}, {"a", "5.00"}, {"A ", "5"}, {"A", "-0"}, {"A", "0"}, {"B", "7"}};
  for (int r = 1; r <= 6; ++r) {
    Put("sub3_code", r, copies[r - 1][0]);
    Put("sub3_val", r, copies[r - 1][1]);
  }
  using List = std::vector<std::string>;
  // Turns a failed conversion into the word fails, so that errors and row lists fit in the same
  // tables.
  const auto ask = [&](const List& list) {
    try {
      return call->GetActualRows(0, list);
    } catch (const std::exception&) {
      return std::string("fails");
    }
  };
  // For A with 5 only row 1 answers: row 2 differs in case and row 3 has a trailing blank. For A
  // with 0 rows 4 and 5 answer, since -0 equals 0. Field names ignore case, and an empty list
  // finds no rows rather than all of them.
  const struct {
    List list;
    const char* rows;
  } before[] = {
      {{"sub3_code=A", "sub3_val=5"}, "1"},
      {{"sub3_code=A", "sub3_val=5.0"}, "1"},
      {{"sub3_code=A", "sub3_val=0"}, "4,5"},
      {{"sub3_code=a", "sub3_val=5"}, "2"},
      {{"sub3_code=A ", "sub3_val=5"}, "3"},
      {{"sub3_code=A"}, "1,4,5"},
      {{"SUB3_CODE=A"}, "1,4,5"},
      {{"sub3_val=5"}, "1,2,3"},
      {{"sub3_code=C"}, ""},
      {{}, ""},
      {{"sub3_val=abc"}, "fails"},
      {{"sub3_code=C", "sub3_val=abc"}, ""},  // no row reaches the number
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& c : before) EXPECT_EQ(ask(c.list), c.rows) << c.list.size() << " pass " << pass;
  // These writes follow lookups on the same fields, so an answer kept from before would show: row
  // 2 now joins the A rows, and row 3 joins row 6 under 7.
  Put("sub3_code", 2, "A");
  Put("sub3_val", 3, "7");
  EXPECT_EQ(ask({"sub3_code=A"}), "1,2,4,5");
  EXPECT_EQ(ask({"sub3_val=7"}), "3,6");
  Put("sub3_val", 5, "x");  // no longer converts
  const struct {
    List list;
    const char* rows;
  } after[] = {
      {{"sub3_code=A", "sub3_val=0"}, "fails"},
      {{"sub3_code=B", "sub3_val=7"}, "6"},  // row 5's code differs first
      {{"sub3_code=A"}, "1,2,4,5"},
  };
  for (const auto& c : after) EXPECT_EQ(ask(c.list), c.rows) << c.list.front();
  // A convertible value in row 5 is enough to make lookups by sub3_val work again.
  Put("sub3_val", 5, "1");
  EXPECT_EQ(ask({"sub3_val=1"}), "5");
}

TEST_F(GridDepsTest, AFieldOutsidePopupGridsHasNoSubRows) {
  MakePopup("code");
  Put("code", 1, "1");
  Children({"1"}, "sub3_code");
  TFennicEVAL& p = *call->Parser;
  // val is in a grid that is not a popup and nosuchfield does not exist; both give the neutral
  // result of each function instead of an error.
  for (const char* f : {"val", "nosuchfield"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(p.OnGetSubTotal(f, 1), 0);
    EXPECT_EQ(p.OnGetSubRow(f, "1", 1), -1);
    EXPECT_EQ(p.OnGetSubValue(f, 1, 1), "");
    EXPECT_EQ(p.OnGetSubDelimitedStr(f, ",", "t", 1), "");
  }
  EXPECT_EQ(p.OnGetSubTotal("amt", 7), 0) << "a parent row without children";
}

TEST_F(GridDepsTest, DecimalsArePaddedNeverCut) {
  pFld f = call->Struct->GetField("sub3_val");
  ASSERT_EQ(f->Dec, 2);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"12.5", "12.50"}, {"7", "7.00"}, {"", "0.00"}, {" 1.234 ", "1.234"}};
  // Blanks around the value are trimmed and an empty value counts as zero. 1.234 keeps its third
  // decimal although the field has two.
  for (const Case& c : cases) EXPECT_EQ(Probe::Decimals(*call, f, c.in), c.out) << c.in;
  EXPECT_EQ(Probe::Decimals(*call, call->Struct->GetField("amt"), " 3 "), "3");
}

TEST_F(GridDepsTest, DependentsOfOtherFramesAreListedOnceInFieldOrder) {
  MakePopup("code");
  TStructDef& d = *call->Struct;
  // The own-frame field val is left out, hdrtot is named twice but listed once, and the unknown
  // nosuch is passed over. The result follows the form's field order, not the order of these
  // lists.
  SetDeps(d.GetField("code"), {"hdrtot", "docno", "hdrtot", "val", "amt"});
  SetDeps(d.GetField("val"), {"docno", "nosuch"});
  pfrm lines = d.frames[1].get();
  call->GridDependentFields.clear();
  call->RefreshGridDependents(lines);
  EXPECT_EQ(call->GridDependentFields, "docno,hdrtot,amt");
}

TEST_F(GridDepsTest, RowDependentsLeaveOutDisplayAndGridTypes) {
  TStructDef& d = *call->Struct;
  pFld code = d.GetField("code");
  SetDeps(code, {"docno", "hdrtot", "amt", "val", "amt"});
  // One letter per dependent, matched by position: docno has d and is dropped, and the second amt
  // has x. The first amt has f, so amt is still listed; val also has f but lies in the same frame
  // as code.
  code->DependentTypes = "dfffx";
  call->GridDependentFields.clear();
  call->RefreshGridRowDependents(d.frames[1].get(), code);
  EXPECT_EQ(call->GridDependentFields, "hdrtot,amt");
}

TEST_F(GridDepsTest, RefreshDuringALoadOnlyTraces) {
  Put("code", 1, "1");
  call->RefreshInLoadDc = true;
  call->DoFillGridRefresh(2);
  // The entry message being the last one shows that the refresh returned before reaching a row.
  EXPECT_EQ(traces.back(), "DoFillGridRefresh");
  call->RefreshInLoadDc = false;
  call->DoFillGridRefresh(2);
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Refreshing row 1"), traces.end());
  EXPECT_EQ(traces.back(), "DoFillGridRefresh Completed");
}

}  // namespace
}  // namespace qrv
