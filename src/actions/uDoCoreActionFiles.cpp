// Files dropped into the inbox folder go into the table qrv_files.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uQueueClaim.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

namespace fs = std::filesystem;


// A status no stored row carries: it marks the one row just written until its content is in.
std::string RowMarker() {
  static std::atomic<unsigned long> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "~qrv_files " + std::to_string(getpid()) + "-" + std::to_string(now) + "-" + std::to_string(++counter);
}

}  // namespace

void TDoCoreAction::FilesToDB() {
  Trace("FilesToDB starts");
  const std::string folder = gf().StartPath + "Qrv_FilesToDB/";
  if (!DirectoryExists(folder)) {
    Trace("Folder " + folder + " not found.");
    return;
  }
  // Success/ and Fail/ are real folders of the inbox: a link there stops the job before a file
  // is stored that could not be moved.
  const TDataPlaces inbox = TDataPlaces::Folders({folder});
  try {
    EnsureDataFolder(folder, "Fail", inbox);
    EnsureDataFolder(folder, "Success", inbox);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\FilesToDB - " + e.what());
    Trace(std::string("FilesToDB ends. ") + e.what());
    return;
  }
  CheckQrvFilesTable();
  std::vector<std::string> files;
  std::vector<TFolderEntry> entries;
  try {
    entries = ListDataFolder(folder, inbox);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\FilesToDB - " + e.what());
    Trace(std::string("FilesToDB ends. ") + e.what());
    return;
  }
  for (const TFolderEntry& entry : entries) {
    if (entry.probe.kind == TPathKind::kLink)
      Trace("The link " + folder + entry.name + " is left where it is: only files of the inbox itself are stored");
    else if (entry.probe.kind == TPathKind::kRegular)
      files.push_back(folder + entry.name);
  }
  std::sort(files.begin(), files.end());
  const auto log = [this](const std::string& line) { LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\FilesToDB - " + line); };
  for (const std::string& f : files)
    RunQueueRow("Qrv_FilesToDB", f, [&] { SaveFileIntoDB(f); }, [&](const std::string&) { MoveDataFile(f, "Fail", inbox); },
                log);
  Trace("FilesToDB ends");
}

void TDoCoreAction::CheckQrvFilesTable() {
  if (qrv->TableFound("qrv_files")) return;
  Trace("Creating table qrv_files.");
  const std::string columns = FilesTableColumns(gf().dbase);
  try {
    if (columns.empty()) return;
    qrv->ErrorStr.clear();
    qrv->CreateTable("qrv_files", columns);
    if (!qrv->ErrorStr.empty()) throw std::runtime_error(qrv->ErrorStr);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\CheckQrvFilesTable - " + e.what());
    Trace("Firing SQL " + columns + ". Error : " + e.what());
    throw;
  }
}

void TDoCoreAction::SaveFileIntoDB(const std::string& fileName) {
  bool failed = false;
  Trace("Saving file. " + fileName);
  const std::string name = ExtractFileName(fileName);
  TGeneralFunctions& g = gf();
  TDBManager& dbm = *qrv->dbm;
  // Only a file lying in the inbox itself is stored, read from the file that was checked.
  const TDataPlaces inbox = TDataPlaces::Folders({g.StartPath + "Qrv_FilesToDB/"});
  std::optional<TDataFile> file;
  try {
    file.emplace(TDataFile::Open(fileName, inbox));
    if (fs::path(file->Resolved()).parent_path() != fs::path(ResolvedPath(g.StartPath + "Qrv_FilesToDB")))
      throw EPathError("The file " + fileName + " does not lie in the inbox itself");
  } catch (const std::exception& e) {
    // Neither stored nor moved: the program's own files, links and devices stay where they are.
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
    Trace(std::string("Erron in SaveFileIntoDB. ") + e.what());
    return;
  }
  try {
    const std::string content = ReadDataFile(*file);
    const std::string marker = RowMarker();
    InTransactionScope(dbm, g.connectionname, [&] {
      jxds->close();
      jxds->Append("qrv_files");
      jxds->Submit("FileName", name, "c");
      jxds->Submit("Storedon", DateTimeToStr(dbm.GetServerDateTime(), g.ShortDateFormat), "d");
      jxds->Submit("Blobno", "1", "n");
      // The new row is found again by a status of its own, never by its file name, which
      // other rows may share.
      jxds->Submit("Status", marker, "c");
      jxds->Post();
      if (!content.empty())
        jxds->WriteStream("filecontent", "qrv_files", "status = :m", content, g.dbase == "postgre", {{marker, "c"}});
      jxds->close();
      jxds->SetSqlText("update qrv_files set status = null where status = :m");
      jxds->AssignParam(0, marker, "c");
      jxds->execsql();
    });
  } catch (const std::exception& e) {
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
    Trace(std::string("Erron in SaveFileIntoDB. ") + e.what());
    failed = true;
  }
  const std::string target = ExtractFilePath(fileName) + (failed ? "Fail/" : "Success/");
  Trace("Moving file " + name + " to " + target);
  try {
    const std::string partly = MoveDataFile(fileName, failed ? "Fail" : "Success", inbox);
    if (!partly.empty()) {
      LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + partly);
      Trace(partly);
    }
  } catch (const std::exception& e) {
    // A move that fails is reported like one that raised: the file stays in the inbox.
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
    Trace("Erron in moving file " + fileName + " to " + target + name + ":" + e.what());
  }
}

}  // namespace qrv
