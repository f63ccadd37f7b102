#pragma once
// A name index of "name=value" lines kept while the list is read.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qrv::structutil {

// IndexOfName (or, keyed by whole lines, IndexOfText) by hash over a list that grows at its end
// while it is read: lines appended, and values of lines extended, never a line's name changed.
// Lines appended since the last look-up are taken in first; a list found shorter, or whose
// indexed line no longer carries its name, is read again.
class TNameIndex {
 public:
  explicit TNameIndex(bool wholeLines = false) : wholeLines_(wholeLines) {}
  int Find(const std::vector<std::string>& list, std::string_view name);

 private:
  std::string_view KeyOf(std::string_view line) const;
  bool wholeLines_;
  std::unordered_map<std::string, int> first_;  // the lower-cased name
  size_t indexed_ = 0;
};

}  // namespace qrv::structutil
