#pragma once
// The comma lists of roles, groups and users that the workflow reads item by item.

#include <algorithm>
#include <string>
#include <vector>

namespace qrv {

// The items of a comma list up to its first empty item.
inline std::vector<std::string> CommaItems(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string item = list.substr(start, comma - start);
    if (item.empty()) break;
    out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

// Every item of a comma list, empty ones included; none for "".
inline std::vector<std::string> SplitComma(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  size_t start = 0;
  for (size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
    out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  out.push_back(list.substr(start));
  return out;
}

inline std::string JoinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

// item is a whole item of the comma list.
inline bool IsCommaItem(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

inline bool HasItem(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace qrv
