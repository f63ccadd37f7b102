// Shared set-up of the database tests: a scratch folder with a connection file, and managers
// on the capture driver or on a real PostgreSQL database.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "platform/uPaths.h"

namespace qrv::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvdbXXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One <name> element of znapps.xml.
inline std::string ZnappsEntry(const std::string& name, const std::string& db, const std::string& dbcon,
                               const std::string& user = "proj", const std::string& pwd = "",
                               const std::string& version = "", const std::string& driver = "") {
  return "<" + name + "><db>" + db + "</db><dbcon>" + dbcon + "</dbcon><dbuser>" + user + "</dbuser><driver>" +
         driver + "</driver><version>" + version + "</version><pwd>" + pwd + "</pwd></" + name + ">";
}

inline std::string WriteZnapps(const ScratchDir& dir, const std::string& entries) {
  const std::string file = dir.File("znapps.xml");
  WriteStringToFile(file, "<connections>" + entries + "</connections>");
  return file;
}

// The server time answer every capture connection needs at connect.
inline void AnswerServerTime(TCaptureCatalogue& cat) {
  for (const char* q : {"localtimestamp", "sysdate", "getdate()", "now()"})
    cat.Answer(q, TCaptureCatalogue::Row({"t"}, {std::string("2024-04-03 10:11:12")}, FieldKind::DateTime));
}

// A manager connected through the capture driver to a connection "cap" of engine `db`.
struct CaptureManager {
  explicit CaptureManager(const std::string& db, const std::string& version = "") {
    file = WriteZnapps(dir, ZnappsEntry("cap", db, "host/capdb", "proj", "", version));
    catalogue = std::make_shared<TCaptureCatalogue>();
    AnswerServerTime(*catalogue);
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->DriverFactory = CaptureDriverFactory(catalogue);
  }
  void Connect() { dbm->ConnectToDatabase("cap"); }
  std::string ErrorLog() const {
    return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : "";
  }

  ScratchDir dir;
  std::string file;
  std::shared_ptr<TCaptureCatalogue> catalogue;
  std::unique_ptr<TDBManager> dbm;
};

}  // namespace qrv::test
