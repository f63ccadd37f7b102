// The import log tables on a real MariaDB server, through both connection types that reach it.

#include <gtest/gtest.h>

#include "database/uDriver.h"
#include "import/uImport.h"
#include "provider/ProviderTestEnv.h"
#include "session/uGeneralFunctions.h"
#include "store/StoreTestSupport.h"
#include "transaction/DbCallSaveSupport.h"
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

// A log table that is missing is not made inside a caller's transaction (its CREATE would commit
// that transaction): the write is refused, and the transaction stays open with its write uncommitted.
TEST_P(ImportLogMariaDb, AMissingLogTableIsNotMadeInsideACallersTransaction) {
  db->Exec("create table held (id int)");
  const std::string cn = s->gf().connectionname;
  s->dbm->StartTransaction(cn);
  s->qrv->ExecSQL("insert into held values (1)", "", "", false);
  TImport imp(s->qrv.get());
  try {
    imp.LogImportException(2, "Amount is negative");
    ADD_FAILURE() << "the missing log table was made inside the transaction";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "The statement \"" + TImport::ImportLogDDL("importdataexceptions", GetParam()) +
                                         "\" changes the schema and is not run inside the open transaction on " +
                                         GetParam() + ": it would commit the transaction");
  }
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  s->dbm->RollBack(cn);
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                       "table_name like 'importdata%'"),
            "0");
}

// The invoice form of the session tests, stored on MariaDB, and an import engine on it.
struct ImportSaveMariaDb : ImportLogMariaDb {
  void SetUp() override {
    ImportLogMariaDb::SetUp();
    if (!s) return;
    db->Exec("create table tstructs (name varchar(30), caption varchar(50), props longblob, blobno numeric(3))");
    db->Exec("insert into tstructs values ('sinv', 'sinv', unhex('" +
             test::HexBytes(TCompress::CompressString(test::kInvoice)) + "'), 1)");
    db->Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
             "amount numeric(10), note varchar(20), treeparentid numeric(16))");
    db->Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
             "price numeric(10))");
    db->Exec("create table held (id int)");
    imp = std::make_unique<TImport>(s->qrv.get());
    imp->fTransType = "sinv";
    imp->InitDbCall();
  }
  std::unique_ptr<TImport> imp;
};

// A record saved while a caller's transaction that holds a write is open is saved in that
// transaction: it stays open, and neither the caller's write nor the record is committed.
TEST_P(ImportSaveMariaDb, ASaveLeavesACallersTransactionOpen) {
  const std::string cn = s->gf().connectionname;
  s->dbm->StartTransaction(cn);
  s->qrv->ExecSQL("insert into held values (1)", "", "", false);
  imp->DbCall->SubmitValue("invno", "M1", "", 0, 0, 0);
  imp->DbCall->SubmitValue("custname", "Acme", "", 0, 0, 0);
  imp->DbCall->SubmitValue("amount", "5", "", 0, 0, 0);
  EXPECT_TRUE(imp->Save()) << s->ErrorLog();
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from sinvh"), "0");
  s->dbm->RollBack(cn);
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from sinvh"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportSaveMariaDb, ::testing::Values("mysql", "mariadb"));

INSTANTIATE_TEST_SUITE_P(Engines, ImportLogMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
