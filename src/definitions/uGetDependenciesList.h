#pragma once
// The name lists of the dependency analysis: comma text of plain names, membership ignoring
// case, names added at the end once.

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/uText.h"

namespace qrv::depnames {

// The non-empty items of a comma text.
inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    if (comma > from) out.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

// A name list that finds a name by its hash: adding n names costs time linear in n.
class NameList {
 public:
  NameList() = default;
  explicit NameList(const std::string& text) : items(Split(text)) {
    for (const std::string& n : items) keys_.insert(LowerCase(n));
  }

  bool Has(const std::string& name) const { return keys_.count(LowerCase(name)) != 0; }
  void Add(const std::string& name) {
    if (!name.empty() && keys_.insert(LowerCase(name)).second) items.push_back(name);
  }
  void AddAll(const std::string& text) {
    for (const std::string& n : Split(text)) Add(n);
  }
  void AddAll(const NameList& more) {
    for (const std::string& n : more.items) Add(n);
  }
  bool Empty() const { return items.empty(); }
  void Clear() {
    items.clear();
    keys_.clear();
  }
  std::string Text() const {
    std::string s;
    for (const std::string& n : items) {
      if (!s.empty()) s += ',';
      s += n;
    }
    return s;
  }
  // The comma text `text` with `name` (or every name of `more`) added.
  static void AddTo(std::string& text, const std::string& name) {
    NameList l(text);
    l.Add(name);
    text = l.Text();
  }
  static void AddAllTo(std::string& text, const std::string& more) {
    NameList l(text);
    l.AddAll(more);
    text = l.Text();
  }

  // Read only: a name put here directly is not known to Has.
  std::vector<std::string> items;

 private:
  std::unordered_set<std::string> keys_;  // the names lower-cased
};

}  // namespace qrv::depnames
