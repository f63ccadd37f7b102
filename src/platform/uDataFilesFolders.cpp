// What stands at a path, folders listed and walked for names, folders made and removed, and new
// files and folders of unique names.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
#include "platform/uDataFilesDetail.h"
#include "platform/uOwnFiles.h"

namespace qrv {

namespace fs = std::filesystem;

namespace datafiles {

// A mode can tell kLink only when it came from a call that does not follow links, such as lstat;
// after stat a link shows the kind of its target. FIFOs, sockets and devices all end as kOther.
TPathKind PathKindOf(mode_t mode) {
  if (S_ISREG(mode)) return TPathKind::kRegular;
  if (S_ISDIR(mode)) return TPathKind::kFolder;
  if (S_ISLNK(mode)) return TPathKind::kLink;
  return TPathKind::kOther;
}

TPathProbe ProbeOf(const struct stat& st) {
  TPathProbe p;
  p.kind = PathKindOf(st.st_mode);
  // st_size is taken for regular files only, so a folder, link or device reports 0 and its size
  // cannot be mistaken for a length of content.
  p.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  p.mode = st.st_mode;
  p.uid = st.st_uid;
  p.dev = st.st_dev;
  p.ino = st.st_ino;
  p.modified = st.st_mtim;
  return p;
}

std::vector<std::string> NamesIn(int dirFd, const std::string& shown, std::size_t limit) {
  // The error number comes in as an argument, read before formatting can change errno. This lambda
  // always throws, so the code after a call to it runs only on success.
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot read folder {}: {}", shown, std::strerror(err)));
  };
  // The stream reads through a descriptor of its own, held until the stream takes it.
  TFd own(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (own.get() < 0) failed(errno);
  DIR* d = ::fdopendir(own.get());
  if (d == nullptr) failed(errno);
  // After fdopendir succeeds the stream owns the descriptor and closedir closes it, so `own` must
  // give it up or it would be closed twice. When fdopendir fails, `own` still closes it.
  own.Release();
  std::unique_ptr<DIR, int (*)(DIR*)> stream(d, &::closedir);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) failed(errno);
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The check stands before the append, so exactly `limit` names are accepted: with a limit of 3
    // the fourth name is refused. No shortened list is ever returned.
    if (names.size() >= limit)
      Refuse(fmt::format("The folder {} holds more than {} entries: it is not read", shown, limit));
    names.emplace_back(e->d_name);
  }
  return names;
}

std::vector<TFolderEntry> EntriesIn(int dirFd, const std::string& shown, std::size_t limit) {
  std::vector<TFolderEntry> entries;
  for (std::string& name : NamesIn(dirFd, shown, limit)) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot read {}/{}: {}", shown, name, std::strerror(err)));
    }
    // The name is moved out of the list here, so this must stay the last use of it in the loop.
    entries.push_back(TFolderEntry{std::move(name), ProbeOf(st)});
  }
  return entries;
}

}  // namespace datafiles

using datafiles::EntriesIn;
using datafiles::NamesIn;
using datafiles::ProbeOf;
using datafiles::Refuse;

// Failures are not raised but returned in `error` as an errno value. With `followLink` a link
// whose target is gone gives ENOENT; without it the link itself is described. An empty path gives
// ENOENT without asking the system.
TPathProbe ProbePath(const std::string& path, bool followLink) {
  TPathProbe p;
  if (path.empty()) {
    p.error = ENOENT;
    return p;
  }
  struct stat st;
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    p.error = errno;
    return p;
  }
  return ProbeOf(st);
}

namespace {

// Links are followed here, in the last part too, and only the kind is checked: O_DIRECTORY makes
// the open fail for anything that is no folder.
TFd OpenFolderAsNamed(const std::string& folder) {
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", folder, std::strerror(err)));
  }
  return fd;
}

}  // namespace

std::vector<TFolderEntry> ListFolder(const std::string& folder, std::size_t limit) {
  const TFd fd = OpenFolderAsNamed(folder);
  return EntriesIn(fd.get(), folder, limit);
}

// Differs from ListFolder only in how the folder is opened: OpenDataFolder gets `places` to judge
// it. The entries are then read through that same descriptor, so the path is not looked up a
// second time.
std::vector<TFolderEntry> ListDataFolder(const std::string& folder, const TDataPlaces& places, std::size_t limit) {
  const TFd fd = OpenDataFolder(folder, places);
  return EntriesIn(fd.get(), folder, limit);
}

// Walks depth first with a stack of its own instead of recursion. An entry is visited before what
// lies below it, and each folder on the current way keeps its descriptor and its list of entries
// until it is done. Only the top folder goes through OpenDataFolder; those below are opened from
// their parent's descriptor without following links.
void WalkDataFolder(const std::string& folder, const TDataPlaces& places,
                    const std::function<bool(const std::string&, const TFolderEntry&)>& visit, int maxDepth) {
  struct TLevel {
    TFd fd;
    std::string relative;  // "" for `folder`, else "sub/" ...
    std::vector<TFolderEntry> entries;
    std::size_t next = 0;
  };
  std::vector<TLevel> levels;
  {
    TFd top = OpenDataFolder(folder, places);
    std::vector<TFolderEntry> entries = EntriesIn(top.get(), folder, kFolderEntryLimit);
    levels.push_back(TLevel{std::move(top), "", std::move(entries)});
  }
  const std::string base = ExcludeTrailingPathDelimiter(folder);
  while (!levels.empty()) {
    TLevel& at = levels.back();
    // This level is used up: dropping it closes its folder, and the parent goes on at its own
    // `next`.
    if (at.next == at.entries.size()) {
      levels.pop_back();
      continue;
    }
    const TFolderEntry& entry = at.entries[at.next++];
    const std::string relative = at.relative + entry.name;
    // `visit` sees entries of every kind, links included. Its result matters only for folders,
    // where false leaves out everything below.
    if (!visit(relative, entry) || !entry.probe.IsFolder()) continue;
    const std::string shown = base + "/" + relative;
    // The level count equals the depth of the folder about to be entered. With maxDepth 1, "a" is
    // entered (1 level, not above 1), while "a/b" is refused (2 levels). `visit` has already seen
    // the refused folder by then.
    if (static_cast<int>(levels.size()) > maxDepth)
      Refuse(fmt::format("The folder {} lies deeper than {} folders below {}: it is not walked", shown, maxDepth,
                         folder));
    TFd below(::openat(at.fd.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.get() < 0) {
      // Removed, replaced or closed to this user since it was listed: nothing below it is seen.
      if (errno == ENOENT || errno == EACCES || errno == ENOTDIR || errno == ELOOP) continue;
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", shown, std::strerror(err)));
    }
    std::vector<TFolderEntry> entries = EntriesIn(below.get(), shown, kFolderEntryLimit);
    // push_back may move the levels in memory, so `at` must not be used after it; the loop takes
    // the reference again on each round.
    levels.push_back(TLevel{std::move(below), relative + "/", std::move(entries)});
  }
}

// access judges by the real user and group ids, not the effective ones. `mode` is its mask, such
// as R_OK or W_OK.
bool MayAccess(const std::string& path, int mode) { return !path.empty() && ::access(path.c_str(), mode) == 0; }

// The path need not exist: weakly_canonical resolves links in the leading parts that exist and
// appends the rest as written. Any failure gives an empty string, so callers must treat empty as
// "unknown".
std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return "";
  p = fs::weakly_canonical(p, ec);
  if (ec) return "";
  return p.lexically_normal().string();
}

std::string RunningExecutable() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink neither ends the text with a zero nor reports that it was cut. A result filling all
  // 4096 bytes may be cut and counts as unknown, so the longest path returned has 4095 bytes.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

namespace {

// Removes everything in the open folder `dirFd`, then nothing else; `depth` folders above it.
void EmptyFolder(int dirFd, const std::string& shown, int depth) {
  if (depth > kFolderDepthLimit)
    Refuse(fmt::format("The folder {} lies deeper than {} folders: it is not removed", shown, kFolderDepthLimit));
  // The entries are listed completely before the first one is removed, so removals cannot disturb
  // the reading of the folder.
  for (const TFolderEntry& e : EntriesIn(dirFd, shown, kFolderEntryLimit)) {
    const std::string below = shown + "/" + e.name;
    if (e.probe.IsFolder()) {
      TFd sub(::openat(dirFd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() >= 0) EmptyFolder(sub.get(), below, depth + 1);
      else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
        throw EDataFileError(errno, fmt::format("Cannot open folder {}: {}", below, std::strerror(errno)));
    }
    // A folder must be empty by now, since AT_REMOVEDIR acts like rmdir. An entry that has
    // vanished meanwhile counts as removed.
    if (::unlinkat(dirFd, e.name.c_str(), e.probe.IsFolder() ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot remove {}: {}", below, std::strerror(err)));
    }
  }
}

}  // namespace

namespace datafiles {

// The folder is emptied through its own descriptor first and then removed by name from `dirFd`. An
// error on the way raises and leaves what was removed until then removed. A link is unlinked
// itself, and its target stays untouched.
bool RemoveEntryIn(int dirFd, const std::string& name, const std::string& shown) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot remove {}: {}", shown, std::strerror(err)));
  }
  if (S_ISDIR(st.st_mode)) {
    TFd self(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (self.get() < 0) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot open folder {}: {}", shown, std::strerror(err)));
    }
    EmptyFolder(self.get(), shown, 0);
  }
  if (::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    const int err = errno;
    // Something else removed the entry between the check and this call, so the result is the same
    // as if it had been missing from the start.
    if (err == ENOENT) return false;
    throw EDataFileError(err, fmt::format("Cannot remove {}: {}", shown, std::strerror(err)));
  }
  return true;
}

}  // namespace datafiles

namespace {

// `path` normal and without a trailing "/"; refused when its last part names no entry.
fs::path TreeToRemove(const std::string& path) {
  // Normalizing works on the text alone, so "x/./y" becomes "x/y" and the name tested is "y".
  const fs::path p = fs::path(ExcludeTrailingPathDelimiter(path)).lexically_normal();
  if (path.empty() || !IsBareFileName(p.filename().string()))
    Refuse(fmt::format("The folder {} is no folder to remove", path));
  return p;
}

}  // namespace

bool RemoveTree(const std::string& path) {
  const fs::path p = TreeToRemove(path);
  const std::string name = p.filename().string();
  // A relative path of one part, such as "build", has no parent path, so the current folder is
  // opened instead.
  const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
  struct stat st;
  // Asking first makes a missing parent folder give false as well; otherwise opening the parent
  // would raise. Other errors are left for the calls below to report.
  if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return false;
  const TFd at = OpenFolderAsNamed(parent);
  return datafiles::RemoveEntryIn(at.get(), name, p.string());
}

// Unlike RemoveTree, the parent is opened by the rules for own files, so below a registered base
// no link is followed on the way to it.
bool RemoveOwnTree(const std::string& path) {
  const fs::path p = TreeToRemove(path);
  datafiles::TOwnNameIn at;
  try {
    at = datafiles::OpenOwnFolderOf(p.string(), "removed");
  } catch (const EDataFileError& e) {
    if (e.Code() == ENOENT) return false;  // a folder on the way is missing: nothing stands there
    throw;
  }
  return datafiles::RemoveEntryIn(at.folder.get(), at.name, p.string());
}

void MakeOwnFolders(const std::string& path, mode_t perm) {
  if (path.empty()) Refuse("The folder to make has no name");
  std::string base, below;
  // The base itself, with nothing below it, does not go this way but through the general walk that
  // follows.
  if (datafiles::SplitAtOwnFilesBase(path, base, below) && !below.empty()) {
    datafiles::MakeFoldersBelow(base, below, perm, "made", {});
    return;
  }
  const fs::path p = fs::path(path).lexically_normal();
  TFd at(::open(p.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) throw EDataFileError(errno, fmt::format("Cannot create folder {}: {}", path, std::strerror(errno)));
  fs::path shown = p.is_absolute() ? fs::path("/") : fs::path();
  std::vector<std::string> parts;
  // Empty parts, as a trailing "/" leaves them, must go: the loop below recognizes the last folder
  // by its index.
  for (const fs::path& part : p.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.string());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    shown /= name;
    // A part above the last that exists is taken as it resolves; the last one, and one made
    // here, only as a real folder.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // For "/srv/a/new/x" where only "/srv/a" exists, "srv" and "a" may be links, while "new", made
    // here, and "x", the last part, must be real folders.
    if (i + 1 == parts.size()) flags |= O_NOFOLLOW;
    TFd next(::openat(at.get(), name.c_str(), flags));
    if (next.get() < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may have made the folder since the open failed.
      // The open that follows decides whether what stands there will do.
      if (::mkdirat(at.get(), name.c_str(), perm) != 0 && errno != EEXIST) {
        const int err = errno;
        throw EDataFileError(err, fmt::format("Cannot create folder {}/: {}", shown.string(), std::strerror(err)));
      }
      next = TFd(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW));
    }
    if (next.get() < 0) {
      const int err = errno;
      if (err == ENOTDIR) Refuse(fmt::format("The folder {} is not a folder", shown.string()));
      if (err == ELOOP)
        Refuse(fmt::format("The folder {} is a symbolic link: nothing is made through it", shown.string()));
      throw EDataFileError(err, fmt::format("Cannot create folder {}/: {}", shown.string(), std::strerror(err)));
    }
    at = std::move(next);
  }
}

namespace datafiles {

// `parent` must exist already; only the parts of `below` are made. Folders made before a failure
// stay.
void MakeFoldersBelow(const std::string& parent, const std::string& below, mode_t perm, const char* verb,
                      const std::function<void(int fd, const fs::path& shown)>& each) {
  TFd at = OpenOwnFolderChecked(parent, verb);
  fs::path shown = parent;
  for (const fs::path& part : fs::path(below).lexically_normal()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "/") continue;
    // Normalizing has already folded inner ".." parts: "a/../b" is just "b". What remains, as in
    // "a/../../b", stands at the front, so the refusal comes before any folder is made.
    if (name == "..") Refuse(fmt::format("The folder {} leaves {}", below, parent));
    shown /= name;
    // Making comes first and EEXIST is no error; OpenFolderIn then judges what stands there,
    // whether new or old. The umask still narrows `perm` for a new folder.
    if (::mkdirat(at.get(), name.c_str(), perm) != 0 && errno != EEXIST) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot create folder {}/: {}", shown.string(), std::strerror(err)));
    }
    TFd next = OpenFolderIn(at.get(), name, shown, verb);
    // Called for folders that existed before as well as new ones, and before anything is made
    // inside them, so an exception from `each` stops the walk there.
    if (each) each(next.get(), shown);
    at = std::move(next);
  }
}

}  // namespace datafiles

void MakeOwnFoldersBelow(const std::string& parent, const std::string& below, mode_t perm) {
  datafiles::MakeFoldersBelow(parent, below, perm, "made", {});
}

// `target` is stored as given and not checked, so it may be missing; a relative one counts from
// the link's folder. An existing entry called `name` is not replaced but raises with EEXIST.
void MakeLinkInOwnFolder(const std::string& folder, const std::string& name, const std::string& target) {
  if (!IsBareFileName(name)) Refuse(fmt::format("The link name \"{}\" in {} is not a plain file name", name, folder));
  const TFd at = datafiles::OpenOwnFolderChecked(folder, "made");
  if (::symlinkat(target.c_str(), at.get(), name.c_str()) != 0) {
    const int err = errno;
    throw EDataFileError(err, fmt::format("Cannot make the link {}: {}", JoinPath(folder, name), std::strerror(err)));
  }
}

namespace {

// Six characters of a name nothing else gets, as mkstemp chooses them.
std::string RandomPart(std::random_device& rd) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string part(6, 'X');
  // The array holds 62 characters and the closing zero, which the "- 1" leaves out. A random value
  // of 125 gives 125 % 62 = 1, so "B".
  for (char& c : part) c = kChars[rd() % (sizeof kChars - 1)];
  return part;
}

}  // namespace

TUniqueFile MakeUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                           bool registerAsOwn, mode_t perm) {
  std::string name = JoinPath(folder, prefix + "XXXXXX" + suffix);
  // `name` is captured by reference: errors show the pattern with "XXXXXX" until the real name is
  // known, and that name afterwards.
  auto failed = [&](int err) -> void {
    throw EDataFileError(err, fmt::format("Cannot create file {}: {}", name, std::strerror(err)));
  };
  const TFd at = datafiles::OpenOwnFolderChecked(folder.empty() ? "." : folder, "written");
  std::random_device rd;
  std::string leaf;
  TFd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    leaf = prefix + RandomPart(rd) + suffix;
    // O_EXCL makes the check for a free name and the creation one step, so an existing file is
    // never opened. Only EEXIST leads to another try, at most 100 in all.
    fd = TFd(::openat(at.get(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno != EEXIST) failed(errno);
  }
  if (fd.get() < 0) failed(EEXIST);
  name = JoinPath(folder, leaf);
  // The file starts with 0600 and gets wider rights only here. fchmod ignores the umask, so a
  // `perm` of 0640 is set exactly.
  if ((perm & 07777) != 0600 && ::fchmod(fd.get(), perm & 07777) != 0) {
    const int err = errno;
    ::unlinkat(at.get(), leaf.c_str(), 0);
    failed(err);
  }
  // Registered only when the file is complete with its mode, so a failed attempt leaves no entry
  // behind.
  if (registerAsOwn) RegisterOwnFile(name);
  return TUniqueFile{std::move(fd), std::move(name)};
}

std::string MakeOwnTempFolder(const std::string& parent, const std::string& prefix) {
  std::string base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = fs::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
  }
  std::string pattern = JoinPath(base, prefix + "XXXXXX");
  if (!LiesBelowOwnFilesBase(base)) {
    // mkdtemp writes the chosen name over the X's in `pattern` and makes the folder with mode
    // 0700, the same mode the branch below uses.
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int err = errno;
      throw EDataFileError(err, fmt::format("Cannot create folder {}: {}", pattern, std::strerror(err)));
    }
    return pattern;
  }
  // Below the start folder the parent is reached without following a link, as own files are.
  const TFd at = datafiles::OpenOwnFolderChecked(base, "made");
  std::random_device rd;
  // Starting with EEXIST lets the loop begin; any other error ends it at once and is the one
  // reported.
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    const std::string leaf = prefix + RandomPart(rd);
    if (::mkdirat(at.get(), leaf.c_str(), 0700) == 0) return JoinPath(base, leaf);
    err = errno;
  }
  throw EDataFileError(err, fmt::format("Cannot create folder {}: {}", pattern, std::strerror(err)));
}

void TOwnTempDir::Remove() {
  const std::string path = std::move(path_);
  // Emptied before the removal, so if RemoveOwnTree raises, the destructor does not try again. A
  // moved-from string has no guaranteed content, hence the explicit clear.
  path_.clear();
  RemoveOwnTree(path);
}

TOwnTempDir::~TOwnTempDir() {
  if (path_.empty()) return;
  try {
    RemoveOwnTree(path_);
  } catch (const std::exception&) {
    // What cannot be removed stays; a holder's end never raises.
  }
}

}  // namespace qrv
