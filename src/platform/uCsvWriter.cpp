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

namespace {

int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
  return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

std::atomic<TRenameNoReplace> renameNoReplace{&RenameNoReplace};

}  // namespace

TRenameNoReplace SetRenameNoReplace(TRenameNoReplace fn) { return renameNoReplace.exchange(fn ? fn : &RenameNoReplace); }

TPendingCsv::TPendingCsv(const std::string& target) : target_(target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) Failed(std::strerror(errno));
  ownFolder_ = true;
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
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = fmt::format("{}.{}-{}.tmp", name_, ::getpid(), counter++);
    fd_ = ::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    if (ownFolder_) ::close(folder_);
    folder_ = -1;
    Failed(std::strerror(err));
  }
}

TPendingCsv::~TPendingCsv() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && folder_ >= 0) ::unlinkat(folder_, temp_.c_str(), 0);
  if (ownFolder_ && folder_ >= 0) ::close(folder_);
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
  if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) Failed(std::strerror(errno));
  committed_ = true;
}

void TPendingCsv::CommitNew() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Failed(std::strerror(errno));
  if (renameNoReplace.load()(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
    const int err = errno;
    if (err == EINVAL || err == ENOSYS) return CommitByLink();
    ::unlinkat(folder_, temp_.c_str(), 0);
    committed_ = true;  // nothing of it is left to remove
    if (err == EEXIST)
      throw EWorkbookError(fmt::format("The csv file '{}' is there already and was not made by this conversion: "
                                       "it is not replaced", target_));
    Failed(std::strerror(err));
  }
  committed_ = true;
}

void TPendingCsv::CommitByLink() {
  auto exists = [&] {
    ::unlinkat(folder_, temp_.c_str(), 0);
    committed_ = true;
    throw EWorkbookError(fmt::format("The csv file '{}' is there already and was not made by this conversion: "
                                     "it is not replaced", target_));
  };
  // A link never replaces a name; the part file is removed once the name holds it.
  if (::linkat(folder_, temp_.c_str(), folder_, name_.c_str(), 0) == 0) {
    ::unlinkat(folder_, temp_.c_str(), 0);
    committed_ = true;
    return;
  }
  if (errno == EEXIST) exists();
  // No links here either: the name made by an exclusive create and filled from the part file.
  const int out = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    if (errno == EEXIST) exists();
    const int err = errno;
    ::unlinkat(folder_, temp_.c_str(), 0);
    committed_ = true;
    Failed(std::strerror(err));
  }
  const int in = ::openat(folder_, temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int err = in < 0 ? errno : 0;
  char buf[1 << 16];
  while (err == 0) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      else done += w;
    }
  }
  if (in >= 0) ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  ::unlinkat(folder_, temp_.c_str(), 0);
  committed_ = true;
  if (err != 0) {
    // The name this conversion made is removed again: half a csv is never left.
    ::unlinkat(folder_, name_.c_str(), 0);
    Failed(std::strerror(err));
  }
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
