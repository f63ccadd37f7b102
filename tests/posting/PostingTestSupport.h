// A connected import session on a test database with the posting fixtures stored as form
// definitions, a fixed server time and a fixed connection number.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "provider/uZnProvider.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {

inline std::string ReadPostingFixture(const std::string& name) {
  const std::string path = std::string(QRV_FIXTURES) + "/posting/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}


// The tables of every posting fixture form.
inline void CreatePostingTables(const PgTestDatabase& db) {
  const std::string std =
      "mapname varchar(30), sourceid numeric(16), cancel varchar(1), cancelremarks varchar(100), ";
  db.Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3))");
  db.Exec("create table so (soid numeric(16), " + std + "sono varchar(20), party varchar(40))");
  db.Exec("create table sod (sodid numeric(16), soid numeric(16), sodrow integer, item varchar(20), "
          "qty numeric(10))");
  db.Exec("create table tk (tkid numeric(16), " + std +
          "item varchar(20), qty numeric(10), ref numeric(16), prim numeric(16), party varchar(40), "
          "sodid numeric(16), note varchar(40))");
  db.Exec("create table tkd (tkdid numeric(16), tkid numeric(16), tkdrow integer, part varchar(20))");
  db.Exec("create table lg (lgid numeric(16), " + std + "item varchar(20), tkid numeric(16), src numeric(16))");
  db.Exec("create table ca (caid numeric(16), " + std + "code varchar(20))");
  db.Exec("create table cb (cbid numeric(16), " + std + "code varchar(20))");
  db.Exec("create table lt (ltid numeric(16), " + std + "hdr varchar(20))");
  db.Exec("create table ltd (ltdid numeric(16), ltid numeric(16), ltdrow integer, grp varchar(20), "
          "amt numeric(10))");
  db.Exec("create table ls (lsid numeric(16), " + std + "hdr varchar(20))");
  db.Exec("create table lsd (lsdid numeric(16), lsid numeric(16), lsdrow integer, grp varchar(20), "
          "amt numeric(10), ctl varchar(1))");
  db.Exec("create table fl (flid numeric(16), " + std + "item varchar(20))");
  db.Exec("create table fld (fldid numeric(16), flid numeric(16), fldrow integer, part varchar(20), "
          "qty numeric(10), note varchar(40))");
  db.Exec("create table fls (flsid numeric(16), flid numeric(16), flsrow integer, spart varchar(20), "
          "sqty numeric(10))");
  db.Exec("create table parts (item varchar(20), part varchar(20), qty numeric(10), note varchar(40))");
}

inline void StoreForm(const PgTestDatabase& db, const std::string& name, const std::string& xml) {
  db.Exec("insert into tstructs values ('" + name + "', '" + name + "', decode('" +
          Hex(TCompress::CompressString(xml)) + "', 'hex'), 1)");
}

inline void StoreFixtureForms(const PgTestDatabase& db) {
  for (const char* n : {"so", "tk", "lg", "ca", "cb"})
    StoreForm(db, n, ReadPostingFixture(std::string(n) + ".xml"));
}

// 05/03/2024 10:20:30
inline TDateTime FixedServerTime() { return EncodeDateTime({2024, 3, 5, 10, 20, 30, 0}); }

struct ImportSession {
  std::string dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
  std::vector<std::string> trace;

  explicit ImportSession(const PgTestDatabase& db, int connectionNo = 7) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvpost.XXXXXX").string();
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    db.Exec("create table if not exists znprops (name varchar(30), caption varchar(50), "
            "props text, blobno numeric(3))");
    std::ofstream(dir + "znapps.xml")
        << "<connections><proj><db>postgre</db><dbcon>" << db.server().host << ":"
        << db.server().port << "/" << db.name()
        << "</dbcon><dbuser>postgres</dbuser><pwd>unused</pwd></proj></connections>";
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    dbm->ConnectToDatabase("proj");
    TGeneralFunctions& g = *dbm->gf;
    g.StartPath = dir;
    g.connectionname = "proj";
    g.IsService = true;
    g.IsRapidPost = true;
    g.username = "imp";
    g.SesCount = connectionNo;
    dbm->Connection->OnServerTime = [] { return FixedServerTime(); };
    g.DoDebug->SetActive(true);
    g.DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    qrv = TZnProvider::create(dbm.get());
  }
  ~ImportSession() {
    qrv.reset();
    dbm.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  TGeneralFunctions& gf() { return *dbm->gf; }
  std::unique_ptr<TStructDef> Form(const std::string& name) {
    return std::make_unique<TStructDef>(qrv.get(), name, "", "");
  }
  std::unique_ptr<TStructDef> FormFromText(const std::string& name, const std::string& xml) {
    auto doc = std::make_shared<XmlDoc>();
    doc->LoadXml(xml);
    return std::make_unique<TStructDef>(qrv.get(), name, name, "", doc);
  }
  // Runs the lines in one transaction, as the script procedure does.
  void Run(const std::vector<std::string>& lines) {
    auto x = dbm->GetXDS();
    x->ExecuteDirect("begin");
    try {
      for (const auto& l : lines) x->ExecuteDirect(l);
      x->ExecuteDirect("commit");
    } catch (...) {
      x->ExecuteDirect("rollback");
      throw;
    }
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (auto& l : trace) n += l == line;
    return n;
  }
  bool Traced(const std::string& part) const {
    for (auto& l : trace)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string ErrorLog() const {
    std::ifstream in(dir + "errors.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace qrv::test
