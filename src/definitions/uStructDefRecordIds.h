#pragma once
// RecordIdList: which table row holds each frame row of the current record. Kept as records;
// the fixed-width text line (frame in 3 characters, row in 5, record id in MaxRecid, then the
// table) is produced only when asked for, so a long row number or id never shifts a lookup.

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
  int Count() const { return static_cast<int>(lines_.size()); }
  bool empty() const { return lines_.empty(); }
  const TRecordIdLine& operator[](int i) const { return lines_.at(i); }
  const std::vector<TRecordIdLine>& Lines() const { return lines_; }
  // The first line of that frame and row; null when none.
  const TRecordIdLine* Find(int frameNo, int rowNo) const {
    auto it = first_.find(Key(frameNo, rowNo));
    return it == first_.end() ? nullptr : &lines_[it->second];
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
  static std::string Fit(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
  }
  std::vector<TRecordIdLine> lines_;
  std::unordered_map<int64_t, int> first_;
};

}  // namespace qrv
