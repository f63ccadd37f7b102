// The program's own files read, renamed, removed and given their mode by the names it gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
#include "platform/uDataFilesDetail.h"
#include "platform/uOwnFiles.h"

namespace qrv {

namespace fs = std::filesystem;

using datafiles::FdPath;
using datafiles::KindOf;
using datafiles::ReadChunks;
using datafiles::Refuse;

namespace {

[[noreturn]] void Failed(int err, const std::string& what, const std::string& path) {
  throw EDataFileError(err, fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

// The folder of `path` opened as it resolves, with the last part's name.
struct TInFolder {
  TFd folder;
  std::string name;
};
TInFolder FolderOf(const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  TInFolder at{TFd(), p.filename().string()};
  if (!IsBareFileName(at.name)) Refuse(fmt::format("The file name of {} is not a plain file name", path));
  const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
  at.folder = TFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.folder.get() < 0) Failed(errno, "Cannot open folder", parent);
  return at;
}

}  // namespace

TFd OpenOwnFileToRead(const std::string& path, bool followLink) {
  if (path.empty()) Refuse("The file to read has no name");
  // O_PATH opens no device and waits on no FIFO: the file is told before it is opened.
  TFd probe(::open(path.c_str(), O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
  if (probe.get() < 0) Failed(errno, "Cannot open file", path);
  struct stat st;
  if (::fstat(probe.get(), &st) != 0) Failed(errno, "Cannot open file", path);
  if (S_ISLNK(st.st_mode)) Refuse(fmt::format("The file {} is a symbolic link: it is not read", path));
  if (!S_ISREG(st.st_mode)) Refuse(fmt::format("The file {} is {}: it is not read", path, KindOf(st.st_mode)));
  TFd fd(::open(FdPath(probe.get()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) Failed(errno, "Cannot open file", path);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string ReadOwnFile(const std::string& path, std::uint64_t limit, bool followLink) {
  const TFd fd = OpenOwnFileToRead(path, followLink);
  auto tooLarge = [&] { Refuse(fmt::format("The file {} is larger than {} bytes: it is not read", path, limit)); };
  struct stat st;
  std::string bytes;
  if (::fstat(fd.get(), &st) == 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) tooLarge();
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  const int err = ReadChunks(fd.get(), [&](std::string_view piece) {
    if (bytes.size() + piece.size() > limit) tooLarge();
    bytes.append(piece);
  });
  if (err != 0) Failed(err, "Cannot read file", path);
  return bytes;
}

bool ReadOwnFileIfAny(const std::string& path, std::string& bytes, std::uint64_t limit, bool followLink) {
  bytes.clear();
  try {
    bytes = ReadOwnFile(path, limit, followLink);
    return true;
  } catch (const EDataFileError& e) {
    if (e.Code() == ENOENT) return false;
    throw;
  }
}

bool RemoveOwnFile(const std::string& path) {
  const TInFolder at = FolderOf(path);
  struct stat st;
  if (::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    Failed(errno, "Cannot remove", path);
  }
  if (S_ISDIR(st.st_mode)) Refuse(fmt::format("The file {} is a folder: it is not removed", path));
  if (::unlinkat(at.folder.get(), at.name.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    Failed(errno, "Cannot remove", path);
  }
  return true;
}

bool RenameOwnFile(const std::string& from, const std::string& toName, bool replace) {
  const TInFolder at = FolderOf(from);
  if (!IsBareFileName(toName)) Refuse(fmt::format("The file name \"{}\" for {} is not a plain file name", toName, from));
  const std::string to = JoinPath(ExtractFilePath(from), toName);
  if (at.name == toName) return true;
  struct stat st;
  if (::fstatat(at.folder.get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace) return false;
    if (S_ISDIR(st.st_mode)) Refuse(fmt::format("The file {} is a folder: nothing is renamed onto it", to));
  }
  if (replace) {
    if (::renameat(at.folder.get(), at.name.c_str(), at.folder.get(), toName.c_str()) != 0)
      Failed(errno, "Cannot rename " + from + " to", to);
    return true;
  }
  const int err = RenameWithoutReplacing(at.folder.get(), at.name, at.folder.get(), toName);
  if (err == EEXIST) return false;
  if (err != 0) Failed(err, "Cannot rename " + from + " to", to);
  return true;
}

void SetOwnFileMode(const std::string& path, mode_t mode) {
  TFd probe(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (probe.get() < 0) Failed(errno, "Cannot change the mode of", path);
  struct stat st;
  if (::fstat(probe.get(), &st) != 0) Failed(errno, "Cannot change the mode of", path);
  if (S_ISLNK(st.st_mode)) Refuse(fmt::format("The file {} is a symbolic link: its mode is not changed", path));
  // The descriptor's own name reaches the file it opened, whatever stands at `path` now.
  if (::chmod(FdPath(probe.get()).c_str(), mode & 07777) != 0) Failed(errno, "Cannot change the mode of", path);
}

void ReplaceOwnFile(const std::string& path, std::string_view bytes, mode_t perm) {
  const TInFolder at = FolderOf(path);
  struct stat st;
  if (::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    Refuse(fmt::format("The file {} is a folder: nothing is written to it", path));
  std::random_device rd;
  std::string tmp;
  TFd out;
  for (int i = 0; i < 100 && out.get() < 0; ++i) {
    tmp = fmt::format(".{}.{:08x}.part", at.name.substr(0, 64), rd());
    out = TFd(::openat(at.folder.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
    if (out.get() < 0 && errno != EEXIST) Failed(errno, "Cannot write file", path);
  }
  if (out.get() < 0) Failed(EEXIST, "Cannot write file", path);
  try {
    WriteAllToFd(out.get(), bytes, path);
    if (::close(out.Release()) != 0) Failed(errno, "Cannot write file", path);
    if (::renameat(at.folder.get(), tmp.c_str(), at.folder.get(), at.name.c_str()) != 0)
      Failed(errno, "Cannot write file", path);
  } catch (...) {
    ::unlinkat(at.folder.get(), tmp.c_str(), 0);
    throw;
  }
  RegisterOwnFile(path);
}

TFd OpenOwnFolder(const std::string& folder) {
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) Failed(errno, "Cannot open folder", folder);
  return fd;
}

TPendingFile::TPendingFile(int folderFd, const std::string& name, mode_t perm) : folder_(folderFd), name_(name) {
  if (!IsBareFileName(name)) Refuse(fmt::format("The file name \"{}\" is not a plain file name", name));
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_.get() < 0; ++attempt) {
    part_ = fmt::format("{}.{}-{}.tmp", name_, ::getpid(), counter++);
    fd_ = TFd(::openat(folder_, part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
    if (fd_.get() < 0 && errno != EEXIST) break;
  }
  if (fd_.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", name_, std::strerror(err)));
  }
}

TPendingFile::~TPendingFile() {
  fd_.Reset();
  if (!done_) ::unlinkat(folder_, part_.c_str(), 0);
}

int TPendingFile::Commit(bool replace) {
  done_ = true;
  int err = ::close(fd_.Release()) == 0 ? 0 : errno;
  if (err == 0) {
    if (replace) err = ::renameat(folder_, part_.c_str(), folder_, name_.c_str()) == 0 ? 0 : errno;
    else err = RenameWithoutReplacing(folder_, part_, folder_, name_);
  }
  if (err != 0) ::unlinkat(folder_, part_.c_str(), 0);
  return err;
}

}  // namespace qrv
