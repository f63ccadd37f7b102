#pragma once
// The text lines a PDF layout's data sources leave ("source,T,$$name__value$$...$$", a
// name-value source's "source,name__value$$$$") and the lookups its controls make in them.
//
// A line's entries are the pieces closed by "$$" holding "__": the name before the first "__",
// the value after it; names compare ignoring ASCII case, a line gives the first entry of a name.
// Each kind of lookup is indexed in one pass over the lines at its first use after the lines
// changed (every change drops the indexes), so a control's lookup costs the same however many
// lines there are.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qrv {

using TStringList = std::vector<std::string>;

class TSourceLines {
 public:
  using value_type = std::string;
  using const_iterator = TStringList::const_iterator;
  using iterator = const_iterator;

  TSourceLines() = default;
  TSourceLines(const TSourceLines&) = delete;
  TSourceLines& operator=(const TSourceLines&) = delete;
  TSourceLines& operator=(TStringList lines);
  TSourceLines& operator=(std::initializer_list<std::string> lines) { return *this = TStringList(lines); }

  const TStringList& Lines() const { return lines_; }
  operator const TStringList&() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t i) const { return lines_[i]; }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return lines_.end(); }
  friend bool operator==(const TSourceLines& a, const TStringList& b) { return a.lines_ == b; }

  void push_back(std::string line);
  void pop_back();
  void clear();

  // The value of `name` in the first line holding it, read after the line's source name and
  // its T/F marker (the text up to the first comma, then up to the next one when there is one).
  bool FirstValue(const std::string& name, std::string& value);
  // The same among the lines holding the text `key` anywhere, each read to 500 characters (after
  // its name and marker) and a value to 100.
  bool ValueWithKey(const std::string& name, const std::string& key, std::string& value);
  // Answers ValueWithKey for all these names and keys in one pass over the lines (one automaton
  // of the keys; only the names asked are kept); a pair asked later without this gets a pass of
  // its own. Gives the place of the first line holding more than kMaxKeysInLine of the keys
  // (nothing is then kept), so that a line costs at most that many reads of its entries.
  struct TKeyLookup {
    std::string name, key;
  };
  static constexpr std::size_t kMaxKeysInLine = 32;
  std::optional<std::size_t> IndexKeys(const std::vector<TKeyLookup>& lookups);
  // The values (to 100 characters) of `name` in the lines of the source named exactly `source`
  // (the text before a line's first comma; a line without one belongs to none), each line read
  // to 500 characters after that comma; in line order, a line without the entry left out.
  const std::vector<std::string_view>& ColumnValues(const std::string& source, const std::string& name);
  // The lines whose source name (the text before the first comma, the whole line without one)
  // is `source` ignoring case, in order; valid until the lines change.
  const std::vector<std::string_view>& LinesOf(const std::string& source);

  // A column total worked out once for these lines: null until kept.
  const std::string* KnownTotal(const std::string& source, const std::string& name) const;
  void KeepTotal(const std::string& source, const std::string& name, std::string total);

 private:
  using TValues = std::unordered_map<std::string, std::string_view>;  // lower-case name → value
  using TAnswers = std::unordered_map<std::string, std::optional<std::string_view>>;  // asked names
  struct TColumn {
    std::vector<std::string_view> values;
    std::size_t lastLine = static_cast<std::size_t>(-1);
  };
  void Changed();

  TStringList lines_;
  bool firstIndexed_ = false;
  TValues first_;
  std::unordered_map<std::string, TAnswers> withKey_;  // key → lower-case name → value
  bool columnsIndexed_ = false;
  std::unordered_map<std::string, std::vector<std::size_t>> linesOfSource_;  // exact source → lines
  std::unordered_map<std::string, std::unordered_map<std::string, TColumn>> columns_;  // source → name
  bool sourcesIndexed_ = false;
  std::unordered_map<std::string, std::vector<std::string_view>> sources_;  // lower-case source
  std::unordered_map<std::string, std::string> totals_;
};

// The lines a grid panel prints: those of its source, borrowed from the source lines (no copy
// per grid; valid until those lines change), or lines of its own.
class TGridLines {
 public:
  TGridLines() = default;
  TGridLines& operator=(std::initializer_list<std::string> lines);
  void Show(const std::vector<std::string_view>& lines) { shown_ = &lines; }
  void clear();
  std::size_t size() const { return shown_ ? shown_->size() : 0; }
  std::string_view operator[](std::size_t i) const { return (*shown_)[i]; }

 private:
  TStringList own_;
  std::vector<std::string_view> ownViews_;
  const std::vector<std::string_view>* shown_ = nullptr;
};

// The entries of a list that only grows, by a key of each (ignoring case): the entries added
// since the last question are indexed at the next one (a list grown shorter, all of it again).
class TListIndex {
 public:
  using TKeyOf = std::string_view (*)(std::string_view entry);
  explicit TListIndex(TKeyOf keyOf) : keyOf_(keyOf) {}
  // The places of the entries whose key is `key`, in list order.
  const std::vector<std::size_t>& Of(const TStringList& list, std::string_view key);

 private:
  TKeyOf keyOf_;
  std::size_t indexed_ = 0;
  std::unordered_map<std::string, std::vector<std::size_t>> at_;
};

}  // namespace qrv
