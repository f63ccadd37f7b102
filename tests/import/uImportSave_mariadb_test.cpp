// The import log tables on a real MariaDB server, through both connection types that reach it.

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "provider/ProviderTestEnv.h"
#include "session/uGeneralFunctions.h"
#include "store/StoreTestSupport.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct ImportLogMariaDb : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    test::CreateSequenceTables(*db);
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
};

TEST_P(ImportLogMariaDb, TheDetailsRowFillsInptfile) {
  TImport imp(s->qrv.get());
  imp.Infile = 1;
  imp.curLine = 4;
  imp.ImpFname = "o'neil.csv";
  imp.LogImportDetails("sinv", 12, nullptr);
  imp.LogImportException(2, "Amount is negative");
  EXPECT_EQ(db->Scalar("select concat(structname, '|', recordid, '|', recordcount, '|', filename, '|', inptfile, "
                       "'|', id = " + imp.nowstrID + ") from importdatadetails"),
            "sinv|12|4|o'neil.csv|1|1");
  EXPECT_EQ(db->Scalar("select concat(recordno, '|', errormsg, '|', id) from importdataexceptions"),
            "2|Amount is negative|" + imp.nowstrID);
}

// Once the log tables are there, the log rows join a caller's transaction that holds a write:
// it stays open, and nothing of it is committed.
TEST_P(ImportLogMariaDb, TheLogRowsLeaveACallersTransactionOpen) {
  TImport imp(s->qrv.get());
  imp.LogImportDetails("sinv", 11, nullptr);  // makes the tables, outside any transaction
  db->Exec("create table held (id int)");
  const std::string cn = s->gf().connectionname;
  s->dbm->StartTransaction(cn);
  s->qrv->ExecSQL("insert into held values (1)", "", "", false);
  imp.LogImportDetails("sinv", 12, nullptr);
  imp.LogImportException(2, "Amount is negative");
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from importdatadetails where recordid = 12"), "0");
  s->dbm->RollBack(cn);
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from importdataexceptions"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportLogMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
