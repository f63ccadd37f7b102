#pragma once
// What the slices of the file unit (uDataFiles*.cpp) share; no other file includes it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uDataFiles.h"

namespace qrv::datafiles {

// "/proc/self/fd/N": the open file itself.
std::string FdPath(int fd);
// The path the descriptor resolves to; empty when it cannot be told.
std::string ResolvedOf(int fd);
[[noreturn]] void Refuse(const std::string& text);
// "a FIFO", "a folder", "a symbolic link"...
const char* KindOf(mode_t mode);
TPathKind PathKindOf(mode_t mode);
TPathProbe ProbeOf(const struct stat& st);
// The names in the open folder `dirFd` ("." and ".." left out); the folder is read through a
// descriptor of its own, so `dirFd` stays open and where it was. `shown` names it in texts.
std::vector<std::string> NamesIn(int dirFd, const std::string& shown, std::size_t limit);
// The entries of the open folder `dirFd`, each probed without following its last part; an entry
// gone meanwhile is left out.
std::vector<TFolderEntry> EntriesIn(int dirFd, const std::string& shown, std::size_t limit);

// `path` made absolute and lexically normal, without a trailing "/"; empty when it cannot be.
std::filesystem::path AbsoluteNormal(const std::string& path);
// The folder `name` of the open folder `at`, entered without following a link: a link is refused
// ("The folder <shown> is a symbolic link: nothing is <verb> through it"), so is an entry that is
// no folder; any other failure raises EDataFileError "Cannot open folder <shown>: <reason>".
TFd OpenFolderIn(int at, const std::string& name, const std::filesystem::path& shown, const char* verb);

// Removes the entry `name` of the open folder `dirFd` and, when it is a folder, everything below
// it, never following a link, at most kFolderDepthLimit deep; false when nothing was there.
// `shown` names the entry in texts.
bool RemoveEntryIn(int dirFd, const std::string& name, const std::string& shown);

// Makes the folders of `below` in `parent` (opened as OpenOwnFolderChecked opens it) when missing, mode `perm`, each
// entered without following a link (refused: "nothing is <verb> through it"), ".." refused;
// `each` is given every folder on the way, open, to check or close.
void MakeFoldersBelow(const std::string& parent, const std::string& below, mode_t perm, const char* verb,
                      const std::function<void(int fd, const std::filesystem::path& shown)>& each);

// The folder `folder` of the program's own naming, opened for files to be made, read or removed
// in it: below a registered base (RegisterOwnFilesBase) reached from the base, every part
// entered without following a link (a link refused: "nothing is <verb> through it"); elsewhere
// opened as it resolves. Raises EDataFileError naming the folder.
TFd OpenOwnFolderChecked(const std::string& folder, const char* verb);
// The folder of the own file `path` opened so, with the last part's name (a plain file name).
struct TOwnNameIn {
  TFd folder;
  std::string name;
};
TOwnNameIn OpenOwnFolderOf(const std::string& path, const char* verb);
// The registered base `path` lies below, and the parts below it; false when none holds it.
bool SplitAtOwnFilesBase(const std::string& path, std::string& base, std::string& below);

// The one read loop: `sink` is given each piece read from `fd`. Returns the errno value of a
// failed read, 0 at the end of the file.
template <class TSink>
int ReadChunks(int fd, TSink&& sink) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    sink(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace qrv::datafiles
