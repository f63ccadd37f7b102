// The requirements run on a real PostgreSQL database: the explosion of demands through their
// structures, the netting against stock, receipts, safety stock and lot sizes, and the write-back.
#include "evaluator/uMRPRun.h"

#include <gtest/gtest.h>

#include <fstream>

#include "evaluator/UParsePg.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uFormatSettings.h"
#include "platform/uService.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct MrpDb : test::PgSession {
  MrpDb(const test::PgTestDatabase& db, bool demandHasBom, const char* document = "<bom><mrp/></bom>")
      : PgSession(db), db(db) {
    db.Exec(std::string("create table demand (demanddate date, demandqty numeric, itemid numeric") +
            (demandHasBom ? ", bomid varchar(10))" : ")"));
    db.Exec("create table bommaster (bomid varchar(10), itemid numeric)");
    db.Exec("create table bomtree (bomid varchar(10), itemid numeric, bomqty numeric, leadtime numeric, "
            "mlevel numeric, bomtreeid numeric, mtreeid numeric)");
    db.Exec("create table mrptable (mrptableid numeric, itemid numeric, bomqty numeric, finalqty numeric, "
            "bomtreeid numeric, reqdate date, plandate date, demandqty numeric, mlevel numeric, avlqty numeric, "
            "actualqty numeric)");
    db.Exec("create table schrec (itemid numeric, recqty numeric, issqty numeric, recdate date)");
    db.Exec("create table stockvalue (sitemid numeric, plusorminus varchar(1), qty numeric)");
    db.Exec("create table itemmaster (itemmasterid numeric, safetystock numeric, lotsize numeric)");
    if (document) std::ofstream(dir.File("bom.xml")) << document;
    run.dbm = dbm.get();
  }
  // "item req plan demand final/avl/actual" per row in posting order.
  std::string Rows() const {
    return db.Scalar("select string_agg(itemid || ' ' || to_char(reqdate, 'DD/MM') || ' ' || to_char(plandate, 'DD/MM') "
                     "|| ' ' || demandqty || ' ' || finalqty || '/' || avlqty || '/' || actualqty, '; ' order by mrptableid) "
                     "from mrptable");
  }
  const test::PgTestDatabase& db;
  TMRPRun run;
};

TEST(MRPRun, ADemandExplodesThroughItsStructure) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, false);
  // P (lead 2), A (lead 5, 3 per P), B (lead 1, 2 per A), C (lead 0, 1 per P).
  db.Exec("insert into bommaster values ('BP', 1)");
  db.Exec("insert into bomtree values ('BP', 1, 1, 2, 1, 101, 1), ('BP', 2, 3, 5, 2, 102, 2), "
          "('BP', 3, 2, 1, 3, 103, 3), ('BP', 4, 1, 0, 2, 104, 4)");
  db.Exec("insert into demand values ('2026-03-20', 10, 1)");
  s.run.StartDate = s.D("01/03/2026");
  s.run.EndDate = s.D("31/03/2026");
  s.run.RunMRP();
  // Without stock, receipts or parameters every gross quantity is planned as it stands.
  EXPECT_EQ(s.Rows(), "1 20/03 18/03 10 10/0/10; 2 18/03 13/03 30 30/0/30; 3 13/03 12/03 60 60/0/60; "
                      "4 18/03 18/03 10 10/0/10");
}

TEST(MRPRun, NettingAgainstStockSafetyAndLotSize) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, true);
  db.Exec("insert into bomtree values ('BZ', 9, 1, 0, 1, 201, 1)");
  db.Exec("insert into demand values ('2026-03-01', 4, 9, 'BZ'), ('2026-03-05', 6, 9, 'BZ')");
  db.Exec("insert into stockvalue values (9, 'p', 7), (9, 'm', 2)");
  db.Exec("insert into itemmaster values (9, 2, 10)");
  s.run.StartDate = s.D("01/03/2026");
  s.run.EndDate = s.D("05/03/2026");
  s.run.RunMRP();
  EXPECT_EQ(s.Rows(), "9 01/03 01/03 4 10/5/4; 9 05/03 05/03 6 0/11/6");
}

TEST(MRPRun, ScheduledReceiptsAndTheDemandRange) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, true);
  db.Exec("insert into bomtree values ('BZ', 9, 1, 0, 1, 201, 1)");
  // Demands on both ends of the range are read; 0 and below and those outside are not.
  db.Exec("insert into demand values ('2026-03-01', 4, 9, 'BZ'), ('2026-03-01', 2, 9, 'BZ'), "
          "('2026-03-05', 6, 9, 'BZ'), ('2026-03-03', 0, 9, 'BZ'), ('2026-03-03', -1, 9, 'BZ'), "
          "('2026-03-06', 5, 9, 'BZ'), ('2026-03-02', 3, 9, '')");
  // 5 due by 1 March (counted once for both requirements of that date), 1 more by 5 March.
  db.Exec("insert into schrec values (9, 5, 0, '2026-02-20'), (9, 3, 2, '2026-03-04'), (9, 9, 0, '2026-03-07')");
  s.run.StartDate = s.D("01/03/2026");
  s.run.EndDate = s.D("05/03/2026");
  s.run.RunMRP();
  // The second pass replans from each row's first-pass availability and adds no receipts
  // again, so the receipt of 4 March is not counted for the requirement of 5 March.
  EXPECT_EQ(s.Rows(), "9 01/03 01/03 4 0/5/4; 9 01/03 01/03 2 1/1/2; 9 05/03 05/03 6 6/0/6");
}

TEST(MRPRun, WithoutTheNodeNothingIsTouched) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, false, nullptr);
  db.Exec("insert into mrptable (mrptableid, itemid) values (1, 5)");
  db.Exec("insert into demand values ('2026-03-20', 10, 1)");
  s.run.StartDate = s.D("01/03/2026");
  s.run.EndDate = s.D("31/03/2026");
  try {
    s.run.RunMRP();
    FAIL() << "no error";
  } catch (const EServiceMessage& e) {
    EXPECT_STREQ(e.what(), "<mrp> tag is not found");
  }
  EXPECT_EQ(db.Scalar("select count(*) from mrptable"), "1");
}

TEST(MRPRun, ReplacedStatementsAndAnImproperTree) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, true,
          "<bom><mrp><getbom>select * from bomtree where bomid = :bomid and mtreeid &lt; :connectno + 1000 "
          "order by mtreeid</getbom><getstockparams>select 0, 4 from itemmaster where itemmasterid = :i "
          "union all select 0, 4 where 1 = 0</getstockparams></mrp></bom>");
  db.Exec("insert into itemmaster values (9, 2, 10)");
  db.Exec("insert into bomtree values ('BZ', 9, 1, 0, 1, 201, 1)");
  db.Exec("insert into demand values ('2026-03-01', 7, 9, 'BZ')");
  s.run.StartDate = s.D("01/03/2026");
  s.run.EndDate = s.D("01/03/2026");
  s.run.RunMRP();
  EXPECT_EQ(s.Rows(), "9 01/03 01/03 7 8/0/7");
  // A second row at level 1 is an improper tree.
  db.Exec("insert into bomtree values ('BZ', 8, 1, 0, 1, 202, 2)");
  EXPECT_THROW(s.run.RunMRP(), EServiceMessage);
}

TEST(MRPRun, RoundToLot) {
  EXPECT_EQ(TMRPRun::RoundToLot(7, 5), 10);
  EXPECT_EQ(TMRPRun::RoundToLot(10, 5), 10);
  EXPECT_EQ(TMRPRun::RoundToLot(0, 5), 0);
  EXPECT_EQ(TMRPRun::RoundToLot(7, 0), 7);
  EXPECT_EQ(TMRPRun::RoundToLot(0.5, 0.25), 0.5);
}

TEST(MRPRun, DoMrpWithEmptyDatesPlansTheWholeDemandRange) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  MrpDb s(db, true);
  db.Exec("insert into bomtree values ('BZ', 9, 1, 0, 1, 201, 1)");
  db.Exec("insert into demand values ('2026-01-10', 1, 9, 'BZ'), ('2026-06-30', 2, 9, 'BZ')");
  TDBEvalProvider provider(s.dbm.get());
  TFennicEVAL eval(&provider, s.dbm.get());
  ASSERT_TRUE(eval.Evaluate("domrp({}, {})")) << eval.ErrorMsg;
  EXPECT_EQ(s.Rows(), "9 10/01 10/01 1 1/0/1; 9 30/06 30/06 2 2/0/2");
  // A provider without a database manager: the run refuses, logged, instead of failing hard.
  TDBEvalProvider bare(s.dbm->Connection, s.dbm->gf.get());
  TFennicEVAL other(&bare, s.dbm.get());
  ASSERT_TRUE(other.Evaluate("domrp({}, {})")) << other.ErrorMsg;
}

}  // namespace
}  // namespace qrv
