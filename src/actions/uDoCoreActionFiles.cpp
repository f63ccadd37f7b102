// Files dropped into the inbox folder go into the table qrv_files.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

namespace fs = std::filesystem;

// The column list of qrv_files per engine; "" for an engine that gets no table. PostgreSQL keeps
// the content as bytes: a text column cannot hold a NUL byte.
std::string FilesTableColumns(const std::string& dbase) {
  if (LowerCase(dbase) == "ms sql")
    return "FileName Varchar(200),StoredOn datetime,FileContent Varchar(MAX),blobno numeric(3),Status Varchar(1000)";
  if (dbase == "mysql" || dbase == "mariadb")
    return "FileName Varchar(200),StoredOn datetime,FileContent Text,blobno numeric(3),Status Varchar(1000)";
  if (dbase == "oracle")
    return "FileName Varchar2(200),StoredOn Date,FileContent NClob,blobno numeric(3),Status Varchar2(1000)";
  if (dbase == "postgre")
    return "FileName Varchar(200),StoredOn Timestamp,FileContent bytea,blobno numeric(3),Status Varchar(1000)";
  return "";
}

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
  ForceDirectories(folder + "Fail");
  ForceDirectories(folder + "Success");
  CheckQrvFilesTable();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) SaveFileIntoDB(f);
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
  try {
    CheckFileForData(fileName);
  } catch (const std::exception& e) {
    // Neither stored nor moved: the program's own files stay where they are.
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + e.what());
    Trace(std::string("Erron in SaveFileIntoDB. ") + e.what());
    return;
  }
  try {
    const std::string content = ReadFileToString(fileName);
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
  std::error_code ec;
  fs::rename(fileName, target + name, ec);
  if (ec) {
    // A move that fails is reported like one that raised: the file stays in the inbox.
    LogEntry(g.Qrv_logstr + "\\uDoCoreAction\\SaveFileIntoDB - " + ec.message());
    Trace("Erron in moving file " + fileName + " to " + target + name + ":" + ec.message());
  }
}

}  // namespace qrv
