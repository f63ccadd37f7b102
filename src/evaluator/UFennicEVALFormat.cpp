// Formatting of amounts the way accountants read them (groups by thousands or lakh and crore,
// decimals cut rather than rounded, the sign as a suffix or brackets), padding, and the small
// numeric functions.
#include <fmt/format.h>

#include <cmath>

#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kZeros21 = "000000000000000000000";

// The general text of a number with the session's own decimal separator.
std::string LocNumText(double v, const TGeneralFunctions& gf) {
  if (gf.ShortDateFormat.DecimalSeparator == gf.LocDecimalSeparator)
    return FloatToStr(v, gf.ShortDateFormat);
  FormatSettings fs = gf.ShortDateFormat;
  fs.DecimalSeparator = gf.LocDecimalSeparator;
  return FloatToStr(v, fs);
}

std::string Bracketed(const std::string& text) { return "(" + text + ")"; }


}  // namespace

std::string TFennicEVAL::FormatValue(const std::string& value, int Declen, const std::string& ApplyCommas,
                                     const std::string& MillionRep) {
  if (value.empty()) return {};
  const char sep = gf->LocDecimalSeparator;
  const size_t at = value.find(sep);
  std::string result = value;
  if (at == std::string::npos) {
    if (Declen > 0) {
      TGeneralFunctions::CheckFunctionDecimals(Declen, "A number");
      result = value + sep + std::string(static_cast<size_t>(Declen), '0');
    }
  } else if (Declen > 0) {
    result = (value + kZeros21).substr(0, at + 1 + static_cast<size_t>(Declen));
  }
  if (parse::Lower(ApplyCommas) == "t") result = GroupDigits(result, MillionRep);
  return result;
}

std::string TFennicEVAL::StripCommas(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != ',') r.push_back(c);
  return r;
}

std::string TFennicEVAL::GroupDigits(const std::string& text, const std::string& MillionRep) {
  std::string s = StripCommas(parse::Trim(text));
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t at = s.find(gf->LocDecimalSeparator);
  const size_t intDigits = at == std::string::npos ? s.size() : at;
  const size_t group = parse::Lower(MillionRep) == "t" ? 3 : 2;
  std::string result;
  if (intDigits <= 3) {
    result = s;
  } else {
    result = s.substr(intDigits - 3);
    std::string rest = s.substr(0, intDigits - 3);
    while (rest.size() >= group) {
      result = rest.substr(rest.size() - group) + "," + result;
      rest.erase(rest.size() - group);
    }
    if (!rest.empty()) result = rest + "," + result;
  }
  return negative ? "-" + result : result;
}

std::string TFennicEVAL::FormatAmount(double Value, int DecLen, const std::string& withComma,
                                      const std::string& MillionRep, const std::string& NegativeRep,
                                      const std::string& PositiveRep) {
  const std::string text = FormatValue(LocNumText(std::fabs(Value), *gf), DecLen, withComma, MillionRep);
  if (NegativeRep == "br" || PositiveRep == "br") return Value < 0 ? Bracketed(text) : text;
  return parse::Trim(text + " " + (Value < 0 ? NegativeRep : PositiveRep));
}

std::string TFennicEVAL::FormatAccAmount(double Value, int DecLen, const std::string& withComma,
                                         const std::string& MillionRep, const std::string& MALIE,
                                         const std::string& Rep) {
  const std::string text = FormatValue(LocNumText(std::fabs(Value), *gf), DecLen, withComma, MillionRep);
  const std::string nature = parse::Lower(parse::Trim(MALIE));
  const std::string rep = parse::Lower(Rep);
  // An amount running against the account's nature is marked.
  bool marked = false;
  if (nature == "a" || nature == "e")
    marked = Value < 0;
  else if (nature == "l" || nature == "i")
    marked = Value > 0;
  if (!marked) return text;
  return rep == "br" ? Bracketed(text) : text + " " + rep;
}

std::string TFennicEVAL::LeftPad(const std::string& S, int MaxLength, char c) {
  return TGeneralFunctions::LeftPad(S, MaxLength, c);
}

std::string TFennicEVAL::Pad(const std::string& S, int MaxLength, char c) {
  return TGeneralFunctions::Pad(S, MaxLength, c);
}

double TFennicEVAL::GetRoundOff(const std::string& ColumnName, const std::string& RowId, int SumTill,
                                int RoundTo) {
  int count = GetRowCount(ColumnName);
  if (SumTill > 0 && SumTill < count) count = SumTill;
  double total = 0;
  for (int row = 1; row <= count; ++row) {
    if (parse::Lower(GetValue(RowId, row)) != "t") continue;
    const std::string amount = GetValue(ColumnName, row);
    if (!amount.empty()) total += ToNum(amount);
  }
  return Rnd(total, RoundTo) - total;
}

double TFennicEVAL::Getinteger(double Value) { return std::trunc(Value); }

int TFennicEVAL::GetLength(const std::string& value) {
  int n = 0;
  for (unsigned char c : value) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;  // characters beyond the basic plane take two code units
  }
  return n;
}

int TFennicEVAL::GetMod(int Value, int Divisor) {
  if (Divisor == 0) throw EEvalError("Division by zero");
  if (Divisor == -1) return 0;
  return Value % Divisor;
}

}  // namespace qrv
