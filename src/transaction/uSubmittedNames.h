// The names submitted to a session in order, with how often each was submitted: a grid field's
// next row is one past its count, asked once per value, so the count is kept, not counted.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrv {

class TSubmittedNames {
 public:
  TSubmittedNames() = default;
  TSubmittedNames(std::initializer_list<std::string> names) {
    for (const auto& n : names) push_back(n);
  }

  void push_back(const std::string& name) {
    names_.push_back(name);
    ++counts_[name];
  }
  void clear() {
    names_.clear();
    counts_.clear();
  }
  // Submissions of exactly this name (letter case counts).
  int Count(const std::string& name) const {
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }

  bool empty() const { return names_.empty(); }
  size_t size() const { return names_.size(); }
  std::vector<std::string>::const_iterator begin() const { return names_.begin(); }
  std::vector<std::string>::const_iterator end() const { return names_.end(); }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> counts_;
};

}  // namespace qrv
