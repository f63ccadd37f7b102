/*
 * Searches and splits definition texts and looks up lines in name=value lists, comparing names
 * without regard to case. The free functions keep no state and scan from the start on each call.
 * TNameIndex remembers the first position of each name, so repeated lookups in a growing list read
 * only the added lines, under the same first-line rule as IndexOfName and IndexOfText.
 */
#include "definitions/uStructUtil.h"

#include <cctype>

#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"

namespace qrv::structutil {

size_t IFind(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  // The bound adds to i because hay.size() - needle.size() is unsigned and would wrap for a needle
  // longer than the text.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (IEquals(hay.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

bool IContains(std::string_view hay, std::string_view needle) {
  return IFind(hay, needle) != std::string_view::npos;
}

std::string NthItem(const std::string& s, int n, char sep) {
  if (n < 1) return {};
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    size_t p = s.find(sep, start);
    if (p == std::string::npos) return {};
    start = p + 1;
  }
  size_t p = s.find(sep, start);
  // An empty item and a missing one both give "": in "a,,c" item 2 starts and ends at position 2,
  // while for item 4 the third separator search fails.
  return s.substr(start, p == std::string::npos ? std::string::npos : p - start);
}

std::vector<std::string> ItemsToFirstEmpty(const std::string& s, char sep) {
  return qrv::ItemsToFirstEmpty(s, std::string(1, sep));
}

std::string ListText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool IsBlank(std::string_view s) {
  return TrimView(s).empty();
}

int ToInt(const std::string& text, const std::string& context) {
  int v = 0;
  if (TryStrToInt(text, v)) return v;
  throw EConvertError(context + ": '" + text + "' is not a valid integer value");
}

int ToIntZ(const std::string& text, const std::string& context) {
  return IsBlank(text) ? 0 : ToInt(text, context);
}

int IndexOfName(const std::vector<std::string>& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i) {
    std::string_view line = list[i];
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && IEquals(line.substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string ValueOfName(const std::vector<std::string>& list, std::string_view name) {
  int i = IndexOfName(list, name);
  if (i < 0) return {};
  const std::string& line = list[i];
  // IndexOfName returns only lines that hold '=', so find succeeds here. Later signs stay in the
  // value: "a=b=c" gives "b=c".
  return line.substr(line.find('=') + 1);
}

int IndexOfText(const std::vector<std::string>& list, std::string_view s) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IEquals(list[i], s)) return static_cast<int>(i);
  return -1;
}

std::string_view TNameIndex::KeyOf(std::string_view line) const {
  if (wholeLines_) return line;
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

int TNameIndex::Find(const std::vector<std::string>& list, std::string_view name) {
  if (list.size() < indexed_) {
    first_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < list.size(); ++indexed_) {
    const std::string_view line = list[indexed_];
    // emplace keeps the first position of a repeated name. Lines without '=' are left out, or they
    // would answer a search for the empty name.
    if (wholeLines_ || line.find('=') != std::string_view::npos)
      first_.emplace(LowerCase(KeyOf(line)), static_cast<int>(indexed_));
  }
  const auto it = first_.find(LowerCase(name));
  if (it == first_.end()) return -1;
  // A line can be changed in place without changing the count, so a hit is checked against the
  // current text. On a mismatch the index is dropped, this call scans the list, and the next one
  // rebuilds.
  if (!IEquals(KeyOf(list[it->second]), name)) {
    first_.clear();
    indexed_ = 0;
    return wholeLines_ ? IndexOfText(list, name) : IndexOfName(list, name);
  }
  return it->second;
}

}  // namespace qrv::structutil
