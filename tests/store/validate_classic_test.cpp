// The classic walk over the record store: fields entered by mode and taken with their ordered
// checks, the walk ending at the first failure; auto numbers previewed, kept and re-checked;
// the local-dataset day counters.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

struct ClassicTest : ValidateTest {
  void SetUp() override {
    ValidateTest::SetUp();
    if (!s) return;
    s->store->ForRapidImport = false;
  }
  void Put(const std::string& name, int row, const std::string& value, double id = 0) {
    s->store->SubmitValue(s->F(name), name, row, value, "", id, 0, 0);
  }
  std::string Get(const std::string& name, int row) { return s->store->GetFieldValue(name, row); }
  TFieldRec* Cell(const std::string& name, int row) {
    const int i = s->store->GetFieldIndex(name, row);
    return i < 0 ? nullptr : s->store->FieldList[i].get();
  }
  void StageRows(int rows) {
    Put("custname", 1, "Ann");
    for (int r = 1; r <= rows; ++r) {
      Put("item", r, "I" + std::to_string(r));
      Put("qty", r, "5");
      Put("note", r, "ok");
    }
  }
  void Expect(const std::string& field, const std::string& var) {
    s->v->Parser->RegisterVar("vres", 'c', "");
    s->F(field)->ValExprn = s->v->Parser->Prepare(var);
  }
  std::string ExpectWalkRaises(bool trim) {
    try {
      s->v->FillAndValidate(trim);
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "no error";
  }
};

// ---- The walk ----------------------------------------------------------------------------------

TEST_F(ClassicTest, TheFirstFailureEndsTheWalkNamingFieldRowAndValue) {
  StageRows(3);
  Put("note", 2, "toolong");
  EXPECT_FALSE(s->v->FillAndValidate(false));
  EXPECT_EQ(s->v->ErrorStr, "Note Row 2  : value exceeds defined width");
  EXPECT_EQ(s->v->error_fieldname, "note");
  EXPECT_EQ(s->v->error_row, "2");
  EXPECT_EQ(s->v->error_value, "toolong");
  EXPECT_EQ(Get("qty", 1), "5.00");
  EXPECT_EQ(Get("qty", 2), "5.00");
  EXPECT_EQ(Get("qty", 3), "5");  // never reached
  EXPECT_EQ(Get("note", 2), "toolong");  // the failing value stays for the client to correct
}

// A placeholder is one by the generation map's mark on its cell; the word alone is a value like
// any other, entered and checked.
TEST_F(ClassicTest, PlaceholderValuesAreNeitherEnteredNorChecked) {
  StageRows(1);
  Put("amount", 1, "sourcerecordid");
  s->store->MarkIdPlaceholder("amount", 1);
  s->F("amount")->OnlyPositive = true;
  Expect("amount", "{F}");
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(Get("amount", 1), "sourcerecordid");
  EXPECT_EQ(Get("qty", 1), "5.00");
  Put("amount", 1, "sourcerecordid");  // written again: no longer marked
  EXPECT_FALSE(s->v->FillAndValidate(false));
  EXPECT_EQ(s->v->ErrorStr, "Invalid input in Amount");
}

TEST_F(ClassicTest, ANewRecordsEmptyRowGivesWayToTheFillGridsWhichRunOnce) {
  Put("custname", 1, "Ann");
  Put("item", 1, "");
  int fills = 0;
  s->v->ExecuteFillGrid = [&](int frame) {
    ASSERT_EQ(frame, 2);
    ++fills;
    Put("item", 1, "");  // a fill grid that brings only an empty row
    Put("qty", 1, "0");
  };
  EXPECT_EQ(ExpectWalkRaises(true), "Lines grid in Order should have atleast one row.");
  EXPECT_EQ(fills, 1);
  // Without trimming the filled row is walked; a stored record runs no fill grids.
  fills = 0;
  s->store->ClearFieldList();
  Put("custname", 1, "Ann");
  s->v->ExecuteFillGrid = [&](int) {
    ++fills;
    Put("item", 1, "F1");
  };
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(Get("item", 1), "F1");
  s->store->ClearFieldList();
  s->store->LastSavedRecordId = 9;
  Put("custname", 1, "Ann");
  EXPECT_EQ(ExpectWalkRaises(false), "Lines grid in Order should have atleast one row.");
  EXPECT_EQ(fills, 1);
}

TEST_F(ClassicTest, RowValidity) {
  struct Case {
    const char* item;
    const char* qty;
    const char* onsave;
    int expected;
  } cases[] = {
      {"x", "5", "", 1},
      {"x", "", "", -1},
      {"", "0", "", 0},
      {"", "", "l", 1},
  };
  s->F("qty")->Empty = false;
  for (const Case& c : cases) {
    s->store->ClearFieldList();
    Put("item", 1, c.item);
    Put("qty", 1, c.qty);
    Put("note", 1, "");
    s->v->Parser->RegisterVar("onsave", 'c', c.onsave);
    EXPECT_EQ(s->v->GetRowValidity(2, 1), c.expected) << c.item << "/" << c.qty;
  }
}

TEST_F(ClassicTest, ACellWithAParentRowRegistersThePopGridsParentRow) {
  StageRows(1);
  Put("custname", 1, "Ann");
  s->store->PutCellParentRow(*Cell("item", 1), 3);
  // Without a pop grid the frame has no parent frame.
  EXPECT_FALSE([&] {
    try {
      return s->v->FillAndValidate(false);
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "No Parent Frame is available for subframe 2");
      return false;
    }
  }());
  auto pop = std::make_unique<TPopgrid>();
  pop->FrameNo = 2;
  pop->ParentFrameNo = 1;
  s->sdef->popgrids.push_back(std::move(pop));
  s->sdef->frames[1]->Popup = true;
  s->sdef->frames[1]->PopIndex = 0;
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(Get("qty", 1), "5.00");
}

TEST_F(ClassicTest, AWebSaveWalksOnlyTheChangedGridsAndStillWantsRows) {
  StageRows(1);
  s->v->OnWebSave = true;
  Put("qty", 1, "abc");
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;  // dc2 not listed
  EXPECT_EQ(Get("qty", 1), "abc");
  s->v->chgrowdcs = {"dc2"};
  Put("qty", 1, "7");
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(Get("qty", 1), "7.00");
}

// ---- Entry -------------------------------------------------------------------------------------

TEST_F(ClassicTest, AnAcceptDefaultFromQueryAndExpression) {
  s->SetQuery("custname", "select name from items where code = 'A1'");
  s->v->Parser->RegisterVar("dflt", 'c', "FromExpr");
  s->F("custname")->Exprn = s->v->Parser->Prepare("dflt");
  s->F("custname")->Suggestive = true;
  // A new row without a cell: the query's value, then the expression wins; the cell is automatic.
  ASSERT_TRUE(s->v->EnterField("custname", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("custname", 1), "FromExpr");
  EXPECT_TRUE(Cell("custname", 1)->AutoValue);
  // An import that gave the cell (even an empty one): neither applies.
  s->store->ClearFieldList();
  Put("custname", 1, "");
  ASSERT_TRUE(s->v->EnterField("custname", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("custname", 1), "");
  EXPECT_FALSE(Cell("custname", 1)->AutoValue);
  // Without the expression the query gives the value.
  s->store->ClearFieldList();
  s->F("custname")->Exprn = -1;
  ASSERT_TRUE(s->v->EnterField("custname", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("custname", 1), "Apple");
}

TEST_F(ClassicTest, ASourceKeySelection) {
  s->SetQuery("custname",
              "select case code when 'A1' then 1 when 'B2' then 2 else 3 end as id, name from items order by 1",
              "select");
  pFld f = s->F("custname");
  f->SourceKey = true;
  f->searchcol = 1;
  struct Case {
    const char* value;
    double id;
    bool ok;
    const char* shown;
    double foundId;
    const char* error;
  } cases[] = {
      {"bREAD", 0, true, "bREAD", 2, ""},
      {"", 3, true, "Cheese", 3, ""},
      {"Nope", 0, false, "", 0, "Invalid selection \"Nope\" in Customer Name"},
  };
  for (const Case& c : cases) {
    s->store->ClearFieldList();
    Put("custname", 1, c.value, c.id);
    EXPECT_EQ(s->v->EnterField("custname", 1), c.ok) << c.value;
    EXPECT_EQ(s->v->ErrorStr, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(Get("custname", 1), c.shown);
    EXPECT_EQ(Cell("custname", 1)->IdValue, c.foundId) << c.value;
  }
}

TEST_F(ClassicTest, APlainSelectionIgnoresCaseAndAFillFieldTakesItsColumn) {
  s->SetQuery("item", "select code, name from items order by code", "select");
  s->F("item")->searchcol = 0;
  pFld fill = s->F("itemname");
  fill->ModeofEntry = "fill";
  fill->LinkField = "item";
  fill->SourceField = "name";
  Put("item", 1, "b2");
  ASSERT_TRUE(s->v->EnterField("item", 1)) << s->v->ErrorStr;
  ASSERT_TRUE(s->v->EnterField("itemname", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("itemname", 1), "Bread");
  Put("item", 1, "Z9");
  EXPECT_FALSE(s->v->EnterField("item", 1));
  EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"Z9\" in Item Row 1 ");
}

TEST_F(ClassicTest, ACalculatedFieldIsRecomputedUnlessLoadedFromItsTable) {
  pFld f = s->F("custname");
  f->ModeofEntry = "calculate";
  s->v->Parser->RegisterVar("calc", 'c', "Calc");
  f->Exprn = s->v->Parser->Prepare("calc");
  Put("custname", 1, "Stored");
  s->v->Loading = true;
  ASSERT_TRUE(s->v->EnterField("custname", 1));
  EXPECT_EQ(Get("custname", 1), "Stored");
  s->v->Loading = false;
  ASSERT_TRUE(s->v->EnterField("custname", 1));
  EXPECT_EQ(Get("custname", 1), "Calc");
  EXPECT_FALSE(s->v->EnterField("nosuchfield", 1));
  EXPECT_EQ(s->v->ErrorStr, "");
}

// ---- Exit and checks ---------------------------------------------------------------------------

TEST_F(ClassicTest, TheOrderedChecks) {
  struct Case {
    const char* field;
    const char* value;
    const char* vres;  // the validate expression's answer; null for none
    bool ok;
    const char* error;
    const char* warning;
    bool deleteRow;
  } cases[] = {
      {"custname", "x", "F", false, "Invalid input in Customer Name", "", false},
      {"custname", "x", "_careful", true, "", "Customer Name careful", false},
      {"custname", "x", "--drop it", false, "Customer Namedrop it", "", true},
      {"custname", "x", "T", true, "", "", false},
      {"amount", "0", nullptr, false, "Amount cannot be left empty.", "", false},
      {"bignum", "-12345", nullptr, false, "Big : value exceeds defined width", "", false},
      {"bignum", "-12", nullptr, false, "Big cannot be negative", "", false},
      {"qty", "3", nullptr, true, "", "", false},
      {"codes", "B1", nullptr, false, "The value in Codes should be in this format A*", "", false},
      {"codes", "a1", nullptr, true, "", "", false},
  };
  s->F("amount")->Empty = false;
  s->F("bignum")->OnlyPositive = true;
  s->F("codes")->Pattern = "A*";
  for (const Case& c : cases) {
    s->F("custname")->ValExprn = -1;
    if (c.vres) {
      Expect(c.field, "vres");
      s->v->Parser->RegisterVar("vres", 'c', c.vres);
    }
    EXPECT_EQ(s->v->ExitField(c.field, 1, c.value, 0), c.ok) << c.field << " " << c.value;
    EXPECT_EQ(s->v->ErrorStr, c.error) << c.field << " " << c.value;
    EXPECT_EQ(s->v->WarningMsg, c.warning);
    EXPECT_EQ(s->v->DeleteRowOnError, c.deleteRow);
    EXPECT_EQ(Get(c.field, 1), c.value);  // stored whether or not it passed
  }
  // Without validation, and while loading, everything passes.
  s->v->Validation = false;
  EXPECT_TRUE(s->v->ExitField("amount", 1, "0", 0));
  s->v->Validation = true;
  s->v->Loading = true;
  EXPECT_TRUE(s->v->ExitField("amount", 1, "0", 0));
}

TEST_F(ClassicTest, CaptionsOfGridRows) {
  s->F("item")->Caption = "a~b";
  EXPECT_EQ(s->v->FieldCaption(s->F("item"), 3), "a b Row 3 ");
  EXPECT_EQ(s->v->FieldCaption(s->F("custname"), 3), "Customer Name");
}

TEST_F(ClassicTest, DuplicatesInTheTableAndInTheGrid) {
  db->Exec("create table ordh (ordhid numeric(20), custname varchar(20))");
  db->Exec("insert into ordh values (5, 'Ann')");
  pFld f = s->F("custname");
  f->NoDuplicate = true;
  EXPECT_FALSE(s->v->ExitField("custname", 1, "ann", 0));
  EXPECT_EQ(s->v->ErrorStr, "Duplicate values are not allowed in Customer Name");
  EXPECT_TRUE(s->v->ExitField("custname", 1, "x' or '1'='1", 0));
  // A changed record is not its own duplicate.
  s->store->LastSavedRecordId = 5;
  s->store->RecordIdList.Add(1, 1, 5, "ordh");
  EXPECT_TRUE(s->v->ExitField("custname", 1, "Ann", 0)) << s->v->ErrorStr;

  pFld item = s->F("item");
  item->NoDuplicate = true;
  Put("item", 1, "A");
  Put("item", 2, "A");
  s->v->ParentRowno = 0;
  EXPECT_FALSE(s->v->ExitField("item", 2, "A", 0));
  EXPECT_EQ(s->v->ErrorStr, "Duplicate values are not allowed in Item Row 2 ");
  s->store->PutCellParentRow(*Cell("item", 1), 1);
  s->store->PutCellParentRow(*Cell("item", 2), 2);
  s->v->ParentRowno = 2;
  EXPECT_TRUE(s->v->ExitField("item", 2, "A", 0)) << s->v->ErrorStr;
}

TEST_F(ClassicTest, EmptinessAndBoundParents) {
  pFld amount = s->F("amount");
  pFld item = s->F("item");
  EXPECT_TRUE(s->v->EmptyCheck(item, 1));
  EXPECT_TRUE(s->v->IsFieldEmpty(item, 1));
  Put("item", 1, "");
  EXPECT_FALSE(s->v->EmptyCheck(item, 1));
  EXPECT_TRUE(s->v->EmptyCheck(item, 2));
  EXPECT_FALSE(s->v->IsFieldEmpty(item, 1));  // service mode: a cell is never empty
  s->dbm->gf->IsService = false;
  EXPECT_FALSE(s->v->IsFieldEmpty(item, 1));  // given, not computed
  Cell("item", 1)->AutoValue = true;
  EXPECT_TRUE(s->v->IsFieldEmpty(item, 1));
  s->sdef->ParentList = {"itemname=item, amount"};
  s->sdef->oldfields.clear();
  EXPECT_FALSE(s->v->FieldParentsBound(s->F("itemname"), 1));
  s->sdef->oldfields = {"item"};
  EXPECT_FALSE(s->v->FieldParentsBound(s->F("itemname"), 1));  // amount has no cell
  Put("amount", 1, "5");
  EXPECT_TRUE(s->v->FieldParentsBound(s->F("itemname"), 1));
  s->v->FormLoadPrepareField = true;
  s->sdef->oldfields.clear();
  EXPECT_TRUE(s->v->FieldParentsBound(s->F("itemname"), 1));
  (void)amount;
}

// ---- Numbers -----------------------------------------------------------------------------------

TEST_F(ClassicTest, TheNumberEntryPreviewsSwitchesAndKeeps) {
  test::AddSequenceRow(*db, "ORD", "T", 7, 3, "", "order", "docno");
  test::AddSequenceRow(*db, "B", "F", 41, 4, "", "order", "docno");
  ASSERT_TRUE(s->v->EnterField("docno", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("docno", 1), "ORD007");
  EXPECT_EQ(db->Scalar("select lastno from sequence where prefix = 'ORD'"), "7");  // a preview
  Put("docno", 1, ":B");
  ASSERT_TRUE(s->v->EnterField("docno", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("docno", 1), "B0041");
  EXPECT_EQ(db->Scalar("select activesequence from sequence where prefix = 'B'"), "T");
  Put("docno", 1, "M-1");
  s->v->FromMap = true;
  ASSERT_TRUE(s->v->EnterField("docno", 1)) << s->v->ErrorStr;
  EXPECT_EQ(Get("docno", 1), "M-1");
  EXPECT_NE(s->store->NoAutoGenStr.find(";docno;"), std::string::npos);
}

TEST_F(ClassicTest, ALoadedNumberIsQueuedForPostingInDeferredNumbering) {
  s->dbm->gf->PostAutoGen = true;
  s->v->Loading = true;
  Put("docno", 1, "0001005");
  s->store->RecordIdList.Add(1, 1, 77, "ordh");
  ASSERT_TRUE(s->v->EnterField("docno", 1));
  ASSERT_EQ(s->dbm->gf->AutoGenData.size(), 1u);
  const TAutoGenRec& r = *s->dbm->gf->AutoGenData[0];
  EXPECT_EQ(r.RType, "mod");
  EXPECT_EQ(r.FieldName, "docno");
  EXPECT_EQ(r.Value, "0001005");
  EXPECT_EQ(r.RecordId, 77);
  EXPECT_EQ(r.TableName, "ordh");
}

struct RecheckCase {
  int taken;         // records already holding ORD007, ORD008, ...
  bool fails;        // the save stops
  std::string last;  // the number the row ends with
};

class Recheck : public ClassicTest, public ::testing::WithParamInterface<RecheckCase> {};

TEST_P(Recheck, ANumberAnotherRecordTookIsDrawnAgain) {
  const RecheckCase c = GetParam();
  db->Exec("create table ordh (ordhid numeric(20), docno varchar(20))");
  for (int k = 0; k < c.taken; ++k)
    db->Exec("insert into ordh values (" + std::to_string(k + 1) + ", 'ORD" + std::string(k + 7 < 10 ? "00" : "0") +
             std::to_string(k + 7) + "')");
  // Three sequence rows of the field: it is still checked once per pass.
  test::AddSequenceRow(*db, "ORD", "T", 8, 3, "", "order", "docno");
  test::AddSequenceRow(*db, "X", "F", 1, 3, "", "order", "docno");
  test::AddSequenceRow(*db, "Y", "F", 1, 3, "", "order", "docno");
  Put("docno", 1, "ORD007");
  s->store->NewTrans = true;
  s->store->NewRecId = 500;
  s->store->TableName = "ORDH";
  if (c.fails) {
    try {
      s->store->RecheckAutoNumbers();
      FAIL() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Unable to get unique number. Please Save again");
    }
  } else {
    s->store->RecheckAutoNumbers();
  }
  EXPECT_EQ(Get("docno", 1), c.last);
}

INSTANTIATE_TEST_SUITE_P(Passes, Recheck,
                         ::testing::Values(RecheckCase{0, false, "ORD007"}, RecheckCase{1, false, "ORD008"},
                                           RecheckCase{9, false, "ORD016"}, RecheckCase{10, true, "ORD017"}));

TEST_F(ClassicTest, AStoredRecordIsNotRechecked) {
  db->Exec("create table ordh (ordhid numeric(20), docno varchar(20))");
  db->Exec("insert into ordh values (1, 'ORD007')");
  test::AddSequenceRow(*db, "ORD", "T", 8, 3, "", "order", "docno");
  Put("docno", 1, "ORD007");
  s->store->NewTrans = false;
  s->store->TableName = "ORDH";
  s->store->RecheckAutoNumbers();
  EXPECT_EQ(Get("docno", 1), "ORD007");
  EXPECT_EQ(db->Scalar("select lastno from sequence where prefix = 'ORD'"), "8");
}

TEST_F(ClassicTest, LocalDatasetDayNumbers) {
  TGeneralFunctions& gf = *s->dbm->gf;
  gf.QrvLocalDB = true;
  gf.SiteNo = 7;
  gf.LDSAutoGen = s->dir.File("LocalAutoGen.LDS");
  s->v->Today = [] { return EncodeDate(2024, 3, 5); };
  s->sdef->LDSPrefixFld = "custname";
  s->sdef->LDSAutoGenDigitFld = "codes";
  Put("custname", 1, "7INV");
  gf.LDSAutoGenList = {"7INV20240301=2", "7INV20240304=3"};
  s->v->fld = s->F("docno");
  s->v->LDSGetAutoGenNo(1, false, false, false);
  EXPECT_EQ(Get("docno", 1), "7INV202403051");
  EXPECT_EQ(gf.LDSAutoGenList, (std::vector<std::string>{"7INV20240301=2"}));  // yesterday's line dropped
  // A value already there stays unless the counter is taken.
  s->v->LDSGetAutoGenNo(1, false, false, false);
  EXPECT_EQ(Get("docno", 1), "7INV202403051");
  s->v->LDSGetAutoGenNo(1, true, false, false);
  EXPECT_EQ(Get("docno", 1), "7INV202403051");
  EXPECT_EQ(gf.LDSAutoGenList.front(), "7INV20240305=1");
  s->v->LDSGetAutoGenNo(1, true, false, false);
  EXPECT_EQ(Get("docno", 1), "7INV202403052");
  std::ifstream in(gf.LDSAutoGen);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "7INV20240305=2");
  // Width 4 pads the counter; the field's width keeps the last characters.
  Put("codes", 1, "4");
  s->v->LDSGetAutoGenNo(1, false, true, false);
  EXPECT_EQ(Get("docno", 1), "7INV202403050003");
  s->F("docno")->Width = 10;
  s->v->LDSGetAutoGenNo(1, false, true, false);
  EXPECT_EQ(Get("docno", 1), "2403050003");
  // Without a prefix field value: the site and the form.
  s->F("docno")->Width = 20;
  Put("custname", 1, "");
  Put("codes", 1, "");
  s->v->LDSGetAutoGenNo(1, false, true, false);
  EXPECT_EQ(Get("docno", 1), "7ORDER202403051");
  // Through the entry.
  Put("docno", 1, "");
  ASSERT_TRUE(s->v->EnterField("docno", 1));
  EXPECT_EQ(Get("docno", 1), "7ORDER202403051");
}

// The counters' file is the program's own: a link planted at its name is refused naming it and
// what it points to is left as it was.
TEST_F(ClassicTest, ALinkAtTheLocalCountersFileIsRefusedAndNotWrittenThrough) {
  TGeneralFunctions& gf = *s->dbm->gf;
  gf.QrvLocalDB = true;
  gf.SiteNo = 7;
  gf.LDSAutoGen = s->dir.File("LocalAutoGen.LDS");
  const std::string aim = s->dir.File("aim.txt");
  std::ofstream(aim) << "kept";
  std::filesystem::create_symlink(aim, gf.LDSAutoGen);
  s->v->Today = [] { return EncodeDate(2024, 3, 5); };
  s->v->fld = s->F("docno");
  try {
    s->v->LDSGetAutoGenNo(1, true, false, false);
    ADD_FAILURE() << "written";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(gf.LDSAutoGen + " is a symbolic link"), std::string::npos) << e.what();
  }
  std::ifstream in(aim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// ---- Field queries -----------------------------------------------------------------------------

struct QueryTest : ClassicTest {
  std::unique_ptr<TXDS> Open(const std::string& sql, const std::string& dynamic, const std::string& fValue = "x",
                             bool shortForm = false) {
    auto q = s->dbm->GetXDS();
    q->SetSqlText(sql);
    s->v->DynamicSQL = dynamic;
    if (shortForm)
      s->v->QueryOpen(q.get(), 1);
    else
      s->v->QueryOpen(q.get(), 1, "", fValue);
    return q;
  }
};

TEST_F(QueryTest, ParametersAndDynamicParts) {
  s->v->Parser->RegisterVar("x", 'c', "42");
  EXPECT_EQ(Open("select :id__x + 1 as v", "")->fieldbyname("v").AsString(), "43");
  db->Exec("insert into items values ('D4', 'O''Brien', 'g3')");
  const std::string byName = "select code from items where name = '{who}'";
  struct Case {
    const char* who;
    int rows;
  } cases[] = {{"x' or '1'='1", 0}, {"O'Brien", 1}, {"Apple", 1}};
  for (const Case& c : cases) {
    s->v->Parser->RegisterVar("who", 'c', c.who);
    EXPECT_EQ(Open(byName, byName)->RecordCount(), c.rows) << c.who;
  }
  s->v->Parser->RegisterVar("n", 'n', "1,234");
  EXPECT_EQ(Open("select {n} as v", "select {n} as v")->fieldbyname("v").AsString(), "1234");
  s->v->Parser->RegisterVar("n", 'n', "");
  EXPECT_EQ(Open("select {n} as v", "select {n} as v")->fieldbyname("v").AsString(), "0");
}

TEST_F(QueryTest, AListOverTheGridRows) {
  const std::string sql = "select count(*) as c from items where code in ({item*})";
  EXPECT_NE(Open(sql, sql)->SqlText().find("in ('')"), std::string::npos);
  const std::string nums = "select count(*) as c from items where 1 in ({qty*})";
  EXPECT_NE(Open(nums, nums)->SqlText().find("in (0)"), std::string::npos);
  Put("item", 1, "A1");
  Put("item", 2, "b");
  Put("item", 3, "C3");
  auto q = Open(sql, sql);
  EXPECT_NE(q->SqlText().find("in ('A1','b','C3')"), std::string::npos) << q->SqlText();
  EXPECT_EQ(q->fieldbyname("c").AsString(), "2");
}

TEST_F(QueryTest, OnlyTheShortFormRunsACallAsASelect) {
  db->Exec("create function qrvseven() returns int as 'select 7' language sql");
  auto q = Open("call qrvseven()", "", "~", true);
  EXPECT_EQ(q->SqlText(), "select  qrvseven()");
}

TEST_F(QueryTest, PagesOfALongFormSelect) {
  TGeneralFunctions& gf = *s->dbm->gf;
  gf.pagination_pagesize = 2;
  gf.pagination_pageno = 1;
  gf.DisplayTotRows = true;
  const std::string all = "select code from items order by code";
  struct Case {
    int page;
    const char* sql;
    const char* fValue;
    int rows;
    int total;
  } cases[] = {
      {1, "select code from items order by code", "x", 2, 3},
      {2, "select code from items order by code", "x", 1, 1},
      {1, "select code from items where code = 'zz' order by code", "x", 0, 0},
      {1, "select code from items order by code", "~", 3, 3},
  };
  for (const Case& c : cases) {
    gf.pagination_pageno = c.page;
    gf.pagination_totalrows = 0;
    auto q = Open(c.sql, "", c.fValue);
    EXPECT_EQ(q->RecordCount(), c.rows) << c.page << " " << c.sql << " " << c.fValue;
    EXPECT_EQ(gf.pagination_totalrows, c.total) << c.page << " " << c.sql << " " << c.fValue;
  }
  (void)all;
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(QueryTest, FilterColumnsNarrowTheOpenedQuery) {
  std::string op;
  struct Key {
    const char* key;
    const char* name;
    const char* op;
  } keys[] = {{"ldsfrom_code", "code", " >= "}, {"LDSIN_grp", "grp", " in "}, {"name", "name", "="},
              {"ldscontains_name", "name", "c_like"}};
  for (const Key& k : keys) {
    EXPECT_EQ(s->v->SplitFilterKey(k.key, op), k.name);
    EXPECT_EQ(op, k.op);
  }
  pFld f = s->F("item");
  struct Case {
    const char* filter;
    const char* grp;
    int rows;
  } cases[] = {
      {"grp=c", "g1", 2},
      {"ldsin_grp=c", "'g2'", 1},
      {"ldsin_grp=c", "g1') or ('1'='1", 0},
      {"ldscontains_grp=c", "1", 2},
  };
  for (const Case& c : cases) {
    f->FilterCols = {c.filter};
    s->v->Parser->RegisterVar("grp", 'c', c.grp);
    auto q = Open("select code, grp, grp as ldsin_grp, grp as ldscontains_grp from items order by code", "");
    s->v->ApplyFieldFilter(f, q.get(), 1);
    EXPECT_EQ(q->RecordCount(), c.rows) << c.filter << " " << c.grp << " " << q->CDS()->Filter();
  }
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// ---- Pop grids ---------------------------------------------------------------------------------

const char* const kPopXml = R"(<root>
  <popf cat="tstruct"><a1>popf</a1><a2>Pop Form</a2></popf>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ph</a5><a6>False</a6></dc1>
  <docref cat="field"><a1>docref</a1><a2>Ref</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></docref>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pl</a5><a6>True</a6></dc2>
  <item cat="field"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></item>
  <dc3 cat="dc"><a1>dc3</a1><a2>Batches</a2><a3>3</a3><a5>pb</a5><a6>True</a6></dc3>
  <sub3_item cat="field"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>
  <batch cat="field"><a1>batch</a1><a2>Batch</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></batch>
  <bqty cat="field"><a1>bqty</a1><a2>Batch Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></bqty>
  <sub3_autofill cat="field"><a1>sub3_autofill</a1><a2>Auto</a2><a3>Character</a3><a4>1</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub3_autofill>
  <dc4 cat="dc"><a1>dc4</a1><a2>Lots</a2><a3>4</a3><a5>pt</a5><a6>True</a6></dc4>
  <sub4_item cat="field"><a1>sub4_item</a1><a2>Item</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></sub4_item>
  <lot cat="field"><a1>lot</a1><a2>Lot</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></lot>
</root>)";

struct PopTest : ClassicTest {
  void SetUp() override {
    ClassicTest::SetUp();
    if (!s) return;
    s->v.reset();
    s->store.reset();
    s->sdef = std::make_unique<TStructDef>(&s->source, "popf", "", "", test::DocFromText(kPopXml));
    s->store = std::make_unique<TStoreData>(s->sdef.get(), "popf", s->dbm.get());
    s->v = std::make_unique<TValidate>(s->provider.get());
    s->v->sdef = s->sdef.get();
    s->v->SetStoreData(s->store.get());
    for (int frame : {3, 4}) {
      auto pg = std::make_unique<TPopgrid>();
      pg->FrameNo = frame;
      pg->ParentFrameNo = 2;
      pg->Parent = "dc2";
      pg->ParentField = "item";
      pg->FirmBind = true;
      s->sdef->frames[frame - 1]->Popup = true;
      s->sdef->frames[frame - 1]->PopIndex = frame - 3;
      s->sdef->popgrids.push_back(std::move(pg));
    }
    s->sdef->frames[1]->PopParent = 0;
    s->F("item")->IsParentField = true;
    s->F("item")->PopIndex = 0;
    db->Exec("create table batches (item varchar(10), batch varchar(10), bqty numeric(10))");
    db->Exec("insert into batches values ('P1', 'A', 1), ('P1', 'B', 2), ('P2', 'Q', 3)");
  }
  TPopgrid& Pop(int frame) { return *s->sdef->popgrids[frame - 3]; }
  void Sub(int row, const std::string& item, const std::string& batch, const std::string& qty = "9",
           const std::string& autofill = "") {
    Put("sub3_item", row, item);
    Put("batch", row, batch);
    Put("bqty", row, qty);
    Put("sub3_autofill", row, autofill);
  }
  // "item:batch:qty" of every row of the batch frame.
  std::string Batches() {
    std::string out;
    for (int r = 1; r <= s->store->GetRowCount(3); ++r)
      out += (out.empty() ? "" : " ") + Get("sub3_item", r) + ":" + Get("batch", r) + ":" + Get("bqty", r);
    return out;
  }
};

TEST_F(PopTest, AFirmBindKeepsTheSubRowsInStepWithTheQuery) {
  Put("item", 1, "P1");
  Put("item", 2, "P2");
  Sub(1, "P1", "B", "5");
  Sub(2, "P1", "C");
  Sub(3, "P2", "Q", "3");
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch, bqty from batches where item = :item order by batch"});
  Pop(3).keyCols = "batch";
  ASSERT_TRUE(s->v->FillPopupAll(3, 0)) << s->v->ErrorStr;
  // B keeps its row and quantity (only the batch is compared), C goes, A comes in after the
  // parent row's first sub row; the other parent row's rows stay.
  EXPECT_EQ(Batches(), "P1:B:5 P1:A:1 P2:Q:3");
}

TEST_F(PopTest, AConditionNotTClearsTheParentRowsSubRowsInBothPopGrids) {
  Put("item", 1, "P1");
  Put("item", 2, "P2");
  Sub(1, "P1", "B");
  Sub(2, "P2", "Q");
  Put("sub4_item", 1, "P1");
  Put("lot", 1, "L1");
  Put("sub4_item", 2, "P2");
  Put("lot", 2, "L2");
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch from batches where item = :item"});
  Pop(3).Popcond = "iif(item = {P2}, {T}, {F})";
  ASSERT_TRUE(s->v->FillPopupAll(3, 0)) << s->v->ErrorStr;
  EXPECT_EQ(Batches(), "P2:Q:9");
  EXPECT_EQ(s->store->GetRowCount(4), 1);
  EXPECT_EQ(Get("lot", 1), "L2");
}

TEST_F(PopTest, HandRowsSurviveWithAnAutoFillMarker) {
  Put("item", 1, "P1");
  Sub(1, "P1", "C", "7", "");   // entered by hand
  Sub(2, "P1", "X", "1", "T");  // an earlier fill's row
  Pop(3).AutoFillFld = true;
  Pop(3).keyCols = "batch";
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch, bqty from batches where item = 'P1' and batch = 'A'"});
  ASSERT_TRUE(s->v->FillPopupAll(3, 0)) << s->v->ErrorStr;
  EXPECT_EQ(Batches(), "P1:C:7 P1:A:1");
  EXPECT_EQ(Get("sub3_autofill", 2), "T");
}

TEST_F(PopTest, AutoFillRefusesAForeignColumnBeforeDeletingAnything) {
  Put("item", 1, "P1");
  Sub(1, "P1", "B");
  Pop(3).FirmBind = false;
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch, item from batches where item = 'P1'"});
  try {
    s->v->PopupAutoFill(&Pop(3), 1);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "item is not found in dc Batches");
  }
  EXPECT_EQ(Batches(), "P1:B:9");
  // A good query replaces the parent row's sub rows.
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch, bqty from batches where item = 'P1' order by batch"});
  ASSERT_TRUE(s->v->PopupAutoFill(&Pop(3), 1));
  EXPECT_EQ(Batches(), "P1:A:1 P1:B:2");
}

TEST_F(PopTest, ParentRowsOfSubRowsAndParentChanges) {
  Put("item", 1, "K2");
  Put("item", 2, "K3");
  Sub(1, "K1", "A");
  Sub(2, "K3", "B");
  Sub(3, "K1", "C");
  Sub(4, "P9", "D");
  s->v->GetParentActiveRow(2, 0);
  EXPECT_EQ(s->v->ErrorStr, "");
  EXPECT_EQ(s->v->Parser->GetVarValue("activeprow"), "2");
  s->v->GetParentActiveRow(4, 0);
  EXPECT_EQ(s->v->ErrorStr, "Active parentrow is not found.");
  // Item 1 changed from K1 to K2: only the K1 rows follow.
  s->v->UpdatePopParentChanges(s->F("item"), "K2", "K1", 1);
  EXPECT_EQ(Batches(), "K2:A:9 K3:B:9 K2:C:9 P9:D:9");
  // Parent row 2's sub rows go with it.
  s->v->DeleteDetailRows(2, 2);
  EXPECT_EQ(Batches(), "K2:A:9 K2:C:9 P9:D:9");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(PopTest, TheWalkFillsPopGridsAndChecksEachSubRowsParent) {
  Put("docref", 1, "R");
  Put("item", 1, "P1");
  Sub(1, "P1", "B", "5");
  Sub(2, "", "Z");  // no parent copy: removed by the walk
  Put("sub4_item", 1, "P1");
  Put("lot", 1, "L1");
  Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{"select batch, bqty from batches where item = :item order by batch"});
  Pop(3).keyCols = "batch";
  s->sdef->frames[2]->AllowEmpty = true;
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(Batches(), "P1:B:5 P1:A:1");
  // A sub row whose parent row is gone stops the walk.
  Put("sub4_item", 1, "P7");
  EXPECT_FALSE(s->v->FillAndValidate(false));
  EXPECT_EQ(s->v->ErrorStr, "Active parentrow is not found.");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(PopTest, APopFrameWithoutACopyFieldFailsNamingIt) {
  Put("item", 1, "P1");
  Put("docref", 1, "R");
  Pop(4).ParentField = "item,docref";
  Pop(4).AutoFill = std::make_unique<TStrings>(TStrings{"select 'x' as lot"});
  EXPECT_FALSE(s->v->FillPopupAll(4, 0));
  EXPECT_EQ(s->v->ErrorStr, "sub4_docref is not found in dc Lots");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// ---- Finding sub rows by their copies ------------------------------------------------------------

TEST_F(PopTest, RowsAreFoundByTheirKeysNumbersAsNumbersTextsIgnoringCaseOnly) {
  Sub(1, "P1", "Ab", "5");
  Sub(2, "p1", "ab ", "5.00");
  Sub(3, "P1", "AB");
  s->store->PutCellValue(*Cell("bqty", 3), "");  // a stored empty number
  Sub(4, "P1", "", "0");
  s->store->PutCellValue(*Cell("bqty", 4), "x1");  // does not convert
  Sub(5, "P1", "Q", "0");
  Put("sub3_item", 6, "P2");  // no batch and no quantity cell
  Sub(7, "P1", "R", "0");
  s->store->PutCellValue(*Cell("bqty", 7), "-0");
  Sub(8, "P1", "S", "0");
  s->store->PutCellValue(*Cell("bqty", 8), "1,000");
  Sub(9, "P1", "T", "0");
  s->store->PutCellValue(*Cell("bqty", 9), " ");  // blank, not empty: the number 0
  const struct {
    TStrings lines;
    std::string rows;
  } cases[] = {
      {{"bqty=5"}, "1,2"},
      {{"bqty=5.0"}, "1,2"},
      {{"BQTY=5"}, "1,2"},
      {{"bqty=0"}, "5,7,9"},  // neither the empty value, the failed one nor the missing cell
      {{"bqty="}, "5,7,9"},   // an empty wanted number is 0
      {{"bqty=abc"}, ""},
      {{"bqty=1000"}, "8"},
      {{"batch=AB"}, "1,3"},  // no trim: "ab " differs
      {{"batch=ab "}, "2"},
      {{"batch="}, "4,6"},  // an empty text and a missing cell alike
      {{"sub3_item=p1", "bqty=5"}, "1,2"},
      {{"sub3_item=P1", "batch=ab", "bqty=5.00"}, "1"},
      {{"sub3_item=P2", "bqty=0"}, ""},
      {{}, ""},
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& c : cases) {
      std::string shown;
      for (const std::string& l : c.lines) shown += l + ";";
      EXPECT_EQ(s->v->GetActualRows(3, c.lines), c.rows) << shown << " pass " << pass;
    }
}

TEST_F(PopTest, AKeyWrittenBetweenTwoLookupsIsFollowed) {
  Put("item", 1, "P1");
  Put("item", 2, "P2");
  Sub(1, "P1", "A", "5");
  Sub(2, "P2", "B", "5");
  Sub(3, "P1", "C", "6");
  Put("batch", 4, "D");  // rows without their copies yet
  Put("batch", 6, "E");
  const TStrings p1{"sub3_item=P1"}, five{"bqty=5"};
  EXPECT_EQ(s->v->GetActualRows(3, p1), "1,3");
  EXPECT_EQ(s->v->GetActualRows(3, five), "1,2");
  Put("sub3_item", 2, "p1");
  EXPECT_EQ(s->v->GetActualRows(3, p1), "1,2,3");
  s->store->PutCellValue(*Cell("sub3_item", 1), "P2");
  EXPECT_EQ(s->v->GetActualRows(3, p1), "2,3");
  Put("sub3_item", 4, "P1");  // a new cell in a row already filed
  Put("sub3_item", 5, "P1");  // and in a new row
  EXPECT_EQ(s->v->GetActualRows(3, p1), "2,3,4,5");
  // A cell appended by a writer outside the store's calls, as a copied row's cells are.
  auto appended = std::make_unique<TFieldRec>();
  appended->FieldName = "sub3_item";
  appended->DataType = "c";
  appended->FrameNo = 3;
  appended->RowNo = 6;
  appended->Value = "P1";
  appended->fld = s->F("sub3_item");
  s->store->FieldList.push_back(std::move(appended));
  EXPECT_EQ(s->v->GetActualRows(3, p1), "2,3,4,5,6");
  Put("bqty", 3, "5.00");
  Put("bqty", 1, "7");
  EXPECT_EQ(s->v->GetActualRows(3, five), "2,3");
  s->store->DeleteRow(3, 2);
  EXPECT_EQ(s->v->GetActualRows(3, p1), "2,3,4,5");
  EXPECT_EQ(s->v->GetActualRows(3, five), "2");
  // The parent row of a sub row, and its place among its parent's sub rows, follow too.
  s->v->GetParentActiveRow(2, 0);
  EXPECT_EQ(s->v->Parser->GetVarValue("activeprow"), "1");
  EXPECT_EQ(s->v->GetPopRowPosition(4, 0), 3);
  Put("item", 2, "P1");
  Put("item", 1, "P0");
  s->v->GetParentActiveRow(2, 0);
  EXPECT_EQ(s->v->Parser->GetVarValue("activeprow"), "2");
  Put("sub3_item", 3, "P9");
  EXPECT_EQ(s->v->GetPopRowPosition(4, 0), 2);
  EXPECT_EQ(s->v->GetPopRowPosition(3, 0), 0);
}

// A key cell taken out of its row in place (as a frame check takes out a zero number) is no
// longer found under its old key, before and after the taken-out cells are erased.
TEST_F(PopTest, AKeyCellTakenOutOfItsRowIsNoLongerFound) {
  Put("item", 1, "P1");
  Sub(1, "P1", "A");
  Sub(2, "P1", "B");
  Sub(3, "P1", "C");
  const TStrings p1{"sub3_item=P1"};
  EXPECT_EQ(s->v->GetActualRows(3, p1), "1,2,3");
  const auto& cells = s->store->FieldList;
  int at = -1;
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i]->FieldName == "sub3_item" && cells[i]->RowNo == 2) at = static_cast<int>(i);
  ASSERT_GE(at, 0);
  s->store->TakeOutCell(at);
  EXPECT_EQ(s->v->GetActualRows(3, p1), "1,3");
  s->store->EraseTakenOutCells();
  EXPECT_EQ(s->v->GetActualRows(3, p1), "1,3");
}

// Open: a sub row far above the others makes the sub rows' lookup hold something for every row up
// to it (a grid's row number has no limit yet). Run with --gtest_also_run_disabled_tests.
TEST_F(PopTest, DISABLED_ASubRowFarAboveTheOthersCostsNoMemoryPerEmptyRow) {
  const auto peakKb = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  Put("sub3_item", 1, "P1");
  Put("sub3_item", 3000000, "P1");
  const long before = peakKb();
  EXPECT_EQ(s->v->GetActualRows(3, TStrings{"sub3_item=P1"}), "1,3000000");
  EXPECT_LT(peakKb() - before, 32 * 1024) << "KB grown by one lookup";
}

// A sub row's own step moves it to the other parent row: the later rows' places among their
// parent's sub rows count it where it is now.
TEST_F(PopTest, TheWalkPlacesEachSubRowAmongItsParentsRowsAsTheyAreWhenItComes) {
  Put("docref", 1, "R");
  Put("item", 1, "P1");
  Put("item", 2, "P2");
  Sub(1, "P1", "A");
  Sub(2, "P2", "B");
  Sub(3, "P1", "C");
  Sub(4, "P2", "D");
  s->sdef->frames[3]->AllowEmpty = true;
  pFld copy = s->F("sub3_item");
  copy->ModeofEntry = "calculate";
  copy->cexp = "iif(sub3_item = {P1}, iif(activerow = 1, {P2}, sub3_item), sub3_item)";
  copy->Exprn = s->v->Parser->Prepare(copy->cexp);
  pFld qty = s->F("bqty");
  qty->ModeofEntry = "calculate";
  qty->cexp = "activerow";
  qty->Exprn = s->v->Parser->Prepare(qty->cexp);
  ASSERT_TRUE(s->v->FillAndValidate(false)) << s->v->ErrorStr;
  EXPECT_EQ(Batches(), "P2:A:1 P2:B:2 P2:C:1 P2:D:4");
}

// A rapid import's store reads the definition's row buffer, whose writes no one logs: each lookup
// sees the buffer as it is, after writes of copies, of parent keys and of other fields, and
// after a row comes.
TEST_F(PopTest, ARapidStoresLookupsFollowTheDefinitionsRowBuffer) {
  s->store->ForRapidImport = true;
  const auto buf = [&](const std::string& name, int row, const std::string& value) {
    Put(name, row, value);
    s->sdef->SetFieldValue(name, row, value, "", 0, 0, 0);
  };
  buf("item", 1, "P1");
  buf("item", 2, "P2");
  for (int r = 1; r <= 4; ++r) buf("sub3_item", r, r % 2 ? "P1" : "P2");
  const auto state = [&] {
    std::string out = s->v->GetActualRows(3, {"sub3_item=P1"}) + "|" + s->v->GetActualRows(3, {"sub3_item=P2"}) + "|";
    for (int r = 1; r <= s->store->GetRowCount(3); ++r) out += std::to_string(s->v->GetParentActiveRowNo(r, 0));
    return out;
  };
  EXPECT_EQ(state(), "1,3|2,4|1212");
  EXPECT_EQ(state(), "1,3|2,4|1212");
  s->sdef->SetFieldValue("sub3_item", 3, "P2", "", 0, 0, 0);  // the buffer alone
  EXPECT_EQ(state(), "1|2,3,4|1222");
  s->sdef->SetFieldValue("batch", 1, "B", "", 0, 0, 0);
  EXPECT_EQ(state(), "1|2,3,4|1222");
  s->sdef->SetFieldValue("item", 2, "P3", "", 0, 0, 0);  // the parent's key
  EXPECT_EQ(state(), "1|2,3,4|1000");
  s->sdef->SetFieldValue("item", 1, "P2", "", 0, 0, 0);
  EXPECT_EQ(state(), "1|2,3,4|0111");
  buf("sub3_item", 5, "P1");
  EXPECT_EQ(state(), "1,5|2,3,4|01110");
}

// A firm-bind fill of parent row P1 under every rule of its comparison; P2's sub row follows.
// Stored quantities are written as they stand (empty, "1,000", "x1"), the query is
// `select <columns> from (values <rows>) v(n, batch, bqty) order by n`.
TEST_F(PopTest, AFirmBindKeepsDeletesAndAddsSubRowsByTheComparedColumns) {
  const struct {
    const char* rows;     // P1's sub rows, "batch:qty" each, "|" between
    const char* columns;  // the query's columns
    const char* values;
    const char* keyCols;
    const char* after;  // every row of the frame after the fill, or "fails"
  } cases[] = {
      {"B:5.00|C:1", "batch, bqty", "(1, 'A', 1), (2, 'B', 5)", "", "P1:B:5.00 P1:A:1 P2:Q:3"},
      {"B:", "batch, bqty", "(1, 'B', 7), (2, 'B', 8)", "", "P1:B: P2:Q:3"},  // an empty number equals any
      {"B:1,000|C:-0", "batch, bqty", "(1, 'C', 0), (2, 'B', 1000)", "", "P1:B:1,000 P1:C:-0 P2:Q:3"},
      {"B:x1", "batch, bqty", "(1, 'B', 1)", "", "P2:Q:3 P1:B:1"},  // no number: deleted, added at the end
      {"B: ", "batch, bqty", "(1, 'B', 0)", "", "P2:Q:3 P1:B:0"},  // blank is no number either
      {" b :2", "batch, bqty", "(1, 'B', 2)", "", "P1: b :2 P2:Q:3"},
      {"B:1|B:1", "batch, bqty", "(1, 'B', 1)", "", "P1:B:1 P1:B:1 P2:Q:3"},
      {"C:1|D:1", "batch, bqty", "(1, 'D', 1), (2, 'A', 1), (3, 'A', 1), (4, 'E', 2)", "",
       "P1:D:1 P1:A:1 P1:E:2 P2:Q:3"},  // the second A finds the first, added before it
      {"A:1|B:2|C:3", "batch, bqty", "(1, 'C', 3), (2, 'X', 4), (3, 'A', 1), (4, 'Y', 5)", "",
       "P1:A:1 P1:C:3 P1:X:4 P1:Y:5 P2:Q:3"},
      {"B:5", "batch, bqty", "(1, 'B', 9)", "batch", "P1:B:5 P2:Q:3"},
      {"Z:1", "batch, bqty", "(1, 'B', 1)", "BQTY", "P1:Z:1 P2:Q:3"},
      {"B:5", "batch, bqty as note", "(1, 'B', 9)", "", "P1:B:5 P2:Q:3"},  // no form field: not compared
      {"B:", "batch, bqty", "(1, 'B', 'abc')", "", "P1:B: P2:Q:3"},  // an empty number never reads the column
      {"B:1", "batch, bqty", "(1, 'B', 'abc')", "", "fails"},
      {"C:1|B:", "batch, bqty", "(1, 'B', 'abc')", "", "P1:B: P2:Q:3"},  // C differs before the number
      {"B:|C:1", "batch, bqty", "(1, 'B', 'abc')", "", "P1:B: P2:Q:3"},
      {"B:1", "batch, bqty", "(1, 'B', '1'), (2, 'B', 'abc')", "", "fails"},  // the adding pass reads it
      {"B:1", "batch, bqty", "(1, 'B', 'abc'), (2, 'B', '1')", "", "fails"},
      {"B:|B:1", "batch, bqty", "(1, 'B', '1'), (2, 'B', 'abc')", "", "P1:B: P1:B:1 P2:Q:3"},  // never reached
      {"B:1|C:2", "batch, bqty as item", "(1, 'B', 'P1'), (2, 'C', 'P2')", "",
       "P1:B:1 P1:C:2 P2:Q:3"},  // another frame's field, read at the sub row's number
      {"B:1", "batch, bqty as item", "(1, 'A', 'P1'), (2, 'A', 'P1'), (3, 'B', 'P2')", "",
       "P2:Q:3 P1:A: P1:A: P1:B:"},
      {"C:1|B:1", "batch, bqty as item", "(1, 'X', 'P1'), (2, 'C', 'P1'), (3, 'B', 'P2')", "",
       "P1:C:1 P1:X: P1:B:1 P1:B: P2:Q:3"},  // B moves to row 3 and meets item 3
  };
  for (const auto& c : cases) {
    s->store = std::make_unique<TStoreData>(s->sdef.get(), "popf", s->dbm.get());
    s->v->SetStoreData(s->store.get());
    Put("item", 1, "P1");
    Put("item", 2, "P2");
    int row = 0;
    for (size_t at = 0, end = 0; at <= std::strlen(c.rows); at = end + 1) {
      end = std::string(c.rows).find('|', at);
      if (end == std::string::npos) end = std::strlen(c.rows);
      const std::string sub = std::string(c.rows).substr(at, end - at);
      const size_t colon = sub.find(':');
      Sub(++row, "P1", sub.substr(0, colon), "0");
      s->store->PutCellValue(*Cell("bqty", row), sub.substr(colon + 1));
    }
    Sub(++row, "P2", "Q", "3");
    Pop(3).keyCols = c.keyCols;
    Pop(3).AutoFill = std::make_unique<TStrings>(TStrings{std::string("select ") + c.columns + " from (values " + c.values +
                                                          ") v(n, batch, bqty) order by n"});
    s->v->ErrorStr.clear();
    const bool ok = s->v->FillPopupAll(3, 1);
    EXPECT_EQ(ok ? Batches() : "fails", c.after) << c.rows << " | " << c.values << " | " << s->v->ErrorStr;
  }
}

}  // namespace
}  // namespace qrv
