#include "platform/uPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/uErrors.h"

namespace qrv {

namespace fs = std::filesystem;

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != PathDelim) out += PathDelim;
  return out;
}

std::string CreateUniqueFile(std::string_view folder, std::string_view prefix,
                             std::string_view suffix) {
  std::string name = JoinPath(folder, std::string(prefix) + "XXXXXX" + std::string(suffix));
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw MakeInOutError(errno, "Cannot create", name);
  ::close(fd);
  return name;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == PathDelim) out.pop_back();
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == PathDelim)) return std::string(name);
  std::string out = IncludeTrailingPathDelimiter(dir);
  while (!name.empty() && name.front() == PathDelim) name.remove_prefix(1);
  out += name;
  return out;
}

std::string ExtractFileName(std::string_view path) {
  size_t p = path.rfind(PathDelim);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t p = path.rfind(PathDelim);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t p = path.rfind(PathDelim);
  if (p == std::string_view::npos) return {};
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t slash = path.rfind(PathDelim);
  size_t dot = path.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    out.resize(dot);
  out += ext;
  return out;
}

std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentFolder();
  return IncludeTrailingPathDelimiter(exe.parent_path().string());
}

std::string CurrentFolder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw MakeInOutError(ec.value(), "cannot read the current folder", "");
  return IncludeTrailingPathDelimiter(cwd.string());
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(ExcludeTrailingPathDelimiter(path), ec);
  return DirectoryExists(path);
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find(PathDelim) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsPathInside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  return IsWithinFolder(base, target, false);
}

bool IsWithinFolder(const fs::path& folder, const fs::path& target, bool orEqual) {
  auto b = folder.begin(), t = target.begin();
  for (; b != folder.end(); ++b, ++t) {
    if (b->empty()) continue;  // a trailing "/" of the folder
    if (t == target.end() || *b != *t) return false;
  }
  for (; t != target.end(); ++t)
    if (!t->empty()) return true;
  return orEqual;
}

std::string SafeJoinInside(const std::string& folder, std::string_view name) {
  if (!IsBareFileName(name))
    throw EPathError(fmt::format("The file name \"{}\" is not a plain file name", name));
  std::string joined = JoinPath(folder, name);
  if (!IsPathInside(folder, joined))
    throw EPathError(fmt::format("The file name \"{}\" leads outside the folder {}", name, folder));
  return joined;
}

std::string ReadFileToString(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MakeInOutError(errno, "cannot open", path);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw MakeInOutError(err, "cannot read", path);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw MakeInOutError(err, "cannot write", path);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) throw MakeInOutError(errno, "cannot write", path);
}

}  // namespace

void WriteStringToFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw MakeInOutError(errno, "cannot create", path);
  WriteAll(fd, data, path);
}

void AppendToFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) throw MakeInOutError(errno, "cannot open", path);
  WriteAll(fd, text, path);
}

}  // namespace qrv
