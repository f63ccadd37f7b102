#pragma once
// A session of the benches on the statement-capturing connection: no server, so only the
// program's own work is timed. Its working folder is removed with it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"

namespace qrv::bench {

struct CaptureSession {
  std::string dir;
  std::shared_ptr<TCaptureCatalogue> capture = std::make_shared<TCaptureCatalogue>();
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;

  CaptureSession() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvbench.XXXXXX").string();
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    std::ofstream(dir + "znapps.xml") << "<connections><proj><db>postgre</db><dbcon>capture</dbcon>"
                                         "<dbuser>u</dbuser><pwd>p</pwd></proj></connections>";
    capture->Answer("select localtimestamp",
                    TCaptureCatalogue::Row({"now"}, {std::string("2024-04-03 10:00:00")}, FieldKind::DateTime));
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    dbm->DriverFactory = CaptureDriverFactory(capture);
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    dbm->ConnectToDatabase("proj");
    dbm->gf->username = "imp";
    qrv = TZnProvider::create(dbm.get());
  }
  ~CaptureSession() {
    qrv.reset();
    dbm.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace qrv::bench
