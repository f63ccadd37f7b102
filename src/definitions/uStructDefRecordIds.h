#pragma once
// RecordIdList: which table row holds each frame row of the current record. Kept as records;
// the fixed-width text line (frame in 3 characters, row in 5, record id in MaxRecid, then the
// table) is produced only when asked for, so a long row number or id never shifts a lookup.

#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uFormatSettings.h"

namespace qrv {

struct TRecordIdLine {
  int FrameNo = 0;
  int RowNo = 0;
  double RecordId = 0;
  std::string TableName;
};

class TRecordIdList {
 public:
  void Clear() {
    lines_.clear();
    first_.clear();
  }
  void Add(int frameNo, int rowNo, double recordId, std::string tableName) {
    first_.emplace(Key(frameNo, rowNo), static_cast<int>(lines_.size()));
    lines_.push_back({frameNo, rowNo, recordId, std::move(tableName)});
  }
  // Drops every line of that frame.
  void RemoveFrame(int frameNo) {
    std::vector<TRecordIdLine> kept;
    for (auto& l : lines_)
      if (l.FrameNo != frameNo) kept.push_back(std::move(l));
    lines_ = std::move(kept);
    first_.clear();
    for (size_t i = 0; i < lines_.size(); ++i)
      first_.emplace(Key(lines_[i].FrameNo, lines_[i].RowNo), static_cast<int>(i));
  }
  int Count() const { return static_cast<int>(lines_.size()); }
  bool empty() const { return lines_.empty(); }
  const TRecordIdLine& operator[](int i) const { return lines_.at(i); }
  const std::vector<TRecordIdLine>& Lines() const { return lines_; }
  // The first line of that frame and row; null when none.
  const TRecordIdLine* Find(int frameNo, int rowNo) const {
    auto it = first_.find(Key(frameNo, rowNo));
    return it == first_.end() ? nullptr : &lines_[it->second];
  }
  // The first line of that frame holding exactly that record id; null when none.
  const TRecordIdLine* FindId(int frameNo, double recordId) const {
    for (const auto& l : lines_)
      if (l.FrameNo == frameNo && l.RecordId == recordId) return &l;
    return nullptr;
  }
  // The first line whose table is `tableName` (trimmed, ignoring case), compared whole;
  // null when none.
  const TRecordIdLine* FindTable(const std::string& tableName) const {
    const std::string want = Folded(tableName);
    for (const auto& l : lines_)
      if (Folded(l.TableName) == want) return &l;
    return nullptr;
  }

  // Each field left-aligned and filled with blanks; a longer value is written whole.
  static std::string LineText(const TRecordIdLine& l, const FormatSettings& fs, int maxRecid = 15) {
    std::string s = Fit(std::to_string(l.FrameNo), 3);
    s += Fit(std::to_string(l.RowNo), 5);
    s += Fit(FloatToStr(l.RecordId, fs), maxRecid);
    return s + l.TableName;
  }
  std::vector<std::string> Text(const FormatSettings& fs, int maxRecid = 15) const {
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const auto& l : lines_) out.push_back(LineText(l, fs, maxRecid));
    return out;
  }

 private:
  static int64_t Key(int frameNo, int rowNo) {
    return (static_cast<int64_t>(frameNo) << 32) ^ static_cast<uint32_t>(rowNo);
  }
  static std::string Folded(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    std::string t = s.substr(b, s.find_last_not_of(' ') - b + 1);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }
  static std::string Fit(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
  }
  std::vector<TRecordIdLine> lines_;
  std::unordered_map<int64_t, int> first_;
};

}  // namespace qrv
