// One test database on a real server of either engine the test script starts, behind one
// interface, so a test can run as a table of engines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DbTestUtil.h"
#include "support/TestServers.h"

namespace qrv::test {

class LiveDb {
 public:
  virtual ~LiveDb() = default;
  virtual void Exec(const std::string& sql) const = 0;
  virtual std::string Scalar(const std::string& sql) const = 0;
  std::string engine;  // the connection type of znapps.xml
  std::string dbcon;   // host:port/database
  std::string user;
  // Column types that differ between the engines.
  std::string blob, memo, timestamp;
};

template <class Database>
class LiveDbOf final : public LiveDb {
 public:
  template <class Server>
  explicit LiveDbOf(const Server& s) : db_(s) {}
  void Exec(const std::string& sql) const override { db_.Exec(sql); }
  std::string Scalar(const std::string& sql) const override { return db_.Scalar(sql); }
  Database db_;
};

// Null when the engine's server is not running.
inline std::unique_ptr<LiveDb> OpenLiveDb(const std::string& engine) {
  if (engine == "postgre") {
    const auto s = FindPgServer();
    if (!s) return nullptr;
    auto db = std::make_unique<LiveDbOf<PgTestDatabase>>(*s);
    db->dbcon = s->host + ":" + s->port + "/" + db->db_.name();
    db->user = s->user;
    db->blob = "bytea";
    db->memo = "text";
    db->timestamp = "timestamp";
    db->engine = engine;
    return db;
  }
  const auto s = FindMyServer();
  if (!s) return nullptr;
  auto db = std::make_unique<LiveDbOf<MyTestDatabase>>(*s);
  db->dbcon = s->host + ":" + s->port + "/" + db->db_.name();
  db->user = s->user;
  db->blob = "longblob";
  db->memo = "longtext";
  db->timestamp = "datetime";
  db->engine = engine;
  return db;
}

// A manager connected to db as connection "live", with the properties table it reads.
struct LiveManager {
  explicit LiveManager(const LiveDb& db) {
    db.Exec("create table znprops (name varchar(50), caption varchar(100), props " + db.memo + ", blobno int)");
    file = WriteZnapps(dir, ZnappsEntry("live", db.engine, db.dbcon, db.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->ConnectToDatabase("live");
  }
  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
};

// Marks the row of `queue` whose key text is `row` as held by a pass that has ended (a run whose
// lock no session holds), as a pass killed in the middle leaves it.
inline void MarkHeldByEndedRun(const LiveDb& db, const std::string& queue, const std::string& row) {
  db.Exec("create table if not exists qrv_queueclaims (queuename varchar(200) not null, rowkey varchar(32) not null, "
          "rowtext text, runid varchar(200), runkey varchar(30), claimedon timestamp null, "
          "primary key (queuename, rowkey))");
  db.Exec("insert into qrv_queueclaims (queuename, rowkey, rowtext, runid, runkey) values ('" + queue + "', md5('" +
          row + "'), '" + row + "', 'gone/1/2147480000/1', '2147480000')");
}

// The fixture of a test that runs on every engine of the table: the parameter is the engine.
class OnEveryEngine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = OpenLiveDb(GetParam());
    if (!db_) {
      if (ServersRequired()) FAIL() << GetParam() << " test server not set";
      GTEST_SKIP() << "no " << GetParam() << " test server (run scripts/test.sh)";
    }
  }
  const LiveDb& db() const { return *db_; }

 private:
  std::unique_ptr<LiveDb> db_;
};

inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace qrv::test

#define QRV_ON_EVERY_ENGINE(fixture) \
  INSTANTIATE_TEST_SUITE_P(Engines, fixture, ::testing::Values("postgre", "mariadb"), ::qrv::test::EngineName)
