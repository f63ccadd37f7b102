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

}  // namespace

std::string TFennicQuery::GetParentVarValue(const std::string& name) {
  if (ParentParser) {
    std::string v = ParentParser->GetVarValue(name);
    if (!v.empty()) return v;
  }
  return name;
}

// The placeholders are the caption's own: each is looked for only in the text the caption
// still has to its right, never in what an earlier one was filled with, so a value that holds
// braces (a record's text, a variable) is shown as it stands and never evaluated. Each pass
// consumes at least one character of the caption's own text, so the walk ends.
std::string TFennicQuery::RePlaceCaption(const std::string& Heading, const std::string& Caption) {
  if (build) return Caption;
  std::string done;
  std::string rest = Caption;
  std::string name;
  bool filled = false;
  for (;;) {
    const size_t p = rest.find('{');
    const size_t q = rest.find('}');
    // Without a "}" after its "{" the rest holds no placeholder and is shown as it is.
    if (p == std::string::npos || q == std::string::npos || q < p) {
      done += rest;
      break;
    }
    const std::string before = done + rest.substr(0, p);
    const std::string after = rest.substr(q + 1, 100);
    name = rest.substr(p + 1, q - p - 1);
    filled = true;
    const std::string value = PlaceholderValue(Heading, name);
    if (before.empty() && after.empty()) {
      done = value;
      break;
    }
    done = before + " " + value + " ";
    rest = after;
  }
  if (filled && done.empty() && Heading == "columncaption") done = GetParentVarValue(name);
  return done;
}

std::string TFennicQuery::GroupCaption(const TColData& c) {
  return c.pvcolno > 0 ? c.groupheading : RePlaceCaption("groupcaption", c.groupheading);
}

std::string TFennicQuery::PlaceholderValue(const std::string& Heading, const std::string& name) {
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
  return value;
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
