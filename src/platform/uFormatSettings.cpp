#include "platform/uFormatSettings.h"

#include <stdexcept>

namespace qrv {

namespace {
[[noreturn]] void Todo() { throw std::logic_error("FormatSettings: not implemented yet"); }
}  // namespace

bool IsValidDate(int, int, int) { Todo(); }
bool TryEncodeDate(int, int, int, TDateTime&) { Todo(); }
TDateTime EncodeDate(int, int, int) { Todo(); }
bool TryEncodeTime(int, int, int, int, TDateTime&) { Todo(); }
TDateTime EncodeTime(int, int, int, int) { Todo(); }
TDateTime EncodeDateTime(const DateTimeParts&) { Todo(); }
DateTimeParts DecodeDateTime(TDateTime) { Todo(); }
bool HasTimeOfDay(TDateTime) { Todo(); }
TDateTime DateOf(TDateTime) { Todo(); }
TDateTime TimeOf(TDateTime) { Todo(); }
int DayOfWeek(TDateTime) { Todo(); }
std::string FormatDateTime(std::string_view, TDateTime, const FormatSettings&) { Todo(); }
bool TryParseDateTime(std::string_view, std::string_view, const FormatSettings&, TDateTime&) { Todo(); }
TDateTime ParseDateTime(std::string_view, std::string_view, const FormatSettings&) { Todo(); }
std::string DateToStr(TDateTime, const FormatSettings&) { Todo(); }
std::string TimeToStr(TDateTime, const FormatSettings&) { Todo(); }
std::string DateTimeToStr(TDateTime, const FormatSettings&) { Todo(); }
bool TryStrToDate(std::string_view, const FormatSettings&, TDateTime&) { Todo(); }
bool TryStrToDateTime(std::string_view, const FormatSettings&, TDateTime&) { Todo(); }
bool TryStrToTime(std::string_view, const FormatSettings&, TDateTime&) { Todo(); }
TDateTime StrToDate(std::string_view, const FormatSettings&) { Todo(); }
TDateTime StrToDateTime(std::string_view, const FormatSettings&) { Todo(); }
TDateTime StrToTime(std::string_view, const FormatSettings&) { Todo(); }
std::string FloatToStr(double, const FormatSettings&) { Todo(); }
std::string FloatToStrFixed(double, int, const FormatSettings&, int) { Todo(); }
std::string FloatToStrPlain(double, const FormatSettings&, int) { Todo(); }
bool TryStrToFloat(std::string_view, const FormatSettings&, double&) { Todo(); }
double StrToFloat(std::string_view, const FormatSettings&) { Todo(); }
bool TryStrToInt(std::string_view, int&) { Todo(); }
bool TryStrToInt64(std::string_view, int64_t&) { Todo(); }
int StrToInt(std::string_view) { Todo(); }
int64_t StrToInt64(std::string_view) { Todo(); }

}  // namespace qrv
