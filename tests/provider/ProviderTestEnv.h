// A provider on a connection of its own for provider tests: a temporary working folder
// holding znapps.xml, the database manager connected to the test database, and the trace
// lines collected in memory.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/LiveDb.h"
#include "database/uCaptureDriver.h"
#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {

// The stored form of a form definition: the 4-byte little-endian size, then a zlib stream.
inline std::string CompressBlob(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(4 + size, '\0');
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[4]), &size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
            Z_OK);
  out.resize(4 + size);
  return out;
}


class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvprov.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // With a trailing "/".
  std::string Path() const { return path_ + "/"; }

 private:
  std::string path_;
};

struct ProviderSession {
  TempFolder folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
  std::vector<std::string> trace;

  TGeneralFunctions& gf() { return *dbm->gf; }
  int TraceCount(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : trace) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::string ErrorLog() const {
    std::ifstream in(folder.Path() + "errors.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Connects `engine` ("postgre" on `dbcon`, or any engine through `capture`).
inline std::unique_ptr<ProviderSession> OpenSession(
    const std::string& engine, const std::string& dbcon,
    std::shared_ptr<TCaptureCatalogue> capture = nullptr, const std::string& user = "postgres",
    const std::string& pwd = "unused") {
  auto s = std::make_unique<ProviderSession>();
  const std::string dir = s->folder.Path();
  {
    std::ofstream out(dir + "znapps.xml");
    out << "<connections><proj><db>" << engine << "</db><dbcon>" << dbcon
        << "</dbcon><dbuser>" << user << "</dbuser><pwd>" << pwd << "</pwd></proj></connections>";
  }
  s->dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
  if (capture) {
    for (const char* now : {"getdate()", "localtimestamp", "select now()", "sysdate"}) {
      capture->Answer(now, TCaptureCatalogue::Row({"now"}, {std::string("2024-04-03 10:00:00")},
                                                  FieldKind::DateTime));
    }
    s->dbm->DriverFactory = CaptureDriverFactory(capture);
  }
  TGeneralFunctions& gf = *s->dbm->gf;
  gf.DoDebug->Qrv_logfname = dir + "errors.txt";
  s->dbm->ConnectToDatabase("proj");
  gf.StartPath = dir;
  gf.connectionname = "proj";
  auto* lines = &s->trace;
  gf.DoDebug->Msg = [lines](const std::string& line) { lines->push_back(line); };
  s->qrv = TZnProvider::create(s->dbm.get());
  return s;
}

// A session on the test database, which gets the application-properties table that
// connecting reads.
inline std::unique_ptr<ProviderSession> OpenPgSession(const PgTestDatabase& db) {
  db.Exec("create table if not exists znprops (name varchar(30), caption varchar(50), "
          "props text, blobno numeric(3))");
  return OpenSession("postgre", db.server().host + ":" + db.server().port + "/" + db.name());
}

// A provider session on a test database of the engine that is the test's parameter
// ("postgre" or "mariadb", see QRV_ON_EVERY_ENGINE), with the SQL forms in which the two
// differ for the tests' own statements. A derived SetUp returns when Ready() is false.
class ProviderEngineTest : public OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("create table znprops (name varchar(30), caption varchar(50), props " + Memo() +
         ", blobno numeric(3))");
    s_ = OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
  }
  bool Ready() const { return s_ != nullptr; }
  bool Pg() const { return GetParam() == "postgre"; }
  TZnProvider& qrv() { return *s_->qrv; }
  void Exec(const std::string& sql) const { db().Exec(sql); }
  std::string Scalar(const std::string& sql) const { return db().Scalar(sql); }
  const std::string& Memo() const { return db().memo; }
  const std::string& Blob() const { return db().blob; }
  const std::string& Timestamp() const { return db().timestamp; }
  // The texts of `parts` joined by `sep` (a null part is left out).
  static std::string Join(const std::string& sep, const std::vector<std::string>& parts) {
    std::string r = "concat_ws('" + sep + "'";
    for (const auto& p : parts) r += ", " + p;
    return r + ")";
  }
  // The values of expr over the rows, joined by sep in the given order.
  std::string Agg(const std::string& expr, const std::string& sep, const std::string& order) const {
    return Pg() ? "string_agg(" + expr + ", '" + sep + "' order by " + order + ")"
                : "group_concat(" + expr + " order by " + order + " separator '" + sep + "')";
  }
  // A binary literal of the bytes.
  std::string Bytes(const std::string& bytes) const {
    return Pg() ? "decode('" + Hex(bytes) + "', 'hex')" : "x'" + Hex(bytes) + "'";
  }

  // The user tables: znusers with the administrator flag and 45-character passwords, the
  // group periods and the password-policy rows.
  void CreateUserTables() const {
    Exec("create table znusers (username varchar(30), password varchar(45), usergroup varchar(30), "
         "groupno numeric(10), build varchar(1), tools varchar(1), workflow varchar(1), "
         "actflag varchar(1), email varchar(100), exportstruct varchar(1), importstruct varchar(1), "
         "manage varchar(1), isfirsttime varchar(1), pwdexpdays numeric(5), logintry numeric(2), "
         "appmanager varchar(1))");
    Exec("create table znuserlevelgroups (username varchar(30), usergroup varchar(30), "
         "startdate " + Timestamp() + " null, enddate " + Timestamp() + " null)");
    Exec("create table znuserspwdpolicy (username varchar(50) primary key, pwdchangedate " + Timestamp() +
         " null, pwdchange varchar(1), prevpwds " + Memo() + ")");
  }

  std::unique_ptr<ProviderSession> s_;
};

}  // namespace qrv::test
