/*
 * Checks TGeneralFunctions without a server: text and list helpers, number and date conversion,
 * keys, names, the error log, local properties, recorded variables and grids. Many tests run a
 * table of inputs and wanted results through one function. Methods that depend on the session read
 * its settings, flags and clock from the context, so a test sets those members first and then
 * calls; static helpers need no context. Two fixtures add what a plain test lacks: a clock the
 * test can set, for the keys, and a folder for the error log.
 */
#include "session/uGeneralFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <unistd.h>

#include "platform/uErrors.h"
#include "session/uLocalProps.h"

namespace qrv {
namespace {

// ---- lists and text -------------------------------------------------------------------------

struct NthCase {
  std::string src;
  // Counted from 1; 0 and positions behind the last item read as empty.
  int pos;
  std::string sep;  // "" = the comma form
  bool asChar;
  std::string want;
};

TEST(GetNthString, ItemsByPosition) {
  const NthCase cases[] = {
      {"a,b,,c", 1, "", false, "a"},
      {"a,b,,c", 2, "", false, "b"},
      {"a,b,,c", 3, "", false, ""},   // an empty item reads as empty
      {"a,b,,c", 4, "", false, "c"},  // and the list goes on behind it
      {"a,b,,c", 5, "", false, ""},
      {"abc", 1, "", false, "abc"},
      {"abc", 0, "", false, ""},
      {"", 1, "", false, ""},
      {" a , b", 2, "", false, " b"},  // no trimming
      {"a~b", 2, "~", true, "b"},
      {"x y z", 3, " ", true, "z"},
      {"a::b::c", 2, "::", false, "b"},
      {"a::b::c", 3, "::", false, "c"},
      {"a:::b", 2, "::", false, ":b"},  // the scan resumes behind each match
      {"a:b", 2, ":", false, "b"},     // one character behaves as the char form
      {"a::b", 4, "::", false, ""},
  };
  // The three overloads share one table: an empty sep selects the comma form, asChar the char
  // form, the rest the string form.
  for (const auto& c : cases) {
    std::string got;
    if (c.sep.empty())
      got = TGeneralFunctions::GetNthString(c.src, c.pos);
    else if (c.asChar)
      got = TGeneralFunctions::GetNthString(c.src, c.pos, c.sep[0]);
    else
      got = TGeneralFunctions::GetNthString(c.src, c.pos, c.sep);
    EXPECT_EQ(got, c.want) << "GetNthString(\"" << c.src << "\", " << c.pos << ", \"" << c.sep << "\")";
  }
}

// Text put in is not searched again. For aaa with aa to a, the hit at 0 gives a, the scan goes on
// at the last a, and the result is aa, not a. With rescanning, ab to abab would have no end. An
// empty search text changes nothing, and case counts.
TEST(FindAndReplace, LeftToRightWithoutRescanning) {
  const struct {
    std::string s, find, repl, want;
  } cases[] = {
      {"aaa", "aa", "a", "aa"},
      {"abc", "x", "y", "abc"},
      {"a.b.c", ".", "", "abc"},
      {"abab", "ab", "abab", "abababab"},
      {"ABC", "b", "x", "ABC"},
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TGeneralFunctions::FindAndReplace(c.s, c.find, c.repl), c.want) << c.s << " / " << c.find;
}

// The whole result is held to the limit, the text after the last hit with it; a result of
// exactly the limit is made.
TEST(FindAndReplace, TheWholeResultIsHeldToTheLimit) {
  // 67108864 bytes, as the message below spells out. The sources are built from it so that a
  // single byte decides: limit + 1 fails, limit passes.
  const size_t limit = TGeneralFunctions::kMaxBuiltText;
  const struct {
    std::string s;
    bool refused;
  } cases[] = {
      {"a" + std::string(limit, 'b'), true},       // one hit, then a tail that passes the limit
      {"a" + std::string(limit - 1, 'b'), false},  // the limit exactly
      {std::string(limit - 1, 'b') + "aa", true},  // the last hit passes it
  };
  for (const auto& c : cases) {
    try {
      const std::string out = TGeneralFunctions::FindAndReplace(c.s, "a", "c");
      EXPECT_FALSE(c.refused) << out.size();
      EXPECT_EQ(out.size(), limit);
    } catch (const EEvalLimit& e) {
      EXPECT_TRUE(c.refused) << c.s.size();
      EXPECT_STREQ(e.what(), "findandreplace makes a text of at most 67108864 bytes");
      EXPECT_EQ(e.Value(), limit);
    }
  }
}

// The pad family and the decimals of the functions fail with one typed limit naming the caller.
TEST(Pad, TheWidthAndTheDecimalsAreTypedLimitsNamingTheFunction) {
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[] { TGeneralFunctions::Pad("x", 1000001, '*'); }, "pad pads to at most 1000000 characters"},
      {[] { TGeneralFunctions::LeftPad("x", 1000001, '*'); }, "leftpad pads to at most 1000000 characters"},
      {[] { TGeneralFunctions gf; gf.MakeFormatString(2000000, 2); }, "A format pads to at most 1000000 characters"},
      {[] { TGeneralFunctions gf; gf.MakeFormatString(10, 101); }, "A format takes at most 100 decimals"},
      {[] { TGeneralFunctions gf; gf.FormatValue("1", 101); }, "A number takes at most 100 decimals"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached when the call came back without an error, which the try block alone would let
      // pass.
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const EEvalLimit& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  EXPECT_EQ(TGeneralFunctions::Pad("x", 1000000, '*').size(), 1000000u);
}

// Pad fills on the right and LeftPad on the left. A value that already has the length or more
// comes back whole, so the result can be longer than asked: 1234 for length 3.
TEST(Pad, FillsUpToLengthAndNeverCuts) {
  EXPECT_EQ(TGeneralFunctions::LeftPad("7", 3, '0'), "007");
  EXPECT_EQ(TGeneralFunctions::LeftPad("1234", 3, '0'), "1234");
  EXPECT_EQ(TGeneralFunctions::Pad("ab", 4, ' '), "ab  ");
  EXPECT_EQ(TGeneralFunctions::Pad("abcd", 2, ' '), "abcd");
  EXPECT_EQ(TGeneralFunctions::LeftPad("", 2, 'x'), "xx");
  // characters, not bytes
  EXPECT_EQ(TGeneralFunctions::LeftPad("\xC3\xA9", 3, 'x'), "xx\xC3\xA9");
}

TEST(Separators, RemoveAndInsert) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.RemoveCommas("1,234,567.50"), "1234567.50");
  EXPECT_EQ(gf.RemoveSeparator(",,"), "");

  // Millions picks the grouping of the whole part: threes throughout, or three digits at the end
  // and pairs before them, so 12345678 becomes 12,345,678 or 1,23,45,678. Separators already there
  // are dropped first (1,23,4567 becomes 1,234,567), outer blanks go, and the sign and the
  // fraction take no separator.
  const struct {
    std::string value;
    bool millions;
    std::string want;
  } cases[] = {
      {"1234567", true, "1,234,567"},
      {"1234567", false, "12,34,567"},
      {"12345678", true, "12,345,678"},
      {"12345678", false, "1,23,45,678"},
      {"1234", false, "1,234"},
      {"-1234.50", true, "-1,234.50"},
      {"-1234.50", false, "-1,234.50"},
      {"123", false, "123"},
      {"-123.4567", true, "-123.4567"},
      {" 1,234 ", true, "1,234"},
      {"1,23,4567.123456", true, "1,234,567.123456"},
      {".5", true, ".5"},
  };
  for (const auto& c : cases) {
    gf.Millions = c.millions;
    EXPECT_EQ(gf.InsertCommas(c.value), c.want) << c.value << " Millions=" << c.millions;
    EXPECT_EQ(gf.InsertSeparator(c.value), c.want) << c.value;
  }
}

TEST(Separators, FollowTheSessionSettings) {
  FormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  // The input is read by these settings too: in 1.234,5 the dot is dropped as a thousand separator
  // and the comma is the decimal one, which gives 1234.5.
  TGeneralFunctions gf(fs);
  gf.Millions = true;
  EXPECT_EQ(gf.InsertCommas("1234567,89"), "1.234.567,89");
  EXPECT_EQ(gf.RemoveCommas("1.234.567,89"), "1234567,89");
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1.234,5"), 1234.5);
  EXPECT_EQ(gf.FormatValue("5", 2), "5,00");
  EXPECT_EQ(gf.MakeFormatString(6, 2), "##0,00");
}

// Digits past declen are cut, so 5.678 at 2 gives 5.67 and not 5.68; missing ones are filled with
// zeros. An empty value stays empty, and 0 decimals means leave as is, not strip: 5.678 stays
// 5.678.
TEST(FormatValue, ZeroFillOrCutNeverRound) {
  TGeneralFunctions gf;
  const struct {
    std::string value;
    int declen;
    std::string want;
  } cases[] = {
      {"5.678", 2, "5.67"},
      {"", 2, ""},
      {"5", 0, "5"},
      {"5.678", 0, "5.678"},
      {"5.6", 3, "5.600"},
      {"5.", 2, "5.00"},
      {"5", 3, "5.000"},
      // a value without a separator gets at least two zeros
      {"5", 1, "5.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(gf.FormatValue(c.value, c.declen), c.want) << c.value << "," << c.declen;
}

// The width counts the point and the decimals: 10 and 2 give seven places, a point and two zeros.
// The place before the point is a 0 even when the width is too small, so 3 and 2 give four
// characters. Without decimals all places are #.
TEST(MakeFormatString, WidthAndDecimals) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.MakeFormatString(10, 2), "######0.00");
  EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
  EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
}

TEST(TextHelpers, SmallOnes) {
  EXPECT_EQ(TGeneralFunctions::Bool2Str(true), "t");
  EXPECT_EQ(TGeneralFunctions::Bool2Str(false), "f");
  EXPECT_EQ(TGeneralFunctions::RemoveExtraSpaces("  a   b  c "), "a b c");
  // Quotes inside an item are doubled, as an SQL literal needs: b'c becomes 'b''c'. An empty list
  // gives an empty text, not a pair of quotes.
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("a,b'c", ","), "'a','b''c'");
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("x~~y", "~~"), "'x','y'");
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("", ","), "");
  EXPECT_EQ(TGeneralFunctions::CountNumberOfComma("a,b,,c"), 3);
  EXPECT_EQ(TGeneralFunctions::CountNumberOfComma(""), 0);
  EXPECT_EQ(TGeneralFunctions::DoubleQuotedStr("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(TGeneralFunctions::DoubleQuotedStr(""), "\"\"");
  // Positions count from 1, so the second backslash is at 4, and 0 is free to mean not found.
  EXPECT_EQ(TGeneralFunctions::PosOfLastSeperator("a\\b\\c", '\\'), 4);
  EXPECT_EQ(TGeneralFunctions::PosOfLastSeperator("abc", 'x'), 0);
}

// The mask has to cover the whole value: a*b fails on acbd because of the d. A * may take nothing,
// a ? needs one character. On banana the second * of *a*a must give up its first, short match and
// stretch to the last a.
TEST(CheckMatch, WildcardsIgnoringCase) {
  const struct {
    std::string mask, value;
    bool want;
  } cases[] = {
      {"a?c*", "ABCdef", true},  {"*.txt", "file.TXT", true}, {"[a-c]x", "Bx", true},
      {"[!a-c]x", "bx", false},  {"[!a-c]x", "dx", true},     {"a*b", "ab", true},
      {"a*b", "acbd", false},    {"*", "", true},             {"?", "", false},
      {"a[xy]", "az", false},    {"*a*a", "banana", true},    {"abc", "abcd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TGeneralFunctions::CheckMatch(c.mask, c.value), c.want) << c.mask << " ~ " << c.value;
}

// The answer is the text T or F. For type d or D a date mask without digits is empty too, but the
// mask is built with the session's separator: two blanks, separator, two blanks, separator, four
// blanks.
TEST(IsEmptyValue, BlankNullAndEmptyDateMask) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.IsEmptyValue("  ", "c"), "T");
  EXPECT_EQ(gf.IsEmptyValue("NULL", "n"), "T");
  EXPECT_EQ(gf.IsEmptyValue("  /  /    ", "d"), "T");
  EXPECT_EQ(gf.IsEmptyValue("  /  /    ", "D"), "T");
  EXPECT_EQ(gf.IsEmptyValue("  /  /    ", "c"), "F");
  EXPECT_EQ(gf.IsEmptyValue("0", "n"), "F");
  FormatSettings dash;
  dash.DateSeparator = '-';
  TGeneralFunctions gf2(dash);
  EXPECT_EQ(gf2.IsEmptyValue("  -  -    ", "d"), "T");
  EXPECT_EQ(gf2.IsEmptyValue("  /  /    ", "d"), "F");
}

// Both accept an empty text, so a caller that needs a character has to test for that itself. Outer
// blanks are overlooked by IsAlphaNumeric but not by Isnumeral. The underscore counts as
// alphanumeric, while the accented letter of two bytes does not.
TEST(CharacterTests, AlphaNumericAndNumeral) {
  EXPECT_TRUE(TGeneralFunctions::IsAlphaNumeric("  ab_9 "));
  EXPECT_FALSE(TGeneralFunctions::IsAlphaNumeric("a-b"));
  EXPECT_TRUE(TGeneralFunctions::IsAlphaNumeric(""));
  EXPECT_FALSE(TGeneralFunctions::IsAlphaNumeric("\xC3\xA9"));
  EXPECT_TRUE(TGeneralFunctions::Isnumeral("0123"));
  EXPECT_TRUE(TGeneralFunctions::Isnumeral(""));
  EXPECT_FALSE(TGeneralFunctions::Isnumeral("12.5"));
  EXPECT_FALSE(TGeneralFunctions::Isnumeral(" 1"));
}

TEST(SubTotalColour, BetweenMarkersIgnoringCase) {
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("xx [TC clRed TC] yy"), "clRed");
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("[tc  clBlue tc]"), "clBlue");
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("plain"), "clMaroon");
  EXPECT_EQ(TGeneralFunctions::SubTotalColour(""), "clMaroon");
}

// The lowest byte is red and the highest blue, the reverse of the HTML order: 0x123456 is blue 12,
// green 34, red 56 and reads #563412.
TEST(ColorToHtml, RedGreenBlueLowerHex) {
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0x0000FF), "#ff0000");
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0xFF0000), "#0000ff");
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0x123456), "#563412");
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0), "#000000");
}

TEST(GetDataType, WordPerFieldKind) {
  const struct {
    FieldKind kind;
    const char* want;
  } cases[] = {
      {FieldKind::String, "Character"},   {FieldKind::FixedChar, "Character"},
      {FieldKind::WideString, "Character"}, {FieldKind::SmallInt, "Numeric"},
      {FieldKind::LargeInt, "Numeric"},   {FieldKind::FmtBCD, "Numeric"},
      {FieldKind::VarBytes, "Numeric"},   {FieldKind::AutoInc, "Numeric"},
      {FieldKind::Date, "Date"},          {FieldKind::TimeStamp, "Date"},
      {FieldKind::Memo, "Text"},          {FieldKind::OraClob, "Text"},
      {FieldKind::WideMemo, "Text"},      {FieldKind::Blob, "Image"},
      {FieldKind::OraBlob, "Image"},      {FieldKind::Unknown, "Unknown"},
      {FieldKind::Guid, "Unknown"},       {FieldKind::Variant, "Unknown"},
      {FieldKind::Boolean, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TGeneralFunctions::GetDataType(c.kind), c.want) << FieldKindName(c.kind);
}

// GetWFInt is no exact inverse of GetWFString: it ignores case, takes both reject and rejected as
// 5, and answers -2 for a word it does not know. Blanks are not trimmed, so a leading one makes
// the word unknown. Codes without a word give an empty text.
TEST(Workflow, StatusWordsAndCodes) {
  const struct {
    int code;
    const char* word;
  } words[] = {{0, "Created"}, {1, "Approved"}, {2, "Review"}, {3, "Return"},
               {4, "Approve"}, {5, "Rejected"}, {9, "Orphan"}, {6, ""}, {-1, ""}};
  for (const auto& w : words) EXPECT_EQ(TGeneralFunctions::GetWFString(w.code), w.word) << w.code;
  EXPECT_EQ(TGeneralFunctions::GetWFInt("APPROVED"), 1);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("created"), 0);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("REJECT"), 5);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("Rejected"), 5);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("review"), 2);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("approve"), 4);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("Return"), 3);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("orphan"), 9);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("x"), -2);
  EXPECT_EQ(TGeneralFunctions::GetWFInt(" approved"), -2);
}

// ---- numbers -------------------------------------------------------------------------------

TEST(Conversions, BlankIsZeroInvalidRaises) {
  TGeneralFunctions gf;
  // Blanks mean zero, but text that is no number raises, and so does 1.5 for a whole number
  // instead of being cut to 1. Thousand separators are dropped first.
  EXPECT_EQ(gf.strtointz("   "), 0);
  EXPECT_EQ(gf.strtointz(""), 0);
  EXPECT_EQ(gf.strtointz("1,234"), 1234);
  EXPECT_EQ(gf.strtointz("-12"), -12);
  EXPECT_THROW(gf.strtointz("abc"), EConvertError);
  EXPECT_THROW(gf.strtointz("1.5"), EConvertError);
  EXPECT_DOUBLE_EQ(gf.strtofloatz("1,234.5"), 1234.5);
  EXPECT_DOUBLE_EQ(gf.strtofloatz("  "), 0);
  EXPECT_DOUBLE_EQ(gf.strtofloatz("-0.25"), -0.25);
  EXPECT_THROW(gf.strtofloatz("a"), EConvertError);
}

// Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, 0.125 to 0.12, 0.135 to 0.14. What lies
// past the half goes up as usual, 1.2351 to 1.24.
TEST(RoundEx, HalfToEven) {
  const struct {
    double in;
    int places;
    double want;
  } cases[] = {
      {2.5, 0, 2},     {3.5, 0, 4},     {-2.5, 0, -2},   {0.125, 2, 0.12}, {0.135, 2, 0.14},
      {1.2351, 2, 1.24}, {1.2, 2, 1.2}, {0, 2, 0},       {2.45, 1, 2.4},   {9.995, 2, 10},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(TGeneralFunctions::RoundEx(c.in, c.places), c.want) << c.in << "," << c.places;
}

// Positive halves go up, but negative values are cut toward zero whatever follows: -2.679 gives
// -2.67 although -2.68 is nearer, and -1.5 gives -1. So PRound is not symmetric around zero and
// cannot stand in for RoundEx.
TEST(PRound, DecimalHalfUpAndNegativeTowardZero) {
  const struct {
    double in;
    int d;
    double want;
  } cases[] = {
      {1.235, 2, 1.24},  {-1.235, 2, -1.23}, {1.2, 2, 1.2},   {0, 2, 0},
      {1.005, 2, 1.01},  // decimal arithmetic: the binary value lies just below 1.005
      {2.675, 2, 2.68},  {-2.679, 2, -2.67}, {9.995, 2, 10},  {1.5, 0, 2},
      {-1.5, 0, -1},     {123.4, 3, 123.4},  {-0.001, 2, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TGeneralFunctions::PRound(c.in, c.d), c.want) << c.in << "," << c.d;
  // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign is tested apart; a negative zero
  // could be printed as -0.
  EXPECT_FALSE(std::signbit(TGeneralFunctions::PRound(-0.001, 2)));
  EXPECT_FALSE(std::signbit(TGeneralFunctions::RoundEx(-0.001, 2)));
}

// The first four parts become one number, with two digits for each part after the first: 10.3 is
// 10 03 00 00. Missing parts count as 0 and a fifth is ignored. So versions compare as numbers:
// 3.2 (3020000) lies below 10.3, which as text would sort the other way. A part with a letter or
// blank raises.
TEST(GetNumericVerNo, FourPartsOfTwoDigits) {
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("10.3"), 10030000);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("3.2"), 3020000);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("10.2.0.0"), 10020000);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("1.2.3.4.5"), 1020304);
  EXPECT_DOUBLE_EQ(TGeneralFunctions::GetNumericVerNo("123.4"), 123040000);  // a longer part stays whole
  EXPECT_THROW(TGeneralFunctions::GetNumericVerNo("x"), EConvertError);
  EXPECT_THROW(TGeneralFunctions::GetNumericVerNo("10.3a"), EConvertError);
  EXPECT_THROW(TGeneralFunctions::GetNumericVerNo("10. 3"), EConvertError);
}

// ---- dates ---------------------------------------------------------------------------------

TEST(ConvertToDBDateTime, LayoutPerEngine) {
  TGeneralFunctions gf;
  const TDateTime midnight = EncodeDate(2024, 12, 31);
  // A TDateTime is a count of days with the time of day as its fraction, so date and time are
  // simply added.
  const TDateTime afternoon = midnight + EncodeTime(13, 5, 9);
  const struct {
    std::string db;
    std::string atMidnight, withTime;
  } cases[] = {
      {"oracle", "31/12/2024 00:00:00", "31/12/2024 13:05:09"},
      {"ms sql", "12/31/2024", "12/31/2024 13:05:09"},
      {"mysql", "2024-12-31", "2024-12-31 13:05:09"},
      // year first, as the mariadb date template reads it
      {"mariadb", "2024-12-31", "2024-12-31 13:05:09"},
      {"postgre", "31/12/2024 00:00:00", "31/12/2024 13:05:09"},
      {"access", "31/12/2024 00:00:00", "31/12/2024 13:05:09"},
      {"MySQL", "31/12/2024 00:00:00", "31/12/2024 13:05:09"},  // compared exactly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gf.ConvertToDBDateTime(c.db, midnight), c.atMidnight) << c.db;
    EXPECT_EQ(gf.ConvertToDBDateTime(c.db, afternoon), c.withTime) << c.db;
  }
  // the session's own date separator does not change the engine's layout
  FormatSettings dash;
  dash.DateSeparator = '-';
  TGeneralFunctions gf2(dash);
  EXPECT_EQ(gf2.ConvertToDBDateTime("oracle", afternoon), "31/12/2024 13:05:09");
}

TEST(ConvertDateTime, SqlExpressionPerEngine) {
  TGeneralFunctions gf;
  // Day 4 and month 3 could each be taken for the other, so a swapped order shows in the text.
  const TDateTime dt = EncodeDate(2024, 3, 4) + EncodeTime(13, 5, 9);
  EXPECT_EQ(gf.ConvertDateTime("oracle", dt), "to_date('04/03/2024 13:05:09','dd/mm/yyyy hh24:mi:ss')");
  EXPECT_EQ(gf.ConvertDateTime("ms sql", dt),
            "CONVERT(DATETIME, '03/04/2024', 101) + CONVERT(DATETIME, '13:05:09', 108)");
  EXPECT_EQ(gf.ConvertDateTime("mysql", dt), "'2024-03-04 13:05:09'");
  EXPECT_EQ(gf.ConvertDateTime("mariadb", dt), "'2024-03-04 13:05:09'");
  EXPECT_EQ(gf.ConvertDateTime("postgre", dt), "'04/03/2024 13:05:09'");
}

// The date order comes from the engine: 03/04/2024 is 4 March for ms sql, while oracle writes that
// day as 04/03/2024. A time, fraction or zone behind the date is dropped. Text that is no date, 30
// February included, comes back unchanged and raises nothing.
TEST(ToShortDateFormat, EngineTextToLocalDate) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.ToShortDateFormat("postgre", "2024-03-04"), "04/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("postgre", "2024-03-04 10:11:12.5+01"), "04/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("ms sql", "2024-03-04T10:11:12"), "04/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("ms sql", "03/04/2024"), "04/03/2024");  // month first
  EXPECT_EQ(gf.ToShortDateFormat("MS SQL", "03/04/2024"), "04/03/2024");  // the type as stored
  EXPECT_EQ(gf.ToShortDateFormat("oracle", "04/03/2024 10:11:12"), "04/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("postgre", "garbage"), "garbage");
  EXPECT_EQ(gf.ToShortDateFormat("postgre", "2024-02-30"), "2024-02-30");
  FormatSettings us;
  us.ShortDateFormat = "mm/dd/yyyy";
  us.DateSeparator = '.';
  TGeneralFunctions gf2(us);
  EXPECT_EQ(gf2.ToShortDateFormat("postgre", "2024-03-04"), "03.04.2024");
  // a value of any length is returned as it stands, also one of spaces and digits that a
  // pattern would follow character by character
  const std::string padded = std::string(100000, ' ') + "2024-03-04" + std::string(100000, ' ');
  EXPECT_EQ(gf.ToShortDateFormat("postgre", padded), padded);
  const std::string fraction = "2024-03-04 10:11:12." + std::string(100000, '5');
  EXPECT_EQ(gf.ToShortDateFormat("postgre", fraction), fraction);
}

TEST(Dates, DummyDateAndDayNames) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.DummyDate(), "01/01/1900");
  FormatSettings dash;
  dash.DateSeparator = '-';
  gf.SetFormatSettings(dash);
  EXPECT_EQ(gf.DummyDate(), "01-01-1900");
  EXPECT_EQ(gf.GetDayOf(EncodeDate(2024, 1, 7)), "Sun");
  // The fraction 0.75 is 18:00 of the same day and must not move the weekday.
  EXPECT_EQ(gf.GetDayOf(EncodeDate(2024, 1, 10) + 0.75), "Wed");
  EXPECT_EQ(gf.GetDayOf(0), "Sat");  // 1899-12-30
  // Day -6, before day zero: a plain remainder by 7 is negative here, so the weekday needs care
  // with negative counts.
  EXPECT_EQ(gf.GetDayOf(EncodeDate(1899, 12, 24)), "Sun");
}

// ---- keys and counters ---------------------------------------------------------------------

class KeysTest : public ::testing::Test {
 protected:
  // The clock reads the now member, so a test sets the time with At instead of waiting. Session 12
  // and site 3 in a width of 2 appear in the keys as 0012 and 03.
  void SetUp() override {
    gf.SetClock([this] { return now; });
    gf.SesCount = 12;
    gf.SiteNo = 3;
    gf.LenMaxSiteNo = 2;
  }
  void At(int h, int n, int s, int ms = 0) { now = EncodeDate(2024, 1, 2) + EncodeTime(h, n, s, ms); }

  TGeneralFunctions gf;
  TDateTime now = 0;
};

// A key is joined from 14 digits of time, a counter of 4, the session in 4 and the site number;
// the literals are split at these joints. 100 and 600 ms lie in the same second, so the counter
// goes on to 2 instead of starting again.
TEST_F(KeysTest, NowStringCountsWithinOneSecondAndRestartsAfter) {
  At(3, 4, 5, 100);
  EXPECT_EQ(gf.NowString(), "20240102030405" "0001" "0012" "03");
  At(3, 4, 5, 600);
  EXPECT_EQ(gf.NowString(), "20240102030405" "0002" "0012" "03");
  EXPECT_EQ(gf.NowString(), "20240102030405" "0003" "0012" "03");
  At(3, 4, 6);
  EXPECT_EQ(gf.NowString(), "20240102030406" "0001" "0012" "03");
  At(3, 4, 5);  // the clock went back: the time text differs from the last one
  EXPECT_EQ(gf.NowString(), "20240102030405" "0001" "0012" "03");
}

TEST_F(KeysTest, NowStringWithPriorityLayout) {
  At(23, 59, 58);
  // The priority sits between session and site, filled with zeros to three digits; a longer one
  // such as 1234 is kept whole, which makes the key one character longer.
  EXPECT_EQ(gf.NowStringWithPriority("5"), "20240102235958" "0001" "0012" "005" "03");
  // one counter for both keys, so keys of one second never repeat
  EXPECT_EQ(gf.NowString(), "20240102235958" "0002" "0012" "03");
  EXPECT_EQ(gf.NowStringWithPriority("1234"), "20240102235958" "0003" "0012" "1234" "03");
}

TEST_F(KeysTest, SiteNumberPaddedToItsLength) {
  gf.SiteNo = 7;
  gf.LenMaxSiteNo = 3;
  gf.SesCount = 1;
  At(0, 0, 0);
  EXPECT_EQ(gf.NowString(), "20240102000000" "0001" "0001" "007");
}

TEST_F(KeysTest, GetNumberAndSessionGenId) {
  gf.SesCount = 7;
  EXPECT_EQ(gf.GetNumber(), "00700001");
  EXPECT_EQ(gf.GetNumber(), "00700002");
  EXPECT_EQ(gf.GlobalSerialNo, 2);

  gf.SesCount = 12;
  // The value is 12 * 100000000 + 1, not raised by the 5 passed in. It starts at 1 although
  // GetNumber was called twice before, so the two do not share a counter.
  EXPECT_DOUBLE_EQ(gf.Gen_id("ignored", 5), 1200000001);
  std::set<double> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(gf.Gen_id());
  EXPECT_EQ(seen.size(), 10000u);
  EXPECT_EQ(seen.count(1200000001), 0u);
}

// ---- names ---------------------------------------------------------------------------------

TEST(Names, SystemAppAndDefaultFieldNames) {
  EXPECT_TRUE(TGeneralFunctions::IsSysVar("UserName"));
  EXPECT_TRUE(TGeneralFunctions::IsSysVar("qrv_service"));
  EXPECT_TRUE(TGeneralFunctions::IsSysVar("_MainCurr"));
  EXPECT_FALSE(TGeneralFunctions::IsSysVar("user"));

  TGeneralFunctions gf;
  // While AppVars holds no list, any name passes. With a list, the part before the = is compared,
  // and an entry with an empty value still counts.
  EXPECT_TRUE(gf.IsAppVar("anything"));  // no list loaded
  gf.AppVars = std::vector<std::string>{"alpha=1", "Beta=2", "empty="};
  EXPECT_TRUE(gf.IsAppVar("alpha"));
  EXPECT_TRUE(gf.IsAppVar("Beta"));
  EXPECT_TRUE(gf.IsAppVar("empty"));
  EXPECT_FALSE(gf.IsAppVar("beta"));  // exact match
  EXPECT_FALSE(gf.IsAppVar("gamma"));

  EXPECT_TRUE(TGeneralFunctions::IsDefaultFldName("CreatedOn"));
  EXPECT_TRUE(TGeneralFunctions::IsDefaultFldName("wfroles"));
  EXPECT_FALSE(TGeneralFunctions::IsDefaultFldName("name"));
}

TEST(Names, KeywordsAndRegisteredFunctionNames) {
  TGeneralFunctions gf;
  EXPECT_TRUE(gf.IsKeyword("SELECT"));
  EXPECT_TRUE(gf.IsKeyword("distinct"));
  EXPECT_FALSE(gf.IsKeyword("myfunc"));
  // Registered names are matched without case, and the empty one is passed over: otherwise an
  // empty token would pass as a keyword.
  gf.RegisterKeywords({"MyFunc", ""});
  EXPECT_TRUE(gf.IsKeyword("myfunc"));
  EXPECT_TRUE(gf.IsKeyword("MYFUNC"));
  EXPECT_FALSE(gf.IsKeyword(""));
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("gf_errlog_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    gf.DoDebug->Qrv_logfname = (dir / "err.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string LogText() const {
    std::ifstream in(dir / "err.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir;
  TGeneralFunctions gf;
};

// Loss is recognised by phrases within the text, whatever stands around them. Ordinary statement
// errors and an empty text are not taken for a loss.
TEST_F(ErrorLogTest, DBErrMessageKnowsConnectionLossInAnyCase) {
  const struct {
    const char* text;
    bool lost;
  } cases[] = {
      {"FATAL:  terminating connection due to administrator command", true},
      {"An I/O error occurred while sending to the backend.", true},
      {"This connection has been closed.", true},
      {"FATAL:  the database system is starting up", true},
      {"FATAL:  the database system is shutting down", true},
      {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally",
       true},
      {"no connection to the server\n", true},
      {"could not receive data from server: Connection reset by peer", true},
      {"ERROR:  duplicate key value violates unique constraint \"t_pkey\"", false},
      {"ERROR:  relation \"x\" does not exist", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gf.IsDBErrMessage(c.text), c.lost) << c.text;
  EXPECT_NE(LogText().find("ERROR:  relation \"x\" does not exist"), std::string::npos);
}

TEST_F(ErrorLogTest, DBErrMessageIgnoresALogThatCannotBeWritten) {
  gf.DoDebug->Qrv_logfname = (dir / "missing" / "err.txt").string();
  // The folder missing was not created, so the log cannot be opened; the answer has to come all
  // the same.
  EXPECT_NO_THROW(EXPECT_TRUE(gf.IsDBErrMessage("no connection to the server")));
}

// ---- XML and properties --------------------------------------------------------------------

TEST(Properties, FindNodeAndGetRegistry) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.GetRegistry("pagesize"), "");  // nothing loaded
  ParseLocalProps("<root><PageSize>50</PageSize><trace>true</trace><empty/></root>", gf.ZnProps);
  // LocalProps is a node inside ZnProps, so it has to be fetched again after a parse; the old node
  // belongs to the content just replaced.
  gf.LocalProps = gf.ZnProps.Root();
  EXPECT_EQ(std::string(TGeneralFunctions::FindNode(gf.LocalProps, "pagesize").name()), "PageSize");
  EXPECT_FALSE(TGeneralFunctions::FindNode(gf.LocalProps, "nothere"));
  EXPECT_FALSE(TGeneralFunctions::FindNode(XmlNode(), "x"));
  EXPECT_EQ(gf.GetRegistry("trace"), "true");
  // An empty element and a missing one read alike, so GetRegistry cannot tell them apart.
  EXPECT_EQ(gf.GetRegistry("empty"), "");
  EXPECT_EQ(gf.GetRegistry("unamesql"), "");

  ParseLocalProps("", gf.ZnProps);  // an empty file counts as <root/>
  gf.LocalProps = gf.ZnProps.Root();
  EXPECT_EQ(gf.GetRegistry("trace"), "");
}

// ---- global variables used -----------------------------------------------------------------

TEST(UsedGlobalVars, RecordedOnlyForAClientSession) {
  TGeneralFunctions gf;
  gf.AppVars = std::vector<std::string>{"compcode=7", "region=N", "year=2024"};
  const std::vector<std::string> params{":Region", "other", "compcode"};

  // Either flag alone is enough to stop the recording: first IsService, then MobileWSFlag with
  // IsService off.
  gf.IsService = true;
  gf.GetUsedGlobalVarsInExpr("compcode + 1");
  gf.GetUsedGlobalVarsInSqlParams(&params);
  EXPECT_TRUE(gf.UsedGlobalVars.empty());

  gf.IsService = false;
  gf.MobileWSFlag = true;
  gf.GetUsedGlobalVarsInExpr("compcode + 1");
  EXPECT_TRUE(gf.UsedGlobalVars.empty());

  gf.MobileWSFlag = false;
  gf.GetUsedGlobalVarsInSqlParams(nullptr);
  EXPECT_TRUE(gf.UsedGlobalVars.empty());
  // CompCode is found whatever its case. region and year are application variables too, but within
  // braces they are not recorded.
  gf.GetUsedGlobalVarsInExpr("iif(CompCode > 1, {year region}, x1)");
  EXPECT_EQ(gf.UsedGlobalVars, (std::vector<std::string>{"compcode=7"}));
  gf.GetUsedGlobalVarsInSqlParams(&params);
  // region is added behind, and compcode, already recorded, is not entered twice.
  EXPECT_EQ(gf.UsedGlobalVars, (std::vector<std::string>{"compcode=7", "region=N"}));
}

// ---- grids ---------------------------------------------------------------------------------

TEST(GridConvert, JoinsWrappedRowsIntoTheirLine) {
  // Cells takes the column first, then the row. Rows 2 and 3 have 1o in the last column, with
  // blanks around it or not, which marks them as continuation of row 1: their texts are appended
  // column by column and the rows vanish. Six rows become four.
  TStringGrid sg;
  sg.SetColCount(4);
  sg.SetRowCount(6);
  sg.FixedRows = 1;
  sg.ColWidths = {22, 80, 60, -1};
  sg.Cells(1, 0) = "Name";
  sg.Cells(2, 0) = "Amount";
  sg.Cells(3, 0) = "[b][l]";
  sg.Cells(1, 1) = "A rather long ";
  sg.Cells(2, 1) = "10";
  sg.Cells(3, 1) = "[v][RC1RC]";
  sg.Cells(1, 2) = "name that ";
  sg.Cells(3, 2) = "1o";
  sg.Cells(1, 3) = "wraps";
  sg.Cells(3, 3) = " 1o ";
  sg.Cells(1, 4) = "Short";
  sg.Cells(2, 4) = "20";
  sg.Cells(3, 4) = "[v][RC2RC]";
  sg.Cells(1, 5) = "Total";
  sg.Cells(2, 5) = "30";
  sg.Cells(3, 5) = "[b][GT]e";

  auto out = TGeneralFunctions::GridConvert(sg);
  ASSERT_EQ(out->RowCount(), 4);
  ASSERT_EQ(out->ColCount(), 4);
  EXPECT_EQ(out->FixedRows, 1);
  EXPECT_EQ(out->ColWidths, sg.ColWidths);
  EXPECT_EQ(out->Cells(1, 0), "Name");
  EXPECT_EQ(out->Cells(1, 1), "A rather long name that wraps");
  EXPECT_EQ(out->Cells(2, 1), "10");
  EXPECT_EQ(out->Cells(3, 1), "[v][RC1RC]");
  EXPECT_EQ(out->Cells(1, 2), "Short");
  EXPECT_EQ(out->Cells(1, 3), "Total");
  EXPECT_EQ(sg.RowCount(), 6);  // the source is left as it was
}

// ---- auto-generated values -----------------------------------------------------------------

TEST(AutoGenData, ClearKeepsModRecordsUnlessAskedToDeleteThem) {
  TGeneralFunctions gf;
  for (const char* kind : {"mod", "new", "mod", ""}) {
    auto rec = std::make_unique<TAutoGenRec>();
    rec->RType = kind;
    rec->FieldName = std::string("f_") + kind;
    gf.AutoGenData.push_back(std::move(rec));
  }
  gf.ClearAutoGenData(false);
  ASSERT_EQ(gf.AutoGenData.size(), 2u);
  // Both mod records are kept; new and the record with an empty kind went.
  EXPECT_EQ(gf.AutoGenData[0]->RType, "mod");
  EXPECT_EQ(gf.AutoGenData[1]->RType, "mod");
  gf.ClearAutoGenData(true);
  EXPECT_TRUE(gf.AutoGenData.empty());
}

// ---- the context itself --------------------------------------------------------------------

TEST(Context, DefaultsAndFormatSettings) {
  FormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ' ';
  TGeneralFunctions gf(fs);
  ASSERT_NE(gf.DoDebug, nullptr);
  EXPECT_EQ(gf.MaxRecid, 15);
  EXPECT_EQ(gf.LocDecimalSeparator, ',');
  EXPECT_EQ(gf.LocThousandSeparator, ' ');
  EXPECT_EQ(gf.ShortDateFormat.DecimalSeparator, ',');
  // No list is something else than an empty one: IsAppVar accepts any name while there is none.
  EXPECT_FALSE(gf.AppVars.has_value());
  EXPECT_FALSE(gf.IsService);
  EXPECT_TRUE(gf.Qrv_logstr.empty());
  // the clock is the local time by default
  const TDateTime before = EncodeDate(2020, 1, 1);
  EXPECT_GT(gf.Now(), before);
}

}  // namespace
}  // namespace qrv
