// Day counts and integer functions of the expression language.
#include <fmt/format.h>

#include <climits>
#include <cmath>

#include "evaluator/UParse.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool IsEuropean(const std::string& method) {
  const std::string m = parse::Lower(method);
  return m == "t" || m == "true";
}

int ToInt32(double v, const char* function) {
  if (!(v >= INT_MIN && v <= INT_MAX))
    throw EEvalError(fmt::format("The result of {} is outside the integer range", function));
  return static_cast<int>(v);
}

}  // namespace

int TEVAL::Days360(double StartDate, double EndDate, const std::string& Method) {
  const DateTimeParts s = DecodeDateTime(StartDate), e = DecodeDateTime(EndDate);
  if (IsEuropean(Method)) {
    if (s.Day == 31) StartDate -= 1;
    if (e.Day == 31) EndDate -= 1;
  } else {
    if (s.Day == 31) StartDate -= 1;
    if (e.Day == 31 && (s.Day == 30 || s.Day == 31)) EndDate -= 1;
  }
  const DateTimeParts a = DecodeDateTime(StartDate), b = DecodeDateTime(EndDate);
  return (b.Year - a.Year) * 360 + (b.Month - a.Month) * 30 + (b.Day - a.Day);
}

int TEVAL::NetWorkDays(double StartDate, double EndDate, int Holidays, const std::string& /*Method*/) {
  int count = 0;
  for (double day = StartDate; day <= EndDate; day += 1) {
    const int dow = DayOfWeek(day);  // 1 Sunday ... 7 Saturday
    if (dow != 1 && dow != 7) ++count;
  }
  return count - Holidays;
}

int TEVAL::QrvCeil(double val) {
  const double whole = std::trunc(val);
  return ToInt32(val - whole > 0 ? whole + 1 : whole, "qrvceil");
}

int TEVAL::QrvFloor(double val) {
  const double whole = std::trunc(val);
  return ToInt32(val - whole < 0 ? whole - 1 : whole, "qrvfloor");
}

int TEVAL::IntMod(int a, int b) {
  if (b == 0) throw EEvalError("Division by zero");
  if (b == -1) return 0;  // INT_MIN % -1 overflows
  return a % b;
}

bool TEVAL::Isnumeral(const std::string& s) const {
  const char point = gf->LocDecimalSeparator == '.' ? '.' : ',';
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '-' || c == point)) return false;
  return true;
}

}  // namespace qrv
