// The prepared copy of a bill of materials on a real MariaDB server, for both connection types
// that reach it: its scratch table is made and dropped without ending a caller's transaction.
#include "evaluator/uBOM.h"

#include <gtest/gtest.h>

#include <memory>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

class BomMariaDb : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server, true);
    const std::string columns =
        "bomid varchar(20), parentid varchar(20), childid varchar(20), orderno int, levelno int, parentqty numeric, "
        "childqty numeric, effectivedate date, rstatus varchar(1), hasbom varchar(1)";
    db->Exec("create table bomtree (" + columns + ")");
    db->Exec("create table prepared (" + columns + ", connectno numeric(5))");
    db->Exec("create table held (id int)");
    db->Exec("insert into bomtree (bomid, parentid, childid, orderno, levelno, effectivedate, rstatus) values "
             "('Y', 'Y', 'P1', 1, 1, '2026-01-01', 'n'), ('Y', 'Y', 'P1', 1, 1, '2026-03-01', 'n'), "
             "('Y', 'P1', 'Q1', 2, 2, '2026-01-01', 'n'), ('Y', 'Y', 'P2', 3, 1, '2026-01-01', 'n')");
    file = test::WriteZnapps(dir, test::ZnappsEntry("my", GetParam(),
                                                    server.host + ":" + server.port + "/" + db->name(),
                                                    server.user, ""));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->gf->StartPath = dir.path() + "/";
    dbm->ConnectToDatabase("my");
    bom.dbm = dbm.get();
    bom.gf = dbm->gf.get();
  }
  TDateTime D(const std::string& text) const { return StrToDate(text, dbm->gf->ShortDateFormat); }
  std::string Rows() const {
    return db->Scalar("select group_concat(concat(childid, '=', orderno, '/', levelno, '@', "
                      "coalesce(date_format(effectivedate, '%m'), '')) order by orderno separator ' ') from prepared where "
                      "bomid = 'Y' and connectno = " + std::to_string(dbm->gf->SesCount));
  }

  std::unique_ptr<test::MyTestDatabase> db;
  test::ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  TBOM bom;
};

// Inside a caller's transaction that holds a write the copy is prepared in that transaction:
// it stays open, nothing of it is committed, and no scratch table is left.
TEST_P(BomMariaDb, PrepareLeavesACallersTransactionOpen) {
  const std::string cn = "my";
  dbm->StartTransaction(cn);
  dbm->Connection->Db->ExecuteDirect("insert into held values (1)");
  bom.PrepareBOM("prepared", "Y", D("15/02/2026"));
  EXPECT_TRUE(dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from prepared"), "0");
  // Inside the transaction the copy is there, as it is outside one.
  auto x = dbm->GetXDS();
  x->SetSqlText("select count(*) from prepared");
  x->open();
  EXPECT_EQ(x->Fields()[0].AsString(), "4");
  x->close();
  dbm->RollBack(cn);
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                       "table_name like 'btemp%'"),
            "0");
}

TEST_P(BomMariaDb, PrepareOutsideATransactionKeepsTheVersionValidOnTheDate) {
  bom.PrepareBOM("prepared", "Y", D("15/02/2026"));
  EXPECT_EQ(Rows(), "Y=1/1@ P1=2/2@01 Q1=3/3@01 P2=4/2@01");
  bom.PrepareBOM("prepared", "Y", D("15/03/2026"));
  EXPECT_EQ(Rows(), "Y=1/1@ P1=2/2@03 Q1=3/3@01 P2=4/2@01");
}

INSTANTIATE_TEST_SUITE_P(ConnectionTypes, BomMariaDb, ::testing::Values("mariadb", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
