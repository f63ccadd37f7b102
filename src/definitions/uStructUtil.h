#pragma once
// Text helpers of the definition reader (ASCII case folding, as the definitions use); case
// folding and the trim rule are the platform's.

#include <string>
#include <string_view>
#include <vector>

#include "definitions/uNameIndex.h"
#include "platform/uText.h"

namespace qrv::structutil {

using qrv::IEquals;
using qrv::Trim;

// Position of `needle` in `hay` ignoring case; npos when missing.
size_t IFind(std::string_view hay, std::string_view needle, size_t from = 0);
bool IContains(std::string_view hay, std::string_view needle);
// The n-th item (from 1) split at every `sep`, no trimming; "" beyond the last.
std::string NthItem(const std::string& s, int n, char sep = ',');
// Items split at every `sep` up to (not including) the first empty item.
std::vector<std::string> ItemsToFirstEmpty(const std::string& s, char sep = ',');
// Lines joined with "\r\n" as a string list's text gives them (each line ends with it).
std::string ListText(const std::vector<std::string>& lines);
bool IsBlank(std::string_view s);
// The integer of `text`; raises EConvertError naming `context` when it is not one.
int ToInt(const std::string& text, const std::string& context);
// 0 for a blank text, else ToInt.
int ToIntZ(const std::string& text, const std::string& context);

// Name lookups of "name=value" lines, ignoring case: index of the first line named `name`.
int IndexOfName(const std::vector<std::string>& list, std::string_view name);
std::string ValueOfName(const std::vector<std::string>& list, std::string_view name);
// Index of the first line equal to `s` ignoring case; -1 when none.
int IndexOfText(const std::vector<std::string>& list, std::string_view s);


}  // namespace qrv::structutil
