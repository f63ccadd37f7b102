#include "print/uPDFPrintLines.h"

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
  auto known = withKey_.find(key);
  if (known == withKey_.end()) {
    TValues values;
    for (const std::string& line : lines_)
      if (line.find(key) != std::string::npos) KeepFirstValues(Entries(line).substr(0, kRestCut), kValueCut, values);
    known = withKey_.emplace(key, std::move(values)).first;
  }
  const auto it = known->second.find(LowerCase(name));
  if (it == known->second.end()) return false;
  value = it->second;
  return true;
}

const std::vector<std::string_view>& TSourceLines::ColumnValues(const std::string& source, const std::string& name) {
  if (!columnsIndexed_) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string_view line = lines_[i];
      const std::size_t comma = line.find(',');
      if (comma == std::string_view::npos) continue;
      auto& columns = columns_[std::string(line.substr(0, comma))];
      ForEachEntry(line.substr(comma + 1, kRestCut), [&](std::string_view entry, std::string_view value) {
        TColumn& column = columns[LowerCase(entry)];
        if (column.lastLine == i) return;  // a later entry of a name this line gave already
        column.lastLine = i;
        column.values.push_back(value.substr(0, kValueCut));
      });
    }
    columnsIndexed_ = true;
  }
  static const std::vector<std::string_view> kNone;
  const auto s = columns_.find(source);
  if (s == columns_.end()) return kNone;
  const auto c = s->second.find(LowerCase(name));
  return c == s->second.end() ? kNone : c->second.values;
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
  if (indexed_ != list.size()) {
    at_.clear();
    for (std::size_t i = 0; i < list.size(); ++i) at_[LowerCase(keyOf_(list[i]))].push_back(i);
    indexed_ = list.size();
  }
  static const std::vector<std::size_t> kNone;
  const auto it = at_.find(LowerCase(key));
  return it == at_.end() ? kNone : it->second;
}

}  // namespace qrv
