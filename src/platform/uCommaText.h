#pragma once
// The comma text of a string list, as the page state, groups and view definitions store it.
//
// Writing: items joined by ","; an item holding a blank, a control character, a comma or a
// double quote is put in double quotes with its quotes doubled. A list of one empty item is
// written as "" (two quotes) so that it reads back as one item.
// Reading: items are separated by commas and by unquoted blanks or control characters (so
// a b reads as two items); a quoted item may hold anything, "" inside it is one quote; a
// missing closing quote takes the rest of the text; a trailing comma adds an empty item.

#include <string>
#include <string_view>
#include <vector>

namespace qrv {

std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> FromCommaText(std::string_view text);

}  // namespace qrv
