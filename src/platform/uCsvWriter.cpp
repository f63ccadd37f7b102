#include "platform/uCsvWriter.h"
#include "platform/uWorkbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace qrv {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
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

void TPendingCsv::Append(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= (1u << 20)) Flush();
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
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Failed(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void TPendingCsv::Failed(const std::string& why) const {
  throw EWorkbookError(fmt::format("Cannot write csv file '{}': {}", target_, why));
}

}  // namespace qrv
