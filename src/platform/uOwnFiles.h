#pragma once
// The program's own files and the files data may name.
//
// The program's own files - the connection file, the local properties, stored password files
// (`*.pwd`), the trace files, the error logs and the log folders the program writes - are
// never read, attached, uploaded, moved, renamed or deleted because a row, a record, a
// variable or a value names them. Their owners register them here when they learn their
// paths; every place that opens, sends, moves or writes a file that data names calls
// CheckFileForData on the path first.
//
// The check compares the resolved file, not the text: the path is made absolute and
// canonical (symbolic links followed, "." and ".." resolved, doubled "/" dropped) and it is
// the program's own when
//   - it equals a registered file or lies inside a registered folder,
//   - it is the same file (device and inode) as a registered file, as a file that lay in a
//     registered folder when the folder was registered, or as a registered folder, or it lies
//     in such a folder (a hard link, another mount),
//   - its given or its resolved name ends in ".pwd".
// Device and inode are taken at registration: a file the run makes is registered once it
// exists (a file inside a registered folder keeps its device and inode then, not its name).
// The program's executables are own files by name (RegisterProgramExecutables): the running
// one and, beside it, the import program and the schema update; any other file beside them is
// data whatever its mode. A check stats the path and its folders before it takes the
// register's lock and costs the same however many files are registered. A path that cannot be resolved
// is refused by CheckFileForData with a text that says so.
// Files of procfs and sysfs (/proc/self/environ, /sys/...) are refused as well: they pass for
// regular files but hold the process's environment and the machine's state.
//
//   RegisterOwnFile(startPath + "znapps.xml");
//   CheckFileForData(folder + nameFromRow);  // raises EPathError naming the path
//
// The register is shared by every thread of the process; registering is idempotent.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uPaths.h"

namespace qrv {

// A file of the program's own (it need not exist yet). An empty path is ignored.
void RegisterOwnFile(const std::string& path);
// A folder every file under which is the program's own (the log and trace folders).
void RegisterOwnFolder(const std::string& path);

// The names of the program's executables (the import program, the schema update).
inline constexpr std::string_view kProgramExecutableNames[] = {"QrvRapidImport", "QrvSchemaUpdate"};
// The running program's executable and, in its folder, the regular files named by
// kProgramExecutableNames, by their resolved files.
void RegisterProgramExecutables();

// A number that grows whenever the register gains an entry or an entry changes (registering
// again what is registered leaves it): the tests check that a test leaves it as it found it.
std::uint64_t OwnFilesRegisterVersion();

bool IsOwnFile(const std::string& path);
// A name of a stored password file ("*.pwd"): always the program's own, wherever it lies.
bool IsPasswordFileName(std::string_view name);
// A path whose resolved file lies on procfs or sysfs.
bool IsKernelFile(const std::string& path);
// The same for an open descriptor.
bool IsKernelFd(int fd);

// Raises EPathError naming `path` when it is one of the program's own files or a file of
// procfs or sysfs; the text never holds anything read from the file.
void CheckFileForData(const std::string& path);

// An open file, by its descriptor's resolved path and its device and inode: the program's own
// as IsOwnFile tells, the resolved name ending in ".pwd" included.
bool IsOwnOpenFile(const std::string& resolved, dev_t dev, ino_t ino);
// True when the folder `path` is, lies inside, or holds at any depth (also as a hard link or
// another mount) an own file or own folder, a stored password file among them, or cannot be
// resolved. The tests by name (is, lies inside or above a registered name; it or a folder
// above it registered by device and inode) come first; the folder is walked only when they
// pass. A walk that meets an error other than EACCES or ENOENT gives true, with the errno
// value in `walkError` and the path it met in `where` (when given; 0 otherwise).
bool FolderMeetsOwnFiles(const std::string& path, int* walkError = nullptr, std::string* where = nullptr);

// ---- Folders listed by a setting -------------------------------------------------------
// The folders of a setting that lists them separated by ";" (blank items skipped, "\"
// read as "/").
std::vector<std::string> SplitFolderList(std::string_view listed);
// IsPathAtOrInsideAny, the place rule, is declared with TDataPlaces in uDataFiles.h.

}  // namespace qrv
