#include "platform/uDataFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/uDataFilesDetail.h"
#include "platform/uOwnFiles.h"
#include "platform/uThreadSafety.h"

namespace qrv {

namespace fs = std::filesystem;

namespace datafiles {

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string ResolvedOf(int fd) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(FdPath(fd).c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  if (buf.empty() || buf.front() != '/') return "";  // "anon_inode:..." and the like
  return buf;
}

void Refuse(const std::string& text) { throw EDataFileError(0, text); }

fs::path AbsoluteNormal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  p = p.lexically_normal();
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // a trailing "/"
  return p;
}

TFd OpenFolderIn(int at, const std::string& name, const fs::path& shown, const char* verb) {
  TFd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (next.get() >= 0) return next;
  const int err = errno;
  struct stat st;
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    Refuse(fmt::format("The folder {} is a symbolic link: nothing is {} through it", shown.string(), verb));
  if (err == ENOTDIR) Refuse(fmt::format("The folder {} is not a folder", shown.string()));
  throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", shown.string(), std::strerror(err)));
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

}  // namespace datafiles

namespace {

using datafiles::FdPath;
using datafiles::KindOf;
using datafiles::ReadChunks;
using datafiles::Refuse;
using datafiles::ResolvedOf;

fs::path Absolute(const std::string& path) { return datafiles::AbsoluteNormal(path); }

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return {};
  c = c.lexically_normal();
  if (c.has_relative_path() && c.filename().empty()) c = c.parent_path();
  return c;
}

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

[[noreturn]] void RefuseTarget(const std::string& path, mode_t mode) {
  Refuse(fmt::format("The file {} is {}: nothing is written to it", path, KindOf(mode)));
}

// A writer's open failed with `err`: where a link (ELOOP) or a FIFO no one reads (ENXIO) was put
// at `path` meanwhile, it is refused naming what stands there.
// `dirFd` and `name`, when given, reach `path` (an open folder and the last part's name).
void RefuseWhatWasPut(const std::string& path, int err, int dirFd = AT_FDCWD, const std::string& name = {}) {
  if (err != ELOOP && err != ENXIO) return;
  struct stat now;
  if (::fstatat(dirFd, name.empty() ? path.c_str() : name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
    RefuseTarget(path, now.st_mode);
}

// The folder of `path` reached from the place that holds it (OpenPlaceFolder), with the last
// part's name, which must be a plain file name.
struct TNameIn {
  TOpenFolder folder;
  std::string name;
};
TNameIn ReachName(const std::string& path, const TDataPlaces& places) {
  const fs::path p = Absolute(path);
  if (p.empty()) Refuse(fmt::format("The path {} cannot be resolved", path));
  std::string name = p.filename().string();
  CheckBareName(name, path);
  return TNameIn{OpenPlaceFolder(p.parent_path().string(), places), std::move(name)};
}

// The one move across devices: the open file `in` is copied into a new temporary file of
// `target` (exclusive create, the file's own mode) and renamed onto `name` there, replacing what
// stands there or, without `replace`, never (EEXIST then, nothing left behind). The caller
// removes the original once this returned 0.
int CopyAcross(int in, mode_t mode, const TOpenFolder& target, const std::string& name, bool replace,
               const std::string& moveText) {
  auto fail = [&](int err) -> void { throw EDataFileError(err, moveText + ": " + std::strerror(err)); };
  std::random_device rd;
  std::string tmp;
  TFd out;
  for (int i = 0; i < 100 && out.get() < 0; ++i) {
    tmp = fmt::format(".{}.{:08x}.part", name.substr(0, 64), rd());
    out = TFd(::openat(target.fd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode & 07777));
    if (out.get() < 0 && errno != EEXIST) fail(errno);
  }
  if (out.get() < 0) fail(EEXIST);
  auto drop = [&](int err) {
    ::unlinkat(target.fd.get(), tmp.c_str(), 0);
    fail(err);
  };
  try {
    CopyFdToFd(in, out.get(), moveText, (target.shown / name).string());
  } catch (const EDataFileError& e) {
    drop(e.Code() != 0 ? e.Code() : EIO);
  }
  if (::fsync(out.get()) != 0) drop(errno);
  if (::close(out.Release()) != 0) drop(errno);
  if (replace) {
    if (::renameat(target.fd.get(), tmp.c_str(), target.fd.get(), name.c_str()) != 0) drop(errno);
    return 0;
  }
  const int err = RenameWithoutReplacing(target.fd.get(), tmp, target.fd.get(), name);
  if (err == EEXIST) ::unlinkat(target.fd.get(), tmp.c_str(), 0);
  else if (err != 0) drop(err);
  return err;
}

int RenameNoReplaceCall(int fromFolder, const char* from, int toFolder, const char* to) {
  return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

std::atomic<TRenameNoReplace> renameNoReplace{&RenameNoReplaceCall};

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
  TFd in(::openat(source.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) throw EDataFileError(errno, moveText + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw EDataFileError(errno, moveText + ": " + std::strerror(errno));
  if (st.st_dev != src.st.st_dev || st.st_ino != src.st.st_ino || !S_ISREG(st.st_mode))
    Refuse(moveText + ": the file was replaced while it was moved");
  CopyAcross(in.get(), st.st_mode, target, name, true, moveText);
  if (::unlinkat(source.fd.get(), name.c_str(), 0) != 0) {
    const int gone = errno;
    return fmt::format("The file {} was moved to {}, but the original could not be removed: {}", from, to,
                       std::strerror(gone));
  }
  return "";
}

bool RemoveDataFile(const std::string& path, const TDataPlaces& places) {
  const TNameIn at = ReachName(path, places);
  const TOpenFolder& folder = at.folder;
  const std::string& name = at.name;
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

bool RenameDataFile(const std::string& path, const std::string& toName, const TDataPlaces& places, bool replace) {
  CheckBareName(toName, path);
  const TNameIn at = ReachName(path, places);
  const TOpenFolder& folder = at.folder;
  const std::string& name = at.name;
  const std::string from = (folder.shown / name).string(), to = (folder.shown / toName).string();
  const TEntry src = EntryAt(folder, name);
  if (!src.exists)
    throw EDataFileError(ENOENT, fmt::format("The file {} could not be renamed to {}: {}", from, to, std::strerror(ENOENT)));
  if (!S_ISREG(src.st.st_mode)) Refuse(fmt::format("The file {} is {}: it is not renamed", from, KindOf(src.st.st_mode)));
  RefuseOwn(folder, name, src.st);
  if (name == toName) return true;
  const TEntry dst = EntryAt(folder, toName);
  if (dst.exists) {
    if (!replace) return false;
    if (!S_ISREG(dst.st.st_mode))
      Refuse(fmt::format("The file {} is {}: nothing is renamed onto it", to, KindOf(dst.st.st_mode)));
    RefuseOwn(folder, toName, dst.st);
  } else if (IsPasswordFileName(toName) || IsOwnFile(ResolvedIn(folder, toName))) {
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", to));
  }
  int err = 0;
  if (replace) {
    if (::renameat(folder.fd.get(), name.c_str(), folder.fd.get(), toName.c_str()) != 0) err = errno;
  } else {
    err = RenameWithoutReplacing(folder.fd.get(), name, folder.fd.get(), toName);
    if (err == EEXIST) return false;
  }
  if (err != 0)
    throw EDataFileError(err, fmt::format("The file {} could not be renamed to {}: {}", from, to, std::strerror(err)));
  return true;
}

bool RemoveDataFolder(const std::string& folder, const TDataPlaces& places) {
  const TNameIn at = ReachName(folder, places);
  const TOpenFolder& parent = at.folder;
  const std::string& name = at.name;
  const std::string shown = (parent.shown / name).string();
  const TEntry e = EntryAt(parent, name);
  if (!e.exists) return false;
  if (!S_ISDIR(e.st.st_mode))
    Refuse(fmt::format("The folder {} is {}: it is not removed", shown,
                       S_ISREG(e.st.st_mode) ? "a file" : KindOf(e.st.st_mode)));
  const std::string resolved = ResolvedIn(parent, name);
  if (resolved.empty() || IsOwnOpenFile(resolved, e.st.st_dev, e.st.st_ino))
    Refuse(fmt::format("The folder {} is one of the program's own folders: it is not removed", shown));
  if (::unlinkat(parent.fd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
    const int err = errno;
    if (err == ENOENT) return false;
    throw EDataFileError(err, fmt::format("Cannot remove folder {}: {}", shown, std::strerror(err)));
  }
  return true;
}

void CheckDataFileTargetIn(const std::string& path, const TDataPlaces& places) {
  const TNameIn at = ReachName(path, places);
  const TOpenFolder& folder = at.folder;
  const std::string& name = at.name;
  const TEntry e = EntryAt(folder, name);
  if (e.exists) {
    if (!S_ISREG(e.st.st_mode)) RefuseTarget(path, e.st.st_mode);
    RefuseOwn(folder, name, e.st);
  } else if (IsPasswordFileName(name) || IsOwnFile(ResolvedIn(folder, name))) {
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  }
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
  auto tooLarge = [&] { Refuse(fmt::format("The file {} is larger than {} bytes: it is not read", file.Path(), limit)); };
  if (file.Size() > limit) tooLarge();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(file.Size()));
  const int err = ReadChunks(file.Fd(), [&](std::string_view piece) {
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + piece.size() > limit) tooLarge();
    bytes.append(piece);
  });
  if (err != 0) throw EDataFileError(err, fmt::format("Cannot read file {}: {}", file.Path(), std::strerror(err)));
  return bytes;
}

namespace {

// The spool folders this process made, by prefix. A folder is made outside the lock; whether it is
// kept is looked and written under one hold of it, so of two threads making one for a prefix at
// once the first kept wins and the other's folder is removed again.
class TOwnTempFolders {
 public:
  std::string For(const std::string& prefix) {
    if (std::optional<std::string> made = Known(prefix); made && StillOurs(*made)) return *made;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // Made and removed as every own work folder, so a temporary folder named below the start
    // folder is never reached through a link either.
    const std::string made = MakeOwnTempFolder(tmp.string(), prefix + "-");
    const std::string kept = Keep(prefix, made);
    if (kept != made) {
      try {
        RemoveOwnTree(made);
      } catch (const EPathError&) {
        // Left empty where it was made.
      }
    }
    return kept;
  }

 private:
  std::optional<std::string> Known(const std::string& prefix) QRV_EXCLUDES(cs_) {
    TLockGuard lock(cs_);
    auto it = made_.find(prefix);
    if (it == made_.end()) return std::nullopt;
    return it->second;
  }
  // Keeps `folder` for `prefix` unless a sound one is kept already; the one kept.
  std::string Keep(const std::string& prefix, const std::string& folder) QRV_EXCLUDES(cs_) {
    TLockGuard lock(cs_);
    auto it = made_.find(prefix);
    if (it != made_.end() && it->second != folder && StillOurs(it->second)) return it->second;
    made_[prefix] = folder;
    return folder;
  }
  // Still there as this process made it: a real folder of this user, open to no one else.
  static bool StillOurs(const std::string& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
  }

  TMutex cs_;
  std::map<std::string, std::string> made_ QRV_GUARDED_BY(cs_);
};

}  // namespace

std::string OwnTempFolder(const std::string& prefix) {
  static TOwnTempFolders folders;
  return folders.For(prefix);
}

void EnsureOwnFolder(const std::string& parent, const std::string& below) {
  datafiles::MakeFoldersBelow(parent, below, 0700, "spooled", [](int fd, const fs::path& shown) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
      Refuse(fmt::format("The folder {} is not the program's own: nothing is spooled into it", shown.string()));
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot close folder {} to others: {}", shown.string(), std::strerror(err)));
    }
  });
}

void CheckDataFileTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
}

// A writer's look at what stands at `path` before it opens it: anything but a regular file is
// refused naming it, and a file there fails kCreateNew (EEXIST). True when nothing stands there.
// `dirFd` and `name`, when given, reach `path` (an open folder and the last part's name).
bool NothingStandsAt(const std::string& path, TWriteMode mode, int dirFd = AT_FDCWD, const std::string& name = {}) {
  struct stat st;
  int err = EEXIST;
  if (::fstatat(dirFd, name.empty() ? path.c_str() : name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) RefuseTarget(path, st.st_mode);
    if (mode != TWriteMode::kCreateNew) return false;
  } else if (errno == ENOENT) {
    return true;
  } else {
    err = errno;
  }
  throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
}

TFd OpenDataFileToWrite(const std::string& path, TWriteMode mode, mode_t perm) {
  if (path.empty()) Refuse("The file to write has no name");
  if (IsPasswordFileName(ExtractFileName(path)))
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
  };
  auto refuseOwn = [&] {
    Refuse(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  };
  for (int attempt = 0;; ++attempt) {
    // What stands at the name is told before anything is opened for writing: a device is never
    // opened and a FIFO never waited on. A missing file is checked by its name (an own folder,
    // a registered name) before it is made, and made by an exclusive create, so that a file this
    // open made and a later check refuses is removed again.
    const bool missing = NothingStandsAt(path, mode);
    if (missing && IsOwnFile(path)) refuseOwn();
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == TWriteMode::kAppend) flags |= O_APPEND;
    if (missing || mode == TWriteMode::kCreateNew) flags |= O_EXCL;
    TFd fd(::open(path.c_str(), flags, perm));
    if (fd.get() < 0) {
      const int err = errno;
      // Made by another meanwhile: told again as it stands now.
      if (err == EEXIST && missing && mode != TWriteMode::kCreateNew && attempt == 0) continue;
      RefuseWhatWasPut(path, err);
      failed(err);
    }
    struct stat now;
    if (::fstat(fd.get(), &now) != 0) failed(errno);
    // A refusal of the file this open made leaves nothing: it is removed while it is this file.
    auto undo = [&] {
      struct stat at;
      if (missing && ::lstat(path.c_str(), &at) == 0 && at.st_dev == now.st_dev && at.st_ino == now.st_ino)
        ::unlink(path.c_str());
    };
    if (!S_ISREG(now.st_mode)) RefuseTarget(path, now.st_mode);
    if (IsKernelFd(fd.get())) {
      undo();
      Refuse(fmt::format("The file {} is a file of the system (procfs or sysfs): it is not served to data", path));
    }
    const std::string resolved = ResolvedOf(fd.get());
    if (resolved.empty() || IsOwnOpenFile(resolved, now.st_dev, now.st_ino)) {
      undo();
      refuseOwn();
    }
    // Emptied only once it is known to be a data file.
    if (mode == TWriteMode::kTruncate && now.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) failed(errno);
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return fd;
  }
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

void CopyFdToFd(int in, int out, const std::string& from, const std::string& to) {
  const int err = ReadChunks(in, [&](std::string_view piece) { WriteAllToFd(out, piece, to); });
  if (err != 0) throw EDataFileError(err, fmt::format("Cannot read file {}: {}", from, std::strerror(err)));
}

void CopyDataFile(const TDataFile& from, const std::string& target, TWriteMode mode) {
  TFd out = OpenDataFileToWrite(target, mode, 0666);
  CopyFdToFd(from.Fd(), out.get(), from.Path(), target);
  if (::close(out.Release()) != 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", target, std::strerror(err)));
  }
}

// ---- Renames without replacing and moves by path -------------------------------------------

TRenameNoReplace SetRenameNoReplace(TRenameNoReplace fn) {
  return renameNoReplace.exchange(fn ? fn : &RenameNoReplaceCall);
}

int RenameWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (renameNoReplace.load()(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) return 0;
  const int refused = errno;
  if (refused != EINVAL && refused != ENOSYS) return refused;
  struct stat st;
  if (::fstatat(fromFolder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    // The name taken by an exclusive mkdir, then the folder renamed onto that empty folder.
    if (::mkdirat(toFolder, to.c_str(), 0700) != 0) return errno;
    if (::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(toFolder, to.c_str(), AT_REMOVEDIR);
      return err;
    }
    return 0;
  }
  // A link never replaces a name; the old name is removed once the new one holds the file.
  if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
    ::unlinkat(fromFolder, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST || errno == EXDEV) return errno;
  if (!S_ISREG(st.st_mode)) return refused;
  // No links here either: the name made by an exclusive create and filled from the file.
  TFd out(::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return errno;
  TFd in(::openat(fromFolder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  int err = in.get() < 0 ? errno : 0;
  if (err == 0) {
    try {
      CopyFdToFd(in.get(), out.get(), from, to);
    } catch (const EDataFileError& e) {
      err = e.Code() != 0 ? e.Code() : EIO;
    }
  }
  if (::close(out.Release()) != 0 && err == 0) err = errno;
  if (err != 0) {
    // The name this call made is removed again: half a file is never left.
    ::unlinkat(toFolder, to.c_str(), 0);
    return err;
  }
  ::unlinkat(fromFolder, from.c_str(), 0);
  return 0;
}

namespace {

// The folder holding `path`, opened as it resolves (the caller checked the names).
TOpenFolder OpenParentOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  TFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", parent.string(), std::strerror(err)));
  }
  return TOpenFolder{std::move(fd), parent};
}

// Copies the entry `name` of `source` to the new name `toName` of `target` across devices: a
// file into a new file (exclusive create), a link as a link naming what it named (never what it
// names), a folder as a new folder with everything below it, at most kFolderDepthLimit deep.
// Anything else at the source is refused naming it. The caller removes what this made when it
// raises.
void CopyEntryAcross(const TOpenFolder& source, const std::string& name, const TOpenFolder& target,
                     const std::string& toName, const fs::path& shownTo, const TDataPlaces& places, int depth) {
  const fs::path from = source.shown / name;
  const TEntry src = EntryAt(source, name);
  if (!src.exists) throw EDataFileError(ENOENT, fmt::format("Cannot open file {}: {}", from.string(), std::strerror(ENOENT)));
  if (S_ISLNK(src.st.st_mode)) {
    std::string text(4096, '\0');
    const ssize_t n = ::readlinkat(source.fd.get(), name.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<size_t>(n) >= text.size())
      throw EDataFileError(n < 0 ? errno : ENAMETOOLONG, fmt::format("Cannot read the link {}", from.string()));
    text.resize(static_cast<size_t>(n));
    if (::symlinkat(text.c_str(), target.fd.get(), toName.c_str()) != 0)
      throw EDataFileError(errno, fmt::format("Cannot make the link {}: {}", shownTo.string(), std::strerror(errno)));
    return;
  }
  if (S_ISDIR(src.st.st_mode)) {
    if (depth >= kFolderDepthLimit)
      Refuse(fmt::format("The folder {} lies deeper than {} folders: it is not moved", from.string(), kFolderDepthLimit));
    if (::mkdirat(target.fd.get(), toName.c_str(), 0700) != 0)
      throw EDataFileError(errno, fmt::format("Cannot create folder {}/: {}", shownTo.string(), std::strerror(errno)));
    const TOpenFolder in = OpenSubFolder(source, name, false), out = OpenSubFolder(target, toName, false);
    for (const std::string& below : datafiles::NamesIn(in.fd.get(), from.string(), kFolderEntryLimit))
      CopyEntryAcross(in, below, out, below, shownTo / below, places, depth + 1);
    // The folder's own mode once what it holds is in.
    if (::fchmod(out.fd.get(), src.st.st_mode & 07777) != 0)
      throw EDataFileError(errno, fmt::format("Cannot create folder {}/: {}", shownTo.string(), std::strerror(errno)));
    return;
  }
  if (!S_ISREG(src.st.st_mode))
    Refuse(fmt::format("The file {} is {}: it is not moved", from.string(), KindOf(src.st.st_mode)));
  // Opened in its folder without following its name, and checked as any data file.
  const TDataFile file = TDataFile::Open(FdPath(source.fd.get()) + "/" + name, places, "The file", from.string());
  TFd out(::openat(target.fd.get(), toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   src.st.st_mode & 07777));
  if (out.get() < 0)
    throw EDataFileError(errno, fmt::format("Cannot write file {}: {}", shownTo.string(), std::strerror(errno)));
  CopyFdToFd(file.Fd(), out.get(), from.string(), shownTo.string());
  if (::fsync(out.get()) != 0 || ::close(out.Release()) != 0)
    throw EDataFileError(errno, fmt::format("Cannot write file {}: {}", shownTo.string(), std::strerror(errno)));
}

// Moves the entry `name` of `source` onto `toName` of `target` across devices: copied whole into a
// new sibling of the target and renamed onto its name only then (without `replace`, never
// replacing anything: false then); a copy that fails removes all it made and leaves the source
// as it was. A file standing at the target that a replacing move would replace must be a data
// file.
bool MoveEntryAcross(const TOpenFolder& source, const std::string& name, const TOpenFolder& target,
                     const std::string& toName, bool replace, const TDataPlaces& places) {
  const fs::path to = target.shown / toName;
  const TEntry dst = EntryAt(target, toName);
  if (dst.exists) {
    if (!replace) return false;
    if (!S_ISDIR(dst.st.st_mode)) {
      if (!S_ISREG(dst.st.st_mode)) RefuseTarget(to.string(), dst.st.st_mode);
      RefuseOwn(target, toName, dst.st);
    }
  }
  std::random_device rd;
  std::string part;
  for (int i = 0; i < 100; ++i) {
    part = fmt::format(".{}.{:08x}.part", toName.substr(0, 64), rd());
    struct stat st;
    if (::fstatat(target.fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
  }
  auto removePart = [&] {
    try {
      datafiles::RemoveEntryIn(target.fd.get(), part, (target.shown / part).string());
    } catch (const EPathError&) {
      // What cannot be removed of the part stays under its own name, never the target's.
    }
  };
  try {
    CopyEntryAcross(source, name, target, part, to, places, 0);
  } catch (...) {
    removePart();
    throw;
  }
  int err = 0;
  if (replace) {
    if (::renameat(target.fd.get(), part.c_str(), target.fd.get(), toName.c_str()) != 0) err = errno;
  } else {
    err = RenameWithoutReplacing(target.fd.get(), part, target.fd.get(), toName);
  }
  if (err != 0) {
    removePart();
    if (err == EEXIST && !replace) return false;
    throw EDataFileError(err, fmt::format("The file {} could not be moved to {}: {}", (source.shown / name).string(),
                                          to.string(), std::strerror(err)));
  }
  return true;
}

}  // namespace

bool MoveDataPath(const std::string& from, const std::string& to, bool replace, const TDataPlaces& places) {
  const fs::path f = Absolute(from), t = Absolute(to);
  if (f.empty() || t.empty() || f.filename().empty() || t.filename().empty())
    Refuse(fmt::format("The path {} cannot be resolved", f.empty() || f.filename().empty() ? from : to));
  const TOpenFolder source = OpenParentOf(f), target = OpenParentOf(t);
  const std::string name = f.filename().string(), toName = t.filename().string();
  int err = 0;
  if (replace) {
    if (::renameat(source.fd.get(), name.c_str(), target.fd.get(), toName.c_str()) == 0) return true;
    err = errno;
  } else {
    err = RenameWithoutReplacing(source.fd.get(), name, target.fd.get(), toName);
    if (err == 0) return true;
    if (err == EEXIST) return false;
  }
  if (err != EXDEV)
    throw EDataFileError(err, fmt::format("The file {} could not be moved to {}: {}", from, to, std::strerror(err)));
  if (!MoveEntryAcross(source, name, target, toName, replace, places)) return false;
  datafiles::RemoveEntryIn(source.fd.get(), name, f.string());
  return true;
}

// ---- The program's own files ----------------------------------------------------------------

namespace {

TFd OpenNamedToWrite(const std::string& path, TWriteMode mode, mode_t perm, bool registerMade) {
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
  };
  if (path.empty()) Refuse("The file to write has no name");
  const datafiles::TOwnNameIn at = datafiles::OpenOwnFolderOf(path, "written");
  const bool missing = NothingStandsAt(path, mode, at.folder.get(), at.name);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (mode == TWriteMode::kAppend) flags |= O_APPEND;
  if (mode == TWriteMode::kCreateNew) flags |= O_EXCL;
  TFd fd(::openat(at.folder.get(), at.name.c_str(), flags, perm));
  if (fd.get() < 0) {
    const int err = errno;
    RefuseWhatWasPut(path, err, at.folder.get(), at.name);
    failed(err);
  }
  struct stat now;
  if (::fstat(fd.get(), &now) != 0) failed(errno);
  if (!S_ISREG(now.st_mode)) RefuseTarget(path, now.st_mode);
  // Own from the moment it exists: by its name and by its device and inode.
  if (registerMade && (missing || mode == TWriteMode::kCreateNew)) RegisterOwnFile(path);
  if (mode == TWriteMode::kTruncate && now.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) failed(errno);
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

TFd OpenOwnFile(const std::string& path, TWriteMode mode, mode_t perm) {
  return OpenNamedToWrite(path, mode, perm, true);
}

TFd OpenWorkFile(const std::string& path, TWriteMode mode, mode_t perm) {
  return OpenNamedToWrite(path, mode, perm, false);
}

void WriteOwnFile(const std::string& path, std::string_view bytes, TWriteMode mode, mode_t perm) {
  TFd fd = OpenOwnFile(path, mode, perm);
  WriteAllToFd(fd.get(), bytes, path);
  if (::close(fd.Release()) != 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot write file {}: {}", path, std::strerror(err)));
  }
}

bool IsPathAtOrInsideAny(const std::vector<std::string>& folders, const std::string& path) {
  return TDataPlaces::Folders(folders).Holds(path);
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

TUniqueFile MakeUniqueDataFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix,
                                 const TDataPlaces& places, bool makeFolder, mode_t perm) {
  const std::string shown = JoinPath(folder, prefix + "XXXXXX" + suffix);
  CheckBareName(prefix + "XXXXXX" + suffix, shown);
  if (IsOwnFile(shown))
    Refuse(fmt::format("The file {} would be one of the program's own files: it is not made", shown));
  const TOpenFolder at = OpenPlaceFolder(folder, places, makeFolder);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[rd() % (sizeof kLetters - 1)];
    name += suffix;
    TFd fd(::openat(at.fd.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
    if (fd.get() >= 0) return TUniqueFile{std::move(fd), JoinPath(folder, name)};
    if (errno != EEXIST) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot create file {}: {}", shown, std::strerror(err)));
    }
  }
  throw EDataFileError(EEXIST, fmt::format("Cannot create file {}: {}", shown, std::strerror(EEXIST)));
}

TFd MakeDataFolder(const std::string& folder, const TDataPlaces& places) {
  if (places.IsAnyPlace()) {
    if (IsOwnFile(folder))
      Refuse(fmt::format("The folder {} is one of the program's own folders: nothing is made in it", folder));
    MakeOwnFolders(ExcludeTrailingPathDelimiter(folder));
  }
  const std::optional<TPlaceOf> place = PlaceHolding(folder, places);
  if (!place) Refuse(fmt::format("The folder {}/ is outside the places files may be written in", folder));
  std::error_code ec;
  if (!places.IsAnyPlace() && !fs::exists(place->root, ec)) fs::create_directories(place->root, ec);
  return OpenPlaceFolder(folder, places, true).fd;
}

}  // namespace qrv
