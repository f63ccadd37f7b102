#include "platform/uCsvWriter.h"
#include "platform/uWorkbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace qrv {

namespace {

// One fast scan per character sought: a text of hundreds of megabytes is scanned in a moment.
bool NeedsQuotes(std::string_view text) {
  for (char c : {',', '"', '\r', '\n'})
    if (!text.empty() && std::memchr(text.data(), c, text.size())) return true;
  return false;
}

}  // namespace

std::uint64_t CsvFieldBytes(std::string_view text) {
  if (!NeedsQuotes(text)) return text.size();
  return text.size() + 2 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '"'));
}

std::string CsvField(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

TPendingCsv::TPendingCsv(const std::string& target) : target_(target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = fmt::format("{}.{}-{}.tmp", target, ::getpid(), counter++);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) Failed(std::strerror(errno));
}

TPendingCsv::~TPendingCsv() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) std::remove(temp_.c_str());
}

constexpr size_t kBufferBytes = 1u << 20;

void TPendingCsv::Append(std::string_view text) {
  if (text.size() >= kBufferBytes) {
    Flush();
    WriteOut(text);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kBufferBytes) Flush();
}

void TPendingCsv::AppendField(std::string_view text) {
  if (!NeedsQuotes(text)) return Append(text);
  Append("\"");
  // each run up to and with a quote, then that quote once more
  for (size_t at = 0; at < text.size();) {
    const size_t quote = text.find('"', at);
    const size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
    Append(text.substr(at, end - at));
    if (quote != std::string_view::npos) Append("\"");
    at = end;
  }
  Append("\"");
}

void TPendingCsv::Commit() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Failed(std::strerror(errno));
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) Failed(std::strerror(errno));
  committed_ = true;
}

void TPendingCsv::CommitNew() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Failed(std::strerror(errno));
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    committed_ = true;  // nothing of it is left to remove
    if (err == EEXIST)
      throw EWorkbookError(fmt::format("The csv file '{}' is there already and was not made by this conversion: "
                                       "it is not replaced", target_));
    Failed(std::strerror(err));
  }
  committed_ = true;
}

void TPendingCsv::Flush() {
  WriteOut(buffer_);
  buffer_.clear();
}

void TPendingCsv::WriteOut(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Failed(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

void TPendingCsv::Failed(const std::string& why) const {
  throw EWorkbookError(fmt::format("Cannot write csv file '{}': {}", target_, why));
}

}  // namespace qrv
