#include "platform/uPaths.h"

namespace qrv {

namespace {
[[noreturn]] void Todo() { throw std::logic_error("Paths: not implemented yet"); }
}  // namespace

std::string IncludeTrailingPathDelimiter(std::string_view) { Todo(); }
std::string ExcludeTrailingPathDelimiter(std::string_view) { Todo(); }
std::string JoinPath(std::string_view, std::string_view) { Todo(); }
std::string ExtractFileName(std::string_view) { Todo(); }
std::string ExtractFilePath(std::string_view) { Todo(); }
std::string ExtractFileDir(std::string_view) { Todo(); }
std::string ExtractFileExt(std::string_view) { Todo(); }
std::string ChangeFileExt(std::string_view, std::string_view) { Todo(); }
std::string ProgramFolder() { Todo(); }
std::string CurrentFolder() { Todo(); }
bool FileExists(const std::string&) { Todo(); }
bool DirectoryExists(const std::string&) { Todo(); }
bool ForceDirectories(const std::string&) { Todo(); }
bool IsBareFileName(std::string_view) { Todo(); }
bool IsPathInside(const std::string&, const std::string&) { Todo(); }
std::string SafeJoinInside(const std::string&, std::string_view) { Todo(); }
std::string ReadFileToString(const std::string&) { Todo(); }
void WriteStringToFile(const std::string&, std::string_view) { Todo(); }
void AppendToFile(const std::string&, std::string_view) { Todo(); }

}  // namespace qrv
