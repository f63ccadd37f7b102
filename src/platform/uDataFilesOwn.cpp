// The program's own files read, renamed, removed and given their mode by the names it gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
#include "platform/uDataFilesDetail.h"
#include "platform/uOwnFiles.h"
#include "platform/uThreadSafety.h"

namespace qrv {

namespace fs = std::filesystem;

using datafiles::AbsoluteNormal;
using datafiles::FdPath;
using datafiles::KindOf;
using datafiles::ReadChunks;
using datafiles::Refuse;

namespace {

[[noreturn]] void Failed(int err, const std::string& what, const std::string& path) {
  throw EDataFileError(err, fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

// The folder of the own file `path`, opened as OpenOwnFolderOf opens it, with the last part's name.
datafiles::TOwnNameIn FolderOf(const std::string& path, const char* verb) {
  return datafiles::OpenOwnFolderOf(path, verb);
}


// The bases registered by RegisterOwnFilesBase, made absolute and normal.
class TOwnFilesBases {
 public:
  void Add(const fs::path& base) {
    TLockGuard hold(cs_);
    for (const fs::path& b : bases_)
      if (b == base) return;
    bases_.push_back(base);
  }
  // The outermost base holding `path` (at it or below it), so that a base lying below another is
  // reached from the outer one: a link planted on the way to it is a link below a base. The root
  // folder (a service started there) counts only where no other base holds `path`: the system's
  // folders above the program's own are not the program's.
  bool Holding(const fs::path& path, fs::path& base) const {
    TLockGuard hold(cs_);
    bool found = false;
    for (const fs::path& b : bases_) {
      auto [inB, inP] = std::mismatch(b.begin(), b.end(), path.begin(), path.end());
      if (inB != b.end()) continue;
      if (!found || Outer(b, base)) base = b;
      found = true;
    }
    return found;
  }

 private:
  static bool Outer(const fs::path& b, const fs::path& than) {
    if (b == b.root_path()) return false;
    if (than == than.root_path()) return true;
    return std::distance(b.begin(), b.end()) < std::distance(than.begin(), than.end());
  }
  mutable TMutex cs_;
  std::vector<fs::path> bases_ QRV_GUARDED_BY(cs_);
};

TOwnFilesBases& Bases() {
  static TOwnFilesBases bases;
  return bases;
}

// `path` opened with O_PATH (no device opened, no FIFO waited on), to be told before it is
// used: below a base in its folder reached from the base (a link on the way refused: "nothing is
// <verb> through it"), elsewhere by its name. A failure, a folder on the way that cannot be
// opened included, raises "<what> <path>: <reason>" with the errno value.
TFd OpenOwnPath(const std::string& path, bool followLink, const char* verb, const char* what) {
  const int flags = O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  // A descriptor's own name (TDataFile::ReadPath) names a file already open, wherever it lies,
  // even when a base is "/" (a service started in the root folder).
  // Only the name itself: "/proc/self/fd/../.." and the like are paths as any other.
  constexpr std::string_view kFdNames = "/proc/self/fd/";
  const bool openFile = path.size() > kFdNames.size() && path.rfind(kFdNames, 0) == 0 &&
                        path.find_first_not_of("0123456789", kFdNames.size()) == std::string::npos;
  if (openFile || !LiesBelowOwnFilesBase(path)) {
    TFd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) Failed(errno, what, path);
    return fd;
  }
  datafiles::TOwnNameIn at;
  try {
    at = datafiles::OpenOwnFolderOf(path, verb);
  } catch (const EDataFileError& e) {
    if (e.Code() != 0) Failed(e.Code(), what, path);
    throw;
  }
  TFd fd(::openat(at.folder.get(), at.name.c_str(), flags));
  if (fd.get() < 0) Failed(errno, what, path);
  return fd;
}

}  // namespace

TFd OpenOwnFileToRead(const std::string& path, bool followLink) {
  if (path.empty()) Refuse("The file to read has no name");
  TFd probe = OpenOwnPath(path, followLink, "read", "Cannot open file");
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
  const auto at = FolderOf(path, "removed");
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
  const auto at = FolderOf(from, "renamed");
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
  const TFd probe = OpenOwnPath(path, false, "changed", "Cannot change the mode of");
  struct stat st;
  if (::fstat(probe.get(), &st) != 0) Failed(errno, "Cannot change the mode of", path);
  if (S_ISLNK(st.st_mode)) Refuse(fmt::format("The file {} is a symbolic link: its mode is not changed", path));
  // The descriptor's own name reaches the file it opened, whatever stands at `path` now.
  if (::chmod(FdPath(probe.get()).c_str(), mode & 07777) != 0) Failed(errno, "Cannot change the mode of", path);
}

void ReplaceOwnFile(const std::string& path, std::string_view bytes, mode_t perm) {
  const auto at = FolderOf(path, "written");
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

TFd OpenOwnFolder(const std::string& folder) { return datafiles::OpenOwnFolderChecked(folder, "written"); }

void RegisterOwnFilesBase(const std::string& folder) {
  if (folder.empty()) return;
  const fs::path base = AbsoluteNormal(folder);
  if (!base.empty()) Bases().Add(base);
}

bool LiesBelowOwnFilesBase(const std::string& path) {
  std::string base, below;
  return datafiles::SplitAtOwnFilesBase(path, base, below) && !below.empty();
}

namespace datafiles {

bool SplitAtOwnFilesBase(const std::string& path, std::string& base, std::string& below) {
  const fs::path p = AbsoluteNormal(path);
  fs::path b;
  if (p.empty() || !Bases().Holding(p, b)) return false;
  base = b.string();
  below = p.lexically_relative(b).string();
  if (below == ".") below.clear();
  return true;
}

TFd OpenOwnFolderChecked(const std::string& folder, const char* verb) {
  std::string base, below;
  if (!SplitAtOwnFilesBase(folder, base, below)) {
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) Failed(errno, "Cannot open folder", folder);
    return fd;
  }
  TFd at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) Failed(errno, "Cannot open folder", base);
  fs::path shown = base;
  for (const fs::path& part : fs::path(below)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    shown /= name;
    at = OpenFolderIn(at.get(), name, shown, verb);
  }
  return at;
}

TOwnNameIn OpenOwnFolderOf(const std::string& path, const char* verb) {
  const fs::path p = fs::path(path).lexically_normal();
  TOwnNameIn at{TFd(), p.filename().string()};
  if (!IsBareFileName(at.name)) Refuse(fmt::format("The file name of {} is not a plain file name", path));
  at.folder = OpenOwnFolderChecked(p.has_parent_path() ? p.parent_path().string() : ".", verb);
  return at;
}

}  // namespace datafiles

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
