#pragma once
// The items of a text list cut at a separator, in one pass: a loop that asks for item i from
// the start of the text for each i costs time quadratic in the items.

#include <string>
#include <vector>

namespace qrv {

// The items from the first on, up to the first empty one (not included); no quoting, no
// trimming. The separator is matched whole, left to right; an empty one leaves the text whole.
inline std::vector<std::string> ItemsToFirstEmpty(const std::string& text, const std::string& separator = ",") {
  std::vector<std::string> items;
  if (separator.empty()) {
    if (!text.empty()) items.push_back(text);
    return items;
  }
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (item.empty()) return items;
    items.push_back(std::move(item));
    if (end == std::string::npos) return items;
    start = end + separator.size();
  }
}

// Every item, empty ones too: item i (from 0) is what asking for position i + 1 gives.
inline std::vector<std::string> AllItems(const std::string& text, const std::string& separator) {
  std::vector<std::string> items;
  if (separator.empty()) return {text};
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + separator.size();
  }
}

}  // namespace qrv
