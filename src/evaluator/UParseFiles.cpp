// File, folder, spreadsheet and query-parameter functions. They work on the paths they are
// given, except the program's own files and the files of procfs and sysfs (CheckFileForData),
// which they never read, write, copy, move or delete, and folders that are, hold or lie above
// own files (CheckFolderForData). A file they read is opened once and checked on its
// descriptor (OpenToRead: regular files only); most of them report their own failures as a
// tagged line in the error log and the trace and let the expression go on.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "database/uSqlLiteral.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uWorkbook.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

class EFileFunction : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class First { Log, Trace };

void Report(TEVAL& e, const std::string& tag, const std::string& message, First first,
            bool trace = true) {
  const std::string line = tag + message;
  TDoDebug& d = *e.gf->DoDebug;
  if (first == First::Trace && trace) d.Msg(line);
  d.LogQuietly(line);  // an unwritable error log must not stop the expression either
  if (first == First::Log && trace) d.Msg(line);
}

[[noreturn]] void SystemError(const std::error_code& ec) { throw EFileFunction(ec.message()); }

bool HasFolder(const std::string& path) { return path.find('/') != std::string::npos; }

std::string Parent(const std::string& path) { return fs::path(path).parent_path().string(); }

// Makes `folder` with the folders above it that are missing; a folder that is or lies inside an
// own folder is refused.
void MakeFolders(const std::string& folder) {
  if (folder.empty()) return;
  MakeDataFolder(folder, TDataPlaces::AnyPlace());
}

// The names of the folder's regular files, links to regular files included (the opener follows
// them and checks what they name). A folder that cannot be listed raises.
std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const TFolderEntry& entry : ListFolder(folder)) {
    const bool file = entry.probe.kind == TPathKind::kRegular ||
                      (entry.probe.kind == TPathKind::kLink && ProbePath(JoinPath(folder, entry.name), true).IsRegular());
    if (file) names.push_back(entry.name);
  }
  return names;
}

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

std::string WithTrailingSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

constexpr size_t kMaxPath = 255;

// Moves without replacing: false when the target exists (nothing is moved). Across devices
// (MoveDataPath) each file is copied through the writer's checks and only then removed.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  return MoveDataPath(from, to, false, TDataPlaces::AnyPlace());
}

void MoveReplacing(const std::string& from, const std::string& to) {
  MoveDataPath(from, to, true, TDataPlaces::AnyPlace());
}

// The first line of a delimited file is looked for in at most this many bytes.
constexpr size_t kCsvHeaderBytes = 1048576;

enum class TextForm { Ansi, Utf8Bom, Utf16Le, Utf16Be };

TextForm FormOf(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return TextForm::Utf8Bom;
  if (bytes.starts_with("\xFF\xFE")) return TextForm::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) return TextForm::Utf16Be;
  return TextForm::Ansi;
}

size_t MarkSize(TextForm form) {
  return form == TextForm::Utf8Bom ? 3 : form == TextForm::Ansi ? 0 : 2;
}

// The bytes of the first line after the byte-order mark, without the line end, read from `fd`
// until the line ends, the file ends or kCsvHeaderBytes are read; each read is searched alone.
// One byte past the limit is read to tell a file of exactly kCsvHeaderBytes (it ends there)
// from a longer one.
std::string ReadFirstLine(int fd, const std::string& file, TextForm& form) {
  std::string bytes;
  size_t searched = 0;  // bytes before this offset hold no line end
  bool ended = false;
  char buf[65536];
  while (bytes.size() <= kCsvHeaderBytes) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kCsvHeaderBytes + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) SystemError(std::error_code(errno, std::generic_category()));
    if (n == 0) {
      ended = true;
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
    // The byte past the limit only tells that the file goes on: it is never searched.
    const std::string_view within = std::string_view(bytes).substr(0, kCsvHeaderBytes);
    // The form is told by the first three bytes; a shorter file is told when it ends.
    if (bytes.size() < 3) continue;
    form = FormOf(bytes);
    searched = std::max(searched, MarkSize(form));
    if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
      const size_t low = form == TextForm::Utf16Le ? 0 : 1;
      for (; searched + 1 < within.size(); searched += 2)
        if (within[searched + 1 - low] == 0 && (within[searched + low] == '\r' || within[searched + low] == '\n'))
          return bytes.substr(MarkSize(form), searched - MarkSize(form));
    } else {
      const size_t end = within.find_first_of("\r\n", searched);
      if (end != std::string::npos) return bytes.substr(MarkSize(form), end - MarkSize(form));
      searched = within.size();
    }
    if (bytes.size() > kCsvHeaderBytes) break;
  }
  if (!ended)
    throw EFileFunction(fmt::format("The first line of {} does not end within its first {} bytes", file,
                                    kCsvHeaderBytes));
  form = FormOf(bytes);
  const size_t from = std::min(MarkSize(form), bytes.size());
  if (form == TextForm::Ansi || form == TextForm::Utf8Bom)
    return bytes.substr(from, bytes.find_first_of("\r\n", from) - from);
  return bytes.substr(from);
}

// UTF-16 code units (a line without its line end) as UTF-8.
std::string Utf16ToUtf8(std::string_view bytes, bool le) {
  auto unit = [&](size_t i) {
    const unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return le ? (a | b << 8) : (a << 8 | b);
  };
  std::string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned cp = unit(i);
    if (cp == '\r' || cp == '\n') break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    AppendUtf8(text, cp);
  }
  return text;
}

}  // namespace

TDataFile TEvalLibrary::OpenToRead(const std::string& path) { return OpenToRead(path, TDataPlaces::AnyPlace()); }

TDataFile TEvalLibrary::OpenToRead(const std::string& path, const TDataPlaces& places) {
  return TDataFile::OpenNamed(path, places);
}

std::string TEvalLibrary::ReadAll(TEVAL& eval, const TDataFile& file) {
  if (file.Size() <= kMaxReadBytes) eval.ChargeBytes(file.Size());
  std::string bytes = ReadAll(file);
  // A file that grew while it was read is charged for what it gave beyond its size.
  if (bytes.size() > file.Size()) eval.ChargeBytes(bytes.size() - file.Size());
  return bytes;
}

std::string TEvalLibrary::ReadAll(const TDataFile& file) {
  // The size at opening is checked before anything is reserved, and the bytes as they come (a
  // file may grow, or tell no size).
  if (file.Size() > kMaxReadBytes)
    throw EEvalLimit("a file read whole by an expression", kMaxReadBytes,
                     fmt::format("The file {} has more than {} bytes, the most an expression reads whole",
                                 file.Path(), kMaxReadBytes));
  try {
    return ReadDataFile(file, kMaxReadBytes);
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;
    throw EEvalError(fmt::format("Cannot read file {}", file.Path()));
  }
}

namespace {

int LockForWriting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

std::atomic<TEvalLibrary::TFileLock>& CreateFileLock() {
  static std::atomic<TEvalLibrary::TFileLock> lock{&LockForWriting};
  return lock;
}

}  // namespace

TEvalLibrary::TFileLock TEvalLibrary::SetCreateFileLock(TFileLock lock) {
  return CreateFileLock().exchange(lock != nullptr ? lock : &LockForWriting);
}

void TEvalLibrary::CreateFile(TEVAL& e, const std::string& fileIn, const std::string& text,
                              const std::string& append) {
  const std::string tag = "Error in CreateFile : ";
  try {
    std::string file = fileIn;
    if (!HasFolder(file)) file = e.gf->StartPath + file;
    CheckFileForData(file);
    MakeFolders(Parent(file));
    const std::string bytes = Utf8ToAnsi(text, CodePage(e)) + "\r\n";
    // A FIFO, device or link at the name is refused at once, never opened, waited on or
    // followed. An existing file is opened without emptying it, so one another process holds
    // locked is told before anything of it changes; the lock is held while the text is written.
    bool made = true;
    TFd out;
    try {
      out = OpenDataFileToWrite(file, TWriteMode::kCreateNew);
    } catch (const EDataFileError& ex) {
      if (ex.Code() != EEXIST) throw;
      made = false;
      out = OpenDataFileToWrite(file, TWriteMode::kAppend);
    }
    const bool appending = !made && parse::Lower(append) == "true";
    int locked;
    while ((locked = CreateFileLock().load()(out.get())) != 0 && errno == EINTR) {
    }
    if (locked != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
      out.Reset();
      if (made) RemoveDataFile(file, TDataPlaces::AnyPlace());
      throw EFileFunction(file + " File is being accessed by some other process.");
    }
    if (!appending && ::ftruncate(out.get(), 0) != 0) SystemError(std::error_code(errno, std::generic_category()));
    WriteAllToFd(out.get(), bytes, file);
    if (::close(out.Release()) != 0) SystemError(std::error_code(errno, std::generic_category()));
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
  }
}

void TEvalLibrary::RemoveFile(TEVAL& e, const std::string& file) {
  const std::string tag = "Error in RemoveFile : ";
  if (!ProbePath(file).Exists()) return;
  try {
    CheckFileForData(file);
    // A link is removed as the link itself, never what it names.
    RemoveDataFile(file, TDataPlaces::AnyPlace());
  } catch (const EDataFileError& ex) {
    // A refused delete of a read-only file goes through the session's read-only removal.
    const bool denied = ex.Code() == EACCES || ex.Code() == EPERM;
    Report(e, tag, denied ? std::error_code(ex.Code(), std::generic_category()).message() : ex.what(), First::Log,
           !denied);
    if (denied) e.gf->DeleteReadOnlyFile(file);
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
  }
}

void TEvalLibrary::CloneFile(TEVAL& e, const std::string& source, const std::string& target,
                             const std::string& keep) {
  const std::string tag = "Error in CloneFile : ";
  try {
    if (!FileExists(source)) throw EFileFunction("Source file :" + source + " deos not exits");
    const TDataFile from = OpenToRead(source);
    CheckFileForData(target);
    if (HasFolder(target)) MakeFolders(Parent(target));
    if (target.size() > kMaxPath)
      throw EFileFunction(
          "The file name (filepath+filename) is larger than is supported by the file system.It "
          "should have lesss than 255 characters.");
    const bool keepExisting = parse::Lower(keep) == "true";
    CopyDataFile(from, target, keepExisting ? TWriteMode::kCreateNew : TWriteMode::kTruncate);
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
  }
}

void TEvalLibrary::CloneDir(TEVAL& e, const std::string& sourceIn, const std::string& targetIn) {
  const std::string tag = "Error in CloneDir : ";
  const std::string source = WithoutTrailingSlash(sourceIn), target = WithoutTrailingSlash(targetIn);
  if (!DirectoryExists(source)) throw EEvalError("Source directory does not found.");
  try {
    // Refused before anything is made, copied or emptied: so is a link, FIFO, device or
    // socket at the name of a file to copy.
    CheckFolderForData(source);
    CheckFolderForData(target);
    for (const std::string& name : FileNamesIn(source)) CheckDataFileTarget(JoinPath(target, name));
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
    return;
  }
  if (!DirectoryExists(target)) {
    try {
      MakeFolders(target);
    } catch (const EPathError& ex) {
      throw EEvalError(ex.what());
    }
  }
  try {
    for (const std::string& name : FileNamesIn(source)) {
      const TDataFile from = OpenToRead(JoinPath(source, name));
      CheckFileForData(JoinPath(target, name));
      CopyDataFile(from, JoinPath(target, name), TWriteMode::kTruncate);
    }
  } catch (const std::exception& ex) {
    e.gf->DeleteFilesFromFolder(target + "/*.*");
    Report(e, tag, ex.what(), First::Log);
  }
}

void TEvalLibrary::XCopyFile(TEVAL& e, const std::string& source, const std::string& target,
                             const std::string& replace) {
  const std::string tag = "Error in XCopy : ";
  // The target is checked before its folder is made: an own file's folder is never made for it.
  try {
    CheckFileForData(target);
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
    return;
  }
  if (HasFolder(target)) {
    try {
      MakeFolders(Parent(target));
    } catch (const EPathError& ex) {
      throw EEvalError(ex.what());
    }
  }
  try {
    if (!FileExists(source)) throw EFileFunction("Source file (" + source + ") does not exists.");
    CheckFileForData(source);
    CheckFileForData(target);
    // "false" replaces an existing target; any other flag leaves it, and the move with it.
    if (parse::Lower(replace) == "false")
      MoveReplacing(source, target);
    else
      MoveNoReplace(source, target);
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Log);
  }
}

void TEvalLibrary::XCopyDir(TEVAL& e, const std::string& sourceIn, const std::string& targetIn) {
  const std::string tag = "XCopyDir Error : ";
  std::string source = sourceIn, target = targetIn;
  auto notMoved = [&](const std::string& entry) {
    e.gf->DoDebug->Msg(source + entry + " file is not Moved to " + target + entry);
  };
  try {
    if (source.empty() || !DirectoryExists(source))
      throw EFileFunction("SourceDir (" + source + ") does not exist.");
    if (target.empty()) throw EFileFunction("TargetDir (" + target + ") does not exist.");
    CheckFolderForData(source);
    CheckFolderForData(target);
    MakeFolders(target);
    source = WithTrailingSlash(source);
    target = WithTrailingSlash(target);
  } catch (const std::exception& ex) {
    notMoved("");
    Report(e, tag, ex.what(), First::Trace);
    return;
  }
  std::vector<std::string> entries;
  try {
    for (const TFolderEntry& entry : ListFolder(source)) entries.push_back(entry.name);
  } catch (const std::exception& ex) {
    notMoved("");
    Report(e, tag, ex.what(), First::Trace);
    return;
  }
  for (const std::string& name : entries) {
    try {
      if ((target + name).size() > kMaxPath)
        throw EFileFunction(
            "The file name (filepath+filename) is larger than is supported by the file system.It "
            "should have less than 255 characters.");
      CheckFileForData(source + name);
      CheckFileForData(target + name);
      MoveReplacing(source + name, target + name);
    } catch (const std::exception& ex) {
      notMoved(name);
      Report(e, tag, ex.what(), First::Trace);
    }
  }
}

void TEvalLibrary::DeleteDir(TEVAL& e, const std::string& folderIn) {
  const std::string tag = "DeleteDir Error : ";
  const std::string folder = WithoutTrailingSlash(folderIn);
  try {
    if (!DirectoryExists(folder)) return;
    // A folder that is, holds or lies above one of the program's own files is never emptied.
    CheckFolderForData(folder);
    CheckFileForData(folder);
    if (!TGeneralFunctions::IsDirectoryEmpty(folder)) e.gf->DeleteFilesFromFolder(folder);
    try {
      RemoveDataFolder(folder, TDataPlaces::AnyPlace());
    } catch (const EPathError&) {
      // a failure here is ignored
    }
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Trace);
  }
}

std::string TEvalLibrary::GetCsvHeader(TEVAL& e, const std::string& file) {
  const std::string tag = "GetCsvHeader Error : ";
  try {
    const TDataFile data = OpenToRead(file);
    TextForm form = TextForm::Ansi;
    const std::string line = ReadFirstLine(data.Fd(), file, form);
    switch (form) {
      case TextForm::Utf8Bom: return line;
      case TextForm::Utf16Le:
      case TextForm::Utf16Be: return Utf16ToUtf8(line, form == TextForm::Utf16Le);
      case TextForm::Ansi: break;
    }
    return AnsiToUtf8(line, CodePage(e));
  } catch (const std::exception& ex) {
    Report(e, tag, ex.what(), First::Trace);
    return {};
  }
}

void TEVAL::ConvertExcelToCSVFile(const std::string& eFilePath, const std::string& eFileName,
                                  const std::string& tfilepath, const std::string& tfilename) {
  try {
    TWorkbookCsvOptions options;
    options.Limits = LocalFileLimits(gf->LocalProps);
    CheckFileForData(WithTrailingSlash(eFilePath) + eFileName);
    CheckFileForData(WithTrailingSlash(tfilepath) + tfilename);
    ConvertWorkbookToCsv(WithTrailingSlash(eFilePath) + eFileName,
                         WithTrailingSlash(tfilepath) + tfilename, options);
  } catch (const std::exception& ex) {
    Report(*this, "ConvertExcelToCSVFile Error : ", ex.what(), First::Trace);
  }
}

std::string TEvalLibrary::ExtractQueryParams(TEVAL& e, const std::string& text) {
  const std::string sql = text.find('{') != std::string::npos ? e.ReplaceBraces(text) : text;
  std::string result;
  for (const std::string& name : ParseSqlParams(sql, TSqlDialect::ForEngine(e.qrv->DbType())).names) {
    if (!result.empty()) result += ",";
    result += name;
  }
  return result;
}

}  // namespace qrv
