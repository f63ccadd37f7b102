#pragma once
// The lines of a document a report view builds, counted as they are added against the limits
// of the run (TViewLimits: "maxviewdoclines", and "maxviewdocbytes" for the lines with their
// CR LF). The lists of one document share one count; a list that lets go of its lines gives
// their count back, so the count is what the lists hold. Past a limit the line is not added
// and EFileLimit names the setting and the view.
//
//   TDocCount count{limits.MaxDocLines, limits.MaxDocBytes, &viewName};
//   TDocLines html;  html.Bind(&count);  html.push_back("<tr>");

#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

struct TDocCount {
  std::uint64_t maxLines = 0;
  std::uint64_t maxBytes = 0;
  const std::string* view = nullptr;  // named in the refusal
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
};

class TDocLines {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  TDocLines() = default;
  TDocLines(const TDocLines&) = delete;
  TDocLines& operator=(const TDocLines&) = delete;
  ~TDocLines() { clear(); }

  // Lines added before a count is bound are not counted.
  void Bind(TDocCount* count) { count_ = count; }

  void push_back(std::string line) {
    Charge(line.size());
    lines_.push_back(std::move(line));
  }
  void insert(const_iterator at, std::string line) {
    Charge(line.size());
    lines_.insert(at, std::move(line));
  }
  void clear();
  // The lines replaced by `lines`, each counted.
  TDocLines& operator=(const std::vector<std::string>& lines) {
    clear();
    for (const std::string& line : lines) push_back(line);
    return *this;
  }

  bool empty() const { return lines_.empty(); }
  size_t size() const { return lines_.size(); }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return lines_.end(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  operator const std::vector<std::string>&() const { return lines_; }

 private:
  void Charge(size_t lineBytes) {
    if (count_ == nullptr) return;
    const std::uint64_t bytes = lineBytes + 2;
    if (count_->lines + 1 > count_->maxLines || count_->bytes + bytes > count_->maxBytes) [[unlikely]]
      Refuse(bytes);
    ++count_->lines;
    count_->bytes += bytes;
    ++lines_held_;
    bytes_held_ += bytes;
  }
  [[noreturn, gnu::cold]] void Refuse(std::uint64_t bytes) const;

  std::vector<std::string> lines_;
  TDocCount* count_ = nullptr;
  std::uint64_t lines_held_ = 0;  // charged to count_ for the lines held here
  std::uint64_t bytes_held_ = 0;
};

}  // namespace qrv
