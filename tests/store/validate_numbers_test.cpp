// The store's number writer on a field: a number is written with the field's decimals from its
// own digits, however many it has; one within the field's width and scale reads back as the
// same decimal, one past the width is refused by the width check and never cut to fit.
#include <gtest/gtest.h>

#include <random>

#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

// A decimal text of `whole` integer digits (no leading zero) and `decimals` decimals.
std::string DecimalText(std::mt19937_64& random, int whole, int decimals) {
  std::string t = whole > 0 && random() % 3 == 0 ? "-" : "";
  for (int k = 0; k < whole; ++k) t += static_cast<char>((k == 0 ? '1' : '0') + random() % (k == 0 ? 9 : 10));
  if (whole == 0) t += '0';
  if (decimals > 0) t += '.';
  for (int k = 0; k < decimals; ++k) t += static_cast<char>('0' + random() % 10);
  return t;
}

// Texts within and past the widths and scales of the fields a form gives numbers: written, then
// read back digit for digit (the decimals padded to the field's), or refused by the width check.
TEST_F(ValidateTest, ANumberWithinItsFieldReadsBackAndOnePastItsWidthIsRefused) {
  struct Field {
    int width, dec;
  } fields[] = {{10, 2}, {20, 0}, {18, 2}, {4, 0}, {12, 4}};
  std::mt19937_64 random(20250107);
  pFld f = s->F("amount");
  for (const Field& field : fields) {
    f->Width = field.width;
    f->Dec = f->CurDec = field.dec;
    for (int i = 0; i < 400; ++i) {
      const int whole = static_cast<int>(random() % (field.width + 4));
      const int decimals = static_cast<int>(random() % (field.dec + 1));
      const std::string text = DecimalText(random, whole, decimals);
      SCOPED_TRACE(text + " in (" + std::to_string(field.width) + "," + std::to_string(field.dec) + ")");
      const std::string written = s->v->FormatNumber(f, text);
      if (field.dec > 0)
        EXPECT_EQ(written, text + (decimals == 0 ? "." : "") + std::string(field.dec - decimals, '0'));
      else
        EXPECT_EQ(written, text);
      s->v->fld = f;
      s->v->FieldValue = text;
      EXPECT_EQ(s->v->CheckFieldWidth(), std::max(whole, 1) <= field.width);
    }
  }
}

// Past the field's decimals the store rounds half to even from the text's own digits, also for
// a number of more digits than a double holds; a wider number is rounded, not cut, and the width
// check then refuses it.
TEST_F(ValidateTest, TheStoreRoundsFromTheNumbersOwnDigits) {
  pFld f = s->F("amount");  // width 10, 2 decimals
  struct Case {
    const char* text;
    const char* written;
    bool fits;
  } cases[] = {
      {"12345678901.555", "12345678901.56", false},  // was 1.23, which fitted
      {"12345678901.5", "12345678901.50", false},   {"1234567890123.5", "1234567890123.50", false},
      {"1234567890.125", "1234567890.12", true},    {"1234567890.135", "1234567890.14", true},
      {"0.1250000000000000000001", "0.13", true},   {"1.2E3", "1200.00", true},
      {"1.5E10", "15000000000.00", false},          {"-9999999999.995", "-10000000000.00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->v->FormatNumber(f, c.text), c.written) << c.text;
    s->v->fld = f;
    s->v->FieldValue = c.text;
    EXPECT_EQ(s->v->CheckFieldWidth(), c.fits) << c.text;
  }
  // A field without decimals: a 16-digit reference fits 20 digits as it is; a fraction does not;
  // a computed value in exponent form is counted by the digits it has.
  f->Width = 20;
  f->Dec = f->CurDec = 0;
  for (auto [text, fits] : {std::pair{"1234567890123456", true},
                            {"1.23456789012346E15", true},
                            {"123456789012345678901", false},
                            {"12.5", false},
                            {"1E19", true},
                            {"1E20", false}}) {
    s->v->fld = f;
    s->v->FieldValue = text;
    EXPECT_EQ(s->v->CheckFieldWidth(), fits) << text;
  }
}

// The import refuses such a rate naming the field, and the record keeps no part of it.
TEST_F(ValidateTest, TheImportWalkRefusesARateWiderThanItsField) {
  for (const char* rate : {"12345678901.555", "12345678901.5", "1234567890123.5"}) {
    s->sdef->ClearList();
    s->Set("custname", 1, "Ann");
    s->Set("item", 1, "I1");
    s->Set("qty", 1, rate);
    EXPECT_FALSE(s->v->RapidFillAndValidate(false)) << rate;
    const std::string shown = s->v->FormatNumber(s->F("qty"), rate);
    EXPECT_EQ(s->v->ErrorStr, "(Rowno.1 qty: Qty Row 1  : value exceeds defined width. Actual Data : " + shown + ") ");
    EXPECT_EQ(s->Get("qty", 1), "0");
  }
}

}  // namespace
}  // namespace qrv
