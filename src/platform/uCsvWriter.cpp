#include "platform/uCsvWriter.h"
#include "platform/uWorkbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  ownFolder_ = TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ownFolder_.get() < 0) Failed(std::strerror(errno));
  folder_ = ownFolder_.get();
  Open();
}

TPendingCsv::TPendingCsv(int folderFd, const std::string& name, const std::string& shown)
    : target_(shown), name_(name), folder_(folderFd) {
  if (name_.empty() || name_.find('/') != std::string::npos || name_ == "." || name_ == "..")
    Failed("not a plain file name");
  Open();
}

void TPendingCsv::Open() {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_.get() < 0; ++attempt) {
    temp_ = fmt::format("{}.{}-{}.tmp", name_, ::getpid(), counter++);
    fd_ = TFd(::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd_.get() < 0 && errno != EEXIST) break;
  }
  if (fd_.get() < 0) {
    const int err = errno;
    folder_ = -1;  // no part file to remove
    Failed(std::strerror(err));
  }
}

TPendingCsv::~TPendingCsv() {
  fd_.Reset();
  if (!committed_ && folder_ >= 0) ::unlinkat(folder_, temp_.c_str(), 0);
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

namespace {

// Closes the part file; a failed close (a full share) fails the commit.
int CloseReporting(TFd& fd) {
  const int raw = fd.Release();
  return ::close(raw) == 0 ? 0 : errno;
}

}  // namespace

void TPendingCsv::Commit() {
  Flush();
  if (const int err = CloseReporting(fd_)) Failed(std::strerror(err));
  if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) Failed(std::strerror(errno));
  committed_ = true;
}

void TPendingCsv::CommitNew() {
  Flush();
  if (const int err = CloseReporting(fd_)) Failed(std::strerror(err));
  const int err = RenameWithoutReplacing(folder_, temp_, folder_, name_);
  if (err == 0) {
    committed_ = true;
    return;
  }
  ::unlinkat(folder_, temp_.c_str(), 0);
  committed_ = true;  // nothing of it is left to remove
  if (err == EEXIST)
    throw EWorkbookError(fmt::format("The csv file '{}' is there already and was not made by this conversion: "
                                     "it is not replaced", target_));
  Failed(std::strerror(err));
}

void TPendingCsv::Flush() {
  WriteOut(buffer_);
  buffer_.clear();
}

void TPendingCsv::WriteOut(std::string_view bytes) {
  try {
    WriteAllToFd(fd_.get(), bytes, target_);
  } catch (const EDataFileError& e) {
    Failed(std::strerror(e.Code()));
  }
}

void TPendingCsv::Failed(const std::string& why) const {
  throw EWorkbookError(fmt::format("Cannot write csv file '{}': {}", target_, why));
}

}  // namespace qrv
