#include "platform/uDataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// Opens the folder `dir` from the place that holds it: the place as it resolves, each folder
// below it without following a link (made when missing and `create`).
TOpenFolder OpenPlaceFolder(const std::string& dir, const TDataPlaces& places, bool create = false) {
  const fs::path d = Absolute(dir);
  if (d.empty()) Refuse(fmt::format("The folder {} cannot be resolved", dir));
  fs::path root, rel;
  if (places.IsAnyPlace()) {
    root = d;
  } else {
    for (const std::string& place : places.List()) {
      const fs::path given = Absolute(place), resolved = Canonical(given);
      if (!given.empty() && IsWithinFolder(given, d, true)) {
        root = given;
        rel = d.lexically_relative(given);
        break;
      }
      if (!resolved.empty() && IsWithinFolder(resolved, d, true)) {
        root = resolved;
        rel = d.lexically_relative(resolved);
        break;
      }
    }
    if (root.empty()) {
      // Reached by another spelling: the folder as it resolves, inside a place as it resolves.
      const fs::path rd = Canonical(d);
      for (const std::string& place : places.List()) {
        const fs::path resolved = Canonical(Absolute(place));
        if (!rd.empty() && !resolved.empty() && IsWithinFolder(resolved, rd, true)) {
          root = resolved;
          rel = rd.lexically_relative(resolved);
          break;
        }
      }
    }
    if (root.empty()) Refuse(fmt::format("The folder {}/ is outside the places files may be moved in", d.string()));
  }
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
void CopyAcross(const TOpenFolder& source, const TOpenFolder& target, const std::string& name,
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
  if (::unlinkat(source.fd.get(), name.c_str(), 0) != 0) fail(errno);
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

bool TDataPlaces::Holds(const std::string& resolved) const {
  if (any_) return true;
  const fs::path r = fs::path(resolved).lexically_normal();
  for (const std::string& folder : folders_) {
    const fs::path f = Canonical(Absolute(folder));
    if (!f.empty() && IsWithinFolder(f, r, true)) return true;
  }
  return false;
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

void MoveDataFile(const std::string& path, const std::string& folderName, const TDataPlaces& places) {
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
  if (::renameat(source.fd.get(), name.c_str(), target.fd.get(), name.c_str()) == 0) return;
  const int err = errno;
  if (err != EXDEV) throw EDataFileError(err, moveText + ": " + std::strerror(err));
  CopyAcross(source, target, name, src.st, moveText);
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
  if (FolderMeetsOwnFiles(folder))
    Refuse(fmt::format("The folder {} is, holds or lies inside the program's own files: it is not served to data",
                       folder));
}

}  // namespace qrv
