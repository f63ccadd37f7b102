// The delimited file into a table on a real MariaDB server, through both connection types that
// reach it: the column types come from the user-variable wrapper, dates go in the engine's layout.

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "platform/uPaths.h"
#include "provider/ProviderTestEnv.h"
#include "store/StoreTestSupport.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct CsvTableMariaDb : ::testing::TestWithParam<std::string> {
  void SetUp() override {
    QRV_REQUIRE_MARIADB(server);
    db = std::make_unique<test::MyTestDatabase>(server);
    test::CreateSequenceTables(*db);
    s = test::OpenSession(GetParam(), server.host + ":" + server.port + "/" + db->name(), nullptr, server.user, "");
    db->Exec("create table csvt (code varchar(20), qty decimal(10,2), ondate date, stamp datetime, n4 int, "
             "n8 bigint, f8 double, note varchar(40))");
  }
  std::unique_ptr<test::MyTestDatabase> db;
  std::unique_ptr<test::ProviderSession> s;
};

TEST_P(CsvTableMariaDb, ColumnTypesAndDatesOnTheMySqlFamily) {
  TImport imp(s->qrv.get());
  const std::vector<std::pair<std::string, std::string>> types = {
      {"qty", "n"}, {"n4", "n"}, {"f8", "n"}, {"ondate", "d"}, {"stamp", "d"}, {"n8", "c"}, {"code", "c"}};
  for (const auto& [column, letter] : types) EXPECT_EQ(imp.GetColumnType("csvt", column), letter) << column;

  const std::string dir = s->folder.Path() + "in/";
  ForceDirectories(dir);
  WriteStringToFile(dir + "m.csv", "\"M1\",\"2.5\",\"01/31/2024\",\"01/31/2024 08:05\",\"O'Brien \\\\ x\"\n");
  imp.CSVTableName = "csvt";
  imp.CSFList = {"code=col_1", "qty=col_2", "ondate=col_3", "stamp=col_4", "note=col_5"};
  imp.texttype = false;
  imp.DateFormat = "mm/dd/yyyy";
  imp.timeformat = "hh:nn";
  EXPECT_TRUE(imp.CSVToTable(dir + "m.csv")) << s->ErrorLog();
  EXPECT_EQ(db->Scalar("select concat(code, '|', qty, '|', ondate, '|', stamp, '|', note) from csvt"),
            "M1|2.50|2024-01-31|2024-01-31 08:05:00|O'Brien \\\\ x");
}

// Inside a caller's transaction that holds a write, each row is written in that transaction:
// it stays open, and neither the caller's write nor the row is committed.
TEST_P(CsvTableMariaDb, TheRowsLeaveACallersTransactionOpen) {
  db->Exec("create table held (id int)");
  const std::string dir = s->folder.Path() + "in/";
  ForceDirectories(dir);
  WriteStringToFile(dir + "h.csv", "\"H1\",\"3\"\n\"H2\",\"4\"\n");
  TImport imp(s->qrv.get());
  imp.CSVTableName = "csvt";
  imp.CSFList = {"code=col_1", "qty=col_2"};
  imp.texttype = false;
  const std::string cn = s->gf().connectionname;
  s->dbm->StartTransaction(cn);
  s->qrv->ExecSQL("insert into held values (1)", "", "", false);
  EXPECT_TRUE(imp.CSVToTable(dir + "h.csv")) << s->ErrorLog();
  EXPECT_TRUE(s->dbm->InTransaction());
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from csvt"), "0");
  s->dbm->RollBack(cn);
  EXPECT_EQ(db->Scalar("select count(*) from held"), "0");
  EXPECT_EQ(db->Scalar("select count(*) from csvt"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, CsvTableMariaDb, ::testing::Values("mysql", "mariadb"));

}  // namespace
}  // namespace qrv
