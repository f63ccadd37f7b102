/*
 * Handles paths as plain text, checks where they resolve, and creates folders and reads or writes
 * whole files through the file unit. The delimiter, join and extract helpers work on the
 * characters alone and never ask the disk. SafeJoinInside chains the guards: IsBareFileName on the
 * name, JoinPath, then IsPathInside, which resolves both sides and leaves the comparison to
 * IsWithinFolder. In the file creation, reading and writing calls an EDataFileError is caught and
 * rethrown as EInOutError carrying the path.
 */
#include "platform/uPaths.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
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
  try {
    return MakeUniqueFile(std::string(folder), std::string(prefix), std::string(suffix)).path;
  } catch (const EDataFileError& e) {
    // The message shows the name pattern with XXXXXX in place of the random part, since no
    // finished name exists when the creation fails.
    throw MakeInOutError(e.Code(), "Cannot create", JoinPath(folder, std::string(prefix) + "XXXXXX" + std::string(suffix)));
  }
}

// Strips repeated delimiters too, "a//" to "a", but stops at one character so that the root
// survives.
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
  // The delimiter at position 0 is the root itself, so "/a" gives "/" and not an empty string.
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

// The search runs on the file name alone, so "a.d/b" has no extension; a name such as ".conf" is
// all extension.
std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

// A dot counts only after the last delimiter: "a.d/b" with ".txt" becomes "a.d/b.txt", not
// "a.txt". Without such a dot, ext is appended.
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
  const std::string exe = RunningExecutable();
  // When the executable's path cannot be told, the current folder stands in.
  if (exe.empty()) return CurrentFolder();
  return IncludeTrailingPathDelimiter(fs::path(exe).parent_path().string());
}

std::string CurrentFolder() {
  // The error_code overload keeps filesystem_error from escaping; callers see EInOutError.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw MakeInOutError(ec.value(), "cannot read the current folder", "");
  return IncludeTrailingPathDelimiter(cwd.string());
}

bool FileExists(const std::string& path) {
  const TPathProbe p = ProbePath(path, true);
  return p.Exists() && !p.IsFolder();
}

bool DirectoryExists(const std::string& path) { return ProbePath(path, true).IsFolder(); }

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  // A folder that stands is taken as it resolves (a start folder may be a link); only what is
  // missing is made. Below an own-files base every part must be a real folder, never a link.
  if (!LiesBelowOwnFilesBase(path) && DirectoryExists(path)) return true;
  try {
    MakeOwnFolders(ExcludeTrailingPathDelimiter(path));
  } catch (const EPathError&) {
    // Only an EPathError becomes false; an exception of another type passes through to the caller.
    return false;
  }
  return DirectoryExists(path);
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find(PathDelim) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsPathInside(const std::string& folder, const std::string& path) {
  const std::string base = ResolvedPath(folder), target = ResolvedPath(path);
  // A path that resolves to nothing counts as outside, so a failure to resolve never grants
  // access.
  if (base.empty() || target.empty()) return false;
  return IsWithinFolder(base, target, false);
}

bool IsWithinFolder(const fs::path& folder, const fs::path& target, bool orEqual) {
  auto b = folder.begin(), t = target.begin();
  for (; b != folder.end(); ++b, ++t) {
    if (b->empty()) continue;  // a trailing "/" of the folder
    if (t == target.end() || *b != *t) return false;
  }
  // The folder's parts all matched; one more non-empty part puts the target strictly inside. A
  // trailing "/" on the target yields an empty part and does not count.
  for (; t != target.end(); ++t)
    if (!t->empty()) return true;
  return orEqual;
}

std::string SafeJoinInside(const std::string& folder, std::string_view name) {
  if (!IsBareFileName(name))
    throw EPathError(fmt::format("The file name \"{}\" is not a plain file name", name));
  std::string joined = JoinPath(folder, name);
  // A bare name can still be a symbolic link that points elsewhere, which only the resolved path
  // shows.
  if (!IsPathInside(folder, joined))
    throw EPathError(fmt::format("The file name \"{}\" leads outside the folder {}", name, folder));
  return joined;
}

namespace {

// A failure of the file unit as this unit's callers know it.
EInOutError InOutErrorOf(const EDataFileError& e, const std::string& what, const std::string& path) {
  // Code 0 marks a refusal without a system error: it becomes EINVAL and keeps the file unit's own
  // text.
  if (e.Code() != 0) return MakeInOutError(e.Code(), what, path);
  return EInOutError(EINVAL, e.what());
}

}  // namespace

std::string ReadFileToString(const std::string& path) {
  try {
    return ReadOwnFile(path, UINT64_MAX, true);
  } catch (const EDataFileError& e) {
    throw InOutErrorOf(e, "cannot open", path);
  }
}

namespace {

TFd OpenToWrite(const std::string& path, TWriteMode mode, mode_t perm, const char* what) {
  try {
    return OpenWorkFile(path, mode, perm);
  } catch (const EDataFileError& e) {
    throw InOutErrorOf(e, what, path);
  }
}

}  // namespace

void WriteStringToFile(const std::string& path, std::string_view data) {
  TFd fd = OpenToWrite(path, TWriteMode::kTruncate, 0644, "cannot create");
  try {
    WriteAllToFd(fd.get(), data, path);
    // Closed by hand because close can report a write error late. Release gives up ownership
    // first, so the descriptor is not closed a second time when fd is destroyed.
    if (::close(fd.Release()) != 0) throw EDataFileError(errno, "");
  } catch (const EDataFileError& e) {
    throw InOutErrorOf(e, "cannot write", path);
  }
}

// Opens, writes and closes within the call, so no descriptor is held between two appends.
void AppendToFile(const std::string& path, std::string_view text) {
  TFd fd = OpenToWrite(path, TWriteMode::kAppend, 0640, "cannot open");
  try {
    WriteAllToFd(fd.get(), text, path);
    if (::close(fd.Release()) != 0) throw EDataFileError(errno, "");
  } catch (const EDataFileError& e) {
    throw InOutErrorOf(e, "cannot write", path);
  }
}

}  // namespace qrv
