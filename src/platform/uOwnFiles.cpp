#include "platform/uOwnFiles.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/uThreadSafety.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

// The absolute, canonical form of a path; the part that does not exist is kept as written,
// with "." and ".." resolved. Empty when the path cannot be resolved.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  p = fs::weakly_canonical(p, ec);
  if (ec) return {};
  return p.lexically_normal();
}

struct TFileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const TFileId&) const = default;
};

struct TFileIdHash {
  std::size_t operator()(const TFileId& id) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.dev));
  }
};

std::optional<TFileId> IdOf(const fs::path& p, bool follow = true) {
  struct stat st;
  if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

// The identities of the folders from `p` up to the root, `p` itself first when it exists.
std::vector<TFileId> AncestorIds(const fs::path& p) {
  std::vector<TFileId> ids;
  for (fs::path at = p;; at = at.parent_path()) {
    if (auto id = IdOf(at)) ids.push_back(*id);
    if (at == at.root_path() || at.empty()) break;
  }
  return ids;
}

bool IsKernelFileSystem(const struct statfs& st) {
  return st.f_type == PROC_SUPER_MAGIC || st.f_type == SYSFS_MAGIC;
}

// Calls `seen` with every file and folder below the folder `p` (links not followed), at any
// depth. An entry removed meanwhile or a folder that may not be read is passed over; any other
// error ends the walk and is returned (errno value, with the path it met) - the folder was not
// seen whole.
struct TWalkError {
  int code = 0;
  std::string where;
};
TWalkError ForEachBelow(const fs::path& p, const std::function<void(const fs::path&, const struct stat&)>& seen) {
  std::vector<fs::path> pending{p};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      if (errno == ENOENT || errno == EACCES) continue;
      if (errno == ENOTDIR && dir == p) continue;  // a file: nothing lies below it
      return {errno, dir.string()};
    }
    for (;;) {
      errno = 0;
      const struct dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0 && errno != ENOENT) {
          const int err = errno;
          ::closedir(d);
          return {err, dir.string()};
        }
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      fs::path below = dir / e->d_name;
      struct stat st;
      if (::lstat(below.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == EACCES) continue;
        const int err = errno;
        ::closedir(d);
        return {err, below.string()};
      }
      seen(below, st);
      if (S_ISDIR(st.st_mode)) pending.push_back(std::move(below));
    }
    ::closedir(d);
  }
  return {};
}

// The register holds the resolved names of the registered files and folders (a few), the
// device and inode of each registered file and of every file found below a registered folder
// when it was registered, and the device and inode of each registered folder and its
// subfolders. A check stats only the path asked about and its folders, before taking the lock;
// under it, hash look-ups and a walk over the registered folders' names.
class TOwnFiles {
 public:
  void AddFile(const std::string& path) {
    const fs::path p = Resolved(path);
    if (p.empty()) return;
    const std::optional<TFileId> id = IdOf(p);
    TLockGuard lock(cs_);
    // A file the run makes in an own folder is own by its name already; its device and inode
    // make it own under any other name too (a hard link in a listed folder).
    bool changed = !InOwnFolder(p) && paths_.insert(p.string()).second;
    if (id) changed |= Put(files_, *id, p.string());
    if (changed) ++version_;
  }

  void AddFolder(const std::string& path) {
    const fs::path p = Resolved(path);
    if (p.empty()) return;
    {
      TLockGuard lock(cs_);
      if (std::find(folders_.begin(), folders_.end(), p) != folders_.end()) return;
    }
    std::vector<std::pair<TFileId, std::string>> files, dirs;
    if (auto id = IdOf(p)) dirs.emplace_back(*id, p.string());
    // What cannot be seen now is own by its name.
    (void)ForEachBelow(p, [&](const fs::path& below, const struct stat& st) {
      (S_ISDIR(st.st_mode) ? dirs : files).emplace_back(TFileId{st.st_dev, st.st_ino}, below.string());
    });
    TLockGuard lock(cs_);
    if (std::find(folders_.begin(), folders_.end(), p) != folders_.end()) return;
    folders_.push_back(p);
    // An inode registered before under a name that is gone now belongs to this file.
    for (auto& [id, name] : files) Put(files_, id, std::move(name));
    for (auto& [id, name] : dirs) Put(dirs_, id, std::move(name));
    ++version_;
  }

  std::uint64_t Version() const {
    TLockGuard lock(cs_);
    return version_;
  }

  // `p` resolved; `id` its identity when it exists.
  bool Holds(const fs::path& p, const std::optional<TFileId>& id) const {
    if (IsPasswordFileName(p.filename().string())) return true;
    std::vector<TFileId> ids = AncestorIds(p.parent_path());
    if (id) ids.push_back(*id);
    std::vector<std::pair<TFileId, std::string>> hits;
    {
      TLockGuard lock(cs_);
      if (paths_.count(p.string()) || InOwnFolder(p)) return true;
      Hits(ids, hits);
    }
    return AnyStillThere(hits);
  }

  // `p` resolved: it is, lies in or lies above an own file or folder by name, or it or a
  // folder above it is one by device and inode. Asks nothing of the folder's contents.
  bool MeetsFolderByName(const fs::path& p) const {
    const std::vector<TFileId> folders = AncestorIds(p);
    std::vector<std::pair<TFileId, std::string>> hits;
    {
      TLockGuard lock(cs_);
      if (InOwnFolder(p)) return true;
      for (const fs::path& f : folders_)
        if (IsWithinFolder(p, f, true)) return true;
      for (const std::string& f : paths_)
        if (IsWithinFolder(p, f, true)) return true;
      Hits(folders, hits);
    }
    return AnyStillThere(hits);
  }

  // One of `ids` (the files and folders found below a folder) is an own file or folder.
  bool HoldsAnyOf(const std::vector<TFileId>& ids) const {
    std::vector<std::pair<TFileId, std::string>> hits;
    {
      TLockGuard lock(cs_);
      Hits(ids, hits);
    }
    return AnyStillThere(hits);
  }

 private:
  // Registers `name` for `id`; true when that changed the map.
  static bool Put(std::unordered_map<TFileId, std::string, TFileIdHash>& map, const TFileId& id, std::string name) {
    auto [at, added] = map.try_emplace(id, name);
    if (added) return true;
    if (at->second == name) return false;
    at->second = std::move(name);
    return true;
  }

  // The registered files and folders among `ids`, with the names they were registered by.
  void Hits(const std::vector<TFileId>& ids, std::vector<std::pair<TFileId, std::string>>& hits) const
      QRV_REQUIRES(cs_) {
    for (const TFileId& id : ids) {
      if (auto f = files_.find(id); f != files_.end()) hits.push_back(*f);
      if (auto d = dirs_.find(id); d != dirs_.end()) hits.push_back(*d);
    }
  }
  // A registered file removed since leaves its inode to whatever file the system makes next:
  // a hit counts while its registered name still has that device and inode.
  static bool AnyStillThere(const std::vector<std::pair<TFileId, std::string>>& hits) {
    for (const auto& [id, path] : hits) {
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino) return true;
    }
    return false;
  }

  bool InOwnFolder(const fs::path& p) const QRV_REQUIRES(cs_) {
    for (const fs::path& f : folders_)
      if (IsWithinFolder(f, p, true)) return true;
    return false;
  }

  mutable TMutex cs_;
  std::unordered_set<std::string> paths_ QRV_GUARDED_BY(cs_);
  std::vector<fs::path> folders_ QRV_GUARDED_BY(cs_);
  std::unordered_map<TFileId, std::string, TFileIdHash> files_ QRV_GUARDED_BY(cs_);
  std::unordered_map<TFileId, std::string, TFileIdHash> dirs_ QRV_GUARDED_BY(cs_);
  std::uint64_t version_ QRV_GUARDED_BY(cs_) = 0;
};

TOwnFiles& Register() {
  static TOwnFiles files;
  return files;
}

// Own, not own, or not resolvable.
enum class TOwnVerdict { kNotOwn, kOwn, kUnresolved };

TOwnVerdict VerdictOf(const std::string& path) {
  if (IsPasswordFileName(ExtractFileName(path))) return TOwnVerdict::kOwn;
  const fs::path p = Resolved(path);
  if (p.empty()) return TOwnVerdict::kUnresolved;
  return Register().Holds(p, IdOf(p)) ? TOwnVerdict::kOwn : TOwnVerdict::kNotOwn;
}

}  // namespace

void RegisterOwnFile(const std::string& path) {
  if (!path.empty()) Register().AddFile(path);
}

void RegisterOwnFolder(const std::string& path) {
  if (!path.empty()) Register().AddFolder(path);
}

std::uint64_t OwnFilesRegisterVersion() { return Register().Version(); }

void RegisterProgramExecutables() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return;
  Register().AddFile(exe.string());
  // Its siblings by name only: a service started in its install folder serves the data files
  // there, whatever their mode (a share's create mask often sets the execute bits).
  for (std::string_view name : kProgramExecutableNames) {
    const fs::path sibling = exe.parent_path() / name;
    struct stat st;
    if (::stat(sibling.c_str(), &st) == 0 && S_ISREG(st.st_mode)) Register().AddFile(sibling.string());
  }
}

bool IsPasswordFileName(std::string_view name) { return name.ends_with(".pwd"); }

bool IsKernelFd(int fd) {
  struct statfs st;
  return ::fstatfs(fd, &st) == 0 && IsKernelFileSystem(st);
}

bool IsOwnFile(const std::string& path) { return VerdictOf(path) != TOwnVerdict::kNotOwn; }

bool IsOwnOpenFile(const std::string& resolved, dev_t dev, ino_t ino) {
  const fs::path p = fs::path(resolved).lexically_normal();
  return Register().Holds(p, TFileId{dev, ino});
}

bool FolderMeetsOwnFiles(const std::string& path, int* walkError, std::string* where) {
  if (walkError) *walkError = 0;
  const fs::path p = Resolved(path);
  if (p.empty()) return true;
  // The tests by name first: a folder above the program's own is refused before any walk.
  if (Register().MeetsFolderByName(p)) return true;
  std::vector<TFileId> ids;
  bool holdsPasswordFile = false;  // own by its name alone, registered or not
  const TWalkError error = ForEachBelow(p, [&](const fs::path& below, const struct stat& st) {
    ids.push_back(TFileId{st.st_dev, st.st_ino});
    if (!S_ISDIR(st.st_mode) && IsPasswordFileName(below.filename().string())) holdsPasswordFile = true;
  });
  if (holdsPasswordFile || Register().HoldsAnyOf(ids)) return true;
  if (error.code != 0) {
    if (walkError) *walkError = error.code;
    if (where) *where = error.where;
    return true;
  }
  return false;
}

bool IsKernelFile(const std::string& path) {
  const fs::path p = Resolved(path);
  if (p.empty()) return true;
  for (const char* root : {"/proc", "/sys"})
    if (IsWithinFolder(root, p, true)) return true;
  // Another mount of either file system: the nearest part of the path that exists tells.
  for (fs::path at = p; !at.empty(); at = at.parent_path()) {
    struct statfs st;
    if (::statfs(at.c_str(), &st) == 0) return IsKernelFileSystem(st);
    if (at == at.root_path()) break;
  }
  return false;
}

void CheckFileForData(const std::string& path) {
  const TOwnVerdict verdict = VerdictOf(path);
  if (verdict == TOwnVerdict::kUnresolved)
    throw EPathError(fmt::format("The path {} cannot be resolved: it is not served to data", path));
  if (verdict == TOwnVerdict::kOwn)
    throw EPathError(fmt::format("The file {} is one of the program's own files: it is not served to data", path));
  if (IsKernelFile(path))
    throw EPathError(
        fmt::format("The file {} is a file of the system (procfs or sysfs): it is not served to data", path));
}

std::vector<std::string> SplitFolderList(std::string_view listed) {
  std::vector<std::string> folders;
  for (std::size_t at = 0; at <= listed.size();) {
    const std::size_t end = std::min(listed.find(';', at), listed.size());
    std::string f(listed.substr(at, end - at));
    const auto first = f.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      f = f.substr(first, f.find_last_not_of(" \t\r\n") - first + 1);
      std::replace(f.begin(), f.end(), '\\', '/');
      folders.push_back(f);
    }
    at = end + 1;
  }
  return folders;
}

}  // namespace qrv
