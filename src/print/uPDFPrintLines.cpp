#include "print/uPDFPrintLines.h"

#include <algorithm>
#include <utility>

#include "platform/uText.h"

namespace qrv {

namespace {

constexpr std::size_t kRestCut = 500, kValueCut = 100;

// Calls f(name, value) for each entry of `rest`, in order.
template <class F>
void ForEachEntry(std::string_view rest, F f) {
  for (;;) {
    const std::size_t p = rest.find("$$");
    if (p == std::string_view::npos) return;
    const std::string_view entry = rest.substr(0, p);
    rest.remove_prefix(p + 2);
    const std::size_t sep = entry.find("__");
    if (sep != std::string_view::npos) f(entry.substr(0, sep), entry.substr(sep + 2));
  }
}

// A line without its source name and, when present, its T/F marker.
std::string_view Entries(std::string_view line) {
  for (int i = 0; i < 2; ++i)
    if (const std::size_t p = line.find(','); p != std::string_view::npos) line.remove_prefix(p + 1);
  return line;
}

// The first value of each name in `rest` into `into`, unless it holds that name already.
void KeepFirstValues(std::string_view rest, std::size_t valueCut, std::unordered_map<std::string, std::string_view>& into) {
  ForEachEntry(rest, [&](std::string_view name, std::string_view value) {
    into.emplace(LowerCase(name), value.substr(0, valueCut));
  });
}

std::string TotalKey(const std::string& source, const std::string& name) {
  return std::to_string(source.size()) + ':' + source + LowerCase(name);
}

}  // namespace

TSourceLines& TSourceLines::operator=(TStringList lines) {
  lines_ = std::move(lines);
  Changed();
  return *this;
}

void TSourceLines::push_back(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void TSourceLines::pop_back() {
  lines_.pop_back();
  Changed();
}

void TSourceLines::clear() {
  lines_.clear();
  Changed();
}

void TSourceLines::Changed() {
  firstIndexed_ = columnsIndexed_ = sourcesIndexed_ = false;
  first_.clear();
  withKey_.clear();
  linesOfSource_.clear();
  columns_.clear();
  sources_.clear();
  totals_.clear();
}

bool TSourceLines::FirstValue(const std::string& name, std::string& value) {
  if (!firstIndexed_) {
    for (const std::string& line : lines_) KeepFirstValues(Entries(line), std::string_view::npos, first_);
    firstIndexed_ = true;
  }
  const auto it = first_.find(LowerCase(name));
  if (it == first_.end()) return false;
  value = it->second;
  return true;
}

bool TSourceLines::ValueWithKey(const std::string& name, const std::string& key, std::string& value) {
  const std::string lower = LowerCase(name);
  auto known = withKey_.find(key);
  if (known == withKey_.end() || !known->second.count(lower)) {
    IndexKeys({{name, key}});  // one key: no line can hold more
    known = withKey_.find(key);
  }
  const std::optional<std::string_view>& found = known->second.at(lower);
  if (!found) return false;
  value = *found;
  return true;
}

namespace {

// The keys' automaton (Aho-Corasick): the keys are a trie; each node's fall-back is the longest
// proper suffix of its text that is in the trie, and `out` the nearest node on that chain (or
// itself) that ends a key, so one pass over a text finds every key it holds.
class TKeyAutomaton {
 public:
  explicit TKeyAutomaton(const std::vector<std::string>& keys) {
    nodes_.emplace_back();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      int at = 0;
      for (unsigned char ch : keys[k]) {
        const auto it = nodes_[at].next.find(ch);
        if (it != nodes_[at].next.end()) {
          at = it->second;
        } else {
          nodes_.emplace_back();
          nodes_[at].next.emplace(ch, static_cast<int>(nodes_.size() - 1));
          at = static_cast<int>(nodes_.size() - 1);
        }
      }
      if (nodes_[at].key < 0) nodes_[at].key = static_cast<int>(k);
    }
    std::vector<int> queue{0};
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int at = queue[q];
      for (const auto& [ch, child] : nodes_[at].next) {
        int f = nodes_[at].fail;
        while (at != 0 && f >= 0 && !nodes_[f].next.count(ch)) f = f == 0 ? -1 : nodes_[f].fail;
        nodes_[child].fail = at == 0 || f < 0 ? 0 : nodes_[f].next.at(ch);
        nodes_[child].out = nodes_[child].key >= 0 ? child : nodes_[nodes_[child].fail].out;
        queue.push_back(child);
      }
    }
  }

  // Calls found(k) for the keys k that end at each place of `text`, longest first; found gives
  // false for a key it met before in this text, and the shorter keys ending there (each a
  // suffix of that one, so met with it) are passed over: a text costs its length and its keys.
  template <class F>
  void Scan(std::string_view text, F found) const {
    int at = 0;
    for (unsigned char ch : text) {
      for (;;) {
        const auto it = nodes_[at].next.find(ch);
        if (it != nodes_[at].next.end()) {
          at = it->second;
          break;
        }
        if (at == 0) break;
        at = nodes_[at].fail;
      }
      for (int o = nodes_[at].out; o > 0 && found(nodes_[o].key); o = nodes_[nodes_[o].fail].out) {
      }
    }
  }

 private:
  struct TNode {
    std::unordered_map<unsigned char, int> next;
    int fail = 0, out = -1, key = -1;
  };
  std::vector<TNode> nodes_;
};

}  // namespace

std::optional<std::size_t> TSourceLines::IndexKeys(const std::vector<TKeyLookup>& lookups) {
  std::vector<std::string> keys;  // the keys with names not asked before, and those names
  std::unordered_map<std::string, TAnswers> fresh;
  for (const TKeyLookup& l : lookups) {
    std::string lower = LowerCase(l.name);
    const auto known = withKey_.find(l.key);
    if (known != withKey_.end() && known->second.count(lower)) continue;
    const auto [at, added] = fresh.try_emplace(l.key);
    if (added) keys.push_back(l.key);
    at->second.emplace(std::move(lower), std::nullopt);
  }
  if (keys.empty()) return std::nullopt;
  std::sort(keys.begin(), keys.end());  // an empty key, in every line, comes first
  const bool emptyKey = keys.front().empty();
  const TKeyAutomaton automaton(keys);
  std::vector<TAnswers*> answers;
  std::vector<std::size_t> pending, lastLine(keys.size(), static_cast<std::size_t>(-1));
  std::vector<std::vector<TAnswers::value_type*>> open(keys.size());  // may hold some answered
  for (std::size_t k = 0; k < keys.size(); ++k) {
    answers.push_back(&fresh.at(keys[k]));
    pending.push_back(answers.back()->size());
    for (auto& asked : *answers.back()) open[k].push_back(&asked);
  }
  std::vector<int> inLine;
  TValues entries;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    inLine.clear();
    if (emptyKey) inLine.push_back(0);
    automaton.Scan(lines_[i], [&](int k) {
      if (lastLine[k] == i) return false;
      lastLine[k] = i;
      inLine.push_back(k);
      return true;
    });
    if (inLine.size() > kMaxKeysInLine) return i;
    bool read = false;  // the line's entries, read once for all its keys
    for (int k : inLine) {
      if (pending[k] == 0) continue;
      if (!read) {
        entries.clear();
        KeepFirstValues(Entries(lines_[i]).substr(0, kRestCut), kValueCut, entries);
        read = true;
      }
      // the smaller side is walked: the names still open, or the line's entries
      if (pending[k] <= entries.size()) {
        for (std::size_t o = 0; o < open[k].size();) {
          auto* asked = open[k][o];
          const auto entry = asked->second ? entries.end() : entries.find(asked->first);
          if (!asked->second && entry == entries.end()) {
            ++o;
            continue;
          }
          if (!asked->second) {
            asked->second = entry->second;
            --pending[k];
          }
          open[k][o] = open[k].back();
          open[k].pop_back();
        }
      } else {
        for (const auto& [name, value] : entries) {
          const auto asked = answers[k]->find(name);
          if (asked == answers[k]->end() || asked->second) continue;
          asked->second = value;
          if (--pending[k] == 0) break;
        }
      }
    }
  }
  for (auto& [key, names] : fresh) withKey_[key].merge(names);
  return std::nullopt;
}

const std::vector<std::string_view>& TSourceLines::ColumnValues(const std::string& source, const std::string& name) {
  if (!columnsIndexed_) {  // the lines of each source, its columns read when first asked for
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (const std::size_t comma = lines_[i].find(','); comma != std::string::npos)
        linesOfSource_[lines_[i].substr(0, comma)].push_back(i);
    columnsIndexed_ = true;
  }
  static const std::vector<std::string_view> kNone;
  const auto lines = linesOfSource_.find(source);
  if (lines == linesOfSource_.end()) return kNone;
  const auto placed = columns_.try_emplace(source);
  const auto columns = placed.first;
  if (placed.second)
    for (std::size_t i : lines->second) {
      const std::string_view line = lines_[i];
      ForEachEntry(line.substr(source.size() + 1, kRestCut), [&](std::string_view entry, std::string_view value) {
        TColumn& column = columns->second[LowerCase(entry)];
        if (column.lastLine == i) return;  // a later entry of a name this line gave already
        column.lastLine = i;
        column.values.push_back(value.substr(0, kValueCut));
      });
    }
  const auto c = columns->second.find(LowerCase(name));
  return c == columns->second.end() ? kNone : c->second.values;
}

const std::vector<std::string_view>& TSourceLines::LinesOf(const std::string& source) {
  if (!sourcesIndexed_) {
    for (const std::string& line : lines_)
      sources_[LowerCase(std::string_view(line).substr(0, line.find(',')))].push_back(line);
    sourcesIndexed_ = true;
  }
  static const std::vector<std::string_view> kNone;
  const auto it = sources_.find(LowerCase(source));
  return it == sources_.end() ? kNone : it->second;
}

const std::string* TSourceLines::KnownTotal(const std::string& source, const std::string& name) const {
  const auto it = totals_.find(TotalKey(source, name));
  return it == totals_.end() ? nullptr : &it->second;
}

void TSourceLines::KeepTotal(const std::string& source, const std::string& name, std::string total) {
  totals_[TotalKey(source, name)] = std::move(total);
}

TGridLines& TGridLines::operator=(std::initializer_list<std::string> lines) {
  own_.assign(lines);
  ownViews_.assign(own_.begin(), own_.end());
  shown_ = &ownViews_;
  return *this;
}

void TGridLines::clear() {
  own_.clear();
  ownViews_.clear();
  shown_ = nullptr;
}

const std::vector<std::size_t>& TListIndex::Of(const TStringList& list, std::string_view key) {
  if (list.size() < indexed_) {  // emptied and filled again
    at_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < list.size(); ++indexed_) at_[LowerCase(keyOf_(list[indexed_]))].push_back(indexed_);
  static const std::vector<std::size_t> kNone;
  const auto it = at_.find(LowerCase(key));
  return it == at_.end() ? kNone : it->second;
}

}  // namespace qrv
