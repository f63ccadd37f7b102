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
// The unit holds the one read loop, the one copy loop and the one move across devices of src/,
// and every other file-system call of it: what stands at a path, folders listed, walked, made and
// removed, own files read, renamed and removed, temporary files and folders, streams over a
// descriptor. scripts/check-objects.py fails on any built object outside the unit that calls a
// file-system entry point unless scripts/object-access-allow.txt names it with its reason.
//
//   TDataPlaces places = TDataPlaces::Folders({startPath, listed...});
//   TDataFile file = TDataFile::Open(folder + name, places);
//   TStagingFileReader reader(file.Fd(), file.Path(), ...);
//   MoveDataFile(folder + name, "Success", places);

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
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

// Removes the empty folder `folder` from a real folder of `places` (reached as RemoveDataFile
// reaches its file): a link or anything but a folder there is refused, never followed, so is an
// own folder. False when nothing is there; EDataFileError with ENOTEMPTY when it holds entries.
bool RemoveDataFolder(const std::string& folder, const TDataPlaces& places);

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
// followed; MakeOwnTempFolder's), once per prefix for the life of the process. EnsureOwnFolder
// makes `below` in `parent` (reached as OpenOwnFolder reaches it) with the folders to it that
// are missing, mode 0700; a link in any part made or checked here, or a folder of another user,
// is refused naming it, and an own folder open to others is closed to them (0700). Raises
// EDataFileError.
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
// The probe of a writer held to `places` that puts its file at `path` by a rename (a download's
// part file): the folder of `path` is reached as OpenDataFileToWriteIn reaches it and what stands
// at the name is refused as OpenDataFileToWrite refuses it (a link, FIFO, device, socket, folder
// or own file); nothing is opened or made.
void CheckDataFileTargetIn(const std::string& path, const TDataPlaces& places);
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
// Folders the program names its own files below (the start folder, the program's folder, a
// worker's folder). Each is taken as it resolves (a start folder may be a link), but every part
// below it is the program's own: the own-file entries (OpenOwnFile, OpenWorkFile, WriteOwnFile,
// ReplaceOwnFile, RemoveOwnFile, RenameOwnFile, MakeUniqueFile, OpenOwnFolder, and the readers
// OpenOwnFileToRead, ReadOwnFile, ReadOwnFileIfAny, SetOwnFileMode) and the folder
// makers (MakeOwnFolders, MakeOwnTempFolder, ForceDirectories) reach a path below one from it, entering each part
// without following a link. A link planted at the name of a folder below it ("Structures",
// "RapidImportLog", "temp") is refused naming it ("The folder <path> is a symbolic link: nothing
// is written through it", "... nothing is read through it"), nothing written, made, removed or
// read through it. Registering is idempotent and shared by every thread; a path below no base is
// opened as before.
void RegisterOwnFilesBase(const std::string& folder);
// True when `path` (made absolute, "." and ".." resolved by name) lies below a registered base.
bool LiesBelowOwnFilesBase(const std::string& path);
// The one entry for writing a file of the program's own (a log, a trace, a csv mark, a spool or
// temporary file, what the schema update writes for itself): `path` is a name the program
// gives, never one data gives. The last part is never followed and the open never blocks: a
// link, FIFO, device, socket or folder there is refused naming it. A file this open makes is
// registered as own (RegisterOwnFile: by its name and its device and inode) before it is
// written. Raises EDataFileError ("Cannot write file <path>: <reason>").
TFd OpenOwnFile(const std::string& path, TWriteMode mode, mode_t perm = 0640);
// A work file of the program's own naming that others read back as data (an output, a copy
// handed on): opened as OpenOwnFile opens it, but not registered as own.
TFd OpenWorkFile(const std::string& path, TWriteMode mode, mode_t perm = 0644);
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
// the way is refused naming it, nothing made. In any place (TDataPlaces::AnyPlace) the missing
// folders are made as MakeOwnFolders makes them, after a folder that is or lies in an own folder
// is refused (IsOwnFile).
TFd MakeDataFolder(const std::string& folder, const TDataPlaces& places);

// ---- What stands at a path, and folders walked for names -----------------------------------
enum class TPathKind { kMissing, kRegular, kFolder, kLink, kOther };

struct TPathProbe {
  TPathKind kind = TPathKind::kMissing;
  std::uint64_t size = 0;  // of a regular file
  mode_t mode = 0;
  uid_t uid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec modified {};
  int error = 0;  // the errno value when nothing could be told (kMissing then)
  bool Exists() const { return kind != TPathKind::kMissing; }
  bool IsRegular() const { return kind == TPathKind::kRegular; }
  bool IsFolder() const { return kind == TPathKind::kFolder; }
};
// What stands at `path` now: its last part not followed (a link is kLink), or followed when
// `followLink` (a link then tells what it names; a dangling one is kMissing). Opens nothing.
// The folders on the way are taken as they resolve, below a registered base too: a probe is a
// look, never a gate, and an own file below a base is told by reading it (ReadOwnFileIfAny).
TPathProbe ProbePath(const std::string& path, bool followLink = false);

// One entry of a folder: its name and what it is, its last part not followed.
struct TFolderEntry {
  std::string name;
  TPathProbe probe;
};
// More entries than a listing of one folder holds (a folder of data is bounded as any list).
inline constexpr std::size_t kFolderEntryLimit = 1'000'000;
// The entries of the folder `folder` (a name the program gives; it may be reached through a
// link), "." and ".." left out, in no set order. An entry removed while it is listed is left
// out. More than `limit` entries, or a read that fails, raise EDataFileError naming the folder.
std::vector<TFolderEntry> ListFolder(const std::string& folder, std::size_t limit = kFolderEntryLimit);
// The same for a real folder of `places`, reached as OpenDataFolder reaches it.
std::vector<TFolderEntry> ListDataFolder(const std::string& folder, const TDataPlaces& places,
                                         std::size_t limit = kFolderEntryLimit);
// Deeper than a walk goes (a chain of folders from data is bounded as any nesting).
inline constexpr int kFolderDepthLimit = 256;
// Every entry at any depth below the real folder `folder` of `places`, `visit` given its path
// relative to `folder` ("sub/name") and the entry, a folder before what it holds. Folders are
// entered without following a link (a link is an entry, never entered); `visit` returning false
// leaves a folder unentered. Deeper than `maxDepth` folders raises EDataFileError naming the
// folder; so does a folder of more than kFolderEntryLimit entries.
void WalkDataFolder(const std::string& folder, const TDataPlaces& places,
                    const std::function<bool(const std::string& relative, const TFolderEntry& entry)>& visit,
                    int maxDepth = kFolderDepthLimit);

// access(2) of `path` for `mode` (R_OK, W_OK...) as the running user: true when allowed.
bool MayAccess(const std::string& path, int mode);
// The absolute path `path` resolves to (links followed for the part that exists, "." and ".."
// resolved); "" when it cannot be resolved.
std::string ResolvedPath(const std::string& path);
// The running program's executable, as /proc/self/exe names it; "" when it cannot be told.
std::string RunningExecutable();

// ---- Reading, renaming and removing the program's own files ---------------------------------
// A more generous bound than any own file needs: readers pass their own where they know it.
inline constexpr std::uint64_t kOwnFileReadLimit = std::uint64_t{1} << 30;
// Opens the own file `path` for reading: a regular file only (a FIFO, device, socket or folder
// refused at once, never opened), its last part not followed unless `followLink` (a link
// refused naming it). Below a registered base its folder is reached from the base without
// following a link at any part (RegisterOwnFilesBase); `followLink` follows the last part only.
// Raises EDataFileError with the errno value (ENOENT when nothing is there, the folder neither).
// Readers handed a TDataFile's ReadPath() open it so, with `followLink`: it names the open file.
TFd OpenOwnFileToRead(const std::string& path, bool followLink = false);
// All of the own file `path`, opened as OpenOwnFileToRead opens it, refused when it holds more
// than `limit` bytes.
std::string ReadOwnFile(const std::string& path, std::uint64_t limit = kOwnFileReadLimit, bool followLink = false);
// As ReadOwnFile into `bytes`; false, `bytes` emptied, when nothing stands at `path`.
bool ReadOwnFileIfAny(const std::string& path, std::string& bytes, std::uint64_t limit = kOwnFileReadLimit,
                      bool followLink = false);
// Removes the own file `path`: a link there is removed as the link itself, a folder refused.
// False when nothing was there. Raises EDataFileError.
bool RemoveOwnFile(const std::string& path);
// Renames the own file `from` to the bare name `toName` in its own folder. With `replace` what
// stands at `toName` is replaced unless it is a folder; without, nothing is replaced and false
// is returned when something stands there. Raises EDataFileError.
bool RenameOwnFile(const std::string& from, const std::string& toName, bool replace = true);
// Sets the mode bits of the own file or folder `path` (reached as OpenOwnFileToRead reaches it);
// a link there is refused, never followed.
void SetOwnFileMode(const std::string& path, mode_t mode);
// Removes `path` and, when it is a folder, everything below it, never following a link (a link
// is removed as itself): a file or folder data names once CheckFolderForData passed it (its
// folder taken as it resolves, as data may reach it). False when nothing stood there; deeper
// than kFolderDepthLimit folders raises EDataFileError and leaves what it did not reach.
bool RemoveTree(const std::string& path);
// The same for a work or spool folder the program made (MakeOwnTempFolder's): below a
// registered base its folder is reached from the base without following a link at any part (a
// link on the way refused naming it: "nothing is removed through it", nothing removed);
// elsewhere as RemoveTree reaches it.
bool RemoveOwnTree(const std::string& path);
// Makes the folder `path` and the folders to it that are missing (mode `perm`, less the umask;
// the mode of a folder that exists is left as it is), for folders of the program's own naming:
// parts above the last that exist are taken as they resolve; the last part, and every part made
// here, is a real folder entered without following a link (a link there is refused naming it).
// Raises EDataFileError naming the part that failed ("... is not a folder" for a file on the way).
void MakeOwnFolders(const std::string& path, mode_t perm = 0777);
// The same below `parent` (reached as OpenOwnFolder reaches it: from a registered base without
// following a link, elsewhere as it resolves): every part of `below` that exists or is made is a
// real folder, never a link; ".." is refused.
void MakeOwnFoldersBelow(const std::string& parent, const std::string& below, mode_t perm = 0777);
// Makes the link `name` in the own folder `folder` (reached as OpenOwnFolder reaches it),
// naming `target`: for a program that reads a checked file under another name. Nothing standing
// at `name` is replaced (EEXIST). Raises EDataFileError.
void MakeLinkInOwnFolder(const std::string& folder, const std::string& name, const std::string& target);
// Writes `bytes` as the own file `path` whole or not at all: into a new file beside it (exclusive
// create, mode `perm`), renamed onto the name (a link there is replaced as a name, never
// followed; a folder there is refused), and registered as own (RegisterOwnFile).
void ReplaceOwnFile(const std::string& path, std::string_view bytes, mode_t perm = 0640);

// A new file of a name nothing else gets: `folder` + `prefix` + six random characters +
// `suffix`, made by an exclusive create (mode `perm`), given open with its path; registered as own
// when `registerAsOwn` (a spool or batch file no row may name), else a work file read back as data.
struct TUniqueFile {
  TFd fd;
  std::string path;
};
TUniqueFile MakeUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                           bool registerAsOwn = false, mode_t perm = 0600);
// The same in the real folder `folder` of `places`, reached as OpenDataFileToWriteIn reaches it
// (made with the folders between it and its place when `makeFolder`), never registered: a work
// file of a data-named folder that is read back through TDataFile.
TUniqueFile MakeUniqueDataFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix,
                                 const TDataPlaces& places, bool makeFolder = false, mode_t perm = 0600);
// A new folder of the program's own (mode 0700, a new name, nothing planted followed):
// `parent` + `prefix` + six random characters; `parent` "" is the temporary folder.
std::string MakeOwnTempFolder(const std::string& parent, const std::string& prefix);
// MakeOwnTempFolder's folder, removed with all it holds (RemoveOwnTree) when the holder ends.
class TOwnTempDir {
 public:
  explicit TOwnTempDir(const std::string& prefix, const std::string& parent = "")
      : path_(MakeOwnTempFolder(parent, prefix)) {}
  ~TOwnTempDir();
  // Removes the folder now, raising EDataFileError when it cannot (the end then tries nothing).
  void Remove();
  TOwnTempDir(const TOwnTempDir&) = delete;
  TOwnTempDir& operator=(const TOwnTempDir&) = delete;
  const std::string& Path() const { return path_; }
  // path + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An open folder of the program's own naming (below a registered base reached from it without
// following a link, elsewhere taken as it resolves), for writing files into by names relative
// to it (TPendingFile). Raises EDataFileError naming it.
TFd OpenOwnFolder(const std::string& folder);
// A file written beside `name` in the open folder `folderFd` (borrowed: it must outlive this) and
// renamed onto `name` only when whole. The part file ("<name>.<pid>-<n>.tmp") is made by an
// exclusive create, never through a link; it is removed at the end unless committed. The
// constructor raises EDataFileError with the errno value when no part file can be made.
class TPendingFile {
 public:
  TPendingFile(int folderFd, const std::string& name, mode_t perm = 0666);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  int Fd() const { return fd_.get(); }
  // Closes the part file and renames it onto the name: with `replace` what stands there is
  // replaced, without nothing is (RenameWithoutReplacing; EEXIST then). 0 when done, else the
  // errno value; the part file is gone either way.
  int Commit(bool replace);

 private:
  int folder_;
  std::string name_, part_;
  TFd fd_;
  bool done_ = false;
};

// ---- Data files renamed within their folder --------------------------------------------------
// Renames the regular data file `path` to the bare name `toName` in its folder, a real folder
// of `places` reached as MoveDataFile reaches it. Neither may be a link, a folder, an own file
// or anything but a regular file; with `replace` a data file at `toName` is replaced, without
// nothing is replaced and false is returned when something stands there. Raises EPathError
// naming what stops it; nothing is changed then.
bool RenameDataFile(const std::string& path, const std::string& toName, const TDataPlaces& places,
                    bool replace = true);

// ---- Streams over a descriptor ---------------------------------------------------------------
// A std::istream / std::ostream over a descriptor the unit opened (OpenOwnFileToRead,
// TDataFile, OpenOwnFile, OpenDataFileToWrite...), for readers and writers written for streams.
// The owning forms close the descriptor at the end; the int forms only borrow it. A failed
// read or write sets badbit; Close() of the writer flushes and raises EDataFileError naming
// `shown` with the errno value of a failed write or close.
class TFdStreamBuf;
class TFdInStream : public std::istream {
 public:
  explicit TFdInStream(TFd fd);
  explicit TFdInStream(int borrowedFd);
  ~TFdInStream() override;

 private:
  std::unique_ptr<TFdStreamBuf> buf_;
};
class TFdOutStream : public std::ostream {
 public:
  TFdOutStream(TFd fd, std::string shown);
  TFdOutStream(int borrowedFd, std::string shown);
  ~TFdOutStream() override;
  void Close();

 private:
  std::unique_ptr<TFdStreamBuf> buf_;
  std::string shown_;
};

}  // namespace qrv
