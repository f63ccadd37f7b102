// Reading tag parameters of the brace-tag markup.
#include "print/UMarkupParams.h"

#include <cstdint>
#include <stdexcept>

#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"

namespace qrv {

// The text from a "{" through the next "}", or to the end of the line.
std::string TagAt(const std::string& line, std::size_t pos) {
  const std::size_t close = line.find('}', pos);
  return close == std::string::npos ? line.substr(pos) : line.substr(pos, close - pos + 1);
}

// A parameter's value: the name is looked for in `searchIn` (the rest, or its upper-case
// form of the same length); the value runs in `valueFrom` from the first "=" after the name to
// the next ";", else to the next "}", else it is empty. Absent when the name does not occur.
std::optional<std::string> Param(const std::string& searchIn, const std::string& valueFrom,
                                 std::string_view name, bool trim) {
  const std::size_t at = searchIn.find(name);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t eq = valueFrom.find('=', at);
  if (eq == std::string::npos) return std::string();
  std::size_t end = valueFrom.find(';', eq + 1);
  if (end == std::string::npos) end = valueFrom.find('}', eq + 1);
  if (end == std::string::npos) return std::string();
  std::string value = valueFrom.substr(eq + 1, end - eq - 1);
  return trim ? Trim(value) : value;
}

// Decimal, or hexadecimal after "$".
int MarkupInt(const std::string& text) {
  const std::string t = Trim(text);
  if (t.size() > 1 && t[0] == '$') {
    std::size_t used = 0;
    try {
      const long long v = std::stoll(t.substr(1), &used, 16);
      if (used == t.size() - 1 && v >= INT32_MIN && v <= UINT32_MAX)
        return static_cast<int>(static_cast<std::int64_t>(v));
    } catch (const std::exception&) {
    }
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return StrToInt(t);
}

}  // namespace qrv
