#pragma once
// Reading the brace-tag markup shared by the page renderer and the text-mode renderer:
// a tag's extent, a parameter's value and an integer parameter.
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

// The text from the "{" at pos through the next "}", or to the end of the line.
std::string TagAt(const std::string& line, std::size_t pos);

// A parameter's value: the name is looked for in `searchIn` (the rest, or its upper-case
// form of the same length); the value runs in `valueFrom` from the first "=" after the name to
// the next ";", else to the next "}", else it is empty. Absent when the name does not occur.
std::optional<std::string> Param(const std::string& searchIn, const std::string& valueFrom,
                                 std::string_view name, bool trim = true);

// Decimal, or hexadecimal after "$"; raises EConvertError naming the text.
int MarkupInt(const std::string& text);

}  // namespace qrv
