#pragma once
// File path helpers. Every path uses "/"; names keep their case.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qrv {

inline constexpr char PathDelim = '/';

class EPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string IncludeTrailingPathDelimiter(std::string_view path);  // "" stays ""
std::string ExcludeTrailingPathDelimiter(std::string_view path);  // "/" stays "/"
// dir + "/" + name, without doubling the "/"; an empty dir gives name; an absolute name
// is returned as it is.
std::string JoinPath(std::string_view dir, std::string_view name);

std::string ExtractFileName(std::string_view path);  // "a/b/c.txt" -> "c.txt"
std::string ExtractFilePath(std::string_view path);  // "a/b/c.txt" -> "a/b/"
std::string ExtractFileDir(std::string_view path);   // "a/b/c.txt" -> "a/b"
std::string ExtractFileExt(std::string_view path);   // "a/b/c.txt" -> ".txt"; none -> ""
std::string ChangeFileExt(std::string_view path, std::string_view ext);  // ext with its "."

// Creates an empty file whose name no other call, thread or process gets: folder + prefix +
// six random characters + suffix. Returns its path; raises EInOutError.
std::string CreateUniqueFile(std::string_view folder, std::string_view prefix,
                             std::string_view suffix);

// The folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// The process's current folder, with a trailing "/".
std::string CurrentFolder();

bool FileExists(const std::string& path);       // a file (not a folder)
bool DirectoryExists(const std::string& path);  // a folder
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// A bare file name: not empty, not "." or "..", no "/" and no NUL.
bool IsBareFileName(std::string_view name);
// True when `path`, made canonical (symbolic links followed for the part that exists,
// "." and ".." resolved), lies inside the canonical `folder` (the folder itself excluded).
bool IsPathInside(const std::string& folder, const std::string& path);
// The element-by-element test under IsPathInside, on paths already resolved: `target` lies in
// `folder` ("/data2" is not inside "/data"), or is the folder itself when orEqual.
bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& target, bool orEqual);
// folder + name for a file name taken from data. Raises EPathError naming the file when
// the name is not bare or the joined path leaves the folder.
std::string SafeJoinInside(const std::string& folder, std::string_view name);

// ---- Whole-file I/O (raise EInOutError naming the file) ---------------------------------
// For files of the program's own naming, through the file unit (uDataFiles.h): a regular file
// only and never a wait on a FIFO; a written file's last part is never followed (a link there is
// refused), and it is not registered as own.
std::string ReadFileToString(const std::string& path);
// Creates or replaces the file.
void WriteStringToFile(const std::string& path, std::string_view data);
// Appends `text` (whole lines, each ending in "\n") in one write, so that processes
// appending to one file never interleave parts of lines. A missing file is created with
// mode 0640.
void AppendToFile(const std::string& path, std::string_view text);

}  // namespace qrv
