// The import path's value checks in their order, on the order form's buffer: numbers, pattern,
// validation expression, width, selection; and the number formatting they rely on.
#include <gtest/gtest.h>

#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

// One staged value with the outcome expected for it. The stored value matters on failure too,
// because a refused cell does not keep its staged text in each case.
struct CheckCase {
  std::string field;
  int row;
  std::string staged;
  bool passes;
  std::string message;  // ErrorStr after a failure
  std::string stored;   // the buffer's value afterwards
};

TEST_F(ValidateTest, NumberAndWidthChecksInOrder) {
  // Five characters more than custname keeps, so the stored text shows the cut.
  const std::string wide(25, 'x');
  // Decimals are added before the number check, so the message for amount quotes 1,234.00, while
  // bignum, without decimals, quotes 1,234. A refused number leaves 0. Text that is too long also
  // fails, but its cell keeps the part that fits: toolong becomes toolo.
  const CheckCase cases[] = {
      {"qty", 1, "1,234", false, "1,234.00 is invalid number.", "0"},
      {"amount", 1, "1,234", false, "1,234.00 is invalid number.", "0"},
      {"bignum", 1, "1,234", false, "1,234 is invalid number.", "0"},
      {"amount", 1, "-12.5", true, "", "-12.50"},
      {"amount", 1, "abc", false, "abc.00 is invalid number.", "0"},
      {"bignum", 1, "1E5", false, "1E5 is invalid number.", "0"},
      {"bignum", 1, "1.2.3", false, "1.2.3 is invalid number.", "0"},
      {"amount", 1, "", true, "", "0.00"},
      // A number is never cut to the width: it fails as it is, and the cell holds 0.
      {"bignum", 1, "123456", false, "Big : value exceeds defined width. Actual Data : 123456", "0"},
      {"custname", 1, wide, false, "Customer Name : value exceeds defined width. Actual Data : " + wide,
       "xxxxxxxxxxxxxxxxxxxx"},
      {"note", 2, "toolong", false, "Note Row 2  : value exceeds defined width. Actual Data : toolong", "toolo"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.field + " <- " + c.staged);
    s->Set(c.field, c.row, c.staged);
    const bool ok = s->v->RapidPrepareField(s->F(c.field), c.row);
    EXPECT_EQ(ok, c.passes);
    // The message is compared only on failure, since a check that passes can leave an earlier
    // message in ErrorStr.
    if (!c.passes) EXPECT_EQ(s->v->ErrorStr, c.message);
    EXPECT_EQ(s->Get(c.field, c.row), c.stored);
  }
}

// A date that does not read in the session's format fails its field like a bad number; the
// cell is emptied, so a transaction posted with its errors saves no unreadable date.
TEST_F(ValidateTest, DatesAreCheckedWhereNumbersAre) {
  // The codes field is turned into a date for this test only; every test gets a new fixture.
  pFld f = s->F("codes");
  f->DataType = "Date/Time";
  // 31/02/2026 and 13/13/2026 have the right shape but name no calendar day, whichever part is the
  // month, so the check goes beyond the pattern of digits. The year-first date is real but not in
  // the session's format. A time after the date is accepted, and an empty date passes.
  struct Case {
    std::string staged;
    bool passes;
    std::string message, stored;
  } cases[] = {
      {"05/01/2026", true, "", "05/01/2026"},
      {"05/01/2026 10:30:00", true, "", "05/01/2026 10:30:00"},
      {"", true, "", ""},
      {"31/02/2026", false, "31/02/2026 is invalid date.", ""},
      {"13/13/2026", false, "13/13/2026 is invalid date.", ""},
      {"2026-01-05", false, "2026-01-05 is invalid date.", ""},
      {"notadate", false, "notadate is invalid date.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    s->Set("codes", 1, c.staged);
    EXPECT_EQ(s->v->RapidPrepareField(f, 1), c.passes);
    if (!c.passes) EXPECT_EQ(s->v->ErrorStr, c.message);
    EXPECT_EQ(s->Get("codes", 1), c.stored);
  }
}

TEST_F(ValidateTest, PatternAndValidationExpressionResults) {
  pFld f = s->F("custname");
  f->Pattern = "A*";
  s->Set("custname", 1, "Bob");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "The value in Customer Name should be in this format A*");
  s->Set("custname", 1, "");  // an empty value is left to the empty check
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));

  // With the pattern gone, a failure below can only come from the expression.
  f->Pattern.clear();
  // The expression just returns vres, so it is prepared once and each case chooses its result by
  // registering the variable again.
  s->v->Parser->RegisterVar("vres", 'c', "");
  f->ValExprn = s->v->Parser->Prepare("vres");
  ASSERT_GE(f->ValExprn, 0);
  // Empty, t and T pass. A leading underscore passes with a warning, the underscore turned into a
  // space after the caption. F gives the general message. Other text fails and is joined straight
  // to the caption; a leading -- is dropped from it and asks for the row to be deleted.
  struct {
    const char* result;
    bool passes;
    const char* error;
    const char* warning;
    bool deleteRow;
  } results[] = {
      {"", true, "", "", false},
      {"t", true, "", "", false},
      {"T", true, "", "", false},
      {"_warn", true, "", "Customer Name warn", false},
      {"F", false, "Invalid input in Customer Name", "", false},
      {"--x", false, "Customer Namex", "", true},
      {"no good", false, "Customer Nameno good", "", false},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.result);
    s->v->Parser->RegisterVar("vres", 'c', r.result);
    // Cleared so that a message left by the case before cannot satisfy this one.
    s->v->ErrorStr.clear();
    s->Set("custname", 1, "Ann");
    EXPECT_EQ(s->v->RapidPrepareField(f, 1), r.passes);
    if (!r.passes) EXPECT_EQ(s->v->ErrorStr, r.error);
    EXPECT_EQ(s->v->WarningMsg, r.warning);
    // IsError tells the kind of message, not the outcome: it is false only for the warning, and
    // true even for the results that pass.
    EXPECT_EQ(s->v->IsError, std::string(r.warning).empty());
    // The last case expects false right after --x has set the flag, so each check has to reset it.
    EXPECT_EQ(s->v->DeleteRowOnError, r.deleteRow);
  }
}

TEST_F(ValidateTest, ValidationExpressionFailureComesBeforeEmptyAndWidth) {
  pFld f = s->F("custname");
  f->Empty = false;
  s->v->Parser->RegisterVar("vres", 'c', "F");
  f->ValExprn = s->v->Parser->Prepare("vres");
  // Thirty characters are also too wide for the field, yet the expression's message is the one
  // reported.
  s->Set("custname", 1, std::string(30, 'y'));
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Invalid input in Customer Name");
  // Now the expression passes, and the empty value is caught by the check that follows it.
  s->v->Parser->RegisterVar("vres", 'c', "t");
  s->Set("custname", 1, "");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Customer Name cannot be left empty.");
}

TEST_F(ValidateTest, NegativeThenWidthLeavesTheWidthMessage) {
  pFld f = s->F("bignum");
  // The negative check does not end the run: -12345 is negative and, at six characters with its
  // sign, too wide, so the later width message replaces the first. The shorter -5 keeps the
  // negative one.
  f->OnlyPositive = true;
  s->Set("bignum", 1, "-5");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Big cannot be negative");
  s->Set("bignum", 1, "-12345");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Big : value exceeds defined width. Actual Data : -12345");
  // A variable named OnNegative_ plus the field's name replaces the standard wording, and its
  // leading -- asks for the row to be deleted, as in a validation result.
  s->v->Parser->RegisterVar("OnNegative_bignum", 'c', "--must be positive");
  s->Set("bignum", 1, "-5");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Big must be positive");
  EXPECT_TRUE(s->v->DeleteRowOnError);
}

TEST_F(ValidateTest, CommaSelectionWithABadSecondPart) {
  // With CommaSelection each part is looked up on its own, so the message names only ZZ. One bad
  // part is enough to replace the whole cell with Invalid item; the good part is not kept.
  s->SetQuery("codes", "select code from items order by code", "select");
  pFld f = s->F("codes");
  f->searchcol = 0;
  f->CommaSelection = true;
  f->Separator = ",";
  s->Set("codes", 1, "a1,ZZ");
  EXPECT_FALSE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"ZZ\" in Codes");
  EXPECT_EQ(s->Get("codes", 1), "Invalid item");
  s->Set("codes", 1, "A1,b2");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("codes", 1), "A1,b2");
}

TEST_F(ValidateTest, SelectFieldMatchesExactlyAndSourceKeyFindsItsId) {
  s->SetQuery("codes", "select code from items order by code", "select");
  pFld f = s->F("codes");
  f->searchcol = 0;
  // The routine compares exactly and leaves its message; the check compares ignoring case.
  s->Set("codes", 1, "b2");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"b2\" in Codes");

  db->Exec("create table cust (custid numeric(10), cname varchar(20))");
  db->Exec("insert into cust values (7, 'Ann'), (9, 'Bob')");
  s->SetQuery("custname", "select custid, cname from cust order by cname", "select");
  pFld c = s->F("custname");
  // With SourceKey the query's first column is the id and the second the text shown. BOB finds Bob
  // ignoring case, and 9 goes both to IdValue and into the buffer beside the value.
  c->SourceKey = true;
  s->Set("custname", 1, "BOB");
  EXPECT_TRUE(s->v->RapidPrepareField(c, 1));
  EXPECT_EQ(s->v->IdValue, 9);
  EXPECT_EQ(s->sdef->GetIDValue(c, 1), 9);
  // The query object kept on the field is dropped along with the SQL text, so an earlier result
  // cannot answer for Ann.
  s->SetQuery("custname", "", "select");
  s->F("custname")->QSelect.reset();
  s->Set("custname", 1, "Ann");
  s->v->ErrorStr.clear();
  s->v->RapidPrepareField(c, 1);
  EXPECT_EQ(s->v->ErrorStr, "SQL not defined for field Customer Name");
}

TEST_F(ValidateTest, FormatNumberCases) {
  pFld f = s->F("amount");  // width 10, 2 decimals
  // Values are rounded to two decimals with carry, 9.999 to 10.00, and grouping commas are
  // removed. An empty text stays empty here.
  f->CurDec = 2;
  EXPECT_EQ(s->v->FormatNumber(f, "5"), "5.00");
  EXPECT_EQ(s->v->FormatNumber(f, "5.678"), "5.68");
  EXPECT_EQ(s->v->FormatNumber(f, "9.999"), "10.00");
  EXPECT_EQ(s->v->FormatNumber(f, "1,234.5"), "1234.50");
  EXPECT_EQ(s->v->FormatNumber(f, ""), "");
  // Dec 0 with CurDec still 2 rounds to a whole number, 9.6 to 10. When CurDec is 0 as well, the
  // text comes back as it was.
  f->Dec = 0;
  EXPECT_EQ(s->v->FormatNumber(f, "9.6"), "10");
  f->CurDec = 0;
  EXPECT_EQ(s->v->FormatNumber(f, "9.6"), "9.6");
  f->Dec = 2;
  f->CurDec = 2;
  // Under QuickDataFlag an empty number is written out as 0.00 instead of staying empty.
  s->sdef->QuickDataFlag = true;
  EXPECT_EQ(s->v->FormatNumber(f, ""), "0.00");
  // Zero decimals tells FormatDecimal to leave the text alone, not to round it to a whole number.
  EXPECT_EQ(s->v->FormatDecimal("3.14159", 10, 0), "3.14159");
  EXPECT_EQ(s->v->FormatDecimal("3.14159", 10, 2), "3.14");
}

TEST_F(ValidateTest, CaptionsMessagesAndFilterText) {
  // CustomMessage is given no field and takes the caption from fld, so this must be set before it
  // is called.
  s->v->fld = s->F("qty");
  EXPECT_EQ(s->v->FieldCaption(s->F("custname"), 3), "Customer Name");
  // Only a grid field's caption names its row. It ends in a space, which is why the next message
  // has two before gone.
  EXPECT_EQ(s->v->FieldCaption(s->F("qty"), 3), "Qty Row 3 ");
  EXPECT_EQ(s->v->CustomMessage("--gone", 3), "Qty Row 3  gone");
  EXPECT_TRUE(s->v->DeleteRowOnError);
  // An entry may hold several names split by commas, and columns count from 1, so column 1 is
  // code.
  const TStrings cols{"code,name", "grp"};
  // The placeholder, in any letter case, becomes a where clause, or an and when the query already
  // has a where. The value A1 is not written into the text, which carries a parameter instead.
  EXPECT_EQ(s->v->ApplyDynamicFilter("select code from items {dynamicfilter}", "A1", &cols, 1),
            "select code from items  where lower(code)=lower( :qrv_dynamicfilter )");
  EXPECT_EQ(s->v->ApplyDynamicFilter("select code from items where 1=1 {DynamicFilter}", "A1", &cols, 1),
            "select code from items where 1=1  and lower(code)=lower( :qrv_dynamicfilter )");
  // A colon inside an open double quote is doubled; once the quote is closed, as in the second
  // text, it stays single.
  EXPECT_EQ(TValidate::EscapeFilterColons("a\"b:c"), "a\"b::c");
  EXPECT_EQ(TValidate::EscapeFilterColons("a\"b\":c"), "a\"b\":c");
}

TEST_F(ValidateTest, PickListFindsItsRowAndEmptiesARejectedValue) {
  const std::string sql = "select code, name from items {dynamicfilter}";
  s->SetQuery("codes", sql, "select");
  pFld f = s->F("codes");
  f->txtSelection = true;
  f->pickfields = std::make_unique<TStrings>(TStrings{"code"});
  // The procedure is chosen from the field's settings, so it is picked after the selection flag
  // and pick fields are in place.
  f->EnterFieldProc = EnterFieldProcFor(*f, *s->v);
  s->Set("codes", 1, "b2");
  EXPECT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("codes", 1), "b2");
  s->Set("codes", 1, "zz");
  // The result is not checked, only its effects: the message, and a cell that is emptied, where a
  // comma selection would hold Invalid item.
  s->v->RapidPrepareField(f, 1);
  EXPECT_EQ(s->v->ErrorStr, "Invalid selection \"zz\" in Codes");
  EXPECT_EQ(s->Get("codes", 1), "");
}

TEST_F(ValidateTest, TaxBreakupGoesIntoTheBuffer) {
  // The head ++ note names the field that receives the breakup. The formulas give 100 * 18 / 100 =
  // 18 for A and 100 * 1 / 100 = 1 for B: the total 19 goes to itemname, the list A,18,B,1 to
  // note, and each tax code becomes an evaluator variable.
  db->Exec("create table taxes (head varchar(30), taxcode varchar(5), basicamount numeric(10,2), rate numeric(5,2), formula varchar(30))");
  db->Exec("insert into taxes values ('++ note', 'A', 100, 18, 'basicamount*rate/100'), ('++ note', 'B', 100, 1, 'basicamount*rate/100')");
  s->SetQuery("itemname", "select head, taxcode, basicamount, rate, formula from taxes order by taxcode");
  s->Set("itemname", 1, "");
  s->Set("note", 1, "");
  s->v->RapidPrepareField(s->F("itemname"), 1);
  EXPECT_EQ(s->Get("itemname", 1), "19");
  EXPECT_EQ(s->Get("note", 1), "A,18,B,1");
  EXPECT_EQ(s->v->Parser->GetVarValue("A"), "18");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// A validation that cannot be evaluated refuses its field, naming the field and the
// evaluator's message, with an error-log line: on the import path and in the session alike.
TEST_F(ValidateTest, AValidationThatCannotBeEvaluatedFailsItsField) {
  // Covers an expression that gives a verdict and ones that break: text that Round cannot take, an
  // unknown function, and a result set that does not exist. Only the broken ones get the wording
  // about evaluation; 5000 is an ordinary refusal with the expression's own text.
  struct Case {
    const char* expression;
    const char* value;
    bool passes;
    const char* error;  // how ErrorStr begins
  } cases[] = {
      {"iif(Round(codes, 0) < 1000, {T}, {must be below 1000})", "500", true, ""},
      {"iif(Round(codes, 0) < 1000, {T}, {must be below 1000})", "5000", false, "Codesmust be below 1000"},
      {"iif(Round(codes, 0) < 1000, {T}, {must be below 1000})", "5000x", false,
       "The validation of Codes cannot be evaluated: "},
      {"iif(nosuchfunction(codes) = {}, {T}, {F})", "A1", false,
       "The validation of Codes cannot be evaluated: there is no function nosuchfunction"},
      {"iif(codes = {nosuch(x)}, {T}, {F})", "nosuch(x)", true, ""},  // a literal names no call
      // q's statement failed, so there is nothing to read.
      {"sqlget({q}, {a})", "A1", false, "The validation of Codes cannot be evaluated: "},
  };
  pFld f = s->F("codes");
  // Dividing by zero makes the statement fail, so q exists by name only. The last case depends on
  // this having run before the loops.
  s->v->Parser->Evaluate("firesql({q}, {select 1/0 as a})");
  for (const bool session : {false, true}) {
    // The flag tells the store which path it serves and has to change together with the method
    // called below.
    s->store->ForRapidImport = !session;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(session ? "session: " : "import: ") + c.expression + " on " + c.value);
      // The text and the prepared form are set together, so that both paths work from the same
      // expression.
      f->cvalexp = c.expression;
      f->ValExprn = s->v->Parser->Prepare(c.expression);
      s->v->ErrorStr.clear();
      // The log grows across the cases; its length beforehand lets the test look only at what this
      // case added.
      const size_t logged = s->ErrorLog().size();
      bool ok;
      if (session) {
        // ExitField is handed the value itself, while the import check reads it from the buffer,
        // where it has to be staged first.
        ok = s->v->ExitField("codes", 1, c.value, 0);
      } else {
        s->Set("codes", 1, c.value);
        ok = s->v->RapidPrepareField(f, 1);
      }
      EXPECT_EQ(ok, c.passes);
      // Only the start is compared, because the evaluator's wording that follows is not fixed
      // here.
      EXPECT_EQ(s->v->ErrorStr.rfind(c.error, 0), 0u) << s->v->ErrorStr;
      const std::string log = s->ErrorLog().substr(logged);
      // A log line is required only when the expression could not be evaluated; passes and
      // ordinary refusals end here.
      if (c.passes || std::string(c.error).find("cannot be evaluated") == std::string::npos) continue;
      // The evaluator's own message follows the field's.
      if (std::string(c.error).back() == ' ') EXPECT_GT(s->v->ErrorStr.size(), std::string(c.error).size());
      EXPECT_NE(log.find("codes: " + s->v->ErrorStr), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace qrv
