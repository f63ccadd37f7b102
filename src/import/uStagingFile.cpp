#include "import/uStagingFile.h"
#include "platform/uCodePage.h"
#include "platform/uFileLimits.h"

#include <fcntl.h>
#include <unistd.h>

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

namespace {

// Up to `want` bytes of `fd` from `offset` into `to`, fewer only at the end of the file; the
// descriptor's own offset is never used, so a reader starts at the file's start whatever read
// it before. -1 with errno set when a read fails.
ssize_t ReadAt(int fd, char* to, size_t want, int64_t offset) {
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, to + got, want - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

TFd OwnCopyOf(int fd, const std::string& path) {
  TFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) throw EStagingFileError("Cannot open file " + path + ": " + std::strerror(errno));
  return copy;
}

// The file at `path` opened as the expression functions open a file they are named (a regular
// file, none of the program's own, never waited on); EStagingFileError naming it otherwise.
TDataFile OpenNamedFile(const std::string& path) {
  try {
    return TDataFile::OpenNamed(path, TDataPlaces::AnyPlace());
  } catch (const EPathError& e) {
    throw EStagingFileError(e.what());
  }
}

}  // namespace

std::string ReadHeaderLine(const std::string& path, std::uint64_t maxBytes) {
  return ReadHeaderLine(OpenNamedFile(path).Fd(), path, maxBytes);
}

std::string ReadHeaderLine(int fd, const std::string& path, std::uint64_t maxBytes) {
  // the first record: it ends at a CR or LF outside double quotes
  std::string line;
  bool inQuote = false, ended = false;
  std::string block(kBlockSize, '\0');
  for (int64_t offset = 0; !ended;) {
    const ssize_t n = ReadAt(fd, block.data(), block.size(), offset);
    if (n < 0) throw EStagingFileError("File " + path + ": read error in line 1: " + std::strerror(errno));
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    offset += n;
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
      throw EStagingFileError(FileLimitText(maxBytes + 1, maxBytes, "maxcsvrecordbytes",
                                            "File " + path + ", line 1: the header line", "bytes or more"));
    }
    line.append(block, 0, end);
    if (got < block.size()) break;
  }
  return StripBom(line);
}

TStagingFileReader::TStagingFileReader(const std::string& path, std::string separator, int skipLines,
                                       TStagingLimits limits)
    : TStagingFileReader(OpenNamedFile(path).Fd(), path, std::move(separator), skipLines, limits) {}

TStagingFileReader::TStagingFileReader(int fd, const std::string& path, std::string separator, int skipLines,
                                       TStagingLimits limits)
    : path_(path), separator_(std::move(separator)), limits_(limits), fd_(OwnCopyOf(fd, path)) {
  if (separator_.empty()) separator_ = ",";
  char c;
  // A byte-order mark is no part of the first line's text.
  if (Peek(c) && c == '\xEF' && buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  // header lines are records: a quoted line break in a header does not end it
  for (int i = 0; i < skipLines && SkipRecord(); ++i) {
  }
}

bool TStagingFileReader::Peek(char& c) {
  if (pos_ >= buffer_.size()) {
    // Keep a few unread bytes so that a separator or BOM never straddles two blocks.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t kept = buffer_.size();
    buffer_.resize(kept + kBlockSize);
    buffer_.resize(kept + ReadBlock(buffer_.data() + kept));
    if (buffer_.empty()) return false;
  }
  c = buffer_[pos_];
  return true;
}

size_t TStagingFileReader::ReadBlock(char* to) {
  // A read that fails for any reason but the file's end must not pass for a shorter file.
  const ssize_t n = ReadAt(fd_.get(), to, kBlockSize, bytesRead_);
  if (n < 0) {
    const int err = errno;
    throw EStagingFileError("File " + path_ + ": read error after byte " + std::to_string(bytesRead_) +
                            " (line " + std::to_string(line_) + ")" +
                            (err ? std::string(": ") + std::strerror(err) : std::string()));
  }
  bytesRead_ += n;
  return static_cast<size_t>(n);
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
    const size_t got = ReadBlock(buffer_.data() + kept);
    buffer_.resize(kept + got);
    if (got == 0) break;
  }
  if (buffer_.compare(pos_, separator_.size() - 1, separator_, 1) != 0) return false;
  pos_ += separator_.size() - 1;
  return true;
}

void TStagingFileReader::FailRecordBytes(int64_t line, std::size_t field) const {
  throw EStagingFileError(FileLimitText(limits_.MaxBytes + 1, limits_.MaxBytes, "maxcsvrecordbytes",
                                        "File " + path_ + ", line " + std::to_string(line) + ", field " +
                                            FieldName(field) + ": the record",
                                        "bytes or more"));
}

namespace {

// The field of `fields` whose value takes their bytes past `maxBytes`.
std::size_t FieldOverLimit(const TStagingRecord& fields, std::uint64_t maxBytes) {
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    used += fields[i] ? fields[i]->size() : 0;
    if (used > maxBytes) return i;
  }
  return fields.size();
}

}  // namespace

size_t TStagingFileReader::PlainRunEnd(bool inQuote) const {
  size_t end = pos_;
  if (inQuote) {
    while (end < buffer_.size() && buffer_[end] != '"' && buffer_[end] != '\n' && buffer_[end] != '\r') ++end;
  } else {
    const char separatorStart = separator_[0];
    while (end < buffer_.size() && buffer_[end] != '"' && buffer_[end] != '\n' && buffer_[end] != '\r' &&
           buffer_[end] != separatorStart)
      ++end;
  }
  return end;
}

std::size_t TStagingFileReader::CountRest(int64_t line, std::size_t field, bool& hasText, bool& ended) {
  std::size_t count = 1;
  bool inQuote = false;
  ended = false;
  for (;;) {
    const size_t end = PlainRunEnd(inQuote);
    if (!inQuote && end > pos_) hasText = true;
    pos_ = end;
    char c;
    if (!Get(c)) break;
    if (inQuote) {
      if (c == '"') inQuote = false;  // "" closes and opens again: the quote stays open
      continue;
    }
    if (c == '\n' || c == '\r') {
      char n;
      if (c == '\r' && Peek(n) && n == '\n') Get(n);
      ended = true;
      break;
    }
    hasText = true;
    if (c == '"')
      inQuote = true;
    else if (MatchSeparator(c))
      ++count;
  }
  if (inQuote)
    throw EStagingFileError("File " + path_ + ", line " + std::to_string(line) + ", field " +
                            FieldName(field + count - 1) + ": a quoted value is not closed");
  return count;
}

bool TStagingFileReader::SkipRecord() {
  for (;;) {
    char c;
    if (!Peek(c)) return false;
    bool hasText = false, ended = false;
    CountRest(line_, 0, hasText, ended);
    if (hasText) return true;
    if (!ended) return false;  // an empty line holds no record
  }
}

// The values' bytes are counted as they are taken, and the fields past MaxFields are only
// counted (CountRest): a record never holds more than a block past the limits, however long
// its line or however its quotes fall on the blocks.
bool TStagingFileReader::Next(TStagingRecord& fields, int64_t& line) {
  while (true) {
    fields.clear();
    line = line_;
    char c;
    if (!Peek(c)) return false;
    std::string value;
    bool quotedPart = false;  // the field had a quote somewhere, so it is never null
    bool inQuote = false;
    bool lineHasText = false;
    // The bytes of the values ended, checked with the value being read after each run taken
    // (between two checks it grows by at most a block and a byte), and at the record's end.
    const std::uint64_t maxBytes = limits_.MaxBytes;
    std::uint64_t used = 0;
    const std::size_t maxFields = limits_.MaxFields;
    std::size_t count = 0;  // fields ended
    auto endField = [&] {
      used += value.size();
      ++count;
      if (value.empty() && !quotedPart)
        fields.emplace_back(std::nullopt);
      else
        fields.emplace_back(std::move(value));
      value.clear();
      quotedPart = false;
    };
    const auto failSurplus = [&](std::size_t count) {
      throw EStagingFileError("File " + path_ + ", line " + std::to_string(line) + ", field " +
                              FieldName(limits_.MaxFields) + ": " + std::to_string(count) + " values for " +
                              std::to_string(limits_.MaxFields) + " columns");
    };
    bool ended = false;
    for (;;) {
      // Bytes that mean nothing here are taken in one run.
      const size_t end = PlainRunEnd(inQuote);
      if (!inQuote && end > pos_) lineHasText = true;
      value.append(buffer_, pos_, end - pos_);
      if (used + value.size() > maxBytes)
        FailRecordBytes(line, used > maxBytes ? FieldOverLimit(fields, maxBytes) : count);
      pos_ = end;
      if (!Get(c)) break;
      if (inQuote) {
        char n;
        if (c == '"' && !(Peek(n) && n == '"')) {
          inQuote = false;
          continue;
        }
        if (c == '"') Get(n);
        value += c;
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
        if (count >= maxFields) {
          bool hasText = true, restEnded = false;
          failSurplus(count + CountRest(line, count, hasText, restEnded));
        }
        continue;
      }
      value += c;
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
    if (used > maxBytes) FailRecordBytes(line, FieldOverLimit(fields, maxBytes));
    if (count > maxFields) failSurplus(count);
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
