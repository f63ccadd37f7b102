#pragma once
// Files that data names: opened once, checked on the open descriptor, read from it; moved and
// removed only inside real folders of the reader's places.
//
// Reading (TDataFile::Open): the name is opened once, without following a link in its last
// part and without blocking (a FIFO cannot hold the run). On the descriptor it must then be
//   - a regular file (no folder, device, FIFO or socket),
//   - none of the program's own files (device and inode, uOwnFiles.h) and no file of procfs
//     or sysfs, its given and its resolved name not ending in ".pwd",
//   - inside one of the places, by the descriptor's own resolved path.
// The reader reads from the descriptor (Fd, or ReadPath for readers that take a path: it
// names the open file itself, never the name again). Every refusal raises EPathError naming
// the path as given; no text holds anything read from the file.
//
// Moving (MoveDataFile): the file's folder is reached from the place that holds it, each
// folder below the place opened without following a link (the place itself is taken as it
// resolves); the destination folder (e.g. "Success") is a real folder in it, made when
// missing. The file is renamed relative to those open folders, never onto a link, a folder or
// an own file; a data file of the same name there is replaced. Across devices it is copied
// into a new temporary file in the destination folder (exclusive create), renamed onto its
// name there and only then removed from its folder. A link on the way fails the move naming it.
//
// Folders (CheckFolderForData): a folder that is, holds at any depth, or lies inside or above
// an own file or own folder is refused.
//
// The program's own files (OpenOwnFile): logs, traces, csv marks, spool and temporary files and
// what the schema update writes for itself are written through the same unit, by names the
// program gives, and registered by device and inode as they are made (uOwnFiles.h).
//
// The unit holds the one read loop, the one copy loop and the one move across devices of src/;
// scripts/check-file-access.py keeps every other file access of src/ listed with its reason.
//
//   TDataPlaces places = TDataPlaces::Folders({startPath, listed...});
//   TDataFile file = TDataFile::Open(folder + name, places);
//   TStagingFileReader reader(file.ReadPath(), ...);
//   MoveDataFile(folder + name, "Success", places);

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"

namespace qrv {

// A refusal or failure of the system call, with its errno value (0 for a refusal).
class EDataFileError : public EPathError {
 public:
  EDataFileError(int code, const std::string& text) : EPathError(text), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// A descriptor closed on destruction.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(TFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int get() const { return fd_; }
  void Reset();
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The folders a reader may read, move or remove data files in.
class TDataPlaces {
 public:
  // Files inside (at any depth) one of `folders`; blank items are skipped. Each folder is
  // trusted as what it resolves to at each call.
  static TDataPlaces Folders(std::vector<std::string> folders);
  // Any place: only the checks of the file itself apply (own files, devices, FIFOs, sockets,
  // procfs and sysfs).
  static TDataPlaces AnyPlace();

  bool IsAnyPlace() const { return any_; }
  const std::vector<std::string>& List() const { return folders_; }
  // True when `path`, as it resolves, is one of the places or lies inside one. The one rule of
  // "inside which place" (the innermost place holding a folder by its given or resolved path)
  // also leads the way down of MoveDataFile and its kin.
  bool Holds(const std::string& path) const;

 private:
  bool any_ = false;
  std::vector<std::string> folders_;
};

// True when `path`, resolved as IsPathInside does, is one of `folders` or lies inside one
// (TDataPlaces::Holds).
bool IsPathAtOrInsideAny(const std::vector<std::string>& folders, const std::string& path);

// One open data file; closes it on destruction.
class TDataFile {
 public:
  // Raises EPathError naming `path` when the file cannot be opened ("Cannot open file <path>:
  // <reason>", as EDataFileError) or fails a check above; `noun` begins the texts that refuse
  // a link or a file that is not regular ("The job file <path> is not a regular file").
  // `shown`, when given, is the name the texts use in place of `path` (the name a link was
  // reached by, when the caller opens the file it leads to).
  static TDataFile Open(const std::string& path, const TDataPlaces& places,
                        const std::string& noun = "The file", const std::string& shown = "");

  // As Open, but a link in the last part of `path` is followed first (not one whose own name
  // ends in ".pwd"): the file it names is opened and checked, the texts naming `path`. The
  // expression functions and the readers of files a definition names open files so.
  static TDataFile OpenNamed(const std::string& path, const TDataPlaces& places);

  int Fd() const { return fd_.get(); }
  // The path as given to Open.
  const std::string& Path() const { return path_; }
  // The descriptor's resolved path at Open.
  const std::string& Resolved() const { return resolved_; }
  // A name of the open file itself ("/proc/self/fd/N"), for readers that open a path: opening
  // it opens this file whatever now stands at Path().
  std::string ReadPath() const;
  dev_t Device() const { return dev_; }
  ino_t Inode() const { return ino_; }
  std::uint64_t Size() const { return size_; }  // at Open
  // True when `path` (its last part not followed) is this very file.
  bool IsAt(const std::string& path) const;

 private:
  TDataFile() = default;
  TFd fd_;
  std::string path_, resolved_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::uint64_t size_ = 0;
};

// Moves the regular file `path` into the folder `folderName` (a bare name, made when missing)
// of its own folder, keeping its name, as described above. Raises EPathError naming the link,
// the folder or the file that stops it; nothing is changed then.
// Returns "" or, when the copy across devices stands in the target but the original cannot be
// removed, a note saying so ("... was moved to ..., but the original could not be removed: ...");
// the file counts as moved then.
std::string MoveDataFile(const std::string& path, const std::string& folderName, const TDataPlaces& places);
// Makes the folder `folderName` in `folder` (a real folder of `places`; it and the folders
// between it and its place are made too when missing) when missing. Raises
// EPathError as MoveDataFile does, so a job learns of a link before it reads its file.
void EnsureDataFolder(const std::string& folder, const std::string& folderName, const TDataPlaces& places);
// Removes the regular data file `path` (a link there is removed as the link itself, never its
// target) from a real folder of `places`. False when nothing is there. Raises EPathError for
// an own file, a folder or a link on the way.
bool RemoveDataFile(const std::string& path, const TDataPlaces& places);

// Raises EPathError naming `folder` when it is, holds at any depth, lies inside or lies above
// any own file or own folder, or cannot be resolved. The tests by name come first; only a folder
// passing them is searched, and a search that meets an error other than "permission denied" or
// "no such entry" refuses the folder naming the error (as EDataFileError).
void CheckFolderForData(const std::string& folder);

// The real folder `folder` of `places`, opened as MoveDataFile opens it (the place as it
// resolves, each folder below it without following a link), for writing files into by name
// relative to it.
TFd OpenDataFolder(const std::string& folder, const TDataPlaces& places);

// All of an open data file, refused (naming its path) when it holds more than `limit` bytes.
// Raises EDataFileError with the errno value when a read fails.
std::string ReadDataFile(const TDataFile& file, std::uint64_t limit = UINT64_MAX);

// Spool folders: a folder of the program's own, open to no one else. OwnTempFolder makes one in
// the temporary folder by mkdtemp (0700, a new name, so nothing planted at a fixed name is ever
// followed), once per prefix for the life of the process. EnsureOwnFolder makes `folder` and
// the folders to it that are missing with mode 0700; a link in any part made or checked here,
// or a folder of another user, is refused naming it, and an own folder open to others is closed
// to them (0700). Raises EDataFileError.
std::string OwnTempFolder(const std::string& prefix);
void EnsureOwnFolder(const std::string& parent, const std::string& below);

// Writing a file that data names: the last part of `path` is never followed and the open never
// blocks. What stands there is checked before it is opened for writing, and again on the open
// descriptor: a link, FIFO, device, socket or folder is refused at once naming it ("The file
// <path> is a FIFO: nothing is written to it"), so are the program's own files and files of
// procfs and sysfs. A truncating open empties the file only once it passed. The descriptor
// writes as any file's does.
enum class TWriteMode { kTruncate, kAppend, kCreateNew };
TFd OpenDataFileToWrite(const std::string& path, TWriteMode mode, mode_t perm = 0666);
// The probe of a writer that cannot open the target itself, or checks its targets before it
// writes any: what stands at `path` now (its last part not followed) is refused as
// OpenDataFileToWrite refuses it, nothing opened; a missing file or a regular one passes.
void CheckDataFileTarget(const std::string& path);
// Writes all of `bytes` to `fd`; raises EDataFileError naming `path`.
void WriteAllToFd(int fd, std::string_view bytes, const std::string& path);
// Copies the open data file into `target`, opened by OpenDataFileToWrite.
void CopyDataFile(const TDataFile& from, const std::string& target, TWriteMode mode);
// Copies what is left to read of `in` to `out`; the texts name `from` and `to`. Raises
// EDataFileError with the errno value of the failed read or write.
void CopyFdToFd(int in, int out, const std::string& from, const std::string& to);

// Renames `from` in the open folder `fromFolder` onto `to` in `toFolder` without ever replacing
// what stands there: 0 when done, EEXIST when something stands at `to` (nothing is changed),
// another errno value when the rename failed (EXDEV across devices). Where the file system
// refuses RENAME_NOREPLACE (EINVAL, ENOSYS: NFS, several FUSE file systems) a file is linked
// onto the name and its old name removed, or, where links are refused too, the name is made by
// an exclusive create and filled from the file, which is removed then (a failed fill removes
// the name this call made); a folder is made by an exclusive mkdir and renamed onto it.
int RenameWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to);
// The renameat2(..., RENAME_NOREPLACE) RenameWithoutReplacing calls; a test puts one that
// answers as a share does (-1 with errno EINVAL). Returns the one it replaces.
using TRenameNoReplace = int (*)(int fromFolder, const char* from, int toFolder, const char* to);
TRenameNoReplace SetRenameNoReplace(TRenameNoReplace fn);

// Moves what stands at `from` (a file, or a folder with everything below it) to `to`, for the
// expression functions (the caller checked both names). With `replace` a file at `to` is
// replaced; without, nothing is replaced (RenameWithoutReplacing) and false is returned when
// something stands at `to`. Across devices each file, opened as TDataFile::OpenNamed opens it
// with `places`, is copied into a new temporary file beside its target and renamed onto it
// (a link, FIFO, device, socket or folder at a target refused naming it, an own file too), and
// only then is `from` removed. Raises EPathError (EDataFileError with the errno value).
bool MoveDataPath(const std::string& from, const std::string& to, bool replace, const TDataPlaces& places);

// ---- The program's own files --------------------------------------------------------------
// The one entry for writing a file of the program's own (a log, a trace, a csv mark, a spool or
// temporary file, what the schema update writes for itself): `path` is a name the program
// gives, never one data gives. The last part is never followed and the open never blocks: a
// link, FIFO, device, socket or folder there is refused naming it. A file this open makes is
// registered as own (RegisterOwnFile: by its name and its device and inode) before it is
// written. Raises EDataFileError ("Cannot write file <path>: <reason>").
TFd OpenOwnFile(const std::string& path, TWriteMode mode, mode_t perm = 0640);
// Writes `bytes` to the own file `path` through OpenOwnFile (kAppend adds to it, kTruncate
// replaces what it held).
void WriteOwnFile(const std::string& path, std::string_view bytes, TWriteMode mode, mode_t perm = 0640);

// Writing a file that data names inside `places`: the folder of `path` is reached from the
// place that holds it as MoveDataFile reaches it (made, with the folders between it and its
// place, when `makeFolder`), and the file is opened in that open folder as OpenDataFileToWrite
// opens it. A folder outside the places, a link on the way or a name that is no plain file name
// is refused naming `path`, nothing written.
TFd OpenDataFileToWriteIn(const std::string& path, const TDataPlaces& places, TWriteMode mode,
                          mode_t perm = 0666, bool makeFolder = false);

// Makes the folder `folder` of `places` when missing and gives it open: reached from the place
// that holds it as OpenDataFolder reaches it, the folders between it and its place made too
// (a missing place itself is made as it is listed). A folder outside the places or a link on
// the way is refused naming it, nothing made.
TFd MakeDataFolder(const std::string& folder, const TDataPlaces& places);

}  // namespace qrv
