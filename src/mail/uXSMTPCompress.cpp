// TXSMTP: renaming, compressing and attaching the collected files.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "evaluator/UFennicEVAL.h"
#include "mail/uXSMTP.h"
#include "platform/uCodePage.h"
#include "platform/uErrors.h"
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

}  // namespace

void TXSMTP::DoAttachments() {
  Msg("Executing DoAttachments...");
  if (FileList.empty()) return;
  try {
    for (std::size_t i = 0; i < FileList.size(); ++i) {
      const std::string f = FileList[i];
      std::string n = TGeneralFunctions::GetNthString(attachrenamelist, static_cast<int>(i) + 1, ';');
      if (!n.empty() && n[0] == ':' && Parser) n = Parser->GetVarValue(n.substr(1));
      std::string current = f;
      if (!n.empty()) {
        if (ExtractFileExt(n).empty()) n += ExtractFileExt(f);
        const bool bare = IsBareFileName(n);
        n = ExtractFilePath(f) + n;
        // A file named by data gets a copy under the new name, deleted after sending.
        const bool dataFile = std::find(dataFiles_.begin(), dataFiles_.end(), f) != dataFiles_.end();
        std::error_code ec;
        if (bare && !FileExists(n) && !IsOwnFile(n) &&
            (dataFile ? std::filesystem::copy_file(f, n, ec) : ::rename(f.c_str(), n.c_str()) == 0)) {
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
      if (!IsEmailClient) {
        const std::string x = LowerCase(ExtractFileExt(current));
        if (Compress || (StructType == "iview" && (x == ".htm" || x == ".html") &&
                         AttachmentFileSize(current) > kLargeHtml)) {
          current = ZipFile(current, static_cast<int>(i));
        }
        if (!current.empty()) MailMessage->Attachments.push_back({current, ""});
      } else {
        if (Compress) current = ZipFile(current, static_cast<int>(i));
        if (!current.empty()) {
          AMailItem->AddAttachment(current, 1, static_cast<int>(ListText(sl).size()) + 1, "Test");
        }
      }
    }
  } catch (const std::exception& e) {
    Msg(std::string("DoAttachments : ") + e.what());
  }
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
      WriteBatchAndExecute("zip", Quoted(F) + "   " + Quoted(F + "\\*.*"),
                           IncludeTrailingPathDelimiter(gf().ZantorPath) + "temp/", {F});
      Msg(F + "  DIRECTORY was compressed SuccessFully.");
      archive = dir + ".zip";
      made = true;
    }
  } else if (IEquals(ext, ".zip") || IEquals(ext, ".rar")) {
    archive = path;
  } else {
    const std::string folder = ExtractFilePath(path);
    const std::string name = ExtractFileName(path);
    const std::string base = name.substr(0, name.size() - ext.size());
    WriteBatchAndExecute("zip", Quoted(base) + "   " + Quoted(base + ext), folder, {base, base + ext});
    Msg(Quoted(base + ext) + "  file was compressed SuccessFully.");
    archive = folder + base + ".zip";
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

void TXSMTP::WriteBatchAndExecute(const std::string& command, const std::string& arguments,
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
    // One batch file per call: threads and processes sharing the start folder never meet.
    std::string pattern = dir + "CompressFile-XXXXXX.bat";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw EMailError("Cannot create a batch file in " + dir);
    ::close(fd);
    batch = pattern;
    WriteStringToFile(batch, Utf8ToAnsi(command + " " + arguments + "\r\n"));
    launcher().RunBatchFile(batch, {}, workDir, true);
    ::unlink(batch.c_str());
  } catch (const std::exception& e) {
    if (!batch.empty()) ::unlink(batch.c_str());
    Msg(std::string("WriteBatchAndExecute error : ") + e.what());
  }
}

long long TXSMTP::AttachmentFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace qrv
