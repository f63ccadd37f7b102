// The requirements run on PostgreSQL and MariaDB with numbers that are not finite: a demand of
// NaN, an infinity, or one whose gross need overflows, fails alone naming itself while the
// sound demands are planned; a run that fails leaves the last result in MRPTABLE.
#include "evaluator/uMRPRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

class MrpNumbers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgre") {
      QRV_REQUIRE_PG(server);
      pg = std::make_unique<test::PgTestDatabase>(server);
      pg->Exec("create table if not exists znprops (name varchar(50), caption varchar(100), props text, blobno int)");
      file = test::WriteZnapps(dir, test::ZnappsEntry("db", "postgre", server.host + ":" + server.port + "/" + pg->name(),
                                                      server.user, ""));
    } else {
      QRV_REQUIRE_MARIADB(server);
      my = std::make_unique<test::MyTestDatabase>(server, true);
      file = test::WriteZnapps(dir, test::ZnappsEntry("db", "mariadb", server.host + ":" + server.port + "/" + my->name(),
                                                      server.user, ""));
    }
    Exec("create table demand (demanddate date, demandqty double precision, itemid int, bomid varchar(10))");
    Exec("create table bomtree (bomid varchar(10), itemid int, bomqty double precision, leadtime int, mlevel int, "
         "bomtreeid int, mtreeid int)");
    Exec("create table mrptable (mrptableid int, itemid int, bomqty double precision, finalqty double precision, "
         "bomtreeid int, reqdate date, plandate date, demandqty double precision, mlevel int, avlqty double precision, "
         "actualqty double precision)");
    Exec("create table schrec (itemid int, recqty double precision, issqty double precision, recdate date)");
    Exec("create table stockvalue (sitemid int, plusorminus varchar(1), qty double precision)");
    Exec("create table itemmaster (itemmasterid int, safetystock double precision, lotsize double precision)");
    // BP: item 1 made of 3 of item 2; B5: item 5 alone.
    Exec("insert into bomtree values ('BP', 1, 1, 0, 1, 101, 1), ('BP', 2, 3, 0, 2, 102, 2), "
         "('B5', 5, 1, 0, 1, 501, 3)");
    Exec("insert into demand values ('2026-03-10', 10, 1, 'BP'), ('2026-03-12', 15, 5, 'B5')");
    std::ofstream(dir.File("bom.xml")) << "<bom><mrp/></bom>";
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->gf->StartPath = dir.path() + "/";
    dbm->ConnectToDatabase("db");
    run.dbm = dbm.get();
    run.StartDate = StrToDate("01/03/2026", dbm->gf->ShortDateFormat);
    run.EndDate = StrToDate("31/03/2026", dbm->gf->ShortDateFormat);
  }
  bool Postgres() const { return pg != nullptr; }
  void Exec(const std::string& sql) const { pg ? pg->Exec(sql) : my->Exec(sql); }
  // "item gross final" per row in posting order.
  std::string Rows() const {
    auto q = dbm->GetXDS();
    q->SetSqlText("select itemid, demandqty, finalqty from mrptable order by mrptableid");
    q->open();
    std::string out;
    for (q->first(); !q->eof(); q->next()) {
      if (!out.empty()) out += "; ";
      out += q->Fields()[0].AsString() + " " + q->Fields()[1].AsString() + " " + q->Fields()[2].AsString();
    }
    return out;
  }
  std::string ErrorLog() const { return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : ""; }

  std::unique_ptr<test::PgTestDatabase> pg;
  std::unique_ptr<test::MyTestDatabase> my;
  test::ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
  TMRPRun run;
};

constexpr const char* kSoundRows = "1 10 10; 2 30 30; 5 15 15";

TEST_P(MrpNumbers, ADemandThatIsNotFiniteFailsAloneNamingItself) {
  struct Case {
    const char* qty;   // the bad demand's quantity as SQL
    const char* shown;  // how its message names the value
    bool pgOnly;        // MariaDB's double holds no NaN and no infinity
  } cases[] = {
      {"1e308", "Infinity", false},  // finite, but three of them per item 1 overflow
      {"'NaN'", "NaN", true},
      {"'Infinity'", "Infinity", true},
  };
  // The first structure row's own quantity is written as it stands: it must be a number too.
  if (Postgres()) {
    Exec("insert into bomtree values ('BN', 1, 'NaN', 0, 1, 901, 4)");
    Exec("insert into demand values ('2026-03-13', 4, 1, 'BN')");
    run.RunMRP();
    EXPECT_EQ(Rows(), kSoundRows);
    ASSERT_EQ(run.FailedDemands.size(), 1u);
    EXPECT_NE(run.FailedDemands[0].find("The field bomqty holds NaN"), std::string::npos) << run.FailedDemands[0];
    Exec("delete from demand where bomid = 'BN'");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    if (c.pgOnly && !Postgres()) continue;
    Exec("delete from demand where itemid = 1 and demanddate = '2026-03-11'");
    Exec(std::string("insert into demand values ('2026-03-11', ") + c.qty + ", 1, 'BP')");
    run.RunMRP();
    EXPECT_EQ(Rows(), kSoundRows);
    ASSERT_EQ(run.FailedDemands.size(), 1u);
    const std::string& m = run.FailedDemands[0];
    EXPECT_NE(m.find("The demand of item 1 dated"), std::string::npos) << m;
    EXPECT_NE(m.find(std::string("holds ") + c.shown + ", not a finite number"), std::string::npos) << m;
    EXPECT_NE(ErrorLog().find(m), std::string::npos);
  }
}

// A demand whose netting overflows (lot rounding, the need with safety stock or against negative
// stock, the second pass's gross need) fails alone naming its row and the value; every other
// demand, one of the same item included, is planned as if it had never been there.
TEST_P(MrpNumbers, ADemandWhoseNettingOverflowsFailsAlone) {
  // B7: item 7 alone; B6: item 6 made of 2 of item 8; B8: item 8 alone.
  Exec("insert into bomtree values ('B7', 7, 1, 0, 1, 701, 5), ('B6', 6, 1, 0, 1, 601, 6), ('B6', 8, 2, 0, 2, 602, 7), "
       "('B8', 8, 1, 0, 1, 801, 8)");
  struct Case {
    const char* name;
    std::vector<const char*> setup;
    int failed;            // demands that fail
    const char* message;   // what each failure names
    const char* soundTail; // the rows of the sound demand dated after the bad ones
  } cases[] = {
      {"lot rounding",
       {"insert into itemmaster values (7, 0, 0.5)", "insert into demand values ('2026-03-15', 1e308, 7, 'B7')",
        "insert into demand values ('2026-03-16', 1e308, 7, 'B7')",
        "insert into demand values ('2026-03-20', 3, 7, 'B7')"},
       2, "The lot rounding of row ", "; 7 3 3"},
      {"safety stock",
       {"insert into itemmaster values (7, 1e308, 0)", "insert into demand values ('2026-03-15', 1e308, 7, 'B7')"},
       1, "The need of row ", ""},
      {"negative stock",
       {"insert into stockvalue values (7, 'm', 1e308)", "insert into demand values ('2026-03-15', 1e308, 7, 'B7')"},
       1, "The need of row ", ""},
      {"second pass gross need",
       {"insert into itemmaster values (6, 6e307, 0)", "insert into demand values ('2026-03-15', 6e307, 6, 'B6')"},
       1, "The gross requirement of row ", ""},
      // The bad demand's row of item 8 was netted against item 8's stock before the second pass
      // failed it: the sound demand of item 8 is netted again without it and takes that stock.
      {"second pass gross need after the stock was netted",
       {"insert into stockvalue values (6, 'm', 6e307)", "insert into stockvalue values (8, 'p', 10)",
        "insert into demand values ('2026-03-15', 6e307, 6, 'B6')",
        "insert into demand values ('2026-03-20', 3, 8, 'B8')"},
       1, "The gross requirement of row ", "; 8 3 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from demand where itemid in (6, 7, 8)");
    Exec("delete from itemmaster");
    Exec("delete from stockvalue");
    for (const char* sql : c.setup) Exec(sql);
    run.RunMRP();
    EXPECT_EQ(Rows(), std::string(kSoundRows) + c.soundTail);
    ASSERT_EQ(run.FailedDemands.size(), static_cast<size_t>(c.failed));
    for (const std::string& m : run.FailedDemands) {
      EXPECT_EQ(m.find("The demand of item "), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
      EXPECT_NE(m.find("holds Infinity, not a finite number"), std::string::npos) << m;
      EXPECT_NE(ErrorLog().find(m), std::string::npos) << m;
    }
  }
}

// Stock or a lot size that cannot be netted ends the run naming the item; MRPTABLE keeps the
// last run's rows.
TEST_P(MrpNumbers, AFailedRunLeavesTheLastResult) {
  run.RunMRP();
  ASSERT_EQ(Rows(), kSoundRows);
  struct Case {
    std::vector<const char*> setup;
    const char* message;
    bool pgOnly;
  } cases[] = {
      {{"insert into itemmaster values (2, 0, -5)"}, "The item 2 has the lot size -5, below 0", false},
      {{"insert into stockvalue values (5, 'p', 'NaN')"}, "The stock of item 5: The field sumqty holds NaN", true},
      {{"insert into schrec values (2, 'Infinity', 0, '2026-03-01')"}, "The scheduled receipts of item 2: The field",
       true},
      // Finite stock and receipts whose sum overflows.
      {{"insert into stockvalue values (1, 'p', 1e308)", "insert into schrec values (1, 1e308, 0, '2026-03-01')"},
       "The availability of item 1 holds Infinity, not a finite number", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup[0]);
    if (c.pgOnly && !Postgres()) continue;
    Exec("delete from itemmaster");
    Exec("delete from stockvalue");
    Exec("delete from schrec");
    for (const char* sql : c.setup) Exec(sql);
    try {
      run.RunMRP();
      ADD_FAILURE() << "the run went through";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Rows(), kSoundRows);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MrpNumbers, ::testing::Values("postgre", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qrv
