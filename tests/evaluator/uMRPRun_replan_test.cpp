// The requirements run's replanning of an item's later rows, on a real PostgreSQL database.
// Every expected text below is what the walk that replanned every later row of the item at
// every replan wrote for the same rows (taken from it before the walk learnt to stop early), so
// the cases hold the shortened walk to exactly those numbers, bit for bit as written.
#include "evaluator/uMRPRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "evaluator/UParsePg.h"
#include "platform/uErrors.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

struct ReplanDb : test::PgSession {
  explicit ReplanDb(const test::PgTestDatabase& db) : PgSession(db), db(db) {
    db.Exec("create table demand (demanddate date, demandqty numeric, itemid numeric, bomid varchar(10))");
    db.Exec("create table bomtree (bomid varchar(10), itemid numeric, bomqty numeric, leadtime numeric, "
            "mlevel numeric, bomtreeid numeric, mtreeid numeric)");
    db.Exec("create table mrptable (mrptableid numeric, itemid numeric, bomqty numeric, finalqty numeric, "
            "bomtreeid numeric, reqdate date, plandate date, demandqty numeric, mlevel numeric, avlqty numeric, "
            "actualqty numeric)");
    db.Exec("create table schrec (itemid numeric, recqty numeric, issqty numeric, recdate date)");
    db.Exec("create table stockvalue (sitemid numeric, plusorminus varchar(1), qty numeric)");
    db.Exec("create table itemmaster (itemmasterid numeric, safetystock numeric, lotsize numeric)");
    std::ofstream(dir.File("bom.xml")) << "<bom><mrp/></bom>";
    run.dbm = dbm.get();
    run.StartDate = D("01/03/2026");
    run.EndDate = D("31/03/2026");
  }
  // "item req final/avl/actual" per row in posting order.
  std::string Rows() const {
    return db.Scalar("select string_agg(itemid || ' ' || to_char(reqdate, 'DD') || ' ' || finalqty || '/' || avlqty || "
                     "'/' || actualqty, '; ' order by mrptableid) from mrptable");
  }
  std::string Digest() const {
    return db.Scalar("select count(*) || ' ' || md5(string_agg(itemid || ' ' || reqdate || ' ' || finalqty || '/' || "
                     "avlqty || '/' || actualqty, ';' order by mrptableid)) from mrptable");
  }
  const test::PgTestDatabase& db;
  TMRPRun run;
};

// A small generator of numbers that is the same on every machine.
struct Lcg {
  unsigned long long s;
  unsigned Next(unsigned n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((s >> 33) % n);
  }
};

std::string Day(unsigned d) { return "'2026-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "'"; }

// Structures: BP makes item 1 of 0.3 of item 2 (lead 2) and 1.7 of item 3 (lead 1, under item 2);
// BQ makes item 4 of 0.1 of item 3 and 2 of item 2 (under item 3); B2 and B3 plan items 2 and 3
// alone. Items 2 and 3 thus meet at two levels and at many dates.
void TwoStructures(const test::PgTestDatabase& db) {
  db.Exec("insert into bomtree values ('BP', 1, 1, 0, 1, 11, 1), ('BP', 2, 0.3, 2, 2, 12, 2), "
          "('BP', 3, 1.7, 1, 3, 13, 3), ('BQ', 4, 1, 1, 1, 21, 4), ('BQ', 3, 0.1, 0, 2, 22, 5), "
          "('BQ', 2, 2, 3, 3, 23, 6), ('B2', 2, 1, 0, 1, 31, 7), ('B3', 3, 1, 1, 1, 41, 8)");
}

struct TCase {
  const char* name;
  std::vector<const char*> sql;
  const char* rows;
};

TEST(MRPReplan, ItemsPlanAsTheFullWalkPlannedThem) {
  QRV_REQUIRE_PG(server);
  const std::vector<TCase> cases = {
      {"no shortage",
       {"insert into stockvalue values (2, 'p', 1000)",
        "insert into demand values ('2026-03-20', 4, 2, 'B2'), ('2026-03-05', 6.5, 2, 'B2'), ('2026-03-12', 3, 2, 'B2')"},
       "2 20 0/990.5/4; 2 05 0/1000/6.5; 2 12 0/993.5/3"},
      {"one shortage early",
       {"insert into stockvalue values (2, 'p', 5)",
        "insert into demand values ('2026-03-20', 4, 2, 'B2'), ('2026-03-02', 8, 2, 'B2'), ('2026-03-12', 3, 2, 'B2')"},
       "2 20 4/0/4; 2 02 3/5/8; 2 12 3/0/3"},
      {"several shortages with a lot size",
       {"insert into stockvalue values (2, 'p', 2)", "insert into itemmaster values (2, 0, 4)",
        "insert into demand values ('2026-03-09', 5, 2, 'B2'), ('2026-03-03', 3, 2, 'B2'), ('2026-03-27', 6, 2, 'B2'), "
        "('2026-03-15', 1, 2, 'B2'), ('2026-03-21', 2.7, 2, 'B2')"},
       "2 09 4/3/5; 2 03 4/2/3; 2 27 4/2.3/6; 2 15 0/2/1; 2 21 4/1/2.7"},
      {"safety stock",
       {"insert into stockvalue values (2, 'p', 10)", "insert into itemmaster values (2, 3, 0)",
        "insert into demand values ('2026-03-18', 4, 2, 'B2'), ('2026-03-04', 6, 2, 'B2'), ('2026-03-11', 2.2, 2, 'B2')"},
       "2 18 4/3/4; 2 04 0/10/6; 2 11 1.2/4/2.2"},
      {"lead times over two structures",
       {"insert into stockvalue values (1, 'p', 4), (2, 'p', 3.3), (3, 'p', 7)",
        "insert into itemmaster values (2, 0.5, 0), (3, 1, 0.25)",
        "insert into demand values ('2026-03-25', 10, 1, 'BP'), ('2026-03-08', 7, 4, 'BQ'), "
        "('2026-03-14', 3.1, 1, 'BP'), ('2026-03-10', 2, 3, 'B3'), ('2026-03-22', 0.9, 4, 'BQ')"},
       "1 25 9.1/0.9/10; 2 25 0/3.3/2.73; 3 23 1/4.21/4.148; 4 08 7/0/7; 3 07 0/7/0.7; 2 07 0/3.3/0; "
       "1 14 0/4/3.1; 2 14 0/3.3/0; 3 12 0/4.3/0; 3 10 0/6.3/2; 4 22 0.9/0/0.9; 3 21 0/4.3/0.09; 2 21 0/3.3/0"},
      {"receipts in between",
       {"insert into stockvalue values (2, 'p', 1)",
        "insert into schrec values (2, 5, 0, '2026-03-06'), (2, 4, 1, '2026-03-13'), (2, 2.5, 0, '2026-03-19')",
        "insert into demand values ('2026-03-20', 4, 2, 'B2'), ('2026-03-05', 2, 2, 'B2'), ('2026-03-12', 3, 2, 'B2'), "
        "('2026-03-14', 6, 2, 'B2')"},
       "2 20 4/0/4; 2 05 1/1/2; 2 12 3/0/3; 2 14 6/0/6"},
      {"equal dates",
       {"insert into stockvalue values (2, 'p', 6)", "insert into itemmaster values (2, 1, 3)",
        "insert into demand values ('2026-03-10', 4, 2, 'B2'), ('2026-03-10', 0.1, 2, 'B2'), ('2026-03-10', 5, 2, 'B2'), "
        "('2026-03-03', 2, 2, 'B2'), ('2026-03-10', 0.2, 2, 'B2')"},
       "2 10 3/4/4; 2 10 0/3/0.1; 2 10 6/2.9/5; 2 03 0/6/2; 2 10 0/3.9/0.2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::PgTestDatabase db(server);
    ReplanDb s(db);
    TwoStructures(db);
    for (const char* sql : c.sql) db.Exec(sql);
    s.run.RunMRP();
    EXPECT_EQ(s.Rows(), c.rows);
    EXPECT_TRUE(s.run.FailedDemands.empty());
  }
}

// Demands of both structures and of the items alone at random dates and in random order, with
// fractions that binary numbers hold only rounded, stock, safety stock, lot sizes and receipts.
TEST(MRPReplan, AMixedRunPlansAsTheFullWalkPlannedIt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ReplanDb s(db);
  TwoStructures(db);
  db.Exec("insert into stockvalue values (1, 'p', 12), (2, 'p', 40.3), (3, 'p', 25), (4, 'p', 0.7)");
  db.Exec("insert into itemmaster values (1, 2, 5), (2, 1.5, 0), (3, 0.4, 0.25), (4, 0, 3)");
  Lcg g{7};
  std::string receipts;
  for (int i = 0; i < 12; ++i)
    receipts += std::string(i ? ", " : "") + "(" + std::to_string(2 + g.Next(2)) + ", " + std::to_string(g.Next(9)) +
                "." + std::to_string(g.Next(10)) + ", 0, " + Day(1 + g.Next(31)) + ")";
  db.Exec("insert into schrec values " + receipts);
  const char* boms[] = {"BP", "BQ", "B2", "B3"};
  const char* items[] = {"1", "4", "2", "3"};
  std::string demands;
  for (int i = 0; i < 90; ++i) {
    const unsigned b = g.Next(4);
    demands += std::string(i ? ", " : "") + "(" + Day(1 + g.Next(31)) + ", " + std::to_string(1 + g.Next(12)) + "." +
               std::to_string(g.Next(10)) + ", " + items[b] + ", '" + boms[b] + "')";
  }
  db.Exec("insert into demand values " + demands);
  s.run.RunMRP();
  EXPECT_EQ(s.Digest(), "180 5c8bbe1ed1d94e71427a372c67036d38");
  EXPECT_TRUE(s.run.FailedDemands.empty());
}

// The most replans one item can be given: every row of item 2 is replanned, its parent's stock
// makes each replanned quantity differ from the netted one, and the item never runs short, so
// the new availability reaches every later row; the dates fall in the reverse of posting order.
TEST(MRPReplan, AnItemWhoseEveryReplanReachesItsLastRow) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ReplanDb s(db);
  db.Exec("insert into bomtree values ('BH', 1, 1, 0, 1, 11, 1), ('BH', 2, 1.1, 0, 2, 12, 2)");
  db.Exec("insert into stockvalue values (1, 'p', 0.3), (2, 'p', 100000)");
  db.Exec("insert into itemmaster values (2, 0.7, 0)");
  std::string demands;
  for (int i = 0; i < 600; ++i)
    demands += std::string(i ? ", " : "") + "(" + Day(31 - i / 20) + ", " + std::to_string(1 + i % 7) + ".3, 1, 'BH')";
  db.Exec("insert into demand values " + demands);
  s.run.RunMRP();
  EXPECT_EQ(s.Digest(), "1200 dd06382c90dcab78c7cedc6e473c9f0b");
}

// A replan that overflows at a later row fails that row's demand, also when an earlier row's
// replan reaches it; the walk that reached it changes nothing.
TEST(MRPReplan, AnOverflowReachedByAnEarlierRowsReplan) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ReplanDb s(db);
  TwoStructures(db);
  db.Exec("insert into itemmaster values (2, 1e308, 0)");
  db.Exec("insert into demand values ('2026-03-20', 1e308, 2, 'B2'), ('2026-03-05', 2, 2, 'B2'), "
          "('2026-03-25', 3, 2, 'B2')");
  s.run.RunMRP();
  const std::string e308 = "1" + std::string(308, '0');
  EXPECT_EQ(s.Rows(), "2 05 " + e308 + "/0/2; 2 25 0/" + e308 + "/3");
  const std::string demand = "The demand of item 2 dated 20/03/2026 (demandqty " + e308 + ") fails: ";
  const std::string need = "The need of row 1 of item 2 (requirement 1E308, safety stock 1E308, available ";
  const std::string inf = ") holds Infinity, not a finite number";
  EXPECT_EQ(s.run.FailedDemands,
            (std::vector<std::string>{demand + need + "0" + inf, demand + need + "1E308" + inf}));
}

// Rows of one item past the limit end the run naming the item and the limit; MRPTABLE keeps the
// last run's rows. Other items' rows do not count towards it.
TEST(MRPReplan, RowsOfOneItemPastTheLimitEndTheRun) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ReplanDb s(db);
  TwoStructures(db);
  s.run.MaxItemRows = 3;
  db.Exec("insert into demand values ('2026-03-20', 4, 2, 'B2'), ('2026-03-05', 2, 2, 'B2'), ('2026-03-12', 3, 2, 'B2'), "
          "('2026-03-07', 1, 3, 'B3'), ('2026-03-08', 1, 3, 'B3'), ('2026-03-09', 1, 3, 'B3')");
  s.run.RunMRP();
  const std::string planned = s.Rows();
  EXPECT_EQ(planned, "2 20 4/0/4; 2 05 2/0/2; 2 12 3/0/3; 3 07 1/0/1; 3 08 1/0/1; 3 09 1/0/1");
  db.Exec("insert into demand values ('2026-03-21', 1, 2, 'B2')");
  try {
    s.run.RunMRP();
    FAIL() << "no error";
  } catch (const EEvalError& e) {
    EXPECT_STREQ(e.what(), "The item 2 has more than 3 requirement rows in the run, the limit of rows of one item in a "
                           "requirements run");
  }
  EXPECT_EQ(s.Rows(), planned);
}

}  // namespace
}  // namespace qrv
