#include "platform/uDataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/uOwnFiles.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The path the descriptor resolves to; empty when it cannot be told.
std::string ResolvedOf(int fd) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(FdPath(fd).c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  if (buf.empty() || buf.front() != '/') return "";  // "anon_inode:..." and the like
  return buf;
}

fs::path Absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  p = p.lexically_normal();
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // a trailing "/"
  return p;
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return {};
  c = c.lexically_normal();
  if (c.has_relative_path() && c.filename().empty()) c = c.parent_path();
  return c;
}

[[noreturn]] void Refuse(const std::string& text) { throw EDataFileError(0, text); }

// A folder opened without following a link, with the path it was reached by.
struct TOpenFolder {
  TFd fd;
  fs::path shown;  // the path as reached, for messages
};

// Opens `name` in `parent` as a real folder (a link is refused naming it), making it first
// when `create` and it is missing.
TOpenFolder OpenSubFolder(const TOpenFolder& parent, const std::string& name, bool create) {
  const fs::path shown = parent.shown / name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return TOpenFolder{TFd(fd), shown};
    const int err = errno;
    struct stat st;
    if (::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      Refuse(fmt::format("The folder {} is a symbolic link: nothing is moved through it", shown.string()));
    if (err == ENOENT && create && attempt == 0) {
      if (::mkdirat(parent.fd.get(), name.c_str(), 0777) == 0 || errno == EEXIST) continue;
      throw EDataFileError(errno, fmt::format("Cannot create folder {}/: {}", shown.string(), std::strerror(errno)));
    }
    if (err == ENOTDIR)
      Refuse(fmt::format("The folder {} is not a folder", shown.string()));
    throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", shown.string(), std::strerror(err)));
  }
  throw EDataFileError(ENOENT, fmt::format("Cannot create folder {}/", shown.string()));
}

// The place that holds `dir` and the way down from it.
struct TPlaceOf {
  fs::path root, rel;
};

size_t Depth(const fs::path& rel) {
  size_t n = 0;
  for (const fs::path& part : rel)
    if (!part.empty() && part != ".") ++n;
  return n;
}

// The innermost place holding `dir`, by the given or the resolved path of either: a listed
// folder that lies inside another place (even as a link there) is taken as what it resolves to,
// so the way down never climbs through it.
std::optional<TPlaceOf> PlaceHolding(const std::string& dir, const TDataPlaces& places) {
  const fs::path d = Absolute(dir);
  if (d.empty()) return std::nullopt;
  if (places.IsAnyPlace()) return TPlaceOf{d, {}};
  const fs::path rd = Canonical(d);
  std::optional<TPlaceOf> best;
  auto consider = [&](const fs::path& root, const fs::path& at) {
    if (root.empty() || at.empty() || !IsWithinFolder(root, at, true)) return;
    TPlaceOf found{root, at.lexically_relative(root)};
    if (!best || Depth(found.rel) < Depth(best->rel)) best = std::move(found);
  };
  for (const std::string& place : places.List()) {
    const fs::path given = Absolute(place), resolved = Canonical(given);
    consider(given, d);
    consider(resolved, d);
    consider(resolved, rd);
  }
  return best;
}

// Opens the folder `dir` from the place that holds it: the place as it resolves, each folder
// below it without following a link (made when missing and `create`).
TOpenFolder OpenPlaceFolder(const std::string& dir, const TDataPlaces& places, bool create = false) {
  const fs::path d = Absolute(dir);
  if (d.empty()) Refuse(fmt::format("The folder {} cannot be resolved", dir));
  const std::optional<TPlaceOf> place = PlaceHolding(dir, places);
  if (!place) Refuse(fmt::format("The folder {}/ is outside the places files may be moved in", d.string()));
  const fs::path& root = place->root;
  const fs::path& rel = place->rel;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", root.string(), std::strerror(err)));
  }
  TOpenFolder at{TFd(fd), root};
  for (const fs::path& part : rel) {
    if (part.empty() || part == ".") continue;
    at = OpenSubFolder(at, part.string(), create);
  }
  at.shown = d;
  return at;
}

struct TEntry {
  bool exists = false;
  struct stat st {};
};

TEntry EntryAt(const TOpenFolder& folder, const std::string& name) {
  TEntry e;
  if (::fstatat(folder.fd.get(), name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0) {
    e.exists = true;
  } else if (errno != ENOENT) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot read {}: {}", (folder.shown / name).string(), std::strerror(err)));
  }
  return e;
}

std::string ResolvedIn(const TOpenFolder& folder, const std::string& name) {
  const std::string dir = ResolvedOf(folder.fd.get());
  return dir.empty() ? "" : (fs::path(dir) / name).string();
}

void RefuseOwn(const TOpenFolder& folder, const std::string& name, const struct stat& st) {
  const std::string resolved = ResolvedIn(folder, name);
  if (IsPasswordFileName(name) || resolved.empty() || IsOwnOpenFile(resolved, st.st_dev, st.st_ino))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data",
                       (folder.shown / name).string()));
}

void CheckBareName(const std::string& name, const std::string& path) {
  if (!IsBareFileName(name)) Refuse(fmt::format("The file name \"{}\" of {} is not a plain file name", name, path));
}

// Copies the open file `from` into a new file of `target` and renames it onto `name` there.
// The copy standing, an original that cannot be removed is told in the returned note.
std::string CopyAcross(const TOpenFolder& source, const TOpenFolder& target, const std::string& name,
                const struct stat& expected, const std::string& moveText) {
  auto fail = [&](int err) -> void { throw EDataFileError(err, moveText + ": " + std::strerror(err)); };
  TFd in(::openat(source.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) fail(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) fail(errno);
  if (st.st_dev != expected.st_dev || st.st_ino != expected.st_ino || !S_ISREG(st.st_mode))
    Refuse(moveText + ": the file was replaced while it was moved");
  std::random_device rd;
  std::string tmp;
  TFd out;
  for (int i = 0; i < 100 && out.get() < 0; ++i) {
    tmp = fmt::format(".{}.{:08x}.part", name.substr(0, 64), rd());
    out = TFd(::openat(target.fd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       st.st_mode & 07777));
    if (out.get() < 0 && errno != EEXIST) fail(errno);
  }
  if (out.get() < 0) fail(EEXIST);
  auto drop = [&](int err) {
    ::unlinkat(target.fd.get(), tmp.c_str(), 0);
    fail(err);
  };
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) drop(errno);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) drop(errno);
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) drop(errno);
  out.Reset();
  if (::renameat(target.fd.get(), tmp.c_str(), target.fd.get(), name.c_str()) != 0) drop(errno);
  if (::unlinkat(source.fd.get(), name.c_str(), 0) != 0) {
    const int err = errno;
    return fmt::format("The file {} was moved to {}, but the original could not be removed: {}",
                       (source.shown / name).string(), (target.shown / name).string(), std::strerror(err));
  }
  return "";
}

}  // namespace

void TFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- TDataPlaces ----------------------------------------------------------------------------

TDataPlaces TDataPlaces::Folders(std::vector<std::string> folders) {
  TDataPlaces p;
  for (std::string& f : folders)
    if (f.find_first_not_of(" \t\r\n") != std::string::npos) p.folders_.push_back(std::move(f));
  return p;
}

TDataPlaces TDataPlaces::AnyPlace() {
  TDataPlaces p;
  p.any_ = true;
  return p;
}

bool TDataPlaces::Holds(const std::string& path) const {
  if (any_) return true;
  const fs::path r = Canonical(Absolute(path));
  return !r.empty() && PlaceHolding(r.string(), *this).has_value();
}

// ---- TDataFile ------------------------------------------------------------------------------

TDataFile TDataFile::Open(const std::string& path, const TDataPlaces& places, const std::string& noun,
                          const std::string& shown) {
  if (path.empty()) Refuse(noun + " has no name");
  const std::string& named = shown.empty() ? path : shown;
  if (IsPasswordFileName(ExtractFileName(path)))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", named));
  // O_PATH opens no device and no FIFO; the checks are made before the file itself is opened.
  TFd probe(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (probe.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open file {}: {}", named, std::strerror(err)));
  }
  struct stat st;
  if (::fstat(probe.get(), &st) != 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open file {}: {}", named, std::strerror(err)));
  }
  if (S_ISLNK(st.st_mode)) Refuse(fmt::format("{} {} is a symbolic link: it is not read", noun, named));
  if (!S_ISREG(st.st_mode)) Refuse(fmt::format("{} {} is not a regular file", noun, named));
  if (IsKernelFd(probe.get()))
    Refuse(fmt::format("The file {} is a file of the system (procfs or sysfs): it is not served to data", named));
  const std::string resolved = ResolvedOf(probe.get());
  if (resolved.empty()) Refuse(fmt::format("The path {} cannot be resolved: it is not served to data", named));
  if (IsOwnOpenFile(resolved, st.st_dev, st.st_ino))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", named));
  if (!places.Holds(resolved))
    Refuse(fmt::format("The file {} lies outside the folders it may be read from", named));
  // The file the checks saw, opened through its descriptor.
  TFd fd(::open(FdPath(probe.get()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open file {}: {}", named, std::strerror(err)));
  }
  struct stat now;
  if (::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    Refuse(fmt::format("The file {} was replaced while it was opened", named));
  // Reads block as for any file from here on.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  TDataFile f;
  f.fd_ = std::move(fd);
  f.path_ = path;
  f.resolved_ = resolved;
  f.dev_ = st.st_dev;
  f.ino_ = st.st_ino;
  f.size_ = static_cast<std::uint64_t>(now.st_size);
  return f;
}

TDataFile TDataFile::OpenNamed(const std::string& path, const TDataPlaces& places) {
  std::string at = path;
  struct stat st;
  // A link's own name ending in ".pwd" is refused by the opener before any link is followed.
  if (!IsPasswordFileName(ExtractFileName(path)) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (!ec) at = target.string();
  }
  // The refusal names the path as given, not the link's target.
  return Open(at, places, "The file", path);
}

std::string TDataFile::ReadPath() const { return FdPath(fd_.get()); }

bool TDataFile::IsAt(const std::string& path) const {
  struct stat st;
  return fd_.get() >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ &&
         st.st_ino == ino_;
}

// ---- Moving and removing --------------------------------------------------------------------

void EnsureDataFolder(const std::string& folder, const std::string& folderName, const TDataPlaces& places) {
  CheckBareName(folderName, folder);
  const TOpenFolder at = OpenPlaceFolder(folder, places, true);
  OpenSubFolder(at, folderName, true);
}

std::string MoveDataFile(const std::string& path, const std::string& folderName, const TDataPlaces& places) {
  const fs::path p = Absolute(path);
  if (p.empty()) Refuse(fmt::format("The path {} cannot be resolved", path));
  const std::string name = p.filename().string();
  CheckBareName(name, path);
  CheckBareName(folderName, path);
  const TOpenFolder source = OpenPlaceFolder(p.parent_path().string(), places);
  const TOpenFolder target = OpenSubFolder(source, folderName, true);
  const std::string from = (source.shown / name).string(), to = (target.shown / name).string();
  const std::string moveText = "The file " + from + " could not be moved to " + to;
  const TEntry src = EntryAt(source, name);
  if (!src.exists) throw EDataFileError(ENOENT, moveText + ": " + std::strerror(ENOENT));
  if (S_ISLNK(src.st.st_mode)) Refuse(fmt::format("The file {} is a symbolic link: it is not moved", from));
  if (!S_ISREG(src.st.st_mode)) Refuse(fmt::format("The file {} is not a regular file: it is not moved", from));
  RefuseOwn(source, name, src.st);
  const TEntry dst = EntryAt(target, name);
  if (dst.exists) {
    if (S_ISLNK(dst.st.st_mode))
      Refuse(fmt::format("The file {} is a symbolic link: nothing is moved onto it", to));
    if (!S_ISREG(dst.st.st_mode)) Refuse(fmt::format("The file {} is not a regular file: nothing is moved onto it", to));
    RefuseOwn(target, name, dst.st);
  }
  if (::renameat(source.fd.get(), name.c_str(), target.fd.get(), name.c_str()) == 0) return "";
  const int err = errno;
  if (err != EXDEV) throw EDataFileError(err, moveText + ": " + std::strerror(err));
  return CopyAcross(source, target, name, src.st, moveText);
}

bool RemoveDataFile(const std::string& path, const TDataPlaces& places) {
  const fs::path p = Absolute(path);
  if (p.empty()) Refuse(fmt::format("The path {} cannot be resolved", path));
  const std::string name = p.filename().string();
  CheckBareName(name, path);
  const TOpenFolder folder = OpenPlaceFolder(p.parent_path().string(), places);
  const TEntry e = EntryAt(folder, name);
  if (!e.exists) return false;
  const std::string shown = (folder.shown / name).string();
  if (S_ISDIR(e.st.st_mode)) Refuse(fmt::format("The file {} is a folder: it is not removed", shown));
  if (!S_ISLNK(e.st.st_mode)) RefuseOwn(folder, name, e.st);
  if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0) {
    const int err = errno;
    if (err == ENOENT) return false;
    throw EDataFileError(err, fmt::format("Cannot remove {}: {}", shown, std::strerror(err)));
  }
  return true;
}

void CheckFolderForData(const std::string& folder) {
  int walkError = 0;
  std::string where;
  const bool meets = FolderMeetsOwnFiles(folder, &walkError, &where);
  if (walkError != 0)
    throw EDataFileError(walkError, fmt::format("The folder {} cannot be searched for the program's own files ({}: {}): "
                                                "it is not served to data",
                                                folder, where, std::strerror(walkError)));
  if (meets)
    Refuse(fmt::format("The folder {} is, holds or lies inside the program's own files: it is not served to data",
                       folder));
}

TFd OpenDataFolder(const std::string& folder, const TDataPlaces& places) {
  return OpenPlaceFolder(folder, places).fd;
}

std::string ReadDataFile(const TDataFile& file, std::uint64_t limit) {
  std::string bytes;
  if (file.Size() > limit)
    Refuse(fmt::format("The file {} is larger than {} bytes: it is not read", file.Path(), limit));
  bytes.reserve(static_cast<size_t>(file.Size()));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.Fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot read file {}: {}", file.Path(), std::strerror(err)));
    }
    if (n == 0) return bytes;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<size_t>(n) > limit)
      Refuse(fmt::format("The file {} is larger than {} bytes: it is not read", file.Path(), limit));
    bytes.append(buf, static_cast<size_t>(n));
  }
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

[[noreturn]] void RefuseTarget(const std::string& path, mode_t mode) {
  Refuse(fmt::format("The file {} is {}: nothing is written to it", path, KindOf(mode)));
}

}  // namespace

std::string OwnTempFolder(const std::string& prefix) {
  static std::mutex cs;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> lock(cs);
  auto it = made.find(prefix);
  struct stat st;
  // Still there as this process made it: a real folder of this user, open to no one else.
  if (it != made.end() && ::lstat(it->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return it->second;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string pattern = (tmp / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot create folder {}: {}", pattern, std::strerror(err)));
  }
  made[prefix] = pattern;
  return pattern;
}

void EnsureOwnFolder(const std::string& parent, const std::string& below) {
  TFd at(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", parent, std::strerror(err)));
  }
  fs::path shown = parent;
  for (const fs::path& part : fs::path(below).lexically_normal()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "/") continue;
    if (name == "..") Refuse(fmt::format("The folder {} leaves {}", below, parent));
    shown /= name;
    if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot create folder {}/: {}", shown.string(), std::strerror(err)));
    }
    TFd next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (next.get() < 0) {
      const int err = errno;
      if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        Refuse(fmt::format("The folder {} is a symbolic link: nothing is spooled through it", shown.string()));
      throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", shown.string(), std::strerror(err)));
    }
    if (::fstat(next.get(), &st) != 0 || st.st_uid != ::geteuid())
      Refuse(fmt::format("The folder {} is not the program's own: nothing is spooled into it", shown.string()));
    if ((st.st_mode & 077) != 0 && ::fchmod(next.get(), 0700) != 0) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot close folder {} to others: {}", shown.string(), std::strerror(err)));
    }
    at = std::move(next);
  }
}

void CheckDataFileTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
}

TFd OpenDataFileToWrite(const std::string& path, TWriteMode mode, mode_t perm) {
  if (path.empty()) Refuse("The file to write has no name");
  if (IsPasswordFileName(ExtractFileName(path)))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
  };
  // What stands at the name is told before anything is opened for writing: a device is never
  // opened and a FIFO never waited on.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
    if (mode == TWriteMode::kCreateNew) failed(EEXIST);
  } else if (errno != ENOENT) {
    failed(errno);
  }
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (mode == TWriteMode::kAppend) flags |= O_APPEND;
  if (mode == TWriteMode::kCreateNew) flags |= O_EXCL;
  TFd fd(::open(path.c_str(), flags, perm));
  if (fd.get() < 0) {
    const int err = errno;
    // Put there meanwhile: a link (ELOOP) or a FIFO no one reads (ENXIO).
    if (err == ELOOP || err == ENXIO) {
      struct stat now;
      if (::lstat(path.c_str(), &now) == 0) RefuseTarget(path, now.st_mode);
    }
    failed(err);
  }
  struct stat now;
  if (::fstat(fd.get(), &now) != 0) failed(errno);
  if (!S_ISREG(now.st_mode)) RefuseTarget(path, now.st_mode);
  if (IsKernelFd(fd.get()))
    Refuse(fmt::format("The file {} is a file of the system (procfs or sysfs): it is not served to data", path));
  const std::string resolved = ResolvedOf(fd.get());
  if (resolved.empty() || IsOwnOpenFile(resolved, now.st_dev, now.st_ino))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  // Emptied only once it is known to be a data file.
  if (mode == TWriteMode::kTruncate && now.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) failed(errno);
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

void WriteAllToFd(int fd, std::string_view bytes, const std::string& path) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
    }
    done += static_cast<size_t>(n);
  }
}

void CopyDataFile(const TDataFile& from, const std::string& target, TWriteMode mode) {
  TFd out = OpenDataFileToWrite(target, mode, 0666);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(from.Fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot read file {}: {}", from.Path(), std::strerror(err)));
    }
    if (n == 0) break;
    WriteAllToFd(out.get(), std::string_view(buf, static_cast<size_t>(n)), target);
  }
  if (::close(out.get()) != 0) {
    const int err = errno;
    out.Release();
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", target, std::strerror(err)));
  }
  out.Release();
}

TFd OpenDataFileToWriteIn(const std::string& path, const TDataPlaces& places, TWriteMode mode, mode_t perm,
                          bool makeFolder) {
  const fs::path p = Absolute(path);
  if (p.empty()) Refuse(fmt::format("The path {} cannot be resolved", path));
  const std::string name = p.filename().string();
  CheckBareName(name, path);
  const TOpenFolder folder = OpenPlaceFolder(p.parent_path().string(), places, makeFolder);
  // The open folder's own name reaches the file, so nothing on the way is looked up again; the
  // texts name the path as given.
  const std::string reached = FdPath(folder.fd.get()) + "/" + name;
  try {
    return OpenDataFileToWrite(reached, mode, perm);
  } catch (const EDataFileError& e) {
    std::string text = e.what();
    for (size_t at = text.find(reached); at != std::string::npos; at = text.find(reached, at + path.size()))
      text.replace(at, reached.size(), path);
    throw EDataFileError(e.Code(), text);
  }
}

void WriteOwnFile(const std::string& path, std::string_view bytes) {
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
  };
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    const int err = errno;
    if ((err == ELOOP || err == ENXIO) && ::lstat(path.c_str(), &st) == 0) RefuseTarget(path, st.st_mode);
    failed(err);
  }
  if (::fstat(fd.get(), &st) != 0) failed(errno);
  if (!S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
  if (::ftruncate(fd.get(), 0) != 0) failed(errno);
  WriteAllToFd(fd.get(), bytes, path);
  if (::close(fd.Release()) != 0) failed(errno);
  RegisterOwnFile(path);
}

TFd MakeDataFolder(const std::string& folder, const TDataPlaces& places) {
  const std::optional<TPlaceOf> place = PlaceHolding(folder, places);
  if (!place) Refuse(fmt::format("The folder {}/ is outside the places files may be written in", folder));
  std::error_code ec;
  if (!places.IsAnyPlace() && !fs::exists(place->root, ec)) fs::create_directories(place->root, ec);
  return OpenPlaceFolder(folder, places, true).fd;
}

}  // namespace qrv
