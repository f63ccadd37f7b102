// Amounts in words: the Indian grouping (thousand, lakh, crore) and the international one
// (thousand, million, billion, trillion). The blanks are part of the texts that documents
// print, so every word keeps its trailing blank exactly as the tables give it.
#include <fmt/format.h>

#include <algorithm>

#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uDecimalText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

const char* const kUnits[] = {"",         "One ",      "Two ",       "Three ",    "Four ",
                              "Five ",    "Six ",      "Seven ",     "Eight ",    "Nine ",
                              "Ten ",     "Eleven ",   "Twelve ",    "Thirteen ", "Fourteen ",
                              "Fifteen ", "Sixteen ",  "Seventeen ", "Eighteen ", "Nineteen "};
const char* const kTens[] = {"",       "Ten ",   "Twenty ",  "Thirty ", "Forty ",
                             "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};

// k = digits to the right of a group's first digit.
const char* Place(size_t k) {
  switch (k) {
    case 2: return "Hundred ";
    case 3: case 4: return "Thousand ";
    case 5: case 6: return "Lakh";
    case 7: case 8: return "Crore";
    default: return "";
  }
}

std::string GroupWords(int n) {
  if (n <= 19) return kUnits[n];
  std::string w = kTens[n / 10];
  if (n % 10 != 0) w += kUnits[n % 10];
  return w;
}

bool AllDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An amount's own digits, read from its text without a double between: the text with
// `decimals` decimals as "%16.Nf" writes it (rounded half away from zero), and the whole part
// truncated apart from it, as the spellers take them.
struct TAmountDigits {
  std::string fixed;
  std::string whole;
};
TAmountDigits AmountDigits(const std::string& amount, int decimals, const FormatSettings& fs) {
  TDecimal d;
  if (!TryReadDecimal(amount, fs, d)) throw EConvertError("'" + amount + "' is not a valid floating point value");
  if (d.Negative)
    throw EEvalError(fmt::format("An amount in words cannot be negative ({})", WritePlain(d, fs.DecimalSeparator)));
  return {WriteFixed(d, decimals < 0 ? 0 : decimals, TDecimalRounding::HalfAwayFromZero, fs.DecimalSeparator),
          d.Int.empty() ? std::string("0") : d.Int};
}

// The whole part of an amount spelled in words: at most 26 digits, each spelled as written.
constexpr size_t kMaxAmountDigits = 26;
void CheckAmountDigits(const std::string& digits, std::string_view function) {
  if (digits.size() > kMaxAmountDigits)
    throw EEvalLimit("digits of an amount in words", kMaxAmountDigits,
                     fmt::format("{} spells amounts of at most {} digits", function, kMaxAmountDigits));
}

bool IsOne(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  return first != std::string_view::npos && digits.substr(first) == "1";
}

std::string WithoutLeadingZeros(std::string digits) {
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  return digits;
}

}  // namespace

namespace parse {

std::string NumberToWords(const std::string& S, bool millions) {
  if (!AllDigits(S)) throw EEvalError(fmt::format("'{}' is not a whole number to spell", S));
  const size_t L = S.size();
  // Beyond nine digits the crores are counted as a number of their own.
  if (L > 9) {
    const std::string head = S.substr(0, L - 7), tail = S.substr(L - 7);
    const std::string crores = NumberToWords(head, millions);
    std::string out;
    if (!crores.empty()) out = crores + "Crore" + (IsOne(head) ? " " : "s ");
    return out + NumberToWords(tail, millions);
  }
  std::string result;
  size_t lastPosition = 0;  // k + 1 of the last spelled group
  size_t start = 0;
  while (start < L) {
    const size_t fromEnd = L - start;
    // Two digits per group, except the hundreds digit and an odd leading digit.
    size_t len = 2;
    if (fromEnd == 3 || fromEnd == 1 || (start == 0 && L > 2 && (fromEnd % 2 == 0))) len = 1;
    if (fromEnd == 2) len = 2;
    const int n = std::stoi(S.substr(start, len));
    const size_t k = L - (start + 1);
    start += len;
    if (n == 0) continue;
    std::string text = GroupWords(n);
    if (lastPosition == 3 && !millions) result += " and ";
    text += Place(k);
    if (k + 1 > 5) text += n == 1 ? " " : "s ";
    result += text;
    lastPosition = k + 1;
  }
  return result;
}

std::string NumberToWordsMillions(const std::string& S, bool millions) {
  if (!AllDigits(S) || S.empty()) throw EEvalError(fmt::format("'{}' is not a whole number to spell", S));
  static const char* const kNames[] = {"Trillion", "Billion", "Million", "Thousand"};
  static const size_t kGroupDigits[] = {12, 9, 6, 3};
  // The digits themselves, group by group: no double, so no digit of a long amount is lost.
  std::string rest = WithoutLeadingZeros(S);
  std::string result;
  for (int g = 0; g < 4 && !rest.empty(); ++g) {
    const size_t k = kGroupDigits[g];
    const std::string count = rest.size() > k ? rest.substr(0, rest.size() - k) : std::string();
    if (rest.size() > k) rest = WithoutLeadingZeros(rest.substr(rest.size() - k));
    result += " " + NumberToWords(count.empty() ? "0" : count, millions);
    if (!count.empty()) result += std::string(" ") + kNames[g] + (g < 3 && !IsOne(count) ? "s" : " ");
  }
  result += " " + NumberToWords(rest.empty() ? "0" : rest, millions);
  return result;
}

}  // namespace parse

std::string TEVAL::AmtWord(const std::string& Amount) {
  const bool millions = gf->Millions;
  const TAmountDigits amount = AmountDigits(Amount, 2, gf->ShortDateFormat);
  const std::string& text = amount.fixed;
  std::string paise;
  const size_t sep = text.find(gf->LocDecimalSeparator);
  if (sep != std::string::npos) paise = text.substr(sep + 1, 2);
  const std::string& digits = amount.whole;
  CheckAmountDigits(digits, "amtword");
  const std::string words =
      millions ? parse::NumberToWordsMillions(digits, millions) : parse::NumberToWords(digits, millions);
  std::string result;
  if (!words.empty()) result = "Rupees " + words;
  const std::string paiseWords = parse::NumberToWords(paise, millions);
  if (!result.empty() && !paiseWords.empty())
    result += " and Paise " + paiseWords;
  else if (!paiseWords.empty())
    result = "Paise " + paiseWords;
  if (!result.empty()) result += " only";
  return result;
}

std::string TEVAL::CurrAmtWord(const std::string& Amount, const std::string& CurcyName, const std::string& SubCurcyName,
                               bool MRep, int DecWidth) {
  TGeneralFunctions::CheckFunctionDecimals(DecWidth, "curramtword");
  const bool millions = gf->Millions;
  const TAmountDigits amount = AmountDigits(Amount, DecWidth, gf->ShortDateFormat);
  const std::string& text = amount.fixed;
  std::string fraction = "0";
  const size_t sep = text.find(gf->LocDecimalSeparator);
  if (sep != std::string::npos) fraction = text.substr(sep + 1, DecWidth < 0 ? 0 : DecWidth);
  if (fraction.empty()) fraction = "0";
  const std::string& digits = amount.whole;
  CheckAmountDigits(digits, "curramtword");
  const std::string words = parse::Trim((millions || MRep) ? parse::NumberToWordsMillions(digits, millions)
                                                           : parse::NumberToWords(digits, millions));
  std::string result;
  if (!words.empty()) result = parse::Trim(CurcyName) + " " + words;
  const std::string fractionWords = parse::Trim(parse::NumberToWords(fraction, millions));
  if (!result.empty() && !fractionWords.empty())
    result += " and " + SubCurcyName + " " + fractionWords;
  else if (!fractionWords.empty())
    result = SubCurcyName + " " + fractionWords;
  if (!result.empty()) result += " only";
  return result;
}

}  // namespace qrv
