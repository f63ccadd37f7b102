#include "session/uLocalProps.h"

#include <fmt/format.h>

#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "session/uDoDebug.h"

namespace qrv {

namespace {

bool IsBlank(std::string_view text) {
  // A UTF-8 byte-order mark alone also counts as empty.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

void ParseLocalProps(std::string_view text, XmlDoc& znProps, std::string_view sourceName) {
  if (IsBlank(text)) {
    znProps.LoadXml("<root/>");
    return;
  }
  try {
    znProps.LoadXml(text);
  } catch (const EXmlError& e) {
    throw EXmlError(fmt::format("{}: {}", sourceName, e.what()));
  }
}

void LoadLocalPropsFile(const std::string& path, XmlDoc& znProps) {
  ParseLocalProps(ReadFileToString(path), znProps, path);
}

bool ApplyLocalTrace(XmlNode localProps, bool isService, TDoDebug& debug) {
  if (!isService) return false;
  if (LowerCase(ChildText(localProps, "trace")) != "true") return false;
  debug.SetActive(true);
  return true;
}

std::string LocalProp(XmlNode localProps, std::string_view name) {
  return ChildText(localProps, name);
}

int ThreadStartDelayMs(XmlNode localProps) {
  std::string text = LocalProp(localProps, "threadstartdelay");
  if (text.find_first_not_of(" \t") == std::string::npos) return kDefaultThreadStartDelayMs;
  int value = 0;
  if (!TryStrToInt(text, value) || value < 0)
    throw EConvertError(fmt::format(
        "{}: threadstartdelay \"{}\" is not a whole number of milliseconds", kLocalPropsFileName,
        text));
  return value;
}

}  // namespace qrv
