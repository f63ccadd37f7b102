#pragma once
// Small text helpers of the import units.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uDataFiles.h"

namespace qrv::imp {

inline std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

inline std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

inline bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// The file's lines, read from its checked descriptor: a UTF-8 or UTF-16 byte-order mark is
// honoured, unmarked text that is not UTF-8 is read in the ANSI code page. Line ends CR LF, LF
// or CR. Raises when it cannot be read.
std::vector<std::string> ReadTextLines(const TDataFile& file);

// An error text of an input/output failure, after which the run halts.
inline bool IsIoErrorText(const std::string& message) {
  const std::string m = Lower(message);
  return m == "error-i/o error 32" || Contains(m, "i/o error");
}

// Consecutive rows with one group value make one transaction: tells at which row a new group
// begins. The first row never does; AnyRow says whether a row was seen at all.
class TGroupBreak {
 public:
  bool NewGroup(const std::string& value) {
    if (first_) {
      first_ = false;
      group_ = value;
      return false;
    }
    if (value == group_) return false;
    group_ = value;
    return true;
  }
  bool AnyRow() const { return !first_; }

 private:
  bool first_ = true;
  std::string group_;
};

}  // namespace qrv::imp
