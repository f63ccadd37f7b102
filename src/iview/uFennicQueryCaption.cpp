// Caption placeholders and the shown form of numbers.
#include <charconv>

#include "database/uDBManager.h"
#include "evaluator/UParse.h"
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// A float in the process's default number format (full stop, optional exponent).
bool IsFloatText(const std::string& text) {
  std::string_view t = TrimView(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size();
}

// Placeholders filled inside filled values; a value that brings its own placeholder back
// would otherwise never end.
constexpr int kMaxCaptionDepth = 100;

}  // namespace

std::string TFennicQuery::GetParentVarValue(const std::string& name) {
  if (ParentParser) {
    std::string v = ParentParser->GetVarValue(name);
    if (!v.empty()) return v;
  }
  return name;
}

std::string TFennicQuery::RePlaceCaption(const std::string& Heading, const std::string& Caption) {
  return ReplaceCaptionAt(Heading, Caption, 0);
}

std::string TFennicQuery::ReplaceCaptionAt(const std::string& Heading, const std::string& Caption, int depth) {
  if (build) return Caption;
  const size_t p = Caption.find('{');
  const size_t q = Caption.find('}');
  // Without a "}" after its "{" a caption holds no placeholder and is shown as it is.
  if (p == std::string::npos || q == std::string::npos || q < p) return Caption;
  const std::string before = Caption.substr(0, p);
  const std::string after = Caption.substr(q + 1, 100);
  const std::string name = Caption.substr(p + 1, q - p - 1);
  const int n = GetColNo(name);
  std::string value;
  if (Heading == "footercaption" && n != -1) {
    value = static_cast<size_t>(n) <= OldValues.size() ? Trim(OldValues[n - 1]) : "";
  } else if (Heading == "headercaption" && n != -1) {
    value = static_cast<size_t>(n) <= NewValues.size() ? Trim(NewValues[n - 1]) : "";
  } else if (!Trim(name).empty()) {
    if (!parser->Evaluate(name)) throw EEvalError(parser->ErrorMsg);
    value = Trim(parser->Value);
  }
  if (LowerCase(name) == "factor") value = Factor < 2 ? " in Actuals" : " in " + std::to_string(Factor) + "'s";
  std::string result = !before.empty() || !after.empty() ? before + " " + value + " " + after : value;
  if (result.find('{') != std::string::npos && depth < kMaxCaptionDepth)
    result = ReplaceCaptionAt(Heading, result, depth + 1);
  if (result.empty() && Heading == "columncaption") result = GetParentVarValue(name);
  return result;
}

std::string TFennicQuery::FormatValue(const std::string& value, int Declen, bool ApplyCommas) {
  if (value.empty()) return "";
  const TGeneralFunctions& g = gf();
  const std::string v = g.RemoveCommas(value);
  if (!IsFloatText(v)) {
    LogError("FormatValue", "'" + v + "' is not a valid floating point value");
    return v;
  }
  std::string result = v;
  const size_t d = v.find(g.LocDecimalSeparator);
  if (d != std::string::npos) {
    if (Declen > 0) result = (v + std::string(21, '0')).substr(0, d + 1 + static_cast<size_t>(Declen));
  } else if (Declen > 0) {
    result = v + g.LocDecimalSeparator + std::string(static_cast<size_t>(Declen), '0');
  }
  if (ApplyCommas) result = g.InsertSeparator(result);
  return result;
}

}  // namespace qrv
