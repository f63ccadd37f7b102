// Amounts in words, compared blank by blank.
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include "evaluator/UParseLibrary.h"

namespace qrv {
namespace {

std::string Pieces(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

class WordsTest : public ::testing::Test {
 protected:
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval.Evaluate(expr)) << expr << ": " << eval.ErrorMsg;
    return eval.Value;
  }
  test::SessionOnlyProvider provider;
  TEVAL eval{&provider};
};

TEST_F(WordsTest, IndianSpeller) {
  struct Case {
    const char* digits;
    std::string words;
  } cases[] = {
      {"105", Pieces({"One ", "Hundred ", " and ", "Five "})},
      {"250000", Pieces({"Two ", "Lakh", "s ", "Fifty ", "Thousand "})},
      {"123456789", Pieces({"Twelve ", "Crore", "s ", "Thirty ", "Four ", "Lakh", "s ", "Fifty ", "Six ",
                            "Thousand ", "Seven ", "Hundred ", " and ", "Eighty ", "Nine "})},
      {"1005", Pieces({"One ", "Thousand ", "Five "})},
      {"2100000", Pieces({"Twenty ", "One ", "Lakh", "s "})},
      {"100000", Pieces({"One ", "Lakh", " "})},
      {"10000000", Pieces({"One ", "Crore", " "})},
      {"1234567", Pieces({"Twelve ", "Lakh", "s ", "Thirty ", "Four ", "Thousand ", "Five ", "Hundred ",
                          " and ", "Sixty ", "Seven "})},
      {"19", "Nineteen "},
      // Beyond nine digits the crores are counted as a number of their own.
      {"1234567890", Pieces({"One ", "Hundred ", " and ", "Twenty ", "Three ", "Crore", "s ", "Forty ", "Five ",
                             "Lakh", "s ", "Sixty ", "Seven ", "Thousand ", "Eight ", "Hundred ", " and ",
                             "Ninety "})},
      {"20", "Twenty "},
      {"0", ""},
      {"000", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse::NumberToWords(c.digits, false), c.words) << c.digits;
  // With the international setting the hundreds are not followed by " and ".
  EXPECT_EQ(parse::NumberToWords("105", true), Pieces({"One ", "Hundred ", "Five "}));
}

TEST_F(WordsTest, InternationalSpeller) {
  EXPECT_EQ(parse::NumberToWordsMillions("2500000", true),
            Pieces({"   ", "Two ", " ", "Million", "s", " ", "Five ", "Hundred ", " ", "Thousand", " ", " "}));
  EXPECT_EQ(parse::NumberToWordsMillions("0", true), " ");
  // Thousand never takes a plural; Billion does for any value but 1.
  EXPECT_EQ(parse::NumberToWordsMillions("1000000000", true), Pieces({"  ", "One ", " ", "Billion", " ", " "}));
  EXPECT_EQ(parse::NumberToWordsMillions("3000", true),
            Pieces({"    ", "Three ", " ", "Thousand", " ", " "}));
}

TEST_F(WordsTest, AmtWord) {
  EXPECT_EQ(Eval("amtword(10.05)"), Pieces({"Rupees", " ", "Ten ", " and ", "Paise", " ", "Five ", " only"}));
  EXPECT_EQ(Eval("amtword(0.75)"), Pieces({"Paise ", "Seventy ", "Five ", " only"}));
  // 10.999 is written 11.00: no paise, while the integer part is the truncated 10.
  EXPECT_EQ(Eval("amtword(10.999)"), Pieces({"Rupees", " ", "Ten ", " only"}));
  EXPECT_EQ(Eval("amtword(0)"), "");
  EXPECT_EQ(eval.ExpressionType, 'c');
  provider.gf().Millions = true;
  EXPECT_EQ(Eval("amtword(0)"), Pieces({"Rupees", "   ", "only"}));
  EXPECT_EQ(Eval("amtword(105)"), Pieces({"Rupees", " ", "     ", "One ", "Hundred ", "Five ", " only"}));
}

TEST_F(WordsTest, CurrAmtWord) {
  EXPECT_EQ(Eval("curramtword(1234567.891, {Rupees}, {Paise}, {f}, 2)"),
            Pieces({"Rupees", " ", "Twelve ", "Lakh", "s ", "Thirty ", "Four ", "Thousand ", "Five ",
                    "Hundred ", " and ", "Sixty ", "Seven", " and ", "Paise", " ", "Eighty ", "Nine", " only"}));
  EXPECT_EQ(Eval("curramtword(0, {Rupees}, {Paise}, {f}, 2)"), "");
  EXPECT_EQ(Eval("curramtword(0.5, {Dollars}, {Cents}, {f}, 2)"), "Cents Fifty only");
  EXPECT_EQ(Eval("curramtword(7, {Dollars}, {Cents}, {f}, 0)"), "Dollars Seven only");
  // MRep on, Millions off: international groups, " and " kept after hundreds inside a group.
  EXPECT_EQ(Eval("curramtword(2105000, {Dollars}, {Cents}, {True}, 2)"),
            "Dollars Two  Millions One Hundred  and Five  Thousand only");
  provider.gf().Millions = true;
  EXPECT_EQ(Eval("curramtword(2105000, {Dollars}, {Cents}, {f}, 2)"),
            "Dollars Two  Millions One Hundred Five  Thousand only");
}

// An amount is spelled from its own digits: 2^53 + 1 has no double of its own (the nearest is
// 2^53, whose words these were), in either grouping, and its paise are rounded from its text.
TEST_F(WordsTest, AnAmountOfMoreDigitsThanADoubleHoldsIsSpelledAsWritten) {
  EXPECT_EQ(Eval("amtword({9007199254740993.125})"),
            "Rupees Ninety Crores Seven Lakhs Nineteen Thousand Nine Hundred  and Twenty Five Crores Forty Seven Lakhs "
            "Forty Thousand Nine Hundred  and Ninety Three  and Paise Thirteen  only");
  // A half paisa rounds away from zero from the text (the binary 1.005 lies below it).
  EXPECT_EQ(Eval("amtword(1.005)"), "Rupees One  and Paise One  only");
  provider.gf().Millions = true;
  EXPECT_EQ(Eval("curramtword({9007199254740993}, {Dollars}, {Cents}, {f}, 0)"),
            "Dollars Nine Thousand Seven  Trillions One Hundred Ninety Nine  Billions Two Hundred Fifty Four  Millions "
            "Seven Hundred Forty  Thousand  Nine Hundred Ninety Three only");
}

TEST_F(WordsTest, Failures) {
  EXPECT_FALSE(eval.Evaluate("curramtword(5, {Rupees}, {Paise}, , 2)"));
  EXPECT_FALSE(eval.Evaluate("amtword({abc})"));
  EXPECT_FALSE(eval.Evaluate("amtword({-5})"));
}

}  // namespace
}  // namespace qrv
