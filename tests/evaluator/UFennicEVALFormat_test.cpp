/*
 * Checks how the function library turns numbers into text: cut decimals, grouped digits, sign
 * marks, padding, remainders and rounding differences. Most cases are tables of arguments with the
 * exact text expected, so a missing zero or a trailing blank counts as a failure. Only the last
 * test attaches a record source, because the decimals of a rounding difference depend on the field
 * read last.
 */
#include <gtest/gtest.h>

#include "UFennicEVALFixture.h"

namespace qrv {
namespace {

using test::FennicTest;
using test::MemoryStore;

// Extra decimals are cut, not rounded: 1.9999 gives 1.99. Missing ones are filled with zeros up to
// a limit below 25, and 0 leaves the decimals as they are. Millions "t" groups by threes; "f" or
// an empty text groups the last three digits and then pairs, so 1234567 becomes 12,34,567.
TEST_F(FennicTest, FormatValueCutsDecimalsAndGroupsDigits) {
  const struct {
    const char* value;
    int dec;
    const char* commas;
    const char* millions;
    const char* result;
  } cases[] = {
      {"1234567.891", 2, "t", "t", "1,234,567.89"},
      {"1234567.891", 2, "T", "f", "12,34,567.89"},
      {"1234", 3, "f", "t", "1234.000"},
      {"1234.5", 0, "f", "t", "1234.5"},
      {"999", 0, "t", "t", "999"},
      {"-1234", 0, "t", "t", "-1,234"},
      {"-999", 0, "t", "t", "-999"},
      {"123456789", 0, "t", "", "12,34,56,789"},
      {"1.9999", 2, "f", "t", "1.99"},
      {"1.5", 25, "f", "t", "1.5000000000000000000000"},
      {"", 2, "t", "t", ""},
      {"1E20", 2, "f", "t", "1E20.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(eval.FormatValue(c.value, c.dec, c.commas, c.millions), c.result) << c.value;
}

// The minus sign is replaced by a mark: the fifth argument for negative amounts, the sixth for
// positive ones and zero. "br" puts negatives in brackets and leaves positives bare, and with
// empty marks the sign is lost.
TEST_F(FennicTest, FormatAmountMarksTheSign) {
  const struct {
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {{"-1234.5", "2", "t", "t", "Dr", "Cr"}, "1,234.50 Dr"},
      {{"1234.5", "2", "t", "t", "Dr", "Cr"}, "1,234.50 Cr"},
      {{"-1234.5", "2", "t", "t", "br", "Cr"}, "(1,234.50)"},
      {{"1234.5", "2", "t", "t", "br", "Cr"}, "1,234.50"},
      {{"-1234.5", "2", "t", "t", "", ""}, "1,234.50"},
      {{"0", "2", "f", "t", "Dr", "Cr"}, "0.00 Cr"},
      {{"1e20", "2", "f", "t", "", ""}, "1E20.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("formatamount", c.args), c.result) << c.args[0];
}

// The fifth argument is the nature, read without regard to case or blanks around it. For A and E a
// negative amount is marked, for L a positive one; an unknown nature gets no mark. The mark is
// written in lower case, and an empty one still leaves its blank.
TEST_F(FennicTest, FormatAccAmountMarksAmountsAgainstTheNature) {
  const struct {
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {{"-100", "2", "f", "t", "A", "Cr"}, "100.00 cr"},
      {{"100", "2", "f", "t", "L", "br"}, "(100.00)"},
      {{"100", "2", "f", "t", "A", "Cr"}, "100.00"},
      {{"-100", "2", "f", "t", " e ", "BR"}, "(100.00)"},
      {{"-100", "2", "f", "t", "i", "Dr"}, "100.00"},
      {{"100", "2", "f", "t", "x", "Dr"}, "100.00"},
      {{"-100", "2", "f", "t", "a", ""}, "100.00 "},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("formataccamount", c.args), c.result) << c.args[4];
}

TEST_F(FennicTest, PaddingAndSmallNumbers) {
  EXPECT_EQ(Call("leftpad", {"42", "5", "0"}), "00042");
  // Only the first character of the padding text is used. A text that is already long enough is
  // not cut.
  EXPECT_EQ(Call("pad", {"ab", "4", "*x"}), "ab**");
  EXPECT_EQ(Call("leftpad", {"123456", "5", "0"}), "123456");
  EXPECT_EQ(Call("leftpad", {"42", "5", ""}), "42");
  // The remainder takes the sign of the dividend: -7 is -2 * 3 - 1. A zero divisor gives the empty
  // text and one log line.
  EXPECT_EQ(Call("getmod", {"-7", "3"}), "-1");
  EXPECT_EQ(Call("getmod", {"7", "0"}), "");
  EXPECT_EQ(LogLines().size(), 1u);
  // Cut towards zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(Call("getinteger", {"-2.7"}), "-2");
  EXPECT_EQ(Call("getinteger", {"2.7"}), "2");
}

TEST_F(FennicTest, GetRoundOffOfTheFlaggedRows) {
  MemoryStore store;
  store.fields["amount"] = TRecordField{"n", 12, 2};
  store.fields["flag"] = TRecordField{"c", 1, 0};
  const char* amounts[] = {"4.25", "9.00", "3.25"};
  const char* flags[] = {"t", "f", "T"};
  for (int r = 1; r <= 3; ++r) {
    store.Add("amount", "n", r, amounts[r - 1]);
    store.Add("flag", "c", r, flags[r - 1]);
  }
  eval.SetStoreData(&store);
  // Rows 1 and 3: 7.5 rounds to 8; the amount field (2 decimals) was read last.
  EXPECT_EQ(Call("getroundoff", {"amount", "flag", "0", "100"}), "0.50");
  // The third argument picks one row, and 0 takes all flagged ones. Row 1 alone is 4.25, which
  // rounds to 4, a difference of -0.25.
  EXPECT_EQ(Call("getroundoff", {"amount", "flag", "1", "100"}), "-0.25");
  // With the last row unflagged the flag field (width 1, no decimals) was read last.
  store.Find("flag", 3)->value = "f";
  store.Find("flag", 2)->value = "t";
  store.Find("amount", 2)->value = "3.25";
  // Rows 1 and 2 again add up to 7.5. The difference of 0.5 is now written without decimals and
  // becomes 1.
  EXPECT_EQ(Call("getroundoff", {"amount", "flag", "0", "100"}), "1");
  // Without a field read from a source the general number text is given.
  eval.SetStoreData(nullptr);
  EXPECT_EQ(Call("getroundoff", {"amount", "flag", "0", "100"}), "0");
}

}  // namespace
}  // namespace qrv
