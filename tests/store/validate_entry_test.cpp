// Entry routines by mode of entry on the import path, their binding, and the validator's core
// services: values and types of names, store rows as variables, stored expressions, duplicates.
#include <gtest/gtest.h>

#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

// Binding reads only ModeofEntry, FromList and txtSelection here. All three are reset on each
// pass, because one TFld serves every row and a value left over would leak into the next. Case
// matters by mode: calculate binds in both spellings, while accept binds only in lower case.
TEST_F(ValidateTest, BindingFollowsTheModeOfEntry) {
  TFld f;
  struct {
    const char* mode;
    bool fromList, pick, bound;
  } rows[] = {{"calculate", false, false, true}, {"Calculate", false, false, true},
              {"AutoGenerate", false, false, true}, {"select", true, false, true},
              {"select", false, true, true},       {"select", false, false, true},
              {"fill", false, false, true},        {"accept", false, false, true},
              {"Accept", false, false, false},     {"typed", false, false, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    f.ModeofEntry = r.mode;
    f.FromList = r.fromList;
    f.txtSelection = r.pick;
    EXPECT_EQ(static_cast<bool>(EnterFieldProcFor(f, *s->v)), r.bound);
  }
}

// The stored 7 is overwritten although it is a valid number. 2 * 21 gives 42, and the two decimals
// declared for amount turn it into 42.00.
TEST_F(ValidateTest, CalculatedFieldIsAlwaysRecomputed) {
  pFld f = s->F("amount");
  f->ModeofEntry = "calculate";
  f->Exprn = s->v->Parser->Prepare("2 * 21");
  // The fixture has already bound amount as an accept field, so a change of ModeofEntry takes
  // effect only after the routine is chosen again.
  f->EnterFieldProc = EnterFieldProcFor(*f, *s->v);
  s->Set("amount", 1, "7");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("amount", 1), "42.00");
  EXPECT_TRUE(s->v->AutoVal);
}

TEST_F(ValidateTest, AcceptDefaultsFromQueryThenExpression) {
  s->SetQuery("itemname", "select name from items where code = :item");
  pFld f = s->F("itemname");
  s->Set("item", 1, "B2");
  // The store cell and the parser variable both hold B2, so :item means Bread whichever of the two
  // is read.
  s->v->Parser->RegisterVar("item", 'c', "B2");
  s->Set("itemname", 1, "given");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("itemname", 1), "Bread");  // not suggestive: the query gives the value
  f->Suggestive = true;
  s->Set("itemname", 1, "given");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("itemname", 1), "given");
  // Suggestive is still on, but the cell is now empty, so a default is due. The query would still
  // give Bread for B2, so the result shows that the expression has the last word.
  f->Exprn = s->v->Parser->Prepare("{from expression}");
  s->Set("itemname", 1, "");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("itemname", 1), "from expression");
}

TEST_F(ValidateTest, FillFieldTakesTheLinkFieldsRow) {
  db->Exec("create table cust (code varchar(10), city varchar(20))");
  db->Exec("insert into cust values ('K1', 'Leeds'), ('K2', 'York')");
  s->SetQuery("custname", "select code, city from cust order by code", "select");
  // Column 0 of the select is code, the column that holds the K2 entered below.
  s->F("custname")->searchcol = 0;
  pFld note = s->F("codes");
  note->ModeofEntry = "fill";
  note->LinkField = "custname";
  note->SourceField = "city";
  note->EnterFieldProc = EnterFieldProcFor(*note, *s->v);
  s->Set("custname", 1, "K2");
  s->Set("codes", 1, "");
  // The link field goes first, because the fill takes city from the row that custname settled on.
  // K2 leads to York.
  ASSERT_TRUE(s->v->RapidPrepareField(s->F("custname"), 1));
  EXPECT_TRUE(s->v->RapidPrepareField(note, 1));
  EXPECT_EQ(s->Get("codes", 1), "York");
  // LinkField is looked up when the routine runs, so this change needs no new binding.
  note->LinkField = "nosuch";
  s->v->ErrorStr.clear();
  s->v->RapidPrepareField(note, 1);
  EXPECT_EQ(s->v->ErrorStr, "Unable to find LinkField for Codes");
}

TEST_F(ValidateTest, SelectFromAFixedList) {
  pFld f = s->F("codes");
  f->ModeofEntry = "select";
  f->FromList = true;
  f->QSelect = std::make_unique<TDefQuery>();
  // The list is filled by hand, with no SQL behind it. Matching ignores case: green is accepted
  // for Green.
  f->QSelect->Rows = {"Red", "Green"};
  f->EnterFieldProc = EnterFieldProcFor(*f, *s->v);
  s->Set("codes", 1, "green");
  s->v->ErrorStr.clear();
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "");
  s->Set("codes", 1, "blue");
  s->v->RapidPrepareField(f, 1);
  EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"blue\" in Codes");
}

TEST_F(ValidateTest, DuplicateAgainstTheTableAndInTheGrid) {
  // The table carries the name given for the header frame in the form, and its columns match the
  // field names, so the duplicate check can query it.
  db->Exec("create table ordh (ordhid numeric(16), docno varchar(20), custname varchar(20), amount numeric(10,2))");
  db->Exec("insert into ordh values (1, 'D1', 'Ann', 5), (2, 'D2', 'Bob', 6)");
  pFld f = s->F("custname");
  f->NoDuplicate = true;
  // Blanks and case are ignored, so this equals the stored Ann. The tilde in the caption comes out
  // as a space in the message.
  s->Set("custname", 1, " ANN ");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Duplicate values are not allowed in Customer Name");
  s->Set("custname", 1, "Cy");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  // A saved record does not find itself.
  s->sdef->LastSavedRecordid = 1;
  s->sdef->SetFieldValue(f, 1, "Ann", "", 0, 0, 0);
  pFld item = s->F("item");
  item->NoDuplicate = true;
  s->Set("item", 1, "A1");
  // A grid field is compared with the other rows in the store, again without regard to case or
  // trailing blanks. The message then names the row.
  s->Set("item", 2, "a1 ");
  EXPECT_FALSE(s->v->RapidPrepareField(item, 2));
  EXPECT_EQ(s->v->ErrorStr, "Duplicate values are not allowed in Item Row 2 ");
  // A variable named OnDuplicate_ plus the field name replaces the standard wording. The caption
  // part already ends in a blank, hence two blanks before the text.
  s->v->Parser->RegisterVar("OnDuplicate_item", 'c', "twice");
  EXPECT_FALSE(s->v->RapidPrepareField(item, 2));
  EXPECT_EQ(s->v->ErrorStr, "Item Row 2  twice");
}

TEST_F(ValidateTest, ValuesAndTypesOfNames) {
  s->store->SetCompanyName("acme");
  EXPECT_EQ(s->v->GetValue("COMP_NAME", 1), "acme.");
  s->v->Parser->RegisterVar("who", 'c', "O'B");
  s->v->Parser->RegisterVar("cnt", 'n', "12");
  // Row -1 asks for a value ready to be put into SQL: text is quoted and inner quotes are doubled,
  // while numbers stay bare. A real row number gives the raw text.
  EXPECT_EQ(s->v->GetValue("who", -1), "'O''B'");
  EXPECT_EQ(s->v->GetValue("who", 1), "O'B");
  EXPECT_EQ(s->v->GetValue("cnt", -1), "12");
  // The type of qty comes from the form and that of cnt from the parser variable. An unknown name
  // counts as character.
  EXPECT_EQ(s->v->GetValueType("qty"), "n");
  EXPECT_EQ(s->v->GetValueType("cnt"), "n");
  EXPECT_EQ(s->v->GetValueType("nosuch"), "c");
  EXPECT_EQ(s->v->RapidParamValue("who", -1), "'O''B'");
}

TEST_F(ValidateTest, StoreRowsBecomeVariables) {
  s->store->SubmitValue("item", 2, "Z9", "", 0, 0, 0);
  s->store->SubmitValue("qty", 2, "4", "", 0, 0, 0);
  s->v->RegRow(2, 2);
  EXPECT_EQ(s->v->Parser->GetVarValue("item"), "Z9");
  EXPECT_EQ(s->v->Parser->GetVarValue("qty"), "4");
  // Nothing was submitted for note, yet it is registered as an empty variable.
  EXPECT_EQ(s->v->Parser->GetVarValue("note"), "");
  EXPECT_EQ(s->v->Parser->GetVarValue("activerow"), "2");
  s->v->FillFieldValue("qty", 2);
  EXPECT_EQ(s->v->FieldValue, "4");
  EXPECT_GE(s->v->FieldIndex, 0);
  // Row 5 was never written. FieldIndex of -1 is what tells a missing cell from an empty one.
  s->v->FillFieldValue("qty", 5);
  EXPECT_EQ(s->v->FieldIndex, -1);
}

TEST_F(ValidateTest, StoredExpressions) {
  db->Exec("create table repexpr (exprid numeric(10), expression varchar(100))");
  db->Exec("insert into repexpr values (3, 'qty * 2')");
  // Id 0 means no expression and gives an empty string, while any other id that has no row, such
  // as 4, throws.
  EXPECT_EQ(s->v->GetRelevantExpression(0), "");
  EXPECT_EQ(s->v->GetRelevantExpression(3), "qty * 2");
  EXPECT_THROW(s->v->GetRelevantExpression(4), EDatabaseError);
}

}  // namespace
}  // namespace qrv
