// Refreshing fields on the store path (one field, the dependants of a replaced number, the
// service-mode load) and preparing fields for a client.
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uPaths.h"
#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

// Runs the validator against the plain store path: the import switch is turned off after the base
// set-up. The helpers write and read cells through the store itself, so a test sees what a refresh
// really left there.
struct RefreshTest : ValidateTest {
  void SetUp() override {
    ValidateTest::SetUp();
    // The base set-up may end without a session; nothing here may touch it then.
    if (!s) return;
    s->store->ForRapidImport = false;
  }
  void Put(const std::string& name, int row, const std::string& value, double id = 0) {
    s->store->SubmitValue(s->F(name), name, row, value, "", id, 0, 0);
  }
  std::string Get(const std::string& name, int row) { return s->store->GetFieldValue(name, row); }
  // The pointer is borrowed from the store's list and lasts only as long as the cell: after
  // ClearFieldList it must be fetched again. A cell that does not exist gives null.
  TFieldRec* Cell(const std::string& name, int row) {
    const int i = s->store->GetFieldIndex(name, row);
    return i < 0 ? nullptr : s->store->FieldList[i].get();
  }
  // Sets the expression text and its parsed form together, because a field carries both and they
  // have to describe the same expression. The variables it names are registered separately by each
  // test.
  pFld Expr(const std::string& name, const std::string& mode, const std::string& text) {
    pFld f = s->F(name);
    f->ModeofEntry = mode;
    f->cexp = text;
    f->Exprn = s->v->Parser->Prepare(text);
    return f;
  }
  // The service flag is lowered just while tracing is switched on, and is left set afterwards
  // whatever it was before.
  void StartTrace() {
    s->dbm->gf->DoDebug->isservice = false;
    s->dbm->gf->DoDebug->SetActive(true);
    s->dbm->gf->DoDebug->isservice = true;
  }
  void FldReset() { s->v->FldDependentFields = ","; }
  std::string TraceText() const { return ReadFileToString(s->dir.File("trace.txt")); }
};

// ---- RefreshField ----------------------------------------------------------------------------

TEST_F(RefreshTest, CalculatedAlwaysAcceptOnlyWhenEmptyOrDependent) {
  // With dflt at "New", a calculated field replaces "Old" at once. An accept field keeps "Old"
  // unless the call comes from a field it depends on, and takes "New" when it is empty.
  s->v->Parser->RegisterVar("dflt", 'c', "New");
  Expr("custname", "calculate", "dflt");
  Expr("codes", "accept", "dflt");
  struct Case {
    const char* field;
    const char* stored;
    bool depcall;
    const char* expected;
  } cases[] = {
      {"custname", "Old", false, "New"},
      {"codes", "Old", false, "Old"},
      {"codes", "", false, "New"},
      {"codes", "Old", true, "New"},
  };
  for (const Case& c : cases) {
    // Each case starts without cells, so the value of the case before cannot decide whether the
    // field counts as empty.
    s->store->ClearFieldList();
    Put(c.field, 1, c.stored);
    EXPECT_EQ(s->v->RefreshField(s->F(c.field), 1, c.depcall), c.expected) << c.field << "/" << c.stored;
    EXPECT_EQ(Get(c.field, 1), c.expected);
    // A changed value must also reach the parser's variable, since later expressions read it from
    // there. For the unchanged case nothing is claimed about the variable.
    if (std::string(c.expected) != c.stored) EXPECT_EQ(s->v->Parser->GetVarValue(c.field), c.expected);
  }
  // Outside service mode an accept field counts as empty only when computed, and is marked so.
  s->dbm->gf->IsService = false;
  s->store->ClearFieldList();
  Put("codes", 1, "");
  // The first call leaves the empty value alone; the dependent call computes "New" and sets
  // AutoValue on the cell, and the last call still answers "New".
  EXPECT_EQ(s->v->RefreshField(s->F("codes"), 1, false), "");
  EXPECT_EQ(s->v->RefreshField(s->F("codes"), 1, true), "New");
  EXPECT_TRUE(Cell("codes", 1)->AutoValue);
  EXPECT_EQ(s->v->RefreshField(s->F("codes"), 1, false), "New");
}

// Unlike an accept field with an expression, one with a query does not keep what was typed:
// "Typed" gives way to "Bread" although the cell was not empty and no dependency asked for it.
TEST_F(RefreshTest, AcceptWithSqlTakesTheFirstColumnEveryTime) {
  s->SetQuery("custname", "select name from items where code = 'B2'");
  Put("custname", 1, "Typed");
  EXPECT_EQ(s->v->RefreshField("custname", 1), "Bread");
  EXPECT_EQ(Get("custname", 1), "Bread");
}

// The returned text and the stored cell differ here: the caller gets the empty result, while the
// cell stays at 12.50 and is not turned into an empty or zero number.
TEST_F(RefreshTest, AnEmptyNumericResultKeepsTheValue) {
  s->v->Parser->RegisterVar("nothing", 'c', "");
  Expr("amount", "calculate", "nothing");
  Put("amount", 1, "12.50");
  EXPECT_EQ(s->v->RefreshField(s->F("amount"), 1, false), "");
  EXPECT_EQ(Get("amount", 1), "12.50");
}

TEST_F(RefreshTest, AFillFieldFollowsItsLinkFieldAndAMissingOneIsReported) {
  s->SetQuery("item", "select code, name from items order by code", "select");
  // Column 0 is the code, the column in which the value of item is looked up. The fill field then
  // takes the name column of the row found.
  s->F("item")->searchcol = 0;
  pFld fill = s->F("itemname");
  fill->ModeofEntry = "fill";
  fill->LinkField = "item";
  fill->SourceField = "name";
  // The lower-case "c3" still finds the row of Cheese, so the lookup ignores case. The grid row is
  // registered again after each change of item, before the fill field is refreshed.
  Put("item", 1, "c3");
  s->v->RegRow(2, 1);
  EXPECT_EQ(s->v->RefreshField(fill, 1, false), "Cheese");
  Put("item", 1, "");
  s->v->RegRow(2, 1);
  EXPECT_EQ(s->v->RefreshField(fill, 1, false), "");
  EXPECT_EQ(Get("itemname", 1), "");
  fill->LinkField = "nosuch";
  Put("itemname", 1, "Kept");
  // With the link field missing the old value is returned and only ErrorStr tells of the failure,
  // so a caller has to look at both.
  EXPECT_EQ(s->v->RefreshField(fill, 1, false), "Kept");
  EXPECT_EQ(s->v->ErrorStr, "Unable to find LinkField for Item Name Row 1 ");
}

TEST_F(RefreshTest, AQuickDataFormPreparesTheFieldInstead) {
  s->sdef->QuickDataFlag = true;
  Put("custname", 1, "Ann");
  s->v->Parser->RegisterVar("custname", 'c', "Ann");
  // The result is the client's form of a cell, its parts split by backquotes: value, row and id,
  // here Ann, 1 and 0.
  EXPECT_EQ(s->v->RefreshField(s->F("custname"), 1, true), "Ann`1`0");
  EXPECT_TRUE(s->v->dependcall);
}

// ---- RefreshAutoGen --------------------------------------------------------------------------

TEST_F(RefreshTest, RefreshAutoGenChecksDependantsAndWritesOnlyThePostedTable) {
  // The new number goes into docno first and then through its dependants in list order: custname
  // becomes "ORD007-h", and itemname becomes "ORD007-l" in each of the two grid rows. The name
  // "nosuch" is passed over without an error.
  StartTrace();
  Expr("custname", "calculate", "docno + {-h}");
  Expr("itemname", "calculate", "docno + {-l}");
  s->F("docno")->deps = std::make_unique<TStrings>(TStrings{"custname", "itemname", "nosuch"});
  Put("docno", 1, "ORD001");
  Put("item", 1, "A");
  Put("item", 2, "B");
  auto mod = s->dbm->GetXDS();
  // The pending row belongs to ordh. Only custname is a column to be posted with it; itemname is
  // refreshed in its cells but must stay out of this insert.
  mod->Append("ordh");
  EXPECT_EQ(s->v->RefreshAutoGen(mod.get(), "docno", "ORD007"), "");
  EXPECT_EQ(Get("docno", 1), "ORD007");
  EXPECT_EQ(Get("custname", 1), "ORD007-h");
  EXPECT_EQ(Get("itemname", 1), "ORD007-l");
  EXPECT_EQ(Get("itemname", 2), "ORD007-l");
  const std::string insert = mod->GenerateInsertQuery("ordh");
  EXPECT_NE(insert.find("custname"), std::string::npos) << insert;
  EXPECT_EQ(insert.find("itemname"), std::string::npos) << insert;
  EXPECT_NE(TraceText().find("Refreshing dependent fields of docno"), std::string::npos);
  // A dependant failing its checks ends the refresh with its message.
  s->F("custname")->Width = 3;
  const std::string failed = s->v->RefreshAutoGen(mod.get(), "docno", "ORD008");
  EXPECT_FALSE(failed.empty());
  EXPECT_EQ(failed, s->v->ErrorStr);
  EXPECT_EQ(Get("itemname", 1), "ORD007-l");
}

// Without dependants the call returns before it needs the dataset, which is why null can be
// passed, and the new number is not written to the cell either.
TEST_F(RefreshTest, RefreshAutoGenOfAFieldWithoutDependantsDoesNothing) {
  Put("docno", 1, "ORD001");
  EXPECT_EQ(s->v->RefreshAutoGen(nullptr, "docno", "ORD002"), "");
  EXPECT_EQ(Get("docno", 1), "ORD001");
}

// ---- The service-mode load ---------------------------------------------------------------------

TEST_F(RefreshTest, AServiceModeLoadRecomputesOnlyUnsavedAndCalculatedFields) {
  // Three fields cover the choice made while loading: codes is not saved and must be computed, qty
  // is saved but calculated and goes from 1 to 5.00, and custname is saved and typed, so "Old"
  // stays.
  s->v->Parser->RegisterVar("dflt", 'c', "New");
  s->v->Parser->RegisterVar("five", 'n', "5");
  pFld unsaved = Expr("codes", "accept", "dflt");
  unsaved->SaveValue = false;
  pFld calc = Expr("qty", "calculate", "five");
  calc->SaveValue = true;
  pFld stored = Expr("custname", "accept", "dflt");
  stored->SaveValue = true;
  Put("codes", 1, "");
  Put("custname", 1, "Old");
  Put("item", 1, "A");
  Put("qty", 1, "1");
  s->dbm->gf->IsService = true;
  s->dbm->gf->FillAllFields = false;
  // Loading together with service mode and FillAllFields off selects this reduced pass.
  s->v->Loading = true;
  ASSERT_TRUE(s->v->FillAndValidate(false));
  EXPECT_EQ(Get("codes", 1), "New");
  EXPECT_EQ(Get("qty", 1), "5.00");
  EXPECT_EQ(Get("custname", 1), "Old");
}

// ---- Preparation -------------------------------------------------------------------------------

TEST_F(RefreshTest, PrepareAnAcceptFieldTakesTheExpressionThenTheSql) {
  s->SetQuery("custname", "select name from items where code = 'A1'");
  s->v->Parser->RegisterVar("dflt", 'c', "FromExpr");
  pFld f = s->F("custname");
  f->cexp = "dflt";
  f->Exprn = s->v->Parser->Prepare("dflt");
  StartTrace();
  // The expression runs first and gives "FromExpr"; the query then runs and its "Apple" is what
  // stays. Searching the trace from the expression's position onwards proves the order, not just
  // that both ran.
  PFieldRec c = s->v->PrepareField(f, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "Apple");
  const std::string trace = TraceText();
  const size_t expr = trace.find("Evaluating - dflt");
  ASSERT_NE(expr, std::string::npos);
  EXPECT_NE(trace.find("Field Value - Apple", expr), std::string::npos);
}

TEST_F(RefreshTest, PrepareASelection) {
  s->SetQuery("custname", "select case code when 'A1' then 1 when 'B2' then 2 else 3 end as id, name from items", "select");
  pFld f = s->F("custname");
  f->searchcol = 1;
  f->SourceKey = true;
  f->Autoselect = true;
  // The statement is held twice, as the field's text and in the opened query, so both are replaced
  // together. The new one returns a single row, which Autoselect can take without a value being
  // given.
  s->F("custname")->SQL = std::make_unique<TStrings>(TStrings{"select 7 as id, name from items where code = 'B2'"});
  f->QSelect->SetCommandText("select 7 as id, name from items where code = 'B2'");
  PFieldRec c = s->v->PrepareField(f, 1);
  ASSERT_NE(c, nullptr);
  // The value comes from the search column, 1, and the id from column 0 of the same row.
  EXPECT_EQ(c->Value, "Bread");
  EXPECT_EQ(c->IdValue, 7);
  // A value the query lacks is cleared with its id; LoadDropDown keeps it for a component.
  f->Autoselect = false;
  s->v->Parser->RegisterVar("dflt", 'c', "Nope");
  f->cexp = "dflt";
  f->Exprn = s->v->Parser->Prepare("dflt");
  c = s->v->PrepareField(f, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "");
  EXPECT_EQ(c->IdValue, 0);
  // The cell is dropped between the calls, so each load starts from the default "Nope" and not
  // from the result before.
  s->store->ClearFieldList();
  f->ComponentType = "combo";
  c = s->v->LoadDropDown(f, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "Nope");
  f->ComponentType.clear();
  s->store->ClearFieldList();
  c = s->v->LoadDropDown(f, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "");
}

// The query uses region as a parameter and the expression uses dflt; both are noted as name=value,
// while "unused" is not. With FormLoadPrepareField off the same preparation notes nothing.
TEST_F(RefreshTest, AFormLoadNotesTheGlobalVariablesItsQueriesAndExpressionsUse) {
  s->SetQuery("custname", "select 1 as id, name from items where code = :region", "select");
  pFld f = s->F("custname");
  f->searchcol = 1;
  f->Autoselect = true;
  s->v->Parser->RegisterVar("region", 'c', "B2");
  s->v->Parser->RegisterVar("dflt", 'c', "Bread");
  f->cexp = "dflt";
  f->Exprn = s->v->Parser->Prepare("dflt");
  s->dbm->gf->AppVars = std::vector<std::string>{"region=B2", "dflt=Bread", "unused=1"};
  s->dbm->gf->UsedGlobalVars.clear();
  const bool wasService = s->dbm->gf->IsService;
  s->dbm->gf->IsService = false;
  s->v->FormLoadPrepareField = false;
  s->v->Prepare_Selected_Field(f, "dc1", 1);
  EXPECT_TRUE(s->dbm->gf->UsedGlobalVars.empty());
  // Without this the second preparation would find the cell left by the first.
  s->store->ClearFieldList();
  s->v->FormLoadPrepareField = true;
  s->v->Prepare_Selected_Field(f, "dc1", 1);
  EXPECT_EQ(s->dbm->gf->UsedGlobalVars, (std::vector<std::string>{"region=B2", "dflt=Bread"}));
  s->v->FormLoadPrepareField = false;
  s->dbm->gf->IsService = wasService;
  s->dbm->gf->AppVars.reset();
  s->dbm->gf->UsedGlobalVars.clear();
}

TEST_F(RefreshTest, ADropDownChangeRefreshesDependentsOutsidePopUpFrames) {
  // custname's list query finds its default; its dependants are one field of the grid frame
  // (itemname) and one of a pop-up frame (qty, with frame 2 marked as pop-up for it).
  s->SetQuery("custname", "select code, name from items order by code", "select");
  pFld head = s->F("custname");
  head->searchcol = 1;
  s->v->Parser->RegisterVar("dflt", 'c', "bread");
  head->cexp = "dflt";
  head->Exprn = s->v->Parser->Prepare("dflt");
  s->v->Parser->RegisterVar("d", 'c', "D");
  Expr("itemname", "calculate", "d");
  Expr("codes", "calculate", "d");
  // DependentTypes carries one letter for each name in Dependents, so the two have to change
  // together.
  head->Dependents = std::make_unique<TStrings>(TStrings{"itemname", "codes"});
  head->DependentTypes = "cc";
  Put("item", 1, "A");
  PFieldRec c = s->v->LoadDropDown(head, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "bread");  // found ignoring case, kept as given
  EXPECT_EQ(s->v->FldDependentFields, "itemname");
  EXPECT_EQ(Get("itemname", 1), "D");
  EXPECT_EQ(Get("codes", 1), "D");
  // The grid frame as a pop-up: its dependant is skipped.
  s->store->ClearFieldList();
  Put("item", 1, "A");
  // Index 1 is frame 2, the grid. While it is a pop-up, itemname stays empty, but the header field
  // codes is refreshed as before.
  s->sdef->frames[1]->Popup = true;
  s->v->LoadDropDown(head, nullptr);
  s->sdef->frames[1]->Popup = false;
  EXPECT_EQ(s->v->FldDependentFields, "");
  EXPECT_EQ(Get("itemname", 1), "");
  EXPECT_EQ(Get("codes", 1), "D");
  // Unchanged against the given cell: nothing refreshed; a row above 1 of a header field is left.
  FldReset();
  PFieldRec given = Cell("custname", 1);
  Put("codes", 1, "old");
  // The given cell already holds "bread", so the load hands back the same cell and leaves "old" in
  // codes, where a refresh would have put "D".
  EXPECT_EQ(s->v->LoadDropDown(head, given), given);
  EXPECT_EQ(Get("codes", 1), "old");
}

TEST_F(RefreshTest, PreparedTextAndNumbers) {
  Put("item", 4, "x");
  s->F("item")->ModeofEntry = "none";
  EXPECT_EQ(s->v->Prepare_Selected_Field(s->F("item"), 4, "x"), "x`4`0");
  // The sequence stands at 5 with three digits, giving ORD005. Preparing only shows the number:
  // lastno is still 5 afterwards, so it is not used up.
  test::AddSequenceRow(*db, "ORD", "T", 5, 3, "", "order", "docno");
  PFieldRec c = s->v->PrepareField(s->F("docno"), 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Value, "ORD005");
  EXPECT_EQ(db->Scalar("select lastno from sequence where prefix = 'ORD'"), "5");
  // The value variant submits the stored number again; a numeric zero counts as empty.
  EXPECT_EQ(s->v->Prepare_Selected_Field(s->F("docno"), 1, ""), "ORD005`1`0");
  s->v->Parser->RegisterVar("seven", 'n', "7");
  Expr("amount", "accept", "seven");
  Put("amount", 1, "0");
  // The variable is set to 0 as well as the cell, and the accept expression still runs: 0 counts
  // as empty and 7 is shown with the field's two decimals.
  s->v->Parser->RegisterVar("amount", 'n', "0");
  EXPECT_EQ(s->v->Prepare_Selected_Field(s->F("amount"), 1, ""), "7.00`1`0");
}

}  // namespace
}  // namespace qrv
