// TXSMTP: renaming, compressing and attaching the collected files.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "evaluator/UFennicEVAL.h"
#include "mail/uXSMTP.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uListItems.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr long long kLargeHtml = 525000;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The copy of a data-named file under its new name: the file read in its place, the copy
// made new, never onto a link, FIFO or device that stands at the name meanwhile.
bool CopyAsNewDataFile(const std::string& from, const std::string& to, const std::string& place) {
  try {
    CopyDataFile(TDataFile::OpenNamed(from, TDataPlaces::Folders({place})), to, TWriteMode::kCreateNew);
    return true;
  } catch (const EPathError&) {
    return false;
  }
}

}  // namespace

void TXSMTP::DoAttachments() {
  Msg("Executing DoAttachments...");
  if (FileList.empty()) return;
  std::string zipError;  // the first file that could not be packed fails the mail, on either path
  try {
    const std::vector<std::string> renames = AllItems(attachrenamelist, ";");
    for (std::size_t i = 0; i < FileList.size(); ++i) {
      const std::string f = FileList[i];
      std::string n = i < renames.size() ? renames[i] : std::string();
      if (!n.empty() && n[0] == ':' && Parser) n = Parser->GetVarValue(n.substr(1));
      std::string current = f;
      if (!n.empty()) {
        if (ExtractFileExt(n).empty()) n += ExtractFileExt(f);
        const bool bare = IsBareFileName(n);
        n = ExtractFilePath(f) + n;
        // A file named by data gets a copy under the new name, deleted after sending; another
        // is renamed, never onto what stands at the new name meanwhile.
        const bool dataFile = std::find(dataFiles_.begin(), dataFiles_.end(), f) != dataFiles_.end();
        if (bare && !FileExists(n) && !IsOwnFile(n) &&
            (dataFile ? CopyAsNewDataFile(f, n, PathName)
                      : RenameWithoutReplacing(AT_FDCWD, f, AT_FDCWD, n) == 0)) {
          FileList[i] = n;
          if (dataFile) {
            DelFileList.push_back(n);
          } else {
            std::replace(DelFileList.begin(), DelFileList.end(), f, n);
          }
          current = n;
        } else {
          Msg("Failed to rename the file from " + ExtractFileName(f) + " to " + n);
        }
      }
      const std::string x = LowerCase(ExtractFileExt(current));
      const bool largeHtml = !IsEmailClient && StructType == "iview" && (x == ".htm" || x == ".html") &&
                             AttachmentFileSize(current) > kLargeHtml;
      if (Compress || largeHtml) {
        try {
          current = ZipFile(current, static_cast<int>(i));
        } catch (const EMailError& e) {
          // Not sent in any other form: neither the file itself nor an archive that was
          // already there. The later files are still packed, so that every refusal is traced.
          Msg(std::string("DoAttachments : ") + e.what());
          if (zipError.empty()) zipError = e.what();
          current.clear();
        }
      }
      if (current.empty()) continue;
      if (!IsEmailClient)
        MailMessage->Attachments.push_back({current, ""});
      else
        AMailItem->AddAttachment(current, 1, static_cast<int>(ListText(sl).size()) + 1, "Test");
    }
  } catch (const std::exception& e) {
    Msg(std::string("DoAttachments : ") + e.what());
  }
  // The mail fails with the reason, as it would when its message named an archive that is
  // not there.
  if (!zipError.empty()) throw EMailError(zipError);
}

std::string TXSMTP::ZipFile(const std::string& path, int index) {
  Msg("ZipFile function strats");
  std::string archive;
  bool made = false;
  const std::string ext = ExtractFileExt(path);
  if (ext.empty()) {
    if (!TGeneralFunctions::IsDirectoryEmpty(path)) {
      const std::string dir = ExcludeTrailingPathDelimiter(path);
      const std::string F = ExtractFileName(dir);
      Msg(F + "  folder compressing .....");
      archive = ZipInCallFolder(dir, F, F, Quoted(F) + "   " + Quoted(F + "\\*.*"), {F});
      Msg(F + "  DIRECTORY was compressed SuccessFully.");
      made = true;
    }
  } else if (IEquals(ext, ".zip") || IEquals(ext, ".rar")) {
    archive = path;
  } else {
    const std::string name = ExtractFileName(path);
    const std::string base = name.substr(0, name.size() - ext.size());
    archive = ZipInCallFolder(path, base + ext, base, Quoted(base) + "   " + Quoted(base + ext), {base, base + ext});
    Msg(Quoted(base + ext) + "  file was compressed SuccessFully.");
    made = true;
  }
  if (index == -100) {
    if (made) DelFileList.push_back(archive);
  } else if (index >= 0 && index < static_cast<int>(FileList.size())) {
    FileList[index] = archive;
    if (made) DelFileList.push_back(archive);
  }
  Msg("ZipFile function ends");
  return archive;
}

// The archive is made in a folder of its own, made for this call under the start folder's
// Temp/, where a link under the source's own name stands for the source: an archive that
// already lies beside the source (or one a rename named) is never written into, attached or
// deleted, and the attachment still carries the name <base>.zip.
std::string TXSMTP::ZipInCallFolder(const std::string& source, const std::string& linkName, const std::string& stem,
                                    const std::string& arguments, const std::vector<std::string>& names) {
  const std::string shown = ExtractFileName(ExcludeTrailingPathDelimiter(source));
  const std::string temp = IncludeTrailingPathDelimiter(gf().StartPath) + "Temp/";
  if (!ForceDirectories(temp)) throw EMailError("Cannot create the folder " + temp);
  std::string made;
  try {
    made = MakeOwnTempFolder(temp, "zip-");
  } catch (const EPathError& e) {
    throw EMailError("Cannot create a folder in " + temp + ": " + e.what());
  }
  const std::string folder = IncludeTrailingPathDelimiter(made);
  zipFolders_.push_back(folder);
  try {
    MakeLinkInOwnFolder(folder, linkName, JoinPath(CurrentFolder(), source));
  } catch (const EPathError& e) {
    throw EMailError("The file " + shown + " could not be compressed: " + e.what());
  }
  const std::string error = WriteBatchAndExecute("zip", arguments, folder, names);
  if (!error.empty()) throw EMailError("The file " + shown + " could not be compressed: " + error);
  const std::string archive = folder + stem + ".zip";
  if (AttachmentFileSize(archive) < 0)
    throw EMailError("The file " + shown + " could not be compressed: the zip program made no archive");
  return archive;
}

void TXSMTP::RemoveZipFolders() noexcept {
  for (const std::string& folder : zipFolders_) {
    // The folder with what the call put there: the link (removed itself, never what it
    // names), the archive and whatever the zip program left, folders of its own included;
    // no link is followed. A folder that cannot be removed is traced and left.
    std::string error;
    try {
      RemoveOwnTree(folder);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "out of memory";
    }
    if (!error.empty()) {
      try {
        Msg("The folder " + folder + " cannot be removed: " + error);
      } catch (...) {
      }
    }
  }
  zipFolders_.clear();
}

std::string TXSMTP::WriteBatchAndExecute(const std::string& command, const std::string& arguments,
                                         const std::string& workDir, const std::vector<std::string>& names) {
  std::string batch;
  try {
    // A quote would end the name's quoting and a percent sign names a batch parameter.
    for (const std::string& n : names) {
      if (n.find_first_of("\"%") != std::string::npos) {
        throw EMailError("The file name " + n + " holds a double quote or a percent sign");
      }
    }
    const std::string dir = IncludeTrailingPathDelimiter(gf().StartPath) + "Temp/";
    if (!ForceDirectories(dir)) throw EMailError("Cannot create the folder " + dir);
    // One batch file per call, made new: threads and processes sharing the start folder
    // never meet.
    TUniqueFile made;
    try {
      made = MakeUniqueFile(dir, "CompressFile-", ".bat");
    } catch (const EPathError& e) {
      throw EMailError("Cannot create a batch file in " + dir + ": " + e.what());
    }
    batch = made.path;
    WriteAllToFd(made.fd.get(), Utf8ToAnsi(command + " " + arguments + "\r\n"), batch);
    made.fd.Reset();
    launcher().RunBatchFile(batch, {}, workDir, true);
    RemoveOwnFile(batch);
  } catch (const std::exception& e) {
    if (!batch.empty()) {
      try {
        RemoveOwnFile(batch);
      } catch (const std::exception&) {
      }
    }
    Msg(std::string("WriteBatchAndExecute error : ") + e.what());
    return e.what();
  }
  return "";
}

long long TXSMTP::AttachmentFileSize(const std::string& path) {
  const TPathProbe st = ProbePath(path, true);
  return st.IsRegular() ? static_cast<long long>(st.size) : -1;
}

}  // namespace qrv
