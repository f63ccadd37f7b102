#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>


namespace qrv {

namespace {

constexpr size_t kBlockSize = 1 << 16;

std::string StripBom(std::string s) {
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return s;
}

}  // namespace

std::string ReadHeaderLine(const std::string& path, const std::string& openPath, std::uint64_t maxBytes) {
  std::ifstream in(openPath.empty() ? path : openPath, std::ios::binary);
  if (!in) throw EStagingFileError("Cannot open file " + path + ": " + std::strerror(errno));
  // the first record: it ends at a CR or LF outside double quotes
  std::string line;
  bool inQuote = false, ended = false;
  std::string block(kBlockSize, '\0');
  while (!ended && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    size_t end = 0;
    for (; end < got; ++end) {
      const char c = block[end];
      if (c == '"') inQuote = !inQuote;
      if (!inQuote && (c == '\n' || c == '\r')) {
        ended = true;
        break;
      }
    }
    // a byte-order mark is no byte of the line
    const size_t bom = line.compare(0, 3, "\xEF\xBB\xBF") == 0 || (line.empty() && block.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
    if (line.size() + end > maxBytes + bom) {
      try {
        CheckFileLimit(maxBytes + 1, maxBytes, "maxcsvrecordbytes", "File " + path + ", line 1: the header line",
                       "bytes or more");
      } catch (const EFileLimit& e) {
        throw EStagingFileError(e.what());
      }
    }
    line.append(block, 0, end);
  }
  if (in.bad() || (in.fail() && !in.eof()))
    throw EStagingFileError("File " + path + ": read error in line 1: " + std::strerror(errno));
  return StripBom(line);
}

TStagingFileReader::TStagingFileReader(const std::string& path, std::string separator, int skipLines,
                                       const std::string& openPath, TStagingLimits limits)
    : path_(path), separator_(std::move(separator)), limits_(limits),
      in_(openPath.empty() ? path : openPath, std::ios::binary) {
  if (!in_) throw EStagingFileError("Cannot open file " + path + ": " + std::strerror(errno));
  if (separator_.empty()) separator_ = ",";
  char c;
  // A byte-order mark is no part of the first line's text.
  if (Peek(c) && c == '\xEF' && buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  // header lines are records: a quoted line break in a header does not end it
  int64_t headerLine = 0;
  for (int i = 0; i < skipLines && Read(nullptr, headerLine); ++i) {
  }
}

bool TStagingFileReader::Peek(char& c) {
  if (pos_ >= buffer_.size()) {
    // Keep a few unread bytes so that a separator or BOM never straddles two blocks.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t kept = buffer_.size();
    buffer_.resize(kept + kBlockSize);
    in_.read(buffer_.data() + kept, kBlockSize);
    CheckRead();
    buffer_.resize(kept + static_cast<size_t>(in_.gcount()));
    if (buffer_.empty()) return false;
  }
  c = buffer_[pos_];
  return true;
}

void TStagingFileReader::CheckRead() {
  // A stream that fails for any reason but its end must not pass for a shorter file.
  if (in_.bad() || (in_.fail() && !in_.eof())) {
    const int err = errno;
    throw EStagingFileError("File " + path_ + ": read error after byte " + std::to_string(bytesRead_) +
                            " (line " + std::to_string(line_) + ")" +
                            (err ? std::string(": ") + std::strerror(err) : std::string()));
  }
  bytesRead_ += static_cast<int64_t>(in_.gcount());
}

void TStagingFileReader::NameFields(std::vector<std::string> names) { names_ = std::move(names); }

std::string TStagingFileReader::FieldName(size_t index) const {
  return index < names_.size() ? names_[index] : std::to_string(index + 1);
}

bool TStagingFileReader::Get(char& c) {
  if (!Peek(c)) return false;
  ++pos_;
  char n;
  if (c == '\n' || (c == '\r' && !(Peek(n) && n == '\n'))) ++line_;
  return true;
}

bool TStagingFileReader::MatchSeparator(char first) {
  if (first != separator_[0]) return false;
  if (separator_.size() == 1) return true;
  // Make sure the whole separator is in the buffer.
  while (buffer_.size() - pos_ < separator_.size() - 1) {
    const size_t kept = buffer_.size();
    buffer_.resize(kept + kBlockSize);
    in_.read(buffer_.data() + kept, kBlockSize);
    CheckRead();
    buffer_.resize(kept + static_cast<size_t>(in_.gcount()));
    if (in_.gcount() == 0) break;
  }
  if (buffer_.compare(pos_, separator_.size() - 1, separator_, 1) != 0) return false;
  pos_ += separator_.size() - 1;
  return true;
}

bool TStagingFileReader::Next(TStagingRecord& fields, int64_t& line) { return Read(&fields, line); }

void TStagingFileReader::FailRecordBytes(int64_t line, std::size_t field) const {
  try {
    CheckFileLimit(limits_.MaxBytes + 1, limits_.MaxBytes, "maxcsvrecordbytes",
                   "File " + path_ + ", line " + std::to_string(line) + ", field " + FieldName(field) + ": the record",
                   "bytes or more");
  } catch (const EFileLimit& e) {
    throw EStagingFileError(e.what());
  }
  throw EStagingFileError("File " + path_ + ", line " + std::to_string(line) + ": the record is too long");
}

// Every byte of a value is counted before it is taken, and a field past MaxFields is only
// counted: a record never holds more than the limits allow, however long its line.
bool TStagingFileReader::Read(TStagingRecord* fields, int64_t& line) {
  while (true) {
    if (fields) fields->clear();
    line = line_;
    char c;
    if (!Peek(c)) return false;
    std::string value;
    bool quotedPart = false;  // the field had a quote somewhere, so it is never null
    bool inQuote = false;
    bool lineHasText = false;
    const std::size_t maxFields = limits_.MaxFields;
    bool hold = fields && maxFields > 0;  // the field being read is kept
    std::size_t count = 0;                // fields ended
    std::uint64_t room = limits_.MaxBytes;  // for the values still to be held
    const auto take = [&](const char* data, std::size_t n) {
      if (n == 0 || !hold) return;
      if (n > room) FailRecordBytes(line, count);
      room -= n;
      value.append(data, n);
    };
    const auto takeOne = [&](char one) {
      if (!hold) return;
      if (room == 0) FailRecordBytes(line, count);
      --room;
      value += one;
    };
    auto endField = [&] {
      if (hold) {
        if (value.empty() && !quotedPart)
          fields->emplace_back(std::nullopt);
        else
          fields->emplace_back(std::move(value));
      }
      // the fields past the limit are counted for the message, never held
      if (++count == maxFields) hold = false;
      value.clear();
      quotedPart = false;
    };
    bool ended = false;
    const char separatorStart = separator_[0];
    for (;;) {
      // Bytes that mean nothing here are taken in one run.
      size_t end = pos_;
      if (inQuote) {
        while (end < buffer_.size() && buffer_[end] != '"' && buffer_[end] != '\n' && buffer_[end] != '\r') ++end;
      } else {
        while (end < buffer_.size() && buffer_[end] != '"' && buffer_[end] != '\n' && buffer_[end] != '\r' &&
               buffer_[end] != separatorStart)
          ++end;
        if (end > pos_) lineHasText = true;
      }
      take(buffer_.data() + pos_, end - pos_);
      pos_ = end;
      if (!Get(c)) break;
      if (inQuote) {
        if (c == '"') {
          char n;
          if (Peek(n) && n == '"') {
            Get(n);
            takeOne(n);
          } else {
            inQuote = false;
          }
        } else {
          takeOne(c);
        }
        continue;
      }
      if (c == '\n' || c == '\r') {  // LF, CR LF and a lone CR all end the record
        char n;
        if (c == '\r' && Peek(n) && n == '\n') Get(n);
        ended = true;
        break;
      }
      lineHasText = true;
      if (c == '"') {
        inQuote = true;
        quotedPart = true;
        continue;
      }
      if (MatchSeparator(c)) {
        endField();
        continue;
      }
      takeOne(c);
    }
    if (inQuote) {
      throw EStagingFileError("File " + path_ + ", line " + std::to_string(line) + ", field " +
                              FieldName(count) + ": a quoted value is not closed");
    }
    if (!lineHasText) {
      if (!ended) return false;
      continue;  // an empty line holds no record
    }
    endField();
    if (fields && count > limits_.MaxFields)
      throw EStagingFileError("File " + path_ + ", line " + std::to_string(line) + ", field " +
                              FieldName(limits_.MaxFields) + ": " + std::to_string(count) + " values for " +
                              std::to_string(limits_.MaxFields) + " columns");
    return true;
  }
}


std::string_view StagingTextFault(std::string_view value) {
  if (std::memchr(value.data(), '\0', value.size())) return "holds a NUL byte";
  size_t at = 0;
  for (std::uint64_t word = 0; at + 8 <= value.size(); at += 8) {
    std::memcpy(&word, value.data() + at, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  // `at` stands at a character's start: only ASCII bytes lie before it
  if (!IsValidUtf8(value.substr(at))) return "holds bytes that are not valid UTF-8";
  return {};
}

void AppendCopyTextField(std::string& out, std::string_view value) {
  for (;;) {
    size_t stop = 0;
    while (stop < value.size() && value[stop] != '\\' && value[stop] != '\n' && value[stop] != '\r' &&
           value[stop] != '\t')
      ++stop;
    if (stop == value.size()) stop = std::string_view::npos;
    out.append(value.substr(0, stop));
    if (stop == std::string_view::npos) return;
    switch (value[stop]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += "\\t"; break;
    }
    value.remove_prefix(stop + 1);
  }
}

void AppendCopyTextRow(std::string& out, const TStagingRecord& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    if (!fields[i]) {
      out += "\\N";
      continue;
    }
    AppendCopyTextField(out, *fields[i]);
  }
  out += '\n';
}

TThreadDeal::TThreadDeal(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) numbers_.push_back(std::to_string(i));
}

const std::string& TThreadDeal::ThreadOf(const std::optional<std::string>& group) {
  static const std::string kEmpty;
  const std::string& value = group ? *group : kEmpty;
  // A group's rows mostly follow each other.
  if (last_ && last_->first == value) return numbers_[last_->second];
  const auto [it, fresh] = threadOfGroup_.try_emplace(value, next_);
  if (fresh) next_ = (next_ + 1) % numbers_.size();
  last_ = &*it;
  return numbers_[it->second];
}

}  // namespace qrv
