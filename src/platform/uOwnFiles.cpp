#include "platform/uOwnFiles.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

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

bool EndsInPwd(std::string_view name) {
  constexpr std::string_view ext = ".pwd";
  return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
}

class TOwnFiles {
 public:
  void AddFile(const std::string& path) {
    const fs::path p = Resolved(path);
    if (p.empty()) return;
    TLockGuard lock(cs_);
    if (std::find(files_.begin(), files_.end(), p) == files_.end()) files_.push_back(p);
  }

  void AddFolder(const std::string& path) {
    const fs::path p = Resolved(path);
    if (p.empty()) return;
    TLockGuard lock(cs_);
    if (std::find(folders_.begin(), folders_.end(), p) == folders_.end()) folders_.push_back(p);
  }

  bool Holds(const std::string& path) const {
    if (EndsInPwd(ExtractFileName(path))) return true;
    const fs::path p = Resolved(path);
    // A path that cannot be resolved is not served either.
    if (p.empty()) return true;
    if (EndsInPwd(p.filename().string())) return true;
    struct stat target;
    const bool exists = ::stat(p.c_str(), &target) == 0;
    TLockGuard lock(cs_);
    for (const fs::path& f : folders_)
      if (IsWithinFolder(f, p, true)) return true;
    for (const fs::path& f : files_) {
      if (f == p) return true;
      struct stat own;
      if (exists && ::stat(f.c_str(), &own) == 0 && own.st_dev == target.st_dev && own.st_ino == target.st_ino)
        return true;
    }
    return false;
  }

 private:
  mutable TMutex cs_;
  std::vector<fs::path> files_ QRV_GUARDED_BY(cs_);
  std::vector<fs::path> folders_ QRV_GUARDED_BY(cs_);
};

TOwnFiles& Register() {
  static TOwnFiles files;
  return files;
}

}  // namespace

void RegisterOwnFile(const std::string& path) {
  if (!path.empty()) Register().AddFile(path);
}

void RegisterOwnFolder(const std::string& path) {
  if (!path.empty()) Register().AddFolder(path);
}

bool IsOwnFile(const std::string& path) { return Register().Holds(path); }

bool IsKernelFile(const std::string& path) {
  const fs::path p = Resolved(path);
  if (p.empty()) return true;
  for (const char* root : {"/proc", "/sys"})
    if (IsWithinFolder(root, p, true)) return true;
  // Another mount of either file system: the nearest part of the path that exists tells.
  for (fs::path at = p; !at.empty(); at = at.parent_path()) {
    struct statfs st;
    if (::statfs(at.c_str(), &st) == 0) return st.f_type == PROC_SUPER_MAGIC || st.f_type == SYSFS_MAGIC;
    if (at == at.root_path()) break;
  }
  return false;
}

void CheckFileForData(const std::string& path) {
  if (IsOwnFile(path))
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

bool IsPathAtOrInsideAny(const std::vector<std::string>& folders, const std::string& path) {
  const fs::path p = Resolved(path);
  if (p.empty()) return false;
  for (const std::string& folder : folders) {
    const fs::path f = Resolved(folder);
    if (!f.empty() && IsWithinFolder(f, p, true)) return true;
  }
  return false;
}

}  // namespace qrv
