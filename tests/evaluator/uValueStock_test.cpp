// Stock valuation on a real PostgreSQL movement table: weighted average and first in, first
// out, the running valuation, the closing stock, the age profile and the stock check.
#include "evaluator/uValueStock.h"

#include <gtest/gtest.h>

#include <functional>

#include "evaluator/UParsePg.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UFennicEVALFixture.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

constexpr const char* kStockTable =
    "create table stockvalue (stockvalueid numeric, itemid numeric, docdate date, doctime varchar(8), "
    "plusorminus varchar(1), qty numeric, stockvalue numeric, sourceid numeric, locid numeric default 0, "
    "compid numeric default 0, branchid numeric default 0, batchid numeric default 0, stock_qty numeric, "
    "stock_value numeric)";

// Item 1: receipts of 10 at 10, 10 at 20 and 10 at 30 with issues of 15 and 10 between them.
constexpr const char* kItemOne =
    "insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid, "
    "stock_qty, stock_value) values "
    "(1, 1, '2026-01-01', '09:00', 'p', 10, 100, 100, 10, 100),"
    "(2, 1, '2026-01-05', '09:00', 'p', 10, 200, 200, 10, 200),"
    "(3, 1, '2026-01-10', '09:00', 'm', 15, 0, 300, -15, -200),"
    "(4, 1, '2026-01-15', '09:00', 'p', 10, 300, 400, 10, 300),"
    "(5, 1, '2026-01-20', '09:00', 'm', 10, 0, 500, -10, -250)";

struct StockDb : test::PgSession {
  explicit StockDb(const test::PgTestDatabase& db) : PgSession(db) {
    db.Exec(kStockTable);
    db.Exec(kItemOne);
    stock.dbm = dbm.get();
  }
  TValueStock stock;
};

TEST(ValueStock, WeightedAndFifoClosingStockOfThreeLayers) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  // Weighted: 10@10, +10@20 (rate 15), -15, +10@30 (rate 25), -10.
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "W", "", 0, 0, 0), 5);
  EXPECT_DOUBLE_EQ(s.stock.Rec_StockQty, 30);
  EXPECT_DOUBLE_EQ(s.stock.Rec_StockValue, 600);
  EXPECT_DOUBLE_EQ(s.stock.Iss_StockValue, 15 * 15 + 10 * 25);
  // Each issue is valued from its layers: 10@10 + 5@20, then 5@20 + 5@30.
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "f", "", 0, 0, 0), 5);
  EXPECT_DOUBLE_EQ(s.stock.Iss_StockQty, 25);
  EXPECT_DOUBLE_EQ(s.stock.Iss_StockValue, 200 + 250);
  // The opening figures follow the rows dated before the date.
  EXPECT_DOUBLE_EQ(s.stock.Op_StockQty, 15);
  EXPECT_DOUBLE_EQ(s.stock.Op_StockValue, 400);
  EXPECT_DOUBLE_EQ(s.stock.CachedItemId(), 1);
}

TEST(ValueStock, CostRatesOfBothMethods) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  struct Case {
    const char* method;
    bool rebuild;
    double issueQty;
    double parentDocId;
    double rate;
  } cases[] = {
      {"w", true, 10, 0, 25},
      {"w", true, 0, 0, 0},
      // Without rebuild the cost query's rate, also for an issue of 0: 150 / 5.
      {"w", false, 0, 0, 30},
      {"w", false, 10, 0, 30},
      {"f", true, 0, 0, 0},
      // The document's own movement (source 500) and what follows are left out: 5@20 + 5@30.
      {"f", true, 10, 500, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " rebuild " + std::to_string(c.rebuild) + " qty " +
                 std::to_string(c.issueQty));
    s.stock.getcostrate_w_rebuild = c.rebuild;
    s.stock.ParentDocId = c.parentDocId;
    EXPECT_DOUBLE_EQ(s.stock.GetCostRate(1, s.D("20/01/2026"), c.issueQty, c.method, "", 0, 0, 0), c.rate);
  }
  s.stock.getcostrate_w_rebuild = true;
  s.stock.ParentDocId = 0;
  // An item without movements, and an unknown method.
  EXPECT_DOUBLE_EQ(s.stock.GetCostRate(9, s.D("20/01/2026"), 4, "w", "", 0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(s.stock.GetCostRate(9, s.D("20/01/2026"), 4, "f", "", 0, 0, 0), 0);
  s.stock.getcostrate_w_rebuild = false;
  EXPECT_DOUBLE_EQ(s.stock.GetCostRate(9, s.D("20/01/2026"), 4, "w", "", 0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(s.stock.GetCostRate(1, s.D("20/01/2026"), 4, "x", "", 0, 0, 0), 0);
}

TEST(ValueStock, MovementsOnTheDocumentDate) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  // The receipt of 05/01 is outside the stock value's opening read (up to 04/01) ...
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, s.D("05/01/2026"), 1, "w", "", 0, 0, 0), 10);
  // ... but inside the cost rate and the closing stock.
  EXPECT_DOUBLE_EQ(s.stock.GetCostRate(1, s.D("05/01/2026"), 1, "w", "", 0, 0, 0), 15);
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("05/01/2026"), "w", "", 0, 0, 0), 20);
}

TEST(ValueStock, OutsideQueryModeTheStepFindsNoFurtherRow) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  // Opening read up to 09/01: 20 at 300, so "w" values the issue at 15 and "f" gives 0.
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, s.D("10/01/2026"), 15, "w", "", 0, 0, 0), 225);
  EXPECT_DOUBLE_EQ(s.stock.Op_StockQty, 20);
  EXPECT_DOUBLE_EQ(s.stock.Op_StockValue, 300);
  s.stock.InitStock();
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, s.D("10/01/2026"), 15, "f", "", 0, 0, 0), 0);
}

TEST(ValueStock, QueryModeWalksConsecutiveRowsUntilInitStock) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  s.stock.SetQueryMode(true);
  const TDateTime start = s.D("01/01/2026");
  // Receipts return their own values, the issue of 15 its weighted value (15 each).
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "w", "", 0, 0, 0), 100);
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "w", "", 0, 0, 0), 200);
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "w", "", 0, 0, 0), 225);
  s.stock.InitStock();
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "w", "", 0, 0, 0), 100);
  // First in, first out prices an issue from the layers received up to its date: with each
  // row's own date 10@10 + 5@20, with the first date only the first layer (10@10 + 5@10).
  s.stock.InitStock();
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "f", "", 0, 0, 0), 100);
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, s.D("05/01/2026"), 15, "f", "", 0, 0, 0), 200);
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, s.D("10/01/2026"), 15, "f", "", 0, 0, 0), 200);
  s.stock.InitStock();
  s.stock.GetStockValue(1, start, 15, "f", "", 0, 0, 0);
  s.stock.GetStockValue(1, start, 15, "f", "", 0, 0, 0);
  EXPECT_DOUBLE_EQ(s.stock.GetStockValue(1, start, 15, "f", "", 0, 0, 0), 150);
}

TEST(ValueStock, AgeProfileOfTheClosingStock) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  // 10 received 40 days before, 4 of them issued, then 4 received 5 days before.
  db.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid) "
          "values (11, 4, '2026-02-08', '09:00', 'p', 10, 100, 0), (12, 4, '2026-02-10', '09:00', 'm', 4, 0, 0), "
          "(13, 4, '2026-03-15', '09:00', 'p', 4, 48, 0)");
  EXPECT_EQ(s.stock.GetStockAge(4, s.D("20/03/2026"), "0-30, 31 - 60,,61-90", ""), "");
  EXPECT_EQ(s.stock.SRange, (std::vector<std::string>{"0", "31"}));
  EXPECT_EQ(s.stock.ERange, (std::vector<std::string>{"30", "60"}));
  EXPECT_EQ(s.stock.RValue, (std::vector<std::string>{"4", "6"}));
}

TEST(ValueStock, CheckStockCases) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  db.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid) "
          "values (21, 2, '2026-02-01', '09:00', 'p', 10, 100, 0), (22, 2, '2026-02-10', '09:00', 'm', 8, 0, 0), "
          "(31, 3, '2026-03-01', '09:00', 'p', 1, 10, 0)");
  struct Case {
    const char *item, *oldItem, *date, *oldDate, *porm, *qty, *oldQty, *dec;
    std::string result;
  } cases[] = {
      // A new issue of 3 on 05/02 leaves 7 there but uncovers the issue of 10/02.
      {"2", "0", "05/02/2026", "", "m", "3", "0", "", "Not enough stock on 10/02/2026"},
      // olddate empty: only the difference of the changed issue counts.
      {"2", "2", "10/02/2026", "", "m", "9", "8", "", "T"},
      {"2", "2", "10/02/2026", "", "m", "11", "8", "", "Not enough stock on 10/02/2026"},
      // Reducing the receipt that the later issue needs reports the issue's date.
      {"2", "2", "01/02/2026", "01/02/2026", "p", "5", "10", "", "Not enough stock on 10/02/2026"},
      // The issue moved earlier, still after the receipt; then before it.
      {"2", "2", "03/02/2026", "10/02/2026", "m", "8", "8", "", "T"},
      {"2", "2", "31/01/2026", "10/02/2026", "m", "8", "8", "", "Not enough stock on 31/01/2026"},
      // The receipt moved after the issue.
      {"2", "2", "12/02/2026", "01/02/2026", "p", "10", "10", "", "Not enough stock on 10/02/2026"},
      // Balances round to 2 decimals unless dec says otherwise.
      {"3", "0", "01/03/2026", "", "m", "1.004", "0", "", "T"},
      {"3", "0", "01/03/2026", "", "m", "1.004", "0", "3", "Not enough stock on 01/03/2026"},
      // Another item: the old item's row is removed first, then the new one is checked.
      {"3", "2", "01/03/2026", "01/02/2026", "m", "1", "0", "", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.date + " " + c.oldDate + " " + c.porm + " " + c.qty);
    EXPECT_EQ(s.stock.CheckStock(c.item, c.oldItem, c.date, c.oldDate, c.porm, c.qty, c.oldQty, c.dec, "", ""),
              c.result);
  }
  EXPECT_THROW(s.stock.CheckStock("x", "0", "01/03/2026", "", "m", "1", "0", "", "", ""), std::exception);
  EXPECT_THROW(s.stock.CheckStock("3", "0", "31/02/2026", "", "m", "1", "0", "", "", ""), std::exception);
}

TEST(ValueStock, CancelledMovementsAreLeftOut) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  db.Exec("alter table stockvalue add column cancel varchar(1)");
  db.Exec("update stockvalue set cancel = 'T' where stockvalueid = 4");
  db.Exec("update stockvalue set cancel = 'F' where stockvalueid <> 4");
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "w", "", 0, 0, 0), -5);
  // Without the cancelled receipt of 15/01 the issue of 20/01 is no longer covered.
  EXPECT_EQ(s.stock.CheckStock("1", "0", "01/01/2026", "", "m", "1", "0", "", "", ""),
            "Not enough stock on 20/01/2026");
}

TEST(ValueStock, LocationCompanyBranchAndBatchNarrowTheRead) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  db.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid, "
          "locid, compid, branchid, batchid) values (41, 1, '2026-01-02', '09:00', 'p', 7, 70, 0, 3, 2, 1, 9)");
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "w", "3", 0, 0, 0), 7);
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "w", "", 2, 1, 9), 7);
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "f", "3", 0, 0, 0), 7);
  // Outside query mode the first-in-first-out read always asks for the location (0 here).
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "f", "", 0, 0, 0), 5);
}

// ---- The evaluator's stock functions -------------------------------------------------------

struct StockEvaluator : StockDb {
  explicit StockEvaluator(const test::PgTestDatabase& db) : StockDb(db) {
    provider = std::make_unique<TDBEvalProvider>(dbm->Connection, dbm->gf.get());
    eval = std::make_unique<TFennicEVAL>(provider.get(), dbm.get());
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval->Evaluate(expr)) << expr << ": " << eval->ErrorMsg;
    return eval->Value;
  }
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TFennicEVAL> eval;
};

TEST(FennicStock, ClosingStockSetsTheSixVariablesAndCostRateLeavesThem) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockEvaluator s(db);
  EXPECT_EQ(s.Eval("getclosingstock(1, {20/01/2026}, {f}, {})"), "5");
  EXPECT_EQ(s.eval->GetVarValue("Rec_StockQty"), "30");
  EXPECT_EQ(s.eval->GetVarValue("Rec_StockValue"), "600");
  EXPECT_EQ(s.eval->GetVarValue("Iss_StockQty"), "25");
  EXPECT_EQ(s.eval->GetVarValue("Iss_StockValue"), "450");
  EXPECT_EQ(s.eval->GetVarValue("Op_StockQty"), "15");
  EXPECT_EQ(s.eval->GetVarValue("Op_StockValue"), "400");
  // Without a store and outside query mode the cost rate is 0 and nothing changes.
  EXPECT_EQ(s.Eval("getcostrate(1, {20/01/2026}, 10, {w}, {})"), "0");
  s.eval->valuestock->SetQueryMode(true);
  EXPECT_EQ(s.Eval("getcostrate(1, {05/01/2026}, 1, {w}, {})"), "15");
  EXPECT_EQ(s.eval->GetVarValue("Rec_StockQty"), "30");
  EXPECT_EQ(s.eval->GetVarValue("Op_StockQty"), "15");
  // getstockvalue sets the opening pair.
  s.eval->valuestock->SetQueryMode(false);
  EXPECT_EQ(s.Eval("getstockvalue(1, {10/01/2026}, 15, {w}, {})"), "225");
  EXPECT_EQ(s.eval->GetVarValue("Op_StockQty"), "20");
  EXPECT_EQ(s.eval->GetVarValue("Op_StockValue"), "300");
}

TEST(FennicStock, RebuildSwitchAndTheDocumentRowFromTheStore) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockEvaluator s(db);
  test::MemoryStore store;
  store.parentDocIds[{2, 3}] = 500;
  s.eval->SetStoreData(&store);
  // A new record: no document row, so the issue itself is counted (the last layer at 30).
  s.eval->RegisterVar("recordid", 'n', "0");
  s.eval->RegisterVar("ActiveFrame", 'n', "2");
  s.eval->RegisterVar("ActiveRow", 'n', "3");
  EXPECT_EQ(s.Eval("getcostrate(1, {20/01/2026}, 10, {f}, {})"), "30");
  // A saved record: its own movement (source 500) is left out.
  s.eval->RegisterVar("recordid", 'n', "77");
  EXPECT_EQ(s.Eval("getcostrate(1, {20/01/2026}, 10, {f}, {})"), "25");
  // "FALSE" in any case switches the rebuild off: the cost query's rate.
  s.eval->RegisterVar("m_getcostrate_w_rebuild", 'c', "FALSE");
  EXPECT_EQ(s.Eval("getcostrate(1, {20/01/2026}, 0, {w}, {})"), "30");
  s.eval->RegisterVar("m_getcostrate_w_rebuild", 'c', "no");
  EXPECT_EQ(s.Eval("getcostrate(1, {20/01/2026}, 0, {w}, {})"), "0");
  // checkstock while loading answers at once.
  s.eval->RegisterVar("onsave", 'c', "l");
  EXPECT_EQ(s.Eval("checkstock(1, 0, {01/01/2026}, {}, {m}, 999, 0, {}, {}, {})"), "T");
  s.eval->RegisterVar("onsave", 'c', "s");
  EXPECT_EQ(s.Eval("checkstock(1, 0, {01/01/2026}, {}, {m}, 999, 0, {}, {}, {})"),
            "Not enough stock on 01/01/2026");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// A movement whose number is not finite, or whose running figures overflow, fails the
// valuation naming the movement; nothing is valued with it. (MariaDB holds no NaN.)
TEST(ValueStock, AMovementThatIsNotFiniteFailsNamingItself) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  StockDb s(db);
  db.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue) values "
          "(11, 2, '2026-01-01', '09:00', 'p', 5, 50), (12, 2, '2026-01-02', '09:00', 'p', 'NaN', 10), "
          "(21, 3, '2026-01-01', '09:00', 'p', 1e308, 1), (22, 3, '2026-01-02', '09:00', 'p', 1e308, 1)");
  const TDateTime date = s.D("10/01/2026");
  const std::string nan = "The field qty of the stock movement 12 holds NaN, not a finite number";
  const std::string over = " after the stock movement 22 holds Infinity, not a finite number";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;  // empty: valued
  } cases[] = {
      {"closing w, NaN", [&] { s.stock.GetClosingStock(2, date, "w", "", 0, 0, 0); }, nan},
      {"closing f, NaN", [&] { s.stock.GetClosingStock(2, date, "f", "", 0, 0, 0); }, nan},
      {"rate w, NaN", [&] { s.stock.GetCostRate(2, date, 1, "w", "", 0, 0, 0); }, nan},
      {"rate f, NaN", [&] { s.stock.GetCostRate(2, date, 1, "f", "", 0, 0, 0); }, nan},
      {"closing w, overflow", [&] { s.stock.GetClosingStock(3, date, "w", "", 0, 0, 0); }, "The running quantity" + over},
      {"closing f, overflow", [&] { s.stock.GetClosingStock(3, date, "f", "", 0, 0, 0); },
       "The running received quantity" + over},
      {"rate w, overflow", [&] { s.stock.GetCostRate(3, date, 1, "w", "", 0, 0, 0); }, "The running quantity" + over},
      // First in, first out prices from the first layer alone, which is finite.
      {"rate f, first layer", [&] { s.stock.GetCostRate(3, date, 1, "f", "", 0, 0, 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.stock.InitStock();
    try {
      c.call();
      EXPECT_EQ(c.message, "") << "valued";
    } catch (const ENotFinite& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The item's sound movements alone are valued as before.
  EXPECT_DOUBLE_EQ(s.stock.GetClosingStock(1, s.D("20/01/2026"), "W", "", 0, 0, 0), 5);
}

}  // namespace
}  // namespace qrv
